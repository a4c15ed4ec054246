// Alignment and anchors of child controls, as the parent lays them out.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>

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

// A splitter with a collapse button: a handle that one click closes and the
// next opens; a press beside the handle still drags.
TEST(UiLayout, CollapseButtonOfASplitterTogglesItsControl) {
  struct Case {
    TAlign align;
    bool horizontal;
  };
  for (const Case& k : {Case{alLeft, true}, Case{alRight, true}, Case{alBottom, false},
                        Case{alTop, false}}) {
    SCOPED_TRACE(int(k.align));
    Form form;
    form.SetClientWidth(400);
    form.SetClientHeight(300);
    auto* panel = new Panel(&form);
    panel->SetParent(&form);
    panel->SetBounds(0, 0, 120, 120);
    panel->SetAlign(k.align);
    auto* split = new Splitter(&form);
    split->SetParent(&form);
    split->SetAlign(k.align);
    split->SetBounds(k.align == alRight ? 270 : 130, k.align == alBottom ? 170 : 130, 3, 3);
    auto* client = new Memo(&form);
    client->SetParent(&form);
    client->SetAlign(alClient);
    split->SetCollapseButton(true);
    form.Show();
    ASSERT_EQ(split->ResizeControl(), panel);
    EXPECT_EQ(k.horizontal ? split->Width() : split->Height(), Splitter::kButtonThickness);
    const QRect handle = split->HandleRect();
    ASSERT_FALSE(handle.isEmpty());
    auto click = [&](QPoint at) {
      QMouseEvent press(QEvent::MouseButtonPress, at, split->Widget()->mapToGlobal(at),
                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(split->Widget(), &press);
      QMouseEvent release(QEvent::MouseButtonRelease, at, split->Widget()->mapToGlobal(at),
                          Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(split->Widget(), &release);
    };
    auto picture = [&] {
      QImage img(split->Widget()->size(), QImage::Format_ARGB32);
      split->Widget()->render(&img);
      return img;
    };
    const QImage open_look = picture();
    const int size = k.horizontal ? panel->Width() : panel->Height();
    click(handle.center());
    EXPECT_TRUE(split->Closed());
    EXPECT_EQ(k.horizontal ? panel->Width() : panel->Height(), 0);
    EXPECT_NE(picture(), open_look);  // the arrow turns round
    click(handle.center());
    EXPECT_FALSE(split->Closed());
    EXPECT_EQ(k.horizontal ? panel->Width() : panel->Height(), size);
    EXPECT_EQ(picture(), open_look);
    // Beside the handle a click is the start of a drag and toggles nothing.
    click(k.horizontal ? QPoint(handle.center().x(), 2) : QPoint(2, handle.center().y()));
    EXPECT_FALSE(split->Closed());
    EXPECT_EQ(k.horizontal ? panel->Width() : panel->Height(), size);
    split->SetHint(QStringLiteral("the panel"));
    EXPECT_EQ(split->Widget()->toolTip(), QStringLiteral("the panel"));
    form.Hide();
  }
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
