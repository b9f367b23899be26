#include "segacopier/sets.h"

#include "layout/layout.h"

namespace segacopier {
namespace {

// Names past the end of a set that are looked for, to tell a gap.
constexpr int kGapLookAhead = 4;

std::string mgd2_name(const std::string& prefix, char first, int index, const std::string& ext) {
  return layout::image_name(prefix, static_cast<char>(first + index), ext);
}

}  // namespace

FoundSet find_fe_set(const std::string& prefix) {
  FoundSet set;
  set.prefix = prefix;
  for (long long n = 1;; ++n) {
    InputFile f;
    const std::string name = layout::piece_name(prefix, n);
    if (!open_input_if_exists(name, &f)) {
      set.first_missing = name;
      if (n == 1) return set;
      for (long long m = n + 1; m <= n + kGapLookAhead; ++m) {
        const std::string later = layout::piece_name(prefix, m);
        if (file_exists(later)) {
          set.past_gap = later;
          break;
        }
      }
      return set;
    }
    set.files.push_back(f);
  }
}

std::string find_mgd2_extension(const std::string& prefix, char letter) {
  for (const char* ext : layout::kExtensionCandidates) {
    if (file_exists(layout::image_name(prefix, letter, ext))) return ext;
  }
  return "";
}

FoundSet find_mgd2_set(const std::string& prefix, const std::string& ext, char letter) {
  FoundSet set;
  set.prefix = prefix;
  set.ext = ext;
  for (int i = 0; i < layout::kMaxImageFiles; ++i) {
    InputFile f;
    const std::string name = mgd2_name(prefix, letter, i, ext);
    if (!open_input_if_exists(name, &f)) {
      set.first_missing = name;
      for (int j = i + 1; j < layout::kMaxImageFiles && j <= i + kGapLookAhead; ++j) {
        const std::string later = mgd2_name(prefix, letter, j, ext);
        if (file_exists(later)) {
          set.past_gap = later;
          break;
        }
      }
      return set;
    }
    set.files.push_back(f);
  }
  return set;
}

}  // namespace segacopier
