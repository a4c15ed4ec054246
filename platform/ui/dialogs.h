#pragma once
// Message boxes as the platform shows them: MessageBox(text, caption, flags)
// with the platform's button and icon flags returns the button chosen;
// ShowMessage shows a text with the application's title and an OK button.
// Both block like real dialogs. Tests answer them through the answer hook
// instead (it also sees every text that would have been shown).
#include <QString>
#include <functional>
#include <string>

namespace plat {

constexpr int MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3,
              MB_YESNO = 0x4, MB_RETRYCANCEL = 0x5;
constexpr int MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30,
              MB_ICONINFORMATION = 0x40;
constexpr int MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200;
constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;

int MessageBox(const QString& text, const QString& caption, int flags = MB_OK);
void ShowMessage(const QString& text);
// An error box without a caption: the program's display for plat::show_error.
void ShowErrorBox(const std::string& text);

// When set, MessageBox and ShowMessage call the hook instead of showing a
// dialog and return its answer. Returns the hook that was set before.
using MessageBoxHook = std::function<int(const QString& text, const QString& caption, int flags)>;
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

}  // namespace plat
