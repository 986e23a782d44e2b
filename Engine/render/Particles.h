// The particle system: a fixed pool of particles that cars, scenery emitters and impacts spawn, moved
// every simulation step and drawn in every view.
#pragma once

#include <cstdint>

// Collects the particle emitters of the loaded scene (emitter parts of the scenario's models and
// lamp objects) for the race.
void CollectSceneEmitters();
// Moves the live particles by the frame time and drops those whose lifetime ended.
void UpdateParticles();
// Draws the live particles within the view distance of gCurrentCamera.
void RenderParticles(float viewDistance);

extern int32_t gParticlesDrawnThisFrame;
