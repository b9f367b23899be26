#include "segacopier/sets.h"

#include <algorithm>

#include "layout/layout.h"

namespace segacopier {
namespace {

// Names past the end of a set that are looked for, to tell a gap.
constexpr int kGapLookAhead = 4;

// Opens the files name(0), name(1), ... until one is missing or `limit` are
// open, and looks a few names further for a gap. What was opened is closed
// again when a later file fails.
template <typename Name>
void open_files(FoundSet& set, Name name, long long limit) {
  try {
    for (long long i = 0; i < limit; ++i) {
      InputFile f;
      if (open_input_if_exists(name(i), &f)) {
        set.files.push_back(f);
        continue;
      }
      set.first_missing = name(i);
      if (i == 0) return;
      for (long long j = i + 1; j < limit && j <= i + kGapLookAhead; ++j) {
        if (file_exists(name(j))) {
          set.past_gap = name(j);
          break;
        }
      }
      return;
    }
  } catch (const Failure&) {
    close_all(set.files);
    throw;
  }
}

}  // namespace

FoundSet find_fe_set(const std::string& prefix) {
  FoundSet set;
  set.prefix = prefix;
  open_files(
      set, [&](long long i) { return layout::piece_name(prefix, i + 1); }, 1LL << 40);
  return set;
}

std::string find_mgd2_extension(const std::string& prefix, char letter) {
  const auto* found = std::find_if(
      layout::kExtensionCandidates.begin(), layout::kExtensionCandidates.end(),
      [&](const char* ext) { return file_exists(layout::image_name(prefix, letter, ext)); });
  return found == layout::kExtensionCandidates.end() ? "" : *found;
}

FoundSet find_mgd2_set(const std::string& prefix, const std::string& ext, char letter) {
  FoundSet set;
  set.prefix = prefix;
  set.ext = ext;
  open_files(
      set,
      [&](long long i) { return layout::image_name(prefix, static_cast<char>(letter + i), ext); },
      layout::kMaxImageFiles);
  return set;
}

}  // namespace segacopier
