#pragma once
// Exclusive opens: an open file that no other exclusive open can share, by an
// advisory flock lock (Linux has no mandatory share modes).
#include <string>

namespace plat {

// The platform's sharing-violation error number.
constexpr int kErrorSharingViolation = 32;

// Opens path with the open(2) flags and mode (O_CLOEXEC is added) and takes an
// exclusive lock on it. Returns the descriptor, or -1 with the platform error
// number in *err: kErrorSharingViolation when another exclusive open holds the
// file. O_TRUNC takes effect only once the lock is held, so a refused open
// never empties the holder's file. Closing the descriptor releases the lock.
int open_exclusive(const std::string& path, int flags, int mode, int* err = nullptr);

}  // namespace plat
