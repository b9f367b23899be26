// POSIX file services. Files are always binary here; the 0666 creation mode
// (before the umask) is the ordinary writable file that the archive attribute
// stands for on other systems.
#include "platform/files.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

int g_last_error = 0;

// Records errno when a call failed and passes the result on.
template <typename T>
T track(T result) {
  if (result < 0) g_last_error = errno;
  return result;
}

Handle open_with(const char* path, int flags) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return track(fd);
}

}  // namespace

Handle open_read(const char* path) {
  // O_NONBLOCK keeps the open of a pipe from waiting for a writer; it is
  // cleared at once so that reads behave as on any handle (no other status
  // flag is set on a handle opened here).
  const Handle h = open_with(path, O_RDONLY | O_NONBLOCK);
  if (h >= 0) ::fcntl(h, F_SETFL, 0);
  return h;
}

bool is_regular_file(Handle h) {
  struct stat st;
  return ::fstat(h, &st) == 0 && S_ISREG(st.st_mode);
}

Handle create_truncate(const char* path) { return open_with(path, O_RDWR | O_CREAT | O_TRUNC); }

Handle open_write_keep(const char* path) { return open_with(path, O_WRONLY | O_CREAT); }

std::int64_t read(Handle h, void* buf, std::size_t count) {
  ssize_t n;
  do {
    n = ::read(h, buf, count);
  } while (n < 0 && errno == EINTR);
  return track(static_cast<std::int64_t>(n));
}

std::int64_t read_at(Handle h, void* buf, std::size_t count, std::int64_t offset) {
  ssize_t n;
  do {
    n = ::pread(h, buf, count, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  return track(static_cast<std::int64_t>(n));
}

std::int64_t write(Handle h, const void* buf, std::size_t count) {
  ssize_t n;
  do {
    n = ::write(h, buf, count);
  } while (n < 0 && errno == EINTR);
  return track(static_cast<std::int64_t>(n));
}

std::int64_t seek_set(Handle h, std::int64_t offset) {
  return track(static_cast<std::int64_t>(::lseek(h, static_cast<off_t>(offset), SEEK_SET)));
}

std::int64_t seek_cur(Handle h, std::int64_t offset) {
  return track(static_cast<std::int64_t>(::lseek(h, static_cast<off_t>(offset), SEEK_CUR)));
}

std::int64_t length(Handle h) {
  struct stat st;
  if (::fstat(h, &st) != 0) return track(std::int64_t{-1});
  return static_cast<std::int64_t>(st.st_size);
}

int close(Handle h) {
  // A close interrupted by a signal has still released the descriptor on
  // Linux, so it is not repeated.
  return track(::close(h));
}

bool file_id(const char* path, FileId* id) {
  struct stat st;
  if (::stat(path, &st) != 0) return track(-1) >= 0;
  *id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return true;
}

bool file_id(Handle h, FileId* id) {
  struct stat st;
  if (::fstat(h, &st) != 0) return track(-1) >= 0;
  *id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return true;
}

int last_error() { return g_last_error; }

void set_last_error(int code) { g_last_error = code; }

bool is_missing(int code) { return code == ENOENT || code == ENOTDIR; }

int invalid_argument_code() { return EINVAL; }

const char* error_text(int code) { return std::strerror(code); }

bool is_pipe(Handle h) {
  struct stat st;
  return ::fstat(h, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

}  // namespace platform
