// Fault-injection sweep: every tool runs a representative job once for each
// file system call of the job, with that call failing (EIO, ENOSPC, EMFILE,
// EINTR, or a short transfer). Each run must either end with exit status 1
// and a message, or with exit status 0 and output that is byte for byte
// right (and, where the job says, standard output exactly as expected). In
// every run, whatever its end, every input is left as it was, links
// included, and no temporary of segacopier is left. segacopier's failed
// runs leave nothing new, and an output given -f keeps its old bytes. Exit
// 0 with wrong output, a changed input, a crash or a hang fails the sweep.
//
// Each job is swept one kind of call at a time, as a test case of its own,
// so that ctest runs the cases side by side.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "expected.h"
#include "fault_support.h"
#include "harness.h"

namespace {

using e2e::kPayload;
using e2e::kUnit;

struct Fault {
  const char* name;
  std::string value;    // FAULT_ERR
  bool transfers_only;  // only for reads and writes
  bool names_only;      // only for opens and queries: answers a name can get
};

const Fault kFaults[] = {
    {"EIO", std::to_string(EIO), false, false},
    {"ENOSPC", std::to_string(ENOSPC), false, false},
    {"EMFILE", std::to_string(EMFILE), false, false},
    {"EINTR", std::to_string(EINTR), false, false},
    {"short", "short", true, false},
    // A query that says "no such file" or "no permission" of a name that
    // is there must not be taken for the answer either.
    {"ENOENT", std::to_string(ENOENT), false, true},
    {"EACCES", std::to_string(EACCES), false, true},
};

// A job: how to lay out its inputs, how to run it, and what it must write.
struct Job {
  std::string name;
  std::string exe;
  std::vector<std::string> args;
  fault::Tree inputs;
  std::map<std::string, std::string> expected;  // file name -> bytes after success
  std::optional<std::string> stdin_bytes;
  // Standard output of the run without a fault, and of every run that
  // ends with exit status 0.
  std::optional<std::string> expected_out;
  // For a job that must be refused: the message of the run without a fault
  // (standard error); then no run may end with exit status 0.
  std::optional<std::string> refusal;
  std::vector<std::string> never_created;
  // Standard descriptors closed when the tool starts.
  std::vector<int> closed_fds = {};
  // The exit status of the run without a fault: 1 where standard output is
  // closed, whose failure is reported after every file is written.
  int clean_exit = 0;
  // Standard error is closed: a failure cannot be reported.
  bool silent = false;
  // What a run that fails leaves under each of these names: the bytes an
  // old output had before the run, or nothing at all (no file).
  std::map<std::string, std::optional<std::string>> after_failure = {};
};

std::vector<Job> make_jobs() {
  std::vector<Job> list;
  const std::string fe8 = e2e::fe_image(128);   // one 8M unit
  const std::string fe16 = e2e::fe_image(256);  // two

  Job varnok{"varnok", VARNOK_PATH, {"thor", "md"}, {}, {}, {}, {}, {}, {}};
  varnok.inputs["thor.1"] = fault::file(e2e::fe_piece(fe8, 1, kUnit / 2));
  varnok.inputs["thor.2"] = fault::file(e2e::fe_piece(fe8, 2, kUnit / 2));
  varnok.expected["mdA.008"] = e2e::mgd2_unit(fe8, 0);
  varnok.expected_out =
      e2e::checking("thor", 3) + "Game file size: 8Mb\n" + e2e::varnok_writing("mdA.008");
  list.push_back(varnok);

  Job tildra{"tildra", TILDRA_PATH, {"md", "thor"}, {}, {}, {}, {}, {}, {}};
  tildra.inputs["mdA.008"] = fault::file(e2e::mgd2_unit(fe8, 0));
  tildra.expected["thor.1"] = e2e::tildra_piece(fe8, 1, false);
  tildra.expected["thor.2"] = e2e::tildra_piece(fe8, 2, true);
  tildra.expected_out = e2e::tildra_reading("mdA.008") + e2e::tildra_writing("thor.1") +
                        e2e::tildra_writing("thor.2") + e2e::kFinished;
  list.push_back(tildra);

  std::string data(100000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7 + 3) % 251);
  Job oskrim{"oskrim", OSKRIM_PATH, {"in.bin", "out.bin", "1000", "70000"}, {}, {}, {}, {}, {}, {}};
  oskrim.inputs["in.bin"] = fault::file(data);
  oskrim.expected["out.bin"] = data.substr(1000, 70000);
  oskrim.expected_out = "";
  list.push_back(oskrim);

  // A set whose last file is empty: the final-piece flag belongs to the
  // last piece made from B, and the pause (one byte of the piped input)
  // comes after piece 3 only.
  Job set{"tildra_pause_set", TILDRA_PATH, {"-p", "md", "fe"}, {}, {}, {}, {}, {}, {}};
  set.inputs["mdA.008"] = fault::file(e2e::mgd2_unit(fe16, 0));
  set.inputs["mdB.008"] = fault::file(e2e::mgd2_unit(fe16, 1));
  set.inputs["mdC.008"] = fault::file("");
  for (std::size_t n = 1; n <= 4; ++n) {
    set.expected["fe." + std::to_string(n)] = e2e::tildra_piece(fe16, n, n == 4);
  }
  set.stdin_bytes = "abcdef";
  set.expected_out = e2e::tildra_reading("mdA.008") + e2e::tildra_writing("fe.1") +
                     e2e::tildra_writing("fe.2") + e2e::tildra_reading("mdB.008") +
                     e2e::tildra_writing("fe.3") + e2e::kPrompt + "\n" +
                     e2e::tildra_writing("fe.4") + e2e::tildra_reading("mdC.008") + e2e::kFinished;
  list.push_back(set);

  // Two units in one file: both halves of each unit come from one handle.
  Job two{"tildra_two_units", TILDRA_PATH, {"md", "fe"}, {}, {}, {}, {}, {}, {}};
  two.inputs["mdA.008"] = fault::file(e2e::mgd2_unit(fe16, 0) + e2e::mgd2_unit(fe16, 1));
  for (std::size_t n = 1; n <= 4; ++n) {
    two.expected["fe." + std::to_string(n)] = e2e::tildra_piece(fe16, n, n == 4);
  }
  two.expected_out = e2e::tildra_reading("mdA.008");
  for (int n = 1; n <= 4; ++n) *two.expected_out += e2e::tildra_writing("fe." + std::to_string(n));
  *two.expected_out += e2e::kFinished;
  list.push_back(two);

  // The second output name leads to piece 1: refused before the first
  // output is created, whatever call fails on the way.
  Job linked{"varnok_output_links_to_input", VARNOK_PATH, {"thor", "md"}, {}, {}, {}, {}, {}, {}};
  for (int n = 1; n <= 4; ++n) {
    linked.inputs["thor." + std::to_string(n)] = fault::file(e2e::fe_piece(fe16, n, kPayload));
  }
  linked.inputs["mdB.018"] = fault::link("thor.1");
  linked.expected_out = e2e::checking("thor", 5) + "Game file size: 16Mb\n";
  linked.refusal = "Error: 'mdB.018' is one of the input files\n";
  linked.never_created = {"mdA.018"};
  list.push_back(linked);

  // A file in /proc says it is empty and still holds bytes: what reads give
  // is copied, from an offset too. The expected bytes come from reads here.
  const std::string version = e2e::read_file("/proc/version");
  Job proc{"oskrim_proc",
           OSKRIM_PATH,
           {"/proc/version", "out.bin", "3", "100000"},
           {},
           {},
           {},
           {},
           {},
           {}};
  proc.expected["out.bin"] = version.substr(3);
  proc.expected_out = "";
  list.push_back(proc);

  // segacopier writes each output under a temporary name and renames it
  // into place once all are whole: over old outputs given -f, a failure
  // anywhere keeps their old bytes; without old outputs, it leaves none.
  Job to_mgd2{"segacopier_fe_to_mgd2_force",
              SEGACOPIER_PATH,
              {"convert", "-f", "--from", "fe", "thor", "md", "--to", "mgd2"},
              {},
              {},
              {},
              {},
              {},
              {}};
  to_mgd2.inputs = varnok.inputs;
  to_mgd2.expected = varnok.expected;
  to_mgd2.after_failure["mdA.008"] = "the old image";
  list.push_back(to_mgd2);

  Job to_fe{"segacopier_mgd2_to_fe_force",
            SEGACOPIER_PATH,
            {"convert", "-f", "md", "thor", "--to", "fe"},
            {},
            {},
            {},
            {},
            {},
            {}};
  to_fe.inputs = tildra.inputs;
  to_fe.expected = tildra.expected;
  to_fe.after_failure["thor.1"] = "the old piece 1";
  to_fe.after_failure["thor.2"] = "the old piece 2";
  list.push_back(to_fe);

  Job new_fe = to_fe;
  new_fe.name = "segacopier_mgd2_to_fe_new";
  new_fe.args = {"convert", "md", "thor", "--to", "fe"};
  new_fe.after_failure = {{"thor.1", std::nullopt}, {"thor.2", std::nullopt}};
  list.push_back(new_fe);

  // Standard descriptors closed at the start, each alone and all three: no
  // file of the job may take their numbers.
  const std::string stdout_failed =
      "error writing standard output: " + std::string(std::strerror(EBADF)) + "\n";
  struct Closed {
    const char* name;
    std::vector<int> fds;
  };
  for (const Closed& c : {Closed{"stdin", {0}}, Closed{"stdout", {1}}, Closed{"stderr", {2}},
                          Closed{"all", {0, 1, 2}}}) {
    Job job = tildra;
    job.name = std::string("tildra_closed_") + c.name;
    job.closed_fds = c.fds;
    const bool no_stdout = std::find(c.fds.begin(), c.fds.end(), 1) != c.fds.end();
    job.silent = std::find(c.fds.begin(), c.fds.end(), 2) != c.fds.end();
    job.clean_exit = no_stdout ? 1 : 0;
    if (no_stdout) job.expected_out = "";
    list.push_back(job);
  }
  return list;
}

const std::vector<Job>& jobs() {
  static const std::vector<Job> list = make_jobs();
  return list;
}

// One case of the sweep: a job and the kind of call that fails.
struct SweepCase {
  std::size_t job;
  const char* op;
};

void PrintTo(const SweepCase& c, std::ostream* os) { *os << jobs()[c.job].name << "/" << c.op; }

std::vector<SweepCase> cases() {
  std::vector<SweepCase> list;
  for (std::size_t j = 0; j < jobs().size(); ++j) {
    for (const char* op : fault::kOps) list.push_back({j, op});
  }
  return list;
}

e2e::RunResult run_job(const Job& job, const e2e::TempDir& dir, std::vector<std::string> env) {
  fault::lay_out(dir.path(), job.inputs);
  for (const auto& [name, old] : job.after_failure) {
    if (old) e2e::write_file(dir / name, *old);
  }
  fault::ShimRun how;
  how.env = std::move(env);
  how.stdin_bytes = job.stdin_bytes;
  how.closed_fds = job.closed_fds;
  return fault::run_with_shim(job.exe, job.args, dir.path(), how);
}

// What is wrong with one run of `job` in `dir`; empty when nothing is.
std::string check_run(const Job& job, const std::string& dir, const e2e::RunResult& r) {
  if (r.timed_out) return "no end within the time limit; ";
  std::string wrong = fault::changed_entries(dir, job.inputs);
  for (const std::string& name : job.never_created) {
    if (e2e::exists(dir + "/" + name)) wrong += "'" + name + "' created; ";
  }
  for (const std::string& name : fault::temporaries(dir)) wrong += "'" + name + "' left; ";
  // A failure leaves every output as it was before the run, or, when it
  // came once all were in place (a look-up for the warnings after them),
  // every output right: never a mix, never a partial file.
  if (r.exit_code != 0 && !job.after_failure.empty()) {
    std::string kept;
    for (const auto& [name, old] : job.after_failure) {
      const std::string path = dir + "/" + name;
      if (!old) {
        if (e2e::exists(path)) kept += "'" + name + "' left after the failure; ";
      } else if (fault::wrong_outputs(dir, {{name, *old}}) != "") {
        kept += "'" + name + "' lost its old bytes; ";
      }
    }
    if (!kept.empty() && fault::wrong_outputs(dir, job.expected) != "") wrong += kept;
  }
  if (r.exit_code == 0) {
    if (job.refusal) return wrong + "exit status 0, but this job must be refused; ";
    if (job.clean_exit != 0) return wrong + "exit status 0, but standard output is closed; ";
    wrong += fault::wrong_outputs(dir, job.expected);
    if (job.expected_out && r.out != *job.expected_out) wrong += "standard output differs; ";
  } else if (r.exit_code == 1) {
    // The converters report some failures on standard output, as they
    // report a piece of the wrong size.
    if (!job.silent && r.err.empty() && r.out.find("Error") == std::string::npos) {
      wrong += "exit status 1 without a message; ";
    }
  } else {
    wrong += "neither exit status 0 nor 1; ";
  }
  return wrong;
}

// The number of calls of each kind that the job makes without a fault,
// after checking that run in full.
std::map<std::string, long> count_calls(const Job& job) {
  e2e::TempDir dir;
  const std::string counts = dir / "fault-counts";
  const e2e::RunResult r = run_job(job, dir, {"FAULT_COUNT=" + counts});
  EXPECT_EQ(fault::changed_entries(dir.path(), job.inputs), "") << r;
  if (job.expected_out) {
    EXPECT_EQ(r.out, *job.expected_out) << r;
  }
  if (job.refusal) {
    EXPECT_EQ(r.exit_code, 1) << r;
    EXPECT_EQ(r.err, *job.refusal) << r;
    for (const std::string& name : job.never_created) {
      EXPECT_FALSE(e2e::exists(dir / name)) << name << " created\n" << r;
    }
  } else {
    EXPECT_EQ(r.exit_code, job.clean_exit) << r;
    EXPECT_EQ(fault::wrong_outputs(dir.path(), job.expected), "") << r;
  }
  return fault::read_counts(counts);
}

class FaultSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(FaultSweep, EveryFailingCallIsReportedOrHarmless) {
  const Job& job = jobs()[GetParam().job];
  const std::string op = GetParam().op;
  const auto start = std::chrono::steady_clock::now();
  const std::map<std::string, long> calls = count_calls(job);
  ASSERT_EQ(calls.count(op), 1u);
  const bool transfer = op == "read" || op == "write";
  int runs = 0, reported = 0, clean = 0, bad = 0;
  constexpr int kShown = 10;  // failing runs described in full; the rest are counted
  for (const Fault& fault : kFaults) {
    if (fault.transfers_only && !transfer) continue;
    if (fault.names_only && op != "open" && op != "stat") continue;
    for (long n = 1; n <= calls.at(op); ++n) {
      e2e::TempDir dir;
      const e2e::RunResult r = run_job(
          job, dir, {"FAULT_OP=" + op, "FAULT_N=" + std::to_string(n), "FAULT_ERR=" + fault.value});
      ++runs;
      if (r.exit_code == 0) ++clean;
      if (r.exit_code == 1) ++reported;
      const std::string wrong = check_run(job, dir.path(), r);
      if (wrong.empty()) continue;
      if (++bad <= kShown) {
        ADD_FAILURE() << job.name << ": call " << n << " of " << op << " fails with " << fault.name
                      << ": " << wrong << "\n"
                      << r;
      }
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(bad, 0) << job.name << ", " << op << ": " << bad << " of " << runs
                    << " runs went wrong (at most " << kShown << " of them are shown above)";
  std::printf(
      "[ sweep    ] %s, failing %s: calls without a fault: %s; %d runs, %d exit 1, %d exit 0, "
      "%d wrong, %.1f s\n",
      job.name.c_str(), op.c_str(), fault::describe_counts(calls).c_str(), runs, reported, clean,
      bad, seconds);
}

INSTANTIATE_TEST_SUITE_P(Tools, FaultSweep, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<SweepCase>& p) {
                           return jobs()[p.param.job].name + "_" + p.param.op;
                         });

}  // namespace
