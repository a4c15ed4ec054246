#include "zmodem/ui/link_meter.h"

#include <QPainter>
#include <algorithm>
#include <cstdint>
#include <QWidget>

#include "platform/ui/graphics.h"
#include "platform/ui/painted_widget.h"

namespace zmodem {

namespace {

using MeterWidget = plat::PaintedWidget<TLinkMeter>;

}  // namespace

TLinkMeter::TLinkMeter(plat::Component* owner) : Control(owner, new MeterWidget) {
  static_cast<MeterWidget*>(Widget())->owner = this;
  Widget()->resize(150, 16);
}

void TLinkMeter::SetBarColor(plat::TColor c) {
  bar_color_ = c;
  Invalidate();
}

void TLinkMeter::SetBevelColor1(plat::TColor c) {
  bevel1_ = c;
  Invalidate();
}

void TLinkMeter::SetBevelColor2(plat::TColor c) {
  bevel2_ = c;
  Invalidate();
}

void TLinkMeter::SetBevelStyle(TMeterBevelStyle s) {
  bevel_style_ = s;
  Invalidate();
}

void TLinkMeter::SetMax(int v) {
  max_ = v;
  Layout(true);
}

void TLinkMeter::SetMin(int v) {
  min_ = v;
  Layout(true);
}

void TLinkMeter::SetPosition(int v) {
  position_ = v;
  Layout(false);
}

void TLinkMeter::SetStep(int v) {
  step_ = v;
  Layout(true);
}

void TLinkMeter::SetBounds(int left, int top, int width, int height) {
  Control::SetBounds(left, top, width, height);
  Layout(true);
}

void TLinkMeter::Layout(bool scale_changed) {
  const int w = Width();
  int blocks = 0;
  bool partial = false;
  int partial_width = 0;
  // A step of 0 or an empty range shows no blocks.
  if (position_ > min_ && step_ > 0 && max_ > min_) {
    blocks = int(int64_t((w - 3) / step_) * (int64_t(position_) - min_) / (int64_t(max_) - min_)) + 1;
    if (int64_t(blocks) * step_ > w - 4) {
      blocks = std::max(0, (w - 4) / step_);
      partial = true;
      partial_width = std::max(0, (w - 4) % step_);
    }
  }
  const bool changed = blocks != blocks_ || partial != partial_ || partial_width != partial_width_;
  blocks_ = blocks;
  partial_ = partial;
  partial_width_ = partial_width;
  if (changed) {
    Invalidate();
    if (OnPosChange) OnPosChange(this);
  } else if (scale_changed) {
    Invalidate();
  }
}

void TLinkMeter::Paint(QPainter& p) {
  const int w = Width(), h = Height();
  if (bevel_style_ == bsLowered || bevel_style_ == bsRaised) {
    const QColor first = plat::ToQColor(bevel_style_ == bsLowered ? bevel2_ : bevel1_);
    const QColor second = plat::ToQColor(bevel_style_ == bsLowered ? bevel1_ : bevel2_);
    p.fillRect(QRect(0, 0, w, 1), first);
    p.fillRect(QRect(0, 0, 1, h), first);
    p.fillRect(QRect(0, h - 1, w, 1), second);
    p.fillRect(QRect(w - 1, 0, 1, h), second);
  }
  const QColor bar = plat::ToQColor(bar_color_);
  for (int i = 1; i <= blocks_; ++i) {
    const int left = (i - 1) * step_ + 2;
    p.fillRect(QRect(left, 2, step_ - 2, h - 4), bar);
  }
  if (partial_ && partial_width_ > 0)
    p.fillRect(QRect(blocks_ * step_ + 2, 2, partial_width_, h - 4), bar);
}

}  // namespace zmodem
