// The subcommands of segacopier. Each file of a subcommand defines one
// add_ function, which gives the subcommand its options and its job; main.cpp
// makes each subcommand, its name and summary, from its row of the registry
// (registry.h) and calls the add_ function of the row on it. The job runs
// once the command line has been parsed, and sets *status to its exit
// status (0 or 1). A failure of the job is thrown as a Failure (one line,
// exit status 1); a mistake in the command line found by the job as a
// UsageError (exit 2).
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "segacopier/core/image.h"
#include "segacopier/io/file_access.h"

namespace CLI {
class App;
}

namespace segacopier {

void add_info(CLI::App* cmd, int* status);
void add_convert(CLI::App* cmd, int* status);
void add_disk(CLI::App* cmd, int* status);
void add_patch(CLI::App* cmd, int* status);
void add_diff(CLI::App* cmd, int* status);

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

/// Where a command writes a game: the layout and the name to write it
/// under. A DEST that is the first file of a set (NEW.1, MDXA.018) names
/// that set: its prefix is written, in its layout unless --to says another
/// that the name does not fit.
struct Destination {
  Layout to = Layout::bin;
  std::string name;       ///< the file (bin, smd) or the prefix (fe, fe-n, mgd2)
  std::string named_ext;  ///< the extension of an MGD2 first file named as DEST
};

/// The destination of `dest` with --to `to_option` (empty: not given): the
/// layout from --to, else from the name (.bin, .md, .gen, .smd, a first
/// piece, a first MGD2 file). A UsageError naming `command` when it cannot
/// be told.
Destination destination(const std::string& command, const std::string& to_option,
                        const std::string& dest);

/// The warning for an MGD2 first file named as DEST whose extension is
/// not the one the game's size gives its files; empty when it is.
std::string extension_warning(const Destination& d, const std::vector<std::string>& names);

/// Prints "wrote NAME (N bytes)" on standard output: the verbose report of
/// each file written.
void print_wrote(const std::string& name, long long bytes);

/// "segacopier: <text>" on standard error.
void print_error(const std::string& text);
/// "segacopier: warning: <text>" on standard error.
void print_warning(const std::string& text);

}  // namespace segacopier
