// segacopier patch, diff, and info of a patch file, run as a program. The
// patches are written here by a small reference in python3 (sizes as the
// variable-length numbers, CRC32s from zlib), and the patches segacopier
// makes are applied by the same reference, so that no expectation comes
// from segacopier itself.
#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.h"

namespace sc {
namespace {

// mk(kind, base, target, out) writes a patch that makes `target` of `base`
// (IPS records of the changed runs, none starting at 0x454F46; BPS
// SourceRead and TargetRead; UPS hunks) and prints the count of its records,
// actions or hunks. apply(kind, base, patch, out) applies an IPS or BPS
// patch, every action of BPS. digest(path) prints the CRC32 and the SHA-1
// of a file, crc(path) its CRC32. Each test runs python3 once, as starting
// it is the slowest part.
const char* const kReference = R"PY(
import hashlib, struct, sys, zlib

def digest(path):
    d = open(path, 'rb').read()
    print('%08x %s' % (zlib.crc32(d), hashlib.sha1(d).hexdigest()))

def crc(path):
    print('%08x' % zlib.crc32(open(path, 'rb').read()))

def num(v):
    out = bytearray()
    while True:
        x = v & 0x7F
        v >>= 7
        if v == 0:
            out.append(0x80 | x)
            return bytes(out)
        out.append(x)
        v -= 1

def changed(a, b):
    # The runs (start, end) where the equal-length a and b differ.
    runs, i, n = [], 0, len(a)
    while i < n:
        if a[i:i + 4096] == b[i:i + 4096]:
            i += 4096
            continue
        end = min(n, i + 4096)
        while i < end:
            if a[i] == b[i]:
                i += 1
                continue
            j = i
            while j < n and a[j] != b[j]:
                j += 1
            runs.append((i, j))
            i = j
    return runs

def crcs(p, a, b):
    p += struct.pack('<II', zlib.crc32(a), zlib.crc32(b))
    return p + struct.pack('<I', zlib.crc32(p))

def mk(kind, base, target, out):
    count = 0
    a = open(base, 'rb').read()
    b = open(target, 'rb').read()
    if kind == 'ips':
        n = len(b)
        runs = changed(a[:n] + bytes(max(0, n - len(a))), b)
        if n > len(a) and (not runs or runs[-1][1] != n):
            runs.append((n - 1, n))
        p = bytearray(b'PATCH')
        for s, e in runs:
            while s < e:
                s = s - 1 if s == 0x454F46 else s
                t = min(e, s + 0xFFFF)
                p += struct.pack('>I', s)[1:] + struct.pack('>H', t - s) + b[s:t]
                s = t
                count += 1
        p += b'EOF'
        if n < len(a):
            p += struct.pack('>I', n)[1:]
    elif kind == 'bps':
        m = min(len(a), len(b))
        runs = changed(a[:m], b[:m])
        if len(b) > m:
            runs.append((m, len(b)))
        p = bytearray(b'BPS1') + num(len(a)) + num(len(b)) + num(0)
        at = 0
        for s, e in runs + [(len(b), len(b))]:
            if s > at:
                p += num(((s - at - 1) << 2) | 0)
                count += 1
            if e > s:
                p += num(((e - s - 1) << 2) | 1) + b[s:e]
                count += 1
            at = e
        p = crcs(p, a, b)
    else:
        m = max(len(a), len(b))
        A, B = a + bytes(m - len(a)), b + bytes(m - len(b))
        p = bytearray(b'UPS1') + num(len(a)) + num(len(b))
        at = 0
        for s, e in changed(A, B):
            p += num(s - at) + bytes(x ^ y for x, y in zip(A[s:e], B[s:e])) + b'\0'
            at = e + 1
            count += 1
        p = crcs(p, a, b)
    open(out, 'wb').write(p)
    print(count)

def number(p, i):
    data, shift = 0, 1
    while True:
        x = p[i]
        i += 1
        data += (x & 0x7F) * shift
        if x & 0x80:
            return data, i
        shift <<= 7
        data += shift

def apply(kind, base, patch, out):
    a = open(base, 'rb').read()
    p = open(patch, 'rb').read()
    if kind == 'ips':
        t, i = bytearray(a), 5
        while p[i:i + 3] != b'EOF':
            o = int.from_bytes(p[i:i + 3], 'big')
            n = int.from_bytes(p[i + 3:i + 5], 'big')
            i += 5
            if n:
                data = p[i:i + n]
                i += n
            else:
                n = int.from_bytes(p[i:i + 2], 'big')
                data = p[i + 2:i + 3] * n
                i += 3
            t += bytes(max(0, o + n - len(t)))
            t[o:o + n] = data
        if len(p) == i + 6:
            del t[int.from_bytes(p[i + 3:i + 6], 'big'):]
    else:
        assert zlib.crc32(p[:-4]) == struct.unpack('<I', p[-4:])[0]
        assert zlib.crc32(a) == struct.unpack('<I', p[-12:-8])[0]
        i = 4
        _, i = number(p, i)
        size, i = number(p, i)
        meta, i = number(p, i)
        i += meta
        t, srel, trel = bytearray(), 0, 0
        while i < len(p) - 12:
            v, i = number(p, i)
            cmd, n = v & 3, (v >> 2) + 1
            if cmd == 0:
                t += a[len(t):len(t) + n]
            elif cmd == 1:
                t += p[i:i + n]
                i += n
            else:
                d, i = number(p, i)
                d = -(d >> 1) if d & 1 else d >> 1
                if cmd == 2:
                    srel += d
                    t += a[srel:srel + n]
                    srel += n
                else:
                    trel += d
                    for k in range(n):
                        t.append(t[trel + k])
                    trel += n
        assert len(t) == size
        assert zlib.crc32(t) == struct.unpack('<I', p[-8:-4])[0]
    open(out, 'wb').write(t)
)PY";

// Runs the reference in `dir` with `calls` after it: the lines it prints.
std::vector<std::string> reference(const std::string& dir, const std::string& calls) {
  // The definitions and the calls form one python3 program, so a single start serves them all. The
  // calls must be whole statements that end in a newline or nothing.
  std::istringstream in(python(dir, std::string(kReference) + calls));
  std::vector<std::string> lines;
  // Splits the output into lines without their newlines. The index of a result is the count of
  // printing calls before it: mk, crc and digest print one line each, apply none. Tests check the
  // number of lines before they index.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A line of digest(): the CRC32 and the SHA-1.
std::pair<std::string, std::string> digests(const std::string& line) {
  // The CRC32 takes characters 0 to 7, a space stands at 8, and the SHA-1 runs from 9 to the end.
  // A line shorter than 9 characters would make substr throw.
  return {line.substr(0, 8), line.substr(9)};
}

// Four lower-case digits with leading zeros, as in the program's checksum line: 0x18E gives
// "0x018e". A 16-bit value takes 6 characters and the terminator, which the buffer holds.
std::string hex16(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%04x", v);
  return buf;
}

// Reads the four bytes from the last to the first, as patches store CRC32s with the low byte
// first: 78 56 34 12 gives "12345678", the form crc() prints. The casts matter where char is
// signed, since 0xFF would otherwise print as ffffffff. Four bytes must follow `at`.
std::string le32_hex(const std::string& bytes, std::size_t at) {
  char buf[12];
  std::snprintf(buf, sizeof buf, "%02x%02x%02x%02x", static_cast<unsigned char>(bytes[at + 3]),
                static_cast<unsigned char>(bytes[at + 2]),
                static_cast<unsigned char>(bytes[at + 1]), static_cast<unsigned char>(bytes[at]));
  return buf;
}

// A translation: a title and a text rewritten, a table filled.
std::string translated(std::string plain) {
  // Both replacements keep the length, and in a plain image both lie behind the header, so the
  // size and the stored checksum remain those of the original game. The input must reach past
  // 0x8000, or replace throws. When it is called on bytes behind a 512-byte header, the same
  // offsets fall 512 lower in the plain image: 0x1000 there is 0xE00 in the game.
  plain.replace(0x1000, 10, "TRANSLATED");
  plain.replace(0x8000, 0x300, std::string(0x300, '\xff'));
  return plain;
}

// The lines patch prints: the base, the digests of the result, its checksum.
std::string report(const std::string& base, const std::string& result,
                   const std::pair<std::string, std::string>& digest) {
  // The stored checksum is big-endian, so 0x18E is the high byte. The inner casts to unsigned char
  // keep a byte of 0x80 or more from turning negative before the shift.
  const unsigned stored = (static_cast<unsigned>(static_cast<unsigned char>(result[0x18E])) << 8) |
                          static_cast<unsigned char>(result[0x18F]);
  const unsigned computed = checksum(result);
  // The full text for standard output, compared whole. `result` must be the plain image as
  // reported, while `digest` comes from the reference, so the program's CRC32 and SHA-1 are
  // checked against python3. The words after "computed" depend on whether the two sums agree.
  return "base: " + base + "\npatched: " + std::to_string(result.size()) + " bytes, CRC32 " +
         digest.first + ", SHA-1 " + digest.second + "\nchecksum: " + hex16(stored) + " stored, " +
         hex16(computed) +
         " computed: " + (stored == computed ? "right" : "they differ (--fix-checksum writes it)") +
         "\n";
}

// A single header marked as the last piece, then the odd and even halves of each 16 KiB block. The
// input must be a whole number of blocks; 131,072 bytes become 131,584.
std::string smd_of(const std::string& plain) {
  return header(plain.size(), true) + split(plain, kBlock);
}

// ---------------------------------------------------------------------------
// Every kind onto every layout

// A patch made for the unpadded plain game, applied to the game in each
// layout and written as an FE set: the set holds the patched game. An MGD2
// set, and an FE set of 8M units (fe-n), hold the game padded to 8 Mbit: a
// BPS or UPS patch finds the game cut at its ROM end there, an IPS patch
// takes the plain image as it is.
TEST(Patch, EveryKindOntoEveryLayout) {
  struct Onto {
    const char* layout;
    const char* kind;
  };
  const Onto cases[] = {{"bin", "ips"},  {"bin", "bps"},  {"bin", "ups"},  {"smd", "ips"},
                        {"smd", "bps"},  {"fe", "ups"},   {"fe-n", "bps"}, {"fe-n", "ips"},
                        {"mgd2", "ips"}, {"mgd2", "bps"}, {"mgd2", "ups"}};
  const std::string plain = game(kMbit, 30);
  const std::string target = translated(plain);
  e2e::TempDir dir;
  e2e::write_file(dir / "plain", plain);
  e2e::write_file(dir / "target", target);
  e2e::write_file(dir / "padded", padded(plain, kUnit));
  e2e::write_file(dir / "padded-target", padded(target, kUnit));
  const std::vector<std::string> ref =
      reference(dir.path(),
                "for k in ('ips', 'bps', 'ups'): mk(k, 'plain', 'target', 'fix.' + k)\n"
                "crc('plain'); crc('padded'); digest('target'); digest('padded-target')\n");
  ASSERT_EQ(ref.size(), 7U);
  for (const Onto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " onto " + c.layout);
    e2e::TempDir in;
    const Files files = files_of(c.layout, name_for(c.layout), plain);
    write_all(in.path(), files);
    const std::string patch = std::string("fix.") + c.kind;
    e2e::write_file(in / patch, read_file(dir / patch));
    const e2e::RunResult r =
        run(in.path(), {"patch", source_arg(c.layout, files), "-p", patch, "--to", "fe", "out"});
    ASSERT_EQ(r.exit_code, 0) << r;
    const bool ips = std::string(c.kind) == "ips";
    const bool padding = grain_of(c.layout) == kUnit;
    const std::string result = ips && padding ? padded(target, kUnit) : target;
    const std::string base =
        std::string("the plain image") + (padding && !ips ? ", cut at the ROM end" : "") + ", " +
        std::to_string(result.size()) + " bytes, CRC32 " + (ips && padding ? ref[4] : ref[3]) +
        (ips ? ", the default for IPS (--base chooses)" : ", as the patch names");
    EXPECT_EQ(r.out, report(base, result, digests(ips && padding ? ref[6] : ref[5])));
    EXPECT_EQ(r.err, "");
    for (const auto& [name, bytes] : files_of("fe", "out", result)) {
      EXPECT_TRUE(read_file(in / name) == bytes) << name;
    }
  }
}

// The patched game written in every layout, from a game of no whole
// number of blocks (so that every layout pads its last piece), by a BPS
// and by an IPS patch: the files hold the patched game padded as the
// layout pads it, and the report gives the digests of the unpadded result.
TEST(Patch, WrittenInEveryLayout) {
  const std::string plain = game(kMbit + 5000, 31);
  const std::string target = translated(plain);
  e2e::TempDir dir;
  e2e::write_file(dir / "game.bin", plain);
  e2e::write_file(dir / "target", target);
  const std::vector<std::string> ref =
      reference(dir.path(),
                "mk('bps', 'game.bin', 'target', 'fix.bps'); mk('ips', 'game.bin', 'target', "
                "'fix.ips')\ndigest('target')\n");
  ASSERT_EQ(ref.size(), 3U);
  for (const char* kind : {"bps", "ips"}) {
    for (const std::string& layout : kLayouts) {
      SCOPED_TRACE(std::string(kind) + " to " + layout);
      const std::string dest = layout == "bin" ? "out.bin" : layout == "smd" ? "out.smd" : "out";
      for (const std::string& name : e2e::list_dir(dir.path())) {
        if (name.rfind("out", 0) == 0) std::remove((dir / name).c_str());
      }
      const e2e::RunResult r = run(dir.path(), {"patch", "game.bin", "-p",
                                                std::string("fix.") + kind, "--to", layout, dest});
      ASSERT_EQ(r.exit_code, 0) << r;
      EXPECT_EQ(r.out.substr(r.out.find("\npatched: ") + 1,
                             r.out.find("\nchecksum: ") - r.out.find("\npatched: ")),
                "patched: " + std::to_string(target.size()) + " bytes, CRC32 " +
                    digests(ref[2]).first + ", SHA-1 " + digests(ref[2]).second + "\n");
      for (const auto& [name, bytes] : files_of(layout, dest, target)) {
        EXPECT_TRUE(read_file(dir / name) == bytes) << name;
      }
    }
  }
}

// An IPS patch onto a plain image is applied as the game is read and
// written, a unit (1 MiB) at a time: records that cross from one unit into
// the next, a run of one byte across a unit's end, a record past the end of
// the game (the gap filled with 0x00) and a truncation that cuts a unit in
// two (both ends at whole 16 KiB blocks, so that no layout pads). Read
// from a plain image and from MGD2 files, written as an FE set and as a
// plain image: the files hold what the reference makes of the whole game,
// and the base named is the whole of the game read.
TEST(Patch, IpsAcrossTheUnitsOfTheGame) {
  const std::string plain = game(3 * kUnit, 32);
  e2e::TempDir dir;
  e2e::write_file(dir / "game.bin", plain);
  // rec(offset, data) and run(offset, length, value) are IPS records;
  // ips(records, cut) writes them with EOF and the truncation length.
  const std::vector<std::string> ref = reference(
      dir.path(),
      "def rec(o, d): return struct.pack('>I', o)[1:] + struct.pack('>H', len(d)) + d\n"
      "def run(o, n, v): return struct.pack('>I', o)[1:] + struct.pack('>HHB', 0, n, v)\n"
      "def ips(name, records, cut=None):\n"
      "    p = b'PATCH' + b''.join(records) + b'EOF'\n"
      "    if cut is not None: p += struct.pack('>I', cut)[1:]\n"
      "    open(name, 'wb').write(p)\n"
      "crossing = [rec(0x0FFFF0, b'ACROSS THE FIRST UNIT END!'), run(0x1FFF00, 0x300, 0xAA),\n"
      "            rec(0x2FFFFC, b'LAST'), rec(0x18E, b'\\x12\\x34')]\n"
      "ips('same.ips', crossing)\n"
      "ips('grown.ips', crossing + [rec(0x300000 + 5 * 0x4000 - 3, b'END')])\n"
      "ips('cut.ips', crossing, 0x180000 + 3 * 0x4000)\n"
      "for k in ('same', 'grown', 'cut'):\n"
      "    apply('ips', 'game.bin', k + '.ips', k + '.want'); digest(k + '.want')\n"
      "crc('game.bin')\n");
  ASSERT_EQ(ref.size(), 4U);
  const std::string base = "the plain image, " + std::to_string(plain.size()) + " bytes, CRC32 " +
                           ref[3] + ", the default for IPS (--base chooses)";
  const char* const kinds[] = {"same", "grown", "cut"};
  for (std::size_t k = 0; k < 3; ++k) {
    const std::string want = read_file(dir / (std::string(kinds[k]) + ".want"));
    for (const char* from : {"bin", "mgd2"}) {
      for (const char* to : {"fe", "bin"}) {
        SCOPED_TRACE(std::string(kinds[k]) + " from " + from + " to " + to);
        e2e::TempDir in;
        const Files files = files_of(from, name_for(from), plain);
        write_all(in.path(), files);
        e2e::write_file(in / "t.ips", read_file(dir / (std::string(kinds[k]) + ".ips")));
        const std::string dest = std::string(to) == "bin" ? "out.bin" : "out";
        const e2e::RunResult r =
            run(in.path(), {"patch", source_arg(from, files), "-p", "t.ips", "--to", to, dest});
        ASSERT_EQ(r.exit_code, 0) << r;
        EXPECT_EQ(r.out, report(base, want, digests(ref[k])));
        for (const auto& [name, bytes] : files_of(to, dest, want)) {
          EXPECT_TRUE(read_file(in / name) == bytes) << name;
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The base a BPS patch was made for

std::string strip(const std::string& made) { return made.substr(512); }
// The inverse of smd_of: takes off the 512-byte header, then puts each block back in address
// order. What follows the header must be whole blocks.
std::string unsmd(const std::string& made) { return unsplit(made.substr(512), kBlock); }
std::string as_is(const std::string& made) { return made; }
// Cuts padded bytes back to the ROM end. This holds only for the 1 Mbit game of the next test.
std::string game_of(const std::string& plain) { return plain.substr(0, kMbit); }

// Patches made for each of the bytes a patch may be made for: the one whose
// CRC32 the patch names is found and patched, and its plain image written.
TEST(Patch, FindsTheBaseItNames) {
  struct BaseCase {
    const char* what;
    const char* layout;  ///< of the source
    const char* base;    ///< the base line's description
    /// The bytes the patch is made for, of the plain image stored.
    std::string (*bytes)(const std::string& plain);
    /// The plain image of what the patch makes of those bytes.
    std::string (*plain_of)(const std::string& made);
  };
  const BaseCase cases[] = {
      {"own header of an smd source", "smd",
       "the plain image behind game.smd's own 512-byte header",
       [](const std::string& p) { return header(p.size(), true) + p; }, strip},
      {"smd header before a plain image", "bin", "the plain image behind an .smd file's header",
       [](const std::string& p) { return header(p.size(), true) + p; }, strip},
      {"zero header", "bin", "the plain image behind 512 bytes of 0x00",
       [](const std::string& p) { return std::string(512, '\0') + p; }, strip},
      {"the .smd bytes", "fe", "the .smd bytes (a header and FE data)", smd_of, unsmd},
      {"the unpadded game", "mgd2", "the plain image, cut at the ROM end", game_of, as_is},
      {"the unpadded game's .smd bytes", "mgd2",
       "the .smd bytes (a header and FE data), cut at the ROM end",
       [](const std::string& p) { return smd_of(game_of(p)); }, unsmd},
      {"the padded game's .smd bytes", "mgd2", "the .smd bytes (a header and FE data)", smd_of,
       unsmd},
  };
  const std::string plain = game(kMbit, 31);
  e2e::TempDir dir;
  std::string calls;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string base = cases[i].bytes(padded(plain, grain_of(cases[i].layout)));
    const std::string n = std::to_string(i);
    e2e::write_file(dir / ("base" + n), base);
    e2e::write_file(dir / ("made" + n), translated(base));
    e2e::write_file(dir / ("result" + n), cases[i].plain_of(translated(base)));
    calls += "mk('bps', 'base" + n + "', 'made" + n + "', 't" + n + ".bps'); crc('base" + n +
             "'); digest('result" + n + "')\n";
  }
  const std::vector<std::string> ref = reference(dir.path(), calls);
  ASSERT_EQ(ref.size(), 3 * std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const BaseCase& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string n = std::to_string(i);
    e2e::TempDir in;
    const Files files = files_of(c.layout, name_for(c.layout), plain);
    write_all(in.path(), files);
    e2e::write_file(in / "t.bps", read_file(dir / ("t" + n + ".bps")));
    const e2e::RunResult r =
        run(in.path(), {"patch", source_arg(c.layout, files), "-p", "t.bps", "out.bin"});
    ASSERT_EQ(r.exit_code, 0) << r;
    const std::string result = read_file(dir / ("result" + n));
    const std::string base = read_file(dir / ("base" + n));
    EXPECT_EQ(r.out, report(std::string(c.base) + ", " + std::to_string(base.size()) +
                                " bytes, CRC32 " + ref[3 * i + 1] + ", as the patch names",
                            result, digests(ref[3 * i + 2])));
    EXPECT_TRUE(read_file(in / "out.bin") == result);
  }
}

// No base has the CRC32 the patch names: every base tried is listed with
// its CRC32, and nothing is written.
TEST(Patch, RefusesAPatchForAnotherGame) {
  const std::string plain = game(kMbit, 32);
  // The same size as the game but another seed, so the bases can be told apart by their CRC32
  // only, not by their length.
  const std::string other = game(kMbit, 33);
  e2e::TempDir dir;
  e2e::write_file(dir / "game.bin", plain);
  e2e::write_file(dir / "other", other);
  e2e::write_file(dir / "other-made", translated(other));
  e2e::write_file(dir / "b1", header(plain.size(), true) + plain);
  e2e::write_file(dir / "b2", std::string(512, '\0') + plain);
  e2e::write_file(dir / "b3", smd_of(plain));
  const std::vector<std::string> ref =
      reference(dir.path(),
                "mk('bps', 'other', 'other-made', 't.bps')\n"
                "for f in ('other', 'game.bin', 'b1', 'b2', 'b3'): crc(f)\n");
  ASSERT_EQ(ref.size(), 6U);
  for (const char* f : {"other", "other-made", "b1", "b2", "b3"}) {
    // Leaves only game.bin and the patch, so that the base the patch was made for is nowhere to be
    // found.
    std::remove((dir / f).c_str());
  }
  const auto before = snapshot(dir.path());
  const e2e::RunResult r = run(dir.path(), {"patch", "game.bin", "-p", "t.bps", "out.bin"});
  EXPECT_EQ(r.exit_code, 1) << r;
  // The whole message is compared, so the order in which bases are tried is fixed here too. The
  // last three are 512 bytes longer than the game: 131,072 + 512 = 131,584. No base cut at the ROM
  // end is listed, as this game has no padding.
  EXPECT_EQ(r.err, "segacopier: t.bps: the patch is for 131072 bytes of CRC32 " + ref[1] +
                       ", and no base of game.bin is: nothing written; tried the plain image, "
                       "131072 bytes, CRC32 " +
                       ref[2] +
                       "; the plain image behind an .smd file's header, 131584 bytes, CRC32 " +
                       ref[3] + "; the plain image behind 512 bytes of 0x00, 131584 bytes, CRC32 " +
                       ref[4] + "; the .smd bytes (a header and FE data), 131584 bytes, CRC32 " +
                       ref[5] + "\n");
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(snapshot(dir.path()) == before) << "the directory changed";
}

// A UPS patch applied to its target gives its source back.
TEST(Patch, UpsUndoneOnItsTarget) {
  const std::string plain = game(kMbit, 34);
  const std::string target = translated(plain);
  e2e::TempDir dir;
  e2e::write_file(dir / "old", plain);
  e2e::write_file(dir / "new.bin", target);
  const std::vector<std::string> ref = reference(
      dir.path(), "mk('ups', 'old', 'new.bin', 't.ups'); crc('new.bin'); digest('old')\n");
  ASSERT_EQ(ref.size(), 3U);
  const e2e::RunResult r = run(dir.path(), {"patch", "new.bin", "-p", "t.ups", "old.bin"});
  ASSERT_EQ(r.exit_code, 0) << r;
  EXPECT_EQ(r.out, report("the plain image, 131072 bytes, CRC32 " + ref[1] +
                              ", the patch's target: the patch undone",
                          plain, digests(ref[2])));
  EXPECT_TRUE(read_file(dir / "old.bin") == plain);
}

// An IPS patch made for a file behind a 512-byte header writes the game
// checksum at 0x38E: the warning names --base bin-headered, and with it
// the patch lands on the plain image 512 bytes earlier; --base smd takes
// the .smd bytes.
TEST(Patch, HeaderedIpsWarnsAndBaseChoosesIt) {
  const std::string plain = game(kMbit, 35);
  const std::string headered = header(plain.size(), true) + plain;
  std::string made = headered;
  made.replace(0x1000, 4, "TRAN");
  made.replace(0x38E, 2, "\x12\x34");
  e2e::TempDir dir;
  e2e::write_file(dir / "game.bin", plain);
  e2e::write_file(dir / "headered", headered);
  e2e::write_file(dir / "made", made);
  e2e::write_file(dir / "smd", smd_of(plain));
  e2e::write_file(dir / "result", made.substr(512));
  const std::vector<std::string> ref =
      reference(dir.path(),
                "mk('ips', 'headered', 'made', 't.ips'); apply('ips', 'game.bin', 't.ips', 'a')\n"
                "apply('ips', 'smd', 't.ips', 'c'); crc('headered'); digest('result')\n");
  ASSERT_EQ(ref.size(), 3U);

  const e2e::RunResult wrong = run(dir.path(), {"patch", "game.bin", "-p", "t.ips", "a.bin"});
  ASSERT_EQ(wrong.exit_code, 0) << wrong;
  EXPECT_EQ(wrong.err,
            "segacopier: warning: t.ips writes at 0x38E-0x38F, where a game behind a 512-byte "
            "header keeps its checksum, and not at 0x18E: it may be made for a headered file; if "
            "the game does not start, give --base bin-headered\n");
  EXPECT_TRUE(read_file(dir / "a.bin") == read_file(dir / "a"));

  const e2e::RunResult right =
      run(dir.path(), {"patch", "game.bin", "-p", "t.ips", "--base", "bin-headered", "b.bin"});
  ASSERT_EQ(right.exit_code, 0) << right;
  EXPECT_EQ(right.err, "");
  const std::string result = made.substr(512);
  EXPECT_EQ(right.out, report("the plain image behind an .smd file's header, 131584 bytes, "
                              "CRC32 " +
                                  ref[1] + ", as --base says",
                              result, digests(ref[2])));
  EXPECT_TRUE(read_file(dir / "b.bin") == result);

  const e2e::RunResult smd =
      run(dir.path(), {"patch", "game.bin", "-p", "t.ips", "--base", "smd", "c.bin"});
  ASSERT_EQ(smd.exit_code, 0) << smd;
  EXPECT_TRUE(read_file(dir / "c.bin") == unsmd(read_file(dir / "c")));
}

// --fix-checksum writes the checksum of the patched game. The report gives
// the digests of the patch's own result (those a translation's page gives)
// on the patched line, and those of the file written on the fixed line: by
// BPS, and by IPS (which --fix-checksum takes whole, not as it streams),
// and with a checksum right already, when the two are the same.
TEST(Patch, FixChecksum) {
  struct FixCase {
    const char* what;
    const char* kind;
    std::string target;
  };
  const std::string plain = game(kMbit, 36);
  std::string right = translated(plain);
  const unsigned right_sum = checksum(right);
  right[0x18E] = static_cast<char>(right_sum >> 8);
  right[0x18F] = static_cast<char>(right_sum & 0xFF);
  const std::vector<FixCase> cases = {
      {"BPS, the checksum wrong", "bps", translated(plain)},
      {"IPS, the checksum wrong", "ips", translated(plain)},
      {"BPS, the checksum right already", "bps", right},
  };
  e2e::TempDir dir;
  e2e::write_file(dir / "game.bin", plain);
  std::string calls = "crc('game.bin')\n";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string n = std::to_string(i);
    std::string fixed = cases[i].target;
    const unsigned sum = checksum(fixed);
    fixed[0x18E] = static_cast<char>(sum >> 8);
    fixed[0x18F] = static_cast<char>(sum & 0xFF);
    e2e::write_file(dir / ("target" + n), cases[i].target);
    e2e::write_file(dir / ("fixed" + n), fixed);
    calls += "mk('" + std::string(cases[i].kind) + "', 'game.bin', 'target" + n + "', 't" + n +
             "." + cases[i].kind + "'); digest('target" + n + "'); digest('fixed" + n + "')\n";
  }
  const std::vector<std::string> ref = reference(dir.path(), calls);
  ASSERT_EQ(ref.size(), 1 + 3 * cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const FixCase& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string n = std::to_string(i);
    const std::string patch = "t" + n + "." + c.kind;
    const std::string out = "out" + n + ".smd";
    const e2e::RunResult r =
        run(dir.path(), {"patch", "game.bin", "-p", patch, "--fix-checksum", out});
    ASSERT_EQ(r.exit_code, 0) << r;
    const auto [crc, sha] = digests(ref[3 * i + 2]);
    const auto [fixed_crc, fixed_sha] = digests(ref[3 * i + 3]);
    const std::string fixed = read_file(dir / ("fixed" + n));
    const unsigned stored =
        (static_cast<unsigned>(static_cast<unsigned char>(c.target[0x18E])) << 8) |
        static_cast<unsigned char>(c.target[0x18F]);
    const bool ips = std::string(c.kind) == "ips";
    EXPECT_EQ(r.out,
              "base: the plain image, 131072 bytes, CRC32 " + ref[0] +
                  (ips ? ", the default for IPS (--base chooses)" : ", as the patch names") +
                  "\npatched: 131072 bytes, CRC32 " + crc + ", SHA-1 " + sha + "\nchecksum: " +
                  hex16(stored) + " stored, " + hex16(checksum(c.target)) + " computed: " +
                  (stored == checksum(c.target) ? "right already"
                                                : "the computed one written into the output") +
                  "\nfixed: CRC32 " + fixed_crc + ", SHA-1 " + fixed_sha +
                  ", as written, with the computed checksum\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(read_file(dir / out) == files_of("smd", out, fixed)[0].second);
  }
  // The case right already says so, and its two lines of digests agree.
  EXPECT_EQ(ref[8], ref[9]);
}

// A patch that cuts the game to nothing is refused, and nothing is written:
// an IPS truncation to 0 bytes as it streams and with --fix-checksum, and
// onto the game behind a header it leaves only the header's 512 bytes; BPS
// and UPS targets of 0 bytes. An earlier output given with -f stays as it
// was.
TEST(Patch, RefusesAResultOfNoBytes) {
  const std::string plain = game(kMbit, 42);
  e2e::TempDir dir;
  e2e::write_file(dir / "game.bin", plain);
  e2e::write_file(dir / "empty", "");
  reference(dir.path(),
            "mk('bps', 'game.bin', 'empty', 'empty.bps'); mk('ups', 'game.bin', 'empty', "
            "'empty.ups')\n");
  std::remove((dir / "empty").c_str());
  e2e::write_file(dir / "empty.ips", std::string("PATCHEOF\0\0\0", 11));
  e2e::write_file(dir / "header.ips", std::string("PATCHEOF\0\x02\0", 11));
  e2e::write_file(dir / "out.bin", "an earlier output");
  struct Empty {
    const char* what;
    std::vector<std::string> args;
    std::string patch;
  };
  const std::vector<Empty> cases = {
      {"IPS, streamed", {"patch", "game.bin", "-p", "empty.ips", "new.bin"}, "empty.ips"},
      {"IPS, streamed, over an earlier output",
       {"patch", "game.bin", "-p", "empty.ips", "-f", "out.bin"},
       "empty.ips"},
      {"IPS with --fix-checksum",
       {"patch", "game.bin", "-p", "empty.ips", "--fix-checksum", "-f", "out.bin"},
       "empty.ips"},
      {"IPS onto the headered game, to 512 bytes",
       {"patch", "game.bin", "-p", "header.ips", "--base", "bin-headered", "-f", "out.bin"},
       "header.ips"},
      {"BPS", {"patch", "game.bin", "-p", "empty.bps", "--to", "fe", "thor"}, "empty.bps"},
      {"UPS", {"patch", "game.bin", "-p", "empty.ups", "-f", "out.bin"}, "empty.ups"},
  };
  for (const Empty& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = snapshot(dir.path());
    const e2e::RunResult r = run(dir.path(), c.args);
    EXPECT_EQ(r.exit_code, 1) << r;
    EXPECT_EQ(r.err, "segacopier: " + c.patch +
                         ": the patch leaves no bytes of the game: nothing written\n");
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(snapshot(dir.path()) == before) << "the directory changed";
  }
}

// A patch that names a target or a source larger than the largest game
// (an MGD2 set of 26 files of 8 Mbit, 27,262,976 bytes) is refused before
// any memory is taken for it: a 33-byte BPS patch that would make 1 GiB
// (one byte, then a TargetCopy of it over the rest), one that names a
// source of 1 GiB, and a UPS patch that would change the last byte of
// 1 GiB. Each run takes less than a second and no more than 64 MiB above
// what a run refusing a patch of 5 bytes takes (the peak resident memory
// of each, as the kernel counts it for the child).
TEST(Patch, RefusesSizesLargerThanAnyGame) {
  E2E_SKIP_UNDER_AN_EMULATOR("the peak memory is measured of the program itself");
  e2e::TempDir dir;
  e2e::write_file(dir / "game.bin", game(kMbit, 43));
  const std::vector<std::string> ref = reference(
      dir.path(),
      "import os, time\n"
      "exe = '" +
          segacopier() +
          "'\n"
          "a = open('game.bin', 'rb').read()\n"
          "G = 1 << 30\n"
          "def body(p): return p + struct.pack('<II', zlib.crc32(a), 0)\n"
          "def seal(p): return p + struct.pack('<I', zlib.crc32(p))\n"
          "big = seal(body(b'BPS1' + num(len(a)) + num(G) + num(0) + num(1) + b'x' +\n"
          "                num(((G - 2) << 2) | 3) + num(0)))\n"
          "assert len(big) == 33\n"
          "open('big.bps', 'wb').write(big)\n"
          "open('source.bps', 'wb').write(seal(body(b'BPS1' + num(G) + num(len(a)) + num(0) +\n"
          "                                        num(((len(a) - 1) << 2) | 0))))\n"
          "open('big.ups', 'wb').write(seal(body(b'UPS1' + num(len(a)) + num(G) +\n"
          "                                     num(G - 1) + b'\\x01\\x00')))\n"
          "open('none.bps', 'wb').write(b'PATCX')\n"
          "def measure(patch):\n"
          "    start = time.monotonic()\n"
          "    pid = os.fork()\n"
          "    if pid == 0:\n"
          "        fd = os.open('err', os.O_WRONLY | os.O_CREAT | os.O_TRUNC)\n"
          "        os.dup2(fd, 2)\n"
          "        os.execv(exe, [exe, 'patch', 'game.bin', '-p', patch, 'out.bin'])\n"
          "    _, status, usage = os.wait4(pid, 0)\n"
          "    seconds = time.monotonic() - start\n"
          "    err = open('err').read().rstrip('\\n')\n"
          "    os.remove('err')\n"
          "    print('%d %d %.3f' % (os.waitstatus_to_exitcode(status), usage.ru_maxrss, "
          "seconds))\n"
          "    print(err)\n"
          "for p in ('none.bps', 'big.bps', 'source.bps', 'big.ups'): measure(p)\n"
          "for p in ('big.bps', 'source.bps', 'big.ups'): os.remove(p)\n"
          "os.remove('none.bps')\n");
  ASSERT_EQ(ref.size(), 8U);
  const std::string larger =
      "1073741824 bytes, is more than 27262976 bytes (208 Mbit, an MGD2 set of 26 files of 8 "
      "Mbit), the largest game written here";
  struct Claim {
    const char* patch;
    std::string err;
  };
  const Claim claims[] = {
      {"big.bps", "segacopier: big.bps: bad patch at byte 7 (0x7): the target size, " + larger},
      {"source.bps",
       "segacopier: source.bps: bad patch at byte 4 (0x4): the source size, " + larger},
      {"big.ups", "segacopier: big.ups: bad patch at byte 7 (0x7): the target size, " + larger},
  };
  long long baseline_kib = 0;
  int status = 0;
  double seconds = 0;
  std::istringstream(ref[0]) >> status >> baseline_kib >> seconds;
  ASSERT_EQ(status, 1) << ref[1];
  for (std::size_t i = 0; i < std::size(claims); ++i) {
    SCOPED_TRACE(claims[i].patch);
    long long peak_kib = 0;
    std::istringstream(ref[2 + 2 * i]) >> status >> peak_kib >> seconds;
    EXPECT_EQ(status, 1);
    EXPECT_EQ(ref[3 + 2 * i], claims[i].err);
    EXPECT_LE(peak_kib, baseline_kib + 64 * 1024) << "peak resident KiB";
    EXPECT_LT(seconds, 1.0);
  }
  EXPECT_EQ(e2e::list_dir(dir.path()), std::vector<std::string>{"game.bin"});
}

// ---------------------------------------------------------------------------
// Refusals: a bad patch names its offset; nothing is written

TEST(Patch, Refusals) {
  const std::string plain = game(kMbit, 37);
  e2e::TempDir dir;
  e2e::write_file(dir / "game.bin", plain);
  e2e::write_file(dir / "target", translated(plain));
  // The source's CRC32 damaged (the actions stay as they are); the target's
  // CRC32 changed, and the patch's to match.
  const std::vector<std::string> ref = reference(
      dir.path(),
      "mk('bps', 'game.bin', 'target', 'good')\n"
      "p = bytearray(open('good', 'rb').read())\n"
      "d = bytearray(p); d[-12] ^= 1; open('damaged', 'wb').write(d)\n"
      "print('%08x' % zlib.crc32(bytes(d[:-4])))\n"
      "w = bytearray(p); w[-8] ^= 1\n"
      "w[-4:] = struct.pack('<I', zlib.crc32(bytes(w[:-4]))); open('wrong', 'wb').write(w)\n"
      "crc('target')\n");
  ASSERT_EQ(ref.size(), 3U);
  const std::string good = read_file(dir / "good");
  const std::string damaged = read_file(dir / "damaged");
  const std::string wrong = read_file(dir / "wrong");
  for (const char* f : {"target", "good", "damaged", "wrong"}) std::remove((dir / f).c_str());
  char at[32];
  std::snprintf(at, sizeof at, "%zu (0x%zx)", damaged.size() - 4, damaged.size() - 4);
  struct Refusal {
    const char* what;
    std::string patch;  ///< the bytes of t.bps
    std::vector<std::string> extra;
    int status;
    std::string err;
  };
  const std::vector<Refusal> cases = {
      {"no magic",
       "PATCX1234",
       {},
       1,
       "segacopier: t.bps: bad patch at byte 0 (0x0): the patch starts with none of PATCH (IPS), "
       "BPS1 or UPS1\n"},
      {"damaged",
       damaged,
       {},
       1,
       "segacopier: t.bps: bad patch at byte " + std::string(at) + ": the CRC32 of the patch is " +
           ref[1] + ", but its last 4 bytes say " + le32_hex(damaged, damaged.size() - 4) +
           ": the patch is damaged\n"},
      {"IPS record past 16 MiB",
       std::string("PATCH\xff\xff\xff\x00\x02xyEOF", 15),
       {},
       1,
       "segacopier: t.bps: bad patch at byte 5 (0x5): the record at offset 0xffffff ends at "
       "0x1000001, past the 16 MiB (0x1000000) IPS reaches\n"},
      {"IPS cut short",
       std::string("PATCH\x00\x10\x00\x00\x08TRAN", 14),
       {},
       1,
       "segacopier: t.bps: bad patch at byte 8 (0x8): the record at offset 0x1000 claims 8 "
       "bytes, but only 4 bytes of the patch follow\n"},
      {"target CRC32 not that of the result",
       wrong,
       {},
       1,
       "segacopier: t.bps: the patched image has CRC32 " + ref[2] + ", but the patch names " +
           le32_hex(wrong, wrong.size() - 8) + ": nothing written\n"},
      {"--base for a BPS patch",
       good,
       {"--base", "bin"},
       2,
       "segacopier: patch: --base is for IPS patches; 't.bps' is a BPS patch, which names the "
       "CRC32 of its base, and the base is found by it\n"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::write_file(dir / "t.bps", c.patch);
    const auto before = snapshot(dir.path());
    std::vector<std::string> args = {"patch", "game.bin", "-p", "t.bps", "--to", "fe", "out"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const e2e::RunResult r = run(dir.path(), args);
    EXPECT_EQ(r.exit_code, c.status) << r;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(snapshot(dir.path()) == before) << "the directory changed";
  }
}

// ---------------------------------------------------------------------------
// segacopier diff

// Patches between a set and a plain image: applied by the reference they
// give the modified image exactly, grown or cut short.
TEST(Diff, PatchesGiveTheModifiedImage) {
  const std::string plain = game(kMbit, 38);
  e2e::TempDir dir;
  write_all(dir.path(), files_of("fe", "thor", plain));
  e2e::write_file(dir / "plain", plain);
  struct Modified {
    const char* what;
    std::string bytes;
  };
  const std::vector<Modified> cases = {
      {"translated", translated(plain)},
      {"grown", translated(plain) + game(kMbit, 39)},
      {"cut short", translated(plain).substr(0, kMbit / 2 + 7)},
  };
  std::string calls;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Modified& m = cases[i];
    for (const std::string kind : {"ips", "bps"}) {
      SCOPED_TRACE(std::string(m.what) + " " + kind);
      const std::string n = std::to_string(i);
      e2e::write_file(dir / ("new" + n + ".bin"), m.bytes);
      const std::string name = "p" + n + "." + kind;
      const e2e::RunResult r = run(dir.path(), {"diff", "thor", "new" + n + ".bin", "-o", name});
      ASSERT_EQ(r.exit_code, 0) << r;
      const std::string patch = read_file(dir / name);
      const std::string start = "wrote " + name + ": " + (kind == "ips" ? "IPS" : "BPS") +
                                " patch, " + std::to_string(patch.size()) + " bytes, ";
      const std::string end =
          ", from 131072 bytes to " + std::to_string(m.bytes.size()) + " bytes\n";
      EXPECT_EQ(r.out.substr(0, start.size()), start);
      EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), end.size())), end);
      calls += "apply('" + kind + "', 'plain', '" + name + "', 'out-" + name + "')\n";
    }
  }
  reference(dir.path(), calls);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    for (const std::string kind : {"ips", "bps"}) {
      const std::string name = "p" + std::to_string(i) + "." + kind;
      EXPECT_TRUE(read_file(dir / ("out-" + name)) == cases[i].bytes)
          << cases[i].what << " " << kind;
    }
  }
}

// The bytes of a small patch, and the refusals of diff.
TEST(Diff, ExactBytesAndRefusals) {
  const std::string plain = game(kMbit, 40);
  std::string changed = plain;
  changed.replace(0x1000, 4, "TRAN");
  e2e::TempDir dir;
  e2e::write_file(dir / "old.smd", files_of("smd", "old.smd", plain)[0].second);
  e2e::write_file(dir / "new.bin", changed);
  const e2e::RunResult r = run(dir.path(), {"diff", "old.smd", "new.bin", "-o", "t.ips"});
  ASSERT_EQ(r.exit_code, 0) << r;
  EXPECT_EQ(r.out,
            "wrote t.ips: IPS patch, 17 bytes, 1 record, from 131072 bytes to 131072 bytes\n");
  const std::string ips("PATCH\x00\x10\x00\x00\x04TRANEOF", 17);
  EXPECT_EQ(read_file(dir / "t.ips"), ips);

  const e2e::RunResult exists = run(dir.path(), {"diff", "old.smd", "new.bin", "-o", "t.ips"});
  EXPECT_EQ(exists.exit_code, 1) << exists;
  EXPECT_EQ(exists.err.substr(0, 19), "segacopier: t.ips: ") << exists.err;
  EXPECT_EQ(read_file(dir / "t.ips"), ips);

  const e2e::RunResult kind = run(dir.path(), {"diff", "old.smd", "new.bin", "-o", "t.ups"});
  EXPECT_EQ(kind.exit_code, 2) << kind;
  EXPECT_EQ(kind.err,
            "segacopier: diff: the kind of patch cannot be told from the name 't.ups': end it in "
            ".ips or .bps\n");
}

// A patch made from an original padded past its ROM end (an MGD2 set of a
// 1 Mbit game, a plain image padded with 0xFF) is made for the padded
// size: the warning says so and names convert --trim. A game without
// padding, one whose bytes past the ROM end are not all one value, and a
// padded modified game alone draw no warning.
TEST(Diff, WarnsOfAPaddedOriginal) {
  const std::string plain = game(kMbit, 44);
  const std::string modified = translated(plain);
  e2e::TempDir dir;
  const Files mgd2 = files_of("mgd2", "MD", plain);
  write_all(dir.path(), mgd2);
  e2e::write_file(dir / "game.bin", plain);
  e2e::write_file(dir / "ff.bin", plain + std::string(kMbit, '\xff'));
  e2e::write_file(dir / "mixed.bin", plain + std::string(kMbit - 1, '\0') + "\xff");
  e2e::write_file(dir / "new.bin", modified);
  e2e::write_file(dir / "new-padded.bin", padded(modified, kUnit));
  auto warning = [](const std::string& arg, std::size_t size, const char* value) {
    return "segacopier: warning: " + arg + ": the plain image ends with " +
           std::to_string(size - kMbit) + " bytes of " + value +
           " past the ROM end (0x0001ffff): the patch is made for the padded " +
           std::to_string(size) +
           " bytes, not for the game's 131072; to make it for the game, write the trimmed image "
           "first (segacopier convert --trim " +
           arg + " trimmed.bin) and diff from that\n";
  };
  struct Padded {
    const char* what;
    std::string original;
    std::string modified;
    std::string err;
  };
  const std::vector<Padded> cases = {
      {"an MGD2 set of whole 8M units", mgd2[0].first, "new.bin",
       warning(mgd2[0].first, kUnit, "0x00")},
      {"a plain image padded with 0xFF", "ff.bin", "new.bin", warning("ff.bin", 2 * kMbit, "0xFF")},
      {"no padding", "game.bin", "new.bin", ""},
      {"past the ROM end not all one value", "mixed.bin", "new.bin", ""},
      {"the modified game padded alone", "game.bin", "new-padded.bin", ""},
  };
  for (const char* kind : {"ips", "bps"}) {
    for (const Padded& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " " + kind);
      const std::string out = std::string("p.") + kind;
      std::remove((dir / out).c_str());
      const e2e::RunResult r = run(dir.path(), {"diff", c.original, c.modified, "-o", out});
      EXPECT_EQ(r.exit_code, 0) << r;
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(r.out.substr(0, 8 + out.size()), "wrote " + out + ": ");
      EXPECT_EQ(read_file(dir / out).substr(0, 4), std::string(kind) == "ips" ? "PATC" : "BPS1");
    }
  }
}

// The names diff and patch print are made safe for a terminal, as every
// other message's: control characters written \xNN. The patch written,
// and the base line of patch that names the source's own header.
TEST(Diff, NamesShownEscaped) {
  E2E_SKIP_FOR_WINDOWS_TOOLS("Windows takes no control characters in file names");
  const std::string plain = game(kMbit, 45);
  std::string changed = plain;
  changed.replace(0x1000, 4, "TRAN");
  e2e::TempDir dir;
  e2e::write_file(dir / "g\x1b[31m.smd", files_of("smd", "g.smd", plain)[0].second);
  e2e::write_file(dir / "new.bin", changed);
  const std::string patch = "p\x1b[31m\t.ips";
  const e2e::RunResult r = run(dir.path(), {"diff", "g\x1b[31m.smd", "new.bin", "-o", patch});
  ASSERT_EQ(r.exit_code, 0) << r;
  EXPECT_EQ(r.out,
            "wrote p\\x1B[31m\\x09.ips: IPS patch, 17 bytes, 1 record, from 131072 bytes to "
            "131072 bytes\n");
  EXPECT_EQ(read_file(dir / patch), std::string("PATCH\x00\x10\x00\x00\x04TRANEOF", 17));

  // Onto the plain image behind the file's own header, the patch moved by
  // its 512 bytes: the base line names the file.
  e2e::write_file(dir / "h.ips", std::string("PATCH\x00\x12\x00\x00\x04TRANEOF", 17));
  const e2e::RunResult p = run(
      dir.path(), {"patch", "g\x1b[31m.smd", "-p", "h.ips", "--base", "bin-headered", "out.bin"});
  ASSERT_EQ(p.exit_code, 0) << p;
  EXPECT_EQ(p.out.substr(0, p.out.find(", 131584 bytes")),
            "base: the plain image behind g\\x1B[31m.smd's own 512-byte header");
  EXPECT_TRUE(read_file(dir / "out.bin") == changed);
}

// The help of patch shows the one command for a translation made for a
// headered file onto an FE set on a floppy.
TEST(Patch, HelpShowsTheOneCommand) {
  e2e::TempDir dir;
  const e2e::RunResult r = run(dir.path(), {"patch", "--help"});
  EXPECT_EQ(r.exit_code, 0) << r;
  EXPECT_NE(r.out.find("Usage: segacopier patch [OPTIONS] SOURCE DEST"), std::string::npos) << r;
  // Compared to the end of its line, so the example stays one command that can be copied as it
  // stands.
  EXPECT_NE(r.out.find("  segacopier patch game.bin -p german.ips --base bin-headered --to fe "
                       "/media/floppy/thor\n"),
            std::string::npos)
      << r;
}

// ---------------------------------------------------------------------------
// info of patch files

TEST(PatchInfo, TellsAPatchByItsFirstBytes) {
  const std::string plain = game(kMbit, 41);
  e2e::TempDir dir;
  e2e::write_file(dir / "plain", plain);
  e2e::write_file(dir / "target", translated(plain));
  const std::vector<std::string> ref = reference(
      dir.path(), "mk('bps', 'plain', 'target', 'fix.bps'); crc('plain'); crc('target')\n");
  ASSERT_EQ(ref.size(), 3U);
  const std::string bps = read_file(dir / "fix.bps");
  // A name and a size that look like a game: the first bytes decide.
  e2e::write_file(dir / "game.bin",
                  std::string("PATCH"
                              "\x00\x01\x8e\x00\x02\x12\x34"      // 2 bytes at 0x18E
                              "\x00\x10\x00\x00\x00\x00\x01\x00"  // a run at 0x1000
                              "EOF\x07\xff\xff",
                              26));
  const e2e::RunResult r = run(dir.path(), {"info", "fix.bps", "game.bin"});
  ASSERT_EQ(r.exit_code, 0) << r;
  EXPECT_EQ(r.out,
            "fix.bps: BPS patch\n"
            "  size:            " +
                std::to_string(bps.size()) +
                " bytes\n"
                "  records:         " +
                ref[0] +
                " actions\n"
                "  source:          131072 bytes, CRC32 " +
                ref[1] +
                "\n"
                "  target:          131072 bytes, CRC32 " +
                ref[2] +
                "\n"
                "  patch CRC32:     " +
                le32_hex(bps, bps.size() - 4) +
                ", right\n"
                "  metadata:        0 bytes\n"
                "\n"
                "game.bin: IPS patch\n"
                "  size:            26 bytes\n"
                "  records:         2\n"
                "  writes up to:    0x1001\n"
                "  truncates to:    524287 bytes\n");
  EXPECT_EQ(r.err, "");

  const e2e::RunResult j = run(dir.path(), {"info", "--json", "game.bin"});
  ASSERT_EQ(j.exit_code, 0) << j;
  EXPECT_EQ(j.out,
            "[\n  {\n    \"source\": \"game.bin\",\n    \"patch\": \"ips\",\n    \"size\": 26,\n"
            "    \"records\": 2,\n    \"end\": 4097,\n    \"truncate\": 524287,\n"
            "    \"error\": null\n  }\n]\n");

  e2e::write_file(dir / "bad.ups", std::string("UPS1\x80\x80", 6));
  const e2e::RunResult bad = run(dir.path(), {"info", "bad.ups"});
  EXPECT_EQ(bad.exit_code, 1) << bad;
  EXPECT_EQ(bad.out, "bad.ups: UPS patch\n");
  EXPECT_EQ(bad.err,
            "segacopier: bad.ups: bad patch at byte 6 (0x6): the patch is 6 bytes, too short for "
            "a UPS patch: its last 12 bytes are three CRC32s\n");
}

}  // namespace
}  // namespace sc
