#pragma once
// The display scripts' data and sources, from the program's folder into an
// AppDir elsewhere.
#include <string>

namespace app {

// Copies the files of fromDir/dat and fromDir/Script/*.c into the same folders
// of AppDir where AppDir lacks them; nothing there is replaced. When AppDir is
// fromDir nothing is done. A file that cannot be copied is reported through
// plat::show_error.
void SeedAppDir(const std::string& fromDir);

}  // namespace app
