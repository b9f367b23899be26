// Windows file services on the C runtime's handles. Every open is in binary
// mode, so bytes pass unchanged (no CR LF translation, no Ctrl-Z end of
// text); positions and lengths are 64-bit; error codes are the runtime's
// errno values, whose texts are the system's ("No such file or directory").
#include "platform/files.h"
#include "platform/memory.h"

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <windows.h>

#include <climits>
#include <cstring>
#include <string>
#include <utility>

#include "platform/names.h"
#include "platform/unicode.h"

#include <chrono>

namespace platform {
namespace {

// Per thread, as errno is: info reads its sources on several.
thread_local int g_last_error = 0;

// A handle that is not open (-1, or one already closed) makes the C runtime
// call its invalid-parameter handler, which by default ends the program on
// the spot. With this one the call fails with EBADF instead, as a POSIX
// call does, and the caller reports it like any other failure.
void ignore_invalid_parameter(const wchar_t*, const wchar_t*, const wchar_t*, unsigned int,
                              uintptr_t) {}

struct InvalidParameterHandler {
  InvalidParameterHandler() { _set_invalid_parameter_handler(ignore_invalid_parameter); }
} g_invalid_parameter_handler;

// Records errno when a call failed and passes the result on.
template <typename T>
T track(T result) {
  if (result < 0) g_last_error = errno;
  return result;
}

// The error code for a failed Win32 call, in the runtime's numbering.
int errno_from_win32(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    default:
      return EINVAL;
  }
}

// The name as the wide-character API takes it: the tools' UTF-8 as UTF-16,
// never through the ANSI code page, so no name becomes another. A full path
// of MAX_PATH characters or more is given in the "\\?\" form, which has no
// such limit, so that names of any length work as they do elsewhere;
// shorter names stay as they are, and with them device names such as NUL.
// False, with EINVAL, for a name that is not UTF-8 (no command line gives
// one): it names no file that could be told from another.
bool wide_path(const char* path, std::wstring* out) {
  std::u16string units;
  if (!utf16_from_utf8(path, &units)) {
    g_last_error = EINVAL;
    return false;
  }
  std::wstring wide(units.begin(), units.end());

  const DWORD full_size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (full_size < MAX_PATH) {
    *out = std::move(wide);
    return true;
  }
  std::wstring full(full_size, L'\0');
  const DWORD got = ::GetFullPathNameW(wide.c_str(), full_size, &full[0], nullptr);
  if (got == 0 || got >= full_size) {
    *out = std::move(wide);
    return true;
  }
  full.resize(got);
  if (full.compare(0, 4, L"\\\\?\\") == 0 || full.compare(0, 4, L"\\\\.\\") == 0) {
    *out = std::move(full);
  } else if (full.compare(0, 2, L"\\\\") == 0) {
    *out = L"\\\\?\\UNC\\" + full.substr(2);
  } else {
    *out = L"\\\\?\\" + full;
  }
  return true;
}

// Opens without inheritance by child processes (the tools start none).
Handle open_with(const char* path, int flags) {
  std::wstring wide;
  if (!wide_path(path, &wide)) return -1;
  return track(::_wopen(wide.c_str(), flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE));
}

unsigned int transfer_count(std::size_t count) {
  return count > INT_MAX ? static_cast<unsigned int>(INT_MAX) : static_cast<unsigned int>(count);
}

// True when a query of a file's information fails because the system or
// the file system does not have that kind of query, rather than for this
// file.
bool not_supported(DWORD error) {
  return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
         error == ERROR_INVALID_FUNCTION || error == ERROR_CALL_NOT_IMPLEMENTED;
}

// The identity the system gives a file: the volume's 64-bit serial number
// and the file's 128-bit ID on it, which are unique on every file system,
// ReFS too (where the 64-bit index of the older query is not). Where that
// query is not supported (before Windows 8, some network and FAT volumes),
// the volume's 32-bit serial number and the 64-bit file index. A volume
// answers one or the other for all its files, so one file never gets two
// identities; any other failure is a failure.
bool identity_of(HANDLE os, FileId* id) {
  FILE_ID_INFO wide_id;
  if (::GetFileInformationByHandleEx(os, FileIdInfo, &wide_id, sizeof wide_id)) {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    static_assert(sizeof wide_id.FileId.Identifier == sizeof low + sizeof high, "a 128-bit ID");
    std::memcpy(&low, wide_id.FileId.Identifier, sizeof low);
    std::memcpy(&high, wide_id.FileId.Identifier + sizeof low, sizeof high);
    *id = {wide_id.VolumeSerialNumber, low, high};
    return true;
  }
  DWORD error = ::GetLastError();
  if (not_supported(error)) {
    BY_HANDLE_FILE_INFORMATION info;
    if (::GetFileInformationByHandle(os, &info)) {
      *id = {info.dwVolumeSerialNumber,
             static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow, 0};
      return true;
    }
    error = ::GetLastError();
  }
  // A device (NUL, a console, a serial port) has no file ID. It is no file
  // on a disk, so it is never one of the tools' input files, which are
  // regular files: it gets the identity 0, and a clash could only refuse an
  // output, never lose an input.
  if (::GetFileType(os) == FILE_TYPE_CHAR) {
    *id = {};
    return true;
  }
  g_last_error = errno_from_win32(error);
  return false;
}

// The answer of a failed look-up by name: missing only when the system says
// there is no such name.
Lookup failed_lookup(DWORD error) {
  g_last_error = errno_from_win32(error);
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Lookup::missing
                                                                        : Lookup::failed;
}

}  // namespace

// Windows has no file-size limit of a process, nor its signal; the C
// runtime's limit on open files is its own, with no soft and hard limit.
void init_files() {}

// A standard handle that the program was started without has no system
// handle behind its number (-1, or -2 for "no stream"); the null device,
// read-only, takes its place, so that no file opened later gets the number.
bool init_standard_handles() {
  for (int fd = 0; fd <= 2; ++fd) {
    const intptr_t os = ::_get_osfhandle(fd);
    if (os != -1 && os != -2) continue;
    const int null_fd = ::_wopen(L"NUL", _O_RDONLY | _O_BINARY);
    if (null_fd < 0) {
      g_last_error = errno;
      return false;
    }
    if (null_fd != fd) {
      const int r = ::_dup2(null_fd, fd);
      const int code = errno;
      ::_close(null_fd);
      if (r != 0) {
        g_last_error = code;
        return false;
      }
    }
  }
  return true;
}

// Opening a file never waits on Windows: a pipe without a server fails at
// once, and the tools refuse what is not a regular file before reading it.
Handle open_read(const char* path) { return open_with(path, _O_RDONLY); }

Handle open_read_no_wait(const char* path) { return open_read(path); }

// A file the system creates has the archive attribute (0x20) alone; the
// runtime asks for an ordinary writable file.
Handle create_truncate(const char* path) { return open_with(path, _O_RDWR | _O_CREAT | _O_TRUNC); }

Handle open_write_keep(const char* path) { return open_with(path, _O_WRONLY | _O_CREAT); }

Handle open_read_write_keep(const char* path) { return open_with(path, _O_RDWR | _O_CREAT); }

Handle open_read_write_existing(const char* path) { return open_with(path, _O_RDWR); }

namespace {

// A different number on every call, and in every process: the time, the
// process and a count, mixed (splitmix64).
std::uint64_t fresh_salt() {
  static std::uint64_t count = 0;
  std::uint64_t z =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (static_cast<std::uint64_t>(::GetCurrentProcessId()) << 32) ^
      (++count * 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

}  // namespace

Handle create_temporary_beside(const std::string& path, std::string* temporary) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = temporary_name(path, fresh_salt(), true);
    const Handle h = open_with(name.c_str(), _O_RDWR | _O_CREAT | _O_EXCL);
    if (h >= 0) {
      *temporary = name;
      return h;
    }
    if (g_last_error != EEXIST) return -1;
  }
  return -1;
}

// The read-only attribute is the one permission a file has here, and a
// file opened for writing has it not: the new file has the old one's.
int copy_permissions(Handle, Handle) { return 0; }

int link_temporary_beside(const std::string& path, std::string* temporary) {
  std::wstring wide_path_of_file;
  if (!wide_path(path.c_str(), &wide_path_of_file)) return -1;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = temporary_name(path, fresh_salt(), true);
    std::wstring wide;
    if (!wide_path(name.c_str(), &wide)) return -1;
    if (::CreateHardLinkW(wide.c_str(), wide_path_of_file.c_str(), nullptr)) {
      *temporary = name;
      return 0;
    }
    g_last_error = errno_from_win32(::GetLastError());
    if (g_last_error != EEXIST) return -1;
  }
  return -1;
}

namespace {

int move_file(const char* from, const char* to, DWORD flags) {
  std::wstring wide_from;
  std::wstring wide_to;
  if (!wide_path(from, &wide_from) || !wide_path(to, &wide_to)) return -1;
  if (::MoveFileExW(wide_from.c_str(), wide_to.c_str(), flags | MOVEFILE_WRITE_THROUGH)) return 0;
  g_last_error = errno_from_win32(::GetLastError());
  return -1;
}

}  // namespace

int rename_replace(const char* from, const char* to) {
  return move_file(from, to, MOVEFILE_REPLACE_EXISTING);
}

// Without MOVEFILE_REPLACE_EXISTING the move fails on a name that is there.
int rename_no_replace(const char* from, const char* to) { return move_file(from, to, 0); }

int remove_file(const char* path) {
  std::wstring wide;
  if (!wide_path(path, &wide)) return -1;
  if (::DeleteFileW(wide.c_str())) return 0;
  g_last_error = errno_from_win32(::GetLastError());
  return -1;
}

// A name that is no reparse point is its own final name. A symbolic link
// is opened through (the system follows every link) and the final path of
// the file reached is asked for; a link that leads nowhere is replaced as
// the name itself, since Windows tells no target of it here.
bool final_name(const char* path, std::string* out) {
  std::wstring wide;
  if (!wide_path(path, &wide)) return false;
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    const DWORD error = attributes == INVALID_FILE_ATTRIBUTES ? ::GetLastError() : ERROR_SUCCESS;
    if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      g_last_error = errno_from_win32(error);
      return false;
    }
    *out = path;
    return true;
  }
  const HANDLE os =
      ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (os == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      *out = path;
      return true;
    }
    g_last_error = errno_from_win32(error);
    return false;
  }
  const DWORD size = ::GetFinalPathNameByHandleW(os, nullptr, 0, FILE_NAME_NORMALIZED);
  std::wstring final_path(size, L'\0');
  const DWORD got =
      size == 0 ? 0 : ::GetFinalPathNameByHandleW(os, &final_path[0], size, FILE_NAME_NORMALIZED);
  const DWORD error = ::GetLastError();
  ::CloseHandle(os);
  if (got == 0 || got >= size) {
    g_last_error = errno_from_win32(error);
    return false;
  }
  final_path.resize(got);
  *out = utf8_from_utf16(std::u16string(final_path.begin(), final_path.end()));
  return true;
}

int truncate(Handle h) {
  const errno_t e = ::_chsize_s(h, 0);
  if (e == 0) return 0;
  g_last_error = e;
  return -1;
}

std::int64_t read(Handle h, void* buf, std::size_t count) {
  return track(static_cast<std::int64_t>(::_read(h, buf, transfer_count(count))));
}

std::int64_t write(Handle h, const void* buf, std::size_t count) {
  return track(static_cast<std::int64_t>(::_write(h, buf, transfer_count(count))));
}

// The runtime has no positioned read: a seek, then the read. The tools use
// these handles for positioned reads alone.
std::int64_t read_at(Handle h, void* buf, std::size_t count, std::int64_t offset) {
  if (track(static_cast<std::int64_t>(::_lseeki64(h, offset, SEEK_SET))) < 0) return -1;
  return read(h, buf, count);
}

std::int64_t seek_set(Handle h, std::int64_t offset) {
  return track(static_cast<std::int64_t>(::_lseeki64(h, offset, SEEK_SET)));
}

std::int64_t seek_cur(Handle h, std::int64_t offset) {
  return track(static_cast<std::int64_t>(::_lseeki64(h, offset, SEEK_CUR)));
}

int close(Handle h) { return track(::_close(h)); }

// The kind and length from the runtime, the identity (the volume's serial
// number and the file's index on it) from the system, for the same handle.
bool query(Handle h, FileInfo* info) {
  struct _stat64 st;
  if (::_fstat64(h, &st) != 0) {
    g_last_error = errno;
    return false;
  }
  const unsigned type = static_cast<unsigned>(st.st_mode) & _S_IFMT;
  info->kind = type == _S_IFREG   ? Kind::regular
               : type == _S_IFDIR ? Kind::directory
               : type == _S_IFIFO ? Kind::pipe
                                  : Kind::other;
  info->size = static_cast<std::int64_t>(st.st_size);
  info->mtime = static_cast<std::int64_t>(st.st_mtime);
  const intptr_t os = ::_get_osfhandle(h);
  if (os == -1) {
    g_last_error = EBADF;
    return false;
  }
  return identity_of(reinterpret_cast<HANDLE>(os), &info->id);
}

bool local_time(std::int64_t seconds, std::tm* out) {
  const auto t = static_cast<__time64_t>(seconds);
  const errno_t code = ::_localtime64_s(out, &t);
  if (code != 0) {
    g_last_error = code;
    return false;
  }
  return true;
}

// The entry itself, opened without access: a symbolic link or junction is
// opened as the link (FILE_FLAG_OPEN_REPARSE_POINT), not followed, so a
// dangling one is found; backup semantics let the name be a directory.
Lookup entry(const char* path) {
  std::wstring wide;
  if (!wide_path(path, &wide)) return Lookup::failed;
  const HANDLE os = ::CreateFileW(
      wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (os == INVALID_HANDLE_VALUE) return failed_lookup(::GetLastError());
  ::CloseHandle(os);
  return Lookup::found;
}

Lookup identity(const char* path, FileId* id) {
  std::wstring wide;
  if (!wide_path(path, &wide)) return Lookup::failed;
  // No access asked: the identity needs none. Backup semantics let the
  // name be a directory.
  const HANDLE os =
      ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (os == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    const Lookup lookup = failed_lookup(error);
    if (lookup != Lookup::missing) return lookup;
    // "No such file" is believed only when the name itself confirms it: no
    // entry at all, or a symbolic link that leads nowhere.
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return failed_lookup(::GetLastError());
    g_last_error = errno_from_win32(error);
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? Lookup::missing : Lookup::failed;
  }
  const bool ok = identity_of(os, id);
  ::CloseHandle(os);
  return ok ? Lookup::found : Lookup::failed;
}

Lookup folder_lookup(const char* path, bool* folder) {
  FileId id;
  const Lookup found = identity(path, &id);
  if (found != Lookup::found) return found;
  std::wstring wide;
  if (!wide_path(path, &wide)) return Lookup::failed;
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // Found a moment ago: "no such file" now is a failed look-up too.
    g_last_error = errno_from_win32(::GetLastError());
    return Lookup::failed;
  }
  *folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return Lookup::found;
}

ImageMemory::ImageMemory(std::size_t size) : data_(new unsigned char[size]), size_(size) {}

ImageMemory::~ImageMemory() { delete[] data_; }

int last_error() { return g_last_error; }

void set_last_error(int code) { g_last_error = code; }

// A missing directory on the path, or a part of it that is a file, is
// ENOENT here as well.
bool is_missing(int code) { return code == ENOENT; }

// A name too long for the system is "no such file" here already.
bool is_name_too_long(int code) { return code == ENAMETOOLONG; }

bool is_no_room(int code) { return code == ENOSPC || code == EFBIG; }

bool is_exists(int code) { return code == EEXIST; }

bool is_denied(int code) { return code == EACCES || code == EPERM || code == EROFS; }

bool is_device_name(const char* path) { return windows_device_name(path); }

bool is_path_separator(char c) { return c == '/' || c == '\\'; }

int invalid_argument_code() { return EINVAL; }

int is_a_directory_code() { return EISDIR; }

const char* error_text(int code) { return std::strerror(code); }

bool list_folder(const std::string& folder, std::vector<std::string>* names) {
  std::string pattern = folder;
  if (!pattern.empty() && !is_path_separator(pattern.back()) && pattern.back() != ':') {
    pattern += '\\';
  }
  pattern += '*';
  std::wstring wide;
  if (!wide_path(pattern.c_str(), &wide)) return false;
  WIN32_FIND_DATAW found;
  const HANDLE find = ::FindFirstFileW(wide.c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) {
    // Every folder holds "." and ".." but a drive's root, which is never
    // empty; so a failure here is no empty folder.
    g_last_error = errno_from_win32(::GetLastError());
    return false;
  }
  names->clear();
  DWORD error = ERROR_SUCCESS;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    names->push_back(utf8_from_utf16(std::u16string(name.begin(), name.end())));
  } while (::FindNextFileW(find, &found) != 0);
  error = ::GetLastError();
  ::FindClose(find);
  if (error != ERROR_NO_MORE_FILES) {
    g_last_error = errno_from_win32(error);
    return false;
  }
  return true;
}

std::string pseudo_file_system(Handle) { return ""; }

}  // namespace platform
