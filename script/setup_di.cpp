#include "script/setup_di.h"

#include <libudev.h>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/base/exception.h"
#include "platform/files/app_dir.h"
#include "platform/files/ini.h"

namespace script {

namespace {

uint64_t hex_group(const std::string& text, size_t from, size_t count) {
  uint64_t v = 0;
  for (size_t i = from; i < from + count; ++i) {
    const char c = text[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else throw plat::Exception("'$" + text.substr(from, count) + "' is not a valid integer value");
    v = v * 16 + uint64_t(d);
  }
  return v;
}

}  // namespace

bool ParseGuidText(const std::string& text, Guid& guid) {
  if (text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' ||
      text[14] != '-' || text[19] != '-' || text[24] != '-')
    return false;
  Guid g;
  g.data1 = uint32_t(hex_group(text, 1, 8));
  g.data2 = uint16_t(hex_group(text, 10, 4));
  g.data3 = uint16_t(hex_group(text, 15, 4));
  g.data4[0] = uint8_t(hex_group(text, 20, 2));
  g.data4[1] = uint8_t(hex_group(text, 22, 2));
  for (int i = 0; i < 6; ++i) g.data4[2 + i] = uint8_t(hex_group(text, size_t(25 + 2 * i), 2));
  guid = g;
  return true;
}

std::string GuidText(const Guid& g) {
  char buf[40];
  snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.data1,
           g.data2, g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4],
           g.data4[5], g.data4[6], g.data4[7]);
  return buf;
}

bool GetDevicePathByGuid(const Guid& guid, std::string& path) {
  plat::IniFile ini;
  if (!ini.Load(plat::AppDir() + "/devclass.ini")) return false;
  const std::string section = GuidText(guid);
  if (!ini.SectionExists(section)) return false;
  std::string subsystem, devtype;
  std::vector<std::pair<std::string, std::string>> properties, sysattrs;
  for (const auto& [key, value] : ini.ReadSectionValues(section)) {
    std::string k = key;
    std::transform(k.begin(), k.end(), k.begin(), [](unsigned char c) { return char(tolower(c)); });
    if (k == "subsystem") subsystem = value;
    else if (k == "devtype") devtype = value;
    else if (k.rfind("property.", 0) == 0) properties.emplace_back(key.substr(9), value);
    else if (k.rfind("sysattr.", 0) == 0) sysattrs.emplace_back(key.substr(8), value);
  }
  if (subsystem.empty()) return false;

  udev* u = udev_new();
  if (!u) return false;
  udev_enumerate* e = udev_enumerate_new(u);
  bool ok = false;
  if (e) {
    udev_enumerate_add_match_subsystem(e, subsystem.c_str());
    for (const auto& [k, v] : properties) udev_enumerate_add_match_property(e, k.c_str(), v.c_str());
    for (const auto& [k, v] : sysattrs) udev_enumerate_add_match_sysattr(e, k.c_str(), v.c_str());
    if (udev_enumerate_scan_devices(e) >= 0) {
      // Present devices with a node, by sysfs path; the last one counts.
      std::vector<std::pair<std::string, std::string>> found;
      udev_list_entry* entry;
      udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e)) {
        const char* syspath = udev_list_entry_get_name(entry);
        udev_device* d = udev_device_new_from_syspath(u, syspath);
        if (!d) continue;
        const char* node = udev_device_get_devnode(d);
        const char* type = udev_device_get_devtype(d);
        if (node && (devtype.empty() || (type && devtype == type)))
          found.emplace_back(syspath, node);
        udev_device_unref(d);
      }
      std::sort(found.begin(), found.end());
      if (!found.empty()) {
        path = found.back().second;
        ok = true;
      }
    }
    udev_enumerate_unref(e);
  }
  udev_unref(u);
  return ok;
}

}  // namespace script
