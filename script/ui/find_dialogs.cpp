#include "script/ui/find_dialogs.h"

#include <QGroupBox>
#include <Qsci/qsciscintilla.h>

#include "platform/msg/message.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/radio_group.h"
#include "platform/ui/std_ctrls.h"
#include "platform/ui/form_build.h"

namespace script::ui {

using namespace plat::build;

QString WildcardPattern(const QString& text) {
  // The memo's regular expressions: these characters are literal after "\".
  static const QString special = QStringLiteral(".[]^$\\+");
  QString out;
  for (QChar c : text) {
    if (c == QLatin1Char('*')) out += QStringLiteral(".*");
    // One character: a byte that does not continue a UTF-8 sequence and the
    // bytes that continue it (the memo matches bytes).
    else if (c == QLatin1Char('?')) out += QStringLiteral("[^\\x80-\\xBF][\\x80-\\xBF]*");
    else {
      if (special.contains(c)) out += QLatin1Char('\\');
      out += c;
    }
  }
  return out;
}

namespace {

plat::RadioGroup* radio_group(plat::Component* owner, plat::Control* parent, const char* name,
                              const char* caption, const char* a, const char* b, int left,
                              int top) {
  auto* g = make<plat::RadioGroup>(owner, parent, name);
  g->SetCaption(U(caption));
  g->SetBounds(left, top, 120, 64);
  g->SetItems({U(a), U(b)});
  g->SetItemIndex(0);
  return g;
}

QString with_text(QString pattern, const QString& text) {
  return pattern.replace(QStringLiteral("%s"), text);
}

}  // namespace

TFindTextDlg::TFindTextDlg(plat::Component* owner) : plat::Form(owner) {
  Name = "FindTextDlg";
  SetCaption(U("查找"));
  SetBorderStyle(plat::bsDialog);
  SetPosition(plat::poMainFormCenter);
  SetClientWidth(392);
  SetClientHeight(236);
  Label1 = placed<plat::Label>(this, this, "Label1", "查找文本:", 8, 12, 70, 16);
  ComboBox1 = placed<plat::ComboBox>(this, this, "ComboBox1", nullptr, 84, 8, 300, 22);
  GroupBox1 = placed<plat::GroupBox>(this, this, "GroupBox1", "选项", 8, 40, 184, 88);
  CheckBox1 = placed<plat::CheckBox>(this, GroupBox1, "CheckBox1", "区分大小写", 8, 18, 168, 20);
  CheckBox2 = placed<plat::CheckBox>(this, GroupBox1, "CheckBox2", "单词匹配", 8, 40, 168, 20);
  CheckBox3 = placed<plat::CheckBox>(this, GroupBox1, "CheckBox3", "使用通配符", 8, 62, 168, 20);
  rgDirection = radio_group(this, this, "rgDirection", "方向", "向前", "向后", 200, 40);
  rgScope = radio_group(this, this, "rgScope", "范围", "全局", "选择", 8, 134);
  rgOrigin = radio_group(this, this, "rgOrigin", "起始位置", "光标", "整体", 136, 134);
  btnOK = placed<plat::Button>(this, this, "btnOK", "确定", 300, 110, 84, 25);
  btnCancel = placed<plat::Button>(this, this, "btnCancel", "取消", 300, 140, 84, 25);
  btnAll = placed<plat::Button>(this, this, "btnAll", "查找全部", 300, 170, 84, 25);
  btnOK->OnClick = [this](plat::Component*) { Confirm(plat::mrOk); };
  btnAll->OnClick = [this](plat::Component*) { Confirm(plat::mrAll); };
  btnCancel->OnClick = [this](plat::Component*) { SetModalResult(plat::mrCancel); };
}

void TFindTextDlg::Confirm(int result) {
  if (SearchText().isEmpty()) {
    plat::show_error("查找内容不能为空!");
    return;
  }
  SetModalResult(result);
}

plat::SearchOptions TFindTextDlg::Options() const {
  plat::SearchOptions o;
  o.case_sensitive = CheckBox1->Checked();
  o.whole_word = CheckBox2->Checked();
  o.regexp = CheckBox3->Checked();
  o.backward = rgDirection->ItemIndex() == 1;
  o.in_selection = rgScope->ItemIndex() == 1;
  o.from_caret = rgOrigin->ItemIndex() != 1;
  return o;
}

QString TFindTextDlg::SearchText() const { return ComboBox1->Text(); }
void TFindTextDlg::SetSearchText(const QString& text) { ComboBox1->SetText(text); }

namespace {
void remember(plat::ComboBox* box) {
  const QString text = box->Text();
  if (text.isEmpty()) return;
  const int at = box->Items()->IndexOf(text);
  if (at == 0) return;
  if (at > 0) box->Items()->Delete(at);
  box->Items()->Insert(0, text);
  box->SetText(text);
}
}  // namespace

void TFindTextDlg::RememberText() { remember(ComboBox1); }

TReplaceTextDlg::TReplaceTextDlg(plat::Component* owner) : TFindTextDlg(owner) {
  Name = "ReplaceTextDlg";
  SetCaption(U("文本替换"));
  SetClientHeight(268);
  Label2 = placed<plat::Label>(this, this, "Label2", "替换为:", 8, 40, 70, 16);
  ComboBox2 = placed<plat::ComboBox>(this, this, "ComboBox2", nullptr, 84, 36, 300, 22);
  GroupBox1->SetBounds(8, 68, 184, 132);
  CheckBox4 = placed<plat::CheckBox>(this, GroupBox1, "CheckBox4", "替换前进行询问", 8, 84, 168, 20);
  CheckBox5 = placed<plat::CheckBox>(this, GroupBox1, "CheckBox5", "使用通配符", 24, 106, 152, 20);
  rgDirection->SetTop(68);
  rgScope->SetTop(204);
  rgOrigin->SetTop(204);
  btnOK->SetTop(140);
  btnCancel->SetTop(170);
  btnAll->SetTop(200);
  btnAll->SetCaption(U("替换所有"));
  CheckBox5->SetEnabled(false);
  CheckBox3->OnClick = [this](plat::Component*) { CheckBox5->SetEnabled(CheckBox3->Checked()); };
}

QString TReplaceTextDlg::ReplaceText() const { return ComboBox2->Text(); }
void TReplaceTextDlg::SetReplaceText(const QString& text) { ComboBox2->SetText(text); }
void TReplaceTextDlg::RememberReplace() { remember(ComboBox2); }

// ---- find on a memo ----

namespace {
plat::SearchOptions memo_options(const TFindTextDlg& d) { return d.Options(); }
QString memo_pattern(const TFindTextDlg& d) {
  return d.CheckBox3->Checked() ? WildcardPattern(d.SearchText()) : d.SearchText();
}
}  // namespace

SyntFindDialog::SyntFindDialog(plat::Component* owner) : plat::Component(owner) {
  dialog_ = new TFindTextDlg(this);
}

bool SyntFindDialog::Execute() {
  if (!Memo) return false;
  if (KeepSelection && Memo->SelLength() > 0 && !Memo->SelText().contains(QLatin1Char('\n')))
    dialog_->SetSearchText(Memo->SelText());
  const int r = dialog_->ShowModal();
  if (r != plat::mrOk && r != plat::mrAll) return false;
  dialog_->RememberText();
  if (r == plat::mrAll) return FindAll() > 0;
  return Search(true);
}

bool SyntFindDialog::FindNext() {
  if (!Memo) return false;
  if (!searched_) return Execute();
  return Search(false);
}

bool SyntFindDialog::Search(bool first) {
  const QString text = dialog_->SearchText();
  const bool found = first || Memo->LastSearch() != memo_pattern(*dialog_)
                         ? Memo->Find(memo_pattern(*dialog_), memo_options(*dialog_))
                         : Memo->FindNext();
  searched_ = true;
  if (!found) NotFound(text);
  return found;
}

int SyntFindDialog::FindAll() {
  if (!Memo) return 0;
  plat::SearchOptions o = memo_options(*dialog_);
  o.backward = false;
  if (!o.in_selection) o.from_caret = false;
  Memo->ClearColors();
  int n = 0, first_start = -1, first_length = 0;
  for (bool found = Memo->Find(memo_pattern(*dialog_), o); found && n < 100000;
       found = Memo->FindNext()) {
    const int start = Memo->SelStart(), length = Memo->SelLength();
    if (n > 0 && start == first_start) break;
    if (n == 0) {
      first_start = start;
      first_length = length;
    }
    Memo->ColorRange(start, start + length, QColor(Qt::yellow));
    ++n;
  }
  searched_ = true;
  if (n == 0) {
    NotFound(dialog_->SearchText());
    return 0;
  }
  Memo->SetSelStart(first_start);
  Memo->SetSelLength(first_length);
  return n;
}

void SyntFindDialog::NotFound(const QString& text) {
  plat::MessageBox(with_text(NotFoundText, text), plat::ApplicationTitle(),
                   plat::MB_OK | plat::MB_ICONINFORMATION);
}

// ---- replace on a memo ----

SyntReplaceDialog::SyntReplaceDialog(plat::Component* owner) : plat::Component(owner) {
  dialog_ = new TReplaceTextDlg(this);
}

int SyntReplaceDialog::Execute() {
  if (!Memo) return 0;
  if (Memo->SelLength() > 0 && !Memo->SelText().contains(QLatin1Char('\n')))
    dialog_->SetSearchText(Memo->SelText());
  const int r = dialog_->ShowModal();
  if (r != plat::mrOk && r != plat::mrAll) return 0;
  dialog_->RememberText();
  dialog_->RememberReplace();
  return Run(r == plat::mrAll);
}

int SyntReplaceDialog::Run(bool all) {
  if (!Memo) return 0;
  const QString pattern = memo_pattern(*dialog_);
  const QString with = dialog_->ReplaceText();
  plat::SearchOptions o = memo_options(*dialog_);
  if (all) {
    o.backward = false;
    if (!o.in_selection) o.from_caret = false;
  }
  const bool ask = dialog_->CheckBox4->Checked();
  int replaced = 0, seen = 0;
  bool found = Memo->Find(pattern, o);
  if (!found) {
    plat::MessageBox(with_text(NotFoundText, dialog_->SearchText()), plat::ApplicationTitle(),
                     plat::MB_OK | plat::MB_ICONINFORMATION);
    return 0;
  }
  while (found && seen < 1000000) {
    ++seen;
    bool take = true;
    if (ask) {
      const int answer =
          plat::MessageBox(with_text(PromptText, Memo->SelText()), plat::ApplicationTitle(),
                           (all ? plat::MB_YESNOCANCEL : plat::MB_YESNO) | plat::MB_ICONQUESTION);
      if (answer == plat::IDCANCEL) break;
      take = answer == plat::IDYES;
    }
    if (take) {
      Memo->View()->replace(with);
      ++replaced;
    }
    if (!all) break;
    found = Memo->FindNext();
  }
  return replaced;
}

}  // namespace script::ui
