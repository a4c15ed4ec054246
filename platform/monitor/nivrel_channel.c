/* The serial monitor's per-user channel objects (see nivrel_channel.h). */
#define _GNU_SOURCE
#include "platform/monitor/nivrel_channel.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#define NIVREL_MUTEX_MAGIC 0x4e49564cu

struct mutex_map {
  pthread_mutex_t mutex;
  uint32_t ready; /* NIVREL_MUTEX_MAGIC once the mutex is initialised */
};

void nivrel_block_name(uid_t uid, char* out, size_t size) {
  snprintf(out, size, "/ShareMemCom1-%u", (unsigned)uid);
}

void nivrel_mutex_name(uid_t uid, char* out, size_t size) {
  snprintf(out, size, "/ShareMemMutexCom1-%u", (unsigned)uid);
}

void nivrel_copy_text(char* dst, size_t size, const char* src) {
  if (size == 0) return;
  const size_t n = strnlen(src, size - 1);
  memcpy(dst, src, n);
  dst[n] = 0;
}

int nivrel_check_fd(int fd, mode_t want_mode) {
  struct stat st;
  if (fstat(fd, &st) != 0) return NIVREL_FAILED;
  if (st.st_uid != geteuid()) return NIVREL_FOREIGN;
  if ((st.st_mode & 07777) != want_mode) return NIVREL_MODE;
  return NIVREL_OK;
}

/* A folder of ours, 0700, made when missing; not followed through a link. */
static int private_dir(const char* path) {
  if (mkdir(path, 0700) != 0 && errno != EEXIST) return errno == ENOENT ? NIVREL_ABSENT : NIVREL_FAILED;
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? NIVREL_ABSENT : NIVREL_FOREIGN;
  int r = nivrel_check_fd(fd, 0700);
  close(fd);
  return r;
}

int nivrel_socket_dir(uid_t uid, char* out, size_t size) {
  char run[64];
  snprintf(run, sizeof run, "/run/user/%u", (unsigned)uid);
  struct stat st;
  if (lstat(run, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid) {
    snprintf(out, size, "%s/talvero", run);
    int r = private_dir(out);
    if (r == NIVREL_OK) return r;
  }
  snprintf(out, size, "/tmp/talvero-%u", (unsigned)uid);
  return private_dir(out);
}

int nivrel_socket_path(uid_t uid, char* out, size_t size) {
  char dir[200];
  int r = nivrel_socket_dir(uid, dir, sizeof dir);
  if (r != NIVREL_OK) return r;
  snprintf(out, size, "%s/nivrel.sock", dir);
  return NIVREL_OK;
}

/* Opens the shared object name, or makes it (0600, size bytes) when create is
 * set; *made tells which. The fd, or a negative result. */
static int open_object(const char* name, int create, size_t size, int* made) {
  *made = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = shm_open(name, O_RDWR | O_CLOEXEC, 0);
    if (fd >= 0) {
      int r = nivrel_check_fd(fd, 0600);
      if (r != NIVREL_OK) {
        close(fd);
        return r;
      }
      return fd;
    }
    if (errno == EACCES) return NIVREL_FOREIGN;
    if (errno != ENOENT) return NIVREL_FAILED;
    if (!create) return NIVREL_ABSENT;
    const mode_t old = umask(077);
    fd = shm_open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    umask(old);
    if (fd < 0) {
      if (errno == EEXIST) continue; /* made by someone else meanwhile */
      return NIVREL_FAILED;
    }
    if (fchmod(fd, 0600) != 0 || ftruncate(fd, (off_t)size) != 0) {
      close(fd);
      shm_unlink(name);
      return NIVREL_FAILED;
    }
    *made = 1;
    return fd;
  }
  return NIVREL_FAILED;
}

int nivrel_block_open(struct nivrel_block* b, int create) {
  b->base = NULL;
  b->size = 0;
  char name[64];
  nivrel_block_name(geteuid(), name, sizeof name);
  int made = 0;
  int fd = open_object(name, create, NIVREL_BLOCK_SIZE, &made);
  if (fd < 0) return fd;
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size < 4) {
    close(fd);
    return NIVREL_ABSENT; /* not sized yet */
  }
  size_t size = (size_t)st.st_size;
  if (size > NIVREL_BLOCK_SIZE) size = NIVREL_BLOCK_SIZE;
  void* p = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (p == MAP_FAILED) return NIVREL_FAILED;
  b->base = (uint8_t*)p;
  b->size = size;
  return NIVREL_OK;
}

void nivrel_block_close(struct nivrel_block* b) {
  if (b->base) munmap(b->base, b->size);
  b->base = NULL;
  b->size = 0;
}

uint32_t nivrel_block_used(const struct nivrel_block* b) {
  uint32_t v;
  v = __atomic_load_n((const uint32_t*)b->base, __ATOMIC_ACQUIRE);
  return v;
}

void nivrel_block_set_used(struct nivrel_block* b, uint32_t used) {
  __atomic_store_n((uint32_t*)b->base, used, __ATOMIC_RELEASE);
}

int nivrel_mutex_open(struct nivrel_mutex* m) {
  m->map = NULL;
  char name[64];
  nivrel_mutex_name(geteuid(), name, sizeof name);
  int made = 0;
  int fd = open_object(name, 1, sizeof(struct mutex_map), &made);
  if (fd < 0) return fd;
  struct stat st;
  if (fstat(fd, &st) != 0 || (size_t)st.st_size < sizeof(struct mutex_map)) {
    close(fd);
    return NIVREL_ABSENT; /* its maker has not sized it yet */
  }
  void* p = mmap(NULL, sizeof(struct mutex_map), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (p == MAP_FAILED) return NIVREL_FAILED;
  struct mutex_map* mm = (struct mutex_map*)p;
  if (made) {
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&mm->mutex, &a);
    pthread_mutexattr_destroy(&a);
    __atomic_store_n(&mm->ready, NIVREL_MUTEX_MAGIC, __ATOMIC_RELEASE);
  } else {
    /* Its maker initialises it right after sizing it. */
    for (int i = 0; i < 100 && __atomic_load_n(&mm->ready, __ATOMIC_ACQUIRE) != NIVREL_MUTEX_MAGIC; ++i) {
      struct timespec ts = {0, 1000000};
      nanosleep(&ts, NULL);
    }
    if (__atomic_load_n(&mm->ready, __ATOMIC_ACQUIRE) != NIVREL_MUTEX_MAGIC) {
      munmap(p, sizeof(struct mutex_map));
      return NIVREL_ABSENT;
    }
  }
  m->map = p;
  return NIVREL_OK;
}

void nivrel_mutex_close(struct nivrel_mutex* m) {
  if (m->map) munmap(m->map, sizeof(struct mutex_map));
  m->map = NULL;
}

int nivrel_mutex_lock(struct nivrel_mutex* m, int timeout_ms) {
  if (!m->map) return -1;
  struct mutex_map* mm = (struct mutex_map*)m->map;
  struct timespec until;
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += timeout_ms / 1000;
  until.tv_nsec += (long)(timeout_ms % 1000) * 1000000L;
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000L;
  }
  int r = pthread_mutex_timedlock(&mm->mutex, &until);
  if (r == EOWNERDEAD) {
    /* The holder died: the block's used value is still whole (written last). */
    pthread_mutex_consistent(&mm->mutex);
    return 0;
  }
  return r == 0 ? 0 : -1;
}

void nivrel_mutex_unlock(struct nivrel_mutex* m) {
  if (m->map) pthread_mutex_unlock(&((struct mutex_map*)m->map)->mutex);
}
