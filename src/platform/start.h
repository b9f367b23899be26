// The start of every program of the project, in one place: the standard
// descriptors, the console, the file limits and the command line, in that
// order, each as the program needs them before it does anything else.
#pragma once

namespace platform {

/// The messages a program prints when it cannot start, each followed by
/// ": <system text>" on standard error.
struct StartMessages {
  /// A closed standard stream could not be given the null device.
  const char* no_null_device = "error opening the null device for a closed standard stream";
  /// The command line could not be read.
  const char* no_command_line = "error reading the command line";
};

/// Call first thing in main. Gives each closed standard stream the null
/// device (init_standard_handles), sets the console up (init_console) and
/// the file limits (init_files), and reads the command line as UTF-8 into
/// `argc` and `argv` (utf8_arguments). False after one of `messages` has
/// been printed: the program must then end with a failing status before
/// it touches a file.
bool start(int* argc, char*** argv, const StartMessages& messages = {});

}  // namespace platform
