// The game's clocks: a wrapping millisecond clock, a high-resolution counter, and sleeping.
#pragma once

#include <cstdint>

namespace Platform {

// Milliseconds since the process started, wrapping at 2^32 like the classic multimedia timer, so
// callers take unsigned differences.
uint32_t GetMilliseconds();

// High-resolution counter and its ticks per second.
uint64_t QueryCounter();
uint64_t QueryCounterFrequency();

// SleepMs(0) only yields the processor; longer sleeps may overshoot by the scheduler's slack.
void SleepMs(uint32_t milliseconds);

// The game asks for 1 ms timer resolution around its run; Linux sleeps are already that precise, so
// these only keep the calls balanced where the game makes them.
void BeginTimerPeriod(uint32_t milliseconds);
void EndTimerPeriod(uint32_t milliseconds);

}  // namespace Platform
