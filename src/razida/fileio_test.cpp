// Tests of the guarded file routines. A failure ends the program, so every
// failure path runs as a death test: exit status 1 and the exact text on
// standard error. Files live in a fresh temporary directory per test. These
// tests use only the platform layer and the standard library, and run on
// every system; those that need POSIX facilities are in
// fileio_posix_test.cpp.

#include <gtest/gtest.h>

#include "test_files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "razida/razida.h"

#ifdef _WIN32
#include <stdlib.h>  // _putenv_s
#include <windows.h>
#endif

namespace {

using platform::Handle;
using ::testing::ExitedWithCode;

constexpr const char* kReadError = "Error: Read Error!\n";
constexpr const char* kDiskFull = "Error: disk full?\n";

// A regular expression that matches exactly `text` and nothing around it.
// (On Windows, GoogleTest reads the child's standard error as text, so its
// CR LF line ends arrive as line feeds.)
std::string Exactly(const std::string& text) {
  std::string re = "^";
  for (char c : text) {
    if (std::strchr(".[]{}()\\*+?^$|", c) != nullptr) re += '\\';
    re += c;
  }
  return re + "$";
}

// Where a death test's child finds the directory of its test.
constexpr const char* kDirVariable = "FILEIO_TEST_DIR";

void SetDirVariable(const std::string& value) {
#ifdef _WIN32
  _putenv_s(kDirVariable, value.c_str());  // an empty value removes it
#else
  if (value.empty()) {
    ::unsetenv(kDirVariable);
  } else {
    ::setenv(kDirVariable, value.c_str(), 1);
  }
#endif
}

class FileIo : public ::testing::Test {
 protected:
  void SetUp() override {
    // The child of a death test must see this very directory. A forked
    // child has it already; a child started anew (as on Windows, where
    // the child runs the test again up to the death test) finds it in the
    // environment.
    GTEST_FLAG_SET(death_test_style, "fast");
    const char* inherited = std::getenv(kDirVariable);
    if (inherited != nullptr && *inherited != '\0') {
      dir_ = inherited;
      child_ = true;
      return;
    }
    std::random_device random;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
      const std::filesystem::path candidate = base / ("fileio_test_" + std::to_string(random()));
      std::error_code ec;
      if (std::filesystem::create_directory(candidate, ec)) dir_ = candidate.generic_string();
    }
    ASSERT_FALSE(dir_.empty()) << "no fresh directory in " << base;
    SetDirVariable(dir_);
  }
  void TearDown() override {
    if (child_ || dir_.empty()) return;
    SetDirVariable("");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  void Put(const std::string& name, const std::string& bytes) const {
    test_files::Put(Path(name), bytes);
  }

  std::string Get(const std::string& name) const { return test_files::Get(Path(name)); }

  bool Exists(const std::string& name) const {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(Path(name), ec));
  }

  std::string dir_;
  bool child_ = false;
};

using FileIoDeathTest = FileIo;

using test_files::AsString;
using test_files::Pattern;

// ---------------------------------------------------------------- open_r

TEST_F(FileIoDeathTest, OpenRMissingFileEndsWithSystemText) {
  const std::string path = Path("x.1");
  EXPECT_EXIT(razida::open_r(path.c_str()), ExitedWithCode(1),
              Exactly("error openning " + path + ": No such file or directory\n"));
  EXPECT_FALSE(Exists("x.1")) << "open_r must not create the file";
}

TEST_F(FileIoDeathTest, OpenRLongNameIsShownWhole) {
  // Real directories make the name long, so the failure is the missing file
  // and not a name too long for the system.
  const std::string d1(200, 'd');
  const std::string d2(150, 'e');
  // (A death test child that runs the test again finds them made already.)
  std::filesystem::create_directories(Path(d1 + "/" + d2));
  ASSERT_TRUE(std::filesystem::is_directory(Path(d1 + "/" + d2)));
  const std::string path = Path(d1 + "/" + d2 + "/x.1");
  ASSERT_GT(path.size(), 300u);
  EXPECT_EXIT(razida::open_r(path.c_str()), ExitedWithCode(1),
              Exactly("error openning " + path + ": No such file or directory\n"));
}

TEST_F(FileIo, OpenRGivesIndependentReadHandles) {
  Put("in.1", "abcdef");
  const Handle a = razida::open_r(Path("in.1").c_str());
  const Handle b = razida::open_r(Path("in.1").c_str());
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  char buf[8] = {};
  EXPECT_EQ(razida::bread(a, buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "abcd");
  EXPECT_EQ(razida::bread(b, buf, 2), 2);
  EXPECT_EQ(std::string(buf, 2), "ab") << "a second open starts at the first byte";
  EXPECT_EQ(razida::bread(a, buf, 8), 2);
  EXPECT_EQ(std::string(buf, 2), "ef");
  // Opened for reading only.
  EXPECT_EQ(platform::write(a, "z", 1), -1);
  platform::close(a);
  platform::close(b);
  EXPECT_EQ(Get("in.1"), "abcdef");
}

// ------------------------------------------------------ open_r_if_exists

TEST_F(FileIo, OpenRIfExistsMissingGivesMinusOne) {
  Put("plain", "x");
  for (const char* name : {"x.1", "nodir/x.1", "plain/x.1"}) {
    SCOPED_TRACE(name);
    testing::internal::CaptureStderr();
    EXPECT_EQ(razida::open_r_if_exists(Path(name).c_str()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

TEST_F(FileIo, OpenRIfExistsOpensAnExistingFile) {
  Put("in.2", "payload");
  const Handle h = razida::open_r_if_exists(Path("in.2").c_str());
  ASSERT_GE(h, 0);
  char buf[16] = {};
  EXPECT_EQ(razida::bread(h, buf, 16), 7);
  EXPECT_EQ(std::string(buf, 7), "payload");
  platform::close(h);
}

// ---------------------------------------------------------------- open_w

TEST_F(FileIo, OpenWCreatesAFile) {
  ASSERT_FALSE(Exists("outA.008"));
  const Handle h = razida::open_w(Path("outA.008").c_str());
  ASSERT_GE(h, 0);
  EXPECT_TRUE(std::filesystem::is_regular_file(Path("outA.008")));
  EXPECT_EQ(std::filesystem::file_size(Path("outA.008")), 0u);
  EXPECT_EQ(razida::bwrite(h, "abc", 3), 3);
  razida::close_w(h, "outA.008");
  EXPECT_EQ(Get("outA.008"), "abc");
}

TEST_F(FileIo, OpenWEmptiesAndRewritesAnExistingFile) {
  Put("outA.018", "an old and much longer content");
  const Handle h = razida::open_w(Path("outA.018").c_str());
  ASSERT_GE(h, 0);
  EXPECT_EQ(Get("outA.018"), "") << "emptied on opening";
  EXPECT_EQ(razida::bwrite(h, "new", 3), 3);
  razida::close_w(h, "outA.018");
  EXPECT_EQ(Get("outA.018"), "new");
}

TEST_F(FileIo, OpenWHandleCanBeReadBack) {
  const auto data = Pattern(600);
  const Handle h = razida::open_w(Path("rw").c_str());
  ASSERT_GE(h, 0);
  EXPECT_EQ(razida::bwrite(h, data.data(), 600), 600);
  ASSERT_EQ(platform::seek_set(h, 0), 0);
  std::vector<unsigned char> back(600);
  EXPECT_EQ(razida::bread(h, back.data(), 600), 600);
  EXPECT_EQ(back, data);
  razida::close_w(h, "rw");
}

TEST_F(FileIoDeathTest, OpenWFailureIsTheOpenMessage) {
  const std::string path = Path("nodir/outA.038");
  EXPECT_EXIT(razida::open_w(path.c_str()), ExitedWithCode(1),
              Exactly("error openning " + path + ": No such file or directory\n"));
}

#ifdef _WIN32
// Windows refuses to create over an existing hidden or system file (a
// CREATE_ALWAYS open fails with "Permission denied"): open_w opens the file
// as it is and empties it afterwards, so such an output is rewritten like any
// other, and keeps its attributes.
TEST_F(FileIo, OpenWRewritesAHiddenOrSystemFile) {
  for (const DWORD attributes : {DWORD{FILE_ATTRIBUTE_HIDDEN}, DWORD{FILE_ATTRIBUTE_SYSTEM},
                                 DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM}}) {
    SCOPED_TRACE(attributes);
    const std::filesystem::path path(Path("outB.018"));
    Put("outB.018", "an old and much longer content");
    ASSERT_TRUE(::SetFileAttributesW(path.c_str(), attributes));
    const Handle h = razida::open_w(path.string().c_str());
    ASSERT_GE(h, 0);
    EXPECT_EQ(razida::bwrite(h, "new", 3), 3);
    razida::close_w(h, "outB.018");
    EXPECT_EQ(Get("outB.018"), "new");
    const DWORD after = ::GetFileAttributesW(path.c_str());
    EXPECT_EQ(after & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), attributes);
    ASSERT_TRUE(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL));
  }
}

// A read-only output is refused with the system's text and left as it was.
TEST_F(FileIoDeathTest, OpenWReadOnlyFileFailsAndKeepsIt) {
  const std::filesystem::path path(Path("outC.018"));
  if (!child_) {
    Put("outC.018", "kept");
    ASSERT_TRUE(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
  }
  // Wine keeps the attribute as the file's Unix permissions, which the
  // superuser is not held to: there the system writes a read-only file.
  const HANDLE probe = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    ::CloseHandle(probe);
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    GTEST_SKIP() << "this system lets a read-only file be opened for writing (wine as root)";
  }
  EXPECT_EXIT(razida::open_w(path.string().c_str()), ExitedWithCode(1),
              Exactly("error openning " + path.string() + ": Permission denied\n"));
  EXPECT_EQ(Get("outC.018"), "kept");
  ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}
#endif

// ----------------------------------------------------------------- bread

TEST_F(FileIoDeathTest, BreadReturnsShortCountThenFailsAtEnd) {
  const auto data = Pattern(100);
  Put("in", AsString(data));
  const Handle h = razida::open_r(Path("in").c_str());
  std::vector<unsigned char> buf(8192, 0xEE);
  EXPECT_EQ(razida::bread(h, buf.data(), 8192), 100);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), buf.begin()));
  EXPECT_EQ(buf[100], 0xEE) << "nothing past the count is touched";
  EXPECT_EXIT(razida::bread(h, buf.data(), 8192), ExitedWithCode(1), Exactly(kReadError));
  platform::close(h);
}

TEST_F(FileIoDeathTest, BreadOnABadHandleFails) {
  char buf[16];
  EXPECT_EXIT(razida::bread(-1, buf, 16), ExitedWithCode(1), Exactly(kReadError));
  // A handle open for writing only cannot be read.
  const Handle w = platform::open_write_keep(Path("wo").c_str());
  ASSERT_GE(w, 0);
  EXPECT_EXIT(razida::bread(w, buf, 16), ExitedWithCode(1), Exactly(kReadError));
  platform::close(w);
}

TEST_F(FileIo, SizeZeroTransfersNothing) {
  char buf[4] = {'k', 'e', 'e', 'p'};
  testing::internal::CaptureStderr();
  // An invalid handle proves that no system call is made.
  EXPECT_EQ(razida::bread(-1, buf, 0), 0);
  EXPECT_EQ(razida::bwrite(-1, buf, 0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(std::string(buf, 4), "keep");

  Put("in", "abc");
  const Handle h = razida::open_r(Path("in").c_str());
  EXPECT_EQ(razida::bread(h, buf, 0), 0);
  EXPECT_EQ(platform::seek_cur(h, 0), 0) << "the position stays";
  EXPECT_EQ(std::string(buf, 4), "keep");
  platform::close(h);
}

// ---------------------------------------------------------------- bwrite

TEST_F(FileIoDeathTest, BwriteOnABadHandleFails) {
  const auto data = Pattern(16);
  EXPECT_EXIT(razida::bwrite(-1, data.data(), 16), ExitedWithCode(1), Exactly(kDiskFull));
  Put("ro", "x");
  const Handle r = razida::open_r(Path("ro").c_str());
  EXPECT_EXIT(razida::bwrite(r, data.data(), 16), ExitedWithCode(1), Exactly(kDiskFull));
  platform::close(r);
}

// ------------------------------------------------ bread_full / bwrite_full

TEST_F(FileIoDeathTest, BreadFullTreatsAShortCountAsFailure) {
  const auto data = Pattern(8192 + 100);
  Put("in", AsString(data));
  const Handle h = razida::open_r(Path("in").c_str());
  std::vector<unsigned char> buf(8192);
  razida::bread_full(h, buf.data(), 8192);
  EXPECT_TRUE(std::equal(buf.begin(), buf.end(), data.begin()));
  // 100 bytes left: short, so a failure.
  EXPECT_EXIT(razida::bread_full(h, buf.data(), 8192), ExitedWithCode(1), Exactly(kReadError));
  platform::close(h);
}

TEST_F(FileIoDeathTest, BreadFullAtEndOfFileFails) {
  Put("empty", "");
  const Handle h = razida::open_r(Path("empty").c_str());
  std::vector<unsigned char> buf(512);
  EXPECT_EXIT(razida::bread_full(h, buf.data(), 512), ExitedWithCode(1), Exactly(kReadError));
  platform::close(h);
}

// ---------------------------------------------------------------- close_w

TEST_F(FileIoDeathTest, CloseWFailureEndsTheProgram) {
  EXPECT_EXIT(razida::close_w(-1, "outB.018"), ExitedWithCode(1), "^error closing outB\\.018: ");
}

TEST_F(FileIo, CloseWClosesTheHandle) {
  const Handle h = razida::open_w(Path("out").c_str());
  EXPECT_EQ(razida::bwrite(h, "data", 4), 4);
  razida::close_w(h, "out");
  // Nothing was opened since, so the number is still free: a second close
  // finds no file.
  EXPECT_EQ(platform::close(h), -1) << "the handle is closed";
  EXPECT_EQ(Get("out"), "data");
}

// -------------------------------------------------------- binary transfer

TEST_F(FileIo, BytesPassUnchanged) {
  // Line ends, the end-of-text character, NUL and 0xFF: a text-mode or
  // character-translating transfer would change or stop at one of them.
  const std::string bytes("\x0D\x0A\x1A\x00\xFF\x0A\x1A\x0D", 8);
  const Handle w = razida::open_w(Path("bin").c_str());
  EXPECT_EQ(razida::bwrite(w, bytes.data(), 8), 8);
  razida::close_w(w, "bin");
  EXPECT_EQ(Get("bin"), bytes);

  const Handle r = razida::open_r(Path("bin").c_str());
  char buf[16] = {};
  EXPECT_EQ(razida::bread(r, buf, 16), 8);
  EXPECT_EQ(std::string(buf, 8), bytes);
  platform::close(r);
}

}  // namespace
