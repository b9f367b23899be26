// Races with another program: just before the N-th open of one name, the
// shim renames another file over that name (RACE_NAME, RACE_N, RACE_FROM).
//
// An input replaced while tildra runs must not be mixed into its output:
// the pieces are the conversion of one whole version or the run fails. A
// symbolic link to an input renamed over an output name must be refused
// when it is in place at the output's creation, and no input may change in
// any case. A race that does not happen (the name is opened fewer than N
// times) is a plain run and must be right as well.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "expected.h"
#include "fault_support.h"
#include "harness.h"

namespace {

using e2e::kUnit;

const std::string kVarnok = VARNOK_PATH;
const std::string kTildra = TILDRA_PATH;

struct Raced {
  e2e::RunResult result;
  bool renamed = false;        // the rename was done
  bool before_create = false;  // ... before the first open of the name that could create it
  std::string log;             // the shim's record of the opens of the name
};

// Runs a tool in `dir` with `from` renamed over `name` before the n-th open
// of `name`.
Raced run_racing(const e2e::TempDir& dir, const std::string& exe,
                 const std::vector<std::string>& args, const std::string& name,
                 const std::string& from, long n) {
  fault::ShimRun how;
  how.env = {"RACE_NAME=" + name, "RACE_N=" + std::to_string(n), "RACE_FROM=" + from,
             "RACE_LOG=" + (dir / "race-log")};
  Raced raced;
  raced.result = fault::run_with_shim(exe, args, dir.path(), how);
  raced.renamed = !e2e::exists(dir / from);
  raced.log = e2e::read_file(dir / "race-log");
  const std::size_t rename_at = raced.log.find('R');
  raced.before_create = rename_at != std::string::npos && rename_at < raced.log.find('c');
  return raced;
}

// A run that ended with exit status 1 told why.
::testing::AssertionResult reported(const e2e::RunResult& r) {
  if (r.exit_code == 1 && (!r.err.empty() || r.out.find("Error") != std::string::npos)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "exit status 1 without a message";
}

const long kOpens[] = {1, 2, 3};

// mdA.008 is replaced by another version of the same size: the pieces are
// made from one version alone.
TEST(Race, ReplacedInputIsNeverMixed) {
  const std::string fe = e2e::fe_image(256);
  const std::string first = e2e::mgd2_unit(fe, 0);
  const std::string second = e2e::mgd2_unit(fe, 1);  // other patterns, same size
  // Pieces of the second version carry FE bytes 1 MiB on: pieces 3 and 4
  // of the two-unit image, with headers as pieces 1 and 2 of a one-unit set.
  const std::map<std::string, std::string> from_first = {{"fe.1", e2e::tildra_piece(fe, 1, false)},
                                                         {"fe.2", e2e::tildra_piece(fe, 2, true)}};
  const std::map<std::string, std::string> from_second = {
      {"fe.1", e2e::tildra_piece(fe.substr(kUnit), 1, false)},
      {"fe.2", e2e::tildra_piece(fe.substr(kUnit), 2, true)}};
  const std::string out = e2e::tildra_reading("mdA.008") + e2e::tildra_writing("fe.1") +
                          e2e::tildra_writing("fe.2") + e2e::kFinished;
  int raced = 0;
  for (const long n : kOpens) {
    SCOPED_TRACE("rename before open " + std::to_string(n) + " of mdA.008");
    e2e::TempDir dir;
    fault::lay_out(dir.path(), {{"mdA.008", fault::file(first)}, {"mdA.new", fault::file(second)}});
    const Raced r = run_racing(dir, kTildra, {"md", "fe"}, "mdA.008", "mdA.new", n);
    if (r.result.timed_out) continue;  // a failure already, with the time limit
    raced += r.renamed ? 1 : 0;
    // Whichever version is there now is as it was written.
    EXPECT_EQ(
        fault::changed_entries(dir.path(), {{"mdA.008", fault::file(r.renamed ? second : first)}}),
        "")
        << r.result;
    if (r.result.exit_code == 0) {
      const std::string as_first = fault::wrong_outputs(dir.path(), from_first);
      const std::string as_second = fault::wrong_outputs(dir.path(), from_second);
      if (r.renamed) {
        EXPECT_TRUE(as_first.empty() || as_second.empty())
            << "neither version whole:\n  as the first: " << as_first
            << "\n  as the second: " << as_second << "\n"
            << r.result;
      } else {
        EXPECT_EQ(as_first, "") << r.result;
      }
      EXPECT_EQ(r.result.out, out) << r.result;
    } else {
      EXPECT_TRUE(reported(r.result)) << r.result;
    }
  }
  std::printf("[ race     ] replaced input: the rename happened in %d of 3 runs\n", raced);
}

// A table of output names that a link to an input is renamed over.
struct LinkRace {
  const char* what;
  std::string exe;
  std::vector<std::string> args;
  fault::Tree inputs;
  std::string output;  // the name the link is renamed over
  std::string target;  // the input it leads to
  std::map<std::string, std::string> expected;
  std::string out;  // standard output of a run that succeeds
};

std::vector<LinkRace> link_races() {
  const std::string fe = e2e::fe_image(128);
  std::vector<LinkRace> list;

  LinkRace varnok{"varnok output mdA.008 becomes a link to thor.1",
                  kVarnok,
                  {"thor", "md"},
                  {},
                  "mdA.008",
                  "thor.1",
                  {},
                  {}};
  varnok.inputs["thor.1"] = fault::file(e2e::fe_piece(fe, 1, kUnit / 2));
  varnok.inputs["thor.2"] = fault::file(e2e::fe_piece(fe, 2, kUnit / 2));
  varnok.expected["mdA.008"] = e2e::mgd2_unit(fe, 0);
  varnok.out = e2e::checking("thor", 3) + "Game file size: 8Mb\n" + e2e::varnok_writing("mdA.008");
  list.push_back(varnok);

  LinkRace tildra{"tildra output fe.1 becomes a link to mdA.008",
                  kTildra,
                  {"md", "fe"},
                  {},
                  "fe.1",
                  "mdA.008",
                  {},
                  {}};
  tildra.inputs["mdA.008"] = fault::file(e2e::mgd2_unit(fe, 0));
  tildra.expected["fe.1"] = e2e::tildra_piece(fe, 1, false);
  tildra.expected["fe.2"] = e2e::tildra_piece(fe, 2, true);
  tildra.out = e2e::tildra_reading("mdA.008") + e2e::tildra_writing("fe.1") +
               e2e::tildra_writing("fe.2") + e2e::kFinished;
  list.push_back(tildra);
  return list;
}

TEST(Race, LinkToAnInputRenamedOverAnOutputIsRefused) {
  for (const LinkRace& c : link_races()) {
    int raced = 0, before_create = 0;
    for (const long n : kOpens) {
      SCOPED_TRACE(std::string(c.what) + ", before open " + std::to_string(n) + " of " + c.output);
      e2e::TempDir dir;
      fault::lay_out(dir.path(), c.inputs);
      fault::lay_out(dir.path(), {{"link.new", fault::link(c.target)}});
      const Raced r = run_racing(dir, c.exe, c.args, c.output, "link.new", n);
      if (r.result.timed_out) continue;  // a failure already, with the time limit
      raced += r.renamed ? 1 : 0;
      before_create += r.before_create ? 1 : 0;
      EXPECT_EQ(fault::changed_entries(dir.path(), c.inputs), "")
          << "opens of " << c.output << ": " << r.log << "\n"
          << r.result;
      if (r.before_create) {
        EXPECT_EQ(r.result.exit_code, 1) << r.result;
        EXPECT_EQ(r.result.err, "Error: '" + c.output + "' is one of the input files\n")
            << r.result;
      } else if (r.result.exit_code == 0) {
        EXPECT_EQ(fault::wrong_outputs(dir.path(), c.expected), "")
            << "opens of " << c.output << ": " << r.log << "\n"
            << r.result;
        EXPECT_EQ(r.result.out, c.out) << r.result;
      } else {
        EXPECT_TRUE(reported(r.result)) << r.result;
      }
    }
    std::printf("[ race     ] %s: the rename happened in %d of 3 runs, %d before the create\n",
                c.what, raced, before_create);
  }
}

}  // namespace
