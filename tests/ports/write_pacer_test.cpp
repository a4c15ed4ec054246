// The write pacer's interval: raised by a full device, lowered by every piece
// taken, and out of the way for a device that never takes data fast.
#include "ports/write_pacer.h"

#include <gtest/gtest.h>

using ports::WritePacer;

namespace {

constexpr int64_t kT = 1'000'000'000;

TEST(WritePacer, GoesAtOnceUntilTheDeviceIsFull) {
  WritePacer p;
  for (int i = 0; i < 100; ++i) {
    p.Written(kT + i, WritePacer::kPiece);
    EXPECT_EQ(0, p.next_start());
  }
  EXPECT_FALSE(p.pacing());
}

TEST(WritePacer, AFullDeviceSpacesThePiecesByTheirSize) {
  WritePacer p;
  for (int i = 0; i < 8; ++i) p.Full();
  ASSERT_TRUE(p.pacing());
  EXPECT_EQ(0, p.next_start());  // after a full device the writer waits for room, not the pacer
  p.Written(kT, WritePacer::kPiece);
  const int64_t whole = p.next_start() - kT;
  EXPECT_EQ(p.interval_ns(), whole);
  EXPECT_GT(whole, 0);
  p.Written(kT, WritePacer::kPiece / 2);
  EXPECT_NEAR(double(p.interval_ns()) / 2, double(p.next_start() - kT), 1.0);
}

TEST(WritePacer, PiecesTakenShortenTheInterval) {
  WritePacer p;
  for (int i = 0; i < 8; ++i) p.Full();
  const int64_t raised = p.interval_ns();
  for (int i = 0; i < 512; ++i) p.Written(kT, WritePacer::kPiece);
  EXPECT_LT(p.interval_ns(), raised * 2 / 3);
  EXPECT_GT(p.interval_ns(), 0);
  // Each full device raises it again by a quarter at least.
  const int64_t before = p.interval_ns();
  p.Full();
  EXPECT_GE(p.interval_ns(), before + before / 4);
}

TEST(WritePacer, ASlowDeviceIsNotPacedAndComesBackWhenFast) {
  WritePacer p;
  for (int i = 0; i < 1000; ++i) p.Full();
  EXPECT_EQ(WritePacer::kCeilingNs, p.interval_ns());
  EXPECT_FALSE(p.pacing());
  p.Written(kT, WritePacer::kPiece);
  EXPECT_EQ(0, p.next_start());  // a UART's own fullness sets the pace
  // A device that became fast again is paced after a bounded number of pieces.
  int pieces = 0;
  while (!p.pacing() && pieces < 2000) {
    p.Written(kT, WritePacer::kPiece);
    ++pieces;
  }
  EXPECT_TRUE(p.pacing());
  EXPECT_LT(pieces, 800);
}

}  // namespace
