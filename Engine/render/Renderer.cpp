/*
 * Creates one graphics device, keeps it in globals that the drawing code shares, and carries each
 * frame from BeginSceneOnce to PresentFrame. InitRenderer must succeed first: it fixes the formats
 * and capability flags that buffer creation and drawing read later. Within a frame, the Lock
 * functions and DrawScreenQuads append to dynamic streams, and PresentFrame rewinds the appending
 * ones and swaps each stream's buffer pair. HandleDeviceLost tells whether the device can draw;
 * after a loss it releases what a reset forbids, resets, and rebuilds it in order.
 * ShutdownRenderer also serves a start-up that failed after the device was made, because the
 * release helpers accept null pointers.
 */
#include "render/Renderer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Platform/win/MessageBox.h"
#include "Platform/win/Time.h"
#include "Platform/win/Window.h"
#include "render/Camera.h"
#include "render/RenderSettings.h"
#include "render/Overlay2D.h"
#include "render/OverlayFonts.h"
#include "render/Particles.h"
#include "render/ShaderTables.h"
#include "render/SkidMarks.h"
#include "render/Sparks.h"
#include "render/RenderTargets.h"
#include "render/Screenshot.h"
#include "render/Texture.h"
#include "core/MathLib.h"
#include "core/GameLoop.h"
#include "core/Settings.h"
#include "render/SceneServices.h"

Gfx::System* gD3D = nullptr;
Gfx::Device* gRenderDevice = nullptr;
Gfx::PresentParams gPresentParams = {};
Gfx::Caps gDeviceCaps = {};
Gfx::AdapterIdentifier gAdapterIdentifier = {};
Gfx::Format gAdapterFormat = Gfx::kFmtUnknown;
Gfx::Format gDepthFormat = Gfx::kFmtUnknown;
uint8_t gDepthHasStencil = 0;
Gfx::Surface* gBackBufferSurface = nullptr;
Gfx::Surface* gDefaultDepthSurface = nullptr;
Gfx::Surface* gScreenshotSurface = nullptr;
DisplayMode gDisplayMode;
Platform::WindowHandle gDeviceWindowOwner = nullptr;
// Indexed by gAntiAlias, which InitRenderer clamps to 0..16. Levels 0 and 1 both mean no
// multisampling; from 2 up the entry equals its index.
const int32_t gMultisampleTable[17] = {0, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// Indexed by gSwapSettings[0] after its clamp to 0..3; settings 2 and 3 both select the copy
// effect.
const int32_t gSwapEffectTable[4] = {Gfx::kSwapDiscard, Gfx::kSwapFlip, Gfx::kSwapCopy, Gfx::kSwapCopy};
uint8_t gCubeMipsSupported = 0;
uint32_t gSrgbSamplerMask = 0;
std::atomic<int32_t> gLiveTextureCount{0};
std::atomic<uint8_t> gRaceReady{0};
FrameStats gFrameStats = {};

// The previous time is one static shared by every caller, so a call anywhere restarts the
// measurement for all. Unsigned subtraction survives the counter's wrap: from 0xFFFFFFF0 to 0x10
// gives 32.
int32_t GetMsSinceLastCall() {
    static uint32_t previous = 0;
    const uint32_t now = Platform::GetMilliseconds();
    const uint32_t elapsed = now - previous;
    previous = now;
    return static_cast<int32_t>(elapsed);
}

// The position of an entry is its StdTexture value, so a new texture must be inserted at the same
// place here and in the enum. For example, entry 6 is the combi picture and kTexCombi is 6.
const StdTextureFile kStdTextureFiles[kStdTextureCount] = {
    {"Font1.tga", "stdstuff"},        {"Font1_big.tga", "stdstuff"},   {"EngineFont1.tga", "stdstuff"},
    {"Pfeile.tga", "stdstuff"},       {"Ziel.tga", "stdstuff"},        {"Needles1.tga", "stdstuff"},
    {"stdstuff\\tachos\\combi.tga", nullptr},
    {"map.tga", "stdstuff"},          {"map2.tga", "stdstuff"},        {"info_top.tga", "stdstuff"},
    {"info_btm.tga", "stdstuff"},     {"distinfo.tga", "stdstuff"},    {"event.tga", "stdstuff"},
    {"nitro.tga", "stdstuff"},        {"mapinfos.tga", "stdstuff"},    {"BlurMask.tga", "stdstuff"},
    {"BlurMask_MH.tga", "stdstuff"},  {"BlurMask_ST.tga", "stdstuff"}, {"ColorMask.tga", "stdstuff"},
    {"Escape.tga", "stdstuff"},       {"skid1.tga", "stdstuff"},       {"DrivingLine.tga", "stdstuff"},
    {"particle1.tga", "stdstuff"},    {"particle2.tga", "stdstuff"},   {"lensflare.tga", "stdstuff"},
    {"expldeb.tga", "stdstuff"},      {"explfire.tga", "stdstuff"},    {"spark.tga", "stdstuff"},
    {"wdrop.tga", "stdstuff"},        {"stone.tga", "stdstuff"},       {"Filmstreifen.tga", "stdstuff"},
    {"ReplayUI.tga", "stdstuff"},     {"carshdw.tga", "stdstuff"},     {"Elemente.tga", "stdstuff"},
    {"Dirt.tga", "Traffic"},          {"Scratch.tga", "Traffic"},
};
Gfx::Texture* gStdTextures[kStdTextureCount] = {};
Gfx::Texture* gWhiteTexture = nullptr;
Gfx::Texture* gSlot1Texture = nullptr;
Gfx::Texture* gMapButtonTexture = nullptr;
Gfx::Texture* gWaterBumpTexture = nullptr;
Gfx::IndexBuffer* gQuadIndexBuffer = nullptr;
DynamicStream gScreenVertexStream = {};
DynamicStream gParticleStream = {};
DynamicStream gInstanceStream = {};
DynamicStream gIndexStream = {};
DynamicStream gSkidStream = {};
DynamicStream gSparkStream = {};
uint8_t* gInstanceMemory = nullptr;
void (*gGuiDeviceLostHook)() = nullptr;
void (*gGuiDeviceResetHook)() = nullptr;
void (*gHudDeviceLostHook)() = nullptr;
void (*gStdTextureLoadedHook)(int32_t) = nullptr;
void (*gHudDeviceResetHook)() = nullptr;
void (*gGrassDeviceLostHook)() = nullptr;
void (*gGrassBuffersReleaseHook)() = nullptr;
void (*gGrassDeviceResetHook)() = nullptr;

namespace {

constexpr uint32_t kDeviceLostSleepMs = 50;
constexpr uint32_t kAdapter = 0;
constexpr uint32_t kHal = 1;

// Gives back one reference and nulls the pointer, so a second Drop of the same global does
// nothing. The release paths rely on this to run over objects that were never created.
template <typename T>
void Drop(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// ReleaseTexture is handed a base-class pointer, so the call goes through a local copy; the global
// itself must then be cleared here, or it would keep pointing at a texture already given back.
void ReleaseTextureGlobal(Gfx::Texture*& t) {
    Gfx::BaseTexture* b = t;
    ReleaseTexture(b);
    t = nullptr;
}

// The six streams in creation order, with their sizes and whether they are point sprites.
struct StreamSpec {
    DynamicStream* stream;
    uint32_t bytes;
    bool index;
    bool points;
};
const StreamSpec kStreams[6] = {
    {&gScreenVertexStream, kScreenStreamBytes, false, false}, {&gParticleStream, kParticleStreamBytes, false, false},
    {&gInstanceStream, kInstanceStreamBytes, false, false},   {&gIndexStream, kIndexStreamBytes, true, false},
    {&gSkidStream, kSkidStreamBytes, false, false},           {&gSparkStream, kSparkStreamBytes, false, true},
};

// The buffers are in the default pool, as dynamic usage requires, and so must be gone before a
// device reset. Creation results are not tested: a failure leaves b null, and Append later refuses
// to lock a null buffer.
Gfx::Buffer* CreateStreamBuffer(const StreamSpec& s) {
    uint32_t usage = Gfx::kUsageDynamic | Gfx::kUsageWriteOnly | (s.points ? Gfx::kUsagePoints : 0);
    Gfx::Buffer* b = nullptr;
    if (s.index)
        gRenderDevice->CreateIndexBuffer(s.bytes, usage, Gfx::kFmtIndex16, Gfx::kPoolDefault, &b);
    else
        gRenderDevice->CreateVertexBuffer(s.bytes, usage, 0, Gfx::kPoolDefault, &b);
    return b;
}

// Opens room for the next batch. The previous batch, counted in elements in pending, is first
// folded into base, so a caller must set pending after writing or the next lock hands out the same
// place. With base 8, pending 4 and 32-byte elements, base becomes 12 and write points 384 bytes
// in. No capacity is checked here; callers must do it.
bool Append(DynamicStream& s, uint32_t elementSize) {
    s.base += s.pending;
    s.pending = 0;
    if (!s.current) return false;
    void* p = nullptr;
    // At base 0 the old contents may be discarded, which gives fresh memory without waiting for
    // the GPU. Later locks promise not to overwrite earlier elements, which draws already issued
    // may still be reading.
    if (s.current->Lock(0, 0, &p, s.base > 0 ? Gfx::kLockNoOverwrite : Gfx::kLockDiscard) != Gfx::kOk) return false;
    s.write = static_cast<uint8_t*>(p) + static_cast<size_t>(s.base) * elementSize;
    return true;
}

// Lets the window keep responding while HandleDeviceLost waits, since no frame is drawn then.
void PumpMessagesUntilEmpty() {
    while (PumpOneMessage()) {
    }
}

}  // namespace

// A format must exist as a depth buffer in the adapter's mode and also work together with a colour
// target of that same format. gAdapterFormat and gD3D must be set before the call.
bool IsDepthFormatUsable(Gfx::Format format) {
    return gD3D->CheckDeviceFormat(kAdapter, kHal, gAdapterFormat, Gfx::kUsageDepthStencil, 1, format) == Gfx::kOk &&
           gD3D->CheckDepthStencilMatch(kAdapter, kHal, gAdapterFormat, gAdapterFormat, format) == Gfx::kOk;
}

// Tests against the 16-bit float colour format rather than the back buffer's format, and steps
// gAntiAlias down until the adapter accepts a level. Starting at 4 with nothing supported it tries
// 4, 3 and 2, then reaches 1 and goes straight to 0. gAntiAlias must already lie within the table,
// and gDisplayMode must be set.
void ChooseMultisampleLevel() {
    while (gAntiAlias > 0) {
        uint32_t quality = 0;
        if (gD3D->CheckDeviceMultiSampleType(kAdapter, kHal, Gfx::kFmtA16B16G16R16F, gDisplayMode.windowed,
                                             static_cast<uint32_t>(gMultisampleTable[gAntiAlias]), &quality) ==
                Gfx::kOk &&
            quality >= 1)
            break;
        gAntiAlias--;
        if (gAntiAlias == 1) {
            gAntiAlias = 0;
            break;
        }
    }
}

// The indices never change, so one managed buffer serves all quad drawing; being managed, it
// survives a device reset and HandleDeviceLost does not rebuild it. A second call returns at once.
void CreateQuadIndexBuffer() {
    if (!gRenderDevice || gQuadIndexBuffer) return;
    if (gRenderDevice->CreateIndexBuffer(kQuadIndexBytes, Gfx::kUsageWriteOnly, Gfx::kFmtIndex16, Gfx::kPoolManaged,
                                         &gQuadIndexBuffer) != Gfx::kOk) {
        gQuadIndexBuffer = nullptr;
        return;
    }
    uint16_t* idx = nullptr;
    if (gQuadIndexBuffer->Lock(0, 0, reinterpret_cast<void**>(&idx), 0) != Gfx::kOk) return;
    // Each quad takes four vertices and two triangles sharing the diagonal from corner 0 to corner
    // 2. Quad 2 starts at vertex 8 and gets 8, 9, 10 and 8, 10, 11. The highest index is 16000 * 4
    // - 1 = 63999, which still fits 16 bits; more than 16384 quads would wrap.
    for (uint32_t q = 0; q < kQuadCount; ++q) {
        uint16_t v = static_cast<uint16_t>(q * 4);
        uint16_t* o = idx + q * 6;
        o[0] = v;
        o[1] = static_cast<uint16_t>(v + 1);
        o[2] = static_cast<uint16_t>(v + 2);
        o[3] = v;
        o[4] = static_cast<uint16_t>(v + 2);
        o[5] = static_cast<uint16_t>(v + 3);
    }
    gQuadIndexBuffer->Unlock();
}

// Overwrites the stream pointers without releasing them, so ReleaseDynamicBuffers must have run if
// buffers exist. gRendererFlags.instancing has to be decided first, because it selects where
// instance data lives.
void CreateDynamicBuffers() {
    if (!gRenderDevice) return;
    const bool instancing = gRendererFlags.instancing != 0;
    for (int set = 0; set < 2; ++set)
        for (const StreamSpec& s : kStreams) {
            DynamicStream& d = *s.stream;
            Gfx::Buffer* b = nullptr;
            // Without instancing the instance stream gets no device buffers at all; both its slots
            // stay null and LockInstanceStream hands out gInstanceMemory instead.
            if (s.stream != &gInstanceStream || instancing) b = CreateStreamBuffer(s);
            // The first set goes to the spare slots, the second to the current ones.
            if (set == 0) d.spare = b;
            else d.current = b;
            d.base = 0;
            d.pending = 0;
            d.write = nullptr;
        }
    if (!instancing && !gInstanceMemory) gInstanceMemory = static_cast<uint8_t*>(std::calloc(1, kInstanceStreamBytes));
}

// Frees both halves of every pair and resets the write positions, so that no stale pointer or
// offset survives into the next CreateDynamicBuffers. The grass buffers go in the same step
// because they too must be released before a reset.
void ReleaseDynamicBuffers() {
    for (const StreamSpec& s : kStreams) {
        Drop(s.stream->current);
        Drop(s.stream->spare);
        s.stream->base = s.stream->pending = 0;
        s.stream->write = nullptr;
    }
    if (gGrassBuffersReleaseHook) gGrassBuffersReleaseHook();
    std::free(gInstanceMemory);
    gInstanceMemory = nullptr;
}

// On success the stream's write points at the next free vertex; the caller fills it, unlocks
// current and stores the vertex count in pending, as DrawScreenQuads does.
bool LockDynamicVertices() { return Append(gScreenVertexStream, kScreenVertexSize); }

// Corners run top left, top right, bottom right, bottom left when x0 < x1 and y0 < y1. The
// reciprocal w of 1 marks positions already in pixels, which skip the transforms, and the specular
// colour is zero.
void ScreenQuadVertices(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, uint32_t colour,
                        ScreenVertex out[4]) {
    out[0] = ScreenVertex{x0, y0, 0.0f, 1.0f, colour, 0u, u0, v0};
    out[1] = ScreenVertex{x1, y0, 0.0f, 1.0f, colour, 0u, u1, v0};
    out[2] = ScreenVertex{x1, y1, 0.0f, 1.0f, colour, 0u, u1, v1};
    out[3] = ScreenVertex{x0, y1, 0.0f, 1.0f, colour, 0u, u0, v1};
}

bool DrawScreenQuads(const ScreenVertex* vertices, int32_t quadCount, Gfx::BaseTexture* texture) {
    Gfx::Device* d = gRenderDevice;
    // The index buffer covers kQuadCount quads, so a larger batch would run past its end. An empty
    // batch also returns false, without flushing the overlay.
    if (!d || !vertices || quadCount <= 0 || quadCount > static_cast<int32_t>(kQuadCount) || !gQuadIndexBuffer) return false;
    constexpr int64_t kStreamVertices = kScreenStreamBytes / kScreenVertexSize;
    const int32_t count = quadCount * 4;
    DynamicStream& s = gScreenVertexStream;
    // pending is counted because the coming lock folds it into base. The stream holds 1572864 / 32
    // = 49152 vertices, or 12288 quads for a frame, so this limit is reached before kQuadCount.
    // The sum is 64-bit so it cannot overflow.
    if (static_cast<int64_t>(s.base) + s.pending + count > kStreamVertices) return false;
    Overlay2D::Flush();
    if (!LockDynamicVertices()) return false;
    std::memcpy(s.write, vertices, static_cast<size_t>(count) * kScreenVertexSize);
    s.current->Unlock(static_cast<uint32_t>(s.base) * kScreenVertexSize,
                      static_cast<uint32_t>(count) * kScreenVertexSize);
    // Records the batch only after it is written. base keeps pointing at its first vertex for the
    // draw below, and the next lock moves past it.
    s.pending = count;
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    d->SetFVF(Gfx::kFvfXyzRhw | Gfx::kFvfDiffuse | Gfx::kFvfSpecular | Gfx::kFvfTex1);
    d->SetStreamSource(0, s.current, 0, kScreenVertexSize);
    d->SetIndices(gQuadIndexBuffer);
    d->SetTexture(0, texture);
    // With a texture, colour and alpha are texture times vertex colour; without one, the second
    // argument passes the vertex colour through, so the unbound texture is not sampled.
    const uint32_t colourOp = texture ? Gfx::kTopModulate : Gfx::kTopSelectArg2;
    d->SetTextureStageState(0, Gfx::kTssColorOp, colourOp);
    d->SetTextureStageState(0, Gfx::kTssColorArg1, Gfx::kTaTexture);
    d->SetTextureStageState(0, Gfx::kTssColorArg2, Gfx::kTaDiffuse);
    d->SetTextureStageState(0, Gfx::kTssAlphaOp, colourOp);
    d->SetTextureStageState(0, Gfx::kTssAlphaArg1, Gfx::kTaTexture);
    d->SetTextureStageState(0, Gfx::kTssAlphaArg2, Gfx::kTaDiffuse);
    d->SetTextureStageState(1, Gfx::kTssColorOp, Gfx::kTopDisable);
    d->SetRenderState(Gfx::kRsZEnable, 0);
    d->SetRenderState(Gfx::kRsZWriteEnable, 0);
    d->SetRenderState(Gfx::kRsAlphaTestEnable, 0);
    d->SetRenderState(Gfx::kRsAlphaBlendEnable, 1);
    d->SetRenderState(Gfx::kRsSrcBlend, Gfx::kBlendSrcAlpha);
    d->SetRenderState(Gfx::kRsDestBlend, Gfx::kBlendInvSrcAlpha);
    // The indices always start at 0; passing s.base as the base vertex shifts them to this batch.
    // Three quads appended at vertex 40 use indices 0..11, 12 vertices and 6 triangles.
    d->DrawIndexedPrimitive(Gfx::kPrimTriangleList, s.base, 0, static_cast<uint32_t>(count), 0,
                            static_cast<uint32_t>(quadCount * 2));
    // Blending, the texture and the stream are undone, but the depth test and depth writes stay
    // off and the fixed-function stage setup remains. Drawing that needs depth afterwards must
    // turn it on itself.
    d->SetRenderState(Gfx::kRsAlphaBlendEnable, 0);
    d->SetTexture(0, nullptr);
    d->SetStreamSource(0, nullptr, 0, 0);
    return true;
}
bool LockParticleVertices() { return Append(gParticleStream, kParticleVertexSize); }

// Both paths advance base by pending in the same way, so callers fill write alike. Without
// instancing the address is in plain memory and current is null, so a caller must not unlock it.
bool LockInstanceStream() {
    if (!gRendererFlags.instancing) {
        gInstanceStream.base += gInstanceStream.pending;
        gInstanceStream.pending = 0;
        if (!gInstanceMemory) return false;
        gInstanceStream.write = gInstanceMemory + static_cast<size_t>(gInstanceStream.base) * kInstanceSize;
        return true;
    }
    return Append(gInstanceStream, kInstanceSize);
}

// Returns the mask that was in force, so a caller can put it back later. Only samplers whose bit
// changed are touched: going from 0x3 to 0x5 gives a difference of 0x6, which turns sampler 1 off
// and sampler 2 on. The cached mask must match the device, which is why a reset or shutdown zeroes
// it.
uint32_t SetSrgbSamplerMask(uint32_t mask) {
    mask &= ~(1u << 16);
    uint32_t previous = gSrgbSamplerMask;
    if (mask == previous) return mask;
    uint32_t diff = mask ^ previous;
    for (uint32_t n = 0; n < 16; ++n) {
        if (n == 7 || !(diff & (1u << n))) continue;  // sampler 7 (the shadow map) is left alone
        if (gRenderDevice) gRenderDevice->SetSamplerState(n, Gfx::kSampSrgbTexture, (mask >> n) & 1);
    }
    gSrgbSamplerMask = mask;
    return previous;
}

// Any drawing code may call this; the flag lets only the first call of a frame open the scene, and
// PresentFrame clears it again.
void BeginSceneOnce() {
    if (!gRenderDevice || gRendererFlags.sceneBegun) return;
    uint32_t t0 = Platform::GetMilliseconds();
    gRenderDevice->BeginScene();
    gFrameStats.beginSceneMs = Platform::GetMilliseconds() - t0;
    gRendererFlags.sceneBegun = 1;
    if (gBackBufferSurface) gRenderDevice->SetRenderTarget(0, gBackBufferSurface);
    gRenderDevice->SetDepthStencilSurface(gDefaultDepthSurface);
    // The back buffer is wiped to zero only while no race is ready. Only colour is cleared, not
    // depth.
    if (!gRaceReady) gRenderDevice->Clear(0, nullptr, Gfx::kClearTarget, 0, 1.0f, 0);
}

// Colour and depth surfaces are switched as a pair, since a depth buffer has to fit its colour
// target; if either scene surface is absent, both fall back to the back buffer's. The viewport is
// set last because changing target 0 resets it to the full surface. gCurrentCamera must be set.
void SetSceneRenderTarget() {
    if (!gRenderDevice) return;
    if (gSceneSurface && gSceneDepthSurface) {
        gRenderDevice->SetRenderTarget(0, gSceneSurface);
        gRenderDevice->SetDepthStencilSurface(gSceneDepthSurface);
    } else {
        if (gBackBufferSurface) gRenderDevice->SetRenderTarget(0, gBackBufferSurface);
        gRenderDevice->SetDepthStencilSurface(gDefaultDepthSurface);
    }
    gRenderDevice->SetViewport(gCurrentCamera->viewport);
}

void PresentFrame() {
    if (!gRenderDevice) return;
    // Only these three streams are rewound here; at base 0 their next Append lock discards the old
    // contents.
    for (DynamicStream* s : {&gScreenVertexStream, &gParticleStream, &gInstanceStream}) s->base = s->pending = 0;
    gParticlesDrawnThisFrame = 0;
    Overlay2D::SwapBuffers();
    // Swapping gives the next frame the buffer not used in this one, so the CPU is less likely to
    // wait for data the GPU is still reading.
    for (const StreamSpec& s : kStreams) {
        Gfx::Buffer* t = s.stream->current;
        s.stream->current = s.stream->spare;
        s.stream->spare = t;
    }
    // After the swap the current spark and skid buffers are the other ones of each pair, without
    // what was written this frame, so both are marked for refilling.
    gSparkVerticesDirty = 1;
    gSkidVerticesDirty = 1;
    gRenderDevice->SetStreamSource(0, nullptr, 0, 0);
    gRenderDevice->SetStreamSource(1, nullptr, 0, 0);
    gRenderDevice->SetIndices(nullptr);
    gRenderDevice->SetVertexShader(nullptr);
    gRenderDevice->SetPixelShader(nullptr);
    for (uint32_t i = 0; i < 16; ++i) gRenderDevice->SetTexture(i, nullptr);
    // The scene must be ended before the screenshot and the present; a frame that opened none
    // skips this and leaves endSceneMs as it was.
    if (gRendererFlags.sceneBegun) {
        uint32_t t0 = Platform::GetMilliseconds();
        gRenderDevice->EndScene();
        gFrameStats.endSceneMs = Platform::GetMilliseconds() - t0;
        gRendererFlags.sceneBegun = 0;
    }
    // Has to come before Present: with the discard swap effect the back buffer's contents are
    // undefined afterwards.
    SavePendingScreenshot();
    uint32_t t0 = Platform::GetMilliseconds();
    // The result is not examined here; a lost device shows up in TestCooperativeLevel when
    // HandleDeviceLost is next called.
    gRenderDevice->Present(nullptr, nullptr, nullptr, nullptr);
    gFrameStats.presentMs = Platform::GetMilliseconds() - t0;
}

namespace {

// Both getters add a reference, so these surfaces must be dropped before a reset or the device's
// release. Without an automatic depth buffer there is none to get, and null is kept, which unbinds
// depth when it is set.
void AcquireSwapChainSurfaces() {
    gRenderDevice->GetRenderTarget(0, &gBackBufferSurface);
    if (gRenderDevice->GetDepthStencilSurface(&gDefaultDepthSurface) != Gfx::kOk) gDefaultDepthSurface = nullptr;
}

}  // namespace

// True means only that the device was already usable. A successful reset still returns false, so
// the caller skips that frame and draws from the next call on. A device that is still lost costs a
// short sleep, and any unexpected state asks the game to quit.
bool HandleDeviceLost() {
    if (!gRenderDevice) return false;
    Gfx::Result r = gRenderDevice->TestCooperativeLevel();
    if (r == Gfx::kOk) return true;
    if (r == Gfx::kErrDeviceLost) {
        Platform::SleepMs(kDeviceLostSleepMs);
        PumpMessagesUntilEmpty();
        return false;
    }
    if (r != Gfx::kErrDeviceNotReset) {
        gQuitRequested = 1;
        return false;
    }
    // The environment cube and the bloom mode are noted before anything is released, because the
    // rebuild below needs to know what existed.
    const bool hadEnvCube = gEnvCubeMap != nullptr;
    if (gSceneHooks.releaseSceneTargets) gSceneHooks.releaseSceneTargets();
    if (gGrassDeviceLostHook) gGrassDeviceLostHook();
    const int32_t bloomMode = GetBloomMode();

    Drop(gBackBufferSurface);
    Drop(gDefaultDepthSurface);
    ReleaseDynamicBuffers();
    if (gHudDeviceLostHook) gHudDeviceLostHook();
    FreeMirrorTarget();
    ReleaseSceneTargets();
    ReleaseDeviceTargets();
    if (gGuiDeviceLostHook) gGuiDeviceLostHook();
    if (hadEnvCube) ApplyEnvCubeMap();
    ReleaseCubeTargets();
    ReleaseBloomTargets();

    // Reset fails while any default-pool object is alive, so every release has to stand above this
    // line. The screenshot surface in system memory and the managed quad indices may stay. A
    // failure is only flagged here; ShutdownRenderer shows the message.
    if (gRenderDevice->Reset(gPresentParams) != Gfx::kOk) {
        gQuitRequested = 1;
        gRendererFlags.resetFailed = 1;
        return false;
    }
    // The reset abandons an open scene, so the next BeginSceneOnce must be free to begin a new
    // one.
    gRendererFlags.sceneBegun = 0;
    gSrgbSamplerMask = 0;  // a reset puts every sampler state back to its default

    // The old swap chain surfaces are gone, so the new ones are fetched first, before code that
    // may bind the back buffer runs.
    AcquireSwapChainSurfaces();
    if (gGuiDeviceResetHook) gGuiDeviceResetHook();
    CreateShadowAndPostTargets();
    CreateSceneTargets(gPresentParams.backBufferWidth, gPresentParams.backBufferHeight);
    CreateMirrorTarget();
    if (gHudDeviceResetHook) gHudDeviceResetHook();
    CreateDynamicBuffers();
    CreateCubeTargets(true);
    if (hadEnvCube) CreateEnvCubeMap();
    if (gGrassDeviceResetHook) gGrassDeviceResetHook();
    if (gSceneHooks.recreateSceneTargets) gSceneHooks.recreateSceneTargets();
    gRenderDevice->EvictManagedResources();
    if (gSceneHooks.preloadResources) gSceneHooks.preloadResources();
    ClearSkidSpareBytes();
    SetBloomMode(bloomMode);
    return false;
}

// On failure this returns false with gD3D and gRenderDevice null again. The order matters: the
// adapter format is needed for the depth test, the clamped settings for the tables, and the
// capability flags for the buffers.
bool InitRenderer(Platform::WindowHandle mainWindow, const DisplayMode& mode) {
    gDisplayMode = mode;
    gDeviceWindowOwner = mainWindow;
    gD3D = Gfx::CreateSystem(32);
    if (!gD3D) return false;
    gScreenSafeRect = {4, 4, mode.width - 4, mode.height - 4};
    gPresentParams = {};
    gD3D->GetAdapterIdentifier(kAdapter, 0, gAdapterIdentifier);
    // A negative setting means undecided: filtering is switched on for two adapter vendors and off
    // for the rest. A value of 0 or more is kept.
    if (gAnisotropicFilter < 0)
        gAnisotropicFilter = (gAdapterIdentifier.vendorId == 0x1002 || gAdapterIdentifier.vendorId == 0x10DE) ? 1 : 0;
    if (mode.windowed) {
        Gfx::DisplayMode desktop{};
        // A windowed device has to use the format the desktop already runs in, whereas full screen
        // takes the format of the requested mode.
        if (gD3D->GetAdapterDisplayMode(kAdapter, desktop) != Gfx::kOk) {
            Drop(gD3D);
            return false;
        }
        gAdapterFormat = desktop.format;
    } else {
        gAdapterFormat = static_cast<Gfx::Format>(mode.colorFormat);
    }
    // In order of preference: the first usable format wins, so stencil is given up only when the
    // adapter cannot offer the first entry.
    const struct {
        Gfx::Format format;
        uint8_t stencil;
    } depthChoices[] = {{Gfx::kFmtD24S8, 1}, {Gfx::kFmtD32, 0}, {Gfx::kFmtD24X8, 0}, {Gfx::kFmtD16, 0}};
    gDepthFormat = Gfx::kFmtUnknown;
    for (const auto& c : depthChoices)
        if (IsDepthFormatUsable(c.format)) {
            gDepthFormat = c.format;
            gDepthHasStencil = c.stencil;
            break;
        }
    if (gDepthFormat == Gfx::kFmtUnknown) {
        Drop(gD3D);
        return false;
    }
    // Settings may hold any number, and two of them index tables: 20 becomes 16, the last entry of
    // gMultisampleTable, and a swap setting of -1 becomes 0. The clamps must precede those
    // lookups.
    gAntiAlias = gAntiAlias < 0 ? 0 : gAntiAlias > 16 ? 16 : gAntiAlias;
    gUseBackBuffers = gUseBackBuffers < 1 ? 1 : gUseBackBuffers > 3 ? 3 : gUseBackBuffers;
    gSwapSettings[0] = gSwapSettings[0] < 0 ? 0 : gSwapSettings[0] > 3 ? 3 : gSwapSettings[0];
    gSwapSettings[1] = gSwapSettings[1] < 0 ? 0 : gSwapSettings[1] > 2 ? 2 : gSwapSettings[1];
    ChooseMultisampleLevel();

    void* window = mainWindow ? Platform::GetDeviceWindow(mainWindow) : nullptr;
    gPresentParams.backBufferWidth = static_cast<uint32_t>(mode.width);
    gPresentParams.backBufferHeight = static_cast<uint32_t>(mode.height);
    gPresentParams.backBufferFormat = gAdapterFormat;
    gPresentParams.backBufferCount = static_cast<uint32_t>(gUseBackBuffers);
    // The back buffer itself stays single-sampled; the level chosen above was tested for the float
    // format only.
    gPresentParams.multiSampleType = 0;
    gPresentParams.swapEffect = static_cast<uint32_t>(gSwapEffectTable[gSwapSettings[0]]);
    gPresentParams.deviceWindow = window;
    gPresentParams.windowed = mode.windowed ? 1 : 0;
    // The low-end renderer draws the scene into the back buffer, which then needs a depth buffer of

    gPresentParams.enableAutoDepthStencil = gStartLowEnd ? 1 : 0;
    gPresentParams.autoDepthStencilFormat = gDepthFormat;
    gPresentParams.presentationInterval = Gfx::kPresentIntervalImmediate;
    // Screenshots read the finished back buffer when the presented picture is not kept: the device
    // may draw the frame in the window itself and present it without a copy.
    gPresentParams.flags |= Gfx::kPresentFlagFrontUnread;
    gRendererFlags.lowEnd = gStartLowEnd ? 1 : 0;
    gRendererFlags.postProcessing = gRendererFlags.lowEnd ? 0 : 1;

    if (gD3D->CreateDevice(kAdapter, kHal, window, Gfx::kCreateHardwareVertexProcessing | Gfx::kCreateMultithreaded,
                           gPresentParams, &gRenderDevice) != Gfx::kOk ||
        !gRenderDevice) {
        gRenderDevice = nullptr;
        Drop(gD3D);
        return false;
    }
    gRenderDevice->GetDeviceCaps(gDeviceCaps);
    // The low 16 bits hold the version, major in the high byte, so 0x200 is 2.0 and the mask
    // strips the shader type tag. Both shader kinds need at least 2.0.
    if ((gDeviceCaps.vertexShaderVersion & 0xFFFF) < 0x200 || (gDeviceCaps.pixelShaderVersion & 0xFFFF) < 0x200) {
        Drop(gRenderDevice);
        Drop(gD3D);
        return false;
    }
    // The device presents into the window from now on: a paint message must not fill the window's
    // own surface over its pictures.
    if (mainWindow) Platform::SetWindowPresentedByDevice(mainWindow, true);
    gCubeMipsSupported = (gDeviceCaps.textureCaps & Gfx::kTexCapsMipCubeMap) ? 1 : 0;
    // Instancing needs vertex shader 3.0 and can be switched off by setting. It must be final
    // before CreateDynamicBuffers, which lays out the instance stream by it.
    gRendererFlags.instancing = (gDeviceCaps.vertexShaderVersion & 0xFFFF) >= 0x300 ? 1 : 0;
    if (gDisableInstancing) gRendererFlags.instancing = 0;

    AcquireSwapChainSurfaces();
    if (gRenderDevice->CreateOffscreenPlainSurface(gPresentParams.backBufferWidth, gPresentParams.backBufferHeight,
                                                   Gfx::kFmtA8R8G8B8, Gfx::kPoolSystemMem,
                                                   &gScreenshotSurface) != Gfx::kOk)
        gScreenshotSurface = nullptr;
    CreateDynamicBuffers();

    // Camera record 0 starts as a full-window view and becomes the current camera, so
    // SetSceneRenderTarget has a viewport from the first frame.
    CameraRecord& r0 = gCameraRecords[0];
    const float W = static_cast<float>(gPresentParams.backBufferWidth);
    const float H = static_cast<float>(gPresentParams.backBufferHeight);
    r0.viewport = {0, 0, gPresentParams.backBufferWidth, gPresentParams.backBufferHeight, 0.0f, 1.0f};
    gRenderDevice->SetViewport(r0.viewport);
    gCurrentCamera = &r0;
    r0.screenX = r0.screenY = 0.0f;
    r0.screenWidth = W;
    r0.screenHeight = H;
    r0.backBufferWidth = W;
    r0.backBufferHeight = H;
    r0.projDistance = 1.0f;
    r0.zoom = 2.0f;
    r0.reflectionPass = r0.mapView = r0.shadowPass = 0;
    // The direction below is the eye position negated, so the camera looks at the origin from
    // above and behind.
    r0.eye = Vec3{0.0f, 8000.0f, -15000.0f};
    Mat3FromDirection(Vec3{0.0f, -8000.0f, 15000.0f}, r0.basis);
    SetCameraProjection(r0, gProjectionMatrix, false);
    SetViewMatrixFromCamera(r0);
    SetCameraScreenRect(r0, gScreenSafeRect);

    // The squares of -1, 0.75 and -0.25 add up to 1.625, so this factor makes the sun direction a
    // unit vector, about (-0.784, 0.588, -0.196).
    const float s = 1.0f / std::sqrt(1.625f);
    gSunDirection = Vec3{-1.0f * s, 0.75f * s, -0.25f * s};
    gWorldPlacementRotation = Mat3Identity();
    gWorldPlacementTranslation = Vec3{0, 0, 0};

    // A required shader that does not compile leaves nothing to draw with: refuse to start rather
    // than run on with empty shaders.
    if (CreateShaderTables() != 0) {
        ShutdownRenderer();
        return false;
    }

    for (int32_t i = 0; i < kStdTextureCount; ++i) {
        gStdTextures[i] = LoadTexture(kStdTextureFiles[i].name, kStdTextureFiles[i].folder, nullptr);
        if (gStdTextureLoadedHook) gStdTextureLoadedHook(i);
    }
    gWhiteTexture = CreateSolidTexture(0xFFFFFFFFu);
    gSlot1Texture = CreateSolidTexture(0x808080FFu);
    BuildBitmapFontWidths();
    for (Gfx::CubeTexture*& c : gLightCubes) c = CreateBlankCubeTexture();
    if (gRenderDevice->CreateCubeTexture(kLightCubeEdge, 1, 0, Gfx::kFmtA8R8G8B8, Gfx::kPoolManaged, &gEnvCrossCube) !=
        Gfx::kOk)
        gEnvCrossCube = nullptr;

    CreateCubeTargets(false);
    for (DynamicStream* st : {&gScreenVertexStream, &gParticleStream, &gInstanceStream}) st->base = st->pending = 0;
    gParticlesDrawnThisFrame = 0;
    CreateShadowAndPostTargets();
    CreateSceneTargets(gPresentParams.backBufferWidth, gPresentParams.backBufferHeight);
    CreateQuadIndexBuffer();
    return true;
}

// May be called without a device, or twice, since the pointers are nulled as they go. Everything
// made by the device is given back before the device, and the device before gD3D.
void ShutdownRenderer() {
    if (gRenderDevice) {
        // The HUD gadgets' render targets go before the device, whoever shuts the renderer down.
        if (gHudDeviceLostHook) gHudDeviceLostHook();
        if (gSceneHooks.releaseSceneTargets) gSceneHooks.releaseSceneTargets();
        // After a failed reset the device is not asked to change its bindings; its objects are
        // only released.
        if (!gRendererFlags.resetFailed) {
            gRenderDevice->SetVertexShader(nullptr);
            gRenderDevice->SetPixelShader(nullptr);
            gRenderDevice->SetStreamSource(0, nullptr, 0, 0);
            gRenderDevice->SetStreamSource(1, nullptr, 0, 0);
            gRenderDevice->SetIndices(nullptr);
            for (uint32_t i = 0; i < 4; ++i) gRenderDevice->SetTexture(i, nullptr);
        }
        ReleaseBloomTargets();
        FreeMirrorTarget();
        ReleaseSceneTargets();
        ReleaseDeviceTargets();
        ReleaseCubeTargets();
        for (Gfx::Texture*& t : gStdTextures) ReleaseTextureGlobal(t);
        ReleaseTextureGlobal(gWhiteTexture);
        ReleaseTextureGlobal(gSlot1Texture);
        for (Gfx::CubeTexture*& c : gLightCubes) Drop(c);
        Drop(gEnvCrossCube);
        ReleaseTextureGlobal(gMapButtonTexture);
        ReleaseTextureGlobal(gWaterBumpTexture);
        Drop(gQuadIndexBuffer);
        if (gEnvCubeMap) ApplyEnvCubeMap();
        ReleaseShaderTables();
        // The HUD releases the overlay buffers before this; a start-up that failed halfway has not.
        Overlay2D::ReleaseBuffers();
        ReleaseDynamicBuffers();
        Drop(gScreenshotSurface);
        Drop(gBackBufferSurface);
        Drop(gDefaultDepthSurface);
        Drop(gRenderDevice);
        // With the device gone the window paints its own surface again.
        if (gDeviceWindowOwner) Platform::SetWindowPresentedByDevice(gDeviceWindowOwner, false);
    }
    // Outside the device branch, so the system is released even when no device exists.
    Drop(gD3D);
    gRendererFlags.sceneBegun = 0;
    gSrgbSamplerMask = 0;
    if (gRendererFlags.resetFailed) {
        Platform::ShowMessageBox(gDeviceWindowOwner, "ID3DDevice::Reset() failed !", "Sorry", Platform::kMessageBoxOk);
        gRendererFlags.resetFailed = 0;  // shown once; a restarted renderer starts clean
    }
}

// A negative language returns before the release, so a texture already loaded stays in place.
// Otherwise the old one goes first, which makes repeated calls on a language change leak nothing.
void LoadMapButtonTexture(int32_t language) {
    if (language < 0) return;
    ReleaseTextureGlobal(gMapButtonTexture);
    const char* name = language == 2 ? "mapbuttons_de.tga" : language == 4 ? "mapbuttons_fr.tga" : "mapbuttons_en.tga";
    gMapButtonTexture = LoadTexture(name, "stdstuff", nullptr);
}

void LoadWaterBumpTexture() {
    ReleaseTextureGlobal(gWaterBumpTexture);
    gWaterBumpTexture = LoadPtx("stdstuff\\wasserbump.PTX", nullptr);
    // The water phases restart at zero only when the texture was loaded; after a failure they keep
    // their values.
    if (gWaterBumpTexture) gWaterPhaseA = gWaterPhaseB = gWaterPhaseC = gWaterPhaseD = 0.0f;
}
