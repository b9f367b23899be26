// The pause on a terminal that cannot be put into key mode (every
// tcsetattr fails) or whose settings cannot be read (tcgetattr fails): a
// line typed with Enter ends it, read whole so that its Enter does not end
// the next pause, and the run goes on with every file right and the
// terminal as it was. A restore that fails once is reported, and the next
// pause puts back the settings of before the first.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "expected.h"
#include "harness.h"

namespace {

using e2e::kPayload;
using e2e::kPrompt;

TEST(PauseFallback, ATerminalThatCannotBeSetStillPauses) {
  struct Case {
    const char* label;
    bool varnok;
    std::string fault;
  };
  const std::string eio = std::to_string(EIO);
  for (const Case& c : {Case{"varnok, tcsetattr", true, "FAULT_TCSETATTR=" + eio},
                        Case{"tildra, tcsetattr", false, "FAULT_TCSETATTR=" + eio},
                        Case{"varnok, tcgetattr", true, "FAULT_TCGETATTR=" + eio}}) {
    SCOPED_TRACE(c.label);
    e2e::TempDir d;
    const std::string fe = e2e::fe_image(3 * 128);
    std::vector<std::string> args = {"LD_PRELOAD=" FAULT_SHIM_PATH,
                                     "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0",
                                     c.fault};
    std::string before_key;
    std::string between;  // from the end of the first pause to a second prompt
    std::string after_key;
    if (c.varnok) {
      e2e::write_pieces(d / "game", fe, e2e::split(fe.size(), kPayload));
      args.insert(args.end(), {VARNOK_PATH, "-p", "game", "md"});
      before_key = e2e::to_crlf(e2e::checking("game", 7) + "Game file size: 24Mb\n" +
                                e2e::varnok_writing("mdA.038")) +
                   kPrompt;
      between = e2e::to_crlf(e2e::varnok_writing("mdB.038")) + kPrompt;
      after_key = e2e::to_crlf(e2e::varnok_writing("mdC.038"));
    } else {
      e2e::write_file(d / "mdA.018", e2e::mgd2_unit(fe, 0));
      e2e::write_file(d / "mdB.018", e2e::mgd2_unit(fe, 1));
      args.insert(args.end(), {TILDRA_PATH, "-p", "md", "fe"});
      before_key = e2e::to_crlf(e2e::tildra_reading("mdA.018") + e2e::tildra_writing("fe.1") +
                                e2e::tildra_writing("fe.2") + e2e::tildra_reading("mdB.018") +
                                e2e::tildra_writing("fe.3")) +
                   kPrompt;
      after_key = e2e::to_crlf(e2e::tildra_writing("fe.4") + "\nConversion Finished!\n");
    }

    e2e::PtySession s("/usr/bin/env", args, d.path(), false);
    s.resume();
    ASSERT_TRUE(s.wait_for_text(before_key));
    // The terminal stays in line mode: the key is echoed and needs Enter.
    s.type("x\n");
    std::string shown = before_key + "x\r\n\r\n";
    if (!between.empty()) {
      shown += between;
      ASSERT_TRUE(s.wait_for_text(shown));
      s.pump_for(0.3);
      EXPECT_TRUE(s.running()) << "the Enter of the first pause ended the second";
      s.type("y\n");
      shown += "y\r\n\r\n";
    }
    EXPECT_EQ(s.wait_exit(), 0) << s.output();
    EXPECT_EQ(s.output(), shown + after_key);
    EXPECT_TRUE(e2e::same_terminal_settings(s.settings_before(), s.settings_now()));
    if (c.varnok) {
      for (std::size_t u = 0; u < 3; ++u) {
        const std::string name = std::string("md") + static_cast<char>('A' + u) + ".038";
        EXPECT_TRUE(e2e::same_image(name, e2e::read_file(d / name), e2e::mgd2_unit(fe, u)));
      }
    } else {
      for (std::size_t n = 1; n <= 4; ++n) {
        EXPECT_EQ(e2e::read_file(d / ("fe." + std::to_string(n))),
                  e2e::tildra_piece(fe, n, n == 4));
      }
    }
  }
}

// The restore after the first pause fails (the second tcsetattr): the
// terminal stays in key mode until the next pause, which puts back the
// settings taken before the first, not those it finds. The failure is
// reported with the advice to type reset; the files are right and the
// status is 0.
TEST(PauseFallback, AFailedRestoreIsReportedAndMendedByTheNextPause) {
  e2e::TempDir d;
  const std::string fe = e2e::fe_image(3 * 128);
  e2e::write_pieces(d / "game", fe, e2e::split(fe.size(), kPayload));
  const std::vector<std::string> args = {"LD_PRELOAD=" FAULT_SHIM_PATH,
                                         "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0",
                                         "FAULT_TCSETATTR=" + std::to_string(EIO),
                                         "FAULT_TCSETATTR_N=2",
                                         VARNOK_PATH,
                                         "-p",
                                         "game",
                                         "md"};
  e2e::PtySession s("/usr/bin/env", args, d.path(), false);
  s.resume();
  std::string shown = e2e::to_crlf(e2e::checking("game", 7) + "Game file size: 24Mb\n" +
                                   e2e::varnok_writing("mdA.038")) +
                      kPrompt;
  ASSERT_TRUE(s.wait_for_key_wait());
  s.type("x");
  shown += "\r\nWarning: could not put the terminal's settings back after the pause: " +
           std::string(std::strerror(EIO)) +
           "; if what you type no longer shows, type 'reset' and Enter\r\n" +
           e2e::to_crlf(e2e::varnok_writing("mdB.038")) + kPrompt;
  ASSERT_TRUE(s.wait_for_text(shown));
  ASSERT_TRUE(s.wait_for_key_wait());
  s.type("y");
  shown += "\r\n" + e2e::to_crlf(e2e::varnok_writing("mdC.038"));
  EXPECT_EQ(s.wait_exit(), 0) << s.output();
  EXPECT_EQ(s.output(), shown);
  EXPECT_TRUE(e2e::same_terminal_settings(s.settings_before(), s.settings_now()));
  for (std::size_t u = 0; u < 3; ++u) {
    const std::string name = std::string("md") + static_cast<char>('A' + u) + ".038";
    EXPECT_TRUE(e2e::same_image(name, e2e::read_file(d / name), e2e::mgd2_unit(fe, u)));
  }
}

}  // namespace
