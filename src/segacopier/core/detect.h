// What a source named on the command line is: the decision from its name,
// whether it is a file, which files of a folder make up the set it names,
// and which readings the bytes allow. Pure: the caller looks at the disk and
// hands the facts in.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "segacopier/core/image.h"

namespace segacopier {

/// "thor.1": prefix "thor", number 1 (decimal, no leading zero). The
/// prefix may end with a folder ("pcs/.1": prefix "pcs/").
struct PieceName {
  std::string prefix;
  long long number = 0;
};
std::optional<PieceName> parse_piece_name(const std::string& name);

/// "MD24017A.038": prefix "MD24017", letter 'A' (any case), extension
/// "038" (one of 008, 018, 038). The prefix may end with a folder
/// ("dir/A.038": prefix "dir/").
struct Mgd2Name {
  std::string prefix;
  char letter = 'A';
  std::string ext;
};
std::optional<Mgd2Name> parse_mgd2_name(const std::string& name);

/// The layout a file name's extension stands for: .bin, .md and .gen are
/// bin, .smd is smd (any case); none for any other name.
std::optional<Layout> layout_of_extension(const std::string& name);

/// True for a character that separates folders in a path on this system:
/// '/' everywhere, and '\\' on Windows (elsewhere it is part of a name).
bool is_separator(char c);

/// The final component of a path, which is what the name rules look at.
std::string base_name(const std::string& path);

/// The folder part of a path, with its separator ("dir/"), or "" for the
/// current folder.
std::string folder_of(const std::string& path);

/// The members of a set found in a listing of its folder.
struct SetScan {
  bool any = false;                ///< some name of the folder has the set's form
  std::vector<std::string> names;  ///< the members, as paths, in order
  std::string ext;                 ///< MGD2: the extension of every member
  std::string problem;             ///< why the set is not whole; empty when it is
};

/// The FE set `prefix`.1, .2, ... among `listing` (the names in the
/// prefix's folder): prefix and extension matched in any case. A missing
/// number before the last, and two names for one number, are problems.
SetScan scan_fe_set(const std::string& prefix, const std::vector<std::string>& listing);

/// The MGD2 set `prefix` + letter + "." + ext among `listing`, prefix and
/// letter in any case; `ext` empty: the one extension whose file A is there.
/// A missing letter, two names for one letter, a file of another extension
/// that would continue the set, and two first files of different
/// extensions are problems.
SetScan scan_mgd2_set(const std::string& prefix, const std::string& ext,
                      const std::vector<std::string>& listing);

/// What the disk says about a source argument.
struct Facts {
  bool is_file = false;   ///< the argument names an existing file
  std::int64_t size = 0;  ///< its length
  bool fe_set = false;    ///< the argument as a prefix: some ARG.N exists
  bool mgd2_set = false;  ///< some ARG + letter + .008, .018 or .038 exists
};

/// What the source is, before its data is looked at.
struct Decision {
  enum class Kind {
    file,      ///< one file, in `layout` (bin, smd, one FE piece: fe, one MGD2 file: mgd2)
    fe_set,    ///< the FE set `prefix`.1, .2, ...
    mgd2_set,  ///< the MGD2 set `prefix` + letter + "." + ext (ext empty: to be found)
    refused    ///< `reason` says why and what settles it
  };
  Kind kind = Kind::refused;
  Layout layout = Layout::bin;
  std::string prefix;
  std::string ext;
  std::string why;      ///< how it was recognised
  std::string reason;   ///< for refused
  bool forced = false;  ///< --from decided the layout
  /// What told the layout when --from did not: "the name" or "the size".
  std::string told_by;
};

/// Decides from the name, the facts and --from (when given). For a file or
/// a set whose FE order is still open (fe or fe-n), layout is fe and the
/// bytes decide.
Decision decide(const std::string& arg, const Facts& facts, std::optional<Layout> from);

/// The orders of FE data (fe, fe-n) that the SEGA orders of a set's data
/// allow, and the others they point to (bin, bin-swapped); for the data
/// of MGD2 files, mgd2, fe-raw, bin or bin-swapped.
std::vector<Layout> set_readings(const SegaOrders& orders, bool fe_pieces);

/// The readings that the first bytes of one file allow, each by where the
/// game header's "SEGA" stands in it: bin ("SEGA" at 0x100), bin-headered
/// (at 0x300), bin-swapped ("ESAG" at 0x100), smd ("EA" at 0x280, "SG" at
/// 0x2280), fe-raw ("EA" at 0x80, "SG" at 0x2080) and mgd2 ("EA" at 0x80,
/// "SG" at 0x80080). `head` is the start of the file (0x2282 bytes or all
/// of it when shorter), `at_half_unit` the two bytes at 0x80080 when the
/// file reaches that far.
std::vector<Layout> file_readings(const unsigned char* head, std::size_t size,
                                  const std::optional<std::array<unsigned char, 2>>& at_half_unit);

/// Where the bytes stand for `reading`, as a sentence's start: "SEGA stands
/// at 0x100 of the stored bytes". `set`: the reading of a set's data.
std::string evidence_text(Layout reading, bool set);

/// What `l` reads a source as: "a plain image", "an .smd file", ...
/// `set`: several files.
std::string reading_text(Layout l, bool set);

}  // namespace segacopier
