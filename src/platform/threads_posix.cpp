/*
 * On Linux both functions start from the calling thread's affinity mask, one counting it, the
 * other passing it on without the current processor; elsewhere sysconf counts and nothing is
 * moved.
 */
#include "platform/threads.h"

#include <unistd.h>

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <pthread.h>
#include <sched.h>
#endif

namespace platform {

int processor_count() {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
#endif
  // Also reached on Linux when the mask cannot be read; sysconf's -1 becomes 1.
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

void keep_off_this_processor(std::thread& thread) {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const int here = sched_getcpu();
  if (here < 0 || here >= CPU_SETSIZE || sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
    return;
  }
  // Allowed 0 to 3 and caller on 2 leaves 0, 1 and 3; a sole processor leaves none.
  CPU_CLR(here, &allowed);
  if (CPU_COUNT(&allowed) == 0) return;
  // Where it cannot be moved, it runs where it is.
  (void)pthread_setaffinity_np(thread.native_handle(), sizeof allowed, &allowed);
#else
  (void)thread;
#endif
}

}  // namespace platform
