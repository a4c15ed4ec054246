// Alignment and anchors of child controls, as the parent lays them out.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include "platform/ui/controls.h"

using namespace plat;

namespace {

struct Layout {
  Form form;
  Panel* top = new Panel(&form);
  Panel* top2 = new Panel(&form);
  StatusBar* bar = new StatusBar(&form);
  Panel* left = new Panel(&form);
  Splitter* split = new Splitter(&form);
  Memo* client = new Memo(&form);
  Button* button = new Button(&form);
  Panel* inner = new Panel(&form);

  Layout() {
    form.SetClientWidth(400);
    form.SetClientHeight(300);
    for (Control* c : std::initializer_list<Control*>{top, top2, bar, left, split, client, button})
      c->SetParent(&form);
    top->SetHeight(30);
    top->SetAlign(alTop);
    top2->SetHeight(20);
    top2->SetAlign(alTop);  // created later: below the first
    left->SetWidth(100);
    left->SetAlign(alLeft);
    split->SetLeft(150);    // to the right of the left panel
    client->SetAlign(alClient);
    button->SetBounds(300, 250, 75, 25);
    button->SetAnchors(akRight | akBottom);
    inner->SetParent(top);
    inner->SetAlign(alClient);
  }
};

void expect_rect(const Control* c, QRect want, const char* what) {
  EXPECT_EQ(c->BoundsRect(), want) << what;
}

TEST(UiLayout, AlignedChildrenFollowTheClientAreaAfterResize) {
  Layout l;
  const int kBar = l.bar->Height();
  // Resized through the control and, once shown, by Qt itself (a window manager).
  const struct {
    bool through_qt;
    int w, h;
  } cases[] = {{false, 400, 300}, {false, 640, 480}, {true, 500, 350}, {true, 300, 200}};
  for (const auto& c : cases) {
    if (c.through_qt) {
      l.form.Show();
      l.form.Widget()->resize(c.w, c.h);
    } else {
      l.form.SetClientWidth(c.w);
      l.form.SetClientHeight(c.h);
    }
    ASSERT_EQ(l.form.ClientWidth(), c.w);
    expect_rect(l.top, QRect(0, 0, c.w, 30), "top");
    expect_rect(l.top2, QRect(0, 30, c.w, 20), "second top");
    expect_rect(l.bar, QRect(0, c.h - kBar, c.w, kBar), "status bar");
    const int mid = c.h - 50 - kBar;
    expect_rect(l.left, QRect(0, 50, 100, mid), "left");
    expect_rect(l.split, QRect(100, 50, 3, mid), "splitter");
    expect_rect(l.client, QRect(103, 50, c.w - 103, mid), "client");
    // Anchored right and bottom: the distances to those edges stay.
    expect_rect(l.button, QRect(c.w - 100, c.h - 50, 75, 25), "anchored button");
    // A raised panel keeps its aligned children inside its bevel.
    expect_rect(l.inner, QRect(1, 1, c.w - 2, 28), "inside the top panel");
  }
  // Everything paints.
  QImage img(l.form.Widget()->size(), QImage::Format_ARGB32);
  l.form.Widget()->render(&img);
  EXPECT_FALSE(img.isNull());
  l.form.Hide();
}

TEST(UiLayout, HiddenControlsLeaveTheirPlaceAndTheSplitterResizesItsNeighbour) {
  Layout l;
  l.top->Hide();
  EXPECT_EQ(l.top2->Top(), 0);
  EXPECT_EQ(l.left->Top(), 20);
  l.top->Show();
  EXPECT_EQ(l.top->Top(), 0);
  EXPECT_EQ(l.top2->Top(), 30);

  EXPECT_EQ(l.split->ResizeControl(), l.left);
  l.split->MoveBy(20);
  EXPECT_EQ(l.left->Width(), 120);
  EXPECT_EQ(l.client->Left(), 123);
  l.split->MoveBy(-500);  // not below the minimum size
  EXPECT_EQ(l.left->Width(), l.split->MinSize());
  l.split->MoveBy(120 - l.split->MinSize());
  l.split->CloseSplitter();
  EXPECT_TRUE(l.split->Closed());
  EXPECT_EQ(l.left->Width(), 0);
  EXPECT_EQ(l.client->Left(), 3);
  l.split->OpenSplitter();
  EXPECT_EQ(l.left->Width(), 120);
  EXPECT_EQ(l.client->Left(), 123);

  // Freeing an aligned child gives its room to the others.
  delete l.top2;
  l.top2 = nullptr;
  EXPECT_EQ(l.left->Top(), 30);
}

TEST(UiLayout, ChildFormFillsAForeignHostWidget) {
  QWidget host;
  host.resize(300, 200);
  Form child;
  child.SetAlign(alClient);
  child.SetParentWidget(&host);
  child.Show();
  EXPECT_FALSE(child.Widget()->isWindow());
  EXPECT_EQ(child.BoundsRect(), QRect(0, 0, 300, 200));
  host.show();
  host.resize(500, 260);
  EXPECT_EQ(child.BoundsRect(), QRect(0, 0, 500, 260));
  EXPECT_TRUE(child.Showing());
}

}  // namespace
