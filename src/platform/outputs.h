// The rules that keep an output of a run from writing over a file it must
// not: one of the inputs, another output of the same run, a device, or an
// existing file without leave. Each check answers with a Verdict; the
// caller turns a refusal into its own message and status.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/files.h"

namespace platform {

/// What the caller allows beyond the fixed rules (no input, no output twice,
/// no device name on Windows, no pipe, no directory).
struct OutputRules {
  /// An existing file may be written over. When false, a name that is there
  /// (a file, or a symbolic link that leads nowhere) is refused.
  bool overwrite = true;
  /// A name that leads to no file is looked at as a directory entry too, so
  /// that a dangling link, which creating the output would follow, is known.
  bool look_at_dangling_links = false;
};

/// Why an output was refused; `none` when it was not.
enum class Refusal {
  none,
  device_name,      ///< a device name on Windows: writing it writes no file
  lookup_failed,    ///< the name could not be looked up (`error`)
  open_failed,      ///< the output could not be opened or created (`error`)
  query_failed,     ///< the open output could not be queried (`error`)
  truncate_failed,  ///< the open output could not be emptied (`error`)
  pipe,             ///< a named pipe or a socket: its writes can wait for ever
  directory,        ///< a directory
  input,            ///< one of the inputs of the run
  earlier_output,   ///< the same file as an earlier output (`earlier`)
  exists,           ///< an existing file, and overwriting is not allowed
  dangling_link     ///< a link that leads nowhere, and overwriting is not allowed
};

/// The answer of a check. `index` is the refused name's place in the list
/// checked (0 for a single output), `earlier` that of the output it is the
/// same file as, and `error` the system's error code of a failed call.
struct Verdict {
  Refusal refusal = Refusal::none;
  std::size_t index = 0;
  std::size_t earlier = 0;
  int error = 0;
  explicit operator bool() const { return refusal == Refusal::none; }
};

/// Checks every output name of a run before the first is created, so that
/// a refused run creates nothing. Device names are checked first, all of
/// them, since a look-up of one would open the device; then each name in
/// order against the inputs, the names before it and the rules. A name
/// that leads to no file is new.
Verdict check_output_names(const std::vector<std::string>& names, const std::vector<FileId>& inputs,
                           const OutputRules& rules);

/// An output opened by open_output: its handle and what the query of the
/// open file told.
struct OpenOutput {
  Handle handle = -1;
  FileInfo info;
};

/// Creates the output `name` safely: opened for reading and writing without
/// truncation, queried, checked against `inputs` and `earlier` (the
/// identities of the outputs of the run created before it; `earlier` in the
/// verdict is a place in that list) and the rules, and only then emptied
/// (a device, such as /dev/null, has nothing to empty). Something put in
/// place of the name after the check of the names is caught here, while its
/// bytes are still there. On a refusal nothing stays open.
Verdict open_output(const char* name, const std::vector<FileId>& inputs,
                    const std::vector<FileId>& earlier, const OutputRules& rules, OpenOutput* out);

}  // namespace platform
