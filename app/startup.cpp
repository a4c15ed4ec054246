#include "app/startup.h"

#include <QApplication>

#include "app/formhelp.h"
#include "app/frame_fm.h"
#include "app/seed_files.h"
#include "commwin/daily_record.h"
#include "commwin/editor_link.h"
#include "commwin/mainfrm.h"
#include "commwin/script_adapter.h"
#include "netsvc/globals.h"
#include "netsvc/ui/capture_forms.h"
#include "platform/msg/message.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/forms.h"
#include "platform/ui/graphics.h"
#include "ports/link_port.h"
#include "ports/ui/link_sel_com.h"
#include "script/ui/cmd_edit_tool.h"
#include "script/ui/cmd_editer.h"
#include "script/ui/lua_editer.h"

namespace app {

namespace {
uint64_t g_mainfm = 0;
}

commwin::Tmainfm* mainfm() {
  return dynamic_cast<commwin::Tmainfm*>(plat::Component::FromId(g_mainfm));
}

TframeForm* StartUp(const QStringList& arguments) {
  const QString title = QString::fromUtf8(kApplicationTitle);
  QApplication::setApplicationName(title);
  plat::SetApplicationTitle(title);
  // Errors of the lower layers reach the user as message boxes.
  plat::set_error_display(plat::ShowErrorBox);
  // The display scripts' fonts, texture and sources beside the program.
  SeedAppDir(QCoreApplication::applicationDirPath().toStdString());
  ports::SetPortPicker([] { return ports::TComSelectForm::ChoosePort(); });
  // Before any window: the windows and dialogs read the capture settings.
  netsvc::SetScreenSizeSource(plat::PrimaryScreenSize);
  netsvc::CreateGlobal();
  // The script host, unless one is registered already (tests bring their own).
  if (!commwin::Services().make_script_host) commwin::InstallScriptHost();
  commwin::InstallEditorLink();
  // Being first, the frame is the main window.
  auto* frame = new TframeForm(arguments);
  plat::SetMainForm(frame);
  commwin::Tmainfm* first = frame->CreateFirstWindow();
  g_mainfm = first ? first->Id() : 0;
  script::ui::fmLuaEditer = new script::ui::TfmLuaEditer();
  fmHelp = new TfmHelp();
  script::ui::fmCmdEditer = new script::ui::TfmCmdEditer();
  script::ui::fmCmdEdtTool = new script::ui::TfmCmdEdtTool();
  // The capture dialogs, and their way to the windows.
  commwin::InstallCaptureWindows();
  netsvc::CreateCapturingForm();
  netsvc::CreateRemoteAdapterForm();
  netsvc::CreateOpenForm();
  netsvc::CreateOptionForm();
  netsvc::CreatePacketFieldForm();
  script::ui::fmTreeCmdEdit = new script::ui::TfmTreeCmdEdit();
  frame->Show();
  return frame;
}

void ShutDown() {
  delete script::ui::fmTreeCmdEdit;
  delete script::ui::fmCmdEdtTool;
  delete script::ui::fmCmdEditer;
  delete script::ui::fmLuaEditer;
  delete frameForm;
  delete fmHelp;
  fmHelp = nullptr;
  netsvc::FreeCaptureDialogs();
  netsvc::SetCaptureWindows(nullptr);
  g_mainfm = 0;
  commwin::FlushRecords();
  plat::set_error_display(nullptr);
  ports::SetPortPicker(nullptr);
}

int RunApplication(const QStringList& arguments) {
  TframeForm* frame = StartUp(arguments);
  frame->OnFrameClosed = [] { plat::post_quit(0); };
  const int code = QApplication::exec();
  ShutDown();
  return code;
}

}  // namespace app
