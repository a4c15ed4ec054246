#include <QApplication>

#include "app/main_window.h"
#include "platform/ui/forms.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const QString title = QString::fromUtf8(app::kApplicationTitle);
  QApplication::setApplicationName(title);
  plat::SetApplicationTitle(title);
  QStringList args = QApplication::arguments();
  if (!args.isEmpty()) args.removeFirst();
  app::MainWindow window(args);
  window.show();
  return QApplication::exec();
}
