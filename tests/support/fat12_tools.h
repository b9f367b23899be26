// Test support: floppy images checked by dosfstools and mtools, the programs
// that read such disks every day. fsck.fat must find nothing wrong, mdir must
// list exactly the expected files with their sizes and the label, and mcopy
// must read every file back byte for byte. Shared by the unit tests of the
// image module and the end-to-end tests of `segacopier disk`; POSIX only.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fat_tools {

/// What a shell command printed and its exit status (-1 when it did not
/// end normally).
struct Ran {
  int status = -1;
  std::string out;
};

/// Runs `command` with sh. dosfstools installs its programs in /usr/sbin,
/// which an ordinary user's PATH may lack, so it is added.
inline Ran shell(const std::string& command) {
  Ran r;
  const std::string line = "PATH=\"$PATH:/usr/sbin:/sbin\" " + command;
  FILE* p = ::popen(line.c_str(), "r");
  if (p == nullptr) {
    ADD_FAILURE() << "popen " << command << ": " << std::strerror(errno);
    return r;
  }
  char buf[65536];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int w = ::pclose(p);
  if (w != -1 && WIFEXITED(w)) r.status = WEXITSTATUS(w);
  return r;
}

/// `s` quoted for sh.
inline std::string quoted(const std::string& s) {
  std::string q = "'";
  for (const char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

/// Fails the test suite at once when a tool the checks need is missing.
inline void require_tools() {
  for (const char* tool : {"fsck.fat", "mkfs.fat", "mdir", "mcopy", "minfo", "python3"}) {
    if (shell(std::string("command -v ") + tool + " >/dev/null").status != 0)
      FAIL() << tool << " is missing: install dosfstools, mtools and python3";
  }
}

/// A file expected on a disk: its DOS name and its bytes.
using Expected = std::pair<std::string, std::string>;

/// Checks the image at `path` with the tools: fsck.fat finds nothing
/// wrong; mdir shows `label` (empty: none) and exactly `files`, in order,
/// with their sizes; mcopy reads each back as it should be.
inline void expect_image(const std::string& path, const std::string& label,
                         const std::vector<Expected>& files) {
  SCOPED_TRACE(path);
  const Ran fsck = shell("fsck.fat -n -v " + quoted(path) + " 2>&1");
  EXPECT_EQ(fsck.status, 0) << fsck.out;
  // fsck.fat counts the label entry as a file.
  std::ostringstream summary;
  summary << path << ": " << files.size() + (label.empty() ? 0 : 1) << " files, ";
  EXPECT_NE(fsck.out.find(summary.str()), std::string::npos) << fsck.out;
  for (const char* bad : {"differ", "Dirty", "Free cluster summary", "bad", "invalid", "Unused",
                          "Reclaimed", "truncat"})
    EXPECT_EQ(fsck.out.find(bad), std::string::npos) << bad << " in\n" << fsck.out;

  const Ran mdir = shell("mdir -i " + quoted(path) + " :: 2>&1");
  EXPECT_EQ(mdir.status, files.empty() ? 1 : 0) << mdir.out;
  const std::string want_label =
      label.empty()
          ? " Volume in drive : has no label\n"
          : " Volume in drive : is " + (label + std::string(11, ' ')).substr(0, 11) + "\n";
  EXPECT_EQ(mdir.out.find(want_label), 0U) << mdir.out;
  // Every entry line: name [extension] size date time.
  std::vector<std::pair<std::string, std::uint64_t>> listed;
  std::istringstream lines(mdir.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    if ((w.size() != 4 && w.size() != 5) || w[w.size() - 2].size() != 10 ||
        w[w.size() - 2][4] != '-')
      continue;
    listed.emplace_back(w.size() == 5 ? w[0] + "." + w[1] : w[0], std::stoull(w[w.size() - 3]));
  }
  std::vector<std::pair<std::string, std::uint64_t>> want;
  for (const Expected& f : files) want.emplace_back(f.first, f.second.size());
  EXPECT_EQ(listed, want) << mdir.out;

  for (const Expected& f : files) {
    const Ran back = shell("mcopy -n -i " + quoted(path) + " ::" + quoted(f.first) + " -");
    EXPECT_EQ(back.status, 0) << f.first;
    EXPECT_TRUE(back.out == f.second) << f.first << ": " << back.out.size() << " bytes read back";
  }
}

/// The modification time mcopy -m gives the copy of `name` from the image,
/// as date prints it ("2001-02-03 04:05:06"), with the DOS time read in the
/// zone `tz`.
inline std::string copied_time(const std::string& image, const std::string& name,
                               const std::string& copy, const std::string& tz) {
  const Ran c = shell("TZ=" + quoted(tz) + " mcopy -m -n -i " + quoted(image) +
                      " ::" + quoted(name) + " " + quoted(copy));
  EXPECT_EQ(c.status, 0) << c.out;
  const Ran d = shell("TZ=" + quoted(tz) + " date -r " + quoted(copy) + " '+%Y-%m-%d %H:%M:%S'");
  return d.out.empty() ? d.out : d.out.substr(0, d.out.size() - 1);
}

}  // namespace fat_tools
