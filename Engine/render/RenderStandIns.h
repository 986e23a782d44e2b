// Renderer operations that the device start-up and the frame presentation call and whose own
// subsystems (shader tables, 2D overlay, fonts, particles, sparks, skid marks, grass) grow them.
#pragma once

#include <cstdint>

#include "Platform/gfx/Gfx.h"

bool CreateShaderTables();
void ReleaseShaderTables();

struct Overlay2D {
    // Switches the batcher to the buffer the next frame writes.
    static void SwapBuffers();
};

void BuildBitmapFontWidths();

extern int32_t gParticlesDrawnThisFrame;
extern uint8_t gSparkVerticesDirty;
// Clears the spare byte of every live skid segment (after a device reset).
void ClearSkidSpareBytes();

// The scenario's two grass vertex buffers and their cell count.
extern Gfx::VertexBuffer* gGrassVertexBuffers[2];
extern int32_t gGrassCellCount;
constexpr uint32_t kGrassCellBytes = 128;

// The nine overlay vector fonts of "stdstuff".
void LoadOverlayFonts();
void FreeOverlayFonts();
