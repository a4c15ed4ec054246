#include "netsvc/globals.h"

#include <cstdint>
#include <utility>

#include "platform/files/app_dir.h"
#include "platform/files/ini.h"

namespace netsvc {
namespace {

constexpr const char* kCoordination = "Coordination";
constexpr const char* kOption = "Option";
constexpr const char* kAdapterCapture = "AdapterCapture";
constexpr const char* kRemoteCapture = "RemoteCapture";
constexpr const char* kFileCapture = "FileCapture";
constexpr const char* kSniffer = "Sniffer";

constexpr int kMaximized = 2;

// Blanks and control characters; NUL ends the text.
bool is_space(char c) { return c != '\0' && uint8_t(c) <= uint8_t(' '); }

}  // namespace

TGlobal* Global = nullptr;

TGlobal* CreateGlobal() {
  if (!Global) Global = new TGlobal();
  return Global;
}

namespace {
std::function<void(int*, int*)>& screen_size_source() {
  static std::function<void(int*, int*)> source;
  return source;
}
}  // namespace

void SetScreenSizeSource(std::function<void(int*, int*)> source) {
  screen_size_source() = std::move(source);
}

void screen_size(int* width, int* height) {
  *width = 1024;
  *height = 768;
  if (screen_size_source()) screen_size_source()(width, height);
}

TGlobal::TGlobal() : TGlobal(plat::app_path("config.ini")) {}

TGlobal::TGlobal(std::string iniFileName) : fileName_(std::move(iniFileName)) { Load(); }

TGlobal::~TGlobal() { Save(); }

void TGlobal::Load() {
  plat::IniFile ini;
  if (!fileName_.empty()) ini.Load(fileName_);  // a missing or unreadable file reads as an empty one
  ReadFrom(ini);
}

void TGlobal::Save() {
  if (fileName_.empty()) return;
  plat::IniFile ini;
  if (!ini.Load(fileName_)) return;  // never overwrite a file that could not be read
  WriteTo(ini);
  ini.UpdateFile();
}

void TGlobal::ReadFrom(const plat::IniFile& ini) {
  int screenWidth = 0, screenHeight = 0;
  screen_size(&screenWidth, &screenHeight);

  WindowState = ini.ReadInteger(kCoordination, "WindowState", 0);
  if (WindowState == kMaximized) {
    Left = 50;
    Top = 50;
    Width = screenWidth - 100;
    Height = screenHeight - 100;
  } else {
    Left = ini.ReadInteger(kCoordination, "Left", 50);
    Top = ini.ReadInteger(kCoordination, "Top", 50);
    Width = ini.ReadInteger(kCoordination, "Width", screenWidth - 100);
    Height = ini.ReadInteger(kCoordination, "Height", screenHeight - 100);
  }
  ListViewHeight = ini.ReadInteger(kCoordination, "ListViewHeight", 300);
  ActiveListViewIndex = ini.ReadInteger(kCoordination, "ActiveListViewIndex", 0);

  OpenType = ini.ReadInteger(kOption, "OpenType", 0);
  AdapterIndex = ini.ReadInteger(kAdapterCapture, "AdapterIndex", -1);

  Host = ini.ReadString(kRemoteCapture, "Host");
  UserName = ini.ReadString(kRemoteCapture, "UserName");
  // Only a file written before the password left the disk holds one; an empty
  // key keeps the password of this session.
  if (std::string stored = ini.ReadString(kRemoteCapture, "Password"); !stored.empty())
    Password = std::move(stored);
  DontShowJustOne = ini.ReadBool(kRemoteCapture, "DontShowJustOne", false);

  FileName = ini.ReadString(kFileCapture, "FileName");

  Filter = ini.ReadString(kSniffer, "Filter");
  Flags = ini.ReadInteger(kSniffer, "Flags", 1);
  ReadTimeout = ini.ReadInteger(kSniffer, "ReadTimeout", 1);
  SnapLen = ini.ReadInteger(kSniffer, "SnapLen", 65535);
  ThreadSafe = ini.ReadBool(kSniffer, "ThreadSafe", true);

  ViewHexa = ini.ReadBool(kOption, "ViewHexa", false);
  FilterList = parse_comma_text(ini.ReadString(kOption, "FilterList"));
  TCPDataOffset = ini.ReadInteger(kOption, "TCPDataOffset", 0);
  UDPDataOffset = ini.ReadInteger(kOption, "UDPDataOffset", 0);
}

void TGlobal::WriteTo(plat::IniFile& ini) const {
  ini.WriteInteger(kCoordination, "WindowState", WindowState);
  ini.WriteInteger(kCoordination, "Left", Left);
  ini.WriteInteger(kCoordination, "Top", Top);
  ini.WriteInteger(kCoordination, "Width", Width);
  ini.WriteInteger(kCoordination, "Height", Height);
  ini.WriteInteger(kCoordination, "ListViewHeight", ListViewHeight);
  ini.WriteInteger(kCoordination, "ActiveListViewIndex", ActiveListViewIndex);

  ini.WriteInteger(kOption, "OpenType", OpenType);
  ini.WriteInteger(kAdapterCapture, "AdapterIndex", AdapterIndex);

  ini.WriteString(kRemoteCapture, "Host", Host);
  ini.WriteString(kRemoteCapture, "UserName", UserName);
  ini.WriteString(kRemoteCapture, "Password", "");
  ini.WriteBool(kRemoteCapture, "DontShowJustOne", DontShowJustOne);

  ini.WriteString(kFileCapture, "FileName", FileName);

  ini.WriteString(kSniffer, "Filter", Filter);
  ini.WriteInteger(kSniffer, "Flags", Flags);
  ini.WriteInteger(kSniffer, "ReadTimeout", ReadTimeout);
  ini.WriteInteger(kSniffer, "SnapLen", SnapLen);
  ini.WriteBool(kSniffer, "ThreadSafe", ThreadSafe);

  ini.WriteBool(kOption, "ViewHexa", ViewHexa);
  ini.WriteString(kOption, "FilterList", comma_text(FilterList));
  ini.WriteInteger(kOption, "TCPDataOffset", TCPDataOffset);
  ini.WriteInteger(kOption, "UDPDataOffset", UDPDataOffset);
}

std::string comma_text(const std::vector<std::string>& list) {
  if (list.size() == 1 && list.front().empty()) return "\"\"";
  std::string text;
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string& entry = list[i];
    if (i) text += ',';
    bool quote = false;
    for (char c : entry)
      if (uint8_t(c) <= uint8_t(' ') || c == ',' || c == '"') {
        quote = true;
        break;
      }
    if (!quote) {
      text += entry;
      continue;
    }
    text += '"';
    for (char c : entry) {
      if (c == '"') text += '"';
      text += c;
    }
    text += '"';
  }
  return text;
}

std::vector<std::string> parse_comma_text(std::string_view text) {
  if (size_t nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
  std::vector<std::string> list;
  size_t p = 0;
  const size_t n = text.size();
  auto skip_spaces = [&] {
    while (p < n && is_space(text[p])) ++p;
  };
  skip_spaces();
  while (p < n) {
    std::string entry;
    if (text[p] == '"') {
      ++p;
      while (p < n) {
        if (text[p] == '"') {
          if (p + 1 < n && text[p + 1] == '"') {
            entry += '"';
            p += 2;
            continue;
          }
          ++p;  // the closing quote
          break;
        }
        entry += text[p++];
      }
    } else {
      const size_t start = p;
      while (p < n && uint8_t(text[p]) > uint8_t(' ') && text[p] != ',') ++p;
      entry.assign(text.substr(start, p - start));
    }
    list.push_back(std::move(entry));
    skip_spaces();
    if (p < n && text[p] == ',') {
      if (p + 1 == n) list.emplace_back();
      ++p;
      skip_spaces();
    }
  }
  return list;
}

}  // namespace netsvc
