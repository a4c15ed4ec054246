#pragma once
// A list view in report style: columns, and items with a caption (column 0) and
// sub-items (the further columns). In virtual mode (OwnerData) the view holds
// only a count and asks OnData for each item it shows, so lists of any length
// stay cheap.
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/control.h"
#include "platform/ui/std_ctrls.h"

class QTableView;

namespace plat {

class ListView;
class ListViewModel;

class ListItem {
 public:
  QString Caption() const { return caption_; }
  void SetCaption(const QString& s);
  int SubItemCount() const { return int(sub_items_.size()); }
  QString SubItem(int i) const { return i >= 0 && i < SubItemCount() ? sub_items_.at(i) : QString(); }
  // Grows the sub-items as needed.
  void SetSubItem(int i, const QString& s);
  void AddSubItem(const QString& s) { SetSubItem(SubItemCount(), s); }
  const QStringList& SubItems() const { return sub_items_; }
  void SetSubItems(const QStringList& s);
  intptr_t Data() const { return data_; }
  void SetData(intptr_t d) { data_ = d; }
  int ImageIndex() const { return image_index_; }
  void SetImageIndex(int i) { image_index_ = i; }
  int Index() const { return index_; }
  bool Selected() const;
  void SetSelected(bool v);
  void MakeVisible();
  ListView* Owner() const { return view_; }

 private:
  friend class ListView;
  friend class ListViewModel;
  ListItem(ListView* view, int index, bool virtual_item)
      : view_(view), index_(index), virtual_(virtual_item) {}
  void Changed();
  ListView* view_;
  int index_;
  bool virtual_;
  QString caption_;
  QStringList sub_items_;
  intptr_t data_ = 0;
  int image_index_ = -1;
};

struct ListColumn {
  QString Caption;
  int Width = 50;
  TAlignment Alignment = taLeftJustify;
  int Tag = 0;
  // Limits of the user's resizing; MaxWidth 0: none.
  int MinWidth = 0;
  int MaxWidth = 0;
};

using ListDataEvent = std::function<void(Component* Sender, ListItem* Item)>;
using ListSelectItemEvent = std::function<void(Component* Sender, ListItem* Item, bool Selected)>;
using ListColumnClickEvent = std::function<void(Component* Sender, int Column)>;
// An item's texts were set, or it became the current item.
using ListChangeEvent = std::function<void(Component* Sender, ListItem* Item)>;

class ListView : public Control {
 public:
  explicit ListView(Component* owner = nullptr);
  ~ListView() override;
  QTableView* View() const;

  int ColumnCount() const { return int(columns_.size()); }
  ListColumn Column(int i) const;
  void SetColumn(int i, const ListColumn& c);
  int AddColumn(const QString& caption, int width = 50, TAlignment a = taLeftJustify);
  void DeleteColumn(int i);
  void ClearColumns();

  // Items. In virtual mode Items(i) fills a shared item through OnData; it stays
  // valid until the next call.
  int ItemCount() const;
  ListItem* Items(int index);
  ListItem* AddItem();
  ListItem* InsertItem(int index);
  void DeleteItem(int index);
  void ClearItems();
  bool OwnerData() const { return owner_data_; }
  void SetOwnerData(bool v);
  // The number of items in virtual mode.
  void SetItemCount(int n);
  // Asks OnData again for these items (virtual mode) and repaints them.
  void UpdateItems(int first, int last);
  void BeginUpdate();
  void EndUpdate();

  int ItemIndex() const;
  void SetItemIndex(int i);
  ListItem* Selected();
  int SelCount() const;
  bool MultiSelect() const { return multi_select_; }
  void SetMultiSelect(bool v);
  bool RowSelect() const { return row_select_; }
  void SetRowSelect(bool v);
  bool GridLines() const;
  void SetGridLines(bool v);
  bool ShowColumnHeaders() const;
  void SetShowColumnHeaders(bool v);
  int TopIndex() const;
  int ItemAtPos(QPoint p) const;
  void ScrollToItem(int index);

  ListDataEvent OnData;
  ListSelectItemEvent OnSelectItem;
  ListColumnClickEvent OnColumnClick;
  ListChangeEvent OnChange;

  static const PropList& ListViewProps();
  const PropList& Published() const override { return ListViewProps(); }

 protected:
  const char* DefaultClassName() const override { return "TListView"; }

 private:
  friend class ListItem;
  friend class ListViewModel;
  void ItemChanged(int index);
  void Renumber(int from);
  void ColumnsChanged();
  const ListItem* ItemForModel(int row) const;

  ListViewModel* model_;
  std::vector<std::unique_ptr<ListItem>> items_;
  std::vector<ListColumn> columns_;
  bool owner_data_ = false;
  int virtual_count_ = 0;
  mutable std::unique_ptr<ListItem> cache_;
  mutable int cache_row_ = -1;
  std::unique_ptr<ListItem> scratch_;
  bool multi_select_ = false, row_select_ = true;
  int updating_ = 0;
};

}  // namespace plat
