#include "script/editor_link.h"

namespace script {

namespace {
EditorWindows* g_windows = nullptr;
}

void SetEditorWindows(EditorWindows* windows) { g_windows = windows; }
EditorWindows* GetEditorWindows() { return g_windows; }
EditorWindow* ActiveEditorWindow() { return g_windows ? g_windows->ActiveEditorWindow() : nullptr; }

}  // namespace script
