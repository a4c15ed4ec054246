#pragma once
// The standard controls: labels, buttons, check and radio buttons, edits,
// memos, combo boxes, list boxes, group boxes and panels.
//
// Change events follow the system: a check box raises OnClick whenever its
// state changes (also when Checked is set in code), a radio button when it
// becomes checked, edits, memos and combo boxes raise OnChange for every change
// of their text or selection, made by the user or in code.
#include <QString>
#include <memory>

#include "platform/ui/control.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPainter;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace plat {

enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TTextLayout { tlTop, tlCenter, tlBottom };
enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };
enum TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };
enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };

class Panel : public Control {
 public:
  explicit Panel(Component* owner = nullptr);
  TBevelCut BevelOuter() const { return bevel_outer_; }
  void SetBevelOuter(TBevelCut b);
  TBevelCut BevelInner() const { return bevel_inner_; }
  void SetBevelInner(TBevelCut b);
  int BevelWidth() const { return bevel_width_; }
  void SetBevelWidth(int w);
  int BorderWidth() const { return border_width_; }
  void SetBorderWidth(int w);
  bool BorderSingle() const { return border_single_; }
  void SetBorderSingle(bool v);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a);

  static const PropList& PanelProps();
  const PropList& Published() const override { return PanelProps(); }
  void Paint(QPainter& p);

 protected:
  const char* DefaultClassName() const override { return "TPanel"; }
  QRect AlignArea() const override;
  void SetTextValue(const QString& s) override;
  int FrameWidth() const;

 private:
  TBevelCut bevel_outer_ = bvRaised, bevel_inner_ = bvNone;
  int bevel_width_ = 1, border_width_ = 0;
  bool border_single_ = false;
  TAlignment alignment_ = taCenter;
};

class Label : public Control {
 public:
  explicit Label(Component* owner = nullptr);
  QLabel* View() const;
  bool AutoSize() const { return auto_size_; }
  void SetAutoSize(bool v);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a);
  TTextLayout Layout() const { return layout_; }
  void SetLayout(TTextLayout l);
  bool WordWrap() const;
  void SetWordWrap(bool v);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool v);
  void SetFont(const FontSpec& f) override;

  static const PropList& LabelProps();
  const PropList& Published() const override { return LabelProps(); }

 protected:
  const char* DefaultClassName() const override { return "TLabel"; }
  QString GetText() const override;
  void SetTextValue(const QString& s) override;
  void ApplyColor() override;

 private:
  void AdjustSize();
  void ApplyAlignment();
  bool auto_size_ = true;
  bool transparent_ = true;
  TAlignment alignment_ = taLeftJustify;
  TTextLayout layout_ = tlTop;
};

class Button : public Control {
 public:
  explicit Button(Component* owner = nullptr);
  QPushButton* View() const;
  bool Default() const { return default_; }
  void SetDefault(bool v);
  bool Cancel() const { return cancel_; }
  void SetCancel(bool v) { cancel_ = v; }
  int ModalResult() const { return modal_result_; }
  void SetModalResult(int r) { modal_result_ = r; }
  // Sets the parent form's ModalResult (when not 0), then OnClick.
  void Click() override;

  static const PropList& ButtonProps();
  const PropList& Published() const override { return ButtonProps(); }

 protected:
  const char* DefaultClassName() const override { return "TButton"; }
  QString GetText() const override;
  void SetTextValue(const QString& s) override;
  void ApplyColor() override;

 private:
  bool default_ = false, cancel_ = false;
  int modal_result_ = 0;
};

class SpeedButton : public Control {
 public:
  explicit SpeedButton(Component* owner = nullptr);
  QToolButton* View() const;
  bool Flat() const;
  void SetFlat(bool v);
  bool Down() const;
  void SetDown(bool v);
  int GroupIndex() const { return group_index_; }
  void SetGroupIndex(int g);
  bool AllowAllUp() const { return allow_all_up_; }
  void SetAllowAllUp(bool v) { allow_all_up_ = v; }
  void Click() override;

  static const PropList& SpeedButtonProps();
  const PropList& Published() const override { return SpeedButtonProps(); }

 protected:
  const char* DefaultClassName() const override { return "TSpeedButton"; }
  QString GetText() const override;
  void SetTextValue(const QString& s) override;

 private:
  int group_index_ = 0;
  bool allow_all_up_ = false;
};

class CheckBox : public Control {
 public:
  explicit CheckBox(Component* owner = nullptr);
  QCheckBox* View() const;
  bool Checked() const;
  void SetChecked(bool v);
  TCheckBoxState State() const;
  void SetState(TCheckBoxState s);
  bool AllowGrayed() const;
  void SetAllowGrayed(bool v);
  NotifyEvent OnChange;  // together with OnClick

  static const PropList& CheckBoxProps();
  const PropList& Published() const override { return CheckBoxProps(); }

 protected:
  const char* DefaultClassName() const override { return "TCheckBox"; }
  QString GetText() const override;
  void SetTextValue(const QString& s) override;
};

class RadioButton : public Control {
 public:
  explicit RadioButton(Component* owner = nullptr);
  QRadioButton* View() const;
  bool Checked() const;
  void SetChecked(bool v);

  static const PropList& RadioButtonProps();
  const PropList& Published() const override { return RadioButtonProps(); }

 protected:
  const char* DefaultClassName() const override { return "TRadioButton"; }
  QString GetText() const override;
  void SetTextValue(const QString& s) override;
};

class Edit : public Control {
 public:
  explicit Edit(Component* owner = nullptr);
  QLineEdit* View() const;
  int MaxLength() const;
  void SetMaxLength(int n);
  bool ReadOnly() const;
  void SetReadOnly(bool v);
  QString PasswordChar() const { return password_char_; }
  void SetPasswordChar(const QString& c);
  int SelStart() const;
  void SetSelStart(int v);
  int SelLength() const;
  void SetSelLength(int v);
  QString SelText() const;
  void SetSelText(const QString& s);
  void SelectAll();
  void Clear() { SetText(QString()); }
  NotifyEvent OnChange;

  static const PropList& EditProps();
  const PropList& Published() const override { return EditProps(); }

 protected:
  const char* DefaultClassName() const override { return "TEdit"; }
  QString GetText() const override;
  void SetTextValue(const QString& s) override;

 private:
  QString password_char_;
};

// A plain multi-line edit. Text() joins the lines with CR LF; selection offsets
// count a line break as two characters, as the platform's memo does.
class Memo : public Control {
 public:
  explicit Memo(Component* owner = nullptr);
  ~Memo() override;
  QPlainTextEdit* View() const;
  Strings* Lines() const { return lines_.get(); }
  Strings* ItemStrings() override { return lines_.get(); }
  bool ReadOnly() const;
  void SetReadOnly(bool v);
  bool WordWrap() const { return word_wrap_; }
  void SetWordWrap(bool v);
  TScrollStyle ScrollBars() const { return scroll_bars_; }
  void SetScrollBars(TScrollStyle s);
  int SelStart() const;
  void SetSelStart(int v);
  int SelLength() const;
  void SetSelLength(int v);
  QString SelText() const;
  void SetSelText(const QString& s);
  void SelectAll();
  void Clear();
  void CopyToClipboard();
  void CutToClipboard();
  void PasteFromClipboard();
  void Undo();
  NotifyEvent OnChange;

  static const PropList& MemoProps();
  const PropList& Published() const override { return MemoProps(); }

 protected:
  const char* DefaultClassName() const override { return "TMemo"; }
  QString GetText() const override;
  void SetTextValue(const QString& s) override;
  void ApplyColor() override;

 private:
  std::unique_ptr<Strings> lines_;
  bool word_wrap_ = true;
  TScrollStyle scroll_bars_ = ssNone;
};

class ComboBox : public Control {
 public:
  explicit ComboBox(Component* owner = nullptr);
  ~ComboBox() override;
  QComboBox* View() const;
  Strings* Items() const { return items_.get(); }
  Strings* ItemStrings() override { return items_.get(); }
  int ItemIndex() const;
  void SetItemIndex(int i);
  TComboBoxStyle Style() const { return style_; }
  void SetStyle(TComboBoxStyle s);
  int DropDownCount() const;
  void SetDropDownCount(int n);
  int DropDownWidth() const { return drop_down_width_; }
  void SetDropDownWidth(int w);
  bool Sorted() const { return sorted_; }
  void SetSorted(bool v);
  int MaxLength() const;
  void SetMaxLength(int n);
  bool DroppedDown() const;
  void SetDroppedDown(bool v);
  void Clear();
  NotifyEvent OnChange, OnSelect, OnDropDown, OnCloseUp;

  static const PropList& ComboBoxProps();
  const PropList& Published() const override { return ComboBoxProps(); }

 protected:
  const char* DefaultClassName() const override { return "TComboBox"; }
  QString GetText() const override;
  void SetTextValue(const QString& s) override;
  void ApplyColor() override;

 private:
  friend class ComboItems;
  void Changed();
  std::unique_ptr<Strings> items_;
  TComboBoxStyle style_ = csDropDown;
  int drop_down_width_ = 0;
  bool sorted_ = false;
  int updating_ = 0;
  bool notified_ = false;
  int last_index_ = -1;
  QString last_text_;
};

class ListBox : public Control {
 public:
  explicit ListBox(Component* owner = nullptr);
  ~ListBox() override;
  QListWidget* View() const;
  Strings* Items() const { return items_.get(); }
  Strings* ItemStrings() override { return items_.get(); }
  int ItemIndex() const;
  void SetItemIndex(int i);
  bool MultiSelect() const { return multi_select_; }
  void SetMultiSelect(bool v);
  bool Selected(int i) const;
  void SetSelected(int i, bool v);
  int SelCount() const;
  int TopIndex() const;
  void SetTopIndex(int i);
  bool Sorted() const { return sorted_; }
  void SetSorted(bool v);
  // The item under a point of the control, -1 for none.
  int ItemAtPos(QPoint p) const;
  void Clear();
  void ClearSelection();
  void DeleteSelected();

  static const PropList& ListBoxProps();
  const PropList& Published() const override { return ListBoxProps(); }

 protected:
  const char* DefaultClassName() const override { return "TListBox"; }
  void ApplyColor() override;

 private:
  std::unique_ptr<Strings> items_;
  bool multi_select_ = false;
  bool sorted_ = false;
};

class GroupBox : public Control {
 public:
  explicit GroupBox(Component* owner = nullptr);
  QGroupBox* View() const;

  static const PropList& GroupBoxProps();
  const PropList& Published() const override { return GroupBoxProps(); }

 protected:
  const char* DefaultClassName() const override { return "TGroupBox"; }
  QRect AlignArea() const override;
  QString GetText() const override;
  void SetTextValue(const QString& s) override;
};

}  // namespace plat
