#pragma once
// Handing files to the desktop. Every failure is reported.
#include <string>

#include "platform/files/shell.h"

namespace plat {

// Opens a local file with the program the desktop associates with it.
ShellResult open_with_associated(const std::string& path);

// Opens the folder that contains path in the desktop's file manager.
ShellResult show_in_folder(const std::string& path);

}  // namespace plat
