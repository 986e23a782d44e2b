// The settings files: "Config.ini" in the per-machine data folder (shared with the setup program) and
// "SampleVolumes.ini" in the program folder.
#pragma once

#include <cstdint>

// Reads "Config.ini" into the setting globals (here and in the render, world, car, sound and race
// settings headers), then "SampleVolumes.ini"; true only when the file was written for this display
// adapter. Keys that default to the value in memory keep what an earlier read set.
bool ReadConfigIni();
void ReadSampleVolumes();

extern int32_t gScreenWidth;   // full-screen (or, windowed, back-buffer) size
extern int32_t gScreenHeight;
extern int32_t gWindowWidth;   // client size of the windowed game
extern int32_t gWindowHeight;
extern uint8_t gWindowedMode;
extern uint8_t gWideWindow;
extern uint8_t gCenterWindow;
extern uint8_t gConfigLoaded;
extern uint8_t gDebugKeysEnabled;

// Volume factors of the race sounds (percent x 0.01), in this memory order.
struct SampleVolumes {
    float kollAutoLandschaft;
    float fahrGeraeusch;
    float lastGeraeusch;
    float reifenQuietschen;
    float spielerMotor;
    float gegnerMotor;
    float pyloneKicksound;
    float pyloneBouncing;
    float kollAutoAuto;
    float explosion;
    float lastGerThreshold;
    float lastGerCurve;
    float lastGerApVol;
    float saugThreshold;
    float saugCurve;
    float saugVol;
    float sirene;
};
extern SampleVolumes gSampleVolumes;

// "0x%04x%04x" of vendor and device id: the "DeviceID" text both programs write and compare.
void FormatDeviceId(uint32_t vendorId, uint32_t deviceId, char* out, int size);

// Puts every setting global back to its built-in value (a fresh process); used by tests.
void RestoreBuiltInSettings();
