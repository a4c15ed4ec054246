#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/targets/fuzz_targets.h"
#include "platform/text/gbk.h"

namespace fuzz {

std::span<const Target> targets() {
  static const Target table[] = {
      {"vt100_screen", vt100_screen, vt100_screen_seeds},
      {"gbk_stream", gbk_stream, gbk_stream_seeds},
      {"ini_reader", ini_reader, ini_reader_seeds},
      {"vt100_maps", vt100_maps, vt100_maps_seeds},
      {"capture_settings", capture_settings, capture_settings_seeds},
      {"tftp_request", tftp_request, tftp_request_seeds},
      {"tftp_server", tftp_server, tftp_server_seeds},
      {"tftp_oack", tftp_oack, tftp_oack_seeds},
      {"icmp_reply", icmp_reply, icmp_reply_seeds},
      {"zmodem_header", zmodem_header, zmodem_header_seeds},
      {"zmodem_subpacket", zmodem_subpacket, zmodem_subpacket_seeds},
      {"zmodem_file_info", zmodem_file_info, zmodem_file_info_seeds},
      {"zmodem_receiver", zmodem_receiver, zmodem_receiver_seeds},
      {"config_bin", config_bin, config_bin_seeds},
      {"command_xml", command_xml, command_xml_seeds},
      {"shx_reader", shx_reader, shx_reader_seeds},
      {"dib_image", dib_image, dib_image_seeds},
  };
  return table;
}

const Target* find_target(std::string_view name) {
  for (const Target& t : targets())
    if (name == t.name) return &t;
  return nullptr;
}

void fail(const char* file, int line, const char* rule) {
  std::fprintf(stderr, "fuzz check failed at %s:%d: %s\n", file, line, rule);
  std::fflush(stderr);
  std::abort();
}

std::string ini_kept(std::string_view utf8) {
  std::string s;
  for (char c : utf8)
    if (c != '\r' && c != '\n' && c != '\0') s.push_back(c);
  s = plat::gbk_decode(plat::gbk_encode(s));
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blank(s.back())) s.pop_back();
  size_t lead = 0;
  while (lead < s.size() && blank(s[lead])) ++lead;
  return s.substr(lead);
}

size_t replay_folder(const Target& t, const std::string& folder) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
       it.increment(ec))
    if (it->is_regular_file()) files.push_back(it->path());
  std::sort(files.begin(), files.end());
  for (const fs::path& p : files) {
    std::ifstream in(p, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    run(t, bytes);
  }
  return files.size();
}

}  // namespace fuzz
