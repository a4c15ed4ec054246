#pragma once
// Whole-file reads and writes and file dates for tests.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The same as bytes in a std::string.
inline void WriteText(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(data.data(), std::streamsize(data.size()));
}

// Empty for a missing file or a folder.
inline std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  if (f) s << f.rdbuf();
  return s.str();
}

// True for anything at path, a dangling link too.
inline bool FileExists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// Sets the modification time (seconds since 1970), leaves the access time.
inline void SetMtime(const std::string& path, int64_t unix_seconds) {
  timespec ts[2] = {{0, UTIME_OMIT}, {time_t(unix_seconds), 0}};
  utimensat(AT_FDCWD, path.c_str(), ts, 0);
}

// The modification time in seconds since 1970; -1 when there is no file.
inline int64_t Mtime(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return -1;
  return int64_t(st.st_mtim.tv_sec);
}

}  // namespace testsupport
