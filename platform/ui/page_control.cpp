#include "platform/ui/page_control.h"

#include <QPainter>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QTabBar>
#include <algorithm>

namespace plat {

namespace {

// A tab row whose tabs can carry a colour of their own (activity marks).
class ColorTabBar : public QTabBar {
 public:
  explicit ColorTabBar(QWidget* parent) : QTabBar(parent) {}

 protected:
  void paintEvent(QPaintEvent* e) override {
    bool any = false;
    for (int i = 0; i < count() && !any; ++i) any = ColorOf(i).isValid();
    if (!any) return QTabBar::paintEvent(e);
    QStylePainter p(this);
    for (int i = 0; i < count(); ++i) {
      QStyleOptionTab opt;
      initStyleOption(&opt, i);
      p.drawControl(QStyle::CE_TabBarTabShape, opt);
      if (const QColor c = ColorOf(i); c.isValid())
        p.fillRect(opt.rect.adjusted(2, 2, -2, i == currentIndex() ? 0 : -1), c);
      p.drawControl(QStyle::CE_TabBarTabLabel, opt);
    }
  }

 private:
  QColor ColorOf(int i) const {
    auto* sheet = dynamic_cast<TabSheet*>(Component::FromId(tabData(i).toULongLong()));
    return sheet && sheet->TabColor() != clNone ? ToQColor(sheet->TabColor()) : QColor();
  }
};

}  // namespace

PageControl::PageControl(Component* owner) : Control(owner, new QWidget) {
  bar_ = new ColorTabBar(Widget());
  bar_->setDrawBase(true);
  bar_->setExpanding(false);
  area_ = new QWidget(Widget());
  Widget()->resize(289, 193);
  QObject::connect(bar_, &QTabBar::currentChanged, Ctx(), [this](int i) {
    if (!rebuilding_) UserSelectedTab(i);
  });
  LayoutPages();
}

PageControl::~PageControl() { DestroyChildren(); }

TabSheet* PageControl::Pages(int index) const {
  return index >= 0 && index < PageCount() ? pages_[size_t(index)] : nullptr;
}

QWidget* PageControl::ContainerFor(Control* child) const {
  return dynamic_cast<TabSheet*>(child) ? area_ : Widget();
}

int PageControl::TabHeight() const {
  return hide_tabs_ || bar_->count() == 0 ? 0 : bar_->sizeHint().height();
}

QRect PageControl::AlignArea() const {
  const int th = TabHeight();
  QRect r = Control::AlignArea();
  r.setTop(r.top() + th);
  return r;
}

void PageControl::LayoutPages() {
  const QRect r = AlignArea();
  bar_->setVisible(!hide_tabs_ && bar_->count() > 0);
  bar_->setGeometry(0, 0, Widget()->width(), TabHeight());
  area_->setGeometry(r);
  for (TabSheet* p : pages_) {
    QWidget* w = p->Widget();
    if (w->geometry() != QRect(0, 0, r.width(), r.height())) p->SetBounds(0, 0, r.width(), r.height());
  }
}

void PageControl::AlignControls() {
  LayoutPages();
  Control::AlignControls();
}

void PageControl::ChildAdded(Control* c) {
  auto* sheet = dynamic_cast<TabSheet*>(c);
  if (!sheet) return;
  pages_.push_back(sheet);
  sheet->Widget()->setVisible(false);
  RebuildTabs();
  if (!active_) SetActivePage(sheet);
  LayoutPages();
}

void PageControl::ChildRemoved(Control* c) {
  // A sheet being freed is no TabSheet any more: compare as controls.
  auto it = std::find_if(pages_.begin(), pages_.end(),
                         [c](TabSheet* p) { return static_cast<Control*>(p) == c; });
  if (it == pages_.end()) return;
  TabSheet* sheet = *it;
  const int index = int(it - pages_.begin());
  pages_.erase(it);
  if (active_ == sheet) {
    active_ = nullptr;
    TabSheet* next = nullptr;
    for (int i = index; i < PageCount() && !next; ++i)
      if (pages_[size_t(i)]->TabVisible()) next = pages_[size_t(i)];
    for (int i = index - 1; i >= 0 && !next; --i)
      if (pages_[size_t(i)]->TabVisible()) next = pages_[size_t(i)];
    RebuildTabs();
    if (next) SetActivePage(next);
    else if (OnChange) OnChange(this);
  } else {
    RebuildTabs();
  }
  LayoutPages();
}

void PageControl::RebuildTabs() {
  rebuilding_ = true;
  while (bar_->count() > 0) bar_->removeTab(bar_->count() - 1);
  int current = -1;
  for (TabSheet* p : pages_) {
    if (!p->TabVisible()) continue;
    const int i = bar_->addTab(p->Caption());
    bar_->setTabData(i, QVariant::fromValue(qulonglong(p->Id())));
    if (p == active_) current = i;
  }
  if (current >= 0) bar_->setCurrentIndex(current);
  rebuilding_ = false;
  LayoutPages();
}

void PageControl::SetActivePage(TabSheet* page) {
  if (page && page->GetPageControl() != this) return;
  if (page == active_) return;
  const uint64_t id = Id();
  TabSheet* old = active_;
  active_ = page;
  if (old) {
    old->Widget()->setVisible(false);
    if (old->OnHide) old->OnHide(old);
    if (!Alive(id)) return;
  }
  if (page) {
    page->Widget()->setVisible(true);
    page->Widget()->raise();
  }
  RebuildTabs();
  if (page && page->OnShow) page->OnShow(page);
  if (Alive(id) && OnChange) OnChange(this);
}

int PageControl::ActivePageIndex() const {
  auto it = std::find(pages_.begin(), pages_.end(), active_);
  return it == pages_.end() ? -1 : int(it - pages_.begin());
}

void PageControl::SetActivePageIndex(int index) {
  if (TabSheet* p = Pages(index)) SetActivePage(p);
}

int PageControl::TabIndex() const { return active_ ? active_->TabIndex() : -1; }

void PageControl::SetTabIndex(int index) {
  if (index < 0 || index >= bar_->count()) return;
  const uint64_t id = bar_->tabData(index).toULongLong();
  SetActivePage(dynamic_cast<TabSheet*>(FromId(id)));
}

void PageControl::SetHideTabs(bool v) {
  hide_tabs_ = v;
  AlignControls();
}

void PageControl::SelectNextPage(bool forward) {
  const int n = PageCount();
  if (n == 0) return;
  const int i = ActivePageIndex();
  for (int k = 1; k <= n; ++k) {
    const int j = forward ? (i + k + n) % n : ((i < 0 ? 0 : i) - k + 2 * n) % n;
    if (pages_[size_t(j)]->TabVisible()) {
      SetActivePage(pages_[size_t(j)]);
      return;
    }
  }
}

TabSheet* PageControl::PageHolding(const Control* c) const {
  if (!c) return nullptr;
  for (TabSheet* p : pages_)
    if (c->Parent() == p) return p;
  return nullptr;
}

void PageControl::UserSelectedTab(int bar_index) {
  if (bar_index < 0) return;
  auto* page = dynamic_cast<TabSheet*>(FromId(bar_->tabData(bar_index).toULongLong()));
  if (!page || page == active_) return;
  bool allow = true;
  if (OnChanging) OnChanging(this, allow);
  if (!allow) {
    RebuildTabs();  // back to the tab of the active page
    return;
  }
  SetActivePage(page);
}

void PageControl::MovePage(TabSheet* page, int index) {
  auto it = std::find(pages_.begin(), pages_.end(), page);
  if (it == pages_.end()) return;
  pages_.erase(it);
  index = std::clamp(index, 0, PageCount());
  pages_.insert(pages_.begin() + index, page);
  RebuildTabs();
}

const PropList& PageControl::PageControlProps() {
  static const PropList props = Inherit(
      Control::ControlProps(),
      {
          ObjectProp<PageControl, TabSheet>("ActivePage", &PageControl::ActivePage,
                                            &PageControl::SetActivePage),
          IntProp<PageControl>("ActivePageIndex", &PageControl::ActivePageIndex,
                               &PageControl::SetActivePageIndex),
          IntProp<PageControl>("TabIndex", &PageControl::TabIndex, &PageControl::SetTabIndex),
          BoolProp<PageControl>("HideTabs", &PageControl::HideTabs, &PageControl::SetHideTabs),
          EventProp<PageControl>("OnChange", EventSig::Notify, &PageControl::OnChange),
          EventProp<PageControl>("OnChanging", EventSig::Other, &PageControl::OnChanging),
      });
  return props;
}

// ---- TabSheet ----

TabSheet::TabSheet(Component* owner) : Control(owner, new QWidget) {}

PageControl* TabSheet::GetPageControl() const { return dynamic_cast<PageControl*>(Parent()); }

void TabSheet::SetTabVisible(bool v) {
  if (tab_visible_ == v) return;
  tab_visible_ = v;
  if (PageControl* pc = GetPageControl()) pc->RebuildTabs();
}

int TabSheet::PageIndex() const {
  PageControl* pc = GetPageControl();
  if (!pc) return -1;
  auto it = std::find(pc->pages_.begin(), pc->pages_.end(), this);
  return it == pc->pages_.end() ? -1 : int(it - pc->pages_.begin());
}

void TabSheet::SetPageIndex(int index) {
  if (PageControl* pc = GetPageControl()) pc->MovePage(this, index);
}

int TabSheet::TabIndex() const {
  PageControl* pc = GetPageControl();
  if (!pc || !tab_visible_) return -1;
  int n = 0;
  for (TabSheet* p : pc->pages_) {
    if (p == this) return n;
    if (p->tab_visible_) ++n;
  }
  return -1;
}

void TabSheet::SetTabColor(TColor c) {
  if (c == tab_color_) return;
  tab_color_ = c;
  if (PageControl* pc = GetPageControl()) pc->Bar()->update();
}

void TabSheet::SetTextValue(const QString& s) {
  text_ = s;
  if (PageControl* pc = GetPageControl()) pc->RebuildTabs();
}

const PropList& TabSheet::TabSheetProps() {
  static const PropList props = Inherit(
      Control::ControlProps(),
      {
          StringProp<TabSheet>("Caption", &TabSheet::Caption, &TabSheet::SetCaption),
          BoolProp<TabSheet>("TabVisible", &TabSheet::TabVisible, &TabSheet::SetTabVisible),
          IntProp<TabSheet>("PageIndex", &TabSheet::PageIndex, &TabSheet::SetPageIndex),
          IntProp<TabSheet>("ImageIndex", &TabSheet::ImageIndex, &TabSheet::SetImageIndex),
          ObjectProp<TabSheet, PageControl>("PageControl", &TabSheet::GetPageControl,
                                            &TabSheet::SetPageControl),
          EventProp<TabSheet>("OnShow", EventSig::Notify, &TabSheet::OnShow),
          EventProp<TabSheet>("OnHide", EventSig::Notify, &TabSheet::OnHide),
      });
  return props;
}

}  // namespace plat

