/*
 * Fixes the language first, then probes the adapter; a failed mode enumeration returns before
 * LoadConfig, so no settings are loaded.
 */
#include "Setup/SetupStart.h"

#include "Setup/SetupConfig.h"
#include "Setup/SetupProbe.h"
#include "Setup/SetupTexts.h"

namespace Setup {

const char* const kProbeFailedText = "Unable to access\nDirect3D Caps";

bool PrepareSetup() {
    SelectLanguage();
    gLowEndForced = IsHighEndDevice() ? 0 : 1;
    if (!EnumerateDisplayModes()) return false;
    LoadConfig(false);
    return true;
}

}  // namespace Setup
