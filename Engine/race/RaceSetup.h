// Setting up a loaded race for its start, and the replay recorder's start with the rewind buffer.
#pragma once

#include <cstdint>

// Restores the race record from its saved copy and puts every car at the start.
void SetupRace();
// Switches race recording on at the race load.
void StartReplayRecording();
// Frees the rewind buffer; its size and availability become 0.
void FreeRewindBuffer();

extern uint8_t* gRewindBuffer;
extern int32_t gRewindBufferSize;

// Copies the race record's selected override values into the active race parameters.
void ApplyRaceOverrides();
