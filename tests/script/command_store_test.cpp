// The command file: reading rules, letters and icons, round trips through the
// file, refused saves, malformed files, captions.
#include <gtest/gtest.h>

#include <optional>

#include "platform/text/gbk_qt.h"
#include "script/command_store.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/temp_home.h"

namespace {

using plat::U;
using script::CommandNode;
using script::CommandTree;
using script::DisplayMode;
using script::TnData;

TEST(CommandLetters, IconsOfCommandsAndFolders) {
  struct Case {
    char letter;
    int command, closed, open;
  } cases[] = {{'S', 1, 0, 4}, {'H', 2, 0, 4}, {'T', 6, 0, 4}, {'P', 7, 0, 4},
               {'R', 11, 8, 9}, {'M', 9, 0, 4}, {'X', 0, 0, 4}, {'s', 0, 0, 4}};
  for (const auto& c : cases) {
    EXPECT_EQ(script::CommandIcon(QChar(c.letter)), c.command) << c.letter;
    EXPECT_EQ(script::FolderIcon(QChar(c.letter), false), c.closed) << c.letter;
    EXPECT_EQ(script::FolderIcon(QChar(c.letter), true), c.open) << c.letter;
    EXPECT_EQ(script::IsCommandLetter(QChar(c.letter)), c.command != 0) << c.letter;
  }
}

TEST(CommandReading, RulesOfOneElement) {
  const std::optional<QString> none;
  struct Case {
    std::optional<QString> name, cmd;
    QString want_cmd;
    char type;
    QString want_name;
    int icon;
    QString text;
  } cases[] = {
      {U("a"), U("[h]AT"), U("AT"), 'H', U("a"), 2, U("[h]AT")},
      {U("a"), U("AT"), U("ERROR"), 'S', U("a"), 3, U("[S]ERROR")},
      {U("a"), U("ATD123"), U("ERROR"), 'S', U("a"), 3, U("ATD123")},
      {U("a"), U("[S]"), U(""), 'S', U("a"), 1, U("[S]")},
      {U("a"), U("[m]"), U(""), 'M', U("a"), 9, U("[m]")},
      {U("a"), U("[X]y"), U("ERROR"), 'S', U("a"), 3, U("[X]y")},
      {none, U("[T]x\\n"), U("x\\n"), 'T', U("ERROR"), 6, U("[T]x\\n")},
      {U("b"), none, U("ERROR"), 'S', U("b"), 1, U("[S]ERROR")},
      {U("p"), U("[P]a\nb\n"), U("a\r\nb\r\n"), 'P', U("p"), 7, U("[P]a\r\nb\r\n")},
      {U("r"), U("[r]x"), U("x"), 'R', U("r"), 11, U("[r]x")},
  };
  for (const auto& c : cases) {
    const auto r = script::ReadCommandString(c.name, c.cmd);
    const QString what = c.cmd.value_or(U("<none>"));
    EXPECT_EQ(r.data.Cmd, c.want_cmd) << what.toStdString();
    EXPECT_EQ(r.data.CmdType, QChar(c.type)) << what.toStdString();
    EXPECT_EQ(r.data.CmdName, c.want_name) << what.toStdString();
    EXPECT_EQ(r.icon, c.icon) << what.toStdString();
    EXPECT_EQ(r.text, c.text) << what.toStdString();
  }
}

class CommandFileTest : public ::testing::Test {
 protected:
  testsupport::TempHome home;
  std::string path = script::CommandFilePath();

  CommandNode Add(CommandTree& t, CommandNode parent, const QString& name, char type, const QString& cmd) {
    CommandNode n = t.AddChild(parent);
    t.Data(n) = TnData{cmd, QChar(type), name};
    return n;
  }
  QString Read(CommandTree& t, script::CommandFileState& s, DisplayMode mode = DisplayMode::Name) {
    QString message;
    script::ReadCommandFile(path, mode, t, s, &message);
    return message;
  }
};

TEST_F(CommandFileTest, FileContract) {
  CommandTree t;
  CommandNode f = Add(t, nullptr, U("目录"), 'R', U("int PreProcess(){}"));
  Add(t, f, U("at"), 'S', U("AT"));
  script::CommandFileState s;
  ASSERT_EQ(script::SaveCommandTree(t, path, s).status, script::SaveStatus::Saved);
  const std::string want = plat::qstring_to_gbk(
      U("<?xml version=\"1.0\" encoding=\"GB2312\"?>\n"
        "<root cmdName=\"通讯工具命令表\">\n"
        "    <Command cmdname=\"目录\" cmdType=\"R\" cmd=\"[R]int PreProcess(){}\">\n"
        "        <Command cmdname=\"at\" cmdType=\"S\" cmd=\"[S]AT\"/>\n"
        "    </Command>\n"
        "</root>\n"));
  EXPECT_EQ(testsupport::ReadText(path), want);
}

// Saved, read back, saved again: the same tree and the same bytes.
TEST_F(CommandFileTest, RoundTrips) {
  struct Case {
    QString name, cmd;
    const char* in_file;  // expected in the file's bytes (GBK of this UTF-8)
  } cases[] = {
      {U("点·"), U("镕丂"), "镕丂"},
      {U("crlf"), U("a\r\nb\r\n"), "[S]a&#10;b&#10;"},
      {U("cr"), U("a\rb"), "a&#13;b"},
      {U("tab"), U("a\tb"), "a&#9;b"},
      {U("quote\"&<>"), U("'\"&<>"), "quote&quot;&amp;&lt;&gt;"},
      {U("empty"), U(""), "cmd=\"[S]\""},
      {U("crcrlf"), U("x\r\r\n"), "x&#13;&#10;"},
  };
  for (const auto& c : cases) {
    CommandTree t;
    CommandNode f = Add(t, nullptr, U("folder"), 'H', U("01 02"));
    Add(t, f, c.name, 'S', c.cmd);
    script::CommandFileState s;
    ASSERT_EQ(script::SaveCommandTree(t, path, s).status, script::SaveStatus::Saved) << c.in_file;
    const std::string bytes = testsupport::ReadText(path);
    EXPECT_NE(bytes.find(plat::qstring_to_gbk(U(c.in_file))), std::string::npos) << c.in_file;
    CommandTree back;
    script::CommandFileState s2;
    EXPECT_EQ(Read(back, s2), QString()) << c.in_file;
    ASSERT_EQ(back.ChildCount(nullptr), 1);
    CommandNode bf = back.Child(nullptr, 0);
    EXPECT_EQ(back.Data(bf), t.Data(f));
    ASSERT_EQ(back.ChildCount(bf), 1);
    EXPECT_EQ(back.Data(back.Child(bf, 0)), (TnData{c.cmd, QChar('S'), c.name})) << c.in_file;
    EXPECT_EQ(script::SaveCommandTree(back, path, s2).status, script::SaveStatus::Saved);
    EXPECT_EQ(testsupport::ReadText(path), bytes) << c.in_file;
  }
}

// A file of another writer: GBK-only characters and an undecodable byte come
// back byte for byte; raw line breaks and TABs in attributes read as blanks.
TEST_F(CommandFileTest, ForeignFileSurvivesLoadAndSave) {
  const std::string body = plat::qstring_to_gbk(U(
      "<?xml version=\"1.0\" encoding=\"GB2312\"?>\n<root cmdName=\"通讯工具命令表\">\n"
      "    <Command cmdname=\"·镕丂\" cmdType=\"S\" cmd=\"[S]X"));
  const std::string file = body + "\xFF" + "\"/>\n</root>\n";
  testsupport::WriteText(path, file);
  CommandTree t;
  script::CommandFileState s;
  EXPECT_EQ(Read(t, s), QString());
  ASSERT_EQ(t.ChildCount(nullptr), 1);
  EXPECT_EQ(t.Data(t.Child(nullptr, 0)).CmdName, U("·镕丂"));
  ASSERT_EQ(script::SaveCommandTree(t, path, s).status, script::SaveStatus::Saved);
  EXPECT_EQ(testsupport::ReadText(path), file);

  testsupport::WriteText(path, "<root><Command cmdname=\"a\" cmd=\"[S]a\nb\tc\rd\"/>"
                               "<Command cmdname=\"t\" cmdType=\"H\" cmd=\"[S]x\"/></root>");
  EXPECT_EQ(Read(t, s), QString());
  EXPECT_EQ(t.Data(t.Child(nullptr, 0)).Cmd, U("a b c d"));
  EXPECT_EQ(t.Data(t.Child(nullptr, 1)).CmdType, QChar('S')) << "cmdType is not read";
}

TEST_F(CommandFileTest, CharactersTheFileCannotHoldRefuseTheSave) {
  const std::string old = "<root/>";
  for (const QString& bad : {U("a\x01" "b"), U("\x1b[0m"), U("x\xF0\x9F\x98\x80") /* no GBK */}) {
    testsupport::WriteText(path, old);
    CommandTree t;
    script::CommandFileState s;
    Read(t, s);
    CommandNode f = Add(t, nullptr, U("组"), 'S', U(""));
    Add(t, f, U("坏"), 'S', bad);
    const auto r = script::SaveCommandTree(t, path, s);
    EXPECT_EQ(r.status, script::SaveStatus::Refused);
    EXPECT_TRUE(r.message.contains(U("组 / 坏"))) << r.message.toStdString();
    EXPECT_EQ(testsupport::ReadText(path), old);
  }
}

TEST_F(CommandFileTest, MalformedFilesKeepWhatWasReadAndTheNextSaveKeepsABackup) {
  struct Case {
    const char* text;
    int nodes;
  } cases[] = {
      {"", 0},
      {"<root><Command cmdname=\"a\" cmd=\"[S]1\"/><Command cmdname=\"b\" cmd=\"[S]2\"", 1},
      {"<root><Command cmdname=\"a\" cmd=\"[S]1\"/></Command>", 1},
      {"<root><Command cmdname=\"a\" cmd=\"&bogus;\"/></root>", 0},
      {"<root><Command cmdname=\"a\" cmd=\"[S]1\"/></root><root/>", 1},
  };
  for (const auto& c : cases) {
    testsupport::WriteText(path, c.text);
    CommandTree t;
    script::CommandFileState s;
    const QString message = Read(t, s);
    const QString head = QString::fromStdString(path) + QChar('\r') + U("数据格式错误：");
    EXPECT_TRUE(message.startsWith(head)) << c.text << ": " << message.toStdString();
    EXPECT_GT(message.size(), head.size()) << c.text;
    EXPECT_EQ(t.ChildCount(nullptr), c.nodes) << c.text;
    auto r = script::SaveCommandTree(t, path, s);
    EXPECT_EQ(r.status, script::SaveStatus::Saved);
    EXPECT_TRUE(r.message.contains(QString::fromStdString(path + ".bak"))) << c.text;
    EXPECT_EQ(testsupport::ReadText(path + ".bak"), c.text);
    std::remove((path + ".bak").c_str());
    r = script::SaveCommandTree(t, path, s);
    EXPECT_TRUE(r.message.isEmpty()) << "only the first save keeps the backup";
    EXPECT_FALSE(testsupport::FileExists(path + ".bak"));
  }
  std::remove(path.c_str());
  CommandTree t;
  script::CommandFileState s;
  EXPECT_TRUE(Read(t, s).startsWith(QString::fromStdString(path) + QChar('\r'))) << "a missing file";
  EXPECT_TRUE(script::SaveCommandTree(t, path, s).message.isEmpty()) << "nothing to back up";
}

TEST_F(CommandFileTest, ExternalEntityIsNotResolved) {
  testsupport::TempDir dir;
  testsupport::WriteText(dir.file("secret"), "SECRET");
  testsupport::WriteText(path, "<?xml version=\"1.0\"?>\n<!DOCTYPE root [<!ENTITY x SYSTEM \"file://" +
                                   dir.file("secret") + "\">]>\n"
                                   "<root><Command cmdname=\"a\" cmd=\"[S]&x;\"/></root>");
  CommandTree t;
  script::CommandFileState s;
  Read(t, s);
  for (int i = 0; i < t.ChildCount(nullptr); ++i)
    EXPECT_FALSE(t.Data(t.Child(nullptr, i)).Cmd.contains(U("SECRET")));
}

TEST_F(CommandFileTest, ASaveOverAnotherWindowsSaveAsksFirst) {
  CommandTree one, two;
  script::CommandFileState s1, s2;
  Read(one, s1);
  Read(two, s2);
  Add(one, nullptr, U("a"), 'S', U("1"));
  Add(two, nullptr, U("b"), 'S', U("2"));
  EXPECT_EQ(script::SaveCommandTree(one, path, s1).status, script::SaveStatus::Saved);
  const std::string first = testsupport::ReadText(path);
  EXPECT_EQ(script::SaveCommandTree(two, path, s2).status, script::SaveStatus::NewerOnDisk);
  EXPECT_EQ(testsupport::ReadText(path), first);
  EXPECT_EQ(script::SaveCommandTree(two, path, s2, true).status, script::SaveStatus::Saved);
  EXPECT_EQ(script::SaveCommandTree(two, path, s2).status, script::SaveStatus::Saved) << "its own save";
  EXPECT_EQ(script::SaveCommandTree(one, path, s1).status, script::SaveStatus::NewerOnDisk);
}

// Reading in each display mode: captions, the content column, folder icons.
TEST_F(CommandFileTest, CaptionsOfEachDisplayMode) {
  const QString c50 = QString(50, QChar('x')), c51 = QString(51, QChar('y'));
  testsupport::WriteText(
      path, plat::qstring_to_gbk(U("<root><Command cmdname=\"d\" cmd=\"[R]pre\">"
                                   "<Command cmdname=\"a\" cmd=\"[S]1\"/>"
                                   "<Command cmdname=\"abc\" cmd=\"[H]2\"/>"
                                   "<Command cmdname=\"ab\" cmd=\"[S]") +
                                 c50.left(47) + U("\"/><Command cmdname=\"lng\" cmd=\"[S]") + c51.left(48) +
                                 U("\"/></Command></root>")));
  struct Case {
    DisplayMode mode;
    QString folder, first, third, fourth;
  } cases[] = {
      {DisplayMode::Name, U("d"), U("a"), U("ab"), U("lng")},
      {DisplayMode::Columns, U("d"), U("a"), U("ab"), U("lng")},
      {DisplayMode::Content, U("[R]pre"), U("[S]1"), U("[S]") + c50.left(47), U("[S]") + c51.left(47) + U("...")},
      {DisplayMode::NameAndContent, U("d"), U("【a】---[S]1"), U("【ab】--[S]") + c50.left(47),
       U("【lng】-[S]") + c51.left(47) + U("...")},
  };
  for (const auto& c : cases) {
    CommandTree t;
    script::CommandFileState s;
    EXPECT_EQ(Read(t, s, c.mode), QString());
    CommandNode d = t.Child(nullptr, 0);
    EXPECT_EQ(t.Caption(d), c.folder);
    EXPECT_EQ(t.Icon(d), 8);
    EXPECT_EQ(t.Caption(t.Child(d, 0)), c.first);
    EXPECT_EQ(t.Caption(t.Child(d, 2)), c.third);
    EXPECT_EQ(t.Caption(t.Child(d, 3)), c.fourth);
    EXPECT_EQ(t.Content(t.Child(d, 3)), U("[S]") + c51.left(47) + U("..."));
    EXPECT_EQ(t.Icon(t.Child(d, 1)), 2);
  }
}

// A tree that checks its refresh flag while captions change.
class FlaggedTree : public CommandTree {
 public:
  void SetCaption(CommandNode n, const QString& c) override {
    if (!Refreshing()) ++unflagged;
    CommandTree::SetCaption(n, c);
  }
  int unflagged = 0;
};

TEST_F(CommandFileTest, RefreshCaptions) {
  FlaggedTree t;
  CommandNode f = Add(t, nullptr, U("f"), 'R', U("pre"));
  Add(t, f, U("a"), 'S', U("1"));
  Add(t, f, U("abc"), 'H', U("2"));
  Add(t, f, U("ab"), 'M', QString(50, QChar('x')));
  Add(t, f, U("镕"), 'T', QString(49, QChar('x')) + U("镕z"));
  Add(t, f, U("n"), 'P', QString(51, QChar('y')));
  CommandNode sub = Add(t, f, U("sub"), 'S', U(""));
  Add(t, sub, U("deep"), 'S', U("q"));
  t.SetExpanded(f, true);
  script::RefreshCommandCaptions(t, f, false);
  EXPECT_EQ(t.unflagged, 0);
  EXPECT_FALSE(t.Refreshing());
  EXPECT_EQ(t.Icon(f), 9);
  EXPECT_EQ(t.Caption(t.Child(f, 0)), U("【a】---[S]1"));
  EXPECT_EQ(t.Caption(t.Child(f, 1)), U("【abc】-[H]2"));
  EXPECT_EQ(t.Caption(t.Child(f, 2)), U("【ab】--[M]") + QString(50, QChar('x')));
  EXPECT_EQ(t.Caption(t.Child(f, 3)), U("【镕】--[T]") + QString(49, QChar('x')) + U("..."))
      << "a GBK character across byte 50 is left out whole";
  EXPECT_EQ(t.Caption(t.Child(f, 4)), U("【n】---[P]") + QString(50, QChar('y')) + U("..."));
  EXPECT_EQ(t.Caption(sub), U("sub"));
  EXPECT_EQ(t.Icon(sub), 0);
  EXPECT_EQ(t.Icon(t.Child(f, 4)), 7);
  EXPECT_EQ(t.Caption(t.Child(sub, 0)), QString()) << "not recursive";
  t.SetExpanded(sub, true);
  script::RefreshCommandCaptions(t, nullptr, true);
  EXPECT_EQ(t.Caption(f), U("f"));
  EXPECT_EQ(t.Icon(sub), 4);
  EXPECT_EQ(t.Caption(t.Child(sub, 0)), U("【deep】-[S]q"));
  EXPECT_EQ(t.unflagged, 0);
}

}  // namespace

namespace {

// python3's xml.etree as the other writer and reader: GBK text declared
// GB2312, parsed after decoding as this side does.
const char kPython[] = R"(import sys, xml.etree.ElementTree as ET
mode, path = sys.argv[1], sys.argv[2]
decl = '<?xml version="1.0" encoding="GB2312"?>\n'
if mode == 'write':
    root = ET.Element('root', cmdName='通讯工具命令表')
    f = ET.SubElement(root, 'Command', cmdname='组·', cmdType='R', cmd='[R]int a;\nint b;')
    ET.SubElement(f, 'Command', cmdname='镕', cmdType='S', cmd='[S]AT\t"&<\r')
    ET.SubElement(root, 'Command', cmdname='丂', cmdType='H', cmd='[H]01 02')
    open(path, 'wb').write((decl + ET.tostring(root, encoding='unicode')).encode('gbk'))
else:
    text = open(path, 'rb').read().decode('gbk')
    root = ET.fromstring(text[text.index('?>') + 2:])
    out = []
    def walk(e, depth):
        for c in e.findall('Command'):
            out.append('%d|%s|%s|%s' % (depth, c.get('cmdname'), c.get('cmdType'), c.get('cmd')))
            walk(c, depth + 1)
    walk(root, 0)
    open(sys.argv[3], 'w', encoding='utf-8', newline='').write('\n'.join(out))
)";

bool RunPython(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"python3", "-c", kPython};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = testsupport::Spawn(argv, "", "");
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(CommandFileTest, PythonWritesAndReadsTheSameTree) {
  if (!testsupport::HaveProgram("python3")) GTEST_SKIP() << "python3 is missing";
  ASSERT_TRUE(RunPython({"write", path}));
  CommandTree t;
  script::CommandFileState s;
  EXPECT_EQ(Read(t, s), QString());
  ASSERT_EQ(t.ChildCount(nullptr), 2);
  CommandNode f = t.Child(nullptr, 0);
  EXPECT_EQ(t.Data(f), (TnData{U("int a;\r\nint b;"), QChar('R'), U("组·")}));
  EXPECT_EQ(t.Icon(f), 8);
  ASSERT_EQ(t.ChildCount(f), 1);
  EXPECT_EQ(t.Data(t.Child(f, 0)), (TnData{U("AT\t\"&<\r"), QChar('S'), U("镕")}));
  EXPECT_EQ(t.Data(t.Child(nullptr, 1)), (TnData{U("01 02"), QChar('H'), U("丂")}));
  ASSERT_EQ(script::SaveCommandTree(t, path, s).status, script::SaveStatus::Saved);
  testsupport::TempDir dir;
  ASSERT_TRUE(RunPython({"read", path, dir.file("dump")}));
  EXPECT_EQ(testsupport::ReadText(dir.file("dump")),
            U("0|组·|R|[R]int a;\nint b;\n1|镕|S|[S]AT\t\"&<\r\n0|丂|H|[H]01 02").toStdString());
}

}  // namespace
