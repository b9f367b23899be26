// RAZ-IDA: the support library of the two converters.
//
// The option scanner reports its errors and lets the caller decide. Every
// other routine either succeeds or prints one message and ends the program
// with exit status 1, so callers never test their results for failure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

namespace razida {

// Option scanner state, process-wide; one scan per run.
extern int optind;    ///< index in argv of the next element to examine
extern int opterr;    ///< when non-zero, errors are reported on standard error
extern char* optarg;  ///< argument of the option just returned, or null

namespace detail {
/// The cursor inside the option cluster being worked through, null when no
/// cluster is open. Exposed only so that tests can inspect and reset it.
extern char* letP;
}  // namespace detail

/// Scans the next option. Options are single letters after "-", may be
/// clustered, and end at the first operand, at a lone "-" or at any element
/// starting with "--" (both consumed). A letter followed by ':' in optionS
/// takes an argument. Returns the letter (1 to 255), '?' after an error, or
/// -1 at the end of the options.
int getopt(int argc, char* const argv[], const char* optionS);

/// One read of `size` bytes (0 to 32767). Returns the count read, possibly
/// short at the end of the file; 0 for a size of 0 without touching the
/// file. Nothing read or a failure: "Error: Read Error!" and exit status 1.
std::int32_t bread(platform::Handle handle, void* buf, std::int32_t size);

/// One write of `size` bytes (0 to 32767). Returns the count written,
/// possibly short when the medium fills up; 0 for a size of 0. Nothing
/// written or a failure: "Error: disk full?" and exit status 1.
std::int32_t bwrite(platform::Handle handle, const void* buf, std::int32_t size);

/// bread that also treats a short count as a read error: the block is
/// either read whole or the program ends with "Error: Read Error!".
void bread_full(platform::Handle handle, void* buf, std::int32_t size);

/// bread_full at `offset` from the start of the file, with one positioned
/// read: the handle's position is neither used nor moved.
void bread_full_at(platform::Handle handle, void* buf, std::int32_t size, std::int64_t offset);

/// bwrite that also treats a short count as a full disk: the block is
/// either written whole or the program ends with "Error: disk full?".
void bwrite_full(platform::Handle handle, const void* buf, std::int32_t size);

/// Opens an existing regular file for reading, and queries the open file
/// once; its kind, length and identity go to `info` when it is given.
/// Failure: "error openning <name>: <system text>" on standard error and
/// exit status 1, also when the query fails; a directory, device or pipe
/// fails with the text "Not a regular file". The open never waits on a pipe.
platform::Handle open_r(const char* filename, platform::FileInfo* info = nullptr);

/// Like open_r, but a name that has no directory entry is not a failure:
/// the result is then -1. Any other name that cannot be opened (a dangling
/// symbolic link, no permission) ends the program as open_r does. With
/// `query_failed` given, a failed query of the open file is handed back
/// there (true, and `info` unset) for the caller to report. With
/// `later_in_set`, for the names of a set after its first, a name too long
/// for the file system is missing too: no file can have it, so the set ends
/// there.
platform::Handle open_r_if_exists(const char* filename, platform::FileInfo* info = nullptr,
                                  bool* query_failed = nullptr, bool later_in_set = false);

/// Creates the output `filename`, or empties an existing one, for writing
/// and reading, and never empties one of `inputs`: the file is opened
/// without truncation, the open file's identity is checked against the
/// inputs, and only then is it cut to length 0. Failure: reported as for
/// open_r, exit status 1; a pipe fails with the text "Not a regular file"
/// (a device, such as /dev/null, is written); one of the inputs fails with
/// "Error: '<name>' is one of the input files".
platform::Handle open_w(const char* filename, const std::vector<platform::FileId>& inputs = {});

/// An output of a run: its name and the identity of the file it is.
struct Output {
  std::string name;
  platform::FileId id;
};

/// The files of one run: the identities of its inputs and the outputs it
/// has created so far.
struct RunFiles {
  std::vector<platform::FileId> inputs;
  std::vector<Output> outputs;
};

/// open_w for one output of a run of several: the open file is also
/// checked against the outputs created before it, which a name can reach
/// only once it is created (a file system that folds case or cuts names
/// to 8.3): "Error: '<name>' is the same file as '<earlier>'" and exit
/// status 1, with the earlier output left as it was written. The new
/// output joins `files`.
platform::Handle open_w(const char* filename, RunFiles* files);

/// Checks every output name of a run before the first is created, so that
/// a refused run creates nothing: a device name on Windows ("Error:
/// '<name>' is a device name on Windows"), a name that leads to one of the
/// inputs (through a link or another path), and a name that leads to the
/// same file as an earlier name of the list ("Error: '<name>' is the same
/// file as '<earlier>'") end the program with exit status 1. A name that
/// cannot be looked up is reported as open_w reports it.
void check_outputs(const std::vector<std::string>& names,
                   const std::vector<platform::FileId>& inputs);

/// Closes a file that was written. A failed close can be the first report
/// of data that did not reach the disk, so it ends the program with
/// "error closing <name>: <system text>" and exit status 1.
void close_w(platform::Handle handle, const char* filename);

/// The pause between output files. PAUSE 0: returns at once. Otherwise
/// prints "press ANY KEY to continue...", discards keys typed ahead, waits
/// for one key without echo and ends the line.
void wait(int PAUSE);

/// Warns on standard error when `next_name`, the name that would follow the
/// last output of the set just written, exists: a file left from an earlier,
/// longer run, which a later conversion of the set would take in. Nothing
/// is removed. A look-up that fails is reported as a warning too, with the
/// system's text. Standard output is flushed first, so that the warning
/// comes after the run's progress lines.
void warn_if_left_over(const char* next_name);

/// Warns on standard error when `stale` exists: a file left from an earlier
/// run that a later conversion would read in place of `written`, the first
/// file of the set just written (tildra tries the extensions of file 'A' in
/// a fixed order). Nothing is removed; a look-up that fails is a warning
/// too.
void warn_if_read_instead(const char* stale, const char* written);

/// Warns on standard error before the first output is made when the output
/// prefix ends with a path separator ('/', on Windows also '\\'): the names
/// made from it are then hidden or bare names inside that folder. The
/// warning shows the first two of `names`, the outputs in order: "the
/// pieces will be named 'out/.1', 'out/.2', ...".
void warn_if_folder_prefix(const char* prefix, const char* what,
                           const std::vector<std::string>& names);

/// Ends a normal run: flushes standard output and exits with status 0, or
/// with status 1 and a message when the flush fails.
[[noreturn]] void finish();

}  // namespace razida
