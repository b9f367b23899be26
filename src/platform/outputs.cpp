#include "platform/outputs.h"

#include <algorithm>

namespace platform {
namespace {

// The place of `id` in `ids`, or ids.size() when it is not there.
std::size_t place_of(const std::vector<FileId>& ids, const FileId& id) {
  return static_cast<std::size_t>(std::find(ids.begin(), ids.end(), id) - ids.begin());
}

Verdict refused(Refusal refusal, std::size_t index, int error = 0) {
  Verdict v;
  v.refusal = refusal;
  v.index = index;
  v.error = error;
  return v;
}

// Checks an output whose identity is `id` against the inputs and the
// outputs before it.
Verdict check_identity(const FileId& id, std::size_t index, const std::vector<FileId>& inputs,
                       const std::vector<FileId>& earlier) {
  if (place_of(inputs, id) < inputs.size()) return refused(Refusal::input, index);
  const std::size_t same = place_of(earlier, id);
  if (same < earlier.size()) {
    Verdict v = refused(Refusal::earlier_output, index);
    v.earlier = same;
    return v;
  }
  return Verdict{};
}

}  // namespace

Verdict check_output_names(const std::vector<std::string>& names, const std::vector<FileId>& inputs,
                           const OutputRules& rules) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (is_device_name(names[i].c_str())) return refused(Refusal::device_name, i);
  }
  // The identities of the names before the one checked, and the places of
  // those names in the list.
  std::vector<FileId> seen;
  std::vector<std::size_t> seen_at;
  for (std::size_t i = 0; i < names.size(); ++i) {
    FileId id;
    switch (identity(names[i].c_str(), &id)) {
      case Lookup::missing:
        // A name that leads nowhere may still be a dangling link, which
        // creating the output would follow.
        if (rules.look_at_dangling_links) {
          switch (entry(names[i].c_str())) {
            case Lookup::missing:
              break;
            case Lookup::found:
              if (!rules.overwrite) return refused(Refusal::dangling_link, i);
              break;
            case Lookup::failed:
              return refused(Refusal::lookup_failed, i, last_error());
          }
        }
        continue;
      case Lookup::failed:
        return refused(Refusal::lookup_failed, i, last_error());
      case Lookup::found:
        break;
    }
    Verdict v = check_identity(id, i, inputs, seen);
    if (v.refusal == Refusal::earlier_output) v.earlier = seen_at[v.earlier];
    if (!v) return v;
    seen.push_back(id);
    seen_at.push_back(i);
    if (!rules.overwrite) return refused(Refusal::exists, i);
  }
  return Verdict{};
}

Verdict open_output(const char* name, const std::vector<FileId>& inputs,
                    const std::vector<FileId>& earlier, const OutputRules& rules, OpenOutput* out) {
  // Opened without truncation: nothing is emptied before the open file has
  // been looked at, so a link put in place of the name after the check of
  // the names cannot make an input lose its bytes.
  const Handle h = open_read_write_keep(name);
  if (h < 0) return refused(Refusal::open_failed, 0, last_error());
  FileInfo info;
  Verdict v;
  if (!query(h, &info)) {
    v = refused(Refusal::query_failed, 0, last_error());
  } else if (info.kind == Kind::pipe) {
    // A pipe opened for reading and writing opens at once, but its writes
    // stop for ever once it is full and nobody reads it.
    v = refused(Refusal::pipe, 0);
  } else if (info.kind == Kind::directory) {
    v = refused(Refusal::directory, 0);
  } else {
    v = check_identity(info.id, 0, inputs, earlier);
    // Something put there since the names were checked: a file that is
    // empty loses nothing.
    if (v && !rules.overwrite && info.kind == Kind::regular && info.size != 0) {
      v = refused(Refusal::exists, 0);
    }
    if (v && info.kind == Kind::regular && info.size != 0 && truncate(h) != 0) {
      v = refused(Refusal::truncate_failed, 0, last_error());
    }
  }
  if (!v) {
    close(h);
    return v;
  }
  out->handle = h;
  out->info = info;
  return v;
}

}  // namespace platform
