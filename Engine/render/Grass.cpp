/*
 * Holds the grass vertex buffers and cell count, starting empty.
 */
#include "render/Grass.h"

Gfx::VertexBuffer* gGrassVertexBuffers[2] = {};
int32_t gGrassCellCount = 0;
