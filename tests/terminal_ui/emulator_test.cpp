// The emulators over their screen state: the bytes an emulator is given do to
// its screen what they do to a screen on its own, the emulator's fields are its
// screen's, and the screen's requests reach the emulator's terminal and port.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ports/link_port.h"
#include "terminal/ui/link_emulator.h"
#include "terminal/ui/link_terminal.h"
#include "terminal/ui/vt100_emulator.h"
#include "tests/terminal/term_fixture.h"

namespace {

// Every row of the buffer with the cursor and the current look.
std::vector<std::string> Snapshot(const TLinkTerminalBuffer& b) {
  std::vector<std::string> out;
  for (int row = b.FirstRowNumber(); row <= b.RowCount(); ++row) out.push_back(termtest::Row(b, row));
  out.push_back("cursor " + std::to_string(b.GetCursorRow()) + "," + std::to_string(b.GetCursorCol()) + " attrs " +
                std::to_string(b.GetCharAttrs()) + " set " + std::to_string(b.GetCharSet()) + " cols " +
                std::to_string(b.ColCount()));
  return out;
}

const std::vector<std::string>& Streams() {
  static const std::vector<std::string> streams = {
      "plain\r\ntext\r\n\tand a tab\bX",
      "\033[2J\033[5;10Hmoved\033[1;31mred\033[0m\033[3;1H\033[2Kx\033[?7l" + std::string(90, 'w'),
      "\033[3;20r\033[20;1H\n\n\n\033M\033[r\033#8\033[12;1H\033#6wide\033)0\016lqk\017",
      "\033[?3h\033[4hins\033[1;1Hfirst\033c\033[?6h\033[5;6r\033[1;1Ho",
      "\033[?2l\033Y%%vt52\033<\033[?5h\033[6n" + termtest::Gbk("中文") + "\xC4\xB3",
  };
  return streams;
}

TEST(VT100Emulator, GivesItsScreenWhatAScreenOnItsOwnGets) {
  for (const std::string& bytes : Streams()) {
    SCOPED_TRACE(bytes);
    TLinkVT100Emulator emu;
    TLinkVT100Screen alone;
    // In two blocks, split inside the stream.
    const size_t half = bytes.size() / 2;
    emu.ProcessBlock(reinterpret_cast<const uint8_t*>(bytes.data()), int(half), csPort);
    emu.ProcessBlock(reinterpret_cast<const uint8_t*>(bytes.data()) + half, int(bytes.size() - half), csPort);
    alone.Process(bytes);
    EXPECT_EQ(Snapshot(alone.Buffer()), Snapshot(*emu.Buffer()));
    EXPECT_EQ(alone.ReverseScreen(), emu.ReverseScreen());
    EXPECT_EQ(alone.OriginMode(), emu.OriginMode());
    EXPECT_EQ(alone.InsertMode(), emu.InsertMode());
    EXPECT_EQ(alone.AnsiMode(), emu.AnsiMode());
    EXPECT_EQ(alone.LineAttr(12), emu.LineAttr(12));
  }
}

TEST(TTYEmulator, GivesItsScreenWhatAScreenOnItsOwnGets) {
  for (const std::string& bytes : Streams()) {
    SCOPED_TRACE(bytes);
    TLinkTTYEmulator emu;
    TLinkTTYScreen alone;
    emu.ProcessBlock(reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size()), csPort);
    alone.Process(bytes);
    EXPECT_EQ(Snapshot(alone.Buffer()), Snapshot(*emu.Buffer()));
  }
}

TEST(VT100Emulator, ItsFieldsAreItsScreens) {
  TLinkVT100Emulator emu;
  TLinkVT100Screen& screen = emu.Screen();
  EXPECT_EQ(&screen, &static_cast<TLinkTerminalEmulator&>(emu).Screen());
  EXPECT_EQ(&screen.Buffer(), emu.Buffer());
  EXPECT_EQ(&screen.Commands, &emu.Commands);
  EXPECT_EQ(&screen.Parser(), &emu.Parser());
  emu.DisplayUpperASCII = true;
  EXPECT_TRUE(screen.DisplayUpperASCII);
  emu.Answerback = "other";
  EXPECT_EQ("other", screen.Answerback);

  std::vector<plat::Component*> senders;
  emu.OnProcessChar = [&](plat::Component* sender, uint8_t c, std::string& replace, TLinkEmuCommandList& list,
                          TLinkCharSource) {
    senders.push_back(sender);
    if (c == 'b') replace = "B";
    if (c == 'c') list.Add(ecLF);
  };
  emu.ProcessBlock(reinterpret_cast<const uint8_t*>("abc"), 3, csPort);
  EXPECT_EQ((std::vector<plat::Component*>{&emu, &emu, &emu}), senders);
  EXPECT_EQ("aB", termtest::Row(*emu.Buffer(), 1));
  EXPECT_EQ("  c", termtest::Row(*emu.Buffer(), 2));
  emu.OnProcessChar = nullptr;
  EXPECT_FALSE(screen.OnProcessChar);
}

// One byte with a command from OnProcessChar, on an emulator shown by a terminal.
struct Shown {
  TLinkTerminal term;
  TLinkVT100Emulator emu;
  Shown() {
    term.UseLazyDisplay = false;
    term.SetEmulator(&emu);
  }
  void Command(TLinkEmuCommand command, std::vector<std::pair<std::string, std::string>> params = {}) {
    emu.OnProcessChar = [&](plat::Component*, uint8_t, std::string& replace, TLinkEmuCommandList& list,
                            TLinkCharSource) {
      auto& item = list.Add(command);
      for (const auto& [name, value] : params) item.Params.Add(name, value);
      replace.clear();
    };
    emu.ProcessBlock(reinterpret_cast<const uint8_t*>("x"), 1, csPort);
    emu.OnProcessChar = nullptr;
  }
  void Bytes(const std::string& bytes) {
    emu.ProcessBlock(reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size()), csPort);
  }
};

TEST(VT100Emulator, TheScreensRequestsReachTheTerminal) {
  Shown s;
  s.Command(ecForeColor, {{"Color", "255"}});
  EXPECT_EQ(255u, s.term.FontColor());
  s.Command(ecBackColor, {{"Color", "65280"}});
  EXPECT_EQ(65280u, s.term.Color());
  s.Command(ecColor, {{"Fore", "1"}, {"Back", "2"}, {"Persistent", "no"}});
  EXPECT_EQ(255u, s.term.FontColor()) << "not persistent";
  EXPECT_EQ(1u, s.emu.Buffer()->GetForeColor());
  s.Command(ecColor, {{"Fore", "3"}, {"Back", "4"}});
  EXPECT_EQ(3u, s.term.FontColor());
  EXPECT_EQ(4u, s.term.Color());
  s.Command(ecCursorOff);
  EXPECT_EQ(ctNone, s.term.CursorType());
  s.Command(ecCursorUnderline);
  EXPECT_EQ(ctUnderline, s.term.CursorType());
  s.Command(ecCursorBlock);
  EXPECT_EQ(ctBlock, s.term.CursorType());

  // 132 columns go through the terminal, which lays its view out again.
  s.Bytes("\033[?3h");
  EXPECT_EQ(132, s.term.Columns());
  s.Bytes("\033[?3l");
  EXPECT_EQ(80, s.term.Columns());
}

TEST(VT100Emulator, TerminalParametersAreThePortsSettings) {
  Shown s;
  EXPECT_EQ("\033[2;1;1;120;120;1;0x", s.emu.TerminalParameters(0)) << "no port";
  ports::TLinkComPort port;
  port.SetAutoOpen(false);
  struct Setting {
    ports::TParity parity;
    int bits;
    uint32_t baud;
    int argument;
    const char* reply;
  };
  const Setting settings[] = {
      {ports::pEven, 7, 9600, 0, "\033[2;5;2;112;112;1;0x"},
      {ports::pOdd, 8, 1200, 1, "\033[3;4;1;64;64;1;0x"},
      {ports::pNone, 8, 115200, 0, "\033[2;1;1;120;120;1;0x"},
      {ports::pSpace, 6, 300, 7, "\033[3;1;2;48;48;1;0x"},
  };
  s.term.SetComPort(&port);
  for (const Setting& setting : settings) {
    SCOPED_TRACE(setting.reply);
    port.SetParity(setting.parity);
    port.SetDataBits(setting.bits);
    port.SetBaud(setting.baud);
    EXPECT_EQ(setting.reply, s.emu.TerminalParameters(setting.argument));
    EXPECT_EQ(setting.reply, s.emu.Screen().TerminalParameters(setting.argument));
  }
  s.term.SetComPort(nullptr);
}

}  // namespace
