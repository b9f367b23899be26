// What a correct run of the tools writes and prints, computed here from the
// layout and the known texts (never by the tools' own code), and snapshots
// of a directory to show that a run left it as it was.
//
// Expected bytes come from the layout: half-block position j (0 to 127) of
// MGD2 unit u holds FE half-block
//   u * 128 + (j < 64 ? 2 * j : 2 * (j - 64) + 1)   (interlaced order),
// and piece n of a set written by tildra carries FE image bytes
// (n - 1) * 524,288 to n * 524,288 - 1 behind its header.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace e2e {

constexpr std::size_t kPayload = kUnit / 2;  // payload of a piece tildra writes
const std::string kPrompt = "press ANY KEY to continue...";
const std::string kFinished = "\nConversion Finished!\n";

// ---------------------------------------------------------------------------
// Expected files

/// MGD2 unit u made from FE image `fe` (interlaced order undone).
std::string mgd2_unit(const std::string& fe, std::size_t u);

/// The 512-byte header of a piece tildra writes: 20 03 40 00 00 00 00 00
/// AA BB 06 and zeros, byte 2 being 00 in the final piece only.
std::string tildra_header(bool final_piece);

/// Piece n (from 1) as tildra writes it from MGD2 files made by mgd2_unit.
std::string tildra_piece(const std::string& fe, std::size_t n, bool final_piece);

/// A piece of an FE set for varnok: piece_header(n) and payload bytes
/// (n - 1) * size to n * size - 1 of `fe`.
std::string fe_piece(const std::string& fe, int n, std::size_t size);

/// A byte pattern without a short period, so that a range taken from the
/// wrong offset shows.
std::string pattern(std::size_t size, unsigned seed = 0);

// ---------------------------------------------------------------------------
// Expected texts

/// varnok's announcement of piece names prefix.1 to prefix.attempts.
std::string checking(const std::string& prefix, int attempts);

/// varnok's line for an MGD2 image file it has written.
std::string varnok_writing(const std::string& name);
/// tildra's line for an MGD2 image file it begins to read.
std::string tildra_reading(const std::string& name);
/// tildra's line for a piece it has written.
std::string tildra_writing(const std::string& name);

/// Line ends as a terminal shows them: every line feed after a carriage return.
std::string to_crlf(const std::string& text);

// ---------------------------------------------------------------------------
// Whole conversions

/// The MGD2 image file of unit u (from 0) of a game of `mbit` Mbit (8, 16
/// or 24 and more): prefix, the unit's letter, the size's extension.
std::string mgd2_name(const std::string& prefix, std::size_t u, std::size_t mbit);

/// Piece n (from 1) of an FE set: prefix.n.
std::string fe_piece_name(const std::string& prefix, std::size_t n);

/// One conversion: the inputs laid out, the names and bytes it must write,
/// and what it prints on standard output.
struct Conversion {
  std::vector<std::string> inputs;
  std::vector<std::pair<std::string, std::string>> outputs;  // name, bytes
  std::string out;
};

/// tildra from MGD2 files inA.ext, ... (made in `dir` from `fe`, a game of
/// `mbit` Mbit) to the pieces out.1, out.2, ...
Conversion tildra_conversion(const TempDir& dir, const std::string& in, const std::string& out,
                             const std::string& fe, std::size_t mbit);

/// varnok from the pieces in.1, in.2, ... (512 KiB payloads, made in `dir`
/// from `fe`, a game of `mbit` Mbit) to outA.ext, ...
Conversion varnok_conversion(const TempDir& dir, const std::string& in, const std::string& out,
                             const std::string& fe, std::size_t mbit);

// ---------------------------------------------------------------------------
// Directories: inputs laid out, and snapshots

/// What make_entries puts under a name.
enum class EntryKind {
  piece,      ///< a valid piece of 524,288 payload bytes (varnok's input)
  image,      ///< a valid MGD2 image file of one 8M unit (tildra's input)
  empty,      ///< an empty regular file
  directory,  ///< a directory
  fifo,       ///< a named pipe that nobody writes
  zero,       ///< a symbolic link to /dev/zero
  null,       ///< a symbolic link to /dev/null
  dangling,   ///< a symbolic link whose target does not exist
};

/// A name in a directory and what it is.
struct Entry {
  std::string name;
  EntryKind kind;
};

/// Makes the entries in `dir`, in order; the n-th valid piece or image file
/// (from 0) holds the n-th part of `fe`. A test failure when one cannot be
/// made.
void make_entries(const TempDir& dir, const std::vector<Entry>& entries, const std::string& fe);

/// A converter's input that is refused before anything is written: the
/// entries laid out (make_entries), the name refused and what the tool
/// printed on standard output up to it.
struct RefusedInput {
  enum class Tool { varnok, tildra };
  const char* label;
  Tool tool;
  std::vector<Entry> entries;
  std::string refused;
  std::string out;
};

/// Each case run in a fresh folder (varnok game md, tildra md fe) with the
/// entries made from `fe`: it must end within `timeout_seconds` with status
/// 1 and "error openning NAME: `reason`", print its `out` and leave the
/// folder as it was. `after`, when given, checks the folder further.
void expect_refused_inputs(const std::string& varnok, const std::string& tildra,
                           const std::vector<RefusedInput>& cases, const std::string& reason,
                           const std::string& fe, int timeout_seconds,
                           void (*after)(const TempDir&, const RefusedInput&) = nullptr);

/// What a directory holds, by name.
using Snapshot = std::map<std::string, std::string>;

/// What a directory holds, without following anything: the bytes of every
/// regular file, the target of every symbolic link, the kind of anything
/// else. Two equal snapshots mean nothing was created, removed or changed.
/// With `below`, what every folder under it holds as well, by the name
/// relative to `dir` ("sub/name").
enum class Depth { top, below };
Snapshot snapshot(const std::string& dir, Depth depth = Depth::top);

/// Equal snapshots, or the names that differ (never the bytes: they are large).
::testing::AssertionResult unchanged(const Snapshot& before, const Snapshot& after);

}  // namespace e2e
