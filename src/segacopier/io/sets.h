// The files of an FE piece set or an MGD2 set on disk, found in a listing of
// their folder by the rules of detect.h, and each opened once.
#pragma once

#include <string>
#include <vector>

#include "segacopier/core/detect.h"
#include "segacopier/io/file_access.h"

namespace segacopier {

/// A set that is not whole: a gap, a file that does not belong, two names
/// that differ only in case. Every command refuses such a set alike.
class SetProblem : public Failure {
 public:
  using Failure::Failure;
};

/// The names in the folder of `path` ("" for the current folder). A folder
/// that is not there holds nothing; one that cannot be read is a failure.
std::vector<std::string> folder_listing(const std::string& path);

/// The FE set and the MGD2 set of the prefix `prefix` (`ext` empty: any
/// extension), from one listing of its folder.
SetScan find_fe_set(const std::string& prefix);
SetScan find_mgd2_set(const std::string& prefix, const std::string& ext);

/// Opens every member of a set in order. A set that is not whole is thrown
/// as a SetProblem; one with no members names `first` as missing. A member
/// that is `opened` already (the file the set was named by) is taken over,
/// not opened again.
std::vector<InputFile> open_set(const SetScan& set, const std::string& first,
                                InputFile* opened = nullptr);

}  // namespace segacopier
