#pragma once
// The window's two settings files: the list file config.bin (command records,
// favourites and history, each a count and length-prefixed strings,
// little-endian) and the item lists of the address and port boxes in
// config.ini.
#include <QString>
#include <QStringList>
#include <string>
#include <string_view>
#include <vector>

namespace plat {
class IniFile;
}

namespace commwin {

// The three lists of config.bin, as GBK bytes.
struct ConfigBinLists {
  std::vector<std::string> records;
  std::vector<std::string> favourites;
  std::vector<std::string> history;
};

std::string EncodeConfigBin(const ConfigBinLists& lists);
// Reads the lists in order. An entry whose length or bytes are not there in
// full (the end of the data, a length of 0 or below, a length beyond the end)
// ends the reading; what was read before it stays.
ConfigBinLists DecodeConfigBin(std::string_view bytes);

// Values of prefix0, prefix1, ... of a section: at most max, up to the first
// empty (or missing) one.
QStringList ReadIniList(const plat::IniFile& ini, const char* section, const char* prefix,
                        int max = 8);
// Writes items as prefix0, prefix1, ...; keys beyond them stay as they are.
void WriteIniList(plat::IniFile& ini, const char* section, const char* prefix,
                  const QStringList& items);

// File names under AppDir.
std::string ConfigIniPath();
std::string ConfigBinPath();

}  // namespace commwin
