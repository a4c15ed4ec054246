#include "script/command_store.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include "platform/files/app_dir.h"
#include "platform/files/atomic_file.h"
#include "platform/files/errors.h"
#include "platform/text/gbk.h"
#include "platform/text/gbk_qt.h"

namespace script {

namespace {

const char kRootName[] = "通讯工具命令表";

}  // namespace

bool IsCommandLetter(QChar letter) {
  switch (letter.unicode()) {
    case 'S': case 'H': case 'T': case 'P': case 'R': case 'M':
      return true;
    default:
      return false;
  }
}

int CommandIcon(QChar letter) {
  switch (letter.unicode()) {
    case 'S': return 1;
    case 'H': return 2;
    case 'T': return 6;
    case 'P': return 7;
    case 'R': return 11;
    case 'M': return 9;
    default: return 0;
  }
}

int FolderIcon(QChar letter, bool open) {
  if (letter == QChar('R')) return open ? kIconPreFolderOpen : kIconPreFolder;
  return open ? kIconFolderOpen : kIconFolder;
}

int GbkWidth(const QString& text) { return int(plat::gbk_length(text.toStdString())); }

QString CaptionText(const QString& text) {
  const std::string gbk = plat::qstring_to_gbk(text);
  if (gbk.size() <= kCaptionBytes) return text;
  return plat::gbk_to_qstring(plat::gbk_cut(gbk, kCaptionBytes)) + QStringLiteral("...");
}

CommandReading ReadCommandString(const std::optional<QString>& name,
                                 const std::optional<QString>& cmd) {
  CommandReading r;
  r.data.CmdName = name ? *name : QStringLiteral("ERROR");
  QString text = cmd ? *cmd : QStringLiteral("[S]ERROR");
  text.replace(QChar('\n'), QStringLiteral("\r\n"));
  const auto unreadable = [&] {
    r.data.Cmd = QStringLiteral("ERROR");
    r.data.CmdType = QChar('S');
    r.icon = kIconUnreadable;
  };
  if (text.size() < 3) {
    unreadable();
    text = QStringLiteral("[S]ERROR");
  } else {
    const QString prefix = text.left(3).toUpper();
    const QChar letter = prefix[1];
    if (prefix[0] == QChar('[') && prefix[2] == QChar(']') && IsCommandLetter(letter)) {
      r.data.CmdType = letter;
      r.data.Cmd = text.mid(3);
      r.icon = CommandIcon(letter);
    } else {
      unreadable();
    }
  }
  r.text = text;
  return r;
}

// ---- the plain tree

struct CommandTree::Item {
  TnData data;
  QString caption, content;
  int icon = 0;
  bool expanded = false;
  Item* parent = nullptr;
  std::vector<std::unique_ptr<Item>> children;
};

CommandTree::CommandTree() : root_(std::make_unique<Item>()) {}
CommandTree::~CommandTree() = default;

CommandTree::Item* CommandTree::item(CommandNode node) const {
  return node ? reinterpret_cast<Item*>(node) : root_.get();
}
int CommandTree::ChildCount(CommandNode parent) const { return int(item(parent)->children.size()); }
CommandNode CommandTree::Child(CommandNode parent, int index) const {
  return reinterpret_cast<CommandNode>(item(parent)->children.at(size_t(index)).get());
}
CommandNode CommandTree::Parent(CommandNode node) const {
  Item* p = item(node)->parent;
  return p == root_.get() ? nullptr : reinterpret_cast<CommandNode>(p);
}
CommandNode CommandTree::AddChild(CommandNode parent) {
  Item* p = item(parent);
  p->children.push_back(std::make_unique<Item>());
  p->children.back()->parent = p;
  return reinterpret_cast<CommandNode>(p->children.back().get());
}
void CommandTree::Clear() { root_->children.clear(); }
TnData& CommandTree::Data(CommandNode node) { return item(node)->data; }
const TnData& CommandTree::Data(CommandNode node) const { return item(node)->data; }
QString CommandTree::Caption(CommandNode node) const { return item(node)->caption; }
void CommandTree::SetCaption(CommandNode node, const QString& caption) { item(node)->caption = caption; }
int CommandTree::Icon(CommandNode node) const { return item(node)->icon; }
void CommandTree::SetIcon(CommandNode node, int icon) { item(node)->icon = icon; }
bool CommandTree::Expanded(CommandNode node) const { return item(node)->expanded; }
void CommandTree::SetExpanded(CommandNode node, bool expanded) { item(node)->expanded = expanded; }
QString CommandTree::Content(CommandNode node) const { return item(node)->content; }
void CommandTree::SetContent(CommandNode node, const QString& content) { item(node)->content = content; }

// ---- reading

std::string CommandFilePath() { return plat::app_path("Command.xml"); }

namespace {

// An element as parsed, before the rules make a node of it.
struct Element {
  std::optional<QString> name, cmd;
  std::vector<std::unique_ptr<Element>> children;
};

std::optional<QString> attribute(const QXmlStreamAttributes& attrs, const char* name) {
  const QString key = QString::fromLatin1(name);
  for (const auto& a : attrs)
    if (a.name() == key) return a.value().toString();
  return std::nullopt;
}

// Parses into root (partly on an error); the parser's message on failure.
bool parse(const QString& text, Element& root, QString& error) {
  QXmlStreamReader xml(text);
  std::vector<Element*> open;  // Command elements being read
  bool in_root = false, seen_root = false;
  int skip = 0;  // depth inside elements that are not read
  while (!xml.atEnd()) {
    const auto token = xml.readNext();
    if (token == QXmlStreamReader::StartElement) {
      if (skip) {
        ++skip;
      } else if (!seen_root) {
        seen_root = true;
        if (xml.name() == QLatin1String("root"))
          in_root = true;
        else
          skip = 1;
      } else if (in_root && xml.name() == QLatin1String("Command")) {
        Element* parent = open.empty() ? &root : open.back();
        parent->children.push_back(std::make_unique<Element>());
        Element* e = parent->children.back().get();
        e->name = attribute(xml.attributes(), "cmdname");
        e->cmd = attribute(xml.attributes(), "cmd");
        open.push_back(e);
      } else {
        skip = 1;
      }
    } else if (token == QXmlStreamReader::EndElement) {
      if (skip)
        --skip;
      else if (!open.empty())
        open.pop_back();
      else
        in_root = false;
    }
  }
  if (xml.hasError()) {
    error = xml.errorString();
    return false;
  }
  return true;
}

void build(CommandTreeModel& tree, const Element& element, CommandNode parent, DisplayMode mode) {
  int width = 0;
  for (const auto& child : element.children)
    if (child->children.empty() && child->name) width = std::max(width, GbkWidth(child->name->trimmed()));
  for (const auto& child : element.children) {
    const CommandReading r = ReadCommandString(child->name, child->cmd);
    CommandNode node = tree.AddChild(parent);
    tree.Data(node) = r.data;
    const bool folder = !child->children.empty();
    QString caption = r.data.CmdName;
    const QString shown = CaptionText(r.text);
    if (mode == DisplayMode::Content) {
      caption = shown;
    } else if (mode == DisplayMode::NameAndContent && !folder) {
      const int dashes = width - GbkWidth(caption) + 1;
      caption = QStringLiteral("【") + caption + QStringLiteral("】") +
                QString(std::max(dashes, 0), QChar('-')) + shown;
    }
    tree.SetCaption(node, caption);
    tree.SetContent(node, shown);
    tree.SetIcon(node, folder ? FolderIcon(r.data.CmdType, false) : r.icon);
    build(tree, *child, node, mode);
  }
}

}  // namespace

bool ReadCommandFile(const std::string& path, DisplayMode mode, CommandTreeModel& tree,
                     CommandFileState& state, QString* message) {
  tree.Clear();
  std::string bytes;
  int err = 0;
  QString error;
  Element root;
  bool ok = plat::read_file(path, bytes, &err);
  state.known = true;
  state.existed = ok;
  state.bytes = ok ? bytes : std::string();
  if (!ok)
    error = QString::fromStdString(plat::system_message_text(err));
  else
    ok = parse(plat::gbk_to_qstring(bytes), root, error);
  build(tree, root, nullptr, mode);
  // A file that is there but unreadable is kept by the next save.
  state.read_failed = !ok && state.existed;
  if (!ok && message)
    *message = QString::fromStdString(path) + QChar('\r') + plat::U("数据格式错误：") + error;
  return ok;
}

// ---- writing

namespace {

// The characters XML 1.0 and GBK hold.
bool xml_text_ok(const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (c < 0x20) {
      if (c != '\t' && c != '\n' && c != '\r') return false;
    } else if (QChar::isHighSurrogate(c)) {
      if (i + 1 >= text.size() || !text[i + 1].isLowSurrogate()) return false;
      ++i;
    } else if (QChar::isLowSurrogate(c) || c == 0xFFFE || c == 0xFFFF) {
      return false;
    }
  }
  // GBK must hold it too, or the file would get '?' in its place.
  return plat::gbk_to_qstring(plat::qstring_to_gbk(text)) == text;
}

CommandNode find_bad(const CommandTreeModel& tree, CommandNode parent) {
  for (int i = 0; i < tree.ChildCount(parent); ++i) {
    CommandNode n = tree.Child(parent, i);
    const TnData& d = tree.Data(n);
    if (!xml_text_ok(d.CmdName) || !xml_text_ok(d.Cmd) || !xml_text_ok(QString(d.CmdType))) return n;
    if (CommandNode bad = find_bad(tree, n)) return bad;
  }
  return nullptr;
}

QString node_path(const CommandTreeModel& tree, CommandNode node) {
  QString path;
  for (CommandNode n = node; n; n = tree.Parent(n))
    path = path.isEmpty() ? tree.Data(n).CmdName : tree.Data(n).CmdName + QStringLiteral(" / ") + path;
  return path;
}

}  // namespace

void WriteCommandNode(const CommandTreeModel& tree, CommandNode node, QXmlStreamWriter& writer) {
  const TnData& d = tree.Data(node);
  QString cmd = QStringLiteral("[") + d.CmdType + QChar(']') + d.Cmd;
  cmd.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  writer.writeStartElement(QStringLiteral("Command"));
  writer.writeAttribute(QStringLiteral("cmdname"), d.CmdName);
  writer.writeAttribute(QStringLiteral("cmdType"), QString(d.CmdType));
  writer.writeAttribute(QStringLiteral("cmd"), cmd);
  for (int i = 0; i < tree.ChildCount(node); ++i) WriteCommandNode(tree, tree.Child(node, i), writer);
  writer.writeEndElement();
}

bool CommandTreeXml(const CommandTreeModel& tree, QString& xml, CommandNode* bad_node) {
  if (CommandNode bad = find_bad(tree, nullptr)) {
    if (bad_node) *bad_node = bad;
    return false;
  }
  xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"GB2312\"?>");
  // The indenting writer starts and ends every line of its own.
  QXmlStreamWriter writer(&xml);
  writer.setAutoFormatting(true);
  writer.writeStartElement(QStringLiteral("root"));
  writer.writeAttribute(QStringLiteral("cmdName"), plat::U(kRootName));
  for (int i = 0; i < tree.ChildCount(nullptr); ++i) WriteCommandNode(tree, tree.Child(nullptr, i), writer);
  writer.writeEndElement();
  writer.writeEndDocument();
  // The writer drops what it cannot write and says so only here.
  if (writer.hasError()) {
    if (bad_node) *bad_node = nullptr;
    return false;
  }
  return true;
}

SaveResult SaveCommandTree(const CommandTreeModel& tree, const std::string& path,
                           CommandFileState& state, bool overwrite_newer) {
  SaveResult result;
  QString xml;
  CommandNode bad = nullptr;
  if (!CommandTreeXml(tree, xml, &bad)) {
    result.status = SaveStatus::Refused;
    result.message = bad ? plat::U("命令“") + node_path(tree, bad) +
                               plat::U("”含有无法保存的字符，文件未保存")
                         : plat::U("命令表含有无法保存的字符，文件未保存");
    return result;
  }
  std::string old;
  const bool exists = plat::read_file(path, old);
  if (!overwrite_newer && state.known && (exists != state.existed || (exists && old != state.bytes))) {
    result.status = SaveStatus::NewerOnDisk;
    result.message = QString::fromStdString(path) + plat::U(" 已在本窗口读取后被修改，是否覆盖？");
    return result;
  }
  int err = 0;
  if (state.read_failed && exists) {
    const std::string bak = path + ".bak";
    if (!plat::atomic_write_file(bak, old, &err)) {
      result.status = SaveStatus::Failed;
      result.message = QString::fromStdString(bak) + QChar('\r') +
                       QString::fromStdString(plat::system_message_text(err));
      return result;
    }
    result.message = plat::U("读取失败的原文件已保留为 ") + QString::fromStdString(bak);
  }
  const std::string bytes = plat::qstring_to_gbk(xml);
  if (!plat::atomic_write_file(path, bytes, &err)) {
    result.status = SaveStatus::Failed;
    result.message = QString::fromStdString(path) + QChar('\r') +
                     QString::fromStdString(plat::system_message_text(err));
    return result;
  }
  state.known = true;
  state.existed = true;
  state.bytes = bytes;
  state.read_failed = false;
  return result;
}

// ---- captions

namespace {

void refresh_level(CommandTreeModel& tree, CommandNode node, bool recursive) {
  if (node && tree.ChildCount(node) > 0)
    tree.SetIcon(node, FolderIcon(tree.Data(node).CmdType, tree.Expanded(node)));
  const int count = tree.ChildCount(node);
  int width = 0;
  for (int i = 0; i < count; ++i) {
    CommandNode c = tree.Child(node, i);
    if (tree.ChildCount(c) == 0) width = std::max(width, GbkWidth(tree.Data(c).CmdName));
  }
  for (int i = 0; i < count; ++i) {
    CommandNode c = tree.Child(node, i);
    const TnData& d = tree.Data(c);
    if (tree.ChildCount(c) > 0) {
      tree.SetIcon(c, FolderIcon(d.CmdType, tree.Expanded(c)));
      tree.SetCaption(c, d.CmdName);
    } else {
      tree.SetCaption(c, QStringLiteral("【") + d.CmdName + QStringLiteral("】") +
                             QString(width - GbkWidth(d.CmdName) + 1, QChar('-')) + QStringLiteral("[") +
                             d.CmdType + QChar(']') + CaptionText(d.Cmd));
      tree.SetIcon(c, CommandIcon(d.CmdType));
    }
  }
  if (recursive)
    for (int i = 0; i < count; ++i) refresh_level(tree, tree.Child(node, i), true);
}

}  // namespace

void RefreshCommandCaptions(CommandTreeModel& tree, CommandNode node, bool recursive) {
  const bool was = tree.Refreshing();
  tree.SetRefreshing(true);
  refresh_level(tree, node, recursive);
  tree.SetRefreshing(was);
}

CommandNode AddNewCommand(CommandTreeModel& tree, CommandNode parent) {
  const CommandNode added = tree.AddChild(parent);
  TnData& d = tree.Data(added);
  d.CmdType = QChar('S');
  d.CmdName = QStringLiteral("NEW");
  d.Cmd = QStringLiteral("new command");
  return added;
}

bool CommandMoveStep(const CommandTreeModel& tree, CommandNode node, bool up,
                     CommandNode& first, CommandNode& second) {
  const CommandNode parent = tree.Parent(node);
  const int n = tree.ChildCount(parent);
  int i = 0;
  while (i < n && tree.Child(parent, i) != node) ++i;
  if (i >= n) return false;
  if (up) {
    if (i == 0) return false;
    first = node;
    second = tree.Child(parent, i - 1);
    return true;
  }
  if (i + 1 >= n) return false;
  // The last node cannot be moved in front of: the next one comes forward.
  if (i + 2 < n) {
    first = node;
    second = tree.Child(parent, i + 2);
  } else {
    first = tree.Child(parent, i + 1);
    second = node;
  }
  return true;
}

}  // namespace script
