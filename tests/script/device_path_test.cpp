// Device path by interface class over udev, with the classes mapped in
// AppDir/devclass.ini; the identifier texts.
#include <cstring>
#include <fstream>

#include "platform/base/exception.h"
#include "platform/files/app_dir.h"
#include "script/setup_di.h"
#include "tests/script/script_fixture.h"

namespace scripttest {
namespace {

const char* kMem = "{4D36E978-E325-11CE-BFC1-08002BE10318}";

TEST(DevicePath, GuidTextsOfTheRegistryFormOnly) {
  script::Guid g;
  ASSERT_TRUE(script::ParseGuidText("{4d36e978-e325-11ce-bfc1-08002be10318}", g)) << "lower case";
  EXPECT_EQ(g.data1, 0x4D36E978u);
  EXPECT_EQ(g.data2, 0xE325);
  EXPECT_EQ(g.data3, 0x11CE);
  const uint8_t d4[8] = {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18};
  EXPECT_EQ(memcmp(g.data4, d4, 8), 0);
  EXPECT_EQ(script::GuidText(g), kMem);
  for (const char* bad : {"4D36E978-E325-11CE-BFC1-08002BE10318", "{4D36E978-E325-11CE-BFC1-08002BE1031}",
                          "{4D36E978-E325-11CE-BFC1-08002BE103180}", "{4D36E978E325-11CE-BFC1-08002BE10318}",
                          "", "(4D36E978-E325-11CE-BFC1-08002BE10318)"})
    EXPECT_FALSE(script::ParseGuidText(bad, g)) << bad;
  EXPECT_THROW(script::ParseGuidText("{4D36E97G-E325-11CE-BFC1-08002BE10318}", g), plat::Exception)
      << "a digit group that is no number is a conversion error";
}

class DevicePathTest : public ScriptTest {
 protected:
  void Map(const std::string& ini) { std::ofstream(plat::AppDir() + "/devclass.ini") << ini; }
  void TearDown() override {
    std::remove((plat::AppDir() + "/devclass.ini").c_str());
    ScriptTest::TearDown();
  }
};

TEST_F(DevicePathTest, TheLastPresentDeviceOfTheClassGivesThePath) {
  Map(std::string("[") + kMem + "]\nsubsystem=mem\n"
      "[{00000000-0000-0000-0000-000000000001}]\nsubsystem=mem\nsysattr.dev=1:3\n"
      "[{00000000-0000-0000-0000-000000000002}]\nsubsystem=nosuchsubsystem\n"
      "[{00000000-0000-0000-0000-000000000003}]\ndevtype=disk\n");
  struct Case {
    const char* text;
    int size;
    std::string path;  // what buf holds
    int result;
  };
  const Case cases[] = {
      {kMem, 100, "/dev/zero", 9},  // mem devices by sysfs path: zero is the last
      {"{4d36e978-e325-11ce-bfc1-08002be10318}", 100, "/dev/zero", 9},
      {kMem, 4, "/dev", 4},
      {"{00000000-0000-0000-0000-000000000001}", 100, "/dev/null", 9},
      {"{00000000-0000-0000-0000-000000000002}", 100, "", 0},
      {"{00000000-0000-0000-0000-000000000003}", 100, "", 0},
      {"{00000000-0000-0000-0000-000000000009}", 100, "", 0},
      {"4D36E978-E325-11CE-BFC1-08002BE10318", 100, "", 0},
      {"{4D36E978-E325-11CE-BFC1-08002BE1031}", 100, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char buf[101];
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(script_GetPathName(c.text, buf, c.size), c.result);
    EXPECT_EQ(std::string(buf, c.path.size()), c.path);
    if (c.result < c.size) {
      EXPECT_EQ(buf[c.result], 0);
    }
  }
  // A bad digit: the conversion error's box, an empty result.
  char buf[16] = "x";
  EXPECT_EQ(script_GetPathName("{4D36E97G-E325-11CE-BFC1-08002BE10318}", buf, 16), 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].contains(QStringLiteral("not a valid integer value")));
}

TEST_F(DevicePathTest, ScriptsGetThePath) {
  Map(std::string("[") + kMem + "]\nsubsystem=mem\n");
  Ttcc* h = Run(win[0], std::string("void TestNote(long long v); void TestText(char *s);\n"
                                    "int GetPathName(char *s, char *buf, int size);\n"
                                    "int main(){ char b[100]; TestNote(GetPathName(\"") +
                            kMem + "\", b, 100)); TestText(b); return 0; }");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(seen().notes, (std::vector<long long>{9}));
  EXPECT_EQ(seen().texts, (std::vector<std::string>{"/dev/zero"}));
}

}  // namespace
}  // namespace scripttest
