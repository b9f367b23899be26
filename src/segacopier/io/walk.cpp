#include "segacopier/io/walk.h"

#include <algorithm>

#include "platform/files.h"
#include "segacopier/core/detect.h"
#include "segacopier/io/file_access.h"
#include "segacopier/io/sets.h"

namespace segacopier {
namespace {

// Whether `path` is a folder to look through: one that is there and can be
// listed. A look or a listing that fails is a failure, not "no folder".
bool is_folder(const std::string& path) {
  bool folder = false;
  const platform::Lookup look = platform::folder_lookup(path.c_str(), &folder);
  if (look == platform::Lookup::missing) return false;
  std::vector<std::string> names;
  // Where the look fails (a pipe under wine, a fault) the listing answers:
  // a name that cannot be listed is opened as a source, and that open says
  // what it is.
  if (look == platform::Lookup::failed) return platform::list_folder(path, &names);
  if (!folder) return false;
  if (!platform::list_folder(path, &names)) {
    fail(path,
         std::string("cannot read the folder: ") + platform::error_text(platform::last_error()));
  }
  return true;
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

// A folder being looked through: its names in order, the next one to take,
// and its identity when the system tells it.
struct Open {
  std::string base;  ///< the folder's path with a separator at its end
  std::vector<std::string> names;
  std::size_t next = 0;
  bool known = false;
  platform::FileId id;
};

// Opens `folder` for the walk; false for a folder already being looked
// through further up (a link back up).
bool open_folder(const std::string& folder, const std::vector<Open>& above, Open* out) {
  out->known = platform::identity(folder.c_str(), &out->id) == platform::Lookup::found;
  if (out->known && std::any_of(above.begin(), above.end(),
                                [&](const Open& o) { return o.known && o.id == out->id; })) {
    return false;
  }
  if (!platform::list_folder(folder, &out->names)) {
    fail(folder,
         std::string("cannot read the folder: ") + platform::error_text(platform::last_error()));
  }
  std::sort(out->names.begin(), out->names.end());
  out->base = !folder.empty() && platform::is_path_separator(folder.back()) ? folder : folder + "/";
  return true;
}

}  // namespace

bool is_folder_to_walk(const std::string& path) {
  return is_folder(path) && !find_fe_set(path).any && !find_mgd2_set(path, "").any;
}

std::vector<Below> sources_below(const std::string& folder) {
  std::vector<Below> out;
  std::vector<Open> open(1);
  if (!open_folder(folder, {}, &open.back())) return out;
  while (!open.empty()) {
    Open& top = open.back();
    if (top.next == top.names.size()) {
      open.pop_back();
      continue;
    }
    const std::string path = top.base + top.names[top.next++];
    try {
      if (is_folder(path)) {
        Open inner;
        if (open_folder(path, open, &inner)) open.push_back(std::move(inner));
      } else if (!later_member(path, top.names)) {
        out.push_back({path, ""});
      }
    } catch (const Failure& e) {
      out.push_back({path, e.what()});
    }
  }
  return out;
}

}  // namespace segacopier
