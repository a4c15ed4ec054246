#pragma once
// A status bar with panels (text and width each; the last panel reaches the
// right edge). A panel of style psOwnerDraw is painted by OnDrawPanel.
#include <QRect>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/control.h"
#include "platform/ui/std_ctrls.h"

class QPainter;

namespace plat {

class StatusBar;

enum TStatusPanelStyle { psText, psOwnerDraw };
enum TStatusPanelBevel { pbNone, pbLowered, pbRaised };

class StatusPanel {
 public:
  explicit StatusPanel(StatusBar* bar) : bar_(bar) {}
  QString Text() const { return text_; }
  void SetText(const QString& s);
  int Width() const { return width_; }
  void SetWidth(int w);
  TStatusPanelStyle Style() const { return style_; }
  void SetStyle(TStatusPanelStyle s);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a);
  TStatusPanelBevel Bevel() const { return bevel_; }
  void SetBevel(TStatusPanelBevel b);
  int Index() const;
  StatusBar* Bar() const { return bar_; }

 private:
  StatusBar* bar_;
  QString text_;
  int width_ = 50;
  TStatusPanelStyle style_ = psText;
  TAlignment alignment_ = taLeftJustify;
  TStatusPanelBevel bevel_ = pbLowered;
};

using DrawPanelEvent = std::function<void(StatusBar* Sender, StatusPanel* Panel,
                                          QPainter& Canvas, const QRect& Rect)>;

class StatusBar : public Control {
 public:
  explicit StatusBar(Component* owner = nullptr);
  ~StatusBar() override;

  int PanelCount() const { return int(panels_.size()); }
  StatusPanel* Panels(int index) const;
  StatusPanel* AddPanel();
  void DeletePanel(int index);
  void ClearPanels();
  // The panel's area in the bar's coordinates (empty for an unknown panel).
  QRect PanelRect(int index) const;
  int PanelAt(QPoint p) const;

  bool SimplePanel() const { return simple_panel_; }
  void SetSimplePanel(bool v);
  QString SimpleText() const { return simple_text_; }
  void SetSimpleText(const QString& s);
  bool SizeGrip() const { return size_grip_; }
  void SetSizeGrip(bool v);

  DrawPanelEvent OnDrawPanel;

  void Paint(QPainter& p);
  void PanelChanged(const StatusPanel* panel);

  static const PropList& StatusBarProps();
  const PropList& Published() const override { return StatusBarProps(); }

 protected:
  const char* DefaultClassName() const override { return "TStatusBar"; }

 private:
  std::vector<std::unique_ptr<StatusPanel>> panels_;
  bool simple_panel_ = false;
  QString simple_text_;
  bool size_grip_ = true;
};

}  // namespace plat
