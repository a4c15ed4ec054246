#pragma once
// Controls: a component that wraps a widget. A control has a parent control
// (its widget lives in the parent's client area), a
// position and size relative to that area, an alignment (alTop, alBottom,
// alLeft, alRight, alClient: the parent lays its aligned children out in that
// order, each kind sorted by its current position),
// anchors for the unaligned ones, and events as std::function members named
// OnClick, OnKeyDown, ... Handlers run on the GUI thread; a handler may free
// other controls, and may free its own Sender only through ReleaseLater().
//
// Key events reach only the control that holds the focus (not its parents), and
// mouse events only the control under the pointer, as on the platform.
//
// Freeing a control frees its child controls first. A kind derived from a
// control whose handlers use its own members should call DestroyChildren() at
// the start of its destructor; controls being freed raise no more events.
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "platform/base/component.h"
#include "platform/ui/graphics.h"
#include "platform/ui/keys.h"
#include "platform/base/properties.h"
#include "platform/ui/strings.h"

class QEvent;
class QObject;

namespace plat {

class Control;
class Form;
class PopupMenu;

using NotifyEvent = std::function<void(Component* Sender)>;
using KeyEvent = std::function<void(Component* Sender, uint16_t& Key, ShiftState Shift)>;
using KeyPressEvent = std::function<void(Component* Sender, char16_t& Key)>;
using MouseEvent =
    std::function<void(Component* Sender, MouseButton Button, ShiftState Shift, int X, int Y)>;
using MouseMoveEvent = std::function<void(Component* Sender, ShiftState Shift, int X, int Y)>;
using MouseWheelEvent = std::function<void(Component* Sender, ShiftState Shift, int WheelDelta,
                                           QPoint MousePos, bool& Handled)>;
enum TDragState { dsDragEnter, dsDragLeave, dsDragMove };
// Source is the control a drag started from (DragMode dmAutomatic), or null.
using DragOverEvent = std::function<void(Component* Sender, Component* Source, int X, int Y,
                                         TDragState State, bool& Accept)>;
using DragDropEvent = std::function<void(Component* Sender, Component* Source, int X, int Y)>;
// Files dropped from outside the program (local paths).
using DropFilesEvent = std::function<void(Component* Sender, const QStringList& Files)>;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
using TAnchors = uint32_t;
constexpr TAnchors akLeft = 1, akTop = 2, akRight = 4, akBottom = 8;
enum TDragMode { dmManual, dmAutomatic };

class Control : public Component {
 public:
  // Takes ownership of widget.
  Control(Component* owner, QWidget* widget);
  ~Control() override;

  QWidget* Widget() const { return widget_; }
  // The innermost control whose widget is w or holds w.
  static Control* ControlOf(const QWidget* w);
  // The control that has the focus, as the focus events saw it.
  static Control* FocusedControl();

  Control* Parent() const { return parent_; }
  void SetParent(Control* parent);
  // Places the control into a widget that is not a control's (a page of a tab
  // widget, say); the control then follows that widget's size when aligned.
  void SetParentWidget(QWidget* host);
  const std::vector<Control*>& Controls() const { return children_; }
  int ControlCount() const { return int(children_.size()); }
  Form* ParentForm() const;
  bool ContainsControl(const Control* c) const;

  int Left() const;
  int Top() const;
  int Width() const;
  int Height() const;
  void SetLeft(int v) { SetBounds(v, Top(), Width(), Height()); }
  void SetTop(int v) { SetBounds(Left(), v, Width(), Height()); }
  void SetWidth(int v) { SetBounds(Left(), Top(), v, Height()); }
  void SetHeight(int v) { SetBounds(Left(), Top(), Width(), v); }
  virtual void SetBounds(int left, int top, int width, int height);
  QRect BoundsRect() const { return QRect(Left(), Top(), Width(), Height()); }
  // The area children are laid out in, in the control's own coordinates.
  virtual int ClientWidth() const;
  virtual int ClientHeight() const;
  virtual void SetClientWidth(int v);
  virtual void SetClientHeight(int v);
  QRect ClientRect() const { return QRect(0, 0, ClientWidth(), ClientHeight()); }
  QPoint ClientToScreen(QPoint p) const;
  QPoint ScreenToClient(QPoint p) const;

  QString Caption() const { return GetText(); }
  void SetCaption(const QString& s) { SetTextValue(s); }
  QString Text() const { return GetText(); }
  void SetText(const QString& s) { SetTextValue(s); }

  bool Visible() const { return visible_; }
  virtual void SetVisible(bool v);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Visible itself and all its parents visible.
  bool Showing() const;
  bool Enabled() const { return enabled_; }
  virtual void SetEnabled(bool v);

  TColor Color() const { return color_; }
  virtual void SetColor(TColor c);
  bool ParentColor() const { return parent_color_; }
  void SetParentColor(bool v);
  FontSpec Font() const;
  virtual void SetFont(const FontSpec& f);
  void SetFontColor(TColor c);

  TAlign Align() const { return align_; }
  void SetAlign(TAlign a);
  TAnchors Anchors() const { return anchors_; }
  void SetAnchors(TAnchors a);

  QString Hint() const { return hint_; }
  void SetHint(const QString& h);
  bool ShowHint() const { return show_hint_; }
  void SetShowHint(bool v);
  int TabOrder() const;
  void SetTabOrder(int order);
  bool TabStop() const;
  void SetTabStop(bool v);
  TDragMode DragMode() const { return drag_mode_; }
  void SetDragMode(TDragMode m) { drag_mode_ = m; }
  // The pointer over the control: crDefault 0, crNone -1 (blank), crArrow -2 ...
  int Cursor() const { return cursor_; }
  void SetCursor(int c);

  PopupMenu* GetPopupMenu() const;
  void SetPopupMenu(PopupMenu* menu);

  void SetFocus();
  bool Focused() const;
  bool CanFocus() const;
  void Invalidate();
  void Repaint();
  void BringToFront();
  void SendToBack();

  // Alignment of the children; DisableAlign/EnableAlign batch changes.
  void DisableAlign() { ++align_disabled_; }
  void EnableAlign();
  void Realign() { AlignControls(); }

  // True from the start of the control's destructor.
  bool Destroying() const { return destroying_; }

  // The lines or items of the kinds that have them (memo, list box, combo box).
  virtual Strings* ItemStrings() { return nullptr; }

  // Raises OnClick as the platform's Click does.
  virtual void Click();

  NotifyEvent OnClick, OnDblClick, OnEnter, OnExit, OnResize;
  KeyEvent OnKeyDown, OnKeyUp;
  KeyPressEvent OnKeyPress;
  MouseEvent OnMouseDown, OnMouseUp;
  MouseMoveEvent OnMouseMove;
  MouseWheelEvent OnMouseWheel;
  DragOverEvent OnDragOver;
  DragDropEvent OnDragDrop;
  DropFilesEvent OnDropFiles;

  static const PropList& ControlProps();
  const PropList& Published() const override { return ControlProps(); }

 protected:
  const char* DefaultClassName() const override { return "TControl"; }
  // Where the widgets of child controls live (the widget itself by default).
  virtual QWidget* Container() const { return widget_; }
  // Where the widget of a given child goes (Container() unless a kind differs).
  virtual QWidget* ContainerFor(Control*) const { return Container(); }
  // The area aligned children fill, in Container() coordinates.
  virtual QRect AlignArea() const;
  virtual void AlignControls();
  virtual QString GetText() const { return text_; }
  virtual void SetTextValue(const QString& s) { text_ = s; }
  // How Color is shown; by default the window background of the widget.
  virtual void ApplyColor();
  virtual void ApplyFont();
  virtual void ChildAdded(Control*) {}
  virtual void ChildRemoved(Control*) {}
  // After the parent (control or foreign widget) changed.
  virtual void ParentChanged() {}
  // The Visible flag alone, without touching the widget.
  void InitVisible(bool v) { visible_ = v; }
  // Events of the watched widgets; true eats the event.
  virtual bool WidgetEvent(QObject* obj, QEvent* e);
  // Mouse, key, drag and context-menu events are taken from these widgets (the
  // widget itself unless replaced, e.g. by the viewport of a scroll area).
  void SetInputWidgets(std::vector<QWidget*> widgets);
  void AddInputWidget(QWidget* w);
  // The context for signal connections: disconnected before the widget dies.
  QObject* Ctx() const { return ctx_.get(); }
  // After the control's own size changed.
  void BoundsChanged();
  void RequestParentAlign();
  // The colour the kind has while none was set (clBtnFace unless changed).
  void SetDefaultColor(TColor c);
  // Frees the child controls now; kinds that keep books on their children call
  // it first in their destructor.
  void DestroyChildren();
  // OnClick comes from the widget's own click signal, not from mouse releases.
  bool click_by_signal_ = false;
  TColor default_color_ = clBtnFace;
  QString text_;

 private:
  friend class ControlEventFilter;
  bool Filter(QObject* obj, QEvent* e);
  bool HandleMouse(QObject* obj, QEvent* e);
  bool HandleKey(QObject* obj, QEvent* e);
  bool HandleDrag(QObject* obj, QEvent* e);
  void PlaceAligned(int x, int y, int w, int h);
  void ApplyAnchors(int parent_w, int parent_h);
  void RememberAnchorBase();
  void ApplyTabOrder();
  void AttachWidget(QWidget* container);
  void AlignInHost();
  static void FocusChanged(QWidget* now);

  QPointer<QWidget> widget_;
  std::unique_ptr<QObject> ctx_;
  std::vector<QWidget*> inputs_;
  Control* parent_ = nullptr;
  QPointer<QWidget> host_;  // a foreign parent widget
  std::vector<Control*> children_;
  std::vector<Control*> tab_list_;
  bool visible_ = true;
  bool enabled_ = true;
  TColor color_ = clBtnFace;
  bool color_set_ = false;
  bool parent_color_ = true;
  FontSpec font_;
  bool font_set_ = false;
  TAlign align_ = alNone;
  TAnchors anchors_ = akLeft | akTop;
  QRect anchor_rect_;
  QSize anchor_parent_;
  bool anchor_valid_ = false;
  QString hint_;
  bool show_hint_ = true;
  TDragMode drag_mode_ = dmManual;
  int cursor_ = 0;
  uint64_t popup_id_ = 0;
  int align_disabled_ = 0;
  bool aligning_ = false;
  bool in_align_place_ = false;
  bool destroying_ = false;
  bool own_delete_ = false;
  bool pressed_ = false;
  QPoint press_pos_;
  bool drag_armed_ = false;
  QSize last_size_;
  static constexpr uint64_t kNoDrag = 0;
  uint64_t drag_source_ = kNoDrag;
};

// A control around a widget of any kind (a terminal, a foreign view).
class WidgetControl : public Control {
 public:
  WidgetControl(Component* owner, QWidget* widget) : Control(owner, widget) {}

 protected:
  const char* DefaultClassName() const override { return "TWinControl"; }
};

}  // namespace plat
