// Fault-injection sweep of segacopier: each job runs once for every file
// system call it makes, with that call failing (EIO, EMFILE, EINTR, ENOENT,
// EACCES, or a read or write that transfers half of what was asked). Each run must end
// either with exit status 1 and a message on standard error that names the
// reason (the system's text for the error, or that a file ended early), or
// with exit status 0 and every output byte for byte right. Whatever the
// end, every input is left as it was; after exit status 1 the folder holds
// nothing new, and an output that -f was to replace keeps its old bytes.
//
// The right bytes come from the game images of tests/support
// (game_images.h), made from the byte rules; the floppy images are made once
// by `segacopier disk` without the shim and checked with dosfstools and
// mtools before anything is compared with them.
//
// Each job is swept one kind of call at a time, as a test case of its own,
// so that ctest runs the cases side by side.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fat12_tools.h"
#include "fault_support.h"
#include "game_images.h"
#include "harness.h"

namespace {

struct Fault {
  const char* name;
  int code;             // the errno; 0 for a short transfer
  bool transfers_only;  // only for reads and writes
  bool names_only;      // only for opens, queries and listings
};

const Fault kFaults[] = {
    {"EIO", EIO, false, false},
    {"EMFILE", EMFILE, false, false},
    // A call interrupted by a signal: retried, or reported.
    {"EINTR", EINTR, false, false},
    {"short", 0, true, false},
    // A query that says "no such file" or "no permission" of a name that is
    // there must not be taken for the answer.
    {"ENOENT", ENOENT, false, true},
    {"EACCES", EACCES, false, true},
};

// The kinds of call swept: the shim's six and folder listings.
std::vector<std::string> swept_ops() {
  std::vector<std::string> ops(std::begin(fault::kOps), std::end(fault::kOps));
  ops.emplace_back(fault::kListOp);
  return ops;
}

// Every input gets this modification time, and the runs this time zone, so
// that the floppy images `disk` writes (whose entries carry the files'
// times) are the same bytes on every run.
constexpr std::time_t kStamp = 1700000000;  // 2023-11-14 22:13:20 UTC
const char* const kZone = "TZ=UTC";

void stamp_all(const std::string& dir, const fault::Tree& tree) {
  for (const auto& [name, entry] : tree) {
    if (entry.kind != fault::Entry::Kind::file) continue;
    const struct timespec times[2] = {{kStamp, 0}, {kStamp, 0}};
    const std::string path = dir + "/" + name;
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
      ADD_FAILURE() << "utimensat " << path << ": " << std::strerror(errno);
  }
}

// The CRC32 (zlib's) of `data`, as info prints it: eight hex digits.
std::string crc32_hex(const std::string& data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : data) {
    crc ^= static_cast<unsigned char>(c);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  char text[16];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(crc ^ 0xFFFFFFFFu));
  return text;
}

// A job: its inputs, its arguments, and what a run that succeeds leaves.
struct Job {
  std::string name;
  std::vector<std::string> args;
  fault::Tree inputs;
  std::map<std::string, std::string> expected;  // file name -> bytes after exit 0
  // Files there before the run that -f is to replace: their old bytes, which
  // a run that fails must leave.
  std::map<std::string, std::string> replaced;
  // info: standard output must name each of these sources (as "NAME: ") and
  // the game's CRC32 for each of them; a run that ends with exit 1 must still
  // report all but one of them, unless the message is of one of `whole`:
  // the folder that holds them all, or the folder in which it is looked up
  // (when either cannot be listed, what the source is cannot be told).
  std::vector<std::string> reported;
  std::vector<std::string> whole;
  // info: the CRC32 every source reports.
  std::string crc32;
};

Job job(std::string name, std::vector<std::string> args) {
  Job j;
  j.name = std::move(name);
  j.args = std::move(args);
  return j;
}

// `plain` with -f over an out.bin that holds `old` before the run.
Job forced(const Job& plain, std::string old) {
  Job j = plain;
  j.name += "_forced";
  j.args.push_back("-f");
  j.replaced["out.bin"] = std::move(old);
  return j;
}

// The game the converting jobs work on: 16 Mbit, two floppy disks' worth
// of FE pieces.
const std::string& the_game() {
  static const std::string g = sc::game(16 * sc::kMbit, 11);
  return g;
}

// info's game: 8 Mbit (an FE set of two pieces, one MGD2 file), as info
// reads every source whole three times over in each of its many runs.
const std::string& small_game() {
  static const std::string g = sc::game(8 * sc::kMbit, 12);
  return g;
}

void add_files(fault::Tree* tree, const std::vector<std::pair<std::string, std::string>>& files,
               const std::string& folder = "") {
  for (const auto& [name, bytes] : files) (*tree)[folder + name] = fault::file(bytes);
}

std::map<std::string, std::string> as_map(
    const std::vector<std::pair<std::string, std::string>>& files) {
  return {files.begin(), files.end()};
}

// D-1.img and D-2.img: the floppy images `segacopier disk D thor` makes of
// the game's FE set, run here without the shim and checked with the tools
// that read such disks.
const std::map<std::string, std::string>& floppies() {
  static const std::map<std::string, std::string> images = [] {
    std::map<std::string, std::string> made;
    fat_tools::require_tools();
    e2e::TempDir dir;
    fault::Tree set;
    const auto pieces = sc::files_of("fe", "thor", the_game());
    add_files(&set, pieces);
    fault::lay_out(dir.path(), set);
    stamp_all(dir.path(), set);
    e2e::RunOptions options = e2e::in_dir(dir.path());
    options.env = {kZone};
    const e2e::RunResult r = e2e::run(SEGACOPIER_PATH, {"disk", "D", "thor"}, options);
    EXPECT_EQ(r.exit_code, 0) << r;
    EXPECT_EQ(pieces.size(), 4u);
    for (int d = 1; d <= 2; ++d) {
      const std::string image = "D-" + std::to_string(d) + ".img";
      fat_tools::expect_image(dir / image, "",
                              {{"THOR." + std::to_string(2 * d - 1), pieces[2 * d - 2].second},
                               {"THOR." + std::to_string(2 * d), pieces[2 * d - 1].second}});
      made[image] = e2e::read_file(dir / image);
    }
    return made;
  }();
  return images;
}

std::vector<Job> make_jobs() {
  std::vector<Job> list;
  const std::string& game = the_game();
  const auto fe = sc::files_of("fe", "thor", game);
  const auto mgd2 = sc::files_of("mgd2", "MD", game);

  Job fe_to_bin = job("convert_fe_to_bin", {"convert", "thor", "out.bin"});
  add_files(&fe_to_bin.inputs, fe);
  fe_to_bin.expected["out.bin"] = game;
  list.push_back(fe_to_bin);

  list.push_back(forced(fe_to_bin, std::string(1000, '\x5A')));

  Job mgd2_to_fe = job("convert_mgd2_to_fe", {"convert", "MD", "fe", "--to", "fe"});
  add_files(&mgd2_to_fe.inputs, mgd2);
  mgd2_to_fe.expected = as_map(sc::files_of("fe", "fe", game));
  list.push_back(mgd2_to_fe);

  Job floppy = job("convert_floppies_to_bin", {"convert", "D-1.img", "D-2.img", "out.bin"});
  for (const auto& [name, bytes] : floppies()) floppy.inputs[name] = fault::file(bytes);
  floppy.expected["out.bin"] = game;
  list.push_back(floppy);

  // An IPS patch of two records: three bytes at 0x1000, and a run of 0xEE
  // over 0x20 bytes at 0x3000.
  const std::string ips = std::string("PATCH") + std::string("\x00\x10\x00\x00\x03", 5) + "abc" +
                          std::string("\x00\x30\x00\x00\x00\x00\x20\xEE", 8) + "EOF";
  std::string patched = game;
  patched.replace(0x1000, 3, "abc");
  patched.replace(0x3000, 0x20, std::string(0x20, '\xEE'));
  Job patch = job("patch_ips", {"patch", "game.bin", "out.bin", "-p", "fix.ips"});
  patch.inputs["game.bin"] = fault::file(game);
  patch.inputs["fix.ips"] = fault::file(ips);
  patch.expected["out.bin"] = patched;
  list.push_back(patch);

  list.push_back(forced(patch, std::string(3000, '\xA5')));

  const std::string& small = small_game();
  const auto small_fe = sc::files_of("fe", "thor", small);
  const auto small_mgd2 = sc::files_of("mgd2", "MD", small);
  Job info = job("info_jobs", {"info", "-j", "4", "game.bin", "thor", "MD"});
  info.inputs["game.bin"] = fault::file(small);
  add_files(&info.inputs, small_fe);
  add_files(&info.inputs, small_mgd2);
  info.reported = {"game.bin", "thor", "MD"};
  info.crc32 = crc32_hex(small);
  list.push_back(info);

  Job folder = job("info_folder", {"info", "games"});
  folder.inputs["games/game.bin"] = fault::file(small);
  add_files(&folder.inputs, small_fe, "games/");
  add_files(&folder.inputs, small_mgd2, "games/");
  folder.reported = {"games/game.bin", "games/thor.1", "games/MDA.008"};
  folder.whole = {"games", "."};
  folder.crc32 = crc32_hex(small);
  list.push_back(folder);

  Job disk = job("disk_of_set", {"disk", "D", "thor"});
  add_files(&disk.inputs, fe);
  disk.expected = floppies();
  list.push_back(disk);
  return list;
}

// The jobs' names, in the order of make_jobs: the cases are listed from
// these, so that listing them makes no game and runs no program.
const std::vector<std::string> kJobNames = {"convert_fe_to_bin",  "convert_fe_to_bin_forced",
                                            "convert_mgd2_to_fe", "convert_floppies_to_bin",
                                            "patch_ips",          "patch_ips_forced",
                                            "info_jobs",          "info_folder",
                                            "disk_of_set"};

const std::vector<Job>& jobs() {
  static const std::vector<Job> list = [] {
    std::vector<Job> made = make_jobs();
    EXPECT_EQ(made.size(), kJobNames.size());
    for (std::size_t i = 0; i < made.size() && i < kJobNames.size(); ++i)
      EXPECT_EQ(made[i].name, kJobNames[i]);
    return made;
  }();
  return list;
}

// The folder's names, with those of its subfolders as "sub/name".
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const std::string& name : e2e::list_dir(dir)) {
    struct stat st {};
    const std::string path = dir + "/" + name;
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      for (const std::string& inner : names_in(path)) names.push_back(name + "/" + inner);
    } else {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

e2e::RunResult run_job(const Job& job, const e2e::TempDir& dir, std::vector<std::string> env) {
  for (const auto& [name, entry] : job.inputs) {
    const std::size_t slash = name.rfind('/');
    if (slash != std::string::npos) ::mkdir((dir / name.substr(0, slash)).c_str(), 0755);
  }
  fault::lay_out(dir.path(), job.inputs);
  stamp_all(dir.path(), job.inputs);
  for (const auto& [name, bytes] : job.replaced) e2e::write_file(dir / name, bytes);
  env.push_back(kZone);
  fault::ShimRun how;
  how.env = std::move(env);
  return fault::run_with_shim(SEGACOPIER_PATH, job.args, dir.path(), how);
}

// How many of the job's sources standard output reports with the game's
// CRC32: a source counts when its "NAME: " heading is there and a CRC32
// line of the game's follows it before the next source.
std::size_t sources_reported(const Job& job, const std::string& out) {
  std::size_t n = 0;
  for (const std::string& source : job.reported) {
    const std::size_t at = out.find(source + ": ");
    if (at == std::string::npos || (at != 0 && out[at - 1] != '\n')) continue;
    const std::size_t end = out.find("\n\n", at);
    const std::string block = out.substr(at, end == std::string::npos ? end : end - at);
    if (block.find("CRC32:           " + job.crc32 + "\n") != std::string::npos) ++n;
  }
  return n;
}

// What is wrong with one run of `job` in `dir` with `fault` injected;
// empty when nothing is.
std::string check_run(const Job& job, const std::string& dir, const Fault& fault,
                      const std::vector<std::string>& names_before, const e2e::RunResult& r) {
  if (r.timed_out) return "no end within the time limit; ";
  std::string wrong = fault::changed_entries(dir, job.inputs);
  if (r.exit_code == 0) {
    wrong += fault::wrong_outputs(dir, job.expected);
    if (!job.reported.empty() && sources_reported(job, r.out) != job.reported.size())
      wrong += "exit status 0, but not every source is reported with its CRC32; ";
  } else if (r.exit_code == 1) {
    const std::string reason =
        fault.code != 0 ? std::string(std::strerror(fault.code)) : std::string("ended early");
    if (r.err.empty()) {
      wrong += "exit status 1 without a message; ";
    } else if (r.err.find(reason) == std::string::npos) {
      wrong += "exit status 1, but the message does not say \"" + reason + "\"; ";
    }
    if (names_in(dir) != names_before) wrong += "exit status 1, and the folder's names changed; ";
    wrong += fault::wrong_outputs(dir, job.replaced);
    const bool whole_failed = std::any_of(
        job.whole.begin(), job.whole.end(),
        [&](const std::string& name) { return r.err.rfind("segacopier: " + name + ": ", 0) == 0; });
    if (!job.reported.empty() && !whole_failed &&
        sources_reported(job, r.out) + 1 < job.reported.size())
      wrong += "exit status 1, and more than one source is missing from the report; ";
  } else {
    wrong += "neither exit status 0 nor 1" +
             (r.signal != 0 ? " (signal " + std::to_string(r.signal) + ")" : std::string()) + "; ";
  }
  return wrong;
}

// The number of calls of each kind that the job makes without a fault,
// after checking that run in full.
std::map<std::string, long> count_calls(const Job& job) {
  e2e::TempDir counts_dir;
  e2e::TempDir dir;
  const std::string counts = counts_dir / "fault-counts";
  const e2e::RunResult r = run_job(job, dir, {"FAULT_COUNT=" + counts});
  EXPECT_EQ(r.exit_code, 0) << r;
  EXPECT_EQ(fault::changed_entries(dir.path(), job.inputs), "") << r;
  EXPECT_EQ(fault::wrong_outputs(dir.path(), job.expected), "") << r;
  if (!job.reported.empty()) {
    EXPECT_EQ(sources_reported(job, r.out), job.reported.size()) << r;
  }
  return fault::read_counts(counts);
}

struct SweepCase {
  std::size_t job;
  std::string op;
};

void PrintTo(const SweepCase& c, std::ostream* os) { *os << kJobNames[c.job] << "/" << c.op; }

std::vector<SweepCase> cases() {
  std::vector<SweepCase> list;
  for (std::size_t j = 0; j < kJobNames.size(); ++j) {
    for (const std::string& op : swept_ops()) list.push_back({j, op});
  }
  return list;
}

class SegacopierSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(SegacopierSweep, EveryFailingCallIsReportedOrHarmless) {
  const Job& job = jobs()[GetParam().job];
  const std::string& op = GetParam().op;
  const std::map<std::string, long> calls = count_calls(job);
  ASSERT_EQ(calls.count(op), 1u);
  const bool transfer = op == "read" || op == "write";
  const bool names = op == "open" || op == "stat" || op == fault::kListOp;
  // What a folder holds after a run that fails: the inputs and the outputs
  // there before, no more.
  std::vector<std::string> names_before;
  for (const auto& [name, entry] : job.inputs) names_before.push_back(name);
  for (const auto& [name, bytes] : job.replaced) names_before.push_back(name);
  std::sort(names_before.begin(), names_before.end());
  fault::Tally tally(job.name, op);
  for (const Fault& fault : kFaults) {
    if (fault.transfers_only && !transfer) continue;
    if (fault.names_only && !names) continue;
    const std::string value = fault.code != 0 ? std::to_string(fault.code) : "short";
    for (long n = 1; n <= calls.at(op); ++n) {
      e2e::TempDir dir;
      const e2e::RunResult r = run_job(
          job, dir, {"FAULT_OP=" + op, "FAULT_N=" + std::to_string(n), "FAULT_ERR=" + value});
      tally.add("call " + std::to_string(n) + " of " + op + " fails with " + fault.name, r,
                check_run(job, dir.path(), fault, names_before, r));
    }
  }
  tally.finish(calls);
}

INSTANTIATE_TEST_SUITE_P(Segacopier, SegacopierSweep, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<SweepCase>& p) {
                           return kJobNames[p.param.job] + "_" + p.param.op;
                         });

}  // namespace
