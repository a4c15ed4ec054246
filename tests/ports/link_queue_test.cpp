#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "ports/link_queue.h"

using namespace ports;

namespace {

std::unique_ptr<TDataBuffer> filled(uint32_t capacity, uint32_t used, uint8_t first) {
  auto c = std::make_unique<TDataBuffer>(capacity);
  for (uint32_t i = 0; i < used; ++i) c->Data()[i] = uint8_t(first + i);
  c->Used = used;
  return c;
}

TEST(InputQueue, EmptiedChunksComeBackAsSpares) {
  TIOQueue q;
  q.SetSpareCapacity(256);
  std::vector<std::unique_ptr<TDataBuffer>> chunks;
  q.TakeSpares(3, chunks);
  ASSERT_EQ(chunks.size(), 3u);
  std::vector<const TDataBuffer*> made;
  for (size_t i = 0; i < chunks.size(); ++i) {
    made.push_back(chunks[i].get());
    chunks[i]->Used = 256;
    std::memset(chunks[i]->Data(), int(i + 1), 256);
  }
  // One of another size (a loop-back chunk) is freed, not kept.
  q.Push(filled(100, 100, 0));
  q.PushChunks(chunks, 2);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(q.DataBytes(), 612u);
  std::vector<uint8_t> out(612);
  ASSERT_EQ(q.ReadData(out.data(), 612), 612u);
  EXPECT_EQ(out[99], 99);
  EXPECT_EQ(out[100], 1);
  EXPECT_EQ(out[611], 2);
  EXPECT_TRUE(q.Empty());
  // The two read chunks are handed out again, emptied; then a new one.
  std::vector<std::unique_ptr<TDataBuffer>> again;
  q.TakeSpares(3, again);
  ASSERT_EQ(again.size(), 3u);
  int reused = 0;
  for (auto& c : again) {
    EXPECT_EQ(c->Capacity, 256u);
    EXPECT_EQ(c->DataBytes(), 0u);
    if (c.get() == made[0] || c.get() == made[1]) ++reused;
  }
  EXPECT_EQ(reused, 2);
}

TEST(InputQueue, LeadingBytesStopAtARecordOrAPeekedHead) {
  struct Case {
    const char* label;
    std::vector<int> items;  // byte counts; 0 is a record
    bool peek;
    uint32_t leading;
  };
  const Case cases[] = {
      {"empty", {}, false, 0},
      {"data only", {256, 256, 10}, false, 522},
      {"a record between", {256, 0, 256}, false, 256},
      {"a record first", {0, 256}, false, 0},
      {"peeked data head", {256, 256}, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TIOQueue q;
    for (int n : c.items) {
      if (n == 0) {
        q.Push(std::make_unique<TStatusBuffer>(0x10));
      } else {
        q.Push(filled(uint32_t(n), uint32_t(n), 0));
      }
    }
    if (c.peek) {
      ASSERT_NE(q.Peek(), nullptr);
    }
    EXPECT_EQ(q.LeadingDataBytes(), c.leading);
  }
}

TEST(InputQueue, ReadingStopsAtARecordThatStaysForTheDispatcher) {
  TIOQueue q;
  q.Push(filled(4, 4, 1));
  q.Push(std::make_unique<TStatusBuffer>(0x10));
  q.Push(filled(4, 4, 9));
  uint8_t out[8] = {};
  EXPECT_EQ(q.ReadData(out, 8), 4u);
  EXPECT_EQ(out[3], 4);
  auto rec = q.Pop();
  ASSERT_NE(dynamic_cast<TStatusBuffer*>(rec.get()), nullptr);
  EXPECT_EQ(q.LeadingDataBytes(), 4u);
  EXPECT_EQ(q.ReadData(out, 8), 4u);
  EXPECT_EQ(out[0], 9);
}

}  // namespace
