// The protocol page's event with a host that clears the trees from inside it,
// as a script may: the bytes it was given stay readable.
#include <gtest/gtest.h>

#include "platform/ui/hex_editor.h"
#include "platform/ui/tree_list.h"
#include "tests/commwin/quiet_script_host.h"
#include "tests/commwin/window_fixture.h"

namespace wintest {
namespace {

using commwin::Tmainfm;

class ClearingHost : public QuietScriptHost {
 public:
  explicit ClearingHost(Tmainfm* w) : w_(w) {}
  void AnaProtocolData(const std::string& bytes) override {
    ++calls;
    w_->ClearProtocolTrees();
    // Rows added now have nothing to preview from.
    w_->AddProtocolDetailNode(0, QStringLiteral("after"), 0, 2);
    seen.assign(bytes.begin(), bytes.end());
  }
  int calls = 0;
  std::vector<uint8_t> seen;

 private:
  Tmainfm* w_;
};

class ProtocolPageTest : public WindowFixture {
 protected:
  WindowHolder w;
};

TEST_F(ProtocolPageTest, BytesOutliveAClearInsideTheEvent) {
  auto host = std::make_unique<ClearingHost>(w.window);
  ClearingHost* h = host.get();
  w->MainScript = std::move(host);
  std::vector<uint8_t> big(4096);
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 13);
  const uint32_t row = w->AddProtocolDataNode(0, QStringLiteral("big"), big.data(), int(big.size()));
  EXPECT_NE(row, 0u);
  EXPECT_EQ(h->calls, 1);
  EXPECT_EQ(h->seen, big);
  EXPECT_EQ(w->tvPrtclData->Count(), 0);
  EXPECT_EQ(w->LastProtocolDataRow, 0u);
  EXPECT_EQ(w->ProtocolRow(w->tvPrtclData, row), nullptr) << "the handle of a cleared row is stale";
  ASSERT_EQ(w->tvPrtclDetail->Count(), 1);
  EXPECT_EQ(w->tvPrtclDetail->Item(0)->Text(3), QString());
  // The page works on afterwards.
  const uint8_t two[] = {1, 2};
  w->AddProtocolDataNode(0, QStringLiteral("next"), two, 2);
  EXPECT_EQ(h->calls, 2);
  EXPECT_EQ(h->seen, std::vector<uint8_t>({1, 2}));
  w->MainScript.reset();
}

}  // namespace
}  // namespace wintest
