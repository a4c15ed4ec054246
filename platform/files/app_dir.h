#pragma once
// The program's folder for settings, records and working folders.
#include <string>
#include <string_view>

namespace plat {

// $TALVERO_HOME when set (read at every call); else the folder of the executable
// when it is writable; else $XDG_DATA_HOME/talvero (default
// ~/.local/share/talvero). The folder is created when missing. Paths use "/"
// and have no trailing slash.
std::string AppDir();

// AppDir() + "/" + name; a "\" in name is taken as "/".
std::string app_path(std::string_view name);

// Creates a folder and its missing parents; true when it exists afterwards.
bool ensure_dir(const std::string& path);

// The path with every "\" turned into "/".
std::string to_slashes(std::string_view path);

}  // namespace plat
