// The pause prompt between output files, the check for a file left from an
// earlier run, and the normal end of a run.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/terminal.h"
#include "razida/razida.h"

namespace razida {

void wait(int PAUSE) {
  if (PAUSE == 0) return;
  static const char kPrompt[] = "press ANY KEY to continue...";
  platform::put(stdout, kPrompt);
  std::fflush(stdout);
  // Standard output may go to a file while the user sits at the terminal:
  // the prompt then shows there too.
  platform::also_on_terminal(kPrompt);
  int restore_error = 0;
  platform::wait_for_key(&restore_error);
  platform::put(stdout, "\n");
  platform::also_on_terminal("\n");
  // The files are right whatever the terminal does, so the run goes on; but
  // a terminal left without echo needs the user's hand.
  if (restore_error != 0) {
    platform::print(stderr,
                    "Warning: could not put the terminal's settings back after the pause: %s; if "
                    "what you type no longer shows, type 'reset' and Enter\n",
                    platform::error_text(restore_error));
  }
}

namespace {

// Looks up `name` for a warning about a file left from an earlier run:
// true when it is there. A look-up that fails is a warning of its own. A
// device name is never a file left from anything.
bool left_over(const char* name) {
  if (platform::is_device_name(name)) return false;
  const platform::Lookup found = platform::entry(name);
  if (found == platform::Lookup::missing) return false;
  if (found == platform::Lookup::found) return true;
  platform::print(stderr, "Warning: could not check whether '%s' is left from an earlier run: %s\n",
                  name, platform::error_text(platform::last_error()));
  return false;
}

}  // namespace

void warn_if_left_over(const char* next_name) {
  if (!left_over(next_name)) return;
  platform::print(stderr,
                  "Warning: '%s' is left from an earlier run and is not part of this set; remove "
                  "it before converting the set again\n",
                  next_name);
}

void warn_if_read_instead(const char* stale, const char* written) {
  if (!left_over(stale)) return;
  platform::print(stderr,
                  "Warning: '%s' is left from an earlier run; tildra would read it in place of "
                  "'%s' of this set: remove it before converting the set again\n",
                  stale, written);
}

void warn_if_folder_prefix(const char* prefix, const char* what,
                           const std::vector<std::string>& names) {
  const std::size_t length = std::strlen(prefix);
  if (length == 0 || names.empty() || !platform::is_path_separator(prefix[length - 1])) return;
  std::string shown = "'" + names[0] + "'";
  if (names.size() > 1) shown += ", '" + names[1] + "'";
  if (names.size() > 2) shown += ", ...";
  platform::print(stderr,
                  "Warning: the output prefix '%s' ends with a path separator, so the %s will be "
                  "named %s\n",
                  prefix, what, shown.c_str());
}

[[noreturn]] void finish() {
  if (!platform::flush_stdout()) {
    platform::print_error("error writing standard output", platform::last_error());
    std::exit(1);
  }
  std::exit(0);
}

}  // namespace razida
