/*
 * Draws coloured and textured 2D shapes and vector text by collecting them in shared dynamic
 * vertex and index buffers. A draw function calls BeginBatch for states and texture, Reserve for
 * room and Lock for the write pointers, then appends its data. gOverlay holds the batch: the start
 * marks tell where the undrawn range begins, the end marks where the next shape is written. Flush
 * submits that range; passing keep leaves the batch open so the next shape can join it. Changing
 * the projection or the mask flushes first, because both apply to a whole draw call.
 */
#include "render/Overlay2D.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/Camera.h"
#include "render/OverlayFonts.h"
#include "render/Renderer.h"
#include "render/ShaderTables.h"

using namespace Gfx;

namespace {
// Marks the code page bytes that have no character.
constexpr uint32_t kFFFF = 0xFFFF;
constexpr int32_t kOverlayDecl = 26, kOverlayVs = 40;
constexpr int32_t kPsColour = 50, kPsTextured = 51, kPsMasked = 52;
}  // namespace

// Indexed by the text byte. Only entries in 0x80 to 0x9F differ from their index; 0x80, for
// example, gives 0x20AC, the euro sign.
const uint32_t kCodePage1252[256] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F,
    0x20AC, kFFFF, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, kFFFF,
    0x017D, kFFFF, kFFFF, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A,
    0x0153, kFFFF, 0x017E, 0x0178,
    0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,
    0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF,
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,
    0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF,
    0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
};
// The text functions index this with any byte value, so a replacement table needs all 256 entries.
const uint32_t* gOverlayCodePage = kCodePage1252;

Overlay2DState gOverlay = {};

namespace {

// Accepts null and clears the pointer, so a second call does nothing.
template <typename T>
void Drop(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// Only what was written since the lock goes to the driver: the vertices and indices from the batch's
// start to the write position, not the whole buffers.
void UnlockBuffers() {
    if (gOverlay.vertexBuffer)
        gOverlay.vertexBuffer->Unlock(gOverlay.vertexStart * sizeof(OverlayVertex),
                                      (gOverlay.vertexEnd - gOverlay.vertexStart) * sizeof(OverlayVertex));
    if (gOverlay.indexBuffer)
        gOverlay.indexBuffer->Unlock(gOverlay.indexStart * sizeof(uint16_t),
                                     (gOverlay.indexEnd - gOverlay.indexStart) * sizeof(uint16_t));
    // The mapped memory must not be written after the unlock, so the pointers go with it.
    gOverlay.vertexWrite = nullptr;
    gOverlay.indexWrite = nullptr;
    gOverlay.locked = 0;
}

// Leaves the start marks alone: the caller has to move them on or reset them, or the same shapes
// would be drawn again. The indices already count from the start of the vertex buffer, hence the
// base vertex of 0.
void DrawPending() {
    Device* d = gRenderDevice;
    if (!d || gOverlay.vertexEnd <= gOverlay.vertexStart || gOverlay.indexEnd <= gOverlay.indexStart) return;
    d->SetStreamSource(0, gOverlay.vertexBuffer, 0, sizeof(OverlayVertex));
    d->SetIndices(gOverlay.indexBuffer);
    d->DrawIndexedPrimitive(kPrimTriangleList, 0, gOverlay.vertexStart, gOverlay.vertexEnd - gOverlay.vertexStart,
                            gOverlay.indexStart, (gOverlay.indexEnd - gOverlay.indexStart) / 3);
    d->SetStreamSource(0, nullptr, 0, 0);
    d->SetIndices(nullptr);
}

// A mask takes precedence: while one is set, even an untextured shape gets the masked shader.
PixelShader* ChooseShader(BaseTexture* texture) {
    return PixelShaderOf(gOverlay.mask ? kPsMasked : texture ? kPsTextured : kPsColour);
}

// The mask rows (c4, c5) as last set; the projections reset them to identity.
float gMaskRows[8] = {1, 0, 0, 0, 0, 1, 0, 0};

void SetProjection(float vw, float vh, float pw, float ph) {
    // Shapes already collected belong to the old projection and must be drawn before the constants
    // change.
    Overlay2D::Flush();
    if (!gRenderDevice) return;
    // A size of 0 becomes 1 so that the divisions below stay finite.
    vw = vw != 0.0f ? vw : 1.0f;
    vh = vh != 0.0f ? vh : 1.0f;
    pw = pw != 0.0f ? pw : 1.0f;
    ph = ph != 0.0f ? ph : 1.0f;
    // Seven registers: c0 to c3 map x from 0..vw to -1..1 and y downwards from 1 to -1, both
    // shifted by half a pixel; c4 and c5 are identity mask rows; c6 is the size of one pixel in
    // clip space. With vw = pw = 640, x = 320 gives 0 - 1/640, and a whole pixel is 2/640.
    const float c[28] = {2.0f / vw, 0, 0, -1.0f - 1.0f / pw,  //
                         0, -2.0f / vh, 0, 1.0f + 1.0f / ph,  //
                         0, 0, 1, 0,                          //
                         0, 0, 0, 1,                          //
                         1, 0, 0, 0,                          //
                         0, 1, 0, 0,                          //
                         2.0f / pw, -2.0f / ph, 0, 0};
    // Only the rows are reset; gOverlay.mask stays set, so a mask meant to outlast a projection
    // change needs another SetMask call.
    std::memcpy(gMaskRows, c + 16, sizeof(gMaskRows));
    gRenderDevice->SetVertexShaderConstantF(0, c, 7);
}

OverlayVertex Vertex(float x, float y, uint32_t colour, float u, float v) { return {x, y, 0.0f, colour, u, v, 0, 0}; }

// Writes a finished shape: reserve, lock, copy with the indices moved to the shape's first vertex.
void EmitShape(const OverlayVertex* v, uint32_t nv, const uint16_t* idx, uint32_t ni, uint32_t padTo, bool keep) {
    // Reserve comes before Lock because it may submit the batch and restart the buffers at 0,
    // which changes both the lock flags and the base vertex.
    if (!Overlay2D::Reserve(nv, padTo)) return;
    Overlay2D::Lock();
    if (gOverlay.vertexWrite && gOverlay.indexWrite) {
        const uint32_t base = gOverlay.vertexEnd;
        std::memcpy(gOverlay.vertexWrite + base, v, nv * sizeof(OverlayVertex));
        uint16_t* out = gOverlay.indexWrite + gOverlay.indexEnd;
        // With base 8, a shape's index 2 is stored as 10.
        for (uint32_t i = 0; i < ni; ++i) out[i] = static_cast<uint16_t>(idx[i] + base);
        // Repeating the last index fills the padding with triangles of no area, which draw
        // nothing.
        for (uint32_t i = ni; i < padTo; ++i) out[i] = ni ? out[ni - 1] : static_cast<uint16_t>(base);
        gOverlay.vertexEnd += nv;
        gOverlay.indexEnd += padTo;
    }
    if (!keep) Overlay2D::Flush();
}

}  // namespace

namespace Overlay2D {

void CreateBuffers() {
    // Calling this again, for example after a device reset, replaces the old buffers instead of
    // leaking them.
    ReleaseBuffers();
    Device* d = gRenderDevice;
    bool ok = d != nullptr;
    const uint32_t usage = kUsageDynamic | kUsageWriteOnly;
    // The chain stops at the first failure, and the block below then drops whatever was made. The
    // result is all four buffers or none, so testing vertexBuffer is enough elsewhere.
    if (ok)
        ok = d->CreateVertexBuffer(kOverlayVertexBytes, usage, 0, kPoolDefault, &gOverlay.vertexBuffer) == kOk &&
             d->CreateVertexBuffer(kOverlayVertexBytes, usage, 0, kPoolDefault, &gOverlay.spareVertexBuffer) == kOk &&
             d->CreateIndexBuffer(kOverlayIndexBytes, usage, kFmtIndex16, kPoolDefault, &gOverlay.indexBuffer) == kOk &&
             d->CreateIndexBuffer(kOverlayIndexBytes, usage, kFmtIndex16, kPoolDefault, &gOverlay.spareIndexBuffer) ==
                 kOk;
    if (!ok) {
        Drop(gOverlay.vertexBuffer);
        Drop(gOverlay.spareVertexBuffer);
        Drop(gOverlay.indexBuffer);
        Drop(gOverlay.spareIndexBuffer);
    }
    gOverlay.vertexStart = gOverlay.vertexEnd = gOverlay.indexStart = gOverlay.indexEnd = 0;
    gOverlay.locked = gOverlay.statesSet = 0;
}

void ReleaseBuffers() {
    // Must run before the marks are zeroed, since UnlockBuffers computes the written range from
    // them.
    if (gOverlay.locked) UnlockBuffers();
    Drop(gOverlay.vertexBuffer);
    Drop(gOverlay.spareVertexBuffer);
    Drop(gOverlay.indexBuffer);
    Drop(gOverlay.spareIndexBuffer);
    gOverlay.locked = gOverlay.statesSet = 0;
    gOverlay.vertexStart = gOverlay.vertexEnd = gOverlay.indexStart = gOverlay.indexEnd = 0;
}

// Exchanges the active pair with the spare one. Shapes still pending are not drawn, so a caller
// that wants them must Flush first. With the marks back at 0, the next Lock discards the old
// contents.
void SwapBuffers() {
    if (gOverlay.locked) UnlockBuffers();
    std::swap(gOverlay.vertexBuffer, gOverlay.spareVertexBuffer);
    std::swap(gOverlay.indexBuffer, gOverlay.spareIndexBuffer);
    gOverlay.vertexStart = gOverlay.vertexEnd = gOverlay.indexStart = gOverlay.indexEnd = 0;
    gOverlay.locked = gOverlay.statesSet = 0;
}

void SetHudProjection() {
    // Without a camera there is no view size to use, so the old constants remain and only the
    // pending batch is drawn.
    if (!gCurrentCamera) return Flush();
    const HudLayer& h = gCurrentCamera->hud;
    SetProjection(h.virtualWidth, h.virtualHeight, h.pixelWidth, h.pixelHeight);
}

void SetPixelProjection() {
    if (!gCurrentCamera) return Flush();
    const HudLayer& h = gCurrentCamera->hud;
    SetProjection(h.pixelWidth, h.pixelHeight, h.pixelWidth, h.pixelHeight);
}

void SetMask(BaseTexture* mask, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1) {
    // With no mask set and none wanted, the open batch can go on undisturbed.
    if (!mask && !gOverlay.mask) return;
    Flush();
    if (mask) {
        // Maps positions linearly to mask coordinates, u = su * x + offset. For x0 = 100, x1 =
        // 300, u0 = 0 and u1 = 1, su is 0.005 and the offset -0.5, so x = 200 gives 0.5. A side of
        // zero length gives scale 0 and the constant u0 or v0.
        const float su = x1 != x0 ? (u1 - u0) / (x1 - x0) : 0.0f;
        const float sv = y1 != y0 ? (v1 - v0) / (y1 - y0) : 0.0f;
        const float rows[8] = {su, 0, 0, u0 - su * x0, 0, sv, 0, v0 - sv * y0};
        std::memcpy(gMaskRows, rows, sizeof(rows));
    } else {
        const float rows[8] = {1, 0, 0, 0, 0, 1, 0, 0};
        std::memcpy(gMaskRows, rows, sizeof(rows));
    }
    if (!gRenderDevice) return;
    gRenderDevice->SetVertexShaderConstantF(4, gMaskRows, 2);
    // The rows are uploaded even for the same mask, because its rectangle may have moved; the
    // texture is bound only when it differs.
    if (mask != gOverlay.mask) {
        gRenderDevice->SetTexture(1, mask);
        gOverlay.mask = mask;
    }
}

bool BeginBatch(BaseTexture* texture) {
    Device* d = gRenderDevice;
    if (!gOverlay.vertexBuffer || !d) return gOverlay.statesSet != 0;
    // One draw call has one texture, so the shapes collected with the old one go out first. The
    // start marks then move up to the end marks and the next Lock appends behind the drawn data.
    if (gOverlay.locked && texture != gOverlay.texture && gOverlay.vertexEnd > gOverlay.vertexStart &&
        gOverlay.indexEnd > gOverlay.indexStart) {
        UnlockBuffers();
        DrawPending();
        gOverlay.vertexStart = gOverlay.vertexEnd;
        gOverlay.indexStart = gOverlay.indexEnd;
    }
    // The full state is set once per batch and Flush ends its validity. Within a batch a new
    // texture costs only a shader and a texture change. Depth testing and writing are off, so
    // shapes cover each other in the order they are drawn.
    if (!gOverlay.statesSet) {
        d->SetVertexDeclaration(VertexDeclOf(kOverlayDecl));
        d->SetVertexShader(VertexShaderOf(kOverlayVs));
        d->SetPixelShader(ChooseShader(texture));
        d->SetTexture(0, texture);
        d->SetRenderState(kRsAlphaBlendEnable, 1);
        d->SetRenderState(kRsSrcBlend, kBlendSrcAlpha);
        d->SetRenderState(kRsDestBlend, kBlendInvSrcAlpha);
        d->SetRenderState(kRsZWriteEnable, 0);
        d->SetRenderState(kRsZEnable, 0);
        gOverlay.statesSet = 1;
    } else if (texture != gOverlay.texture) {
        d->SetPixelShader(ChooseShader(texture));
        d->SetTexture(0, texture);
    }
    gOverlay.texture = texture;
    return gOverlay.statesSet != 0;
}

// Makes room for nv vertices and ni indices. If either buffer would overflow, the pending shapes
// are submitted and both buffers start again at 0; the states remain valid, so the batch
// continues. The buffers may be unlocked afterwards, so callers must call Lock before writing.
bool Reserve(uint32_t nv, uint32_t ni) {
    if (gOverlay.vertexEnd + nv > kOverlayVertexCapacity || gOverlay.indexEnd + ni > kOverlayIndexCapacity) {
        if (gOverlay.locked) {
            UnlockBuffers();
            DrawPending();
        }
        gOverlay.vertexStart = gOverlay.vertexEnd = gOverlay.indexStart = gOverlay.indexEnd = 0;
    }
    // A shape that cannot fit even into empty buffers is refused whole.
    return nv <= kOverlayVertexCapacity && ni <= kOverlayIndexCapacity && gOverlay.vertexBuffer;
}

void Lock() {
    if (gOverlay.locked || !gOverlay.vertexBuffer || !gOverlay.indexBuffer) return;
    // At the start of the buffers the old contents can be discarded. Further in, no-overwrite
    // promises the driver that data already submitted stays untouched, which holds because shapes
    // are written only from the end marks on.
    const uint32_t flags = gOverlay.vertexStart == 0 && gOverlay.indexStart == 0 ? kLockDiscard : kLockNoOverwrite;
    void* v = nullptr;
    void* i = nullptr;
    // The whole buffer is mapped, so write positions count from its start. A failed lock leaves a
    // null pointer with locked still set; writers therefore test both pointers.
    if (gOverlay.vertexBuffer->Lock(0, 0, &v, flags) != kOk) v = nullptr;
    if (gOverlay.indexBuffer->Lock(0, 0, &i, flags) != kOk) i = nullptr;
    gOverlay.vertexWrite = static_cast<OverlayVertex*>(v);
    gOverlay.indexWrite = static_cast<uint16_t*>(i);
    gOverlay.locked = 1;
}

// Does nothing unless the buffers are locked, so repeated calls are cheap.
void Flush() {
    if (!gOverlay.locked) return;
    UnlockBuffers();
    if (gOverlay.vertexEnd > gOverlay.vertexStart && gOverlay.indexEnd > gOverlay.indexStart) {
        DrawPending();
        gOverlay.vertexStart = gOverlay.vertexEnd;
        gOverlay.indexStart = gOverlay.indexEnd;
    }
    // Only alpha blending is switched back. Depth test and depth write stay off, so drawing that
    // needs them must set them itself.
    if (gRenderDevice) gRenderDevice->SetRenderState(kRsAlphaBlendEnable, 0);
    gOverlay.statesSet = 0;
}

void DrawQuad(uint32_t colour, BaseTexture* texture, float x0, float y0, float x1, float y1, float u0, float v0,
              float u1, float v1, bool keep) {
    if (!BeginBatch(texture)) return;
    // Swapping the texture coordinates along with the corners keeps each edge's coordinate, so the
    // picture is the same and only the vertex order becomes uniform.
    if (x0 > x1) {
        std::swap(x0, x1);
        std::swap(u0, u1);
    }
    if (y0 > y1) {
        std::swap(y0, y1);
        std::swap(v0, v1);
    }
    const OverlayVertex v[4] = {Vertex(x0, y1, colour, u0, v1), Vertex(x0, y0, colour, u0, v0),
                                Vertex(x1, y0, colour, u1, v0), Vertex(x1, y1, colour, u1, v1)};
    static const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
    EmitShape(v, 4, idx, 6, 6, keep);
}

// Takes the corners in order around the outline and splits them along the diagonal from corner 0
// to corner 2. Nothing is sorted, so the caller decides the winding.
void DrawQuad4(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3, float u0, float v0,
               float u1, float v1, float u2, float v2, float u3, float v3, uint32_t colour, BaseTexture* texture,
               bool keep) {
    if (!BeginBatch(texture)) return;
    const OverlayVertex v[4] = {Vertex(x0, y0, colour, u0, v0), Vertex(x1, y1, colour, u1, v1),
                                Vertex(x2, y2, colour, u2, v2), Vertex(x3, y3, colour, u3, v3)};
    static const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
    EmitShape(v, 4, idx, 6, 6, keep);
}

void DrawVertices(const OverlayVertex* vertices, BaseTexture* texture, const uint16_t* indices, uint32_t vertexCount,
                  uint32_t indexCount, bool keep) {
    if (!vertices || !indices || !BeginBatch(texture)) return;
    // An odd index count means an odd number of triangles and is padded by one empty triangle: 9
    // indices become 12, while 6 stay 6.
    EmitShape(vertices, vertexCount, indices, indexCount, indexCount + ((indexCount & 1) ? 3 : 0), keep);
}

// Builds a solid core, a border strip of width radius and a feather strip fading to transparent,
// on the flagged edges only. The feather's outer edge lies on the given rectangle, so the shape
// does not grow beyond it. Corners are arcs, or mitred when segments is 0.
void DrawRoundRect(float x0, float y0, float x1, float y1, uint32_t edges, float radius, float feather,
                   int32_t segments, uint32_t colour, bool keep) {
    if (!BeginBatch(nullptr)) return;
    segments = std::clamp(segments, 0, kOverlayMaxSegments);
    radius = radius > 0.0f ? radius : 0.0f;
    feather = feather > 0.0f ? feather : 0.0f;
    // An arc needs a horizontal and a vertical edge to join; without both, or without segments,
    // there is no rounding.
    if (segments == 0 || !(edges & (kEdgeLeft | kEdgeRight)) || !(edges & (kEdgeTop | kEdgeBottom))) radius = 0.0f;
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    const bool fl = edges & kEdgeLeft, ft = edges & kEdgeTop, fr = edges & kEdgeRight, fb = edges & kEdgeBottom;
    auto moveIn = [&](float d) {
        if (fl) x0 += d;
        if (ft) y0 += d;
        if (fr) x1 -= d;
        if (fb) y1 -= d;
    };
    // The corners now describe the core, inside both border and feather.
    moveIn(radius + feather);
    // If the core has turned inside out, first the radius and then the feather gives way. With all
    // edges flagged, width 10, ample height, radius 4 and feather 3, x0 = 7 and x1 = 3 overlap by
    // 4; d = 2 moves both to 5 and leaves radius 2, and 2 + 3 is half the width.
    if (x0 > x1 || y0 > y1) {
        const float d = std::max(x0 - x1, y0 - y1) * 0.5f;
        const float s = std::min(d, radius);
        moveIn(-s);
        radius -= s;
        const float m = std::max(x0 - x1, y0 - y1);
        if (m > 0.0f) {
            const float t = std::min(m * 0.5f, feather);
            feather -= t;
            moveIn(-t);
        }
    }
    // Same colour with alpha 0, so the feather fades without shifting in hue.
    const uint32_t clear = colour & 0x00FFFFFFu;
    // The sizes limit kOverlayMaxSegments. With all edges, border and feather, 64 segments need 20
    // + 8 * 63 = 524 vertices and 54 + 36 * 64 = 2358 indices; 65 would overrun idx.
    OverlayVertex v[600];
    uint16_t idx[2400];
    uint32_t nv = 0, ni = 0;
    auto addV = [&](float x, float y, uint32_t c) {
        v[nv] = Vertex(x, y, c, 0, 0);
        return static_cast<uint16_t>(nv++);
    };
    auto tri = [&](uint16_t a, uint16_t b, uint16_t c) {
        idx[ni++] = a;
        idx[ni++] = b;
        idx[ni++] = c;
    };
    // Corners run bottom left, top left, top right, bottom right. Edge k leads from corner k to
    // corner k + 1, in the order left, top, right, bottom, and nx, ny is its outward direction.
    const float cx[4] = {x0, x0, x1, x1}, cy[4] = {y1, y0, y0, y1};
    const float nx[4] = {-1, 0, 1, 0}, ny[4] = {0, -1, 0, 1};
    const bool flagged[4] = {fl, ft, fr, fb};
    for (int k = 0; k < 4; ++k) addV(cx[k], cy[k], colour);
    tri(0, 1, 2);
    tri(0, 2, 3);
    // Border and feather vertices of each edge at its start (s) and end (e) corner; -1 none.
    int32_t bs[4], be[4], fs[4], fe[4];
    const bool mitre = segments == 0;
    int32_t sharedFeather[4] = {-1, -1, -1, -1};  // by corner, for mitred corners
    for (int e = 0; e < 4; ++e) {
        bs[e] = be[e] = fs[e] = fe[e] = -1;
        if (!flagged[e]) continue;
        const int c0 = e, c1 = (e + 1) & 3;
        uint16_t in0 = static_cast<uint16_t>(c0), in1 = static_cast<uint16_t>(c1);
        if (radius > 0.0f) {
            bs[e] = addV(cx[c0] + nx[e] * radius, cy[c0] + ny[e] * radius, colour);
            be[e] = addV(cx[c1] + nx[e] * radius, cy[c1] + ny[e] * radius, colour);
            tri(static_cast<uint16_t>(bs[e]), static_cast<uint16_t>(be[e]), in1);
            tri(static_cast<uint16_t>(bs[e]), in1, in0);
            // The feather strip now attaches to the border's outer side instead of the core.
            in0 = static_cast<uint16_t>(bs[e]);
            in1 = static_cast<uint16_t>(be[e]);
        }
        if (feather > 0.0f) {
            const float r = radius + feather;
            const int prevEdge = (e + 3) & 3, nextEdge = (e + 1) & 3;
            // Where two flagged edges meet in a mitre, both use one feather vertex moved out along
            // both normals. Whichever edge comes first creates it: edge 0 makes corner 1 at its
            // end and edge 1 reuses it at its start, leaving neither gap nor overlap.
            if (mitre && flagged[prevEdge] && sharedFeather[c0] >= 0) {
                fs[e] = sharedFeather[c0];
            } else if (mitre && flagged[prevEdge]) {
                fs[e] = sharedFeather[c0] =
                    addV(cx[c0] + (nx[e] + nx[prevEdge]) * feather, cy[c0] + (ny[e] + ny[prevEdge]) * feather, clear);
            } else {
                fs[e] = addV(cx[c0] + nx[e] * r, cy[c0] + ny[e] * r, clear);
            }
            if (mitre && flagged[nextEdge] && sharedFeather[c1] >= 0) {
                fe[e] = sharedFeather[c1];
            } else if (mitre && flagged[nextEdge]) {
                fe[e] = sharedFeather[c1] =
                    addV(cx[c1] + (nx[e] + nx[nextEdge]) * feather, cy[c1] + (ny[e] + ny[nextEdge]) * feather, clear);
            } else {
                fe[e] = addV(cx[c1] + nx[e] * r, cy[c1] + ny[e] * r, clear);
            }
            tri(static_cast<uint16_t>(fs[e]), static_cast<uint16_t>(fe[e]), in1);
            tri(static_cast<uint16_t>(fs[e]), in1, in0);
        }
    }
    if (segments > 0) {
        const float step = 1.5707963f / static_cast<float>(segments);
        for (int k = 0; k < 4; ++k) {
            const int k1 = (k + 1) & 3;
            // A corner between a flagged and an unflagged edge stays square.
            if (!flagged[k] || !flagged[k1]) continue;
            const uint16_t inner = static_cast<uint16_t>(k1);
            int32_t pb = be[k], pf = fe[k];
            // The arc sweeps a quarter turn from edge k's normal to the next one's. For k = 0 it
            // starts at pi, pointing left, and ends at 1.5 pi, which is up because y grows
            // downwards.
            const float a0 = 3.14159265f + 1.5707963f * static_cast<float>(k);
            for (int s = 1; s <= segments; ++s) {
                int32_t nb, nf;
                // The last step reuses the next edge's own vertices, as the first used this
                // edge's, so arc and strips join without a seam.
                if (s == segments) {
                    nb = bs[k1];
                    nf = fs[k1];
                } else {
                    const float a = a0 + step * static_cast<float>(s);
                    const float dx = std::cos(a), dy = std::sin(a);
                    nb = radius > 0.0f ? addV(cx[k1] + dx * radius, cy[k1] + dy * radius, colour) : -1;
                    nf = feather > 0.0f
                             ? addV(cx[k1] + dx * (radius + feather), cy[k1] + dy * (radius + feather), clear)
                             : -1;
                }
                if (radius > 0.0f) tri(inner, static_cast<uint16_t>(pb), static_cast<uint16_t>(nb));
                if (feather > 0.0f) {
                    if (radius > 0.0f) {
                        tri(static_cast<uint16_t>(pf), static_cast<uint16_t>(nf), static_cast<uint16_t>(nb));
                        tri(static_cast<uint16_t>(pf), static_cast<uint16_t>(nb), static_cast<uint16_t>(pb));
                    } else {
                        tri(static_cast<uint16_t>(pf), static_cast<uint16_t>(nf), inner);
                    }
                }
                pb = nb;
                pf = nf;
            }
            // With border or feather, each segment adds one or three triangles, so an odd segment
            // count gets one empty triangle to keep the total even: 3 segments with both give 9 +
            // 1.
            if (segments & 1) tri(inner, inner, inner);
        }
    }
    EmitShape(v, nv, idx, ni, ni, keep);
}

// Sums the advances of the whole string as one line, in font units, and scales at the end; line
// breaks are not treated specially. No text, an unloaded font or a negative sum gives 0.
float MeasureText(const char* text, const VecFont& font, float size) {
    if (!text || font.planeTables.empty()) return 0.0f;
    float sum = 0.0f;
    // Read as unsigned, because a plain char may be negative above 0x7F and would index before the
    // table.
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p; ++p)
        sum += GlyphAdvance(font, GlyphIndex(gOverlayCodePage[*p], font));
    return sum > 0.0f ? sum * size : 0.0f;
}

namespace {
// Width in font units up to the end of the text or, with multiLine, up to the next line break.
float LineWidth(const VecFont& font, const uint8_t* p, bool multiLine) {
    float w = 0.0f;
    for (; *p && !(multiLine && *p == 0x0A); ++p) w += GlyphAdvance(font, OverlayGlyphIndex(font, gOverlayCodePage[*p]));
    return w;
}
}  // namespace

void DrawText(const VecFont& font, const char* text, float x, float y, float size, uint32_t colour, float weight,
              uint32_t flags, bool keep) {
    if (!text || font.planeTables.empty() || !BeginBatch(nullptr)) return;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
    const bool multi = (flags & kTextMultiLine) != 0;
    // The two low bits choose the horizontal alignment, 1 centred and 2 right, with other values
    // left; the next two bits choose the vertical one.
    const uint32_t h = flags & 3, vert = flags & 12;
    const VecFontMetrics& m = font.metrics;
    auto alignX = [&](float x0, const uint8_t* line) {
        if (h == 1) return x0 - LineWidth(font, line, multi) * size * 0.5f;
        if (h == 2) return x0 - LineWidth(font, line, multi) * size;
        return x0;
    };
    float px = alignX(x, bytes);
    const float L = m.lineHeight + m.lineGap;
    // From here on y is the baseline of the first line, which is what the glyph loop expects.
    if (!multi) {
        if (vert == kTextTop) y += m.ascent * size;
        else if (vert == kTextMiddle) y += size * 0.5f;
        else if (vert == kTextBottom) y -= (m.lineGap + m.bottomGap) * size;
    } else {
        int32_t n = 1;
        for (const uint8_t* p = bytes; *p; ++p) n += *p == 0x0A;
        if (vert == kTextTop) {
            y += m.ascent * size;
        } else if (vert == kTextMiddle) {
            // Three lines move up by one line step, so the middle line sits where a single centred
            // line would.
            y -= static_cast<float>(n - n % 2) * L * size * 0.5f;
            if (n % 2) y += size * 0.5f;
        } else if (vert == kTextBottom) {
            y += (m.ascent - static_cast<float>(n) * L) * size;
        }
    }
    float py = y;
    // Outline vertices get alpha 0, so glyph edges fade out from the solid fill.
    const uint32_t outlineColour = colour & 0x00FFFFFFu;
    for (const uint8_t* p = bytes; *p; ++p) {
        if (multi && *p == 0x0A) {
            py += L * size;
            // Each line is aligned afresh from the original x, measured from the character after
            // the break.
            px = alignX(x, p + 1);
            continue;
        }
        const int32_t g = OverlayGlyphIndex(font, gOverlayCodePage[*p]);
        // An index outside the font is skipped without moving the pen.
        if (g < 0 || g >= font.glyphCount) continue;
        const VecFontFile::GlyphRecord& gr = font.glyphs[static_cast<size_t>(g)];
        // Room is reserved glyph by glyph, so a long text may spread over several draw calls.
        // Glyphs without triangles only advance the pen.
        if (gr.indexCount != 0 && Reserve(gr.vertexCount, gr.indexCount)) {
            Lock();
            if (gOverlay.vertexWrite && gOverlay.indexWrite) {
                const uint32_t base = gOverlay.vertexEnd;
                OverlayVertex* out = gOverlay.vertexWrite + base;
                for (uint32_t i = 0; i < gr.vertexCount; ++i) {
                    const VecFontVertex& fv = font.vertices[gr.firstVertex + i];
                    OverlayVertex& o = out[i];
                    // Font y points up and screen y down, hence the minus signs for y. The
                    // position scales with size, while the weight shift and the offsets below do
                    // not, so they keep their amount at every text size.
                    o.x = px + fv.x * size + fv.ax * weight;
                    o.y = py - fv.y * size - fv.ay * weight;
                    o.z = 0.0f;
                    o.u = o.v = 0.0f;
                    if (fv.outline) {
                        o.colour = outlineColour;
                        o.offsetX = -0.5f * fv.ax + fv.bx;
                        o.offsetY = 0.5f * fv.ay - fv.by;
                    } else {
                        o.colour = colour;
                        o.offsetX = -0.5f * fv.ax;
                        o.offsetY = 0.5f * fv.ay;
                    }
                }
                uint16_t* oi = gOverlay.indexWrite + gOverlay.indexEnd;
                for (uint32_t i = 0; i < gr.indexCount; ++i)
                    oi[i] = static_cast<uint16_t>(font.indices[gr.firstIndex + i] + base);
                gOverlay.vertexEnd += gr.vertexCount;
                gOverlay.indexEnd += gr.indexCount;
            }
        }
        // Advances even when the glyph was not drawn, so the rest of the line keeps its place.
        px += gr.advance * size;
        py -= gr.verticalAdvance * size;
    }
    if (!keep) Flush();
}

}  // namespace Overlay2D
