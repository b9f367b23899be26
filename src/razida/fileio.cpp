// Guarded opening, reading and writing: each routine succeeds or ends the
// program with one message and exit status 1.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/terminal.h"
#include "razida/razida.h"

namespace razida {
namespace {

[[noreturn]] void fail(const char* message) {
  std::fputs(message, stderr);
  std::exit(1);
}

// "error openning <name>: <reason>", built without a length limit so that
// names of any length are shown whole.
[[noreturn]] void fail_open(const char* filename, const char* reason) {
  std::fprintf(stderr, "error openning %s: %s\n", filename, reason);
  std::exit(1);
}

[[noreturn]] void fail_open(const char* filename, int code) {
  fail_open(filename, platform::error_text(code));
}

// The converters read image data only from regular files: a directory, a
// device or a pipe where a piece or an image file is expected is refused
// before it is read (a pipe or terminal could block the run for ever).
platform::Handle only_regular(platform::Handle h, const char* filename) {
  if (h >= 0 && !platform::is_regular_file(h)) {
    platform::close(h);
    fail_open(filename, "Not a regular file");
  }
  return h;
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

void bwrite_full(platform::Handle handle, const void* buf, std::int32_t size) {
  if (bwrite(handle, buf, size) != size) fail(kDiskFull);
}

platform::Handle open_r(const char* filename) {
  const platform::Handle h = platform::open_read(filename);
  if (h < 0) fail_open(filename, platform::last_error());
  return only_regular(h, filename);
}

platform::Handle open_r_if_exists(const char* filename) {
  const platform::Handle h = platform::open_read(filename);
  if (h < 0 && !platform::is_missing(platform::last_error())) {
    fail_open(filename, platform::last_error());
  }
  return only_regular(h, filename);
}

platform::Handle open_w(const char* filename) {
  const platform::Handle h = platform::create_truncate(filename);
  if (h < 0) fail_open(filename, platform::last_error());
  // A pipe opened for reading and writing opens at once, but its writes
  // stop for ever once it is full and nobody reads it.
  if (platform::is_pipe(h)) {
    platform::close(h);
    fail_open(filename, "Not a regular file");
  }
  return h;
}

void not_an_input(const char* filename, const std::vector<platform::FileId>& inputs) {
  platform::FileId id;
  if (!platform::file_id(filename, &id)) return;  // not there yet: it cannot be an input
  for (const platform::FileId& input : inputs) {
    if (id == input) {
      std::fprintf(stderr, "Error: '%s' is one of the input files\n", filename);
      std::exit(1);
    }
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
