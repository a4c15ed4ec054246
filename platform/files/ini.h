#pragma once
// INI files in the platform's private-profile format: "[section]" lines, then
// "key=value" lines. GBK bytes on disk, UTF-8 in this interface. Section and key
// names are looked up without regard to case; values are kept verbatim (only
// blanks around "=" and at the ends of the line are trimmed). Everything the
// program does not change (comments, blank lines, unknown sections and keys,
// their order and spelling) is written back as it was.
//
// Changes are made in memory and written by UpdateFile(), atomically. Load,
// change and update in one go: two objects held open on one file overwrite each
// other's changes. Not thread-safe.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plat {

class IniFile {
 public:
  IniFile() = default;
  // Loads path (a missing file is an empty one).
  explicit IniFile(const std::string& path);

  // Loads path and remembers it for UpdateFile. A missing file gives an empty
  // INI and true; a file that cannot be read gives false, *err the platform
  // error number, and UpdateFile refuses to overwrite it.
  bool Load(const std::string& path, int* err = nullptr);
  const std::string& FileName() const { return path_; }

  // The whole contents as GBK bytes (what UpdateFile writes), and parsing such
  // bytes in place of the current contents.
  std::string Bytes() const;
  void SetBytes(std::string_view gbk);

  // Writes the contents to FileName() atomically (temporary file, rename).
  bool UpdateFile(int* err = nullptr);
  bool Modified() const { return modified_; }

  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view def = {}) const;
  // The value as an integer, with decimal or hexadecimal ("$1F", "0x1F")
  // digits and an optional sign; def when the key is missing or not a number.
  int ReadInteger(std::string_view section, std::string_view key, int def) const;
  // True when the value is a non-zero integer; def when missing or not a number.
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;

  // Sets a value; the key is added at the end of its section, the section at the
  // end of the file, when missing. CR, LF and NUL are removed from the value
  // and the names. False (nothing written) for a name the format cannot hold:
  // an empty section or key, a section with "]", a key with "=" or one that
  // begins with ";" or "[".
  bool WriteString(std::string_view section, std::string_view key, std::string_view value);
  bool WriteInteger(std::string_view section, std::string_view key, int value);
  bool WriteBool(std::string_view section, std::string_view key, bool value);  // "1" / "0"

  void EraseSection(std::string_view section);
  void DeleteKey(std::string_view section, std::string_view key);

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  // Key names of a section, in file order.
  std::vector<std::string> ReadSection(std::string_view section) const;
  // Section names, in file order.
  std::vector<std::string> ReadSections() const;
  // Key and value pairs of a section, in file order.
  std::vector<std::pair<std::string, std::string>> ReadSectionValues(std::string_view section) const;

  // Parses a value as ReadInteger does.
  static bool ParseInteger(std::string_view text, int& value);

 private:
  struct Line {
    bool is_key = false;
    bool changed = false;  // written from key and value instead of text
    std::string text;      // the line as read
    std::string key;
    std::string value;
  };
  struct Section {
    bool has_header = false;  // false only for the lines before the first section
    std::string name;
    std::string header;
    std::vector<Line> lines;
  };

  const Section* find_section(std::string_view name) const;
  Section* find_section(std::string_view name);
  static const Line* find_key(const Section& s, std::string_view key);

  std::string path_;
  std::vector<Section> sections_;
  std::string eol_ = "\r\n";
  bool modified_ = false;
  int load_error_ = 0;
};

}  // namespace plat
