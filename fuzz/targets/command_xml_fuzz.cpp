// The command file as found on disk: whatever it holds, reading it never
// resolves an entity from outside, a tree read whole is saved (or the save is
// refused for a character the file cannot hold), and the saved file reads
// back as the same tree.
#include <unistd.h>

#include <QString>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz/targets/fuzz_targets.h"
#include "platform/files/atomic_file.h"
#include "script/command_store.h"

namespace fuzz {

namespace {

// The folder of this process's files, removed at exit.
const std::string& work_dir() {
  static const std::string* dir = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/talvero-fuzz-XXXXXX";
    FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
    static char path[4096];
    FUZZ_CHECK(pattern.size() < sizeof path);
    std::memcpy(path, pattern.c_str(), pattern.size() + 1);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    });
    return new std::string(pattern);
  }();
  return *dir;
}

bool same_tree(const script::CommandTreeModel& a, const script::CommandTreeModel& b,
               script::CommandNode na, script::CommandNode nb) {
  if (a.ChildCount(na) != b.ChildCount(nb)) return false;
  for (int i = 0; i < a.ChildCount(na); ++i) {
    const script::CommandNode ca = a.Child(na, i), cb = b.Child(nb, i);
    if (!(a.Data(ca) == b.Data(cb))) return false;
    if (!same_tree(a, b, ca, cb)) return false;
  }
  return true;
}

bool holds_text(const script::CommandTreeModel& t, script::CommandNode n, const QString& text) {
  for (int i = 0; i < t.ChildCount(n); ++i) {
    const script::CommandNode c = t.Child(n, i);
    if (t.Data(c).Cmd.contains(text) || t.Data(c).CmdName.contains(text)) return true;
    if (holds_text(t, c, text)) return true;
  }
  return false;
}

}  // namespace

void command_xml(const uint8_t* data, size_t size) {
  const std::string in = work_dir() + "/in.xml";
  const std::string out = work_dir() + "/out.xml";
  // A file an external entity could name.
  const std::string secret = work_dir() + "/secret.txt";
  FUZZ_CHECK(plat::atomic_write_file(secret, "SECRET-FROM-DISK"));
  FUZZ_CHECK(plat::atomic_write_file(in, std::string_view(reinterpret_cast<const char*>(data), size)));
  const auto mode = script::DisplayMode(size ? data[0] % 4 : 0);

  script::CommandTree tree;
  script::CommandFileState state;
  QString message;
  const bool read = script::ReadCommandFile(in, mode, tree, state, &message);
  FUZZ_CHECK(read || !message.isEmpty());
  FUZZ_CHECK(!holds_text(tree, nullptr, QStringLiteral("SECRET-FROM-DISK")));
  if (!read) return;

  ::unlink(out.c_str());
  script::CommandFileState out_state;
  const script::SaveResult saved = script::SaveCommandTree(tree, out, out_state);
  FUZZ_CHECK(saved.status == script::SaveStatus::Saved ||
             saved.status == script::SaveStatus::Refused);
  if (saved.status != script::SaveStatus::Saved) return;

  script::CommandTree back;
  script::CommandFileState back_state;
  FUZZ_CHECK(script::ReadCommandFile(out, mode, back, back_state, &message));
  FUZZ_CHECK(same_tree(tree, back, nullptr, nullptr));
}

std::vector<std::string> command_xml_seeds() {
  const std::string head = "<?xml version=\"1.0\" encoding=\"GB2312\"?>\n";
  return {
      head + "<root cmdName=\"x\"><Command cmdname=\"a\" cmdType=\"S\" cmd=\"[S]AT&#13;&#10;\"/></root>",
      head + "<root><Command cmdname=\"f\" cmd=\"[M]\"><Command cmdname=\"b\" cmd=\"[h]01 02\"/>"
             "<Command cmd=\"[T]\\r\\n&#9;x\"/></Command><Command cmdname=\"e\" cmd=\"zz\"/></root>",
      head + "<!DOCTYPE root [<!ENTITY e SYSTEM \"file://" + work_dir() +
          "/secret.txt\">]><root><Command cmdname=\"&e;\" cmd=\"[S]&e;\"/></root>",
      head + "<root><Command cmdname=\"a\r\nb\" cmd=\"[P]x\ry\nz\"/></root>",
      head + "<root><Command cmdname=\"\x81\x40\xA1\xA4\" cmd=\"[S]\x80\xFF\"/>",
      head + "<root><Command cmdname=\"q\" cmd=\"[S]&quot;&amp;&lt;&#1;\"/></root>",
      std::string(),
  };
}

}  // namespace fuzz
