// Renderer operations that the device start-up and the frame presentation call and whose own
// subsystems (particles, sparks, skid marks, grass) grow them.
#pragma once

#include <cstdint>

#include "Platform/gfx/Gfx.h"

#include "render/Overlay2D.h"
#include "render/OverlayFonts.h"
#include "render/ShaderTables.h"

extern int32_t gParticlesDrawnThisFrame;
extern uint8_t gSparkVerticesDirty;
// Clears the spare byte of every live skid segment (after a device reset).
void ClearSkidSpareBytes();

// The scenario's two grass vertex buffers and their cell count.
extern Gfx::VertexBuffer* gGrassVertexBuffers[2];
extern int32_t gGrassCellCount;
constexpr uint32_t kGrassCellBytes = 128;
