#ifndef TALVERO_NIVREL_CHANNEL_H
#define TALVERO_NIVREL_CHANNEL_H
/* The serial monitor's channel, shared by the hook library (C) and the window.
 *
 * Per user: the socket /run/user/<uid>/talvero/nivrel.sock (else
 * /tmp/talvero-<uid>/nivrel.sock; the folder 0700 and ours), the block
 * /ShareMemCom1-<uid> and the robust mutex /ShareMemMutexCom1-<uid> (0600 and
 * ours). Names come from the uid, never from the environment. */
#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  NIVREL_BLOCK_SIZE = 1024 * 1024,
  NIVREL_NAME_MAX = 256,
  NIVREL_RECORD_HEAD = 264,       /* event record: unused, n, port name */
  NIVREL_CHUNK_MAX = 64 * 1024,   /* writes longer than this are split */
  NIVREL_MESSAGE_MAX = NIVREL_RECORD_HEAD + NIVREL_CHUNK_MAX,
  NIVREL_COM_MAX = 63             /* a tag holds COM numbers 1..63 */
};

/* Message kinds of the copy-data records. */
enum {
  NIVREL_OPEN = 0,
  NIVREL_WRITTEN = 1,
  NIVREL_READ = 2,
  NIVREL_CLOSED = 3,
  NIVREL_PROCESS = 4,
  NIVREL_CANCELLED = 5
};

/* A message on the socket: this head, then len bytes; the answer is a 32-bit
 * result (the COM number for NIVREL_OPEN). */
struct nivrel_head {
  uint32_t kind;
  uint32_t len;
};

/* Results of the checks. */
enum {
  NIVREL_OK = 0,
  NIVREL_ABSENT = -1,   /* the object does not exist */
  NIVREL_FOREIGN = -2,  /* another user owns it */
  NIVREL_MODE = -3,     /* its mode lets others in */
  NIVREL_FAILED = -4    /* a system call failed */
};

/* Names for this uid. */
void nivrel_block_name(uid_t uid, char* out, size_t size);
void nivrel_mutex_name(uid_t uid, char* out, size_t size);
/* The socket folder for uid: made (0700) when missing; NIVREL_FOREIGN or
 * NIVREL_MODE when it is not a folder of ours closed to others. */
int nivrel_socket_dir(uid_t uid, char* out, size_t size);
int nivrel_socket_path(uid_t uid, char* out, size_t size);

/* The shared block; base NULL while not mapped. */
struct nivrel_block {
  uint8_t* base;
  size_t size;
};
/* Opens (create: or makes, 1 MiB, 0600) and maps the block of this user. */
int nivrel_block_open(struct nivrel_block* b, int create);
void nivrel_block_close(struct nivrel_block* b);
/* used, read and written with acquire and release order ("used" last). */
uint32_t nivrel_block_used(const struct nivrel_block* b);
void nivrel_block_set_used(struct nivrel_block* b, uint32_t used);

/* The robust mutex in its own shared object. */
struct nivrel_mutex {
  void* map; /* NULL while not open */
};
/* Opens the mutex of this user, making it when missing. */
int nivrel_mutex_open(struct nivrel_mutex* m);
void nivrel_mutex_close(struct nivrel_mutex* m);
/* 0 when locked within timeout_ms (a dead holder's lock is recovered), else -1. */
int nivrel_mutex_lock(struct nivrel_mutex* m, int timeout_ms);
void nivrel_mutex_unlock(struct nivrel_mutex* m);

/* What the program that loads the library gives it before StartScMnt. */
struct nivrel_host {
  /* Hands one message to the window; its result, or -1 when it was not taken in time. */
  int32_t (*deliver)(uint32_t window, uint32_t kind, const void* data, uint32_t len);
  /* Not 0 while the window exists. */
  int (*alive)(uint32_t window);
  /* Serves the calling thread's pending sent messages (while it waits). */
  void (*serve)(void);
};
typedef void (*nivrel_set_host_fn)(const struct nivrel_host* host);
typedef int32_t (*nivrel_start_fn)(uint32_t window, int32_t zero);
typedef int32_t (*nivrel_stop_fn)(uint32_t window);

/* Copies src into dst (size bytes with its zero), cut when longer. */
void nivrel_copy_text(char* dst, size_t size, const char* src);

/* Checks an open object: ours, mode exactly 0600 (or 0700 for folders). */
int nivrel_check_fd(int fd, mode_t want_mode);

#ifdef __cplusplus
}
#endif
#endif
