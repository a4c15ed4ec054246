#include "platform/ui/menus.h"

#include <QAction>
#include <QHash>
#include <QMenu>
#include <QMenuBar>
#include <QPaintEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <algorithm>

namespace plat {

namespace {

QHash<const QAction*, MenuItem*>& action_map() {
  static QHash<const QAction*, MenuItem*> map;
  return map;
}

QString strip_amp(const QString& s) {
  QString out;
  for (int i = 0; i < s.size(); ++i) {
    if (s.at(i) == '&') {
      if (i + 1 < s.size() && s.at(i + 1) == '&') {
        out += '&';
        ++i;
      }
      continue;
    }
    out += s.at(i);
  }
  return out;
}

// A menu whose items can paint and measure themselves.
class OwnerMenu : public QMenu {
 public:
  explicit OwnerMenu(MenuItem* item);
  bool OwnerDrawn() const {
    Menu* m = item_ ? item_->GetParentMenu() : nullptr;
    return m && m->OwnerDraw();
  }
  MenuItem* ItemForOption(const QStyleOptionMenuItem& o) const {
    const bool sep = o.menuItemType == QStyleOptionMenuItem::Separator;
    const QString text = o.text.section('\t', 0, 0);
    for (QAction* a : actions()) {
      if (!a->isVisible() || a->isSeparator() != sep) continue;
      if (sep || a->text() == text) return MenuItem::FromAction(a);
    }
    return nullptr;
  }
  void SetItem(MenuItem* item) { item_ = item; }

 protected:
  void paintEvent(QPaintEvent* e) override {
    if (!OwnerDrawn()) {
      QMenu::paintEvent(e);
      return;
    }
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    for (QAction* a : actions()) {
      if (!a->isVisible()) continue;
      const QRect r = actionGeometry(a);
      if (r.isEmpty() || !e->rect().intersects(r)) continue;
      MenuItem* item = MenuItem::FromAction(a);
      const bool sel = a == activeAction() && !a->isSeparator();
      p.save();
      p.setClipRect(r);
      if (item && item->OnAdvancedDrawItem) {
        uint32_t st = 0;
        if (sel) st |= odSelected | odFocused;
        if (!a->isEnabled()) st |= odDisabled | odGrayed;
        if (item->Checked()) st |= odChecked;
        if (item->Default()) st |= odDefault;
        item->OnAdvancedDrawItem(item, p, r, st);
      } else if (item && item->OnDrawItem) {
        item->OnDrawItem(item, p, r, sel);
      } else {
        QStyleOptionMenuItem mo;
        initStyleOption(&mo, a);
        mo.rect = r;
        style()->drawControl(QStyle::CE_MenuItem, &mo, &p, this);
      }
      p.restore();
    }
  }

 private:
  MenuItem* item_;
};

class MenuStyle : public QProxyStyle {
 public:
  QSize sizeFromContents(ContentsType type, const QStyleOption* opt, const QSize& size,
                         const QWidget* w) const override {
    QSize s = QProxyStyle::sizeFromContents(type, opt, size, w);
    if (type != CT_MenuItem) return s;
    auto* menu = dynamic_cast<const OwnerMenu*>(w);
    auto* mo = qstyleoption_cast<const QStyleOptionMenuItem*>(opt);
    if (!menu || !mo || !menu->OwnerDrawn()) return s;
    MenuItem* item = menu->ItemForOption(*mo);
    if (item && item->OnMeasureItem) {
      int width = s.width(), height = s.height();
      item->OnMeasureItem(item, width, height);
      s = QSize(std::max(0, width), std::max(0, height));
    }
    return s;
  }
};

QStyle* menu_style() {
  static MenuStyle* style = new MenuStyle;  // lives as long as the process
  return style;
}

OwnerMenu::OwnerMenu(MenuItem* item) : item_(item) { setStyle(menu_style()); }

}  // namespace

// ---- MenuItem ----

MenuItem::MenuItem(Component* owner) : Component(owner), action_(new QAction) {
  action_map()[action_] = this;
  QObject::connect(action_, &QAction::triggered, action_, [this] {
    SyncCheck();  // the action toggled itself; the item decides
    Click();
  });
}

MenuItem::~MenuItem() {
  destroying_ = true;
  while (!items_.empty()) delete items_.back();
  if (parent_) parent_->Remove(this);
  delete submenu_;
  action_map().remove(action_);
  delete action_;
}

MenuItem* MenuItem::FromAction(const QAction* a) {
  auto it = action_map().constFind(a);
  return it == action_map().constEnd() ? nullptr : it.value();
}

void MenuItem::SetCaption(const QString& s) {
  caption_ = s;
  action_->setSeparator(IsLine());
  // A separator with text is drawn as a titled section: a line has none.
  action_->setText(IsLine() ? QString() : s);
}

void MenuItem::SyncCheck() {
  action_->setCheckable(checked_ || auto_check_ || radio_item_);
  action_->setChecked(checked_);
}

void MenuItem::SetChecked(bool v) {
  checked_ = v;
  SyncCheck();
  if (v && radio_item_ && parent_)
    for (MenuItem* s : parent_->items_)
      if (s != this && s->radio_item_ && s->group_index_ == group_index_ && s->checked_) {
        s->checked_ = false;
        s->SyncCheck();
      }
}

void MenuItem::SetEnabled(bool v) {
  enabled_ = v;
  action_->setEnabled(v);
}

void MenuItem::SetVisible(bool v) {
  visible_ = v;
  action_->setVisible(v);
}

void MenuItem::SetShortCut(TShortCut sc) {
  shortcut_ = sc;
  action_->setShortcut(ToKeySequence(sc));
  ShortcutsChanged();
}

void MenuItem::SetHint(const QString& s) {
  hint_ = s;
  action_->setStatusTip(s);
}

void MenuItem::SetDefault(bool v) {
  default_ = v;
  QFont f = action_->font();
  f.setBold(v);
  action_->setFont(f);
}

void MenuItem::SetRadioItem(bool v) {
  radio_item_ = v;
  SyncCheck();
}

void MenuItem::SetAutoCheck(bool v) {
  auto_check_ = v;
  SyncCheck();
}

MenuItem* MenuItem::Items(int index) const {
  return index >= 0 && index < Count() ? items_[size_t(index)] : nullptr;
}

QWidget* MenuItem::ItemHost() {
  if (host_) return host_;
  return SubMenu();
}

QMenu* MenuItem::SubMenu() {
  if (host_) return qobject_cast<QMenu*>(host_.data());
  if (!submenu_) {
    submenu_ = new OwnerMenu(this);
    action_->setMenu(submenu_);
  }
  return submenu_;
}

void MenuItem::Insert(int index, MenuItem* item) {
  if (!item || item == this) return;
  for (MenuItem* p = this; p; p = p->parent_)
    if (p == item) return;  // an item cannot hold its own parent
  if (item->parent_) item->parent_->Remove(item);
  index = std::clamp(index, 0, Count());
  items_.insert(items_.begin() + index, item);
  item->parent_ = this;
  QAction* before = index + 1 < Count() ? items_[size_t(index) + 1]->action_ : nullptr;
  ItemHost()->insertAction(before, item->action_);
  item->ShortcutsChanged();
}

void MenuItem::Remove(MenuItem* item) {
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it == items_.end()) return;
  items_.erase(it);
  item->parent_ = nullptr;
  if (QWidget* h = host_ ? host_.data() : submenu_) h->removeAction(item->action_);
}

void MenuItem::Delete(int index) {
  if (MenuItem* m = Items(index)) delete m;
}

void MenuItem::Clear() {
  while (!items_.empty()) delete items_.back();
}

int MenuItem::IndexOf(const MenuItem* item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : int(it - items_.begin());
}

MenuItem* MenuItem::Find(const QString& caption) const {
  const QString want = strip_amp(caption);
  for (MenuItem* m : items_)
    if (strip_amp(m->caption_).compare(want, Qt::CaseInsensitive) == 0) return m;
  return nullptr;
}

void MenuItem::SetMenuIndex(int index) {
  if (!parent_) return;
  MenuItem* p = parent_;
  p->Remove(this);
  p->Insert(index, this);
}

Menu* MenuItem::GetParentMenu() const {
  const MenuItem* m = this;
  while (m->parent_) m = m->parent_;
  return m->menu_;
}

MenuItem* MenuItem::Copy(Component* owner) const {
  auto* c = new MenuItem(owner);
  c->SetCaption(caption_);
  c->radio_item_ = radio_item_;
  c->group_index_ = group_index_;
  c->auto_check_ = auto_check_;
  c->checked_ = checked_;
  c->SyncCheck();
  c->SetEnabled(enabled_);
  c->SetVisible(visible_);
  c->SetShortCut(shortcut_);
  c->SetHint(hint_);
  c->image_index_ = image_index_;
  c->SetDefault(default_);
  c->Tag = Tag;
  c->OnClick = OnClick;
  c->OnDrawItem = OnDrawItem;
  c->OnAdvancedDrawItem = OnAdvancedDrawItem;
  c->OnMeasureItem = OnMeasureItem;
  for (MenuItem* sub : items_) c->Add(sub->Copy(owner));
  return c;
}

void MenuItem::Click() {
  const uint64_t id = Id();
  if (auto_check_) SetChecked(!checked_);
  if (Alive(id) && OnClick) OnClick(this);
}

void MenuItem::ShortcutsChanged() {
  if (Menu* m = GetParentMenu()) m->RefreshShortcuts();
}

const PropList& MenuItem::MenuItemProps() {
  static const PropList props = Inherit(
      Component::ComponentProps(),
      {
          StringProp<MenuItem>("Caption", &MenuItem::Caption, &MenuItem::SetCaption),
          BoolProp<MenuItem>("Checked", &MenuItem::Checked, &MenuItem::SetChecked),
          BoolProp<MenuItem>("Enabled", &MenuItem::Enabled, &MenuItem::SetEnabled),
          BoolProp<MenuItem>("Visible", &MenuItem::Visible, &MenuItem::SetVisible),
          IntProp<MenuItem>(
              "ShortCut", &MenuItem::ShortCut,
              [](MenuItem& m, int v) { m.SetShortCut(TShortCut(v)); }),
          StringProp<MenuItem>("Hint", &MenuItem::Hint, &MenuItem::SetHint),
          IntProp<MenuItem>("ImageIndex", &MenuItem::ImageIndex, &MenuItem::SetImageIndex),
          BoolProp<MenuItem>("Default", &MenuItem::Default, &MenuItem::SetDefault),
          BoolProp<MenuItem>("RadioItem", &MenuItem::RadioItem, &MenuItem::SetRadioItem),
          IntProp<MenuItem>("GroupIndex", &MenuItem::GroupIndex, &MenuItem::SetGroupIndex),
          BoolProp<MenuItem>("AutoCheck", &MenuItem::AutoCheck, &MenuItem::SetAutoCheck),
          EventProp<MenuItem>("OnClick", EventSig::Notify, &MenuItem::OnClick),
      });
  return props;
}

// ---- Menu ----

Menu::Menu(Component* owner) : Component(owner) {}

Menu::~Menu() { DestroyRoot(); }

void Menu::DestroyRoot() {
  delete items_;
  items_ = nullptr;
}

void Menu::InitRoot(QWidget* host) {
  items_ = new MenuItem(this);
  items_->menu_ = this;
  items_->host_ = host;
}

void Menu::SetOwnerDraw(bool v) {
  owner_draw_ = v;
  if (items_ && items_->host_) items_->host_->update();
}

void Menu::AttachShortcutsTo(QWidget* w) {
  if (!w) return;
  shortcut_widgets_.erase(std::remove_if(shortcut_widgets_.begin(), shortcut_widgets_.end(),
                                         [](const QPointer<QWidget>& p) { return p.isNull(); }),
                          shortcut_widgets_.end());
  for (const auto& p : shortcut_widgets_)
    if (p == w) return RefreshShortcuts();
  shortcut_widgets_.emplace_back(w);
  RefreshShortcuts();
}

void Menu::RefreshShortcuts() {
  if (!items_ || shortcut_widgets_.empty()) return;
  std::vector<MenuItem*> all;
  std::vector<MenuItem*> stack = {items_};
  while (!stack.empty()) {
    MenuItem* m = stack.back();
    stack.pop_back();
    for (MenuItem* c : m->items_) {
      all.push_back(c);
      stack.push_back(c);
    }
  }
  for (const auto& w : shortcut_widgets_) {
    if (!w) continue;
    for (MenuItem* m : all)
      if (m->shortcut_) {
        m->action_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        w->addAction(m->action_);
      }
  }
}

// ---- PopupMenu ----

PopupMenu::PopupMenu(Component* owner) : Menu(owner) {
  menu_ = new OwnerMenu(nullptr);
  InitRoot(menu_);
  static_cast<OwnerMenu*>(menu_)->SetItem(Items());
}

PopupMenu::~PopupMenu() {
  DestroyRoot();  // before the menu widget it lives in
  delete menu_;
}

void PopupMenu::Popup(int x, int y) {
  const uint64_t id = Id();
  if (OnPopup) OnPopup(this);
  if (!Alive(id)) return;
  menu_->popup(QPoint(x, y));
}

void PopupMenu::PopupFor(Control* c, QPoint global_pos) {
  SetPopupComponent(c);
  Popup(global_pos.x(), global_pos.y());
}

const PropList& PopupMenu::PopupMenuProps() {
  static const PropList props = Inherit(
      Component::ComponentProps(),
      {
          BoolProp<PopupMenu>("AutoPopup", &PopupMenu::AutoPopup, &PopupMenu::SetAutoPopup),
          BoolProp<PopupMenu>("OwnerDraw", &PopupMenu::OwnerDraw, &PopupMenu::SetOwnerDraw),
          EventProp<PopupMenu>("OnPopup", EventSig::Notify, &PopupMenu::OnPopup),
      });
  return props;
}

// ---- MainMenu ----

MainMenu::MainMenu(Component* owner) : Menu(owner) {
  bar_ = new QMenuBar;
  InitRoot(bar_);
}

MainMenu::~MainMenu() {
  DestroyRoot();
  delete bar_.data();
}

}  // namespace plat
