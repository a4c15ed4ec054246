#include "platform/ui/control.h"

#include <QAbstractScrollArea>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDropEvent>
#include <QHash>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWheelEvent>
#include <algorithm>

#include "platform/ui/forms.h"
#include "platform/ui/menus.h"

namespace plat {

namespace {

QHash<const QWidget*, Control*>& widget_map() {
  static QHash<const QWidget*, Control*> map;
  return map;
}

Control* g_focused = nullptr;
bool g_resending_key = false;

const char kDragMime[] = "application/x-talvero-control";

MouseButton button_of(Qt::MouseButton b) {
  switch (b) {
    case Qt::RightButton: return mbRight;
    case Qt::MiddleButton: return mbMiddle;
    default: return mbLeft;
  }
}

char16_t key_char(const QKeyEvent* k) {
  switch (k->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: return (k->modifiers() & Qt::ControlModifier) ? 0 : 9;
    default: break;
  }
  const QString t = k->text();
  if (!t.isEmpty() && t.at(0).unicode() != 0 && t.at(0).unicode() != 127) return t.at(0).unicode();
  if ((k->modifiers() & Qt::ControlModifier) && k->key() >= Qt::Key_A && k->key() <= Qt::Key_Z)
    return char16_t(k->key() - Qt::Key_A + 1);
  return 0;
}

QPoint map_to(QObject* obj, QWidget* target, QPoint p) {
  auto* w = qobject_cast<QWidget*>(obj);
  if (!w || w == target || !target) return p;
  return w->mapTo(target->window() == w->window() ? target : w, p);
}

// True while c or one of its parents is being freed: its handlers stay quiet.
bool in_destruction(const Control* c) {
  for (; c; c = c->Parent())
    if (c->Destroying()) return true;
  return false;
}

// The chain of controls from c up to its top-most parent.
std::vector<Control*> chain_of(Control* c) {
  std::vector<Control*> out;
  for (; c; c = c->Parent()) out.push_back(c);
  return out;
}

}  // namespace

class ControlEventFilter : public QObject {
 public:
  explicit ControlEventFilter(Control* c) : c_(c) {}
  bool eventFilter(QObject* obj, QEvent* e) override { return c_->Filter(obj, e); }

 private:
  Control* c_;
};

Control::Control(Component* owner, QWidget* widget)
    : Component(owner), widget_(widget), ctx_(new ControlEventFilter(this)) {
  static const bool hooked = [] {
    QObject::connect(qApp, &QApplication::focusChanged,
                     [](QWidget*, QWidget* now) { Control::FocusChanged(now); });
    return true;
  }();
  (void)hooked;
  widget_map()[widget] = this;
  widget->setAttribute(Qt::WA_NoMousePropagation);
  widget->installEventFilter(ctx_.get());
  widget->setAcceptDrops(true);
  inputs_ = {widget};
  // A widget freed by someone else (a foreign parent) takes its control along.
  QWidget* raw = widget;
  QObject::connect(widget, &QObject::destroyed, ctx_.get(), [this, raw] {
    if (own_delete_) return;
    widget_map().remove(raw);
    own_delete_ = true;
    ReleaseLater();
  });
}

Control::~Control() {
  destroying_ = true;
  if (g_focused == this) g_focused = nullptr;
  while (!children_.empty()) delete children_.back();
  if (parent_) {
    Control* p = parent_;
    p->children_.erase(std::remove(p->children_.begin(), p->children_.end(), this),
                       p->children_.end());
    p->tab_list_.erase(std::remove(p->tab_list_.begin(), p->tab_list_.end(), this),
                       p->tab_list_.end());
    parent_ = nullptr;
    if (!p->destroying_) {
      p->ChildRemoved(this);
      p->AlignControls();
    }
  }
  own_delete_ = true;
  if (host_) host_->removeEventFilter(ctx_.get());
  QWidget* w = widget_.data();
  ctx_.reset();  // removes the filters and the signal connections
  if (w) {
    widget_map().remove(w);
    delete w;
  }
}

Control* Control::ControlOf(const QWidget* w) {
  const auto& map = widget_map();
  for (; w; w = w->parentWidget()) {
    auto it = map.constFind(w);
    if (it != map.constEnd() && !it.value()->destroying_) return it.value();
  }
  return nullptr;
}

Control* Control::FocusedControl() { return g_focused; }

void Control::FocusChanged(QWidget* now) {
  if (!now) return;  // the application lost the focus; the active control stays
  if (now->window() && now->window()->windowType() == Qt::Popup) return;
  Control* c = ControlOf(now);
  if (c == g_focused) return;
  Control* prev = g_focused;
  g_focused = c;
  // Focus that moves while controls are freed raises nothing there.
  if (in_destruction(prev)) prev = nullptr;
  if (in_destruction(c)) {
    g_focused = nullptr;
    c = nullptr;
  }
  std::vector<Control*> old_chain = chain_of(prev), new_chain = chain_of(c);
  Control* common = nullptr;
  for (Control* x : new_chain)
    if (std::find(old_chain.begin(), old_chain.end(), x) != old_chain.end()) {
      common = x;
      break;
    }
  std::vector<uint64_t> exits, enters;
  for (Control* x : old_chain) {
    if (x == common) break;
    exits.push_back(x->Id());
  }
  for (Control* x : new_chain) {
    if (x == common) break;
    enters.push_back(x->Id());
  }
  std::reverse(enters.begin(), enters.end());
  for (uint64_t id : exits)
    if (auto* x = dynamic_cast<Control*>(FromId(id)); x && x->OnExit) x->OnExit(x);
  for (uint64_t id : enters)
    if (auto* x = dynamic_cast<Control*>(FromId(id)); x && x->OnEnter) x->OnEnter(x);
}

void Control::AttachWidget(QWidget* container) {
  const QRect g = widget_->geometry();
  widget_->setParent(container);
  widget_->setGeometry(g);
  if (container) widget_->setVisible(visible_);
}

void Control::SetParent(Control* p) {
  if (p == parent_ && !host_) return;
  if (p && (p == this || ContainsControl(p))) return;
  if (host_) {
    host_->removeEventFilter(ctx_.get());
    host_ = nullptr;
  }
  if (parent_) {
    Control* old = parent_;
    old->children_.erase(std::remove(old->children_.begin(), old->children_.end(), this),
                         old->children_.end());
    old->tab_list_.erase(std::remove(old->tab_list_.begin(), old->tab_list_.end(), this),
                         old->tab_list_.end());
    parent_ = nullptr;
    old->ChildRemoved(this);
    old->AlignControls();
  }
  parent_ = p;
  if (p) {
    p->children_.push_back(this);
    p->tab_list_.push_back(this);
    AttachWidget(p->ContainerFor(this));
    if (parent_color_ && !color_set_) {
      color_ = p->color_;
      ApplyColor();
    }
    p->ChildAdded(this);
    RememberAnchorBase();
    p->AlignControls();
    p->ApplyTabOrder();
  } else {
    AttachWidget(nullptr);
  }
  ParentChanged();
}

void Control::SetParentWidget(QWidget* host) {
  SetParent(nullptr);
  if (!host) return;
  host_ = host;
  host->installEventFilter(ctx_.get());
  AttachWidget(host);
  RememberAnchorBase();
  AlignInHost();
  ParentChanged();
}

void Control::AlignInHost() {
  if (!host_ || align_ == alNone) return;
  const QRect r = host_->rect();
  switch (align_) {
    case alTop: PlaceAligned(0, 0, r.width(), Height()); break;
    case alBottom: PlaceAligned(0, r.height() - Height(), r.width(), Height()); break;
    case alLeft: PlaceAligned(0, 0, Width(), r.height()); break;
    case alRight: PlaceAligned(r.width() - Width(), 0, Width(), r.height()); break;
    default: PlaceAligned(0, 0, r.width(), r.height()); break;
  }
}

Form* Control::ParentForm() const {
  for (Control* c = parent_; c; c = c->parent_)
    if (auto* f = dynamic_cast<Form*>(c)) return f;
  return nullptr;
}

bool Control::ContainsControl(const Control* c) const {
  for (; c; c = c->parent_)
    if (c == this) return true;
  return false;
}

int Control::Left() const { return widget_ ? widget_->x() : 0; }
int Control::Top() const { return widget_ ? widget_->y() : 0; }
int Control::Width() const { return widget_ ? widget_->width() : 0; }
int Control::Height() const { return widget_ ? widget_->height() : 0; }

void Control::SetBounds(int left, int top, int width, int height) {
  if (!widget_) return;
  width = std::max(0, width);
  height = std::max(0, height);
  widget_->setGeometry(left, top, width, height);
  if (in_align_place_) return;
  RememberAnchorBase();
  BoundsChanged();
  if (parent_ && align_ != alNone) parent_->AlignControls();
  if (host_) AlignInHost();
}

int Control::ClientWidth() const { return AlignArea().width(); }
int Control::ClientHeight() const { return AlignArea().height(); }

void Control::SetClientWidth(int v) { SetWidth(Width() - ClientWidth() + v); }
void Control::SetClientHeight(int v) { SetHeight(Height() - ClientHeight() + v); }

QPoint Control::ClientToScreen(QPoint p) const { return widget_ ? widget_->mapToGlobal(p) : p; }
QPoint Control::ScreenToClient(QPoint p) const { return widget_ ? widget_->mapFromGlobal(p) : p; }

QRect Control::AlignArea() const {
  QWidget* c = Container();
  return c ? QRect(QPoint(0, 0), c->size()) : QRect();
}

void Control::SetVisible(bool v) {
  if (!widget_) return;
  const bool changed = visible_ != v;
  visible_ = v;
  if (widget_->parentWidget()) widget_->setVisible(v);
  if (changed && parent_) parent_->AlignControls();
}

bool Control::Showing() const {
  for (const Control* c = this; c; c = c->parent_)
    if (!c->visible_) return false;
  return widget_ && widget_->isVisible();
}

void Control::SetEnabled(bool v) {
  enabled_ = v;
  if (widget_) widget_->setEnabled(v);
}

void Control::SetColor(TColor c) {
  color_ = c;
  color_set_ = true;
  parent_color_ = false;
  ApplyColor();
  for (Control* child : children_)
    if (child->parent_color_) {
      child->color_ = c;
      child->ApplyColor();
    }
}

void Control::SetParentColor(bool v) {
  parent_color_ = v;
  if (v) {
    color_set_ = false;
    color_ = parent_ ? parent_->color_ : default_color_;
  }
  ApplyColor();
}

void Control::SetDefaultColor(TColor c) {
  default_color_ = c;
  if (!color_set_) color_ = c;
}

void Control::ApplyColor() {
  if (!widget_) return;
  if (!color_set_) {
    widget_->setAutoFillBackground(false);
    QPalette p = widget_->palette();
    p.setResolveMask(0);
    widget_->setPalette(p);
    if (font_set_) ApplyFont();
    return;
  }
  QPalette p = widget_->palette();
  p.setColor(QPalette::Window, ToQColor(color_));
  p.setColor(QPalette::Base, ToQColor(color_));
  widget_->setPalette(p);
  widget_->setAutoFillBackground(true);
}

FontSpec Control::Font() const {
  if (font_set_) return font_;
  return FontSpec::FromQFont(widget_ ? widget_->font() : QFont(), clWindowText);
}

void Control::SetFont(const FontSpec& f) {
  font_ = f;
  font_set_ = true;
  ApplyFont();
}

void Control::SetFontColor(TColor c) {
  FontSpec f = Font();
  f.Color = c;
  SetFont(f);
}

void Control::ApplyFont() {
  if (!widget_ || !font_set_) return;
  widget_->setFont(font_.ToQFont(widget_->parentWidget() ? widget_->parentWidget()->font()
                                                         : QApplication::font()));
  QPalette p = widget_->palette();
  const QColor c = ToQColor(font_.Color);
  p.setColor(QPalette::WindowText, c);
  p.setColor(QPalette::Text, c);
  p.setColor(QPalette::ButtonText, c);
  widget_->setPalette(p);
}

void Control::SetAlign(TAlign a) {
  if (a == align_) return;
  align_ = a;
  if (parent_) parent_->AlignControls();
  if (host_) AlignInHost();
  if (a == alNone) RememberAnchorBase();
}

void Control::SetAnchors(TAnchors a) {
  anchors_ = a & (akLeft | akTop | akRight | akBottom);
  RememberAnchorBase();
}

void Control::RememberAnchorBase() {
  if (!widget_) return;
  anchor_rect_ = widget_->geometry();
  if (parent_) anchor_parent_ = parent_->AlignArea().size();
  else if (host_) anchor_parent_ = host_->size();
  else anchor_parent_ = QSize();
  anchor_valid_ = anchor_parent_.isValid();
}

void Control::ApplyAnchors(int pw, int ph) {
  if (anchors_ == (akLeft | akTop)) return;
  if (!anchor_valid_) {
    RememberAnchorBase();
    return;
  }
  const int dx = pw - anchor_parent_.width(), dy = ph - anchor_parent_.height();
  int l = anchor_rect_.x(), t = anchor_rect_.y(), w = anchor_rect_.width(),
      h = anchor_rect_.height();
  if (anchors_ & akRight) {
    if (anchors_ & akLeft) w += dx;
    else l += dx;
  } else if (!(anchors_ & akLeft)) {
    l += dx / 2;
  }
  if (anchors_ & akBottom) {
    if (anchors_ & akTop) h += dy;
    else t += dy;
  } else if (!(anchors_ & akTop)) {
    t += dy / 2;
  }
  PlaceAligned(l, t, w, h);
}

void Control::PlaceAligned(int x, int y, int w, int h) {
  if (!widget_) return;
  in_align_place_ = true;
  widget_->setGeometry(x, y, std::max(0, w), std::max(0, h));
  in_align_place_ = false;
  BoundsChanged();
}

void Control::BoundsChanged() { AlignControls(); }

void Control::RequestParentAlign() {
  if (parent_) parent_->AlignControls();
  if (host_) AlignInHost();
}

void Control::EnableAlign() {
  if (align_disabled_ > 0 && --align_disabled_ == 0) AlignControls();
}

void Control::AlignControls() {
  if (!widget_ || destroying_ || align_disabled_ > 0 || aligning_) return;
  aligning_ = true;
  const QRect area = AlignArea();
  int x = area.x(), y = area.y(), w = area.width(), h = area.height();
  auto take = [&](TAlign a, auto key) {
    std::vector<Control*> v;
    for (Control* c : children_)
      if (c->align_ == a && c->visible_) v.push_back(c);
    std::stable_sort(v.begin(), v.end(), [&](Control* p, Control* q) { return key(p) < key(q); });
    return v;
  };
  for (Control* c : take(alTop, [](Control* c) { return c->Top(); })) {
    const int ch = c->Height();
    c->PlaceAligned(x, y, w, ch);
    y += ch;
    h -= ch;
  }
  for (Control* c : take(alBottom, [](Control* c) { return -(c->Top() + c->Height()); })) {
    const int ch = c->Height();
    c->PlaceAligned(x, y + h - ch, w, ch);
    h -= ch;
  }
  for (Control* c : take(alLeft, [](Control* c) { return c->Left(); })) {
    const int cw = c->Width();
    c->PlaceAligned(x, y, cw, h);
    x += cw;
    w -= cw;
  }
  for (Control* c : take(alRight, [](Control* c) { return -(c->Left() + c->Width()); })) {
    const int cw = c->Width();
    c->PlaceAligned(x + w - cw, y, cw, h);
    w -= cw;
  }
  for (Control* c : take(alClient, [](Control*) { return 0; })) c->PlaceAligned(x, y, w, h);
  for (Control* c : children_)
    if (c->align_ == alNone) c->ApplyAnchors(area.width(), area.height());
  aligning_ = false;
}

void Control::SetHint(const QString& h) {
  hint_ = h;
  if (widget_) widget_->setToolTip(show_hint_ ? h : QString());
}

void Control::SetShowHint(bool v) {
  show_hint_ = v;
  SetHint(hint_);
}

int Control::TabOrder() const {
  if (!parent_) return 0;
  auto it = std::find(parent_->tab_list_.begin(), parent_->tab_list_.end(), this);
  return it == parent_->tab_list_.end() ? -1 : int(it - parent_->tab_list_.begin());
}

void Control::SetTabOrder(int order) {
  if (!parent_) return;
  auto& list = parent_->tab_list_;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  order = std::clamp(order, 0, int(list.size()));
  list.insert(list.begin() + order, this);
  parent_->ApplyTabOrder();
}

void Control::ApplyTabOrder() {
  QWidget* prev = nullptr;
  for (Control* c : tab_list_) {
    if (!c->widget_) continue;
    if (prev && prev->window() == c->widget_->window()) QWidget::setTabOrder(prev, c->widget_);
    prev = c->widget_;
  }
}

bool Control::TabStop() const {
  return widget_ && (widget_->focusPolicy() & Qt::TabFocus);
}

void Control::SetTabStop(bool v) {
  if (!widget_) return;
  Qt::FocusPolicy p = widget_->focusPolicy();
  if (v) p = Qt::FocusPolicy(p | Qt::TabFocus | Qt::ClickFocus);
  else p = Qt::FocusPolicy(p & ~Qt::TabFocus);
  widget_->setFocusPolicy(p);
}

PopupMenu* Control::GetPopupMenu() const {
  return popup_id_ ? dynamic_cast<PopupMenu*>(FromId(popup_id_)) : nullptr;
}

void Control::SetPopupMenu(PopupMenu* menu) {
  popup_id_ = menu ? menu->Id() : 0;
  if (menu) menu->AttachShortcutsTo(widget_);
}

void Control::SetFocus() {
  if (widget_) widget_->setFocus(Qt::OtherFocusReason);
}

bool Control::Focused() const { return ControlOf(QApplication::focusWidget()) == this; }

bool Control::CanFocus() const {
  for (const Control* c = this; c; c = c->parent_)
    if (!c->visible_ || !c->enabled_) return false;
  return widget_ && widget_->focusPolicy() != Qt::NoFocus;
}

void Control::Invalidate() {
  if (!widget_) return;
  // A scroll area paints in its viewport.
  if (auto* area = qobject_cast<QAbstractScrollArea*>(widget_))
    area->viewport()->update();
  else
    widget_->update();
}

void Control::Repaint() {
  if (widget_) widget_->repaint();
}

void Control::BringToFront() {
  if (widget_) widget_->raise();
  if (parent_) {
    auto& v = parent_->children_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    v.push_back(this);
    parent_->AlignControls();
  }
}

void Control::SendToBack() {
  if (widget_) widget_->lower();
  if (parent_) {
    auto& v = parent_->children_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    v.insert(v.begin(), this);
    parent_->AlignControls();
  }
}

bool Control::WidgetEvent(QObject*, QEvent*) { return false; }

void Control::Click() {
  if (OnClick) OnClick(this);
}

void Control::SetInputWidgets(std::vector<QWidget*> widgets) {
  for (QWidget* w : inputs_)
    if (w != widget_ && w != Container()) w->removeEventFilter(ctx_.get());
  inputs_.clear();
  for (QWidget* w : widgets) AddInputWidget(w);
}

void Control::AddInputWidget(QWidget* w) {
  if (!w || std::find(inputs_.begin(), inputs_.end(), w) != inputs_.end()) return;
  inputs_.push_back(w);
  w->installEventFilter(ctx_.get());
  w->setAttribute(Qt::WA_NoMousePropagation);
  w->setAcceptDrops(true);
}

void Control::DestroyChildren() {
  destroying_ = true;
  while (!children_.empty()) delete children_.back();
}

bool Control::Filter(QObject* obj, QEvent* e) {
  if (in_destruction(this)) return false;
  if (WidgetEvent(obj, e)) return true;
  const QEvent::Type t = e->type();
  if (t == QEvent::Resize) {
    if (host_ && obj == host_) {
      AlignInHost();
      return false;
    }
    if (obj == Container()) AlignControls();
    if (obj == widget_ && widget_->size() != last_size_) {
      last_size_ = widget_->size();
      if (OnResize) OnResize(this);
    }
    return false;
  }
  if (std::find(inputs_.begin(), inputs_.end(), obj) == inputs_.end()) return false;
  switch (t) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
      return HandleMouse(obj, e);
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      return HandleKey(obj, e);
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
      return HandleDrag(obj, e);
    case QEvent::ContextMenu:
      if (PopupMenu* m = GetPopupMenu()) {
        auto* ce = static_cast<QContextMenuEvent*>(e);
        m->PopupFor(this, ce->globalPos());
        return true;
      }
      return false;
    default:
      return false;
  }
}

bool Control::HandleMouse(QObject* obj, QEvent* e) {
  const uint64_t id = Id();
  if (e->type() == QEvent::Wheel) {
    auto* we = static_cast<QWheelEvent*>(e);
    if (!OnMouseWheel) return false;
    bool handled = false;
    OnMouseWheel(this, ShiftOf(we->modifiers(), we->buttons()), we->angleDelta().y(),
                 we->globalPosition().toPoint(), handled);
    return handled;
  }
  auto* me = static_cast<QMouseEvent*>(e);
  const QPoint p = map_to(obj, widget_, me->position().toPoint());
  const MouseButton b = button_of(me->button());
  switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      const bool dbl = e->type() == QEvent::MouseButtonDblClick;
      const ShiftState s = ShiftOf(me->modifiers(), me->buttons()) | (dbl ? ssDouble : 0);
      if (dbl && OnDblClick) {
        OnDblClick(this);
        if (!Alive(id)) return true;
      }
      if (OnMouseDown) {
        OnMouseDown(this, b, s, p.x(), p.y());
        if (!Alive(id)) return true;
      }
      if (me->button() == Qt::LeftButton) {
        pressed_ = true;
        press_pos_ = p;
        drag_armed_ = drag_mode_ == dmAutomatic;
      }
      return false;
    }
    case QEvent::MouseButtonRelease: {
      if (OnMouseUp) {
        OnMouseUp(this, b, ShiftOf(me->modifiers(), me->buttons()), p.x(), p.y());
        if (!Alive(id)) return true;
      }
      if (me->button() == Qt::LeftButton && pressed_) {
        pressed_ = false;
        drag_armed_ = false;
        if (!click_by_signal_ && widget_ && widget_->rect().contains(p)) Click();
      }
      return false;
    }
    case QEvent::MouseMove: {
      if (drag_armed_ && (me->buttons() & Qt::LeftButton) &&
          (p - press_pos_).manhattanLength() >= QApplication::startDragDistance()) {
        drag_armed_ = false;
        pressed_ = false;
        auto* drag = new QDrag(widget_);
        auto* data = new QMimeData;
        data->setData(kDragMime, QByteArray::number(qulonglong(id)));
        drag->setMimeData(data);
        drag->exec(Qt::MoveAction | Qt::CopyAction);
        return true;
      }
      if (OnMouseMove) OnMouseMove(this, ShiftOf(me->modifiers(), me->buttons()), p.x(), p.y());
      return false;
    }
    default:
      return false;
  }
}

bool Control::HandleKey(QObject* obj, QEvent* e) {
  if (g_resending_key) return false;
  // Only the control with the focus sees keys; without a focus widget (no
  // active window) the control of the receiving widget does.
  QWidget* fw = QApplication::focusWidget();
  if (fw ? ControlOf(fw) != this : ControlOf(qobject_cast<QWidget*>(obj)) != this) return false;
  auto* k = static_cast<QKeyEvent*>(e);
  const uint64_t id = Id();
  const ShiftState shift = ShiftOf(k->modifiers());
  const uint16_t vkey = VirtualKeyOf(*k);
  // A form with KeyPreview sees the keys of its controls first.
  Form* form = ParentForm();
  if (form && !form->KeyPreview()) form = nullptr;
  const uint64_t form_id = form ? form->Id() : 0;
  auto form_alive = [&] { return form && Alive(form_id); };
  if (e->type() == QEvent::KeyRelease) {
    if (k->isAutoRepeat() || !vkey) return false;
    uint16_t key = vkey;
    if (form && form->OnKeyUp) {
      form->OnKeyUp(form, key, shift);
      if (!Alive(id) || key == 0) return true;
    }
    if (!OnKeyUp) return false;
    OnKeyUp(this, key, shift);
    return !Alive(id) || key == 0;
  }
  if (vkey) {
    uint16_t key = vkey;
    if (form && form->OnKeyDown) {
      form->OnKeyDown(form, key, shift);
      if (!Alive(id) || key == 0) return true;
    }
    if (OnKeyDown) {
      OnKeyDown(this, key, shift);
      if (!Alive(id) || key == 0) return true;
    }
  }
  const char16_t ch = key_char(k);
  if (ch && ((form_alive() && form->OnKeyPress) || OnKeyPress)) {
    char16_t c = ch;
    if (form_alive() && form->OnKeyPress) {
      form->OnKeyPress(form, c);
      if (!Alive(id)) return true;
    }
    if (c && OnKeyPress) {
      OnKeyPress(this, c);
      if (!Alive(id)) return true;
    }
    if (c == 0) return true;
    if (c != ch) {
      // A handler replaced the character: deliver the new one instead.
      int qt_key = k->key();
      if (c == 13) qt_key = Qt::Key_Return;
      else if (c == 8) qt_key = Qt::Key_Backspace;
      else if (c == 27) qt_key = Qt::Key_Escape;
      else if (c == 9) qt_key = Qt::Key_Tab;
      else if (c < 32) qt_key = Qt::Key_unknown;
      else qt_key = QChar(c).toUpper().unicode();
      QKeyEvent replaced(QEvent::KeyPress, qt_key, k->modifiers(), QString(QChar(c)));
      g_resending_key = true;
      QApplication::sendEvent(obj, &replaced);
      g_resending_key = false;
      return true;
    }
  }
  return false;
}

bool Control::HandleDrag(QObject* obj, QEvent* e) {
  const uint64_t id = Id();
  if (e->type() == QEvent::DragLeave) {
    if (OnDragOver && drag_source_ != kNoDrag) {
      bool accept = false;
      OnDragOver(this, FromId(drag_source_), 0, 0, dsDragLeave, accept);
    }
    drag_source_ = kNoDrag;
    return false;
  }
  auto* de = static_cast<QDropEvent*>(e);
  const QMimeData* md = de->mimeData();
  const QPoint p = map_to(obj, widget_, de->position().toPoint());
  if (md && md->hasFormat(kDragMime)) {
    if (!OnDragOver && !OnDragDrop) return false;
    const uint64_t src_id = md->data(kDragMime).toULongLong();
    Component* src = FromId(src_id);
    if (e->type() == QEvent::Drop) {
      drag_source_ = kNoDrag;
      bool accept = OnDragOver != nullptr;
      if (OnDragOver) {
        OnDragOver(this, src, p.x(), p.y(), dsDragMove, accept);
        if (!Alive(id)) return true;
      }
      if (accept && OnDragDrop) {
        de->acceptProposedAction();
        OnDragDrop(this, src, p.x(), p.y());
      } else {
        de->ignore();
      }
      return true;
    }
    const bool enter = e->type() == QEvent::DragEnter;
    drag_source_ = src_id;
    bool accept = false;
    if (OnDragOver) {
      accept = true;
      OnDragOver(this, src, p.x(), p.y(), enter ? dsDragEnter : dsDragMove, accept);
      if (!Alive(id)) return true;
    }
    // An entering drag is always taken so that the moves that follow are seen.
    if (accept || enter) de->acceptProposedAction();
    else de->ignore();
    return true;
  }
  if (md && md->hasUrls() && OnDropFiles) {
    if (e->type() == QEvent::Drop) {
      QStringList files;
      for (const QUrl& u : md->urls())
        if (u.isLocalFile()) files << u.toLocalFile();
      de->acceptProposedAction();
      if (!files.isEmpty()) OnDropFiles(this, files);
    } else {
      de->acceptProposedAction();
    }
    return true;
  }
  return false;
}

void Control::SetCursor(int c) {
  // crNone .. crHandPoint as the platform numbers them.
  static const Qt::CursorShape shapes[] = {
      Qt::BlankCursor,    Qt::ArrowCursor,     Qt::CrossCursor,    Qt::IBeamCursor,
      Qt::SizeAllCursor,  Qt::SizeBDiagCursor, Qt::SizeVerCursor,  Qt::SizeFDiagCursor,
      Qt::SizeHorCursor,  Qt::UpArrowCursor,   Qt::WaitCursor,     Qt::DragCopyCursor,
      Qt::ForbiddenCursor, Qt::SplitVCursor,   Qt::SplitHCursor,   Qt::DragMoveCursor,
      Qt::WaitCursor,     Qt::ForbiddenCursor, Qt::BusyCursor,     Qt::WhatsThisCursor,
      Qt::PointingHandCursor};
  cursor_ = c;
  if (!widget_) return;
  const int i = -c - 1;
  if (c < 0 && i < int(std::size(shapes))) widget_->setCursor(shapes[i]);
  else widget_->unsetCursor();
}

const PropList& Control::ControlProps() {
  static const PropList props = Inherit(
      Component::ComponentProps(),
      {
          IntProp<Control>("Left", &Control::Left, &Control::SetLeft),
          IntProp<Control>("Top", &Control::Top, &Control::SetTop),
          IntProp<Control>("Width", &Control::Width, &Control::SetWidth),
          IntProp<Control>("Height", &Control::Height, &Control::SetHeight),
          IntProp<Control>("ClientWidth", &Control::ClientWidth, &Control::SetClientWidth),
          IntProp<Control>("ClientHeight", &Control::ClientHeight, &Control::SetClientHeight),
          BoolProp<Control>("Visible", &Control::Visible, &Control::SetVisible),
          BoolProp<Control>("Enabled", &Control::Enabled, &Control::SetEnabled),
          ColorProp<Control>("Color", &Control::Color, &Control::SetColor),
          BoolProp<Control>("ParentColor", &Control::ParentColor, &Control::SetParentColor),
          EnumProp<Control, TAlign>("Align",
                                    {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient"},
                                    &Control::Align, &Control::SetAlign),
          SetProp<Control>("Anchors", {"akLeft", "akTop", "akRight", "akBottom"},
                           &Control::Anchors, &Control::SetAnchors),
          StringProp<Control>("Hint", &Control::Hint, &Control::SetHint),
          BoolProp<Control>("ShowHint", &Control::ShowHint, &Control::SetShowHint),
          IntProp<Control>("TabOrder", &Control::TabOrder, &Control::SetTabOrder),
          BoolProp<Control>("TabStop", &Control::TabStop, &Control::SetTabStop),
          EnumProp<Control, TDragMode>("DragMode", {"dmManual", "dmAutomatic"},
                                       &Control::DragMode, &Control::SetDragMode),
          IntProp<Control>("Cursor", &Control::Cursor, &Control::SetCursor),
          ObjectProp<Control, PopupMenu>("PopupMenu", &Control::GetPopupMenu,
                                         &Control::SetPopupMenu),
          EventProp<Control>("OnClick", EventSig::Notify, &Control::OnClick),
          EventProp<Control>("OnDblClick", EventSig::Notify, &Control::OnDblClick),
          EventProp<Control>("OnEnter", EventSig::Notify, &Control::OnEnter),
          EventProp<Control>("OnExit", EventSig::Notify, &Control::OnExit),
          EventProp<Control>("OnResize", EventSig::Notify, &Control::OnResize),
          EventProp<Control>("OnKeyDown", EventSig::Key, &Control::OnKeyDown),
          EventProp<Control>("OnKeyUp", EventSig::Key, &Control::OnKeyUp),
          EventProp<Control>("OnKeyPress", EventSig::KeyPress, &Control::OnKeyPress),
          EventProp<Control>("OnMouseDown", EventSig::Mouse, &Control::OnMouseDown),
          EventProp<Control>("OnMouseUp", EventSig::Mouse, &Control::OnMouseUp),
          EventProp<Control>("OnMouseMove", EventSig::MouseMove, &Control::OnMouseMove),
          EventProp<Control>("OnMouseWheel", EventSig::MouseWheel, &Control::OnMouseWheel),
          EventProp<Control>("OnDragOver", EventSig::Other, &Control::OnDragOver),
          EventProp<Control>("OnDragDrop", EventSig::Other, &Control::OnDragDrop),
      });
  return props;
}

}  // namespace plat
