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

[[noreturn]] void fail_same_output(const char* filename, const std::string& earlier) {
  platform::print(stderr, "Error: '%s' is the same file as '%s'\n", filename, earlier.c_str());
  std::exit(1);
}

bool is_input(const platform::FileId& id, const std::vector<platform::FileId>& inputs) {
  return std::find(inputs.begin(), inputs.end(), id) != inputs.end();
}

// Ends the program when `id` is one of `outputs`, the earlier outputs of the
// run: `filename` is then the same file as that one.
void not_an_earlier_output(const char* filename, const platform::FileId& id,
                           const std::vector<Output>& outputs) {
  const auto same =
      std::find_if(outputs.begin(), outputs.end(), [&id](const Output& o) { return o.id == id; });
  if (same != outputs.end()) fail_same_output(filename, same->name);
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
                                  bool* query_failed, bool later_in_set) {
  if (query_failed != nullptr) *query_failed = false;
  const platform::Handle h = platform::open_read_no_wait(filename);
  if (h < 0) {
    const int code = platform::last_error();
    // A long prefix makes the names longer as the numbers grow: a name
    // longer than the file system allows is one that no file has.
    if (later_in_set && platform::is_name_too_long(code)) return -1;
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

namespace {

// Opens the output `filename` without emptying it and looks at the open
// file: a pipe, one of `inputs` or one of `earlier` (the outputs created
// before it) is refused while its bytes are still there. Then it is cut to
// length 0. Its identity goes to `id`.
platform::Handle open_output(const char* filename, const std::vector<platform::FileId>& inputs,
                             const RunFiles* earlier, platform::FileId* id) {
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
  if (earlier != nullptr) not_an_earlier_output(filename, info.id, earlier->outputs);
  // A device (such as /dev/null) has nothing to cut.
  if (info.kind == platform::Kind::regular && info.size != 0 && platform::truncate(h) != 0) {
    const int code = platform::last_error();
    platform::close(h);
    fail_open(filename, code);
  }
  *id = info.id;
  return h;
}

}  // namespace

platform::Handle open_w(const char* filename, const std::vector<platform::FileId>& inputs) {
  platform::FileId id;
  return open_output(filename, inputs, nullptr, &id);
}

platform::Handle open_w(const char* filename, RunFiles* files) {
  platform::FileId id;
  const platform::Handle h = open_output(filename, files->inputs, files, &id);
  files->outputs.push_back({filename, id});
  return h;
}

void check_outputs(const std::vector<std::string>& names,
                   const std::vector<platform::FileId>& inputs) {
  // Device names first: their look-up would open the device.
  for (const std::string& name : names) {
    if (platform::is_device_name(name.c_str())) {
      platform::print(stderr, "Error: '%s' is a device name on Windows\n", name.c_str());
      std::exit(1);
    }
  }
  std::vector<Output> seen;
  for (const std::string& name : names) {
    platform::FileId id;
    switch (platform::identity(name.c_str(), &id)) {
      case platform::Lookup::missing:
        continue;  // not there yet (or a dangling link): it is no file yet
      case platform::Lookup::failed:
        fail_open(name.c_str(), platform::last_error());
      case platform::Lookup::found:
        break;
    }
    if (is_input(id, inputs)) fail_input(name.c_str());
    not_an_earlier_output(name.c_str(), id, seen);
    seen.push_back({name, id});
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
