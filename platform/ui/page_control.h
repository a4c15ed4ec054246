#pragma once
// Page controls with tab sheets. Every page fills the page area; a sheet whose
// tab is hidden (TabVisible false) is left out of the tab row but can still be
// made the active page, and HideTabs hides the whole tab row.
#include <functional>

#include "platform/ui/control.h"

class QTabBar;

namespace plat {

class TabSheet;

using TabChangingEvent = std::function<void(Component* Sender, bool& AllowChange)>;

class PageControl : public Control {
 public:
  explicit PageControl(Component* owner = nullptr);
  ~PageControl() override;

  int PageCount() const { return int(pages_.size()); }
  TabSheet* Pages(int index) const;
  TabSheet* ActivePage() const { return active_; }
  void SetActivePage(TabSheet* page);
  int ActivePageIndex() const;
  void SetActivePageIndex(int index);
  // The index of the active page's tab among the visible tabs, -1 when hidden.
  int TabIndex() const;
  void SetTabIndex(int index);
  bool HideTabs() const { return hide_tabs_; }
  void SetHideTabs(bool v);
  int TabHeight() const;
  // Next or previous page whose tab is visible.
  void SelectNextPage(bool forward);
  // The page whose direct children include c, or null.
  TabSheet* PageHolding(const Control* c) const;
  QTabBar* Bar() const { return bar_; }

  // OnChanging asks before the user switches tabs; OnChange follows every change
  // of the active page.
  TabChangingEvent OnChanging;
  NotifyEvent OnChange;

  static const PropList& PageControlProps();
  const PropList& Published() const override { return PageControlProps(); }

 protected:
  const char* DefaultClassName() const override { return "TPageControl"; }
  QWidget* ContainerFor(Control* child) const override;
  QRect AlignArea() const override;
  void AlignControls() override;
  void ChildAdded(Control* c) override;
  void ChildRemoved(Control* c) override;

 private:
  friend class TabSheet;
  void RebuildTabs();
  void LayoutPages();
  void UserSelectedTab(int bar_index);
  void MovePage(TabSheet* page, int index);

  QTabBar* bar_;
  QWidget* area_;
  std::vector<TabSheet*> pages_;
  TabSheet* active_ = nullptr;
  bool hide_tabs_ = false;
  bool rebuilding_ = false;
};

class TabSheet : public Control {
 public:
  explicit TabSheet(Component* owner = nullptr);
  PageControl* GetPageControl() const;
  void SetPageControl(PageControl* pc) { SetParent(pc); }
  bool TabVisible() const { return tab_visible_; }
  void SetTabVisible(bool v);
  int PageIndex() const;
  void SetPageIndex(int index);
  int TabIndex() const;
  int ImageIndex() const { return image_index_; }
  void SetImageIndex(int i) { image_index_ = i; }
  // A colour the tab is filled with (clNone: the style's own).
  TColor TabColor() const { return tab_color_; }
  void SetTabColor(TColor c);
  NotifyEvent OnShow, OnHide;

  static const PropList& TabSheetProps();
  const PropList& Published() const override { return TabSheetProps(); }

 protected:
  const char* DefaultClassName() const override { return "TTabSheet"; }
  void SetTextValue(const QString& s) override;

 private:
  bool tab_visible_ = true;
  int image_index_ = -1;
  TColor tab_color_ = clNone;
};

}  // namespace plat
