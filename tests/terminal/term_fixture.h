#pragma once
// Helpers for the terminal tests: byte streams from the real terminfo database
// (tput), GBK text, trimmed screen rows, waits that serve messages.
#include <QProcess>
#include <QStringList>
#include <string>
#include <vector>

#include "platform/text/gbk.h"
#include "terminal/terminal_buffer.h"
#include "tests/support/pump.h"

namespace termtest {

inline bool HaveTput() {
  QProcess p;
  p.start("tput", {"-T", "vt100", "cr"});
  return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// What `tput -T term args…` writes.
inline std::string Tput(const std::string& term, const std::string& args) {
  QStringList list = QString::fromStdString(args).split(' ', Qt::SkipEmptyParts);
  list.prepend(QString::fromStdString(term));
  list.prepend("-T");
  QProcess p;
  p.start("tput", list);
  p.waitForFinished(10000);
  return p.readAllStandardOutput().toStdString();
}

// A script: literal bytes, with "{cap args}" replaced by tput's output for term.
inline std::string Expand(const std::string& term, const std::string& script) {
  std::string out;
  for (size_t i = 0; i < script.size(); ++i) {
    if (script[i] != '{') {
      out += script[i];
      continue;
    }
    size_t end = script.find('}', i);
    out += Tput(term, script.substr(i + 1, end - i - 1));
    i = end;
  }
  return out;
}

inline std::string Gbk(const char* utf8) { return plat::gbk_encode(utf8); }

inline std::string RTrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

inline std::string Row(const TLinkTerminalBuffer& b, int row) { return RTrim(b.GetRowText(row)); }

using testsupport::PumpFor;
using testsupport::PumpUntil;

}  // namespace termtest
