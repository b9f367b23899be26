// File services of the operating system, as the tools need them.
//
// Every function here returns a result and leaves the decision to the caller:
// nothing in the platform layer prints or ends the program. On failure the
// functions return -1 (or say so in their answer) and the error code is
// available from last_error(). A query that fails is never an answer: no
// failure here reads as "missing", "empty" or "not a pipe".
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace platform {

/// An open file. -1 means "no file".
using Handle = int;

/// Call first thing in main. A write past the file-size limit of the
/// process (ulimit -f) then fails like a write to a full disk, and is
/// reported as one, instead of ending the program by a signal without a
/// word. The soft limit on open files is raised to the hard limit, so that
/// a set of many pieces, all kept open, is not cut short by it.
void init_files();

/// Call before anything else in main. Each of standard input, output and
/// error that is closed gets the null device, opened read-only: no file the
/// program opens later can then get one of their numbers (and receive its
/// progress text), and a write to a closed standard output still fails and
/// is reported. False when the null device cannot be opened (the error code
/// is in last_error()): the program must then end before it touches a file.
bool init_standard_handles();

/// Opens an existing file for reading only, bytes passed unchanged, as any
/// reader opens it: a named pipe waits here for its writer.
Handle open_read(const char* path);

/// Like open_read, but the open itself never waits: a named pipe without a
/// writer opens at once (for callers that refuse pipes once they have
/// looked at what they opened). Reads on the handle wait as usual.
Handle open_read_no_wait(const char* path);

/// Creates a file, or truncates an existing one to length 0, open for
/// reading and writing. A new file is an ordinary writable file.
Handle create_truncate(const char* path);

/// Opens a file for writing, creating it when it is missing and keeping the
/// contents of an existing one; the position is at its first byte.
Handle open_write_keep(const char* path);

/// Like open_write_keep, but open for reading and writing: the first step of
/// creating an output safely, which looks at the open file before it
/// empties it with truncate().
Handle open_read_write_keep(const char* path);

/// Opens an existing file for reading and writing, never creating one: a
/// missing name fails with a code is_missing() knows, and nothing is made.
Handle open_read_write_existing(const char* path);

/// Creates a new, empty file beside `path` (in the folder `path` names it
/// in), under a name of its own, ".BASE.segacopier-XXXXXX" with BASE the
/// last component of `path` and XXXXXX letters and digits: a name that
/// ends in neither a piece number nor an MGD2 extension, so no set ever
/// takes it in. The create is exclusive, so no file that is there is
/// opened; a name that is taken is tried again with other letters. Open
/// for reading and writing; the name made is put in `*temporary`. -1 on
/// failure (the code in last_error()).
Handle create_temporary_beside(const std::string& path, std::string* temporary);

/// Gives the open file `to` the permissions of the open file `from` (on
/// POSIX its mode bits; Windows keeps none that a new file lacks), so that
/// a file put in place of another is read and written as the old one was.
/// 0 on success, -1 on failure.
int copy_permissions(Handle from, Handle to);

/// Gives the file `path` a second name beside it, a hard link under a
/// temporary name as create_temporary_beside() makes them (put in
/// `*temporary`), so that its bytes outlive a rename over `path`. 0 on
/// success, -1 on failure (also where the file system has no hard links).
int link_temporary_beside(const std::string& path, std::string* temporary);

/// Renames `from` to `to`, replacing a file that `to` names, in one step
/// where the system has one (POSIX rename). 0 on success, -1 on failure.
int rename_replace(const char* from, const char* to);

/// Renames `from` to `to` only when `to` names nothing; when something is
/// there, even a file that appeared a moment before, it fails with a code
/// is_exists() knows and changes nothing. Linux does it in one step
/// (renameat2 RENAME_NOREPLACE); where that is not supported, a hard link
/// to the new name, which fails on an existing one, then the old name
/// removed; Windows moves the file without leave to replace. 0 on success,
/// -1 on failure.
int rename_no_replace(const char* from, const char* to);

/// Removes the directory entry `path` (a symbolic link itself, not what it
/// leads to). 0 on success, -1 on failure.
int remove_file(const char* path);

/// The name that writing `path` writes: `path` itself when it is no
/// symbolic link, else the target of its last link, followed link by link
/// (a relative target taken from the folder of its link). The last name
/// may be missing: a link that leads nowhere leads to the name that
/// writing it would create. False when a look-up on the way fails or the
/// links loop (the code in last_error()).
bool final_name(const char* path, std::string* out);

/// Cuts an open regular file to length 0; 0 on success, -1 on failure.
int truncate(Handle h);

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

/// Closes the handle; 0 on success, -1 on failure (for a file being
/// written this can be the first report of a failed write).
int close(Handle h);

/// What kind of file an open handle is.
enum class Kind {
  regular,    ///< an ordinary file
  directory,  ///< a directory
  pipe,       ///< a named pipe or a socket: writing can wait for ever for a reader
  other       ///< a device or anything else
};

/// What makes a file the same file, whatever the name it is reached by
/// (hard links, symbolic links, different paths).
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t inode_high = 0;  ///< for systems whose file ids are wider than 64 bits
  bool operator==(const FileId& o) const {
    return device == o.device && inode == o.inode && inode_high == o.inode_high;
  }
};

/// What one query of an open file tells: its kind, its length, its identity
/// and its modification time, all from the same moment.
struct FileInfo {
  Kind kind = Kind::other;
  std::int64_t size = 0;  ///< the length in bytes (meaningful for regular files)
  FileId id;
  std::int64_t mtime = 0;  ///< last modification, in seconds since 1970-01-01 00:00 UTC
};

/// Queries an open file. False when the query failed (the error code is in
/// last_error()): then nothing is known about the file, and the caller must
/// report the failure rather than guess.
bool query(Handle h, FileInfo* info);

/// The kernel file system an open file lives on when the sizes it reports
/// say nothing of what it holds ("/proc", "/sys" on Linux); empty for any
/// other file, and on systems without such file systems.
std::string pseudo_file_system(Handle h);

/// The local date and time of `seconds` since 1970-01-01 00:00 UTC, in the
/// system's time zone (TZ where the system honours it), with the daylight
/// saving time of that date. False when the system cannot tell it.
bool local_time(std::int64_t seconds, std::tm* out);

/// The answer of a look-up by name. A failed look-up is neither of the
/// others: the name may or may not be there.
enum class Lookup {
  found,    ///< the name is there
  missing,  ///< there is no such name (the code is in last_error())
  failed    ///< the look-up itself failed (the code is in last_error())
};

/// Whether the directory entry `path` exists: the entry itself, not what a
/// symbolic link leads to, so a dangling link is found.
Lookup entry(const char* path);

/// The names in the folder `folder` ("" is the current folder), "." and
/// ".." left out, in no particular order. False when the folder cannot be
/// read (the code is in last_error()): then nothing is known of what it
/// holds.
bool list_folder(const std::string& folder, std::vector<std::string>* names);

/// The identity of the file that `path` leads to, symbolic links followed.
/// Missing when there is no such file: no entry by that name, or a symbolic
/// link that leads to none. A name that is there and yet leads to no file
/// is a failed look-up.
Lookup identity(const char* path, FileId* id);

/// Whether `path` leads to a folder: found (and `*folder` says whether it
/// is one), missing as identity() tells it, or a failed look-up.
Lookup folder_lookup(const char* path, bool* folder);

/// The error code of the last failed call of this layer.
int last_error();

/// Sets the error code that last_error() and error_text() report.
void set_last_error(int code);

/// True when `code` says the file is not there: no such file, or a part of
/// its path that is not a directory. Other failures (no permission, a
/// symlink loop, too many open files, an I/O error) mean the file exists
/// but cannot be used.
bool is_missing(int code);

/// True when `code` says the medium has no room for more bytes: a full
/// disk, a full quota, or the file-size limit of the process.
bool is_no_room(int code);

/// True when `code` says a name is taken already (a create or a rename
/// that must not replace).
bool is_exists(int code);

/// True when `code` says the system does not allow the call: no permission,
/// or a file system that cannot be written.
bool is_denied(int code);

/// True when `code` says a name is too long for the file system: no file
/// can have that name.
bool is_name_too_long(int code);

/// True when `path` names a device rather than a file on this system, so
/// that writing it would write no file: on Windows a device name in any
/// folder ("nul.1", "COM1.bin"); elsewhere never (a device there has a path
/// of its own, and is looked at once it is open).
bool is_device_name(const char* path);

/// True when `c` separates the folders of a path: '/', on Windows also '\\'.
bool is_path_separator(char c);

/// The error code for an invalid argument.
int invalid_argument_code();

/// The error code for a directory where a file is needed.
int is_a_directory_code();

/// The system's text for an error code, e.g. "No such file or directory".
const char* error_text(int code);

}  // namespace platform
