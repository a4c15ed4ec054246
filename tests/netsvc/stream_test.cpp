#include <gtest/gtest.h>

#include "netsvc/stream.h"
#include "tests/support/temp_home.h"

using namespace netsvc;

namespace {

TEST(FileStream, PositionsAndSizesAre64Bit) {
  testsupport::TempDir dir;
  TFileStream f(dir.file("sparse"), fmCreate);
  const int64_t far = (int64_t(5) << 30) + 7;  // past 4 GiB
  f.SetPosition(far);
  f.WriteBuffer("x", 1);
  EXPECT_EQ(f.Position(), far + 1);
  EXPECT_EQ(f.Size(), far + 1);
  f.SetPosition(far);
  char c = 0;
  f.ReadBuffer(&c, 1);
  EXPECT_EQ(c, 'x');
  EXPECT_THROW(f.ReadBuffer(&c, 1), EReadError);
}

TEST(FileStream, ShareModesAndErrors) {
  testsupport::TempDir dir;
  { TFileStream create(dir.file("a"), fmCreate); }
  {
    TFileStream r1(dir.file("a"), fmOpenRead | fmShareDenyWrite);
    TFileStream r2(dir.file("a"), fmOpenRead | fmShareDenyWrite);  // readers share
    EXPECT_THROW(TFileStream(dir.file("a"), fmCreate), EFCreateError);
    EXPECT_THROW(TFileStream(dir.file("a"), fmOpenWrite), EFOpenError);
  }
  TFileStream w(dir.file("a"), fmOpenWrite);
  try {
    TFileStream missing(dir.file("none"), fmOpenRead);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.ErrorCode, 2);
    EXPECT_EQ(e.SystemText, "The system cannot find the file specified.");
    EXPECT_NE(std::string(e.what()).find(dir.file("none")), std::string::npos);
  }
  EXPECT_THROW(TFileStream(dir.path(), fmOpenRead), EFOpenError);  // a folder
}

TEST(MemoryStream, ReadsWritesAndSeeks) {
  TMemoryStream m;
  m.WriteBuffer("hello", 5);
  m.SetPosition(1);
  m.WriteBuffer("EL", 2);
  EXPECT_EQ(std::string(m.Memory().begin(), m.Memory().end()), "hELlo");
  m.SetPosition(3);
  char buf[8] = {};
  EXPECT_EQ(m.Read(buf, 8), 2);
  EXPECT_EQ(m.Read(buf, 8), 0);
  EXPECT_EQ(m.Size(), 5);
  EXPECT_THROW(m.Seek(-1, TSeekOrigin::soBeginning), EStreamError);
}

}  // namespace
