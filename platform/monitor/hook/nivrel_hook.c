/* The hook preloaded into monitored programs (LD_PRELOAD): wraps the open,
 * read, write, close and dup families, keeps the terminals the program opened
 * (and inherited 0-2 other than its controlling terminal), and reports their
 * traffic to the monitoring window: data of ports with a COM number as
 * records in the shared block, the rest as messages on the user's socket.
 * Every wrapper keeps the call's result and errno. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "platform/monitor/hook/nivrel_hook.h"
#include "platform/monitor/nivrel_channel.h"

#define MAX_TRACKED 4096
#define COM_UNKNOWN (-1)

struct tracked {
  int on;
  int com; /* COM_UNKNOWN until the window answered; 0: no number */
  dev_t rdev;
  char path[NIVREL_NAME_MAX];
};

static struct tracked fds[MAX_TRACKED];
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static int conn = -1;
static long last_try = -1000;
static int block_state; /* 0 not tried, 1 usable, -1 refused */
static struct nivrel_block block;
static struct nivrel_mutex block_mutex;
static unsigned long dropped;
static int disabled = 1;
static __thread int in_hook __attribute__((tls_model("initial-exec")));

typedef int (*open_fn)(const char*, int, ...);
typedef int (*openat_fn)(int, const char*, int, ...);
typedef int (*open2_fn)(const char*, int);
typedef int (*openat2_fn)(int, const char*, int);
typedef ssize_t (*read_fn)(int, void*, size_t);
typedef ssize_t (*read_chk_fn)(int, void*, size_t, size_t);
typedef ssize_t (*write_fn)(int, const void*, size_t);
typedef ssize_t (*iov_fn)(int, const struct iovec*, int);
typedef int (*close_fn)(int);
typedef int (*close_range_fn)(unsigned, unsigned, int);
typedef int (*dup_fn)(int);
typedef int (*dup2_fn)(int, int);
typedef int (*dup3_fn)(int, int, int);
typedef int (*fcntl_fn)(int, int, ...);

static struct {
  open_fn open, open64, creat_unused;
  openat_fn openat, openat64;
  open2_fn open_2, open64_2;
  openat2_fn openat_2, openat64_2;
  read_fn read;
  read_chk_fn read_chk;
  write_fn write;
  iov_fn readv, writev;
  close_fn close;
  close_range_fn close_range;
  dup_fn dup;
  dup2_fn dup2;
  dup3_fn dup3;
  fcntl_fn fcntl, fcntl64;
} real;

static void* next(const char* name) { return dlsym(RTLD_NEXT, name); }

static void resolve(void) {
  real.open = (open_fn)next("open");
  real.open64 = (open_fn)next("open64");
  real.openat = (openat_fn)next("openat");
  real.openat64 = (openat_fn)next("openat64");
  real.open_2 = (open2_fn)next("__open_2");
  real.open64_2 = (open2_fn)next("__open64_2");
  real.openat_2 = (openat2_fn)next("__openat_2");
  real.openat64_2 = (openat2_fn)next("__openat64_2");
  real.read = (read_fn)next("read");
  real.read_chk = (read_chk_fn)next("__read_chk");
  real.write = (write_fn)next("write");
  real.readv = (iov_fn)next("readv");
  real.writev = (iov_fn)next("writev");
  real.close = (close_fn)next("close");
  real.close_range = (close_range_fn)next("close_range");
  real.dup = (dup_fn)next("dup");
  real.dup2 = (dup2_fn)next("dup2");
  real.dup3 = (dup3_fn)next("dup3");
  real.fcntl = (fcntl_fn)next("fcntl");
  real.fcntl64 = (fcntl_fn)next("fcntl64");
}

static pthread_once_t resolved = PTHREAD_ONCE_INIT;
#define REAL(name) (pthread_once(&resolved, resolve), real.name)

void nivrel_hook_disable(void) { __atomic_store_n(&disabled, 1, __ATOMIC_RELEASE); }

static int is_tracked(int fd) {
  return fd >= 0 && fd < MAX_TRACKED && !__atomic_load_n(&disabled, __ATOMIC_RELAXED) &&
         __atomic_load_n(&fds[fd].on, __ATOMIC_ACQUIRE);
}

static long now_s(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (long)ts.tv_sec;
}

/* ---- the socket ---- */

static void disconnect(void) {
  if (conn >= 0) REAL(close)(conn);
  conn = -1;
  for (int i = 0; i < MAX_TRACKED; ++i)
    if (fds[i].on) fds[i].com = COM_UNKNOWN;
}

/* Sends one message and waits for its answer; -1 when the window is gone. */
static int32_t message(uint32_t kind, const void* data, uint32_t len) {
  if (conn < 0) return -1;
  struct nivrel_head h = {kind, len};
  struct iovec iov[2] = {{&h, sizeof h}, {(void*)data, len}};
  struct msghdr m;
  memset(&m, 0, sizeof m);
  m.msg_iov = iov;
  m.msg_iovlen = 2;
  size_t want = sizeof h + len;
  while (want > 0) {
    ssize_t r = sendmsg(conn, &m, MSG_NOSIGNAL);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      disconnect();
      return -1;
    }
    want -= (size_t)r;
    while (r > 0 && m.msg_iovlen > 0) {
      if ((size_t)r >= m.msg_iov[0].iov_len) {
        r -= (ssize_t)m.msg_iov[0].iov_len;
        m.msg_iov++;
        m.msg_iovlen--;
      } else {
        m.msg_iov[0].iov_base = (uint8_t*)m.msg_iov[0].iov_base + r;
        m.msg_iov[0].iov_len -= (size_t)r;
        r = 0;
      }
    }
  }
  int32_t answer = 0;
  uint8_t* p = (uint8_t*)&answer;
  size_t got = 0;
  while (got < sizeof answer) {
    ssize_t r = recv(conn, p + got, sizeof answer - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      disconnect();
      return -1;
    }
    got += (size_t)r;
  }
  return answer;
}

static void text_message(uint32_t kind, const char* text) {
  message(kind, text, (uint32_t)strlen(text) + 1);
}

/* The COM number the window gives a device path (kind 0). */
static void announce(int fd) {
  const int32_t com = message(NIVREL_OPEN, fds[fd].path, (uint32_t)strlen(fds[fd].path) + 1);
  if (conn < 0) return;
  for (int i = 0; i < MAX_TRACKED; ++i)
    if (fds[i].on && fds[i].rdev == fds[fd].rdev) fds[i].com = com > 0 ? com : 0;
}

/* The window closed the connection (it never sends unasked). */
static void check_connection(void) {
  if (conn < 0) return;
  struct pollfd p = {conn, POLLIN | POLLRDHUP, 0};
  if (poll(&p, 1, 0) > 0) disconnect();
}

/* Connects at most once a second; a new connection hears who we are and
 * which devices we hold. */
static void connect_window(void) {
  check_connection();
  if (conn >= 0) return;
  const long t = now_s();
  if (t - last_try < 1) return;
  last_try = t;
  char path[sizeof(((struct sockaddr_un*)0)->sun_path)];
  if (nivrel_socket_path(getuid(), path, sizeof path) != NIVREL_OK) return;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  struct sockaddr_un addr;
  memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  nivrel_copy_text(addr.sun_path, sizeof addr.sun_path, path);
  struct ucred cred;
  socklen_t len = sizeof cred;
  if (connect(fd, (struct sockaddr*)&addr, sizeof addr) != 0 ||
      getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
    REAL(close)(fd);
    return;
  }
  struct timeval tv = {3, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  conn = fd;
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  exe[n > 0 ? n : 0] = 0;
  char text[NIVREL_NAME_MAX];
  snprintf(text, 16, "%d ", (int)getpid());
  nivrel_copy_text(text + strlen(text), sizeof text - strlen(text), exe);
  text_message(NIVREL_PROCESS, text);
  for (int i = 0; i < MAX_TRACKED && conn >= 0; ++i)
    if (fds[i].on && fds[i].com == COM_UNKNOWN) announce(i);
}

/* ---- the shared block ---- */

static int open_block(void) {
  if (block_state == 0) {
    if (nivrel_mutex_open(&block_mutex) == NIVREL_OK && nivrel_block_open(&block, 1) == NIVREL_OK)
      block_state = 1;
    else {
      nivrel_mutex_close(&block_mutex);
      block_state = -1; /* not ours or open to others: the socket carries the data */
    }
  }
  return block_state == 1;
}

static void put_le32(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
}

/* One record; waits up to 200 ms for room, then drops it and says so. */
static void block_record(uint8_t tag, const uint8_t* data, uint32_t n) {
  const size_t need = 5 + (size_t)n;
  for (int waited = 0;; waited += 10) {
    if (nivrel_mutex_lock(&block_mutex, 200) == 0) {
      uint32_t used = nivrel_block_used(&block);
      if (used < 4 || used > block.size) used = 4;
      if (used + need <= block.size) {
        block.base[used] = tag;
        put_le32(block.base + used + 1, n);
        memcpy(block.base + used + 5, data, n);
        nivrel_block_set_used(&block, (uint32_t)(used + need));
        nivrel_mutex_unlock(&block_mutex);
        return;
      }
      nivrel_mutex_unlock(&block_mutex);
    }
    if (waited >= 200) break;
    struct timespec ts = {0, 10 * 1000000L};
    nanosleep(&ts, NULL);
  }
  dropped += n;
  char text[NIVREL_NAME_MAX];
  /* "监视缓冲区已满，丢弃" ... "字节" (GBK) */
  snprintf(text, sizeof text,
           "%d COM%d \xbc\xe0\xca\xd3\xbb\xba\xb3\xe5\xc7\xf8\xd2\xd1\xc2\xfa\xa3\xac\xb6\xaa"
           "\xc6\xfa %lu \xd7\xd6\xbd\xda",
           (int)getpid(), tag >> 2, dropped);
  text_message(NIVREL_PROCESS, text);
}

/* ---- reports ---- */

static void report(int fd, int read_dir, const uint8_t* data, size_t n) {
  const int saved = errno;
  in_hook = 1;
  pthread_mutex_lock(&lock);
  if (fds[fd].on) {
    connect_window();
    if (conn >= 0 && fds[fd].com == COM_UNKNOWN) announce(fd);
    while (conn >= 0 && n > 0) {
      const uint32_t chunk = n > NIVREL_CHUNK_MAX ? NIVREL_CHUNK_MAX : (uint32_t)n;
      const int com = fds[fd].com;
      if (com >= 1 && com <= NIVREL_COM_MAX && open_block()) {
        block_record((uint8_t)((com << 2) | read_dir), data, chunk);
      } else {
        static uint8_t record[NIVREL_MESSAGE_MAX];
        memset(record, 0, NIVREL_RECORD_HEAD);
        put_le32(record + 4, chunk);
        nivrel_copy_text((char*)record + 8, NIVREL_NAME_MAX, fds[fd].path);
        memcpy(record + NIVREL_RECORD_HEAD, data, chunk);
        message(read_dir ? NIVREL_READ : NIVREL_WRITTEN, record, NIVREL_RECORD_HEAD + chunk);
      }
      data += chunk;
      n -= chunk;
    }
  }
  pthread_mutex_unlock(&lock);
  in_hook = 0;
  errno = saved;
}

static void report_iov(int fd, int read_dir, const struct iovec* iov, int count, ssize_t r) {
  size_t left = (size_t)r;
  for (int i = 0; i < count && left > 0; ++i) {
    const size_t n = iov[i].iov_len < left ? iov[i].iov_len : left;
    if (n) report(fd, read_dir, (const uint8_t*)iov[i].iov_base, n);
    left -= n;
  }
}

/* ---- the table ---- */

static void track(int fd, const char* path) {
  if (fd < 0 || fd >= MAX_TRACKED || in_hook || __atomic_load_n(&disabled, __ATOMIC_RELAXED)) return;
  struct termios t;
  struct stat st;
  if (tcgetattr(fd, &t) != 0 || fstat(fd, &st) != 0) return;
  const int saved = errno;
  in_hook = 1;
  pthread_mutex_lock(&lock);
  struct tracked* e = &fds[fd];
  e->com = COM_UNKNOWN;
  e->rdev = st.st_rdev;
  char resolved_path[PATH_MAX];
  nivrel_copy_text(e->path, sizeof e->path, realpath(path, resolved_path) ? resolved_path : path);
  __atomic_store_n(&e->on, 1, __ATOMIC_RELEASE);
  connect_window(); /* a new connection announces it already */
  if (conn >= 0 && e->com == COM_UNKNOWN) announce(fd);
  pthread_mutex_unlock(&lock);
  in_hook = 0;
  errno = saved;
}

/* fd is no longer open; kind 3 when it was the device's last. */
static void untrack_locked(int fd) {
  if (fd < 0 || fd >= MAX_TRACKED || !fds[fd].on) return;
  __atomic_store_n(&fds[fd].on, 0, __ATOMIC_RELEASE);
  for (int i = 0; i < MAX_TRACKED; ++i)
    if (fds[i].on && fds[i].rdev == fds[fd].rdev) return;
  check_connection();
  if (conn < 0) return;
  uint8_t record[NIVREL_RECORD_HEAD];
  memset(record, 0, sizeof record);
  nivrel_copy_text((char*)record + 8, NIVREL_NAME_MAX, fds[fd].path);
  message(NIVREL_CLOSED, record, sizeof record);
}

static void untrack_range(unsigned first, unsigned last) {
  if (in_hook || __atomic_load_n(&disabled, __ATOMIC_RELAXED)) return;
  const int saved = errno;
  in_hook = 1;
  pthread_mutex_lock(&lock);
  for (unsigned fd = first; fd <= last && fd < MAX_TRACKED; ++fd) untrack_locked((int)fd);
  pthread_mutex_unlock(&lock);
  in_hook = 0;
  errno = saved;
}

/* to now refers to what from does. */
static void copy_entry(int from, int to) {
  if (to < 0 || to >= MAX_TRACKED || from == to || in_hook ||
      __atomic_load_n(&disabled, __ATOMIC_RELAXED))
    return;
  const int saved = errno;
  in_hook = 1;
  pthread_mutex_lock(&lock);
  if (fds[to].on) untrack_locked(to);
  if (from >= 0 && from < MAX_TRACKED && fds[from].on) {
    fds[to].com = fds[from].com;
    fds[to].rdev = fds[from].rdev;
    memcpy(fds[to].path, fds[from].path, sizeof fds[to].path);
    __atomic_store_n(&fds[to].on, 1, __ATOMIC_RELEASE);
  }
  pthread_mutex_unlock(&lock);
  in_hook = 0;
  errno = saved;
}

/* ---- process life ---- */

static void before_fork(void) { pthread_mutex_lock(&lock); }
static void after_fork_parent(void) { pthread_mutex_unlock(&lock); }
static void after_fork_child(void) {
  pthread_mutex_init(&lock, NULL);
  /* The child speaks for itself on a connection of its own. */
  disconnect();
  last_try = -1000;
}

/* The controlling terminal's device number, 0 without one. */
static dev_t controlling_tty(void) {
  char buf[1024];
  int fd = REAL(open)("/proc/self/stat", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  ssize_t n = REAL(read)(fd, buf, sizeof buf - 1);
  REAL(close)(fd);
  if (n <= 0) return 0;
  buf[n] = 0;
  const char* p = strrchr(buf, ')');
  int tty = 0;
  if (!p || sscanf(p + 1, " %*c %*d %*d %*d %d", &tty) != 1 || tty == 0) return 0;
  return makedev(((unsigned)tty >> 8) & 0xfff, ((unsigned)tty & 0xff) | (((unsigned)tty >> 12) & 0xfff00));
}

static int preloaded(void) {
  const char* list = getenv("LD_PRELOAD");
  return list && strstr(list, "libnivrel.so");
}

__attribute__((constructor)) static void nivrel_hook_load(void) {
  pthread_once(&resolved, resolve);
  if (!preloaded()) return; /* loaded by the monitoring program itself */
  pthread_atfork(before_fork, after_fork_parent, after_fork_child);
  __atomic_store_n(&disabled, 0, __ATOMIC_RELEASE);
  const dev_t ctty = controlling_tty();
  for (int fd = 0; fd <= 2; ++fd) {
    struct stat st;
    struct termios t;
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || tcgetattr(fd, &t) != 0) continue;
    if (ctty && st.st_rdev == ctty) continue;
    char link[32], path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) continue;
    path[n] = 0;
    track(fd, path);
  }
}

/* ---- the wrappers ---- */

static int opened(int fd, const char* path) {
  if (fd >= 0 && !in_hook && !__atomic_load_n(&disabled, __ATOMIC_RELAXED)) {
    const int saved = errno;
    track(fd, path);
    errno = saved;
  }
  return fd;
}

static mode_t mode_arg(int flags, va_list ap) {
  return (flags & (O_CREAT | __O_TMPFILE)) ? (mode_t)va_arg(ap, int) : 0;
}

NIVREL_EXPORT int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = mode_arg(flags, ap);
  va_end(ap);
  return opened(REAL(open)(path, flags, mode), path);
}

NIVREL_EXPORT int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = mode_arg(flags, ap);
  va_end(ap);
  return opened(REAL(open64)(path, flags, mode), path);
}

NIVREL_EXPORT int openat(int dir, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = mode_arg(flags, ap);
  va_end(ap);
  return opened(REAL(openat)(dir, path, flags, mode), path);
}

NIVREL_EXPORT int openat64(int dir, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = mode_arg(flags, ap);
  va_end(ap);
  return opened(REAL(openat64)(dir, path, flags, mode), path);
}

NIVREL_EXPORT int __open_2(const char* path, int flags) {
  return opened(REAL(open_2)(path, flags), path);
}

NIVREL_EXPORT int __open64_2(const char* path, int flags) {
  return opened(REAL(open64_2)(path, flags), path);
}

NIVREL_EXPORT int __openat_2(int dir, const char* path, int flags) {
  return opened(REAL(openat_2)(dir, path, flags), path);
}

NIVREL_EXPORT int __openat64_2(int dir, const char* path, int flags) {
  return opened(REAL(openat64_2)(dir, path, flags), path);
}

NIVREL_EXPORT ssize_t read(int fd, void* buf, size_t n) {
  const ssize_t r = REAL(read)(fd, buf, n);
  if (r > 0 && !in_hook && is_tracked(fd)) report(fd, 1, (const uint8_t*)buf, (size_t)r);
  return r;
}

NIVREL_EXPORT ssize_t __read_chk(int fd, void* buf, size_t n, size_t size) {
  const ssize_t r = REAL(read_chk)(fd, buf, n, size);
  if (r > 0 && !in_hook && is_tracked(fd)) report(fd, 1, (const uint8_t*)buf, (size_t)r);
  return r;
}

NIVREL_EXPORT ssize_t write(int fd, const void* buf, size_t n) {
  const ssize_t r = REAL(write)(fd, buf, n);
  if (r > 0 && !in_hook && is_tracked(fd)) report(fd, 0, (const uint8_t*)buf, (size_t)r);
  return r;
}

NIVREL_EXPORT ssize_t readv(int fd, const struct iovec* iov, int count) {
  const ssize_t r = REAL(readv)(fd, iov, count);
  if (r > 0 && !in_hook && is_tracked(fd)) report_iov(fd, 1, iov, count, r);
  return r;
}

NIVREL_EXPORT ssize_t writev(int fd, const struct iovec* iov, int count) {
  const ssize_t r = REAL(writev)(fd, iov, count);
  if (r > 0 && !in_hook && is_tracked(fd)) report_iov(fd, 0, iov, count, r);
  return r;
}

NIVREL_EXPORT int close(int fd) {
  const int r = REAL(close)(fd);
  /* Linux frees the number even when close reports an error. */
  if (is_tracked(fd) && !(r != 0 && errno == EBADF)) untrack_range((unsigned)fd, (unsigned)fd);
  return r;
}

NIVREL_EXPORT int close_range(unsigned first, unsigned last, int flags) {
  const int r = REAL(close_range)(first, last, flags);
  if (r == 0 && !(flags & CLOSE_RANGE_CLOEXEC)) untrack_range(first, last);
  return r;
}

NIVREL_EXPORT int dup(int fd) {
  const int r = REAL(dup)(fd);
  if (r >= 0 && is_tracked(fd)) copy_entry(fd, r);
  return r;
}

NIVREL_EXPORT int dup2(int from, int to) {
  const int r = REAL(dup2)(from, to);
  if (r >= 0 && from != to && (is_tracked(from) || is_tracked(to))) copy_entry(from, r);
  return r;
}

NIVREL_EXPORT int dup3(int from, int to, int flags) {
  const int r = REAL(dup3)(from, to, flags);
  if (r >= 0 && (is_tracked(from) || is_tracked(to))) copy_entry(from, r);
  return r;
}

static int fcntl_common(fcntl_fn fn, int fd, int cmd, va_list ap) {
  /* Every command takes an int, a pointer or nothing: a word passes all. */
  void* arg = va_arg(ap, void*);
  const int r = fn(fd, cmd, arg);
  if (r >= 0 && (cmd == F_DUPFD || cmd == F_DUPFD_CLOEXEC) && is_tracked(fd)) copy_entry(fd, r);
  return r;
}

NIVREL_EXPORT int fcntl(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  const int r = fcntl_common(REAL(fcntl), fd, cmd, ap);
  va_end(ap);
  return r;
}

NIVREL_EXPORT int fcntl64(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  const int r = fcntl_common(REAL(fcntl64) ? real.fcntl64 : real.fcntl, fd, cmd, ap);
  va_end(ap);
  return r;
}
