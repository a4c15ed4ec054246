#pragma once
// Where a benchmark keeps its large files: TMPDIR when set, else /dev/shm when
// it is there (a transfer's speed, not the disk's write-back, is measured),
// else the system's temporary folder.
#include <stdlib.h>

#include <filesystem>

namespace bench {

inline std::filesystem::path ScratchRoot() {
  const char* t = getenv("TMPDIR");
  if (t && *t) return t;
  std::error_code ec;
  if (std::filesystem::is_directory("/dev/shm", ec)) return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

}  // namespace bench
