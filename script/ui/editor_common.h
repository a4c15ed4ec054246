#pragma once
// What the editors share: the completion lists built from the host-function
// prototype list, the file writes with the platform's error box, and the memo
// marked as taking F5 itself (the frame's hot key leaves it alone).
#include <QString>
#include <QStringList>

namespace plat {
class SynMemo;
}

namespace script::ui {

// The completion items (names) and display items of the prototype lines.
struct ApiCompletion {
  QStringList items;
  QStringList display;
};
ApiCompletion BuildApiCompletion(const QStringList& prototype_lines);
// The registered windows' prototype lines as memo's completion words and
// parameter hints (shown with their prototypes); the lists for the popup.
ApiCompletion InstallApiCompletion(plat::SynMemo* memo);

// The widget property that keeps F5 from the frame's hot key.
inline constexpr const char* kOwnF5Property = "talveroOwnF5";
void TakeF5(plat::SynMemo* memo);

// Writes text as GBK bytes into path, replacing it; refused for a character
// GBK cannot hold. A failure shows the platform's error box and returns false.
bool WriteGbkFile(const QString& path, const QString& text);
// Reads a GBK file; false (and the error box) when it cannot be read.
bool ReadGbkFile(const QString& path, QString& text);

}  // namespace script::ui
