// The capture settings read from a config.ini as found on disk: whatever the
// file holds, what is read is written back so that reading it again gives the
// same settings, the password key is written empty, and the filter history's
// comma text reads back as the same list.
#include "fuzz/targets/fuzz_targets.h"
#include "netsvc/globals.h"
#include "platform/files/ini.h"

namespace fuzz {

void capture_settings(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // The comma text alone.
  const std::vector<std::string> list = netsvc::parse_comma_text(bytes);
  FUZZ_CHECK(netsvc::parse_comma_text(netsvc::comma_text(list)) == list);

  plat::IniFile file;
  file.SetBytes(bytes);
  netsvc::TGlobal read("");  // memory only
  read.ReadFrom(file);

  plat::IniFile out;
  out.SetBytes(file.Bytes());
  read.WriteTo(out);
  FUZZ_CHECK(out.ReadString("RemoteCapture", "Password", "missing").empty());

  plat::IniFile reparsed;
  reparsed.SetBytes(out.Bytes());
  netsvc::TGlobal back("");
  back.ReadFrom(reparsed);
  FUZZ_CHECK(back.WindowState == read.WindowState);
  FUZZ_CHECK(back.Left == read.Left && back.Top == read.Top);
  FUZZ_CHECK(back.Width == read.Width && back.Height == read.Height);
  FUZZ_CHECK(back.ListViewHeight == read.ListViewHeight);
  FUZZ_CHECK(back.ActiveListViewIndex == read.ActiveListViewIndex);
  FUZZ_CHECK(back.OpenType == read.OpenType && back.AdapterIndex == read.AdapterIndex);
  FUZZ_CHECK(back.Host == ini_kept(read.Host) && back.UserName == ini_kept(read.UserName));
  FUZZ_CHECK(back.Password.empty());
  FUZZ_CHECK(back.DontShowJustOne == read.DontShowJustOne);
  FUZZ_CHECK(back.FileName == ini_kept(read.FileName) && back.Filter == ini_kept(read.Filter));
  FUZZ_CHECK(back.Flags == read.Flags && back.ReadTimeout == read.ReadTimeout);
  FUZZ_CHECK(back.SnapLen == read.SnapLen && back.ThreadSafe == read.ThreadSafe);
  FUZZ_CHECK(back.ViewHexa == read.ViewHexa);
  FUZZ_CHECK(back.FilterList == read.FilterList);
  FUZZ_CHECK(back.TCPDataOffset == read.TCPDataOffset &&
             back.UDPDataOffset == read.UDPDataOffset);
}

std::vector<std::string> capture_settings_seeds() {
  return {
      "[Coordination]\r\nWindowState=2\r\nLeft=7\r\n[Option]\r\nFilterList=a,\"b c\",\"d\"\"e\",,\r\n",
      "[Sniffer]\nSnapLen=$10\nFlags=-1\nThreadSafe=x\nFilter=  tcp  \n[RemoteCapture]\nPassword=pw\n",
      "[option]\nfilterlist=\"unclosed, rest\n[Com1]\nBaudRate=9600\n",
      "[Option]\nFilterList=\"\"\n[FileCapture]\nFileName=/tmp/\xD6\xD0.pcap\n",
      bytes("[RemoteCapture]\nHost=a\0 \nUserName=\t\x01u\n"),
  };
}

}  // namespace fuzz
