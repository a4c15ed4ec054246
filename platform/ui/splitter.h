#pragma once
// A splitter: an aligned bar that resizes the control aligned to the same side
// right before it (found as the platform finds it, or set). It can be closed,
// which collapses that control to size 0, and opened again. With a collapse
// button the bar is wide enough to see and shows a handle with an arrow in its
// middle; a click on the handle closes or opens the control.
#include "platform/ui/control.h"

namespace plat {

class Splitter : public Control {
 public:
  explicit Splitter(Component* owner = nullptr);
  int MinSize() const { return min_size_; }
  void SetMinSize(int v) { min_size_ = std::max(0, v); }
  bool Beveled() const { return beveled_; }
  void SetBeveled(bool v);
  // The control the splitter resizes: the one set, else the sibling with the
  // same alignment that touches the splitter's leading edge.
  Control* ResizeControl() const;
  void SetResizeControl(Control* c) { control_id_ = c ? c->Id() : 0; }
  // Moves the splitter by delta pixels along its axis, as a drag does (towards
  // the right or the bottom is positive).
  void MoveBy(int delta);
  void CloseSplitter();
  void OpenSplitter();
  bool Closed() const { return closed_; }
  // Opens a closed splitter, closes an open one.
  void ToggleSplitter();
  bool CollapseButton() const { return collapse_button_; }
  void SetCollapseButton(bool v);
  // The handle of the collapse button in the splitter's own coordinates
  // (empty without one).
  QRect HandleRect() const;
  static constexpr int kButtonThickness = 10;
  NotifyEvent OnMoved;

  static const PropList& SplitterProps();
  const PropList& Published() const override { return SplitterProps(); }
  void Paint(class QPainter& p);

 protected:
  const char* DefaultClassName() const override { return "TSplitter"; }
  bool WidgetEvent(QObject* obj, QEvent* e) override;

 private:
  bool Horizontal() const;  // splits left and right (alLeft/alRight)
  int ControlSize(Control* c) const;
  void SetControlSize(Control* c, int size);
  int min_size_ = 30;
  bool beveled_ = false;
  uint64_t control_id_ = 0;
  bool closed_ = false;
  bool collapse_button_ = false;
  bool pressed_on_handle_ = false;
  int saved_size_ = 0;
  bool dragging_ = false;
  QPoint drag_start_;
  int drag_size_ = 0;
  uint64_t drag_control_ = 0;
};

}  // namespace plat
