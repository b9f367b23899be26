/*
 * Collects the files below a folder, depth first, leaving out the later members of multi-file
 * sets. Each step lists a folder, sorts its names, descends into subfolders and appends the other
 * paths to one shared list. A second shared list holds the folders now being walked and stops
 * loops.
 */
#include "segacopier/walk.h"

#include <algorithm>

#include "platform/files.h"
#include "segacopier/detect.h"
#include "segacopier/io.h"
#include "segacopier/sets.h"

namespace segacopier {
namespace {

// Listing is itself the test, so a path that cannot be listed counts as a file.
bool is_folder(const std::string& path) {
  std::vector<std::string> names;
  return platform::list_folder(path, &names);
}

// True when `path` is a member of a set among `listing` (the names in its
// folder) other than the first: the first member stands for the set.
bool later_member(const std::string& path, const std::vector<std::string>& listing) {
  if (const auto piece = parse_piece_name(path)) {
    const SetScan set = scan_fe_set(piece->prefix, listing);
    if (!set.names.empty() && set.names.front() != path &&
        std::find(set.names.begin(), set.names.end(), path) != set.names.end()) {
      return true;
    }
  }
  if (const auto mgd2 = parse_mgd2_name(path)) {
    const SetScan set = scan_mgd2_set(mgd2->prefix, mgd2->ext, listing);
    if (!set.names.empty() && set.names.front() != path &&
        std::find(set.names.begin(), set.names.end(), path) != set.names.end()) {
      return true;
    }
  }
  return false;
}

void walk(const std::string& folder, std::vector<platform::FileId>& above,
          std::vector<std::string>& out) {
  platform::FileId id;
  const bool known = platform::identity(folder.c_str(), &id) == platform::Lookup::found;
  if (known) {
    // Only ancestors are held here: a link back to one ends the descent, while a folder reached
    // through two separate branches is walked twice.
    if (std::find(above.begin(), above.end(), id) != above.end()) return;
    above.push_back(id);
  }
  const std::string base =
      !folder.empty() && platform::is_path_separator(folder.back()) ? folder : folder + "/";
  std::vector<std::string> names;
  if (!platform::list_folder(folder, &names)) {
    fail(folder,
         std::string("cannot read the folder: ") + platform::error_text(platform::last_error()));
  }
  // Makes the result independent of the listing's order; names compare as text, so game.10 comes
  // before game.2.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = base + name;
    if (is_folder(path)) {
      walk(path, above, out);
    } else if (!later_member(path, names)) {
      out.push_back(path);
    }
  }
  // A folder without an identity pushed nothing, so popping then would drop an ancestor's entry.
  if (known) above.pop_back();
}

}  // namespace

// A folder whose path also finds a set is not walked.
bool is_folder_to_walk(const std::string& path) {
  return is_folder(path) && !find_fe_set(path).any && !find_mgd2_set(path, "").any;
}

std::vector<std::string> sources_below(const std::string& folder) {
  std::vector<platform::FileId> above;
  std::vector<std::string> out;
  walk(folder, above, out);
  return out;
}

}  // namespace segacopier
