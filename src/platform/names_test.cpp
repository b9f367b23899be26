// Windows device names, which no file can have there: the rule holds on
// every system, so it is tested everywhere.
#include "platform/names.h"

#include <gtest/gtest.h>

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

}  // namespace
