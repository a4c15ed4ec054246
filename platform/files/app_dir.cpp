#include "platform/files/app_dir.h"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace plat {
namespace {

namespace fs = std::filesystem;

// Absolute, normalised, "/" separated, without a trailing slash.
std::string clean(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(path), ec);
  if (ec) p = fs::path(path);
  std::string s = p.lexically_normal().generic_string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string executable_dir() {
  static const std::string dir = [] {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::string();
    std::string s = exe.string();
    // The link names a replaced binary with this suffix.
    constexpr std::string_view deleted = " (deleted)";
    if (s.size() > deleted.size() && s.ends_with(deleted)) s.resize(s.size() - deleted.size());
    return clean(fs::path(s).parent_path().string());
  }();
  return dir;
}

std::string data_home() {
  const char* xdg = getenv("XDG_DATA_HOME");
  // The base-directory rules ignore a relative value.
  if (xdg && xdg[0] == '/') return clean(xdg);
  const char* home = getenv("HOME");
  std::string h;
  if (home && home[0]) {
    h = home;
  } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
    h = pw->pw_dir;
  } else {
    h = "/tmp";
  }
  return clean(h + "/.local/share");
}

}  // namespace

std::string to_slashes(std::string_view path) {
  std::string s(path);
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

bool ensure_dir(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  fs::create_directories(fs::path(path), ec);
  return fs::is_directory(fs::path(path), ec);
}

std::string AppDir() {
  if (const char* home = getenv("TALVERO_HOME"); home && home[0]) {
    std::string dir = clean(home);
    ensure_dir(dir);
    return dir;
  }
  std::string exe = executable_dir();
  if (!exe.empty() && access(exe.c_str(), W_OK) == 0) return exe;
  std::string dir = data_home() + "/talvero";
  ensure_dir(dir);
  return dir;
}

std::string app_path(std::string_view name) {
  std::string n = to_slashes(name);
  while (!n.empty() && n.front() == '/') n.erase(n.begin());
  std::string dir = AppDir();
  if (n.empty()) return dir;
  return dir == "/" ? "/" + n : dir + "/" + n;
}

}  // namespace plat
