#pragma once
// Fuzz targets for the parsers of outside input. Each target takes one input,
// runs it through its parser and checks what must hold for every input; a
// broken rule aborts with the place and the rule, so both libFuzzer and the
// replay runners report it as a crash.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

struct Target {
  const char* name;
  void (*run)(const uint8_t* data, size_t size);
  // A few inputs built in code (besides the files of the corpus folder).
  std::vector<std::string> (*seeds)();
};

std::span<const Target> targets();
const Target* find_target(std::string_view name);

inline void run(const Target& t, std::string_view input) {
  t.run(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

// A string literal with its embedded NULs.
template <size_t N>
std::string bytes(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

[[noreturn]] void fail(const char* file, int line, const char* rule);

// A copy of an input in a heap block of exactly its size, so that a read past
// its end is caught by the address sanitizer also when the input comes from
// a std::string (whose buffer runs on past its size).
class ExactBytes {
 public:
  ExactBytes(const uint8_t* data, size_t size) : bytes_(new uint8_t[size]), size_(size) {
    if (size) std::memcpy(bytes_.get(), data, size);
  }
  const uint8_t* data() const { return bytes_.get(); }
  size_t size() const { return size_; }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_;
};

// What an INI value reads back as after it was written: CR, LF and NUL
// removed, the bytes encoded and decoded again (removing them can pair a lone
// GBK lead byte with the byte after it), blanks at the ends trimmed.
std::string ini_kept(std::string_view utf8);

// Runs the target on every file under a folder (sorted by name); the count.
size_t replay_folder(const Target& t, const std::string& folder);

void vt100_screen(const uint8_t* data, size_t size);
std::vector<std::string> vt100_screen_seeds();
void gbk_stream(const uint8_t* data, size_t size);
std::vector<std::string> gbk_stream_seeds();
void ini_reader(const uint8_t* data, size_t size);
std::vector<std::string> ini_reader_seeds();
void vt100_maps(const uint8_t* data, size_t size);
std::vector<std::string> vt100_maps_seeds();
void capture_settings(const uint8_t* data, size_t size);
std::vector<std::string> capture_settings_seeds();
void tftp_request(const uint8_t* data, size_t size);
std::vector<std::string> tftp_request_seeds();
void tftp_server(const uint8_t* data, size_t size);
std::vector<std::string> tftp_server_seeds();
void tftp_oack(const uint8_t* data, size_t size);
std::vector<std::string> tftp_oack_seeds();
void icmp_reply(const uint8_t* data, size_t size);
std::vector<std::string> icmp_reply_seeds();
void zmodem_header(const uint8_t* data, size_t size);
std::vector<std::string> zmodem_header_seeds();
void zmodem_subpacket(const uint8_t* data, size_t size);
std::vector<std::string> zmodem_subpacket_seeds();
void zmodem_file_info(const uint8_t* data, size_t size);
std::vector<std::string> zmodem_file_info_seeds();
void zmodem_receiver(const uint8_t* data, size_t size);
std::vector<std::string> zmodem_receiver_seeds();
void config_bin(const uint8_t* data, size_t size);
std::vector<std::string> config_bin_seeds();
void command_xml(const uint8_t* data, size_t size);
std::vector<std::string> command_xml_seeds();
void shx_reader(const uint8_t* data, size_t size);
std::vector<std::string> shx_reader_seeds();
void dib_image(const uint8_t* data, size_t size);
std::vector<std::string> dib_image_seeds();

}  // namespace fuzz

#define FUZZ_CHECK(rule) ((rule) ? void(0) : ::fuzz::fail(__FILE__, __LINE__, #rule))
