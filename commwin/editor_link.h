#pragma once
// The communication windows as the command and script editors reach them
// (script/editor_link.h): one link per window, and the registry that names
// the frame's active window.
#include "script/editor_link.h"

namespace commwin {

class Tmainfm;

// The window's link (made on first use, gone with the window).
script::EditorWindow& EditorLinkOf(Tmainfm& window);
// Registers the windows with the editors; called at start-up.
void InstallEditorLink();

}  // namespace commwin
