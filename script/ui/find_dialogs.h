#pragma once
// The editor pack's find and replace: the dialogs TFindTextDlg ("查找") and
// TReplaceTextDlg ("文本替换"), and SyntFindDialog / SyntReplaceDialog, which
// show them for a syntax memo and run the search there. "使用通配符" makes "*"
// stand for any run of characters and "?" for one character.
#include <QString>

#include "platform/ui/forms.h"
#include "platform/ui/syn_memo.h"

namespace plat {
class Button;
class CheckBox;
class ComboBox;
class GroupBox;
class Label;
class RadioGroup;
}  // namespace plat

namespace script::ui {

// The memo's search pattern for a text with wildcards.
QString WildcardPattern(const QString& text);

class TFindTextDlg : public plat::Form {
 public:
  explicit TFindTextDlg(plat::Component* owner = nullptr);

  plat::Label* Label1 = nullptr;
  plat::ComboBox* ComboBox1 = nullptr;  // the search text and its history
  plat::GroupBox* GroupBox1 = nullptr;  // "选项"
  plat::CheckBox *CheckBox1 = nullptr, *CheckBox2 = nullptr, *CheckBox3 = nullptr;
  plat::RadioGroup *rgDirection = nullptr, *rgScope = nullptr, *rgOrigin = nullptr;
  plat::Button *btnOK = nullptr, *btnCancel = nullptr, *btnAll = nullptr;

  // The dialog's choice as search options; the text (a pattern with wildcards).
  plat::SearchOptions Options() const;
  QString SearchText() const;
  void SetSearchText(const QString& text);
  // The dialog's text joins the history list.
  void RememberText();

 protected:
  // "确定" and the third button close the dialog only with a search text.
  void Confirm(int result);
};

class TReplaceTextDlg : public TFindTextDlg {
 public:
  explicit TReplaceTextDlg(plat::Component* owner = nullptr);

  plat::Label* Label2 = nullptr;
  plat::ComboBox* ComboBox2 = nullptr;  // the replacement and its history
  plat::CheckBox *CheckBox4 = nullptr;  // "替换前进行询问"
  plat::CheckBox *CheckBox5 = nullptr;  // the second "使用通配符"
  QString ReplaceText() const;
  void SetReplaceText(const QString& text);
  void RememberReplace();
};

// Find on a memo: "查找" shows the dialog, "查找下一个" repeats the last search.
class SyntFindDialog : public plat::Component {
 public:
  explicit SyntFindDialog(plat::Component* owner = nullptr);
  plat::SynMemo* Memo = nullptr;
  // %s stands for the search text.
  QString NotFoundText = QString::fromUtf8("查找 '%s' 未发现。");
  // A found text stays selected after the search.
  bool KeepSelection = true;
  TFindTextDlg* Dialog() const { return dialog_; }
  // Shows the dialog and searches; true when something was found.
  bool Execute();
  // The last search again (the dialog when there was none).
  bool FindNext();
  // Marks every match of the dialog's text; their count.
  int FindAll();

 private:
  bool Search(bool first);
  void NotFound(const QString& text);
  TFindTextDlg* dialog_ = nullptr;
  bool searched_ = false;
};

class SyntReplaceDialog : public plat::Component {
 public:
  explicit SyntReplaceDialog(plat::Component* owner = nullptr);
  plat::SynMemo* Memo = nullptr;
  QString NotFoundText = QString::fromUtf8("未发现查找内容 '%s' .");
  QString PromptText = QString::fromUtf8("替换当前内容 '%s'?");
  TReplaceTextDlg* Dialog() const { return dialog_; }
  // Shows the dialog: "确定" replaces the next match, "替换所有" every one
  // (asking first for each when "替换前进行询问" is ticked). The number replaced.
  int Execute();
  // Runs the dialog's current choice without showing it.
  int Run(bool all);

 private:
  TReplaceTextDlg* dialog_ = nullptr;
};

}  // namespace script::ui
