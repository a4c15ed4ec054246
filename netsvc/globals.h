#pragma once
// The capture settings of the whole process: capture source, capture
// parameters, filter history, payload offsets of the packet lists and a few
// window values, kept in six sections of AppDir()/config.ini. Every other
// section of that file is left as it is. Main thread only.
//
// The remote-capture password is never written to disk: it lives in memory,
// and Save writes its key empty. A value found in an older file is taken as
// the password and blanked by the next Save; an empty key leaves the password
// in memory as it is, so the reloads of the settings dialogs keep it.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {
class IniFile;
}

namespace netsvc {

class TGlobal {
 public:
  // Path AppDir()/config.ini, then Load.
  TGlobal();
  // The settings of another file, then Load; an empty name keeps them in
  // memory only (Load gives the defaults, Save writes nothing).
  explicit TGlobal(std::string iniFileName);
  // Saves. The process' own instance (Global) is never destroyed.
  ~TGlobal();
  TGlobal(const TGlobal&) = delete;
  TGlobal& operator=(const TGlobal&) = delete;

  // Reads every key from the file; a missing key, file or number gives the
  // default. With WindowState 2 the placement is not read: Left and Top are
  // 50, Width and Height the screen's less 100. Nothing is reported.
  void Load();
  // Writes every key into the file, keeping its other sections and keys.
  // A failed write is not reported.
  void Save();

  // The same on INI contents in memory.
  void ReadFrom(const plat::IniFile& ini);
  void WriteTo(plat::IniFile& ini) const;

  const std::string& IniFileName() const { return fileName_; }

  // Coordination
  int WindowState = 0;
  int Left = 50;
  int Top = 50;
  int Width = 0;   // screen width - 100 by default
  int Height = 0;  // screen height - 100 by default
  int ListViewHeight = 300;
  int ActiveListViewIndex = 0;
  // Option
  int OpenType = 0;  // 0 local adapter, 1 remote host, 2 capture file
  // AdapterCapture
  int AdapterIndex = -1;
  // RemoteCapture
  std::string Host;
  std::string UserName;
  std::string Password;  // memory only, see above
  bool DontShowJustOne = false;
  // FileCapture
  std::string FileName;
  // Sniffer
  std::string Filter;
  int Flags = 1;  // 1 = promiscuous
  int ReadTimeout = 1;
  int SnapLen = 65535;
  bool ThreadSafe = true;
  // Option
  bool ViewHexa = false;
  std::vector<std::string> FilterList;  // most recent first
  int TCPDataOffset = 0;
  int UDPDataOffset = 0;

 private:
  std::string fileName_;
};

// The process' settings object; null until CreateGlobal. Never freed.
extern TGlobal* Global;
// Creates Global (once; later calls return the same object).
TGlobal* CreateGlobal();

// Width and height of the primary screen, from the source the UI sets; 1024 x
// 768 without one.
void screen_size(int* width, int* height);
void SetScreenSizeSource(std::function<void(int*, int*)> source);

// Comma text of a list: the entries joined by ","; an entry holding a blank, a
// control character, a comma or a double quote is enclosed in double quotes
// with inner double quotes doubled; a list of one empty entry is two double
// quotes.
std::string comma_text(const std::vector<std::string>& list);
// The list of a comma text. Outside quotes a run of blanks and control
// characters separates entries as a comma does (blanks around a comma are
// skipped); a comma at the very end adds an empty entry; the text ends at a
// NUL; an unclosed quote takes the rest of the text.
std::vector<std::string> parse_comma_text(std::string_view text);

}  // namespace netsvc
