#include "world/ScenarioSounds.h"

// The scenario holds no path scenery, sounding object types or ambient sources yet, so there is
// nothing to load.
void LoadPathScenerySounds() {}
void LoadObjectTypeSounds() {}
void LoadAmbientSounds() {}
