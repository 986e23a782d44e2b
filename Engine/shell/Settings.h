// The settings files: "Config.ini" in the per-machine data folder (shared with the setup program) and
// "SampleVolumes.ini" in the program folder.
#pragma once

#include <cstdint>

bool ReadConfigIni();      // true only when the settings were written for this display adapter
void ReadSampleVolumes();  // reads "SampleVolumes.ini" into gSampleVolumes

extern int32_t gScreenWidth;
extern int32_t gScreenHeight;
extern int32_t gWindowWidth;
extern int32_t gWindowHeight;
extern uint8_t gWindowedMode;
extern uint8_t gWideWindow;
extern uint8_t gCenterWindow;
extern uint8_t gConfigLoaded;
