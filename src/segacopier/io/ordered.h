// Work on many items on several threads, with the results taken in the
// order of the items: the output of a run on N threads is that of a run on
// one. Pure scheduling: the work and what is done with each result are the
// caller's.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/threads.h"

// WebAssembly built without threads has none to start.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
#define SEGACOPIER_NO_THREADS 1
#endif

namespace segacopier {

/// A second thread for work handed over in pieces, run one after the other
/// in the order given: the digests of an image that is read or written
/// chunk by chunk follow it there, beside the reading and writing. The
/// thread is started ahead of the work, so that it is running, and on a
/// processor of its own, by the time the work comes (starting a thread can
/// take longer than a piece of the work takes here). A caller that needs
/// pieces done runs those the thread has not begun itself instead of
/// waiting for them (a thread that was started late, or not at all, costs
/// nothing). Without threads every piece runs in wait() or finish().
class Helper {
 public:
  explicit Helper(bool threads) {
#ifndef SEGACOPIER_NO_THREADS
    if (!threads) return;
    try {
      thread_ = std::thread([this] { serve(); });
      platform::keep_off_this_processor(thread_);
    } catch (const std::system_error&) {
      // No thread: the caller runs every piece.
    }
#else
    (void)threads;
#endif
  }

  /// Waits for the piece that is running; pieces not begun do not run.
  ~Helper() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
#ifndef SEGACOPIER_NO_THREADS
    if (thread_.joinable()) thread_.join();
#endif
  }

  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

  /// Hands over the next piece of work, to run after every one before it.
  void add(std::function<void()> work) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      pieces_.push_back(std::move(work));
    }
    changed_.notify_all();
  }

  /// Returns once every piece handed over so far is done, running here, in
  /// order, those the thread has not begun; throws what one of them threw.
  /// No piece runs after one that threw.
  void wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    const std::size_t count = pieces_.size();
    while (done_ < count && !failure_) {
      if (!busy_) {
        run_next(lock);
      } else {
        wait_for_piece(lock);
      }
    }
    if (failure_ && failed_at_ < count) std::rethrow_exception(failure_);
  }

  /// wait(), when no more pieces come: the thread ends with its last one.
  void finish() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    changed_.notify_all();
    wait();
  }

 private:
  // Runs the next piece, taken under `lock`, which is let go meanwhile.
  // Only one piece runs at a time, so they run in order, whoever runs them.
  void run_next(std::unique_lock<std::mutex>& lock) {
    busy_ = true;
    const std::function<void()> work = std::move(pieces_[next_]);
    const std::size_t index = next_++;
    lock.unlock();
    std::exception_ptr thrown;
    try {
      work();
    } catch (...) {
      thrown = std::current_exception();
    }
    lock.lock();
    busy_ = false;
    ++done_;
    ended_.store(done_, std::memory_order_release);
    if (thrown) {
      failure_ = thrown;
      failed_at_ = index;
    }
    changed_.notify_all();
  }

  // Until the piece the thread runs ends. A thread put to sleep can take
  // as long to wake as the piece takes to run (a millisecond and more on
  // the virtual machines measured), so the caller watches for a while
  // first; the pieces are short.
  void wait_for_piece(std::unique_lock<std::mutex>& lock) {
    const std::size_t before = done_;
    lock.unlock();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
    while (ended_.load(std::memory_order_acquire) == before &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::yield();
    }
    lock.lock();
    changed_.wait(lock, [this, before] { return done_ != before; });
  }

  void serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] {
        return stop_ || failure_ || (!busy_ && next_ < pieces_.size()) ||
               (closed_ && next_ == pieces_.size());
      });
      if (stop_ || failure_ || next_ == pieces_.size()) return;
      run_next(lock);
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> pieces_;
  std::size_t next_ = 0;               // the first piece not begun
  std::size_t done_ = 0;               // pieces ended
  std::atomic<std::size_t> ended_{0};  // done_, to watch without the lock
  bool busy_ = false;                  // a piece is running
  bool closed_ = false;                // no more pieces come
  bool stop_ = false;
  std::exception_ptr failure_;  // what the piece that threw threw
  std::size_t failed_at_ = 0;   // and its place
#ifndef SEGACOPIER_NO_THREADS
  std::thread thread_;
#endif
};

/// Runs work(i) for every i from 0 to count - 1 on up to `jobs` threads and
/// hands each result to emit(i, result) on the calling thread, in the order
/// of i. work(i) starts only once the results before i - 2 * jobs have been
/// emitted, so no more than that many wait at any time, however many items
/// there are. When work or emit throws, no further work starts; the results
/// before the failed item are still emitted, then the exception is thrown
/// here, as a run on one thread would.
template <typename Work, typename Emit>
void ordered_map(std::size_t count, unsigned jobs, Work work, Emit emit) {
#ifdef SEGACOPIER_NO_THREADS
  jobs = 1;
#endif
  if (jobs > count) jobs = static_cast<unsigned>(count);
  if (jobs <= 1) {
    for (std::size_t i = 0; i < count; ++i) emit(i, work(i));
    return;
  }
#ifndef SEGACOPIER_NO_THREADS
  using Result = std::invoke_result_t<Work&, std::size_t>;
  const std::size_t window = 2 * static_cast<std::size_t>(jobs);
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::optional<Result>> ready(window);
  std::size_t next = 0;           // the next item to start
  std::size_t emitted = 0;        // items emitted so far
  std::size_t failed_at = count;  // the first item whose work threw
  std::exception_ptr failure;     // what it threw
  bool stop = false;

  auto worker = [&] {
    for (;;) {
      std::size_t i = 0;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return stop || next >= count || next < emitted + window; });
        if (stop || next >= count) return;
        i = next++;
      }
      std::optional<Result> result;
      std::exception_ptr thrown;
      try {
        result.emplace(work(i));
      } catch (...) {
        thrown = std::current_exception();
      }
      {
        const std::lock_guard<std::mutex> lock(mutex);
        if (thrown) {
          // Items are started in order, so every one before i has started
          // and will be ready; nothing after it starts.
          stop = true;
          if (i < failed_at) {
            failed_at = i;
            failure = thrown;
          }
        } else {
          ready[i % window] = std::move(result);
        }
      }
      changed.notify_all();
    }
  };

  std::vector<std::thread> threads;
  try {
    for (unsigned j = 0; j < jobs; ++j) threads.emplace_back(worker);
  } catch (const std::system_error&) {
    // Fewer threads than asked for do the same work.
  }

  std::exception_ptr emit_failure;
  if (threads.empty()) {
    try {
      for (; emitted < count; ++emitted) emit(emitted, work(emitted));
    } catch (...) {
      emit_failure = std::current_exception();
    }
  }
  while (!emit_failure && emitted < count) {
    std::optional<Result> result;
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock,
                   [&] { return ready[emitted % window].has_value() || emitted >= failed_at; });
      if (!ready[emitted % window]) break;  // the item that failed
      result = std::move(ready[emitted % window]);
      ready[emitted % window].reset();
    }
    try {
      emit(emitted, std::move(*result));
    } catch (...) {
      emit_failure = std::current_exception();
    }
    {
      const std::lock_guard<std::mutex> lock(mutex);
      ++emitted;
      if (emit_failure) stop = true;
    }
    changed.notify_all();
  }
  {
    const std::lock_guard<std::mutex> lock(mutex);
    stop = true;
  }
  changed.notify_all();
  for (std::thread& t : threads) t.join();
  if (emit_failure) std::rethrow_exception(emit_failure);
  if (failure) std::rethrow_exception(failure);
#endif
}

}  // namespace segacopier
