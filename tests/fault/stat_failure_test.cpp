// Failed queries of a file's kind, size and identity (the "stat" kind of
// the shim: fstat and the queries by path). A failed query is reported as a
// failure; it is never taken for an answer such as "not a pipe" or "empty".
#include <cerrno>
#include <cstdio>
#include <cstring>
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
const std::string kEio = "FAULT_ERR=" + std::to_string(EIO);

// A converter whose first output name is a named pipe nobody reads.
struct PipeOutput {
  const char* what;
  std::string exe;
  std::vector<std::string> args;
  fault::Tree files;  // the inputs and the pipe
  std::string pipe;
};

std::vector<PipeOutput> pipe_outputs() {
  const std::string fe = e2e::fe_image(128);
  std::vector<PipeOutput> list;
  PipeOutput varnok{"varnok", kVarnok, {"thor", "md"}, {}, "mdA.008"};
  varnok.files["thor.1"] = fault::file(e2e::fe_piece(fe, 1, kUnit / 2));
  varnok.files["thor.2"] = fault::file(e2e::fe_piece(fe, 2, kUnit / 2));
  varnok.files["mdA.008"] = fault::fifo();
  list.push_back(varnok);
  PipeOutput tildra{"tildra", kTildra, {"md", "fe"}, {}, "fe.1"};
  tildra.files["mdA.008"] = fault::file(e2e::mgd2_unit(fe, 0));
  tildra.files["fe.1"] = fault::fifo();
  list.push_back(tildra);
  return list;
}

// Writing into the pipe would wait for ever once it is full, so whichever
// query fails, the run ends at once with exit status 1.
TEST(StatFailure, PipeAsOutputIsRefusedWhicheverQueryFails) {
  for (const PipeOutput& c : pipe_outputs()) {
    SCOPED_TRACE(std::string(c.what) + " with " + c.pipe + " a pipe");
    long queries = 0;
    {
      e2e::TempDir dir;
      fault::lay_out(dir.path(), c.files);
      fault::ShimRun how;
      how.env = {"FAULT_COUNT=" + (dir / "fault-counts")};
      how.timeout_seconds = 5;
      const e2e::RunResult r = fault::run_with_shim(c.exe, c.args, dir.path(), how);
      if (r.timed_out) continue;  // a failure already, with the time limit
      EXPECT_EQ(r.exit_code, 1) << r;
      EXPECT_EQ(r.err, "error openning " + c.pipe + ": Not a regular file\n") << r;
      queries = fault::read_counts(dir / "fault-counts")["stat"];
    }
    EXPECT_GT(queries, 0);
    for (long n = 1; n <= queries; ++n) {
      SCOPED_TRACE("query " + std::to_string(n) + " of " + std::to_string(queries) + " fails");
      e2e::TempDir dir;
      fault::lay_out(dir.path(), c.files);
      fault::ShimRun how;
      how.env = {"FAULT_OP=stat", "FAULT_N=" + std::to_string(n), kEio};
      how.timeout_seconds = 5;
      const e2e::RunResult r = fault::run_with_shim(c.exe, c.args, dir.path(), how);
      if (r.timed_out) continue;  // a failure already, with the time limit
      EXPECT_EQ(r.exit_code, 1) << r;
      EXPECT_FALSE(r.err.empty() && r.out.find("Error") == std::string::npos) << "no message\n"
                                                                              << r;
      EXPECT_EQ(fault::changed_entries(dir.path(), c.files), "") << r;
    }
    std::printf("[ queries  ] %s with %s a pipe: %ld queries, each failed once\n", c.what,
                c.pipe.c_str(), queries);
  }
}

// The first query of the run (FAULT_N=1) is the fstat of the first file
// opened: each converter queries a file as soon as it has opened it, before
// any look-up by name (the lstat after a missing piece, the check of the
// output names), so nothing else comes first. Its failure is the system's
// text, not a wrong kind or size.
TEST(StatFailure, FirstQueryFailing) {
  const std::string fe = e2e::fe_image(128);
  fault::ShimRun how;
  how.env = {"FAULT_OP=stat", "FAULT_N=1", kEio};
  {
    SCOPED_TRACE("tildra md fe");
    const fault::Tree inputs = {{"mdA.008", fault::file(e2e::mgd2_unit(fe, 0))}};
    e2e::TempDir dir;
    fault::lay_out(dir.path(), inputs);
    const e2e::RunResult r = fault::run_with_shim(kTildra, {"md", "fe"}, dir.path(), how);
    EXPECT_EQ(r.exit_code, 1) << r;
    EXPECT_EQ(r.err, "error openning mdA.008: Input/output error\n") << r;
    // The set is measured before anything is shown.
    EXPECT_EQ(r.out, "") << r;
    EXPECT_EQ(fault::changed_entries(dir.path(), inputs), "") << r;
    EXPECT_FALSE(e2e::exists(dir / "fe.1")) << r;
  }
  {
    SCOPED_TRACE("varnok thor md");
    const fault::Tree inputs = {{"thor.1", fault::file(e2e::fe_piece(fe, 1, kUnit / 2))},
                                {"thor.2", fault::file(e2e::fe_piece(fe, 2, kUnit / 2))}};
    e2e::TempDir dir;
    fault::lay_out(dir.path(), inputs);
    const e2e::RunResult r = fault::run_with_shim(kVarnok, {"thor", "md"}, dir.path(), how);
    EXPECT_EQ(r.exit_code, 1) << r;
    const std::string text = "Error: File 'thor.1' has an invalid file size\n";
    EXPECT_TRUE(r.out.size() >= text.size() &&
                r.out.compare(r.out.size() - text.size(), text.size(), text) == 0)
        << r;
    EXPECT_EQ(fault::changed_entries(dir.path(), inputs), "") << r;
    EXPECT_FALSE(e2e::exists(dir / "mdA.008")) << r;
  }
}

// A tool started with a standard stream closed opens the null device in
// its place before anything else; when that open fails (a root without
// /dev/null, no descriptor left), the run ends at once with status 1 and
// touches no file of the job.
TEST(NullDevice, WhenItCannotBeOpenedTheRunEndsFirst) {
  struct Case {
    const char* label;
    std::string exe;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"varnok", kVarnok, {"thor", "md"}},
      {"tildra", kTildra, {"md", "fe"}},
      {"oskrim", OSKRIM_PATH, {"thor.1", "cut", "0", "100"}},
  };
  const std::string fe = e2e::fe_image(128);
  fault::Tree files;
  files["thor.1"] = fault::file(e2e::fe_piece(fe, 1, kUnit / 2));
  files["thor.2"] = fault::file(e2e::fe_piece(fe, 2, kUnit / 2));
  files["mdA.008"] = fault::file(e2e::mgd2_unit(fe, 0));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    e2e::TempDir dir;
    fault::lay_out(dir.path(), files);
    fault::ShimRun how;
    how.env = {"FAULT_OP=open", "FAULT_N=1", "FAULT_ERR=" + std::to_string(EMFILE)};
    how.closed_fds = {1};
    const e2e::RunResult r = fault::run_with_shim(c.exe, c.args, dir.path(), how);
    EXPECT_EQ(r.exit_code, 1) << r;
    EXPECT_EQ(r.err, "error opening the null device for a closed standard stream: " +
                         std::string(std::strerror(EMFILE)) + "\n");
    EXPECT_EQ(fault::changed_entries(dir.path(), files), "");
    EXPECT_EQ(e2e::list_dir(dir.path()).size(), files.size()) << "a file was created";
  }
}

}  // namespace
