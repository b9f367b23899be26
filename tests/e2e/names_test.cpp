// End-to-end tests of names outside ASCII: every tool reads and writes the
// files named on its command line, and no other, and prints their names as
// they were typed. On Windows the command line and the file names are
// UTF-16; a name that went through the ANSI code page would lose its
// letters, or by best fit turn into an ASCII look-alike that names another
// file. Each row has a look-alike set beside its own, with other bytes,
// which must stay unread and unchanged.
//
// Expected files come from the layout (expected.h): MGD2 unit u of FE image
// data holds its half-blocks in the order u * 128 + (j < 64 ? 2j : 2(j-64)+1),
// and piece n that tildra writes carries FE bytes (n - 1) * 524,288 on.
#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "expected.h"
#include "harness.h"

namespace {

using e2e::Conversion;
using e2e::RunResult;

enum class Tool { varnok, tildra, oskrim };

const char* tool_name(Tool tool) {
  return tool == Tool::varnok ? "Varnok" : tool == Tool::tildra ? "Tildra" : "Oskrim";
}

void PrintTo(Tool tool, std::ostream* os) { *os << tool_name(tool); }

struct NameCase {
  const char* label;
  std::string typed;       // the prefix on the command line, a path from the test directory
  std::string stored;      // the prefix of the files on disk (empty: as typed)
  std::string look_alike;  // a prefix whose files must stay unread (empty: none)
  bool case_insensitive;   // the row needs a volume that ignores case (Windows)
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

// The characters of UTF-8 text (its code points).
std::size_t characters(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// A relative path of at least 300 characters, in folders with Greek names:
// past the 260 characters of a classic Windows path even before the test
// directory is put in front of it.
std::string deep_path() {
  std::string path;
  for (int depth = 1; characters(path) < 270; ++depth) {
    path += "Συλλογή-παιχνιδιών-Sega-" + std::to_string(depth) + "/";
  }
  return path + "Παιχνίδι-με-πολύ-μακρύ-όνομα-για-δοκιμή";
}

const std::vector<NameCase>& name_cases() {
  static const std::vector<NameCase> cases = {
      {"FullWidthBesideAscii", "ｔｈｏｒ", "", "thor", false},
      {"DecomposedBesidePrecomposed", "cafe\u0301", "", "caf\u00e9", false},
      {"Cyrillic", "Привет", "", "", false},
      {"Greek", "Ελληνικά", "", "", false},
      {"Cjk", "漢字ゲーム", "", "", false},
      {"EmojiOutsideTheBmp", "game😀", "", "game", false},
      {"DeepPathOver300Characters", deep_path(), "", "", false},
      {"MixedCaseTypedOtherwise", "SoNiC", "sOnIc", "", true},
  };
  return cases;
}

const std::string& exe_of(Tool tool) {
  static const std::string varnok = VARNOK_PATH;
  static const std::string tildra = TILDRA_PATH;
  static const std::string oskrim = OSKRIM_PATH;
  return tool == Tool::varnok ? varnok : tool == Tool::tildra ? tildra : oskrim;
}

// Renames a file made under its typed name to its stored name: the two
// differ in case only, in the prefix.
void store_as(const e2e::TempDir& dir, const std::string& name, const std::string& typed,
              const std::string& stored) {
  if (stored.empty() || stored == typed) return;
  std::filesystem::rename(dir / name, dir / (stored + name.substr(typed.size())));
}

constexpr std::size_t kCopyStart = 1000;
constexpr std::size_t kCopyLength = 5000;

// A whole run of `tool` with prefix `in` as input and as output prefix: the
// inputs made in `dir` from data of `seed`, what it must write and print.
Conversion lay_out(Tool tool, const e2e::TempDir& dir, const std::string& in, unsigned seed) {
  const std::string fe = e2e::pattern(8 * e2e::kMbit, seed);
  if (tool == Tool::varnok) return e2e::varnok_conversion(dir, in, in, fe, 8);
  if (tool == Tool::tildra) return e2e::tildra_conversion(dir, in, in, fe, 8);
  Conversion c;
  const std::string data = e2e::pattern(10000, seed + 1);
  e2e::write_file(dir / (in + ".bin"), data);
  c.inputs.push_back(in + ".bin");
  c.outputs.emplace_back(in + ".out", data.substr(kCopyStart, kCopyLength));
  return c;
}

std::vector<std::string> arguments(Tool tool, const std::string& prefix) {
  if (tool != Tool::oskrim) return {prefix, prefix};
  return {prefix + ".bin", prefix + ".out", std::to_string(kCopyStart),
          std::to_string(kCopyLength)};
}

// A fresh directory with the folders of the typed name made in it.
class Names : public ::testing::TestWithParam<std::tuple<Tool, NameCase>> {
 protected:
  void SetUp() override {
    const NameCase& c = std::get<1>(GetParam());
    if (c.case_insensitive) {
      E2E_ONLY_FOR_WINDOWS_TOOLS("a volume that ignores case");
    }
    const std::size_t slash = c.typed.rfind('/');
    if (slash == std::string::npos) return;
    folder_ = c.typed.substr(0, slash + 1);
    std::filesystem::create_directories(dir_ / folder_);
  }

  e2e::TempDir dir_;
  std::string folder_;  // the folders of the typed name, each with its slash; or empty
};

// The tool reads the files of the name as typed (found in another case where
// the volume ignores case), writes its outputs under the typed names, prints
// those names byte for byte (UTF-8, as standard output is a pipe here), and
// leaves the look-alike set as it was, with no output of its name.
TEST_P(Names, ReadsAndWritesTheTypedNameAlone) {
  const auto& [tool, c] = GetParam();
  const e2e::TempDir& dir = dir_;
  const std::string& folder = folder_;
  if (!folder.empty()) {
    ASSERT_GE(characters(c.typed), 300U);
  }
  const std::string stored = c.stored.empty() ? c.typed : folder + c.stored;

  const Conversion conversion = lay_out(tool, dir, c.typed, 0);
  std::vector<std::string> names;  // of the folder the files are in, at the end
  for (const std::string& input : conversion.inputs) {
    store_as(dir, input, c.typed, stored);
    names.push_back((stored + input.substr(c.typed.size())).substr(folder.size()));
  }
  e2e::Snapshot look_alikes;
  if (!c.look_alike.empty()) {
    const Conversion other = lay_out(tool, dir, c.look_alike, 7);
    for (const std::string& input : other.inputs) names.push_back(input);
    look_alikes = e2e::snapshot(dir.path());
  }

  const RunResult r = e2e::run(exe_of(tool), arguments(tool, c.typed), e2e::in_dir(dir.path()));
  EXPECT_EQ(r.exit_code, 0) << r;
  EXPECT_EQ(r.out, conversion.out);
  EXPECT_EQ(r.err, "");
  for (const auto& [name, bytes] : conversion.outputs) {
    EXPECT_TRUE(e2e::same_image(name, e2e::read_file(dir / name), bytes));
    names.push_back(name.substr(folder.size()));
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(e2e::list_dir(dir / folder), names);
  if (!c.look_alike.empty()) {
    e2e::Snapshot after = e2e::snapshot(dir.path());
    for (const auto& output : conversion.outputs) after.erase(output.first);
    for (const auto& input : conversion.inputs) {
      after.erase(input);
      look_alikes.erase(input);
    }
    EXPECT_TRUE(e2e::unchanged(look_alikes, after));
  }
}

// A name that is not there is reported under that name, even with a
// look-alike of it beside: the look-alike is not taken in its place, and
// nothing is created.
TEST_P(Names, ReportsAMissingNameAsTyped) {
  const auto& [tool, c] = GetParam();
  const e2e::TempDir& dir = dir_;
  const std::string& folder = folder_;
  if (!c.look_alike.empty()) lay_out(tool, dir, c.look_alike, 7);
  const e2e::Snapshot before = e2e::snapshot(dir / folder);

  const RunResult r = e2e::run(exe_of(tool), arguments(tool, c.typed), e2e::in_dir(dir.path()));
  EXPECT_EQ(r.exit_code, 1) << r;
  switch (tool) {
    case Tool::varnok:
      EXPECT_EQ(r.out, e2e::checking(c.typed, 1) + "The first input file '" + c.typed +
                           ".1' is not found!\n");
      break;
    case Tool::tildra:
      EXPECT_EQ(r.out, "The first file: " + c.typed + "A.* is not found!\n");
      break;
    case Tool::oskrim:
      EXPECT_EQ(r.err, "Error: cannot open '" + c.typed + ".bin': No such file or directory\n");
      break;
  }
  EXPECT_TRUE(e2e::unchanged(before, e2e::snapshot(dir / folder)));
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<Tool, NameCase>>& info) {
  return std::string(tool_name(std::get<0>(info.param))) + std::get<1>(info.param).label;
}

INSTANTIATE_TEST_SUITE_P(Unicode, Names,
                         ::testing::Combine(::testing::Values(Tool::varnok, Tool::tildra,
                                                              Tool::oskrim),
                                            ::testing::ValuesIn(name_cases())),
                         case_name);

// On a terminal (under wine: wine's console on the pseudo-terminal, which a
// Windows tool writes through the console's UTF-16 interface) the names show
// as typed: the terminal shows exactly what standard output carries when it
// is a pipe.
TEST(NamesOnATerminal, ShowAsTyped) {
  e2e::TempDir dir;
  const Conversion conversion =
      e2e::varnok_conversion(dir, "Привет", "Привет", e2e::pattern(8 * e2e::kMbit, 0), 8);
  e2e::PtySession session(exe_of(Tool::varnok), {"Привет", "Привет"}, dir.path(), true, true);
  session.resume();
  EXPECT_EQ(session.wait_exit(), 0) << session.output();
  EXPECT_EQ(e2e::shown_text(session.output()), conversion.out);
  for (const auto& [name, bytes] : conversion.outputs) {
    EXPECT_TRUE(e2e::same_image(name, e2e::read_file(dir / name), bytes));
  }
}

}  // namespace
