// The immediate-mode 2D batcher: every flat thing over the 3D picture (HUD gadgets, replay
// controls, credits, debug text, fades). Shapes append coloured, optionally textured triangles to
// a dynamic vertex and index buffer; consecutive shapes with the same texture become one draw.
// Main thread only, between BeginScene and EndScene.
#pragma once

#include <cstdint>

#include "Platform/gfx/Gfx.h"

struct VecFont;

// Vertex declaration 26: position (z always 0), colour, texture coordinates and an offset in screen
// pixels added after the projection (the vector-font outline).
struct OverlayVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
    float offsetX, offsetY;
};
static_assert(sizeof(OverlayVertex) == 32);

constexpr uint32_t kOverlayVertexCapacity = 24576;
constexpr uint32_t kOverlayIndexCapacity = 98304;
constexpr uint32_t kOverlayVertexBytes = kOverlayVertexCapacity * sizeof(OverlayVertex);
constexpr uint32_t kOverlayIndexBytes = kOverlayIndexCapacity * 2;
constexpr int32_t kOverlayMaxSegments = 64;

// Round-rectangle edge flags.
enum : uint32_t { kEdgeLeft = 1, kEdgeTop = 2, kEdgeRight = 4, kEdgeBottom = 8 };
// Text flags: horizontal alignment in bits 0-1, vertical in bits 2-3, 0x10 multi-line.
enum : uint32_t {
    kTextLeft = 0, kTextCentre = 1, kTextRight = 2,
    kTextBaseline = 0, kTextTop = 4, kTextMiddle = 8, kTextBottom = 12,
    kTextMultiLine = 0x10,
};

// Windows-1252 to code points; the five undefined bytes map to 0xFFFF (the font's default glyph).
extern const uint32_t kCodePage1252[256];
extern const uint32_t* gOverlayCodePage;

struct Overlay2DState {
    Gfx::VertexBuffer* vertexBuffer;
    Gfx::VertexBuffer* spareVertexBuffer;
    Gfx::IndexBuffer* indexBuffer;
    Gfx::IndexBuffer* spareIndexBuffer;
    uint8_t locked;
    uint8_t statesSet;
    OverlayVertex* vertexWrite;
    uint16_t* indexWrite;
    uint32_t vertexStart, vertexEnd;
    uint32_t indexStart, indexEnd;
    Gfx::BaseTexture* texture;
    Gfx::BaseTexture* mask;
};
extern Overlay2DState gOverlay;

namespace Overlay2D {
void CreateBuffers();
void ReleaseBuffers();
void SwapBuffers();

void SetHudProjection();
void SetPixelProjection();
void SetMask(Gfx::BaseTexture* mask, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1);

void DrawQuad(uint32_t colour, Gfx::BaseTexture* texture, float x0, float y0, float x1, float y1, float u0, float v0,
              float u1, float v1, bool keep);
void DrawQuad4(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3, float u0, float v0,
               float u1, float v1, float u2, float v2, float u3, float v3, uint32_t colour, Gfx::BaseTexture* texture,
               bool keep);
void DrawVertices(const OverlayVertex* vertices, Gfx::BaseTexture* texture, const uint16_t* indices,
                  uint32_t vertexCount, uint32_t indexCount, bool keep);
void DrawRoundRect(float x0, float y0, float x1, float y1, uint32_t edges, float radius, float feather,
                   int32_t segments, uint32_t colour, bool keep);
void DrawText(const VecFont& font, const char* text, float x, float y, float size, uint32_t colour, float weight,
              uint32_t flags, bool keep);
float MeasureText(const char* text, const VecFont& font, float size);
void Flush();

// The steps every shape takes.
bool BeginBatch(Gfx::BaseTexture* texture);
// False when the shape could not fit even into empty buffers (nothing may then be written).
bool Reserve(uint32_t vertexCount, uint32_t indexCount);
void Lock();
}  // namespace Overlay2D
