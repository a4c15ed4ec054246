#pragma once
#include <QMainWindow>
#include <QStringList>
#include <cstdint>

#include "commwin/window_services.h"

class QTimer;

namespace app {

// The program's main window. Until the frame with its tabs takes over, it
// hosts one communication window as its central widget and does the frame's
// share for it: it flushes the record file every second and ends the program
// on "退出程序".
class MainWindow : public QMainWindow, public commwin::FrameHost {
  Q_OBJECT
 public:
  explicit MainWindow(QStringList arguments = {}, QWidget* parent = nullptr);
  ~MainWindow() override;

  // The hosted communication window, null when its creation failed.
  commwin::Tmainfm* CommWindow() const;

  // FrameHost
  void SetTabColor(commwin::Tmainfm* window, plat::TColor color) override;
  void SetTabCaption(commwin::Tmainfm* window, const QString& caption) override;
  QStringList PrototypeLines() const override;
  void RegisterWindow(commwin::Tmainfm* window) override;
  void WindowDestroyed(commwin::Tmainfm* window) override;
  void HookApplicationMessages() override {}
  plat::PopupMenu* QuickMenu(commwin::Tmainfm*) override { return nullptr; }
  void CloseFrame() override;
  void ShowHelp() override;
  bool IsFirstWindow(const commwin::Tmainfm* window) const override;
  QStringList CommandLineArguments() const override { return arguments_; }
  void AcceptDroppedFiles(commwin::Tmainfm*, plat::Control*) override {}

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QStringList arguments_;
  QWidget* host_;
  uint64_t window_id_ = 0;
  QTimer* flush_;
};

// The application title.
extern const char* const kApplicationTitle;

}  // namespace app
