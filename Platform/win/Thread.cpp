/*
 * Turns a priority level into a Linux nice value and applies it to the calling thread alone,
 * addressed by its kernel thread id.
 */
#include "Platform/win/Thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Platform {

namespace {

// Linux schedules ordinary threads by their nice value; map the classic levels onto it.
int NiceFor(ThreadPriority priority) {
    // A lower nice value means a larger share of the processor, so the signs run opposite to the
    // enum's.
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

bool SetCurrentThreadPriority(ThreadPriority priority) { return ApplyNice(CurrentTid(), priority); }

}  // namespace Platform
