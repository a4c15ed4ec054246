#include "platform/ui/status_bar.h"
#include "platform/ui/painted_widget.h"

#include <QPainter>

namespace plat {

namespace {

using StatusBarWidget = PaintedWidget<StatusBar>;

constexpr int kGripWidth = 14;

}  // namespace

void StatusPanel::SetText(const QString& s) {
  if (text_ == s) return;
  text_ = s;
  bar_->PanelChanged(this);
}

void StatusPanel::SetWidth(int w) {
  width_ = std::max(0, w);
  bar_->PanelChanged(nullptr);
}

void StatusPanel::SetStyle(TStatusPanelStyle s) {
  style_ = s;
  bar_->PanelChanged(this);
}

void StatusPanel::SetAlignment(TAlignment a) {
  alignment_ = a;
  bar_->PanelChanged(this);
}

void StatusPanel::SetBevel(TStatusPanelBevel b) {
  bevel_ = b;
  bar_->PanelChanged(this);
}

int StatusPanel::Index() const {
  for (int i = 0; i < bar_->PanelCount(); ++i)
    if (bar_->Panels(i) == this) return i;
  return -1;
}

StatusBar::StatusBar(Component* owner) : Control(owner, new StatusBarWidget) {
  static_cast<StatusBarWidget*>(Widget())->owner = this;
  Widget()->resize(300, 19);
  SetAlign(alBottom);
}

StatusBar::~StatusBar() {
  // The widget paints from the panels: stop that before they go.
  if (Widget()) static_cast<StatusBarWidget*>(Widget())->owner = nullptr;
}

StatusPanel* StatusBar::Panels(int index) const {
  return index >= 0 && index < PanelCount() ? panels_[size_t(index)].get() : nullptr;
}

StatusPanel* StatusBar::AddPanel() {
  panels_.push_back(std::make_unique<StatusPanel>(this));
  Invalidate();
  return panels_.back().get();
}

void StatusBar::DeletePanel(int index) {
  if (index < 0 || index >= PanelCount()) return;
  panels_.erase(panels_.begin() + index);
  Invalidate();
}

void StatusBar::ClearPanels() {
  panels_.clear();
  Invalidate();
}

QRect StatusBar::PanelRect(int index) const {
  if (index < 0 || index >= PanelCount()) return QRect();
  const int right_edge = Width() - (size_grip_ ? kGripWidth : 0);
  int x = 0;
  for (int i = 0; i < index; ++i) x += panels_[size_t(i)]->Width();
  int w = panels_[size_t(index)]->Width();
  if (index == PanelCount() - 1) w = std::max(w, right_edge - x);
  return QRect(x, 0, std::max(0, w), Height());
}

int StatusBar::PanelAt(QPoint p) const {
  for (int i = 0; i < PanelCount(); ++i)
    if (PanelRect(i).contains(p)) return i;
  return -1;
}

void StatusBar::SetSimplePanel(bool v) {
  simple_panel_ = v;
  Invalidate();
}

void StatusBar::SetSimpleText(const QString& s) {
  simple_text_ = s;
  Invalidate();
}

void StatusBar::SetSizeGrip(bool v) {
  size_grip_ = v;
  Invalidate();
}

void StatusBar::PanelChanged(const StatusPanel* panel) {
  if (!panel) {
    Invalidate();
    return;
  }
  const int i = panel->Index();
  if (Widget()) Widget()->update(i >= 0 ? PanelRect(i) : Widget()->rect());
}

void StatusBar::Paint(QPainter& p) {
  QWidget* w = Widget();
  const QPalette& pal = w->palette();
  p.fillRect(w->rect(), pal.color(QPalette::Window));
  auto draw_text = [&](const QRect& r, const QString& text, TAlignment a) {
    p.setPen(pal.color(QPalette::WindowText));
    int flags = Qt::AlignVCenter | Qt::TextSingleLine;
    flags |= a == taCenter ? Qt::AlignHCenter : a == taRightJustify ? Qt::AlignRight : Qt::AlignLeft;
    p.drawText(r.adjusted(3, 0, -3, 0), flags, text);
  };
  if (simple_panel_) {
    draw_text(w->rect(), simple_text_, taLeftJustify);
    return;
  }
  for (int i = 0; i < PanelCount(); ++i) {
    StatusPanel* panel = panels_[size_t(i)].get();
    const QRect r = PanelRect(i).adjusted(0, 2, -2, 0);
    if (panel->Bevel() != pbNone) {
      const bool lowered = panel->Bevel() == pbLowered;
      p.setPen(pal.color(lowered ? QPalette::Dark : QPalette::Light));
      p.drawLine(r.topLeft(), r.topRight());
      p.drawLine(r.topLeft(), r.bottomLeft());
      p.setPen(pal.color(lowered ? QPalette::Light : QPalette::Dark));
      p.drawLine(r.bottomLeft(), r.bottomRight());
      p.drawLine(r.topRight(), r.bottomRight());
    }
    const QRect inner = r.adjusted(1, 1, -1, -1);
    if (panel->Style() == psOwnerDraw) {
      if (OnDrawPanel) {
        p.save();
        p.setClipRect(inner);
        OnDrawPanel(this, panel, p, inner);
        p.restore();
      }
    } else {
      p.save();
      p.setClipRect(inner);
      draw_text(inner, panel->Text(), panel->Alignment());
      p.restore();
    }
  }
}

const PropList& StatusBar::StatusBarProps() {
  static const PropList props = Inherit(
      Control::ControlProps(),
      {
          BoolProp<StatusBar>("SimplePanel", &StatusBar::SimplePanel, &StatusBar::SetSimplePanel),
          StringProp<StatusBar>("SimpleText", &StatusBar::SimpleText, &StatusBar::SetSimpleText),
          BoolProp<StatusBar>("SizeGrip", &StatusBar::SizeGrip, &StatusBar::SetSizeGrip),
      });
  return props;
}

}  // namespace plat
