#pragma once
// Forms: a top-level window, or a form embedded in a parent control (a form
// with a parent is a child widget like a panel). Show/Hide/ShowModal/Close with
// the platform's order of events: Close asks OnCloseQuery, then OnClose with
// the close action (caHide by default), and hides, minimises or frees the form
// accordingly. A modal form runs a nested event loop until its ModalResult is
// set or it is closed.
#include <QEventLoop>
#include <functional>

#include "platform/ui/control.h"

namespace plat {

class MainMenu;

enum TCloseAction { caNone, caHide, caFree, caMinimize };
using CloseEvent = std::function<void(Component* Sender, TCloseAction& Action)>;
using CloseQueryEvent = std::function<void(Component* Sender, bool& CanClose)>;

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TPosition {
  poDesigned,
  poDefault,
  poDefaultPosOnly,
  poDefaultSizeOnly,
  poScreenCenter,
  poDesktopCenter,
  poMainFormCenter,
  poOwnerFormCenter
};
enum TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
using TBorderIcons = uint32_t;
constexpr TBorderIcons biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8;

// Modal results.
constexpr int mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5,
              mrYes = 6, mrNo = 7, mrAll = 8, mrNoToAll = 9, mrYesToAll = 10;

class Form : public Control {
 public:
  explicit Form(Component* owner = nullptr);
  ~Form() override;

  void SetVisible(bool v) override;
  int ShowModal();
  bool Modal() const { return modal_loop_ != nullptr; }
  void Close();
  // Asks OnCloseQuery; true when the form may close.
  bool CloseQuery();
  int ModalResult() const { return modal_result_; }
  void SetModalResult(int r);

  TFormBorderStyle BorderStyle() const { return border_style_; }
  void SetBorderStyle(TFormBorderStyle s);
  TPosition Position() const { return position_; }
  void SetPosition(TPosition p) { position_ = p; }
  TFormStyle FormStyle() const { return form_style_; }
  void SetFormStyle(TFormStyle s);
  TBorderIcons BorderIcons() const { return border_icons_; }
  void SetBorderIcons(TBorderIcons b);
  TWindowState WindowState() const;
  void SetWindowState(TWindowState s);
  bool KeyPreview() const { return key_preview_; }
  void SetKeyPreview(bool v) { key_preview_ = v; }
  MainMenu* Menu() const;
  void SetMenu(MainMenu* menu);
  Control* ActiveControl() const;
  void SetActiveControl(Control* c);
  bool Active() const;

  // OnDestroy runs at the start of ~Form, after the destructors of kinds
  // derived from Form; OnShow/OnHide follow the widget being shown or hidden.
  NotifyEvent OnShow, OnHide, OnActivate, OnDeactivate, OnDestroy;
  // Raised by surfaces that draw into the form when they need drawing again.
  NotifyEvent OnPaint;
  CloseEvent OnClose;
  CloseQueryEvent OnCloseQuery;

  static const PropList& FormProps();
  const PropList& Published() const override { return FormProps(); }

 protected:
  const char* DefaultClassName() const override { return "TForm"; }
  QRect AlignArea() const override;
  QString GetText() const override;
  void SetTextValue(const QString& s) override;
  void ParentChanged() override;

 private:
  friend class FormWidget;
  void ApplyWindowFlags();
  void PlaceOnFirstShow();
  void WidgetShown();
  void WidgetHidden();
  void WidgetCloseRequest();
  void WidgetActivation(bool active);
  bool DialogKey(int qt_key);

  TFormBorderStyle border_style_ = bsSizeable;
  TPosition position_ = poDesigned;
  TFormStyle form_style_ = fsNormal;
  TBorderIcons border_icons_ = biSystemMenu | biMinimize | biMaximize;
  TWindowState window_state_ = wsNormal;
  bool key_preview_ = false;
  bool placed_ = false;
  int modal_result_ = mrNone;
  QEventLoop* modal_loop_ = nullptr;
  uint64_t menu_id_ = 0;
  uint64_t active_control_ = 0;
};

// The application's main form (for poMainFormCenter and the message boxes).
Form* MainForm();
void SetMainForm(Form* f);
// The application's title: the caption of message boxes and ShowMessage.
QString ApplicationTitle();
void SetApplicationTitle(const QString& title);

}  // namespace plat
