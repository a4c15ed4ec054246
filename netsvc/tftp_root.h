#pragma once
// Names a TFTP peer asks for, resolved beneath the served root folder. "\" is
// taken as "/"; the name is resolved from the root's real path without
// following any symbolic link and without leaving the root ("sub/../a" is
// fine, "../a" is not); names compare by their bytes. An empty root text, or
// one that is no existing folder, refuses every name.
#include <memory>
#include <string>

#include "netsvc/stream.h"

namespace netsvc {

// Where a granted name lies: the open folder that holds it and its last part.
class TftpRootPlace {
 public:
  TftpRootPlace() = default;
  ~TftpRootPlace();
  TftpRootPlace(TftpRootPlace&& o) noexcept { *this = std::move(o); }
  TftpRootPlace& operator=(TftpRootPlace&& o) noexcept;
  TftpRootPlace(const TftpRootPlace&) = delete;
  TftpRootPlace& operator=(const TftpRootPlace&) = delete;

  int folder_fd() const { return folder_; }
  const std::string& leaf() const { return leaf_; }
  const std::string& full_path() const { return full_; }

 private:
  friend bool ResolveInRoot(const std::string&, const std::string&, TftpRootPlace&);
  int folder_ = -1;
  std::string leaf_;
  std::string full_;
};

// The resolution of name beneath root; false when it is refused (out of the
// root, through a link, no folder, an empty name or root).
bool ResolveInRoot(const std::string& name, const std::string& root, TftpRootPlace& place);

// Granted: FileName becomes the full path beneath the root's real path.
bool TftpPathInRoot(std::string& FileName, const std::string& Root);

}  // namespace netsvc
