#include "platform/ui/desktop.h"

#include <errno.h>
#include <sys/stat.h>

#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QUrl>

namespace plat {
namespace {

constexpr int kErrorNoAssociation = 1155;

QString q(const std::string& s) { return QString::fromStdString(s); }

ShellResult open_url(const QString& local_path) {
  if (!QGuiApplication::instance())
    return shell_failure(kErrorNoAssociation, "no desktop session to open " + local_path.toStdString());
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(local_path)))
    return shell_failure(kErrorNoAssociation, "no program opens " + local_path.toStdString());
  return shell_success();
}

}  // namespace

ShellResult open_with_associated(const std::string& path) {
  struct stat st;
  if (path.empty()) return shell_errno_failure(ENOENT);
  if (::stat(path.c_str(), &st) != 0) return shell_errno_failure(errno);
  return open_url(QFileInfo(q(path)).absoluteFilePath());
}

ShellResult show_in_folder(const std::string& path) {
  if (path.empty()) return shell_errno_failure(ENOENT);
  QString folder = QFileInfo(q(path)).absolutePath();
  struct stat st;
  const std::string f = folder.toStdString();
  if (::stat(f.c_str(), &st) != 0) return shell_errno_failure(errno);
  if (!S_ISDIR(st.st_mode)) return shell_errno_failure(ENOTDIR);
  return open_url(folder);
}

}  // namespace plat
