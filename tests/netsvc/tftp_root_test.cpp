// Names a TFTP peer asks for, resolved beneath the served root, and the
// progress stream opened through that resolution.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "netsvc/tftp_root.h"
#include "netsvc/transfer.h"
#include "tests/netsvc/tftp_peers.h"
#include "tests/support/temp_home.h"

using namespace netsvc;
using namespace nettest;
namespace fs = std::filesystem;

namespace {

class RootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = base_.file("Root");
    fs::create_directories(root_ + "/sub");
    fs::create_directories(base_.file("Root2"));
    fs::create_directories(base_.file("root"));
    WriteFile(root_ + "/sub/a.bin", random_bytes(10, 1));
    WriteFile(base_.file("Root2/a.bin"), random_bytes(10, 2));
    WriteFile(base_.file("root/a.bin"), random_bytes(10, 3));
    WriteFile(base_.file("x.txt"), random_bytes(10, 4));
    fs::create_symlink("/etc", root_ + "/etc");
    fs::create_symlink("/etc/passwd", root_ + "/pw");
    fs::create_symlink("sub", root_ + "/inner");
  }
  testsupport::TempDir base_;
  std::string root_;
};

TEST_F(RootTest, NamesResolveBeneathTheRootOrAreRefused) {
  struct Case {
    const char* name;
    const char* granted;  // the path beneath the root, or null when refused
  } const cases[] = {
      {"sub/a.bin", "sub/a.bin"},
      {"sub\\a.bin", "sub/a.bin"},
      {"/sub/a.bin", "sub/a.bin"},
      {"sub/./a.bin", "sub/a.bin"},
      {"sub/../sub/a.bin", "sub/a.bin"},
      {"new.bin", "new.bin"},  // missing: may be written
      {"../x.txt", nullptr},
      {"..\\x.txt", nullptr},
      {"../Root2/a.bin", nullptr},
      {"..\\Root2\\a.bin", nullptr},
      {"../root/a.bin", nullptr},  // a case variant of the root
      {"sub/../../x.txt", nullptr},
      {"etc/passwd", nullptr},  // a link to /etc inside the root
      {"pw", nullptr},          // a link as the last part
      {"inner/a.bin", nullptr}, // a link even when it stays inside
      {"inner/../sub/a.bin", nullptr},
      {"", nullptr},
      {"/", nullptr},
      {"sub/", nullptr},
      {"nofolder/a.bin", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string name = c.name;
    const bool granted = TftpPathInRoot(name, root_);
    EXPECT_EQ(granted, c.granted != nullptr);
    if (granted && c.granted) {
      EXPECT_EQ(name, fs::canonical(root_).string() + "/" + c.granted);
    }
    if (!granted) {
      EXPECT_EQ(name, c.name);  // untouched
    }
  }
}

TEST_F(RootTest, AnEmptyOrMissingRootRefusesEverything) {
  for (const std::string& root : {std::string(), base_.file("missing"), root_ + "/sub/a.bin"}) {
    SCOPED_TRACE(root);
    std::string name = "a.bin";
    EXPECT_FALSE(TftpPathInRoot(name, root));
  }
}

TEST_F(RootTest, ReadOpensTheResolvedFileAndCounts) {
  TftpRootPlace place;
  ASSERT_TRUE(ResolveInRoot("sub\\a.bin", root_, place));
  TProgressStream s(std::move(place), false);
  EXPECT_EQ(s.Size(), 10);
  uint8_t buf[64];
  EXPECT_EQ(s.Read(buf, 4), 4);
  EXPECT_TRUE(s.ProgressEvent().wait(0));
  EXPECT_FALSE(s.ProgressEvent().wait(0));  // auto-reset
  EXPECT_EQ(s.Read(buf, 64), 6);
  EXPECT_EQ(s.Total(), 10);
}

// A write goes to a temporary file beside the target: in place on Commit,
// removed otherwise, so the old file stays when the upload fails.
TEST_F(RootTest, WriteReplacesTheTargetOnlyOnCommit) {
  const Bytes old = ReadFile(root_ + "/sub/a.bin");
  const Bytes fresh = random_bytes(3000, 9);
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "abandoned");
    TftpRootPlace place;
    ASSERT_TRUE(ResolveInRoot("sub/a.bin", root_, place));
    {
      TProgressStream s(std::move(place), true);
      s.WriteBuffer(fresh.data(), int64_t(fresh.size()));
      EXPECT_EQ(s.Total(), int64_t(fresh.size()));
      EXPECT_EQ(ReadFile(root_ + "/sub/a.bin"), old);
      if (commit) {
        EXPECT_TRUE(s.Commit());
      }
    }
    EXPECT_EQ(ReadFile(root_ + "/sub/a.bin"), commit ? fresh : old);
    size_t entries = 0;
    for (auto& e : fs::directory_iterator(root_ + "/sub")) entries += e.is_regular_file();
    EXPECT_EQ(entries, 1u);  // no temporary file left
  }
}

TEST_F(RootTest, AMissingFileCannotBeRead) {
  TftpRootPlace place;
  ASSERT_TRUE(ResolveInRoot("none.bin", root_, place));
  EXPECT_THROW(TProgressStream(std::move(place), false), EFOpenError);
}

}  // namespace
