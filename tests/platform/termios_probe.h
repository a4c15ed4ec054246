#pragma once
// Reads a tty's settings straight from the kernel (TCGETS2), apart from the
// device API under test, and changes its speed behind that API's back.
#include <cstdint>

namespace testsupport {

struct ProbedTermios {
  uint32_t ispeed = 0, ospeed = 0;
  int data_bits = 0;
  bool parenb = false, parodd = false, cmspar = false, cstopb = false, crtscts = false;
  bool inpck = false, ixon = false, ixoff = false, icanon = false, echo = false, opost = false;
  uint8_t vstart = 0, vstop = 0;
};

bool probe_termios(int fd, ProbedTermios* out);
bool set_termios_speed(int fd, uint32_t speed);

}  // namespace testsupport
