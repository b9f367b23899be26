/*
 * Runs the programs under test and python3 for the test cases, and compares what they leave on
 * disk. Calls to segacopier go through the harness with a directory and a time limit, while
 * scripts go through a shell pipe in command_output, on which python and then python_digests
 * build. Helpers that return a value report trouble with ADD_FAILURE and still return, so a caller
 * may get empty or partial text from a test that has already failed.
 */
#include "fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace sc {

const std::string& segacopier() {
  static const std::string p = SEGACOPIER_PATH;
  return p;
}
const std::string& varnok() {
  static const std::string p = VARNOK_PATH;
  return p;
}
const std::string& tildra() {
  static const std::string p = TILDRA_PATH;
  return p;
}

e2e::RunResult run(const std::string& dir, const std::vector<std::string>& args) {
  e2e::RunOptions o = e2e::in_dir(dir);
  o.timeout_seconds = 120;
  return e2e::run(segacopier(), args, o);
}

std::string name_for(const std::string& layout) {
  if (layout == "bin") return "game.bin";
  if (layout == "smd") return "game.smd";
  if (layout == "fe") return "thor";
  if (layout == "fe-n") return "nthor";
  return "MD";
}

// The FE prefixes are fixed and not taken from the files, so they fit only sets made under the
// names of name_for. For other layouts the list must not be empty.
std::string source_arg(const std::string& layout, const Files& files) {
  if (layout == "fe") return "thor";
  if (layout == "fe-n") return "nthor";
  return files[0].first;
}

void write_all(const std::string& dir,
               const std::vector<std::pair<std::string, std::string>>& files) {
  for (const auto& [name, bytes] : files) e2e::write_file(dir + "/" + name, bytes);
}

std::string command_output(const std::string& dir, const std::string& program,
                           const std::string& script_name, const std::string& script) {
  e2e::write_file(dir + "/" + script_name, script);
  // The shell sees the directory in single quotes, so its path must not contain one; program and
  // script name are unquoted and must be plain words. A failed cd keeps the program from running.
  const std::string command = "cd '" + dir + "' && " + program + " " + script_name;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) {
    ADD_FAILURE() << "cannot run " << program;
    return {};
  }
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (pclose(p) != 0) ADD_FAILURE() << program << " failed: " << out;
  std::remove((dir + "/" + script_name).c_str());
  return out;
}

std::string python(const std::string& dir, const std::string& code) {
  return command_output(dir, "python3", "segacopier-test.py", code);
}

std::pair<std::string, std::string> python_digests(const std::string& data) {
  e2e::TempDir tmp;
  e2e::write_file(tmp / "data", data);
  std::istringstream in(
      python(tmp.path(),
             "import hashlib, zlib\n"
             "d = open('data', 'rb').read()\n"
             "print('%08x %s' % (zlib.crc32(d), hashlib.sha1(d).hexdigest()))\n"));
  std::pair<std::string, std::string> d;
  in >> d.first >> d.second;
  // A SHA-1 is 20 bytes, 40 hex digits; a shorter text means that python3 printed something else
  // or nothing.
  if (d.second.size() != 40) ADD_FAILURE() << "python3 printed: " << d.first << d.second;
  return d;
}

::testing::AssertionResult same_file(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary);
  std::ifstream fb(b, std::ios::binary);
  if (!fa) return ::testing::AssertionFailure() << "cannot read " << a;
  if (!fb) return ::testing::AssertionFailure() << "cannot read " << b;
  std::vector<char> ba(1 << 20);
  std::vector<char> bb(1 << 20);
  std::size_t offset = 0;
  for (;;) {
    // A short read at the end of the file sets the stream's fail state, but gcount still tells how
    // many bytes came; later reads give 0.
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    const auto na = static_cast<std::size_t>(fa.gcount());
    const auto nb = static_cast<std::size_t>(fb.gcount());
    const std::size_t n = std::min(na, nb);
    // The common part is compared before the lengths, so a differing byte is reported even when
    // one file is also shorter.
    if (std::memcmp(ba.data(), bb.data(), n) != 0) {
      std::size_t i = 0;
      while (ba[i] == bb[i]) ++i;
      // memcmp found a difference within n, which bounds the search for i. A difference at index 5
      // of the second 1 MiB chunk is reported as 1048576 + 5 = 1048581.
      return ::testing::AssertionFailure() << a << " and " << b << " differ at " << offset + i;
    }
    if (na != nb) {
      return ::testing::AssertionFailure() << a << " and " << b << " differ in length";
    }
    if (na == 0) return ::testing::AssertionSuccess();
    offset += n;
  }
}

bool all_sizes() {
#ifdef SEGACOPIER_ALL_SIZES
  return true;
#else
  return false;
#endif
}

}  // namespace sc
