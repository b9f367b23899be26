// The one list of segacopier's subcommands. main.cpp adds every subcommand
// to the parser from it, so --help lists them from it, and the message for
// a word that is no subcommand names them from it. A new subcommand is its
// own file, which defines its add_ function (commands.h), one row here, and
// its documentation: the man page's SYNOPSIS, DESCRIPTION and the message in
// DIAGNOSTICS, the bash completion, and the lists of scripts/docs, which
// tests/segacopier/subcommands_test.cpp holds to what the program says.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace segacopier {

struct Subcommand {
  const char* name;
  /// The line --help shows beside the name.
  const char* summary;
  /// Gives the subcommand, made from this row, its options and its job
  /// (commands.h).
  void (*add)(CLI::App* cmd, int* status);
  /// Its place, from 1, where the messages and the documentation name the
  /// subcommands in a row ("info, convert, patch, diff or disk"): --help
  /// lists them in the order of the rows, the way from a game image to a
  /// floppy first, and the prose leaves the floppies to the end.
  std::size_t named_at;
};

/// Every subcommand, in the order --help lists them.
const std::vector<Subcommand>& subcommands();

/// The names of the subcommands as a sentence names them, in the order of
/// named_at: "info, convert, patch, diff or disk".
std::string subcommand_names();

}  // namespace segacopier
