#include "script/host_utils.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/base/exception.h"
#include "platform/files/app_dir.h"
#include "platform/files/errors.h"
#include "platform/files/ini.h"
#include "platform/files/shell.h"
#include "platform/msg/message.h"
#include "platform/text/gbk.h"
#include "platform/text/gbk_qt.h"
#include "platform/time/clock.h"
#include "script/host_entry.h"
#include "script/host_table.h"

namespace script {

namespace {

std::string local_text(const char* format, time_t t) {
  struct tm tm {};
  localtime_r(&t, &tm);
  char buf[64];
  strftime(buf, sizeof buf, format, &tm);
  return buf;
}

std::string now_text(const char* format) { return local_text(format, time(nullptr)); }

std::string text_of(const char* s) { return s ? std::string(s) : std::string(); }

void message(const std::string& gbk) { WindowCalls().ShowMessage(plat::gbk_to_qstring(gbk)); }

}  // namespace

int32_t ScriptStrToInt(const std::string& text, bool hex) {
  size_t a = 0, b = text.size();
  while (a < b && uint8_t(text[a]) <= ' ') ++a;
  while (b > a && uint8_t(text[b - 1]) <= ' ') --b;
  std::string t = text.substr(a, b - a);
  for (char& c : t) c = char(toupper(uint8_t(c)));
  if (t.rfind("0X", 0) == 0) t = "$" + t.substr(2);
  if (hex && t.substr(0, 2).find('$') == std::string::npos) t = "$" + t;
  const std::string shown = text;
  auto fail = [&]() -> int32_t {
    throw plat::Exception("'" + shown + "' is not a valid integer value");
  };
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
  const bool is_hex = i < t.size() && t[i] == '$';
  if (is_hex) ++i;
  if (i >= t.size()) return fail();
  uint64_t v = 0;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (is_hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return fail();
    v = v * (is_hex ? 16 : 10) + uint64_t(d);
    if (v > 0xFFFFFFFFull) return fail();
  }
  if (is_hex) {
    const int32_t r = int32_t(uint32_t(v));
    return negative ? int32_t(0u - uint32_t(r)) : r;
  }
  if (negative ? v > 0x80000000ull : v > 0x7FFFFFFFull) return fail();
  return negative ? int32_t(0u - uint32_t(v)) : int32_t(v);
}

std::string FileWriteTimeText(const std::string& path) {
  struct stat st {};
  if (path.empty() || stat(path.c_str(), &st) != 0) return "1899-12-30 00:00:00";
  return local_text("%Y-%m-%d %H:%M:%S", st.st_mtime & ~time_t(1));
}

std::string UserParamPath() { return plat::app_path("UserParam.ini"); }

}  // namespace script

using script::Boundary;
using script::CopyRuleA;

SCRIPT_HOST int script_GetDateTimeStr(char* buf, int size) {
  return Boundary(0, [&] { return CopyRuleA(script::now_text("%Y-%m-%d %H:%M:%S"), buf, size); });
}
SCRIPT_HOST int script_GetDateStr(char* buf, int size) {
  return Boundary(0, [&] { return CopyRuleA(script::now_text("%Y-%m-%d"), buf, size); });
}
SCRIPT_HOST int script_GetTimeStr(char* buf, int size) {
  return Boundary(0, [&] { return CopyRuleA(script::now_text("%H:%M:%S"), buf, size); });
}
SCRIPT_HOST int script_GetFileWriteTime(const char* fn, char* buf, int size) {
  return Boundary(0, [&] {
    return CopyRuleA(script::FileWriteTimeText(script::text_of(fn)), buf, size);
  });
}
SCRIPT_HOST int script_IntToStr(int val, char* buf, int size) {
  return Boundary(0, [&] { return CopyRuleA(std::to_string(val), buf, size); });
}
SCRIPT_HOST int script_StrToInt(const char* s) {
  return Boundary(0, [&] { return script::ScriptStrToInt(script::text_of(s), false); });
}
SCRIPT_HOST int script_HexStrToInt(const char* s) {
  return Boundary(0, [&] { return script::ScriptStrToInt(script::text_of(s), true); });
}
SCRIPT_HOST int script_GetExeDir(char* buf, int size) {
  return Boundary(0, [&] { return CopyRuleA(plat::gbk_encode(plat::AppDir()), buf, size); });
}

// Wait(ms): the pending messages once, then messages until the time is over
// or the program is quitting.
SCRIPT_HOST int script_Wait(int ms) {
  return Boundary(0, [&] {
    for (int n = 0; n < 100000; ++n) {
      const uint32_t r = plat::yield_to_messages();
      if (r == 0 || r == plat::kQuitMessage) break;
    }
    if (ms > 0 && !plat::quit_pending())
      plat::pump_while([] { return !plat::quit_pending(); }, ms);
    return 0;
  });
}

SCRIPT_HOST int script_Sleep(int ms) {
  if (ms > 0) usleep(useconds_t(ms) * 1000u);
  return 1;
}

// WinExec(commandLine): 1 when the program started; else 0 and the reason in
// the output pane. Programs start in the program folder.
SCRIPT_HOST int script_WinExec(const char* line) {
  const auto ra = uintptr_t(__builtin_return_address(0));
  return Boundary(0, [&] {
    const std::vector<std::string> args =
        plat::split_command_line(plat::gbk_decode(script::text_of(line)));
    plat::ShellResult r;
    if (args.empty()) {
      r = plat::shell_failure(ENOENT, "empty command line");
    } else {
      r = plat::start_program(args[0], std::vector<std::string>(args.begin() + 1, args.end()),
                              plat::AppDir());
    }
    if (r) return 1;
    script::WindowCalls().AddOutputLine(script::WindowCalls().ScriptOwnerWindow(ra),
                                        plat::gbk_encode("WinExec: " + r.text));
    return 0;
  });
}

// GetIniString(section, key, buf, size): copy rule A of the value ("" when
// absent); a failure shows two boxes and gives 0.
SCRIPT_HOST int script_GetIniString(const char* section, const char* key, char* buf, int size) {
  return Boundary(0, [&] {
    const std::string sec = plat::gbk_decode(script::text_of(section));
    std::string error, value;
    bool read = false;
    plat::IniFile ini;
    int err = 0;
    if (!ini.Load(script::UserParamPath(), &err)) {
      error = plat::system_message_text(err);
    } else {
      read = true;
      value = plat::gbk_encode(ini.ReadString(sec, plat::gbk_decode(script::text_of(key))));
      if (!buf || size <= 0) error = "bad buffer";
    }
    if (error.empty()) return CopyRuleA(value, buf, size);
    script::message("size:" + std::to_string(size) + plat::gbk_encode("--Ini错误:" + error));
    script::message(read ? value : script::text_of(section));
    return 0;
  });
}

// SaveIniString(section, key, value) -> 0; a name the file cannot hold or a
// failed write shows a box.
SCRIPT_HOST int script_SaveIniString(const char* section, const char* key, const char* val) {
  return Boundary(0, [&] {
    plat::IniFile ini;
    int err = 0;
    std::string error;
    if (!ini.Load(script::UserParamPath(), &err)) {
      error = plat::system_message_text(err);
    } else if (!ini.WriteString(plat::gbk_decode(script::text_of(section)),
                                plat::gbk_decode(script::text_of(key)),
                                plat::gbk_decode(script::text_of(val)))) {
      error = "invalid section or key name";
    } else if (!ini.UpdateFile(&err)) {
      error = plat::system_message_text(err);
    }
    if (!error.empty()) script::message(plat::gbk_encode("Ini错误:" + error));
    return 0;
  });
}

namespace script {

void RegisterHostUtilities() {
  auto A = [](auto f) { return reinterpret_cast<const void*>(f); };
  RegisterHostSymbols({
      {"GetDateTimeStr", A(&script_GetDateTimeStr), false},
      {"GetDateStr", A(&script_GetDateStr), false},
      {"GetTimeStr", A(&script_GetTimeStr), false},
      {"GetFileWriteTime", A(&script_GetFileWriteTime), false},
      {"IntToStr", A(&script_IntToStr), false},
      {"StrToInt", A(&script_StrToInt), false},
      {"HexStrToInt", A(&script_HexStrToInt), false},
      {"Wait", A(&script_Wait), false},
      {"Sleep", A(&script_Sleep), false},
      {"GetTickCount", A(&plat::now_ms32), false},
      {"WinExec", A(&script_WinExec), false},
      {"GetExeDir", A(&script_GetExeDir), false},
      {"GetIniString", A(&script_GetIniString), false},
      {"SaveIniString", A(&script_SaveIniString), false},
  });
}

}  // namespace script
