#include "app/main_window.h"

namespace app {

const char* const kApplicationTitle = "TALVERO通讯调试工具";

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QString::fromUtf8(kApplicationTitle));
  resize(1024, 700);
}

}  // namespace app
