/*
 * Reads one monotonic clock for both the millisecond time and the counter, so changes of the
 * system's date do not disturb either, and sleeps through the standard thread functions.
 */
#include "Platform/win/Time.h"

#include <chrono>
#include <thread>

namespace Platform {
namespace {

using Clock = std::chrono::steady_clock;

// Taken during static initialisation so that the clock starts near process start, before main.
const Clock::time_point gProcessStart = Clock::now();

}  // namespace

uint32_t GetMilliseconds() {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - gProcessStart);
    // Keeps the low 32 bits: 4294967301 ms reads as 5, and 5 - 4294967290u still gives the true
    // difference of 11.
    return static_cast<uint32_t>(static_cast<uint64_t>(elapsed.count()));
}

uint64_t QueryCounter() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
}

uint64_t QueryCounterFrequency() { return 1000000000ull; }

void SleepMs(uint32_t milliseconds) {
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void BeginTimerPeriod(uint32_t) {}
void EndTimerPeriod(uint32_t) {}

}  // namespace Platform
