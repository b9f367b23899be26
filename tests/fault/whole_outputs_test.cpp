// segacopier's outputs under the fault shim: a temporary copy that finds no
// room beside an old output given -f falls back to writing that output in
// place, with a warning, and the run still succeeds; a file that appears
// under an output name just before the rename into place is not replaced
// without -f.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "expected.h"
#include "fault_support.h"
#include "harness.h"

namespace {

const std::string kSegacopier = SEGACOPIER_PATH;

// An FE set of one 8M unit, and the MGD2 file varnok (and so segacopier)
// makes of it.
struct Set {
  std::string fe = e2e::fe_image(128);
  fault::Tree inputs() const {
    fault::Tree t;
    t["thor.1"] = fault::file(e2e::fe_piece(fe, 1, e2e::kUnit / 2));
    t["thor.2"] = fault::file(e2e::fe_piece(fe, 2, e2e::kUnit / 2));
    return t;
  }
  std::string output() const { return e2e::mgd2_unit(fe, 0); }
};

const std::vector<std::string> kConvert = {"convert", "-f", "--from", "fe",
                                           "thor",    "md", "--to",   "mgd2"};

// The temporary fails for want of room, at its create or at its first
// write, or cannot be created in the folder: the old mdA.008 is written in
// place, and the warning says so.
TEST(WholeOutputsUnderFaults, NoRoomForTheTemporaryWritesInPlace) {
  const Set set;
  struct Case {
    const char* what;
    std::vector<std::string> env;
    std::string why;
  };
  const std::string no_room = "no room for a temporary copy beside it";
  // The opens: thor.1, thor.2, mdA.008 (the old output, looked at), then
  // the temporary. The writes: the temporary's first.
  const Case cases[] = {
      {"the temporary's create",
       {"FAULT_OP=open", "FAULT_N=4", "FAULT_ERR=" + std::to_string(ENOSPC)},
       no_room},
      {"the temporary's first write",
       {"FAULT_OP=write", "FAULT_N=1", "FAULT_ERR=" + std::to_string(ENOSPC)},
       no_room},
      {"the temporary's first write, past the size limit",
       {"FAULT_OP=write", "FAULT_N=1", "FAULT_ERR=" + std::to_string(EFBIG)},
       no_room},
      // A folder that allows no new file, where the old one may be written.
      {"the temporary's create, without leave",
       {"FAULT_OP=open", "FAULT_N=4", "FAULT_ERR=" + std::to_string(EACCES)},
       "no temporary copy can be made beside it (" + std::string(std::strerror(EACCES)) + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::TempDir dir;
    fault::lay_out(dir.path(), set.inputs());
    e2e::write_file(dir / "mdA.008", "the old image");
    fault::ShimRun how;
    how.env = c.env;
    const e2e::RunResult r = fault::run_with_shim(kSegacopier, kConvert, dir.path(), how);
    EXPECT_EQ(r.exit_code, 0) << r;
    EXPECT_EQ(r.err, "segacopier: warning: mdA.008: " + c.why + ": replaced in place\n") << r;
    EXPECT_EQ(fault::wrong_outputs(dir.path(), {{"mdA.008", set.output()}}), "");
    EXPECT_EQ(fault::temporaries(dir.path()), std::vector<std::string>{});
  }
  // Without an old file to replace, a full disk is a failure that leaves
  // nothing.
  e2e::TempDir dir;
  fault::lay_out(dir.path(), set.inputs());
  fault::ShimRun how;
  how.env = {"FAULT_OP=write", "FAULT_N=1", "FAULT_ERR=" + std::to_string(ENOSPC)};
  std::vector<std::string> args = kConvert;
  args.erase(args.begin() + 1);  // no -f
  const e2e::RunResult r = fault::run_with_shim(kSegacopier, args, dir.path(), how);
  EXPECT_EQ(r.exit_code, 1) << r;
  EXPECT_EQ(r.err, "segacopier: mdA.008: cannot write it: No space left on device\n") << r;
  EXPECT_FALSE(e2e::exists(dir / "mdA.008"));
  EXPECT_EQ(fault::temporaries(dir.path()), std::vector<std::string>{});
}

// Another program puts a file under the output name after the checks,
// just before the whole output is renamed there (the second call on the
// name: its open that finds nothing, then the rename). Without -f it keeps
// its bytes and the run says the name exists; with -f it is replaced.
TEST(WholeOutputsUnderFaults, AFileThatAppearsIsNotReplacedWithoutForce) {
  const Set set;
  for (const bool force : {false, true}) {
    SCOPED_TRACE(force ? "with -f" : "without -f");
    e2e::TempDir dir;
    fault::lay_out(dir.path(), set.inputs());
    e2e::write_file(dir / "appearing", "another program's file");
    std::vector<std::string> args = kConvert;
    if (!force) args.erase(args.begin() + 1);
    fault::ShimRun how;
    how.env = {"RACE_NAME=mdA.008", "RACE_N=2", "RACE_FROM=appearing",
               "RACE_LOG=" + (dir / "race-log")};
    const e2e::RunResult r = fault::run_with_shim(kSegacopier, args, dir.path(), how);
    EXPECT_EQ(e2e::read_file(dir / "race-log"), "oRm\n") << "the file appeared before the rename";
    if (force) {
      EXPECT_EQ(r.exit_code, 0) << r;
      EXPECT_EQ(fault::wrong_outputs(dir.path(), {{"mdA.008", set.output()}}), "");
    } else {
      EXPECT_EQ(r.exit_code, 1) << r;
      EXPECT_EQ(r.err, "segacopier: mdA.008: exists; --force overwrites it\n") << r;
      EXPECT_EQ(e2e::read_file(dir / "mdA.008"), "another program's file");
    }
    EXPECT_EQ(fault::temporaries(dir.path()), std::vector<std::string>{});
  }
}

}  // namespace
