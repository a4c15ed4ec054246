#include "platform/ui/dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <utility>
#include <vector>

#include "platform/ui/forms.h"

namespace plat {

namespace {

MessageBoxHook& hook() {
  static MessageBoxHook h;
  return h;
}

struct ButtonSpec {
  int id;
  const char* text;
  QMessageBox::ButtonRole role;
};

std::vector<ButtonSpec> buttons_of(int kind) {
  const ButtonSpec ok{IDOK, "确定", QMessageBox::AcceptRole};
  const ButtonSpec cancel{IDCANCEL, "取消", QMessageBox::RejectRole};
  const ButtonSpec yes{IDYES, "是(&Y)", QMessageBox::YesRole};
  const ButtonSpec no{IDNO, "否(&N)", QMessageBox::NoRole};
  const ButtonSpec abort{IDABORT, "中止(&A)", QMessageBox::RejectRole};
  const ButtonSpec retry{IDRETRY, "重试(&R)", QMessageBox::AcceptRole};
  const ButtonSpec ignore{IDIGNORE, "忽略(&I)", QMessageBox::AcceptRole};
  switch (kind) {
    case MB_OKCANCEL: return {ok, cancel};
    case MB_ABORTRETRYIGNORE: return {abort, retry, ignore};
    case MB_YESNOCANCEL: return {yes, no, cancel};
    case MB_YESNO: return {yes, no};
    case MB_RETRYCANCEL: return {retry, cancel};
    default: return {ok};
  }
}

}  // namespace

MessageBoxHook SetMessageBoxHook(MessageBoxHook h) { return std::exchange(hook(), std::move(h)); }

int MessageBox(const QString& text, const QString& caption, int flags) {
  if (hook()) return hook()(text, caption, flags);
  QMessageBox box(QApplication::activeWindow());
  box.setWindowTitle(caption);
  box.setText(text);
  switch (flags & 0xF0) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  const std::vector<ButtonSpec> specs = buttons_of(flags & 0xF);
  std::vector<std::pair<QAbstractButton*, int>> made;
  for (const ButtonSpec& s : specs) made.emplace_back(box.addButton(QString::fromUtf8(s.text), s.role), s.id);
  const size_t def = (flags & MB_DEFBUTTON3) ? 2 : (flags & MB_DEFBUTTON2) ? 1 : 0;
  if (def < made.size()) box.setDefaultButton(static_cast<QPushButton*>(made[def].first));
  // Escape answers Cancel when there is one, else the only button.
  for (const auto& [b, id] : made)
    if (id == IDCANCEL || (made.size() == 1)) box.setEscapeButton(b);
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  for (const auto& [b, id] : made)
    if (b == clicked) return id;
  return made.size() == 1 ? made[0].second : IDCANCEL;
}

void ShowMessage(const QString& text) { MessageBox(text, ApplicationTitle(), MB_OK); }

void ShowErrorBox(const std::string& text) {
  MessageBox(QString::fromStdString(text), QString(), MB_OK | MB_ICONERROR);
}

}  // namespace plat
