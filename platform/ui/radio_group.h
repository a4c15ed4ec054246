#pragma once
// A radio group: a group box holding one radio button per item, laid out in
// Columns columns. ItemIndex is the checked item (-1 for none); a change of it,
// by a click or by the program, raises OnClick, as the platform's group does.
#include <QStringList>
#include <vector>

#include "platform/ui/std_ctrls.h"

namespace plat {

class RadioGroup : public GroupBox {
 public:
  explicit RadioGroup(Component* owner = nullptr);
  ~RadioGroup() override;

  QStringList Items() const { return items_; }
  void SetItems(const QStringList& items);
  int ItemIndex() const { return index_; }
  void SetItemIndex(int index);
  int Columns() const { return columns_; }
  void SetColumns(int n);
  // The button of an item (null out of range).
  RadioButton* Button(int index) const;
  void SetBounds(int left, int top, int width, int height) override;

  static const PropList& RadioGroupProps();
  const PropList& Published() const override { return RadioGroupProps(); }

 protected:
  const char* DefaultClassName() const override { return "TRadioGroup"; }

 private:
  void Arrange();
  void ButtonClicked(int index);
  QStringList items_;
  std::vector<RadioButton*> buttons_;
  int index_ = -1;
  int columns_ = 1;
  bool setting_ = false;
};

}  // namespace plat
