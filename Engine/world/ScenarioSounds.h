// The scenario's own sounds: the path scenery, the object types and the ambient emitters, each
// loaded from "Sounds\<name>.wav" when the race sounds are loaded, and the ambient emitters played as
// the camera moves.
#pragma once

void LoadPathScenerySounds();
void LoadObjectTypeSounds();
void LoadAmbientSounds();
// Once per frame from the sound update: starts, moves and stops the ambient emitters' voices.
void UpdateAmbientSounds();
