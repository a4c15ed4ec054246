#pragma once
// Further controls: spin edit, track bar, progress bar, shape, paint box, image
// and scroll box.
#include <QImage>

#include "platform/ui/control.h"

class QPainter;
class QProgressBar;
class QScrollArea;
class QSlider;
class QSpinBox;

namespace plat {

class SpinEdit : public Control {
 public:
  explicit SpinEdit(Component* owner = nullptr);
  QSpinBox* View() const;
  int Value() const;
  void SetValue(int v);
  // Both 0: no limits, as on the platform.
  int MinValue() const { return min_; }
  void SetMinValue(int v);
  int MaxValue() const { return max_; }
  void SetMaxValue(int v);
  int Increment() const;
  void SetIncrement(int v);
  NotifyEvent OnChange;

  static const PropList& SpinEditProps();
  const PropList& Published() const override { return SpinEditProps(); }

 protected:
  const char* DefaultClassName() const override { return "TSpinEdit"; }
  QString GetText() const override;
  void SetTextValue(const QString& s) override;

 private:
  void ApplyRange();
  int min_ = 0, max_ = 0;
};

enum TTrackBarOrientation { trHorizontal, trVertical };

class TrackBar : public Control {
 public:
  explicit TrackBar(Component* owner = nullptr);
  QSlider* View() const;
  int Min() const;
  void SetMin(int v);
  int Max() const;
  void SetMax(int v);
  int Position() const;
  void SetPosition(int v);
  int Frequency() const;
  void SetFrequency(int v);
  TTrackBarOrientation Orientation() const;
  void SetOrientation(TTrackBarOrientation o);
  NotifyEvent OnChange;

  static const PropList& TrackBarProps();
  const PropList& Published() const override { return TrackBarProps(); }

 protected:
  const char* DefaultClassName() const override { return "TTrackBar"; }
};

class ProgressBar : public Control {
 public:
  explicit ProgressBar(Component* owner = nullptr);
  QProgressBar* View() const;
  int Min() const;
  void SetMin(int v);
  int Max() const;
  void SetMax(int v);
  int Position() const;
  void SetPosition(int v);
  int Step() const { return step_; }
  void SetStep(int v) { step_ = v; }
  void StepIt() { StepBy(step_); }
  void StepBy(int delta);

  static const PropList& ProgressBarProps();
  const PropList& Published() const override { return ProgressBarProps(); }

 protected:
  const char* DefaultClassName() const override { return "TProgressBar"; }

 private:
  int step_ = 10;
};

enum TShapeType { stRectangle, stSquare, stRoundRect, stRoundSquare, stEllipse, stCircle };

// A painted figure (the status lamps of the system's pages).
class Shape : public Control {
 public:
  explicit Shape(Component* owner = nullptr);
  TShapeType ShapeType() const { return shape_; }
  void SetShapeType(TShapeType s);
  TColor BrushColor() const { return brush_; }
  void SetBrushColor(TColor c);
  TColor PenColor() const { return pen_; }
  void SetPenColor(TColor c);
  int PenWidth() const { return pen_width_; }
  void SetPenWidth(int w);
  void Paint(QPainter& p);

  static const PropList& ShapeProps();
  const PropList& Published() const override { return ShapeProps(); }

 protected:
  const char* DefaultClassName() const override { return "TShape"; }

 private:
  TShapeType shape_ = stRectangle;
  TColor brush_ = clWhite, pen_ = clBlack;
  int pen_width_ = 1;
};

// A surface the program paints in OnPaint; Canvas() is valid during OnPaint.
class PaintBox : public Control {
 public:
  explicit PaintBox(Component* owner = nullptr);
  QPainter* Canvas() const { return canvas_; }
  NotifyEvent OnPaint;

  static const PropList& PaintBoxProps();
  const PropList& Published() const override { return PaintBoxProps(); }
  void PaintNow(QPainter& p);

 protected:
  const char* DefaultClassName() const override { return "TPaintBox"; }

 private:
  QPainter* canvas_ = nullptr;
};

// A picture; draw into Picture() and call Invalidate().
class Image : public Control {
 public:
  explicit Image(Component* owner = nullptr);
  QImage& Picture() { return picture_; }
  const QImage& Picture() const { return picture_; }
  void SetPicture(const QImage& img);
  bool LoadFromFile(const QString& path);
  bool Stretch() const { return stretch_; }
  void SetStretch(bool v);
  bool Center() const { return center_; }
  void SetCenter(bool v);
  bool Proportional() const { return proportional_; }
  void SetProportional(bool v);
  void Paint(QPainter& p);

  static const PropList& ImageProps();
  const PropList& Published() const override { return ImageProps(); }

 protected:
  const char* DefaultClassName() const override { return "TImage"; }

 private:
  QImage picture_;
  bool stretch_ = false, center_ = false, proportional_ = false;
};

// A scrolling container: aligned children fill the visible area, others may
// extend it.
class ScrollBox : public Control {
 public:
  explicit ScrollBox(Component* owner = nullptr);
  QScrollArea* View() const;

  static const PropList& ScrollBoxProps();
  const PropList& Published() const override { return ScrollBoxProps(); }

 protected:
  const char* DefaultClassName() const override { return "TScrollBox"; }
  QWidget* Container() const override { return inner_; }
  QRect AlignArea() const override;
  void AlignControls() override;
  bool WidgetEvent(QObject* obj, QEvent* e) override;

 private:
  QWidget* inner_;
};

}  // namespace plat
