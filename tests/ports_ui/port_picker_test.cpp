#include "ports/ui/link_sel_com.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ports/link_port.h"
#include "tests/support/pty_pair.h"
#include "tests/support/scoped.h"

namespace {

using namespace ports;

TEST(PortPicker, ListsTheRegistryPorts) {
  testsupport::PtyPeer peer(240), busy(241);
  auto holder = std::make_unique<TLinkComPort>();
  holder->SetComNumber(241);
  holder->SetOpen(true);
  TComSelectForm form;
  EXPECT_EQ("Select Port", form.windowTitle().toStdString());
  EXPECT_EQ(220, form.width());
  EXPECT_EQ(131, form.height());
  std::vector<int> listed = form.ListedPorts();
  EXPECT_NE(listed.end(), std::find(listed.begin(), listed.end(), 240));
  EXPECT_NE(listed.end(), std::find(listed.begin(), listed.end(), 241));  // in use, listed
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(listed.front(), form.SelectedComNumber());
}


TEST(PortPicker, OpeningWithoutANumberAsksThePicker) {
  testsupport::PtyPeer peer(242);
  SetPortPicker([] { return 242; });
  testsupport::ScopeExit unset([] { SetPortPicker(nullptr); });
  TLinkComPort port;
  port.SetOpen(true);
  EXPECT_TRUE(port.Open());
  EXPECT_EQ(242, port.ComNumber());
  port.SetOpen(false);
}

}  // namespace
