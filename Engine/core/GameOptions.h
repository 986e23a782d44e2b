// The player's game options as the shell applied them: switches and volumes every subsystem may read.
// The shell's start-up and the options screens write them (shell/GameStartup.cpp defines them).
#pragma once

#include <cstdint>

// Index into gSoundVolumes.
constexpr int kVolumeEffects = 0;
constexpr int kVolumeMusic = 1;
constexpr int kVolumeAmbient = 2;
// Hundredths of a decibel.
constexpr int32_t kVolumeSilent = -10000;
constexpr int32_t kVolumeFull = 0;
constexpr int32_t kPlayerCameraKinds = 5;

extern float gSoundVolumes[3];        // effects, music, ambient as factors 0..1
// gMasterVolume (sound/ScriptSounds.h): script and speaker sounds, hundredths of a decibel
extern uint8_t gVolumeDirty[2];       // [0] effects, ambient and master muted; [1] music muted
extern uint8_t gSplitScreenLayout;
// [0..3] automatic reverse of input devices 0..3, [4] display flag, [5] HUD, [6] automatic gearbox
constexpr int kAutoReverseOptions = 4;
extern uint8_t gOptionFlags[7];
extern int32_t gPlayerCameraKind[kPlayerCameraKinds];
extern uint8_t gControlOptionA;
extern uint8_t gSpeedUnitMph;       // game option 7: speeds are shown in mph instead of km/h
// The driving aid: the player's car gets the computer's speed plan, which holds its throttle back (and
// with game option 1 at 2 brakes too). Game option 1, never the speed unit: the unit is only shown.
extern uint8_t gSpeedMarkerOption;
extern uint8_t gControlOptionB;
extern int32_t gControlOptionBValue;
extern uint8_t gDamageEnabled;
extern int32_t gHudMode;
extern uint8_t gWorldOptionFlag;
extern uint8_t gCarOptionFlag;
extern uint8_t gGameOption9Set;
extern uint8_t gCarShadowsOption;
