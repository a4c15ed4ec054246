#include "commwin/fit_layout.h"

#include <QWidget>
#include <algorithm>
#include <map>
#include <vector>

#include "platform/ui/control.h"
#include "platform/ui/page_control.h"
#include "platform/ui/std_ctrls.h"

namespace commwin {

namespace {

constexpr int kMargin = 4;  // least room after the last control of a container
constexpr int kGap = 4;     // least room between two controls side by side

bool shows_caption(const plat::Control* c) {
  return dynamic_cast<const plat::Label*>(c) || dynamic_cast<const plat::Button*>(c) ||
         dynamic_cast<const plat::CheckBox*>(c) || dynamic_cast<const plat::RadioButton*>(c);
}

QRect bounds_of(const plat::Control* c) {
  return QRect(c->Left(), c->Top(), c->Width(), c->Height());
}

// One axis of the reflow. A child starts no earlier than it was designed to,
// and after every child that starts before it and shares its band on the
// other axis, by the gap they were designed with (at least kGap). Children
// designed to start at the same place start at the same new place (a column
// stays lined up); with centred, children designed around the same middle
// keep a common middle instead (a row of a label and its box).
struct Item {
  int start, end;         // as designed, on this axis
  int band0, band1;       // on the other axis
  int length;             // as fitted
  int placed = 0;
};

void reflow(std::vector<Item>& items, bool centred) {
  std::map<int, std::vector<size_t>> groups;
  for (size_t i = 0; i < items.size(); ++i)
    groups[centred ? (items[i].start + items[i].end) / 2 : items[i].start].push_back(i);
  std::vector<size_t> done;
  for (auto& [key, group] : groups) {
    int at = 0;  // the group's common start, or twice its common middle
    for (size_t i : group) {
      int bound = items[i].start;
      for (size_t j : done) {
        const Item& d = items[j];
        if (d.band1 <= items[i].band0 || items[i].band1 <= d.band0) continue;
        const int gap = std::max(kGap, items[i].start - d.end);
        bound = std::max(bound, d.placed + d.length + gap);
      }
      if (centred) {
        bound = std::max(bound, key - items[i].length / 2);
        at = std::max(at, 2 * bound + items[i].length);
      } else {
        at = std::max(at, bound);
      }
    }
    for (size_t i : group) items[i].placed = centred ? (at - items[i].length) / 2 : at;
    done.insert(done.end(), group.begin(), group.end());
  }
}

}  // namespace

void SetAlignedSize(plat::Control* c, int width, int height) {
  const int dx = width - c->Width(), dy = height - c->Height();
  if (dx == 0 && dy == 0) return;
  const int left = c->Align() == plat::alRight ? c->Left() - dx : c->Left();
  const int top = c->Align() == plat::alBottom ? c->Top() - dy : c->Top();
  c->SetBounds(left, top, width, height);
}

QSize TextSizeOf(const plat::Control* c) {
  if (!c || !c->Widget()) return {};
  if (shows_caption(c)) return c->Widget()->sizeHint();
  if (dynamic_cast<const plat::ComboBox*>(c)) return QSize(0, c->Widget()->sizeHint().height());
  return {};
}

QRect FitLayout::Design(plat::Control* c) {
  return design_.try_emplace(c->Id(), bounds_of(c)).first->second;
}

QSize FitLayout::Wanted(plat::Control* c) {
  const QRect d = Design(c);
  if (auto* pc = dynamic_cast<plat::PageControl*>(c)) {
    // Pages fill the control: it grows by what its largest page needs more.
    QSize more(0, 0);
    for (int i = 0; i < pc->PageCount(); ++i) {
      plat::TabSheet* page = pc->Pages(i);
      const QSize page_design = Design(page).size();
      more = more.expandedTo(Fit(page) - page_design);
    }
    return d.size() + more;
  }
  if (!c->Controls().empty()) return Fit(c);
  return d.size().expandedTo(TextSizeOf(c));
}

QSize FitLayout::Fit(plat::Control* container) {
  const QSize size = Design(container).size();
  std::vector<plat::Control*> placed;
  std::vector<QSize> wanted;
  std::vector<Item> xs, ys;
  QSize need = size;
  for (plat::Control* c : container->Controls()) {
    if (dynamic_cast<plat::TabSheet*>(c)) continue;  // a page control places its pages
    if (!c->Visible()) continue;                     // hidden by design: takes no room
    const QRect d = Design(c);
    const QSize want = Wanted(c);
    if (c->Align() != plat::alNone) {
      // An aligned child keeps its place; what it grows is room the container needs.
      const QSize more = (want - d.size()).expandedTo(QSize(0, 0));
      const bool across = c->Align() == plat::alLeft || c->Align() == plat::alRight;
      const bool down = c->Align() == plat::alTop || c->Align() == plat::alBottom;
      SetAlignedSize(c, across ? want.width() : c->Width(), down ? want.height() : c->Height());
      need = need.expandedTo(size + more);
      continue;
    }
    placed.push_back(c);
    wanted.push_back(want);
    xs.push_back({d.left(), d.right() + 1, d.top(), d.bottom() + 1, want.width()});
  }
  reflow(xs, false);
  // Rows against where the children now stand across.
  for (size_t i = 0; i < placed.size(); ++i) {
    const QRect d = Design(placed[i]);
    ys.push_back({d.top(), d.bottom() + 1, xs[i].placed, xs[i].placed + xs[i].length,
                  wanted[i].height()});
  }
  reflow(ys, true);
  int right = 0, bottom = 0, design_right = 0, design_bottom = 0;
  for (size_t i = 0; i < placed.size(); ++i) {
    placed[i]->SetBounds(xs[i].placed, ys[i].placed, xs[i].length, ys[i].length);
    right = std::max(right, xs[i].placed + xs[i].length);
    bottom = std::max(bottom, ys[i].placed + ys[i].length);
    design_right = std::max(design_right, xs[i].end);
    design_bottom = std::max(design_bottom, ys[i].end);
  }
  // What was room after the last control stays room, at least a small margin.
  if (!placed.empty()) {
    need.setWidth(std::max(need.width(), right + std::max(kMargin, size.width() - design_right)));
    need.setHeight(
        std::max(need.height(), bottom + std::max(kMargin, size.height() - design_bottom)));
  }
  return need;
}

}  // namespace commwin
