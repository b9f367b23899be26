// Tests of the rules that keep an output from writing over an input, another
// output of the run, a device or an existing file without leave: the names
// checked before a run, and the output opened and looked at before it is
// emptied. Both converters and segacopier print their own messages for
// these answers (their tests hold the texts); here the answers themselves.

#include "platform/outputs.h"

#include <gtest/gtest.h>

#include "test_files.h"

#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace {

using platform::FileId;
using platform::OutputRules;
using platform::Refusal;
using platform::Verdict;

class PlatformOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
      const std::filesystem::path candidate = base / ("outputs_test_" + std::to_string(random()));
      std::error_code ec;
      if (std::filesystem::create_directory(candidate, ec)) dir_ = candidate.generic_string();
    }
    ASSERT_FALSE(dir_.empty()) << "no fresh directory in " << base;
    std::filesystem::create_directory(Path("sub"));
    test_files::Put(Path("in"), "input bytes");
    test_files::Put(Path("old"), "old bytes");
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  std::vector<std::string> Paths(const std::vector<std::string>& names) const {
    std::vector<std::string> paths;
    for (const std::string& n : names) paths.push_back(Path(n));
    return paths;
  }

  FileId Id(const std::string& name) const {
    FileId id;
    EXPECT_EQ(platform::identity(Path(name).c_str(), &id), platform::Lookup::found) << name;
    return id;
  }

  static OutputRules Rules(bool overwrite, bool dangling) {
    OutputRules r;
    r.overwrite = overwrite;
    r.look_at_dangling_links = dangling;
    return r;
  }

  // open_output of `name` with `inputs` and `earlier`; a handle left open
  // on a refusal is a test failure, and one handed out is closed.
  Verdict Open(const std::string& name, const std::vector<FileId>& inputs,
               const std::vector<FileId>& earlier, const OutputRules& rules,
               platform::FileInfo* info = nullptr) const {
    platform::OpenOutput out;
    const Verdict v = platform::open_output(Path(name).c_str(), inputs, earlier, rules, &out);
    if (v) {
      EXPECT_GE(out.handle, 0);
      if (info != nullptr) *info = out.info;
      EXPECT_EQ(platform::close(out.handle), 0);
    } else {
      EXPECT_EQ(out.handle, -1) << "a refused output was handed out";
    }
    return v;
  }

  std::string dir_;
};

// ---------------------------------------------------------------- the names

TEST_F(PlatformOutputs, NamesAreCheckedInOrderAgainstInputsEarlierNamesAndRules) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    OutputRules rules;
    Refusal refusal;
    std::size_t index;
    std::size_t earlier;
  };
  const OutputRules overwrite = Rules(true, false);
  const OutputRules keep = Rules(false, true);
  const std::vector<Case> cases = {
      {"new names", {"a", "b", "sub/c"}, keep, Refusal::none, 0, 0},
      {"an existing file with leave", {"a", "old"}, overwrite, Refusal::none, 0, 0},
      {"an existing file without leave", {"a", "old", "in"}, keep, Refusal::exists, 1, 0},
      {"the input by its name", {"a", "in"}, overwrite, Refusal::input, 1, 0},
      {"the input by another path", {"sub/../in"}, keep, Refusal::input, 0, 0},
      // The earlier name is told by its place in the list, a new name
      // between the two included.
      {"one file under two names",
       {"old", "new", "sub/../old"},
       overwrite,
       Refusal::earlier_output,
       2,
       0},
      {"the same name twice", {"x", "old", "y", "old"}, overwrite, Refusal::earlier_output, 3, 1},
      {"an input before an existing file", {"in", "old"}, keep, Refusal::input, 0, 0},
  };
  const std::vector<FileId> inputs = {Id("in")};
  for (const Case& c : cases) {
    const Verdict v = platform::check_output_names(Paths(c.names), inputs, c.rules);
    EXPECT_EQ(v.refusal, c.refusal) << c.what;
    if (c.refusal == Refusal::none) continue;
    EXPECT_EQ(v.index, c.index) << c.what;
    if (c.refusal == Refusal::earlier_output) {
      EXPECT_EQ(v.earlier, c.earlier) << c.what;
    }
  }
  // A check creates nothing.
  EXPECT_FALSE(std::filesystem::exists(Path("a")));
  EXPECT_FALSE(std::filesystem::exists(Path("new")));
}

TEST_F(PlatformOutputs, DeviceNamesAreRefusedBeforeAnyNameIsLookedUp) {
  if (!platform::is_device_name("nul.1")) GTEST_SKIP() << "no device names on this system";
  // The input comes first, yet the device name later in the list is the
  // answer: its look-up would have opened the device.
  const Verdict v =
      platform::check_output_names({Path("in"), Path("nul.1")}, {Id("in")}, Rules(true, false));
  EXPECT_EQ(v.refusal, Refusal::device_name);
  EXPECT_EQ(v.index, 1U);
}

// ---------------------------------------------------------------- the opens

TEST_F(PlatformOutputs, ANewOutputIsCreatedEmptyAndTellsItsIdentity) {
  platform::FileInfo info;
  ASSERT_TRUE(Open("new", {Id("in")}, {Id("old")}, Rules(false, false), &info));
  EXPECT_EQ(info.kind, platform::Kind::regular);
  EXPECT_EQ(info.size, 0);
  EXPECT_EQ(info.id, Id("new"));
  EXPECT_EQ(test_files::Get(Path("new")), "");
}

TEST_F(PlatformOutputs, AnExistingOutputIsEmptiedOnlyWithLeave) {
  EXPECT_EQ(Open("old", {}, {}, Rules(false, false)).refusal, Refusal::exists);
  EXPECT_EQ(test_files::Get(Path("old")), "old bytes");
  // An empty file has nothing to lose.
  test_files::Put(Path("empty"), "");
  EXPECT_TRUE(Open("empty", {}, {}, Rules(false, false)));
  ASSERT_TRUE(Open("old", {}, {}, Rules(true, false)));
  EXPECT_EQ(test_files::Get(Path("old")), "");
}

TEST_F(PlatformOutputs, AnInputOrAnEarlierOutputKeepsItsBytes) {
  test_files::Put(Path("first"), "first output");
  const std::vector<FileId> earlier = {Id("old"), Id("first")};
  // With leave to write over existing files: these are never written over.
  EXPECT_EQ(Open("sub/../in", {Id("in")}, earlier, Rules(true, false)).refusal, Refusal::input);
  EXPECT_EQ(test_files::Get(Path("in")), "input bytes");
  const Verdict v = Open("first", {Id("in")}, earlier, Rules(true, false));
  EXPECT_EQ(v.refusal, Refusal::earlier_output);
  EXPECT_EQ(v.earlier, 1U);
  EXPECT_EQ(test_files::Get(Path("first")), "first output");
}

TEST_F(PlatformOutputs, AnOutputThatCannotBeOpenedTellsTheSystemsError) {
  const Verdict v = Open("no-such-folder/out", {}, {}, Rules(true, false));
  EXPECT_EQ(v.refusal, Refusal::open_failed);
  EXPECT_TRUE(platform::is_missing(v.error)) << platform::error_text(v.error);
  // A directory is never an output, whether its open fails or it is looked at.
  EXPECT_NE(Open("sub", {}, {}, Rules(true, false)).refusal, Refusal::none);
}

#ifndef _WIN32
TEST_F(PlatformOutputs, ADanglingLinkIsAnExistingFileWhereLookedAt) {
  ASSERT_EQ(symlink("nowhere", Path("dangling").c_str()), 0);
  const std::vector<std::string> names = Paths({"a", "dangling"});
  const Verdict refused = platform::check_output_names(names, {}, Rules(false, true));
  EXPECT_EQ(refused.refusal, Refusal::dangling_link);
  EXPECT_EQ(refused.index, 1U);
  EXPECT_TRUE(platform::check_output_names(names, {}, Rules(true, true)));
  EXPECT_TRUE(platform::check_output_names(names, {}, Rules(false, false)));
  EXPECT_FALSE(std::filesystem::exists(Path("nowhere")));
}

TEST_F(PlatformOutputs, ANameThatCannotBeLookedUpIsNoNewName) {
  ASSERT_EQ(symlink("loop", Path("loop").c_str()), 0);
  const Verdict v = platform::check_output_names(Paths({"a", "loop"}), {}, Rules(true, false));
  EXPECT_EQ(v.refusal, Refusal::lookup_failed);
  EXPECT_EQ(v.index, 1U);
  EXPECT_EQ(v.error, ELOOP) << platform::error_text(v.error);
}

TEST_F(PlatformOutputs, APipeIsRefusedAndADeviceIsWrittenUncut) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  EXPECT_EQ(Open("fifo", {}, {}, Rules(true, false)).refusal, Refusal::pipe);
  platform::OpenOutput out;
  const Verdict v = platform::open_output("/dev/null", {}, {}, Rules(false, false), &out);
  ASSERT_TRUE(v) << static_cast<int>(v.refusal);
  EXPECT_EQ(out.info.kind, platform::Kind::other);
  EXPECT_EQ(platform::close(out.handle), 0);
}
#endif

}  // namespace
