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
#include "segacopier/cli/commands.h"
#include "segacopier/core/text.h"
#include "segacopier/io/file_access.h"

#ifndef SEGACOPIER_VERSION
#define SEGACOPIER_VERSION "unknown"
#endif

namespace segacopier {

const std::vector<std::string>& from_names() {
  static const std::vector<std::string> names = {"bin",  "smd",          "fe",          "fe-n",
                                                 "mgd2", "bin-headered", "bin-swapped", "fe-raw"};
  return names;
}

const std::vector<std::string>& source_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n = from_names();
    n.emplace_back("disk");
    return n;
  }();
  return names;
}

const std::vector<std::string>& to_names() {
  static const std::vector<std::string> names = {"bin", "smd", "fe", "fe-n", "mgd2"};
  return names;
}

std::optional<Layout> layout_option(const std::string& value) {
  if (value.empty()) return std::nullopt;
  return layout_from_name(value);
}

unsigned threads_by_default() {
#if defined(__i386__) && defined(__linux__)
  // One on 32-bit x86 Linux: qemu-i386, which runs these builds elsewhere,
  // hangs in starting a thread of a dynamically linked program.
  return 1;
#else
  const int processors = platform::processor_count();
  return processors > 1 ? static_cast<unsigned>(processors) : 1;
#endif
}

// Names in a message are the user's bytes: shown so that none can steer
// the terminal.
void print_error(const std::string& text) {
  platform::print(stderr, "segacopier: %s\n", terminal_text(text).c_str());
}

void print_warning(const std::string& text) {
  platform::print(stderr, "segacopier: warning: %s\n", terminal_text(text).c_str());
}

}  // namespace segacopier

namespace {

// An argument that looks like an option of the subcommand but is none: the
// parser would pass it by and complain of a missing operand instead.
void check_options(const CLI::App& app, const CLI::App& sub, int argc, const char* const argv[]) {
  auto find = [&](const std::string& name) {
    const CLI::Option* o = sub.get_option_no_throw(name);
    return o != nullptr ? o : app.get_option_no_throw(name);
  };
  auto unknown = [](const std::string& arg) {
    throw segacopier::UsageError("unknown option " + arg +
                                 "; to name a file that starts with '-', write ./" + arg +
                                 " or put -- before it");
  };
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") break;
    if (arg.size() < 2 || arg[0] != '-') continue;
    if (arg[1] == '-') {
      const CLI::Option* o = find(arg.substr(0, arg.find('=')));
      if (o == nullptr) unknown(arg);
      if (o->get_type_size_min() > 0 && arg.find('=') == std::string::npos) ++i;  // its value
      continue;
    }
    // "-fv": flags; one that takes a value takes the rest, or the next word.
    for (std::size_t k = 1; k < arg.size(); ++k) {
      const CLI::Option* o = find(std::string("-") + arg[k]);
      if (o == nullptr) unknown(arg);
      if (o->get_type_size_min() > 0) {
        if (k + 1 == arg.size()) ++i;
        break;
      }
    }
  }
}

int run(int argc, char* argv[]) {
  platform::StartMessages messages;
  messages.no_null_device = "segacopier: cannot open the null device for a closed standard stream";
  messages.no_command_line = "segacopier: cannot read the command line";
  if (!platform::start(&argc, &argv, messages)) return 1;

  CLI::App app{
      "Convert Mega Drive game images between a plain image, .smd, FE and MGD2, tell what an "
      "image is, apply and make IPS, BPS and UPS patches, and write floppy disk images for the "
      "copier.",
      "segacopier"};
  app.footer(
      "How a layout is told: by the bytes, where the game header's \"SEGA\" stands in\n"
      "them (at 0x100 a plain image, at 0x300 one behind a 512-byte header, \"ESAG\" at\n"
      "0x100 one with its words swapped, \"EA\" and \"SG\" apart in the FE or the MGD2\n"
      "order); the name and the size decide only where the bytes tell nothing, and a\n"
      "name, size or --from that disagrees with the bytes is warned about.");
  app.set_version_flag("--version", "segacopier " SEGACOPIER_VERSION);
  app.require_subcommand(1);
  // Not even on Windows: "/x" is a name (an absolute path under wine, or a
  // file in the root directory), never an option.
  app.allow_windows_style_options(false);
  int status = 0;
  segacopier::add_info(app, &status);
  segacopier::add_convert(app, &status);
  segacopier::add_disk(app, &status);
  segacopier::add_patch(app, &status);
  segacopier::add_diff(app, &status);

  // "help" and "help COMMAND" are --help of the program and of COMMAND.
  std::vector<char*> words(argv, argv + argc);
  if (argc >= 2 && std::string(argv[1]) == "help" && argc <= 3) {
    static char help_flag[] = "--help";
    words.erase(words.begin() + 1);
    words.push_back(help_flag);
    argc = static_cast<int>(words.size());
    argv = words.data();
  }
  // The subcommand named, for the messages of the parser.
  std::string sub_name;
  try {
    // A first word that is no option and no subcommand is a mistyped
    // subcommand; CLI11 would only say that one is required.
    if (argc > 1 && argv[1][0] != '-') {
      const CLI::App* sub = nullptr;
      try {
        sub = app.get_subcommand(argv[1]);
      } catch (const CLI::OptionNotFound&) {
        throw segacopier::UsageError(
            std::string("'") + argv[1] +
            "' is no subcommand: info, convert, patch, diff or disk; run segacopier "
            "--help for more information");
      }
      sub_name = argv[1];
      check_options(app, *sub, argc, argv);
    }
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version are "errors" of exit code 0; every real one is a
    // usage error, exit status 2 (CLI11's own codes are 100 and up), told
    // in one line like every other message, with the parser's words.
    std::ostringstream out;
    std::ostringstream err;
    const int code = app.exit(e, out, err);
    platform::put(stdout, out.str().c_str());
    if (code != 0) {
      const std::string where = sub_name.empty() ? "" : sub_name + " ";
      segacopier::print_error(where.empty() ? std::string(e.what()) : sub_name + ": " + e.what());
      platform::print(stderr, "Run segacopier %s--help for more information.\n", where.c_str());
      status = 2;
    }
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
