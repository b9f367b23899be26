// segacopier as a newcomer meets it: --trim, the hints at the traps on the
// way from a plain ROM to a floppy (a prefix too long for DOS, a plain image
// put on a disk, the arguments the wrong way round), the parser's messages,
// help, and the man page's examples run as written.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.h"

#ifndef SEGACOPIER_MAN_PAGE
#error "SEGACOPIER_MAN_PAGE names docs/man/segacopier.1"
#endif

namespace sc {
namespace {

// The match is a plain substring, and an empty `part` is found in every text. A row whose expected
// text is "" therefore demands nothing of that stream when it is checked through here.
bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

struct Trim {
  const char* what;
  std::string bytes;               // the source, g.bin
  std::vector<std::string> extra;  // more arguments
  int status;
  std::string out;      // what it prints: all of stdout, or a part of stderr
  std::string written;  // out.bin, when it succeeds
};

// The ROM end is the size of the game: 0x17ffff for 12 Mbit.
TEST(Trim, CutsAtTheRomEndWhereAllPastItIsPadding) {
  // 12 Mbit are 1572864 bytes, 0x180000, so the last byte of the game is at 0x17ffff, the ROM end
  // the messages name.
  const std::string g = game(12 * kMbit, 21);
  // The count and character form is needed here: a "\0" literal would give an empty string. 4 Mbit
  // are the 524288 bytes the messages report as cut.
  const std::string zeros(4 * kMbit, '\0');
  const std::string ones(4 * kMbit, '\xFF');
  // The refusals come from the same g with one thing changed. Cut to 8 Mbit it has 1048576 bytes,
  // fewer than the ROM end calls for; with one 0x01 before the zeros the tail is 1 + 524288 =
  // 524289 bytes and no longer uniform. A tail that is half 0x00 and half 0xFF is refused too,
  // though each half alone would be cut.
  const Trim cases[] = {
      {"0x00 past the end",
       g + zeros,
       {},
       0,
       "trimmed 524288 bytes of 0x00 past the ROM end (0x0017ffff): the plain image is 1572864 "
       "bytes\n",
       g},
      {"0xFF past the end",
       g + ones,
       {},
       0,
       "trimmed 524288 bytes of 0xFF past the ROM end (0x0017ffff): the plain image is 1572864 "
       "bytes\n",
       g},
      {"nothing past the end",
       g,
       {},
       0,
       "--trim: the image ends at the ROM end (0x0017ffff) already: nothing cut\n",
       g},
      {"no game header",
       game(12 * kMbit, 21, false) + zeros,
       {},
       1,
       "segacopier: g.bin: --trim: there is no game header (\"SEGA\" is not at 0x100), so the "
       "ROM end is not known: nothing is cut\n",
       ""},
      {"the end past the image",
       g.substr(0, 8 * kMbit),
       {},
       1,
       "segacopier: g.bin: --trim: the ROM end in the game header, 0x0017ffff, lies past the end "
       "of the image (1048576 bytes): nothing is cut\n",
       ""},
      {"game bytes past the end",
       g + std::string(1, '\x01') + zeros,
       {},
       1,
       "segacopier: g.bin: --trim: the 524289 bytes past the ROM end (0x0017ffff) are not all "
       "0x00 or all 0xFF: they are part of the image, so nothing is cut\n",
       ""},
      {"0x00 and 0xFF mixed", g + zeros + ones, {}, 1, "are not all 0x00 or all 0xFF", ""},
      {"not for another layout",
       g,
       {"--to", "smd"},
       2,
       "segacopier: convert: --trim cuts a plain image; it is for --to bin alone\n",
       ""},
  };
  for (const Trim& c : cases) {
    SCOPED_TRACE(c.what);
    // A new directory for each row, so that an out.bin from an earlier row can't satisfy or spoil
    // the checks on this one.
    e2e::TempDir dir;
    e2e::write_file(dir / "g.bin", c.bytes);
    std::vector<std::string> args = {"convert", "--trim", "g.bin", "out.bin"};
    // The extra arguments go after the two file names, as in "convert --trim g.bin out.bin --to
    // smd".
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const e2e::RunResult r = run(dir.path(), args);
    // A wrong status ends the whole test here, rows after this one included, since the checks
    // below depend on it.
    ASSERT_EQ(r.exit_code, c.status) << r;
    if (c.status == 0) {
      EXPECT_EQ(r.out, c.out);
      // Compared inside EXPECT_TRUE, so a mismatch prints the short message and not two binary
      // strings of over a megabyte.
      EXPECT_TRUE(read_file(dir / "out.bin") == c.written) << "out.bin is not the game";
    } else {
      EXPECT_TRUE(has(r.err, c.out)) << r;
      // A refused trim must leave no output behind, not even an untrimmed one.
      EXPECT_FALSE(e2e::exists(dir / "out.bin"));
    }
  }
}

// From MGD2 files, whose last unit is padded, back to the game itself; a
// 0x00 trim leaves the checksum right, and without --trim the tail is told.
TEST(Trim, FromMgd2FilesTheChecksumStaysRight) {
  const std::string g = game(12 * kMbit, 22);
  e2e::TempDir dir;
  // The set holds the 12 Mbit game filled up with 524288 bytes of 0x00, 16 Mbit in all. Both
  // conversions below read it by its prefix, MD.
  write_all(dir.path(), files_of("mgd2", "MD", g));
  const e2e::RunResult plain = run(dir.path(), {"convert", "MD", "padded.bin"});
  ASSERT_EQ(plain.exit_code, 0) << plain;
  EXPECT_EQ(plain.out,
            "the plain image ends with 524288 bytes of 0x00 past the ROM end (0x0017ffff): --trim "
            "cuts them\n");
  const e2e::RunResult r = run(dir.path(), {"convert", "--trim", "MD", "game.bin"});
  ASSERT_EQ(r.exit_code, 0) << r;
  EXPECT_TRUE(read_file(dir / "game.bin") == g);
  // "0x", four hex digits and the closing null take 7 of the 8 bytes.
  char sum[8];
  std::snprintf(sum, sizeof sum, "0x%04x", checksum(g));
  const e2e::RunResult i = run(dir.path(), {"info", "game.bin"});
  // The same sum has to appear twice, as stored in the header and as computed over game.bin, and
  // it is the one the test works out from g itself.
  EXPECT_TRUE(
      has(i.out, std::string("  checksum:        ") + sum + " stored, " + sum + " computed: OK\n"))
      << i;
}

TEST(Hints, TheTrapsOnTheWayToAFloppy) {
  const std::string g = game(12 * kMbit, 23);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string err;  // a part of stderr
  };
  // The limits follow from what is added to the prefix. FE pieces are named like verylongname.1,
  // so the prefix may fill all 8 characters; MGD2 files get a letter before the dot, so MD240170
  // becomes MD240170A, 9 characters, and only 7 are left for the prefix. The advised name drops
  // blanks, is in capitals and is cut to the limit: "sonic the hedgehog" gives SONICTHE. Warnings
  // leave the status at 0; the last two rows name a source that isn't there and end with 1.
  const Case cases[] = {
      {"an FE prefix of more than 8 characters",
       {"convert", "g.bin", "--to", "fe", "verylongname"},
       0,
       "segacopier: warning: 'verylongname.1' is not a DOS 8.3 name: 12 characters before the "
       "dot, at most 8: the pieces will not fit a floppy's 8.3 names, and segacopier disk "
       "refuses them; a prefix of 8 letters and digits at most, such as 'VERYLONG', would fit\n"},
      {"an FE prefix with blanks, which DOS refuses",
       {"convert", "g.bin", "--to", "fe", "sonic the hedgehog"},
       0,
       "segacopier: warning: 'sonic the hedgehog.1' is not a DOS 8.3 name: ' ' is not allowed in "
       "one: the pieces will not fit a floppy's 8.3 names, and segacopier disk refuses them; a "
       "prefix of 8 letters and digits at most, such as 'SONICTHE', would fit\n"},
      {"an MGD2 prefix of more than 7 characters",
       {"convert", "g.bin", "--to", "mgd2", "MD240170"},
       0,
       "segacopier: warning: 'MD240170A.018' is not a DOS 8.3 name: 9 characters before the dot, "
       "at most 8: the files will not fit a floppy's 8.3 names, and segacopier disk refuses "
       "them; a prefix of 7 letters and digits at most, such as 'MD24017', would fit\n"},
      {"a plain image put on a disk",
       {"disk", "OUT", "small.bin"},
       0,
       "segacopier: warning: small.bin is a plain image, which no copier loads: it goes on the "
       "disk as it is; write it as an FE set or MGD2 files first (segacopier convert small.bin "
       "GAME --to fe, or --to mgd2)\n"},
      {"the arguments the wrong way round",
       {"convert", "out.bin", "g.bin"},
       1,
       "segacopier: out.bin: no such file, and no FE set (out.bin.1) or MGD2 set (out.binA.008, "
       ".018 or .038) by that prefix; g.bin is there: the order is SOURCE then DEST (segacopier "
       "convert g.bin out.bin)\n"},
      {"a first MGD2 file of another size",
       {"convert", "MDA.038", "x.bin"},
       1,
       "; the MGD2 set of the prefix MD starts with MDA.018 (.018 names a set of its size): name "
       "that file, or the prefix MD\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::TempDir dir;
    // Every row gets the same files, whether it uses them or not. out.bin and MDA.038 must not be
    // among them, as their rows rely on the source being absent while g.bin or the MD set is
    // present.
    e2e::write_file(dir / "g.bin", g);
    e2e::write_file(dir / "small.bin", game(kMbit, 25));
    write_all(dir.path(), files_of("mgd2", "MD", g));
    const e2e::RunResult r = run(dir.path(), c.args);
    EXPECT_EQ(r.exit_code, c.status) << r;
    EXPECT_TRUE(has(r.err, c.err)) << r;
  }
  // Within the limits, no word.
  e2e::TempDir dir;
  // From here on the runs share one directory: the disk command at the end reads the SONICTHE
  // pieces that the convert before it writes.
  e2e::write_file(dir / "g.bin", g);
  // "eightchr" has exactly 8 characters, the longest FE prefix that passes without a warning.
  const e2e::RunResult fits = run(dir.path(), {"convert", "g.bin", "--to", "fe", "eightchr"});
  EXPECT_EQ(fits.exit_code, 0) << fits;
  EXPECT_EQ(fits.err, "");
  // The name advised is one that disk takes.
  const e2e::RunResult advised = run(dir.path(), {"convert", "g.bin", "--to", "fe", "SONICTHE"});
  EXPECT_EQ(advised.exit_code, 0) << advised;
  const e2e::RunResult disk = run(dir.path(), {"disk", "OUT", "SONICTHE"});
  EXPECT_EQ(disk.exit_code, 0) << disk;
}

TEST(Hints, FixChecksumIsAdvisedOnlyWhereThereIsAGameHeader) {
  for (const bool sega : {true, false}) {
    std::string g = game(kMbit, 24, sega);
    // 0x18F is the low byte of the checksum word in the game header. Flipping one bit makes the
    // stored sum wrong whatever it was, and the computed sum stays as it is because it covers the
    // bytes from 0x200 on.
    g[0x18F] = static_cast<char>(g[0x18F] ^ 0x10);
    e2e::TempDir dir;
    e2e::write_file(dir / "g.bin", g);
    const e2e::RunResult r = run(dir.path(), {"info", "g.bin"});
    EXPECT_EQ(r.exit_code, 0) << r;
    // Checks both directions: the advice must be there with a header and must be missing without
    // one. In either case info still exits with 0.
    EXPECT_EQ(has(r.out, "--fix-checksum"), sega) << r;
  }
}

TEST(Usage, ParserErrorsAreOneLineWithTheWordAndHelpIsACommand) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // a part of stdout
    std::string err;  // all of stderr
  };
  // Usage errors end with 2 and print nothing else on stderr, while the help rows must leave
  // stderr empty. The row for "bogus" spells out the list of subcommands, so it has to change
  // whenever that list or its order does.
  const Case cases[] = {
      {{"convert", "g.bin"},
       2,
       "",
       "segacopier: convert: DEST is required\nRun segacopier convert --help for more "
       "information.\n"},
      {{"convert", "--from", "fex", "a", "b"},
       2,
       "",
       "segacopier: convert: --from: fex not in {bin,smd,fe,fe-n,mgd2,bin-headered,bin-swapped,"
       "fe-raw,disk}\nRun segacopier convert --help for more information.\n"},
      {{"convert", "a", "b", "c"},
       2,
       "",
       "segacopier: convert: several sources are read together only when they are floppy images, "
       "and 'a' is not one\nRun segacopier convert --help for more information.\n"},
      {{"help"}, 0, "Usage: segacopier [OPTIONS] SUBCOMMAND", ""},
      {{"help", "convert"}, 0, "Usage: segacopier convert [OPTIONS] SOURCE DEST", ""},
      {{"help", "convert"}, 0, "fe or fe-n: fe is the interlaced FE order that tildra writes", ""},
      {{"help", "disk"}, 0, "OUT-1.img, OUT-2.img, ..., numbered", ""},
      {{"--help"}, 0, "How a layout is told: by the bytes", ""},
      {{"help", "bogus"},
       2,
       "",
       "segacopier: 'bogus' is no subcommand: info, convert, patch, diff or disk; run segacopier "
       "--help for more information\n"},
  };
  for (const Case& c : cases) {
    // Each row has at least one word, but {"--help"} has no second, hence the size check before
    // args[1].
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : std::string()));
    // The directory stays empty: g.bin, a and b don't exist, and the errors expected are still
    // those about the arguments.
    e2e::TempDir dir;
    const e2e::RunResult r = run(dir.path(), c.args);
    EXPECT_EQ(r.exit_code, c.status) << r;
    EXPECT_TRUE(has(r.out, c.out)) << r;
    EXPECT_EQ(r.err, c.err);
  }
}

// The commands of the man page's EXAMPLES, in order, on the files they
// name: each one works as written.
TEST(Usage, TheManPageExamplesWorkAsWritten) {
  std::ifstream page(SEGACOPIER_MAN_PAGE);
  ASSERT_TRUE(page) << SEGACOPIER_MAN_PAGE;
  std::vector<std::vector<std::string>> commands;
  bool examples = false;
  bool in_block = false;
  for (std::string line; std::getline(page, line);) {
    // Any section heading sets the flag anew, so the heading after EXAMPLES turns it off again.
    if (line.rfind(".SH ", 0) == 0) examples = line == ".SH EXAMPLES";
    if (!examples) continue;
    if (line == ".EX") {
      in_block = true;
    } else if (line == ".EE") {
      in_block = false;
    } else if (in_block) {
      std::string plain;
      for (std::size_t i = 0; i < line.size(); ++i) {
        // Drops the backslash of an escaped hyphen and keeps the hyphen, so `\-\-to` becomes
        // `--to`. Other backslashes stay in the text.
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '-') continue;
        plain += line[i];
      }
      std::istringstream words(plain);
      std::vector<std::string> args;
      // Words are split at blanks alone, with no shell quoting, so an example with a quoted
      // argument would arrive in pieces.
      for (std::string w; words >> w;) args.push_back(w);
      // Every line between .EX and .EE has to be a segacopier command. The name is then removed,
      // as run() takes only the arguments after it.
      ASSERT_EQ(args.at(0), "segacopier") << line;
      args.erase(args.begin());
      commands.push_back(args);
    }
  }
  // Without a lower bound, a page whose examples were not recognised would leave the loop below
  // empty.
  ASSERT_GE(commands.size(), 8U);
  // One directory serves all the commands, so a later example can read what an earlier one wrote.
  // An example that names a new input file needs that file created here.
  e2e::TempDir dir;
  e2e::write_file(dir / "sonic.bin", game(16 * kMbit, 31));
  e2e::write_file(dir / "game.bin", game(4 * kMbit, 32));
  e2e::write_file(dir / "loki.bin", game(24 * kMbit, 33));
  write_all(dir.path(), files_of("fe-n", "noise", game(kMbit, 34, false)));
  for (const std::vector<std::string>& args : commands) {
    std::string shown = "segacopier";
    for (const std::string& a : args) shown += " " + a;
    const e2e::RunResult r = run(dir.path(), args);
    // A failing example doesn't stop the loop, so the examples after it still run and may fail for
    // want of its output.
    EXPECT_EQ(r.exit_code, 0) << shown << ": " << r;
  }
  EXPECT_TRUE(e2e::exists(dir / "loki-3.img"));
  EXPECT_TRUE(e2e::exists(dir / "mgd-2.img"));
  // The way there and back must return the source byte for byte, which an exit status of 0 alone
  // would not show.
  EXPECT_TRUE(read_file(dir / "thor-back.bin") == read_file(dir / "sonic.bin"));
  EXPECT_TRUE(read_file(dir / "game-back.bin") == read_file(dir / "game.bin"));
}

}  // namespace
}  // namespace sc
