// The terminal's host functions and events with the real script host: the
// script items of the terminal popup, the double click, terminal mode, and
// ZModemSendFile (waiting) and a file dropped on "ZMODEM发送" to lrzsz's rz on
// a socat pty pair.
#include <sys/wait.h>

#include <filesystem>
#include <random>

#include "commwin/script_adapter.h"
#include "platform/ui/menus.h"
#include "platform/ui/std_ctrls.h"
#include "platform/ui/text_view.h"
#include "ports/link_port.h"
#include "tests/app/script_fixture.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/scoped.h"
#include "tests/support/temp_home.h"
#include "zmodem/link_protocol.h"

namespace apptest {
namespace {

using commwin::Tmainfm;

const char* kPrologue =
    "int printf(char *f, ...);\n"
    "int SetMenuItemText(int i, char *s);\n"
    "int ShowTerminalWin();\n"
    "int HideTerminalWin();\n"
    "int ZModemSendFile(char *s, int wait);\n";

class TerminalHostTest : public ScriptAppTest {
 protected:
  // Runs a script (main plus its event functions) as "执行" does; the lines
  // of the output pane.
  QStringList Exec(const std::string& body, const std::string& events = {}) {
    w->mmoLuaOutput->Lines()->Clear();
    w->ScriptLines = QString::fromStdString(std::string(kPrologue) + events + "int main(){" +
                                            body + " return 0; }\n")
                         .split(QLatin1Char('\n'));
    w->sbtnExecLuaClick();
    return Output();
  }
};

TEST_F(TerminalHostTest, ScriptItemsShowAndRaiseMenuItemClick) {
  const QStringList l = Exec(
      "printf(\"%d %d\", SetMenuItemText(3, \"菜单\"), SetMenuItemText(20, \"x\"));",
      "void MenuItemClick(int idx) { printf(\"menu %d\", idx); }\n"
      "void CommWinDbClick() { printf(\"double\"); }\n");
  // 20 is no item's index.
  ASSERT_EQ(l, QStringList({QStringLiteral("1 0")}));
  const auto items = w->TerminalScriptItems();
  ASSERT_EQ(items.size(), 20u);
  EXPECT_TRUE(items[3]->Visible());
  EXPECT_EQ(items[3]->Caption(), U("菜单"));
  EXPECT_FALSE(items[2]->Visible());
  items[3]->Click();
  w->LinkTerminal1DblClick();
  EXPECT_EQ(Output(), QStringList({QStringLiteral("1 0"), QStringLiteral("menu 3"),
                                   QStringLiteral("double")}));
  // The next script starts with the items hidden.
  Exec("printf(\"again\");");
  EXPECT_FALSE(items[3]->Visible());
}

TEST_F(TerminalHostTest, TerminalWinFollowsTheSerialModeOnly) {
  EXPECT_EQ(Exec("printf(\"%d\", ShowTerminalWin());"), QStringList({QStringLiteral("1")}));
  EXPECT_TRUE(w->cbTerminal->Checked());
  EXPECT_TRUE(w->TerminalVisible());
  EXPECT_EQ(Exec("printf(\"%d\", HideTerminalWin());"), QStringList({QStringLiteral("1")}));
  EXPECT_FALSE(w->cbTerminal->Checked());
  w->cxCombMode->SetItemIndex(w->cxCombMode->Items()->IndexOf(U("Socket客户端")));
  ASSERT_EQ(w->ModeCaption, U("Socket客户端"));
  Exec("ShowTerminalWin();");
  EXPECT_FALSE(w->cbTerminal->Checked());
  EXPECT_FALSE(w->TerminalVisible());
}

class ZmodemHostTest : public TerminalHostTest {
 protected:
  void SetUp() override {
    if (!testsupport::HaveProgram("rz") || !testsupport::HaveProgram("socat"))
      GTEST_SKIP() << "needs rz (lrzsz) and socat";
    ASSERT_TRUE(pair.ok());
    env.emplace("TALVERO_COM42", pair.a());
    TerminalHostTest::SetUp();
    w->cbComnum->SetText(QStringLiteral("COM42"));
    w->cbComBaud->SetText(QStringLiteral("115200"));
    w->btnOpenClick();
    ASSERT_TRUE(w->com1->Open());
  }
  void TearDown() override {
    if (rz > 0) testsupport::StopProcess(rz);
    TerminalHostTest::TearDown();
  }
  void StartRz() {
    rz = testsupport::Spawn({"rz"}, dst.path(), pair.b());
    ASSERT_GT(rz, 0);
  }
  bool RzExited() {
    return wait_for([this] {
      int st = 0;
      if (waitpid(rz, &st, WNOHANG) != rz) return false;
      rz = -1;
      return true;
    }, 60000);
  }
  std::vector<uint8_t> Data(size_t n) {
    std::mt19937 gen(17);
    std::vector<uint8_t> b(n);
    for (auto& x : b) x = uint8_t(gen());
    return b;
  }
  testsupport::SocatPair pair;
  std::optional<testsupport::ScopedEnv> env;
  testsupport::TempDir src, dst;
  pid_t rz = -1;
};

TEST_F(ZmodemHostTest, ZModemSendFileWithWaitReturnsAfterTheFinish) {
  // The script's text (and so the name it passes) is GBK; the file
  // system's name is UTF-8.
  const std::string utf8_name = "\xE4\xBD\xA0\xE5\xA5\xBD.bin";  // 你好.bin
  const auto data = Data(300000);
  testsupport::WriteFile(src.file(utf8_name), data);
  const std::string path = src.file(utf8_name);
  ASSERT_NO_FATAL_FAILURE(StartRz());
  const QStringList l = Exec("printf(\"%d\", ZModemSendFile(\"" + path + "\", 1));");
  EXPECT_EQ(l, QStringList({QStringLiteral("1")}));
  EXPECT_FALSE(w->LinkProtocol1->IsRunning());
  EXPECT_EQ(w->LinkProtocol1->Tag, 0);
  ASSERT_TRUE(RzExited());
  EXPECT_EQ(testsupport::ReadFile(dst.file(utf8_name)), data);
  // A closed port: back at once.
  w->cxBtnCloseSerialClick();
  EXPECT_EQ(Exec("printf(\"%d\", ZModemSendFile(\"" + path + "\", 1));"),
            QStringList({QStringLiteral("1")}));
  EXPECT_FALSE(w->LinkProtocol1->IsRunning());
}

TEST_F(ZmodemHostTest, AFileDroppedOnTheSendButtonGoes) {
  const auto data = Data(5000);
  testsupport::WriteFile(src.file("dropped.bin"), data);
  ASSERT_NO_FATAL_FAILURE(StartRz());
  w->FormActivate();
  ASSERT_TRUE(frame->AcceptsFiles(w->cxBtnZmSend));
  frame->AppMessageDropFiles(w->cxBtnZmSend,
                             {QString::fromStdString(src.file("dropped.bin"))});
  ASSERT_TRUE(RzExited());
  ASSERT_TRUE(wait_for([this] { return !w->LinkProtocol1->IsRunning(); }));
  EXPECT_EQ(testsupport::ReadFile(dst.file("dropped.bin")), data);
}

}  // namespace
}  // namespace apptest
