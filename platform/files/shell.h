#pragma once
// Starting programs: an argument vector, never a shell string. Every failure is
// reported. Handing files to the desktop is in platform/ui/desktop.h.
#include <string>
#include <string_view>
#include <vector>

namespace plat {

struct ShellResult {
  bool ok = false;
  int error = 0;     // platform error number when !ok
  std::string text;  // what went wrong, for the user, when !ok
  explicit operator bool() const { return ok; }
};

// A failure with the platform error number and its system message text (the
// fallback when the number has none); the same from an errno value; success.
ShellResult shell_failure(int error, const std::string& fallback);
ShellResult shell_errno_failure(int e);
ShellResult shell_success();

// Starts program (looked up on PATH when it has no "/") with the arguments,
// detached from this process, optionally in working_dir.
ShellResult start_program(const std::string& program, const std::vector<std::string>& args,
                          const std::string& working_dir = {});

// Splits a command line by the platform's rules: blanks separate arguments,
// double quotes group, 2n backslashes before a quote give n backslashes and the
// quote groups, 2n+1 give n backslashes and a literal quote, other backslashes
// are literal, and "" inside quotes is a literal quote. The first argument (the
// program) only honours quotes, so "C:\dir\a.exe" keeps its backslashes.
std::vector<std::string> split_command_line(std::string_view line);

}  // namespace plat
