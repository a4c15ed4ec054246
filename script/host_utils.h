#pragma once
// Host functions that need no window: date and time texts, number texts, the
// script parameter file UserParam.ini, waiting, starting programs. Registered
// by RegisterHostUtilities(); the window-bound ones live in commwin.
#include <cstdint>
#include <string>

namespace script {

void RegisterHostUtilities();

// The number in a script's text: trimmed, upper-cased, "0X" read as the
// hexadecimal marker; hex: the text is hexadecimal also without a marker.
// Throws plat::Exception on a text that is not a 32-bit number.
int32_t ScriptStrToInt(const std::string& text, bool hex);

// "YYYY-MM-DD hh:mm:ss" of a file's last write in local time, seconds even;
// the text of 1899-12-30 00:00:00 for a missing file.
std::string FileWriteTimeText(const std::string& path);

// The script parameter file (in the program folder).
std::string UserParamPath();

}  // namespace script
