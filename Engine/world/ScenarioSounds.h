// The scenario's own sounds: the animated path scenery, the object types and the ambient sources,
// each loaded from "Sounds\<name>.wav" when the race sounds are loaded.
#pragma once

void LoadPathScenerySounds();
void LoadObjectTypeSounds();
void LoadAmbientSounds();
