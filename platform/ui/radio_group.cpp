#include "platform/ui/radio_group.h"

#include <QGroupBox>
#include <QRadioButton>
#include <algorithm>

namespace plat {

RadioGroup::RadioGroup(Component* owner) : GroupBox(owner) {}

RadioGroup::~RadioGroup() { DestroyChildren(); }

void RadioGroup::SetItems(const QStringList& items) {
  for (RadioButton* b : buttons_) delete b;
  buttons_.clear();
  items_ = items;
  index_ = -1;
  for (int i = 0; i < items_.size(); ++i) {
    auto* b = new RadioButton(this);
    b->SetParent(this);
    b->SetCaption(items_[i]);
    b->OnClick = [this, i](Component*) { ButtonClicked(i); };
    buttons_.push_back(b);
  }
  Arrange();
}

void RadioGroup::SetItemIndex(int index) {
  if (index < -1 || index >= int(buttons_.size())) index = -1;
  if (index == index_) return;
  index_ = index;
  setting_ = true;
  for (int i = 0; i < int(buttons_.size()); ++i) buttons_[i]->SetChecked(i == index_);
  setting_ = false;
  if (OnClick) OnClick(this);
}

void RadioGroup::ButtonClicked(int index) {
  if (setting_) return;
  if (index == index_) return;
  SetItemIndex(index);
}

void RadioGroup::SetColumns(int n) {
  columns_ = std::max(1, n);
  Arrange();
}

RadioButton* RadioGroup::Button(int index) const {
  return index >= 0 && index < int(buttons_.size()) ? buttons_[index] : nullptr;
}

void RadioGroup::SetBounds(int left, int top, int width, int height) {
  GroupBox::SetBounds(left, top, width, height);
  Arrange();
}

void RadioGroup::Arrange() {
  if (buttons_.empty()) return;
  const QRect area = View()->contentsRect();
  const int rows = (int(buttons_.size()) + columns_ - 1) / columns_;
  const int cw = std::max(1, area.width() / columns_);
  const int rh = std::max(1, area.height() / std::max(1, rows));
  for (int i = 0; i < int(buttons_.size()); ++i) {
    const int col = i / rows, row = i % rows;
    buttons_[i]->SetBounds(area.left() + 8 + col * cw, area.top() + row * rh, cw - 10,
                           std::min(rh, 20));
  }
}

const PropList& RadioGroup::RadioGroupProps() {
  static const PropList props = Inherit(
      GroupBox::GroupBoxProps(),
      {
          IntProp<RadioGroup>("ItemIndex", &RadioGroup::ItemIndex, &RadioGroup::SetItemIndex),
          IntProp<RadioGroup>("Columns", &RadioGroup::Columns, &RadioGroup::SetColumns),
      });
  return props;
}

}  // namespace plat
