#pragma once
// Routines of the communication window's later pages that the frame calls (the
// script panel's output pane and layout mode, the ZModem send, the extension
// area). Each call is made only when the window has the routine; until then
// the frame's commands that need it are disabled and its hot key does nothing.
#include <QString>
#include <string>

namespace app::later {

template <class W>
inline constexpr bool kOutputPane = requires(W& w) {
  w.ShowOutputPane(-1);
  w.HideExtensionPanel();
};

template <class W>
inline constexpr bool kLayoutMode = requires(W& w) { w.ApplyLayoutMode(1 - w.LayoutMode); };

template <class W>
inline constexpr bool kZmodemSendQ = requires(W& w, const QString& f) { w.ZmodemSendFile(f, false); };
template <class W>
inline constexpr bool kZmodemSendS =
    requires(W& w, const std::string& f) { w.ZmodemSendFile(f, false); };

template <class W>
inline constexpr bool kExtensionPanel = requires(W& w) {
  w.ClearExtensionPanel();
  w.HideExtensionPanel();
};

template <class W>
inline constexpr bool kStopScriptButton = requires(W& w) { w.sbtnStopLuaClick(); };

template <class W>
void ShowOutputPane(W& w, bool show) {
  if constexpr (kOutputPane<W>) {
    if (show) w.ShowOutputPane(-1);
    else w.HideExtensionPanel();
  }
}

template <class W>
void ToggleLayoutMode(W& w) {
  if constexpr (kLayoutMode<W>) w.ApplyLayoutMode(1 - w.LayoutMode);
}

// path: as the file system names it.
template <class W>
bool ZmodemSendFile(W& w, const QString& path) {
  if constexpr (kZmodemSendQ<W>) {
    w.ZmodemSendFile(path, false);
    return true;
  } else if constexpr (kZmodemSendS<W>) {
    w.ZmodemSendFile(path.toStdString(), false);
    return true;
  } else {
    return false;
  }
}

// The window's part of the stop command after its script is released.
template <class W>
void ClearExtensionPanel(W& w) {
  if constexpr (kExtensionPanel<W>) w.ClearExtensionPanel();
}
template <class W>
void AfterScriptStopped(W& w) {
  if constexpr (kExtensionPanel<W>) w.HideExtensionPanel();
  if constexpr (kStopScriptButton<W>) w.sbtnStopLuaClick();
}

}  // namespace app::later
