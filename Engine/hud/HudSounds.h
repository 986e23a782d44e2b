// The heads-up display's own sounds (gauge blends, the timer, the race events) and their shared
// volume in hundredths of a decibel.
#pragma once

#include <cstdint>

constexpr int32_t kHudSoundInitialVolume = -600;
constexpr int32_t kHudSoundSilent = -10000;

// The volume every HUD sound plays at, kept for sounds made later.
extern int32_t gHudSoundVolume;

void LoadCombiSounds();
void LoadInfoBottomSounds();
void LoadEventSounds();
void FreeCombiSounds();
void FreeInfoBottomSounds();
void FreeEventSounds();
void SetHudSoundVolume(int32_t volume);
