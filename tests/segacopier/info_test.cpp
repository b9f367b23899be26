// segacopier info, run as a program: what it tells of each kind of source,
// and the commands and inputs that are refused, each with its message, its
// exit status, and nothing created or changed.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.h"

namespace sc {
namespace {

// A detection case: the files, the source named, and what the JSON report
// must hold.
struct Detection {
  // Names the case in a failure's trace, so it should tell the case from its neighbours.
  const char* what;
  // Written to a fresh directory before the run. May be empty, as for a source that does not
  // exist.
  Files files;
  // What follows "info --json" on the command line: the source, and any --from before it.
  std::vector<std::string> args;
  // Damage that leaves the image readable, such as a bad header byte or a wrong checksum, is told
  // in the report with status 0. Status 1 is for a source that cannot be read or whose layout
  // cannot be settled.
  int status;
  std::vector<std::string> expected;  // parts of the --json output
};

// Sets one byte of one file. The set is taken by value, so the caller's stays whole and calls can
// be nested to damage several bytes. The offset must lie inside the file, as it is not checked,
// and a name that matches no file returns the set unchanged.
Files with(Files files, const std::string& name, std::size_t at, char value) {
  for (auto& [n, bytes] : files) {
    if (n == name) bytes[at] = value;
  }
  return files;
}

Files without(Files files, const std::string& name) {
  Files out;
  for (auto& f : files) {
    if (f.first != name) out.push_back(f);
  }
  return out;
}

// Runs each row of the table in a directory of its own and looks for the expected parts in the
// JSON. The digests come from python3, computed over the plain image, so a right CRC32 also proves
// that the pieces were joined and put back in byte order correctly.
TEST(Info, TellsWhatEachSourceIs) {
  const std::string g12 = game(12 * kMbit, 12);
  const std::string g16 = game(16 * kMbit, 16);
  const auto crc12 = python_digests(g12);
  // These are the digests of g12 padded to a multiple of kUnit, not those of g16. With units of 8
  // Mbit, 12 Mbit grows to 16. The fe-n and mgd2 cases expect them as the main digests, and the
  // original 12 Mbit ones under "unpadded".
  const auto crc16 = python_digests(padded(g12, kUnit));
  // Pieces of 2, 8 and 2 blocks, the first one's header saying 32.
  const std::string small = game(12 * kBlock, 3);
  // Splitting puts the odd bytes of each 16 KiB block in its first half and the even bytes in its
  // second. SEGA at 0x100 thus becomes EA at 0x80 and SG at 0x2080, and a 512-byte piece header
  // moves these to 0x280 and 0x2280, the places named in the evidence strings below.
  const std::string small_fe = split(small, kBlock);
  const auto small_digests = python_digests(small);
  // The cuts fall at blocks 2 and 10 of the 12, so each piece holds whole interlaced blocks and
  // the set can still be joined. The second payload is 8 times 16384, the 131072 bytes of the
  // expected message. The disagreements are only findings: status stays 0 and the digests must be
  // those of the whole image.
  const Files odd_pieces = {
      {"odd.1", header(kPiece, false) + small_fe.substr(0, 2 * kBlock)},
      {"odd.2", header(8 * kBlock, false) + small_fe.substr(2 * kBlock, 8 * kBlock)},
      {"odd.3", header(2 * kBlock, true) + small_fe.substr(10 * kBlock)}};
  std::string wrong_sum = g12;
  // 0x18E is the high byte of the checksum stored in the Mega Drive header. Flipping a bit changes
  // it whatever its value, and the checksum covers only the bytes from 0x200 on, so the stored sum
  // goes wrong while the computed one stays the same.
  wrong_sum[0x18E] = static_cast<char>(wrong_sum[0x18E] ^ 0x01);
  // Each expected part is searched for on its own, so their order does not matter, but spacing and
  // quotes must match the output exactly. In the first case the title holds the byte 0x8A, which
  // is not valid UTF-8 by itself: the JSON text shows the replacement character EF BF BD, and the
  // hex field keeps the 8a.
  const Detection cases[] = {
      {"a plain image",
       {{"g.bin", g12}},
       {"g.bin"},
       0,
       {"\"layout\": \"bin\"", "\"crc32\": \"" + crc12.first + "\"",
        "\"sha1\": \"" + crc12.second + "\"",
        "\"domestic_title\": \"THUNDER \xEF\xBF\xBD FORCE\", \"domestic_title_hex\": "
        "\"5448554e444552208a20464f524345\"",
        "\"evidence\": \"SEGA stands at 0x100 of the stored bytes\"", "\"regions\": \"JUE\"",
        "\"ok\": true", "\"mbit\": 12", "\"findings\": []", "\"unpadded\": null"}},
      {"an .smd file",
       files_of("smd", "g.smd", g12),
       {"g.smd"},
       0,
       {"\"layout\": \"smd\"", "\"crc32\": \"" + crc12.first + "\"",
        "\"header\": \"6003000000000000aabb06\"", "512 more than a multiple of 16 KiB"}},
      {"an FE set by its prefix",
       files_of("fe", "thor", g12),
       {"thor"},
       0,
       {"\"layout\": \"fe\"", "\"crc32\": \"" + crc12.first + "\"", "\"name\": \"thor.3\"",
        "\"evidence\": \"EA stands at 0x280 and SG at 0x2280 of the first piece\""}},
      {"a non-interlaced FE set",
       files_of("fe-n", "nthor", g12),
       {"nthor.1"},
       0,
       {"\"layout\": \"fe-n\"", "\"crc32\": \"" + crc16.first + "\"",
        "EA stands at 0x280 of the first piece and SG at 0x280 of the second",
        "\"unpadded\": {\"size\": 1572864, \"crc32\": \"" + crc12.first + "\""}},
      {"MGD2 files by the first",
       files_of("mgd2", "MD", g12),
       {"MDA.018"},
       0,
       {"\"layout\": \"mgd2\"", "\"crc32\": \"" + crc16.first + "\"",
        "\"sha1\": \"" + crc16.second + "\"", "\"name\": \"MDB.018\"",
        "\"unpadded\": {\"size\": 1572864"}},
      {"a plain image without SEGA",
       {{"x.bin", game(kMbit, 1, false)}},
       {"x.bin"},
       0,
       {"\"layout\": \"bin\"", "no game header was found", "\"game_header\": null"}},
      {"a file of 511 bytes",
       {{"short.bin", std::string(511, '\0')}},
       {"short.bin"},
       0,
       {"\"layout\": \"bin\"", "too short for a game header", "\"size\": 511"}},
      {"an empty file",
       {{"empty.bin", ""}},
       {"empty.bin"},
       1,
       {"\"layout\": null", "empty.bin: the file is empty"}},
      {"a set with a gap",
       without(files_of("fe", "gap", g12), "gap.2"),
       {"gap"},
       1,
       {"gap.2 is missing, but gap.3 is there"}},
      {"a set whose pieces disagree",
       odd_pieces,
       {"odd"},
       0,
       {"odd.2: the payload, 131072 bytes, differs from odd.1's",
        "\"crc32\": \"" + small_digests.first + "\"",
        "odd.1: header byte 0 is 0x20, but the payload holds 2 blocks"}},
      {"a corrupt header",
       with(with(files_of("smd", "c.smd", g12), "c.smd", 1, 0), "c.smd", 9, 0),
       {"c.smd"},
       0,
       {"header byte 1 is 0x00, not 0x03", "header bytes 8 to 10 are 0xaa 0x00 0x06"}},
      {"a last piece that says more follow",
       with(files_of("fe", "t", g12), "t.3", 2, '\x40'),
       {"t"},
       0,
       {"t.3: header byte 2 is 0x40 (more pieces follow), but this is the last piece"}},
      {"a wrong checksum",
       {{"w.bin", wrong_sum}},
       {"w.bin"},
       0,
       {"\"ok\": false", "is not the computed one"}},
      {"an FE set whose order SEGA cannot tell",
       files_of("fe", "ns", game(kMbit, 2, false)),
       {"ns"},
       1,
       {"\"layout\": null", "--from fe (interlaced) or --from fe-n", "\"name\": \"ns.1\""}},
      {"the same with --from",
       files_of("fe", "ns", game(kMbit, 2, false)),
       {"--from", "fe", "ns"},
       0,
       {"\"layout\": \"fe\""}},
      {"a file beside a set of its name",
       {{"thor", g16}, {"thor.1", g16}},
       {"thor"},
       1,
       {"is a file and also the prefix of the FE set thor.1", "--from bin"}},
      {"a plain image in FE order",
       {{"raw.bin", split(g16, kBlock)}},
       {"raw.bin"},
       0,
       {"\"layout\": \"fe-raw\"", "\"crc32\": \"" + python_digests(g16).first + "\"",
        "EA stands at 0x80 and SG at 0x2080 of the stored bytes"}},
      {"a header written over the image",
       {{"over.bin", header(g16.size(), true) + g16.substr(512)}},
       {"over.bin"},
       0,
       {"look like a piece header written over the start"}},
      {"no such source", {}, {"nothing"}, 1, {"no such file, and no FE set (nothing.1)"}},
  };
  for (const Detection& c : cases) {
    SCOPED_TRACE(c.what);
    // A new directory for each case, since leftover files could turn a plain name into the prefix
    // of a set, or fill a gap.
    e2e::TempDir dir;
    write_all(dir.path(), c.files);
    std::vector<std::string> args = {"info", "--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const e2e::RunResult r = run(dir.path(), args);
    EXPECT_EQ(r.exit_code, c.status) << r;
    for (const std::string& part : c.expected) {
      EXPECT_NE(r.out.find(part), std::string::npos) << "no " << part << " in\n" << r.out;
    }
    // The JSON on standard output carries the error too, but a failure must also be told on
    // standard error.
    if (c.status != 0) {
      EXPECT_NE(r.err, "") << r;
    }
  }
}

// Several sources: each is reported, and one that cannot be read makes the
// status 1. The text tells the same as the JSON.
TEST(Info, EverySourceIsReportedAndTheTextShowsTheFields) {
  e2e::TempDir dir;
  const std::string g = game(4 * kMbit, 4);
  e2e::write_file(dir / "g.bin", g);
  const auto d = python_digests(g);
  // The missing source comes first, to show that a failure does not stop the ones after it.
  const e2e::RunResult r = run(dir.path(), {"info", "missing.bin", "g.bin"});
  EXPECT_EQ(r.exit_code, 1) << r;
  EXPECT_NE(r.err.find("segacopier: missing.bin: no such file"), std::string::npos) << r;
  // Each item is made a std::string because the loop deduces one element type for the whole list,
  // and bare literals would not match the joined strings. The text shows the title's odd byte as
  // \x8A, where the JSON puts a replacement character.
  for (const std::string& part :
       {std::string("g.bin: plain image\n"),
        std::string("  size:            4 Mbit (524288 bytes)\n"),
        std::string("  system:          SEGA MEGA DRIVE\n"),
        std::string("  domestic title:  THUNDER \\x8A FORCE\n"),
        std::string("  regions:         JUE\n"), "  CRC32:           " + d.first + "\n",
        "  SHA-1:           " + d.second + "\n"}) {
    EXPECT_NE(r.out.find(part), std::string::npos) << "no " << part << " in\n" << r.out;
  }
  // The JSON output is one array that python3 reads.
  const e2e::RunResult j = run(dir.path(), {"info", "--json", "g.bin", "missing.bin"});
  e2e::write_file(dir / "out.json", j.out);
  const std::string py = python(dir.path(),
                                "import json\n"
                                "a = json.load(open('out.json'))\n"
                                "print(len(a), a[0]['crc32'], a[1]['error'])\n");
  EXPECT_EQ(py, "2 " + d.first +
                    " missing.bin: no such file, and no FE set (missing.bin.1) or MGD2 set "
                    "(missing.binA.008, .018 or .038) by that prefix\n")
      << py;
}

// The header as a collector reads it, in the text and in the JSON: the
// fields of a 4 Mbit game written over with known bytes.
TEST(Info, DecodesTheHeaderFields) {
  e2e::TempDir dir;
  // The fields written below all lie under 0x200, outside the checksummed area, and each
  // replacement is as long as what it replaces, so the image stays 524288 bytes. That matches the
  // header's ROM range, whose end 0x7ffff is inclusive.
  std::string g = game(4 * kMbit, 5);
  g.replace(0x100, 16, "SEGA 32X        ");
  g.replace(0x190, 16, "J6M             ");
  // The length 12 is given because the bytes hold zeros, at which a plain literal would end. The
  // last eight are the big-endian start 0x00200000 and end 0x00203FFE. Only even addresses count,
  // so the save size is 0x3FFE / 2 + 1 = 8192 bytes.
  g.replace(0x1B0, 12, std::string("RA\xF0\x20\x00\x20\x00\x00\x00\x20\x3F\xFE", 12));
  // A single digit is the newer form of the region field, a set of bits in which 4 is the
  // Americas, unlike the letters JUE of the other tests.
  g.replace(0x1F0, 16, "4               ");
  e2e::write_file(dir / "g.bin", g);
  const e2e::RunResult r = run(dir.path(), {"info", "g.bin"});
  EXPECT_EQ(r.exit_code, 0) << r;
  for (const std::string& part :
       {std::string("  machine:         Sega 32X: the game needs the 32X add-on, and a copier "
                    "alone will not run it\n"),
        std::string("  ROM size:        the header's ROM range, 0x00000000 to 0x0007ffff, is "
                    "the image's 524288 bytes\n"),
        std::string("  save memory:     battery-backed RAM on the even addresses, 0x00200000 to "
                    "0x00203ffe: 8192 bytes of save\n"),
        std::string("  sold for:        Americas (the digit 4)\n"),
        std::string("  input devices:   three-button pad, six-button pad, mouse\n")}) {
    EXPECT_NE(r.out.find(part), std::string::npos) << "no " << part << " in\n" << r.out;
  }
  const e2e::RunResult j = run(dir.path(), {"info", "--json", "g.bin"});
  e2e::write_file(dir / "out.json", j.out);
  // Printing from python3 checks the types as well: False must be a JSON boolean and the names
  // must be arrays, in the order of the letters J, 6 and M.
  const std::string py = python(dir.path(),
                                "import json\n"
                                "f = json.load(open('out.json'))[0]['header_facts']\n"
                                "print(f['machine']['kind'], f['rom_size']['needs_mapper'],\n"
                                "      f['save_memory']['width'], f['save_memory']['save_size'],\n"
                                "      f['sold_for']['form'], f['sold_for']['names'],\n"
                                "      f['input_devices'])\n");
  EXPECT_EQ(py,
            "32x False even 8192 digit ['Americas'] ['three-button pad', 'six-button pad', "
            "'mouse']\n");
}

struct Bad {
  const char* what;
  Files files;
  // The whole command line, subcommand included, unlike the arguments of a detection case.
  std::vector<std::string> args;
  // 2 for a command line that is itself wrong, 1 for a sound command whose files are refused.
  int status;
  std::string message;  // a part of standard error
};

// Runs each refused command between two snapshots of its directory. The cases that name an input
// as the output pass --force, so that the refusal cannot come from the mere existence of the file.
TEST(Refused, BadCommandsAndInputsCreateAndChangeNothing) {
  const std::string g = game(4 * kMbit, 5);
  Files base = {{"g.bin", g}};
  // Three pieces of 8192 bytes add up to 24576, one and a half blocks of 16 KiB. Whole blocks are
  // asked of the sum, and the message names the last piece.
  Files thin = {{"h.1", header(8192, false) + std::string(8192, 'a')},
                {"h.2", header(8192, false) + std::string(8192, 'b')},
                {"h.3", header(8192, true) + std::string(8192, 'c')}};
  // Two limits can be worked out: 26 letters of 8 Mbit each make 208 Mbit, which 216 exceeds, and
  // a unit of 1048576 bytes plus 5 gives the 1048581 of the MGD2 message.
  const Bad cases[] = {
      {"no subcommand", base, {}, 2, "A subcommand is required"},
      {"an unknown subcommand", base, {"frob"}, 2, "frob"},
      {"an unknown option", base, {"convert", "--frob", "g.bin", "o.bin"}, 2, "--frob"},
      {"no destination", base, {"convert", "g.bin"}, 2, "DEST is required"},
      {"no source for info", base, {"info"}, 2, "SOURCE is required"},
      {"a destination of no known extension", base, {"convert", "g.bin", "out"}, 2, "give --to"},
      {"an unknown layout", base, {"convert", "--to", "md", "g.bin", "out"}, 2, "md"},
      {"the input as the output",
       base,
       {"convert", "--force", "g.bin", "g.bin"},
       1,
       "g.bin: is one of the inputs"},
      {"an output that exists",
       {{"g.bin", g}, {"o.smd", "old"}},
       {"convert", "g.bin", "o.smd"},
       1,
       "o.smd: exists; --force overwrites it"},
      {"a later output that exists",
       {{"g.bin", g}, {"o.2", "old"}},
       {"convert", "g.bin", "--to", "fe-n", "o"},
       1,
       ""},
      {"a later output that exists",
       {{"g.bin", game(12 * kMbit, 5)}, {"o.3", "old"}},
       {"convert", "g.bin", "--to", "fe", "o"},
       1,
       "o.3: exists; --force overwrites it"},
      {"a set written over itself",
       files_of("fe", "t", g),
       {"convert", "--force", "t", "--to", "fe", "t"},
       1,
       "t.1: is one of the inputs"},
      {"too big for the letters A to Z",
       {{"big.bin", game(216 * kMbit, 5)}},
       {"convert", "big.bin", "--to", "mgd2", "M"},
       1,
       "208 Mbit at most"},
      {"FE data not whole blocks",
       thin,
       {"convert", "--from", "fe", "h", "o.bin"},
       1,
       "h.3: the image data add up to 24576 bytes, not whole 16 KiB blocks"},
      {"an MGD2 file not whole units",
       {{"MA.008", std::string(kUnit + 5, '\0')}},
       {"convert", "MA.008", "o.bin"},
       1,
       "MA.008: the image data add up to 1048581 bytes"},
      {"an FE set whose order cannot be told",
       files_of("fe", "n", game(kMbit, 2, false)),
       {"convert", "n", "o.bin"},
       1,
       "n: whether the FE data is interlaced cannot be told"},
      {"a file that is also a set's prefix",
       {{"thor", g}, {"thor.1", g}},
       {"convert", "thor", "o.bin"},
       1,
       "give --from bin or --from smd for the file, --from fe (or fe-n) for the set"},
      {"a missing source", base, {"convert", "nothing", "o.bin"}, 1, "nothing: no such file"},
      {"an empty source",
       {{"e.bin", ""}},
       {"convert", "e.bin", "o.smd"},
       1,
       "e.bin: the file is empty"},
      {"an output in a missing directory",
       base,
       {"convert", "g.bin", "--to", "fe", "no/such/p"},
       1,
       "no/such/p.1: cannot create it"},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::TempDir dir;
    write_all(dir.path(), c.files);
    // Taken after the case's files are written and before the run, so any difference later is the
    // program's doing.
    const auto before = snapshot(dir.path());
    const e2e::RunResult r = run(dir.path(), c.args);
    EXPECT_EQ(r.exit_code, c.status) << r;
    // An empty message is found in any text, so such a case rests on the status and the checks
    // below.
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r;
    // Refusals with status 1 are a single line that starts with the program's name, 12 characters
    // with the colon and space. Command line errors are not held to this form.
    if (c.status == 1) {
      EXPECT_EQ(r.err.substr(0, 12), "segacopier: ") << r;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r;
    }
    EXPECT_EQ(r.out, "");
    // Compared inside EXPECT_TRUE so that a failure prints this short message and not the contents
    // of the files.
    EXPECT_TRUE(snapshot(dir.path()) == before) << "the directory changed";
  }
}

// Here the names differ, so comparing paths would not be enough to protect the source.
TEST(Refused, AnOutputThatIsAnInputByAnotherName) {
  E2E_SKIP_FOR_WINDOWS_TOOLS("hard links and named pipes");
  E2E_SKIP_FOR_WEB_TOOLS("named pipes: NODEFS maps only files, directories and links");
  e2e::TempDir dir;
  const std::string g = game(4 * kMbit, 6);
  e2e::write_file(dir / "g.bin", g);
  // A hard link is the same file under a second name: writing to same.bin in place would destroy
  // g.bin while it is the source. ASSERT stops the test if the link cannot be made, as the run
  // would then be an ordinary conversion.
  ASSERT_EQ(::link((dir / "g.bin").c_str(), (dir / "same.bin").c_str()), 0);
  const e2e::RunResult r = run(dir.path(), {"convert", "--force", "g.bin", "same.bin"});
  EXPECT_EQ(r.exit_code, 1) << r;
  EXPECT_NE(r.err.find("same.bin: is one of the inputs"), std::string::npos) << r;
  EXPECT_EQ(read_file(dir / "g.bin"), g);
  // Opening a pipe for writing waits until someone reads it, and nobody does here. The program
  // must therefore look at the kind of file before opening it, or this run would hang.
  ASSERT_EQ(::mkfifo((dir / "pipe.smd").c_str(), 0600), 0);
  const e2e::RunResult p = run(dir.path(), {"convert", "--force", "g.bin", "pipe.smd"});
  EXPECT_EQ(p.exit_code, 1) << p;
  EXPECT_NE(p.err.find("pipe.smd: is a pipe"), std::string::npos) << p;
}

// A file that holds more than its reported size (files in /proc say 0)
// cannot be measured, and the layout is told by the size: refused as the
// kernel's file it is, never read short.
TEST(Refused, AFileThatHoldsMoreThanItsSizeSays) {
  E2E_SKIP_FOR_WINDOWS_TOOLS("/proc");
  E2E_SKIP_FOR_WEB_TOOLS("/proc: NODEFS maps only files, directories and links");
  e2e::TempDir dir;
  // Both subcommands must refuse it. The first element spells out its type so that the second can
  // be a bare braced list.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"convert", "/proc/version", "out.bin"},
        {"info", "/proc/version"}}) {
    SCOPED_TRACE(args[0]);
    const e2e::RunResult r = run(dir.path(), args);
    EXPECT_EQ(r.exit_code, 1) << r;
    EXPECT_NE(r.err.find("/proc/version: is a file of the kernel's /proc file system, which "
                         "reports no true size: it holds no image"),
              std::string::npos)
        << r;
    EXPECT_TRUE(e2e::list_dir(dir.path()).empty());
  }
}

// On Windows a device name in any folder writes no file: refused as an
// output before anything is made, with any extension and in any case.
TEST(Refused, ADeviceNameOnWindows) {
  E2E_ONLY_FOR_WINDOWS_TOOLS("device names are ordinary names elsewhere");
  e2e::TempDir dir;
  const std::string g = game(4 * kMbit, 6);
  e2e::write_file(dir / "g.bin", g);
  // The three cover a lower-case name with an extension, a bare capital name, and a numbered port.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"convert", "g.bin", "nul.bin"},
        {"convert", "--to", "fe", "g.bin", "CON"},
        {"convert", "g.bin", "com1.smd"}}) {
    SCOPED_TRACE(args.back());
    const e2e::RunResult r = run(dir.path(), args);
    EXPECT_EQ(r.exit_code, 1) << r;
    // The FE layout appends a piece number to the prefix, so the name refused is CON.1, still a
    // device because the extension does not count.
    const std::string refused = args.back() == "CON" ? "CON.1" : args.back();
    EXPECT_NE(r.err.find(refused + ": is a device name on Windows"), std::string::npos) << r;
    // Only the source may remain, which shows that no output was begun.
    EXPECT_EQ(e2e::list_dir(dir.path()), std::vector<std::string>{"g.bin"});
  }
}

TEST(Usage, HelpAndVersion) {
  e2e::TempDir dir;
  // Help wins over missing arguments: info and convert are given no source here, yet the status is
  // 0 and the usage goes to standard output.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"-h"}, {"info", "--help"}, {"convert", "-h"}}) {
    const e2e::RunResult r = run(dir.path(), args);
    EXPECT_EQ(r.exit_code, 0) << r;
    EXPECT_NE(r.out.find("Usage: segacopier"), std::string::npos) << r;
  }
  const e2e::RunResult v = run(dir.path(), {"--version"});
  EXPECT_EQ(v.exit_code, 0);
  // Only the 11 characters of the name and space are compared, so a new version number does not
  // break the test.
  EXPECT_EQ(v.out.substr(0, 11), "segacopier ");
  EXPECT_TRUE(e2e::list_dir(dir.path()).empty());
}

}  // namespace
}  // namespace sc
