// The subcommands as the program's registry makes them known (--help lists
// them, and the message for a word that is no subcommand names them in a
// row) against every list of them kept by hand: the man page, the bash
// completion and the documentation checks. A subcommand added to the
// registry without its documentation fails here, and so does one left in
// the documentation after it is gone.
#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.h"

#ifndef SEGACOPIER_MAN_PAGE
#error "SEGACOPIER_MAN_PAGE names docs/man/segacopier.1"
#endif
#ifndef SEGACOPIER_COMPLETION
#error "SEGACOPIER_COMPLETION names completion/segacopier"
#endif
#ifndef SEGACOPIER_DOCS_CHECKS
#error "SEGACOPIER_DOCS_CHECKS names scripts/docs"
#endif

namespace sc {
namespace {

using Names = std::vector<std::string>;

Names sorted(Names names) {
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << "cannot read " << path;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The first match of `pattern`'s group 1 on each line that matches it.
Names captured(const std::vector<std::string>& lines, const std::regex& pattern) {
  Names found;
  for (const std::string& line : lines) {
    std::smatch m;
    if (std::regex_match(line, m, pattern)) found.push_back(m[1]);
  }
  return found;
}

// "a, b, c or d" as its names.
Names split_sentence(std::string list) {
  for (std::size_t at; (at = list.find(" or ")) != std::string::npos;) list.replace(at, 4, ", ");
  Names names;
  std::size_t start = 0;
  for (std::size_t comma; (comma = list.find(", ", start)) != std::string::npos; start = comma + 2)
    names.push_back(list.substr(start, comma - start));
  names.push_back(list.substr(start));
  return names;
}

// What the program knows: the names of the "Subcommands:" section of
// --help, in its order, and the row the message for an unknown word gives.
struct Registry {
  Names listed;       // as --help lists them
  std::string named;  // "info, convert, ..." as the messages name them
};

Registry program_registry() {
  e2e::TempDir dir;
  Registry r;
  const e2e::RunResult help = run(dir.path(), {"--help"});
  EXPECT_EQ(help.exit_code, 0) << help;
  std::istringstream text(help.out);
  bool in_section = false;
  for (std::string line; std::getline(text, line);) {
    if (line == "Subcommands:") {
      in_section = true;
    } else if (in_section && line.empty()) {
      break;
    } else if (in_section) {
      std::istringstream words(line);
      std::string name;
      words >> name;
      r.listed.push_back(name);
    }
  }
  const e2e::RunResult unknown = run(dir.path(), {"nosuchcommand"});
  EXPECT_EQ(unknown.exit_code, 2) << unknown;
  const std::string before = "segacopier: 'nosuchcommand' is no subcommand: ";
  const std::string after = "; run segacopier --help for more information\n";
  const std::size_t end = unknown.err.rfind(after);
  EXPECT_TRUE(unknown.err.rfind(before, 0) == 0 && end != std::string::npos) << unknown;
  if (end != std::string::npos && end >= before.size())
    r.named = unknown.err.substr(before.size(), end - before.size());
  return r;
}

// The candidates the bash completion offers for the command line `words`
// (the last one being completed), sorted.
Names completions(const Names& words) {
  e2e::TempDir dir;
  std::string script = ". '" SEGACOPIER_COMPLETION "'\nCOMP_WORDS=(segacopier";
  for (const std::string& w : words) script += " '" + w + "'";
  script +=
      ")\nCOMP_CWORD=$((${#COMP_WORDS[@]} - 1))\nCOMPREPLY=()\n"
      "_segacopier segacopier \"${COMP_WORDS[COMP_CWORD]}\"\n"
      "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
  const std::string out =
      command_output(dir.path(), "bash --norc --noprofile", "complete.sh", script);
  Names got;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) got.push_back(line);
  return sorted(got);
}

// Asked of the program once, by the first test that needs it.
const Registry& registry() {
  static const Registry r = program_registry();
  return r;
}

// In the order the messages name them.
Names named() { return split_sentence(registry().named); }

TEST(Subcommands, HelpAndTheMessageKnowTheSameOnes) {
  ASSERT_FALSE(registry().listed.empty()) << "--help lists no subcommand";
  EXPECT_EQ(sorted(registry().listed), sorted(named())) << registry().named;
}

TEST(Subcommands, TheManPageHasEachInItsSynopsisDescriptionAndDiagnostics) {
  const std::vector<std::string> page = lines_of(SEGACOPIER_MAN_PAGE);
  // The lines of one section of the page.
  auto section = [&](const std::string& name) {
    std::vector<std::string> lines;
    bool on = false;
    for (const std::string& line : page) {
      if (line.rfind(".SH ", 0) == 0) on = line == ".SH " + name;
      if (on) lines.push_back(line);
    }
    return lines;
  };
  const std::regex usage_line(R"(\.B segacopier ([a-z0-9-]+))");
  EXPECT_EQ(captured(section("SYNOPSIS"), usage_line), named());
  // Each paragraph of DESCRIPTION that starts with a subcommand is its own.
  const std::vector<std::string> description = section("DESCRIPTION");
  Names described;
  for (std::size_t i = 1; i < description.size(); ++i) {
    std::smatch m;
    if (description[i - 1] == ".PP" && std::regex_match(description[i], m, usage_line))
      described.push_back(m[1]);
  }
  EXPECT_EQ(described, named());
  std::string diagnostics;
  for (const std::string& line : section("DIAGNOSTICS")) diagnostics += line + "\n";
  EXPECT_NE(diagnostics.find("' is no subcommand: " + registry().named + "; run segacopier"),
            std::string::npos)
      << "DIAGNOSTICS does not name " << registry().named;
}

TEST(Subcommands, TheCompletionOffersEachAndItsOptions) {
  EXPECT_EQ(completions({""}), sorted(named()));
  for (const std::string& name : named()) {
    const Names options = completions({name, "--h"});
    EXPECT_NE(std::find(options.begin(), options.end(), "--help"), options.end())
        << "the completion has no options for " << name;
  }
  // The one check above means something: no options for a word that is none.
  EXPECT_EQ(completions({"nosuchcommand", "--h"}), Names{});
  // Its head shows how each is called.
  const std::regex usage_comment(R"(# segacopier ([a-z0-9-]+) .*)");
  EXPECT_EQ(sorted(captured(lines_of(SEGACOPIER_COMPLETION), usage_comment)), sorted(named()));
}

TEST(Subcommands, TheDocumentationChecksExpectEach) {
  // scripts/docs/completion.sh: the first word's candidates, sorted and
  // joined with "|".
  const Names first_word = captured(lines_of(SEGACOPIER_DOCS_CHECKS "/completion.sh"),
                                    std::regex(R"(complete_case '([^']*)' segacopier '')"));
  ASSERT_EQ(first_word.size(), 1U) << "no completion case of the first word";
  std::string joined;
  for (const std::string& name : sorted(named())) joined += (joined.empty() ? "" : "|") + name;
  EXPECT_EQ(first_word[0], joined);
  // scripts/docs/pages.sh: the message for an unknown word, as the page shows it.
  const Names message = captured(lines_of(SEGACOPIER_DOCS_CHECKS "/pages.sh"),
                                 std::regex(R"(segacopier\|segacopier: 'word' is no subcommand: )"
                                            R"(([^;|]*); run segacopier --help for more )"
                                            R"(information\|.*)"));
  ASSERT_EQ(message.size(), 1U) << "pages.sh has no row for the unknown word's message";
  EXPECT_EQ(message[0], registry().named);
}

}  // namespace
}  // namespace sc
