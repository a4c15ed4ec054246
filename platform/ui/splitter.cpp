#include "platform/ui/splitter.h"
#include "platform/ui/painted_widget.h"

#include <QMouseEvent>
#include <QPainter>

namespace plat {

namespace {

using SplitterWidget = PaintedWidget<Splitter>;

}  // namespace

Splitter::Splitter(Component* owner) : Control(owner, new SplitterWidget) {
  static_cast<SplitterWidget*>(Widget())->owner = this;
  Widget()->resize(3, 100);
  SetAlign(alLeft);
}

bool Splitter::Horizontal() const { return Align() == alLeft || Align() == alRight; }

void Splitter::SetBeveled(bool v) {
  beveled_ = v;
  Invalidate();
}

void Splitter::SetCollapseButton(bool v) {
  collapse_button_ = v;
  Widget()->setMouseTracking(v);
  if (v) {
    if (Horizontal()) SetWidth(std::max(Width(), kButtonThickness));
    else SetHeight(std::max(Height(), kButtonThickness));
  }
  Invalidate();
}

QRect Splitter::HandleRect() const {
  if (!collapse_button_) return {};
  const QRect r = Widget()->rect();
  const int length = std::min(60, Horizontal() ? r.height() : r.width());
  if (Horizontal()) return QRect(0, (r.height() - length) / 2, r.width(), length);
  return QRect((r.width() - length) / 2, 0, length, r.height());
}

void Splitter::ToggleSplitter() {
  if (closed_) OpenSplitter();
  else CloseSplitter();
  if (OnMoved) OnMoved(this);
}

void Splitter::Paint(QPainter& p) {
  if (collapse_button_) {
    const QPalette& pal = Widget()->palette();
    const QRect h = HandleRect();
    p.fillRect(h, pal.color(QPalette::Mid));
    // The arrow points the way the control's edge moves on a click.
    const bool closing = !closed_;
    QPointF tip, a, b;
    const QPointF c = QRectF(h).center();
    const qreal s = 3.5;
    switch (Align()) {
      case alLeft:  // control on the left: closing moves the edge left
        tip = closing ? c + QPointF(-s, 0) : c + QPointF(s, 0);
        a = closing ? c + QPointF(s, -2 * s) : c + QPointF(-s, -2 * s);
        b = QPointF(a.x(), c.y() + 2 * s);
        break;
      case alRight:
        tip = closing ? c + QPointF(s, 0) : c + QPointF(-s, 0);
        a = closing ? c + QPointF(-s, -2 * s) : c + QPointF(s, -2 * s);
        b = QPointF(a.x(), c.y() + 2 * s);
        break;
      case alTop:
        tip = closing ? c + QPointF(0, -s) : c + QPointF(0, s);
        a = closing ? c + QPointF(-2 * s, s) : c + QPointF(-2 * s, -s);
        b = QPointF(c.x() + 2 * s, a.y());
        break;
      default:  // alBottom
        tip = closing ? c + QPointF(0, s) : c + QPointF(0, -s);
        a = closing ? c + QPointF(-2 * s, -s) : c + QPointF(-2 * s, s);
        b = QPointF(c.x() + 2 * s, a.y());
        break;
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(pal.color(QPalette::WindowText));
    const QPointF tri[3] = {tip, a, b};
    p.drawPolygon(tri, 3);
    p.setRenderHint(QPainter::Antialiasing, false);
  }
  if (!beveled_) return;
  const QRect r = Widget()->rect();
  p.setPen(Widget()->palette().color(QPalette::Light));
  if (Horizontal()) p.drawLine(r.topLeft(), r.bottomLeft());
  else p.drawLine(r.topLeft(), r.topRight());
  p.setPen(Widget()->palette().color(QPalette::Dark));
  if (Horizontal()) p.drawLine(r.topRight(), r.bottomRight());
  else p.drawLine(r.bottomLeft(), r.bottomRight());
}

Control* Splitter::ResizeControl() const {
  if (auto* c = dynamic_cast<Control*>(FromId(control_id_))) return c;
  Control* parent = Parent();
  if (!parent) return nullptr;
  for (Control* c : parent->Controls()) {
    if (c == this || !c->Visible() || c->Align() != Align()) continue;
    bool touches = false;
    switch (Align()) {
      case alLeft: touches = c->Left() + c->Width() == Left(); break;
      case alRight: touches = c->Left() == Left() + Width(); break;
      case alTop: touches = c->Top() + c->Height() == Top(); break;
      case alBottom: touches = c->Top() == Top() + Height(); break;
      default: break;
    }
    if (touches) return c;
  }
  return nullptr;
}

int Splitter::ControlSize(Control* c) const { return Horizontal() ? c->Width() : c->Height(); }

void Splitter::SetControlSize(Control* c, int size) {
  if (Horizontal()) c->SetWidth(size);
  else c->SetHeight(size);
}

void Splitter::MoveBy(int delta) {
  Control* c = ResizeControl();
  if (!c) return;
  const bool grows = Align() == alLeft || Align() == alTop;  // moving right/down grows it
  int size = ControlSize(c) + (grows ? delta : -delta);
  int room = 0;
  if (Control* p = Parent()) room = Horizontal() ? p->ClientWidth() : p->ClientHeight();
  size = std::min(size, std::max(min_size_, room - min_size_ - (Horizontal() ? Width() : Height())));
  size = std::max(size, min_size_);
  closed_ = false;
  SetControlSize(c, size);
}

void Splitter::CloseSplitter() {
  if (closed_) return;
  Control* c = ResizeControl();
  if (!c) return;
  control_id_ = c->Id();  // keep it: a collapsed control touches nothing
  saved_size_ = ControlSize(c);
  closed_ = true;
  SetControlSize(c, 0);
  Invalidate();
}

void Splitter::OpenSplitter() {
  if (!closed_) return;
  closed_ = false;
  if (Control* c = ResizeControl()) SetControlSize(c, std::max(saved_size_, min_size_));
  Invalidate();
}

bool Splitter::WidgetEvent(QObject* obj, QEvent* e) {
  if (obj != Widget()) return false;
  switch (e->type()) {
    case QEvent::Enter:
      Widget()->setCursor(Horizontal() ? Qt::SizeHorCursor : Qt::SizeVerCursor);
      return false;
    case QEvent::MouseButtonPress: {
      auto* me = static_cast<QMouseEvent*>(e);
      if (me->button() != Qt::LeftButton) return false;
      if (HandleRect().contains(me->position().toPoint())) {
        // The handle is a button: it toggles on release, it does not drag.
        pressed_on_handle_ = true;
        return true;
      }
      Control* c = ResizeControl();
      if (!c) return false;
      dragging_ = true;
      drag_start_ = me->globalPosition().toPoint();
      drag_size_ = ControlSize(c);
      drag_control_ = c->Id();
      return false;
    }
    case QEvent::MouseMove: {
      auto* me = static_cast<QMouseEvent*>(e);
      if (!dragging_) {
        if (collapse_button_ && !pressed_on_handle_) {
          const bool on = HandleRect().contains(me->position().toPoint());
          Widget()->setCursor(on ? Qt::PointingHandCursor
                                 : (Horizontal() ? Qt::SizeHorCursor : Qt::SizeVerCursor));
        }
        return false;
      }
      auto* c = dynamic_cast<Control*>(FromId(drag_control_));
      if (!c) return false;
      const QPoint d = me->globalPosition().toPoint() - drag_start_;
      const int delta = Horizontal() ? d.x() : d.y();
      const int now = ControlSize(c);
      const int want = drag_size_ + ((Align() == alLeft || Align() == alTop) ? delta : -delta);
      MoveBy((Align() == alLeft || Align() == alTop) ? want - now : now - want);
      return false;
    }
    case QEvent::MouseButtonRelease:
      if (pressed_on_handle_) {
        pressed_on_handle_ = false;
        auto* me = static_cast<QMouseEvent*>(e);
        if (HandleRect().contains(me->position().toPoint())) ToggleSplitter();
        return true;
      }
      if (dragging_) {
        dragging_ = false;
        if (OnMoved) OnMoved(this);
      }
      return false;
    default:
      return false;
  }
}

const PropList& Splitter::SplitterProps() {
  static const PropList props = Inherit(
      Control::ControlProps(),
      {
          IntProp<Splitter>("MinSize", &Splitter::MinSize, &Splitter::SetMinSize),
          BoolProp<Splitter>("Beveled", &Splitter::Beveled, &Splitter::SetBeveled),
          BoolProp<Splitter>("CollapseButton", &Splitter::CollapseButton,
                             &Splitter::SetCollapseButton),
          ObjectProp<Splitter, Control>("Control", &Splitter::ResizeControl,
                                        &Splitter::SetResizeControl),
          EventProp<Splitter>("OnMoved", EventSig::Notify, &Splitter::OnMoved),
      });
  return props;
}

}  // namespace plat
