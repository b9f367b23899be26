/* A preloadable fault injector for the tools' file system calls.
 *
 * Environment:
 *   FAULT_OP     open, read, write, seek, stat, close, rename or list: the kind
 *                of call to fail (rename: rename, renameat, renameat2, link and
 *                linkat, the calls that put a file under a name; list: opendir,
 *                readdir and closedir, the calls of a folder listing)
 *   FAULT_N      which call of that kind fails (1 = the first); 0 or unset: none
 *   FAULT_ERR    the errno to fail with (a number), or "short" for a call that
 *                transfers half of what was asked (read and write only)
 *   FAULT_COUNT  a file to which the number of calls of each kind is written
 *                at exit, as "open read write seek stat close rename list"
 *                (list last, so that a reader of the first seven still reads
 *                them)
 *
 *   FAULT_TCSETATTR  when set to a number, every tcsetattr fails with that
 *                errno and changes nothing (a terminal that cannot be put
 *                into another mode)
 *   FAULT_TCSETATTR_N  with FAULT_TCSETATTR: only this call of tcsetattr
 *                fails (1 = the first); the others work
 *   FAULT_TCGETATTR  when set to a number, every tcgetattr fails with that
 *                errno (a terminal whose settings cannot be read)
 *
 *   RACE_NAME    a path exactly as the tool passes it to open (no other
 *                spelling of the same file counts)
 *   RACE_N       which open of RACE_NAME, or call that puts a file under it
 *                (rename, link), the race comes before (1 = the first)
 *   RACE_FROM    the path that is renamed over RACE_NAME just before that
 *                call, once: rename(RACE_FROM, RACE_NAME). Calls on any other
 *                name do not count towards RACE_N. Whether the rename was
 *                done shows afterwards: RACE_FROM is gone.
 *   RACE_LOG     a file to which the calls on RACE_NAME are written at exit,
 *                in order, one letter each: "c" for an open that may create
 *                the file (O_CREAT), "o" for any other open, "m" for a call
 *                that puts a file under the name; an "R" stands just before
 *                the call that the rename came before. "oRc": the name was
 *                opened, then renamed over, then created.
 *
 * Calls on descriptors (reads, writes, seeks, fstat, closes) are counted only
 * for descriptors above 2, so that failures hit the files of the job, not the
 * console. Opens are counted whatever the path, and so are the queries by
 * path of the "stat" kind: stat, lstat, stat64, lstat64, fstatat, fstatat64
 * and statx (fstatat and statx of an empty path with AT_EMPTY_PATH query a
 * descriptor, and count as fstat does). glibc 2.36 exports no newfstatat (it
 * is only the name of the system call behind fstatat), so there is none to
 * catch here.
 *
 * The "list" kind counts each opendir, readdir (and readdir64) and closedir,
 * whatever the folder. glibc opens and closes the folder's descriptor by
 * calls of its own, so a listing adds nothing to the open and close counts.
 */

/* The project builds with _FILE_OFFSET_BITS=64, which turns the plain names
 * (lseek, pread, fstat, ...) into aliases of their 64-bit forms. This file
 * defines both forms itself, so it is built without the aliases. */
#undef _FILE_OFFSET_BITS
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

enum { OP_OPEN, OP_READ, OP_WRITE, OP_SEEK, OP_STAT, OP_CLOSE, OP_RENAME, OP_LIST, OP_COUNT };
static const char* const op_names[OP_COUNT] = {"open", "read",  "write",  "seek",
                                               "stat", "close", "rename", "list"};

static int target_op = -1;
static long target_n = 0;
static int fail_errno = 0;
static int fail_short = 0;
static long counts[OP_COUNT];
static int configured = 0;

static const char* race_name = NULL;
static const char* race_from = NULL;
static long race_n = 0;
static long race_opens = 0;
static char race_log[256];
static size_t race_log_length = 0;

static void log_race(char c) {
  if (race_log_length + 1 < sizeof race_log) race_log[race_log_length++] = c;
}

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
  race_name = getenv("RACE_NAME");
  race_from = getenv("RACE_FROM");
  const char* rn = getenv("RACE_N");
  if (rn != NULL) race_n = atol(rn);
}

/* Counts a call of kind `op`; 1 when this is the call to fail. The count is
 * taken atomically: a program's threads (segacopier info -j) make calls side
 * by side, and exactly one of them is to fail. */
static int hit(int op) {
  configure();
  const long n = __atomic_add_fetch(&counts[op], 1, __ATOMIC_SEQ_CST);
  return op == target_op && target_n > 0 && n == target_n;
}

__attribute__((destructor)) static void report(void) {
  const char* path = getenv("FAULT_COUNT");
  if (path == NULL) return;
  FILE* f = fopen(path, "w");
  if (f == NULL) return;
  fprintf(f, "%ld %ld %ld %ld %ld %ld %ld %ld\n", counts[OP_OPEN], counts[OP_READ],
          counts[OP_WRITE], counts[OP_SEEK], counts[OP_STAT], counts[OP_CLOSE], counts[OP_RENAME],
          counts[OP_LIST]);
  fclose(f);
}

__attribute__((destructor)) static void report_race(void) {
  const char* path = getenv("RACE_LOG");
  if (path == NULL) return;
  FILE* f = fopen(path, "w");
  if (f == NULL) return;
  fprintf(f, "%.*s\n", (int)race_log_length, race_log);
  fclose(f);
}

#define REAL(name, type) ((type)dlsym(RTLD_NEXT, name))

/* The race: before the RACE_N-th call on exactly RACE_NAME (an open, or a
 * rename or link onto it), another file is renamed into its place, as
 * another program could do at that moment. `letter` is the call's letter
 * in the log. */
static void race_before(const char* path, char letter) {
  configure();
  if (race_name == NULL || path == NULL || strcmp(path, race_name) != 0) return;
  if (++race_opens == race_n && race_from != NULL) {
    const int saved = errno;
    if (REAL("rename", int (*)(const char*, const char*))(race_from, race_name) == 0) log_race('R');
    errno = saved;
  }
  log_race(letter);
}

static void race_before_open(const char* path, int flags) {
  race_before(path, (flags & O_CREAT) != 0 ? 'c' : 'o');
}

static int do_open(const char* real, int dirfd, const char* path, int flags, mode_t mode) {
  race_before_open(path, flags);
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

/* A transfer call on `fd`: 1 when it is to fail (errno is set), 0 when it is
 * to go ahead, with `*count` halved when it is to come up short. */
static int transfer_fails(int op, int fd, size_t* count) {
  if (fd <= 2 || !hit(op)) return 0;
  if (!fail_short) {
    errno = fail_errno;
    return 1;
  }
  if (*count > 1) *count /= 2;
  return 0;
}

ssize_t read(int fd, void* buf, size_t count) {
  if (transfer_fails(OP_READ, fd, &count)) return -1;
  return REAL("read", ssize_t(*)(int, void*, size_t))(fd, buf, count);
}
ssize_t pread(int fd, void* buf, size_t count, off_t offset) {
  if (transfer_fails(OP_READ, fd, &count)) return -1;
  return REAL("pread", ssize_t(*)(int, void*, size_t, off_t))(fd, buf, count, offset);
}
ssize_t pread64(int fd, void* buf, size_t count, off64_t offset) {
  if (transfer_fails(OP_READ, fd, &count)) return -1;
  return REAL("pread64", ssize_t(*)(int, void*, size_t, off64_t))(fd, buf, count, offset);
}
ssize_t write(int fd, const void* buf, size_t count) {
  if (transfer_fails(OP_WRITE, fd, &count)) return -1;
  return REAL("write", ssize_t(*)(int, const void*, size_t))(fd, buf, count);
}

/* A call on a descriptor that fails outright or goes ahead. */
static int fd_call_fails(int op, int fd) {
  if (fd <= 2 || !hit(op)) return 0;
  errno = fail_errno;
  return 1;
}

/* A query by path: counted whatever the path. */
static int path_query_fails(void) {
  if (!hit(OP_STAT)) return 0;
  errno = fail_errno;
  return 1;
}

/* fstatat and statx query the descriptor itself for an empty path with
 * AT_EMPTY_PATH, and a path otherwise. */
static int at_query_fails(int dirfd, const char* path, int flags) {
  if ((flags & AT_EMPTY_PATH) != 0 && path != NULL && path[0] == '\0') {
    return fd_call_fails(OP_STAT, dirfd);
  }
  return path_query_fails();
}

off_t lseek(int fd, off_t offset, int whence) {
  if (fd_call_fails(OP_SEEK, fd)) return -1;
  return REAL("lseek", off_t(*)(int, off_t, int))(fd, offset, whence);
}
off64_t lseek64(int fd, off64_t offset, int whence) {
  if (fd_call_fails(OP_SEEK, fd)) return -1;
  return REAL("lseek64", off64_t(*)(int, off64_t, int))(fd, offset, whence);
}

int fstat(int fd, struct stat* st) {
  if (fd_call_fails(OP_STAT, fd)) return -1;
  return REAL("fstat", int (*)(int, struct stat*))(fd, st);
}
int fstat64(int fd, struct stat64* st) {
  if (fd_call_fails(OP_STAT, fd)) return -1;
  return REAL("fstat64", int (*)(int, struct stat64*))(fd, st);
}
int stat(const char* path, struct stat* st) {
  if (path_query_fails()) return -1;
  return REAL("stat", int (*)(const char*, struct stat*))(path, st);
}
int stat64(const char* path, struct stat64* st) {
  if (path_query_fails()) return -1;
  return REAL("stat64", int (*)(const char*, struct stat64*))(path, st);
}
int lstat(const char* path, struct stat* st) {
  if (path_query_fails()) return -1;
  return REAL("lstat", int (*)(const char*, struct stat*))(path, st);
}
int lstat64(const char* path, struct stat64* st) {
  if (path_query_fails()) return -1;
  return REAL("lstat64", int (*)(const char*, struct stat64*))(path, st);
}
int fstatat(int dirfd, const char* path, struct stat* st, int flags) {
  if (at_query_fails(dirfd, path, flags)) return -1;
  return REAL("fstatat", int (*)(int, const char*, struct stat*, int))(dirfd, path, st, flags);
}
int fstatat64(int dirfd, const char* path, struct stat64* st, int flags) {
  if (at_query_fails(dirfd, path, flags)) return -1;
  return REAL("fstatat64", int (*)(int, const char*, struct stat64*, int))(dirfd, path, st, flags);
}
int statx(int dirfd, const char* path, int flags, unsigned int mask, struct statx* st) {
  if (at_query_fails(dirfd, path, flags)) return -1;
  return REAL("statx", int (*)(int, const char*, int, unsigned int, struct statx*))(
      dirfd, path, flags, mask, st);
}

/* The calls that put a file under a name: the race comes before them, and
 * they fail as the kind "rename". */
static int move_fails(const char* to) {
  race_before(to, 'm');
  if (!hit(OP_RENAME)) return 0;
  errno = fail_errno;
  return 1;
}

int rename(const char* from, const char* to) {
  if (move_fails(to)) return -1;
  return REAL("rename", int (*)(const char*, const char*))(from, to);
}
int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  if (move_fails(to)) return -1;
  return REAL("renameat", int (*)(int, const char*, int, const char*))(from_dir, from, to_dir, to);
}
int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
  if (move_fails(to)) return -1;
  return REAL("renameat2", int (*)(int, const char*, int, const char*, unsigned int))(
      from_dir, from, to_dir, to, flags);
}
int link(const char* from, const char* to) {
  if (move_fails(to)) return -1;
  return REAL("link", int (*)(const char*, const char*))(from, to);
}
int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  if (move_fails(to)) return -1;
  return REAL("linkat", int (*)(int, const char*, int, const char*, int))(from_dir, from, to_dir,
                                                                          to, flags);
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

/* Folder listings. A failing readdir ends the listing with errno set, as a
 * failed read of the folder does; a failing closedir still frees the
 * stream. */
DIR* opendir(const char* path) {
  if (hit(OP_LIST)) {
    errno = fail_errno;
    return NULL;
  }
  return REAL("opendir", DIR * (*)(const char*))(path);
}

struct dirent* readdir(DIR* dir) {
  if (hit(OP_LIST)) {
    errno = fail_errno;
    return NULL;
  }
  return REAL("readdir", struct dirent * (*)(DIR*))(dir);
}

struct dirent64* readdir64(DIR* dir) {
  if (hit(OP_LIST)) {
    errno = fail_errno;
    return NULL;
  }
  return REAL("readdir64", struct dirent64 * (*)(DIR*))(dir);
}

int closedir(DIR* dir) {
  if (hit(OP_LIST)) {
    REAL("closedir", int (*)(DIR*))(dir);
    errno = fail_errno;
    return -1;
  }
  return REAL("closedir", int (*)(DIR*))(dir);
}

int tcsetattr(int fd, int actions, const struct termios* settings) {
  static long calls = 0;
  const char* err = getenv("FAULT_TCSETATTR");
  const char* only = getenv("FAULT_TCSETATTR_N");
  ++calls;
  if (err != NULL && (only == NULL || atol(only) == calls)) {
    errno = atoi(err);
    return -1;
  }
  return REAL("tcsetattr", int (*)(int, int, const struct termios*))(fd, actions, settings);
}

int tcgetattr(int fd, struct termios* settings) {
  const char* err = getenv("FAULT_TCGETATTR");
  if (err != NULL) {
    errno = atoi(err);
    return -1;
  }
  return REAL("tcgetattr", int (*)(int, struct termios*))(fd, settings);
}
