// Start-up: the order of what is made, the first window and its command-line
// script, the prototype list, the driver steps, and the capture settings over
// a restart of the program.
#include <QFile>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/host_prototypes.h"
#include "app/loadsys.h"
#include "netsvc/globals.h"
#include "platform/ui/forms.h"
#include "platform/ui/page_control.h"
#include "platform/ui/std_ctrls.h"
#include "tests/app/app_fixture.h"
#include "tests/support/files.h"

namespace apptest {
namespace {

using commwin::Tmainfm;

class StartUpTest : public AppTest {};

// The process's capture settings are made anew, as at a program start.
void forget_global() {
  delete netsvc::Global;
  netsvc::Global = nullptr;
}

TEST_F(StartUpTest, TheFrameComesFirstThenTheFirstWindow) {
  forget_global();
  Start();
  EXPECT_EQ(QApplication::applicationName(), U("TALVERO通讯调试工具"));
  EXPECT_EQ(plat::ApplicationTitle(), U("TALVERO通讯调试工具"));
  ASSERT_NE(netsvc::Global, nullptr);
  EXPECT_EQ(netsvc::Global->IniFileName(), Home() + "/config.ini");
  EXPECT_EQ(plat::MainForm(), frame);
  EXPECT_EQ(frame->Caption(), U("TALVERO通讯调试工具-V") + U(app::kVersionNumber));
  EXPECT_EQ(frame->Width(), 1020);

  Tmainfm* first = app::mainfm();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Win(0), first);
  EXPECT_EQ(first->Owner(), nullptr) << "owned by the application";
  EXPECT_EQ(frame->TabOf(first), frame->cxPageControl1->Pages(0));
  EXPECT_EQ(frame->cxPageControl1->Pages(0)->Caption(), U("串口通讯"));
  EXPECT_TRUE(frame->IsFirstWindow(first));
  frame->NewCommWindow();
  EXPECT_FALSE(frame->IsFirstWindow(Win(1)));
  EXPECT_EQ(Win(1)->Owner(), frame);
  for (const char* sub : {"Rec", "Cap", "Script", "infile"})
    EXPECT_TRUE(std::filesystem::is_directory(Home() + "/" + sub)) << sub;

  // No capture driver is copied or loaded on this platform.
  EXPECT_EQ(frame->CaptureDriverText(), app::kNoCaptureDriverText);
  std::string why;
  EXPECT_FALSE(app::LoadDriver(Home() + "/npf.sys", "npf", &why));
  EXPECT_EQ(why, app::kNoCaptureDriverText);
  EXPECT_FALSE(std::filesystem::exists(Home() + "/npf.sys"));
}

TEST_F(StartUpTest, OnlyTheFirstWindowRunsTheScriptOfTheCommandLine) {
  auto log = std::make_shared<HostLog>();
  commwin::Services().make_script_host = [log](Tmainfm&, bool pre) {
    log->calls.push_back(pre ? "make pre" : "make main");
    return std::make_unique<TestScriptHost>(log);
  };
  std::filesystem::create_directories(Home() + "/Script");
  std::ofstream(Home() + "/Script/hello.c") << "int main(){return 0;}";
  Start({QStringLiteral("hello.c")});
  // It runs from the message loop, once the frame and the window are shown.
  EXPECT_EQ(app::mainfm()->MainScript, nullptr);
  EXPECT_TRUE(frame->Visible());
  ASSERT_TRUE(wait_for([] { return app::mainfm()->MainScript != nullptr; }));
  EXPECT_EQ(log->Count("Run:int main(){return 0;}"), 1);
  frame->NewCommWindow();
  EXPECT_EQ(Win(1)->MainScript, nullptr);
  EXPECT_EQ(log->Count("make main"), 1);
}

TEST_F(StartUpTest, PrototypeListHoldsTheHostFunctionsInOrder) {
  Start();
  const QStringList lines = frame->Memo1->Lines()->List();
  EXPECT_EQ(lines, frame->PrototypeLines());
  EXPECT_FALSE(frame->Memo1->Visible());
  ASSERT_EQ(lines.size(), 116);
  for (int i = 105; i < 116; ++i) EXPECT_TRUE(lines[i].isEmpty()) << i;
  // The names, as the type and parameters frame them.
  QStringList names;
  for (const QString& l : lines.mid(0, 105)) {
    if (l.isEmpty()) {
      names << QString();
      continue;
    }
    const int blank = int(l.indexOf(QLatin1Char(' ')));
    names << l.mid(blank, l.indexOf(QLatin1Char('(')) - blank).trimmed();
  }
  const QString expected = QStringLiteral(
      "GetGuiWindow ShowVclWin ShowOutputWin ClearVclControls CloseVclWin SendByte SendHexString "
      "SendString SendBuffer ShowProtocolWindow CreateComponent CreateComponentEx SetProperty "
      "SetPropertyList GetProperty StringsAdd AddPrtclNodeDetail AddPrtclNodeData "
      "ClearProtocolTree NewCommWin SetCommType _ ClearCommWin ClearOutputWin _ PrintfToCommWin "
      "SetFocusToCommWin Invalidate InvalidateImgRect GetDateTimeStr GetTimeStr GetDateStr "
      "IntToStr StrToInt HexStrToInt Wait Sleep _ HideVclWin HideOutputWin ShowCodeWin "
      "CloseCodeWin OpenInputWin CloseInputWin ShowLeftTools HideLeftTools ShowLeftToolPage "
      "ShowDispMode ShowRightTools HideRightTools ShowTerminalWin GetAppHandle GetFormHandle "
      "HideTerminalWin PlayWave tccShowMessage GetIniString SaveIniString tccGetPathName "
      "GetInputWinSelText GetInputWinText GetCommWinSelText CloseForm GetClipboardText GetExeDir "
      "Win_Exec ZModemSendFile GetFileName tccUpdate SetMenuItemText ClearTreeNode "
      "AddButtonTreeNode AddSpinTreeNode AddCheckTreeNode AddTextTreeNode AddPickTreeNode "
      "GetTreeNodeValue GetTreeNodeCaption SetTreeNodeCaption SetTreeNodeValue ExplandAllTreeNode "
      "SetTreeNodeBkColor SendUdpData GetNextNode GetNextSibing GetPrevSibling GetFirstChild "
      "GetParent HexEditorLoadFromFile SetHexEditorDat SetHexEditorDataList SetHexEditorSelection "
      "GetHexEditorDat AddListViewColumn SetListViewItem GetListViewItem GetListViewItemCount "
      "GetListViewItemIndex DelListViewItem GetTickCount PopupMenu AddMenuItem GetWinHandle "
      "DragAcceptFiles GetFileWriteTime");
  EXPECT_EQ(names.join(QLatin1Char(' ')).replace(QStringLiteral("  "), QStringLiteral(" _ ")),
            expected);
  // Lines are kept as written, remarks and odd spacing included; addresses are
  // pointers in the 64-bit script ABI.
  EXPECT_EQ(lines[0], U("int GetGuiWindow(int type)  //获取GUI窗口"));
  EXPECT_EQ(lines[4], U("int CloseVclWin()           //关闭自扩展的窗口"));
  EXPECT_EQ(lines[9], U("int ShowProtocolWindow() "));
  EXPECT_TRUE(lines.contains(U("int InvalidateImgRect(int img,int *pRect,int imm)")));
  EXPECT_TRUE(lines.contains(U("int SetHexEditorDataList(int idx,unsigned char *dat,int count)")));
  EXPECT_TRUE(lines.contains(U("int IntToStr(val:integer,unsigned char *buf,int size)")));
}

TEST_F(StartUpTest, CaptureSettingsSurviveARestartAndThePasswordStaysOutOfTheFile) {
  const std::string ini = Home() + "/config.ini";
  std::ofstream(ini) << "[Coordination]\r\nWindowState=2\r\nLeft=700\r\nTop=abc\r\nWidth=333\r\n"
                        "[Sniffer]\r\nFilter=tcp port 80\r\nSnapLen=12x\r\n"
                        "[Option]\r\nFilterList=\"udp, port 53\",icmp\r\nTCPDataOffset=4\r\n"
                        "[Keep]\r\nName=value\r\n";
  forget_global();
  Start();
  netsvc::TGlobal& g = *netsvc::Global;
  int sw = 0, sh = 0;
  netsvc::screen_size(&sw, &sh);
  EXPECT_EQ(g.WindowState, 2);
  EXPECT_EQ(g.Left, 50) << "maximised: the placement is not read";
  EXPECT_EQ(g.Top, 50);
  EXPECT_EQ(g.Width, sw - 100);
  EXPECT_EQ(g.SnapLen, 65535) << "not a number: the default";
  EXPECT_EQ(g.AdapterIndex, -1) << "missing section";
  EXPECT_EQ(g.Filter, "tcp port 80");
  EXPECT_EQ(g.FilterList, (std::vector<std::string>{"udp, port 53", "icmp"}));
  EXPECT_EQ(g.TCPDataOffset, 4);

  // The user picks an adapter and types a password in the capture dialogs.
  g.AdapterIndex = 2;
  g.Password = "s3cret!pw";
  g.Save();
  // The user closes the program: every window closes and saves its settings.
  frame->Close();
  Stop();
  std::string text = testsupport::ReadText(ini);
  EXPECT_EQ(text.find("s3cret!pw"), std::string::npos);
  EXPECT_NE(text.find("[Keep]"), std::string::npos);
  EXPECT_NE(text.find("Name=value"), std::string::npos);

  // The next start reads what the last one left.
  forget_global();
  Start();
  netsvc::TGlobal& h = *netsvc::Global;
  EXPECT_EQ(h.AdapterIndex, 2);
  EXPECT_EQ(h.Filter, "tcp port 80");
  EXPECT_EQ(h.FilterList, (std::vector<std::string>{"udp, port 53", "icmp"}));
  EXPECT_EQ(h.Left, 50);
  EXPECT_EQ(h.Password, "");
  frame->Close();
  Stop();
  forget_global();
  text = testsupport::ReadText(ini);
  EXPECT_EQ(text.find("s3cret!pw"), std::string::npos);
}

}  // namespace
}  // namespace apptest
