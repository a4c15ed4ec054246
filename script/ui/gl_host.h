#pragma once
// The script side of the OpenGL binding: the window-system, font and bitmap
// functions as host symbols of main scripts, handles from the script handle
// table, objects owned by the calling script's host and freed with it, and
// each host's current context made current again whenever its code runs.
namespace script::ui {

// Registers the functions and installs the binding's host and hooks (once).
void InstallGlHost();

}  // namespace script::ui
