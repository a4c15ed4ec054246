#include <gtest/gtest.h>

#include <QSize>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "netsvc/globals.h"
#include "platform/files/app_dir.h"
#include "platform/files/atomic_file.h"
#include "platform/files/ini.h"

using namespace netsvc;

namespace {

class GlobalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    remove_config();
    netsvc::SetScreenSizeSource([](int* w, int* h) {
      *w = screen().width();
      *h = screen().height();
    });
  }
  void TearDown() override {
    netsvc::SetScreenSizeSource(nullptr);
    remove_config();
  }

  static std::string path() { return plat::app_path("config.ini"); }
  static void remove_config() { std::filesystem::remove_all(path()); }
  static void write_config(const std::string& bytes) {
    ASSERT_TRUE(plat::atomic_write_file(path(), bytes));
  }
  static std::string read_config() {
    std::string bytes;
    EXPECT_TRUE(plat::read_file(path(), bytes));
    return bytes;
  }
  // The screen the UI reports.
  static QSize screen() { return QSize(1600, 900); }
};

TEST_F(GlobalsTest, DefaultsWhenTheCaptureSectionsAreMissing) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
  };
  const std::vector<Case> cases = {
      {"no file", [] {}},
      {"only the communication window's sections",
       [] { write_config("[Com1]\r\nBaudRate=9600\r\nWindowState=2\r\n[Terminal]\r\nSnapLen=5\r\n"); }},
      {"a file that cannot be read", [] { std::filesystem::create_directory(path()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    remove_config();
    c.prepare();
    TGlobal g;
    EXPECT_EQ(g.AdapterIndex, -1);
    EXPECT_EQ(g.SnapLen, 65535);
    EXPECT_EQ(g.Flags, 1);
    EXPECT_EQ(g.ReadTimeout, 1);
    EXPECT_TRUE(g.ThreadSafe);
    EXPECT_EQ(g.WindowState, 0);
    EXPECT_EQ(g.Left, 50);
    EXPECT_EQ(g.Top, 50);
    EXPECT_EQ(g.Width, screen().width() - 100);
    EXPECT_EQ(g.Height, screen().height() - 100);
    EXPECT_EQ(g.ListViewHeight, 300);
    EXPECT_EQ(g.ActiveListViewIndex, 0);
    EXPECT_EQ(g.OpenType, 0);
    EXPECT_FALSE(g.DontShowJustOne);
    EXPECT_FALSE(g.ViewHexa);
    EXPECT_TRUE(g.FilterList.empty());
    EXPECT_TRUE(g.Host.empty());
    EXPECT_TRUE(g.Password.empty());
    EXPECT_EQ(g.TCPDataOffset, 0);
    EXPECT_EQ(g.UDPDataOffset, 0);
  }
  // The unreadable file was neither replaced nor reported.
  EXPECT_TRUE(std::filesystem::is_directory(path()));
}

TEST_F(GlobalsTest, ValuesAsTheyStandInTheFile) {
  struct Case {
    const char* lines;  // section and key
    std::function<int(const TGlobal&)> field;
    int expected;
  };
  const std::vector<Case> cases = {
      {"[Sniffer]\nSnapLen=1500", [](const TGlobal& g) { return g.SnapLen; }, 1500},
      {"[Sniffer]\nSnapLen=abc", [](const TGlobal& g) { return g.SnapLen; }, 65535},
      {"[Sniffer]\nSnapLen=12x", [](const TGlobal& g) { return g.SnapLen; }, 65535},
      {"[Sniffer]\nFlags=", [](const TGlobal& g) { return g.Flags; }, 1},
      {"[sniffer]\nflags=0", [](const TGlobal& g) { return g.Flags; }, 0},
      {"[AdapterCapture]\nAdapterIndex=3", [](const TGlobal& g) { return g.AdapterIndex; }, 3},
      {"[AdapterCapture]\nAdapterIndex=-7", [](const TGlobal& g) { return g.AdapterIndex; }, -7},
      {"[Sniffer]\nThreadSafe=0", [](const TGlobal& g) { return int(g.ThreadSafe); }, 0},
      {"[Sniffer]\nThreadSafe=5", [](const TGlobal& g) { return int(g.ThreadSafe); }, 1},
      {"[Sniffer]\nThreadSafe=no", [](const TGlobal& g) { return int(g.ThreadSafe); }, 1},
      {"[RemoteCapture]\nDontShowJustOne=-1",
       [](const TGlobal& g) { return int(g.DontShowJustOne); }, 1},
      {"[RemoteCapture]\nDontShowJustOne=yes",
       [](const TGlobal& g) { return int(g.DontShowJustOne); }, 0},
      {"[Option]\nViewHexa=1", [](const TGlobal& g) { return int(g.ViewHexa); }, 1},
      {"[Option]\nOpenType=2", [](const TGlobal& g) { return g.OpenType; }, 2},
      {"[Option]\nUDPDataOffset=14", [](const TGlobal& g) { return g.UDPDataOffset; }, 14},
      {"[Coordination]\nWindowState=1\nLeft=-20", [](const TGlobal& g) { return g.Left; }, -20},
      {"[Coordination]\nHeight=oops", [](const TGlobal& g) { return g.Height; },
       screen().height() - 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    write_config(std::string(c.lines) + "\n");
    TGlobal g;
    EXPECT_EQ(c.field(g), c.expected);
  }
}

TEST_F(GlobalsTest, MaximizedWindowStateResetsThePlacement) {
  write_config(
      "[Coordination]\r\nWindowState=2\r\nLeft=300\r\nTop=400\r\nWidth=10\r\nHeight=20\r\n"
      "ListViewHeight=123\r\n");
  {
    TGlobal g;
    EXPECT_EQ(g.WindowState, 2);
    EXPECT_EQ(g.Left, 50);
    EXPECT_EQ(g.Top, 50);
    EXPECT_EQ(g.Width, screen().width() - 100);
    EXPECT_EQ(g.Height, screen().height() - 100);
    EXPECT_EQ(g.ListViewHeight, 123);  // read as usual
    g.Save();
  }
  plat::IniFile ini(path());
  EXPECT_EQ(ini.ReadString("Coordination", "WindowState"), "2");
  EXPECT_EQ(ini.ReadString("Coordination", "Left"), "50");
  EXPECT_EQ(ini.ReadString("Coordination", "Top"), "50");
  EXPECT_EQ(ini.ReadInteger("Coordination", "Width", 0), screen().width() - 100);
  EXPECT_EQ(ini.ReadInteger("Coordination", "Height", 0), screen().height() - 100);

  // Any other state keeps the stored placement.
  write_config("[Coordination]\r\nWindowState=1\r\nLeft=300\r\nTop=400\r\nWidth=10\r\nHeight=20\r\n");
  TGlobal g;
  EXPECT_EQ(g.Left, 300);
  EXPECT_EQ(g.Top, 400);
  EXPECT_EQ(g.Width, 10);
  EXPECT_EQ(g.Height, 20);
}

TEST_F(GlobalsTest, SaveWritesEveryKeyAndLoadReadsItBack) {
  {
    TGlobal g;
    g.WindowState = 1;
    g.Left = 11;
    g.Top = 12;
    g.Width = 640;
    g.Height = 480;
    g.ListViewHeight = 222;
    g.ActiveListViewIndex = 3;
    g.OpenType = 2;
    g.AdapterIndex = 4;
    g.Host = "capture-host";
    g.UserName = "用户";
    g.DontShowJustOne = true;
    g.FileName = "/tmp/抓包 1.pcap";
    g.Filter = "tcp port 23 and host 127.0.0.1";
    g.Flags = 0;
    g.ReadTimeout = 250;
    g.SnapLen = 96;
    g.ThreadSafe = false;
    g.ViewHexa = true;
    g.FilterList = {"udp", "tcp port 80"};
    g.TCPDataOffset = 5;
    g.UDPDataOffset = 6;
    g.Save();
  }
  const std::string bytes = read_config();
  plat::IniFile ini(path());
  const std::vector<std::pair<std::string, std::vector<std::string>>> layout = {
      {"Coordination",
       {"WindowState", "Left", "Top", "Width", "Height", "ListViewHeight", "ActiveListViewIndex"}},
      {"Option", {"OpenType", "ViewHexa", "FilterList", "TCPDataOffset", "UDPDataOffset"}},
      {"AdapterCapture", {"AdapterIndex"}},
      {"RemoteCapture", {"Host", "UserName", "Password", "DontShowJustOne"}},
      {"FileCapture", {"FileName"}},
      {"Sniffer", {"Filter", "Flags", "ReadTimeout", "SnapLen", "ThreadSafe"}},
  };
  std::vector<std::string> sections;
  for (const auto& [section, keys] : layout) {
    sections.push_back(section);
    EXPECT_EQ(ini.ReadSection(section), keys) << section;
  }
  EXPECT_EQ(ini.ReadSections(), sections);
  EXPECT_EQ(ini.ReadString("RemoteCapture", "DontShowJustOne"), "1");
  EXPECT_EQ(ini.ReadString("Sniffer", "ThreadSafe"), "0");
  EXPECT_EQ(ini.ReadString("Option", "ViewHexa"), "1");
  EXPECT_EQ(ini.ReadString("Option", "FilterList"), "udp,\"tcp port 80\"");
  // Text is GBK on disk.
  EXPECT_NE(bytes.find("UserName=\xD3\xC3\xBB\xA7"), std::string::npos);

  TGlobal g;
  EXPECT_EQ(g.WindowState, 1);
  EXPECT_EQ(g.Left, 11);
  EXPECT_EQ(g.Top, 12);
  EXPECT_EQ(g.Width, 640);
  EXPECT_EQ(g.Height, 480);
  EXPECT_EQ(g.ListViewHeight, 222);
  EXPECT_EQ(g.ActiveListViewIndex, 3);
  EXPECT_EQ(g.OpenType, 2);
  EXPECT_EQ(g.AdapterIndex, 4);
  EXPECT_EQ(g.Host, "capture-host");
  EXPECT_EQ(g.UserName, "用户");
  EXPECT_TRUE(g.DontShowJustOne);
  EXPECT_EQ(g.FileName, "/tmp/抓包 1.pcap");
  EXPECT_EQ(g.Filter, "tcp port 23 and host 127.0.0.1");
  EXPECT_EQ(g.Flags, 0);
  EXPECT_EQ(g.ReadTimeout, 250);
  EXPECT_EQ(g.SnapLen, 96);
  EXPECT_FALSE(g.ThreadSafe);
  EXPECT_TRUE(g.ViewHexa);
  EXPECT_EQ(g.FilterList, (std::vector<std::string>{"udp", "tcp port 80"}));
  EXPECT_EQ(g.TCPDataOffset, 5);
  EXPECT_EQ(g.UDPDataOffset, 6);
}

TEST_F(GlobalsTest, FilterHistorySurvivesSaveAndLoad) {
  const std::vector<std::vector<std::string>> lists = {
      {"host 10.0.0.1,port 53", "tcp[13] == \"x\"", "port 80 or port 443", "plain"},
      {"\"", "\"\"", ",", " ", "a,b \"c\""},
      {"", "middle", ""},
      {""},
      {"", ""},
      {},
      {"过滤 器", "tab\there"},
  };
  for (const auto& list : lists) {
    SCOPED_TRACE(comma_text(list));
    {
      TGlobal g;
      g.FilterList = list;
      g.Save();
    }
    TGlobal g;
    EXPECT_EQ(g.FilterList, list);
  }
}

TEST(CommaText, TextsWrittenByHandOrOlderFiles) {
  using L = std::vector<std::string>;
  struct Case {
    std::string text;
    L list;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"   ", {}},
      {"\"\"", {""}},
      {"a,b", {"a", "b"}},
      {"a b", {"a", "b"}},          // a blank outside quotes separates
      {" a , b ", {"a", "b"}},      // blanks around a comma do not
      {"a,,b", {"a", "", "b"}},
      {",a", {"", "a"}},
      {"a,", {"a", ""}},
      {"\"a,b\",c", {"a,b", "c"}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"\"a\"b", {"a", "b"}},       // text after a closing quote starts an entry
      {"\"unclosed, rest", {"unclosed, rest"}},
      {std::string("a,b\0c", 5), {"a", "b"}},  // the text ends at a NUL
      {"x\ty", {"x", "y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_comma_text(c.text), c.list);
  }
  EXPECT_EQ(comma_text({"a", "b c", "d\"e", "", "f,g"}), "a,\"b c\",\"d\"\"e\",,\"f,g\"");
  EXPECT_EQ(comma_text({""}), "\"\"");
  EXPECT_EQ(comma_text({}), "");
}

TEST_F(GlobalsTest, OtherSectionsKeptByteForByte) {
  // LF line ends, comments, odd spacing and GBK text in the window's sections.
  const std::string before =
      "; settings\n[Com1]\nBaudRate = 9600 \nCaption=\xD6\xD0\xCE\xC4\n\n[Display]\nFont=Courier\n";
  const std::string sniffer = "[Sniffer]\nFilter=old\nExtra=kept\n";
  const std::string after_sniffer = "[Record]\n  Path=/tmp/rec\n;end\n";
  write_config(before + sniffer + after_sniffer);
  {
    TGlobal g;
    EXPECT_EQ(g.Filter, "old");
    g.Filter = "udp";
    g.Save();
  }
  const std::string bytes = read_config();
  EXPECT_EQ(bytes.substr(0, before.size()), before);
  EXPECT_NE(bytes.find("[Sniffer]\nFilter=udp\nExtra=kept\n"), std::string::npos);
  EXPECT_NE(bytes.find(after_sniffer), std::string::npos);
  EXPECT_EQ(bytes.find('\r'), std::string::npos);
}

TEST_F(GlobalsTest, PasswordNeverReachesTheDisk) {
  {
    TGlobal g;
    g.Host = "remote";
    g.UserName = "admin";
    g.Password = "s3cret-pw";
    g.Save();
    EXPECT_EQ(read_config().find("s3cret"), std::string::npos);
    plat::IniFile ini(path());
    EXPECT_TRUE(ini.ValueExists("RemoteCapture", "Password"));
    EXPECT_EQ(ini.ReadString("RemoteCapture", "Password", "missing"), "");
    // Dialogs reload before they are shown: the session keeps its password.
    g.Load();
    EXPECT_EQ(g.Password, "s3cret-pw");
    EXPECT_EQ(g.UserName, "admin");
  }
  EXPECT_EQ(read_config().find("s3cret"), std::string::npos);  // nor when destroyed
  TGlobal fresh;
  EXPECT_EQ(fresh.Password, "");

  // An older file's password is read, then blanked by the next save.
  write_config("[RemoteCapture]\r\nHost=h\r\nPassword=old-pw\r\n[Com1]\r\nPort=1\r\n");
  {
    TGlobal g;
    EXPECT_EQ(g.Password, "old-pw");
    g.Save();
    EXPECT_EQ(read_config().find("old-pw"), std::string::npos);
    EXPECT_EQ(g.Password, "old-pw");
  }
}

TEST_F(GlobalsTest, CreateGlobalMakesOneInstanceFromTheFile) {
  write_config("[Sniffer]\r\nSnapLen=2048\r\n");
  TGlobal* first = CreateGlobal();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Global, first);
  EXPECT_EQ(CreateGlobal(), first);
  EXPECT_EQ(Global->SnapLen, 2048);
  EXPECT_EQ(Global->IniFileName(), path());
}

}  // namespace
