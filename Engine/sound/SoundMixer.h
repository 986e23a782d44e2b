// Inside the sound system: the mixer's tuning that tests and benchmarks reach.
#pragma once

#include <cstdint>

#include "sound/SoundSys.h"

// How many values the looping positioned voices are mixed at a time: 8 (AVX2), 4 (SSE2) or 1 (frame
// by frame, which the wider ways equal to the bit). 0, the default, takes the widest the processor has.
extern int32_t gSoundMixLanes;
