// The window's settings: config.ini and config.bin through real windows, the
// list file's reader on truncated data, and the set-up dialog.
#include <QFile>
#include <fstream>

#include "commwin/setup_dialog.h"
#include "commwin/window_settings.h"
#include "platform/files/ini.h"
#include "platform/text/gbk.h"
#include "platform/ui/ext_ctrls.h"
#include "platform/ui/menus.h"
#include "platform/ui/std_ctrls.h"
#include "platform/ui/timer.h"
#include "tests/commwin/window_fixture.h"

namespace {

using namespace wintest;
using commwin::ConfigBinLists;
using commwin::Tmainfm;

std::string read_all(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void write_all(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
}

QStringList Items(plat::ComboBox* b) { return b->Items()->List(); }

QStringList History(Tmainfm* w) {
  QStringList out;
  plat::MenuItem* root = w->ppmHisCmd->Items();
  for (int i = 0; i < root->Count(); ++i) out << root->Items(i)->Hint();
  return out;
}

class SettingsTest : public WindowFixture {
 protected:
  void TearDown() override {
    Tmainfm::NewLineChar0 = 13;
    Tmainfm::NewLineChar1 = 10;
    Tmainfm::ShowLeftToolSetting = false;
    Tmainfm::TerminalCrToCrLf = false;
    remove_settings();
    WindowFixture::TearDown();
  }
};

// ---- config.bin ----

TEST(ConfigBin, RoundTripAndTruncatedData) {
  const ConfigBinLists lists{{"[S]one", "[H]41 42"}, {"[T]\\r\\n", "[S]\xD6\xD0"}, {"[S]a", "[S]b"}};
  const std::string bytes = commwin::EncodeConfigBin(lists);
  EXPECT_EQ(bytes.substr(0, 14), std::string("\x02\0\0\0\x06\0\0\0[S]one", 14));
  const ConfigBinLists back = commwin::DecodeConfigBin(bytes);
  EXPECT_EQ(back.records, lists.records);
  EXPECT_EQ(back.favourites, lists.favourites);
  EXPECT_EQ(back.history, lists.history);

  // Cut anywhere: every list keeps a prefix of its entries, and a list is
  // only read after the one before it was whole.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    const ConfigBinLists r = commwin::DecodeConfigBin(std::string_view(bytes).substr(0, cut));
    ASSERT_LE(r.records.size(), 2u);
    for (size_t i = 0; i < r.records.size(); ++i) EXPECT_EQ(r.records[i], lists.records[i]);
    for (size_t i = 0; i < r.favourites.size(); ++i) EXPECT_EQ(r.favourites[i], lists.favourites[i]);
    for (size_t i = 0; i < r.history.size(); ++i) EXPECT_EQ(r.history[i], lists.history[i]);
    if (!r.favourites.empty()) {
      EXPECT_EQ(r.records.size(), 2u);
    }
    if (!r.history.empty()) {
      EXPECT_EQ(r.favourites.size(), 2u);
    }
    EXPECT_LT(r.records.size() + r.favourites.size() + r.history.size(), 6u);
  }

  struct Case {
    const char* name;
    std::string bytes;
    size_t records, favourites, history;
  };
  const std::string rec1("\x01\0\0\0\x01\0\0\0A", 9);
  const Case cases[] = {
      {"empty file", "", 0, 0, 0},
      {"zero length ends", rec1 + std::string("\x02\0\0\0\x01\0\0\0B\0\0\0\0", 13), 1, 1, 0},
      {"negative length ends", rec1 + std::string("\x01\0\0\0\xFF\xFF\xFF\xFF", 8), 1, 0, 0},
      {"length past the end", rec1 + std::string("\x01\0\0\0\x00\x00\x00\x40xy", 10), 1, 0, 0},
      {"huge count, file ends", std::string("\xFF\xFF\xFF\x7F\x01\0\0\0Z", 9), 1, 0, 0},
      {"negative count is empty", std::string("\xFF\xFF\xFF\xFF", 4) + rec1 + rec1, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ConfigBinLists r = commwin::DecodeConfigBin(c.bytes);
    EXPECT_EQ(r.records.size(), c.records);
    EXPECT_EQ(r.favourites.size(), c.favourites);
    EXPECT_EQ(r.history.size(), c.history);
  }
}

TEST_F(SettingsTest, ListsRoundTripThroughConfigBin) {
  {
    WindowHolder w;
    for (const char* r : {"[S]rec-1", "[H]0D 0A", "[S]中文"}) w->lbCmdRec->Items()->Add(U(r));
    w->lbNormalCmd->Items()->Add(U("[T]fav\\r"));
    for (const char* h : {"[S]C", "[S]B", "[S]A"}) w->AddHistoryCmd(h);
    ASSERT_EQ(History(w.window), (QStringList{U("[S]A"), U("[S]B"), U("[S]C")}));
    w.Close();
  }
  ASSERT_TRUE(std::filesystem::exists(config_bin()));
  EXPECT_NE(read_all(config_bin()).find("[S]\xD6\xD0\xCE\xC4"), std::string::npos);
  WindowHolder w;
  EXPECT_EQ(w->lbCmdRec->Items()->List(), (QStringList{U("[S]rec-1"), U("[H]0D 0A"), U("[S]中文")}));
  EXPECT_EQ(w->lbNormalCmd->Items()->List(), QStringList{U("[T]fav\\r")});
  EXPECT_EQ(History(w.window), (QStringList{U("[S]A"), U("[S]B"), U("[S]C")}));
}

TEST_F(SettingsTest, TruncatedConfigBinLoadsWhatIsWhole) {
  // Records A and B, favourites F1 and (cut inside) F2, history H.
  const ConfigBinLists lists{{"[S]A", "[S]B"}, {"[S]F1", "[S]F2"}, {"[S]H"}};
  const std::string bytes = commwin::EncodeConfigBin(lists);
  const size_t cut = bytes.find("[S]F2") + 2;
  write_all(config_bin(), bytes.substr(0, cut));
  WindowHolder w;
  ASSERT_FALSE(w->CreationFailed());
  EXPECT_EQ(w->lbCmdRec->Items()->List(), (QStringList{U("[S]A"), U("[S]B")}));
  EXPECT_EQ(w->lbNormalCmd->Items()->List(), QStringList{U("[S]F1")});
  EXPECT_TRUE(History(w.window).isEmpty());
  // Duplicates and more than 20 history entries: the rules of the menu hold.
  w.Close();
  ConfigBinLists many;
  for (int i = 0; i < 25; ++i) many.history.push_back("[S]h" + std::to_string(i % 22));
  write_all(config_bin(), commwin::EncodeConfigBin(many));
  WindowHolder w2;
  const QStringList h = History(w2.window);
  ASSERT_EQ(h.size(), 20);
  EXPECT_EQ(h.first(), U("[S]h0"));
  EXPECT_EQ(h.last(), U("[S]h19"));
}

// ---- config.ini ----

TEST_F(SettingsTest, FreshFolderGivesTheDesignedValues) {
  WindowHolder w;
  EXPECT_EQ(w->cbComnum->Text(), U("COM1"));
  EXPECT_EQ(w->cbComBaud->Text(), U("9600"));
  EXPECT_EQ(w->cbComparity->Text(), U("无"));
  EXPECT_EQ(w->combTelnetCltPort->Text(), U("23"));
  for (plat::ComboBox* b : {w->combSktCltIP, w->combUdpCltIP, w->combTelnetCltIP, w->combPingIP})
    EXPECT_EQ(b->Text(), U("192.168.1.1")) << b->Name;
  for (plat::ComboBox* b : {w->combSktSrvIP, w->combUdpSrvIP}) {
    EXPECT_EQ(b->Text(), U("127.0.0.1"));
    EXPECT_EQ(b->Items()->Get(0), U("127.0.0.1"));
  }
  for (plat::ComboBox* b : {w->combSktCltPort, w->combSktSrvPort, w->combUdpCltPort,
                            w->combUdpSrvPort})
    EXPECT_EQ(b->Text(), U("60000")) << b->Name;
  EXPECT_EQ(w->tbDispDelay1->Position(), 200);
  EXPECT_EQ(w->tmNextLine1->Interval(), 200);
  EXPECT_EQ(Tmainfm::NewLineChar0, 13);
  EXPECT_EQ(Tmainfm::NewLineChar1, 10);
  EXPECT_EQ(Tmainfm::NewLineStr, U("\r\n"));
}

TEST_F(SettingsTest, EachModeWritesItsOwnSectionsAndTheyComeBack) {
  {
    WindowHolder w;
    w->cbComBaud->SetText(U("115200"));
    w->cbComparity->SetText(U("偶"));
    w->cbComnum->SetText(U("COM5"));
    w->cbDispSend->SetChecked(true);
    w->cbDispTime->SetChecked(true);
    w->tbDispDelay1->SetPosition(80);
    w->cxCombDispMode->SetItemIndex(commwin::dmHex);
    SwitchMode(w.window, "Socket客户端");
    // Leaving the serial mode wrote [COM1].
    plat::IniFile ini(config_ini());
    EXPECT_EQ(ini.ReadString("COM1", "buad"), "115200");
    EXPECT_EQ(ini.ReadString("COM1", "HexRecv"), "1");
    EXPECT_FALSE(ini.SectionExists("SocketClient"));
    w->combSktCltIP->SetText(U("10.0.0.9"));
    w->combSktCltIPExit(w->combSktCltIP);
    w->combSktCltPort->SetText(U("7000"));
    w->combSktCltIPExit(w->combSktCltPort);
    w->combTelnetCltPort->SetText(U("2323"));  // not its mode: not saved
    SwitchMode(w.window, "Telnet客户端");
    plat::IniFile ini2(config_ini());
    EXPECT_EQ(ini2.ReadString("SocketClient", "IP"), "10.0.0.9");
    EXPECT_EQ(ini2.ReadString("SktCltPort", "port0"), "7000");
    EXPECT_EQ(ini2.ReadString("COM1", "buad"), "115200");
    EXPECT_FALSE(ini2.SectionExists("TelnetClient"));
    w->combTelnetCltIP->SetText(U("192.168.9.9"));
    w.Close();  // closing in Telnet mode writes [TelnetClient]
  }
  plat::IniFile ini(config_ini());
  EXPECT_EQ(ini.ReadString("TelnetClient", "Port"), "2323");
  EXPECT_EQ(ini.ReadString("NextLine", "char0"), "13");
  EXPECT_EQ(ini.ReadString("APPLICATION", "0DTo0D0A"), "0");
  EXPECT_TRUE(ini.ValueExists("CmdMenuItem", "item11"));
  WindowHolder w;
  EXPECT_EQ(w->cbComnum->Text(), U("COM5"));
  EXPECT_EQ(w->cbComBaud->Text(), U("115200"));
  EXPECT_EQ(w->cbComparity->Text(), U("偶"));
  EXPECT_TRUE(w->cbDispSend->Checked());
  EXPECT_TRUE(w->cbDispTime->Checked());
  EXPECT_TRUE(w->cbAutoNewLine->Checked());
  EXPECT_FALSE(w->cbAutoNewLine->Enabled());
  EXPECT_EQ(w->tbDispDelay1->Position(), 80);
  EXPECT_EQ(w->tmNextLine1->Interval(), 80);
  EXPECT_EQ(w->tmNextLine2->Interval(), 80);
  EXPECT_EQ(w->combSktCltIP->Text(), U("10.0.0.9"));
  EXPECT_EQ(Items(w->combSktCltIP), QStringList{U("10.0.0.9")});
  EXPECT_EQ(Items(w->combSktCltPort), QStringList{U("7000")});
  EXPECT_EQ(w->combTelnetCltIP->Text(), U("192.168.9.9"));
  EXPECT_EQ(w->combTelnetCltPort->Text(), U("2323"));
  // The display mode is never read back.
  EXPECT_EQ(w->DispMode(), commwin::dmText);
}

TEST_F(SettingsTest, HandWrittenFileKeepsForeignSectionsAndReadsOddSpacing) {
  const std::string original =
      "; settings\r\n"
      "[Capture]\r\n"
      "Adapter = 3\r\n"
      "Filter=tcp port 80\r\n"
      "[COM1]\r\n"
      "  comnum =  COM9  \r\n"
      "BUAD=4800\r\n"
      "Unknown=kept\r\n"
      "[SktCltIP]\r\n"
      "ip0=1.1.1.1\r\n"
      "ip2=3.3.3.3\r\n"
      "[NextLine]\r\n"
      "char0=65\r\n"
      "char1=0\r\n"
      "[cmdmenuitem]\r\n"
      "item0=ls -l\r\n"
      "item1=\r\n"
      "item2=never read\r\n"
      "[PingIP]\r\n"
      "IP=8.8.8.8\r\n"
      "[TFtpSrv]\r\n"
      "RootDir=/srv/tftp\r\n"
      "DispTitleProgress=1\r\n";
  write_all(config_ini(), plat::gbk_encode(original));
  const QString newline_before = Tmainfm::NewLineStr;
  {
    WindowHolder w;
    EXPECT_EQ(w->cbComnum->Text(), U("COM9"));
    EXPECT_EQ(w->cbComBaud->Text(), U("4800"));
    EXPECT_EQ(Items(w->combSktCltIP), QStringList{U("1.1.1.1")});  // ip1 is missing
    EXPECT_EQ(w->combPingIP->Text(), U("8.8.8.8"));
    EXPECT_EQ(Tmainfm::NewLineChar0, 65);
    EXPECT_EQ(Tmainfm::NewLineChar1, 0);
    EXPECT_EQ(Tmainfm::NewLineStr, newline_before);  // 65/0 leaves it as it was
    EXPECT_EQ(w->CmdMenuItems[0], U("ls -l"));
    EXPECT_TRUE(w->CmdMenuItems[2].isEmpty());
    // The TFTP server's settings pass through its mode unchanged.
    SwitchMode(w.window, "TFTP服务器");
    SwitchMode(w.window, "串口通讯");
    w.Close();
  }
  const std::string after = plat::gbk_decode(read_all(config_ini()));
  // Foreign sections, comments and keys stay in place and as written.
  EXPECT_EQ(after.find("; settings\r\n[Capture]\r\nAdapter = 3\r\nFilter=tcp port 80\r\n[COM1]\r\n"),
            0u);
  EXPECT_NE(after.find("Unknown=kept\r\n"), std::string::npos);
  EXPECT_NE(after.find("ip2=3.3.3.3\r\n"), std::string::npos);
  plat::IniFile ini(config_ini());
  EXPECT_EQ(ini.ReadString("COM1", "comnum"), "COM9");
  EXPECT_EQ(ini.ReadString("COM1", "buad"), "4800");
  EXPECT_EQ(ini.ReadString("CmdMenuItem", "item0"), "ls -l");
  EXPECT_EQ(ini.ReadString("CmdMenuItem", "item2"), "");
  EXPECT_EQ(ini.ReadString("TFtpSrv", "RootDir"), "/srv/tftp");
  EXPECT_EQ(ini.ReadString("TFtpSrv", "DispTitleProgress"), "1");
  EXPECT_EQ(ini.ReadSections().size(), 8u);  // plus [APPLICATION]
}

TEST_F(SettingsTest, OutsideInputCannotAddLinesToTheFile) {
  {
    WindowHolder w;
    SwitchMode(w.window, "Socket客户端");
    w->combSktCltIP->Items()->Add(U("1.2.3.4\r\n[APPLICATION]\nShowLeftToolOnCreate=1") +
                                  QChar(0) + U("x"));
    w->combSktCltIP->Items()->Add(U("5.6.7.8\r\n[Capture]\r\nAdapter=9"));
    w->CmdMenuItems[0] = U("ls\r\n[NextLine]\r\nchar0=10");
    w.Close();
  }
  plat::IniFile ini(config_ini());
  EXPECT_FALSE(ini.ReadBool("APPLICATION", "ShowLeftToolOnCreate", false));
  EXPECT_FALSE(ini.SectionExists("Capture"));
  EXPECT_EQ(ini.ReadString("NextLine", "char0"), "13");
  EXPECT_EQ(ini.ReadString("SktCltIP", "ip0"), "1.2.3.4[APPLICATION]ShowLeftToolOnCreate=1x");
  EXPECT_EQ(ini.ReadString("SktCltIP", "ip1"), "5.6.7.8[Capture]Adapter=9");
  EXPECT_EQ(ini.ReadString("CmdMenuItem", "item0"), "ls[NextLine]char0=10");
  for (const std::string& s : ini.ReadSections())
    EXPECT_TRUE(s == "NextLine" || s == "APPLICATION" || s == "COM1" || s == "SocketClient" ||
                s == "SktCltIP" || s == "SktCltPort" || s == "CmdMenuItem")
        << s;
}

TEST_F(SettingsTest, FailedLoadingStillLetsLaterWindowsSave) {
  // A settings file that cannot be read makes the creation fail...
  std::filesystem::create_directory(config_ini());
  {
    WindowHolder broken;
    EXPECT_TRUE(broken->CreationFailed());
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages.back().indexOf(U("config.ini")), -1);
  }
  // ...and leaves no window believing that settings are being loaded.
  EXPECT_FALSE(Tmainfm::LoadingConfig);
  std::filesystem::remove(config_ini());
  WindowHolder w;
  ASSERT_FALSE(w->CreationFailed());
  w->cbComBaud->SetText(U("2400"));
  SwitchMode(w.window, "UDP客户端");
  EXPECT_EQ(plat::IniFile(config_ini()).ReadString("COM1", "buad"), "2400");
}

// ---- the set-up dialog ----

TEST_F(SettingsTest, SetupDialogEditsTheSharedSettings) {
  WindowHolder w;
  commwin::TfmSetup dialog(nullptr);
  EXPECT_EQ(dialog.Caption(), U("参数设置"));
  struct Case {
    uint8_t b0, b1;
    int item;
  };
  for (const Case c : {Case{13, 0, 0}, Case{10, 0, 1}, Case{13, 10, 2}, Case{10, 13, 3}}) {
    Tmainfm::NewLineChar0 = c.b0;
    Tmainfm::NewLineChar1 = c.b1;
    dialog.Open(w.window);
    EXPECT_EQ(dialog.cbNewLine->ItemIndex(), c.item);
  }
  EXPECT_FALSE(dialog.cbHexLineBytes->Enabled());
  EXPECT_FALSE(dialog.edtZmodemDir->Enabled());
  EXPECT_FALSE(dialog.cbSpaceAfterParse->Enabled());
  // A pair the box does not list leaves it at its item; "确定" then sets that
  // item's pair and saves.
  Tmainfm::NewLineChar0 = 65;
  Tmainfm::NewLineChar1 = 0;
  dialog.Open(w.window);
  EXPECT_EQ(dialog.cbNewLine->ItemIndex(), 3);
  dialog.cbCrToCrLf->SetChecked(true);
  dialog.btnOkClick();
  EXPECT_EQ(Tmainfm::NewLineChar0, 10);
  EXPECT_EQ(Tmainfm::NewLineChar1, 13);
  EXPECT_TRUE(Tmainfm::TerminalCrToCrLf);
  EXPECT_EQ(Tmainfm::NewLineStr, U("\n\r"));
  plat::IniFile ini(config_ini());
  EXPECT_EQ(ini.ReadString("NextLine", "char0"), "10");
  EXPECT_EQ(ini.ReadString("APPLICATION", "0DTo0D0A"), "1");
  EXPECT_EQ(ini.ReadString("COM1", "buad"), "9600");  // the window's mode went too
  // "取消" changes neither; the tool-panel box acts at once.
  dialog.Open(w.window);
  dialog.cbNewLine->SetItemIndex(0);
  dialog.cbCrToCrLf->SetChecked(false);
  dialog.cbShowLeftTool->SetChecked(true);
  EXPECT_TRUE(Tmainfm::ShowLeftToolSetting);
  dialog.btnCancelClick();
  EXPECT_EQ(Tmainfm::NewLineChar0, 10);
  EXPECT_TRUE(Tmainfm::TerminalCrToCrLf);
  EXPECT_TRUE(Tmainfm::ShowLeftToolSetting);
  EXPECT_EQ(dialog.TargetWindow(), w.window);
  w.Close();
  EXPECT_EQ(dialog.TargetWindow(), nullptr);
}

}  // namespace
