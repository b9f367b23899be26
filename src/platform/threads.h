// Threads as the system places them: how many processors this process may
// run on, and a helper thread kept off the processor of the thread that
// starts it. One definition per system (threads_posix.cpp, also for the
// WebAssembly build; threads_win32.cpp).
#pragma once

#include <thread>

namespace platform {

/// The number of processors this process may run on (on Linux those of its
/// affinity mask); at least 1.
int processor_count();

/// Lets `thread` run on any processor the process may use but the one the
/// calling thread is on, where the system allows it: Linux may start a
/// thread on its starter's processor and leave it waiting there while the
/// starter runs and the others idle. Elsewhere, and where it cannot be
/// moved, it runs where the system puts it.
void keep_off_this_processor(std::thread& thread);

}  // namespace platform
