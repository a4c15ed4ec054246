#pragma once
// The send box as the escape expander sees it: character positions of its
// Unicode text (code points) mapped onto the editor's offsets.
#include <QString>
#include <vector>

#include "commwin/send_text.h"

namespace plat {
class SynMemo;
}

namespace commwin {

class SendBox : public EscapeMarkTarget {
 public:
  explicit SendBox(plat::SynMemo* memo) : memo_(memo) {}

  // The text the marks refer to; call before marking.
  void Snapshot();
  // Marks the escapes of the send box text (send mode 2).
  void MarkEscapes();
  // Removes every mark.
  void ClearMarks();

  int TextLength() const override;
  int CaretPosition() const override;
  void SetCaretPosition(int pos) override;
  void SetBackground(int start, int end, uint32_t rgb) override;

 private:
  int offset_of(int code_point) const;
  int code_point_of(int offset) const;
  plat::SynMemo* memo_;
  QString text_;
  std::vector<int> offsets_;  // UTF-16 offset of each code point, plus the end
};

}  // namespace commwin
