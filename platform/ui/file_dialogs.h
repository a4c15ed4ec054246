#pragma once
// File-open, file-save and folder dialogs as the platform offers them. Filters
// are written the platform's way: "Capture File (*.cap)|*.cap|Any File (*.*)|*.*".
// Each call blocks like a real dialog and returns the chosen path ("" when
// cancelled). Tests answer them through the hook instead.
#include <QString>
#include <functional>

class QWidget;

namespace plat {

enum class FileDialogKind { Open, Save, Folder };

struct FileDialogRequest {
  FileDialogKind Kind = FileDialogKind::Open;
  QString Title;
  QString InitialDir;
  QString Filter;      // the platform's form
  QString DefaultExt;  // without the dot; added to a chosen name that has none
};

QString OpenFileDialog(QWidget* parent, const FileDialogRequest& request);
QString SaveFileDialog(QWidget* parent, const FileDialogRequest& request);
QString SelectFolderDialog(QWidget* parent, const QString& title, const QString& initial_dir);

// The filter in Qt's form: "Capture File (*.cap);;Any File (*.*)". A pair whose
// caption lacks its patterns gets them appended.
QString QtFileFilter(const QString& filter);
// name with ".ext" appended when it has no extension of its own.
QString WithDefaultExt(const QString& name, const QString& ext);

// When set, the dialogs call the hook instead of showing themselves and return
// its answer (the default extension is still applied). Returns the hook that
// was set before.
using FileDialogHook = std::function<QString(const FileDialogRequest& request)>;
FileDialogHook SetFileDialogHook(FileDialogHook hook);

}  // namespace plat
