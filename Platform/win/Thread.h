// Worker threads as the game uses them: created (optionally held back until resumed), given a
// priority, polled or waited for, and their handle closed whether or not the thread has finished.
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

using ThreadFunction = uint32_t (*)(void* argument);

struct ThreadState;
using ThreadHandle = ThreadState*;

// Null when no thread could be started. A suspended thread runs only after ResumeThread.
ThreadHandle StartThread(ThreadFunction function, void* argument, bool suspended);
bool ResumeThread(ThreadHandle thread);

// Best effort: raising a priority needs rights an ordinary user lacks on Linux, and then the thread
// simply keeps its priority. Returns whether the system applied it.
bool SetThreadPriority(ThreadHandle thread, ThreadPriority priority);
bool SetCurrentThreadPriority(ThreadPriority priority);

// True when the thread has returned (timeoutMs 0 only polls; kWaitForever blocks).
constexpr uint32_t kWaitForever = 0xFFFFFFFFu;
bool WaitForThread(ThreadHandle thread, uint32_t timeoutMs);
// The thread function's return value; false while the thread still runs.
bool GetThreadExitCode(ThreadHandle thread, uint32_t& code);

// Releases the handle. A thread that still runs keeps running on its own.
void CloseThread(ThreadHandle thread);

}  // namespace Platform
