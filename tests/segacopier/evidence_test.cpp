// segacopier believes the bytes it reads: where the game header stands
// decides the layout, a name or size that disagrees is warned about, a set
// is whole or refused, and what it prints is exact and safe for a terminal
// and for a JSON reader. Each case writes the exact file bytes and checks
// the output bytes or the message.
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.h"

namespace sc {
namespace {

// The bytes of every 16-bit word swapped.
std::string swapped(std::string s) {
  // The bound i + 1 < size keeps each pair inside the string, so the last byte of an odd length
  // stays where it is. SEGA comes out as ESAG, and a second pass restores the original.
  for (std::size_t i = 0; i + 1 < s.size(); i += 2) std::swap(s[i], s[i + 1]);
  return s;
}

// ASSERT_EQ returns from this helper alone: a failed mkdir, as on a folder that is already there,
// fails the test, but the caller goes on with its next line.
void make_dir(const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0777), 0) << path; }

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// One file read by what its bytes say, converted to a plain image: the
// output is the game, and stderr warns with the given text (or says
// nothing when the name agrees with the bytes).
struct Reading {
  const char* what;
  std::string name;
  std::string bytes;
  std::vector<std::string> extra;  // options after the source
  std::string plain;               // the expected output
  // The check puts "segacopier: warning: " in front, so this text starts with the file name; it
  // may stop early, as the second case does.
  std::string warning;             // a part of stderr; "" for no warning at all
  std::string layout;              // as info --json tells it
};

TEST(Evidence, TheBytesDecideTheLayoutOfOneFile) {
  const std::string g4 = game(4 * kMbit, 41);
  // One Mbit is 131072 bytes, less than one MGD2 unit of 1 MiB. The MGD2 case therefore pads the
  // image before splitting it and expects the padded image back, not g1.
  const std::string g1 = game(kMbit, 11);
  // 4 MiB and 512 bytes: the size of an .smd file of 4 MiB.
  const std::string big = game(4 * kMbit * 8 + 512, 42);
  const std::string header512(512, '\x5A');
  // Interlaced data hold the odd bytes of a block in its first half and the even ones in its
  // second. SEGA at 0x100 so leaves E and A (0x101, 0x103) at 0x80, and S and G at half a block
  // plus 0x80: 0x2080 for 16 KiB blocks, 0x80080 for 1 MiB units. A 512-byte header adds 0x200,
  // which gives 0x280 and 0x2280.
  const Reading cases[] = {
      {"a plain image of 512 more than 4 MiB, no extension",
       "big",
       big,
       {},
       big,
       "big: SEGA stands at 0x100 of the stored bytes: read as a plain image, though the size is "
       "that of an .smd file; give --from smd to read it as one",
       "bin"},
      {"the same named .bin",
       "big.bin",
       big,
       {},
       big,
       "big.bin: SEGA stands at 0x100 of the stored bytes: read as a plain image, though the size "
       "is that "
       "of an .smd file",
       "bin"},
      {"a plain image behind a 512-byte header",
       "game.smd",
       header512 + g4,
       {},
       g4,
       "game.smd: SEGA stands at 0x300 of the stored bytes: read as a plain image behind a "
       "512-byte header (the 512 bytes dropped), though the name is that of an .smd file; give "
       "--from smd to read it as one",
       "bin-headered"},
      {"a plain image with its words swapped",
       "sw.bin",
       swapped(g4),
       {},
       g4,
       "sw.bin: ESAG stands at 0x100 of the stored bytes: read as a plain image with the bytes of "
       "every word swapped (swapped back), though the name is that of a plain image; give --from "
       "bin to read it as one",
       "bin-swapped"},
      {"FE data without a header",
       "raw.bin",
       split(g4, kBlock),
       {},
       g4,
       "raw.bin: EA stands at 0x80 and SG at 0x2080 of the stored bytes: read as FE data without "
       "a header, though the name is that of a plain image; give --from bin to read it as one",
       "fe-raw"},
      {"MGD2 data under another name",
       "data",
       split(padded(g1, kUnit), kUnit),
       {},
       padded(g1, kUnit),
       "data: EA stands at 0x80 and SG at 0x80080 of the stored bytes: read as an MGD2 image "
       "file, though the size is that of a plain image; give --from bin to read it as one",
       "mgd2"},
      {"an .smd file by the bytes alone",
       "game",
       header(g4.size(), true) + split(g4, kBlock),
       {},
       g4,
       "",
       "smd"},
      {"a plain image by the bytes alone", "game.bin", g4, {}, g4, "", "bin"},
      {"--from obeyed against the bytes, with a word",
       "g.smd",
       header(g4.size(), true) + split(g4, kBlock),
       {"--from", "bin"},
       header(g4.size(), true) + split(g4, kBlock),
       "g.smd: --from bin reads it as a plain image, though EA stands at 0x280 and SG at 0x2280 "
       "of the stored bytes, which reads as an .smd file (--from smd)",
       "bin"},
      {"--from bin-headered forces it",
       "h.bin",
       header512 + g4,
       {"--from", "bin-headered"},
       g4,
       "",
       "bin-headered"},
      {"--from bin-swapped forces it",
       "s.bin",
       swapped(g4),
       {"--from", "bin-swapped"},
       g4,
       "",
       "bin-swapped"},
      {"--from fe-raw forces it",
       "r.bin",
       split(g4, kBlock),
       {"--from", "fe-raw"},
       g4,
       "",
       "fe-raw"},
  };
  for (const Reading& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::TempDir dir;
    e2e::write_file(dir / c.name, c.bytes);
    std::vector<std::string> args = {"convert", c.name};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.push_back("out.bin");
    const e2e::RunResult r = run(dir.path(), args);
    ASSERT_EQ(r.exit_code, 0) << r;
    // Comparing inside EXPECT_TRUE keeps half a megabyte or more of raw bytes out of a failure
    // message; EXPECT_EQ would print both strings.
    EXPECT_TRUE(read_file(dir / "out.bin") == c.plain) << "out.bin is not the game";
    if (c.warning.empty()) {
      EXPECT_FALSE(has(r.err, "warning")) << r;
    } else {
      EXPECT_TRUE(has(r.err, "segacopier: warning: " + c.warning)) << r;
    }
    std::vector<std::string> info = {"info", "--json", c.name};
    // info gets the same options as convert, so a forced case must report the forced layout.
    info.insert(info.end(), c.extra.begin(), c.extra.end());
    const e2e::RunResult i = run(dir.path(), info);
    EXPECT_EQ(i.exit_code, 0) << i;
    EXPECT_TRUE(has(i.out, "\"layout\": \"" + c.layout + "\"")) << i.out;
    // The CRC32 is that of the converted image, not of the stored file: the .smd case expects the
    // digest of g4, without header or interlacing.
    EXPECT_TRUE(has(i.out, "\"crc32\": \"" + python_digests(c.plain).first + "\"")) << i.out;
  }
}

// Where two readings fit, the game header checksum chooses; where it
// chooses neither, nothing is written and each reading is named.
TEST(Evidence, TwoReadingsAreSettledByTheChecksumOrRefused) {
  std::string both = game(2 * kMbit, 7);
  // Four bytes replace four, so the size stays the same. A reading that drops 512 bytes starts at
  // 0x200 and finds this text at its own 0x100. The checksum has to be taken after this change.
  both.replace(0x300, 4, "SEGA");  // also a plain image's place behind a header
  unsigned sum = checksum(both);
  // The high byte goes first: a sum of 0x1234 puts 0x12 at 0x18E and 0x34 at 0x18F. That settles
  // the plain reading only, because the reading behind a header looks for its checksum 0x200
  // further on, at 0x38E.
  both[0x18E] = static_cast<char>(sum >> 8);
  both[0x18F] = static_cast<char>(sum & 0xFF);
  {
    e2e::TempDir dir;
    e2e::write_file(dir / "two.bin", both);
    const e2e::RunResult r = run(dir.path(), {"convert", "two.bin", "out.bin"});
    ASSERT_EQ(r.exit_code, 0) << r;
    EXPECT_TRUE(read_file(dir / "out.bin") == both);
    const e2e::RunResult i = run(dir.path(), {"info", "two.bin"});
    EXPECT_TRUE(has(i.out, "the game header checksum is right only in this one")) << i;
  }
  std::string neither = both;
  // XOR with a nonzero value is sure to change the byte, whatever the checksum was. The byte lies
  // in the first 512, which the other reading drops, so that reading stays as wrong as before.
  neither[0x18F] = static_cast<char>(neither[0x18F] ^ 0x55);
  e2e::TempDir dir;
  e2e::write_file(dir / "two.bin", neither);
  const e2e::RunResult r = run(dir.path(), {"convert", "two.bin", "out.bin"});
  EXPECT_EQ(r.exit_code, 1) << r;
  EXPECT_TRUE(has(r.err,
                  "segacopier: two.bin: the bytes fit 2 readings, and the game header "
                  "checksum is right in none of them: as a plain image (--from bin), as a "
                  "plain image behind a 512-byte header (the 512 bytes dropped) (--from "
                  "bin-headered); give --from to choose one"))
      << r;
  EXPECT_FALSE(e2e::exists(dir / "out.bin"));
  // With --from the tie no longer matters, and the bytes come out as they are, wrong checksum
  // included.
  const e2e::RunResult forced = run(dir.path(), {"convert", "--from", "bin", "two.bin", "out.bin"});
  EXPECT_EQ(forced.exit_code, 0) << forced;
  EXPECT_TRUE(read_file(dir / "out.bin") == neither);
}

// Bytes past the last whole block are never dropped in silence.
TEST(Evidence, AnSmdFileOneByteLongIsReadAsOneAndItsTailNamed) {
  const std::string g = game(4 * kMbit, 5);
  e2e::TempDir dir;
  // 4 Mbit is 524288 bytes, 32 blocks of 16 KiB. The extra zero byte makes the 524289 of the
  // message, which leaves the 512-byte header out of the count.
  e2e::write_file(dir / "x.smd", header(g.size(), true) + split(g, kBlock) + std::string(1, '\0'));
  const e2e::RunResult r = run(dir.path(), {"convert", "x.smd", "out.bin"});
  EXPECT_EQ(r.exit_code, 1) << r;
  EXPECT_TRUE(has(r.err, "x.smd: the image data add up to 524289 bytes, not whole 16 KiB blocks"))
      << r;
  EXPECT_FALSE(e2e::exists(dir / "out.bin"));
  // info still describes the file that convert has just refused, and says which part the image
  // lacks.
  const e2e::RunResult i = run(dir.path(), {"info", "--json", "x.smd"});
  EXPECT_TRUE(has(i.out, "\"layout\": \"smd\"")) << i.out;
  EXPECT_TRUE(has(i.out, "the last 1 byte is left out of the image")) << i.out;
}

TEST(Evidence, NoSegaMeansTheSizeOrNameDecidedAndInfoSaysSo) {
  e2e::TempDir dir;
  // The same bytes go under two names: without an extension only the size of 131072 bytes is left
  // to go by, while .bin lets the name decide.
  e2e::write_file(dir / "x", game(kMbit, 3, false));
  e2e::write_file(dir / "y.bin", game(kMbit, 3, false));
  const e2e::RunResult r = run(dir.path(), {"info", "x", "y.bin"});
  EXPECT_EQ(r.exit_code, 0) << r;
  EXPECT_TRUE(has(r.out,
                  "  evidence:        no SEGA found: the layout was told from the size "
                  "alone\n"))
      << r;
  EXPECT_TRUE(has(r.out, "no SEGA found: the layout was told from the name alone")) << r;
}

// FE sets: --from fe on data that says fe-n is obeyed, with a word.
TEST(Evidence, FromAgainstTheOrderOfAnFeSetIsWarnedAbout) {
  const std::string g = game(2 * kMbit, 9);
  e2e::TempDir dir;
  write_all(dir.path(), files_of("fe-n", "n", g));
  const e2e::RunResult r = run(dir.path(), {"convert", "--from", "fe", "n", "out.bin"});
  EXPECT_EQ(r.exit_code, 0) << r;
  // Each piece has a 512-byte header of its own, so 0x80 in the data is 0x280 in the file, for
  // both halves of the mark. The warning leaves the exit status at 0.
  EXPECT_TRUE(has(r.err,
                  "segacopier: warning: n: --from fe reads it as an interlaced FE set, "
                  "though EA stands at 0x280 of the first piece and SG at 0x280 of the "
                  "second, which reads as a non-interlaced FE set (--from fe-n)"))
      << r;
}

// A set is whole or refused, alike in convert, info and disk; nothing is
// written for a set that is not whole.
TEST(Sets, ASetThatIsNotWholeIsRefusedEverywhere) {
  const std::string g12 = game(12 * kMbit, 12);
  const std::string g24 = game(24 * kMbit, 24);
  Files thor = files_of("fe", "thor", g24);  // thor.1 to thor.6
  Files gap;
  for (const auto& f : thor) {
    if (f.first != "thor.3") gap.push_back(f);
  }
  Files mixed = files_of("mgd2", "MX", g24);  // MXA.038 to MXC.038
  // Only the name changes, not the bytes. The message takes the extension of the first file as
  // that of the set, so MXB.038 is the one reported as foreign.
  mixed[0].first = "MXA.018";
  Files clash = files_of("mgd2", "md", g12);  // mdA.018, mdB.018
  // The bytes are those of mdA.018, so the refusal rests on the two names and not on differing
  // content.
  clash.push_back({"MDA.018", clash[0].second});
  struct Case {
    const char* what;
    Files files;
    std::string source;
    std::string message;
    bool case_sensitive_names;  // needs two names that differ only in case
  };
  const Case cases[] = {
      {"a missing piece", gap, "thor", "thor.3 is missing, but thor.4 is there", false},
      {"the same by its first piece", gap, "thor.1", "thor.3 is missing, but thor.4 is there",
       false},
      {"two extensions in one MGD2 set", mixed, "MX",
       "MXB.038 does not belong to the set MXA.018: its extension is .038, not .018", false},
      {"two names that differ only in case", clash, "md",
       "MDA.018 and mdA.018 differ only in case: both are file A of the set", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.case_sensitive_names) {
      E2E_SKIP_FOR_WINDOWS_TOOLS("names that differ only in case are one name there");
    }
    e2e::TempDir dir;
    write_all(dir.path(), c.files);
    // Taken once the input is in place and before the first command, so a single comparison after
    // the loop covers convert, disk and info together.
    const auto before = snapshot(dir.path());
    // The output prefix of disk stands before the source, the output of convert after it, and info
    // has none.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"convert", c.source, "out.bin"},
          std::vector<std::string>{"disk", "OUT", c.source},
          std::vector<std::string>{"info", c.source}}) {
      const e2e::RunResult r = run(dir.path(), args);
      EXPECT_EQ(r.exit_code, 1) << args[0] << ": " << r;
      EXPECT_TRUE(has(r.err, c.message)) << args[0] << ": " << r;
      if (args[0] == "info") {
        EXPECT_TRUE(has(r.out, "  finding:         " + c.message)) << r;
      }
    }
    EXPECT_EQ(snapshot(dir.path()), before) << "a file was written";
  }
}

TEST(Sets, AnyCaseAndNamesWithNothingBeforeTheLetterOrDot) {
  const std::string g = game(12 * kMbit, 13);
  // 12 Mbit is 1572864 bytes, one and a half units of 1 MiB, so the MGD2 cases expect it padded to
  // 2097152. The FE cases expect g itself, which is exactly 96 blocks of 16 KiB.
  const std::string g16 = padded(g, kUnit);
  struct Case {
    const char* what;
    Files files;
    std::string source;
    std::string plain;
  };
  Files mixed_case = files_of("mgd2", "MD24017", g);  // MD24017A.018, MD24017B.018
  // Only file A is renamed; file B stays MD24017B.018, so the set is whole only when names are
  // matched without regard to case.
  mixed_case[0].first = "md24017a.018";
  // The letter or the dot follows the prefix directly: "floppy/" gives floppy/A.018 and "pcs/"
  // gives pcs/.1. Such a set can be named by its first file or by the folder with its slash.
  const Case cases[] = {
      {"a first file spelt in another case than the rest", mixed_case, "md24017a.018", g16},
      {"the same by a prefix in lower case", files_of("mgd2", "MD24017", g), "md24017", g16},
      {"MGD2 files with nothing before the letter", files_of("mgd2", "floppy/", g), "floppy/A.018",
       g16},
      {"the same by the folder", files_of("mgd2", "floppy/", g), "floppy/", g16},
      {"FE pieces with nothing before the dot", files_of("fe", "pcs/", g), "pcs/.1", g},
      {"the same by the folder", files_of("fe", "pcs/", g), "pcs/", g},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::TempDir dir;
    make_dir(dir / "floppy");
    make_dir(dir / "pcs");
    write_all(dir.path(), c.files);
    const e2e::RunResult r = run(dir.path(), {"convert", c.source, "out.bin"});
    ASSERT_EQ(r.exit_code, 0) << r;
    EXPECT_TRUE(read_file(dir / "out.bin") == c.plain) << "out.bin is not the game";
  }
}

TEST(Sets, AnOutputPrefixThatEndsWithASeparatorIsWarnedAbout) {
  e2e::TempDir dir;
  e2e::write_file(dir / "g.bin", game(12 * kMbit, 14));
  make_dir(dir / "out");
  const e2e::RunResult r = run(dir.path(), {"convert", "g.bin", "--to", "fe", "out/"});
  EXPECT_EQ(r.exit_code, 0) << r;
  EXPECT_TRUE(has(r.err,
                  "segacopier: warning: the output prefix 'out/' ends with a path "
                  "separator, so the pieces will be named 'out/.1', 'out/.2', ...\n"))
      << r;
  // 12 Mbit makes three FE pieces of 4 Mbit, so this is the last one: the warning did not stop the
  // writing.
  EXPECT_TRUE(e2e::exists(dir / "out/.3"));
}

// Names that are not UTF-8 and control characters: JSON a parser takes,
// with the exact bytes beside; text that cannot steer a terminal.
TEST(Reports, JsonIsValidUtf8AndTextIsEscaped) {
  E2E_SKIP_FOR_WINDOWS_TOOLS("a Windows file name is UTF-16, never such bytes");
  E2E_SKIP_FOR_WEB_TOOLS("node's file system gives names as UTF-8 text");
  e2e::TempDir dir;
  // 0xFF cannot occur in UTF-8, and ESC [31m turns terminal text red. POSIX allows both in a file
  // name, where only '/' and NUL are barred.
  const std::string odd = "g\xFF\x1B[31m.bin";
  e2e::write_file(dir / odd, game(kMbit, 15));
  const std::string patch = "p\xFE.ips";  // an IPS patch that changes nothing
  e2e::write_file(dir / patch, "PATCHEOF");
  const e2e::RunResult j = run(dir.path(), {"info", "--json", odd, patch});
  ASSERT_EQ(j.exit_code, 0) << j;
  // Passing the report through a file lets python3 read the raw bytes. Strict decoding throws at
  // the first byte that is not UTF-8, and command_output turns that into a test failure.
  e2e::write_file(dir / "out.json", j.out);
  // Unpacking into r and p demands exactly two reports, in the order of the arguments. ascii()
  // keeps the printed text plain, so the comparison does not hang on python3's output encoding.
  const std::string parsed = python(
      dir.path(),
      "import json\n"
      "r, p = json.loads(open('out.json', 'rb').read().decode('utf-8', 'strict'))\n"
      "print(ascii(r['source']), r['source_hex'], r['files'][0]['name_hex'],\n"
      "      ascii(r['game_header']['domestic_title']), r['game_header']['domestic_title_hex'])\n"
      "print(ascii(p['source']), p['source_hex'])\n");
  // In the source, 0xFF has become U+FFFD and can no longer be told from other bad bytes; the hex
  // field keeps it as ff.
  EXPECT_EQ(parsed,
            "'g\\ufffd\\x1b[31m.bin' 67ff1b5b33316d2e62696e 67ff1b5b33316d2e62696e "
            "'THUNDER \\ufffd FORCE' 5448554e444552208a20464f524345\n"
            "'p\\ufffd.ips' 70fe2e697073\n");
  // ESC ]0;x BEL sets a terminal's window title. No file has this name, so it has to turn up in an
  // error, which brings stderr under the check for raw ESC bytes below.
  const e2e::RunResult t = run(dir.path(), {"info", odd, patch, "missing\x1B]0;x\x07"});
  EXPECT_TRUE(has(t.out, "g\\xFF\\x1B[31m.bin: plain image\n")) << t;
  EXPECT_TRUE(has(t.out, "p\\xFE.ips: IPS patch\n")) << t;
  EXPECT_TRUE(has(t.err, "segacopier: missing\\x1B]0;x\\x07: no such file")) << t;
  EXPECT_FALSE(has(t.out + t.err, "\x1B")) << "a raw ESC reached the terminal";
}

TEST(Reports, ASizeThatIsNotWholeMbitIsNeverShownWhole) {
  struct Case {
    std::size_t bytes;
    const char* text;
    const char* json;
  };
  // Digits are cut, not rounded, and go on until the fraction shows. 1048575 / 131072 is 7.99999,
  // which rounding to two places would make 8.00; 1048577 / 131072 is 8.0000076, shown as
  // 8.000007. An exact 4.5 gets two places.
  for (const Case& c :
       {Case{kUnit - 1, "7.99 Mbit (1048575 bytes)", "\"mbit\": 7.99,"},
        Case{kUnit + 1, "8.000007 Mbit (1048577 bytes)", "\"mbit\": 8.000007,"},
        Case{kUnit / 2 + kMbit / 2, "4.50 Mbit (589824 bytes)", "\"mbit\": 4.50,"}}) {
    e2e::TempDir dir;
    e2e::write_file(dir / "g.bin", game(c.bytes, 16));
    const e2e::RunResult r = run(dir.path(), {"info", "g.bin"});
    // The newline here, like the comma in the JSON text, ends the expected value, so extra digits
    // would fail the check.
    EXPECT_TRUE(has(r.out, std::string("  size:            ") + c.text + "\n")) << r;
    const e2e::RunResult j = run(dir.path(), {"info", "--json", "g.bin"});
    EXPECT_TRUE(has(j.out, c.json)) << j;
  }
}

TEST(Reports, DiskRefusesABackslashAndDeviceNames) {
  const std::string g = game(kMbit, 17);
  struct Case {
    const char* name;
    const char* message;
    bool posix_only;
  };
  // A device name is refused in either case and with or without an extension; the message spells
  // the file as given and the device in capitals.
  for (const Case& c :
       {Case{"x\\thor.1", "x\\thor.1: not a DOS 8.3 name: '\\' is not allowed in one", true},
        Case{"CLOCK$.1", "CLOCK$.1: not usable on a DOS disk: CLOCK$ is a device name", false},
        Case{"clock$", "clock$: not usable on a DOS disk: CLOCK$ is a device name", false}}) {
    SCOPED_TRACE(c.name);
    if (c.posix_only) {
      E2E_SKIP_FOR_WINDOWS_TOOLS("a backslash separates folders there");
    }
    e2e::TempDir dir;
    e2e::write_file(dir / c.name, g);
    const e2e::RunResult r = run(dir.path(), {"disk", "OUT", c.name});
    EXPECT_EQ(r.exit_code, 1) << r;
    EXPECT_TRUE(has(r.err, c.message)) << r;
    // Images are numbered from 1, so without this one no disk was written.
    EXPECT_FALSE(e2e::exists(dir / "OUT-1.img"));
  }
}

TEST(Reports, AnUnknownOptionIsNamed) {
  e2e::TempDir dir;
  e2e::write_file(dir / "-g.bin", game(kMbit, 18));
  const e2e::RunResult r = run(dir.path(), {"convert", "-g.bin", "out.bin"});
  // Status 2 stands for a wrong command line, where refused input gives 1.
  EXPECT_EQ(r.exit_code, 2) << r;
  EXPECT_EQ(r.err,
            "segacopier: unknown option -g.bin; to name a file that starts with '-', write "
            "./-g.bin or put -- before it\n");
  const e2e::RunResult ok = run(dir.path(), {"convert", "--", "-g.bin", "out.bin"});
  EXPECT_EQ(ok.exit_code, 0) << ok;
  // Joined single-letter flags must still pass, although -g.bin is refused as an unknown option.
  const e2e::RunResult flags = run(dir.path(), {"convert", "-fv", "./-g.bin", "out.bin"});
  EXPECT_EQ(flags.exit_code, 0) << flags;
}

TEST(Reports, SpecialFilesAreRefusedAsWhatTheyAre) {
  E2E_SKIP_FOR_WINDOWS_TOOLS("no /proc or /dev there");
  E2E_SKIP_FOR_WEB_TOOLS("node's file system has no /proc or devices");
  e2e::TempDir dir;
  struct Case {
    const char* source;
    const char* message;
  };
  // stat shows a /proc file as a regular file of size 0, so its type alone does not set it apart
  // from an image; /dev/null is a character device.
  for (const Case& c :
       {Case{"/proc/version", "/proc/version: is a file of the kernel's /proc file system"},
        Case{"/dev/null", "/dev/null: is a device, not a file"}}) {
    const e2e::RunResult r = run(dir.path(), {"info", c.source});
    EXPECT_EQ(r.exit_code, 1) << r;
    EXPECT_TRUE(has(r.err, c.message)) << r;
  }
}

}  // namespace
}  // namespace sc
