#pragma once
// A property inspector: rows of a caption and a value text in a tree, each a
// text, pick-list, spin, check or category row. Rows have never-reused ids;
// the focused row, double clicks, Enter and finished edits are events.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/ui/control.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace plat {

enum class RowKind { Text, Pick, Spin, Check, Category };

struct InspectorRow {
  uint64_t id = 0;
  RowKind kind = RowKind::Text;
  QString caption;
  QString value;
  QStringList choices;  // pick list
  int drop_down_rows = 10;
  int min_value = 0, max_value = 0;  // spin
  int color = 0;                      // kept, not drawn
  uint64_t parent = 0;
};

using RowEvent = std::function<void(Component* Sender, uint64_t Row)>;

class Inspector : public Control {
 public:
  explicit Inspector(Component* owner = nullptr);
  ~Inspector() override;
  QTreeWidget* View() const;

  // A row at the end of parent's children (0: top level); its id.
  uint64_t AddRow(uint64_t parent, const InspectorRow& row);
  void Clear();
  int RowCount() const { return int(rows_.size()); }
  // Null for an unknown id.
  const InspectorRow* Row(uint64_t id) const;
  void SetValue(uint64_t id, const QString& v);
  void SetCaption(uint64_t id, const QString& c);
  void SetKind(uint64_t id, RowKind k);
  void SetColor(uint64_t id, int c);
  void ExpandAll();
  // Tree order (depth first); 0 after the last or for an unknown id.
  uint64_t NextRow(uint64_t id) const;
  uint64_t PrevRow(uint64_t id) const;
  uint64_t FirstChild(uint64_t id) const;
  uint64_t Parent(uint64_t id) const;
  uint64_t FocusedRow() const;
  void SetFocusedRow(uint64_t id);
  // Starts editing the focused row's value.
  void EditFocused();

  RowEvent OnChangeNode, OnEdited;

 protected:
  const char* DefaultClassName() const override { return "TdxInspector"; }

 private:
  QTreeWidgetItem* item_of(uint64_t id) const;
  uint64_t id_of(QTreeWidgetItem* item) const;
  std::vector<uint64_t> order() const;
  void show_row(QTreeWidgetItem* item, const InspectorRow& r);
  std::vector<InspectorRow> rows_;
  std::vector<QTreeWidgetItem*> items_;
  bool filling_ = false;
};

// A never-reused row id.
uint64_t NextInspectorRowId();

}  // namespace plat
