// What a source named on the command line is: the decision from its name,
// whether it is a file, whether sets are found under it as a prefix, and
// where "SEGA" stands in its data. Pure: the caller looks at the disk and
// hands the facts in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "segacopier/image.h"

namespace segacopier {

/// "thor.1": prefix "thor", number 1 (decimal, no leading zero).
struct PieceName {
  std::string prefix;
  long long number = 0;
};
std::optional<PieceName> parse_piece_name(const std::string& name);

/// "MD24017A.038": prefix "MD24017", letter 'A' (any case), extension
/// "038" (one of 008, 018, 038).
struct Mgd2Name {
  std::string prefix;
  char letter = 'A';
  std::string ext;
};
std::optional<Mgd2Name> parse_mgd2_name(const std::string& name);

/// The layout a file name's extension stands for: .bin, .md and .gen are
/// bin, .smd is smd (any case); none for any other name.
std::optional<Layout> layout_of_extension(const std::string& name);

/// The final component of a path (after the last '/' or, on any system,
/// '\\'), which is what the name rules look at.
std::string base_name(const std::string& path);

/// What the disk says about a source argument.
struct Facts {
  bool is_file = false;   ///< the argument names an existing file
  std::int64_t size = 0;  ///< its length
  bool fe_set = false;    ///< the argument as a prefix: ARG.1 exists
  bool mgd2_set = false;  ///< ARGA.008, ARGA.018 or ARGA.038 exists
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
  char letter = 'A';   ///< the case of the letters of an MGD2 set
  std::string why;     ///< how it was recognised
  std::string reason;  ///< for refused
};

/// Decides from the name, the facts and --from (when given). For a file or
/// a set whose FE order is still open (fe or fe-n), layout is fe and
/// settle_order() decides with the data.
Decision decide(const std::string& arg, const Facts& facts, std::optional<Layout> from);

/// The order of FE data (fe or fe-n) from where "SEGA" stands; none when it
/// tells neither or both. --from fe or fe-n settles it.
std::optional<Layout> fe_order(const SegaOrders& orders, std::optional<Layout> from);

}  // namespace segacopier
