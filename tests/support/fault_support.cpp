/*
 * Lays out a folder from a Tree, runs a tool in it with the fault shim preloaded, and describes in
 * words how the folder then differs from what was expected. The checks return text instead of
 * failing the test, and empty text means that nothing differs. Tally::add relies on that
 * convention: it counts the runs of a sweep and turns non-empty text into test failures, and
 * Tally::finish reports the totals after the last run. The numbers of calls come from a file that
 * read_counts parses in the order of kOps.
 */
#include "fault_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

namespace fault {

// Entry::data depends on the kind: the bytes of a file, the target of a link, nothing for a pipe.
// lay_out and changed_entries read it accordingly.
Entry file(std::string bytes) { return {Entry::Kind::file, std::move(bytes)}; }
Entry link(std::string target) { return {Entry::Kind::link, std::move(target)}; }
Entry fifo() { return {Entry::Kind::fifo, {}}; }

void lay_out(const std::string& dir, const Tree& tree) {
  for (const auto& [name, entry] : tree) {
    const std::string path = dir + "/" + name;
    switch (entry.kind) {
      case Entry::Kind::file:
        e2e::write_file(path, entry.data);
        break;
      case Entry::Kind::link:
        // The target is stored as given and need not exist, so dangling links can be laid out.
        // ADD_FAILURE does not return, and the remaining entries are still made.
        if (::symlink(entry.data.c_str(), path.c_str()) != 0) {
          ADD_FAILURE() << "symlink " << path << ": " << std::strerror(errno);
        }
        break;
      case Entry::Kind::fifo:
        if (::mkfifo(path.c_str(), 0644) != 0) {
          ADD_FAILURE() << "mkfifo " << path << ": " << std::strerror(errno);
        }
        break;
    }
  }
}

namespace {

// The whole content of a regular file, read without a test failure when it
// cannot be read (the caller reports that).
bool read_all(const std::string& path, std::string* bytes) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  bytes->clear();
  char chunk[65536];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes->append(chunk, n);
  // fread returns 0 both at the end of the file and on an error; ferror tells them apart and has
  // to be asked before fclose ends the stream.
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

const char* kind_of(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return "a regular file";
  if (S_ISLNK(st.st_mode)) return "a symbolic link";
  if (S_ISDIR(st.st_mode)) return "a directory";
  if (S_ISFIFO(st.st_mode)) return "a pipe";
  return "neither file, link, directory nor pipe";
}

// Empty when `path` is a regular file holding exactly `bytes`, following
// nothing; else what it is instead.
std::string not_the_file(const std::string& path, const std::string& bytes) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::string("missing: ") + std::strerror(errno);
  // Checked before opening: a link to a file with the right bytes still counts as a change, and a
  // pipe is never opened, which could block the test.
  if (!S_ISREG(st.st_mode)) return std::string("now ") + kind_of(st);
  std::string actual;
  if (!read_all(path, &actual)) return std::string("unreadable: ") + std::strerror(errno);
  return difference(actual, bytes);
}

}  // namespace

std::string difference(const std::string& actual, const std::string& expected) {
  if (actual == expected) return {};
  std::size_t i = 0;
  while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
  std::ostringstream os;
  os << actual.size() << " bytes (expected " << expected.size() << ")";
  // "abc" against "abd" gives "3 bytes (expected 3), first difference at byte 2 (header byte 2):
  // 0x63, expected 0x64"; "ab" against "abc" has no differing byte in common range and takes the
  // other branch. Byte 2 is pointed out because it marks the final piece in a header.
  if (i < actual.size() && i < expected.size()) {
    char text[64];
    // Without the casts a byte of 0x80 or more would be sign-extended where char is signed, and
    // print as 0xFFFFFF80.
    std::snprintf(text, sizeof text, "0x%02X, expected 0x%02X",
                  static_cast<unsigned char>(actual[i]), static_cast<unsigned char>(expected[i]));
    os << ", first difference at byte " << i << (i == 2 ? " (header byte 2)" : "") << ": " << text;
  } else {
    os << ", equal up to the shorter length";
  }
  return os.str();
}

std::string changed_entries(const std::string& dir, const Tree& tree) {
  std::string changes;
  // Only names in the tree are visited, so files the run added go unnoticed here.
  for (const auto& [name, entry] : tree) {
    const std::string path = dir + "/" + name;
    std::string what;
    struct stat st {};
    if (entry.kind == Entry::Kind::file) {
      what = not_the_file(path, entry.data);
    } else if (::lstat(path.c_str(), &st) != 0) {
      what = std::string("missing: ") + std::strerror(errno);
    } else if (entry.kind == Entry::Kind::fifo) {
      if (!S_ISFIFO(st.st_mode)) what = std::string("now ") + kind_of(st);
    } else if (!S_ISLNK(st.st_mode)) {
      what = std::string("now ") + kind_of(st);
    } else {
      // The error_code overload does not throw, so a link that cannot be read becomes part of the
      // text instead of ending the test.
      std::error_code ec;
      const std::string target = std::filesystem::read_symlink(path, ec).string();
      if (ec || target != entry.data) what = "a link to '" + target + "' now";
    }
    if (!what.empty()) changes += "'" + name + "' changed: " + what + "; ";
  }
  return changes;
}

std::string wrong_outputs(const std::string& dir,
                          const std::map<std::string, std::string>& expected) {
  std::string wrong;
  for (const auto& [name, bytes] : expected) {
    // A missing output is reported like a wrong one; files not named in `expected` are ignored.
    const std::string what = not_the_file(dir + "/" + name, bytes);
    if (!what.empty()) wrong += "output '" + name + "': " + what + "; ";
  }
  return wrong;
}

e2e::RunResult run_with_shim(const std::string& exe, const std::vector<std::string>& args,
                             const std::string& dir, const ShimRun& how) {
  e2e::RunOptions options = e2e::in_dir(dir);
  options.env = how.env;
  // The loader takes the shim's functions ahead of the C library's. The setting goes into this
  // run's options, and the test process's own environment is not touched.
  options.env.push_back(std::string("LD_PRELOAD=") + FAULT_SHIM_PATH);
  // Sanitizer builds: the shim comes before the sanitizer runtime.
  options.env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  options.stdin_bytes = how.stdin_bytes;
  options.timeout_seconds = how.timeout_seconds;
  options.closed_fds = how.closed_fds;
  return e2e::run(exe, args, options);
}

std::vector<std::string> temporaries(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    // Both the leading dot and the marker are required: ".md.1.segacopier-x" is found,
    // "md.segacopier-x" is not. Subfolders are not searched.
    if (name.size() > 1 && name[0] == '.' && name.find(".segacopier-") != std::string::npos) {
      found.push_back(name);
    }
  }
  // directory_iterator gives no fixed order; sorting makes results comparable.
  std::sort(found.begin(), found.end());
  return found;
}

// The order is that of the numbers in the counts file, so changing it here alone would put counts
// under the wrong names.
const char* const kOps[7] = {"open", "read", "write", "seek", "stat", "close", "rename"};
const char* const kListOp = "list";

std::map<std::string, long> read_counts(const std::string& path) {
  std::istringstream in(e2e::read_file(path));
  std::map<std::string, long> counts;
  // "3 10 4 0 2 3 1 0" reads as open 3, read 10, write 4, seek 0, stat 2, close 3, rename 1 and
  // list 0. Fewer than eight numbers fail the test and give an empty map, not a partial one.
  for (const char* op : kOps) {
    long n = -1;
    if (!(in >> n)) {
      ADD_FAILURE() << "no count of " << op << " calls in " << path;
      return {};
    }
    counts[op] = n;
  }
  long n = -1;
  if (!(in >> n)) {
    ADD_FAILURE() << "no count of " << kListOp << " calls in " << path;
    return {};
  }
  counts[kListOp] = n;
  return counts;
}

std::string describe_counts(const std::map<std::string, long>& counts) {
  std::string text;
  // Going through kOps keeps the order of the counts file, where the map would give an
  // alphabetical one. Zero counts are shown, except for list.
  for (const char* op : kOps) {
    const auto it = counts.find(op);
    if (it == counts.end()) continue;
    if (!text.empty()) text += ", ";
    text += std::string(op) + " " + std::to_string(it->second);
  }
  const auto it = counts.find(kListOp);
  if (it != counts.end() && it->second > 0) {
    text += std::string(", ") + kListOp + " " + std::to_string(it->second);
  }
  return text;
}

Tally::Tally(std::string job, std::string op) : job_(std::move(job)), op_(std::move(op)) {}

void Tally::add(const std::string& call, const e2e::RunResult& r, const std::string& wrong) {
  ++runs_;
  // Other exit codes count in runs_ only, so clean_ and reported_ need not add up to it. Whether a
  // run is bad depends on `wrong` alone.
  if (r.exit_code == 0) ++clean_;
  if (r.exit_code == 1) ++reported_;
  if (wrong.empty()) return;
  // The increment stands in the condition so that every bad run is counted while only the first
  // kShown are printed.
  if (++bad_ <= kShown) ADD_FAILURE() << job_ << ": " << call << ": " << wrong << "\n" << r;
}

void Tally::finish(const std::map<std::string, long>& calls) {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // EXPECT_EQ lets the function go on, so the summary line is printed for failed sweeps too.
  EXPECT_EQ(bad_, 0) << job_ << ", " << op_ << ": " << bad_ << " of " << runs_
                     << " runs went wrong (at most " << kShown << " of them are shown above)";
  std::printf(
      "[ sweep    ] %s, failing %s: calls without a fault: %s; %d runs, %d exit 1, %d exit 0, "
      "%d wrong, %.1f s\n",
      job_.c_str(), op_.c_str(), describe_counts(calls).c_str(), runs_, reported_, clean_, bad_,
      seconds);
}

}  // namespace fault
