#pragma once
// The widget of a control that draws itself: its paint events call the
// owner's painting function (Paint by default) with a painter on the widget.
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

namespace plat {

template <class Owner, void (Owner::*PaintFn)(QPainter&) = &Owner::Paint>
class PaintedWidget : public QWidget {
 public:
  Owner* owner = nullptr;

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!owner) return;
    QPainter p(this);
    (owner->*PaintFn)(p);
  }
};

}  // namespace plat
