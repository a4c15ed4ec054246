#include "script/ui/c_outline.h"

#include <QRegularExpression>
#include <QStringList>

#include "platform/ui/tree_view.h"

namespace script::ui {

void FillCOutline(plat::TreeView* tree, const QString& text) {
  static const QRegularExpression fn(
      QStringLiteral("^[A-Za-z_][\\w\\s\\*]*?\\b([A-Za-z_]\\w*)\\s*\\([^;]*\\)\\s*\\{?\\s*$"));
  tree->Clear();
  QStringList lines = text.split(QLatin1Char('\n'));
  for (int i = 0; i < lines.size(); ++i) {
    QString& line = lines[i];
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    const QRegularExpressionMatch m = fn.match(line);
    if (!m.hasMatch()) continue;
    const QString name = m.captured(1);
    if (name == QStringLiteral("if") || name == QStringLiteral("while") ||
        name == QStringLiteral("for") || name == QStringLiteral("switch"))
      continue;
    tree->AddChild(nullptr, name)->SetData(i);
  }
  if (tree->SortByText()) tree->SetSortByText(true);
}

}  // namespace script::ui
