#include "commwin/setup_dialog.h"

#include <iterator>

#include "commwin/mainfrm.h"
#include "platform/ui/std_ctrls.h"
#include "platform/text/gbk_qt.h"

namespace commwin {
namespace {

using plat::U;

// The newline box's items and their byte pairs.
struct NewLineItem {
  const char* text;
  uint8_t b0, b1;
};
constexpr NewLineItem kNewLineItems[] = {
    {"0x0D", 13, 0}, {"0x0A", 10, 0}, {"0x0D+0x0A", 13, 10}, {"0x0A+0x0D", 10, 13}};

// The dialog is one for the process: its newline box keeps its item between
// openings (a pair the box does not list leaves it there).
int g_newline_item = 2;

template <class T>
T* make(plat::Component* owner, plat::Control* parent, const char* name) {
  T* c = new T(owner);
  c->Name = name;
  c->SetParent(parent);
  return c;
}

void label(plat::Component* owner, plat::Control* parent, const char* caption, int left, int top) {
  auto* l = make<plat::Label>(owner, parent, "");
  l->SetCaption(U(caption));
  l->SetLeft(left);
  l->SetTop(top);
}

}  // namespace

TfmSetup::TfmSetup(plat::Component* owner) : plat::Form(owner) {
  Name = "fmSetup";
  SetCaption(U("参数设置"));
  SetPosition(plat::poMainFormCenter);
  SetBorderStyle(plat::bsDialog);
  SetBorderIcons(plat::biSystemMenu);
  SetClientWidth(360);
  SetClientHeight(230);

  label(this, this, "发送换行数据格式：", 12, 16);
  cbNewLine = make<plat::ComboBox>(this, this, "cbNewLine");
  cbNewLine->SetStyle(plat::csDropDownList);
  for (const NewLineItem& it : kNewLineItems) cbNewLine->Items()->Add(U(it.text));
  cbNewLine->SetBounds(150, 12, 120, 24);

  label(this, this, "复合显示每行字节数：", 12, 48);
  cbHexLineBytes = make<plat::ComboBox>(this, this, "cbHexLineBytes");
  cbHexLineBytes->SetStyle(plat::csDropDownList);
  for (const char* t : {"10", "16", "20", "32", "动态"}) cbHexLineBytes->Items()->Add(U(t));
  cbHexLineBytes->SetItemIndex(1);
  cbHexLineBytes->SetBounds(150, 44, 120, 24);
  cbHexLineBytes->SetEnabled(false);

  label(this, this, "ZModem接收目录：", 12, 80);
  edtZmodemDir = make<plat::Edit>(this, this, "edtZmodemDir");
  edtZmodemDir->SetText(QStringLiteral(".\\infile"));
  edtZmodemDir->SetBounds(150, 76, 150, 24);
  edtZmodemDir->SetEnabled(false);
  btnBrowseDir = make<plat::Button>(this, this, "btnBrowseDir");
  btnBrowseDir->SetCaption(QStringLiteral("..."));
  btnBrowseDir->SetBounds(304, 76, 30, 24);
  btnBrowseDir->SetEnabled(false);

  cbShowLeftTool = make<plat::CheckBox>(this, this, "cbShowLeftTool");
  cbShowLeftTool->SetCaption(U("打开窗口时显示工具栏"));
  cbShowLeftTool->SetBounds(12, 110, 300, 20);
  cbCrToCrLf = make<plat::CheckBox>(this, this, "cbCrToCrLf");
  cbCrToCrLf->SetCaption(U("终端接收时0D转0D0A"));
  cbCrToCrLf->SetBounds(12, 134, 300, 20);
  cbSpaceAfterParse = make<plat::CheckBox>(this, this, "cbSpaceAfterParse");
  cbSpaceAfterParse->SetCaption(U("去空格时，解析命令后，再去空格"));
  cbSpaceAfterParse->SetBounds(12, 158, 300, 20);
  cbSpaceAfterParse->SetEnabled(false);

  btnOk = make<plat::Button>(this, this, "btnOk");
  btnOk->SetCaption(U("确定"));
  btnOk->SetBounds(160, 192, 88, 28);
  btnOk->SetDefault(true);
  btnCancel = make<plat::Button>(this, this, "btnCancel");
  btnCancel->SetCaption(U("取消"));
  btnCancel->SetBounds(256, 192, 88, 28);
  btnCancel->SetCancel(true);

  btnOk->OnClick = [this](plat::Component*) { btnOkClick(); };
  btnCancel->OnClick = [this](plat::Component*) { btnCancelClick(); };
}

Tmainfm* TfmSetup::TargetWindow() const {
  return dynamic_cast<Tmainfm*>(plat::Component::FromId(target_id_));
}

void TfmSetup::Open(Tmainfm* window) {
  target_id_ = window ? window->Id() : 0;
  for (int i = 0; i < int(std::size(kNewLineItems)); ++i)
    if (kNewLineItems[i].b0 == Tmainfm::NewLineChar0 &&
        kNewLineItems[i].b1 == Tmainfm::NewLineChar1)
      g_newline_item = i;
  cbNewLine->SetItemIndex(g_newline_item);
  cbShowLeftTool->OnClick = nullptr;
  cbShowLeftTool->SetChecked(Tmainfm::ShowLeftToolSetting);
  cbShowLeftTool->OnClick = [this](plat::Component*) { cbShowLeftToolClick(); };
  cbCrToCrLf->SetChecked(Tmainfm::TerminalCrToCrLf);
}

int TfmSetup::Execute(Tmainfm* window) {
  Open(window);
  return ShowModal();
}

void TfmSetup::cbShowLeftToolClick() { Tmainfm::ShowLeftToolSetting = cbShowLeftTool->Checked(); }

void TfmSetup::btnOkClick() {
  const int i = cbNewLine->ItemIndex();
  if (i >= 0 && i < int(std::size(kNewLineItems))) {
    g_newline_item = i;
    Tmainfm::NewLineChar0 = kNewLineItems[i].b0;
    Tmainfm::NewLineChar1 = kNewLineItems[i].b1;
  }
  Tmainfm::TerminalCrToCrLf = cbCrToCrLf->Checked();
  if (Tmainfm* w = TargetWindow()) w->SaveConfig(w->cxCombMode->Text());
  SetModalResult(plat::mrOk);
  Close();
}

void TfmSetup::btnCancelClick() {
  SetModalResult(plat::mrCancel);
  Close();
}

}  // namespace commwin
