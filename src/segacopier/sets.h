// The files of an FE piece set or an MGD2 set on disk, found from the
// prefix: each opened once, with its length and identity from the query of
// the open file.
#pragma once

#include <string>
#include <vector>

#include "segacopier/io.h"

namespace segacopier {

/// A set as found: its files in order, and any file found past the first
/// missing name (a gap: the set was meant to go on).
struct FoundSet {
  std::string prefix;
  std::string ext;  ///< MGD2 sets: the extension of every file ("008", "018", "038")
  std::vector<InputFile> files;
  std::string first_missing;  ///< the name at which the set ends
  std::string past_gap;       ///< a name past first_missing that exists, or empty
};

/// prefix.1, prefix.2, ... until a number is missing. Empty when there is
/// no prefix.1.
FoundSet find_fe_set(const std::string& prefix);

/// The extension of an MGD2 set: the first of 008, 018, 038 for which
/// prefix + `letter` ('A' or 'a') exists; empty when none does.
std::string find_mgd2_extension(const std::string& prefix, char letter = 'A');

/// prefix + letter + "." + ext from `letter` on ('A' or 'a', the case kept)
/// until a letter is missing, 26 letters at most.
FoundSet find_mgd2_set(const std::string& prefix, const std::string& ext, char letter = 'A');

}  // namespace segacopier
