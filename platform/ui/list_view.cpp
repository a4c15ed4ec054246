#include "platform/ui/list_view.h"

#include <algorithm>

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>

namespace plat {

class ListViewModel : public QAbstractTableModel {
 public:
  explicit ListViewModel(ListView* v) : v_(v) {}
  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() || !v_ ? 0 : v_->ItemCount();
  }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() || !v_ ? 0 : std::max(1, v_->ColumnCount());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!v_ || !index.isValid()) return QVariant();
    if (role == Qt::DisplayRole) {
      const ListItem* item = v_->ItemForModel(index.row());
      if (!item) return QVariant();
      return index.column() == 0 ? item->Caption() : item->SubItem(index.column() - 1);
    }
    if (role == Qt::TextAlignmentRole && index.column() < v_->ColumnCount()) {
      const TAlignment a = v_->columns_[size_t(index.column())].Alignment;
      return int((a == taCenter ? Qt::AlignHCenter : a == taRightJustify ? Qt::AlignRight : Qt::AlignLeft) |
                 Qt::AlignVCenter);
    }
    return QVariant();
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (!v_ || o != Qt::Horizontal || role != Qt::DisplayRole) return QVariant();
    return section < v_->ColumnCount() ? v_->columns_[size_t(section)].Caption : QString();
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
  }
  void Reset() {
    beginResetModel();
    endResetModel();
  }
  void BeginReset() { beginResetModel(); }
  void EndReset() { endResetModel(); }
  void RowsInserted(int first, int last) {
    beginInsertRows(QModelIndex(), first, last);
    endInsertRows();
  }
  void BeginRemove(int first, int last) { beginRemoveRows(QModelIndex(), first, last); }
  void EndRemove() { endRemoveRows(); }
  void BeginInsert(int first, int last) { beginInsertRows(QModelIndex(), first, last); }
  void EndInsert() { endInsertRows(); }
  void RowsChanged(int first, int last) {
    emit dataChanged(index(first, 0), index(last, columnCount(QModelIndex()) - 1));
  }
  ListView* v_;
};

// ---- ListItem ----

void ListItem::Changed() {
  if (!virtual_ && view_) view_->ItemChanged(index_);
}

void ListItem::SetCaption(const QString& s) {
  caption_ = s;
  Changed();
}

void ListItem::SetSubItem(int i, const QString& s) {
  if (i < 0) return;
  while (sub_items_.size() <= i) sub_items_ << QString();
  sub_items_[i] = s;
  Changed();
}

void ListItem::SetSubItems(const QStringList& s) {
  sub_items_ = s;
  Changed();
}

bool ListItem::Selected() const {
  QTableView* t = view_->View();
  return t->selectionModel()->isRowSelected(index_, QModelIndex());
}

void ListItem::SetSelected(bool v) {
  QTableView* t = view_->View();
  const QModelIndex idx = view_->model_->index(index_, 0);
  t->selectionModel()->select(idx, (v ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                       QItemSelectionModel::Rows);
}

void ListItem::MakeVisible() { view_->ScrollToItem(index_); }

// ---- ListView ----

ListView::ListView(Component* owner) : Control(owner, new QTableView) {
  SetDefaultColor(clWindow);
  Widget()->resize(250, 150);
  model_ = new ListViewModel(this);
  QTableView* t = View();
  t->setModel(model_);
  t->setShowGrid(false);
  t->setWordWrap(false);
  t->setSelectionBehavior(QAbstractItemView::SelectRows);
  t->setSelectionMode(QAbstractItemView::SingleSelection);
  t->setEditTriggers(QAbstractItemView::NoEditTriggers);
  t->verticalHeader()->hide();
  t->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  t->verticalHeader()->setDefaultSectionSize(t->fontMetrics().height() + 4);
  t->horizontalHeader()->setHighlightSections(false);
  t->horizontalHeader()->setSectionsClickable(true);
  t->horizontalHeader()->setStretchLastSection(false);
  t->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  AddInputWidget(t->viewport());
  QObject::connect(t->selectionModel(), &QItemSelectionModel::currentRowChanged, Ctx(),
                   [this](const QModelIndex& now, const QModelIndex&) {
                     if (OnSelectItem && now.isValid()) OnSelectItem(this, Items(now.row()), true);
                     if (OnChange && now.isValid()) OnChange(this, Items(now.row()));
                   });
  QObject::connect(t->horizontalHeader(), &QHeaderView::sectionClicked, Ctx(), [this](int c) {
    if (OnColumnClick) OnColumnClick(this, c);
  });
  QObject::connect(t->horizontalHeader(), &QHeaderView::sectionResized, Ctx(),
                   [this](int c, int, int w) {
                     if (c < 0 || c >= ColumnCount()) return;
                     ListColumn& col = columns_[size_t(c)];
                     const int limited = std::max(col.MinWidth, col.MaxWidth > 0 ? std::min(w, col.MaxWidth) : w);
                     if (limited != w && w != col.Width) {
                       View()->horizontalHeader()->resizeSection(c, limited);
                       return;
                     }
                     col.Width = w;
                   });
}

ListView::~ListView() {
  // The view may still ask the model while it goes; the model then knows none.
  model_->v_ = nullptr;
  View()->setModel(nullptr);
  delete model_;
}

QTableView* ListView::View() const { return static_cast<QTableView*>(Widget()); }

ListColumn ListView::Column(int i) const {
  return i >= 0 && i < ColumnCount() ? columns_[size_t(i)] : ListColumn();
}

void ListView::SetColumn(int i, const ListColumn& c) {
  if (i < 0 || i >= ColumnCount()) return;
  columns_[size_t(i)] = c;
  ColumnsChanged();
}

int ListView::AddColumn(const QString& caption, int width, TAlignment a) {
  columns_.push_back(ListColumn{caption, width, a});
  ColumnsChanged();
  return ColumnCount() - 1;
}

void ListView::DeleteColumn(int i) {
  if (i < 0 || i >= ColumnCount()) return;
  columns_.erase(columns_.begin() + i);
  ColumnsChanged();
}

void ListView::ClearColumns() {
  columns_.clear();
  ColumnsChanged();
}

void ListView::ColumnsChanged() {
  model_->Reset();
  QHeaderView* h = View()->horizontalHeader();
  for (int i = 0; i < ColumnCount(); ++i) h->resizeSection(i, columns_[size_t(i)].Width);
}

int ListView::ItemCount() const { return owner_data_ ? virtual_count_ : int(items_.size()); }

const ListItem* ListView::ItemForModel(int row) const {
  if (!owner_data_) return row >= 0 && row < int(items_.size()) ? items_[size_t(row)].get() : nullptr;
  if (row < 0 || row >= virtual_count_) return nullptr;
  if (cache_row_ != row) {
    cache_.reset(new ListItem(const_cast<ListView*>(this), row, true));
    cache_row_ = row;
    if (OnData) OnData(const_cast<ListView*>(this), cache_.get());
  }
  return cache_.get();
}

ListItem* ListView::Items(int index) {
  if (!owner_data_) return index >= 0 && index < int(items_.size()) ? items_[size_t(index)].get() : nullptr;
  if (index < 0 || index >= virtual_count_) return nullptr;
  scratch_.reset(new ListItem(this, index, true));
  if (OnData) OnData(this, scratch_.get());
  return scratch_.get();
}

ListItem* ListView::AddItem() { return InsertItem(ItemCount()); }

ListItem* ListView::InsertItem(int index) {
  if (owner_data_) return nullptr;
  index = std::clamp(index, 0, int(items_.size()));
  model_->BeginInsert(index, index);
  items_.insert(items_.begin() + index, std::unique_ptr<ListItem>(new ListItem(this, index, false)));
  Renumber(index + 1);
  model_->EndInsert();
  return items_[size_t(index)].get();
}

void ListView::DeleteItem(int index) {
  if (owner_data_ || index < 0 || index >= int(items_.size())) return;
  model_->BeginRemove(index, index);
  items_.erase(items_.begin() + index);
  Renumber(index);
  model_->EndRemove();
}

void ListView::ClearItems() {
  cache_row_ = -1;
  model_->BeginReset();
  items_.clear();
  if (owner_data_) virtual_count_ = 0;
  model_->EndReset();
}

void ListView::Renumber(int from) {
  for (int i = from; i < int(items_.size()); ++i) items_[size_t(i)]->index_ = i;
}

void ListView::ItemChanged(int index) {
  if (index >= 0 && index < ItemCount()) {
    model_->RowsChanged(index, index);
    if (OnChange) OnChange(this, Items(index));
  }
}

void ListView::SetOwnerData(bool v) {
  if (v == owner_data_) return;
  model_->BeginReset();
  owner_data_ = v;
  items_.clear();
  virtual_count_ = 0;
  cache_row_ = -1;
  model_->EndReset();
}

void ListView::SetItemCount(int n) {
  if (!owner_data_) return;
  n = std::max(0, n);
  cache_row_ = -1;
  if (n > virtual_count_) {
    model_->BeginInsert(virtual_count_, n - 1);
    virtual_count_ = n;
    model_->EndInsert();
  } else if (n < virtual_count_) {
    model_->BeginRemove(n, virtual_count_ - 1);
    virtual_count_ = n;
    model_->EndRemove();
  }
}

void ListView::UpdateItems(int first, int last) {
  cache_row_ = -1;
  first = std::max(0, first);
  last = std::min(last, ItemCount() - 1);
  if (first <= last) model_->RowsChanged(first, last);
}

void ListView::BeginUpdate() {
  if (updating_++ == 0) View()->viewport()->setUpdatesEnabled(false);
}

void ListView::EndUpdate() {
  if (updating_ > 0 && --updating_ == 0) {
    View()->viewport()->setUpdatesEnabled(true);
    View()->viewport()->update();
  }
}

int ListView::ItemIndex() const {
  const QModelIndex c = View()->selectionModel()->currentIndex();
  if (c.isValid() && View()->selectionModel()->isRowSelected(c.row(), QModelIndex())) return c.row();
  const QModelIndexList rows = View()->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

void ListView::SetItemIndex(int i) {
  QItemSelectionModel* s = View()->selectionModel();
  if (i < 0 || i >= ItemCount()) {
    s->clearSelection();
    s->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    return;
  }
  s->setCurrentIndex(model_->index(i, 0),
                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

ListItem* ListView::Selected() {
  const int i = ItemIndex();
  return i < 0 ? nullptr : Items(i);
}

int ListView::SelCount() const { return int(View()->selectionModel()->selectedRows().size()); }

void ListView::SetMultiSelect(bool v) {
  multi_select_ = v;
  View()->setSelectionMode(v ? QAbstractItemView::ExtendedSelection
                             : QAbstractItemView::SingleSelection);
}

void ListView::SetRowSelect(bool v) {
  row_select_ = v;
  View()->setSelectionBehavior(v ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
}

bool ListView::GridLines() const { return View()->showGrid(); }
void ListView::SetGridLines(bool v) { View()->setShowGrid(v); }
bool ListView::ShowColumnHeaders() const { return !View()->horizontalHeader()->isHidden(); }
void ListView::SetShowColumnHeaders(bool v) { View()->horizontalHeader()->setVisible(v); }

int ListView::TopIndex() const {
  const int r = View()->rowAt(0);
  return r < 0 ? 0 : r;
}

int ListView::ItemAtPos(QPoint p) const {
  QTableView* t = View();
  return t->rowAt(t->viewport()->mapFrom(t, p).y());
}

void ListView::ScrollToItem(int index) {
  if (index >= 0 && index < ItemCount()) View()->scrollTo(model_->index(index, 0));
}

const PropList& ListView::ListViewProps() {
  static const PropList props = Inherit(
      Control::ControlProps(),
      {
          BoolProp<ListView>("OwnerData", &ListView::OwnerData, &ListView::SetOwnerData),
          BoolProp<ListView>("MultiSelect", &ListView::MultiSelect, &ListView::SetMultiSelect),
          BoolProp<ListView>("RowSelect", &ListView::RowSelect, &ListView::SetRowSelect),
          BoolProp<ListView>("GridLines", &ListView::GridLines, &ListView::SetGridLines),
          BoolProp<ListView>("ShowColumnHeaders", &ListView::ShowColumnHeaders,
                             &ListView::SetShowColumnHeaders),
          IntProp<ListView>("ItemIndex", &ListView::ItemIndex, &ListView::SetItemIndex),
          EnumProp<ListView, int>(
              "ViewStyle", {"vsIcon", "vsSmallIcon", "vsList", "vsReport"},
              [](const ListView&) { return 3; }, [](ListView&, int) {}),
      });
  return props;
}

}  // namespace plat
