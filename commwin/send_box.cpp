#include "commwin/send_box.h"

#include <QColor>
#include <algorithm>

#include "platform/ui/syn_memo.h"

namespace commwin {

void SendBox::Snapshot() {
  text_ = memo_->Text();
  offsets_.clear();
  offsets_.reserve(size_t(text_.size()) + 1);
  for (int i = 0; i < text_.size(); ++i) {
    offsets_.push_back(i);
    if (text_.at(i).isHighSurrogate() && i + 1 < text_.size() && text_.at(i + 1).isLowSurrogate())
      ++i;
  }
  offsets_.push_back(int(text_.size()));
}

void SendBox::MarkEscapes() {
  Snapshot();
  memo_->ClearColors();
  ExpandEscapesWide(this, text_);
}

void SendBox::ClearMarks() { memo_->ClearColors(); }

int SendBox::TextLength() const { return offsets_.empty() ? 0 : int(offsets_.size()) - 1; }

int SendBox::offset_of(int cp) const {
  if (offsets_.empty()) return 0;
  cp = std::clamp(cp, 0, int(offsets_.size()) - 1);
  return offsets_[size_t(cp)];
}

int SendBox::code_point_of(int offset) const {
  auto it = std::lower_bound(offsets_.begin(), offsets_.end(), offset);
  return int(it - offsets_.begin());
}

int SendBox::CaretPosition() const { return code_point_of(memo_->SelStart()); }

void SendBox::SetCaretPosition(int pos) {
  memo_->SetSelStart(offset_of(pos));
  memo_->SetSelLength(0);
}

void SendBox::SetBackground(int start, int end, uint32_t rgb) {
  const int a = offset_of(start), b = offset_of(end);
  if (b <= a) return;
  memo_->ColorRange(a, b, QColor::fromRgb(QRgb(rgb)));
}

}  // namespace commwin
