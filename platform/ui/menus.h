#pragma once
// Menus: a menu item has a caption ("-" is a separator),
// check, enabled and visible states, a shortcut, a hint, an image index, a Tag,
// an OnClick handler and sub-items. A popup menu or a main menu holds a root
// item (Items()). Items can be copied into another menu: the copy shares the
// handlers and the Tag of the original. An owner-drawn popup menu lets each item
// paint itself (OnDrawItem / OnAdvancedDrawItem) and give its size
// (OnMeasureItem).
#include <QMenuBar>
#include <QPointer>
#include <QWidget>
#include <QRect>
#include <QString>
#include <functional>
#include <vector>

#include "platform/ui/control.h"

class QAction;
class QMenu;
class QPainter;

namespace plat {

class Menu;

// Owner-draw state bits.
constexpr uint32_t odSelected = 1, odGrayed = 2, odDisabled = 4, odChecked = 8, odFocused = 16,
                   odDefault = 32;

using MenuDrawItemEvent =
    std::function<void(Component* Sender, QPainter& Canvas, const QRect& Rect, bool Selected)>;
using AdvancedMenuDrawItemEvent =
    std::function<void(Component* Sender, QPainter& Canvas, const QRect& Rect, uint32_t State)>;
using MenuMeasureItemEvent = std::function<void(Component* Sender, int& Width, int& Height)>;

class MenuItem : public Component {
 public:
  explicit MenuItem(Component* owner = nullptr);
  ~MenuItem() override;  // frees its sub-items and leaves its parent item

  QString Caption() const { return caption_; }
  void SetCaption(const QString& s);
  bool IsLine() const { return caption_ == QLatin1String("-"); }
  bool Checked() const { return checked_; }
  void SetChecked(bool v);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);
  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  TShortCut ShortCut() const { return shortcut_; }
  void SetShortCut(TShortCut sc);
  QString ShortCutText() const { return ShortCutToText(shortcut_); }
  void SetShortCutText(const QString& text) { SetShortCut(TextToShortCut(text)); }
  QString Hint() const { return hint_; }
  void SetHint(const QString& s);
  int ImageIndex() const { return image_index_; }
  void SetImageIndex(int i) { image_index_ = i; }
  bool Default() const { return default_; }
  void SetDefault(bool v);
  bool RadioItem() const { return radio_item_; }
  void SetRadioItem(bool v);
  int GroupIndex() const { return group_index_; }
  void SetGroupIndex(int v) { group_index_ = v; }
  bool AutoCheck() const { return auto_check_; }
  void SetAutoCheck(bool v);

  // Sub-items.
  int Count() const { return int(items_.size()); }
  MenuItem* Items(int index) const;
  MenuItem* operator[](int index) const { return Items(index); }
  void Add(MenuItem* item) { Insert(Count(), item); }
  void Insert(int index, MenuItem* item);  // moves an item that sits elsewhere
  void Remove(MenuItem* item);             // detaches without freeing
  void Delete(int index);                  // frees the sub-item
  void Clear();                            // frees all sub-items
  int IndexOf(const MenuItem* item) const;
  // By caption, ignoring "&" and the case of letters.
  MenuItem* Find(const QString& caption) const;
  MenuItem* Parent() const { return parent_; }
  int MenuIndex() const { return parent_ ? parent_->IndexOf(this) : -1; }
  void SetMenuIndex(int index);
  // The menu (popup or main) the item belongs to, through its parents.
  Menu* GetParentMenu() const;

  // A copy owned by owner with the same caption, states, shortcut, hint, image,
  // Tag and handlers, and copies of its sub-items; not inserted anywhere.
  MenuItem* Copy(Component* owner) const;

  // As the platform's Click: toggles an AutoCheck item, then OnClick.
  void Click();

  QAction* Action() const { return action_; }
  // The submenu holding the sub-items (created on first use).
  QMenu* SubMenu();
  static MenuItem* FromAction(const QAction* a);

  NotifyEvent OnClick;
  MenuDrawItemEvent OnDrawItem;
  AdvancedMenuDrawItemEvent OnAdvancedDrawItem;
  MenuMeasureItemEvent OnMeasureItem;

  static const PropList& MenuItemProps();
  const PropList& Published() const override { return MenuItemProps(); }

 protected:
  const char* DefaultClassName() const override { return "TMenuItem"; }

 private:
  friend class Menu;
  QWidget* ItemHost();
  void SyncCheck();
  void ShortcutsChanged();

  QString caption_;
  bool checked_ = false, enabled_ = true, visible_ = true, default_ = false,
       radio_item_ = false, auto_check_ = false;
  TShortCut shortcut_ = 0;
  QString hint_;
  int image_index_ = -1;
  int group_index_ = 0;
  MenuItem* parent_ = nullptr;
  std::vector<MenuItem*> items_;
  QAction* action_ = nullptr;
  QMenu* submenu_ = nullptr;
  Menu* menu_ = nullptr;        // set on the root item of a menu
  QPointer<QWidget> host_;      // the root item's widget (popup or menu bar)
  bool destroying_ = false;
};

class Menu : public Component {
 public:
  explicit Menu(Component* owner = nullptr);
  ~Menu() override;
  MenuItem* Items() const { return items_; }
  bool OwnerDraw() const { return owner_draw_; }
  void SetOwnerDraw(bool v);
  // Makes the shortcuts of the items work while the focus is inside w.
  void AttachShortcutsTo(QWidget* w);

 protected:
  void InitRoot(QWidget* host);
  void DestroyRoot();
  void RefreshShortcuts();

 private:
  friend class MenuItem;
  MenuItem* items_ = nullptr;
  bool owner_draw_ = false;
  std::vector<QPointer<QWidget>> shortcut_widgets_;
};

class PopupMenu : public Menu {
 public:
  explicit PopupMenu(Component* owner = nullptr);
  ~PopupMenu() override;

  // Shows the menu at a screen position after OnPopup; returns at once, the
  // chosen item's OnClick follows from the event loop.
  void Popup(int x, int y);
  // As Popup, for a control the menu belongs to (PopupComponent).
  void PopupFor(Control* c, QPoint global_pos);
  Component* PopupComponent() const { return FromId(popup_component_); }
  void SetPopupComponent(Component* c) { popup_component_ = c ? c->Id() : 0; }
  bool AutoPopup() const { return auto_popup_; }
  void SetAutoPopup(bool v) { auto_popup_ = v; }
  QMenu* QtMenu() const { return menu_; }

  NotifyEvent OnPopup;

  static const PropList& PopupMenuProps();
  const PropList& Published() const override { return PopupMenuProps(); }

 protected:
  const char* DefaultClassName() const override { return "TPopupMenu"; }

 private:
  QMenu* menu_ = nullptr;
  uint64_t popup_component_ = 0;
  bool auto_popup_ = true;
};

class MainMenu : public Menu {
 public:
  explicit MainMenu(Component* owner = nullptr);
  ~MainMenu() override;
  QMenuBar* Bar() const { return bar_; }

 protected:
  const char* DefaultClassName() const override { return "TMainMenu"; }

 private:
  QPointer<QMenuBar> bar_;
};

}  // namespace plat
