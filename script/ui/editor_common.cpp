#include "script/ui/editor_common.h"

#include <Qsci/qsciscintilla.h>

#include "platform/files/atomic_file.h"
#include "platform/files/errors.h"
#include "platform/msg/message.h"
#include "platform/text/gbk_qt.h"
#include "platform/ui/syn_memo.h"
#include "script/editor_link.h"

namespace script::ui {

ApiCompletion InstallApiCompletion(plat::SynMemo* memo) {
  const EditorWindows* windows = GetEditorWindows();
  const QStringList lines = windows ? windows->PrototypeLines() : QStringList();
  memo->SetApiPrototypes(lines);
  memo->SetCompletionShowsPrototypes(true);
  return BuildApiCompletion(lines);
}

ApiCompletion BuildApiCompletion(const QStringList& prototype_lines) {
  ApiCompletion c;
  for (const plat::ApiPrototype& p : plat::ParsePrototypeLines(prototype_lines)) {
    c.items << p.name;
    c.display << p.Display();
  }
  return c;
}

void TakeF5(plat::SynMemo* memo) {
  memo->View()->setProperty(kOwnF5Property, true);
  memo->View()->viewport()->setProperty(kOwnF5Property, true);
}

namespace {
void file_error(const QString& path, int err) {
  std::string text = plat::system_message_text(err);
  if (text.empty()) text = "error " + std::to_string(err);
  plat::show_error(path.toStdString() + "\r" + text);
}
}  // namespace

bool WriteGbkFile(const QString& path, const QString& text) {
  if (path.isEmpty()) {
    file_error(path, 2);  // no file to write
    return false;
  }
  const std::string bytes = plat::qstring_to_gbk(text);
  const QString back = plat::gbk_to_qstring(bytes);
  if (back != text) {
    // GBK would turn the character into "?": the old file stays.
    int at = 0;
    while (at < back.size() && at < text.size() && back[at] == text[at]) ++at;
    const QString bad =
        at < text.size() ? text.mid(at, text[at].isHighSurrogate() ? 2 : 1) : QString();
    plat::show_error((path + QStringLiteral("\r") + plat::U("含有GBK无法表示的字符：") + bad)
                         .toStdString());
    return false;
  }
  int err = 0;
  if (!plat::atomic_write_file(path.toStdString(), bytes, &err)) {
    file_error(path, err);
    return false;
  }
  return true;
}

bool ReadGbkFile(const QString& path, QString& text) {
  std::string bytes;
  int err = 0;
  if (!plat::read_file(path.toStdString(), bytes, &err)) {
    file_error(path, err);
    return false;
  }
  text = plat::gbk_to_qstring(bytes);
  return true;
}

}  // namespace script::ui
