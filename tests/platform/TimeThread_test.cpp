/*
 * Checks the clocks against a real sleep, and that a thread can lower its own priority without
 * touching the main thread's.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "Platform/win/Thread.h"
#include "Platform/win/Time.h"

using namespace Platform;

TEST(Time, MillisecondClockAdvancesWithSleep) {
    const uint32_t before = GetMilliseconds();
    const uint64_t counterBefore = QueryCounter();
    SleepMs(30);
    // Unsigned subtraction stays right when the 32-bit clock wraps: from 0xFFFFFFF0 to 0x0000000E
    // is still 30.
    const uint32_t elapsed = GetMilliseconds() - before;
    EXPECT_GE(elapsed, 30u);
    EXPECT_LT(elapsed, 5000u);
    const uint64_t ticks = QueryCounter() - counterBefore;
    EXPECT_GE(ticks, QueryCounterFrequency() * 30 / 1000);
}

// The loading threads lower their own priority; that must reach the calling thread alone.
TEST(Thread, LoweringTheCurrentThreadsPriorityLeavesTheProcessAlone) {
    const int processNice = getpriority(PRIO_PROCESS, 0);
    // Lies outside the nice range of -20 to 19, so a value never stored cannot pass for a real
    // one.
    std::atomic<int> nice{-100};
    std::atomic<bool> applied{false};
    std::thread worker([&] {
        applied.store(SetCurrentThreadPriority(ThreadPriority::BelowNormal));
        errno = 0;
        // Linux keeps a nice value per thread, so the kernel thread id is needed to read the
        // worker's own.
        nice.store(getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))));
    });
    worker.join();
    EXPECT_TRUE(applied.load());
    EXPECT_EQ(nice.load(), 5);
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), processNice);
}
