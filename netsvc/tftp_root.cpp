#include "netsvc/tftp_root.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace netsvc {
namespace {

int open_beneath(int dirfd, const std::string& path) {
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  for (;;) {
    long fd = syscall(SYS_openat2, dirfd, path.c_str(), &how, sizeof how);
    if (fd >= 0) return int(fd);
    if (errno != EINTR && errno != EAGAIN) return -1;
  }
}

// The parts of a relative name with "." and ".." worked out; false when ".."
// would climb above the start.
bool normalise(const std::string& name, std::vector<std::string>& parts) {
  size_t i = 0;
  while (i <= name.size()) {
    size_t j = name.find('/', i);
    if (j == std::string::npos) j = name.size();
    std::string part = name.substr(i, j - i);
    if (part == "..") {
      if (parts.empty()) return false;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  return true;
}

}  // namespace

TftpRootPlace::~TftpRootPlace() {
  if (folder_ >= 0) ::close(folder_);
}

TftpRootPlace& TftpRootPlace::operator=(TftpRootPlace&& o) noexcept {
  if (this != &o) {
    if (folder_ >= 0) ::close(folder_);
    folder_ = o.folder_;
    o.folder_ = -1;
    leaf_ = std::move(o.leaf_);
    full_ = std::move(o.full_);
  }
  return *this;
}

bool ResolveInRoot(const std::string& name, const std::string& root, TftpRootPlace& place) {
  if (root.empty() || name.empty() || name.find('\0') != std::string::npos) return false;
  char real[PATH_MAX];
  if (!::realpath(root.c_str(), real)) return false;
  const std::string root_path = real;
  std::string rel = name;
  for (char& c : rel)
    if (c == '\\') c = '/';
  // A name from the top means the top of the served folder.
  size_t lead = rel.find_first_not_of('/');
  if (lead == std::string::npos) return false;
  rel.erase(0, lead);
  if (rel.back() == '/') return false;  // a folder
  std::vector<std::string> parts;
  if (!normalise(rel, parts) || parts.empty()) return false;
  const std::string leaf = parts.back();
  std::string folder_rel = ".";
  for (size_t k = 0; k + 1 < parts.size(); ++k) folder_rel += "/" + parts[k];

  const int root_fd = ::open(root_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (root_fd < 0) return false;
  // The raw name once more: a link on the way is refused even where ".." would
  // have stepped back over it.
  std::string raw_folder = ".";
  if (size_t slash = rel.rfind('/'); slash != std::string::npos) raw_folder = rel.substr(0, slash);
  const int raw_fd = raw_folder == "." ? -2 : open_beneath(root_fd, raw_folder);
  if (raw_fd == -1) {
    ::close(root_fd);
    return false;
  }
  if (raw_fd >= 0) ::close(raw_fd);
  const int folder_fd = open_beneath(root_fd, folder_rel);
  ::close(root_fd);
  if (folder_fd < 0) return false;
  // The last part must not be a link either (a missing file is fine: it may
  // be created).
  struct stat st{};
  if (::fstatat(folder_fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    ::close(folder_fd);
    return false;
  }
  TftpRootPlace p;
  p.folder_ = folder_fd;
  p.leaf_ = leaf;
  p.full_ = root_path == "/" ? "/" : root_path + "/";
  for (size_t k = 0; k < parts.size(); ++k) p.full_ += (k ? "/" : "") + parts[k];
  place = std::move(p);
  return true;
}

bool TftpPathInRoot(std::string& FileName, const std::string& Root) {
  TftpRootPlace place;
  if (!ResolveInRoot(FileName, Root, place)) return false;
  FileName = place.full_path();
  return true;
}

}  // namespace netsvc
