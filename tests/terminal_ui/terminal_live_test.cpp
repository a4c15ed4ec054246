// A live session: a shell on a pseudo-terminal (socat runs it), the terminal
// on the other end of the line as a serial port. What is typed reaches the
// shell and its answers are shown. With TALVERO_TERM_SHOT set to a file name
// the window is saved there as a picture (run it under Xvfb to see it).
#include <gtest/gtest.h>

#include <QFont>
#include <QPixmap>
#include <QProcess>
#include <QStandardPaths>
#include <cstdlib>

#include "platform/text/gbk_qt.h"
#include "platform/ui/term_canvas.h"
#include "ports/link_port.h"
#include "terminal/ui/link_terminal.h"
#include "terminal/ui/vt100_emulator.h"
#include "tests/support/temp_home.h"
#include "tests/support/scoped.h"
#include "tests/terminal/term_fixture.h"

using termtest::PumpUntil;

namespace {

bool ScreenHas(TLinkCustomTerminal& t, const std::string& text) {
  TLinkTerminalBuffer* b = t.Buffer();
  for (int row = b->FirstRowNumber(); row <= b->RowCount(); ++row)
    if (t.GetRowText(row).find(text) != std::string::npos) return true;
  return false;
}

TEST(TerminalLive, AShellOnAPtyAnswersWhatIsTyped) {
  const QString socat = QStandardPaths::findExecutable("socat");
  if (socat.isEmpty()) GTEST_SKIP() << "socat is not installed";
  testsupport::TempDir dir;
  const std::string link = dir.file("tty");
  QProcess relay;
  relay.start(socat, {"pty,raw,echo=0,link=" + QString::fromStdString(link),
                      "exec:/bin/sh -i,pty,setsid,ctty,stderr,sane"});
  ASSERT_TRUE(relay.waitForStarted(10000));
  ASSERT_TRUE(PumpUntil([&] { return access(link.c_str(), F_OK) == 0; }, 20000)) << "socat made no pty";
  testsupport::ScopedEnv com179("TALVERO_COM179", link);

  ports::TLinkComPort port;
  port.SetComNumber(179);
  port.SetBaud(115200);
  port.SetAutoOpen(false);
  TLinkVT100Emulator emu;
  emu.DisplayUpperASCII = true;
  {
    TLinkTerminal term;
    QFont font(QString::fromUtf8("宋体"));
    font.setPixelSize(23);
    term.SetFont(font);
    term.UseLazyDisplay = false;
    term.SetEmulator(&emu);
    term.SetComPort(&port);
    port.SetOpen(true);
    term.Widget()->setWindowTitle("Talvero terminal");
    term.Widget()->resize(term.CellWidth() * 80 + 40, term.CellHeight() * 24 + 40);
    term.Widget()->show();
    term.HandleNeeded();
    term.Widget()->setFocus();
    ASSERT_TRUE(PumpUntil([&] { return term.HandlerAttached(); }));

    auto type = [&](const std::string& line) {
      for (char c : line) {
        plat::TermKey k;
        k.chars.assign(1, c);
        term.KeyDown(k);
      }
      plat::TermKey enter;
      enter.vk = plat::term::vkReturn;
      enter.chars = "\r";
      term.KeyDown(enter);
    };
    type("export TERM=vt100 PS1='$ '; stty cols 80 rows 24; echo hello-$((6*7))");
    EXPECT_TRUE(PumpUntil([&] { return ScreenHas(term, "hello-42"); }, 20000));
    type("clear; printf '\\033[1;31mbold red\\033[0m \\033[7mreverse\\033[0m \\033[4munderline\\033[0m "
         "\\033[5mblink\\033[0m \\033[32mgreen\\033[0m\\n'");
    type("printf '\\033(0lqqqqqqqqqqk\\nx  lines  x\\nmqqqqqqqqqqj\\033(B\\n'");
    type("printf '\\264\\256\\277\\332\\265\\367\\312\\324 GBK \\263\\311\\271\\246\\n'");  // 串口调试 GBK 成功
    type("printf '\\033#6double width\\n\\033#3double height\\n\\033#4double height\\n'");
    type("ls -ld / /usr /tmp; echo done-$((7*6))");
    EXPECT_TRUE(PumpUntil([&] { return ScreenHas(term, "done-42"); }, 20000));
    EXPECT_TRUE(ScreenHas(term, termtest::Gbk("串口调试 GBK 成功")));
    EXPECT_TRUE(ScreenHas(term, "lqqqqqqqqqqk"));
    termtest::PumpFor(300);
    if (const char* shot = std::getenv("TALVERO_TERM_SHOT")) {
      term.Widget()->grab().save(QString::fromLocal8Bit(shot));
    }
    type("exit");
    termtest::PumpFor(200);
  }
  port.SetOpen(false);
  relay.terminate();
  relay.waitForFinished(10000);
}

}  // namespace
