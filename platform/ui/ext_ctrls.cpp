#include "platform/ui/ext_ctrls.h"
#include "platform/ui/painted_widget.h"

#include <QEvent>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <climits>

namespace plat {

namespace {

using PaintBoxWidget = PaintedWidget<PaintBox, &PaintBox::PaintNow>;

}  // namespace

// ---- SpinEdit ----

SpinEdit::SpinEdit(Component* owner) : Control(owner, new QSpinBox) {
  SetDefaultColor(clWindow);
  Widget()->resize(121, 21);
  ApplyRange();
  View()->setKeyboardTracking(true);
  QObject::connect(View(), &QSpinBox::valueChanged, Ctx(), [this] {
    if (OnChange) OnChange(this);
  });
  for (QObject* o : View()->children())
    if (auto* w = qobject_cast<QWidget*>(o)) AddInputWidget(w);
}

QSpinBox* SpinEdit::View() const { return static_cast<QSpinBox*>(Widget()); }
int SpinEdit::Value() const { return View()->value(); }
void SpinEdit::SetValue(int v) { View()->setValue(v); }

void SpinEdit::ApplyRange() {
  if (min_ == 0 && max_ == 0) View()->setRange(INT_MIN, INT_MAX);
  else View()->setRange(min_, std::max(min_, max_));
}

void SpinEdit::SetMinValue(int v) {
  min_ = v;
  ApplyRange();
}

void SpinEdit::SetMaxValue(int v) {
  max_ = v;
  ApplyRange();
}

int SpinEdit::Increment() const { return View()->singleStep(); }
void SpinEdit::SetIncrement(int v) { View()->setSingleStep(v); }
QString SpinEdit::GetText() const { return View()->text(); }

void SpinEdit::SetTextValue(const QString& s) {
  bool ok = false;
  const int v = s.trimmed().toInt(&ok);
  if (ok) SetValue(v);
}

const PropList& SpinEdit::SpinEditProps() {
  static const PropList props = Inherit(
      Control::ControlProps(),
      {
          IntProp<SpinEdit>("Value", &SpinEdit::Value, &SpinEdit::SetValue),
          IntProp<SpinEdit>("MinValue", &SpinEdit::MinValue, &SpinEdit::SetMinValue),
          IntProp<SpinEdit>("MaxValue", &SpinEdit::MaxValue, &SpinEdit::SetMaxValue),
          IntProp<SpinEdit>("Increment", &SpinEdit::Increment, &SpinEdit::SetIncrement),
          EventProp<SpinEdit>("OnChange", EventSig::Notify, &SpinEdit::OnChange),
      });
  return props;
}

// ---- TrackBar ----

TrackBar::TrackBar(Component* owner) : Control(owner, new QSlider(Qt::Horizontal)) {
  Widget()->resize(150, 45);
  View()->setRange(0, 10);
  View()->setTickPosition(QSlider::TicksBelow);
  View()->setTickInterval(1);
  View()->setPageStep(2);
  QObject::connect(View(), &QSlider::valueChanged, Ctx(), [this] {
    if (OnChange) OnChange(this);
  });
}

QSlider* TrackBar::View() const { return static_cast<QSlider*>(Widget()); }
int TrackBar::Min() const { return View()->minimum(); }
void TrackBar::SetMin(int v) { View()->setMinimum(v); }
int TrackBar::Max() const { return View()->maximum(); }
void TrackBar::SetMax(int v) { View()->setMaximum(v); }
int TrackBar::Position() const { return View()->value(); }
void TrackBar::SetPosition(int v) { View()->setValue(v); }
int TrackBar::Frequency() const { return View()->tickInterval(); }
void TrackBar::SetFrequency(int v) { View()->setTickInterval(v); }

TTrackBarOrientation TrackBar::Orientation() const {
  return View()->orientation() == Qt::Vertical ? trVertical : trHorizontal;
}

void TrackBar::SetOrientation(TTrackBarOrientation o) {
  View()->setOrientation(o == trVertical ? Qt::Vertical : Qt::Horizontal);
}

const PropList& TrackBar::TrackBarProps() {
  static const PropList props = Inherit(
      Control::ControlProps(),
      {
          IntProp<TrackBar>("Min", &TrackBar::Min, &TrackBar::SetMin),
          IntProp<TrackBar>("Max", &TrackBar::Max, &TrackBar::SetMax),
          IntProp<TrackBar>("Position", &TrackBar::Position, &TrackBar::SetPosition),
          IntProp<TrackBar>("Frequency", &TrackBar::Frequency, &TrackBar::SetFrequency),
          EnumProp<TrackBar, TTrackBarOrientation>("Orientation", {"trHorizontal", "trVertical"},
                                                   &TrackBar::Orientation,
                                                   &TrackBar::SetOrientation),
          EventProp<TrackBar>("OnChange", EventSig::Notify, &TrackBar::OnChange),
      });
  return props;
}

// ---- ProgressBar ----

ProgressBar::ProgressBar(Component* owner) : Control(owner, new QProgressBar) {
  Widget()->resize(150, 17);
  View()->setRange(0, 100);
  View()->setValue(0);
  View()->setTextVisible(false);
}

QProgressBar* ProgressBar::View() const { return static_cast<QProgressBar*>(Widget()); }
int ProgressBar::Min() const { return View()->minimum(); }
void ProgressBar::SetMin(int v) { View()->setMinimum(v); }
int ProgressBar::Max() const { return View()->maximum(); }
void ProgressBar::SetMax(int v) { View()->setMaximum(v); }
int ProgressBar::Position() const { return View()->value(); }
void ProgressBar::SetPosition(int v) { View()->setValue(std::clamp(v, Min(), Max())); }
void ProgressBar::StepBy(int delta) { SetPosition(Position() + delta); }

const PropList& ProgressBar::ProgressBarProps() {
  static const PropList props = Inherit(
      Control::ControlProps(),
      {
          IntProp<ProgressBar>("Min", &ProgressBar::Min, &ProgressBar::SetMin),
          IntProp<ProgressBar>("Max", &ProgressBar::Max, &ProgressBar::SetMax),
          IntProp<ProgressBar>("Position", &ProgressBar::Position, &ProgressBar::SetPosition),
          IntProp<ProgressBar>("Step", &ProgressBar::Step, &ProgressBar::SetStep),
      });
  return props;
}

// ---- Shape ----

Shape::Shape(Component* owner) : Control(owner, new PaintedWidget<Shape>) {
  static_cast<PaintedWidget<Shape>*>(Widget())->owner = this;
  Widget()->resize(65, 65);
}

void Shape::SetShapeType(TShapeType s) {
  shape_ = s;
  Invalidate();
}

void Shape::SetBrushColor(TColor c) {
  brush_ = c;
  Invalidate();
}

void Shape::SetPenColor(TColor c) {
  pen_ = c;
  Invalidate();
}

void Shape::SetPenWidth(int w) {
  pen_width_ = std::max(0, w);
  Invalidate();
}

void Shape::Paint(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing, shape_ >= stRoundRect);
  QPen pen(ToQColor(pen_));
  pen.setWidth(pen_width_);
  p.setPen(pen_width_ > 0 ? pen : QPen(Qt::NoPen));
  p.setBrush(ToQColor(brush_));
  const int half = pen_width_ / 2;
  QRect r = Widget()->rect().adjusted(half, half, -half - 1, -half - 1);
  if (shape_ == stSquare || shape_ == stRoundSquare || shape_ == stCircle) {
    const int side = std::min(r.width(), r.height());
    r = QRect(r.x() + (r.width() - side) / 2, r.y() + (r.height() - side) / 2, side, side);
  }
  switch (shape_) {
    case stRoundRect:
    case stRoundSquare: {
      const int radius = std::min(r.width(), r.height()) / 4;
      p.drawRoundedRect(r, radius, radius);
      break;
    }
    case stEllipse:
    case stCircle: p.drawEllipse(r); break;
    default: p.drawRect(r); break;
  }
}

const PropList& Shape::ShapeProps() {
  static const PropList props = Inherit(
      Control::ControlProps(),
      {
          EnumProp<Shape, TShapeType>("Shape",
                                      {"stRectangle", "stSquare", "stRoundRect", "stRoundSquare",
                                       "stEllipse", "stCircle"},
                                      &Shape::ShapeType, &Shape::SetShapeType),
          ColorProp<Shape>("BrushColor", &Shape::BrushColor, &Shape::SetBrushColor),
          ColorProp<Shape>("PenColor", &Shape::PenColor, &Shape::SetPenColor),
          IntProp<Shape>("PenWidth", &Shape::PenWidth, &Shape::SetPenWidth),
      });
  return props;
}

// ---- PaintBox ----

PaintBox::PaintBox(Component* owner) : Control(owner, new PaintBoxWidget) {
  static_cast<PaintBoxWidget*>(Widget())->owner = this;
  Widget()->resize(105, 105);
}

void PaintBox::PaintNow(QPainter& p) {
  canvas_ = &p;
  if (OnPaint) OnPaint(this);
  canvas_ = nullptr;
}

const PropList& PaintBox::PaintBoxProps() {
  static const PropList props =
      Inherit(Control::ControlProps(),
              {EventProp<PaintBox>("OnPaint", EventSig::Notify, &PaintBox::OnPaint)});
  return props;
}

// ---- Image ----

Image::Image(Component* owner) : Control(owner, new PaintedWidget<Image>) {
  static_cast<PaintedWidget<Image>*>(Widget())->owner = this;
  Widget()->resize(105, 105);
}

void Image::SetPicture(const QImage& img) {
  picture_ = img;
  Invalidate();
}

bool Image::LoadFromFile(const QString& path) {
  QImage img;
  if (!img.load(path)) return false;
  SetPicture(img);
  return true;
}

void Image::SetStretch(bool v) {
  stretch_ = v;
  Invalidate();
}

void Image::SetCenter(bool v) {
  center_ = v;
  Invalidate();
}

void Image::SetProportional(bool v) {
  proportional_ = v;
  Invalidate();
}

void Image::Paint(QPainter& p) {
  if (picture_.isNull()) return;
  const QRect area = Widget()->rect();
  QRect target(QPoint(0, 0), picture_.size());
  if (stretch_) {
    if (proportional_) {
      const QSize s = picture_.size().scaled(area.size(), Qt::KeepAspectRatio);
      target = QRect(QPoint(0, 0), s);
    } else {
      target = area;
    }
  }
  if (center_) target.moveCenter(area.center());
  p.drawImage(target, picture_);
}

const PropList& Image::ImageProps() {
  static const PropList props = Inherit(
      Control::ControlProps(),
      {
          BoolProp<Image>("Stretch", &Image::Stretch, &Image::SetStretch),
          BoolProp<Image>("Center", &Image::Center, &Image::SetCenter),
          BoolProp<Image>("Proportional", &Image::Proportional, &Image::SetProportional),
      });
  return props;
}

// ---- ScrollBox ----

ScrollBox::ScrollBox(Component* owner) : Control(owner, new QScrollArea), inner_(new QWidget) {
  View()->setWidget(inner_);
  View()->setWidgetResizable(false);
  inner_->installEventFilter(Ctx());
  View()->viewport()->installEventFilter(Ctx());
  Widget()->resize(185, 41);
}

QScrollArea* ScrollBox::View() const { return static_cast<QScrollArea*>(Widget()); }

QRect ScrollBox::AlignArea() const { return QRect(QPoint(0, 0), View()->viewport()->size()); }

void ScrollBox::AlignControls() {
  // The inner area is at least the visible area and holds every unaligned child.
  QSize need = View()->viewport()->size();
  for (Control* c : Controls())
    if (c->Visible() && c->Align() == alNone)
      need = need.expandedTo(QSize(c->Left() + c->Width(), c->Top() + c->Height()));
  if (inner_->size() != need) inner_->resize(need);
  Control::AlignControls();
}

bool ScrollBox::WidgetEvent(QObject* obj, QEvent* e) {
  if (obj == View()->viewport() && e->type() == QEvent::Resize) AlignControls();
  return false;
}

const PropList& ScrollBox::ScrollBoxProps() { return Control::ControlProps(); }

}  // namespace plat
