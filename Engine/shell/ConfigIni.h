// Reading the settings files: "Config.ini" in the per-machine data folder (shared with the setup
// program; its keys are declared in core/Settings.h) and "SampleVolumes.ini" in the program folder.
#pragma once

#include <cstdint>

#include "core/Settings.h"

// Reads "Config.ini" into the setting globals (core/Settings.h and the render, world, car, sound and
// race settings headers), then "SampleVolumes.ini"; true only when the file was written for this
// display adapter. Keys that default to the value in memory keep what an earlier read set.
bool ReadConfigIni();
void ReadSampleVolumes();

// The display mode the settings chose, as the window, the device and the render targets take it.
DisplayMode CurrentDisplayMode();

// "0x%04x%04x" of vendor and device id: the "DeviceID" text both programs write and compare.
void FormatDeviceId(uint32_t vendorId, uint32_t deviceId, char* out, int size);

// Puts every setting global back to its built-in value (a fresh process); used by tests.
void RestoreBuiltInSettings();
