/* A program the serial monitor's tests run (preloaded, or linked statically):
 *   io PATH       writes 5, 7 and 1 bytes to the terminal PATH, reads 4, closes it
 *   reads PATH    reads 4 bytes from PATH by read, __read_chk and readv
 *   write PATH N  writes N bytes ('x') to PATH in one call
 *   lock die      takes the block's mutex and ends without giving it back
 *   lock stop     takes the block's mutex, stops itself (SIGSTOP), then gives it back
 *   families PATH writes "abcdefgh" to PATH (opened by __open_2) through writev, fcntl F_DUPFD, close_range,
 *                 dup, dup2, a thread and a forked child; errno stays as set before
 *   connect       connects to the monitor's socket, sends one kind-4 text, prints the answer */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/monitor/nivrel_channel.h"

static int io(const char* path) {
  int fd = open(path, O_RDWR | O_NOCTTY);
  if (fd < 0) return 1;
  if (write(fd, "AAAAA", 5) != 5 || write(fd, "BBBBBBB", 7) != 7 || write(fd, "C", 1) != 1) return 2;
  char buf[4];
  size_t got = 0;
  while (got < sizeof buf) {
    ssize_t r = read(fd, buf + got, sizeof buf - got);
    if (r <= 0) return 3;
    got += (size_t)r;
  }
  return close(fd) == 0 ? 0 : 4;
}

ssize_t __read_chk(int fd, void* buf, size_t n, size_t size);

static int reads(const char* path) {
  int fd = open(path, O_RDWR | O_NOCTTY);
  if (fd < 0) return 1;
  char buf[4];
  if (read(fd, buf, 1) != 1 || __read_chk(fd, buf + 1, 1, 3) != 1) return 2;
  size_t got = 2;
  while (got < sizeof buf) {
    struct iovec iov[2] = {{buf + got, 1}, {buf + got + 1, sizeof buf - got - 1}};
    ssize_t r = readv(fd, iov, 2);
    if (r <= 0) return 3;
    got += (size_t)r;
  }
  return close(fd) == 0 && memcmp(buf, "DDDD", 4) == 0 ? 0 : 4;
}

static int write_n(const char* path, int n) {
  int fd = open(path, O_RDWR | O_NOCTTY);
  if (fd < 0) return 1;
  char* buf = malloc((size_t)n);
  memset(buf, 'x', (size_t)n);
  ssize_t r = write(fd, buf, (size_t)n);
  free(buf);
  close(fd);
  return r == n ? 0 : 2;
}

static int dup_fd;

static void* thread_write(void* arg) {
  (void)arg;
  return (void*)(intptr_t)(write(dup_fd, "g", 1) == 1);
}

/* A successful call leaves errno as it was. */
static int kept_errno(ssize_t r, ssize_t want) {
  return r == want && errno == EDOM;
}

int __open_2(const char* path, int flags);

static int families(const char* path) {
  int fd = __open_2(path, O_RDWR | O_NOCTTY); /* what fortified open() calls */
  if (fd < 0) return 1;
  struct iovec iov[2] = {{(void*)"ab", 2}, {(void*)"cd", 2}};
  errno = EDOM;
  if (!kept_errno(writev(fd, iov, 2), 4)) return 2;
  int high = fcntl(fd, F_DUPFD, 20);
  if (high < 20 || write(high, "e", 1) != 1) return 3;
  if (close_range((unsigned)fd, (unsigned)fd, 0) != 0) return 4;
  dup_fd = dup(high);
  if (dup_fd < 0 || close(high) != 0) return 5;
  errno = EDOM;
  if (!kept_errno(write(dup_fd, "f", 1), 1)) return 6;
  pthread_t t;
  void* ok = NULL;
  if (pthread_create(&t, NULL, thread_write, NULL) != 0 || pthread_join(t, &ok) != 0 || !ok) return 7;
  pid_t child = fork();
  if (child == 0) {
    int moved = dup2(dup_fd, 40);
    _exit(moved == 40 && write(40, "h", 1) == 1 ? 0 : 1);
  }
  int st = 0;
  if (child < 0 || waitpid(child, &st, 0) != child || !WIFEXITED(st) || WEXITSTATUS(st) != 0) return 8;
  return close(dup_fd) == 0 ? 0 : 9;
}

static int lock(const char* how) {
  struct nivrel_mutex m;
  if (nivrel_mutex_open(&m) != NIVREL_OK || nivrel_mutex_lock(&m, 1000) != 0) return 1;
  if (strcmp(how, "die") == 0) _exit(0);
  raise(SIGSTOP);
  nivrel_mutex_unlock(&m);
  return 0;
}

static int connect_once(void) {
  char path[108];
  if (nivrel_socket_path(getuid(), path, sizeof path) != NIVREL_OK) return 1;
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  struct sockaddr_un a;
  memset(&a, 0, sizeof a);
  a.sun_family = AF_UNIX;
  nivrel_copy_text(a.sun_path, sizeof a.sun_path, path);
  if (connect(fd, (struct sockaddr*)&a, sizeof a) != 0) {
    printf("refused\n");
    return 0;
  }
  const char text[] = "intruder";
  struct nivrel_head h = {NIVREL_PROCESS, sizeof text};
  int32_t answer = 0;
  if (send(fd, &h, sizeof h, MSG_NOSIGNAL) != sizeof h || send(fd, text, sizeof text, MSG_NOSIGNAL) != sizeof text ||
      recv(fd, &answer, sizeof answer, MSG_WAITALL) != sizeof answer)
    printf("refused\n");
  else
    printf("answered %d\n", answer);
  return 0;
}

int main(int argc, char** argv) {
  if (argc >= 3 && strcmp(argv[1], "io") == 0) return io(argv[2]);
  if (argc >= 3 && strcmp(argv[1], "reads") == 0) return reads(argv[2]);
  if (argc >= 4 && strcmp(argv[1], "write") == 0) return write_n(argv[2], atoi(argv[3]));
  if (argc >= 3 && strcmp(argv[1], "lock") == 0) return lock(argv[2]);
  if (argc >= 3 && strcmp(argv[1], "families") == 0) return families(argv[2]);
  if (argc >= 2 && strcmp(argv[1], "connect") == 0) return connect_once();
  return 100;
}
