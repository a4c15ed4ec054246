#include <gtest/gtest.h>
#include <errno.h>
#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files/atomic_file.h"
#include "platform/files/errors.h"
#include "platform/files/ini.h"
#include "platform/text/gbk.h"
#include "tests/support/temp_home.h"

namespace {

using plat::IniFile;

std::string read_bytes(const std::string& path) {
  std::string out;
  EXPECT_TRUE(plat::read_file(path, out)) << path;
  return out;
}

// Lines of a GBK file, decoded; fails on a line end other than eol.
std::vector<std::string> lines_of(const std::string& path, const std::string& eol = "\r\n") {
  std::string text = plat::gbk_decode(read_bytes(path));
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find(eol, pos);
    EXPECT_NE(end, std::string::npos) << "last line has no line end";
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "stray line break in: " << line;
    out.push_back(line);
    pos = end + eol.size();
  }
  return out;
}

std::string join_crlf(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

// A settings file as a person would write it: mixed case, comments, blanks
// around "=", a repeated key, keys before the first section, several sections.
const std::vector<std::string> kHandWritten = {
    "stray=before any section",
    "; Talvero settings",
    "[NextLine]",
    "Char0 = 13",
    "char1=10",
    "",
    "[COM1]",
    "; last used port",
    "ComNum=COM3",
    "buad =  115200   ",
    "parity=无",
    "Unknown=keep me",
    "comnum=COM9",
    "",
    "[用户参数]",
    "名称=串口通讯 ; not a comment",
    "[Empty]",
    "; nothing here yet",
    "",
    "[Extra]",
    "path=C:\\Program Files\\x",
    "spaces inside = a  b  ",
    "Ωmega=greek",
};

class IniTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.file("config.ini");
    ASSERT_TRUE(plat::atomic_write_file(path_, plat::gbk_encode(join_crlf(kHandWritten))));
  }
  testsupport::TempDir dir_;
  std::string path_;
};

TEST_F(IniTest, ReadsHandWrittenFileWithoutRegardToCase) {
  IniFile ini(path_);
  EXPECT_EQ(ini.ReadInteger("nextline", "CHAR0", 0), 13);
  EXPECT_EQ(ini.ReadInteger("NEXTLINE", "Char1", 0), 10);
  EXPECT_EQ(ini.ReadString("com1", "COMNUM"), "COM3");  // the first of a repeated key
  EXPECT_EQ(ini.ReadString("Com1", "Buad"), "115200");
  EXPECT_EQ(ini.ReadString("COM1", "parity"), "无");
  EXPECT_EQ(ini.ReadString("用户参数", "名称"), "串口通讯 ; not a comment");
  EXPECT_EQ(ini.ReadString("extra", "PATH"), "C:\\Program Files\\x");
  EXPECT_EQ(ini.ReadString("extra", "Spaces Inside"), "a  b");
  EXPECT_EQ(ini.ReadString("EXTRA", "ωMEGA"), "greek");
  EXPECT_EQ(ini.ReadString("COM1", "missing", "dflt"), "dflt");
  EXPECT_EQ(ini.ReadString("NoSuch", "ComNum", "dflt"), "dflt");
  EXPECT_EQ(ini.ReadString("COM1", "; last used port", "dflt"), "dflt");
  EXPECT_FALSE(ini.ValueExists("", "stray"));  // keys before any section are not in one

  EXPECT_TRUE(ini.SectionExists("empty"));
  EXPECT_FALSE(ini.SectionExists("Empt"));
  EXPECT_TRUE(ini.ValueExists("com1", "UNKNOWN"));
  EXPECT_FALSE(ini.ValueExists("com1", "nextline"));
  EXPECT_EQ(ini.ReadSections(),
            (std::vector<std::string>{"NextLine", "COM1", "用户参数", "Empty", "Extra"}));
  EXPECT_EQ(ini.ReadSection("com1"),
            (std::vector<std::string>{"ComNum", "buad", "parity", "Unknown"}));
  EXPECT_TRUE(ini.ReadSection("Empty").empty());
}

TEST_F(IniTest, RewriteKeepsEverythingNotWritten) {
  {
    IniFile ini(path_);
    ini.WriteString("com1", "COMNUM", "COM4");     // existing key, other case
    ini.WriteBool("COM1", "DispTime", true);       // new key: end of its section
    ini.WriteInteger("empty", "n", -7);            // keyless section: after its comment
    ini.WriteString("TFtpSrv", "RootDir", "C:\\"); // new section: end of file
    ini.WriteString("Extra", "path", "C:\\Program Files\\x");  // unchanged value
    ASSERT_TRUE(ini.UpdateFile());
  }
  std::vector<std::string> expected = kHandWritten;
  expected[8] = "ComNum=COM4";
  expected.insert(expected.begin() + 13, "DispTime=1");  // after "comnum=COM9"
  expected.insert(expected.begin() + 19, "n=-7");        // after "; nothing here yet"
  expected.push_back("[TFtpSrv]");
  expected.push_back("RootDir=C:\\");
  EXPECT_EQ(lines_of(path_), expected);

  IniFile again(path_);
  EXPECT_EQ(again.ReadString("COM1", "ComNum"), "COM4");
  EXPECT_TRUE(again.ReadBool("com1", "disptime", false));
  EXPECT_EQ(again.ReadInteger("Empty", "N", 0), -7);
  EXPECT_EQ(again.ReadString("tftpsrv", "rootdir"), "C:\\");
}

TEST_F(IniTest, ValuesAreGbkOnDisk) {
  {
    IniFile ini(path_);
    ini.WriteString("COM1", "parity", "奇");
    ini.WriteString("模式", "名称", "以太网嗅探器");
    ASSERT_TRUE(ini.UpdateFile());
  }
  std::string raw = read_bytes(path_);
  EXPECT_NE(raw.find(plat::gbk_encode("parity=奇\r\n")), std::string::npos);
  EXPECT_NE(raw.find(plat::gbk_encode("[模式]\r\n名称=以太网嗅探器\r\n")), std::string::npos);
  EXPECT_EQ(raw.find("以太网"), std::string::npos) << "UTF-8 bytes on disk";
  EXPECT_EQ(IniFile(path_).ReadString("模式", "名称"), "以太网嗅探器");
}

TEST_F(IniTest, BytesThatAreNotGbkSurvive) {
  // A value written by some other program in another code page.
  const std::string odd = "[A]\r\nk=\xFF\x81\x7F\xAA\xA1 end\r\n";
  ASSERT_TRUE(plat::atomic_write_file(path_, odd));
  IniFile ini(path_);
  ini.WriteString("A", "other", "1");
  ASSERT_TRUE(ini.UpdateFile());
  EXPECT_EQ(read_bytes(path_), "[A]\r\nk=\xFF\x81\x7F\xAA\xA1 end\r\nother=1\r\n");
  EXPECT_EQ(plat::gbk_encode(ini.ReadString("A", "k")), "\xFF\x81\x7F\xAA\xA1 end");
}

TEST_F(IniTest, LineBreaksInAValueCannotInjectAKey) {
  {
    IniFile ini(path_);
    EXPECT_TRUE(ini.WriteString("COM1", "comnum", "COM5\r\nEvil=1\n[NextLine]\nchar0=65"));
    EXPECT_TRUE(ini.WriteString("COM1", "k\r\ney", std::string("a\0b", 3)));
    ASSERT_TRUE(ini.UpdateFile());
  }
  IniFile ini(path_);
  EXPECT_FALSE(ini.ValueExists("COM1", "Evil"));
  EXPECT_EQ(ini.ReadInteger("NextLine", "char0", 0), 13);
  EXPECT_EQ(ini.ReadString("COM1", "comnum"), "COM5Evil=1[NextLine]char0=65");
  EXPECT_EQ(ini.ReadString("COM1", "key"), "ab");
  EXPECT_EQ(ini.ReadSections().size(), 5u);
}

TEST_F(IniTest, NamesTheFormatCannotHoldAreRefused) {
  struct Case {
    std::string section, key;
  };
  const std::vector<Case> cases = {
      {"COM1", ""}, {"COM1", "  "}, {"COM1", "a=b"}, {"COM1", ";x"},
      {"COM1", "[x]"}, {"", "k"}, {"a]b", "k"}, {"\r\n", "k"},
  };
  IniFile ini(path_);
  const std::string before = ini.Bytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section + " / " + c.key);
    EXPECT_FALSE(ini.WriteString(c.section, c.key, "v"));
  }
  EXPECT_EQ(ini.Bytes(), before);
}

TEST_F(IniTest, IntegersAndBooleansReadAsThePlatformDoes) {
  struct Case {
    std::string value;
    int integer;  // with default 42
    bool boolean; // with default true
  };
  const std::vector<Case> cases = {
      {"13", 13, true},          {" -5 ", -5, true},       {"+8", 8, true},
      {"0", 0, false},           {"2", 2, true},           {"$1F", 31, true},
      {"0x10", 16, true},        {"0XfF", 255, true},      {"$FFFFFFFF", -1, true},
      {"2147483647", INT_MAX, true}, {"-2147483648", INT_MIN, true},
      {"2147483648", 42, true},  {"12abc", 42, true},      {"abc", 42, true},
      {"", 42, true},            {"-", 42, true},          {"$", 42, true},
      {"1 2", 42, true},         {"true", 42, true},       {"$100000000", 42, true},
  };
  IniFile ini;
  for (const Case& c : cases) {
    SCOPED_TRACE("value \"" + c.value + "\"");
    ini.WriteString("S", "k", c.value);
    EXPECT_EQ(ini.ReadInteger("S", "k", 42), c.integer);
    EXPECT_EQ(ini.ReadBool("S", "k", true), c.boolean);
    EXPECT_EQ(ini.ReadBool("S", "k", false), c.integer != 42 ? c.integer != 0 : false);
  }
  EXPECT_EQ(ini.ReadInteger("S", "missing", 7), 7);
  EXPECT_TRUE(ini.ReadBool("S", "missing", true));
  ini.WriteBool("S", "b", false);
  EXPECT_EQ(ini.ReadString("S", "b"), "0");
  ini.WriteInteger("S", "i", INT_MIN);
  EXPECT_EQ(ini.ReadInteger("S", "i", 0), INT_MIN);
}

TEST_F(IniTest, EraseSectionAndDeleteKeyTouchNothingElse) {
  {
    IniFile ini(path_);
    ini.DeleteKey("com1", "COMNUM");  // both spellings of the repeated key
    ini.DeleteKey("com1", "nosuch");
    ini.EraseSection("用户参数");
    ini.EraseSection("nosuch");
    ASSERT_TRUE(ini.UpdateFile());
  }
  std::vector<std::string> expected = kHandWritten;
  expected.erase(expected.begin() + 14, expected.begin() + 16);  // [用户参数] and its key
  expected.erase(expected.begin() + 12);                         // comnum=COM9
  expected.erase(expected.begin() + 8);                          // ComNum=COM3
  EXPECT_EQ(lines_of(path_), expected);
  IniFile ini(path_);
  EXPECT_FALSE(ini.ValueExists("COM1", "ComNum"));
  EXPECT_FALSE(ini.SectionExists("用户参数"));
}

TEST(Ini, MissingFileStartsEmptyAndIsCreated) {
  testsupport::TempDir dir;
  const std::string path = dir.file("UserParam.ini");
  IniFile ini;
  int err = -1;
  EXPECT_TRUE(ini.Load(path, &err));
  EXPECT_EQ(err, 0);
  EXPECT_TRUE(ini.ReadSections().empty());
  EXPECT_EQ(ini.ReadString("a", "b", "d"), "d");
  ini.WriteString("Script", "Speed", "9600");
  ini.WriteString("Script", "Name", "示波器");
  ini.WriteString("Other", "x", "");
  ASSERT_TRUE(ini.UpdateFile());
  EXPECT_EQ(lines_of(path), (std::vector<std::string>{"[Script]", "Speed=9600", "Name=示波器", "[Other]", "x="}));
  EXPECT_TRUE(IniFile(path).ValueExists("other", "X"));
  EXPECT_EQ(IniFile(path).ReadString("other", "X", "d"), "");  // present but empty
}

TEST(Ini, LfFileStaysLf) {
  testsupport::TempDir dir;
  const std::string path = dir.file("a.ini");
  ASSERT_TRUE(plat::atomic_write_file(path, "[A]\nx=1\n\n[B]\ny=2"));
  IniFile ini(path);
  ini.WriteString("a", "z", "3");
  ASSERT_TRUE(ini.UpdateFile());
  EXPECT_EQ(read_bytes(path), "[A]\nx=1\nz=3\n\n[B]\ny=2\n");
}

TEST(Ini, UnreadableFileIsNotOverwritten) {
  testsupport::TempDir dir;
  const std::string path = dir.file("config.ini");
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);  // a folder where the file should be
  IniFile ini;
  int err = 0;
  EXPECT_FALSE(ini.Load(path, &err));
  EXPECT_NE(err, 0);
  ini.WriteString("A", "k", "v");
  err = 0;
  EXPECT_FALSE(ini.UpdateFile(&err));
  EXPECT_NE(err, 0);
  EXPECT_TRUE(std::filesystem::is_directory(path));
}

TEST(Ini, FailedUpdateLeavesOldFileWhole) {
  // A name so long that no temporary name fits beside it: the write fails
  // before the old file is touched, also for root.
  testsupport::TempDir dir;
  const std::string path = dir.file(std::string(250, 'c') + ".ini");
  const std::string old = plat::gbk_encode("[COM1]\r\nComNum=COM3\r\n; 注释\r\n");
  {
    std::ofstream f(path, std::ios::binary);
    f << old;
    ASSERT_TRUE(f.good());
  }
  IniFile ini(path);
  ASSERT_EQ(ini.ReadString("COM1", "ComNum"), "COM3");
  ini.WriteString("COM1", "ComNum", "COM7");
  int err = 0;
  EXPECT_FALSE(ini.UpdateFile(&err));
  EXPECT_EQ(err, plat::platform_error_from_errno(ENAMETOOLONG));
  EXPECT_EQ(read_bytes(path), old);
  EXPECT_TRUE(ini.Modified());
  size_t entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.exists();
  EXPECT_EQ(entries, 1u) << "a temporary file was left behind";
}

}  // namespace
