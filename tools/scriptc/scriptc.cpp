// scriptc: compiles one script file (GBK bytes) into an object file with the
// script host's object mode. No window and no display are needed.
//   scriptc SCRIPT.c OUT.o
// Exit 0 when the object was written; otherwise 1 and the compiler's message
// on standard error.
#include <unistd.h>

#include <QCoreApplication>
#include <QString>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "platform/text/gbk_qt.h"
#include "script/script_calls.h"
#include "script/tcc_host.h"

namespace {

// Collects what the host would show in message boxes and output lines.
class ToolCalls : public script::ScriptWindowCalls {
 public:
  void ShowMessage(const QString& text) override {
    failed = true;
    messages += text.toStdString() + "\n";
  }
  void AddOutputLine(plat::Component*, const std::string& line) override {
    messages += plat::gbk_to_qstring(line).toStdString() + "\n";
  }
  plat::Component* ScriptOwnerWindow(uintptr_t) override { return nullptr; }
  script::Ttcc* MainHost(plat::Component*) override { return nullptr; }
  script::Ttcc* PreHost(plat::Component*) override { return nullptr; }

  bool failed = false;
  std::string messages;
};

int fail(const std::string& text) {
  std::fputs(text.c_str(), stderr);
  if (text.empty() || text.back() != '\n') std::fputc('\n', stderr);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3) return fail("usage: scriptc SCRIPT.c OUT.o");
  namespace fs = std::filesystem;
  std::error_code ec;
  // The host changes into the program folder before it compiles.
  const fs::path source = fs::absolute(argv[1], ec);
  const fs::path object = fs::absolute(argv[2], ec);
  if (ec) return fail(std::string("scriptc: ") + ec.message());

  std::ifstream in(source, std::ios::binary);
  if (!in) return fail("scriptc: cannot read " + source.string());
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  // Written under a temporary name and renamed, so a failed run leaves no
  // object behind and an earlier one is only replaced by a complete file.
  const fs::path part = object.string() + ".part";
  fs::remove(part, ec);

  ToolCalls calls;
  script::ScriptWindowCalls* previous = script::SetWindowCalls(&calls);
  {
    script::Ttcc host;
    host.RunScript(text, true, part.string());
    if (!host.ErrorText.empty() && calls.messages.find(host.ErrorText) == std::string::npos)
      calls.messages += plat::gbk_to_qstring(host.ErrorText).toStdString() + "\n";
  }
  script::SetWindowCalls(previous);

  if (calls.failed || !fs::is_regular_file(part, ec)) {
    fs::remove(part, ec);
    return fail(calls.messages.empty() ? "scriptc: no object was written" : calls.messages);
  }
  fs::rename(part, object, ec);
  if (ec) {
    fs::remove(part, ec);
    return fail("scriptc: cannot write " + object.string());
  }
  // Warnings stay visible but do not fail the build.
  if (!calls.messages.empty()) std::fputs(calls.messages.c_str(), stderr);
  return 0;
}
