// The program's hexadecimal editor as a drop target, and the help window:
// its text in order, the buttons' files found under the program folder.
#include <unistd.h>

#include <QDesktopServices>
#include <QDir>
#include <QObject>
#include <QPlainTextEdit>
#include <QUrl>
#include <filesystem>

#include "app/formhelp.h"
#include "platform/files/app_dir.h"
#include "platform/ui/hex_editor.h"
#include "platform/ui/std_ctrls.h"
#include "tests/app/app_fixture.h"
#include "tests/support/files.h"
#include "tests/support/scoped.h"

namespace apptest {

// Takes the desktop's "open this file" requests.
class FileOpener : public QObject {
  Q_OBJECT
 public:
  FileOpener() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Open"); }
  ~FileOpener() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
  QStringList opened;
 public slots:
  void Open(const QUrl& url) { opened << url.toLocalFile(); }
};

namespace {

using commwin::Tmainfm;

TEST_F(AppTest, MixedDisplayMakesTheHexEditorADropTarget) {
  Start();
  Tmainfm* w = app::mainfm();
  EXPECT_FALSE(frame->AcceptsFiles(w->MPHexEditor));
  w->cxCombDispMode->SetItemIndex(2);
  EXPECT_TRUE(frame->AcceptsFiles(w->MPHexEditor));
}

// Index of the first line from `from` on that starts with prefix; -1 when none.
int Find(const QStringList& l, const QString& prefix, int from = 0) {
  for (int i = from; i < l.size(); ++i)
    if (l[i].startsWith(prefix)) return i;
  return -1;
}

TEST_F(AppTest, HelpWindowIsMadeAtStartUpAndShownByItsButton) {
  Start();
  ASSERT_NE(app::fmHelp, nullptr);
  app::TfmHelp* h = app::fmHelp;
  EXPECT_EQ(h->Caption(), U("帮助说明"));
  EXPECT_EQ(h->Width(), 787);
  EXPECT_EQ(h->Height(), 493);
  EXPECT_TRUE(h->Memo1->ReadOnly());
  EXPECT_EQ(h->Memo1->ScrollBars(), plat::ssBoth);
  EXPECT_EQ(h->Memo1->Font().Name, U("宋体"));
  EXPECT_EQ(h->Memo1->Font().Size, 15);
  EXPECT_EQ(h->Memo1->Font().Color, plat::clNavy);
  EXPECT_EQ(h->Button1->Caption(), U("关闭"));
  EXPECT_EQ(h->Button2->Caption(), U("C语言帮助"));
  EXPECT_EQ(h->Button3->Caption(), U("WIN32帮助"));
  EXPECT_FALSE(h->Visible());
  app::mainfm()->btnHelpClick();
  EXPECT_TRUE(h->Visible());
  h->Button1->Click();
  EXPECT_TRUE(wait_for([h] { return !h->Visible(); }));
  EXPECT_TRUE(messages.empty());
  Stop();
  EXPECT_EQ(app::fmHelp, nullptr);
}

TEST_F(AppTest, HelpTextSectionsInOrder) {
  Start();
  QStringList l = app::fmHelp->Memo1->Lines()->Text().split(QStringLiteral("\r\n"));
  while (!l.isEmpty() && l.last().isEmpty()) l.removeLast();
  ASSERT_GE(l.size(), 2);
  EXPECT_EQ(l[0].trimmed(), U("Talvero通讯调试工具-简单说明"));
  EXPECT_EQ(l[1], U("工具支持：串口通讯、串口代理、TCP、UDP、Telnet、Ping、TFtp、串口监视、以太网嗅探等通讯测试"));
  int at = 2;
  for (int k = 1; k <= 17; ++k) {
    const int i = Find(l, QString::number(k) + U("、"), at);
    ASSERT_GT(i, at - 1) << k;
    at = i + 1;
  }
  const int fn = Find(l, U("------------C 可调用的服务函数"), at);
  ASSERT_GE(fn, at);
  const char* functions[] = {
      "SendByte", "SendByteThrougWin", "SendString", "SendStringThrougWin", "SendHexString",
      "SendHexStringThrougWin", "SendBuffer", "SendBufferThrougWin", "SendUdpData", "AddLineText",
      "GetLineText", "GetLineCount", "SetParity", "Sleep", "Wait", "GetDateTimeStr", "GetDateStr",
      "GetTimeStr", "printf", "PrintToCommWin", "ClearOutput", "WinExec", "GetExeDir",
      "SetMenuItemText", "AddTextTreeNode", "PlayWave", "IntToHex", "IntToStr", "HexStrToInt",
      "StrToInt", "GetFileName", "inet_addr", "SubString", "ShowVclWin", "ShowOutputWin",
      "ShowCodeWin", "HideCodeWin", "CloseInputWin", "OpenInputWin", "GetPathName",
      "SaveIniString", "GetIniString", "Update", "ShowMessage", "ShowLeftTools", "ShowRightTools",
      "ShowTerminal", "HideTerminal", "HideLeftTools", "HideRightTools", "ClearCommWin",
      "GotoCommWin", "PrintToTerminal", "GetInputWinText", "GetInputWinSelText",
      "GetInputWinLineCount", "GetInputWinLineStr", "ClearVclControls", "ZModemSendFile",
      "GetCommWinSelText", "GetFileWriteTime", "GetWinHandle", "CloseForm", "GetClipboardText",
      "CreateComponent", "CreateComponentEx", "SetProperty"};
  ASSERT_EQ(std::size(functions), 67u);
  for (size_t k = 0; k < std::size(functions); ++k)
    EXPECT_TRUE(l[fn + 1 + int(k)].startsWith(U(functions[k]) + U("("))) << l[fn + 1 + int(k)].toStdString();
  EXPECT_TRUE(l[fn + 13].contains(U("设置奇偶校验：val= 0-无校验；1-奇；2-偶；3-标记；4-空格")));
  EXPECT_TRUE(l[fn + 59].contains(U("通过ZModem协议发送文件，wait：是否等待发送结束")));
  const int ev = Find(l, U("------------由主控程序触发的事件"), fn + 68);
  ASSERT_GE(ev, fn + 68);
  const char* events[] = {"RecvSerialData", "CapSerialData", "RecvTcpData", "RecvUdpData",
                          "CapTcpData", "CapUdpData", "AnaProtocolData", "CommWinDbClick",
                          "TreeNodeDbClick", "TreeNodeEdited", "MenuItemClicked",
                          "HexEditorChanged", "DropFileFromTFtpServer", "DropFileToTFtpServer",
                          "PreProcess"};
  for (size_t k = 0; k < std::size(events); ++k)
    EXPECT_TRUE(l[ev + 1 + int(k)].contains(U(events[k]) + U("("))) << l[ev + 1 + int(k)].toStdString();
  const int esc = Find(l, U("转义字符"), ev + 16);
  ASSERT_GE(esc, ev + 16);
  EXPECT_TRUE(l[esc].contains(U("含义")) && l[esc].contains(U("ASCII码（16/10进制）")));
  const char* escapes[][3] = {{"\\n", "换行符(LF)", "0AH/10"},
                              {"\\r", "回车符(CR)", "0DH/13"},
                              {"\\\\", "反斜杠", "5CH/92"},
                              {"\\ddd", "任意字符", "1~3位十进制"},
                              {"\\xhh", "任意字符", "1~2位十六进制"}};
  for (int k = 0; k < 5; ++k) {
    const QStringList cols = l[esc + 1 + k].split(QLatin1Char(' '), Qt::SkipEmptyParts);
    EXPECT_EQ(cols, QStringList({U(escapes[k][0]), U(escapes[k][1]), U(escapes[k][2])}));
  }
  const int end = Find(l, U("继续完善中,欢迎提出宝贵意见。"), esc + 6);
  ASSERT_GE(end, esc + 6);
  ASSERT_EQ(end + 2, l.size()) << "the version line closes the text";
  EXPECT_EQ(l[end + 1], U("本软件版本：") + U(TALVERO_VERSION) + U("  ") + U(TALVERO_RELEASE_DATE));
  EXPECT_FALSE(QString::fromLatin1(TALVERO_RELEASE_DATE).isEmpty());
}

TEST_F(AppTest, HelpButtonsOpenTheFilesOfTheProgramFolder) {
  Start();
  FileOpener opener;
  const std::string other = Home() + "/elsewhere";
  std::filesystem::create_directories(other);
  std::filesystem::create_directories(plat::AppDir() + "/help");
  const std::string c_help = plat::AppDir() + "/help/" + "C语言函数速查.chm";
  testsupport::WriteFile(c_help, {1});
  const QString cwd = QDir::currentPath();
  testsupport::ScopeExit back([cwd] { QDir::setCurrent(cwd); });
  ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(other)));

  app::fmHelp->Button2->Click();
  EXPECT_EQ(opener.opened, QStringList({QString::fromStdString(c_help)}));
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(app::TfmHelp::HelpFilePath(U("win32.chm")),
            QString::fromStdString(plat::AppDir()) + U("/help/win32.chm"));

  // No help file ships: the box names the one missing.
  app::fmHelp->Button3->Click();
  EXPECT_EQ(opener.opened.size(), 1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].contains(QString::fromStdString(plat::AppDir()) + U("/help/win32.chm")))
      << messages[0].toStdString();
}

}  // namespace
}  // namespace apptest

#include "hex_help_test.moc"
