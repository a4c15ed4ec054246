#pragma once
// The command file AppDir/Command.xml and the command tree it holds: the
// record of a node (TnData), type letters and icons, the reading rules of one
// element, reading a file into a tree, writing a tree into the file, and the
// caption refresh after edits. The tree itself is reached through
// CommandTreeModel, so the window's tree control and the plain CommandTree
// below are filled and saved by the same code.
//
// The file: <?xml version="1.0" encoding="GB2312"?>, GBK bytes, indented;
// root (cmdName "通讯工具命令表") holding nested Command elements with the
// attributes cmdname, cmdType, cmd in this order. Line breaks, lone CRs and
// TABs are character references; CR LF in a command is stored as one LF.
#include <QChar>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QXmlStreamWriter;

namespace script {

// The record every command node carries.
struct TnData {
  QString Cmd;                // without the type prefix; lines end in CR LF
  QChar CmdType = QChar('S');  // the type letter
  QString CmdName;
  bool operator==(const TnData&) const = default;
};

// Icons (indexes into the command tree's image list).
constexpr int kIconFolder = 0;
constexpr int kIconFolderOpen = 4;
constexpr int kIconPreFolder = 8;
constexpr int kIconPreFolderOpen = 9;
constexpr int kIconUnreadable = 3;

// One of S H T P R M.
bool IsCommandLetter(QChar letter);
// The icon of a command of the type (0 for an unknown letter).
int CommandIcon(QChar letter);
// The icon of a folder of the type, closed or open.
int FolderIcon(QChar letter, bool open);

// The display modes of the window's tree, as its menu numbers them.
enum class DisplayMode { Name = 0, Content = 1, NameAndContent = 2, Columns = 3 };

// The longest command text a caption shows, in GBK bytes.
constexpr size_t kCaptionBytes = 50;
// The text cut at a character boundary within 50 GBK bytes, "..." after it
// when it is longer.
QString CaptionText(const QString& text);
// The length of a text in GBK bytes.
int GbkWidth(const QString& text);

// One element read by the rules: its record, its icon as a command, and its
// command string as read (prefix included, LF turned into CR LF; "[S]ERROR"
// for an unreadable one).
struct CommandReading {
  TnData data;
  int icon = 0;
  QString text;
};
// name and cmd are the element's attributes, nullopt when missing. A known
// prefix ("[S]" .. "[M]", compared upper-cased) gives its type with the rest
// as the command (empty for the prefix alone); anything else is the S command
// "ERROR" with icon 3.
CommandReading ReadCommandString(const std::optional<QString>& name,
                                 const std::optional<QString>& cmd);

// A node of a command tree; null stands for the invisible root whose children
// are the top-level nodes.
struct CommandNodeHandle;
using CommandNode = CommandNodeHandle*;

class CommandTreeModel {
 public:
  virtual ~CommandTreeModel() = default;
  virtual int ChildCount(CommandNode parent) const = 0;
  virtual CommandNode Child(CommandNode parent, int index) const = 0;
  virtual CommandNode Parent(CommandNode node) const = 0;
  // A new last child of parent with a new TnData.
  virtual CommandNode AddChild(CommandNode parent) = 0;
  // Deletes every node.
  virtual void Clear() = 0;
  virtual TnData& Data(CommandNode node) = 0;
  virtual const TnData& Data(CommandNode node) const = 0;
  virtual QString Caption(CommandNode node) const = 0;
  virtual void SetCaption(CommandNode node, const QString& caption) = 0;
  // The node's image; its selected-state image is always the same.
  virtual int Icon(CommandNode node) const = 0;
  virtual void SetIcon(CommandNode node, int icon) = 0;
  virtual bool Expanded(CommandNode node) const = 0;
  // The "内容" column.
  virtual void SetContent(CommandNode, const QString&) {}
  // Set while RefreshCommandCaptions rewrites this tree's captions.
  virtual void SetRefreshing(bool) {}
  virtual bool Refreshing() const { return false; }
};

// A plain tree in memory.
class CommandTree : public CommandTreeModel {
 public:
  CommandTree();
  ~CommandTree() override;
  int ChildCount(CommandNode parent) const override;
  CommandNode Child(CommandNode parent, int index) const override;
  CommandNode Parent(CommandNode node) const override;
  CommandNode AddChild(CommandNode parent) override;
  void Clear() override;
  TnData& Data(CommandNode node) override;
  const TnData& Data(CommandNode node) const override;
  QString Caption(CommandNode node) const override;
  void SetCaption(CommandNode node, const QString& caption) override;
  int Icon(CommandNode node) const override;
  void SetIcon(CommandNode node, int icon) override;
  bool Expanded(CommandNode node) const override;
  void SetExpanded(CommandNode node, bool expanded);
  QString Content(CommandNode node) const;
  void SetContent(CommandNode node, const QString& content) override;
  void SetRefreshing(bool on) override { refreshing_ = on; }
  bool Refreshing() const override { return refreshing_; }

 private:
  struct Item;
  Item* item(CommandNode node) const;
  std::unique_ptr<Item> root_;
  bool refreshing_ = false;
};

// What a tree knows of the file it was read from: whether the read failed
// (the first save then keeps the old file as Command.xml.bak), and the bytes
// it was read from or last saved as (a save over a file another window has
// written since is refused until the caller says to overwrite).
struct CommandFileState {
  bool read_failed = false;
  bool known = false;  // false: never read nor saved
  bool existed = false;
  std::string bytes;
};

// AppDir/Command.xml.
std::string CommandFilePath();

// Empties the tree and reads the file into it, captions by the display mode.
// False on a failure, with message := path, CR, "数据格式错误：" and the
// parser's (or the system's) message; the nodes read before the failure stay.
bool ReadCommandFile(const std::string& path, DisplayMode mode, CommandTreeModel& tree,
                     CommandFileState& state, QString* message);

// The file's text for the tree (declaration included), as a QString. False
// when a name or command holds a character XML or GBK cannot hold; *bad_node is that
// node.
bool CommandTreeXml(const CommandTreeModel& tree, QString& xml, CommandNode* bad_node = nullptr);

enum class SaveStatus {
  Saved,
  Refused,      // a character XML or GBK cannot hold; the old file is kept
  NewerOnDisk,  // another save since this tree was read; nothing written
  Failed,       // the file could not be written; the old file is kept
};
struct SaveResult {
  SaveStatus status = SaveStatus::Saved;
  QString message;  // the reason, or on success a note (the kept .bak)
};

// Writes the whole tree into path, replacing the file atomically.
SaveResult SaveCommandTree(const CommandTreeModel& tree, const std::string& path,
                           CommandFileState& state, bool overwrite_newer = false);

// The node's Command element and then those of its children, under the
// writer's open element.
void WriteCommandNode(const CommandTreeModel& tree, CommandNode node, QXmlStreamWriter& writer);

// Recomputes the icon of node and the captions and icons of its children
// (null: the top level), with recursive the same below every child.
void RefreshCommandCaptions(CommandTreeModel& tree, CommandNode node, bool recursive);

// Appends a new node (CmdType S, CmdName "NEW", Cmd "new command") as the
// last child of parent (null: the top level); the level's captions are the
// caller's to refresh.
CommandNode AddNewCommand(CommandTreeModel& tree, CommandNode parent);

// The move that takes node one place up or down on its level: first goes in
// front of second. False when node is already at that end.
bool CommandMoveStep(const CommandTreeModel& tree, CommandNode node, bool up,
                     CommandNode& first, CommandNode& second);

}  // namespace script
