#include "platform/files/shell.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <cstring>

#include "platform/files/errors.h"

namespace plat {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

ShellResult shell_failure(int error, const std::string& fallback) {
  ShellResult r;
  r.error = error;
  r.text = system_message_text(error);
  if (r.text.empty()) r.text = fallback;
  return r;
}

ShellResult shell_errno_failure(int e) { return shell_failure(platform_error_from_errno(e), std::strerror(e)); }

ShellResult shell_success() {
  ShellResult r;
  r.ok = true;
  return r;
}

ShellResult start_program(const std::string& program, const std::vector<std::string>& args,
                          const std::string& working_dir) {
  if (program.empty()) return shell_errno_failure(ENOENT);
  QString exe;
  if (program.find('/') != std::string::npos) {
    struct stat st;
    if (::stat(program.c_str(), &st) != 0) return shell_errno_failure(errno);
    if (S_ISDIR(st.st_mode) || ::access(program.c_str(), X_OK) != 0) return shell_errno_failure(EACCES);
    exe = q(program);
  } else {
    exe = QStandardPaths::findExecutable(q(program));
    if (exe.isEmpty()) return shell_errno_failure(ENOENT);
  }
  if (!working_dir.empty()) {
    struct stat st;
    if (::stat(working_dir.c_str(), &st) != 0) return shell_errno_failure(errno);
    if (!S_ISDIR(st.st_mode)) return shell_errno_failure(ENOTDIR);
  }
  QStringList list;
  list.reserve(qsizetype(args.size()));
  for (const std::string& a : args) list << q(a);
  QProcess process;
  process.setProgram(exe);
  process.setArguments(list);
  if (!working_dir.empty()) process.setWorkingDirectory(q(working_dir));
  if (!process.startDetached()) {
    std::string why = process.errorString().toStdString();
    return shell_failure(31, why.empty() ? "cannot start " + program : why);
  }
  return shell_success();
}

std::vector<std::string> split_command_line(std::string_view line) {
  std::vector<std::string> out;
  size_t i = 0;
  const size_t n = line.size();
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (i < n && blank(line[i])) ++i;
  if (i == n) return out;

  // The program: quotes group, backslashes are path separators.
  std::string arg;
  bool quoted = false;
  while (i < n && (quoted || !blank(line[i]))) {
    if (line[i] == '"')
      quoted = !quoted;
    else
      arg.push_back(line[i]);
    ++i;
  }
  out.push_back(arg);

  for (;;) {
    while (i < n && blank(line[i])) ++i;
    if (i == n) break;
    arg.clear();
    quoted = false;
    while (i < n && (quoted || !blank(line[i]))) {
      char c = line[i];
      if (c == '\\') {
        size_t count = 0;
        while (i < n && line[i] == '\\') {
          ++count;
          ++i;
        }
        if (i < n && line[i] == '"') {
          arg.append(count / 2, '\\');
          if (count % 2) {
            arg.push_back('"');
            ++i;
          }
          // an even count leaves the quote to group below
        } else {
          arg.append(count, '\\');
        }
        continue;
      }
      if (c == '"') {
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          arg.push_back('"');
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      arg.push_back(c);
      ++i;
    }
    out.push_back(arg);
  }
  return out;
}

}  // namespace plat
