// What the fault-injection tests share: the files of a job laid out in a
// fresh directory and checked afterwards without following links, a tool
// run with the fault shim preloaded, the shim's call counts, and the bytes
// and texts a correct run writes.
//
// Expected bytes come from the layout, written out here: half-block
// position j (0 to 127) of MGD2 unit u holds FE half-block
//   u * 128 + (j < 64 ? 2 * j : 2 * (j - 64) + 1)   (interlaced order),
// and piece n of a set written by tildra carries FE image bytes
// (n - 1) * 524,288 to n * 524,288 - 1 behind its header.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../e2e/harness.h"

namespace fault {

constexpr std::size_t kPayload = e2e::kUnit / 2;  // payload of a piece tildra writes
const std::string kPrompt = "press ANY KEY to continue...";
const std::string kFinished = "\nConversion Finished!\n";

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

/// Where two byte strings first differ, with the header byte 2 (the
/// final-piece flag) named when that is the place: empty when equal.
std::string difference(const std::string& actual, const std::string& expected);

/// True when a directory entry of that name exists (a dangling link too).
bool entry_exists(const std::string& path);

// ---------------------------------------------------------------------------
// Running a tool under the shim

/// Options of one run under the shim.
struct ShimRun {
  std::vector<std::string> env;            ///< FAULT_* and RACE_* entries
  std::optional<std::string> stdin_bytes;  ///< standard input through a pipe; none: /dev/null
  int timeout_seconds = 20;                ///< then SIGKILL and a test failure
};

/// Runs `exe` in `dir` with the fault shim preloaded.
e2e::RunResult run_with_shim(const std::string& exe, const std::vector<std::string>& args,
                             const std::string& dir, const ShimRun& how);

/// The kinds of call the shim counts, in the order of its count file.
extern const char* const kOps[6];

/// The counts the shim wrote to `path` at the tool's exit, by kind; empty
/// (and a test failure) when the file is missing or short.
std::map<std::string, long> read_counts(const std::string& path);

/// "open 12, read 256, ...": counts for a report.
std::string describe_counts(const std::map<std::string, long>& counts);

// ---------------------------------------------------------------------------
// Expected files and texts

/// MGD2 unit u made from FE image `fe` (interlaced order undone).
std::string mgd2_unit(const std::string& fe, std::size_t u);

/// Piece n (from 1) as tildra writes it from MGD2 files made by mgd2_unit.
std::string tildra_piece(const std::string& fe, std::size_t n, bool final_piece);

/// A piece of an FE set for varnok: piece_header(n) and payload bytes
/// (n - 1) * size to n * size - 1 of `fe`.
std::string fe_piece(const std::string& fe, int n, std::size_t size);

/// varnok's announcement of piece names prefix.1 to prefix.attempts.
std::string checking(const std::string& prefix, int attempts);

std::string varnok_writing(const std::string& name);
std::string tildra_reading(const std::string& name);
std::string tildra_writing(const std::string& name);

}  // namespace fault
