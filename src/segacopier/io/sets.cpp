#include "segacopier/io/sets.h"

#include <map>
#include <mutex>

#include "platform/files.h"

namespace segacopier {

std::vector<std::string> folder_listing(const std::string& path) {
  // Many sources of one run share a folder (info over a library): each
  // folder is read once. A run only reads its sources before it writes.
  // info reads its sources on several threads: the map is theirs in turn.
  static std::map<std::string, std::vector<std::string>> listed;
  static std::mutex listed_mutex;
  // The lock is held while a folder is listed, so that threads asking for
  // one folder at once list it once.
  const std::string folder = folder_of(path);
  const std::lock_guard<std::mutex> lock(listed_mutex);
  const auto known = listed.find(folder);
  if (known != listed.end()) return known->second;
  std::vector<std::string> names;
  if (platform::list_folder(folder, &names)) {
    return listed.emplace(folder, std::move(names)).first->second;
  }
  const int code = platform::last_error();
  const std::string shown = folder.empty() ? "." : folder;
  // "No such folder" is believed only when a look at the folder confirms
  // it (the current folder is always there).
  if (platform::is_missing(code) && !folder.empty()) {
    bool is_folder = false;
    const platform::Lookup look = platform::folder_lookup(folder.c_str(), &is_folder);
    if (look == platform::Lookup::missing) return {};
    if (look == platform::Lookup::failed) {
      fail(shown,
           std::string("cannot look it up: ") + platform::error_text(platform::last_error()));
    }
  }
  fail(shown, std::string("cannot read the folder: ") + platform::error_text(code));
}

SetScan find_fe_set(const std::string& prefix) {
  return scan_fe_set(prefix, folder_listing(prefix));
}

SetScan find_mgd2_set(const std::string& prefix, const std::string& ext) {
  return scan_mgd2_set(prefix, ext, folder_listing(prefix));
}

std::vector<InputFile> open_set(const SetScan& set, const std::string& first, InputFile* opened) {
  if (!set.problem.empty()) throw SetProblem(set.problem);
  if (set.names.empty()) fail(first, "no such file");
  std::vector<InputFile> files;
  for (const std::string& name : set.names) {
    if (opened != nullptr && opened->handle >= 0 && opened->name == name) {
      files.push_back(std::move(*opened));
      continue;
    }
    InputFile f;
    // Listed a moment ago: a member gone meanwhile leaves the set short.
    if (!open_input_if_exists(name, &f)) fail(name, "is gone: it was there a moment ago");
    files.push_back(std::move(f));
  }
  return files;
}

}  // namespace segacopier
