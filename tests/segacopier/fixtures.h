// Fixtures for segacopier's end-to-end tests: plain images with a game
// header, and the same images written in every layout straight from the
// byte rules (not by any code of segacopier) and the digests python3
// computes. Reading files and a directory's snapshot are the harness's
// (read_file, snapshot).
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "expected.h"
#include "game_images.h"
#include "harness.h"

namespace sc {

using e2e::read_file;
using e2e::snapshot;

/// The segacopier under test.
const std::string& segacopier();
const std::string& varnok();
const std::string& tildra();

/// Runs segacopier with `args` in `dir`.
e2e::RunResult run(const std::string& dir, const std::vector<std::string>& args);

/// The name the tests give files_of for a game in `layout`: game.bin and
/// game.smd, the prefixes thor (fe), nthor (fe-n) and MD (mgd2).
std::string name_for(const std::string& layout);

/// The files of a game in one layout, by name, as files_of makes them.
using Files = std::vector<std::pair<std::string, std::string>>;

/// The source argument of each layout, as a user would give it: the file
/// (bin, smd), the first file (mgd2), the set's prefix (fe, fe-n).
std::string source_arg(const std::string& layout, const Files& files);

/// Writes the files of files_of into `dir`.
void write_all(const std::string& dir,
               const std::vector<std::pair<std::string, std::string>>& files);

/// CRC32 and SHA-1 of `data` as python3's zlib and hashlib give them.
std::pair<std::string, std::string> python_digests(const std::string& data);

/// What `program` (python3, bash) prints on standard output for `script`,
/// written to `dir` as `script_name` and run there; a test failure when it
/// cannot run or fails.
std::string command_output(const std::string& dir, const std::string& program,
                           const std::string& script_name, const std::string& script);

/// What python3 prints for `code`, run in `dir` (a program of this system,
/// whatever the tools under test are).
std::string python(const std::string& dir, const std::string& code);

/// True when the two files hold the same bytes; a failure names the first
/// differing offset.
::testing::AssertionResult same_file(const std::string& a, const std::string& b);

/// Whether all sizes of the large tables are to run (the developer build),
/// or a few (sanitizers and emulators).
bool all_sizes();

}  // namespace sc
