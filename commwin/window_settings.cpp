#include "commwin/window_settings.h"

#include <cstdint>
#include <cstring>

#include "platform/files/app_dir.h"
#include "platform/files/ini.h"

namespace commwin {
namespace {

void put_int32(std::string& out, int32_t v) {
  const uint32_t u = uint32_t(v);
  for (int i = 0; i < 4; ++i) out.push_back(char((u >> (8 * i)) & 0xFF));
}

// The next 4 bytes as a signed little-endian number; false at the end.
bool get_int32(std::string_view in, size_t& pos, int32_t& v) {
  if (in.size() - pos < 4) return false;
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= uint32_t(uint8_t(in[pos + size_t(i)])) << (8 * i);
  pos += 4;
  v = int32_t(u);
  return true;
}

void put_list(std::string& out, const std::vector<std::string>& list) {
  put_int32(out, int32_t(list.size()));
  for (const std::string& s : list) {
    put_int32(out, int32_t(s.size()));
    out += s;
  }
}

// One list; false when the reading has to end.
bool get_list(std::string_view in, size_t& pos, std::vector<std::string>& list) {
  int32_t count = 0;
  if (!get_int32(in, pos, count)) return false;
  for (int32_t i = 0; i < count; ++i) {
    int32_t len = 0;
    if (!get_int32(in, pos, len)) return false;
    if (len <= 0 || size_t(len) > in.size() - pos) return false;
    list.emplace_back(in.substr(pos, size_t(len)));
    pos += size_t(len);
  }
  return true;
}

}  // namespace

std::string EncodeConfigBin(const ConfigBinLists& lists) {
  std::string out;
  put_list(out, lists.records);
  put_list(out, lists.favourites);
  put_list(out, lists.history);
  return out;
}

ConfigBinLists DecodeConfigBin(std::string_view bytes) {
  ConfigBinLists lists;
  size_t pos = 0;
  if (get_list(bytes, pos, lists.records) && get_list(bytes, pos, lists.favourites))
    get_list(bytes, pos, lists.history);
  return lists;
}

QStringList ReadIniList(const plat::IniFile& ini, const char* section, const char* prefix,
                        int max) {
  QStringList out;
  for (int i = 0; i < max; ++i) {
    const std::string v = ini.ReadString(section, prefix + std::to_string(i));
    if (v.empty()) break;
    out << QString::fromStdString(v);
  }
  return out;
}

void WriteIniList(plat::IniFile& ini, const char* section, const char* prefix,
                  const QStringList& items) {
  for (int i = 0; i < int(items.size()); ++i)
    ini.WriteString(section, prefix + std::to_string(i), items.at(i).toStdString());
}

std::string ConfigIniPath() { return plat::AppDir() + "/config.ini"; }
std::string ConfigBinPath() { return plat::AppDir() + "/config.bin"; }

}  // namespace commwin
