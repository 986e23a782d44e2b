// The priority of the game's worker threads: each sets its own once it runs.
#pragma once

#include <cstdint>

namespace Platform {

enum class ThreadPriority : int32_t {
    Lowest = -2,
    BelowNormal = -1,
    Normal = 0,
    AboveNormal = 1,
    Highest = 2,
    TimeCritical = 15,
};

// Best effort: raising a priority needs rights an ordinary user lacks on Linux, and then the thread
// simply keeps its priority. Returns whether the system applied it.
bool SetCurrentThreadPriority(ThreadPriority priority);

}  // namespace Platform
