// The progress window of a server transfer: its row and its owner's tab as
// the stream moves bytes, on an injected clock.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "netsvc/ui/transfer_form.h"
#include "platform/msg/message.h"
#include "platform/text/gbk_qt.h"
#include "platform/time/clock.h"
#include "tests/support/files.h"
#include "tests/support/pump.h"
#include "tests/support/temp_home.h"

using namespace netsvc;

namespace {

// The owner's side as the communication window keeps it.
class Owner : public TransferOwner {
 public:
  void TransferActivity() override { ++activity; }
  int TransferWindowCount() const override { return windows; }
  bool TransferTitleProgress() const override { return title; }
  QString TransferTabCaption() const override { return caption; }
  void SetTransferTabCaption(const QString& c) override {
    caption = c;
    ++caption_writes;
  }
  int activity = 0, windows = 1, caption_writes = 0;
  bool title = true;
  QString caption = plat::U("串口通讯");
};

struct Step {
  int64_t bytes;  // moved by this step (read, or written for a received file)
  uint64_t at_ms; // clock at the update
  const char* size;
  const char* percent;
  const char* speed;
  const char* caption;
};

struct Case {
  const char* label;
  int64_t file_size;  // 0: a received file
  int windows;
  bool title;
  std::vector<Step> steps;
};

class TransferFormTest : public ::testing::TestWithParam<Case> {
 protected:
  void TearDown() override { plat::set_test_clock({}); }
  uint64_t now_ = 1000;
};

TEST_P(TransferFormTest, RowAndTabFollowTheStream) {
  const Case& c = GetParam();
  plat::set_test_clock([this] { return now_; });
  testsupport::TempDir dir;
  const std::string path = dir.file("f.bin");
  testsupport::WriteFile(path, std::vector<uint8_t>(size_t(c.file_size), 0x5a));
  const bool write = c.file_size == 0;
  auto stream = std::make_unique<TProgressStream>(path, write ? fmCreate : fmOpenRead);
  plat::ListView list;
  plat::ListItem* row = list.AddItem();
  row->SetSubItems({"127.0.0.1", write ? "上传" : "下载", "f.bin", write ? "?" : "0",
                    write ? "?%" : "0%", "0"});
  Owner owner;
  owner.windows = c.windows;
  owner.title = c.title;
  const QString first_caption = owner.caption;
  std::unique_ptr<TfrmTransfer> form(
      TfrmTransfer::CreateTransfer(nullptr, &owner, row, write, stream.get()));
  EXPECT_EQ(row->SubItem(3), QString::number(c.file_size));
  EXPECT_FALSE(form->Visible());
  EXPECT_EQ(form->Left(), -500);
  std::vector<uint8_t> buf(size_t(1) << 17, 0x11);
  int writes = 0;
  QString last_caption = owner.caption;
  for (const Step& s : c.steps) {
    SCOPED_TRACE(std::to_string(s.bytes) + " bytes at " + std::to_string(s.at_ms));
    if (write)
      stream->WriteBuffer(buf.data(), s.bytes);
    else
      stream->ReadBuffer(buf.data(), s.bytes);
    now_ = s.at_ms;
    form->TransferProgress();
    EXPECT_EQ(row->SubItem(3), plat::U(s.size));
    EXPECT_EQ(row->SubItem(4), plat::U(s.percent));
    EXPECT_EQ(row->SubItem(5), plat::U(s.speed));
    EXPECT_EQ(owner.caption, s.caption ? plat::U(s.caption) : first_caption);
    if (owner.caption != last_caption) ++writes;
    last_caption = owner.caption;
  }
  EXPECT_EQ(owner.caption_writes, writes);  // written only when it changes
  EXPECT_EQ(owner.activity, int(c.steps.size()));
  form.reset();  // joins the wait thread, serving what it still sends
}

const Case kCases[] = {
    {"1000 bytes in 512-byte blocks", 1000, 1, true,
     {{512, 1100, "1000", "51%", "5kB/s", "TFTP服务器[51%]"},
      {488, 1150, "1000", "100%", "5kB/s", "TFTP服务器"}}},
    {"speed after 70 ms and only then", 100000, 1, true,
     {{7000, 1000, "100000", "7%", "0", "TFTP服务器[07%]"},  // no tick yet: unchanged
      {1000, 1071, "100000", "8%", "113kB/s", "TFTP服务器[08%]"},
      {2000, 1141, "100000", "10%", "113kB/s", "TFTP服务器[10%]"},
      {2000, 1142, "100000", "12%", "85kB/s", "TFTP服务器[12%]"}}},
    {"a received file shows the count", 0, 1, true,
     {{512, 1200, "512", "?%", "3kB/s", "TFTP服务器"},
      {300, 1300, "812", "?%", "3kB/s", "TFTP服务器"}}},
    {"two transfers keep the plain caption", 1000, 2, true,
     {{512, 1100, "1000", "51%", "5kB/s", "TFTP服务器"}}},
    {"the caption is left alone unticked", 1000, 1, false,
     {{512, 1100, "1000", "51%", "5kB/s", nullptr}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, TransferFormTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) {
                           std::string n;
                           for (const char* p = i.param.label; *p; ++p)
                             n += std::isalnum(uint8_t(*p)) ? *p : '_';
                           return n;
                         });

}  // namespace

namespace {

// Without anyone calling the handler: the wait thread's message brings the row up to date.
TEST(TransferWaitThread, ReadsReachTheRowThroughTheMessage) {
  testsupport::TempDir dir;
  const std::string path = dir.file("f.bin");
  testsupport::WriteFile(path, std::vector<uint8_t>(1000, 1));
  TProgressStream stream(path, fmOpenRead);
  plat::ListView list;
  plat::ListItem* row = list.AddItem();
  row->SetSubItems({"127.0.0.1", "下载", "f.bin", "0", "0%", "0"});
  Owner owner;
  std::unique_ptr<TfrmTransfer> form(
      TfrmTransfer::CreateTransfer(nullptr, &owner, row, false, &stream));
  std::vector<uint8_t> buf(1000);
  stream.ReadBuffer(buf.data(), 1000);
  EXPECT_TRUE(plat::pump_while([&] { return row->SubItem(4) != "100%"; }, 30000));
  EXPECT_GE(owner.activity, 1);
}

}  // namespace
