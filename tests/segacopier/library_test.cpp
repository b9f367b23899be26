// segacopier info over many sources, run as a program: on several threads
// the same bytes as on one, and a folder as every file below it.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.h"

namespace sc {
namespace {

// qemu-i386, which runs the 32-bit x86 tools here, hangs in starting a
// thread of a dynamically linked program.
bool threads_hang() { return e2e::launcher().find("i386") != std::string::npos; }

void make_dir(const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0777), 0) << path; }

// What python3 reads in a --json output: each report's source, and its
// digests or error, one line each.
std::string json_summary(const std::string& dir, const std::string& json) {
  e2e::write_file(dir + "/summary.json", json);
  return python(dir,
                "import json\n"
                "for r in json.load(open('summary.json')):\n"
                "    print(r['source'], r['crc32'], r['sha1'], r['error'] is not None)\n");
}

std::string summary_line(const std::string& source, const std::string& plain) {
  const auto d = python_digests(plain);
  return source + " " + d.first + " " + d.second + " False\n";
}

// Sources of every kind, large and small (so that on several threads they
// finish out of order), some of them failing: each number of threads gives
// the output of one, byte for byte, in the order given, and the digests
// are python3's.
TEST(InfoJobs, AnyNumberOfThreadsGivesTheBytesOfOne) {
  if (threads_hang()) GTEST_SKIP() << "qemu-i386 hangs in starting a thread";
  e2e::TempDir dir;
  Files files;
  std::vector<std::string> sources;
  std::string want;
  for (unsigned i = 0; i < 12; ++i) {
    const std::string g = game((i % 4 == 0 ? 16 : 1 + i % 3) * kMbit, 40 + i);
    const std::string name = "g" + std::to_string(i) + ".bin";
    files.emplace_back(name, g);
    sources.push_back(name);
    want += summary_line(name, g);
    if (i == 5) {
      const std::string s = game(3 * kMbit, 60);
      for (const auto& f : files_of("fe", "pcs", s)) files.push_back(f);
      sources.emplace_back("pcs");
      want += summary_line("pcs", s);
      sources.emplace_back("missing.bin");
      want += "missing.bin None None True\n";
    }
    if (i == 8) {
      const std::string m = game(8 * kMbit, 61);
      for (const auto& f : files_of("mgd2", "MD", m)) files.push_back(f);
      sources.emplace_back("MDA.008");
      want += summary_line("MDA.008", m);
    }
  }
  write_all(dir.path(), files);

  std::vector<std::string> json_one = {"info", "--json", "-j", "1"};
  json_one.insert(json_one.end(), sources.begin(), sources.end());
  const e2e::RunResult one = run(dir.path(), json_one);
  EXPECT_EQ(one.exit_code, 1) << one;  // missing.bin
  EXPECT_EQ(json_summary(dir.path(), one.out), want);

  std::vector<std::string> text_one = {"info", "-j", "1"};
  text_one.insert(text_one.end(), sources.begin(), sources.end());
  const e2e::RunResult text = run(dir.path(), text_one);

  const std::vector<std::vector<std::string>> jobs = {{"-j", "2"}, {"-j", "5"}, {"--jobs=16"}, {}};
  for (const auto& j : jobs) {
    for (const bool json : {true, false}) {
      std::vector<std::string> args = {"info"};
      if (json) args.emplace_back("--json");
      args.insert(args.end(), j.begin(), j.end());
      args.insert(args.end(), sources.begin(), sources.end());
      const e2e::RunResult r = run(dir.path(), args);
      const e2e::RunResult& base = json ? one : text;
      const std::string what = (j.empty() ? "the default" : j.back()) + (json ? ", json" : "");
      EXPECT_EQ(r.exit_code, base.exit_code) << what;
      EXPECT_TRUE(r.out == base.out) << what << ": standard output differs";
      EXPECT_EQ(r.err, base.err) << what;
    }
  }

  const e2e::RunResult zero = run(dir.path(), {"info", "-j", "0", "g0.bin"});
  EXPECT_EQ(zero.exit_code, 2) << zero;
  EXPECT_TRUE(zero.out.empty()) << zero;
}

// A folder: every file below it, folders' files where their names fall,
// each set once by its first member, a link back up not followed again;
// the output that of those sources named one by one, and the one that
// cannot be read named on standard error.
TEST(InfoFolder, EveryFileBelowInNameOrder) {
  e2e::TempDir dir;
  make_dir(dir / "lib");
  make_dir(dir / "lib/m");
  make_dir(dir / "lib/m/deep");
  make_dir(dir / "lib/void");
  const std::string a = game(2 * kMbit, 70);
  const std::string z = game(kMbit, 71);
  const std::string x = game(4 * kMbit, 72);
  const std::string y = game(kMbit, 73);
  const std::string fe = game(12 * kMbit, 74);  // three pieces
  const std::string md = game(16 * kMbit, 75);  // two files
  Files files = {{"lib/a.bin", a},
                 {"lib/Z.bin", z},
                 {"lib/m/x.bin", x},
                 {"lib/m/deep/y.bin", y},
                 {"lib/empty.bin", ""}};
  for (const auto& f : files_of("fe", "lib/pcs", fe)) files.push_back(f);
  for (const auto& f : files_of("mgd2", "lib/setZ", md)) files.push_back(f);
  write_all(dir.path(), files);
  // Byte order: capitals first; "m" falls between "empty.bin" and "pcs.1".
  const std::vector<std::string> expected = {"lib/Z.bin",        "lib/a.bin",   "lib/empty.bin",
                                             "lib/m/deep/y.bin", "lib/m/x.bin", "lib/pcs.1",
                                             "lib/setZA.018"};
  const bool links = !e2e::windows_tools() && !e2e::web_tools();
  if (links) {
    ASSERT_EQ(::symlink("..", (dir / "lib/m/up").c_str()), 0);
  }

  std::vector<std::string> named = {"info", "--json"};
  named.insert(named.end(), expected.begin(), expected.end());
  const e2e::RunResult by_name = run(dir.path(), named);
  for (const std::string folder : {"lib", "lib/"}) {
    for (const std::string jobs : {"1", "3"}) {
      if (threads_hang() && jobs != "1") continue;
      SCOPED_TRACE(folder + ", -j " + jobs);
      const e2e::RunResult r = run(dir.path(), {"info", "--json", "-j", jobs, folder});
      EXPECT_EQ(r.exit_code, 1) << r;  // empty.bin
      EXPECT_TRUE(r.out == by_name.out) << r.out << "\nnot\n" << by_name.out;
      EXPECT_EQ(r.err, by_name.err);
    }
  }
  EXPECT_EQ(json_summary(dir.path(), by_name.out),
            summary_line("lib/Z.bin", z) + summary_line("lib/a.bin", a) +
                "lib/empty.bin None None True\n" + summary_line("lib/m/deep/y.bin", y) +
                summary_line("lib/m/x.bin", x) + summary_line("lib/pcs.1", fe) +
                summary_line("lib/setZA.018", padded(md, kUnit)));
  EXPECT_NE(by_name.err.find("segacopier: lib/empty.bin: "), std::string::npos) << by_name.err;

  // A folder that holds no files: nothing to tell, and said so.
  const e2e::RunResult none = run(dir.path(), {"info", "--json", "lib/void"});
  EXPECT_EQ(none.exit_code, 0) << none;
  EXPECT_EQ(none.out, "[\n\n]\n");
  EXPECT_NE(none.err.find("lib/void: the folder holds no files"), std::string::npos) << none;
}

}  // namespace
}  // namespace sc
