/*
 * Turns boxes, images, video frames and text into indexed triangles, gathered in one dynamic
 * vertex and index buffer pair and drawn in as few calls as possible. A primitive first binds its
 * textures, which draws what is pending if they differ, then reserves space, writes vertices and
 * indices, and advances the shared counts. The pending range runs from the batch start to those
 * counts; submitting it also ends the blend state, and a flush rewinds both buffers. Since
 * everything is blended without depth, the order of calls decides what lies on top.
 */
#include "gui/GuiRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/gfx/Gfx.h"
#include "gui/Font.h"
#include "gui/GuiManager.h"
#include "gui/ImageSound.h"
#include "gui/ResourceManager.h"
#include "gui/TextLayout.h"
#include "gui/VideoResource.h"
#include "render/EmbeddedShaders.h"
#include "render/Renderer.h"

namespace TalGui {

namespace {

Renderer_DX9* gGuiRenderer = nullptr;  // the renderer that answers the device-reset hooks

// The output side of every video the GUI's resource manager holds (their planes are default-pool textures).
template <typename Fn>
void ForEachVideoOutput(Fn fn) {
    // The walk needs the whole chain of renderer, owner and an RscManager_DX9. If a link is absent
    // or the manager is of another type, no video is visited.
    GuiManager* gui = gGuiRenderer ? gGuiRenderer->owner : nullptr;
    auto* manager = gui ? dynamic_cast<RscManager_DX9*>(gui->resourceManager) : nullptr;
    if (!manager) return;
    for (Resource* r = manager->oldest; r; r = r->newer) {
        void* side = nullptr;
        // The type name is compared first because the downcast itself checks nothing. The output
        // side comes back as an untyped pointer and must be cast to exactly Rsc_Video_DX9.
        if (std::strcmp(r->TypeName(), "RscVideo") == 0 &&
            static_cast<Rsc_Video*>(r)->GetInterface(Rsc_Video::kInterfaceOutput, &side) && side)
            fn(static_cast<Rsc_Video_DX9*>(side));
    }
}

// Gives up the default-pool buffers and video planes along with the shaders. OnGuiDeviceReset
// rebuilds them in the same order, renderer first and videos second.
void OnGuiDeviceLost() {
    if (!gGuiRenderer) return;
    gGuiRenderer->ReleaseDeviceObjects();
    ForEachVideoOutput([](Rsc_Video_DX9* video) { video->ReleasePlanes(); });
}
void OnGuiDeviceReset() {
    if (!gGuiRenderer) return;
    gGuiRenderer->CreateDeviceObjects();
    ForEachVideoOutput([](Rsc_Video_DX9* video) { video->RestorePlanes(); });
}

// Nulling the pointer makes a second release harmless and lets CreateDeviceObjects see that the
// object is gone.
template <typename T>
void ReleaseObject(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// Returns a borrowed pointer without taking a reference. The cast relies on each image passed to
// this renderer being an Rsc_Image_DX9.
Gfx::BaseTexture* TextureOf(Rsc_Image* image) {
    return image ? static_cast<Rsc_Image_DX9*>(image)->texture : nullptr;
}

// Clears alpha but keeps the colour, so 0xFF336699 becomes 0x00336699. Interpolating towards it
// changes the opacity alone, without a dark fringe.
inline uint32_t Faded(uint32_t colour) { return colour & 0x00FFFFFFu; }

}  // namespace

Renderer_DX9::Renderer_DX9(Gfx::Device* d) : device(d) {
    if (device) device->AddRef();
    CreateDeviceObjects();
    // The hooks are global, so the renderer constructed last is the one that answers them.
    gGuiRenderer = this;
    gGuiDeviceLostHook = OnGuiDeviceLost;
    gGuiDeviceResetHook = OnGuiDeviceReset;
}

Renderer_DX9::~Renderer_DX9() {
    // A later renderer may have taken over the hooks, in which case they stay as they are.
    if (gGuiRenderer == this) {
        gGuiRenderer = nullptr;
        gGuiDeviceLostHook = nullptr;
        gGuiDeviceResetHook = nullptr;
    }
    // Clearing the flag here keeps ReleaseDeviceObjects from unlocking the same buffers again.
    if (locked) {
        vertexBuffer->Unlock();
        indexBuffer->Unlock();
        locked = false;
    }
    ReleaseDeviceObjects();
    if (device) device->Release();
    device = nullptr;
}

void Renderer_DX9::CreateDeviceObjects() {
    // An existing vertex buffer means the whole set exists, so a repeated call neither leaks nor
    // replaces anything.
    if (!device || vertexBuffer) return;
    // Byte offsets must match GuiVertex: three floats of position, four bytes of colour at 12,
    // texture coordinates at 16 and the second pair at 24, which ends the vertex at 32 bytes.
    static const Gfx::VertexElement kDecl[] = {
        {0, 0, Gfx::kDeclFloat3, 0, Gfx::kUsagePosition, 0},
        {0, 12, Gfx::kDeclColor, 0, Gfx::kUsageColor, 0},
        {0, 16, Gfx::kDeclFloat2, 0, Gfx::kUsageTexCoord, 0},
        {0, 24, Gfx::kDeclFloat2, 0, Gfx::kUsageTexCoord, 1},
        Gfx::kDeclEnd,
    };
    device->CreateVertexDeclaration(kDecl, &vertexDeclaration);
    // A shader whose source is not found simply leaves its pointer null; the check after the
    // buffers decides whether that matters.
    auto vs = [&](const char* name, Gfx::Shader** out) {
        if (const char* src = FindEmbeddedShader(name)) device->CreateVertexShader(src, out);
    };
    auto ps = [&](const char* name, Gfx::Shader** out) {
        if (const char* src = FindEmbeddedShader(name)) device->CreatePixelShader(src, out);
    };
    vs("gui/shaders/gui.vs.glsl", &vertexShader);
    ps("gui/shaders/gui_textured.ps.glsl", &texturedShader);
    ps("gui/shaders/gui_alpha.ps.glsl", &alphaTextureShader);
    ps("gui/shaders/gui_colour.ps.glsl", &colourShader);
    ps("gui/shaders/gui_video.ps.glsl", &videoShader);
    ps("gui/shaders/gui_masked.ps.glsl", &maskedTintShader);
    const uint32_t usage = Gfx::kUsageDynamic | Gfx::kUsageWriteOnly;
    // Each buffer has a spare because LockBatch swaps the two whenever writing starts again at the
    // front.
    device->CreateVertexBuffer(kVertexBufferBytes, usage, 0, Gfx::kPoolDefault, &vertexBuffer);
    device->CreateVertexBuffer(kVertexBufferBytes, usage, 0, Gfx::kPoolDefault, &spareVertexBuffer);
    device->CreateIndexBuffer(kIndexBufferBytes, usage, Gfx::kFmtIndex16, Gfx::kPoolDefault, &indexBuffer);
    device->CreateIndexBuffer(kIndexBufferBytes, usage, Gfx::kFmtIndex16, Gfx::kPoolDefault, &spareIndexBuffer);
    // The other shaders may be absent: BindTextures falls back to the plain colour shader, and
    // DrawVideoFrame draws nothing without its own.
    if (!vertexBuffer || !spareVertexBuffer || !indexBuffer || !spareIndexBuffer || !vertexDeclaration ||
        !vertexShader || !colourShader)
        ReleaseDeviceObjects();  // all or nothing: the draws test vertexBuffer alone
    batchFirstVertex = vertexCount = batchFirstIndex = indexCount = 0;
    stateSet = false;
}

// Also discards any batch not yet drawn. The counts and bound textures are reset with the objects,
// since they describe contents that no longer exist.
void Renderer_DX9::ReleaseDeviceObjects() {
    if (locked) {
        if (vertexBuffer) vertexBuffer->Unlock();
        if (indexBuffer) indexBuffer->Unlock();
        locked = false;
    }
    lockedVertices = nullptr;
    lockedIndices = nullptr;
    ReleaseObject(vertexDeclaration);
    ReleaseObject(vertexShader);
    ReleaseObject(texturedShader);
    ReleaseObject(alphaTextureShader);
    ReleaseObject(colourShader);
    ReleaseObject(videoShader);
    ReleaseObject(maskedTintShader);
    ReleaseObject(vertexBuffer);
    ReleaseObject(spareVertexBuffer);
    ReleaseObject(indexBuffer);
    ReleaseObject(spareIndexBuffer);
    boundImageTexture = boundMaskTexture = nullptr;
    batchFirstVertex = vertexCount = batchFirstIndex = indexCount = 0;
    stateSet = false;
}

void Renderer_DX9::BeginFrame() {
    if (!device) return;
    // Three samplers are set because a video frame reads its three planes from slots 0 to 2.
    for (uint32_t s = 0; s < 3; ++s) {
        device->SetSamplerState(s, Gfx::kSampMinFilter, Gfx::kFilterLinear);
        device->SetSamplerState(s, Gfx::kSampMagFilter, Gfx::kFilterLinear);
        device->SetSamplerState(s, Gfx::kSampAddressU, Gfx::kAddressClamp);
        device->SetSamplerState(s, Gfx::kSampAddressV, Gfx::kAddressClamp);
    }
}

// The batch must be drawn before the counts are rewound, as they define its range. With both
// starts at zero the next lock takes the spare buffers and discards their old contents.
void Renderer_DX9::Flush() {
    SubmitBatch();
    batchFirstVertex = vertexCount = batchFirstIndex = indexCount = 0;
}

void Renderer_DX9::SetVirtualScreen(float W, float H) {
    // Pending vertices are in the old units, so they must be drawn before the constants change.
    SubmitBatch();
    if (!device) return;
    Gfx::Viewport vp{};
    if (device->GetViewport(vp) != Gfx::kOk || vp.width == 0 || vp.height == 0) return;
    const float w = static_cast<float>(vp.width), h = static_cast<float>(vp.height);
    viewportW = w;
    viewportH = h;
    // Zero selects the viewport's own size, making one unit one pixel.
    if (W == 0.0f) W = w;
    if (H == 0.0f) H = h;
    // The first two rows scale to clip space, flip y so that it grows downwards, and shift by half
    // a pixel left and up. With W and w both 1280, x = 0 maps to -1 - 1/1280 and x = 1280 to 1 -
    // 1/1280. The last row uses the real viewport, where 2 / w is one pixel, so that offsets
    // scaled by it do not depend on the virtual size.
    const float c[20] = {
        2.0f / W, 0, 0, -1.0f - 1.0f / w,  //
        0, -2.0f / H, 0, 1.0f + 1.0f / h,  //
        0, 0, 1, 0,                        //
        0, 0, 0, 1,                        //
        2.0f / w, -2.0f / h, 0, 0,         // MulOffs
    };
    device->SetVertexShaderConstantF(0, c, 5);
}

void Renderer_DX9::SetTextureWrap(bool wrap) {
    // Sampler states apply to whole draw calls, so quads written under the old mode go out first.
    // BeginFrame returns to clamping.
    SubmitBatch();
    if (!device) return;
    const uint32_t mode = wrap ? Gfx::kAddressWrap : Gfx::kAddressClamp;
    for (uint32_t s = 0; s < 3; ++s) {
        device->SetSamplerState(s, Gfx::kSampAddressU, mode);
        device->SetSamplerState(s, Gfx::kSampAddressV, mode);
    }
}

// ---- batching ---------------------------------------------------------------------------------------

void Renderer_DX9::ReserveBatch(uint32_t vertices, uint32_t indices) {
    // The counts are positions in the buffer, not the size of the current batch, so space runs out
    // even when little is pending. Drawing and rewinding then makes any request that Begin accepts
    // fit.
    if (vertexCount + vertices <= kMaxVertices && indexCount + indices <= kMaxIndices) return;
    if (locked) DrawPending();
    batchFirstVertex = vertexCount = batchFirstIndex = indexCount = 0;
}

bool Renderer_DX9::LockBatch() {
    if (locked) return true;
    if (!vertexBuffer) return false;
    uint32_t flags = Gfx::kLockNoOverwrite;
    // At the front, the pair is swapped and the old contents are discarded. Further on,
    // no-overwrite promises the driver that ranges already drawn are left alone, which holds
    // because writing resumes after the last batch.
    if (batchFirstVertex == 0 && batchFirstIndex == 0) {
        std::swap(vertexBuffer, spareVertexBuffer);
        std::swap(indexBuffer, spareIndexBuffer);
        flags = Gfx::kLockDiscard;
    }
    void* v = nullptr;
    void* i = nullptr;
    if (vertexBuffer->Lock(0, 0, &v, flags) != Gfx::kOk || !v) return false;
    // Both buffers are locked or neither is, because the single flag stands for the pair.
    if (indexBuffer->Lock(0, 0, &i, flags) != Gfx::kOk || !i) {
        vertexBuffer->Unlock();
        return false;
    }
    // The pointers address the start of the buffers, so writers must add the current counts, as
    // Begin does.
    lockedVertices = static_cast<GuiVertex*>(v);
    lockedIndices = static_cast<uint16_t*>(i);
    locked = true;
    return true;
}

// Unlocks and draws what is pending; the render states stay as they are.
void Renderer_DX9::DrawPending() {
    if (!locked) return;
    // Only the batch written since the lock goes to the driver.
    vertexBuffer->Unlock(batchFirstVertex * sizeof(GuiVertex), (vertexCount - batchFirstVertex) * sizeof(GuiVertex));
    indexBuffer->Unlock(batchFirstIndex * sizeof(uint16_t), (indexCount - batchFirstIndex) * sizeof(uint16_t));
    lockedVertices = nullptr;
    lockedIndices = nullptr;
    locked = false;
    // After one quad at the front, 4 vertices and 6 indices give two triangles, and the next batch
    // starts at vertex 4 and index 6. Indices already count from the buffer start, hence the base
    // vertex of 0.
    if (vertexCount > batchFirstVertex && indexCount > batchFirstIndex) {
        device->SetStreamSource(0, vertexBuffer, 0, sizeof(GuiVertex));
        device->SetIndices(indexBuffer);
        device->DrawIndexedPrimitive(Gfx::kPrimTriangleList, 0, batchFirstVertex, vertexCount - batchFirstVertex,
                                     batchFirstIndex, (indexCount - batchFirstIndex) / 3);
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetIndices(nullptr);
        batchFirstVertex = vertexCount;
        batchFirstIndex = indexCount;
    }
}

void Renderer_DX9::SubmitBatch() {
    DrawPending();
    // Clearing stateSet forces the next BindTextures to set shaders, textures and blending anew,
    // so other code may change them in between. Blending is switched off here; the depth states
    // stay as the batch set them.
    if (stateSet && device) {
        device->SetRenderState(Gfx::kRsAlphaBlendEnable, 0);
        stateSet = false;
    }
}

// Sets ordinary alpha blending, source times alpha plus destination times one minus alpha. Depth
// testing and writing are off, so later primitives cover earlier ones.
void Renderer_DX9::SetBatchStates(Gfx::Shader* pixelShader) {
    device->SetVertexDeclaration(vertexDeclaration);
    device->SetVertexShader(vertexShader);
    device->SetPixelShader(pixelShader);
    device->SetRenderState(Gfx::kRsAlphaBlendEnable, 1);
    device->SetRenderState(Gfx::kRsSrcBlend, Gfx::kBlendSrcAlpha);
    device->SetRenderState(Gfx::kRsDestBlend, Gfx::kBlendInvSrcAlpha);
    device->SetRenderState(Gfx::kRsZWriteEnable, 0);
    device->SetRenderState(Gfx::kRsZEnable, 0);
    stateSet = true;
}

bool Renderer_DX9::BindTextures(Rsc_Image* image, Rsc_Image* mask) {
    if (!vertexBuffer) return false;
    // An image without a texture counts as no image and is drawn in plain colour.
    Gfx::BaseTexture* tex = TextureOf(image);
    Gfx::BaseTexture* maskTex = TextureOf(mask);
    const bool changed = tex != boundImageTexture || maskTex != boundMaskTexture;
    // Vertices already written belong to the old textures, so they must be drawn before the new
    // ones are bound.
    if (locked && changed && vertexCount > batchFirstVertex && indexCount > batchFirstIndex) DrawPending();
    // A mask takes precedence over the image's own kind. Without a mask, the image's hasColour
    // flag picks the textured or the alpha shader, and no texture at all leaves the plain colour
    // one.
    Gfx::Shader* ps = colourShader;
    if (maskTex && maskedTintShader)
        ps = maskedTintShader;
    else if (tex)
        ps = static_cast<Rsc_Image_DX9*>(image)->hasColour ? texturedShader : alphaTextureShader;
    if (!ps) ps = colourShader;
    // After a submit, the device state cannot be relied on, so everything is set even if the
    // textures are the same. Within a batch, unchanged textures also mean an unchanged shader.
    if (!stateSet) {
        SetBatchStates(ps);
        device->SetTexture(0, tex);
        device->SetTexture(1, maskTex);
    } else if (changed) {
        device->SetPixelShader(ps);
        device->SetTexture(0, tex);
        device->SetTexture(1, maskTex);
    }
    boundImageTexture = tex;
    boundMaskTexture = maskTex;
    return stateSet;
}

bool Renderer_DX9::Begin(uint32_t vertices, uint32_t indices, GuiVertex*& v, uint16_t*& i, uint16_t& base) {
    if (vertices > kMaxVertices || indices > kMaxIndices) return false;
    // Reserving comes before locking because it may draw, unlock and rewind. Only then are the
    // counts the right place to write.
    ReserveBatch(vertices, indices);
    if (!LockBatch()) return false;
    v = lockedVertices + vertexCount;
    i = lockedIndices + indexCount;
    // Indices are absolute within the buffer, so callers add this base to their local numbers. The
    // cast relies on kMaxVertices staying within the 16-bit range. The counts do not move here;
    // the caller advances them after writing.
    base = static_cast<uint16_t>(vertexCount);
    return true;
}

void Renderer_DX9::WriteQuad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                             uint32_t colour) {
    // Expects final coordinates with the origin already added. If no space can be had, the quad is
    // dropped and the counts stay untouched.
    GuiVertex* v;
    uint16_t* idx;
    uint16_t base;
    if (!Begin(4, 6, v, idx, base)) return;
    v[0] = {x0, y1, 0, colour, u0, v1, 0, 0};  // bottom-left
    v[1] = {x0, y0, 0, colour, u0, v0, 0, 0};  // top-left
    v[2] = {x1, y0, 0, colour, u1, v0, 0, 0};  // top-right
    v[3] = {x1, y1, 0, colour, u1, v1, 0, 0};  // bottom-right
    // Two triangles share the diagonal from bottom-left to top-right. With a base of 8 the indices
    // become 8, 9, 10 and 8, 10, 11.
    const uint16_t order[6] = {0, 1, 2, 0, 2, 3};
    for (int k = 0; k < 6; ++k) idx[k] = static_cast<uint16_t>(base + order[k]);
    vertexCount += 4;
    indexCount += 6;
}

// Orders the rectangle so that a mirrored texture rectangle survives (u travels with x, v with y).
void Renderer_DX9::WriteOrderedQuad(const Rect& rect, const TexRect& tex, uint32_t colour) {
    float x0 = rect.x0, x1 = rect.x1, y0 = rect.y0, y1 = rect.y1;
    float u0 = tex.u0, u1 = tex.u1, v0 = tex.v0, v1 = tex.v1;
    // Swapping u along with x keeps each texture edge on its side: x from 100 to 40 with u from 0
    // to 1 becomes x from 40 to 100 with u from 1 to 0.
    if (x0 > x1) {
        std::swap(x0, x1);
        std::swap(u0, u1);
    }
    if (y0 > y1) {
        std::swap(y0, y1);
        std::swap(v0, v1);
    }
    WriteQuad(x0 + origin.x, y0 + origin.y, x1 + origin.x, y1 + origin.y, u0, v0, u1, v1, colour);
}

// ---- primitives -------------------------------------------------------------------------------------

void Renderer_DX9::DrawBox(const Rect& rect, uint32_t edges, float r, float f, int32_t n, uint32_t colour) {
    // Cleared first, so a box that is not drawn reports zero counts.
    lastBoxVertices = lastBoxIndices = 0;
    if (!BindTextures(nullptr, nullptr)) return;
    n = std::clamp(n, 0, kMaxBoxSegments);
    // The negated comparison turns NaN into zero as well as negative values.
    if (!(r > 0.0f)) r = 0.0f;
    if (!(f > 0.0f)) f = 0.0f;
    edges &= kEdgeAll;
    // A rounded corner needs at least one segment and two adjacent flagged edges, one vertical and
    // one horizontal. Left and right alone give 5, which has no bit in common with 10, so the
    // radius drops to zero.
    if (n == 0 || (edges & 5) == 0 || (edges & 10) == 0) r = 0.0f;
    float x0 = std::min(rect.x0, rect.x1) + origin.x, x1 = std::max(rect.x0, rect.x1) + origin.x;
    float y0 = std::min(rect.y0, rect.y1) + origin.y, y1 = std::max(rect.y0, rect.y1) + origin.y;
    auto moveSides = [&](float by) {  // positive moves flagged sides inwards
        if (edges & kEdgeLeft) x0 += by;
        if (edges & kEdgeTop) y0 += by;
        if (edges & kEdgeRight) x1 -= by;
        if (edges & kEdgeBottom) y1 -= by;
    };
    // The core shrinks by both rims so that the fade ends on the requested rectangle. From 0 to
    // 100 with r = 8 and f = 1, the core spans 9 to 91, the solid rim reaches 1 and 99, and the
    // fade 0 and 100.
    moveSides(r + f);
    if (x0 > x1 || y0 > y1) {
        // The rims do not fit, so the radius gives way first and the fade only if that is not
        // enough. A width of 10 with r = 8 and f = 1 puts the sides at 9 and 1; the overlap of 8
        // takes 4 off the radius, and both sides meet at 5.
        float d = std::max(x0 - x1, y0 - y1);
        const float L = std::min(d * 0.5f, r);
        moveSides(-L);
        r -= L;
        d = std::max(x0 - x1, y0 - y1);
        if (d > 0.0f) {
            const float M = std::min(d * 0.5f, f);
            moveSides(-M);
            f -= M;
        }
    }

    const bool solid = r > 0.0f, fade = f > 0.0f;
    // Outward normals of the left, top, right and bottom edges, in the bit order of the flags. The
    // corners start at bottom-left and go over the top, so edge e runs from corner e to corner e +
    // 1.
    const float nx[4] = {-1, 0, 1, 0}, ny[4] = {0, -1, 0, 1};
    const float cx[4] = {x0, x0, x1, x1}, cy[4] = {y1, y0, y0, y1};
    auto flagged = [&](int e) { return (edges >> (e & 3)) & 1; };

    // Begin needs the size before anything is written, so this tally must match the vertices and
    // triangles emitted below exactly. All four edges with both rims and n = 4 give 4 + 4 * 10 =
    // 44 vertices and 6 + 4 * 48 = 198 indices.
    uint32_t vCount = 4, iCount = 6;
    for (int e = 0; e < 4; ++e) {
        if (!flagged(e)) continue;
        vCount += (solid ? 2 : 0) + (fade ? 2 : 0);
        iCount += (solid ? 6 : 0) + (fade ? 6 : 0);
        if (n > 0 && flagged(e + 1)) {
            vCount += (solid ? n - 1 : 0) + (fade ? n - 1 : 0);
            iCount += 3 * n * ((solid ? 1 : 0) + (solid && fade ? 1 : 0) + (fade ? 1 : 0));
        }
    }
    GuiVertex* v;
    uint16_t* idx;
    uint16_t base;
    if (!Begin(vCount, iCount, v, idx, base)) return;
    const uint32_t fadeColour = Faded(colour);
    uint32_t nextV = 0, nextI = 0;
    // Returns the slot within this box, which later triangles use to share the vertex; tri adds
    // the base.
    auto put = [&](float x, float y, uint32_t c) {
        v[nextV] = {x, y, 0, c, 0, 0, 0, 0};
        return nextV++;
    };
    auto tri = [&](uint32_t a, uint32_t b, uint32_t c) {
        idx[nextI++] = static_cast<uint16_t>(base + a);
        idx[nextI++] = static_cast<uint16_t>(base + b);
        idx[nextI++] = static_cast<uint16_t>(base + c);
    };
    for (int k = 0; k < 4; ++k) put(cx[k], cy[k], colour);
    tri(0, 1, 2);
    tri(0, 2, 3);

    // Per edge: solid rim A, B and fade rim A', B' (slot numbers); mitred fade ends are shared.
    uint32_t A[4], B[4], Af[4] = {}, Bf[4] = {};
    for (int e = 0; e < 4; ++e) {
        if (!flagged(e)) continue;
        const int e1 = (e + 1) & 3;
        if (solid) {
            A[e] = put(cx[e] + r * nx[e], cy[e] + r * ny[e], colour);
            B[e] = put(cx[e1] + r * nx[e], cy[e1] + r * ny[e], colour);
        } else {
            // Without a solid rim the core's own corners take its place, and the fade attaches
            // directly to them.
            A[e] = static_cast<uint32_t>(e);
            B[e] = static_cast<uint32_t>(e1);
        }
        if (fade) {
            const int ep = (e + 3) & 3;
            float ax = v[A[e]].x + f * nx[e], ay = v[A[e]].y + f * ny[e];
            // With no segments, the fade start is also pushed out along the previous edge's
            // normal, giving a square corner. For a top-left core corner at (10, 10) and f = 2,
            // the top edge starts its fade at (8, 8).
            if (n == 0 && flagged(ep)) {
                ax += f * nx[ep];
                ay += f * ny[ep];
            }
            Af[e] = put(ax, ay, fadeColour);
            Bf[e] = put(v[B[e]].x + f * nx[e], v[B[e]].y + f * ny[e], fadeColour);
        }
    }
    // Mitred corners: B' of an edge is the next edge's A' (its own slot stays as written, unused).
    if (fade && n == 0)
        for (int e = 0; e < 4; ++e)
            if (flagged(e) && flagged(e + 1)) Bf[e] = Af[(e + 1) & 3];
    for (int e = 0; e < 4; ++e) {
        if (!flagged(e)) continue;
        const int e1 = (e + 1) & 3;
        // Each rim is a strip of two triangles, the solid one from the core to A and B, the fade
        // from there to the outer pair.
        if (solid) {
            tri(static_cast<uint32_t>(e), A[e], static_cast<uint32_t>(e1));
            tri(A[e], B[e], static_cast<uint32_t>(e1));
        }
        if (fade) {
            tri(A[e], Af[e], B[e]);
            tri(Af[e], Bf[e], B[e]);
        }
    }
    if (n > 0) {
        const float step = 1.5707964f / static_cast<float>(n);
        float cosT[kMaxBoxSegments + 1], sinT[kMaxBoxSegments + 1];
        // Only the inner angles are computed, because both ends of each arc reuse rim vertices
        // that already exist.
        for (int k = 1; k < n; ++k) {
            cosT[k] = std::cos(step * k);
            sinT[k] = std::sin(step * k);
        }
        for (int e = 0; e < 4; ++e) {
            const int e1 = (e + 1) & 3;
            if (!flagged(e) || !flagged(e1)) continue;
            const uint32_t C = static_cast<uint32_t>(e1);
            uint32_t prevP = B[e], prevQ = fade ? Bf[e] : 0;
            for (int k = 1; k <= n; ++k) {
                uint32_t P, Q = 0;
                // The last step closes on the next edge's first rim vertices. This leaves no gap
                // and adds n - 1 new vertices per arc, as tallied.
                if (k == n) {
                    P = A[e1];
                    if (fade) Q = Af[e1];
                } else {
                    // Rotates this edge's normal towards the next one. With n = 2 and k = 1, the
                    // left normal (-1, 0) turns by 45 degrees to about (-0.707, -0.707), up and to
                    // the left.
                    const float dx = cosT[k] * nx[e] - sinT[k] * ny[e];
                    const float dy = sinT[k] * nx[e] + cosT[k] * ny[e];
                    const float px = v[C].x + r * dx, py = v[C].y + r * dy;
                    // With no radius each point of the arc is the core corner itself, and the fade
                    // fans out from it.
                    P = solid ? put(px, py, colour) : C;
                    if (fade) Q = put(px + f * dx, py + f * dy, fadeColour);
                }
                if (solid) tri(C, prevP, P);
                if (fade) {
                    if (solid) tri(prevP, prevQ, P);
                    tri(prevQ, Q, P);
                }
                prevP = P;
                prevQ = Q;
            }
        }
    }
    vertexCount += vCount;
    indexCount += iCount;
    lastBoxVertices = vCount;
    lastBoxIndices = iCount;
}

void Renderer_DX9::DrawMultiplyBox(const Rect& rect, uint32_t colour) {
    if (!vertexBuffer) return;
    // Earlier primitives must go out under normal blending before the factors change.
    SubmitBatch();
    DrawBox(rect, 0, 0.0f, 0.0f, 0, colour);
    // DrawBox has only written its vertices, so the factors set now apply when SubmitBatch draws
    // them. Source times destination plus nothing multiplies the picture by the colour: a
    // component at half strength halves it, and white leaves it unchanged.
    device->SetRenderState(Gfx::kRsSrcBlend, Gfx::kBlendDestColor);
    device->SetRenderState(Gfx::kRsDestBlend, Gfx::kBlendZero);
    SubmitBatch();
    // Makes the next BindTextures restore the ordinary blend factors.
    stateSet = false;
}

void Renderer_DX9::DrawImage(const Rect& rect, const TexRect& tex, uint32_t colour, Rsc_Image* image,
                             Rsc_Image* mask) {
    if (!BindTextures(image, mask)) return;
    WriteOrderedQuad(rect, tex, colour);
}

void Renderer_DX9::DrawQuad(const Point points[4], const Point uvs[4], uint32_t colour, Rsc_Image* image) {
    if (!points || !uvs || !BindTextures(image, nullptr)) return;
    GuiVertex* v;
    uint16_t* idx;
    uint16_t base;
    if (!Begin(4, 6, v, idx, base)) return;
    // The points must go around the outline, because the triangles 0, 1, 2 and 0, 2, 3 share the
    // diagonal between points 0 and 2.
    for (int k = 0; k < 4; ++k)
        v[k] = {points[k].x + origin.x, points[k].y + origin.y, 0, colour, uvs[k].x, uvs[k].y, 0, 0};
    const uint16_t order[6] = {0, 1, 2, 0, 2, 3};
    for (int k = 0; k < 6; ++k) idx[k] = static_cast<uint16_t>(base + order[k]);
    vertexCount += 4;
    indexCount += 6;
}

void Renderer_DX9::DrawIndexed(const GuiVertex* vertices, const uint16_t* indices, int32_t nv, int32_t ni,
                               Rsc_Image* image) {
    // One call fits one buffer; larger lists and indices outside the list are refused.
    if (!vertices || !indices || nv <= 0 || ni <= 0 || nv > static_cast<int32_t>(kMaxVertices) ||
        ni > static_cast<int32_t>(kMaxIndices))
        return;
    // Checked before any texture is bound, so a refused list leaves the current batch undisturbed.
    for (int32_t k = 0; k < ni; ++k)
        if (indices[k] >= nv) return;
    if (!BindTextures(image, nullptr)) return;
    GuiVertex* v;
    uint16_t* idx;
    uint16_t base;
    if (!Begin(static_cast<uint32_t>(nv), static_cast<uint32_t>(ni), v, idx, base)) return;
    for (int32_t k = 0; k < nv; ++k) {
        // The whole vertex is copied and only its position shifted, so the caller's second texture
        // coordinates survive.
        v[k] = vertices[k];
        v[k].x += origin.x;
        v[k].y += origin.y;
    }
    for (int32_t k = 0; k < ni; ++k) idx[k] = static_cast<uint16_t>(base + indices[k]);
    vertexCount += static_cast<uint32_t>(nv);
    indexCount += static_cast<uint32_t>(ni);
}

void Renderer_DX9::DrawVideoFrame(const Rect& rect, const TexRect& tex, uint32_t colour, Rsc_Video* video) {
    if (!vertexBuffer || !video || !videoShader) return;
    // The renderer draws from the video's output side.
    void* side = nullptr;
    if (!video->GetInterface(Rsc_Video::kInterfaceOutput, &side) || !side) return;
    const auto* output = static_cast<const Rsc_Video_DX9*>(side);
    Gfx::BaseTexture* const planes[3] = {output->yTexture, output->uTexture, output->vTexture};
    // All three planes are needed; while they are released around a device reset, the frame is
    // skipped.
    if (!planes[0] || !planes[1] || !planes[2]) return;
    // Draws earlier vertices while their own shader and textures are still bound.
    DrawPending();
    if (!stateSet)
        SetBatchStates(videoShader);
    else
        device->SetPixelShader(videoShader);
    for (uint32_t s = 0; s < 3; ++s) device->SetTexture(s, planes[s]);
    // Slots 0 and 1 now hold video planes, so the remembered image and mask no longer describe
    // them.
    boundImageTexture = boundMaskTexture = nullptr;
    WriteOrderedQuad(rect, tex, colour);
    // The frame is drawn at once, because the planes are bound outside the tracking that
    // BindTextures relies on. Unbinding them afterwards makes the slots agree with the null
    // pointers recorded above.
    SubmitBatch();
    device->SetPixelShader(colourShader);
    for (uint32_t s = 0; s < 3; ++s) device->SetTexture(s, nullptr);
}

// ---- text -------------------------------------------------------------------------------------------

void Renderer_DX9::WriteVectorGlyph(const Rsc_Font* font, int32_t glyph, float penX, float penY, float size,
                                    uint32_t colour) {
    // The cast is unchecked, so callers must have established that the font is a vector font.
    const auto* vf = static_cast<const Rsc_VectorFont*>(font);
    if (glyph < 0 || glyph >= static_cast<int32_t>(vf->glyphs.size())) return;
    const Rsc_VectorFont::Glyph& g = vf->glyphs[glyph];
    if (g.indexCount == 0) return;
    GuiVertex* v;
    uint16_t* idx;
    uint16_t base;
    if (!Begin(g.vertexCount, g.indexCount, v, idx, base)) return;
    const uint32_t fadeColour = Faded(colour);
    for (uint32_t k = 0; k < g.vertexCount; ++k) {
        const Rsc_VectorFont::Vertex& s = vf->vertices[g.firstVertex + k];
        // Body vertices move by minus half of a, outline vertices by b more. With ax and bx both 1
        // the body gets -0.5 and the outline 0.5, a ramp one unit wide centred on the edge. The y
        // signs are reversed because font units grow upwards and the screen downwards.
        float ox = -0.5f * s.ax, oy = 0.5f * s.ay;
        if (s.outline) {
            ox += s.bx;
            oy -= s.by;
        }
        v[k] = {penX + s.x * size, penY - s.y * size, 0, s.outline ? fadeColour : colour, 0, 0, ox, oy};
    }
    // The font's indices count from the glyph's first vertex, which has just been copied to slot 0
    // of this reservation, so adding the base is enough.
    for (uint32_t k = 0; k < g.indexCount; ++k)
        idx[k] = static_cast<uint16_t>(base + vf->indices[g.firstIndex + k]);
    vertexCount += g.vertexCount;
    indexCount += g.indexCount;
}

void Renderer_DX9::WriteBitmapGlyph(const Rsc_Font* font, int32_t glyph, float penX, float penY, float size,
                                    uint32_t colour) {
    // The index is not checked here; both callers test it against the glyph list first. Tops lie
    // above the baseline, so a top of 0.75 at size 20 and penY 100 puts the upper edge at 85.
    const auto* bf = static_cast<const Rsc_BitmapFont*>(font);
    const Rsc_BitmapFont::Glyph& g = bf->glyphs[glyph];
    WriteQuad(penX + g.left * size, penY - g.top * size, penX + g.right * size, penY - g.bottom * size, g.u0, g.v0,
              g.u1, g.v1, colour);
}

void Renderer_DX9::DrawText(Rsc_Font* font, Rsc_Font* glyphFont, const void* text, const Rect& rect, float size,
                            uint32_t colour, uint32_t flags, int32_t encoding) {
    if (!vertexBuffer || !font || font->type == Rsc_Font::kNotLoaded) return;
    // The layout works in final coordinates with the origin included. DrawGlyph adds the origin
    // itself, which is why it is subtracted again for inline glyphs below.
    const float box[4] = {rect.x0 + origin.x, rect.y0 + origin.y, rect.x1 + origin.x, rect.y1 + origin.y};
    TextLayout layout;
    TextLayout::Begin(&layout, font, glyphFont, size, colour, flags, encoding, box, text);
    // Inline glyphs are white at the text's alpha, or black for black text.
    const uint32_t glyphColour = (colour & 0x00FFFFFFu) == 0 ? colour : (colour | 0x00FFFFFFu);
    // Sized for the deferral buffer rather than for one layout chunk, because postponed glyphs are
    // copied back into it.
    LayoutGlyph chunk[kDeferredGlyphs];
    if (font->type == Rsc_Font::kVector) {
        bool bound = BindTextures(nullptr, nullptr);
        for (;;) {
            const int32_t got = TextLayout::Next(&layout, chunk, kGlyphChunk);
            if (got == 0) break;
            for (int32_t k = 0; k < got; ++k) {
                const LayoutGlyph& lg = chunk[k];
                if (lg.glyph >= kInlineGlyphBase) {
                    DrawGlyph(glyphFont, lg.glyph - kInlineGlyphBase, {lg.penX - origin.x, lg.penY - origin.y},
                              lg.size, glyphColour, 0);
                    // DrawGlyph may have bound a page of the other font, so the textures must be
                    // cleared before the next outline glyph.
                    bound = false;
                    continue;
                }
                if (!bound) bound = BindTextures(nullptr, nullptr);
                WriteVectorGlyph(font, lg.glyph, lg.penX, lg.penY, lg.size, lg.colour);
            }
        }
        return;
    }
    // Bitmap text: glyphs of the current page are drawn at once, the others wait in the deferral
    // buffer, so that each page is bound once per chunk.
    const auto* bf = static_cast<const Rsc_BitmapFont*>(font);
    LayoutGlyph deferred[kDeferredGlyphs];
    int32_t deferredCount = 0;
    int32_t currentPage = -1;
    int32_t got = TextLayout::Next(&layout, chunk, kGlyphChunk);
    bool layoutDone = got == 0;
    while (got > 0) {
        for (int32_t k = 0; k < got; ++k) {
            const LayoutGlyph& lg = chunk[k];
            if (lg.glyph >= kInlineGlyphBase) {
                DrawGlyph(glyphFont, lg.glyph - kInlineGlyphBase, {lg.penX - origin.x, lg.penY - origin.y}, lg.size,
                          glyphColour, 0);
                // The inline glyph may have changed the bound texture, so the next ordinary glyph
                // has to choose and bind a page again.
                currentPage = -1;
                continue;
            }
            if (lg.glyph < 0 || lg.glyph >= static_cast<int32_t>(bf->glyphs.size())) continue;
            const int32_t page = bf->glyphs[lg.glyph].pageImage;
            if (page < 0) continue;
            if (currentPage < 0 || page == currentPage) {
                if (currentPage < 0) {
                    currentPage = page;
                    if (!BindTextures(bf->pageImages[page], nullptr)) return;
                }
                WriteBitmapGlyph(font, lg.glyph, lg.penX, lg.penY, lg.size, lg.colour);
            } else if (deferredCount < kDeferredGlyphs) {
                deferred[deferredCount++] = lg;
            }
        }
        // More text is fetched only while a complete chunk would still fit into the deferral
        // buffer, so no glyph is lost even if all of them have to wait.
        if (!layoutDone && kDeferredGlyphs - deferredCount >= kGlyphChunk) {
            got = TextLayout::Next(&layout, chunk, kGlyphChunk);
            if (got > 0) continue;
            layoutDone = true;
        }
        // The waiting glyphs become the next chunk, and the first one chooses the page. For pages
        // 0, 1, 0, 1 the first pass draws both glyphs of page 0 and the second both of page 1.
        // Each such pass draws at least one glyph, so the buffer drains.
        std::memcpy(chunk, deferred, sizeof(LayoutGlyph) * static_cast<size_t>(deferredCount));
        got = deferredCount;
        deferredCount = 0;
        currentPage = -1;
    }
}

void Renderer_DX9::DrawGlyph(Rsc_Font* font, int32_t glyphIndex, const Point& point, float size, uint32_t colour,
                             uint32_t flags) {
    if (!vertexBuffer || !font || glyphIndex < 0 || glyphIndex >= font->glyphCount) return;
    float x = origin.x + point.x, y = origin.y + point.y;
    const float advance = font->Advance(glyphIndex) * size;
    // The low two bits choose whether the point marks the left side, the centre or the right side
    // of the advance. An advance of 0.5 at size 40 is 20 wide, so centring moves the pen 10 to the
    // left.
    if ((flags & 3) == 1) x -= advance * 0.5f;
    if ((flags & 3) == 2) x -= advance;
    // Turns the point into a baseline position. With 0x10 it marks the top and the baseline lies
    // one ascent lower; with 0x30 it marks the bottom and the baseline is raised by the two gaps.
    // With none of these bits it is already the baseline.
    switch (flags & 0x30) {
        case 0x10: y += font->ascent() * size; break;
        case 0x20: y += 0.5f * size; break;
        case 0x30: y -= (font->lineGap() + font->bottomGap()) * size; break;
        default: break;
    }
    if (font->type == Rsc_Font::kBitmap) {
        const auto* bf = static_cast<const Rsc_BitmapFont*>(font);
        if (glyphIndex >= static_cast<int32_t>(bf->glyphs.size())) return;
        const int32_t page = bf->glyphs[glyphIndex].pageImage;
        // A negative page means the glyph has no picture, and it must be ruled out before it is
        // used as an index.
        if (page < 0 || !BindTextures(bf->pageImages[page], nullptr)) return;
        WriteBitmapGlyph(font, glyphIndex, x, y, size, colour);
    } else if (font->type == Rsc_Font::kVector) {
        if (!BindTextures(nullptr, nullptr)) return;
        WriteVectorGlyph(font, glyphIndex, x, y, size, colour);
    }
}

}  // namespace TalGui
