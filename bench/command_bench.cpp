// The command file into the window's tree list: FILE (default: 20,000
// generated commands in 400 folders, GBK names) is read into an offscreen
// tree list in each display mode, the captions are refreshed, and the tree is
// saved into $TALVERO_HOME (a temporary folder when unset). Prints
// milliseconds per step, and beside them python3's xml.etree on the same
// file. Asserts nothing.
//   command_bench [FILE]
#include <stdlib.h>

#include <QApplication>
#include <QProcess>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "commwin/command_tree.h"
#include "platform/files/app_dir.h"
#include "platform/text/gbk_qt.h"
#include "platform/ui/tree_list.h"
#include "script/command_store.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void generate(const std::string& path, int folders, int per_folder) {
  QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"GB2312\"?>\n") +
                plat::U("<root cmdName=\"通讯工具命令表\">\n");
  const char* kinds = "SHTP";
  for (int f = 0; f < folders; ++f) {
    xml += plat::U("  <Command cmdname=\"目录%1\" cmdType=\"S\" cmd=\"[S]\">\n").arg(f);
    for (int i = 0; i < per_folder; ++i) {
      const char k = kinds[i % 4];
      const QString cmd = k == 'H' ? QStringLiteral("01 02 03 %1").arg(i % 100, 2, 10, QChar('0'))
                                   : plat::U("命令 %1 of folder %2").arg(i).arg(f);
      xml += QStringLiteral("    <Command cmdname=\"%1\" cmdType=\"%2\" cmd=\"[%2]%3\"/>\n")
                 .arg(plat::U("名称%1").arg(i), QString(QChar(k)), cmd);
    }
    xml += QStringLiteral("  </Command>\n");
  }
  xml += QStringLiteral("</root>\n");
  std::ofstream(path, std::ios::binary) << plat::qstring_to_gbk(xml);
}

void python_figures(const std::string& path) {
  const char* script =
      "import sys, time, xml.etree.ElementTree as ET\n"
      "t0 = time.perf_counter()\n"
      "data = open(sys.argv[1], 'rb').read().decode('gbk')\n"
      "data = data[data.index('?>') + 2:]\n"
      "root = ET.fromstring(data)\n"
      "t1 = time.perf_counter()\n"
      "n = sum(1 for _ in root.iter('Command'))\n"
      "out = ET.tostring(root, encoding='unicode').encode('gbk')\n"
      "t2 = time.perf_counter()\n"
      "print('python3 xml.etree: %d elements, parse %.1f ms, write %.1f ms' % "
      "(n, (t1 - t0) * 1000, (t2 - t1) * 1000))\n";
  QProcess p;
  p.start(QStringLiteral("python3"),
          {QStringLiteral("-c"), QString::fromUtf8(script), QString::fromStdString(path)});
  if (!p.waitForFinished(120000)) {
    std::printf("python3: not run (%s)\n", p.errorString().toUtf8().constData());
    return;
  }
  std::printf("%s%s", p.readAllStandardOutput().constData(), p.readAllStandardError().constData());
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  std::filesystem::path temp;
  if (!getenv("TALVERO_HOME")) {
    temp = std::filesystem::temp_directory_path() / ("command_bench." + std::to_string(getpid()));
    std::filesystem::create_directories(temp);
    setenv("TALVERO_HOME", temp.c_str(), 1);
  }
  QApplication app(argc, argv);
  std::string file = argc > 1 ? argv[1] : std::string();
  if (file.empty()) {
    file = plat::AppDir() + "/bench_commands.xml";
    const auto t0 = Clock::now();
    generate(file, 400, 50);
    std::printf("generated 20000 commands in 400 folders: %.1f ms\n", ms_since(t0));
  }
  std::printf("file: %s (%lld bytes)\n", file.c_str(),
              static_cast<long long>(std::filesystem::file_size(file)));

  plat::TreeList tree;
  tree.AddColumn(plat::U("命令"));
  tree.AddColumn(plat::U("类型"));
  tree.AddColumn(plat::U("内容"));
  tree.DataDeleter = [](void* d) { delete static_cast<script::TnData*>(d); };
  tree.Widget()->resize(300, 600);
  bool refreshing = false;
  commwin::CmdTreeModel model(tree, refreshing);
  const struct {
    script::DisplayMode mode;
    const char* name;
  } modes[] = {{script::DisplayMode::NameAndContent, "名称与内容"},
               {script::DisplayMode::Content, "命令内容"},
               {script::DisplayMode::Name, "命令名称"},
               {script::DisplayMode::Columns, "分栏显示"}};
  for (const auto& m : modes) {
    script::CommandFileState state;
    QString message;
    tree.BeginUpdate();
    auto t0 = Clock::now();
    const bool ok = script::ReadCommandFile(file, m.mode, model, state, &message);
    const double read_ms = ms_since(t0);
    tree.EndUpdate();
    t0 = Clock::now();
    script::RefreshCommandCaptions(model, nullptr, true);
    const double refresh_ms = ms_since(t0);
    const std::string out = plat::AppDir() + "/Command.xml";
    state = {};
    t0 = Clock::now();
    const script::SaveResult saved = script::SaveCommandTree(model, out, state);
    const double save_ms = ms_since(t0);
    std::printf("%s: %zu nodes%s, read %.1f ms, refresh %.1f ms, save %.1f ms%s\n", m.name,
                tree.AllNodes().size(), ok ? "" : " (read failed)", read_ms, refresh_ms, save_ms,
                saved.status == script::SaveStatus::Saved ? "" : " (not saved)");
  }
  tree.Clear();
  python_figures(file);
  if (!temp.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(temp, ec);
  }
  return 0;
}
