/* A preloadable fault injector for the tools' file system calls.
 *
 * Environment:
 *   FAULT_OP     open, read, write, seek, stat or close: the kind of call to fail
 *   FAULT_N      which call of that kind fails (1 = the first); 0 or unset: none
 *   FAULT_ERR    the errno to fail with (a number), or "short" for a call that
 *                transfers half of what was asked (read and write only)
 *   FAULT_COUNT  a file to which the number of calls of each kind is written
 *                at exit, as "open read write seek stat close"
 *
 * Only calls on descriptors above 2 are counted, so that failures hit the
 * files of the job, not the console. Opens are counted whatever the path.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

enum { OP_OPEN, OP_READ, OP_WRITE, OP_SEEK, OP_STAT, OP_CLOSE, OP_COUNT };
static const char* const op_names[OP_COUNT] = {"open", "read", "write", "seek", "stat", "close"};

static int target_op = -1;
static long target_n = 0;
static int fail_errno = 0;
static int fail_short = 0;
static long counts[OP_COUNT];
static int configured = 0;

static void configure(void) {
  if (configured) return;
  configured = 1;
  const char* op = getenv("FAULT_OP");
  const char* n = getenv("FAULT_N");
  const char* err = getenv("FAULT_ERR");
  if (op != NULL) {
    for (int i = 0; i < OP_COUNT; ++i) {
      if (strcmp(op, op_names[i]) == 0) target_op = i;
    }
  }
  if (n != NULL) target_n = atol(n);
  if (err != NULL) {
    if (strcmp(err, "short") == 0) {
      fail_short = 1;
    } else {
      fail_errno = atoi(err);
    }
  }
}

/* Counts a call of kind `op`; 1 when this is the call to fail. */
static int hit(int op) {
  configure();
  ++counts[op];
  return op == target_op && target_n > 0 && counts[op] == target_n;
}

__attribute__((destructor)) static void report(void) {
  const char* path = getenv("FAULT_COUNT");
  if (path == NULL) return;
  FILE* f = fopen(path, "w");
  if (f == NULL) return;
  fprintf(f, "%ld %ld %ld %ld %ld %ld\n", counts[OP_OPEN], counts[OP_READ], counts[OP_WRITE],
          counts[OP_SEEK], counts[OP_STAT], counts[OP_CLOSE]);
  fclose(f);
}

#define REAL(name, type) ((type)dlsym(RTLD_NEXT, name))

static int do_open(const char* real, int dirfd, const char* path, int flags, mode_t mode) {
  if (hit(OP_OPEN) && !fail_short) {
    errno = fail_errno;
    return -1;
  }
  if (dirfd == -1) return REAL(real, int (*)(const char*, int, ...))(path, flags, mode);
  return REAL(real, int (*)(int, const char*, int, ...))(dirfd, path, flags, mode);
}

#define OPEN_MODE(flags, mode)           \
  mode_t mode = 0;                       \
  if ((flags) & (O_CREAT | O_TMPFILE)) { \
    va_list ap;                          \
    va_start(ap, flags);                 \
    mode = (mode_t)va_arg(ap, int);      \
    va_end(ap);                          \
  }

int open(const char* path, int flags, ...) {
  OPEN_MODE(flags, mode);
  return do_open("open", -1, path, flags, mode);
}
int open64(const char* path, int flags, ...) {
  OPEN_MODE(flags, mode);
  return do_open("open64", -1, path, flags, mode);
}
int openat(int dirfd, const char* path, int flags, ...) {
  OPEN_MODE(flags, mode);
  return do_open("openat", dirfd, path, flags, mode);
}
int openat64(int dirfd, const char* path, int flags, ...) {
  OPEN_MODE(flags, mode);
  return do_open("openat64", dirfd, path, flags, mode);
}

/* A transfer call: fails, shortens, or passes through. */
#define TRANSFER(op, call_real, count) \
  if (fd > 2 && hit(op)) {             \
    if (!fail_short) {                 \
      errno = fail_errno;              \
      return -1;                       \
    }                                  \
    if ((count) > 1) (count) /= 2;     \
  }                                    \
  return call_real;

ssize_t read(int fd, void* buf, size_t count){
    TRANSFER(OP_READ, REAL("read", ssize_t (*)(int, void*, size_t))(fd, buf, count),
             count)} ssize_t pread(int fd, void* buf, size_t count, off_t offset){
    TRANSFER(OP_READ, REAL("pread", ssize_t (*)(int, void*, size_t, off_t))(fd, buf, count, offset),
             count)} ssize_t pread64(int fd, void* buf, size_t count, off64_t offset){
    TRANSFER(OP_READ,
             REAL("pread64", ssize_t (*)(int, void*, size_t, off64_t))(fd, buf, count, offset),
             count)} ssize_t write(int fd, const void* buf, size_t count){
    TRANSFER(OP_WRITE, REAL("write", ssize_t (*)(int, const void*, size_t))(fd, buf, count), count)}
#define FAIL_OR(op, call_real) \
  if (fd > 2 && hit(op)) {     \
    errno = fail_errno;        \
    return -1;                 \
  }                            \
  return call_real;

off_t lseek(int fd, off_t offset, int whence){
    FAIL_OR(OP_SEEK, REAL("lseek", off_t (*)(int, off_t, int))(fd, offset, whence))} off64_t
    lseek64(int fd, off64_t offset, int whence) {
  FAIL_OR(OP_SEEK, REAL("lseek64", off64_t(*)(int, off64_t, int))(fd, offset, whence))
}
int fstat(int fd, struct stat* st) {
  FAIL_OR(OP_STAT, REAL("fstat", int (*)(int, struct stat*))(fd, st))
}
int fstat64(int fd, struct stat64* st) {
  FAIL_OR(OP_STAT, REAL("fstat64", int (*)(int, struct stat64*))(fd, st))
}
int close(int fd) {
  if (fd > 2 && hit(OP_CLOSE)) {
    /* The descriptor is released all the same, as Linux does on EINTR or EIO. */
    REAL("close", int (*)(int))(fd);
    errno = fail_errno;
    return -1;
  }
  return REAL("close", int (*)(int))(fd);
}
