// Fault-injection sweep: every tool runs a representative job once for each
// file system call of the job, with that call failing (EIO, ENOSPC, EMFILE,
// EINTR, or a short transfer). Each run must either end with exit status 1
// and a message, or with exit status 0 and output that is byte for byte
// right. Exit 0 with wrong output, a crash or a hang fails the sweep.
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../e2e/harness.h"

namespace {

using e2e::kHalfBlock;
using e2e::kHeader;
using e2e::kUnit;

const char* const kOps[] = {"open", "read", "write", "seek", "stat", "close"};

struct Fault {
  const char* name;
  std::string value;  // FAULT_ERR
  bool transfers_only;
};

const Fault kFaults[] = {
    {"EIO", std::to_string(EIO), false},
    {"ENOSPC", std::to_string(ENOSPC), false},
    {"EMFILE", std::to_string(EMFILE), false},
    {"EINTR", std::to_string(EINTR), false},
    {"short", "short", true},
};

// A job: how to lay out its inputs, how to run it, and what it must write.
struct Job {
  std::string name;
  std::string exe;
  std::vector<std::string> args;
  std::map<std::string, std::string> inputs;    // file name -> bytes
  std::map<std::string, std::string> expected;  // file name -> bytes after success
};

void PrintTo(const Job& job, std::ostream* os) { *os << job.name; }

// The FE image data of one 8M unit in MGD2 order: position j holds FE
// half-block 2j for the first 64 positions, then the odd ones.
std::string mgd2_unit(const std::string& fe) {
  std::string out;
  for (std::size_t j = 0; j < 128; ++j) {
    const std::size_t fe_half = j < 64 ? 2 * j : 2 * (j - 64) + 1;
    out += fe.substr(fe_half * kHalfBlock, kHalfBlock);
  }
  return out;
}

std::string header_bytes(bool final_piece) {
  std::string h(kHeader, '\0');
  h[0] = 0x20;
  h[1] = 0x03;
  h[2] = final_piece ? 0x00 : 0x40;
  h[8] = static_cast<char>(0xAA);
  h[9] = static_cast<char>(0xBB);
  h[10] = 0x06;
  return h;
}

std::vector<Job> jobs() {
  const std::string fe = e2e::fe_image(128);  // one 8M unit
  std::vector<Job> list;

  Job varnok{"varnok", VARNOK_PATH, {"thor", "md"}, {}, {}};
  varnok.inputs["thor.1"] = e2e::piece_header(1) + fe.substr(0, kUnit / 2);
  varnok.inputs["thor.2"] = e2e::piece_header(2) + fe.substr(kUnit / 2);
  varnok.expected["mdA.008"] = mgd2_unit(fe);
  list.push_back(varnok);

  Job tildra{"tildra", TILDRA_PATH, {"md", "thor"}, {}, {}};
  tildra.inputs["mdA.008"] = mgd2_unit(fe);
  tildra.expected["thor.1"] = header_bytes(false) + fe.substr(0, kUnit / 2);
  tildra.expected["thor.2"] = header_bytes(true) + fe.substr(kUnit / 2);
  list.push_back(tildra);

  std::string data(100000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7 + 3) % 251);
  Job oskrim{"oskrim", OSKRIM_PATH, {"in.bin", "out.bin", "1000", "70000"}, {}, {}};
  oskrim.inputs["in.bin"] = data;
  oskrim.expected["out.bin"] = data.substr(1000, 70000);
  list.push_back(oskrim);
  return list;
}

e2e::RunResult run_job(const Job& job, const e2e::TempDir& dir, std::vector<std::string> env) {
  for (const auto& [name, bytes] : job.inputs) e2e::write_file(dir / name, bytes);
  env.push_back(std::string("LD_PRELOAD=") + FAULT_SHIM_PATH);
  // Sanitizer builds: the shim comes before the sanitizer runtime.
  env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  e2e::RunOptions options = e2e::in_dir(dir.path());
  options.env = env;
  options.timeout_seconds = 20;
  return e2e::run(job.exe, job.args, options);
}

// The number of calls of each kind that the clean job makes.
std::map<std::string, long> count_calls(const Job& job) {
  e2e::TempDir dir;
  const std::string counts = dir / "fault-counts";
  const e2e::RunResult r = run_job(job, dir, {"FAULT_COUNT=" + counts});
  EXPECT_EQ(r.exit_code, 0) << r;
  std::istringstream in(e2e::read_file(counts));
  std::map<std::string, long> result;
  for (const char* op : kOps) in >> result[op];
  return result;
}

class FaultSweep : public ::testing::TestWithParam<Job> {};

TEST_P(FaultSweep, EveryFailingCallIsReportedOrHarmless) {
  const Job& job = GetParam();
  const std::map<std::string, long> calls = count_calls(job);
  int runs = 0, reported = 0, clean = 0;
  for (const char* op : kOps) {
    const bool transfer = std::string(op) == "read" || std::string(op) == "write";
    for (const Fault& fault : kFaults) {
      if (fault.transfers_only && !transfer) continue;
      for (long n = 1; n <= calls.at(op); ++n) {
        e2e::TempDir dir;
        const e2e::RunResult r =
            run_job(job, dir,
                    {std::string("FAULT_OP=") + op, "FAULT_N=" + std::to_string(n),
                     "FAULT_ERR=" + fault.value});
        ++runs;
        const std::string where =
            job.name + ": call " + std::to_string(n) + " of " + op + " fails with " + fault.name;
        ASSERT_FALSE(r.timed_out) << where << "\n" << r;
        ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 1) << where << "\n" << r;
        if (r.exit_code == 1) {
          // The converters report some failures on standard output, as they
          // report a piece of the wrong size.
          EXPECT_TRUE(!r.err.empty() || r.out.find("Error") != std::string::npos)
              << where << ": exit status 1 without a message\n"
              << r;
          ++reported;
        } else {
          for (const auto& [name, bytes] : job.expected) {
            EXPECT_TRUE(e2e::same_image(where + ", " + name, e2e::read_file(dir / name), bytes));
          }
          ++clean;
        }
      }
    }
  }
  std::printf(
      "[ sweep    ] %s: %d runs, %d reported a failure (exit 1), %d succeeded "
      "with the right output (exit 0)\n",
      job.name.c_str(), runs, reported, clean);
}

INSTANTIATE_TEST_SUITE_P(Tools, FaultSweep, ::testing::ValuesIn(jobs()),
                         [](const ::testing::TestParamInfo<Job>& p) { return p.param.name; });

}  // namespace
