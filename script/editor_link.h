#pragma once
// How the command editors and the script editor reach the communication
// windows: a window as the editors see it (its command tree, running a node,
// its script text and file, its status panel and save indicator, run and
// stop), and the registry that names the frame's active window. The window
// side implements and registers them at start-up.
#include <QString>
#include <QStringList>
#include <string>

#include "script/command_store.h"

namespace plat {
class SynMemo;
}

namespace script {

class EditorWindow {
 public:
  virtual ~EditorWindow() = default;

  // ---- command tree ----
  // The window's command tree; null while it has none.
  virtual CommandTreeModel* CommandTree() = 0;
  // The first selected node; null for none.
  virtual CommandNode SelectedCommandNode() = 0;
  // Makes the node the focused (and selected) one.
  virtual void FocusCommandNode(CommandNode node) = 0;
  virtual void ExpandCommandNode(CommandNode node) = 0;
  // Moves node in front of its sibling before.
  virtual void MoveCommandNode(CommandNode node, CommandNode before) = 0;
  // The window can run a node (false until its tree side exists).
  virtual bool CanExecuteCmdNode() const = 0;
  // Runs the node as a double click would, pre-processing scripts honoured.
  virtual void ExecuteCmdNode(CommandNode node, bool pre_scripts) = 0;
  // Writes the tree into Command.xml; failures are reported to the user.
  virtual void SaveCommandTree() = 0;
  // The tree's edit mode: drag mode, grid lines fuchsia, focus on drag; off:
  // the default grid-line colour, no focus on drag.
  virtual void SetCommandEditMode(bool on) = 0;
  // Rebuilds the tree from Command.xml.
  virtual void ReloadCommandTree() = 0;
  // Colours the escape sequences of the memo as the send box colours its own.
  virtual void MarkEscapes(plat::SynMemo& memo) = 0;

  // ---- script ----
  // The window's script text and file (CR LF joins the lines).
  virtual QStringList ScriptLines() const = 0;
  virtual void SetScriptLines(const QStringList& lines) = 0;
  virtual QString ScriptFileName() const = 0;
  virtual void SetScriptFileName(const QString& name) = 0;
  // Status panel 4 of the window.
  virtual void SetScriptStatus(const QString& text) = 0;
  // The save indicator of panel 4 (tmSaveDisp) starts.
  virtual void StartSaveIndicator() = 0;
  // The window's open dialog odLua; empty when cancelled.
  virtual QString ChooseScriptToOpen(const QString& filter) = 0;
  // The window's save dialog SaveDialog1 in folder; empty when cancelled.
  virtual QString ChooseScriptToSave(const QString& folder, const QString& filter,
                                     const QString& default_suffix) = 0;
  // The window's run and stop commands (sbtnExecLuaClick, sbtnStopLuaClick).
  virtual bool CanRunScript() const = 0;
  virtual void RunScript() = 0;
  virtual void StopScript() = 0;
  // C source formatted (GBK bytes in and out).
  virtual std::string FormatCSource(const std::string& text) = 0;
};

class EditorWindows {
 public:
  virtual ~EditorWindows() = default;
  // The communication window active in the frame; null for none.
  virtual EditorWindow* ActiveEditorWindow() = 0;
  // The host-function prototype list.
  virtual QStringList PrototypeLines() const = 0;
};

// The registry (null until the window side registers).
void SetEditorWindows(EditorWindows* windows);
EditorWindows* GetEditorWindows();
// The active window, or null.
EditorWindow* ActiveEditorWindow();

}  // namespace script
