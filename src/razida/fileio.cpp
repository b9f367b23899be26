// Guarded opening, reading and writing: each routine succeeds or ends the
// program with one message and exit status 1.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/outputs.h"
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

// Ends the program with the message for a refused output `name`; `earlier`
// names the outputs of the run before it (the list checked, or the outputs
// created so far).
[[noreturn]] void fail_output(const char* name, const platform::Verdict& v,
                              const std::vector<std::string>& earlier) {
  switch (v.refusal) {
    case platform::Refusal::device_name:
      platform::print(stderr, "Error: '%s' is a device name on Windows\n", name);
      break;
    case platform::Refusal::input:
      platform::print(stderr, "Error: '%s' is one of the input files\n", name);
      break;
    case platform::Refusal::earlier_output:
      platform::print(stderr, "Error: '%s' is the same file as '%s'\n", name,
                      earlier[v.earlier].c_str());
      break;
    case platform::Refusal::pipe:
    case platform::Refusal::directory:
      fail_open(name, "Not a regular file");
    default:
      // A failed look-up, open, query or truncation, with the system's text.
      fail_open(name, v.error);
  }
  std::exit(1);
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

platform::Handle open_w(const char* filename, const std::vector<platform::FileId>& inputs) {
  platform::OpenOutput out;
  const platform::Verdict v = platform::open_output(filename, inputs, {}, {}, &out);
  if (!v) fail_output(filename, v, {});
  return out.handle;
}

platform::Handle open_w(const char* filename, RunFiles* files) {
  std::vector<platform::FileId> earlier;
  std::vector<std::string> earlier_names;
  for (const Output& o : files->outputs) {
    earlier.push_back(o.id);
    earlier_names.push_back(o.name);
  }
  platform::OpenOutput out;
  const platform::Verdict v = platform::open_output(filename, files->inputs, earlier, {}, &out);
  if (!v) fail_output(filename, v, earlier_names);
  files->outputs.push_back({filename, out.info.id});
  return out.handle;
}

void check_outputs(const std::vector<std::string>& names,
                   const std::vector<platform::FileId>& inputs) {
  const platform::Verdict v = platform::check_output_names(names, inputs, {});
  if (!v) fail_output(names[v.index].c_str(), v, names);
}

void close_w(platform::Handle handle, const char* filename) {
  if (platform::close(handle) != 0) {
    const std::string msg = std::string("error closing ") + filename;
    platform::print_error(msg.c_str(), platform::last_error());
    std::exit(1);
  }
}

}  // namespace razida
