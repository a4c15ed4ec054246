#pragma once
// The set-up dialog "参数设置": the newline bytes of "发送新行", the left tool
// panel of new windows and the terminal's carriage-return rule, all shared by
// every window; "确定" saves them with the window that opened the dialog.
#include "platform/ui/forms.h"

namespace plat {
class Button;
class CheckBox;
class ComboBox;
class Edit;
}  // namespace plat

namespace commwin {

class Tmainfm;

class TfmSetup : public plat::Form {
 public:
  explicit TfmSetup(plat::Component* owner = nullptr);

  // Sets the controls from the settings for the window, then shows the dialog
  // modally; Open alone does the first part.
  int Execute(Tmainfm* window);
  void Open(Tmainfm* window);
  // The window the dialog was opened for (null once it is gone).
  Tmainfm* TargetWindow() const;

  void btnOkClick();
  void btnCancelClick();
  void cbShowLeftToolClick();

  plat::ComboBox* cbNewLine = nullptr;       // "发送换行数据格式："
  plat::CheckBox* cbShowLeftTool = nullptr;  // "打开窗口时显示工具栏"
  plat::CheckBox* cbCrToCrLf = nullptr;      // "终端接收时0D转0D0A"
  // Shown and disabled.
  plat::ComboBox* cbHexLineBytes = nullptr;  // "复合显示每行字节数："
  plat::Edit* edtZmodemDir = nullptr;        // "ZModem接收目录："
  plat::Button* btnBrowseDir = nullptr;
  plat::CheckBox* cbSpaceAfterParse = nullptr;
  plat::Button* btnOk = nullptr;
  plat::Button* btnCancel = nullptr;

 protected:
  const char* DefaultClassName() const override { return "TfmSetup"; }

 private:
  uint64_t target_id_ = 0;
};

}  // namespace commwin
