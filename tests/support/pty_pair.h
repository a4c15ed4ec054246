#pragma once
// Pseudo-terminal pairs for tests that run serial code on a real line: the
// code under test opens the slave, the test drives the master as the far end.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

inline void SetRaw(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return;
  cfmakeraw(&t);
  tcsetattr(fd, TCSANOW, &t);
}

// Writes all n bytes to a non-blocking descriptor, waiting for room; false on
// an error or after timeout_ms without progress.
inline bool WriteAll(int fd, const void* data, size_t n, int timeout_ms) {
  auto* p = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < n) {
    ssize_t k = ::write(fd, p + done, n - done);
    if (k > 0) {
      done += size_t(k);
      continue;
    }
    if (k < 0 && errno != EAGAIN && errno != EINTR) return false;
    pollfd pf{fd, POLLOUT, 0};
    if (::poll(&pf, 1, timeout_ms) <= 0) return false;
  }
  return true;
}

// An openpty pair, raw on both sides, the master non-blocking unless a peer
// program is to run on it; neither descriptor is inherited by children.
class PtyPair {
 public:
  explicit PtyPair(bool nonblocking_master = true) {
    char name[256];
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
      throw std::runtime_error("openpty failed");
    slave_path_ = name;
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    SetRaw(master_);
    SetRaw(slave_);
    if (nonblocking_master) fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~PtyPair() { CloseMaster(); }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  int master() const { return master_; }
  int slave() const { return slave_; }
  const std::string& slave_path() const { return slave_path_; }

  // The far end goes away (the device layer sees a hang-up).
  void CloseMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
    if (slave_ >= 0) ::close(slave_);
    slave_ = -1;
  }

  // Writes everything, waiting for room; false after timeout_ms without progress.
  bool Write(const void* data, size_t n, int timeout_ms = 20000) {
    return WriteAll(master_, data, n, timeout_ms);
  }
  bool Write(const std::string& s) { return Write(s.data(), s.size()); }
  bool Write(const std::vector<uint8_t>& b, int timeout_ms = 20000) {
    return Write(b.data(), b.size(), timeout_ms);
  }

  // Reads exactly n bytes unless timeout_ms pass without any byte arriving.
  std::vector<uint8_t> Read(size_t n, int timeout_ms = 20000) {
    std::vector<uint8_t> out;
    out.reserve(n);
    uint8_t buf[65536];
    while (out.size() < n) {
      ssize_t k = ::read(master_, buf, std::min(sizeof buf, n - out.size()));
      if (k > 0) {
        out.insert(out.end(), buf, buf + k);
        continue;
      }
      if (k < 0 && errno != EAGAIN && errno != EINTR) break;
      pollfd pf{master_, POLLIN, 0};
      if (::poll(&pf, 1, timeout_ms) <= 0) break;
    }
    return out;
  }

  // Bytes the far end could read right now.
  int Pending() const {
    int n = 0;
    if (ioctl(master_, FIONREAD, &n) != 0) return -1;
    return n;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slave_path_;
};

// A pair whose slave is the serial port COM<number> (TALVERO_COM<number>)
// while it lives.
class PtyPeer : public PtyPair {
 public:
  explicit PtyPeer(int com_number) : number_(com_number) {
    setenv(env_name().c_str(), slave_path().c_str(), 1);
  }
  ~PtyPeer() { unsetenv(env_name().c_str()); }

  int number() const { return number_; }

 private:
  std::string env_name() const { return "TALVERO_COM" + std::to_string(number_); }
  int number_;
};

// A thread that keeps writing chunk to the master side until destroyed. With
// ready given, a chunk goes only while ready(bytes sent so far) holds.
class PtyFlood {
 public:
  explicit PtyFlood(const PtyPair& pty, std::string chunk,
                    std::function<bool(size_t sent)> ready = {})
      : pty_(pty), chunk_(std::move(chunk)), ready_(std::move(ready)) {
    thread_ = std::thread([this] { Run(); });
  }
  ~PtyFlood() {
    stop_ = true;
    thread_.join();
  }
  PtyFlood(const PtyFlood&) = delete;
  PtyFlood& operator=(const PtyFlood&) = delete;

 private:
  void Run() {
    size_t sent = 0;
    while (!stop_) {
      if (ready_ && !ready_(sent)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      ssize_t k = ::write(pty_.master(), chunk_.data(), chunk_.size());
      if (k > 0) {
        sent += size_t(k);
      } else {
        pollfd pf{pty_.master(), POLLOUT, 0};
        ::poll(&pf, 1, 20);
      }
    }
  }
  const PtyPair& pty_;
  std::string chunk_;
  std::function<bool(size_t)> ready_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

inline double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

}  // namespace testsupport
