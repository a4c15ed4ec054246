#include "app/seed_files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/files/app_dir.h"
#include "platform/files/atomic_file.h"
#include "platform/files/errors.h"
#include "platform/msg/message.h"

namespace app {
namespace {

namespace fs = std::filesystem;

struct SeedFolder {
  const char* name;
  const char* suffix;  // empty: every file
};

constexpr SeedFolder kSeedFolders[] = {{"dat", ""}, {"Script", ".c"}};

// Regular files of a folder with the suffix, in name order.
std::vector<fs::path> FilesOf(const fs::path& dir, const std::string& suffix) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!it->is_regular_file(ec)) continue;
    if (!suffix.empty() && !name.ends_with(suffix)) continue;
    out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

void ReportCopyFailure(const fs::path& from, const fs::path& to, int err) {
  std::string text = "无法复制文件 " + from.string() + " 到 " + to.string();
  const std::string why = err ? plat::system_message_text(err) : std::string();
  if (!why.empty()) text += ": " + why;
  plat::show_error(text);
}

}  // namespace

void SeedAppDir(const std::string& fromDir) {
  if (fromDir.empty()) return;
  const fs::path to_root = plat::AppDir();
  std::error_code ec;
  if (fs::equivalent(fs::path(fromDir), to_root, ec) || ec) return;
  for (const SeedFolder& folder : kSeedFolders) {
    const fs::path from_dir = fs::path(fromDir) / folder.name;
    const fs::path to_dir = to_root / folder.name;
    for (const fs::path& from : FilesOf(from_dir, folder.suffix)) {
      const fs::path to = to_dir / from.filename();
      // Anything already there stays, a link too.
      if (fs::exists(fs::symlink_status(to, ec))) continue;
      std::string bytes;
      int err = 0;
      if (!plat::read_file(from.string(), bytes, &err) || !plat::ensure_dir(to_dir.string()) ||
          !plat::atomic_write_file(to.string(), bytes, &err)) {
        ReportCopyFailure(from, to, err);
      }
    }
  }
}

}  // namespace app
