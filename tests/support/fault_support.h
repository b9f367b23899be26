// What the fault-injection tests share: the files of a job laid out in a
// fresh directory and checked afterwards without following links, a tool
// run with the fault shim preloaded, and the shim's call counts. The bytes
// and texts a correct run writes are those of the end-to-end tests
// (expected.h).
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"

namespace fault {

// ---------------------------------------------------------------------------
// Files of a job

/// A directory entry a test lays out and later expects unchanged.
struct Entry {
  enum class Kind { file, link, fifo };
  Kind kind = Kind::file;
  std::string data;  ///< the bytes of a file, the target of a link
};

Entry file(std::string bytes);
Entry link(std::string target);
Entry fifo();

/// Names (relative to a directory) and what they are.
using Tree = std::map<std::string, Entry>;

/// Makes every entry of `tree` in `dir`.
void lay_out(const std::string& dir, const Tree& tree);

/// Empty when every entry of `tree` is in `dir` as laid out (the link still
/// a link to the same target, the file still a regular file of the same
/// bytes, the pipe still a pipe); else what changed, one clause per entry.
std::string changed_entries(const std::string& dir, const Tree& tree);

/// Empty when each name of `expected` in `dir` is a regular file (not a link)
/// holding exactly those bytes; else what is wrong with each.
std::string wrong_outputs(const std::string& dir,
                          const std::map<std::string, std::string>& expected);

/// The names in `dir` that segacopier's temporaries have
/// (".NAME.segacopier-XXXXXX"), sorted.
std::vector<std::string> temporaries(const std::string& dir);

/// Where two byte strings first differ, with the header byte 2 (the
/// final-piece flag) named when that is the place: empty when equal.
std::string difference(const std::string& actual, const std::string& expected);

// ---------------------------------------------------------------------------
// Running a tool under the shim

/// Options of one run under the shim.
struct ShimRun {
  std::vector<std::string> env;            ///< FAULT_* and RACE_* entries
  std::optional<std::string> stdin_bytes;  ///< standard input through a pipe; none: /dev/null
  int timeout_seconds = 20;                ///< then SIGKILL and a test failure
  std::vector<int> closed_fds;             ///< standard descriptors closed at the start
};

/// Runs `exe` in `dir` with the fault shim preloaded.
e2e::RunResult run_with_shim(const std::string& exe, const std::vector<std::string>& args,
                             const std::string& dir, const ShimRun& how);

/// The kinds of call the shim counts, in the order of its count file.
extern const char* const kOps[7];

/// The shim's seventh kind, folder listings (opendir, readdir, closedir),
/// counted after the seven of kOps.
extern const char* const kListOp;

/// The counts the shim wrote to `path` at the tool's exit, by kind (kOps,
/// and kListOp as well); empty (and a test failure) when the file is
/// missing or short.
std::map<std::string, long> read_counts(const std::string& path);

/// "open 12, read 256, ...": counts for a report.
std::string describe_counts(const std::map<std::string, long>& counts);

// ---------------------------------------------------------------------------
// A sweep's tally

/// The runs of one job with one kind of call failing: each wrong run is
/// described (the first few in full), and at the end none may be wrong.
class Tally {
 public:
  Tally(std::string job, std::string op);
  /// Counts a run; `wrong` says what went wrong (empty: nothing), `call`
  /// which call failed and how ("call 3 of read fails with EIO").
  void add(const std::string& call, const e2e::RunResult& r, const std::string& wrong);
  /// Expects no wrong run, and prints a line of the counts and the time
  /// taken; `calls` are the job's calls without a fault.
  void finish(const std::map<std::string, long>& calls);

 private:
  static constexpr int kShown = 10;  ///< wrong runs described in full
  std::string job_, op_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  int runs_ = 0, reported_ = 0, clean_ = 0, bad_ = 0;
};

}  // namespace fault
