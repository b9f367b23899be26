// oskrim: copies <length> bytes from offset <start> of <in-file> to the
// beginning of <out-file>, which is written over but never shortened.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/files.h"
#include "platform/number.h"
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
// 64-bit range, is refused before any file is touched.
std::int64_t number_argument(const char* what, const char* text) {
  std::int64_t value = 0;
  if (!platform::decimal_to_int64(text, &value) || value < 0) {
    platform::print(stderr, "Error: %s must be a number from 0 to 9223372036854775807, not '%s'\n",
                    what, text);
    std::exit(1);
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
  platform::init_console();
  platform::init_files();
  if (!platform::utf8_arguments(&argc, &argv)) {
    platform::print_error("error reading the command line", platform::last_error());
    return 1;
  }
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
  // its writer. What cannot be read (a directory) is refused before the
  // output is opened, so a refused run creates nothing.
  const platform::Handle in = platform::open_read(in_name);
  if (in < 0) fail_on("open", in_name);
  platform::FileInfo in_info;
  if (!platform::query(in, &in_info)) fail_on("open", in_name);
  if (in_info.kind == platform::Kind::directory) {
    platform::set_last_error(platform::is_a_directory_code());
    fail_on("read", in_name);
  }
  const platform::Handle out = platform::open_write_keep(out_name);
  if (out < 0) fail_on("open", out_name);
  // A start at or past the end of a regular file leaves nothing to copy; it
  // is not sought, since a file system may refuse offsets that large. A
  // fresh handle stands at offset 0 already, so a pipe, which cannot seek,
  // can be read from its start.
  const bool past_end = in_info.kind == platform::Kind::regular && start >= in_info.size;
  if (!past_end && start != 0 && platform::seek_set(in, start) < 0) fail_on("position in", in_name);

  // Blocks of 32,768 bytes, then the rest. A read that delivers less than
  // it was asked for (as a pipe or a terminal may) is
  // followed by one for what is still missing, so the output holds every
  // byte of the range; the copy stops once the input has ended.
  // Aligned, so that the kernel copies it at full speed wherever the stack is.
  alignas(64) unsigned char buf[kBlockSize];
  for (std::int64_t left = past_end ? 0 : length; left > 0;) {
    const std::int64_t got = copy_step(in, out, buf, left < kBlockSize ? left : kBlockSize);
    if (got == 0) break;
    left -= got;
  }

  platform::close(in);
  if (platform::close(out) != 0) fail_on("close", out_name);
  if (!platform::flush_stdout()) return 1;
  return 0;
}
