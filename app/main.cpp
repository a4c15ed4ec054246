#include <QApplication>

#include "app/startup.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QStringList args = QApplication::arguments();
  if (!args.isEmpty()) args.removeFirst();
  return app::RunApplication(args);
}
