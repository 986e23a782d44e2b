#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include "Platform/win/Thread.h"
#include "Platform/win/Time.h"

using namespace Platform;

TEST(Time, MillisecondClockAdvancesWithSleep) {
    const uint32_t before = GetMilliseconds();
    const uint64_t counterBefore = QueryCounter();
    SleepMs(30);
    const uint32_t elapsed = GetMilliseconds() - before;
    EXPECT_GE(elapsed, 30u);
    EXPECT_LT(elapsed, 5000u);
    const uint64_t ticks = QueryCounter() - counterBefore;
    EXPECT_GE(ticks, QueryCounterFrequency() * 30 / 1000);
}

namespace {

struct Worker {
    std::atomic<bool> ran{false};
    std::atomic<bool> go{false};
    std::atomic<int> nice{-100};
};

uint32_t WorkerMain(void* argument) {
    auto* worker = static_cast<Worker*>(argument);
    worker->ran.store(true, std::memory_order_release);
    while (!worker->go.load(std::memory_order_acquire)) SleepMs(1);
    errno = 0;
    worker->nice.store(getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))));
    return 42;
}

}  // namespace

TEST(Thread, SuspendedThreadWaitsForResumeAndReportsItsExitCode) {
    Worker worker;
    ThreadHandle thread = StartThread(WorkerMain, &worker, true);
    ASSERT_NE(thread, nullptr);
    SleepMs(20);
    EXPECT_FALSE(worker.ran.load());
    uint32_t code = 0;
    EXPECT_FALSE(GetThreadExitCode(thread, code));

    // Lowering a priority needs no rights, so it must reach the worker itself (not the process).
    const int processNice = getpriority(PRIO_PROCESS, 0);
    EXPECT_TRUE(SetThreadPriority(thread, ThreadPriority::BelowNormal));
    EXPECT_TRUE(ResumeThread(thread));
    EXPECT_FALSE(WaitForThread(thread, 20));  // blocked until go
    worker.go.store(true, std::memory_order_release);
    EXPECT_TRUE(WaitForThread(thread, kWaitForever));
    EXPECT_TRUE(worker.ran.load());
    EXPECT_EQ(worker.nice.load(), 5);
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), processNice);
    ASSERT_TRUE(GetThreadExitCode(thread, code));
    EXPECT_EQ(code, 42u);
    CloseThread(thread);
}

TEST(Thread, ClosingTheHandleOfARunningThreadLetsItFinish) {
    static Worker worker;
    ThreadHandle thread = StartThread(WorkerMain, &worker, false);
    ASSERT_NE(thread, nullptr);
    while (!worker.ran.load()) SleepMs(1);
    CloseThread(thread);
    worker.go.store(true);
    for (int i = 0; i < 2000 && worker.nice.load() == -100; ++i) SleepMs(1);
    EXPECT_NE(worker.nice.load(), -100);
    EXPECT_EQ(StartThread(nullptr, nullptr, false), nullptr);
}
