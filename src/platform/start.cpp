#include "platform/start.h"

#include "platform/files.h"
#include "platform/terminal.h"

namespace platform {

bool start(int* argc, char*** argv, const StartMessages& messages) {
  // Before anything is opened: a closed standard stream gets the null
  // device, so that no file can take its number.
  if (!init_standard_handles()) {
    print_error(messages.no_null_device, last_error());
    return false;
  }
  init_console();
  init_files();
  if (!utf8_arguments(argc, argv)) {
    print_error(messages.no_command_line, last_error());
    return false;
  }
  return true;
}

}  // namespace platform
