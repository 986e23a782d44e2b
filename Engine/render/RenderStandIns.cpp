/*
 * Defines zeroed render counters and grass buffers, plus an empty ClearSkidSpareBytes.
 */
#include "render/RenderStandIns.h"

int32_t gParticlesDrawnThisFrame = 0;
uint8_t gSparkVerticesDirty = 0;
void ClearSkidSpareBytes() {}
Gfx::VertexBuffer* gGrassVertexBuffers[2] = {};
int32_t gGrassCellCount = 0;
