// The sources in a folder, for info DIR: every file below it, each set once.
#pragma once

#include <string>
#include <vector>

namespace segacopier {

/// Whether `path` is a folder to look through: a folder that is not also
/// the prefix of a set (a set by that name is taken as the source).
bool is_folder_to_walk(const std::string& path);

/// The sources below the folder `folder`: every entry that is no folder, in
/// it and in the folders below it, in name order (byte by byte; a folder's
/// entries where its name falls). A set is named once, by its first member,
/// which stands for the whole set; its other members are left out. A folder
/// reached again through a link is not looked through twice. A folder that
/// cannot be read is a Failure.
/// A name below it that could not be looked at keeps its place, with the
/// reason in `error`.
struct Below {
  std::string path;
  std::string error;
};
std::vector<Below> sources_below(const std::string& folder);

}  // namespace segacopier
