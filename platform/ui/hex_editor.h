#pragma once
// The hexadecimal editor: an offset column, a hexadecimal and a character
// column (16 bytes a row by default), a ruler, grid lines, a caret in either
// column, a selection, overwrite editing only (no insert mode, no undo), bytes
// changed by edits drawn maroon on a light background, and runs of appended
// bytes in colours of their own (sent and received data, say).
//
// The selection has a start and an end byte, both included, in either order;
// SelCount() is 0 when nothing is selected. OnChange follows edits (typing,
// paste, deleting the selection, SetByte, WriteBytes, InsertBytes); loading,
// appending and trimming are not edits and raise only OnDataChanged.
#include <QByteArray>
#include <QColor>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/control.h"

class QAbstractScrollArea;
class QKeyEvent;
class QMouseEvent;
class QPainter;

namespace plat {

struct HexSelStats {
  int count = 0;      // bytes selected
  uint32_t sum = 0;   // their sum (32 bits)
  uint8_t xor_ = 0;   // their exclusive or
};

using HexDrawCellEvent = std::function<void(Component* Sender, QPainter& Canvas, int Index,
                                            const QRect& Rect, bool CharPart)>;

class HexEditor : public Control {
 public:
  explicit HexEditor(Component* owner = nullptr);
  ~HexEditor() override;
  QAbstractScrollArea* View() const;

  // Content.
  int DataSize() const { return int(data_.size()); }
  const QByteArray& Data() const { return data_; }
  void SetData(const QByteArray& bytes);
  void SetDataSize(int n);
  uint8_t Byte(int index) const;
  void SetByte(int index, uint8_t value);                 // grows the data as needed
  void WriteBytes(int index, const QByteArray& bytes);    // grows the data as needed
  void InsertBytes(int index, const QByteArray& bytes);
  void AppendBytes(const QByteArray& bytes, int run = 0);  // run: colour of the bytes, 0..7
  void DeleteFromHead(int count);
  void DeleteRange(int start, int count);
  void Clear();

  // Files. FileName() is "Untitled" until a file is loaded.
  QString FileName() const { return file_name_; }
  void SetFileName(const QString& name) { file_name_ = name; }
  bool LoadFromFile(const QString& path, QString* error = nullptr);
  bool SaveToFile(const QString& path, QString* error = nullptr);

  // Marks of bytes changed by edits.
  bool ByteChanged(int index) const;
  bool Modified() const;
  void ClearChanges();

  // Caret and selection.
  int CaretPos() const { return caret_; }
  void SetCaretPos(int pos);
  bool InCharPart() const { return char_part_; }
  void SetInCharPart(bool v);
  int SelStart() const { return has_sel_ ? sel_a_ : caret_; }
  int SelEnd() const { return has_sel_ ? sel_b_ : caret_; }
  int SelCount() const;
  // count 0 puts the caret at start and selects nothing.
  void SetSelection(int start, int count);
  void SelectAll();
  void ClearSelection();
  HexSelStats SelectionStats() const;
  QByteArray SelectedBytes() const;
  // The selected bytes as two upper-case hexadecimal digits each, no separator.
  QString SelectionAsHex() const;
  // The selected bytes as one character each (Latin-1), up to a zero byte.
  QString SelectionAsText() const;
  void CopyHexToClipboard();
  void CopyTextToClipboard();

  // Edits as the user makes them; refused (false) while read-only.
  // Paste: one byte per character (Latin-1); replaces the selection or inserts
  // at the caret; the pasted bytes become the selection.
  bool Paste(const QString& text);
  bool DeleteSelection();
  // Typing: a hexadecimal digit in the hexadecimal column, a character in the
  // character column, overwriting at the caret (or appending at the end).
  bool TypeChar(QChar c);

  // Appearance.
  int BytesPerRow() const { return bytes_per_row_; }
  void SetBytesPerRow(int n);
  QString OffsetPrefix() const { return offset_prefix_; }
  void SetOffsetPrefix(const QString& p);
  // Width of the offset column in pixels; 0 fits it to the offsets.
  int GutterWidth() const { return gutter_width_; }
  void SetGutterWidth(int px);
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool v) { read_only_ = v; }
  bool GridLines() const { return grid_lines_; }
  void SetGridLines(bool v);
  bool Ruler() const { return ruler_; }
  void SetRuler(bool v);
  void SetRunColor(int run, const QColor& c);
  QColor RunColor(int run) const;

  int TopRow() const;
  void SetTopRow(int row);
  int VisibleRows() const;
  void ScrollToCaret();
  void ScrollToEnd();
  // Where a byte is drawn, in viewport coordinates; the byte under a point (-1
  // for none) and whether it lies in the character column.
  QRect CellRect(int index, bool char_part) const;
  int ByteAt(QPoint viewport_pos, bool* char_part = nullptr) const;

  NotifyEvent OnChange, OnDataChanged, OnSelectionChanged;
  HexDrawCellEvent OnDrawCell;

  // Used by the view widget.
  void PaintView(QPainter& p, const QRect& area);
  bool KeyPress(QKeyEvent* e);
  void MousePress(QMouseEvent* e);
  void MouseMove(QMouseEvent* e);
  void UpdateScrollBars();

  static const PropList& HexEditorProps();
  const PropList& Published() const override { return HexEditorProps(); }

 protected:
  const char* DefaultClassName() const override { return "TMPHexEditor"; }

 private:
  struct Metrics {
    int cw, lh, ruler_h, gutter, hex_x, char_x, width;
  };
  Metrics Measure() const;
  int HexX(const Metrics& m, int col) const;
  int OffsetDigits() const;
  void ContentChanged(bool edit);
  void SelectionChanged();
  void MoveCaret(int pos, bool extend);
  void ClampState();
  void MarkChanged(int index, int count);
  int Rows() const;

  QByteArray data_;
  std::vector<uint8_t> attr_;  // bit 0: changed by an edit; bits 1-3: run colour
  QString file_name_ = QStringLiteral("Untitled");
  int caret_ = 0;
  bool char_part_ = false;
  bool low_nibble_ = false;
  bool has_sel_ = false;
  int sel_a_ = 0, sel_b_ = 0;
  int bytes_per_row_ = 16;
  QString offset_prefix_;
  int gutter_width_ = 0;
  bool read_only_ = false;
  bool grid_lines_ = true;
  bool ruler_ = true;
  QColor run_colors_[8];
  bool mouse_selecting_ = false;
  int mouse_anchor_ = 0;
  struct CellTexts;
  std::unique_ptr<CellTexts> cells_;
};

}  // namespace plat
