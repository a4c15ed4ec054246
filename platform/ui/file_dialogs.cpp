#include "platform/ui/file_dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

namespace plat {

namespace {
FileDialogHook& hook() {
  static FileDialogHook h;
  return h;
}

QString Run(QWidget* parent, const FileDialogRequest& r) {
  if (hook()) {
    QString name = hook()(r);
    return r.Kind == FileDialogKind::Folder || name.isEmpty() ? name : WithDefaultExt(name, r.DefaultExt);
  }
  QString name;
  switch (r.Kind) {
    case FileDialogKind::Open:
      name = QFileDialog::getOpenFileName(parent, r.Title, r.InitialDir, QtFileFilter(r.Filter));
      break;
    case FileDialogKind::Save:
      name = QFileDialog::getSaveFileName(parent, r.Title, r.InitialDir, QtFileFilter(r.Filter));
      break;
    case FileDialogKind::Folder:
      return QFileDialog::getExistingDirectory(parent, r.Title, r.InitialDir, QFileDialog::ShowDirsOnly);
  }
  return name.isEmpty() ? name : WithDefaultExt(name, r.DefaultExt);
}
}  // namespace

QString QtFileFilter(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString caption = parts[i].trimmed();
    const QString patterns = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
    if (!caption.contains(QLatin1Char('('))) caption += QStringLiteral(" (") + patterns + QLatin1Char(')');
    out << caption;
  }
  return out.join(QStringLiteral(";;"));
}

QString WithDefaultExt(const QString& name, const QString& ext) {
  if (ext.isEmpty() || !QFileInfo(name).suffix().isEmpty()) return name;
  return name + QLatin1Char('.') + ext;
}

QString OpenFileDialog(QWidget* parent, const FileDialogRequest& request) {
  FileDialogRequest r = request;
  r.Kind = FileDialogKind::Open;
  return Run(parent, r);
}

QString SaveFileDialog(QWidget* parent, const FileDialogRequest& request) {
  FileDialogRequest r = request;
  r.Kind = FileDialogKind::Save;
  return Run(parent, r);
}

QString SelectFolderDialog(QWidget* parent, const QString& title, const QString& initial_dir) {
  FileDialogRequest r;
  r.Kind = FileDialogKind::Folder;
  r.Title = title;
  r.InitialDir = initial_dir;
  return Run(parent, r);
}

FileDialogHook SetFileDialogHook(FileDialogHook h) {
  FileDialogHook before = std::move(hook());
  hook() = std::move(h);
  return before;
}

}  // namespace plat
