// The terminal on a real port: a serial port on a pseudo-terminal (the test
// drives the other side) and a TCP port on loopback. Keys reach the line as
// the VT100 modes say, bursts arrive whole and once, GBK text shows as
// characters, replies leave the line alone, and detaching or destroying the
// terminal while its handler runs on the dispatcher thread is safe.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <atomic>
#include <memory>
#include <thread>

#include "platform/text/gbk_qt.h"
#include "platform/ui/term_canvas.h"
#include "ports/link_port.h"
#include "ports/link_wnport.h"
#include "terminal/ui/link_terminal.h"
#include "terminal/ui/vt100_emulator.h"
#include "tests/support/loopback.h"
#include "tests/support/pty_pair.h"
#include "tests/terminal/term_fixture.h"

using namespace plat::term;
using termtest::PumpUntil;

namespace {

struct Session {
  testsupport::PtyPeer peer;
  ports::TLinkComPort port;
  TLinkVT100Emulator emu;
  std::unique_ptr<TLinkTerminal> term = std::make_unique<TLinkTerminal>();

  explicit Session(int number) : peer(number) {
    port.SetComNumber(number);
    port.SetBaud(115200);
    port.SetAutoOpen(false);
    term->UseLazyDisplay = false;
    term->SetEmulator(&emu);
    term->SetComPort(&port);  // before the window: it becomes the port's primary terminal
    port.SetOpen(true);
    term->Widget()->resize(700, 400);
    term->Widget()->show();
    term->HandleNeeded();
    EXPECT_TRUE(PumpUntil([&] { return term->HandlerAttached(); }));
  }
  ~Session() {
    term.reset();
    port.SetOpen(false);
  }
  // Bytes the peer sends, processed by the terminal.
  void FromPeer(const std::string& bytes, const std::function<bool()>& until) {
    ASSERT_TRUE(peer.Write(bytes));
    ASSERT_TRUE(PumpUntil(until));
  }
  std::string Line(size_t n) {
    auto got = peer.Read(n, 20000);
    return std::string(got.begin(), got.end());
  }
  std::string Row(int row) { return termtest::RTrim(term->GetRowText(row)); }
};

plat::TermKey Key(uint16_t vk, uint8_t shift = 0, std::string chars = {}, bool keypad = false, bool extended = false) {
  plat::TermKey k;
  k.vk = vk;
  k.shift = shift;
  k.chars = std::move(chars);
  k.keypad = keypad;
  k.extended = extended;
  return k;
}

TEST(TerminalOnPort, KeysSendTheRightBytesInEveryMode) {
  Session s(171);
  ASSERT_EQ(static_cast<plat::Component*>(s.term.get()), s.port.PrimaryTerminal);
  struct Step {
    const char* what;
    std::string fromPeer;                  // switches a mode first
    std::function<bool(TLinkVT100Emulator&)> until;
    plat::TermKey key;
    std::string expect;                    // empty: nothing reaches the line
  };
  const plat::TermKey keypad5 = Key(vkNumpad0 + 5, 0, "5", true);
  const plat::TermKey keypadEnter = Key(vkReturn, 0, "\r", true, true);
  const std::vector<Step> steps = {
      {"up, ANSI", "", nullptr, Key(vkUp), "\033[A"},
      {"left, ANSI", "", nullptr, Key(vkLeft), "\033[D"},
      {"backspace sends DEL", "", nullptr, Key(vkBack, 0, "\b"), "\x7f"},
      {"F1 is PF1", "", nullptr, Key(vkF1), "\033OP"},
      {"ctrl+space sends NUL", "", nullptr, Key(vkSpace, kCtrl, " "), std::string(1, '\0')},
      {"enter", "", nullptr, Key(vkReturn, 0, "\r"), "\r"},
      {"a letter", "", nullptr, Key('A', 0, "a"), "a"},
      {"ctrl+C without a selection", "", nullptr, Key('C', kCtrl, "\x03"), "\x03"},
      {"keypad 5, numeric", "", nullptr, keypad5, "5"},
      {"keypad enter, numeric", "", nullptr, keypadEnter, "\r"},
      {"shift+up is not translated", "", nullptr, Key(vkUp, kShift), ""},
      {"up, cursor-key application", "\033[?1h", [](auto& e) { return e.CursorKeyMode(); }, Key(vkUp), "\033OA"},
      {"keypad 5, application", "\033=", [](auto& e) { return e.KeypadMode(); }, keypad5, "\033Ou"},
      {"keypad enter, application", "", nullptr, keypadEnter, "\033OM"},
      {"keypad 7 with NumLock off", "", nullptr, Key(vkHome, 0, "", true), "\033Ow"},
      {"PF4 from the keypad minus", "", nullptr, Key(vkSubtract, 0, "-", true), "\033OS"},
      {"enter in new-line mode", "\033[20h", [](auto& e) { return e.NewLineMode(); }, Key(vkReturn, 0, "\r"), "\r\n"},
      {"up, VT52", "\033[?2l", [](auto& e) { return !e.AnsiMode(); }, Key(vkUp), "\033A"},
      {"keypad 5, VT52 application", "", nullptr, keypad5, "\033?u"},
      {"keypad enter, VT52 application", "", nullptr, keypadEnter, "\033?M"},
      {"F1, VT52", "", nullptr, Key(vkF1), "\033P"},
      {"up, back in ANSI mode with a numeric keypad", "\033<\033>\033[?1l",
       [](auto& e) { return e.AnsiMode() && !e.KeypadMode() && !e.CursorKeyMode(); }, Key(vkUp), "\033[A"},
      {"keypad 5, numeric again", "", nullptr, keypad5, "5"},
      {"replies to reports transmit nothing", "\033[5n\033[6n\033[c\033[x\005\033Zok",
       [&s](auto&) { return s.Row(1).find("ok") != std::string::npos; }, Key('Q', 0, "q"), "q"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (!step.fromPeer.empty()) s.FromPeer(step.fromPeer, [&] { return step.until(s.emu); });
    s.term->KeyDown(step.key);
    // A key that sends nothing is followed by one that does; the first byte tells.
    if (step.expect.empty()) {
      s.term->KeyDown(Key('Z', 0, "z"));
      EXPECT_EQ("z", s.Line(1));
    } else {
      EXPECT_EQ(step.expect, s.Line(step.expect.size()));
    }
  }
  // Auto-repeat off: a repeated key is dropped.
  s.FromPeer("\033[?8l", [&] { return !s.emu.AutoRepeat(); });
  plat::TermKey repeated = Key(vkUp);
  repeated.repeat = true;
  s.term->KeyDown(repeated);
  s.term->KeyDown(Key('Z', 0, "z"));
  EXPECT_EQ("z", s.Line(1));
  EXPECT_EQ(0, s.peer.Pending());
}

TEST(TerminalOnPort, QtKeyEventsOnTheWidgetReachTheLine) {
  Session s(172);
  QWidget* w = s.term->Widget();
  auto press = [&](int key, Qt::KeyboardModifiers mods, const QString& text) {
    QKeyEvent down(QEvent::KeyPress, key, mods, text);
    QCoreApplication::sendEvent(w, &down);
    QKeyEvent up(QEvent::KeyRelease, key, mods, text);
    QCoreApplication::sendEvent(w, &up);
  };
  press(Qt::Key_Up, Qt::NoModifier, "");
  EXPECT_EQ("\033[A", s.Line(3));
  press(Qt::Key_L, Qt::NoModifier, "l");
  press(Qt::Key_S, Qt::NoModifier, "s");
  press(Qt::Key_Return, Qt::NoModifier, "\r");
  EXPECT_EQ("ls\r", s.Line(3));
  press(Qt::Key_5, Qt::KeypadModifier, "5");
  press(Qt::Key_Tab, Qt::NoModifier, "\t");
  EXPECT_EQ("5\t", s.Line(2)) << "Tab reaches the terminal, not the focus chain";
  press(Qt::Key_D, Qt::ControlModifier, "\x04");
  EXPECT_EQ("\x04", s.Line(1));
  press(Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8("中"));
  EXPECT_EQ(termtest::Gbk("中"), s.Line(2)) << "typed text goes out as GBK";
  QInputMethodEvent composed;
  composed.setCommitString(QString::fromUtf8("串口"));
  QCoreApplication::sendEvent(w, &composed);
  EXPECT_EQ(termtest::Gbk("串口"), s.Line(4)) << "text from an input method";
}

TEST(TerminalOnPort, HalfDuplexShowsTypedKeysAndSendsThemWhileOpen) {
  Session s(173);
  s.term->HalfDuplex = true;
  s.term->KeyDown(Key('H', 0, "h"));
  EXPECT_EQ("h", s.Line(1));
  termtest::PumpFor(10);
  EXPECT_EQ("h", s.Row(1));
  s.port.SetOpen(false);
  s.term->KeyDown(Key('I', 0, "i"));
  termtest::PumpFor(10);
  EXPECT_EQ("hi", s.Row(1));
}

TEST(TerminalOnPort, A64KiBBurstArrivesWholeAndOnce) {
  Session s(174);
  std::string data;
  for (int i = 0; i < 8192; ++i) {
    char line[16];
    std::snprintf(line, sizeof line, "%06d\r\n", i);
    data += line;
  }
  ASSERT_EQ(65536u, data.size());
  std::string seen;
  s.emu.OnProcessChar = [&](plat::Component*, uint8_t c, std::string&, TLinkEmuCommandList&, TLinkCharSource src) {
    EXPECT_EQ(csPort, src);
    seen.push_back(char(c));
  };
  std::thread writer([&] { s.peer.Write(data); });
  ASSERT_TRUE(PumpUntil([&] { return seen.size() >= data.size(); }, 120000));
  writer.join();
  termtest::PumpFor(50);
  EXPECT_EQ(data.size(), seen.size());
  EXPECT_TRUE(seen == data) << "every byte once, in order";
  // The tail of the stream is on the screen and in the scroll-back, row after row.
  TLinkTerminalBuffer& b = *s.term->Buffer();
  EXPECT_EQ("", s.Row(24));
  for (int row = b.FirstRowNumber(); row <= 23; ++row) {
    char line[16];
    std::snprintf(line, sizeof line, "%06d", 8191 - (23 - row));
    ASSERT_EQ(line, s.Row(row)) << "row " << row;
  }
}

TEST(TerminalOnPort, GbkTextFromTheLineShowsAsCharacters) {
  Session s(175);
  s.emu.DisplayUpperASCII = true;
  const std::string text = termtest::Gbk("串口调试 ok");
  s.FromPeer(text.substr(0, 3), [&] { return s.term->QueuedCount() == 0 && s.port.InputCount() == 0; });
  s.FromPeer(text.substr(3), [&] { return s.Row(1) == text; });
  s.term->SelectCells(1, 1, int(text.size()), 1);
  EXPECT_EQ(QString::fromUtf8("串口调试 ok"), plat::gbk_to_qstring(s.term->GetSelectionText()));
}

TEST(TerminalOnPort, PasteToPortSendsTheClipboard) {
  Session s(176);
  s.term->PasteToPort = true;
  plat::TermSetClipboardText(QString::fromUtf8("ls -l 目录\r"));
  s.term->Paste();
  const std::string expect = termtest::Gbk("ls -l 目录\r");
  EXPECT_EQ(expect, s.Line(expect.size()));
  termtest::PumpFor(20);
  EXPECT_EQ("", s.Row(1)) << "not on the screen without PasteToScreen";
}

TEST(TerminalOnPort, AFailedReadQueuesNothing) {
  Session s(177);
  // No byte waits: the dispatcher's read fails, and nothing joins the queue.
  s.term->PortDataHandler(ports::WM_TRIGGER_AVAIL, 100, 0);
  EXPECT_EQ(0u, s.term->QueuedCount());
  termtest::PumpFor(20);
  EXPECT_EQ("", s.Row(1));
  s.FromPeer("ok", [&] { return s.Row(1) == "ok"; });
}

// A peer that keeps writing (rows overwritten in place), never more than a
// chunk ahead of what the terminal has shown, so that the load lasts without
// piling up.
struct Flood : testsupport::PtyFlood {
  Flood(const testsupport::PtyPeer& peer, const std::atomic<size_t>& shown)
      : PtyFlood(peer, Chunk(), [s = &shown](size_t sent) { return sent <= s->load(); }) {}
  static std::string Chunk() {
    std::string chunk;
    for (int i = 0; i < 50; ++i) chunk += std::string(79, char('a' + i % 26)) + "\r";
    return chunk;
  }
};

TEST(TerminalOnPort, DetachAndDestroyWhileTheHandlerRunsUnderLoad) {
  Session s(178);
  std::atomic<size_t> processed{0};
  s.emu.OnProcessChar = [&](plat::Component*, uint8_t, std::string&, TLinkEmuCommandList&, TLinkCharSource) {
    ++processed;
  };
  Flood flood(s.peer, processed);
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(PumpUntil([&] { return processed > size_t(100000) * (round + 1); }, 60000));
    s.term->SetActive(false);  // waits for a handler call in progress
    EXPECT_FALSE(s.term->HandlerAttached());
    termtest::PumpFor(20);  // what was queued before is shown
    const size_t after = processed.load();
    termtest::PumpFor(150);
    EXPECT_EQ(after, processed.load()) << "nothing arrives once detached";
    EXPECT_EQ(0u, s.term->QueuedCount());
    s.term->SetActive(true);
    ASSERT_TRUE(PumpUntil([&] { return s.term->HandlerAttached(); }));
  }
  ASSERT_TRUE(PumpUntil([&] { return processed > 400000; }, 60000));
  s.emu.OnProcessChar = nullptr;
  s.term.reset();  // destroyed while the dispatcher thread delivers
  termtest::PumpFor(100);
  EXPECT_TRUE(s.port.Open());
}

// ---------------------------------------------------------------------------
// The TCP port: its handler runs on the main thread.

TEST(TerminalOnTcp, ShowsTheServersTextAndSendsKeys) {
  testsupport::Listener server(1);
  ports::TLinkWinsockPort port;
  port.SetDeviceLayer(ports::dlWinsock);
  port.SetWsTelnet(false);
  port.SetAutoOpen(false);
  port.SetWsAddress("127.0.0.1");
  port.SetWsPort(std::to_string(server.port));
  TLinkVT100Emulator emu;
  auto term = std::make_unique<TLinkTerminal>();
  term->UseLazyDisplay = false;
  term->SetEmulator(&emu);
  term->Widget()->resize(700, 400);
  term->Widget()->show();
  term->HandleNeeded();
  term->SetComPort(&port);
  port.SetOpen(true);
  int peer = -1;
  ASSERT_TRUE(PumpUntil([&] {
    if (peer < 0) peer = server.TryAccept();
    return peer >= 0 && term->HandlerAttached();
  }));
  bool onMain = true;
  const auto mainId = std::this_thread::get_id();
  emu.OnProcessChar = [&](plat::Component*, uint8_t, std::string&, TLinkEmuCommandList&, TLinkCharSource) {
    onMain = onMain && std::this_thread::get_id() == mainId;
  };
  const std::string hello = "\033[1;31mtcp\033[0m ok";
  ASSERT_EQ(ssize_t(hello.size()), ::send(peer, hello.data(), hello.size(), 0));
  ASSERT_TRUE(PumpUntil([&] { return termtest::RTrim(term->GetRowText(1)) == "tcp ok"; }));
  EXPECT_TRUE(onMain);
  term->KeyDown(Key(vkUp));
  std::string got;
  ASSERT_TRUE(PumpUntil([&] {
    char buf[16];
    ssize_t r = ::recv(peer, buf, sizeof buf, MSG_DONTWAIT);
    if (r > 0) got.append(buf, size_t(r));
    return got.size() >= 3;
  }));
  EXPECT_EQ("\033[A", got);
  term.reset();
  port.SetOpen(false);
  ::close(peer);
}

}  // namespace
