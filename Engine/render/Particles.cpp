#include "render/Particles.h"

// The pool holds no particles until emitters exist: nothing to collect, move or draw.
void CollectSceneEmitters() {}
void UpdateParticles() {}
void RenderParticles(float) {}

int32_t gParticlesDrawnThisFrame = 0;
