// Tests of the file services of the platform layer that every system must
// give alike: opens that keep or empty a file, positions past 4 GiB, the
// identity of a file under two names, and which failures mean "missing".

#include "platform/files.h"
#include "platform/threads.h"

#include <gtest/gtest.h>

#include "test_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sched.h>
#endif

namespace {

class PlatformFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
      const std::filesystem::path candidate = base / ("files_test_" + std::to_string(random()));
      std::error_code ec;
      if (std::filesystem::create_directory(candidate, ec)) dir_ = candidate.generic_string();
    }
    ASSERT_FALSE(dir_.empty()) << "no fresh directory in " << base;
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  void Put(const std::string& name, const std::string& bytes) const {
    test_files::Put(Path(name), bytes);
  }

  std::string Get(const std::string& name) const { return test_files::Get(Path(name)); }

  // The kind and length of an open file; a test failure when the query fails.
  static platform::Kind KindOf(platform::Handle h) {
    platform::FileInfo info;
    EXPECT_TRUE(platform::query(h, &info)) << platform::error_text(platform::last_error());
    return info.kind;
  }
  static std::int64_t SizeOf(platform::Handle h) {
    platform::FileInfo info;
    EXPECT_TRUE(platform::query(h, &info)) << platform::error_text(platform::last_error());
    return info.size;
  }

  std::string dir_;
};

TEST_F(PlatformFiles, OpenWriteKeepWritesFromTheStartAndKeepsTheRest) {
  Put("old", "0123456789");
  const platform::Handle h = platform::open_write_keep(Path("old").c_str());
  ASSERT_GE(h, 0) << platform::error_text(platform::last_error());
  EXPECT_EQ(platform::write(h, "ab", 2), 2);
  EXPECT_EQ(platform::close(h), 0);
  EXPECT_EQ(Get("old"), "ab23456789");

  const platform::Handle n = platform::open_write_keep(Path("new").c_str());
  ASSERT_GE(n, 0) << "a missing file is created";
  EXPECT_EQ(SizeOf(n), 0);
  EXPECT_EQ(platform::close(n), 0);
}

// The first step of creating an output safely: the open keeps the bytes,
// so that the file can be looked at before truncate() empties it.
TEST_F(PlatformFiles, OpenReadWriteKeepThenTruncate) {
  Put("old", "0123456789");
  const platform::Handle h = platform::open_read_write_keep(Path("old").c_str());
  ASSERT_GE(h, 0) << platform::error_text(platform::last_error());
  EXPECT_EQ(Get("old"), "0123456789") << "nothing is cut by the open";
  char buf[4] = {};
  EXPECT_EQ(platform::read(h, buf, 4), 4) << "open for reading too";
  EXPECT_EQ(platform::truncate(h), 0);
  EXPECT_EQ(SizeOf(h), 0);
  EXPECT_EQ(platform::seek_set(h, 0), 0);
  EXPECT_EQ(platform::write(h, "xy", 2), 2);
  EXPECT_EQ(platform::close(h), 0);
  EXPECT_EQ(Get("old"), "xy");

  const platform::Handle n = platform::open_read_write_keep(Path("new").c_str());
  ASSERT_GE(n, 0) << "a missing file is created";
  EXPECT_EQ(SizeOf(n), 0);
  EXPECT_EQ(platform::close(n), 0);

  const platform::Handle r = platform::open_read(Path("old").c_str());
  ASSERT_GE(r, 0);
  EXPECT_EQ(platform::truncate(r), -1) << "a handle open for reading only cannot be cut";
  EXPECT_EQ(platform::close(r), 0);
  EXPECT_EQ(Get("old"), "xy");
}

TEST_F(PlatformFiles, CreateTruncateEmptiesAnExistingFile) {
  Put("old", "0123456789");
  const platform::Handle h = platform::create_truncate(Path("old").c_str());
  ASSERT_GE(h, 0) << platform::error_text(platform::last_error());
  EXPECT_EQ(SizeOf(h), 0);
  EXPECT_EQ(KindOf(h), platform::Kind::regular);
  EXPECT_EQ(platform::write(h, "xyz", 3), 3);
  EXPECT_EQ(SizeOf(h), 3);
  EXPECT_EQ(platform::close(h), 0);
  EXPECT_EQ(Get("old"), "xyz");
}

// Positions are 64-bit: a seek past 4 GiB (beyond the end of a small file,
// which needs no disk space) lands there, and does not wrap to a 32-bit
// offset where the file has bytes.
TEST_F(PlatformFiles, PositionsPastFourGiB) {
  Put("small", "abcdefgh");
  const platform::Handle h = platform::open_read(Path("small").c_str());
  ASSERT_GE(h, 0);
  const std::int64_t four_gib = std::int64_t{1} << 32;
  EXPECT_EQ(platform::seek_set(h, four_gib + 2), four_gib + 2);
  EXPECT_EQ(platform::seek_cur(h, 0), four_gib + 2);
  EXPECT_EQ(platform::seek_cur(h, -four_gib), 2);
  char buf[4] = {};
  EXPECT_EQ(platform::read(h, buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "cde");
  EXPECT_EQ(platform::read_at(h, buf, 4, four_gib + 1), 0) << "past the end: nothing, no wrap";
  EXPECT_EQ(platform::read_at(h, buf, 4, 6), 2);
  EXPECT_EQ(std::string(buf, 2), "gh");
  EXPECT_EQ(platform::read_at(h, buf, 4, 0), 4);
  EXPECT_EQ(std::string(buf, 4), "abcd");
  EXPECT_EQ(platform::seek_set(h, -1), -1);
  EXPECT_EQ(platform::last_error(), platform::invalid_argument_code());
  EXPECT_EQ(platform::close(h), 0);
}

TEST_F(PlatformFiles, FileIdentityFollowsTheFileNotTheName) {
  Put("a", "same");
  Put("b", "same");
  std::filesystem::create_hard_link(Path("a"), Path("a-link"));
  platform::FileId a, a_link, b;
  ASSERT_EQ(platform::identity(Path("a").c_str(), &a), platform::Lookup::found);
  ASSERT_EQ(platform::identity(Path("a-link").c_str(), &a_link), platform::Lookup::found);
  ASSERT_EQ(platform::identity(Path("b").c_str(), &b), platform::Lookup::found);
  // Another spelling of the same path.
  platform::FileId a_dotted;
  ASSERT_EQ(platform::identity((dir_ + "/./a").c_str(), &a_dotted), platform::Lookup::found);
  const platform::Handle h = platform::open_read(Path("a").c_str());
  ASSERT_GE(h, 0);
  platform::FileInfo a_open;
  ASSERT_TRUE(platform::query(h, &a_open));
  platform::close(h);

  EXPECT_TRUE(a == a_link);
  EXPECT_TRUE(a == a_dotted);
  EXPECT_TRUE(a == a_open.id);
  EXPECT_EQ(a_open.size, 4);
  EXPECT_FALSE(a == b) << "equal contents are not the same file";

  platform::FileId none;
  EXPECT_EQ(platform::identity(Path("missing").c_str(), &none), platform::Lookup::missing);
  platform::FileInfo no_info;
  EXPECT_FALSE(platform::query(-1, &no_info)) << "a failed query is no answer";
}

// A look-up by name says found, missing or failed, and "missing" only when
// there is no such name.
TEST_F(PlatformFiles, LookUpsByNameTellMissingFromFound) {
  Put("plain", "x");
  std::filesystem::create_directory(Path("sub"));
  EXPECT_EQ(platform::entry(Path("plain").c_str()), platform::Lookup::found);
  EXPECT_EQ(platform::entry(Path("sub").c_str()), platform::Lookup::found);
  for (const char* name : {"missing", "nodir/missing"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(platform::entry(Path(name).c_str()), platform::Lookup::missing);
    platform::FileId id;
    EXPECT_EQ(platform::identity(Path(name).c_str(), &id), platform::Lookup::missing);
    EXPECT_TRUE(platform::is_missing(platform::last_error()));
  }
#ifndef _WIN32
  // A dangling link is an entry that leads to no file; a link that leads
  // to itself is neither missing nor found.
  ASSERT_EQ(::symlink("gone", Path("dangling").c_str()), 0);
  ASSERT_EQ(::symlink("loop", Path("loop").c_str()), 0);
  platform::FileId id;
  EXPECT_EQ(platform::entry(Path("dangling").c_str()), platform::Lookup::found);
  EXPECT_EQ(platform::identity(Path("dangling").c_str(), &id), platform::Lookup::missing);
  EXPECT_EQ(platform::identity(Path("loop").c_str(), &id), platform::Lookup::failed);
  EXPECT_EQ(platform::last_error(), ELOOP);
  // A chain of links ends where its last link does.
  Put("target", "x");
  ASSERT_EQ(::symlink("dangling", Path("to-dangling").c_str()), 0);
  ASSERT_EQ(::symlink("target", Path("to-target").c_str()), 0);
  ASSERT_EQ(::symlink("to-target", Path("to-to-target").c_str()), 0);
  platform::FileId target, chained;
  EXPECT_EQ(platform::identity(Path("to-dangling").c_str(), &id), platform::Lookup::missing);
  ASSERT_EQ(platform::identity(Path("target").c_str(), &target), platform::Lookup::found);
  ASSERT_EQ(platform::identity(Path("to-to-target").c_str(), &chained), platform::Lookup::found);
  EXPECT_TRUE(target == chained);
#endif
}

// A name that leads nowhere is "missing" (a file where the path needs a
// directory too: "Not a directory" on Linux, "No such file or directory" on
// Windows); the other failures of an open are not, so that a file that
// exists is never taken for an absent one.
TEST_F(PlatformFiles, WhichFailuresMeanMissing) {
  Put("plain", "x");
  for (const char* name : {"missing", "nodir/missing", "plain/missing"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(platform::open_read(Path(name).c_str()), -1);
    EXPECT_TRUE(platform::is_missing(platform::last_error()))
        << platform::error_text(platform::last_error());
  }
  EXPECT_EQ(platform::open_read(Path("missing").c_str()), -1);
  EXPECT_STREQ(platform::error_text(platform::last_error()), "No such file or directory");
  for (int code : {EACCES, EMFILE, EINVAL, EIO}) {
    EXPECT_FALSE(platform::is_missing(code)) << platform::error_text(code);
  }
  EXPECT_STREQ(platform::error_text(platform::invalid_argument_code()), "Invalid argument");
  EXPECT_STREQ(platform::error_text(EACCES), "Permission denied");
  EXPECT_STREQ(platform::error_text(EMFILE), "Too many open files");
}

// A directory is never a regular file: either it cannot be opened as a
// file at all (Windows) or its handle says what it is.
TEST_F(PlatformFiles, ADirectoryIsNoRegularFile) {
  std::filesystem::create_directory(Path("sub"));
  const platform::Handle h = platform::open_read(Path("sub").c_str());
  if (h >= 0) {
    EXPECT_EQ(KindOf(h), platform::Kind::directory);
    platform::close(h);
  } else {
    EXPECT_FALSE(platform::is_missing(platform::last_error()));
  }
  Put("file", "x");
  const platform::Handle f = platform::open_read(Path("file").c_str());
  ASSERT_GE(f, 0);
  EXPECT_EQ(KindOf(f), platform::Kind::regular);
  platform::close(f);
}

// Every entry of a folder, files and folders, by its own name (UTF-8 kept
// as it is); a file or a missing name is no folder to list.
TEST_F(PlatformFiles, ListFolderNamesEveryEntry) {
  std::filesystem::create_directory(Path("d"));
  std::filesystem::create_directory(Path("d/sub"));
  Put("d/a.bin", "x");
  Put("d/game.1", "");
  // Created through the platform layer, which takes the name as UTF-8 on
  // every system.
  const platform::Handle made = platform::create_truncate(Path("d/caf\xc3\xa9.smd").c_str());
  ASSERT_GE(made, 0);
  platform::close(made);
  std::vector<std::string> names;
  ASSERT_TRUE(platform::list_folder(Path("d"), &names))
      << platform::error_text(platform::last_error());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.bin", "caf\xc3\xa9.smd", "game.1", "sub"}));

  ASSERT_TRUE(platform::list_folder(Path("d/sub"), &names));
  EXPECT_TRUE(names.empty());

  const struct {
    const char* name;
    bool missing;
  } not_directories[] = {{"d/a.bin", false}, {"nothing", true}};
  for (const auto& c : not_directories) {
    EXPECT_FALSE(platform::list_folder(Path(c.name), &names)) << c.name;
    if (c.missing) {
      EXPECT_TRUE(platform::is_missing(platform::last_error())) << c.name;
    }
  }
}

// At least one, and no more than the machine has.
TEST(PlatformProcessors, CountIsAtLeastOne) {
  const int n = platform::processor_count();
  EXPECT_GE(n, 1);
  EXPECT_LE(static_cast<unsigned>(n), std::max(1U, std::thread::hardware_concurrency()));
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
  // Held to one processor, as taskset does, the count is 1.
  cpu_set_t was;
  ASSERT_EQ(sched_getaffinity(0, sizeof was, &was), 0);
  int first = 0;
  while (!CPU_ISSET(first, &was)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const int held = platform::processor_count();
  ASSERT_EQ(sched_setaffinity(0, sizeof was, &was), 0);
  EXPECT_EQ(held, 1);
  EXPECT_EQ(platform::processor_count(), CPU_COUNT(&was));
#endif
}

// The modification time is that of the file, counted from 1970 in UTC; the
// local time of a moment is within a day of its UTC date, whatever the zone.
TEST_F(PlatformFiles, ModificationTimeAndLocalTime) {
  const std::time_t before = std::time(nullptr);
  Put("new", "x");
  const platform::Handle h = platform::open_read(Path("new").c_str());
  ASSERT_GE(h, 0);
  platform::FileInfo info;
  ASSERT_TRUE(platform::query(h, &info));
  platform::close(h);
  EXPECT_GE(info.mtime, static_cast<std::int64_t>(before) - 5);
  EXPECT_LE(info.mtime, static_cast<std::int64_t>(std::time(nullptr)) + 5);

  std::tm t{};
  ASSERT_TRUE(platform::local_time(961070400, &t));  // 2000-06-15 12:00:00 UTC
  EXPECT_EQ(t.tm_year, 100);
  EXPECT_EQ(t.tm_mon, 5);
  EXPECT_GE(t.tm_mday, 14);
  EXPECT_LE(t.tm_mday, 16);
  EXPECT_EQ(t.tm_min % 15, 0);  // every zone is whole quarter hours from UTC
  ASSERT_TRUE(platform::local_time(info.mtime, &t));
  EXPECT_GE(t.tm_year, 120);
}

}  // namespace

// ---------------------------------------------------------------------------
// Writing an output whole: the temporary beside it, the renames, the removal
// and the name a chain of links leads to.

// ".NAME.segacopier-" and six letters or digits.
::testing::AssertionResult IsTemporaryOf(const std::string& temporary, const std::string& folder,
                                         const std::string& base) {
  const std::string start = folder + "/." + base + ".segacopier-";
  if (temporary.compare(0, start.size(), start) != 0 || temporary.size() != start.size() + 6) {
    return ::testing::AssertionFailure() << temporary << " is not " << start << "XXXXXX";
  }
  for (std::size_t i = start.size(); i < temporary.size(); ++i) {
    const char c = temporary[i];
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
      return ::testing::AssertionFailure() << temporary << ": '" << c << "' is no letter or digit";
    }
  }
  return ::testing::AssertionSuccess();
}

TEST_F(PlatformFiles, TemporariesAreNewFilesBesideTheNameEachOfItsOwn) {
  Put("GAME.1", "old piece");
  std::vector<std::string> made;
  std::vector<platform::Handle> open;
  for (int i = 0; i < 20; ++i) {
    std::string temporary;
    const platform::Handle h = platform::create_temporary_beside(Path("GAME.1"), &temporary);
    ASSERT_GE(h, 0) << platform::error_text(platform::last_error());
    EXPECT_TRUE(IsTemporaryOf(temporary, dir_, "GAME.1"));
    EXPECT_EQ(KindOf(h), platform::Kind::regular);
    EXPECT_EQ(SizeOf(h), 0);
    made.push_back(temporary);
    open.push_back(h);
  }
  std::vector<std::string> sorted = made;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end()) << "a name made twice";
  // Each is open for reading and writing, a file of its own.
  EXPECT_EQ(platform::write(open[0], "abc", 3), 3);
  char back[3] = {};
  EXPECT_EQ(platform::read_at(open[0], back, 3, 0), 3);
  EXPECT_EQ(std::string(back, 3), "abc");
  for (const platform::Handle h : open) EXPECT_EQ(platform::close(h), 0);
  EXPECT_EQ(Get("GAME.1"), "old piece");
  EXPECT_EQ(test_files::Get(made[0]), "abc");
  EXPECT_EQ(test_files::Get(made[1]), "");

  std::string none;
  EXPECT_LT(platform::create_temporary_beside(Path("no/such/GAME.1"), &none), 0);
  EXPECT_TRUE(platform::is_missing(platform::last_error()));
  EXPECT_EQ(none, "");
}

TEST_F(PlatformFiles, OpenReadWriteExistingCreatesNothing) {
  EXPECT_LT(platform::open_read_write_existing(Path("new").c_str()), 0);
  EXPECT_TRUE(platform::is_missing(platform::last_error()));
  EXPECT_EQ(platform::entry(Path("new").c_str()), platform::Lookup::missing);

  Put("old", "0123");
  const platform::Handle h = platform::open_read_write_existing(Path("old").c_str());
  ASSERT_GE(h, 0) << platform::error_text(platform::last_error());
  EXPECT_EQ(SizeOf(h), 4) << "nothing is cut by the open";
  EXPECT_EQ(platform::write(h, "x", 1), 1);
  EXPECT_EQ(platform::close(h), 0);
  EXPECT_EQ(Get("old"), "x123");
}

TEST_F(PlatformFiles, RenamesWithAndWithoutReplacing) {
  Put("temp", "new bytes");
  Put("out", "old bytes");
  // A name that is there, however recently, is never replaced without leave.
  EXPECT_EQ(platform::rename_no_replace(Path("temp").c_str(), Path("out").c_str()), -1);
  EXPECT_TRUE(platform::is_exists(platform::last_error()))
      << platform::error_text(platform::last_error());
  EXPECT_EQ(Get("out"), "old bytes");
  EXPECT_EQ(Get("temp"), "new bytes");

  EXPECT_EQ(platform::rename_no_replace(Path("temp").c_str(), Path("fresh").c_str()), 0)
      << platform::error_text(platform::last_error());
  EXPECT_EQ(Get("fresh"), "new bytes");
  EXPECT_EQ(platform::entry(Path("temp").c_str()), platform::Lookup::missing)
      << "the temporary name is gone";

  EXPECT_EQ(platform::rename_replace(Path("fresh").c_str(), Path("out").c_str()), 0)
      << platform::error_text(platform::last_error());
  EXPECT_EQ(Get("out"), "new bytes");
  EXPECT_EQ(platform::entry(Path("fresh").c_str()), platform::Lookup::missing);

  EXPECT_EQ(platform::rename_replace(Path("gone").c_str(), Path("out").c_str()), -1);
  EXPECT_TRUE(platform::is_missing(platform::last_error()));
  EXPECT_EQ(platform::rename_no_replace(Path("gone").c_str(), Path("other").c_str()), -1);
  EXPECT_TRUE(platform::is_missing(platform::last_error()));
  EXPECT_EQ(Get("out"), "new bytes");

  EXPECT_EQ(platform::remove_file(Path("out").c_str()), 0);
  EXPECT_EQ(platform::entry(Path("out").c_str()), platform::Lookup::missing);
  EXPECT_EQ(platform::remove_file(Path("out").c_str()), -1);
  EXPECT_TRUE(platform::is_missing(platform::last_error()));
}

TEST_F(PlatformFiles, FinalNameOfAPlainName) {
  Put("plain", "x");
  std::string name;
  ASSERT_TRUE(platform::final_name(Path("plain").c_str(), &name));
  EXPECT_EQ(name, Path("plain"));
  ASSERT_TRUE(platform::final_name(Path("missing").c_str(), &name)) << "a new name is its own";
  EXPECT_EQ(name, Path("missing"));
}

#ifndef _WIN32
TEST_F(PlatformFiles, FinalNameFollowsLinksLinkByLink) {
  ASSERT_EQ(::mkdir(Path("sub").c_str(), 0777), 0);
  Put("sub/target", "x");
  ASSERT_EQ(::symlink("sub/target", Path("one").c_str()), 0);
  ASSERT_EQ(::symlink("../one", Path("sub/two").c_str()), 0);  // relative to sub/
  ASSERT_EQ(::symlink((dir_ + "/sub/two").c_str(), Path("three").c_str()), 0);
  ASSERT_EQ(::symlink("sub/none", Path("dangling").c_str()), 0);
  ASSERT_EQ(::symlink("loop", Path("loop").c_str()), 0);
  struct Case {
    const char* name;
    std::string final;
  };
  const Case cases[] = {
      {"one", Path("sub/target")},
      {"sub/two", Path("sub/../sub/target")},
      {"three", dir_ + "/sub/../sub/target"},
      // A link that leads nowhere leads to the name writing it would create.
      {"dangling", Path("sub/none")},
  };
  for (const Case& c : cases) {
    std::string name;
    ASSERT_TRUE(platform::final_name(Path(c.name).c_str(), &name)) << c.name;
    EXPECT_EQ(name, c.final) << c.name;
  }
  std::string name;
  EXPECT_FALSE(platform::final_name(Path("loop").c_str(), &name));
  EXPECT_EQ(platform::last_error(), ELOOP);
  ASSERT_EQ(::chmod(Path("sub").c_str(), 0), 0);
  if (::access(Path("sub/target").c_str(), F_OK) != 0) {  // not as root, who passes anyway
    EXPECT_FALSE(platform::final_name(Path("sub/two").c_str(), &name))
        << "a look-up that fails is no answer";
  }
  ASSERT_EQ(::chmod(Path("sub").c_str(), 0777), 0);
}

// A link where the output is to go is a name that is there: it is not
// replaced without leave, and a removal takes the link, not its target.
TEST_F(PlatformFiles, ALinkIsANameThatIsThere) {
  Put("temp", "new");
  Put("target", "old");
  ASSERT_EQ(::symlink("target", Path("link").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", Path("dangling").c_str()), 0);
  for (const char* name : {"link", "dangling"}) {
    EXPECT_EQ(platform::rename_no_replace(Path("temp").c_str(), Path(name).c_str()), -1) << name;
    EXPECT_TRUE(platform::is_exists(platform::last_error())) << name;
  }
  EXPECT_EQ(Get("temp"), "new");
  EXPECT_EQ(platform::remove_file(Path("link").c_str()), 0);
  EXPECT_EQ(platform::entry(Path("link").c_str()), platform::Lookup::missing);
  EXPECT_EQ(Get("target"), "old");
}
#endif
