// segacopier's outputs appear whole or not at all: each is written under a
// temporary name beside it and renamed into place once every output of the
// run is whole. A run that fails part way leaves the folder as it was (an
// old output given -f keeps its bytes, and no temporary stays); an output
// name that is a symbolic link gets its target replaced, the link kept.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.h"

namespace sc {
namespace {

// Every entry of `dir` (not recursive): a file with its bytes, a symbolic
// link with its target (never followed: one leads to /dev/full).
std::map<std::string, std::string> entries(const std::string& dir) {
  std::map<std::string, std::string> m;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (e.is_symlink()) {
      m[name] = "link to " + std::filesystem::read_symlink(e.path()).string();
    } else if (e.is_regular_file()) {
      m[name] = e2e::read_file(e.path().string());
    } else {
      m[name] = "(other)";
    }
  }
  return m;
}

// The names of segacopier's temporaries in `dir`.
std::vector<std::string> temporaries(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name[0] == '.' && name.find(".segacopier-") != std::string::npos) found.push_back(name);
  }
  return found;
}

// One output of a set cannot be written (its name leads to /dev/full, a
// device written directly): the outputs before it, whole by then, are
// taken back, and old ones given -f keep their bytes.
TEST(WholeOutputs, AFailurePartWayLeavesTheFolderAsItWas) {
  E2E_SKIP_FOR_WINDOWS_TOOLS("symbolic links and /dev/full");
  E2E_SKIP_FOR_WEB_TOOLS("/dev is the module's own, which has no /dev/full");
  const std::string plain = game(16 * kMbit, 3);
  struct Case {
    const char* layout;
    const char* dest;
    std::size_t full;  // the place of the output that leads to /dev/full
  };
  const Case cases[] = {{"fe", "thor", 2}, {"fe", "thor", 3}, {"mgd2", "MD", 1}};
  for (const Case& c : cases) {
    const auto outputs = files_of(c.layout, c.dest, plain);
    ASSERT_GT(outputs.size(), c.full);
    for (const bool old : {false, true}) {
      SCOPED_TRACE(std::string(c.layout) + ", " + outputs[c.full].first + " to /dev/full" +
                   (old ? ", over old outputs" : ""));
      e2e::TempDir dir;
      e2e::write_file(dir / "game.bin", plain);
      if (old) {
        for (std::size_t i = 0; i < outputs.size(); ++i) {
          if (i != c.full) e2e::write_file(dir / outputs[i].first, "old " + outputs[i].first);
        }
      }
      std::filesystem::create_symlink("/dev/full", dir / outputs[c.full].first);
      const auto before = entries(dir.path());
      const e2e::RunResult r =
          run(dir.path(), {"convert", "-f", "game.bin", c.dest, "--to", c.layout});
      EXPECT_EQ(r.exit_code, 1) << r;
      EXPECT_EQ(r.err, "segacopier: " + outputs[c.full].first +
                           ": cannot write it: No space left on device\n")
          << r;
      EXPECT_EQ(entries(dir.path()), before) << r;
    }
  }
}

// A file-size limit below the output: without an old output the failure
// leaves nothing; over an old one given -f there is no room for a
// temporary copy, the old file is written in place as far as the limit
// lets it, and the warning says so before the failure.
TEST(WholeOutputs, NoRoomForATemporaryCopy) {
  E2E_SKIP_FOR_WINDOWS_TOOLS(
      "RLIMIT_FSIZE: under wine a write past it fails as EINVAL, not as a full disk");
  const std::string plain = game(4 * kMbit, 5);
  for (const bool old : {false, true}) {
    SCOPED_TRACE(old ? "over an old out.bin" : "no out.bin before");
    e2e::TempDir dir;
    e2e::write_file(dir / "game.bin", plain);
    if (old) e2e::write_file(dir / "out.bin", "old bytes");
    e2e::RunOptions o = e2e::in_dir(dir.path());
    o.fsize_limit = 100000;
    const e2e::RunResult r = e2e::run(segacopier(), {"convert", "-f", "game.bin", "out.bin"}, o);
    EXPECT_EQ(r.exit_code, 1) << r;
    const std::string failure = "segacopier: out.bin: cannot write it: File too large\n";
    if (old) {
      EXPECT_EQ(r.err,
                "segacopier: warning: out.bin: no room for a temporary copy beside it: replaced "
                "in place\n" +
                    failure)
          << r;
      EXPECT_EQ(e2e::read_file(dir / "out.bin"), plain.substr(0, 100000)) << "written in place";
    } else {
      EXPECT_EQ(r.err, failure) << r;
      EXPECT_FALSE(e2e::exists(dir / "out.bin"));
    }
    EXPECT_EQ(temporaries(dir.path()), std::vector<std::string>{});
  }
}

// The rename replaces what the name leads to, as writing through the link
// did: the target gets the new bytes (made beside it, in its own folder),
// and the link stays a link.
TEST(WholeOutputs, ALinkedOutputReplacesItsTarget) {
  E2E_SKIP_FOR_WINDOWS_TOOLS("symbolic links");
  const std::string plain = game(4 * kMbit, 7);
  e2e::TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  e2e::write_file(dir / "game.bin", plain);
  e2e::write_file(dir / "sub/real.bin", "old bytes");
  std::filesystem::create_symlink("sub/real.bin", dir / "link.bin");
  std::filesystem::create_symlink("link.bin", dir / "chain.bin");
  struct Case {
    const char* output;
    const char* target;
  };
  for (const Case& c : {Case{"chain.bin", "sub/real.bin"}, Case{"link.bin", "sub/real.bin"}}) {
    SCOPED_TRACE(c.output);
    e2e::write_file(dir / "sub/real.bin", "old bytes");
    const e2e::RunResult r = run(dir.path(), {"convert", "-f", "game.bin", c.output});
    EXPECT_EQ(r.exit_code, 0) << r;
    EXPECT_TRUE(std::filesystem::is_symlink(dir / c.output));
    EXPECT_EQ(e2e::read_file(dir / c.target), plain);
    EXPECT_EQ(temporaries(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(temporaries(dir / "sub"), std::vector<std::string>{});
  }
  // Without -f the link is a name that is there: refused, nothing changed.
  const auto before = entries(dir / "sub");
  const e2e::RunResult r = run(dir.path(), {"convert", "game.bin", "link.bin"});
  EXPECT_EQ(r.exit_code, 1) << r;
  EXPECT_EQ(r.err, "segacopier: link.bin: exists; --force overwrites it\n") << r;
  EXPECT_EQ(entries(dir / "sub"), before);
}

// A link that leads nowhere gets its target created, beside the target,
// and stays a link.
TEST(WholeOutputs, ALinkThatLeadsNowhereGetsItsTarget) {
  E2E_SKIP_FOR_WINDOWS_TOOLS("symbolic links");
  E2E_SKIP_FOR_WEB_TOOLS("the module's file system reads no link that leads nowhere");
  const std::string plain = game(4 * kMbit, 8);
  e2e::TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  e2e::write_file(dir / "game.bin", plain);
  std::filesystem::create_symlink("sub/new.bin", dir / "dangling.bin");
  const e2e::RunResult r = run(dir.path(), {"convert", "-f", "game.bin", "dangling.bin"});
  EXPECT_EQ(r.exit_code, 0) << r;
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "dangling.bin"));
  EXPECT_EQ(e2e::read_file(dir / "sub/new.bin"), plain);
  EXPECT_EQ(temporaries(dir.path()), std::vector<std::string>{});
  EXPECT_EQ(temporaries(dir / "sub"), std::vector<std::string>{});
}

// The file put in place of an old output has the old one's permissions,
// as writing it in place kept them.
TEST(WholeOutputs, AReplacedOutputKeepsItsPermissions) {
  E2E_SKIP_FOR_WINDOWS_TOOLS("POSIX permissions");
  const std::string plain = game(4 * kMbit, 11);
  for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0755}}) {
    SCOPED_TRACE(mode);
    e2e::TempDir dir;
    e2e::write_file(dir / "game.bin", plain);
    e2e::write_file(dir / "out.bin", "old bytes");
    ASSERT_EQ(::chmod((dir / "out.bin").c_str(), mode), 0);
    const e2e::RunResult r = run(dir.path(), {"convert", "-f", "game.bin", "out.bin"});
    EXPECT_EQ(r.exit_code, 0) << r;
    EXPECT_EQ(e2e::read_file(dir / "out.bin"), plain);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "out.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
  }
}

// An output that is a device is written directly: nothing is renamed onto
// /dev/null, and no temporary is made beside it.
TEST(WholeOutputs, ADeviceIsWrittenDirectly) {
  E2E_SKIP_FOR_WINDOWS_TOOLS("/dev/null");
  e2e::TempDir dir;
  e2e::write_file(dir / "game.bin", game(4 * kMbit, 9));
  std::filesystem::create_symlink("/dev/null", dir / "null.smd");
  const e2e::RunResult r = run(dir.path(), {"convert", "-f", "game.bin", "null.smd"});
  EXPECT_EQ(r.exit_code, 0) << r;
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "null.smd"));
  struct stat st {};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode)) << "/dev/null is still the device";
  EXPECT_EQ(temporaries(dir.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace sc
