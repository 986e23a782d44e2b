// Grass: the scenario's grass cells, drawn from two dynamic vertex buffers that the device start-up
// creates and a device reset makes again.
#pragma once

#include <cstdint>

#include "Platform/gfx/Gfx.h"

extern Gfx::VertexBuffer* gGrassVertexBuffers[2];
extern int32_t gGrassCellCount;  // grass cells of the loaded scenario
constexpr uint32_t kGrassCellBytes = 128;
