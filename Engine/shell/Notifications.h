// What the race posts to the front end: each poster freezes the race and silences the sounds as
// the dialog it asks for needs; the main loop hands the notification over on its next pass.
#pragma once

#include <cstdint>

void PostQuitRace();
void SetTimeOutState();
void PostEngineMenu(int32_t value);
void PostLostDefaultPort();
void PostLostPort(int32_t slot);
void PostBadDisc();
// Freezes the race for a level script's requester: no answer yet, the race stands, the sounds are muted.
void FreezeRaceForRequester();

// |value| with a point between every three digits; destination needs 27 bytes.
char* FormatThousands(int64_t value, char* destination);

// The race has already ended with "QuitRace" or "TimeOut"; the race loaders clear it.
extern uint8_t gQuitRacePosted;
