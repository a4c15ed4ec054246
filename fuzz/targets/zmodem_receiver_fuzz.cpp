// The ZModem receiver's state machine against a scripted peer. The input is a
// script: its first byte sets the run up (bit 0 8K buffers, bit 1 sub-folders
// from the names, bits 2-3 the file option), then each step is one of
//   0 a hexadecimal header: type, four header bytes
//   1 a binary header: type (bit 7 CRC-32), four header bytes
//   2 a data subpacket: end letter and CRC-32 (bits 0-2), length (next byte,
//     plus bits 3-4 times 256), then up to that many data bytes
//   3 raw bytes: a count (below 64), then the bytes
//   4 the time-out trigger fires
//   5 the output-drained trigger fires, or (odd next byte) a cancel
// The frames are built with good checks, so the machine gets past its
// framing; the raw step damages them. The bytes reach the machine through a
// dispatcher of the port engine whose device is the script, and the handler is
// called the way the dispatcher calls it. Holds for any script: the machine
// stays in its states; everything it sends parses as headers with good checks
// of the types a receiver sends; nothing is written outside its folder and no
// link is made inside it; it never writes more file data than the peer sent;
// and a cancel ends the run, with the file closed.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <system_error>

#include "fuzz/targets/fuzz_targets.h"
#include "ports/link_user.h"
#include "zmodem/link_zmodem.h"

namespace fuzz {
namespace {

using namespace zmodem;

// A dispatcher whose device is the script: what the peer sends waits here until
// the dispatcher reads it; what the machine writes is kept.
class ScriptedLine : public ports::TLinkBaseDispatcher {
 public:
  ScriptedLine() : TLinkBaseDispatcher(nullptr) {}
  ~ScriptedLine() override { ShutDown(); }

  void Peer(const std::string& bytes) { pending_.insert(pending_.end(), bytes.begin(), bytes.end()); }
  const std::string& Sent() const { return sent_; }

  int EscapeFunction(int) override { return 0; }
  int FlushDevice(int what) override {
    if (what == 1) pending_.clear();
    return 0;
  }
  int32_t ReadDeviceErrors(ports::TComStat& stat) override {
    stat.InQueue = uint32_t(pending_.size());
    stat.OutQueue = 0;
    return 0;
  }
  int ReadFailed(int) override { return 0; }
  int GetDeviceState(ports::TDeviceState& state) override {
    state.baud_rate = 115200;
    state.byte_size = 8;
    return 0;
  }
  int ReadDevice(uint8_t* buf, uint32_t count) override {
    const uint32_t n = std::min<uint32_t>(count, uint32_t(pending_.size()));
    for (uint32_t i = 0; i < n; ++i) {
      buf[i] = pending_.front();
      pending_.pop_front();
    }
    return int(n);
  }
  int SetDeviceState(const ports::TDeviceState&) override { return 0; }
  int WriteDevice(const uint8_t* bytes, uint32_t count) override {
    sent_.append(reinterpret_cast<const char*>(bytes), count);
    return int(count);
  }
  bool ReadEventMask(uint32_t& mask) override {
    mask = 0;
    return true;
  }
  bool SetupDevice(uint32_t, uint32_t) override { return true; }
  void LaunchDispatcher() override {}
  void HaltDispatcher() override {}
  uint32_t OutputQueued() override { return 0; }
  uint32_t InputQueued() override { return uint32_t(pending_.size()); }
  intptr_t OpenDeviceHandle(const std::string&, uint32_t, uint32_t) override {
    SetDeviceHandle(1);
    return 1;
  }
  int CloseDeviceHandle() override {
    SetDeviceHandle(-1);
    return 0;
  }
  int ServiceDevice() override { return 0; }

  // One pass as the dispatcher thread makes it: refill, then the data and
  // status triggers (the clock's timers are left out: the script fires them).
  void Pass() {
    FillDispatchBuffer();
    while (ScanDataTriggers() || ScanStatusTriggers()) {
    }
  }

 private:
  std::deque<uint8_t> pending_;
  std::string sent_;
};

// A folder of its own with the destination and, beside it, a file that must
// stay as it is.
class Sandbox {
 public:
  Sandbox() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zmrecv-XXXXXX").string();
    FUZZ_CHECK(::mkdtemp(tmpl.data()) != nullptr);
    root_ = tmpl;
    std::filesystem::create_directory(root_ / "dest");
    std::filesystem::create_directory(root_ / "outside");
    FILE* f = std::fopen((root_ / "outside" / "keep").c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    std::fputs("keep", f);
    std::fclose(f);
    // Names that climb out land here.
    std::filesystem::create_symlink(root_ / "outside", root_ / "dest" / "link");
  }
  ~Sandbox() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  std::string Dest() const { return (root_ / "dest").string(); }

  // Only the fixture outside; inside, regular files and folders besides the
  // fixture link; the bytes of the files inside.
  uint64_t Check() const {
    uint64_t inside = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root_)) {
      const std::filesystem::path rel = std::filesystem::relative(e.path(), root_);
      const std::string top = rel.begin()->string();
      FUZZ_CHECK(top == "dest" || top == "outside");
      if (top == "outside") continue;
      if (rel == std::filesystem::path("dest") / "link") {
        FUZZ_CHECK(e.is_symlink());
        continue;
      }
      FUZZ_CHECK(!e.is_symlink());
      FUZZ_CHECK(e.is_regular_file() || e.is_directory());
      if (e.is_regular_file()) inside += e.file_size();
    }
    size_t outside = 0;
    for (const auto& e : std::filesystem::directory_iterator(root_ / "outside")) outside += e.exists() ? 1 : 0;
    FUZZ_CHECK(outside == 1);
    FUZZ_CHECK(std::filesystem::file_size(root_ / "outside" / "keep") == 4);
    return inside;
  }

 private:
  std::filesystem::path root_;
};

bool AcceptAny(TProtocolData&, std::string&) { return true; }

bool receiver_state(uint8_t s) { return s >= rzRqstFile && s <= rzDone; }

// The types a receiver never sends.
bool sender_only(uint8_t type) {
  return type == ZRQINIT || type == ZSINIT || type == ZFILE || type == ZDATA || type == ZEOF;
}

// Every header in what the machine sent has a good check and a receiver's type.
void check_sent(const std::string& sent) {
  TProtocolData d;
  FUZZ_CHECK(InitZmodemData(d) == 0);
  const ExactBytes out(reinterpret_cast<const uint8_t*>(sent.data()), sent.size());
  size_t at = 0;
  while (at < out.size()) {
    const size_t used = ReadHeader(d, out.data() + at, out.size() - at);
    FUZZ_CHECK(used > 0);
    at += used;
    FUZZ_CHECK(d.ProtocolStatus != psBlockCheckError);
    if (d.HeaderPhase == hpComplete) {
      FUZZ_CHECK(!sender_only(d.RxHeader[0]) && d.RxHeader[0] <= ZSTDERR);
      d.HeaderPhase = hpWaitPad;
      d.ProtocolStatus = psOK;
    } else if (d.ProtocolStatus == psCancelRequested) {
      // The cancel sequence: the reader starts again after it.
      ResetZmodemCodec(d);
      d.ProtocolStatus = psOK;
      d.HeaderPhase = hpWaitPad;
    }
  }
}

// The peer's frames.
std::string header(uint8_t type, const uint8_t b[4], bool hex, bool crc32) {
  TProtocolData d;
  InitZmodemData(d);
  d.PeerCrc32 = crc32;
  d.UseCrc32 = crc32;
  SetTxPosition(d, uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
  uint8_t out[64];
  const uint32_t n = hex ? BuildHexHeader(d, type, out) : BuildBinaryHeader(d, type, out);
  return std::string(reinterpret_cast<const char*>(out), n);
}

std::string subpacket(const std::string& data, uint8_t end, bool crc32) {
  TProtocolData d;
  InitZmodemData(d);
  std::vector<uint8_t> out(WorstCaseSubpacket(uint32_t(data.size())));
  const uint32_t n = BuildSubpacket(d, reinterpret_cast<const uint8_t*>(data.data()),
                                    uint32_t(data.size()), end, crc32, out.data());
  return std::string(reinterpret_cast<const char*>(out.data()), n);
}

constexpr uint8_t kEnds[4] = {ZCRCE, ZCRCG, ZCRCQ, ZCRCW};
constexpr int kSteps = 400;  // script steps run; the rest is ignored

class Run {
 public:
  Run(uint8_t setup, const Sandbox& box) : d_(NewProtocolData(nullptr, 0)) {
    TProtocolData& d = *d_;
    FUZZ_CHECK(InitZmodemData(d) == 0);
    SetZmodem8K(d, (setup & 1) != 0);
    if (setup & 2) d.Flags |= apHonorDirectory;
    static const uint8_t options[4] = {zfoWriteNewer, zfoWriteClobber, zfoWriteAppend, zfoWriteProtect};
    d.FileOption = options[(setup >> 2) & 3];
    d.UpcaseFileNames = (setup & 0x10) == 0;
    d.DestinationDir = box.Dest();
    d.AcceptFile = AcceptAny;
    FUZZ_CHECK(line_.OpenSocketPort(8192, 8192) == 0);
    // The start of a run, as the protocol component makes it.
    d.ProtocolType = ptZmodem;
    d.HandlerProc = ZmodemReceiveHandler;
    d.RunGeneration.fetch_add(1);
    d.Running = true;
    d.Disp = &line_;
    d.DispatcherHandle = line_.Handle();
    line_.SetAvailThreshold(1);
    d.TimeoutTrigger = line_.CreateTimerTrigger();
    d.StatusTrigger = line_.CreateTimerTrigger();
    d.OutFreeTrigger = line_.CreateStatusTrigger(ports::stOutBuffFree);
    d.OutUsedTrigger = line_.CreateStatusTrigger(ports::stOutBuffUsed);
    d.CarrierTrigger = line_.CreateStatusTrigger(ports::stModem);
    FUZZ_CHECK(d.TimeoutTrigger > 0 && d.StatusTrigger > 0 && d.OutFreeTrigger > 0 &&
               d.OutUsedTrigger > 0);
    line_.SetUserPointer(&d, 1);
    PrepareZmodemReceive(d);
    FUZZ_CHECK(d.ErrorCode == 0);
    d.Disp = nullptr;
    Call(0, 0);
    line_.AttachProcHandler(ZmodemReceiveHandler);
  }
  ~Run() {
    // A run left open ends as the component ends it when it goes.
    if (d_->Running.load()) {
      d_->Disp = &line_;
      ForceProtocolFinish(*d_, psAbort, ecProtocolAborted, false);
      d_->Disp = nullptr;
    }
  }

  TProtocolData& d() { return *d_; }
  bool Running() const { return d_->Running.load(); }
  const std::string& Sent() const { return line_.Sent(); }

  void Peer(const std::string& bytes) {
    if (!Running()) return;
    line_.Peer(bytes);
    line_.Pass();
    Check();
  }
  void Timeout() {
    if (!Running()) return;
    Call(ports::WM_TRIGGER_TIMER, uint32_t(d_->TimeoutTrigger));
  }
  void Drained() {
    if (!Running()) return;
    Call(ports::WM_TRIGGER_STATUS, uint32_t(d_->OutUsedTrigger));
  }
  void Cancel() {
    if (!Running()) return;
    Call(WM_PROTOCOL_CANCEL, 0);
  }

 private:
  void Call(uint32_t msg, uint32_t wparam) {
    ZmodemReceiveHandler(msg, wparam, int32_t(uint32_t(line_.Handle()) << 16));
    line_.Pass();
    Check();
  }
  void Check() {
    FUZZ_CHECK(receiver_state(d_->ZState));
    FUZZ_CHECK(Running() || d_->ZState == rzDone);
    FUZZ_CHECK(Running() || !d_->FileOpen);
  }

  ScriptedLine line_;
  std::unique_ptr<TProtocolData> d_;
};

}  // namespace

void zmodem_receiver(const uint8_t* data, size_t size) {
  if (size < 1) return;
  Sandbox box;
  uint64_t peer_data = 0;
  {
    Run run(data[0], box);
    size_t i = 1;
    auto next = [&]() -> uint8_t { return i < size ? data[i++] : 0; };
    for (int step = 0; step < kSteps && i < size && run.Running(); ++step) {
      const uint8_t op = next() % 6;
      switch (op) {
        case 0:
        case 1: {
          const uint8_t t = next();
          uint8_t b[4] = {next(), next(), next(), next()};
          run.Peer(header(uint8_t((t & 0x7F) % 20), b, op == 0, op == 1 && (t & 0x80)));
          break;
        }
        case 2: {
          const uint8_t how = next();
          const size_t want = size_t(next()) + size_t((how >> 3) & 3) * 256;
          const size_t n = std::min(want, size - i);
          const std::string bytes(reinterpret_cast<const char*>(data + i), n);
          i += n;
          peer_data += n;
          run.Peer(subpacket(bytes, kEnds[how & 3], (how & 4) != 0));
          break;
        }
        case 3: {
          const size_t n = std::min<size_t>(next() % 64, size - i);
          peer_data += n;
          run.Peer(std::string(reinterpret_cast<const char*>(data + i), n));
          i += n;
          break;
        }
        case 4:
          run.Timeout();
          break;
        default:
          if (next() & 1)
            run.Cancel();
          else
            run.Drained();
          break;
      }
    }
    // A cancel ends any run: at once, or once its cancel sequence is out.
    run.Cancel();
    for (int k = 0; k < 3 && run.Running(); ++k) run.Drained();
    FUZZ_CHECK(!run.Running());
    FUZZ_CHECK(!run.d().FileOpen);
    check_sent(run.Sent());
  }
  // Append mode may add to a file of an earlier transfer in the same run, so
  // the bound is on what arrived in all.
  FUZZ_CHECK(box.Check() <= peer_data);
}

std::vector<std::string> zmodem_receiver_seeds() {
  // Script steps.
  auto hex = [](uint8_t type, uint32_t v) {
    std::string s = {char(0), char(type)};
    for (int k = 0; k < 4; ++k) s.push_back(char(v >> (8 * k)));
    return s;
  };
  auto bin32 = [](uint8_t type, uint32_t v) {
    std::string s = {char(1), char(type | 0x80)};
    for (int k = 0; k < 4; ++k) s.push_back(char(v >> (8 * k)));
    return s;
  };
  auto sub = [](const std::string& bytes, int end, bool crc32) {
    std::string s = {char(2), char(end | (crc32 ? 4 : 0) | int((bytes.size() >> 8) & 3) << 3),
                     char(bytes.size() & 0xFF)};
    return s + bytes;
  };
  auto raw = [](const std::string& bytes) { return std::string{char(3), char(bytes.size())} + bytes; };
  const std::string timeout(1, char(4));
  const std::string cancel = {char(5), char(1)};
  const int crce = 0, crcg = 1, crcw = 3;

  // A whole transfer of one file: offer, data, end of file, finish.
  auto transfer = [&](const std::string& name, const std::string& body) {
    const std::string info = name + std::string(1, '\0') + std::to_string(body.size()) + " 14723456701 100644";
    return hex(ZRQINIT, 0) + bin32(ZFILE, 0) + sub(info + std::string(1, '\0'), crcw, true) +
           bin32(ZDATA, 0) + sub(body, crce, true) + hex(ZEOF, uint32_t(body.size()));
  };
  const std::string finish = hex(ZFIN, 0) + raw("OO");
  const std::string body(300, 'x');
  return {
      std::string(1, '\0') + transfer("data.txt", body) + finish,
      std::string(1, '\x02') + transfer("sub/dir/f.bin", "abc") + transfer("two", "") + finish,
      // Names that must stay inside the folder.
      std::string(1, '\x12') + transfer("../escape", "no") + transfer("/abs/path", "no") +
          transfer("a\\..\\..\\b", "no") + transfer("link/into", "no") + finish,
      std::string(1, '\0') + transfer("..", "no") + transfer("", "no") + finish,
      // Append, twice the same name.
      std::string(1, '\x08') + transfer("twice", "12345") + transfer("twice", "678") + finish,
      // Data in several subpackets, a damaged one, and a wrong position.
      std::string(1, '\x01') + hex(ZRQINIT, 0) + bin32(ZFILE, 0) +
          sub("big" + std::string(1, '\0') + "3000", crcw, true) + bin32(ZDATA, 0) +
          sub(std::string(1024, 'a'), crcg, true) + raw("\x18hAAAA") + sub(std::string(1000, 'b'), crcg, false) +
          bin32(ZDATA, 5) + sub(std::string(1024, 'c'), crce, true) + timeout + finish,
      // A silent peer: time-outs until the run gives up.
      std::string(1, '\0') + timeout + timeout + timeout + timeout + timeout + timeout + timeout +
          timeout + timeout + timeout + timeout + timeout,
      // A cancel in the middle of the data; the cancel sequence from the peer.
      std::string(1, '\0') + hex(ZRQINIT, 0) + bin32(ZFILE, 0) + sub("c" + std::string(1, '\0') + "9", crcw, true) +
          bin32(ZDATA, 0) + sub("1234", crcg, true) + cancel,
      std::string(1, '\0') + hex(ZRQINIT, 0) + raw(std::string(8, '\x18') + std::string(8, '\x08')),
      // ZSINIT with an attention string, ZCOMMAND, ZFREECNT.
      std::string(1, '\0') + hex(ZSINIT, 0x40000000) + sub("attn", crcw, false) + hex(ZFREECNT, 0) +
          hex(ZCOMMAND, 0) + sub("rm -rf /", crcw, false) + finish,
  };
}

}  // namespace fuzz
