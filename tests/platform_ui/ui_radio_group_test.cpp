// The radio group: items as buttons, the checked index, OnClick on every
// change of it (by a click or by the program), not on a click of the checked one.
#include <gtest/gtest.h>

#include "platform/ui/radio_group.h"

namespace {

TEST(RadioGroup, IndexButtonsAndClicks) {
  plat::RadioGroup g;
  int clicks = 0;
  g.OnClick = [&](plat::Component*) { ++clicks; };
  g.SetItems({"a", "b", "c"});
  EXPECT_EQ(g.ItemIndex(), -1);
  ASSERT_NE(g.Button(2), nullptr);
  EXPECT_EQ(g.Button(2)->Caption(), QStringLiteral("c"));
  EXPECT_EQ(g.Button(3), nullptr);
  struct Step {
    const char* what;
    std::function<void()> act;
    int index, clicks;
  } steps[] = {
      {"program sets 1", [&] { g.SetItemIndex(1); }, 1, 1},
      {"same index again", [&] { g.SetItemIndex(1); }, 1, 1},
      {"click on c", [&] { g.Button(2)->Click(); }, 2, 2},
      {"click on the checked one", [&] { g.Button(2)->Click(); }, 2, 2},
      {"out of range", [&] { g.SetItemIndex(7); }, -1, 3},
      {"program sets 0", [&] { g.SetItemIndex(0); }, 0, 4},
  };
  for (const Step& s : steps) {
    s.act();
    EXPECT_EQ(g.ItemIndex(), s.index) << s.what;
    EXPECT_EQ(clicks, s.clicks) << s.what;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(g.Button(i)->Checked(), i == s.index) << s.what << i;
  }
  g.SetItems({"x", "y"});
  EXPECT_EQ(g.ItemIndex(), -1);
  EXPECT_EQ(g.Button(2), nullptr);
}

}  // namespace
