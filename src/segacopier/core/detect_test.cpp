/*
 * Checks how a name typed by the user, a directory listing and the first bytes of a file are
 * turned into a copier layout. The tests climb in steps: splitting single names, gathering a set's
 * members from a listing, deciding between a file and a set, then reading the layout from where
 * the game header stands. Names, sizes, listings and bytes are all given as literals, so no test
 * here opens a file. Most checks run over a table whose rows carry a label or the tried name into
 * the failure message. The tests share no state and can run in any order.
 */
#include "segacopier/core/detect.h"

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace segacopier {
namespace {

TEST(Names, PieceAndMgd2NamesAndExtensions) {
  struct Piece {
    const char* name;
    const char* prefix;
    long long number;
  };
  // A name with nothing before its dot is a piece too: varnok x floppy/
  // writes floppy/.1.
  for (const Piece& c : {Piece{"games/thor.12", "games/thor", 12}, Piece{"pcs/.1", "pcs/", 1},
                         Piece{".1", "", 1}, Piece{"a.b.3", "a.b", 3}}) {
    // The split is at the last dot: "a.b.3" gives prefix "a.b" and number 3. The folder stays in
    // the prefix, slash included, so prefix, dot and number put the name together again.
    const auto p = parse_piece_name(c.name);
    ASSERT_TRUE(p) << c.name;
    EXPECT_EQ(p->prefix, c.prefix) << c.name;
    EXPECT_EQ(p->number, c.number) << c.name;
  }
  // One way to fail each: no dot, no digits, a leading zero, a letter after the digits, a dot that
  // belongs to the folder, a bare folder, a lone dot. Refusing "thor.01" leaves a single spelling
  // for piece 1.
  for (const char* not_a_piece : {"thor", "thor.", "thor.01", "thor.1a", "a.1/b", "dir/", "."}) {
    EXPECT_FALSE(parse_piece_name(not_a_piece)) << not_a_piece;
  }
  struct Mgd2 {
    const char* name;
    const char* prefix;
    char letter;
    const char* ext;
  };
  // The letter is the last character before the dot and what precedes it is the prefix, which may
  // be empty or only a folder. Its case is kept: "b.008" gives 'b', not 'B'.
  for (const Mgd2& c : {Mgd2{"b/MD24017A.038", "b/MD24017", 'A', "038"},
                        Mgd2{"dir/A.038", "dir/", 'A', "038"}, Mgd2{"b.008", "", 'b', "008"}}) {
    const auto m = parse_mgd2_name(c.name);
    ASSERT_TRUE(m) << c.name;
    EXPECT_EQ(m->prefix, c.prefix) << c.name;
    EXPECT_EQ(m->letter, c.letter) << c.name;
    EXPECT_EQ(m->ext, c.ext) << c.name;
  }
  // Refused in turn: an extension outside the accepted ones, a digit in the letter's place, no
  // dot, an extension of two digits, and no letter at all, with and without a folder.
  for (const char* not_mgd2 : {"MDA.028", "MD1.008", "MDA008", "MDA.08", ".008", "d/.008"}) {
    EXPECT_FALSE(parse_mgd2_name(not_mgd2)) << not_mgd2;
  }
  EXPECT_EQ(layout_of_extension("x/Sonic.BIN"), Layout::bin);
  EXPECT_EQ(layout_of_extension("sonic.md"), Layout::bin);
  EXPECT_EQ(layout_of_extension("sonic.gen"), Layout::bin);
  EXPECT_EQ(layout_of_extension("sonic.smd"), Layout::smd);
  EXPECT_FALSE(layout_of_extension("sonic"));
  // The dot sits in the folder's name; the file itself is "x" and has no extension.
  EXPECT_FALSE(layout_of_extension("sonic.md/x"));
#ifdef _WIN32
  EXPECT_EQ(base_name("a/b\\c.bin"), "c.bin");
  // A drive prefix counts as a folder even with no slash after it.
  EXPECT_EQ(folder_of("c:thor"), "c:");
#else
  // A backslash is part of a name on POSIX systems.
  EXPECT_EQ(base_name("a/b\\c.bin"), "b\\c.bin");
  EXPECT_EQ(folder_of("a/b\\c.bin"), "a/");
#endif
  EXPECT_EQ(folder_of("thor"), "");
  // The separator is kept, so folder_of(path) + base_name(path) gives the path back; here the
  // whole text is folder.
  EXPECT_EQ(folder_of("dir/"), "dir/");
}

TEST(Sets, MembersFromAListing) {
  struct Case {
    const char* what;
    bool mgd2;
    const char* prefix;
    const char* ext;  // MGD2: the extension asked for ("" any)
    std::vector<std::string> listing;
    std::vector<std::string> names;  // the members, when whole
    const char* problem;             // a part of the problem, when not
  };
  // Listings hold bare names, while the expected members carry the folder of the prefix and keep
  // the listing's spelling. Case is ignored in matching but matters in messages: for "d/thor" with
  // THOR.1, THOR.2 and THOR.5 the gap is reported as d/THOR.3. The extension asked for can settle
  // a clash: MDA.008 and MDA.018 together are a problem for "MD", but asking for "018" leaves one
  // whole set.
  const Case cases[] = {
      {"FE, any case",
       false,
       "thor",
       "",
       {"thor.1", "Thor.2", "THOR.3", "other.1", "thor.01"},
       {"thor.1", "Thor.2", "THOR.3"},
       ""},
      {"FE in a folder, nothing before the dot",
       false,
       "pcs/",
       "",
       {".1", ".2", "x.3"},
       {"pcs/.1", "pcs/.2"},
       ""},
      {"FE with a gap",
       false,
       "thor",
       "",
       {"thor.1", "thor.2", "thor.4"},
       {},
       "thor.3 is missing, but thor.4 is there"},
      {"FE gap named in the set's own case",
       false,
       "d/thor",
       "",
       {"THOR.1", "THOR.2", "THOR.5"},
       {},
       "d/THOR.3 is missing, but d/THOR.5 is there"},
      {"FE without its first piece",
       false,
       "thor",
       "",
       {"thor.2"},
       {},
       "thor.1 is missing, but thor.2 is there"},
      {"FE, two names for one piece",
       false,
       "thor",
       "",
       {"thor.1", "THOR.1", "thor.2"},
       {},
       "THOR.1 and thor.1 differ only in case"},
      {"MGD2 by a prefix typed in lower case",
       true,
       "md24017",
       "",
       {"MD24017A.018", "MD24017B.018"},
       {"MD24017A.018", "MD24017B.018"},
       ""},
      {"MGD2, the first spelt in another case",
       true,
       "MD",
       "018",
       {"mdA.018", "MDB.018"},
       {"mdA.018", "MDB.018"},
       ""},
      {"MGD2 in a folder, nothing before the letter",
       true,
       "dir/",
       "",
       {"A.038", "b.038", "C.038"},
       {"dir/A.038", "dir/b.038", "dir/C.038"},
       ""},
      {"MGD2 of two extensions",
       true,
       "MX",
       "",
       {"MXA.018", "MXB.038"},
       {},
       "MXB.038 does not belong to the set MXA.018: its extension is .038, not .018"},
      {"MGD2 with a gap",
       true,
       "MD",
       "018",
       {"MDA.018", "MDC.018"},
       {},
       "MDB.018 is missing, but MDC.018 is there"},
      {"MGD2, two names for one file",
       true,
       "md",
       "",
       {"mdA.018", "MDA.018"},
       {},
       "MDA.018 and mdA.018 differ only in case"},
      {"MGD2, two first files by the prefix",
       true,
       "MD",
       "",
       {"MDA.008", "MDA.018", "MDB.018"},
       {},
       "MDA.008 and MDA.018 both start a set of the prefix MD"},
      {"MGD2, the older set of another extension left aside",
       true,
       "MD",
       "018",
       {"MDA.008", "MDA.018", "MDB.018"},
       {"MDA.018", "MDB.018"},
       ""},
      {"MGD2 without its first file",
       true,
       "MD",
       "",
       {"MDB.038"},
       {},
       "MDA.038 is missing, but MDB.038 is there"},
  };
  for (const Case& c : cases) {
    const SetScan scan =
        c.mgd2 ? scan_mgd2_set(c.prefix, c.ext, c.listing) : scan_fe_set(c.prefix, c.listing);
    // `any` says that some name matched, not that the set is usable, so it must hold for the
    // broken sets too.
    EXPECT_TRUE(scan.any) << c.what;
    // An empty problem marks a whole set. The names of a broken set are not compared, so nothing
    // here fixes what they hold.
    if (*c.problem == '\0') {
      EXPECT_EQ(scan.problem, "") << c.what;
      EXPECT_EQ(scan.names, c.names) << c.what;
    } else {
      EXPECT_NE(scan.problem.find(c.problem), std::string::npos) << c.what << ": " << scan.problem;
    }
  }
  // Names that only resemble members must not count: "thorn.1" has another prefix, and "thor.x"
  // and "thor" have no piece number.
  EXPECT_FALSE(scan_fe_set("thor", {"thorn.1", "thor.x", "thor"}).any);
  // MDXA.018 splits into prefix MDX and letter A, so it belongs to another set than MD.
  EXPECT_FALSE(scan_mgd2_set("MD", "", {"MDA.028", "MDXA.018"}).any);
}

TEST(Decide, FromNamesSizesAndSets) {
  using K = Decision::Kind;
  struct Case {
    const char* arg;
    // In order: the file exists, its size in bytes, an FE set of that name exists, an MGD2 set of
    // that name exists.
    Facts facts;
    // Empty when no layout was asked for with --from.
    std::optional<Layout> from;
    K kind;
    Layout layout;
    const char* prefix_or_reason;  // the prefix of a set, a part of the reason when refused
  };
  // One megabit in bytes, 1048576 / 8. So 8 * mbit is exactly 64 units of 16384, and 512 more
  // leaves the remainder that means .smd.
  const std::int64_t mbit = 131072;
  // A piece name outranks the size rule: thor.1 has 524800 bytes, 512 over 32 units of 16384, yet
  // starts an FE set. Only a first member stands for its set; thor.3 and MD24017B.038 are taken as
  // single files. A name that fits both a file and a set, or two sets, is refused until --from
  // picks one, and --from also overrides what name and size suggest.
  const Case cases[] = {
      {"sonic.bin", {true, 8 * mbit, false, false}, {}, K::file, Layout::bin, ""},
      {"sonic.smd", {true, 8 * mbit + 512, false, false}, {}, K::file, Layout::smd, ""},
      {"sonic", {true, 8 * mbit + 512, false, false}, {}, K::file, Layout::smd, ""},
      // A size of 512 more than a multiple of 16 KiB decides, whatever the name.
      {"sonic.bin", {true, 16384 + 512, false, false}, {}, K::file, Layout::smd, ""},
      {"sonic.smd", {true, 8 * mbit, false, false}, {}, K::file, Layout::bin, ""},
      {"odd.bin", {true, 511, false, false}, {}, K::file, Layout::bin, ""},
      {"empty.bin", {true, 0, false, false}, {}, K::refused, Layout::bin, "empty"},
      {"thor.1", {true, 524800, false, false}, {}, K::fe_set, Layout::fe, "thor"},
      {"thor.3", {true, 524800, false, false}, {}, K::file, Layout::fe, ""},
      {"thor", {false, 0, true, false}, {}, K::fe_set, Layout::fe, "thor"},
      {"MD24017A.038", {true, 1048576, false, false}, {}, K::mgd2_set, Layout::mgd2, "MD24017"},
      {"MD24017B.038", {true, 1048576, false, false}, {}, K::file, Layout::mgd2, ""},
      {"MD24017", {false, 0, false, true}, {}, K::mgd2_set, Layout::mgd2, "MD24017"},
      {"thor", {true, 4 * mbit, true, false}, {}, K::refused, Layout::bin, "--from bin"},
      {"thor", {true, 4 * mbit, true, false}, Layout::bin, K::file, Layout::bin, ""},
      {"thor", {true, 4 * mbit, true, false}, Layout::fe_n, K::fe_set, Layout::fe_n, "thor"},
      {"MD", {true, 4 * mbit, false, true}, {}, K::refused, Layout::bin, "--from mgd2"},
      {"both",
       {false, 0, true, true},
       {},
       K::refused,
       Layout::bin,
       "--from fe (or fe-n) or --from mgd2"},
      {"both", {false, 0, true, true}, Layout::mgd2, K::mgd2_set, Layout::mgd2, "both"},
      {"none", {false, 0, false, false}, {}, K::refused, Layout::bin, "no such file"},
      {"none", {false, 0, false, false}, Layout::bin, K::refused, Layout::bin, "no such file"},
      {"game.raw", {true, 8 * mbit, false, false}, Layout::smd, K::file, Layout::smd, ""},
      {"game.raw", {true, 8 * mbit, false, false}, Layout::mgd2, K::file, Layout::mgd2, ""},
      {"thor.1", {true, 524800, false, false}, Layout::bin, K::file, Layout::bin, ""},
  };
  for (const Case& c : cases) {
    const Decision d = decide(c.arg, c.facts, c.from);
    const std::string what =
        std::string(c.arg) + (c.from ? std::string(" --from ") + layout_name(*c.from) : "");
    // Stops the test on a wrong kind, because the fields compared below depend on it.
    ASSERT_EQ(d.kind, c.kind) << what << ": " << d.reason;
    // A refusal is judged by its reason alone; the layout in those rows only fills the column.
    if (c.kind == K::refused) {
      EXPECT_NE(d.reason.find(c.prefix_or_reason), std::string::npos) << what << ": " << d.reason;
      continue;
    }
    EXPECT_EQ(d.layout, c.layout) << what;
    if (c.kind != K::file) {
      EXPECT_EQ(d.prefix, c.prefix_or_reason) << what;
    }
    EXPECT_FALSE(d.why.empty()) << what;
  }
}

// The places of "SEGA" in a file's bytes, for a game whose plain image holds
// it at 0x100, and the reading each stands for.
TEST(Readings, WhereTheGameHeaderStands) {
  struct Mark {
    std::size_t at;
    const char* text;
  };
  struct Case {
    const char* what;
    std::vector<Mark> marks;
    // Two bytes handed over apart from the head; empty when there are none.
    std::optional<std::array<unsigned char, 2>> at_half_unit;
    std::vector<Layout> readings;
  };
  const std::array<unsigned char, 2> sg = {'S', 'G'};
  // The offsets follow from splitting "SEGA" at 0x100 into odd bytes "EA" and even bytes "SG",
  // each landing at 0x100 / 2 = 0x80 of its half. The even half of a 16 KiB block starts at
  // 0x2000, giving 0x2080; a 512-byte header adds 0x200, giving 0x280 and 0x2280. Several matches
  // are all returned, in the order listed.
  const Case cases[] = {
      {"plain", {{0x100, "SEGA"}}, {}, {Layout::bin}},
      {"plain behind a header", {{0x300, "SEGA"}}, {}, {Layout::bin_headered}},
      {"words swapped", {{0x100, "ESAG"}}, {}, {Layout::bin_swapped}},
      {".smd", {{0x280, "EA"}, {0x2280, "SG"}}, {}, {Layout::smd}},
      {"FE data without a header", {{0x80, "EA"}, {0x2080, "SG"}}, {}, {Layout::fe_raw}},
      {"MGD2 order", {{0x80, "EA"}}, sg, {Layout::mgd2}},
      {"half a mark", {{0x280, "EA"}}, {}, {}},
      {"nothing", {}, sg, {}},
      {"two places", {{0x100, "SEGA"}, {0x300, "SEGA"}}, {}, {Layout::bin, Layout::bin_headered}},
      {"FE and MGD2 order at once",
       {{0x80, "EA"}, {0x2080, "SG"}},
       sg,
       {Layout::fe_raw, Layout::mgd2}},
  };
  for (const Case& c : cases) {
    // Just long enough for the farthest mark, "SG" at 0x2280, which ends at 0x2282.
    std::vector<unsigned char> head(0x2282, 0);
    for (const Mark& m : c.marks) std::memcpy(head.data() + m.at, m.text, std::strlen(m.text));
    EXPECT_EQ(file_readings(head.data(), head.size(), c.at_half_unit), c.readings) << c.what;
  }
  // A file too short for a place has nothing there.
  std::vector<unsigned char> short_head(0x2281, 0);
  std::memcpy(short_head.data() + 0x280, "EA", 2);
  // With 0x2281 bytes this is the last one, and the 'G' would lie past the end. "EA" is whole, so
  // reading .smd from it would mean half a mark was accepted.
  short_head[0x2280] = 'S';
  EXPECT_TRUE(file_readings(short_head.data(), short_head.size(), std::nullopt).empty());
}

TEST(Readings, OfASetsData) {
  SegaOrders fe;
  fe.fe = true;
  SegaOrders mgd2;
  mgd2.mgd2 = true;
  SegaOrders plain;
  plain.plain = true;
  // The flag picks between two layouts of the same byte order: FE order gives fe with true and
  // fe_raw with false, MGD2 order gives fe_n or mgd2.
  EXPECT_EQ(set_readings(fe, true), std::vector<Layout>{Layout::fe});
  EXPECT_EQ(set_readings(mgd2, true), std::vector<Layout>{Layout::fe_n});
  EXPECT_EQ(set_readings(fe, false), std::vector<Layout>{Layout::fe_raw});
  EXPECT_EQ(set_readings(mgd2, false), std::vector<Layout>{Layout::mgd2});
  EXPECT_EQ(set_readings(plain, false), std::vector<Layout>{Layout::bin});
  // No order found means no reading, whatever the flag might suggest.
  EXPECT_TRUE(set_readings(SegaOrders{}, true).empty());
}

}  // namespace
}  // namespace segacopier
