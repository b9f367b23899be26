/*
 * Checks the name parsers, decide() and fe_order() with made-up names and facts, so no file is
 * needed. The parser tests pair accepted names with rejected ones; the decision table runs name,
 * size, sets and --from against each other and compares kind, layout and prefix, or a part of the
 * reason.
 */
#include "segacopier/detect.h"

#include <string>

#include <gtest/gtest.h>

namespace segacopier {
namespace {

TEST(Names, PieceAndMgd2NamesAndExtensions) {
  const auto p = parse_piece_name("games/thor.12");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->prefix, "games/thor");
  EXPECT_EQ(p->number, 12);
  // Each name breaks a rule: no dot, nothing after the dot, no prefix, a leading zero, a letter
  // among the digits, a prefix that is only a directory, and a dot that belongs to a directory.
  for (const char* not_a_piece : {"thor", "thor.", ".1", "thor.01", "thor.1a", "dir/.1", "a.1/b"}) {
    EXPECT_FALSE(parse_piece_name(not_a_piece)) << not_a_piece;
  }
  const auto m = parse_mgd2_name("b/MD24017A.038");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->prefix, "b/MD24017");
  EXPECT_EQ(m->letter, 'A');
  EXPECT_EQ(m->ext, "038");
  // In turn: an extension that is not one of the three, no prefix, only a directory as prefix, a
  // digit where the letter belongs, no dot, and an extension of two digits.
  for (const char* not_mgd2 : {"MDA.028", "A.008", "dir/A.008", "MD1.008", "MDA008", "MDA.08"}) {
    EXPECT_FALSE(parse_mgd2_name(not_mgd2)) << not_mgd2;
  }
  EXPECT_EQ(layout_of_extension("x/Sonic.BIN"), Layout::bin);
  EXPECT_EQ(layout_of_extension("sonic.md"), Layout::bin);
  EXPECT_EQ(layout_of_extension("sonic.gen"), Layout::bin);
  EXPECT_EQ(layout_of_extension("sonic.smd"), Layout::smd);
  EXPECT_FALSE(layout_of_extension("sonic"));
  EXPECT_FALSE(layout_of_extension("sonic.md/x"));
  // The backslash separates too, on whatever system the test runs.
  EXPECT_EQ(base_name("a/b\\c.bin"), "c.bin");
}

TEST(Decide, FromNamesSizesAndSets) {
  using K = Decision::Kind;
  // The facts are filled by position: is_file, size, fe_set, mgd2_set.
  struct Case {
    const char* arg;
    Facts facts;
    std::optional<Layout> from;
    K kind;
    Layout layout;
    const char* prefix_or_reason;  // the prefix of a set, a part of the reason when refused
  };
  // One Mbit in bytes. 8 * mbit is 1048576, exactly 64 blocks of 16 KiB, so adding 512 turns a
  // plain image into one with a header.
  const std::int64_t mbit = 131072;
  // The size 524800 is 32 blocks of 16 KiB and 512 over, which by size alone would be smd. The
  // thor.1 and thor.3 rows expect fe all the same, which proves that the name is tried before the
  // size. The last row shows --from overriding both.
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
    // An ASSERT, because the checks below depend on the kind; a wrong one ends the test and leaves
    // the rows after it unrun.
    ASSERT_EQ(d.kind, c.kind) << what << ": " << d.reason;
    // For a refusal only a part of the reason is compared, and the layout column of such rows is
    // not checked.
    if (c.kind == K::refused) {
      EXPECT_NE(d.reason.find(c.prefix_or_reason), std::string::npos) << what << ": " << d.reason;
      continue;
    }
    EXPECT_EQ(d.layout, c.layout) << what;
    // A single file has no prefix to compare, so those rows leave that column empty.
    if (c.kind != K::file) {
      EXPECT_EQ(d.prefix, c.prefix_or_reason) << what;
    }
    EXPECT_FALSE(d.why.empty()) << what;
  }
}

TEST(Decide, FeOrderFromSega) {
  SegaOrders fe;
  fe.fe = true;
  SegaOrders mgd2;
  mgd2.mgd2 = true;
  SegaOrders both = fe;
  both.mgd2 = true;
  EXPECT_EQ(fe_order(fe, std::nullopt), Layout::fe);
  EXPECT_EQ(fe_order(mgd2, std::nullopt), Layout::fe_n);
  EXPECT_FALSE(fe_order(both, std::nullopt));
  EXPECT_FALSE(fe_order(SegaOrders{}, std::nullopt));
  // --from settles the order when the data says nothing, and in the next line even against what
  // the data says.
  EXPECT_EQ(fe_order(SegaOrders{}, Layout::fe_n), Layout::fe_n);
  EXPECT_EQ(fe_order(mgd2, Layout::fe), Layout::fe);
}

}  // namespace
}  // namespace segacopier
