// End-to-end tests of the pause of the Windows tools on a console: wine's
// console on a pseudo-terminal, which the tool reads its key from and writes
// its text to through the console interface.
//
// Expected files come from the layout (expected.h): MGD2 unit u of FE image
// data holds its half-blocks in the order u * 128 + (j < 64 ? 2j : 2(j-64)+1).
#include <optional>
#include <string>
#include <vector>

#include "expected.h"
#include "harness.h"

namespace {

const std::string kVarnok = VARNOK_PATH;

// varnok -p on a 16 Mbit set of four pieces: one pause, between the two
// image files. Stops at that pause, with the first file written.
class PauseOnTheConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    E2E_ONLY_FOR_WINDOWS_TOOLS("wine's console on a pseudo-terminal");
    conversion_ = e2e::varnok_conversion(dir_, "game", "md", e2e::pattern(16 * e2e::kMbit, 3), 16);
    session_.emplace(kVarnok, std::vector<std::string>{"-p", "game", "md"}, dir_.path(), true,
                     true);
    session_->resume();
    ASSERT_TRUE(session_->wait_for_text(e2e::kPrompt));
    // Still waiting a while later: nothing of the second file.
    session_->pump_for(0.5);
    ASSERT_TRUE(session_->running());
    EXPECT_FALSE(e2e::exists(dir_ / "mdB.018"));
    EXPECT_TRUE(e2e::same_image("mdA.018", e2e::read_file(dir_ / "mdA.018"),
                                conversion_.outputs[0].second));
  }

  e2e::TempDir dir_;
  e2e::Conversion conversion_;
  std::optional<e2e::PtySession> session_;
};

// A key ends the pause without showing itself, and the run goes on to the
// end: the console shows exactly what standard output carries, the prompt
// and its line end in their place.
TEST_F(PauseOnTheConsole, AKeyEndsItUnshown) {
  session_->type("x");
  EXPECT_EQ(session_->wait_exit(), 0) << session_->output();
  const std::string first_written = e2e::varnok_writing("mdA.018");
  std::string expected = conversion_.out;
  expected.insert(expected.find(first_written) + first_written.size(), e2e::kPrompt + "\n");
  EXPECT_EQ(e2e::shown_text(session_->output()), expected);
  for (const auto& [name, bytes] : conversion_.outputs) {
    EXPECT_TRUE(e2e::same_image(name, e2e::read_file(dir_ / name), bytes));
  }
}

// Under wine a Ctrl-C typed on a Unix terminal reaches the program as a
// break, whatever the console's mode (on Windows itself the pause reads it
// as a key). The run ends there, with the status Windows gives a program
// ended by a break (STATUS_CONTROL_C_EXIT, of which a Linux parent sees the
// low byte), never with status 0: wine's own default would report the
// interrupted run as a success. The file written before the pause stays.
TEST_F(PauseOnTheConsole, UnderWineCtrlCIsABreakThatEndsTheRunAsAFailure) {
  session_->type("\x03");
  EXPECT_EQ(session_->wait_exit(), 0xC000013A & 0xFF) << session_->output();
  EXPECT_FALSE(e2e::exists(dir_ / "mdB.018"));
  EXPECT_TRUE(
      e2e::same_image("mdA.018", e2e::read_file(dir_ / "mdA.018"), conversion_.outputs[0].second));
}

}  // namespace
