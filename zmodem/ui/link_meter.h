#pragma once
// The progress bar of the status window: a row of blocks of Step pixels
// inside a one-pixel bevel; the block count follows Position between Min and
// Max, and OnPosChange fires when the shown blocks change.
#include "platform/ui/control.h"

class QPainter;

namespace zmodem {

enum TMeterBevelStyle { bsLowered, bsRaised, bsNoBevel };

class TLinkMeter : public plat::Control {
 public:
  explicit TLinkMeter(plat::Component* owner = nullptr);

  plat::TColor BarColor() const { return bar_color_; }
  void SetBarColor(plat::TColor c);
  plat::TColor BevelColor1() const { return bevel1_; }
  void SetBevelColor1(plat::TColor c);
  plat::TColor BevelColor2() const { return bevel2_; }
  void SetBevelColor2(plat::TColor c);
  TMeterBevelStyle BevelStyle() const { return bevel_style_; }
  void SetBevelStyle(TMeterBevelStyle s);
  int Max() const { return max_; }
  void SetMax(int v);
  int Min() const { return min_; }
  void SetMin(int v);
  int Position() const { return position_; }
  void SetPosition(int v);
  int Step() const { return step_; }
  void SetStep(int v);
  void SetBounds(int left, int top, int width, int height) override;

  // What the last layout gives: whole blocks, and the partial block after them.
  int Blocks() const { return blocks_; }
  bool HasPartial() const { return partial_; }
  int PartialWidth() const { return partial_width_; }

  plat::NotifyEvent OnPosChange;

  void Paint(QPainter& p);

 protected:
  const char* DefaultClassName() const override { return "TLinkMeter"; }

 private:
  // Recomputes the blocks; repaints when they changed (and fires OnPosChange)
  // or when the scale did.
  void Layout(bool scale_changed);

  plat::TColor bar_color_ = plat::clHighlight;
  plat::TColor bevel1_ = plat::clBtnHighlight;
  plat::TColor bevel2_ = plat::clBtnShadow;
  TMeterBevelStyle bevel_style_ = bsLowered;
  int max_ = 100, min_ = 0, position_ = 0, step_ = 8;
  int blocks_ = 0;
  bool partial_ = false;
  int partial_width_ = 0;
};

}  // namespace zmodem
