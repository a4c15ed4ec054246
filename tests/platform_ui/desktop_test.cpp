#include "platform/ui/desktop.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/files/errors.h"
#include "tests/support/temp_home.h"

namespace {

TEST(Shell, OpeningMissingFilesIsReported) {
  testsupport::TempDir dir;
  plat::ShellResult r = plat::open_with_associated(dir.file("C语言函数速查.chm"));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, plat::platform_error_from_errno(ENOENT));
  EXPECT_FALSE(r.text.empty());

  r = plat::show_in_folder(dir.file("gone/file.txt"));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, plat::platform_error_from_errno(ENOENT));
  EXPECT_FALSE(r.text.empty());

  r = plat::open_with_associated("");
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.text.empty());
}

}  // namespace
