// segacopier: converts a Mega Drive game image between a plain image, an
// .smd file, an FE piece set and MGD2 image files, and tells what any image
// is. Each subcommand lives in a file of its own and registers itself here
// (commands.h); errors reach main as exceptions and are printed once.
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "platform/files.h"
#include "platform/start.h"
#include "platform/terminal.h"
#include "segacopier/commands.h"
#include "segacopier/io.h"

#ifndef SEGACOPIER_VERSION
#define SEGACOPIER_VERSION "unknown"
#endif

namespace segacopier {

const std::vector<std::string>& layout_names() {
  static const std::vector<std::string> names = {"bin", "smd", "fe", "fe-n", "mgd2"};
  return names;
}

std::optional<Layout> layout_option(const std::string& value) {
  if (value.empty()) return std::nullopt;
  return layout_from_name(value);
}

void print_error(const std::string& text) {
  platform::print(stderr, "segacopier: %s\n", text.c_str());
}

void print_warning(const std::string& text) {
  platform::print(stderr, "segacopier: warning: %s\n", text.c_str());
}

}  // namespace segacopier

namespace {

int run(int argc, char* argv[]) {
  platform::StartMessages messages;
  messages.no_null_device = "segacopier: cannot open the null device for a closed standard stream";
  messages.no_command_line = "segacopier: cannot read the command line";
  if (!platform::start(&argc, &argv, messages)) return 1;

  CLI::App app{
      "Convert Mega Drive game images between a plain image, .smd, FE and MGD2, tell what an "
      "image is, and write floppy disk images for the copier.",
      "segacopier"};
  app.set_version_flag("--version", "segacopier " SEGACOPIER_VERSION);
  app.require_subcommand(1);
  // Not even on Windows: "/x" is a name (an absolute path under wine, or a
  // file in the root directory), never an option.
  app.allow_windows_style_options(false);
  int status = 0;
  segacopier::add_info(app, &status);
  segacopier::add_convert(app, &status);
  segacopier::add_disk(app, &status);

  try {
    // A first word that is no option and no subcommand is a mistyped
    // subcommand; CLI11 would only say that one is required.
    if (argc > 1 && argv[1][0] != '-') {
      try {
        app.get_subcommand(argv[1]);
      } catch (const CLI::OptionNotFound&) {
        throw segacopier::UsageError(std::string("'") + argv[1] +
                                     "' is no subcommand: info, convert or disk; run segacopier "
                                     "--help for more information");
      }
    }
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version are "errors" of exit code 0; every real one is a
    // usage error, exit status 2 (CLI11's own codes are 100 and up).
    std::ostringstream out;
    std::ostringstream err;
    const int code = app.exit(e, out, err);
    platform::put(stdout, out.str().c_str());
    platform::put(stderr, err.str().c_str());
    if (code != 0) status = 2;
  } catch (const segacopier::UsageError& e) {
    segacopier::print_error(e.what());
    status = 2;
  } catch (const segacopier::Failure& e) {
    segacopier::print_error(e.what());
    status = 1;
  }
  if (!platform::flush_stdout()) {
    platform::print_error("segacopier: standard output", platform::last_error());
    return 1;
  }
  return status;
}

}  // namespace

int main(int argc, char* argv[]) {
  try {
    return run(argc, argv);
  } catch (...) {
    // Out of memory, or anything else that no job reports itself.
    std::fputs("segacopier: the run failed unexpectedly\n", stderr);
    return 1;
  }
}
