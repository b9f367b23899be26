// File services of the operating system, as the tools need them.
//
// Every function here returns a result and leaves the decision to the caller:
// nothing in the platform layer prints or ends the program. On failure the
// functions return -1 and the error code is available from last_error().
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

/// An open file. -1 means "no file".
using Handle = int;

/// Opens an existing file for reading only, bytes passed unchanged. The open
/// itself never waits (a pipe without a writer does not block it); reads
/// on the handle wait as usual.
Handle open_read(const char* path);

/// True when the open file is a regular file (not a directory, a device or
/// a pipe).
bool is_regular_file(Handle h);

/// True when the open file is a pipe or a socket: writing to one can wait
/// for ever for a reader.
bool is_pipe(Handle h);

/// Creates a file, or truncates an existing one to length 0, open for
/// reading and writing. A new file is an ordinary writable file.
Handle create_truncate(const char* path);

/// Opens a file for writing, creating it when it is missing and keeping the
/// contents of an existing one; the position is at its first byte.
Handle open_write_keep(const char* path);

/// One system read of up to `count` bytes: the count read, 0 at the end of
/// the file, -1 on failure. An interrupted call is restarted.
std::int64_t read(Handle h, void* buf, std::size_t count);

/// One system write of `count` bytes: the count written (short when the
/// medium fills up), -1 on failure. An interrupted call is restarted.
std::int64_t write(Handle h, const void* buf, std::size_t count);

/// One positioned read of up to `count` bytes at `offset` from the start of
/// the file, in place of a seek and a read; the file position is not used.
/// Returns as read() does.
std::int64_t read_at(Handle h, void* buf, std::size_t count, std::int64_t offset);

/// Moves the position to `offset` from the start of the file; returns the
/// new position or -1.
std::int64_t seek_set(Handle h, std::int64_t offset);

/// Moves the position by `offset` from the current position; returns the
/// new position or -1.
std::int64_t seek_cur(Handle h, std::int64_t offset);

/// The length of an open file, or -1.
std::int64_t length(Handle h);

/// Closes the handle; 0 on success, -1 on failure (for a file being
/// written this can be the first report of a failed write).
int close(Handle h);

/// What makes a file the same file, whatever the name it is reached by
/// (hard links, symbolic links, different paths).
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileId& o) const { return device == o.device && inode == o.inode; }
};

/// The identity of the file at `path` (following symbolic links); false
/// when there is no such file.
bool file_id(const char* path, FileId* id);

/// The identity of an open file; false on failure.
bool file_id(Handle h, FileId* id);

/// The error code of the last failed call of this layer.
int last_error();

/// Sets the error code that last_error() and error_text() report.
void set_last_error(int code);

/// True when `code` says the file is not there: no such file, or a part of
/// its path that is not a directory. Other failures (no permission, a
/// symlink loop, too many open files, an I/O error) mean the file exists
/// but cannot be used.
bool is_missing(int code);

/// The error code for an invalid argument.
int invalid_argument_code();

/// The system's text for an error code, e.g. "No such file or directory".
const char* error_text(int code);

}  // namespace platform
