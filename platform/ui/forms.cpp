#include "platform/ui/forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QScreen>
#include <QShowEvent>

#include "platform/ui/menus.h"
#include "platform/ui/std_ctrls.h"

namespace plat {

namespace {

uint64_t g_main_form = 0;

QString& app_title() {
  static QString title;
  return title;
}

// The first button of the form (outside nested forms) for which pick() holds.
Button* find_button(const Control* root, const std::function<bool(Button*)>& pick) {
  for (Control* c : root->Controls()) {
    if (dynamic_cast<Form*>(c)) continue;
    if (auto* b = dynamic_cast<Button*>(c); b && pick(b)) return b;
    if (Button* b = find_button(c, pick)) return b;
  }
  return nullptr;
}

}  // namespace

class FormWidget : public QWidget {
 public:
  FormWidget() : QWidget(nullptr, Qt::Window) {}
  Form* form = nullptr;

 protected:
  void closeEvent(QCloseEvent* e) override {
    if (!form) return QWidget::closeEvent(e);
    e->ignore();
    form->WidgetCloseRequest();
  }
  void showEvent(QShowEvent* e) override {
    QWidget::showEvent(e);
    if (form && !e->spontaneous()) form->WidgetShown();
  }
  void hideEvent(QHideEvent* e) override {
    QWidget::hideEvent(e);
    if (form && !e->spontaneous()) form->WidgetHidden();
  }
  void changeEvent(QEvent* e) override {
    QWidget::changeEvent(e);
    if (form && e->type() == QEvent::ActivationChange) form->WidgetActivation(isActiveWindow());
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (form && e->modifiers() == Qt::NoModifier && form->DialogKey(e->key())) {
      e->accept();
      return;
    }
    QWidget::keyPressEvent(e);
  }
};

Form::Form(Component* owner) : Control(owner, new FormWidget) {
  static_cast<FormWidget*>(Widget())->form = this;
  InitVisible(false);
  Widget()->resize(320, 240);
  ApplyWindowFlags();
}

Form::~Form() {
  const uint64_t id = Id();
  if (OnDestroy) OnDestroy(this);
  if (g_main_form == id) g_main_form = 0;
  if (modal_loop_) modal_loop_->quit();
  if (MainMenu* m = Menu(); m && m->Bar()) m->Bar()->setParent(nullptr);
  if (auto* w = static_cast<FormWidget*>(Widget())) w->form = nullptr;
  DestroyChildren();
}

QString Form::GetText() const { return Widget() ? Widget()->windowTitle() : QString(); }

void Form::SetTextValue(const QString& s) {
  if (Widget()) Widget()->setWindowTitle(s);
}

void Form::SetVisible(bool v) {
  QWidget* w = Widget();
  if (!w) return;
  if (!w->isWindow()) {
    Control::SetVisible(v);
    return;
  }
  InitVisible(v);
  if (!v) {
    w->hide();
    return;
  }
  PlaceOnFirstShow();
  switch (window_state_) {
    case wsMaximized: w->showMaximized(); break;
    case wsMinimized: w->showMinimized(); break;
    default: w->show(); break;
  }
  w->raise();
  w->activateWindow();
}

void Form::PlaceOnFirstShow() {
  if (placed_) return;
  placed_ = true;
  QWidget* w = Widget();
  QRect around;
  if (QScreen* s = QGuiApplication::primaryScreen()) around = s->availableGeometry();
  switch (position_) {
    case poMainFormCenter:
      if (Form* m = MainForm(); m && m != this && m->Widget() && m->Widget()->isVisible())
        around = m->Widget()->frameGeometry();
      break;
    case poOwnerFormCenter:
      if (auto* o = dynamic_cast<Form*>(Owner()); o && o->Widget() && o->Widget()->isVisible())
        around = o->Widget()->frameGeometry();
      break;
    case poScreenCenter:
    case poDesktopCenter:
      break;
    default:
      return;
  }
  if (around.isValid()) w->move(around.center() - QPoint(w->width() / 2, w->height() / 2));
}

void Form::WidgetShown() {
  if (OnShow) OnShow(this);
}

void Form::WidgetHidden() {
  if (modal_loop_) modal_loop_->quit();
  if (OnHide) OnHide(this);
}

void Form::WidgetCloseRequest() { Close(); }

void Form::WidgetActivation(bool active) {
  if (active && OnActivate) OnActivate(this);
  if (!active && OnDeactivate) OnDeactivate(this);
}

bool Form::DialogKey(int qt_key) {
  if (qt_key == Qt::Key_Return || qt_key == Qt::Key_Enter) {
    Button* b = nullptr;
    if (auto* f = dynamic_cast<Button*>(FocusedControl()); f && ContainsControl(f)) b = f;
    if (!b) b = find_button(this, [](Button* x) { return x->Default() && x->CanFocus(); });
    if (!b) return false;
    b->Click();
    return true;
  }
  if (qt_key == Qt::Key_Escape) {
    Button* b = find_button(this, [](Button* x) { return x->Cancel() && x->CanFocus(); });
    if (!b) return false;
    b->Click();
    return true;
  }
  return false;
}

bool Form::CloseQuery() {
  bool can = true;
  if (OnCloseQuery) OnCloseQuery(this, can);
  return can;
}

void Form::Close() {
  if (modal_loop_) {
    SetModalResult(mrCancel);
    return;
  }
  const uint64_t id = Id();
  if (!CloseQuery() || !Alive(id)) return;
  TCloseAction action = caHide;
  if (OnClose) OnClose(this, action);
  if (!Alive(id)) return;
  switch (action) {
    case caNone: return;
    case caMinimize:
      if (Widget() && Widget()->isWindow()) Widget()->showMinimized();
      return;
    case caFree:
      Hide();
      ReleaseLater();
      return;
    default:
      Hide();
      return;
  }
}

void Form::SetModalResult(int r) {
  modal_result_ = r;
  if (modal_loop_ && r != mrNone) modal_loop_->quit();
}

int Form::ShowModal() {
  QWidget* w = Widget();
  if (!w || modal_loop_) return mrCancel;
  const uint64_t id = Id();
  modal_result_ = mrNone;
  const Qt::WindowModality old = w->windowModality();
  const bool was_window = w->isWindow();
  if (was_window) {
    const bool vis = w->isVisible();
    if (vis) w->hide();
    w->setWindowModality(Qt::ApplicationModal);
  }
  QEventLoop loop;
  modal_loop_ = &loop;
  Show();
  for (;;) {
    if (w->isVisible() && modal_result_ == mrNone) loop.exec();
    if (!Alive(id)) return mrCancel;
    if (!w->isVisible()) {
      if (modal_result_ == mrNone) modal_result_ = mrCancel;
      break;
    }
    if (modal_result_ == mrNone) continue;
    // Closing by a modal result asks the form as Close does.
    bool can = CloseQuery();
    if (!Alive(id)) return mrCancel;
    if (can) {
      TCloseAction action = caHide;
      if (OnClose) OnClose(this, action);
      if (!Alive(id)) return mrCancel;
      if (action != caNone) {
        if (action == caFree) ReleaseLater();
        break;
      }
    }
    modal_result_ = mrNone;
  }
  modal_loop_ = nullptr;
  const int result = modal_result_;
  Hide();
  if (was_window) w->setWindowModality(old);
  return result;
}

void Form::SetBorderStyle(TFormBorderStyle s) {
  border_style_ = s;
  ApplyWindowFlags();
}

void Form::SetFormStyle(TFormStyle s) {
  form_style_ = s;
  ApplyWindowFlags();
}

void Form::SetBorderIcons(TBorderIcons b) {
  border_icons_ = b;
  ApplyWindowFlags();
}

void Form::ApplyWindowFlags() {
  QWidget* w = Widget();
  if (!w || w->parentWidget()) return;
  Qt::WindowFlags f;
  switch (border_style_) {
    case bsNone: f = Qt::Window | Qt::FramelessWindowHint; break;
    case bsDialog: f = Qt::Dialog; break;
    case bsToolWindow:
    case bsSizeToolWin: f = Qt::Tool; break;
    default: f = Qt::Window; break;
  }
  if (border_style_ != bsNone) {
    f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (border_icons_ & biSystemMenu) f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (border_style_ != bsDialog) {
      if (border_icons_ & biMinimize) f |= Qt::WindowMinimizeButtonHint;
      if (border_icons_ & biMaximize) f |= Qt::WindowMaximizeButtonHint;
    }
    if (border_icons_ & biHelp) f |= Qt::WindowContextHelpButtonHint;
  }
  if (form_style_ == fsStayOnTop) f |= Qt::WindowStaysOnTopHint;
  if (w->windowFlags() == f) return;
  const bool vis = w->isVisible();
  w->setWindowFlags(f);
  if (vis) w->show();
}

void Form::ParentChanged() {
  QWidget* w = Widget();
  if (!w || w->parentWidget()) return;
  InitVisible(false);
  ApplyWindowFlags();
  w->hide();
}

TWindowState Form::WindowState() const {
  QWidget* w = Widget();
  if (w && w->isWindow() && w->isVisible()) {
    if (w->isMinimized()) return wsMinimized;
    if (w->isMaximized()) return wsMaximized;
    return wsNormal;
  }
  return window_state_;
}

void Form::SetWindowState(TWindowState s) {
  window_state_ = s;
  QWidget* w = Widget();
  if (!w || !w->isWindow() || !w->isVisible()) return;
  switch (s) {
    case wsMaximized: w->showMaximized(); break;
    case wsMinimized: w->showMinimized(); break;
    default: w->showNormal(); break;
  }
}

MainMenu* Form::Menu() const { return menu_id_ ? dynamic_cast<MainMenu*>(FromId(menu_id_)) : nullptr; }

void Form::SetMenu(MainMenu* menu) {
  if (MainMenu* old = Menu(); old && old->Bar()) old->Bar()->setParent(nullptr);
  menu_id_ = menu ? menu->Id() : 0;
  if (menu && menu->Bar()) {
    menu->Bar()->setParent(Widget());
    menu->Bar()->show();
  }
  AlignControls();
}

QRect Form::AlignArea() const {
  QRect r = Control::AlignArea();
  if (MainMenu* m = Menu(); m && m->Bar() && m->Bar()->parentWidget() == Widget()) {
    const int h = m->Bar()->sizeHint().height();
    m->Bar()->setGeometry(0, 0, r.width(), h);
    r.setTop(r.top() + h);
  }
  return r;
}

Control* Form::ActiveControl() const {
  Control* f = FocusedControl();
  if (f && ContainsControl(f) && f != this) return f;
  return dynamic_cast<Control*>(FromId(active_control_));
}

void Form::SetActiveControl(Control* c) {
  active_control_ = c ? c->Id() : 0;
  if (c && Widget() && Widget()->isVisible()) c->SetFocus();
}

bool Form::Active() const { return Widget() && Widget()->isActiveWindow(); }

const PropList& Form::FormProps() {
  static const PropList props = Inherit(
      Control::ControlProps(),
      {
          StringProp<Form>("Caption", &Form::Caption, &Form::SetCaption),
          EnumProp<Form, TFormBorderStyle>(
              "BorderStyle",
              {"bsNone", "bsSingle", "bsSizeable", "bsDialog", "bsToolWindow", "bsSizeToolWin"},
              &Form::BorderStyle, &Form::SetBorderStyle),
          EnumProp<Form, TPosition>("Position",
                                    {"poDesigned", "poDefault", "poDefaultPosOnly",
                                     "poDefaultSizeOnly", "poScreenCenter", "poDesktopCenter",
                                     "poMainFormCenter", "poOwnerFormCenter"},
                                    &Form::Position, &Form::SetPosition),
          EnumProp<Form, TFormStyle>("FormStyle",
                                     {"fsNormal", "fsMDIChild", "fsMDIForm", "fsStayOnTop"},
                                     &Form::FormStyle, &Form::SetFormStyle),
          SetProp<Form>("BorderIcons", {"biSystemMenu", "biMinimize", "biMaximize", "biHelp"},
                        &Form::BorderIcons, &Form::SetBorderIcons),
          EnumProp<Form, TWindowState>("WindowState", {"wsNormal", "wsMinimized", "wsMaximized"},
                                       &Form::WindowState, &Form::SetWindowState),
          BoolProp<Form>("KeyPreview", &Form::KeyPreview, &Form::SetKeyPreview),
          IntProp<Form>("ModalResult", &Form::ModalResult, &Form::SetModalResult),
          ObjectProp<Form, MainMenu>("Menu", &Form::Menu, &Form::SetMenu),
          EventProp<Form>("OnShow", EventSig::Notify, &Form::OnShow),
          EventProp<Form>("OnHide", EventSig::Notify, &Form::OnHide),
          EventProp<Form>("OnActivate", EventSig::Notify, &Form::OnActivate),
          EventProp<Form>("OnDeactivate", EventSig::Notify, &Form::OnDeactivate),
          EventProp<Form>("OnDestroy", EventSig::Notify, &Form::OnDestroy),
          EventProp<Form>("OnPaint", EventSig::Notify, &Form::OnPaint),
          EventProp<Form>("OnClose", EventSig::Close, &Form::OnClose),
          EventProp<Form>("OnCloseQuery", EventSig::CloseQuery, &Form::OnCloseQuery),
      });
  return props;
}

Form* MainForm() { return g_main_form ? dynamic_cast<Form*>(Component::FromId(g_main_form)) : nullptr; }

void SetMainForm(Form* f) { g_main_form = f ? f->Id() : 0; }

QString ApplicationTitle() {
  if (!app_title().isEmpty()) return app_title();
  return QApplication::applicationName();
}

void SetApplicationTitle(const QString& title) { app_title() = title; }

}  // namespace plat
