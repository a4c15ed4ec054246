// The sender and the receiver on a pseudo-terminal against scripted peers,
// written as dialogues: what the peer sends, what the engine must put on the
// line, and how the run ends. The frames on the line, block sizes after
// ZRPOS, windows, the closing exchange, refused starts, and the receiver's
// answers to odd senders.
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_home.h"
#include "tests/zmodem/zm_support.h"
#include "tests/zmodem/zm_transfer.h"

using namespace zmtest;
using namespace zmodem;

namespace {

// ---------------------------------------------------------------- entries

enum class Do {
  // The dialogue, in order.
  Peer,         // the peer writes bytes (one write per piece)
  Engine,       // the engine's next frames, one token each (see engine_sends)
  Answer,       // the engine's next header other than a repeated ZRINIT
  Until,        // frames are read up to the first one that matches
  Info,         // the next frame is a ZCRCW subpacket holding text
  Name,         // the next frame is a subpacket whose text up to its zero byte is text
  Text,         // raw text outside frames
  Quiet,        // no frame for ms
  ForgetLoose,  // the raw bytes seen outside frames so far are forgotten
  Loose,        // the raw bytes outside frames since, less the ends of hexadecimal headers
  // Checked once the run has finished, wherever they stand.
  Code,        // the final code
  Errors,      // the error events
  Logs,        // the log events
  LastLog,     // the last log event
  File,        // a received file (in the destination) holds bytes
  NoFile,      // nothing at this path in the destination
  NoFileHere,  // nothing at this path in the working folder
  Mtime,       // a received file's modification time
  Sent,        // what the engine sent of a source file, put together by position, is the file
};

struct Entry {
  Do what;
  std::vector<Bytes> pieces = {};  // Peer; the bytes of File
  std::string text = {};           // tokens, text, names
  int64_t number = 0;              // Quiet, Code, LastLog, Mtime
  std::vector<int> list = {};      // Errors, Logs
  std::function<void(const Frame&)> check = {};  // more checks of an Answer's frame
};
using Dialogue = std::vector<Entry>;

bool AfterTheRun(Do what) { return what >= Do::Code; }

// The peer's side.
Dialogue peer(Bytes b) { return {{Do::Peer, {std::move(b)}}}; }
Dialogue peer(std::vector<Bytes> pieces) { return {{Do::Peer, std::move(pieces)}}; }
// The engine's side. A token is a header type with optional parts, "/hex",
// "/bin16" or "/bin32" (its form), "@N" (its position) and "%XXXXXXXX" (its
// four bytes in hexadecimal), a subpacket "1024i" (length and end letter; the
// end letter alone takes any length; "!" after it: a broken check), or CAN for
// the cancel sequence.
Dialogue engine_sends(std::string tokens) { return {{Do::Engine, {}, std::move(tokens)}}; }
Dialogue engine_answers(std::string token, std::function<void(const Frame&)> check = {}) {
  return {{Do::Answer, {}, std::move(token), 0, {}, std::move(check)}};
}
Dialogue engine_sends_until(std::string token) { return {{Do::Until, {}, std::move(token)}}; }
Dialogue engine_info(std::string text) { return {{Do::Info, {}, std::move(text)}}; }
Dialogue engine_offers(std::string name) { return {{Do::Name, {}, std::move(name)}}; }
Dialogue engine_text(std::string text) { return {{Do::Text, {}, std::move(text)}}; }
Dialogue engine_quiet(int ms) { return {{Do::Quiet, {}, {}, ms}}; }
Dialogue forget_loose() { return {{Do::ForgetLoose}}; }
Dialogue loose_bytes(std::string text) { return {{Do::Loose, {}, std::move(text)}}; }
// The outcome.
Dialogue expect_code(int code) { return {{Do::Code, {}, {}, code}}; }
Dialogue expect_errors(std::vector<int> codes) {
  return {{Do::Errors, {}, {}, 0, std::move(codes)}};
}
Dialogue expect_logs(std::vector<int> codes) { return {{Do::Logs, {}, {}, 0, std::move(codes)}}; }
Dialogue expect_last_log(int code) { return {{Do::LastLog, {}, {}, code}}; }
Dialogue expect_file(std::string name, Bytes b) {
  return {{Do::File, {std::move(b)}, std::move(name)}};
}
Dialogue expect_no_file(std::string path) { return {{Do::NoFile, {}, std::move(path)}}; }
Dialogue expect_no_file_here(std::string path) { return {{Do::NoFileHere, {}, std::move(path)}}; }
Dialogue expect_mtime(std::string name, int64_t t) { return {{Do::Mtime, {}, std::move(name), t}}; }
Dialogue expect_sent(std::string name) { return {{Do::Sent, {}, std::move(name)}}; }

// ---------------------------------------------------------------- frames the peer sends

constexpr uint8_t kFlags32 = CANFDX | CANOVIO | CANFC32;

Bytes raw(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes hex(uint8_t type, uint32_t pos) { return HexFrame(type, pos); }
Bytes bin(uint8_t type, uint32_t pos) { return BinFrame(type, pos, true); }
Bytes zrinit(uint16_t buffer) {
  return HexFrameFlags(ZRINIT, uint8_t(buffer), uint8_t(buffer >> 8), 0, kFlags32);
}
Bytes data32(const Bytes& b, uint8_t end) { return DataFrame(b, end, true); }
Bytes data16(const Bytes& b, uint8_t end) { return DataFrame(b, end, false); }
Bytes broken32(const Bytes& b, uint8_t end) { return DataFrame(b, end, true, true); }
Bytes slice(const Bytes& b, size_t from, size_t to) {
  return Bytes(b.begin() + long(from), b.begin() + long(to));
}

std::string Info(const std::string& name, size_t size) {
  return name + '\0' + std::to_string(size) + " 14723456701 100644" + '\0';
}

// ---------------------------------------------------------------- parts of dialogues

Dialogue Join(std::initializer_list<Dialogue> parts) {
  Dialogue all;
  for (const Dialogue& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The sender's handshake: ZRQINIT and a ZRINIT with a receive buffer.
Dialogue handshake(uint16_t buffer = 0) {
  return Join({engine_sends("ZRQINIT"), peer(zrinit(buffer))});
}
// The end of a sender's run: the ZRINIT after the file, ZFIN both ways.
Dialogue sender_finish(uint16_t buffer = 0) {
  return Join({peer(zrinit(buffer)), engine_sends("ZFIN"), peer(hex(ZFIN, 0))});
}

// A ZFILE with its information.
Dialogue file_frames(const std::string& info, uint8_t management = 0) {
  return peer({BinFrameFlags(ZFILE, 0, 0, management, 0, true), data32(raw(info), ZCRCW)});
}
// The receiver asks for a file on its own; the peer offers one.
Dialogue offer(const std::string& info) {
  return Join({engine_sends("ZRINIT"), file_frames(info)});
}
// The whole file from pos in 1024-byte subpackets, then ZEOF.
Dialogue send_file(const Bytes& data, uint32_t pos) {
  Dialogue d = peer(bin(ZDATA, pos));
  while (pos < data.size()) {
    const uint32_t n = uint32_t(std::min<size_t>(1024, data.size() - pos));
    const Bytes block = slice(data, pos, pos + n);
    pos += n;
    d.push_back(peer(data32(block, pos == data.size() ? ZCRCE : ZCRCG))[0]);
  }
  if (data.empty()) d.push_back(peer(data32({}, ZCRCE))[0]);
  d.push_back(peer(bin(ZEOF, pos))[0]);
  return d;
}
// The end of a session after a received file: ZRINIT, ZFIN both ways, "OO".
Dialogue end_session() {
  return Join({engine_sends("ZRINIT"), peer(hex(ZFIN, 0)), engine_sends("ZFIN"), peer(raw("OO"))});
}
// The end of a session after a refused file (answered with ZSKIP).
Dialogue end_refused() {
  return Join({peer(hex(ZFIN, 0)), engine_sends("ZFIN"), peer(raw("OO"))});
}

// ---------------------------------------------------------------- cases

struct Source {
  std::string name;
  Bytes bytes = {};
  int64_t mtime = 0;   // set when not 0
  int64_t length = 0;  // stretched to this length (sparse) when not 0
};

// The accept event: checks the offered name, answers ok and gives back as.
struct Renaming {
  std::string offered, as;
  bool ok = true;
};

struct Setup {
  std::vector<Source> files = {};  // in the source folder
  std::string mask = {};           // in the source folder; the first file when empty
  uint16_t out_size = 0;           // the port's output buffer when not 0
  int32_t finish_wait = 0;         // set when not 0
  bool honor_directory = false;
  std::optional<Renaming> accept = {};
};

struct Case {
  std::string name;
  Setup setup;
  Dialogue dialogue;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const char* const kTypeNames[] = {"ZRQINIT", "ZRINIT", "ZSINIT", "ZACK",     "ZFILE",
                                  "ZSKIP",   "ZNAK",   "ZABORT", "ZFIN",     "ZRPOS",
                                  "ZDATA",   "ZEOF",   "ZFERR",  "ZCRC",     "ZCHALLENGE",
                                  "ZCOMPL",  "ZCAN",   "ZFREECNT", "ZCOMMAND", "ZSTDERR"};

std::string TypeName(uint8_t type) {
  if (type == 0xFF) return "CAN";
  return type < std::size(kTypeNames) ? kTypeNames[type] : "?" + std::to_string(type);
}

std::string Zp(const uint8_t zp[4]) {
  char s[9];
  std::snprintf(s, sizeof s, "%02X%02X%02X%02X", zp[0], zp[1], zp[2], zp[3]);
  return s;
}

// A frame written the way tokens are, with every part.
std::string Describe(const Frame& f) {
  if (!f.header)
    return std::to_string(f.data.size()) + char(f.end) + (f.good ? "" : "!");
  if (f.type == 0xFF) return "CAN";
  return TypeName(f.type) + (f.hex ? "/hex" : f.crc32 ? "/bin32" : "/bin16") + "@" +
         std::to_string(f.pos) + "%" + Zp(f.zp);
}

bool Matches(const std::string& token, const Frame& f) {
  size_t i = 0;
  if (std::isdigit(uint8_t(token[0])) || (token.size() <= 2 && std::islower(uint8_t(token[0])))) {
    if (f.header) return false;
    while (i < token.size() && std::isdigit(uint8_t(token[i]))) ++i;
    if (i > 0 && f.data.size() != std::stoul(token.substr(0, i))) return false;
    if (i >= token.size() || uint8_t(token[i]) != f.end) return false;
    return f.good == (token.find('!') == std::string::npos);
  }
  if (!f.header) return false;
  const size_t cut = token.find_first_of("/@%");
  if (token.substr(0, cut) != TypeName(f.type)) return false;
  for (i = cut; i < token.size();) {
    const size_t next = token.find_first_of("/@%", i + 1);
    const std::string part = token.substr(i + 1, next - i - 1);
    const char kind = token[i];
    if (kind == '/' && part != (f.hex ? "hex" : f.crc32 ? "bin32" : "bin16")) return false;
    if (kind == '@' && std::to_string(f.pos) != part) return false;
    if (kind == '%' && Zp(f.zp) != part) return false;
    i = next;
  }
  return true;
}

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// ---------------------------------------------------------------- the runner

class Runner {
 public:
  Runner(const Case& c, bool send) : c_(c), send_(send), t_(pty_.slave_path()) {}

  void Run() {
    const Setup& s = c_.setup;
    if (s.out_size) t_.port().SetOutSize(s.out_size);
    ASSERT_TRUE(t_.Open());
    if (s.finish_wait) t_.proto().SetFinishWait(s.finish_wait);
    if (send_) {
      for (const Source& f : s.files) {
        WriteFile(src_.file(f.name), f.bytes);
        if (f.mtime) SetMtime(src_.file(f.name), f.mtime);
        if (f.length) {
          ASSERT_EQ(0, truncate(src_.file(f.name).c_str(), f.length));
        }
      }
      t_.proto().SetFileMask(src_.file(s.mask.empty() ? s.files.at(0).name : s.mask));
      t_.proto().BeginTransmit();
    } else {
      t_.proto().SetDestinationDirectory(dst_.path());
      if (s.honor_directory) t_.proto().SetHonorDirectory(true);
      if (s.accept) {
        const Renaming r = *s.accept;
        t_.proto().OnProtocolAccept = [this, r](TLinkCustomProtocol*, bool& ok, std::string& name) {
          EXPECT_EQ(dst_.file(r.offered), name);
          ok = r.ok;
          name = dst_.file(r.as);
        };
      }
      t_.proto().BeginReceive();
    }
    // The dialogue on a thread while this one serves messages, until it is
    // over and the run has finished.
    std::atomic<bool> done{false};
    std::thread peer([&] {
      for (const Entry& e : c_.dialogue)
        if (!AfterTheRun(e.what) && !Perform(e)) break;
      done = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return done.load() && t_.finished; }, 90000));
    peer.join();
    for (const Entry& e : c_.dialogue)
      if (AfterTheRun(e.what)) Check(e);
  }

 private:
  // The engine's next frame; the data it sends of a file is put together.
  std::optional<Frame> Next(int ms = 10000) {
    std::optional<Frame> f = r_.Next(pty_.master(), ms);
    if (!f) return f;
    if (f->header) {
      offering_ = f->type == ZFILE;
      in_data_ = f->type == ZDATA;
      pos_ = f->pos;
    } else if (offering_) {
      file_ = Text(f->data).c_str();
      offering_ = false;
    } else if (in_data_) {
      Bytes& whole = sent_[file_];
      if (whole.size() < pos_ + f->data.size()) whole.resize(pos_ + f->data.size());
      std::copy(f->data.begin(), f->data.end(), whole.begin() + pos_);
      pos_ += uint32_t(f->data.size());
    }
    return f;
  }

  // One frame that must match token.
  bool Expect(const std::string& token, std::optional<Frame>& f) {
    if (!f) {
      ADD_FAILURE() << "nothing on the line where " << token << " was due";
      return false;
    }
    if (!Matches(token, *f)) {
      ADD_FAILURE() << "expected " << token << ", the engine sent " << Describe(*f);
      return false;
    }
    return true;
  }

  bool ExpectSubpacket(std::optional<Frame>& f) {
    if (f && !f->header) return true;
    ADD_FAILURE() << "expected a subpacket, the engine sent "
                  << (f ? Describe(*f) : std::string("nothing"));
    return false;
  }

  bool Perform(const Entry& e) {
    switch (e.what) {
      case Do::Peer:
        for (const Bytes& b : e.pieces) EXPECT_TRUE(pty_.Write(b));
        return true;
      case Do::Engine: {
        std::istringstream tokens(e.text);
        for (std::string token; tokens >> token;) {
          std::optional<Frame> f = Next();
          if (!Expect(token, f)) return false;
        }
        return true;
      }
      case Do::Answer: {
        std::optional<Frame> f;
        do f = Next();
        while (f && f->header && f->type == ZRINIT);
        if (!Expect(e.text, f)) return false;
        if (e.check) e.check(*f);
        return true;
      }
      case Do::Until:
        for (;;) {
          std::optional<Frame> f = Next();
          if (!f) return Expect(e.text, f);
          if (Matches(e.text, *f)) return true;
        }
      case Do::Info:
      case Do::Name: {
        std::optional<Frame> f = Next();
        if (!ExpectSubpacket(f)) return false;
        if (e.what == Do::Name) {
          EXPECT_EQ(e.text, Text(f->data).c_str());
        } else {
          EXPECT_EQ(ZCRCW, f->end);
          EXPECT_EQ(e.text, Text(f->data));
        }
        return true;
      }
      case Do::Text:
        if (r_.WaitText(pty_.master(), e.text, 10000)) return true;
        ADD_FAILURE() << "no " << testing::PrintToString(e.text) << " on the line";
        return false;
      case Do::Quiet:
        if (std::optional<Frame> f = Next(int(e.number)))
          ADD_FAILURE() << "the engine sent " << Describe(*f) << " where it had to wait";
        return true;
      case Do::ForgetLoose:
        r_.Loose().clear();
        return true;
      case Do::Loose: {
        std::string seen;
        for (uint8_t b : r_.Loose())
          if (b != 0x0D && b != 0x8A && b != 0x11) seen.push_back(char(b));
        EXPECT_EQ(e.text, seen);
        return true;
      }
      default:
        return true;
    }
  }

  void Check(const Entry& e) {
    switch (e.what) {
      case Do::Code:
        EXPECT_EQ(e.number, t_.final_code);
        break;
      case Do::Errors:
        EXPECT_EQ(e.list, t_.errors);
        break;
      case Do::Logs:
        EXPECT_EQ(e.list, std::vector<int>(t_.logs.begin(), t_.logs.end()));
        break;
      case Do::LastLog:
        ASSERT_FALSE(t_.logs.empty());
        EXPECT_EQ(e.number, t_.logs.back());
        break;
      case Do::File:
        EXPECT_TRUE(e.pieces.at(0) == ReadFile(dst_.file(e.text))) << e.text;
        break;
      case Do::NoFile:
        EXPECT_FALSE(FileExists(dst_.file(e.text))) << e.text;
        break;
      case Do::NoFileHere:
        EXPECT_FALSE(FileExists(e.text)) << e.text;
        break;
      case Do::Mtime:
        EXPECT_EQ(e.number, Mtime(dst_.file(e.text))) << e.text;
        break;
      case Do::Sent:
        for (const Source& f : c_.setup.files)
          if (f.name == e.text) {
            EXPECT_TRUE(f.bytes == sent_[e.text]) << e.text;
          }
        break;
      default:
        break;
    }
  }

  const Case& c_;
  const bool send_;
  PtyPair pty_;
  Transfer t_;
  FrameReader r_;
  testsupport::TempDir src_, dst_;
  // What the engine sent of each file, by position.
  std::map<std::string, Bytes> sent_;
  std::string file_;
  bool offering_ = false, in_data_ = false;
  uint32_t pos_ = 0;
};

std::string ParamName(const testing::TestParamInfo<Case>& info) {
  std::string n;
  for (char c : info.param.name) n += std::isalnum(uint8_t(c)) ? c : '_';
  return n;
}

// ---------------------------------------------------------------- the sender

const std::vector<Case>& SenderCases() {
  static const Bytes k3000 = RandomBytes(3000, 1), k10000 = RandomBytes(10000, 2),
                     k10 = RandomBytes(10, 3);
  static const std::vector<Case> cases = {
      {"three thousand bytes streamed as the peer asks",
       {.files = {{"data.bin", k3000, 1600000000}}},
       Join({engine_text("rz\r"), engine_sends("ZRQINIT/hex"), peer(zrinit(0)),
             engine_sends("ZFILE/bin32"),
             engine_info(std::string("data.bin\0" "3000 ", 14) + OctalText12(1600000000) + '\0'),
             peer(hex(ZRPOS, 0)), engine_sends("ZDATA@0 1024i 1024i 952h ZEOF@3000"),
             sender_finish(), engine_text("OO"), expect_code(0), expect_sent("data.bin")})},

      {"windows and smaller blocks after ZRPOS", {.files = {{"data.bin", k10000}}},
       Join({handshake(2048), engine_sends("ZFILE k"), peer(hex(ZRPOS, 0)),
             engine_sends("ZDATA@0 1024i 1024k"),
             engine_quiet(400),  // the acknowledgement of a full window is waited for
             peer(hex(ZRPOS, 1024)), engine_sends("ZDATA@1024 512i 512i 512i 512k"),
             peer(hex(ZACK, 3072)), engine_sends("ZDATA@3072 1024i 1024k"),
             peer(hex(ZACK, 5120)), engine_sends("ZDATA@5120 1024i 1024k"),
             peer(hex(ZACK, 7168)), engine_sends("ZDATA@7168 1024i 1024k"),
             peer(hex(ZACK, 9216)), engine_sends("ZDATA@9216 784h ZEOF@10000"),
             sender_finish(2048), expect_code(0), expect_sent("data.bin")})},

      {"positions beyond the file are clamped", {.files = {{"a.bin", RandomBytes(3000, 6)}}},
       Join({handshake(), engine_sends("ZFILE k"), peer(hex(ZRPOS, 999999)),
             engine_sends("ZDATA@3000 0h ZEOF@3000"), sender_finish(), expect_code(0)})},

      {"closing exchange answered", {.files = {{"a.bin", k10}}, .finish_wait = 18},
       Join({handshake(), engine_sends("ZFILE k"), peer(hex(ZRPOS, 0)), engine_sends_until("ZEOF"),
             sender_finish(), engine_text("OO"), expect_code(0), expect_sent("a.bin")})},

      // A receiver that took the file and stays silent at the end still makes
      // a good run.
      {"closing exchange not answered", {.files = {{"a.bin", k10}}, .finish_wait = 18},
       Join({handshake(), engine_sends("ZFILE k"), peer(hex(ZRPOS, 0)), engine_sends_until("ZEOF"),
             peer(zrinit(0)), engine_sends("ZFIN"), expect_code(0), expect_sent("a.bin")})},

      {"a skipped file and the next one",
       {.files = {{"a.bin", RandomBytes(100, 4)}, {"b.bin", RandomBytes(200, 5)}},
        .mask = "*.bin"},
       Join({handshake(), engine_sends("ZFILE"), engine_offers("a.bin"), peer(hex(ZSKIP, 0)),
             engine_sends("ZFILE"), engine_offers("b.bin"), peer(hex(ZRPOS, 0)),
             engine_sends_until("ZEOF"), sender_finish(), expect_code(0), expect_sent("b.bin"),
             expect_logs({lfTransmitStart, lfTransmitSkip, lfTransmitStart, lfTransmitOk})})},

      // A cancel before any file is taken is a cancel, not "no matching files".
      {"the peer cancels during the handshake", {.files = {{"a.bin", {1}}}},
       Join({engine_sends("ZRQINIT"), peer(Bytes(8, 0x18)), expect_code(ecCancelRequested)})},

      {"no file matches: the handshake and the closing exchange, then an error",
       {.mask = "*.none"},
       Join({handshake(), engine_sends("ZFIN"), peer(hex(ZFIN, 0)),
             expect_code(ecNoMatchingFiles)})},

      // An output buffer that cannot take the worst escaped block and a header:
      // nothing goes on the line.
      {"an output buffer of 2000 bytes is refused", {.files = {{"a.bin", {1}}}, .out_size = 2000},
       Join({engine_quiet(300), expect_code(ecBufferTooSmall)})},
      {"an output buffer a byte short is refused",
       {.files = {{"a.bin", {1}}}, .out_size = uint16_t(RequiredOutputBuffer(1024) - 1)},
       Join({engine_quiet(300), expect_code(ecBufferTooSmall)})},

      // Positions of 32 bits cannot carry it: the receiver gets the cancel
      // sequence.
      {"a file beyond 4 GiB is refused with an error",
       {.files = {{"huge.bin", {}, 0, 0x100000001ll}}},
       Join({handshake(), engine_sends("CAN"), expect_code(ecFileTooLarge),
             expect_errors({ecFileTooLarge})})},
  };
  return cases;
}

class ZmodemSender : public testing::TestWithParam<Case> {};

TEST_P(ZmodemSender, Dialogue) { Runner(GetParam(), true).Run(); }

INSTANTIATE_TEST_SUITE_P(Script, ZmodemSender, testing::ValuesIn(SenderCases()), ParamName);

// ---------------------------------------------------------------- the receiver

// A name offered by the peer and where it is stored (empty: refused with ZSKIP).
Case NameCase(const std::string& title, const std::string& sent, bool honor,
              const std::string& stored) {
  static const Bytes k100 = RandomBytes(100, 9);
  Dialogue outcome = Join({expect_code(0), expect_no_file("../x.bin"), expect_no_file("../a.txt")});
  if (stored.empty())
    return {title, {.honor_directory = honor},
            Join({offer(Info(sent, 100)), engine_answers("ZSKIP"), end_refused(), outcome})};
  return {title, {.honor_directory = honor},
          Join({offer(Info(sent, 100)), engine_answers("ZRPOS"), send_file(k100, 0),
                end_session(), outcome, expect_file(stored, k100)})};
}

// The free space the receiver reports: saturated, not the low 32 bits; the
// disk may move a little meanwhile.
void FreeSpaceReported(const Frame& f) {
  struct statvfs vs {};
  ASSERT_EQ(0, statvfs(".", &vs));
  const uint64_t free_now = uint64_t(vs.f_bavail) * vs.f_frsize;
  if (free_now > 0xFFFFFFFFull)
    EXPECT_EQ(0xFFFFFFFFu, f.pos);
  else
    EXPECT_NEAR(double(free_now), double(f.pos), 64.0 * 1024 * 1024);
}

const std::vector<Case>& ReceiverCases() {
  static const Bytes k2500 = RandomBytes(2500, 7), k300 = RandomBytes(300, 10),
                     k2048 = RandomBytes(2048, 11);
  static const uint8_t kOwnFlags[4] = {0, 0, 0, kReceiverFlags};
  static const std::vector<Case> cases = {
      {"resynchronises on wrong positions and bad blocks",
       {},
       Join({offer(Info("data.bin", k2500.size())), engine_answers("ZRPOS@0"),
             peer(bin(ZEOF, 0)),  // dropped: it follows the receiver's ZRPOS
             // A ZDATA at a position the receiver does not have.
             peer(bin(ZDATA, 100)), engine_sends("ZRPOS@0"),
             // A block longer than the block size.
             peer(bin(ZDATA, 0)), peer(data32(RandomBytes(1025, 8), ZCRCG)),
             engine_sends("ZRPOS@0"),
             // A good first block, then one with a bad check.
             peer(bin(ZDATA, 0)), peer(data32(slice(k2500, 0, 1024), ZCRCG)),
             peer(broken32(slice(k2500, 1024, 2048), ZCRCG)), engine_sends("ZRPOS@1024"),
             send_file(k2500, 1024), end_session(), expect_code(0), expect_file("data.bin", k2500),
             expect_mtime("data.bin", 014723456701)})},

      // Names from the peer stay in the destination.
      NameCase("parent folders are dropped", "../../x.bin", false, "x.bin"),
      NameCase("folders of both kinds are dropped", "dir\\sub/a.txt", false, "a.txt"),
      NameCase("folders are kept when honoured", "sub/dir/a.txt", true, "sub/dir/a.txt"),
      NameCase("a root stays inside", "/etc/a.txt", true, "etc/a.txt"),
      NameCase("a parent folder is refused when honoured", "../a.txt", true, ""),
      NameCase("a folder name is refused", "dir/", false, ""),
      NameCase("the parent name is refused", "..", false, ""),

      {"an over-long name is an error",
       {},
       Join({offer(Info(std::string(300, 'n'), 10)), engine_answers("CAN"),
             expect_code(ecNameTooLong)})},

      {"the accept event renames",
       {.accept = Renaming{"offered.bin", "renamed.bin", true}},
       Join({offer(Info("offered.bin", k300.size())), engine_answers("ZRPOS"),
             send_file(k300, 0), end_session(), expect_code(0), expect_no_file("offered.bin"),
             expect_file("renamed.bin", k300), expect_last_log(lfReceiveOk)})},
      {"the accept event refuses",
       {.accept = Renaming{"offered.bin", "renamed.bin", false}},
       Join({offer(Info("offered.bin", k300.size())), engine_answers("ZSKIP"), end_refused(),
             expect_code(0), expect_no_file("offered.bin"), expect_no_file("renamed.bin"),
             expect_last_log(lfReceiveSkip)})},

      {"free space, commands and the attention",
       {},
       Join({engine_sends("ZRINIT%" + Zp(kOwnFlags)), peer(hex(ZFREECNT, 0)),
             engine_answers("ZACK", FreeSpaceReported),
             // Commands are refused, never run.
             peer(hex(ZCOMMAND, 0)), peer(data16(raw(std::string("touch x\0", 8)), ZCRCW)),
             engine_answers("ZNAK"),
             // A long attention first, then a short one: only "AT" is kept.
             peer(hex(ZSINIT, 0)), peer(data16(Bytes(40, 'X'), ZCRCW)), engine_answers("ZACK"),
             peer(hex(ZSINIT, 0)), peer(data16(raw(std::string("AT\0", 3)), ZCRCW)),
             engine_answers("ZACK"), file_frames(Info("data.bin", k2048.size())),
             engine_answers("ZRPOS"),
             // What comes between the two ZRPOS headers is the attention.
             forget_loose(), peer(bin(ZDATA, 0)), peer(broken32(slice(k2048, 0, 1024), ZCRCG)),
             engine_answers("ZRPOS"), loose_bytes("AT"),
             send_file(k2048, 0), end_session(), expect_code(0), expect_no_file_here("x"),
             expect_file("data.bin", k2048)})},
  };
  return cases;
}

class ZmodemReceiver : public testing::TestWithParam<Case> {};

TEST_P(ZmodemReceiver, Dialogue) { Runner(GetParam(), false).Run(); }

INSTANTIATE_TEST_SUITE_P(Script, ZmodemReceiver, testing::ValuesIn(ReceiverCases()), ParamName);

}  // namespace
