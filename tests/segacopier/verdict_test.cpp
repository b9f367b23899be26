// What segacopier does with a source that is not a whole game: a set short
// of its last pieces or files, floppy images without the last disk, pieces
// left from another set, a later member named in place of the first, a
// floppy image that fails its checks and a file of another kind are
// refused alike by convert, patch, diff, disk and info, with one message,
// exit status 1 and nothing written; and what leaves the game whole is a
// warning, with the game written.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fat12_tools.h"
#include "fixtures.h"

namespace sc {
namespace {

// An IPS patch of one record: "AB" at 0x200.
const std::string kPatch = std::string("PATCH\x00\x02\x00\x00\x02", 10) + "AB" + "EOF";

// What info prints before each finding.
const std::string kFinding = "  finding:         ";

Files without(Files files, const std::string& name) {
  for (auto it = files.begin(); it != files.end(); ++it) {
    if (it->first == name) {
      files.erase(it);
      return files;
    }
  }
  ADD_FAILURE() << name << " is not among the files";
  return files;
}

// The folder of a case: its files, a whole game good.bin to diff against
// and the patch fix.ips.
void fill(const e2e::TempDir& dir, const Files& files) {
  write_all(dir.path(), files);
  e2e::write_file(dir / "good.bin", game(4 * kMbit, 77));
  e2e::write_file(dir / "fix.ips", kPatch);
}

std::vector<std::string> cat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// segacopier `args` in `dir` exits 1 with exactly `message` on stderr, and
// writes nothing.
void expect_refused(const e2e::TempDir& dir, const std::vector<std::string>& args,
                    const std::string& message) {
  std::string line;
  for (const std::string& a : args) line += " " + a;
  SCOPED_TRACE("segacopier" + line);
  const auto before = snapshot(dir.path());
  const e2e::RunResult r = run(dir.path(), args);
  EXPECT_EQ(r.exit_code, 1) << r;
  EXPECT_EQ(r.err, "segacopier: " + message + "\n");
  EXPECT_TRUE(snapshot(dir.path()) == before) << "a file was written";
}

// A source that every command refuses with `message`; info lists `finding`
// (none: info is not asked). `disk` says whether disk reads it as a game
// (it holds any single file as it is).
struct Refusal {
  std::vector<std::string> sources;
  std::string message;
  std::string finding;
  bool disk = false;
};

void expect_refused_everywhere(const e2e::TempDir& dir, const Refusal& c) {
  expect_refused(dir, cat(cat({"convert"}, c.sources), {"out.bin"}), c.message);
  expect_refused(dir, cat(cat({"convert", "--to", "fe"}, c.sources), {"OUT"}), c.message);
  if (c.sources.size() == 1) {
    const std::string& s = c.sources[0];
    expect_refused(dir, {"patch", s, "-p", "fix.ips", "out.bin"}, c.message);
    expect_refused(dir, {"diff", s, "good.bin", "-o", "p.ips"}, c.message);
    expect_refused(dir, {"diff", "good.bin", s, "-o", "p.bps"}, c.message);
  }
  if (c.disk) expect_refused(dir, cat({"disk", "D"}, c.sources), c.message);
  if (c.finding.empty()) return;
  const auto before = snapshot(dir.path());
  const e2e::RunResult info = run(dir.path(), cat({"info"}, c.sources));
  EXPECT_EQ(info.exit_code, 1) << info;
  EXPECT_EQ(info.err, "segacopier: " + c.message + "\n");
  EXPECT_NE(info.out.find(kFinding + c.finding + "\n"), std::string::npos) << info.out;
  const e2e::RunResult json = run(dir.path(), cat({"info", "--json"}, c.sources));
  EXPECT_EQ(json.exit_code, 1) << json;
  EXPECT_NE(json.out.find("\"error\": \"" + c.message + "\"\n"), std::string::npos) << json.out;
  EXPECT_TRUE(snapshot(dir.path()) == before) << "info wrote a file";
}

// segacopier `args` exits 0, writes `out` holding `bytes`, and prints
// exactly `err`.
void expect_written(const e2e::TempDir& dir, const std::vector<std::string>& args,
                    const std::string& out, const std::string& bytes, const std::string& err) {
  std::string line;
  for (const std::string& a : args) line += " " + a;
  SCOPED_TRACE("segacopier" + line);
  const e2e::RunResult r = run(dir.path(), args);
  EXPECT_EQ(r.exit_code, 0) << r;
  EXPECT_EQ(r.err, err);
  EXPECT_TRUE(read_file(dir / out) == bytes) << out << " is not the expected bytes";
  std::remove((dir / out).c_str());
}

const std::string kIncomplete = "; --incomplete writes what there is";

TEST(Verdict, AnFeSetWithoutItsLastPiece) {
  const std::string g = game(24 * kMbit, 101);
  e2e::TempDir dir;
  fill(dir, without(files_of("fe", "thor", g), "thor.6"));
  const std::string missing =
      "thor.6 is missing: the header's ROM end says 24 Mbit, the pieces hold 20";
  expect_refused_everywhere(dir, {{"thor"}, "thor: " + missing + kIncomplete, missing, true});
  expect_refused_everywhere(dir, {{"thor.1"}, "thor.1: " + missing + kIncomplete, missing, true});
  // --incomplete writes the 20 Mbit there are.
  const std::string written =
      "segacopier: warning: thor: " + missing + "; --incomplete: what there is is written\n";
  expect_written(dir, {"convert", "--incomplete", "thor", "out.bin"}, "out.bin",
                 g.substr(0, 20 * kMbit), written);
  expect_written(
      dir, {"patch", "--incomplete", "thor", "-p", "fix.ips", "out.bin"}, "out.bin",
      g.substr(0, 0x200) + "AB" + g.substr(0x202, 20 * kMbit - 0x202),
      "segacopier: warning: thor: " + missing + "; --incomplete: what there is is written\n");
  const e2e::RunResult disk = run(dir.path(), {"disk", "--incomplete", "D", "thor"});
  EXPECT_EQ(disk.exit_code, 0) << disk;
  EXPECT_EQ(disk.err, "segacopier: warning: thor: " + missing +
                          "; --incomplete: what there is goes on the disks\n");
  EXPECT_TRUE(e2e::exists(dir / "D-3.img")) << "five pieces of 524800 bytes, two to a disk";
  EXPECT_FALSE(e2e::exists(dir / "D-4.img"));
}

TEST(Verdict, AnMgd2SetWithoutItsLastFile) {
  e2e::TempDir dir;
  const std::string g24 = game(24 * kMbit, 102);
  const std::string g32 = game(32 * kMbit, 103);
  Files files = without(files_of("mgd2", "MDZ", g24), "MDZC.038");
  const Files alone = without(files_of("mgd2", "MDY", game(16 * kMbit, 104)), "MDYB.018");
  const Files thirty_two = without(files_of("mgd2", "MDX", g32), "MDXD.038");
  files.insert(files.end(), alone.begin(), alone.end());
  files.insert(files.end(), thirty_two.begin(), thirty_two.end());
  fill(dir, files);
  const std::string by_ext =
      "MDZC.038 is missing: the extension .038 says 24 Mbit or more, the files hold 16";
  const std::string one = "MDYB.018 is missing: the extension .018 says 16 Mbit, the file holds 8";
  const std::string by_end =
      "MDXD.038 is missing: the header's ROM end says 32 Mbit, the files hold 24";
  const Refusal cases[] = {
      {{"MDZA.038"}, "MDZA.038: " + by_ext + kIncomplete, by_ext, true},
      {{"MDZ"}, "MDZ: " + by_ext + kIncomplete, by_ext, true},
      {{"MDYA.018"}, "MDYA.018: " + one + kIncomplete, one, true},
      {{"MDXA.038"}, "MDXA.038: " + by_end + kIncomplete, by_end, true},
  };
  for (const Refusal& c : cases) expect_refused_everywhere(dir, c);
  expect_written(
      dir, {"convert", "--incomplete", "MDXA.038", "out.bin"}, "out.bin", g32.substr(0, 3 * kUnit),
      "segacopier: warning: MDXA.038: " + by_end + "; --incomplete: what there is is written\n");
}

// MGD2 files of several units each are whole: the count of files the
// extension names is a count of units.
TEST(Verdict, AnMgd2SetWhoseLastFileHoldsSeveralUnits) {
  const std::string g24 = game(24 * kMbit, 121);
  const std::string g16 = game(16 * kMbit, 122);
  const Files units24 = files_of("mgd2", "MDR", g24);
  const Files units16 = files_of("mgd2", "MDQ", g16);
  e2e::TempDir dir;
  fill(dir, {{"MDRA.038", units24[0].second},
             {"MDRB.038", units24[1].second + units24[2].second},
             {"MDQA.018", units16[0].second + units16[1].second}});
  expect_written(dir, {"convert", "MDRA.038", "out.bin"}, "out.bin", g24, "");
  expect_written(dir, {"convert", "MDQA.018", "out.bin"}, "out.bin", g16, "");
  const e2e::RunResult info = run(dir.path(), {"info", "MDRA.038"});
  EXPECT_EQ(info.exit_code, 0) << info;
}

TEST(Verdict, FloppyImagesWithoutTheLastDisk) {
  const std::string g = game(24 * kMbit, 105);
  e2e::TempDir dir;
  fill(dir, files_of("fe", "thor", g));
  const e2e::RunResult made = run(dir.path(), {"disk", "D", "thor"});
  ASSERT_EQ(made.exit_code, 0) << made;
  ASSERT_TRUE(e2e::exists(dir / "D-3.img"));
  ASSERT_FALSE(e2e::exists(dir / "D-4.img"));
  for (const std::string piece : {"thor.1", "thor.2", "thor.3", "thor.4", "thor.5", "thor.6"}) {
    ASSERT_EQ(std::remove((dir / piece).c_str()), 0) << piece;
  }
  const std::string disk = "; the game goes on on another disk: name all its images";
  const std::string three =
      "THOR.3 is missing: the header's ROM end says 24 Mbit, the pieces hold 8";
  const std::string five =
      "THOR.5 is missing: the header's ROM end says 24 Mbit, the pieces hold 16";
  expect_refused_everywhere(dir, {{"D-1.img"}, "D-1.img: THOR: " + three + disk, three});
  expect_refused_everywhere(
      dir, {{"D-1.img", "D-2.img"}, "D-1.img, D-2.img: THOR: " + five + disk, five});
  // All three give the whole game.
  expect_written(dir, {"convert", "D-1.img", "D-2.img", "D-3.img", "out.bin"}, "out.bin", g, "");
  const e2e::RunResult info = run(dir.path(), {"info", "D-1.img", "D-2.img", "D-3.img"});
  EXPECT_EQ(info.exit_code, 0) << info;
  EXPECT_EQ(info.out.find("is missing"), std::string::npos) << info.out;
}

// A 24 Mbit set GAME.1 ... GAME.6 whose first two pieces are an 8 Mbit
// set's: GAME.2 says it is the last.
Files stale_set() {
  Files files = files_of("fe", "GAME", game(24 * kMbit, 106));
  const Files small = files_of("fe", "GAME", game(8 * kMbit, 107));
  files[0] = small[0];
  files[1] = small[1];
  return files;
}

TEST(Verdict, PiecesLeftFromAnotherSet) {
  e2e::TempDir dir;
  fill(dir, stale_set());
  const std::string stale =
      "GAME.3 \xE2\x80\xA6 GAME.6 follow GAME.2, which says it is the last: left from another "
      "set? remove them";
  expect_refused_everywhere(dir, {{"GAME"}, "GAME: " + stale, stale, true});
  expect_refused_everywhere(dir, {{"GAME.1"}, "GAME.1: " + stale, stale, true});
  // Not a set short of its pieces: --incomplete changes nothing.
  expect_refused(dir, {"convert", "--incomplete", "GAME", "out.bin"}, "GAME: " + stale);
  expect_refused(dir, {"disk", "--incomplete", "D", "GAME"}, "GAME: " + stale);
}

TEST(Verdict, OnePieceLeftFromAnotherSet) {
  // A 12 Mbit set behind which stands a fourth piece that says more follow.
  e2e::TempDir dir;
  Files files = files_of("fe", "GAME", game(12 * kMbit, 108));
  files.push_back(files_of("fe", "GAME", game(24 * kMbit, 109))[3]);
  files.back().first = "GAME.4";
  fill(dir, files);
  const std::string stale =
      "GAME.4 follows GAME.3, which says it is the last: left from another set? remove it";
  expect_refused_everywhere(dir, {{"GAME"}, "GAME: " + stale, stale, true});
}

// The FE set of a 24 Mbit game as tildra writes it from MGD2 files whose
// last holds several units: every piece from that file says it is the
// last.
TEST(Verdict, TrailingPiecesThatAllSayLastAreWhole) {
  const std::string g = game(24 * kMbit, 110);
  Files files = files_of("fe", "GAME", g);
  for (std::size_t i = 2; i < files.size(); ++i) files[i].second[2] = '\0';
  for (std::size_t i = 0; i < 2; ++i) ASSERT_EQ(files[i].second[2], '\x40');
  e2e::TempDir dir;
  fill(dir, files);
  expect_written(dir, {"convert", "GAME", "out.bin"}, "out.bin", g, "");
  expect_written(dir, {"patch", "GAME", "-p", "fix.ips", "out.bin"}, "out.bin",
                 g.substr(0, 0x200) + "AB" + g.substr(0x202), "");
  const e2e::RunResult info = run(dir.path(), {"info", "GAME"});
  EXPECT_EQ(info.exit_code, 0) << info;
  const e2e::RunResult disk = run(dir.path(), {"disk", "D", "GAME"});
  EXPECT_EQ(disk.exit_code, 0) << disk;
  EXPECT_EQ(disk.err, "");
}

TEST(Verdict, ALaterMemberOfASet) {
  e2e::TempDir dir;
  Files files = files_of("mgd2", "MD", game(16 * kMbit, 111));
  const Files fe = files_of("fe", "GAME", game(12 * kMbit, 112));
  files.insert(files.end(), fe.begin(), fe.end());
  fill(dir, files);
  const std::string mgd2 =
      "MDB.018: is not the first file of its set: name the set by its first file, MDA.018";
  const std::string piece =
      "GAME.2: is not the first piece of its set: name the set by its first piece, GAME.1";
  expect_refused_everywhere(dir, {{"MDB.018"}, mgd2, mgd2, true});
  expect_refused_everywhere(dir, {{"GAME.2"}, piece, piece, true});
  expect_refused(dir, {"convert", "--from", "fe", "GAME.2", "out.bin"}, piece);
  expect_refused(dir, {"convert", "--from", "mgd2", "MDB.018", "out.bin"}, mgd2);
}

TEST(Verdict, AFloppyImageThatFailsItsChecks) {
  e2e::TempDir dir;
  fill(dir, files_of("fe", "thor", game(4 * kMbit, 113)));
  const e2e::RunResult made = run(dir.path(), {"disk", "D", "thor"});
  ASSERT_EQ(made.exit_code, 0) << made;
  std::string image = read_file(dir / "D-1.img");
  ASSERT_EQ(image.size(), 1474560U);
  // One sector short.
  e2e::write_file(dir / "short.img", image.substr(0, image.size() - 512));
  // 256 bytes per sector in the boot sector (bytes 11-12, little-endian).
  image[11] = '\x00';
  image[12] = '\x01';
  e2e::write_file(dir / "sector.img", image);
  ASSERT_EQ(std::remove((dir / "D-1.img").c_str()), 0);
  const std::string floppy = "looks like a floppy image, but is no FAT12 floppy image: ";
  const std::string cut =
      floppy +
      "the boot sector says 2880 sectors of 512 bytes, 1474560 bytes, but the image is 1474048 "
      "bytes";
  const std::string sector =
      floppy +
      "the boot sector is not one of a FAT12 disk: bytes per sector is 256 (512 to 4096, a "
      "power of 2)";
  // info's finding names the file, as a sentence.
  expect_refused_everywhere(dir, {{"short.img"}, "short.img: " + cut, "short.img " + cut});
  expect_refused_everywhere(dir, {{"sector.img"}, "sector.img: " + sector, "sector.img " + sector});
}

TEST(Verdict, FilesThatAreNoGame) {
  e2e::TempDir dir;
  const std::string g = game(4 * kMbit, 114);
  fill(dir, {{"game.bin", g},
             {"notes.txt",
              "Thunder Force IV\r\nfor the copier, \xE2\x80\x9C"
              "as is\xE2\x80\x9D\n"}});
  python(dir.path(),
         "import struct, zipfile, zlib\n"
         "with zipfile.ZipFile('game.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
         "    z.write('game.bin')\n"
         "def chunk(t, d):\n"
         "    return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))\n"
         "open('shot.png', 'wb').write(b'\\x89PNG\\r\\n\\x1a\\n'"
         " + chunk(b'IHDR', struct.pack('>IIBBBBB', 1, 1, 8, 0, 0, 0, 0))"
         " + chunk(b'IDAT', zlib.compress(b'\\x00\\x00')) + chunk(b'IEND', b''))\n");
  ASSERT_TRUE(e2e::exists(dir / "game.zip"));
  ASSERT_TRUE(e2e::exists(dir / "shot.png"));
  ASSERT_EQ(std::remove((dir / "game.bin").c_str()), 0);
  struct Other {
    std::string name;
    std::string kind;
  };
  const Other others[] = {{"game.zip", "a zip archive"},
                          {"fix.ips", "an IPS patch"},
                          {"notes.txt", "a text file"},
                          {"shot.png", "a PNG picture"}};
  for (const Other& o : others) {
    const std::string text =
        "is " + o.kind + ", not a game" + (o.name == "fix.ips" ? ": give it with -p" : "");
    // info tells a patch as a patch.
    expect_refused_everywhere(
        dir, {{o.name}, o.name + ": " + text, o.name == "fix.ips" ? "" : o.name + " " + text});
    // --from bin reads the bytes all the same, with a warning.
    const std::string bytes = read_file(dir / o.name);
    expect_written(dir, {"convert", "--from", "bin", o.name, "out.bin"}, "out.bin", bytes,
                   "segacopier: warning: " + o.name + ": " + text +
                       "; read as a plain image, as --from says\n");
  }
}

// A file of another kind under the name of an MGD2 file or an FE piece
// is that kind of file, whatever its name claims.
TEST(Verdict, FilesThatAreNoGameUnderTheNameOfASet) {
  e2e::TempDir dir;
  fill(dir, {{"game.bin", game(4 * kMbit, 123)}});
  python(dir.path(),
         "import shutil, zipfile\n"
         "with zipfile.ZipFile('ZA.018', 'w', zipfile.ZIP_DEFLATED) as z:\n"
         "    z.write('game.bin')\n"
         "shutil.copy('ZA.018', 'Y.1')\n"
         "shutil.copy('ZA.018', 'XA.008')\n");
  ASSERT_EQ(std::remove((dir / "game.bin").c_str()), 0);
  for (const std::string name : {"Y.1", "XA.008", "ZA.018"}) {
    const std::string text = "is a zip archive, not a game";
    expect_refused_everywhere(dir, {{name}, name + ": " + text, name + " " + text});
  }
}

TEST(Verdict, EveryPieceNamedNamesTheSetOnce) {
  // A shell's TW.* names every piece.
  const std::string g = game(12 * kMbit, 115);
  const Files files = files_of("fe", "TW", g);
  e2e::TempDir dir;
  write_all(dir.path(), files);
  const std::vector<std::string> pieces = {"TW.1", "TW.2", "TW.3"};
  expect_written(dir, cat(cat({"convert"}, pieces), {"out.bin"}), "out.bin", g, "");
  const e2e::RunResult info = run(dir.path(), cat({"info"}, pieces));
  EXPECT_EQ(info.exit_code, 0) << info;
  EXPECT_EQ(info.out.rfind("TW.1: FE set", 0), 0U) << info.out;
  EXPECT_EQ(info.out.find("\nTW."), std::string::npos) << "a second report:\n" << info.out;
  const e2e::RunResult disk = run(dir.path(), cat({"disk", "OUT"}, pieces));
  EXPECT_EQ(disk.exit_code, 0) << disk;
  EXPECT_FALSE(e2e::exists(dir / "OUT-3.img"));
  fat_tools::require_tools();
  fat_tools::expect_image(dir / "OUT-1.img", "", {files[0], files[1]});
  fat_tools::expect_image(dir / "OUT-2.img", "", {files[2]});
}

TEST(Verdict, AFloppyImageAsTheSourceOfDisk) {
  e2e::TempDir dir;
  write_all(dir.path(), files_of("fe", "thor", game(4 * kMbit, 116)));
  const e2e::RunResult made = run(dir.path(), {"disk", "floppy", "thor"});
  ASSERT_EQ(made.exit_code, 0) << made;
  const auto before = snapshot(dir.path());
  const e2e::RunResult r = run(dir.path(), {"disk", "GAME", "floppy-1.img"});
  EXPECT_EQ(r.exit_code, 2) << r;
  EXPECT_EQ(r.err.rfind("segacopier: disk: 'floppy-1.img' is a floppy image, and an image never "
                        "goes inside another: the order is OUT then SOURCE (segacopier disk "
                        "floppy GAME)\n",
                        0),
            0U)
      << r.err;
  EXPECT_TRUE(snapshot(dir.path()) == before) << "a file was written";
}

// Sources that are whole games with something odd about them: each is
// written, with exactly one warning. The bytes decide over a set's name (a
// plain image named x.1, an .smd file named xA.018); a game without SEGA is
// read as its name or size says; every piece of a whole set says more
// follow; a ROM end lies past a single file.
TEST(Verdict, WholeGamesWrittenWithAWarning) {
  const std::string plain = game(12 * kMbit, 117);
  const std::string smd = game(8 * kMbit, 118);
  const std::string nosega = game(4 * kMbit, 119, false);
  const std::string cut = game(4 * kMbit, 120).substr(0, 3 * kMbit);
  const std::string fe = game(12 * kMbit, 124);
  Files pieces = files_of("fe", "AL", fe);
  ASSERT_EQ(pieces.back().second[2], '\0');
  pieces.back().second[2] = '\x40';
  e2e::TempDir dir;
  write_all(dir.path(), pieces);
  write_all(dir.path(), {{"x.1", plain},
                         {"xA.018", header(smd.size(), true) + split(smd, kBlock)},
                         {"nosega", nosega},
                         {"nosega.bin", nosega},
                         {"cut.bin", cut}});
  struct Case {
    std::string source;
    const std::string& game;
    std::string warning;
  };
  const Case cases[] = {
      {"x.1", plain,
       "SEGA stands at 0x100 of the stored bytes: read as a plain image, though the name is "
       "that of an FE piece; give --from fe to read it as one"},
      {"xA.018", smd,
       "EA stands at 0x280 and SG at 0x2280 of the stored bytes: read as an .smd file, though "
       "the name is that of an MGD2 image file; give --from mgd2 to read it as one"},
      {"nosega", nosega, "no SEGA found: the layout was told from the size alone"},
      {"nosega.bin", nosega, "no SEGA found: the layout was told from the name alone"},
      {"AL", fe,
       "every piece says more pieces follow (header byte 2 is 0x40), but the game header's ROM "
       "end lies within them: taken as the whole game"},
      // The ROM end, 4 Mbit - 1, past the 3 Mbit there are.
      {"cut.bin", cut,
       "the ROM end in the game header, 0x0007ffff, lies past the end of the image (393216 "
       "bytes): the image may be cut short"},
  };
  for (const Case& c : cases) {
    expect_written(dir, {"convert", c.source, "out.bin"}, "out.bin", c.game,
                   "segacopier: warning: " + c.source + ": " + c.warning + "\n");
  }
}

}  // namespace
}  // namespace sc
