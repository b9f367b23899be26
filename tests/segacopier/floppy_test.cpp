// Floppy images as a source of segacopier info and convert, run as a
// program: images written by `segacopier disk` and by mkfs.fat and mcopy
// convert back to the same plain bytes (CRC32 by python3's zlib), several
// images are one sequence of disks, a disk of several games asks for
// --game, and damage is refused with the file and the cluster named and
// nothing written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "fat12_tools.h"
#include "fixtures.h"

namespace sc {
namespace {

// The images `disk` wrote, OUT-1.img, OUT-2.img, ..., in order.
std::vector<std::string> Images(const std::string& dir, const std::string& out) {
  std::vector<std::string> names;
  for (int d = 1; e2e::exists(dir + "/" + out + "-" + std::to_string(d) + ".img"); ++d)
    names.push_back(out + "-" + std::to_string(d) + ".img");
  return names;
}

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ---------------------------------------------------------------------------
// disk, then convert back: the same plain bytes, byte for byte (and so the
// same CRC32), padded by the layout with 0x00, on every format.

struct RoundTrip {
  const char* layout;  // of the set put on the disks: fe or mgd2
  std::size_t size;    // of the plain image
  const char* format;
};

void PrintTo(const RoundTrip& c, std::ostream* os) {
  *os << c.size << " bytes as " << c.layout << " on " << c.format;
}

class FloppyRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(FloppyRoundTrip, SamePlainBytes) {
  const RoundTrip& c = GetParam();
  e2e::TempDir dir;
  const std::string plain = game(c.size, static_cast<unsigned>(c.size % 1000));
  write_all(dir.path(), files_of(c.layout, "GAME", plain));
  const e2e::RunResult d = run(dir.path(), {"disk", "--format", c.format, "out", "GAME"});
  ASSERT_EQ(d.exit_code, 0) << d;
  const std::vector<std::string> images = Images(dir.path(), "out");
  ASSERT_FALSE(images.empty());
  const e2e::RunResult r = run(dir.path(), Join(Join({"convert"}, images), {"back.bin"}));
  ASSERT_EQ(r.exit_code, 0) << r;
  const std::string back = read_file(dir / "back.bin");
  const std::size_t grain = grain_of(c.layout);
  ASSERT_EQ(back.size(), (c.size + grain - 1) / grain * grain);
  // Byte for byte, so the CRC32 too.
  EXPECT_TRUE(back.compare(0, c.size, plain) == 0) << "the plain bytes differ";
  EXPECT_EQ(back.substr(c.size), std::string(back.size() - c.size, '\0'));
}

// 1, 3, 8, 12, 16, 24 and 40 Mbit and 5 Mbit and 3 bytes as FE sets on each
// format; MGD2 files, which a 720k disk cannot hold, on the other two. Under
// the sanitizers, many times slower, the sizes between 12 and 40 Mbit are
// left to the developer build.
std::vector<RoundTrip> RoundTrips() {
  std::vector<RoundTrip> cases;
  for (const char* format : {"720k", "1.44m", "1.66m"}) {
    for (const std::size_t mbit : {1, 3, 8, 12, 16, 24, 40}) {
      if (!all_sizes() && (mbit == 16 || mbit == 24)) continue;
      cases.push_back({"fe", mbit * kMbit, format});
    }
    cases.push_back({"fe", 5 * kMbit + 3, format});
  }
  for (const RoundTrip& c :
       {RoundTrip{"mgd2", 8 * kMbit, "1.44m"}, RoundTrip{"mgd2", 24 * kMbit, "1.44m"},
        RoundTrip{"mgd2", 5 * kMbit + 3, "1.44m"}, RoundTrip{"mgd2", 16 * kMbit, "1.66m"}})
    cases.push_back(c);
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Sizes, FloppyRoundTrip, ::testing::ValuesIn(RoundTrips()));

// ---------------------------------------------------------------------------
// An image that mkfs.fat and mcopy made: pieces in lower case in a
// subdirectory, a plain image under a long name; info lists both games,
// convert takes each by --game in any case.

TEST(Floppy, ReadsAnImageMadeByMtools) {
  fat_tools::require_tools();
  e2e::TempDir dir;
  const std::string thor = game(8 * kMbit, 7);
  const std::string sonic = game(kMbit, 8);
  write_all(dir.path(), files_of("fe", "thor", thor));
  e2e::write_file(dir / "sonic.bin", sonic);
  const std::string img = fat_tools::quoted(dir / "mtools.img");
  std::string script = "mkfs.fat -C " + img + " 1440 >/dev/null && mmd -i " + img + " ::GAMES";
  for (const char* piece : {"thor.1", "thor.2"}) {
    script += " && mcopy -i " + img + " " + fat_tools::quoted(dir / piece) + " ::GAMES/" + piece;
  }
  script += " && mcopy -i " + img + " " + fat_tools::quoted(dir / "sonic.bin") +
            " '::Sonic The Hedgehog.bin'";
  const fat_tools::Ran made = fat_tools::shell(script + " 2>&1");
  ASSERT_EQ(made.status, 0) << made.out;

  const e2e::RunResult info = run(dir.path(), {"info", "mtools.img"});
  EXPECT_EQ(info.exit_code, 0) << info;
  EXPECT_NE(info.out.find("mtools.img: GAMES/thor: FE set, interlaced"), std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("mtools.img: Sonic The Hedgehog.bin: plain image"), std::string::npos)
      << info.out;
  // The long name beside the 8.3 name mtools made for it.
  const fat_tools::Ran mdir = fat_tools::shell("mdir -i " + img + " ::");
  EXPECT_NE(mdir.out.find("SONICT~1 BIN "), std::string::npos) << mdir.out;
  EXPECT_NE(info.out.find("  file:            mtools.img: Sonic The Hedgehog.bin (SONICT~1.BIN), "
                          "131072 bytes\n"),
            std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("  CRC32:           " + python_digests(thor).first + "\n"),
            std::string::npos)
      << info.out;

  const e2e::RunResult all = run(dir.path(), {"convert", "mtools.img", "back.bin"});
  EXPECT_EQ(all.exit_code, 1) << all;
  EXPECT_NE(all.err.find("segacopier: mtools.img: holds 2 games, GAMES/thor, Sonic The "
                         "Hedgehog.bin: choose one with --game NAME\n"),
            std::string::npos)
      << all;
  EXPECT_FALSE(e2e::exists(dir / "back.bin"));

  const e2e::RunResult t =
      run(dir.path(), {"convert", "--game", "games/THOR", "mtools.img", "thor.bin"});
  ASSERT_EQ(t.exit_code, 0) << t;
  EXPECT_TRUE(read_file(dir / "thor.bin") == thor);
  const e2e::RunResult s =
      run(dir.path(), {"convert", "--game", "sonic the hedgehog.bin", "mtools.img", "s.smd"});
  ASSERT_EQ(s.exit_code, 0) << s;
  const e2e::RunResult b = run(dir.path(), {"convert", "s.smd", "s.bin"});
  ASSERT_EQ(b.exit_code, 0) << b;
  EXPECT_TRUE(read_file(dir / "s.bin") == sonic);
}

// ---------------------------------------------------------------------------
// Sequences of disks and the games on them.

class FloppyDisks : public ::testing::Test {
 protected:
  void SetUp() override {
    // THOR.1 and THOR.2 on out-1.img; THOR.3 and SONIC.BIN on out-2.img.
    write_all(dir.path(), files_of("fe", "thor", thor));
    e2e::write_file(dir / "sonic.bin", sonic);
    const e2e::RunResult d = run(dir.path(), {"disk", "out", "thor", "sonic.bin"});
    ASSERT_EQ(d.exit_code, 0) << d;
    ASSERT_EQ(Images(dir.path(), "out"), (std::vector<std::string>{"out-1.img", "out-2.img"}));
  }
  e2e::TempDir dir;
  const std::string thor = game(12 * kMbit, 9);
  const std::string sonic = game(kMbit, 10);
};

TEST_F(FloppyDisks, SeveralGamesListedAndChosen) {
  const e2e::RunResult info = run(dir.path(), {"info", "out-1.img", "out-2.img"});
  EXPECT_EQ(info.exit_code, 0) << info;
  EXPECT_NE(info.out.find("out-1.img, out-2.img: SONIC.BIN: plain image\n"), std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("out-1.img, out-2.img: THOR: FE set"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("  file:            out-2.img: THOR.3, 524800 bytes"), std::string::npos)
      << info.out;

  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"convert", "out-1.img", "out-2.img", "x.bin"},
       1,
       "segacopier: out-1.img, out-2.img: holds 2 games, SONIC.BIN, THOR: choose one with --game "
       "NAME\n"},
      {{"convert", "--game", "zelda", "out-1.img", "out-2.img", "x.bin"},
       1,
       "segacopier: out-1.img, out-2.img: holds no game named zelda; its games: SONIC.BIN, THOR\n"},
      {{"convert", "--game", "thor", "sonic.bin", "x.bin"},
       2,
       "segacopier: convert: --game chooses a game on floppy images\nRun segacopier convert "
       "--help for more information.\n"},
      {{"convert", "sonic.bin", "out-1.img", "x.bin"},
       2,
       "segacopier: convert: several sources are read together only when they are floppy "
       "images, and 'sonic.bin' is not one\nRun segacopier convert --help for more "
       "information.\n"},
      // One disk of the sequence alone: the set is not whole.
      {{"convert", "--game", "thor", "out-2.img", "x.bin"},
       1,
       "segacopier: out-2.img: THOR.1 is missing, but THOR.3 is there\n"},
      {{"convert", "--from", "disk", "sonic.bin", "x.bin"},
       1,
       "segacopier: sonic.bin: is no FAT12 floppy image: has no boot sector signature (0x55 0xAA "
       "at byte 510)\n"},
  };
  for (const auto& c : cases) {
    const e2e::RunResult r = run(dir.path(), c.args);
    EXPECT_EQ(r.exit_code, c.status) << r;
    EXPECT_EQ(r.err, c.err) << r;
    EXPECT_FALSE(e2e::exists(dir / "x.bin"));
  }

  const e2e::RunResult t =
      run(dir.path(), {"convert", "--game", "Thor", "out-1.img", "out-2.img", "t.bin"});
  ASSERT_EQ(t.exit_code, 0) << t;
  EXPECT_TRUE(read_file(dir / "t.bin") == thor);
  const e2e::RunResult s =
      run(dir.path(), {"convert", "--game", "sonic.bin", "out-1.img", "out-2.img", "s.bin"});
  ASSERT_EQ(s.exit_code, 0) << s;
  EXPECT_TRUE(read_file(dir / "s.bin") == sonic);
}

// A source that cannot be read before the disks is reported in its place,
// and the disks after it still are.
TEST_F(FloppyDisks, AnUnreadableSourceBeforeTheDisks) {
  E2E_SKIP_FOR_WEB_TOOLS("named pipes: NODEFS maps only files, directories and links");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  const e2e::RunResult r = run(dir.path(), {"info", "pipe", "out-1.img", "out-2.img"});
  EXPECT_EQ(r.exit_code, 1) << r;
  EXPECT_NE(r.err.find("segacopier: pipe: is a pipe or a socket, not a file: it holds no image"),
            std::string::npos)
      << r;
  EXPECT_NE(r.out.find("out-1.img, out-2.img: THOR: FE set"), std::string::npos) << r.out;
}

// patch and diff take a floppy image that holds one game as that game.
TEST(Floppy, PatchedFromADisk) {
  e2e::TempDir dir;
  const std::string before = game(8 * kMbit, 12);
  std::string after = before;
  after.replace(0x4000, 5, "PATCH");
  write_all(dir.path(), files_of("fe", "thor", before));
  e2e::write_file(dir / "before.bin", before);
  e2e::write_file(dir / "after.bin", after);
  ASSERT_EQ(run(dir.path(), {"disk", "d", "thor"}).exit_code, 0);
  const e2e::RunResult p = run(dir.path(), {"diff", "d-1.img", "after.bin", "-o", "p.bps"});
  ASSERT_EQ(p.exit_code, 0) << p;
  const e2e::RunResult r = run(dir.path(), {"patch", "d-1.img", "-p", "p.bps", "patched.bin"});
  ASSERT_EQ(r.exit_code, 0) << r;
  EXPECT_TRUE(read_file(dir / "patched.bin") == after);
}

// Damage: out-1.img holds THOR.1 in clusters 2 to 1026 and THOR.2 in 1027 to
// 2051 (524,800 bytes, 1025 clusters of 512 each); its FAT 1 starts at byte
// 512, FAT 2 at 5120, the root directory at 9728 (THOR.1's entry first).

void SetFat(std::string& b, std::size_t fat, std::uint32_t cluster, std::uint32_t value) {
  const std::size_t at = fat + cluster * 3 / 2;
  auto byte = [&b](std::size_t i) { return static_cast<unsigned char>(b[i]); };
  if (cluster % 2 == 0) {
    b[at] = static_cast<char>(value & 0xFF);
    b[at + 1] = static_cast<char>((byte(at + 1) & 0xF0) | (value >> 8));
  } else {
    b[at] = static_cast<char>((byte(at) & 0x0F) | ((value & 0x0F) << 4));
    b[at + 1] = static_cast<char>(value >> 4);
  }
}

TEST_F(FloppyDisks, DamageIsNamedAndNothingWritten) {
  const std::string good = read_file(dir / "out-1.img");
  const struct {
    const char* what;
    void (*harm)(std::string&);
    std::string err;
  } cases[] = {
      {"a loop",
       [](std::string& b) {
         SetFat(b, 512, 10, 5);
         SetFat(b, 5120, 10, 5);
       },
       "segacopier: out-1.img: THOR.1: its chain loops: after cluster 10 it comes back to cluster "
       "5; nothing is read from it\n"},
      {"a chain off the disk",
       [](std::string& b) {
         SetFat(b, 512, 1500, 0xF00);
         SetFat(b, 5120, 1500, 0xF00);
       },
       "segacopier: out-1.img: THOR.2: its chain leaves the disk: cluster 1500 leads to 3840, "
       "outside the data area (clusters 2 to 2848); nothing is read from it\n"},
      {"a cluster used twice",
       [](std::string& b) {
         // THOR.2's entry (the second) starts in THOR.1's cluster 500.
         b[9728 + 32 + 26] = static_cast<char>(500 & 0xFF);
         b[9728 + 32 + 27] = static_cast<char>(500 >> 8);
       },
       "segacopier: out-1.img: THOR.1: cluster 500 of its chain is also in the chain of THOR.2; "
       "nothing is read from it\n"},
      // THOR.1's size 524800 (00 02 08 00) made 528384 (00 10 08 00): 1032 clusters.
      {"a size its chain does not hold", [](std::string& b) { b[9728 + 28 + 1] = 0x10; },
       "segacopier: out-1.img: THOR.1: its entry says 528384 bytes, 1032 clusters, but its chain "
       "from cluster 2 holds 1025; nothing is read from it\n"},
      {"FATs that differ", [](std::string& b) { SetFat(b, 5120, 1500, 0xFFF); },
       "segacopier: out-1.img: FAT 2 differs from FAT 1 at 1 cluster, the first cluster 1500, in "
       "the chain of THOR.2: which copy is right cannot be told; nothing is read from it\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bad = good;
    c.harm(bad);
    e2e::write_file(dir / "out-1.img", bad);
    const e2e::RunResult r =
        run(dir.path(), {"convert", "--game", "thor", "out-1.img", "out-2.img", "x.bin"});
    EXPECT_EQ(r.exit_code, 1) << r;
    EXPECT_EQ(r.err, c.err) << r;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(e2e::exists(dir / "x.bin"));
    // info names the damage and fails for the game it touches.
    const e2e::RunResult i = run(dir.path(), {"info", "out-1.img", "out-2.img"});
    EXPECT_EQ(i.exit_code, 1) << i;
    EXPECT_NE(i.out.find("  finding:         out-1.img: "), std::string::npos) << i.out;
  }
}

}  // namespace
}  // namespace sc

namespace sc {
namespace {

// info DIR: floppy images found in a folder are one sequence of disks only
// where their names say so; the files on a disk that belong to no game are
// listed with the game.
TEST(FloppyFolder, ASequenceByItsNamesAndTheOtherFilesListed) {
  e2e::TempDir dir;
  const std::string two = game(16 * kMbit, 61);  // four pieces: two disks
  const std::string one = game(8 * kMbit, 62);   // two pieces: one disk
  const std::string other = game(8 * kMbit, 63);
  write_all(dir.path(), files_of("fe", "TWO", two));
  write_all(dir.path(), files_of("fe", "ONE", one));
  write_all(dir.path(), files_of("fe", "OTH", other));
  e2e::write_file(dir / "README.TXT", "read me\n");
  ASSERT_EQ(run(dir.path(), {"disk", "a", "TWO"}).exit_code, 0);
  ASSERT_EQ(run(dir.path(), {"disk", "x", "ONE", "README.TXT"}).exit_code, 0);
  ASSERT_EQ(run(dir.path(), {"disk", "y", "OTH"}).exit_code, 0);
  ASSERT_EQ(::mkdir((dir / "lib").c_str(), 0777), 0);
  // x-1.img and y-1.img renamed y-2.img: next to each other in name order,
  // but no sequence by their names.
  for (const auto& [from, to] :
       std::vector<std::pair<std::string, std::string>>{{"a-1.img", "lib/a-1.img"},
                                                        {"a-2.img", "lib/a-2.img"},
                                                        {"x-1.img", "lib/x-1.img"},
                                                        {"y-1.img", "lib/y-2.img"}}) {
    ASSERT_EQ(std::rename((dir / from).c_str(), (dir / to).c_str()), 0) << from;
  }
  const e2e::RunResult r = run(dir.path(), {"info", "--json", "lib"});
  EXPECT_EQ(r.exit_code, 0) << r;
  const auto digest = [](const std::string& plain) { return python_digests(plain).first; };
  EXPECT_NE(r.out.find("\"source\": \"lib/a-1.img, lib/a-2.img: TWO\""), std::string::npos) << r;
  EXPECT_NE(r.out.find("\"source\": \"lib/x-1.img: ONE\""), std::string::npos) << r;
  EXPECT_NE(r.out.find("\"source\": \"lib/y-2.img: OTH\""), std::string::npos) << r;
  for (const std::string& plain : {two, one, other}) {
    EXPECT_NE(r.out.find("\"crc32\": \"" + digest(plain) + "\""), std::string::npos) << r;
  }
  EXPECT_NE(r.out.find("lib/x-1.img: README.TXT (8 bytes): on the disk too, part of no game"),
            std::string::npos)
      << r;
}

}  // namespace
}  // namespace sc
