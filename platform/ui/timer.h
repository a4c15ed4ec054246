#pragma once
// A timer: OnTimer every Interval milliseconds while
// Enabled (and the interval is above 0), on the GUI thread. Setting Enabled to
// the value it has does not restart it; changing Interval does.
#include "platform/ui/control.h"

class QTimer;

namespace plat {

class Timer : public Component {
 public:
  explicit Timer(Component* owner = nullptr);
  ~Timer() override;
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);
  int Interval() const { return interval_; }
  void SetInterval(int ms);
  bool Running() const;
  NotifyEvent OnTimer;

  static const PropList& TimerProps();
  const PropList& Published() const override { return TimerProps(); }

 protected:
  const char* DefaultClassName() const override { return "TTimer"; }

 private:
  void Update();
  QTimer* timer_;
  bool enabled_ = true;
  int interval_ = 1000;
  bool firing_ = false;
};

}  // namespace plat
