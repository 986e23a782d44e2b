// Inside the sound system: how SoundSys keeps the mixer's own copy of the voices in step. The output
// device pulls its sound from that copy on its own thread; the main thread hands the voices over in
// SoundSys::MixFrame and tells the mixer here when samples or voices go away.
#pragma once

#include <cstdint>

#include "sound/SoundSys.h"

// Starts of each voice slot so far (PlaySample counts them): the mixer tells a voice that played on
// from one that was started again in the same slot since it last saw it.
extern uint32_t gVoiceStarts[kSoundVoiceCount];

// How many values the looping positioned voices are mixed at a time: 8 (AVX2), 4 (SSE2) or 1 (frame
// by frame, which the wider ways equal to the bit). 0, the default, takes the widest the processor has.
extern int32_t gSoundMixLanes;

namespace SoundMixer {

// The output buffer exists: the device pulls from the mixer from now on.
void Attach();
// Before the output buffer goes: no pull runs or starts after this.
void Detach();
// Race start: the hall ring starts empty.
void Restart();
// No voice the device plays reads `data` any more (its sample is about to be freed).
void ForgetSample(const void* data);
// Every voice the device plays stops.
void StopAll();

}  // namespace SoundMixer
