// POSIX file services. Files are always binary here; the 0666 creation mode
// (before the umask) is the ordinary writable file that the archive attribute
// stands for on other systems.
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/names.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif
#include <unistd.h>

// Every POSIX build asks for 64-bit file offsets (the build sets
// _FILE_OFFSET_BITS=64); on a 32-bit system without it, offsets past 2 GiB
// would be cut short without a word.
static_assert(sizeof(off_t) == 8, "off_t must be 64 bits: build with _FILE_OFFSET_BITS=64");

namespace platform {
namespace {

// Per thread, as errno is: info reads its sources on several.
thread_local int g_last_error = 0;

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

// SIGXFSZ ignored: the write past the limit then fails with EFBIG (or comes
// back short), which the callers report. varnok keeps every piece open, so
// the soft limit on open files is raised to the hard limit: a set of more
// pieces than the common soft limit of 1,024 then converts. An unlimited
// hard limit, or a failure, leaves the soft limit as it is.
void init_files() {
  std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit files {};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return;
  if (files.rlim_max == RLIM_INFINITY || files.rlim_cur >= files.rlim_max) return;
  files.rlim_cur = files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &files);
}

bool init_standard_handles() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is taken, which is `fd` itself since the
    // numbers below it are open by now.
    const int null_fd = ::open("/dev/null", O_RDONLY);
    if (null_fd < 0) {
      g_last_error = errno;
      return false;
    }
    if (null_fd != fd) {
      const int r = ::dup2(null_fd, fd);
      const int code = errno;
      ::close(null_fd);
      if (r < 0) {
        g_last_error = code;
        return false;
      }
    }
  }
  return true;
}

Handle open_read(const char* path) { return open_with(path, O_RDONLY); }

Handle open_read_no_wait(const char* path) {
  // O_NONBLOCK keeps the open of a pipe from waiting for a writer; it is
  // cleared at once so that reads behave as on any handle.
  const Handle h = open_with(path, O_RDONLY | O_NONBLOCK);
  if (h < 0) return h;
  const int flags = ::fcntl(h, F_GETFL);
  if (flags < 0 || ::fcntl(h, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    g_last_error = errno;
    ::close(h);
    return -1;
  }
  return h;
}

Handle create_truncate(const char* path) { return open_with(path, O_RDWR | O_CREAT | O_TRUNC); }

Handle open_write_keep(const char* path) { return open_with(path, O_WRONLY | O_CREAT); }

Handle open_read_write_keep(const char* path) { return open_with(path, O_RDWR | O_CREAT); }

Handle open_read_write_existing(const char* path) { return open_with(path, O_RDWR); }

namespace {

// A different number on every call, and in every process: the time, the
// process and a count, mixed (splitmix64) so that the letters of names
// made close together differ everywhere.
std::uint64_t fresh_salt() {
  static std::uint64_t count = 0;
  std::uint64_t z =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (static_cast<std::uint64_t>(::getpid()) << 32) ^ (++count * 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

}  // namespace

Handle create_temporary_beside(const std::string& path, std::string* temporary) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = temporary_name(path, fresh_salt(), false);
    const Handle h = open_with(name.c_str(), O_RDWR | O_CREAT | O_EXCL);
    if (h >= 0) {
      *temporary = name;
      return h;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;  // EEXIST, from the last attempt
}

int copy_permissions(Handle from, Handle to) {
  struct stat st;
  if (::fstat(from, &st) != 0) return track(-1);
  return track(::fchmod(to, st.st_mode & 07777));
}

int link_temporary_beside(const std::string& path, std::string* temporary) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = temporary_name(path, fresh_salt(), false);
    if (::link(path.c_str(), name.c_str()) == 0) {
      *temporary = name;
      return 0;
    }
    if (errno != EEXIST) return track(-1);
  }
  g_last_error = EEXIST;
  return -1;
}

int rename_replace(const char* from, const char* to) { return track(::rename(from, to)); }

namespace {

// True when `code` says "not supported" (ENOTSUP and EOPNOTSUPP are one
// code on Linux, two elsewhere).
bool is_not_supported(int code) {
#if ENOTSUP == EOPNOTSUPP
  return code == ENOTSUP;
#else
  return code == ENOTSUP || code == EOPNOTSUPP;
#endif
}

// True when `code` says the file system makes no hard links, or the
// system has no such call.
bool links_unsupported(int code) {
  return code == EPERM || code == ENOSYS || is_not_supported(code) || code == EMLINK;
}

}  // namespace

int rename_no_replace(const char* from, const char* to) {
#if defined(RENAME_NOREPLACE) && !defined(__EMSCRIPTEN__)
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  // An older kernel, or a file system without the flag, says EINVAL.
  if (errno != EINVAL && errno != ENOSYS && !is_not_supported(errno)) {
    return track(-1);
  }
#endif
  if (::link(from, to) == 0) {
    // The file is in place under its new name; a temporary name that
    // cannot be removed only holds the same file.
    (void)::unlink(from);
    return 0;
  }
  if (!links_unsupported(errno)) return track(-1);
  // A file system without hard links (FAT, some network shares): the name
  // is looked at just before the rename, the narrowest gap there is.
  struct stat st;
  if (::lstat(to, &st) == 0) {
    g_last_error = EEXIST;
    return -1;
  }
  if (!is_missing(errno)) return track(-1);
  return track(::rename(from, to));
}

int remove_file(const char* path) { return track(::unlink(path)); }

bool final_name(const char* path, std::string* out) {
  std::string name = path;
  for (int links = 0; links <= 40; ++links) {
    struct stat st;
    if (::lstat(name.c_str(), &st) != 0) {
      if (!is_missing(errno)) {
        g_last_error = errno;
        return false;
      }
      *out = name;
      return true;
    }
    if (!S_ISLNK(st.st_mode)) {
      *out = name;
      return true;
    }
    // The size lstat tells of a link is a hint only (0 on some file
    // systems, short in the WebAssembly one): a target that fills the
    // buffer is read again into a larger one.
    std::string target(std::max<std::size_t>(static_cast<std::size_t>(st.st_size) + 1, 256), '\0');
    for (;;) {
      const ssize_t n = ::readlink(name.c_str(), target.data(), target.size());
      if (n < 0 && is_missing(errno)) {
        // The link is gone since lstat saw it (or, in the WebAssembly file
        // system, one that leads nowhere cannot be read): the name leads
        // to itself.
        *out = name;
        return true;
      }
      if (n < 0) {
        g_last_error = errno;
        return false;
      }
      if (static_cast<std::size_t>(n) < target.size()) {
        target.resize(static_cast<std::size_t>(n));
        break;
      }
      if (target.size() >= (std::size_t{1} << 20)) {
        g_last_error = ENAMETOOLONG;
        return false;
      }
      target.resize(target.size() * 2);
    }
    const std::size_t slash = name.rfind('/');
    if (!target.empty() && target[0] != '/' && slash != std::string::npos) {
      target.insert(0, name, 0, slash + 1);
    }
    name = target;
  }
  g_last_error = ELOOP;
  return false;
}

int truncate(Handle h) {
  int r;
  do {
    r = ::ftruncate(h, 0);
  } while (r < 0 && errno == EINTR);
  return track(r);
}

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

int close(Handle h) {
  // A close interrupted by a signal has still released the descriptor on
  // Linux, so it is not repeated.
  return track(::close(h));
}

namespace {

FileId id_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), 0};
}

Kind kind_of(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return Kind::regular;
  if (S_ISDIR(st.st_mode)) return Kind::directory;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return Kind::pipe;
  return Kind::other;
}

// The answer of a failed look-up by name: missing only when the system says
// there is no such name.
Lookup failed_lookup() {
  g_last_error = errno;
  return is_missing(errno) ? Lookup::missing : Lookup::failed;
}

}  // namespace

bool query(Handle h, FileInfo* info) {
  struct stat st;
  if (::fstat(h, &st) != 0) {
    g_last_error = errno;
    return false;
  }
  *info = {kind_of(st), static_cast<std::int64_t>(st.st_size), id_of(st),
           static_cast<std::int64_t>(st.st_mtime)};
  return true;
}

bool local_time(std::int64_t seconds, std::tm* out) {
  const auto t = static_cast<std::time_t>(seconds);
  if (static_cast<std::int64_t>(t) != seconds) {
    g_last_error = EOVERFLOW;
    return false;
  }
  if (::localtime_r(&t, out) == nullptr) {
    g_last_error = errno;
    return false;
  }
  return true;
}

Lookup entry(const char* path) {
  struct stat st;
  return ::lstat(path, &st) == 0 ? Lookup::found : failed_lookup();
}

Lookup folder_lookup(const char* path, bool* folder) {
  FileId id;
  const Lookup found = identity(path, &id);
  if (found != Lookup::found) return found;
  // Found a moment ago: a second answer of "no such file" disagrees with
  // the first, and is a failed look-up.
  struct stat st;
  if (::stat(path, &st) != 0) {
    g_last_error = errno;
    return Lookup::failed;
  }
  *folder = S_ISDIR(st.st_mode);
  return Lookup::found;
}

Lookup identity(const char* path, FileId* id) {
  // "No such file" from stat is believed only when the name confirms it: no
  // entry at all, or a symbolic link whose target leads nowhere, followed
  // link by link. An entry that is there and no link means the answers
  // disagree (the name changed in between): the look-up failed.
  std::string name = path;
  for (int links = 0;; ++links) {
    struct stat st;
    if (::stat(name.c_str(), &st) == 0) {
      *id = id_of(st);
      return Lookup::found;
    }
    const int code = errno;
    if (!is_missing(code)) return failed_lookup();
    struct stat entry_st;
    if (::lstat(name.c_str(), &entry_st) != 0) return failed_lookup();
    g_last_error = links < 40 ? code : ELOOP;
    if (!S_ISLNK(entry_st.st_mode) || links >= 40) return Lookup::failed;
    std::string target(static_cast<std::size_t>(entry_st.st_size) + 1, '\0');
    const ssize_t n = ::readlink(name.c_str(), target.data(), target.size());
    if (n < 0) return failed_lookup();
    if (static_cast<std::size_t>(n) >= target.size()) return Lookup::failed;  // changed meanwhile
    target.resize(static_cast<std::size_t>(n));
    // A relative target is relative to the directory of the link.
    const std::size_t slash = name.rfind('/');
    if (!target.empty() && target[0] != '/' && slash != std::string::npos) {
      target.insert(0, name, 0, slash + 1);
    }
    name = target;
  }
}

// Large pages are 2 MiB on the systems that offer them on request; a block
// aligned to them can be mapped in them whole.
#ifdef MADV_HUGEPAGE
constexpr std::size_t kLargePage = std::size_t{2} << 20;

ImageMemory::ImageMemory(std::size_t size)
    : data_(static_cast<unsigned char*>(::operator new(size, std::align_val_t(kLargePage)))),
      size_(size) {
  // A hint: refused, the memory serves as well.
  const std::size_t whole = size / kLargePage * kLargePage;
  if (whole > 0) (void)::madvise(data_, whole, MADV_HUGEPAGE);
}

ImageMemory::~ImageMemory() { ::operator delete(data_, std::align_val_t(kLargePage)); }
#else
ImageMemory::ImageMemory(std::size_t size) : data_(new unsigned char[size]), size_(size) {}

ImageMemory::~ImageMemory() { delete[] data_; }
#endif

int last_error() { return g_last_error; }

void set_last_error(int code) { g_last_error = code; }

bool is_missing(int code) { return code == ENOENT || code == ENOTDIR; }

bool is_name_too_long(int code) { return code == ENAMETOOLONG; }

bool is_no_room(int code) { return code == ENOSPC || code == EFBIG || code == EDQUOT; }

bool is_exists(int code) { return code == EEXIST; }

bool is_denied(int code) { return code == EACCES || code == EPERM || code == EROFS; }

bool is_device_name(const char* /*path*/) { return false; }

bool is_path_separator(char c) { return c == '/'; }

int invalid_argument_code() { return EINVAL; }

int is_a_directory_code() { return EISDIR; }

const char* error_text(int code) { return std::strerror(code); }

bool list_folder(const std::string& folder, std::vector<std::string>* names) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) {
    g_last_error = errno;
    return false;
  }
  names->clear();
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(dir);
    if (e == nullptr) break;
    const std::string name = e->d_name;
    if (name != "." && name != "..") names->push_back(name);
  }
  const int code = errno;
  ::closedir(dir);
  if (code != 0) {
    g_last_error = code;
    return false;
  }
  return true;
}

std::string pseudo_file_system(Handle h) {
#ifdef __linux__
  struct statfs fs {};
  if (::fstatfs(h, &fs) != 0) return "";
  constexpr unsigned long kProc = 0x9fa0;       // PROC_SUPER_MAGIC
  constexpr unsigned long kSysfs = 0x62656572;  // SYSFS_MAGIC
  constexpr unsigned long kDebugfs = 0x64626720;
  const auto type = static_cast<unsigned long>(fs.f_type);
  if (type == kProc) return "/proc";
  if (type == kSysfs) return "/sys";
  if (type == kDebugfs) return "/sys/kernel/debug";
#else
  (void)h;
#endif
  return "";
}

}  // namespace platform
