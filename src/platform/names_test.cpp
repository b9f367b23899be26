// Windows device names, which no file can have there: the rule holds on
// every system, so it is tested everywhere.
#include "platform/names.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(WindowsDeviceName, DevicesInAnyCaseWithOrWithoutAnExtension) {
  for (const char* name : {"nul",         "NUL",       "Nul.1",  "nul.bin",   "NUL.x.y",
                           "con",         "CON.1",     "aux",    "aux.38",    "prn",
                           "com1",        "COM9.bin",  "lpt1",   "LPT9.018",  "conin$",
                           "CONOUT$.txt", "nul .txt",  "nul..1", "dir/nul.1", "c:\\games\\nul.1",
                           "c:nul",       "a/b\\AUX.1"}) {
    EXPECT_TRUE(platform::windows_device_name(name)) << name;
  }
}

TEST(WindowsDeviceName, OrdinaryNamesThatLookAlike) {
  for (const char* name :
       {"null", "nul1", "nulA.008", "con.x/y", "com0", "com10", "comA.038", "lpt", "lpt0.1",
        "auxA.008", "md24017A.038", "x.nul", ".nul", "", "nul/x.1", "thor.1", "prnt.1"}) {
    EXPECT_FALSE(platform::windows_device_name(name)) << name;
  }
}

// The temporary beside an output is in its folder, and its name ends in
// neither a piece number nor an MGD2 extension whatever the salt.
TEST(TemporaryName, BesideThePathInItsFolder) {
  struct Case {
    const char* path;
    bool windows;
    const char* start;
  };
  const Case cases[] = {
      {"GAME.1", false, ".GAME.1.segacopier-"},
      {"out/MD24017A.038", false, "out/.MD24017A.038.segacopier-"},
      {"/abs/dir/x.bin", false, "/abs/dir/.x.bin.segacopier-"},
      {"a\\b.img", false, ".a\\b.img.segacopier-"},
      {"a\\b.img", true, "a\\.b.img.segacopier-"},
      {"c:GAME.2", true, "c:.GAME.2.segacopier-"},
  };
  for (const Case& c : cases) {
    for (const std::uint64_t salt : {0ULL, 35ULL, 36ULL, 0xffffffffffffffffULL}) {
      const std::string name = platform::temporary_name(c.path, salt, c.windows);
      const std::string start = c.start;
      ASSERT_EQ(name.size(), start.size() + 6) << name;
      EXPECT_EQ(name.substr(0, start.size()), start) << name;
      const std::string suffix = name.substr(start.size());
      EXPECT_EQ(suffix.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789"), std::string::npos)
          << name;
      // Not "x.1" (the last dot is followed by more than digits) nor
      // "xA.018" (no dot four from the end).
      EXPECT_NE(name[name.size() - 4], '.') << name;
    }
  }
  EXPECT_EQ(platform::temporary_name("x", 0, false), ".x.segacopier-aaaaaa");
  EXPECT_EQ(platform::temporary_name("x", 1 + 36 * 35, false), ".x.segacopier-b9aaaa");
  EXPECT_NE(platform::temporary_name("x", 1, false), platform::temporary_name("x", 2, false));
}

}  // namespace
