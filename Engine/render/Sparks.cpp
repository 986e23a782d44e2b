#include "render/Sparks.h"

// Nothing spawns sparks yet, so the pool stays empty.
void InitSparks() {}
void UpdateSparks() {}
bool SparksAlive() { return false; }
void RenderSparks() {}

uint8_t gSparkVerticesDirty = 0;
