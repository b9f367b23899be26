// Work on many items on several threads, with the results taken in the
// order of the items: the output of a run on N threads is that of a run on
// one. Pure scheduling: the work and what is done with each result are the
// caller's.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

// WebAssembly built without threads has none to start.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
#define SEGACOPIER_NO_THREADS 1
#endif

namespace segacopier {

/// A second thread for one piece of work, started ahead of the work so that
/// it is running, and on a processor of its own, by the time the work comes
/// (starting a thread can take longer than the work takes here). The work
/// handed over with start() runs there; when that thread has not begun it
/// by the time the caller comes to finish(), the caller runs it itself
/// instead of waiting (a thread that was started late, or not at all,
/// costs nothing). Without threads everything runs in finish().
class Helper {
 public:
  explicit Helper(bool threads) {
#ifndef SEGACOPIER_NO_THREADS
    if (!threads) return;
    try {
      thread_ = std::thread([this] { serve(); });
    } catch (const std::system_error&) {
      // No thread: finish() runs the work.
    }
#else
    (void)threads;
#endif
  }

  /// Waits for work that has begun; work not begun does not run.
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

  /// Hands `work` to the thread (once).
  void start(std::function<void()> work) {
    work_ = std::move(work);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      state_ = handed;
    }
    changed_.notify_all();
  }

  /// Returns once the work is done, run here when the thread has not begun
  /// it; throws what the work threw.
  void finish() {
    if (claim()) run();
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return state_ == done || state_ == idle; });
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  enum State : int { idle, handed, running, done };

  // The work is run by whoever takes it from handed to running first.
  bool claim() {
    int expected = handed;
    return state_.compare_exchange_strong(expected, running);
  }

  void run() {
    try {
      work_();
    } catch (...) {
      failure_ = std::current_exception();
    }
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      state_ = done;
    }
    changed_.notify_all();
  }

  void serve() {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return stop_ || state_ != idle; });
    }
    if (!stop_ && claim()) run();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<int> state_{idle};
  std::atomic<bool> stop_{false};
  std::function<void()> work_;
  std::exception_ptr failure_;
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
