// The setup program's start-up up to the dialog: language, probe and settings.
#pragma once

namespace Setup {

extern const char* const kProbeFailedText;  // shown (caption "Error") when the adapter cannot be probed

// Fixes the language, runs the capability test and the mode enumeration, and loads the settings.
// False when the adapter could not be probed: the program then shows kProbeFailedText and ends.
bool PrepareSetup();

}  // namespace Setup
