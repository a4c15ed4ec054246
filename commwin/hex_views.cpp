#include "commwin/hex_views.h"

#include <QApplication>
#include <QClipboard>

#include "platform/ui/hex_editor.h"
#include "platform/ui/menus.h"

namespace commwin {

void SetupHexView(plat::HexEditor* view, HexViewKind kind) {
  if (!view) return;
  view->SetBytesPerRow(16);
  view->SetRuler(true);
  view->SetGridLines(true);
  switch (kind) {
    case HexViewKind::Editor:
      view->SetOffsetPrefix(QString());
      view->SetGutterWidth(60);
      view->SetReadOnly(false);
      break;
    case HexViewKind::Capture:
    case HexViewKind::Monitor:
      view->SetOffsetPrefix(QStringLiteral("0x"));
      view->SetGutterWidth(40);
      view->SetReadOnly(false);
      break;
    case HexViewKind::Analysis:
      view->SetOffsetPrefix(QString());
      view->SetGutterWidth(25);
      view->SetReadOnly(true);
      break;
  }
}

void HexCopyHex(plat::HexEditor* view) {
  if (!view) return;
  QApplication::clipboard()->setText(view->DataSize() > 0 ? view->SelectionAsHex() : QString());
}

void HexCopyText(plat::HexEditor* view) {
  if (!view) return;
  QApplication::clipboard()->setText(view->DataSize() > 0 ? view->SelectionAsText() : QString());
}

void HexPaste(plat::HexEditor* view) {
  if (!view) return;
  view->Paste(QApplication::clipboard()->text());
}

void HexSelectAll(plat::HexEditor* view) {
  if (view && view->DataSize() > 0) view->SelectAll();
}

void HexToggleRowWidth(plat::HexEditor* view, plat::MenuItem* item) {
  if (!view || !item) return;
  item->SetChecked(!item->Checked());
  view->SetBytesPerRow(item->Checked() ? 32 : 16);
}

void HexClearView(plat::HexEditor* view) {
  if (!view || view->DataSize() == 0) return;
  view->SelectAll();
  view->DeleteSelection();
}

bool HexLoadFile(plat::HexEditor* view, const QString& path, QString* error) {
  if (!view) return false;
  return view->LoadFromFile(path, error);
}

bool HexSaveFile(plat::HexEditor* view, QString* error) {
  if (!view) return false;
  const QString name = view->FileName();
  if (name == QLatin1String("Untitled")) return true;
  return view->SaveToFile(name, error);
}

QString HexStatsText(int count, uint32_t sum, uint8_t x) {
  return QStringLiteral("SEL:%1|%2,SUM:0x%3,XOR:0x%4")
      .arg(count)
      .arg(QString::number(uint32_t(count), 16).toUpper().rightJustified(4, QLatin1Char('0')))
      .arg(QString::number(sum, 16).toUpper().rightJustified(4, QLatin1Char('0')))
      .arg(QString::number(x, 16).toUpper().rightJustified(2, QLatin1Char('0')));
}

}  // namespace commwin
