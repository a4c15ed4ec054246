#pragma once
// Fitting a window's controls to the fonts in use: every control that shows a
// text gets at least the size its text needs, and the controls placed after
// it (to its right, below it) move along, so columns and rows stay lined up;
// containers grow to hold what they hold. The places as designed are kept, so
// a refit after a caption changed starts from them again.
#include <QRect>
#include <QSize>
#include <cstdint>
#include <unordered_map>

namespace plat {
class Control;
}

namespace commwin {

class FitLayout {
 public:
  // Fits the children of container (recursively) and returns the client size
  // they need: at least the container's client size as designed.
  QSize Fit(plat::Control* container);

 private:
  QRect Design(plat::Control* c);
  QSize Wanted(plat::Control* c);
  std::unordered_map<uint64_t, QRect> design_;
};

// Sets the size of an aligned control keeping the edge it is aligned to, so
// that it keeps its order among the controls aligned to the same side.
void SetAlignedSize(plat::Control* c, int width, int height);

// The smallest size that shows a control's text whole (its size hint for the
// kinds that show a caption; for a combo box the height); empty for others.
QSize TextSizeOf(const plat::Control* c);

}  // namespace commwin
