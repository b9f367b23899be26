// Each file a run reads is opened once: the look that tells whether a
// source is a floppy image, the open of the source and its read all go
// through one handle. Counted with strace over the opens of one run.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"

namespace sc {
namespace {

// The paths opened by a run of segacopier `args` in `dir`, each with the
// number of opens that found it, as strace saw them (opens of the program's
// own libraries and of what is not there left out).
std::map<std::string, int> opens_of(const std::string& dir, const std::vector<std::string>& args) {
  const std::string log = dir + "/opens.strace";
  // LeakSanitizer does not run under a tracer: the sanitizer build is traced
  // without it.
  std::string command = "cd '" + dir +
                        "' && ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=open,openat -o '" +
                        log + "' '" + segacopier() + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  command += " >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::map<std::string, int> opened;
  std::istringstream lines(e2e::read_file(log));
  for (std::string line; std::getline(lines, line);) {
    if (line.find("ENOENT") != std::string::npos || line.find(" = -1 ") != std::string::npos) {
      continue;
    }
    const std::size_t open = line.find('"');
    const std::size_t close = line.find('"', open + 1);
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string path = line.substr(open + 1, close - open - 1);
    if (path.empty() || path[0] == '/') continue;
    ++opened[path];
  }
  std::remove(log.c_str());
  return opened;
}

TEST(Opens, EachFileOfARunIsOpenedOnce) {
  E2E_SKIP_UNDER_AN_EMULATOR("strace follows this machine's programs");
  E2E_SKIP_FOR_WEB_TOOLS("strace sees node's opens, not the program's");
  if (std::system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
  const std::string g = game(24 * kMbit, 91);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> inputs;
  };
  const std::vector<std::string> pieces = {"thor.1", "thor.2", "thor.3",
                                           "thor.4", "thor.5", "thor.6"};
  const Case cases[] = {
      {"an FE set by its first piece", {"convert", "thor.1", "o.bin"}, pieces},
      {"an FE set by its prefix", {"convert", "thor", "o.bin"}, pieces},
      {"an MGD2 set", {"convert", "MDA.038", "o.bin"}, {"MDA.038", "MDB.038", "MDC.038"}},
      {"floppy images",
       {"convert", "D-1.img", "D-2.img", "D-3.img", "o.bin"},
       {"D-1.img", "D-2.img", "D-3.img"}},
      {"a set onto floppy images", {"disk", "E", "thor.1"}, pieces},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::TempDir run_dir;
    write_all(run_dir.path(), files_of("fe", "thor", g));
    write_all(run_dir.path(), files_of("mgd2", "MD", g));
    ASSERT_EQ(run(run_dir.path(), {"disk", "D", "thor"}).exit_code, 0);
    const std::map<std::string, int> opened = opens_of(run_dir.path(), c.args);
    for (const std::string& input : c.inputs) {
      const auto it = opened.find(input);
      ASSERT_NE(it, opened.end()) << input << " not opened";
      EXPECT_EQ(it->second, 1) << input << " opened " << it->second << " times";
    }
  }
}

}  // namespace
}  // namespace sc
