// The window's settings: the window sections of config.ini, the lists of
// config.bin, and the set-up dialog.
#include <cerrno>
#include <filesystem>

#include "commwin/mainfrm.h"
#include "commwin/setup_dialog.h"
#include "commwin/str_convert.h"
#include "commwin/window_settings.h"
#include "platform/base/exception.h"
#include "platform/files/atomic_file.h"
#include "platform/files/errors.h"
#include "platform/files/ini.h"
#include "platform/text/gbk.h"
#include "platform/text/gbk_qt.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/ext_ctrls.h"
#include "platform/ui/menus.h"
#include "platform/ui/std_ctrls.h"
#include "platform/ui/timer.h"

namespace commwin {

QString Tmainfm::NewLineStr;
bool Tmainfm::TerminalCrToCrLf = false;
bool Tmainfm::LoadingConfig = false;

namespace {

using plat::U;

std::string S(const QString& s) { return s.toStdString(); }

QString read_text(const plat::IniFile& ini, const char* section, const char* key,
                  const char* def) {
  return QString::fromStdString(ini.ReadString(section, key, def));
}

// A newline byte as stored: 0..255, else the default.
uint8_t read_byte(const plat::IniFile& ini, const char* key, uint8_t def) {
  const int v = ini.ReadInteger("NextLine", key, def);
  return v >= 0 && v <= 255 ? uint8_t(v) : def;
}

QStringList items_of(const plat::ComboBox* box) { return box->Items()->List(); }

void append_items(plat::ComboBox* box, const QStringList& items) {
  const QString text = box->Text();
  box->Items()->AddStrings(items);
  box->SetText(text);
}

[[noreturn]] void unreadable(const std::string& path, int err) {
  throw plat::EInOutError(path + ": " + plat::system_message_text(err), err);
}

}  // namespace

void Tmainfm::UpdateNewLineStr() {
  if (NewLineChar0 == 13 && NewLineChar1 == 0) NewLineStr = QStringLiteral("\r");
  else if (NewLineChar0 == 10 && NewLineChar1 == 0) NewLineStr = QStringLiteral("\n");
  else if (NewLineChar0 == 13 && NewLineChar1 == 10) NewLineStr = QStringLiteral("\r\n");
  else if (NewLineChar0 == 10 && NewLineChar1 == 13) NewLineStr = QStringLiteral("\n\r");
}

// ---------------------------------------------------------------------------
// config.bin

void Tmainfm::SaveConfigBin() {
  ConfigBinLists lists;
  for (const QString& s : lbCmdRec->Items()->List()) lists.records.push_back(plat::qstring_to_gbk(s));
  for (const QString& s : lbNormalCmd->Items()->List())
    lists.favourites.push_back(plat::qstring_to_gbk(s));
  plat::MenuItem* root = ppmHisCmd->Items();
  for (int i = 0; i < root->Count(); ++i)
    lists.history.push_back(plat::qstring_to_gbk(root->Items(i)->Hint()));
  int err = 0;
  const std::string path = ConfigBinPath();
  if (!plat::atomic_write_file(path, EncodeConfigBin(lists), &err))
    plat::ShowMessage(QString::fromStdString(path + ": " + plat::system_message_text(err)));
}

void Tmainfm::LoadConfigBin() {
  const std::string path = ConfigBinPath();
  std::string bytes;
  int err = 0;
  if (!plat::read_file(path, bytes, &err)) {
    if (err == plat::platform_error_from_errno(ENOENT)) return;  // no lists yet
    unreadable(path, err);
  }
  const ConfigBinLists lists = DecodeConfigBin(bytes);
  for (const std::string& s : lists.records)
    if (!s.empty()) lbCmdRec->Items()->Add(plat::gbk_to_qstring(s));
  for (const std::string& s : lists.favourites)
    if (!s.empty()) lbNormalCmd->Items()->Add(plat::gbk_to_qstring(s));
  for (const std::string& s : lists.history) AppendHistoryCmd(plat::gbk_decode(s));
}

// ---------------------------------------------------------------------------
// config.ini

void Tmainfm::LoadConfig() {
  // Cleared however the loading ends, so that later windows still save.
  LoadingConfig = true;
  struct Done {
    ~Done() { LoadingConfig = false; }
  } done;

  LoadConfigBin();

  plat::IniFile ini;
  const std::string path = ConfigIniPath();
  int err = 0;
  if (!ini.Load(path, &err)) unreadable(path, err);

  NewLineChar0 = read_byte(ini, "char0", 13);
  NewLineChar1 = read_byte(ini, "char1", 10);
  ShowLeftToolSetting = ini.ReadBool("APPLICATION", "ShowLeftToolOnCreate", false);
  TerminalCrToCrLf = ini.ReadBool("APPLICATION", "0DTo0D0A", false);

  cbComnum->SetText(read_text(ini, "COM1", "comnum", "COM1"));
  cbComBaud->SetText(read_text(ini, "COM1", "buad", "9600"));
  cbComparity->SetText(read_text(ini, "COM1", "parity", "无"));
  // "自动换行" first: "显示时间" checks it and holds it.
  cbAutoNewLine->SetChecked(ini.ReadBool("COM1", "AutoNewLine", false));
  cbDispTime->SetChecked(ini.ReadBool("COM1", "DispTime", false));
  cbDispSend->SetChecked(ini.ReadBool("COM1", "DispSend", false));
  tbDispDelay1->SetPosition(ini.ReadInteger("COM1", "DispDelay", 200));
  tmNextLine1->SetInterval(tbDispDelay1->Position());

  TftpRootDir = read_text(ini, "TFtpSrv", "RootDir", "C:\\");
  TftpDispTitleProgress = ini.ReadBool("TFtpSrv", "DispTitleProgress", false);
  ShowTftpSettings();

  UpdateNewLineStr();

  struct ListKey {
    const char* section;
    const char* prefix;
    plat::ComboBox* box;
  };
  const ListKey lists[] = {
      {"SktCltIP", "ip", combSktCltIP},       {"SktCltPort", "port", combSktCltPort},
      {"SktSrvPort", "port", combSktSrvPort}, {"UdpCltIP", "ip", combUdpCltIP},
      {"UdpCltPort", "port", combUdpCltPort}, {"UdpSrvPort", "port", combUdpSrvPort},
      {"TelnetCltIP", "ip", combTelnetCltIP}, {"TelnetCltPort", "port", combTelnetCltPort},
      {"PingIP", "ip", combPingIP},
  };
  for (const ListKey& l : lists) append_items(l.box, ReadIniList(ini, l.section, l.prefix));

  combSktCltIP->SetText(read_text(ini, "SocketClient", "IP", "192.168.1.1"));
  combSktCltPort->SetText(read_text(ini, "SocketClient", "Port", "60000"));
  combSktSrvIP->SetText(read_text(ini, "SocketServer", "IP", "127.0.0.1"));
  combSktSrvPort->SetText(read_text(ini, "SocketServer", "Port", "60000"));
  combUdpCltIP->SetText(read_text(ini, "UdpClient", "IP", "192.168.1.1"));
  combUdpCltPort->SetText(read_text(ini, "UdpClient", "Port", "60000"));
  combUdpSrvIP->SetText(read_text(ini, "UdpServer", "IP", "127.0.0.1"));
  combUdpSrvPort->SetText(read_text(ini, "UdpServer", "Port", "60000"));
  combTelnetCltIP->SetText(read_text(ini, "TelnetClient", "IP", "192.168.1.1"));
  combTelnetCltPort->SetText(read_text(ini, "TelnetClient", "Port", "23"));
  combPingIP->SetText(read_text(ini, "PingIP", "IP", "192.168.1.1"));

  // The terminal's command menu, slot by slot up to the first empty one.
  CmdMenuItems.fill(QString());
  for (int i = 0; i < int(CmdMenuItems.size()); ++i) {
    const std::string v = ini.ReadString("CmdMenuItem", "item" + std::to_string(i));
    if (v.empty()) break;
    CmdMenuItems[size_t(i)] = QString::fromStdString(v);
  }
  settings_loaded_ = true;
}

void Tmainfm::SaveConfig(const QString& mode) {
  // A window whose settings could not be loaded never writes its defaults
  // over them.
  if (LoadingConfig || !settings_loaded_) return;
  plat::IniFile ini;
  const std::string path = ConfigIniPath();
  int err = 0;
  if (!ini.Load(path, &err)) {
    plat::ShowMessage(QString::fromStdString(path + ": " + plat::system_message_text(err)));
    return;
  }
  ini.WriteInteger("NextLine", "char0", NewLineChar0);
  ini.WriteInteger("NextLine", "char1", NewLineChar1);
  ini.WriteBool("APPLICATION", "ShowLeftToolOnCreate", ShowLeftToolSetting);
  ini.WriteBool("APPLICATION", "0DTo0D0A", TerminalCrToCrLf);

  auto pair = [&](const char* section, plat::ComboBox* ip, plat::ComboBox* port) {
    ini.WriteString(section, "IP", S(ip->Text()));
    // A port that was refused as not valid is not kept.
    if (PortTextValid(port)) ini.WriteString(section, "Port", S(port->Text()));
  };
  if (mode == U("串口通讯")) {
    if (IsValidNumber(cbComnum->Text(), kComPortField))
      ini.WriteString("COM1", "comnum", S(cbComnum->Text()));
    if (IsValidNumber(cbComBaud->Text(), kBaudField))
      ini.WriteString("COM1", "buad", S(cbComBaud->Text()));
    ini.WriteString("COM1", "parity", S(cbComparity->Text()));
    ini.WriteBool("COM1", "HexRecv", DispMode() == dmHex);
    ini.WriteBool("COM1", "DispTime", cbDispTime->Checked());
    ini.WriteBool("COM1", "AutoNewLine", cbAutoNewLine->Checked());
    ini.WriteBool("COM1", "DispSend", cbDispSend->Checked());
    ini.WriteInteger("COM1", "DispDelay", tbDispDelay1->Position());
  } else if (mode == U("Socket客户端")) {
    pair("SocketClient", combSktCltIP, combSktCltPort);
    WriteIniList(ini, "SktCltIP", "ip", items_of(combSktCltIP));
    WriteIniList(ini, "SktCltPort", "port", items_of(combSktCltPort));
  } else if (mode == U("Socket服务器")) {
    pair("SocketServer", combSktSrvIP, combSktSrvPort);
    WriteIniList(ini, "SktSrvIP", "ip", items_of(combSktSrvIP));
    WriteIniList(ini, "SktSrvPort", "port", items_of(combSktSrvPort));
  } else if (mode == U("UDP客户端")) {
    pair("UdpClient", combUdpCltIP, combUdpCltPort);
    WriteIniList(ini, "UdpCltIP", "ip", items_of(combUdpCltIP));
    WriteIniList(ini, "UdpCltPort", "port", items_of(combUdpCltPort));
  } else if (mode == U("UDP服务器")) {
    pair("UdpServer", combUdpSrvIP, combUdpSrvPort);
    WriteIniList(ini, "UdpSrvIP", "ip", items_of(combUdpSrvIP));
    WriteIniList(ini, "UdpSrvPort", "port", items_of(combUdpSrvPort));
  } else if (mode == U("Telnet客户端")) {
    pair("TelnetClient", combTelnetCltIP, combTelnetCltPort);
    WriteIniList(ini, "TelnetCltIP", "ip", items_of(combTelnetCltIP));
    WriteIniList(ini, "TelnetCltPort", "port", items_of(combTelnetCltPort));
  } else if (mode == U("Ping")) {
    ini.WriteString("PingIP", "IP", S(combPingIP->Text()));
    WriteIniList(ini, "PingIP", "ip", items_of(combPingIP));
  } else if (mode == U("TFTP服务器")) {
    ini.WriteString("TFtpSrv", "RootDir", S(TftpRootDir));
    ini.WriteBool("TFtpSrv", "DispTitleProgress", TftpDispTitleProgress);
  }
  for (int i = 0; i < int(CmdMenuItems.size()); ++i)
    ini.WriteString("CmdMenuItem", "item" + std::to_string(i), S(CmdMenuItems[size_t(i)]));
  if (!ini.UpdateFile(&err))
    plat::ShowMessage(QString::fromStdString(path + ": " + plat::system_message_text(err)));
  SaveConfigBin();
  UpdateNewLineStr();
}

// ---------------------------------------------------------------------------
// Set-up dialog

void Tmainfm::cxBtnSetupClick() {
  TfmSetup dialog(nullptr);
  dialog.Execute(this);
}

}  // namespace commwin
