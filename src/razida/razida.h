// RAZ-IDA: the support library of the two converters.
//
// The option scanner reports its errors and lets the caller decide. Every
// other routine either succeeds or prints one message and ends the program
// with exit status 1, so callers never test their results for failure.
#pragma once

#include <cstdint>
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

/// bwrite that also treats a short count as a full disk: the block is
/// either written whole or the program ends with "Error: disk full?".
void bwrite_full(platform::Handle handle, const void* buf, std::int32_t size);

/// Opens an existing regular file for reading. Failure: "error openning
/// <name>: <system text>" on standard error and exit status 1; a directory,
/// device or pipe fails with the text "Not a regular file".
platform::Handle open_r(const char* filename);

/// Like open_r, but a file that does not exist is not a failure: the result
/// is then -1. A file that exists but cannot be opened ends the program as
/// open_r does.
platform::Handle open_r_if_exists(const char* filename);

/// Creates the file, or empties an existing one, for writing and reading.
/// Failure: reported as for open_r, exit status 1; a pipe fails with the
/// text "Not a regular file" (a device, such as /dev/null, is written).
platform::Handle open_w(const char* filename);

/// Ends the program when `filename` names one of the files in `inputs`
/// (through a link or another path): creating it would empty an input
/// before it has been read. "Error: '<name>' is one of the input files" and
/// exit status 1.
void not_an_input(const char* filename, const std::vector<platform::FileId>& inputs);

/// Closes a file that was written. A failed close can be the first report
/// of data that did not reach the disk, so it ends the program with
/// "error closing <name>: <system text>" and exit status 1.
void close_w(platform::Handle handle, const char* filename);

/// The pause between output files. PAUSE 0: returns at once. Otherwise
/// prints "press ANY KEY to continue...", discards keys typed ahead, waits
/// for one key without echo and ends the line.
void wait(int PAUSE);

/// Ends a normal run: flushes standard output and exits with status 0, or
/// with status 1 and a message when the flush fails.
[[noreturn]] void finish();

}  // namespace razida
