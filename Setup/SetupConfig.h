// The settings the setup program edits, one global per key of "Config.ini" (the file the game reads
// too), their defaults, the adapter gate, and the match of the stored resolution to a display mode.
#pragma once

#include <cstdint>
#include <string>

namespace Setup {

constexpr uint32_t kLowVideoMemory = 0x10000000;  // 256 MB
constexpr int32_t kMaxAntiAlias = 16;

extern int32_t gXres;
extern int32_t gYres;
extern int32_t gColorMode;
extern int32_t gTexRes;
extern int32_t gEnvMode;
extern int32_t gViewDist;
extern int32_t gGrassDetail;
extern int32_t gCarShadow3D;
extern int32_t gShadowMapSize;
extern int32_t gWinXres;
extern uint8_t gWideWindow;
extern uint8_t gStartLowEnd;
extern uint8_t gWindowed;  // "FullScreen" kept inverted
extern uint8_t gDoCenterWindow;
extern int32_t gAntiAlias;
extern uint8_t gMotionBlur;
extern int32_t gAnisotropicFilter;
extern int32_t gUseSwapMode;
extern int32_t gUseBackBuffers;
extern int32_t gUseInterval;
extern int32_t gAmbientLight;
extern uint8_t gPlayVideos;
extern uint8_t gLogging;
extern uint8_t gKeyEnabled;
extern uint8_t gNoSteerAid;
extern uint8_t gNoVarProj;
extern uint8_t gSoundEnable;
extern uint8_t gMusicEnable;
extern uint8_t gQuadroOut;
extern int32_t gSampleRate;

// The per-machine data folder (owner-only rights), else the current folder; computed once per run.
std::string GetDataFolderPath();
std::string ConfigPath();

void LoadConfig(bool defaultsOnly);
// Writes every setting into "Config.ini" in one atomic replacement that keeps all other keys; false
// (and the old file untouched) when it could not be written.
bool SaveConfig();

// Forgets the cached data folder and puts the settings back to their start values (tests).
void ResetConfigState();

}  // namespace Setup
