#include "platform/threads.h"

#include <windows.h>

namespace platform {

int processor_count() {
  // Those of the process's affinity mask, as on Linux; all active ones when
  // the mask cannot be read.
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) != 0 && process != 0) {
    int n = 0;
    for (; process != 0; process &= process - 1) ++n;
    return n;
  }
  const DWORD n = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return n > 0 ? static_cast<int>(n) : 1;
}

// Windows spreads a new thread over the processors itself.
void keep_off_this_processor(std::thread& thread) { (void)thread; }

}  // namespace platform
