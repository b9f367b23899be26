// End-to-end tests of `segacopier disk`: the built program writes floppy
// images of sets and single files made here, and dosfstools and mtools
// check every image (fat12_tools.h). The plan it prints is computed here
// from the formats' capacities; refused runs must leave the directory as
// it was.

#include <gtest/gtest.h>

#include <sys/time.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "expected.h"
#include "fat12_tools.h"
#include "fixtures.h"
#include "harness.h"

namespace {

using fat_tools::Expected;

const std::string kSegacopier = SEGACOPIER_PATH;

constexpr std::size_t kFePiece = 524800;  // 512-byte header and 512 KiB of payload
constexpr std::size_t kMgd2File = 1048576;

// What a disk of each format holds: clusters of the data area and their
// size, and the size of its image.
struct Capacity {
  const char* name;
  std::uint64_t clusters;
  std::uint64_t cluster;
  long long image;
};
constexpr Capacity kHd{"1.44m", 2847, 512, 1474560};
constexpr Capacity kDd{"720k", 713, 1024, 737280};
// 83 tracks x 2 heads x 20 sectors = 3320 sectors; 35 before cluster 2.
constexpr Capacity kHd166{"1.66m", 3285, 512, 1699840};

std::string Bytes(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  std::uint32_t x = seed * 2654435761U + 7;
  for (char& c : s) {
    x = x * 1664525U + 1013904223U;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

// Sets a file's modification time (seconds since 1970, UTC).
void SetTime(const std::string& path, long long seconds) {
  const timeval times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  ASSERT_EQ(::utimes(path.c_str(), times), 0) << path;
}

class Disk : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { fat_tools::require_tools(); }

  e2e::RunResult Run(const std::vector<std::string>& args,
                     const std::vector<std::string>& env = {}) const {
    e2e::RunOptions o = e2e::in_dir(dir.path());
    o.env = env;
    std::vector<std::string> all = {"disk"};
    all.insert(all.end(), args.begin(), args.end());
    return e2e::run(kSegacopier, all, o);
  }

  void Put(const std::string& name, const std::string& bytes) const {
    e2e::write_file(dir / name, bytes);
  }

  // The plan's line for one disk, as the program prints it.
  static std::string PlanLine(const std::string& image, const std::vector<Expected>& files,
                              const Capacity& c) {
    std::string line = image + ":";
    std::uint64_t bytes = 0;
    std::uint64_t clusters = 0;
    for (const Expected& f : files) {
      line += " " + f.first;
      bytes += f.second.size();
      clusters += (f.second.size() + c.cluster - 1) / c.cluster;
    }
    return line + " (" + std::to_string(bytes) + " bytes, " +
           std::to_string((c.clusters - clusters) * c.cluster) + " free)\n";
  }

  static std::string PlanHead(std::size_t disks, const Capacity& c, const std::string& label) {
    return std::to_string(disks) + (disks == 1 ? " disk of " : " disks of ") + c.name +
           (label.empty() ? "" : ", label " + label) + ":\n";
  }

  e2e::TempDir dir;
};

// ---------------------------------------------------------------------------
// Sets of 8, 16, 24 and 40 Mbit in both layouts on every format: a 1.44m
// disk holds two FE pieces or one MGD2 file, a 1.66m disk three FE pieces
// (a 12 Mbit set) or one MGD2 file, a 720k disk one FE piece.

struct SetCase {
  bool fe;
  int mbit;
  const Capacity* cap;
  bool by_first_file;  // the set named by its first file, not its prefix
};

void PrintTo(const SetCase& c, std::ostream* os) {
  *os << c.mbit << " Mbit " << (c.fe ? "FE" : "MGD2") << " on " << c.cap->name
      << (c.by_first_file ? ", by its first file" : ", by its prefix");
}

class DiskSets : public Disk, public ::testing::WithParamInterface<SetCase> {};

TEST_P(DiskSets, PlanAndImages) {
  const SetCase& c = GetParam();
  const Capacity& cap = *c.cap;
  // The files as they are named on this system and as DOS shows them.
  std::vector<std::pair<std::string, Expected>> files;
  if (c.fe) {
    for (int i = 1; i <= c.mbit / 4; ++i) {
      files.push_back({"thor." + std::to_string(i),
                       {"THOR." + std::to_string(i), Bytes(kFePiece, static_cast<unsigned>(i))}});
    }
  } else {
    // In lower case where named by the first file; a prefix finds upper-case letters.
    const std::string ext = c.mbit == 8 ? "008" : c.mbit == 16 ? "018" : "038";
    for (int i = 0; i < c.mbit / 8; ++i) {
      const std::string upper = "MD24017" + std::string(1, static_cast<char>('A' + i)) + "." + ext;
      const std::string lower = "md24017" + std::string(1, static_cast<char>('a' + i)) + "." + ext;
      files.push_back({c.by_first_file ? lower : upper,
                       {upper, Bytes(kMgd2File, static_cast<unsigned>(50 + i))}});
    }
  }
  for (const auto& f : files) Put(f.first, f.second.second);
  const std::string source = c.by_first_file ? files[0].first : c.fe ? "thor" : "MD24017";

  // As many files as the disk's clusters hold.
  const std::uint64_t file_clusters =
      ((c.fe ? kFePiece : kMgd2File) + cap.cluster - 1) / cap.cluster;
  const auto per_disk = static_cast<std::size_t>(cap.clusters / file_clusters);
  const std::size_t disks = (files.size() + per_disk - 1) / per_disk;
  std::vector<std::string> args = {"--label", "game", "out", source};
  if (c.cap != &kHd) args.insert(args.begin(), {"--format", cap.name});
  const e2e::RunResult r = Run(args);
  ASSERT_EQ(r.exit_code, 0) << r;
  EXPECT_EQ(r.err, "");

  std::string plan = PlanHead(disks, cap, "GAME");
  for (std::size_t d = 0; d < disks; ++d) {
    std::vector<Expected> on_disk;
    for (std::size_t i = d * per_disk; i < files.size() && i < (d + 1) * per_disk; ++i)
      on_disk.push_back(files[i].second);
    const std::string image = "out-" + std::to_string(d + 1) + ".img";
    plan += PlanLine(image, on_disk, cap);
    EXPECT_EQ(e2e::file_size(dir / image), cap.image);
    fat_tools::expect_image(dir / image, "GAME", on_disk);
  }
  EXPECT_EQ(r.out, plan);
  EXPECT_FALSE(e2e::exists(dir / ("out-" + std::to_string(disks + 1) + ".img")));
}

INSTANTIATE_TEST_SUITE_P(
    Sets, DiskSets,
    ::testing::Values(SetCase{true, 8, &kHd, false}, SetCase{true, 16, &kHd, true},
                      SetCase{true, 24, &kHd, false}, SetCase{true, 40, &kHd, true},
                      SetCase{true, 8, &kDd, true}, SetCase{true, 16, &kDd, false},
                      SetCase{true, 24, &kDd, true}, SetCase{true, 40, &kDd, false},
                      SetCase{false, 8, &kHd, true}, SetCase{false, 16, &kHd, false},
                      SetCase{false, 24, &kHd, true}, SetCase{false, 40, &kHd, false},
                      SetCase{true, 12, &kHd166, false}, SetCase{true, 24, &kHd166, true},
                      SetCase{true, 40, &kHd166, false}, SetCase{false, 16, &kHd166, true}));

// ---------------------------------------------------------------------------
// Refused runs: the message, the exit status, and nothing created or changed.

struct Refusal {
  const char* what;
  std::vector<std::pair<std::string, std::size_t>> files;  // made first: name, size
  std::vector<std::string> args;
  int status;
  std::string message;  // a part of standard error
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.what; }

class DiskRefused : public Disk, public ::testing::WithParamInterface<Refusal> {};

TEST_P(DiskRefused, NothingWritten) {
  const Refusal& c = GetParam();
  for (const auto& f : c.files) {
    const std::size_t slash = f.first.find('/');
    if (slash != std::string::npos)
      std::filesystem::create_directories(dir / f.first.substr(0, slash));
    Put(f.first, Bytes(f.second, 3));
  }
  const auto before = e2e::snapshot(dir.path(), e2e::Depth::below);
  const e2e::RunResult r = Run(c.args);
  EXPECT_EQ(r.exit_code, c.status) << c.what << "\n" << r;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << "\n" << r;
  if (c.status == 1) {
    EXPECT_EQ(r.out, "") << c.what;
  }
  EXPECT_TRUE(e2e::snapshot(dir.path(), e2e::Depth::below) == before)
      << c.what << ": the directory changed";
}

const std::vector<std::pair<std::string, std::size_t>> kThor16 = {
    {"thor.1", kFePiece}, {"thor.2", kFePiece}, {"thor.3", kFePiece}, {"thor.4", kFePiece}};

INSTANTIATE_TEST_SUITE_P(
    Cases, DiskRefused,
    ::testing::Values(
        Refusal{"no such source", {}, {"out", "nothing"}, 1, "segacopier: nothing: no such file"},
        Refusal{"a plain image too large for any disk",
                {{"game.bin", 3145728}},
                {"out", "game.bin"},
                1,
                "segacopier: game.bin: 3145728 bytes do not fit on a 1.44m disk (it holds "
                "1457664); it fits no floppy format: write the game as an FE set or MGD2 files "
                "first"},
        Refusal{"an MGD2 file on 720k",
                {{"MD16017A.018", kMgd2File}, {"MD16017B.018", kMgd2File}},
                {"--format", "720k", "out", "MD16017"},
                1,
                "segacopier: MD16017A.018: 1048576 bytes do not fit on a 720k disk (it holds "
                "730112); --format 1.44m holds it"},
        Refusal{"a file one byte too large for 1.44m",
                {{"big.bin", 1457665}},
                {"out", "big.bin"},
                1,
                "big.bin: 1457665 bytes do not fit on a 1.44m disk (it holds 1457664); --format "
                "1.66m holds it\n"},
        Refusal{"a file one byte too large for 1.66m",
                {{"big.bin", 1681921}},
                {"--format", "1.66m", "out", "big.bin"},
                1,
                "big.bin: 1681921 bytes do not fit on a 1.66m disk (it holds 1681920); it fits "
                "no floppy format: write the game as an FE set or MGD2 files first"},
        Refusal{"an unknown format",
                {{"a.bin", 10}},
                {"--format", "1.68m", "out", "a.bin"},
                2,
                "1.68m"},
        Refusal{"a long name",
                {{"longgamename.bin", 100}},
                {"out", "longgamename.bin"},
                1,
                "segacopier: longgamename.bin: not a DOS 8.3 name: 12 characters before the dot, "
                "at most 8; rename the file"},
        Refusal{"a long extension",
                {{"game.bins", 100}},
                {"out", "game.bins"},
                1,
                "game.bins: not a DOS 8.3 name: 4 characters after the dot, at most 3"},
        Refusal{"a blank in a name",
                {{"my game.bin", 100}},
                {"out", "my game.bin"},
                1,
                "my game.bin: not a DOS 8.3 name: ' ' is not allowed in one"},
        Refusal{"a plus in a set's name",
                {{"a+b.1", 100}, {"a+b.2", 100}},
                {"out", "a+b"},
                1,
                "a+b.1: not a DOS 8.3 name: '+' is not allowed in one"},
        Refusal{"the last of three images exists",
                {{"thor.1", kFePiece},
                 {"thor.2", kFePiece},
                 {"thor.3", kFePiece},
                 {"thor.4", kFePiece},
                 {"thor.5", kFePiece},
                 {"out-3.img", 10}},
                {"out", "thor"},
                1,
                "segacopier: out-3.img: exists; --force overwrites it"},
        Refusal{"an image that is an input, even with --force",
                {{"out-1.img", 100}},
                {"--force", "out", "out-1.img"},
                1,
                "segacopier: out-1.img: is one of the inputs"},
        Refusal{"a later piece of a set named by another path",
                kThor16,
                {"out", "thor", "./thor.2"},
                1,
                "segacopier: ./thor.2: is not the first piece of its set: name the set by its "
                "first piece, ./thor.1"},
        Refusal{"one name on one disk, from two directories",
                {{"a/x.bin", 10}, {"b/X.BIN", 10}},
                {"out", "a/x.bin", "b/X.BIN"},
                1,
                "segacopier: b/X.BIN: a second file named X.BIN on disk 1"},
        Refusal{"a label of 12 characters",
                kThor16,
                {"--label", "abcdefghijkl", "out", "thor"},
                2,
                "--label 'abcdefghijkl': not a volume label: 12 characters, at most 11"},
        Refusal{"a label with a dot",
                kThor16,
                {"--label", "v1.0", "out", "thor"},
                2,
                "not a volume label: '.' is not allowed in one"},
        Refusal{"an empty label",
                kThor16,
                {"--label", "", "out", "thor"},
                2,
                "not a volume label: it is empty"},
        Refusal{"a label starting with a blank",
                kThor16,
                {"--label", " thor", "out", "thor"},
                2,
                "not a volume label: it starts with a blank"},
        Refusal{"an unknown format", kThor16, {"--format", "1.2m", "out", "thor"}, 2, "1.2m"},
        Refusal{"no source", kThor16, {"out"}, 2, "SOURCE"}));

// ---------------------------------------------------------------------------
// What goes on the disks

TEST_F(Disk, SetsAndSingleFilesInOrderFillingEachDisk) {
  // 524800 + 524800 + 300000 fit one 1.44m disk (2050 + 586 clusters of
  // 2847); the next piece does not and starts disk 2, where the small file
  // follows it although it would have fitted on disk 1.
  Put("thor.1", Bytes(kFePiece, 1));
  Put("thor.2", Bytes(kFePiece, 2));
  Put("notes.txt", Bytes(300000, 3));
  Put("loki.1", Bytes(kFePiece, 4));
  Put("tiny", "x");
  const e2e::RunResult r = Run({"games", "thor", "notes.txt", "loki.1", "tiny"});
  ASSERT_EQ(r.exit_code, 0) << r;
  const std::vector<Expected> one = {{"THOR.1", Bytes(kFePiece, 1)},
                                     {"THOR.2", Bytes(kFePiece, 2)},
                                     {"NOTES.TXT", Bytes(300000, 3)}};
  const std::vector<Expected> two = {{"LOKI.1", Bytes(kFePiece, 4)}, {"TINY", "x"}};
  EXPECT_EQ(r.out, PlanHead(2, kHd, "") + PlanLine("games-1.img", one, kHd) +
                       PlanLine("games-2.img", two, kHd));
  fat_tools::expect_image(dir / "games-1.img", "", one);
  fat_tools::expect_image(dir / "games-2.img", "", two);
}

TEST_F(Disk, FullLastDiskAndAnEmptyFile) {
  // A file to the last cluster of a disk; an empty file needs no cluster.
  Put("full.bin", Bytes(1457664, 5));
  Put("empty", "");
  Put("one.b", "1");
  const e2e::RunResult r = Run({"d", "full.bin", "empty", "one.b"});
  ASSERT_EQ(r.exit_code, 0) << r;
  const std::vector<Expected> one = {{"FULL.BIN", Bytes(1457664, 5)}, {"EMPTY", ""}};
  const std::vector<Expected> two = {{"ONE.B", "1"}};
  EXPECT_EQ(r.out,
            PlanHead(2, kHd, "") + PlanLine("d-1.img", one, kHd) + PlanLine("d-2.img", two, kHd));
  EXPECT_NE(r.out.find("d-1.img: FULL.BIN EMPTY (1457664 bytes, 0 free)\n"), std::string::npos);
  fat_tools::expect_image(dir / "d-1.img", "", one);
  fat_tools::expect_image(dir / "d-2.img", "", two);
  const fat_tools::Ran free =
      fat_tools::shell("mdir -i " + fat_tools::quoted(dir / "d-1.img") + " ::");
  EXPECT_NE(free.out.find(" 0 bytes free\n"), std::string::npos) << free.out;
}

struct LabelCase {
  std::vector<std::string> option;  // --label and its value, or nothing
  std::string stored;               // as mdir and the boot sector show it; empty: none
};

class DiskLabels : public Disk, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(DiskLabels, InTheBootSectorAndTheRootDirectory) {
  Put("a.1", "abc");
  std::vector<std::string> args = GetParam().option;
  args.insert(args.end(), {"out", "a.1"});
  const e2e::RunResult r = Run(args);
  ASSERT_EQ(r.exit_code, 0) << r;
  fat_tools::expect_image(dir / "out-1.img", GetParam().stored, {{"A.1", "abc"}});
  const fat_tools::Ran minfo = fat_tools::shell("minfo -i " + fat_tools::quoted(dir / "out-1.img") +
                                                " :: | grep 'disk label'");
  const std::string boot = GetParam().stored.empty() ? "NO NAME" : GetParam().stored;
  EXPECT_EQ(minfo.out, "disk label=\"" + (boot + std::string(11, ' ')).substr(0, 11) + "\"\n");
}

INSTANTIATE_TEST_SUITE_P(Labels, DiskLabels,
                         ::testing::Values(LabelCase{{}, ""},
                                           LabelCase{{"--label", "thor"}, "THOR"},
                                           LabelCase{{"--label", "Sonic 3 D1"}, "SONIC 3 D1"},
                                           LabelCase{{"--label", "abcdefghijk"}, "ABCDEFGHIJK"},
                                           LabelCase{{"--label", "x   "}, "X"},
                                           LabelCase{{"--label", "a`!#$%&'()-"}, "A`!#$%&'()-"},
                                           LabelCase{{"--label=@^_{}~"}, "@^_{}~"}));

// Each file's date and time from its modification time, in the local time
// of the zone the program runs in, as mcopy gives it back read in the same
// zone.
TEST_F(Disk, DatesFromModificationTimesInLocalTime) {
  struct Case {
    long long seconds;
    const char* tz;
    const char* shown;
  };
  const Case cases[] = {
      {981173106, "UTC0", "2001-02-03 04:05:06"},  // 2001-02-03 04:05:06 UTC
      {981173107, "UTC0", "2001-02-03 04:05:06"},  // odd seconds round down
      {981173106, "EST5", "2001-02-02 23:05:06"},  // five hours west
      {981173106, "JST-9", "2001-02-03 13:05:06"},
      {170000000, "UTC0", "1980-01-01 00:00:00"},  // 1975: before DOS dates
      {-86400, "UTC0", "1980-01-01 00:00:00"},     // 1969
      {1709251199, "UTC0", "2024-02-29 23:59:58"},
  };
  for (const Case& c : cases) {
    // Wine gives a file time before 1970 to a Windows program as the time
    // of the query.
    if (c.seconds < 0 && e2e::windows_tools()) continue;
    SCOPED_TRACE(std::string(c.tz) + " " + std::to_string(c.seconds));
    Put("t.bin", "t");
    SetTime(dir / "t.bin", c.seconds);
    const e2e::RunResult r = Run({"--force", "out", "t.bin"}, {std::string("TZ=") + c.tz});
    ASSERT_EQ(r.exit_code, 0) << r;
    EXPECT_EQ(fat_tools::copied_time(dir / "out-1.img", "T.BIN", dir / "copy", c.tz), c.shown);
  }
}

TEST_F(Disk, SameFilesSameImages) {
  Put("thor.1", Bytes(kFePiece, 1));
  Put("thor.2", Bytes(kFePiece, 2));
  Put("thor.3", Bytes(kFePiece, 3));
  for (const char* f : {"thor.1", "thor.2", "thor.3"}) SetTime(dir / f, 1000000000);
  ASSERT_EQ(Run({"--label", "thor", "a", "thor"}).exit_code, 0);
  ASSERT_EQ(Run({"--label", "thor", "b", "thor"}).exit_code, 0);
  EXPECT_TRUE(e2e::read_file(dir / "a-1.img") == e2e::read_file(dir / "b-1.img"));
  EXPECT_TRUE(e2e::read_file(dir / "a-2.img") == e2e::read_file(dir / "b-2.img"));
  // Other contents, another serial: the two disks of one run differ.
  EXPECT_NE(e2e::read_file(dir / "a-1.img").substr(0x27, 4),
            e2e::read_file(dir / "a-2.img").substr(0x27, 4));
  SetTime(dir / "thor.3", 1000000002);
  ASSERT_EQ(Run({"--label", "thor", "c", "thor"}).exit_code, 0);
  EXPECT_TRUE(e2e::read_file(dir / "a-1.img") == e2e::read_file(dir / "c-1.img"));
  EXPECT_FALSE(e2e::read_file(dir / "a-2.img") == e2e::read_file(dir / "c-2.img"));
}

TEST_F(Disk, ForceReplacesImagesAndALeftoverIsWarnedAbout) {
  Put("thor.1", Bytes(kFePiece, 1));
  Put("thor.2", Bytes(kFePiece, 2));
  Put("thor.3", Bytes(kFePiece, 3));
  Put("out-1.img", "old");
  Put("out-3.img", "old");
  const e2e::RunResult r = Run({"--force", "out", "thor"});
  ASSERT_EQ(r.exit_code, 0) << r;
  fat_tools::expect_image(dir / "out-1.img", "",
                          {{"THOR.1", Bytes(kFePiece, 1)}, {"THOR.2", Bytes(kFePiece, 2)}});
  fat_tools::expect_image(dir / "out-2.img", "", {{"THOR.3", Bytes(kFePiece, 3)}});
  EXPECT_EQ(e2e::read_file(dir / "out-3.img"), "old");
  EXPECT_EQ(r.err,
            "segacopier: warning: 'out-3.img' is left from an earlier run and is not one of these "
            "disks; remove it before copying the disks\n");
}

// The disk fills up while the second image is written (it is /dev/full):
// exit status 1, the first image complete and kept, and the message says so.
// The second image cannot be written (its name leads to /dev/full): the
// images are put in place together, so the first, whole by then, is taken
// back with its temporary, and an old first image given -f keeps its bytes.
TEST_F(Disk, WriteFailurePartWay) {
  E2E_SKIP_FOR_WINDOWS_TOOLS("symbolic links and /dev/full");
  E2E_SKIP_FOR_WEB_TOOLS("/dev is the module's own, which has no /dev/full");
  for (int i = 1; i <= 4; ++i) Put("thor." + std::to_string(i), Bytes(kFePiece, 9));
  std::filesystem::create_symlink("/dev/full", dir / "out-2.img");
  for (const bool old_image : {false, true}) {
    SCOPED_TRACE(old_image ? "over an old out-1.img" : "no out-1.img before");
    if (old_image) Put("out-1.img", "the old first image");
    const auto before = e2e::snapshot(dir.path(), e2e::Depth::below);
    const e2e::RunResult r = Run({"--force", "out", "thor"});
    EXPECT_EQ(r.exit_code, 1) << r;
    EXPECT_EQ(r.err, "segacopier: out-2.img: cannot write it: No space left on device\n");
    EXPECT_EQ(e2e::snapshot(dir.path(), e2e::Depth::below), before) << r;
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "out-2.img"));
  }
}

// A file-size limit below one image: the first image fails, and no image
// is called complete.
TEST_F(Disk, WriteFailureOnTheFirstImage) {
  E2E_SKIP_FOR_WINDOWS_TOOLS(
      "RLIMIT_FSIZE: under wine a write past it fails as EINVAL, not as a full disk");
  Put("thor.1", Bytes(kFePiece, 9));
  e2e::RunOptions o = e2e::in_dir(dir.path());
  o.fsize_limit = 1000000;
  const e2e::RunResult r = e2e::run(kSegacopier, {"disk", "out", "thor"}, o);
  EXPECT_EQ(r.exit_code, 1) << r;
  EXPECT_EQ(r.err.find("segacopier: out-1.img: cannot write it"), 0U) << r;
  EXPECT_EQ(r.err.find("complete"), std::string::npos) << r;
}

}  // namespace

namespace sc {
namespace {

// A floppy image named as a SOURCE is the arguments the wrong way round,
// whether the image passes its checks or not: an image never goes inside
// another, and nothing is written.
TEST(DiskOrder, AFloppyImageAsASourceIsAUsageError) {
  e2e::TempDir dir;
  write_all(dir.path(), files_of("fe", "GAME", game(8 * kMbit, 31)));
  ASSERT_EQ(run(dir.path(), {"disk", "floppy", "GAME"}).exit_code, 0);
  const std::string image = read_file(dir / "floppy-1.img");
  e2e::write_file(dir / "cut-1.img", image.substr(0, image.size() - 512));
  for (const std::string source : {"floppy-1.img", "cut-1.img"}) {
    SCOPED_TRACE(source);
    const auto before = snapshot(dir.path());
    const e2e::RunResult r = run(dir.path(), {"disk", "GAME", source});
    EXPECT_EQ(r.exit_code, 2) << r;
    const std::string out = source.substr(0, source.size() - 6);
    EXPECT_EQ(r.err, "segacopier: disk: '" + source +
                         "' is a floppy image, and an image never goes inside another: the "
                         "order is OUT then SOURCE (segacopier disk " +
                         out + " GAME)\n")
        << r;
    EXPECT_TRUE(snapshot(dir.path()) == before) << r;
  }
}

}  // namespace
}  // namespace sc
