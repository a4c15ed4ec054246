// The display scripts' files copied from the program's folder into a separate
// AppDir at start-up: what is copied, what stays, and the program itself.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/seed_files.h"
#include "tests/app/app_fixture.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/scoped.h"
#include "tests/support/temp_home.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;
using testsupport::FileExists;
using testsupport::ReadText;
using testsupport::WriteText;

ino_t Inode(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A program folder: dat files, script sources and things that are not copied.
void MakeSource(const std::string& dir) {
  fs::create_directories(dir + "/dat");
  fs::create_directories(dir + "/Script/old");
  fs::create_directories(dir + "/other");
  WriteText(dir + "/dat/txt.SHX", "shapes");
  WriteText(dir + "/dat/README", "readme of the program");
  WriteText(dir + "/Script/scope.c", "int main(){return 0;}");
  WriteText(dir + "/Script/notes.txt", "not a script");
  WriteText(dir + "/Script/old/kept.c", "in a subfolder");
  WriteText(dir + "/other/x.c", "elsewhere");
}

TEST(SeedAppDirTest, AMissingFileIsCopiedAnExistingOneStays) {
  testsupport::TempDir program;
  MakeSource(program.path());
  testsupport::TempHome home;
  fs::create_directories(home.path() + "/dat");
  WriteText(home.path() + "/dat/README", "the user's own");
  testsupport::ShownErrors errors;

  app::SeedAppDir(program.path());

  struct Case {
    const char* file;
    const char* content;  // nullptr: absent
  } cases[] = {
      {"dat/txt.SHX", "shapes"},
      {"dat/README", "the user's own"},
      {"Script/scope.c", "int main(){return 0;}"},
      {"Script/notes.txt", nullptr},
      {"Script/old/kept.c", nullptr},
      {"other/x.c", nullptr},
  };
  for (const Case& c : cases) {
    const std::string path = home.path() + "/" + c.file;
    if (c.content)
      EXPECT_EQ(ReadText(path), c.content) << c.file;
    else
      EXPECT_FALSE(FileExists(path)) << c.file;
  }
  EXPECT_TRUE(errors.texts.empty());

  // A second start copies nothing over the user's edits.
  WriteText(home.path() + "/Script/scope.c", "edited");
  app::SeedAppDir(program.path());
  EXPECT_EQ(ReadText(home.path() + "/Script/scope.c"), "edited");
}

TEST(SeedAppDirTest, TheProgramsOwnFolderIsLeftAlone) {
  testsupport::TempDir program;
  MakeSource(program.path());
  // The same folder under another name.
  const std::string link = program.path() + "-link";
  fs::create_directory_symlink(program.path(), link);
  testsupport::ScopeExit unlink([&] { fs::remove(link); });
  testsupport::ScopedEnv env("TALVERO_HOME", program.path());
  const ino_t before = Inode(program.path() + "/dat/txt.SHX");

  app::SeedAppDir(link);

  EXPECT_EQ(Inode(program.path() + "/dat/txt.SHX"), before);
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(program.path()))
    names.push_back(fs::relative(e.path(), program.path()).string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Script", "Script/notes.txt", "Script/old",
                                             "Script/old/kept.c", "Script/scope.c", "dat",
                                             "dat/README", "dat/txt.SHX", "other", "other/x.c"}));
}

TEST(SeedAppDirTest, AFileThatCannotBeCopiedIsReported) {
  testsupport::TempDir program;
  MakeSource(program.path());
  testsupport::TempHome home;
  WriteText(home.path() + "/dat", "a file where the folder should be");
  testsupport::ShownErrors errors;

  app::SeedAppDir(program.path());

  ASSERT_TRUE(wait_for([&] { return errors.texts.size() >= 2; }, 5000));
  EXPECT_EQ(errors.texts.size(), 2u) << "one per file of dat";
  for (const std::string& t : errors.texts) EXPECT_EQ(t.rfind("无法复制文件 ", 0), 0u) << t;
  EXPECT_NE(errors.texts[0].find(home.path() + "/dat/README"), std::string::npos) << errors.texts[0];
  // The scripts are copied all the same.
  EXPECT_EQ(ReadText(home.path() + "/Script/scope.c"), "int main(){return 0;}");
}

#if defined(TALVERO_EXE) && defined(TALVERO_BUILD_DIR)
// The program started with a TALVERO_HOME elsewhere brings its fonts and
// texture there.
TEST(SeedAppDirTest, TheProgramSeedsItsHomeAtStartUp) {
  const std::string built = std::string(TALVERO_BUILD_DIR) + "/dat";
  ASSERT_TRUE(FileExists(built + "/txt.SHX")) << "the build writes " << built;
  testsupport::TempDir home;
  testsupport::TempDir work;
  const std::vector<std::string> env = {"TALVERO_HOME=" + home.path(), "QT_QPA_PLATFORM=offscreen",
                                        "HOME=" + work.path(), "PATH=/usr/bin:/bin"};
  const pid_t pid = testsupport::Spawn({TALVERO_EXE}, work.path(), "", work.file("err"), env);
  ASSERT_GT(pid, 0);
  const char* files[] = {"txt.SHX", "HZTXT.SHX", "mf.bmp", "README"};
  const bool done = wait_for(
      [&] {
        for (const char* f : files)
          if (ReadText(home.path() + "/dat/" + f) != ReadText(built + "/" + f)) return false;
        return true;
      },
      30000);
  testsupport::StopProcess(pid);
  EXPECT_TRUE(done) << ReadText(work.file("err"));
}
#endif

}  // namespace
}  // namespace apptest
