#include "platform/ui/inspector.h"

#include <QComboBox>
#include <QHeaderView>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <algorithm>
#include <atomic>

namespace plat {

namespace {
constexpr int kIdRole = Qt::UserRole + 1;

// The value editor of a row by its kind: a drop-down list for pick and check
// rows, a spin box within the row's bounds for spin rows, a line otherwise.
class RowEditor : public QStyledItemDelegate {
 public:
  explicit RowEditor(Inspector* owner) : QStyledItemDelegate(owner->View()), owner_(owner) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    const InspectorRow* r = owner_->Row(index.siblingAtColumn(0).data(kIdRole).toULongLong());
    if (r && (r->kind == RowKind::Pick || r->kind == RowKind::Check)) {
      auto* box = new QComboBox(parent);
      box->addItems(r->kind == RowKind::Check ? QStringList{QStringLiteral("True"), QStringLiteral("False")}
                                              : r->choices);
      box->setMaxVisibleItems(r->drop_down_rows);
      return box;
    }
    if (r && r->kind == RowKind::Spin) {
      auto* spin = new QSpinBox(parent);
      spin->setRange(std::min(r->min_value, r->max_value), std::max(r->min_value, r->max_value));
      return spin;
    }
    return QStyledItemDelegate::createEditor(parent, option, index);
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    const QString v = index.data().toString();
    if (auto* box = qobject_cast<QComboBox*>(editor)) box->setCurrentText(v);
    else if (auto* spin = qobject_cast<QSpinBox*>(editor)) spin->setValue(v.toInt());
    else QStyledItemDelegate::setEditorData(editor, index);
  }
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override {
    if (auto* box = qobject_cast<QComboBox*>(editor)) model->setData(index, box->currentText());
    else if (auto* spin = qobject_cast<QSpinBox*>(editor)) model->setData(index, QString::number(spin->value()));
    else QStyledItemDelegate::setModelData(editor, model, index);
  }

 private:
  Inspector* owner_;
};

}  // namespace

uint64_t NextInspectorRowId() {
  static std::atomic<uint64_t> next{1};
  return next++;
}

Inspector::Inspector(Component* owner) : Control(owner, new QTreeWidget) {
  SetDefaultColor(clWindow);
  QTreeWidget* t = View();
  t->setColumnCount(2);
  t->setHeaderHidden(true);
  t->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  // Only values are edited: a double click opens the row's value editor.
  t->setEditTriggers(QAbstractItemView::NoEditTriggers);
  QObject::connect(t, &QTreeWidget::itemDoubleClicked, Ctx(), [t](QTreeWidgetItem* item, int) {
    if (item->flags() & Qt::ItemIsEditable) t->editItem(item, 1);
  });
  t->setSelectionMode(QAbstractItemView::SingleSelection);
  Widget()->resize(180, 200);
  t->setItemDelegateForColumn(1, new RowEditor(this));
  AddInputWidget(t->viewport());
  QObject::connect(t, &QTreeWidget::currentItemChanged, Ctx(),
                   [this](QTreeWidgetItem* now, QTreeWidgetItem*) {
                     if (OnChangeNode) OnChangeNode(this, id_of(now));
                   });
  QObject::connect(t, &QTreeWidget::itemChanged, Ctx(), [this](QTreeWidgetItem* item, int column) {
    if (filling_ || column != 1) return;
    const uint64_t id = id_of(item);
    for (InspectorRow& r : rows_)
      if (r.id == id) r.value = item->text(1);
    if (OnEdited) OnEdited(this, id);
  });
}

Inspector::~Inspector() = default;

QTreeWidget* Inspector::View() const { return static_cast<QTreeWidget*>(Widget()); }

QTreeWidgetItem* Inspector::item_of(uint64_t id) const {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].id == id) return items_[i];
  return nullptr;
}

uint64_t Inspector::id_of(QTreeWidgetItem* item) const {
  return item ? item->data(0, kIdRole).toULongLong() : 0;
}

const InspectorRow* Inspector::Row(uint64_t id) const {
  for (const InspectorRow& r : rows_)
    if (r.id == id) return &r;
  return nullptr;
}

void Inspector::show_row(QTreeWidgetItem* item, const InspectorRow& r) {
  filling_ = true;
  item->setText(0, r.caption);
  item->setText(1, r.kind == RowKind::Category ? QString() : r.value);
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (r.kind != RowKind::Category) f |= Qt::ItemIsEditable;
  item->setFlags(f);
  QFont font = item->font(0);
  font.setBold(r.kind == RowKind::Category);
  item->setFont(0, font);
  filling_ = false;
}

uint64_t Inspector::AddRow(uint64_t parent, const InspectorRow& row) {
  QTreeWidgetItem* p = parent ? item_of(parent) : nullptr;
  if (parent && !p) return 0;
  InspectorRow r = row;
  r.id = NextInspectorRowId();
  r.parent = p ? parent : 0;
  auto* item = p ? new QTreeWidgetItem(p) : new QTreeWidgetItem(View());
  item->setData(0, kIdRole, QVariant::fromValue<qulonglong>(r.id));
  rows_.push_back(r);
  items_.push_back(item);
  show_row(item, r);
  return r.id;
}

void Inspector::Clear() {
  filling_ = true;
  View()->clear();
  filling_ = false;
  rows_.clear();
  items_.clear();
}

void Inspector::SetValue(uint64_t id, const QString& v) {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].id == id) {
      rows_[i].value = v;
      show_row(items_[i], rows_[i]);
    }
}

void Inspector::SetCaption(uint64_t id, const QString& c) {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].id == id) {
      rows_[i].caption = c;
      show_row(items_[i], rows_[i]);
    }
}

void Inspector::SetKind(uint64_t id, RowKind k) {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].id == id) {
      rows_[i].kind = k;
      show_row(items_[i], rows_[i]);
    }
}

void Inspector::SetColor(uint64_t id, int c) {
  for (InspectorRow& r : rows_)
    if (r.id == id) r.color = c;
}

void Inspector::ExpandAll() { View()->expandAll(); }

std::vector<uint64_t> Inspector::order() const {
  std::vector<uint64_t> out;
  std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* i) {
    out.push_back(id_of(i));
    for (int k = 0; k < i->childCount(); ++k) walk(i->child(k));
  };
  for (int k = 0; k < View()->topLevelItemCount(); ++k) walk(View()->topLevelItem(k));
  return out;
}

uint64_t Inspector::NextRow(uint64_t id) const {
  const auto o = order();
  for (size_t i = 0; i + 1 < o.size(); ++i)
    if (o[i] == id) return o[i + 1];
  return 0;
}

uint64_t Inspector::PrevRow(uint64_t id) const {
  const auto o = order();
  for (size_t i = 1; i < o.size(); ++i)
    if (o[i] == id) return o[i - 1];
  return 0;
}

uint64_t Inspector::FirstChild(uint64_t id) const {
  QTreeWidgetItem* i = item_of(id);
  return i && i->childCount() ? id_of(i->child(0)) : 0;
}

uint64_t Inspector::Parent(uint64_t id) const {
  const InspectorRow* r = Row(id);
  return r ? r->parent : 0;
}

uint64_t Inspector::FocusedRow() const { return id_of(View()->currentItem()); }

void Inspector::SetFocusedRow(uint64_t id) { View()->setCurrentItem(item_of(id)); }

void Inspector::EditFocused() {
  if (QTreeWidgetItem* i = View()->currentItem()) View()->editItem(i, 1);
}

}  // namespace plat
