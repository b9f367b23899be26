// The subcommands of segacopier. Each file of a subcommand defines one
// add_ function, which registers the subcommand, its options and its job
// with the parser; main.cpp calls them all. The job runs once the command
// line has been parsed, and sets *status to its exit status (0 or 1). A
// failure of the job is thrown as a Failure (one line, exit status 1); a
// mistake in the command line found by the job as a UsageError (exit 2).
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "segacopier/image.h"

namespace CLI {
class App;
}

namespace segacopier {

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

void add_info(CLI::App& app, int* status);
void add_convert(CLI::App& app, int* status);
void add_disk(CLI::App& app, int* status);
void add_patch(CLI::App& app, int* status);
void add_diff(CLI::App& app, int* status);

/// What info tells of a patch file: its text, its JSON object, and the
/// error line when it is broken (empty when it is sound).
struct PatchReport {
  std::string text;
  std::string json;
  std::string error;
};

/// The report of `arg` when it is a patch file, told by its first bytes
/// (PATCH, BPS1, UPS1); none for anything else, which info then examines
/// as a game.
std::optional<PatchReport> patch_report(const std::string& arg);

/// The values --from accepts (every layout and reading), for the parser's
/// check.
const std::vector<std::string>& from_names();
/// The values --from of info and convert accepts: those of from_names()
/// and disk, which takes every source as a floppy image.
const std::vector<std::string>& source_names();
/// The values --to accepts: the five layouts that are written.
const std::vector<std::string>& to_names();

/// --from or --to as given (empty: not given).
std::optional<Layout> layout_option(const std::string& value);

/// The threads work may run on unless told otherwise: one per processor.
unsigned threads_by_default();

/// "segacopier: <text>" on standard error.
void print_error(const std::string& text);
/// "segacopier: warning: <text>" on standard error.
void print_warning(const std::string& text);

}  // namespace segacopier
