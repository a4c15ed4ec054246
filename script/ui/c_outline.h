#pragma once
// The outline of C source: one node per function definition line, its data
// the line number (from 0). The send box and the editors show it beside
// their memos.
#include <QString>

namespace plat {
class TreeView;
}

namespace script::ui {

// Refills tree with the functions of text (CR LF or LF line breaks); a tree
// sorted by text stays sorted.
void FillCOutline(plat::TreeView* tree, const QString& text);

}  // namespace script::ui
