// The INI reader on a settings file as found on disk. Holds for any file:
// writing the contents out and reading them again is stable; every read
// function agrees with the section listing; a value written reads back as
// the format keeps it (see ini_kept) and leaves every other section as it was.
#include <QString>
#include <algorithm>

#include "fuzz/targets/fuzz_targets.h"
#include "platform/files/ini.h"
#include "platform/text/gbk.h"

namespace fuzz {
namespace {

using Values = std::vector<std::pair<std::string, std::string>>;

std::vector<Values> all_values(const plat::IniFile& ini, const std::vector<std::string>& sections) {
  std::vector<Values> out;
  for (const std::string& s : sections) out.push_back(ini.ReadSectionValues(s));
  return out;
}

bool same_name(const std::string& a, const std::string& b) {
  return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

}  // namespace

void ini_reader(const uint8_t* data, size_t size) {
  if (size < 1) return;
  const size_t valueLen = std::min<size_t>(data[0], size - 1);
  const std::string value = plat::gbk_decode(data + 1, valueLen);
  const std::string_view file(reinterpret_cast<const char*>(data + 1 + valueLen), size - 1 - valueLen);

  plat::IniFile ini;
  ini.SetBytes(file);
  const std::vector<std::string> sections = ini.ReadSections();
  for (const std::string& s : sections) {
    FUZZ_CHECK(ini.SectionExists(s) == !s.empty());
    const std::vector<std::string> keys = ini.ReadSection(s);
    for (const std::string& k : keys) {
      FUZZ_CHECK(ini.ValueExists(s, k));
      int n = 0;
      const std::string v = ini.ReadString(s, k, "\x01");
      FUZZ_CHECK(ini.ReadInteger(s, k, 7) == (plat::IniFile::ParseInteger(v, n) ? n : 7));
      (void)ini.ReadBool(s, k, false);
    }
  }

  const std::string once = ini.Bytes();
  plat::IniFile again;
  again.SetBytes(once);
  FUZZ_CHECK(again.Bytes() == once);
  FUZZ_CHECK(again.ReadSections() == sections);
  const std::vector<Values> before = all_values(ini, sections);
  FUZZ_CHECK(all_values(again, sections) == before);

  // Write into an existing key (or a new one) and into a new section.
  std::string section = sections.empty() ? "fuzz" : sections[data[0] % sections.size()];
  std::vector<std::string> keys = ini.ReadSection(section);
  std::string key = keys.empty() ? "key" : keys[size % keys.size()];
  // The reader keeps a NUL inside a name; the writer removes it, so such a key
  // cannot be written to by its name as read.
  if (key.find('\0') != std::string::npos || section.find('\0') != std::string::npos) return;
  if (!ini.WriteString(section, key, value)) return;  // a name the format cannot hold
  const std::string added = "fuzz new section";
  FUZZ_CHECK(ini.WriteString(added, "k", value));

  plat::IniFile written;
  written.SetBytes(ini.Bytes());
  FUZZ_CHECK(written.ReadString(section, key) == ini_kept(value));
  FUZZ_CHECK(written.ReadString(added, "k") == ini_kept(value));
  for (size_t i = 0; i < sections.size(); ++i) {
    if (same_name(sections[i], section) || same_name(sections[i], added)) continue;
    FUZZ_CHECK(written.ReadSectionValues(sections[i]) == before[i]);
  }
}

std::vector<std::string> ini_reader_seeds() {
  auto seed = [](std::string value, std::string file) {
    return std::string(1, char(value.size())) + value + file;
  };
  return {
      seed("9600", "[Com1]\r\nBaudRate=9600\r\nParity = N \r\n; comment\r\n\r\n[Sniffer]\r\nSnapLen=$FF\r\n"),
      seed(" blank ends ", "key before any section=1\n[a]\nk=v\n[A]\nk=second\n"),
      seed("line\r\nbreak", "[\xD6\xD0\xCE\xC4]\r\n\xC3\xFB=\xD6\xB5\r\n"),
      seed("", "[]\n=no key\n[x\n[open\nk=1\r\rold mac line\r"),
      seed("0x1F", bytes("[n]\nneg=-2147483648\nbig=99999999999\nnul=a\0b\n")),
  };
}

}  // namespace fuzz
