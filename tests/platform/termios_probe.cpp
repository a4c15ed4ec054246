#include "tests/platform/termios_probe.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace testsupport {

bool probe_termios(int fd, ProbedTermios* out) {
  termios2 t{};
  if (::ioctl(fd, TCGETS2, &t) < 0) return false;
  out->ispeed = t.c_ispeed;
  out->ospeed = t.c_ospeed;
  switch (t.c_cflag & CSIZE) {
    case CS5: out->data_bits = 5; break;
    case CS6: out->data_bits = 6; break;
    case CS7: out->data_bits = 7; break;
    default: out->data_bits = 8; break;
  }
  out->parenb = t.c_cflag & PARENB;
  out->parodd = t.c_cflag & PARODD;
  out->cmspar = t.c_cflag & CMSPAR;
  out->cstopb = t.c_cflag & CSTOPB;
  out->crtscts = t.c_cflag & CRTSCTS;
  out->inpck = t.c_iflag & INPCK;
  out->ixon = t.c_iflag & IXON;
  out->ixoff = t.c_iflag & IXOFF;
  out->icanon = t.c_lflag & ICANON;
  out->echo = t.c_lflag & ECHO;
  out->opost = t.c_oflag & OPOST;
  out->vstart = t.c_cc[VSTART];
  out->vstop = t.c_cc[VSTOP];
  return true;
}

bool set_termios_speed(int fd, uint32_t speed) {
  termios2 t{};
  if (::ioctl(fd, TCGETS2, &t) < 0) return false;
  t.c_cflag &= ~tcflag_t(CBAUD | CIBAUD);
  t.c_cflag |= BOTHER;
  t.c_ispeed = t.c_ospeed = speed;
  return ::ioctl(fd, TCSETS2, &t) == 0;
}

}  // namespace testsupport
