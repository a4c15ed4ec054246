#pragma once
#include <QMainWindow>

namespace app {

// The program's main window; it grows into the frame that holds the
// communication windows.
class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(QWidget* parent = nullptr);
};

// The application title.
extern const char* const kApplicationTitle;

}  // namespace app
