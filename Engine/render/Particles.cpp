#include "render/Particles.h"

// The pool holds no particles until emitters exist: nothing to collect, move or draw.
// STAND-IN: particle emitters
void CollectSceneEmitters() {}
// STAND-IN: particle emitters
void UpdateParticles() {}
// STAND-IN: particle emitters
void RenderParticles(float) {}

int32_t gParticlesDrawnThisFrame = 0;
