#pragma once
// Routines shared by the window's hexadecimal views: their appearance, the
// popup commands (each takes the view it acts on, so the editor of the data
// area and the capture page's payload view use the same ones) and the text of
// the selection statistics.
#include <QString>
#include <cstdint>

namespace plat {
class HexEditor;
class MenuItem;
}  // namespace plat

namespace commwin {

enum class HexViewKind {
  Editor,    // the data area's editor: no offset prefix, gutter 60
  Capture,   // the capture page's payload: "0x", gutter 40
  Monitor,   // the serial monitor: "0x", gutter 40
  Analysis,  // the protocol page: gutter 25, read-only
};

// One byte a column, 16 a row, ruler and grid lines, the kind's offsets,
// gutter and write state.
void SetupHexView(plat::HexEditor* view, HexViewKind kind);

// "复制-HEX": the selected bytes as hexadecimal digits to the clipboard (empty
// text when nothing is selected).
void HexCopyHex(plat::HexEditor* view);
// "复制-TXT": the selected bytes as one character each, up to a zero byte.
void HexCopyText(plat::HexEditor* view);
// "粘贴": the clipboard's text, one byte a character, replaces the selection
// or goes in at the caret; the pasted bytes become the selection.
void HexPaste(plat::HexEditor* view);
// "全选": every byte, when there are any.
void HexSelectAll(plat::HexEditor* view);
// "每行32字节": toggles the item's check mark; 32 bytes a row when checked.
void HexToggleRowWidth(plat::HexEditor* view, plat::MenuItem* item);
// "清空": when the view holds bytes, selects them all and deletes them.
void HexClearView(plat::HexEditor* view);
// The file's bytes replace the content and its path becomes the view's file
// name; false with the reason when it cannot be read (the view unchanged).
bool HexLoadFile(plat::HexEditor* view, const QString& path, QString* error);
// Writes every byte to the view's file and clears the change marks; nothing
// (true) while the file name is "Untitled". False with the reason on failure,
// the view unchanged.
bool HexSaveFile(plat::HexEditor* view, QString* error);

// "SEL:" count "|" count in hex (4 digits at least) ",SUM:0x" sum (4 at
// least) ",XOR:0x" xor (2).
QString HexStatsText(int count, uint32_t sum, uint8_t x);

}  // namespace commwin
