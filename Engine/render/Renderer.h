// The one graphics device of the game: its creation from the settings, the capability tests, the
// standard textures, the shared quad index buffer and the dynamic vertex streams, the begin and end
// of each frame, and the recovery from a lost device.
//
// The device draws on the main window, which must be created with the OpenGL flag
// (Platform::kWindowOpenGL); the null back-end (MIRVALO_GFX=null) needs no window.
#pragma once

#include <atomic>
#include <cstdint>

#include "Platform/gfx/Gfx.h"
#include "Platform/win/Window.h"
#include "core/Settings.h"

extern Gfx::System* gD3D;
extern Gfx::Device* gRenderDevice;
extern Gfx::PresentParams gPresentParams;
extern Gfx::Caps gDeviceCaps;
extern Gfx::AdapterIdentifier gAdapterIdentifier;
extern Gfx::Format gAdapterFormat;
extern Gfx::Format gDepthFormat;
extern uint8_t gDepthHasStencil;
extern Gfx::Surface* gBackBufferSurface;
extern Gfx::Surface* gDefaultDepthSurface;
extern Gfx::Surface* gScreenshotSurface;
extern DisplayMode gDisplayMode;                  // the mode the device was created with
extern Platform::WindowHandle gDeviceWindowOwner; // the window the device draws on, null headless
extern const int32_t gMultisampleTable[17];
extern const int32_t gSwapEffectTable[4];
extern uint8_t gCubeMipsSupported;
extern uint32_t gSrgbSamplerMask;
extern std::atomic<int32_t> gLiveTextureCount;  // updated by the loading thread too
extern std::atomic<uint8_t> gRaceReady;                   // a race is loaded and drawn by the race frame

// Frame counters of the debug readout written here (milliseconds).
struct FrameStats {
    uint32_t beginSceneMs;
    uint32_t endSceneMs;
    uint32_t presentMs;
    uint32_t drawCounters[4];  // draws of the frame, cleared by the frame driver
    uint32_t mirrorPassMs;     // time spent in the cockpit mirror's pass, summed over the run
};
extern FrameStats gFrameStats;
// Milliseconds since the previous call (unsigned difference; the first call measures from 0), for the
// developer timings of gFrameStats.
int32_t GetMsSinceLastCall();

// The standard textures, in loading order.
enum StdTexture : int32_t {
    kTexFont1, kTexFont1Big, kTexEngineFont1, kTexPfeile, kTexZiel, kTexNeedles1, kTexCombi, kTexMap, kTexMap2,
    kTexInfoTop, kTexInfoBtm, kTexDistInfo, kTexEvent, kTexNitro, kTexMapInfos, kTexBlurMask, kTexBlurMaskMH,
    kTexBlurMaskST, kTexColorMask, kTexEscape, kTexSkid1, kTexDrivingLine, kTexParticle1, kTexParticle2,
    kTexLensflare, kTexExplDeb, kTexExplFire, kTexSpark, kTexWdrop, kTexStone, kTexFilmstreifen, kTexReplayUI,
    kTexCarShadow, kTexElemente, kTexDirt, kTexScratch,
    kStdTextureCount
};
struct StdTextureFile {
    const char* name;
    const char* folder;  // null: the name is a full path
};
extern const StdTextureFile kStdTextureFiles[kStdTextureCount];
extern Gfx::Texture* gStdTextures[kStdTextureCount];
extern Gfx::Texture* gWhiteTexture;       // bound to empty material slots
extern Gfx::Texture* gSlot1Texture;       // 0x808080FF, bound to an empty slot 1
extern Gfx::Texture* gMapButtonTexture;
extern Gfx::Texture* gWaterBumpTexture;

constexpr uint32_t kQuadCount = 16000;
constexpr uint32_t kQuadIndexBytes = kQuadCount * 6 * 2;
extern Gfx::IndexBuffer* gQuadIndexBuffer;

// A dynamic stream: a pair of buffers swapped at every present; appending users write at base.
struct DynamicStream {
    Gfx::Buffer* current;
    Gfx::Buffer* spare;
    int32_t base;
    int32_t pending;
    uint8_t* write;
};
constexpr uint32_t kScreenVertexSize = 32;
constexpr uint32_t kScreenStreamBytes = 1572864;
constexpr uint32_t kParticleVertexSize = 40;
constexpr uint32_t kParticleStreamBytes = 614800;  // at least 614,784, a whole number of vertices
constexpr uint32_t kInstanceSize = 48;
constexpr uint32_t kInstanceStreamBytes = 393216;
constexpr uint32_t kIndexStreamBytes = 24576;
constexpr uint32_t kSkidStreamBytes = 998400;
constexpr uint32_t kSparkStreamBytes = 163840;
extern DynamicStream gScreenVertexStream;
extern DynamicStream gParticleStream;
extern DynamicStream gInstanceStream;
extern DynamicStream gIndexStream;
extern DynamicStream gSkidStream;
extern DynamicStream gSparkStream;
extern uint8_t* gInstanceMemory;  // the instance stream while instancing is off

// A vertex of the screen-vertex stream: a pixel position of the render target, its colours and one
// texture pair.
struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u, v;
};
static_assert(sizeof(ScreenVertex) == kScreenVertexSize, "the stream's vertex");
// The four corners of a screen rectangle, round the quad as the quad index buffer takes them.
void ScreenQuadVertices(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, uint32_t colour,
                        ScreenVertex out[4]);
// Appends quads (four vertices each) to the screen-vertex stream and draws them from there with one
// texture (null: their colour alone), blended by their alpha, without depth; the 2-D overlay's batch
// is drawn first, so the picture keeps the order of drawing. False when the stream has no room left
// this frame or cannot be locked.
bool DrawScreenQuads(const ScreenVertex* vertices, int32_t quadCount, Gfx::BaseTexture* texture);

// The GUI renderer's default-pool objects are released before a reset and made again after it;
// the GUI sets these when it exists.
extern void (*gGuiDeviceLostHook)();
extern void (*gGuiDeviceResetHook)();
// The same hand-off for the floors above the device that keep default-pool objects: the HUD's overlay
// buffers (set by hud/HudServices.cpp) and the race drawing's grass buffers (set by scene/Grass.cpp; lost
// notes whether they exist, release drops them with the dynamic buffers, reset recreates them if they did).
extern void (*gHudDeviceLostHook)();
extern void (*gHudDeviceResetHook)();
extern void (*gGrassDeviceLostHook)();
extern void (*gGrassBuffersReleaseHook)();
extern void (*gGrassDeviceResetHook)();
// Called after each standard texture is loaded at start-up with its index (kTex...): the HUD reads the
// configuration file that belongs to its gadget textures there (set by hud/HudHandOffs.cpp).
extern void (*gStdTextureLoadedHook)(int32_t index);

// Creates the device on mainWindow (null: no window, the null back-end) with the back buffer of
// mode; the render targets and cameras size themselves from the mode kept in gDisplayMode.
bool InitRenderer(Platform::WindowHandle mainWindow, const DisplayMode& mode);
void ShutdownRenderer();
bool HandleDeviceLost();
void BeginSceneOnce();
void SetSceneRenderTarget();
void PresentFrame();
uint32_t SetSrgbSamplerMask(uint32_t mask);
bool LockDynamicVertices();
bool LockParticleVertices();
bool LockInstanceStream();
// language: the front end's language (2 German, 4 French, else English); negative when no front
// end exists, which loads nothing.
void LoadMapButtonTexture(int32_t language);
void LoadWaterBumpTexture();
bool IsDepthFormatUsable(Gfx::Format format);
void CreateDynamicBuffers();
void ReleaseDynamicBuffers();
void CreateQuadIndexBuffer();
// Chooses the multisample level for gAntiAlias (falling back level by level, never to 1).
void ChooseMultisampleLevel();
