#include "segacopier/io/ordered.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sched.h>
#endif

namespace segacopier {
namespace {

// qemu-i386, which runs the 32-bit x86 build here, hangs in starting a
// thread of a dynamically linked program.
#ifdef SEGACOPIER_EMULATED_I386
#define SKIP_UNDER_QEMU_I386() GTEST_SKIP() << "qemu-i386 hangs in starting a thread"
#else
#define SKIP_UNDER_QEMU_I386()
#endif

// Work that takes longer for some items than for others, so that on several
// threads they finish out of order.
void uneven_pause(std::size_t i) {
  std::this_thread::sleep_for(std::chrono::microseconds((i * 7919) % 5 * 200));
}

// The results in the order of the items, none started before the window
// allows, for counts and thread counts either side of each other.
TEST(OrderedMap, ResultsInOrderWithinTheWindow) {
  SKIP_UNDER_QEMU_I386();
  const struct {
    std::size_t count;
    unsigned jobs;
  } cases[] = {{0, 4}, {1, 4}, {3, 8}, {50, 1}, {200, 2}, {200, 3}, {500, 8}};
  for (const auto& c : cases) {
    std::atomic<std::size_t> emitted{0};
    std::atomic<bool> too_early{false};
    std::vector<std::size_t> got;
    ordered_map(
        c.count, c.jobs,
        [&](std::size_t i) {
          if (i >= emitted.load() + 2 * static_cast<std::size_t>(c.jobs)) too_early = true;
          uneven_pause(i);
          return std::to_string(i * i);
        },
        [&](std::size_t i, std::string r) {
          EXPECT_EQ(i, got.size());
          EXPECT_EQ(r, std::to_string(i * i));
          got.push_back(i);
          emitted = got.size();
        });
    EXPECT_EQ(got.size(), c.count) << c.count << " items on " << c.jobs;
    EXPECT_FALSE(too_early) << "an item started more than " << 2 * c.jobs
                            << " ahead of the output, " << c.count << " items on " << c.jobs;
  }
}

// A failure in the work or in taking a result: what came before it is
// emitted, nothing after it, and the exception comes out of the call.
TEST(OrderedMap, AFailureEndsTheRunAfterTheItemsBeforeIt) {
  SKIP_UNDER_QEMU_I386();
  const struct {
    unsigned jobs;
    bool in_work;
  } cases[] = {{1, true}, {4, true}, {1, false}, {4, false}};
  for (const auto& c : cases) {
    std::vector<std::size_t> got;
    EXPECT_THROW(ordered_map(
                     100, c.jobs,
                     [&](std::size_t i) {
                       uneven_pause(i);
                       if (c.in_work && i == 37) throw std::runtime_error("work");
                       return i;
                     },
                     [&](std::size_t i, std::size_t) {
                       if (!c.in_work && i == 37) throw std::runtime_error("emit");
                       got.push_back(i);
                     }),
                 std::runtime_error)
        << c.jobs << " threads";
    std::vector<std::size_t> want(37);
    for (std::size_t i = 0; i < want.size(); ++i) want[i] = i;
    EXPECT_EQ(got, want) << c.jobs << " threads, failing in " << (c.in_work ? "work" : "emit");
  }
}

// ---------------------------------------------------------------------------
// Helper

// Every piece runs exactly once and in the order handed over, with a
// thread and without, whether the helper's thread or the caller takes it,
// however the caller's waits fall between the pieces; what a piece throws
// comes out of the wait, and no later piece runs; a helper given no work,
// or work it is never asked to finish, ends without running any twice.
TEST(Helper, RunsEachPieceOnceInOrder) {
  for (const bool threads : {false, true}) {
#ifdef SEGACOPIER_EMULATED_I386
    if (threads) continue;  // qemu-i386 hangs in starting a thread
#endif
    SCOPED_TRACE(threads ? "with a thread" : "without");
    for (int k = 0; k < 50; ++k) {
      std::vector<int> ran;
      Helper h(threads);
      for (int i = 0; i < 40; ++i) {
        h.add([&ran, i] { ran.push_back(i); });
        // Waits for the pieces so far, at places that vary.
        if ((i + k) % 7 == 0) h.wait();
      }
      h.finish();
      std::vector<int> want(40);
      for (int i = 0; i < 40; ++i) want[static_cast<std::size_t>(i)] = i;
      ASSERT_EQ(ran, want);
    }
    {
      std::vector<int> ran;
      Helper h(threads);
      auto add = [&h, &ran](int i) {
        h.add([&ran, i] {
          if (i == 4) throw std::runtime_error("in the work");
          ran.push_back(i);
        });
      };
      for (int i = 0; i < 3; ++i) add(i);
      EXPECT_NO_THROW(h.wait());
      for (int i = 3; i < 10; ++i) add(i);
      EXPECT_THROW(h.wait(), std::runtime_error);
      EXPECT_THROW(h.finish(), std::runtime_error);
      EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));
    }
    { const Helper idle(threads); }
    std::atomic<int> runs{0};
    {
      Helper h(threads);
      h.add([&runs] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ++runs;
      });
    }
    EXPECT_LE(runs.load(), 1);
  }
}

// With a thread the work runs there, beside the caller: the caller sees it
// begin before it asks for it.
TEST(Helper, TheThreadTakesTheWork) {
  SKIP_UNDER_QEMU_I386();
  std::atomic<bool> begun{false};
  std::thread::id ran_on;
  Helper h(true);
  h.add([&] {
    ran_on = std::this_thread::get_id();
    begun = true;
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!begun && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  h.finish();
  ASSERT_TRUE(begun.load());
  EXPECT_NE(ran_on, std::this_thread::get_id());
}

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
// The thread may run on every processor the caller may but the one the
// caller was on when it started it (where Linux would otherwise leave it
// waiting while the caller runs), and on that one too when there is no
// other.
TEST(Helper, TheThreadKeepsOffTheCallersProcessor) {
  SKIP_UNDER_QEMU_I386();
  cpu_set_t caller;
  CPU_ZERO(&caller);
  ASSERT_EQ(sched_getaffinity(0, sizeof caller, &caller), 0);
  std::atomic<bool> begun{false};
  cpu_set_t thread;
  CPU_ZERO(&thread);
  int asked = -1;
  Helper h(true);
  h.add([&] {
    asked = sched_getaffinity(0, sizeof thread, &thread);
    begun = true;
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!begun && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  h.finish();
  ASSERT_TRUE(begun.load());
  ASSERT_EQ(asked, 0);
  cpu_set_t outside;
  CPU_XOR(&outside, &thread, &caller);
  if (CPU_COUNT(&caller) == 1) {
    EXPECT_EQ(CPU_COUNT(&outside), 0) << "a single processor is the thread's too";
  } else {
    // One processor the caller may use is not the thread's; none the
    // caller may not use is.
    EXPECT_EQ(CPU_COUNT(&outside), 1);
    EXPECT_EQ(CPU_COUNT(&thread), CPU_COUNT(&caller) - 1);
  }
}
#endif

}  // namespace
}  // namespace segacopier
