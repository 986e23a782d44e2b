#include "Platform/win/Thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace Platform {

// Shared between the handle and the running thread, so either may go first.
struct ThreadShared {
    std::mutex lock;
    std::condition_variable changed;
    bool released = false;   // a suspended thread may start
    bool finished = false;
    pid_t tid = 0;           // known once the thread runs; needed to set its priority
    uint32_t exitCode = 0;
};

struct ThreadState {
    std::shared_ptr<ThreadShared> shared;
    std::thread thread;
};

namespace {

// Linux schedules ordinary threads by their nice value; map the classic levels onto it.
int NiceFor(ThreadPriority priority) {
    switch (priority) {
        case ThreadPriority::Lowest: return 10;
        case ThreadPriority::BelowNormal: return 5;
        case ThreadPriority::Normal: return 0;
        case ThreadPriority::AboveNormal: return -5;
        case ThreadPriority::Highest: return -10;
        case ThreadPriority::TimeCritical: return -15;
    }
    return 0;
}

bool ApplyNice(pid_t tid, ThreadPriority priority) {
    return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), NiceFor(priority)) == 0;
}

pid_t CurrentTid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

}  // namespace

ThreadHandle StartThread(ThreadFunction function, void* argument, bool suspended) {
    if (function == nullptr) return nullptr;
    auto shared = std::make_shared<ThreadShared>();
    shared->released = !suspended;
    auto* state = new ThreadState;
    state->shared = shared;
    try {
        state->thread = std::thread([shared, function, argument] {
            {
                std::unique_lock<std::mutex> guard(shared->lock);
                shared->tid = CurrentTid();
                shared->changed.notify_all();
                shared->changed.wait(guard, [&] { return shared->released; });
            }
            const uint32_t code = function(argument);
            std::lock_guard<std::mutex> guard(shared->lock);
            shared->exitCode = code;
            shared->finished = true;
            shared->changed.notify_all();
        });
    } catch (...) {
        delete state;
        return nullptr;
    }
    // Priorities are set by thread id, so wait until the new thread has published it.
    std::unique_lock<std::mutex> guard(shared->lock);
    shared->changed.wait(guard, [&] { return shared->tid != 0; });
    return state;
}

bool ResumeThread(ThreadHandle thread) {
    if (thread == nullptr) return false;
    std::lock_guard<std::mutex> guard(thread->shared->lock);
    thread->shared->released = true;
    thread->shared->changed.notify_all();
    return true;
}

bool SetThreadPriority(ThreadHandle thread, ThreadPriority priority) {
    if (thread == nullptr) return false;
    pid_t tid;
    {
        std::lock_guard<std::mutex> guard(thread->shared->lock);
        if (thread->shared->finished) return false;
        tid = thread->shared->tid;
    }
    return ApplyNice(tid, priority);
}

bool SetCurrentThreadPriority(ThreadPriority priority) { return ApplyNice(CurrentTid(), priority); }

bool WaitForThread(ThreadHandle thread, uint32_t timeoutMs) {
    if (thread == nullptr) return true;
    std::unique_lock<std::mutex> guard(thread->shared->lock);
    auto done = [&] { return thread->shared->finished; };
    if (timeoutMs == kWaitForever) {
        thread->shared->changed.wait(guard, done);
        return true;
    }
    return thread->shared->changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), done);
}

bool GetThreadExitCode(ThreadHandle thread, uint32_t& code) {
    if (thread == nullptr) return false;
    std::lock_guard<std::mutex> guard(thread->shared->lock);
    if (!thread->shared->finished) return false;
    code = thread->shared->exitCode;
    return true;
}

void CloseThread(ThreadHandle thread) {
    if (thread == nullptr) return;
    bool finished;
    {
        std::lock_guard<std::mutex> guard(thread->shared->lock);
        finished = thread->shared->finished;
    }
    if (finished) {
        thread->thread.join();
    } else {
        thread->thread.detach();
    }
    delete thread;
}

}  // namespace Platform
