// Guarded opening, reading and writing: each routine succeeds or ends the
// program with one message and exit status 1.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/terminal.h"
#include "razida/razida.h"

namespace razida {
namespace {

[[noreturn]] void fail(const char* message) {
  platform::put(stderr, message);
  std::exit(1);
}

// "error openning <name>: <reason>", built without a length limit so that
// names of any length are shown whole.
[[noreturn]] void fail_open(const char* filename, const char* reason) {
  platform::print(stderr, "error openning %s: %s\n", filename, reason);
  std::exit(1);
}

[[noreturn]] void fail_open(const char* filename, int code) {
  fail_open(filename, platform::error_text(code));
}

// Queries a file just opened for reading: the converters read image data
// only from regular files, so a directory, a device or a pipe is refused
// before it is read (a pipe or terminal could block the run for ever). A
// failed query is a failure, or handed back when `query_failed` is given.
platform::Handle checked_input(platform::Handle h, const char* filename, platform::FileInfo* info,
                               bool* query_failed) {
  platform::FileInfo got;
  if (!platform::query(h, &got)) {
    if (query_failed != nullptr) {
      *query_failed = true;
      return h;
    }
    const int code = platform::last_error();
    platform::close(h);
    fail_open(filename, code);
  }
  if (got.kind != platform::Kind::regular) {
    platform::close(h);
    fail_open(filename, "Not a regular file");
  }
  if (info != nullptr) *info = got;
  return h;
}

[[noreturn]] void fail_input(const char* filename) {
  platform::print(stderr, "Error: '%s' is one of the input files\n", filename);
  std::exit(1);
}

bool is_input(const platform::FileId& id, const std::vector<platform::FileId>& inputs) {
  return std::find(inputs.begin(), inputs.end(), id) != inputs.end();
}

constexpr const char* kReadError = "Error: Read Error!\n";
constexpr const char* kDiskFull = "Error: disk full?\n";

}  // namespace

std::int32_t bread(platform::Handle handle, void* buf, std::int32_t size) {
  if (size == 0) return 0;
  if (size < 0) fail(kReadError);
  const std::int64_t n = platform::read(handle, buf, static_cast<std::size_t>(size));
  if (n <= 0) fail(kReadError);
  return static_cast<std::int32_t>(n);
}

std::int32_t bwrite(platform::Handle handle, const void* buf, std::int32_t size) {
  if (size == 0) return 0;
  if (size < 0) fail(kDiskFull);
  const std::int64_t n = platform::write(handle, buf, static_cast<std::size_t>(size));
  if (n <= 0) fail(kDiskFull);
  return static_cast<std::int32_t>(n);
}

void bread_full(platform::Handle handle, void* buf, std::int32_t size) {
  if (bread(handle, buf, size) != size) fail(kReadError);
}

void bread_full_at(platform::Handle handle, void* buf, std::int32_t size, std::int64_t offset) {
  if (size == 0) return;
  if (size < 0 || offset < 0) fail(kReadError);
  const std::int64_t n = platform::read_at(handle, buf, static_cast<std::size_t>(size), offset);
  if (n != size) fail(kReadError);
}

void bwrite_full(platform::Handle handle, const void* buf, std::int32_t size) {
  if (bwrite(handle, buf, size) != size) fail(kDiskFull);
}

platform::Handle open_r(const char* filename, platform::FileInfo* info) {
  const platform::Handle h = platform::open_read_no_wait(filename);
  if (h < 0) fail_open(filename, platform::last_error());
  return checked_input(h, filename, info, nullptr);
}

platform::Handle open_r_if_exists(const char* filename, platform::FileInfo* info,
                                  bool* query_failed) {
  if (query_failed != nullptr) *query_failed = false;
  const platform::Handle h = platform::open_read_no_wait(filename);
  if (h < 0) {
    const int code = platform::last_error();
    if (!platform::is_missing(code)) fail_open(filename, code);
    // "No such file" also comes from a symbolic link whose target is
    // missing (a medium not mounted): the name is there, so the set does
    // not end at it. Only a name without a directory entry is missing.
    switch (platform::entry(filename)) {
      case platform::Lookup::missing:
        return -1;
      case platform::Lookup::found:
        fail_open(filename, code);
      case platform::Lookup::failed:
        fail_open(filename, platform::last_error());
    }
  }
  return checked_input(h, filename, info, query_failed);
}

platform::Handle open_w(const char* filename, const std::vector<platform::FileId>& inputs) {
  // Opened without truncation: nothing is emptied before the open file has
  // been looked at, so a link put in place of the name after the check of
  // the names cannot make an input lose its bytes.
  const platform::Handle h = platform::open_read_write_keep(filename);
  if (h < 0) fail_open(filename, platform::last_error());
  platform::FileInfo info;
  if (!platform::query(h, &info)) {
    const int code = platform::last_error();
    platform::close(h);
    fail_open(filename, code);
  }
  // A pipe opened for reading and writing opens at once, but its writes
  // stop for ever once it is full and nobody reads it.
  if (info.kind == platform::Kind::pipe) {
    platform::close(h);
    fail_open(filename, "Not a regular file");
  }
  if (is_input(info.id, inputs)) {
    platform::close(h);
    fail_input(filename);
  }
  // A device (such as /dev/null) has nothing to cut.
  if (info.kind == platform::Kind::regular && info.size != 0 && platform::truncate(h) != 0) {
    const int code = platform::last_error();
    platform::close(h);
    fail_open(filename, code);
  }
  return h;
}

void not_an_input(const char* filename, const std::vector<platform::FileId>& inputs) {
  platform::FileId id;
  switch (platform::identity(filename, &id)) {
    case platform::Lookup::missing:
      return;  // not there yet (or a dangling link): it cannot be an input
    case platform::Lookup::failed:
      fail_open(filename, platform::last_error());
    case platform::Lookup::found:
      if (is_input(id, inputs)) fail_input(filename);
      return;
  }
}

void close_w(platform::Handle handle, const char* filename) {
  if (platform::close(handle) != 0) {
    const std::string msg = std::string("error closing ") + filename;
    platform::print_error(msg.c_str(), platform::last_error());
    std::exit(1);
  }
}

}  // namespace razida
