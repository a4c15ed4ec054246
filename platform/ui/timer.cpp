#include "platform/ui/timer.h"

#include <QTimer>

namespace plat {

Timer::Timer(Component* owner) : Component(owner), timer_(new QTimer) {
  QObject::connect(timer_, &QTimer::timeout, timer_, [this] {
    const uint64_t id = Id();
    firing_ = true;
    if (OnTimer) OnTimer(this);
    if (Alive(id)) firing_ = false;
  });
  Update();
}

Timer::~Timer() {
  if (firing_) {
    // Freed by its own handler: the timer object goes after the signal returns.
    timer_->stop();
    timer_->disconnect();
    timer_->deleteLater();
  } else {
    delete timer_;
  }
}

void Timer::SetEnabled(bool v) {
  if (v == enabled_) return;
  enabled_ = v;
  Update();
}

void Timer::SetInterval(int ms) {
  if (ms == interval_) return;
  interval_ = ms;
  Update();
}

bool Timer::Running() const { return timer_->isActive(); }

void Timer::Update() {
  if (enabled_ && interval_ > 0) timer_->start(interval_);
  else timer_->stop();
}

const PropList& Timer::TimerProps() {
  static const PropList props = Inherit(
      Component::ComponentProps(),
      {
          BoolProp<Timer>("Enabled", &Timer::Enabled, &Timer::SetEnabled),
          IntProp<Timer>("Interval", &Timer::Interval, &Timer::SetInterval),
          EventProp<Timer>("OnTimer", EventSig::Notify, &Timer::OnTimer),
      });
  return props;
}

}  // namespace plat
