// oskrim: copies <length> bytes from offset <start> of <in-file> to the
// beginning of <out-file>, which is written over but never shortened.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/files.h"
#include "platform/number.h"
#include "platform/start.h"
#include "platform/terminal.h"

namespace {

constexpr std::int64_t kBlockSize = 32768;

const char* in_name = nullptr;
const char* out_name = nullptr;

[[noreturn]] void fail_on(const char* what, const char* name) {
  platform::print(stderr, "Error: cannot %s '%s': %s\n", what, name,
                  platform::error_text(platform::last_error()));
  std::exit(1);
}

// Reads the number argument `text`; a negative value, or one beyond the
// 64-bit range, is refused before any file is touched. Only decimal digits
// count, as the number rule says; text after them, or no digits at all,
// is read without a failure but not without a word.
std::int64_t number_argument(const char* what, const char* text) {
  std::int64_t value = 0;
  if (!platform::decimal_to_int64(text, &value) || value < 0) {
    platform::print(stderr, "Error: %s must be a number from 0 to 9223372036854775807, not '%s'\n",
                    what, text);
    std::exit(1);
  }
  if (!platform::decimal_text_is_whole(text)) {
    platform::print(stderr, "Warning: %s '%s' read as %lld: only decimal digits count\n", what,
                    text, static_cast<long long>(value));
  }
  return value;
}

// One step of the copy: one read of up to `count` bytes, and one write of
// exactly what it delivered. Returns the count copied, 0 once the input
// has ended.
std::int64_t copy_step(platform::Handle in, platform::Handle out, unsigned char* buf,
                       std::int64_t count) {
  const std::int64_t got = platform::read(in, buf, static_cast<std::size_t>(count));
  if (got < 0) fail_on("read", in_name);
  if (got == 0) return 0;
  const std::int64_t put = platform::write(out, buf, static_cast<std::size_t>(got));
  if (put < 0) fail_on("write", out_name);
  if (put != got) {
    platform::print(stderr,
                    "Error: cannot write '%s': only %lld of %lld bytes written (disk full?)\n",
                    out_name, static_cast<long long>(put), static_cast<long long>(got));
    std::exit(1);
  }
  return got;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (!platform::start(&argc, &argv)) return 1;
  if (argc != 5) {
    platform::put(stderr, "\nOSKRIM v1.0\n");
    platform::put(stderr, "\t\twritten by Quorlin\n\n");
    platform::print(stderr, "Usage: %s <in-file> <out-file> <start> <length>\n",
                    argc > 0 ? argv[0] : "oskrim");
    return 1;
  }
  in_name = argv[1];
  out_name = argv[2];
  const std::int64_t start = number_argument("<start>", argv[3]);
  const std::int64_t length = number_argument("<length>", argv[4]);

  // The input is opened as any reader opens it: a named pipe waits here for
  // its writer. What cannot be read (a directory), and a start it cannot be
  // positioned at (a pipe), are refused before the output is opened, so a
  // refused run creates nothing.
  const platform::Handle in = platform::open_read(in_name);
  if (in < 0) fail_on("open", in_name);
  platform::FileInfo in_info;
  if (!platform::query(in, &in_info)) fail_on("open", in_name);
  if (in_info.kind == platform::Kind::directory) {
    platform::set_last_error(platform::is_a_directory_code());
    fail_on("read", in_name);
  }
  // The reported length decides nothing: a file in /proc says 0 and still
  // holds bytes. Only a start beyond what the file system can hold, which
  // it refuses to position at, leaves a regular file nothing to give.
  bool nothing_there = false;
  if (start != 0 && platform::seek_set(in, start) < 0) {
    if (in_info.kind != platform::Kind::regular ||
        platform::last_error() != platform::invalid_argument_code()) {
      fail_on("position in", in_name);
    }
    nothing_there = true;
  }
  if (platform::is_device_name(out_name)) {
    platform::print(stderr, "Error: '%s' is a device name on Windows\n", out_name);
    std::exit(1);
  }
  const platform::Handle out = platform::open_write_keep(out_name);
  if (out < 0) fail_on("open", out_name);

  // Blocks of 32,768 bytes, then the rest. A read that delivers less than
  // it was asked for (as a pipe or a terminal may) is
  // followed by one for what is still missing, so the output holds every
  // byte of the range; the copy stops once the input has ended.
  // Aligned, so that the kernel copies it at full speed wherever the stack is.
  alignas(64) unsigned char buf[kBlockSize];
  std::int64_t copied = 0;
  for (std::int64_t left = nothing_there ? 0 : length; left > 0;) {
    const std::int64_t got = copy_step(in, out, buf, left < kBlockSize ? left : kBlockSize);
    if (got == 0) break;
    left -= got;
    copied += got;
  }

  // An existing longer output keeps its old tail, as the rule of writing
  // over without shortening says; but what is left past the copy is most
  // often a surprise. Moving a range to the start of the file itself, asked
  // for by naming it twice, is no surprise.
  platform::FileInfo out_info;
  if (!platform::query(out, &out_info)) {
    platform::print(stderr, "Warning: could not check the length of '%s': %s\n", out_name,
                    platform::error_text(platform::last_error()));
  } else if (out_info.kind == platform::Kind::regular && out_info.size > copied &&
             !(out_info.id == in_info.id)) {
    platform::print(stderr,
                    "Warning: '%s' keeps %lld bytes past the copied range; remove it first for an "
                    "exact copy\n",
                    out_name, static_cast<long long>(out_info.size - copied));
  }

  platform::close(in);
  if (platform::close(out) != 0) fail_on("close", out_name);
  if (!platform::flush_stdout()) return 1;
  return 0;
}
