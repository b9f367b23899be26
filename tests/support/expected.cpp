/*
 * Builds, from one FE image held in memory, the files a conversion starts from and the files and
 * text it has to end with, and compares folders before and after a run. tildra_conversion and
 * varnok_conversion write the input side to disk and only return the output side, for the test to
 * compare. For refused inputs, expect_refused_inputs goes through make_entries, snapshot, the run
 * and unchanged in that order, in a new TempDir for each case. Slices of the image come from
 * std::string::substr, which throws std::out_of_range when a start lies past its end.
 */
#include "expected.h"

#include "game_images.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>

namespace e2e {

std::string mgd2_unit(const std::string& fe, std::size_t u) {
  std::string unit;
  unit.reserve(kUnit);
  for (std::size_t j = 0; j < 128; ++j) {
    // For unit 1, positions 0 to 63 take the even half-blocks 128, 130, ... 254 and positions 64
    // to 127 the odd ones 129, 131, ... 255, so the 128 steps use each half-block of the unit
    // once.
    const std::size_t h = u * 128 + (j < 64 ? 2 * j : 2 * (j - 64) + 1);
    unit += fe.substr(h * kHalfBlock, kHalfBlock);
  }
  return unit;
}

// tildra's pieces all carry 512 KiB payloads: the header of the byte rules
// for that size (32 blocks of 16 KiB).
std::string tildra_header(bool final_piece) { return sc::header(kPayload, final_piece); }

std::string tildra_piece(const std::string& fe, std::size_t n, bool final_piece) {
  // Piece 3 starts at 2 * 524,288 = 1,048,576, the first byte of unit 1. With n = 0 the unsigned
  // subtraction would wrap to a huge offset and substr would throw.
  return tildra_header(final_piece) + fe.substr((n - 1) * kPayload, kPayload);
}

std::string fe_piece(const std::string& fe, int n, std::size_t size) {
  return piece_header(n) + fe.substr(static_cast<std::size_t>(n - 1) * size, size);
}

std::string pattern(std::size_t size, unsigned seed) {
  std::string data(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    // The arithmetic wraps at 32 bits by design. With seed 0, bytes 0, 1 and 2 are 0x00, 0xBB and
    // 0x77. The byte kept is bits 13 to 20 of x, so the sequence starts again after 2,097,152
    // bytes.
    const std::uint32_t x = static_cast<std::uint32_t>(i) * 2654435761U + seed * 40503U;
    data[i] = static_cast<char>((x >> 13) & 0xFF);
  }
  return data;
}

std::string checking(const std::string& prefix, int attempts) {
  std::string text;
  for (int n = 1; n <= attempts; ++n) {
    text += "Checking for " + prefix + "." + std::to_string(n) + "'s existence...\n";
  }
  return text;
}

std::string varnok_writing(const std::string& name) {
  return "Writing '" + name + "'... finished!\n";
}

std::string tildra_reading(const std::string& name) { return "reading file '" + name + "'...\n"; }

std::string tildra_writing(const std::string& name) {
  return "writing '" + name + "'... finished!\n";
}

std::string mgd2_name(const std::string& prefix, std::size_t u, std::size_t mbit) {
  // Sizes other than 8 and 16 all get "038". Unit 1 of a 16 Mbit game with prefix "md" is
  // "mdB.018".
  const char* const extension = mbit == 8 ? "008" : mbit == 16 ? "018" : "038";
  return prefix + static_cast<char>('A' + u) + "." + extension;
}

std::string fe_piece_name(const std::string& prefix, std::size_t n) {
  return prefix + "." + std::to_string(n);
}

Conversion tildra_conversion(const TempDir& dir, const std::string& in, const std::string& out,
                             const std::string& fe, std::size_t mbit) {
  Conversion c;
  const std::size_t units = mbit / 8;
  for (std::size_t u = 0; u < units; ++u) {
    const std::string name = mgd2_name(in, u, mbit);
    write_file(dir / name, mgd2_unit(fe, u));
    c.inputs.push_back(name);
    c.out += tildra_reading(name);
    // A unit fills two pieces: unit 0 gives 1 and 2, unit 1 gives 3 and 4. For 16 Mbit (2 units)
    // only piece 4 equals 2 * units and gets the final header. The expected text keeps the same
    // order, one reading line and then two writing lines per unit.
    for (std::size_t n = 2 * u + 1; n <= 2 * u + 2; ++n) {
      c.outputs.emplace_back(fe_piece_name(out, n), tildra_piece(fe, n, n == 2 * units));
      c.out += tildra_writing(fe_piece_name(out, n));
    }
  }
  c.out += kFinished;
  return c;
}

Conversion varnok_conversion(const TempDir& dir, const std::string& in, const std::string& out,
                             const std::string& fe, std::size_t mbit) {
  Conversion c;
  const std::vector<std::size_t> sizes = split(fe.size(), kUnit / 2);
  write_pieces(dir / in, fe, sizes);
  for (std::size_t n = 1; n <= sizes.size(); ++n) c.inputs.push_back(fe_piece_name(in, n));
  // One announcement more than there are pieces, since the search ends at the first name that does
  // not exist: two pieces give lines for .1, .2 and .3.
  c.out = checking(in, static_cast<int>(sizes.size()) + 1) +
          "Game file size: " + std::to_string(mbit) + "Mb\n";
  for (std::size_t u = 0; u < mbit / 8; ++u) {
    c.outputs.emplace_back(mgd2_name(out, u, mbit), mgd2_unit(fe, u));
    c.out += varnok_writing(mgd2_name(out, u, mbit));
  }
  return c;
}

std::string to_crlf(const std::string& text) {
  std::string crlf;
  for (char c : text) {
    // The text before is not looked at, so a line feed that already follows a carriage return gets
    // a second one.
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return crlf;
}

void make_entries(const TempDir& dir, const std::vector<Entry>& entries, const std::string& fe) {
  // Separate counters, moved on only by their own kind: an empty file or a link between two pieces
  // does not shift which part of the image the second piece holds.
  std::size_t pieces = 0;
  std::size_t images = 0;
  for (const Entry& e : entries) {
    const std::string path = dir / e.name;
    switch (e.kind) {
      case EntryKind::piece:
        write_file(path, fe_piece(fe, static_cast<int>(pieces + 1), kPayload));
        ++pieces;
        break;
      case EntryKind::image:
        write_file(path, mgd2_unit(fe, images++));
        break;
      case EntryKind::empty:
        write_file(path, "");
        break;
      case EntryKind::directory:
        // ASSERT_ macros return from the enclosing function, which therefore has to be void;
        // entries after a failed one are not made, and the caller itself goes on.
        ASSERT_TRUE(std::filesystem::create_directory(path));
        break;
      case EntryKind::fifo:
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
        break;
      case EntryKind::zero:
        ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0);
        break;
      case EntryKind::null:
        ASSERT_EQ(::symlink("/dev/null", path.c_str()), 0);
        break;
      case EntryKind::dangling:
        ASSERT_EQ(::symlink("nowhere", path.c_str()), 0) << std::strerror(errno);
        break;
    }
  }
}

namespace {

void add_entries(const std::string& dir, const std::string& prefix, Depth depth,
                 Snapshot& entries) {
  for (const std::string& leaf : list_dir(dir)) {
    const std::string path = dir + "/" + leaf;
    const std::string name = prefix + leaf;
    struct stat st {};
    // lstat describes a link itself. A link to /dev/zero is thus never read, a link to a folder
    // cannot lead the recursion into a loop, and pipes are recorded without an open that would
    // wait for a writer.
    if (::lstat(path.c_str(), &st) != 0) {
      entries[name] = "(vanished)";
    } else if (S_ISREG(st.st_mode)) {
      // The prefix keeps contents and kinds apart: a regular file containing "fifo" does not
      // compare equal to a pipe.
      entries[name] = "file: " + read_file(path);
    } else if (S_ISLNK(st.st_mode)) {
      entries[name] = "link to " + std::filesystem::read_symlink(path).string();
    } else if (S_ISDIR(st.st_mode)) {
      entries[name] = "directory";
      if (depth == Depth::below) add_entries(path, name + "/", depth, entries);
    } else if (S_ISFIFO(st.st_mode)) {
      entries[name] = "fifo";
    } else {
      entries[name] = "other";
    }
  }
}

}  // namespace

Snapshot snapshot(const std::string& dir, Depth depth) {
  Snapshot entries;
  add_entries(dir, "", depth, entries);
  return entries;
}

::testing::AssertionResult unchanged(const Snapshot& before, const Snapshot& after) {
  if (before == after) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure() << "the directory changed:";
  // This pass finds names removed or altered; names that are only in `after` need the second loop.
  // A file renamed from a to b shows as 'a' removed and 'b' created.
  for (const auto& [name, what] : before) {
    const auto it = after.find(name);
    if (it == after.end()) {
      failure << " '" << name << "' removed;";
    } else if (it->second != what) {
      failure << " '" << name << "' changed;";
    }
  }
  for (const auto& [name, what] : after) {
    if (before.count(name) == 0) failure << " '" << name << "' created;";
  }
  return failure;
}

void expect_refused_inputs(const std::string& varnok, const std::string& tildra,
                           const std::vector<RefusedInput>& cases, const std::string& reason,
                           const std::string& fe, int timeout_seconds,
                           void (*after)(const TempDir&, const RefusedInput&)) {
  for (const RefusedInput& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir d;
    make_entries(d, c.entries, fe);
    // Taken after the entries are made and before the tool starts, so that only the tool's own
    // effects can differ. It covers the top level only, Depth::top being the default.
    const Snapshot before = snapshot(d.path());
    RunOptions options = in_dir(d.path());
    options.timeout_seconds = timeout_seconds;
    const RunResult r = c.tool == RefusedInput::Tool::varnok ? run(varnok, {"game", "md"}, options)
                                                             : run(tildra, {"md", "fe"}, options);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 1) << r;
    // The message is compared whole, spelling and line feed included, so any further output on
    // standard error fails the case too.
    EXPECT_EQ(r.err, "error openning " + c.refused + ": " + reason + "\n");
    EXPECT_EQ(r.out, c.out);
    EXPECT_TRUE(unchanged(before, snapshot(d.path())));
    // Called last, so whatever it does to the folder cannot disturb the comparison above.
    if (after != nullptr) after(d, c);
  }
}

}  // namespace e2e
