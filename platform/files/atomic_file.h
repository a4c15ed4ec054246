#pragma once
// Whole-file reads and atomic rewrites.
#include <string>
#include <string_view>

namespace plat {

// Writes bytes to a temporary file in the same folder, syncs it and renames it
// over path, so readers see either the old file whole or the new one. The new
// file keeps the old file's mode (and owner, when allowed); a symbolic link is
// followed and its target replaced. On failure the old file is untouched, the
// temporary file is removed, and *err gets the platform error number.
bool atomic_write_file(const std::string& path, std::string_view bytes, int* err = nullptr);

// Reads the whole file into out. On failure *err gets the platform error number.
bool read_file(const std::string& path, std::string& out, int* err = nullptr);

}  // namespace plat
