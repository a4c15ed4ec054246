#pragma once
// A pseudo-terminal pair for the port engine's tests: the slave side is mapped
// to a COM number (TALVERO_COM<n>), the test drives the master side as the peer.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace porttest {

class PtyPeer {
 public:
  // Maps COM<number> to a fresh pty's slave.
  explicit PtyPeer(int com_number) : number_(com_number) {
    char name[256];
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
      throw std::runtime_error("openpty failed");
    path_ = name;
    termios t{};
    tcgetattr(master_, &t);
    cfmakeraw(&t);
    tcsetattr(master_, TCSANOW, &t);
    tcgetattr(slave_, &t);
    cfmakeraw(&t);
    tcsetattr(slave_, TCSANOW, &t);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    setenv(env_name().c_str(), path_.c_str(), 1);
  }
  ~PtyPeer() {
    unsetenv(env_name().c_str());
    CloseMaster();
    if (slave_ >= 0) ::close(slave_);
  }
  PtyPeer(const PtyPeer&) = delete;
  PtyPeer& operator=(const PtyPeer&) = delete;

  int number() const { return number_; }
  const std::string& path() const { return path_; }
  int master() const { return master_; }

  // The peer goes away (the device layer sees a hang-up).
  void CloseMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
    if (slave_ >= 0) ::close(slave_);
    slave_ = -1;
  }

  // Writes everything, waiting for room; false after timeout_ms without progress.
  bool Write(const void* data, size_t n, int timeout_ms = 20000) {
    auto* p = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < n) {
      ssize_t k = ::write(master_, p + done, n - done);
      if (k > 0) {
        done += size_t(k);
        continue;
      }
      if (k < 0 && errno != EAGAIN && errno != EINTR) return false;
      pollfd pf{master_, POLLOUT, 0};
      if (::poll(&pf, 1, timeout_ms) <= 0) return false;
    }
    return true;
  }
  bool Write(const std::string& s) { return Write(s.data(), s.size()); }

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

  // Bytes the peer could read right now.
  int Pending() const {
    int n = 0;
    if (ioctl(master_, FIONREAD, &n) != 0) return -1;
    return n;
  }

 private:
  std::string env_name() const { return "TALVERO_COM" + std::to_string(number_); }
  int number_;
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

inline std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

// 64-bit FNV-1a, enough to compare streams.
inline uint64_t Hash(const uint8_t* p, size_t n, uint64_t h = 1469598103934665603ull) {
  for (size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 1099511628211ull;
  }
  return h;
}

inline double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

}  // namespace porttest
