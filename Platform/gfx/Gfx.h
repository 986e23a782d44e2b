// The graphics device the game draws through. It has the shape of a Direct3D 9 device (resources in
// pools, render and sampler states, vertex declarations, shader constant registers, begin/end scene,
// present, device loss and reset) with the same argument meanings, so that the renderer reads like
// its design. Numeric values of formats and states are those that the settings files and data tables
// store. Two back-ends: OpenGL 3.3 core (gl/) and a null device that keeps state and counts (null/).
//
// Conventions every back-end keeps:
// - textures and surfaces store row 0 at the top; texture coordinate (0, 0) is the top-left corner;
// - clip-space depth runs 0..1; pixel centres lie at integer screen coordinates and texel centres at
//   half-integer texture coordinates (pre-transformed quads are drawn at -0.5 to map texels 1:1);
// - clockwise triangles on screen are front faces (cull mode CCW, the default, removes the others);
// - 32-bit colours are 0xAARRGGBB, stored little-endian (blue byte first);
// - lock pointers of buffers and managed textures stay valid until the resource is released.
//
// Shader contract (GLSL 3.30): vertex constants `uniform vec4 vc[256]`, pixel constants
// `uniform vec4 pc[224]`, pixel boolean constants `uniform bool b[16]`, vertex boolean constants
// `uniform bool vb[16]`; sampler n is `s0` … `s15` on texture unit n (vertex samplers `vs0` … `vs3`).
// The device puts the `#version` line and these declarations, plus the pixel outputs `oC0` … `oC3`,
// in front of every shader's source, so a source starts with its own inputs and samplers. Vertex
// shaders write gl_Position in Direct3D clip space (and gl_PointSize when they size point sprites);
// the device adds the conversion. Vertex inputs use the locations of AttributeLocation().
#pragma once

#include <cstddef>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Gfx {

enum Result : int32_t {
    kOk = 0,
    kErrDeviceLost = -1,
    kErrDeviceNotReset = -2,
    kErrInvalidCall = -3,
    kErrNotAvailable = -4,
    kErrOutOfVideoMemory = -5,
    kErrDriverInternal = -6,
};

enum Format : uint32_t {
    kFmtUnknown = 0,
    kFmtR8G8B8 = 20,
    kFmtA8R8G8B8 = 21,
    kFmtX8R8G8B8 = 22,
    kFmtR5G6B5 = 23,
    kFmtX1R5G5B5 = 24,
    kFmtA1R5G5B5 = 25,
    kFmtA4R4G4B4 = 26,
    kFmtA8 = 28,
    kFmtA8B8G8R8 = 32,
    kFmtG16R16 = 34,
    kFmtA16B16G16R16 = 36,
    kFmtL8 = 50,
    kFmtD32 = 71,
    kFmtD24S8 = 75,
    kFmtD24X8 = 77,
    kFmtD16 = 80,
    kFmtIndex16 = 101,
    kFmtIndex32 = 102,
    kFmtR16F = 111,
    kFmtG16R16F = 112,
    kFmtA16B16G16R16F = 113,
    kFmtR32F = 114,
    kFmtG32R32F = 115,
    kFmtA32B32G32R32F = 116,
    kFmtDXT1 = 0x31545844,  // 'DXT1'
    kFmtDXT3 = 0x33545844,
    kFmtDXT5 = 0x35545844,
};

// Bytes per pixel (0 for block formats and unknown ones); block formats use 4x4 blocks.
uint32_t FormatBytesPerPixel(Format f);
bool IsBlockFormat(Format f);
bool IsDepthFormat(Format f);
// Row pitch and row count of one level as Lock hands it out (rows of blocks for block formats).
uint32_t LevelPitch(Format f, uint32_t width);
uint32_t LevelRows(Format f, uint32_t height);

enum Pool : uint32_t { kPoolDefault = 0, kPoolManaged = 1, kPoolSystemMem = 2, kPoolScratch = 3 };

enum Usage : uint32_t {
    kUsageRenderTarget = 0x1,
    kUsageDepthStencil = 0x2,
    kUsageWriteOnly = 0x8,
    kUsagePoints = 0x40,
    kUsageDynamic = 0x200,
};

enum LockFlags : uint32_t {
    kLockReadOnly = 0x10,
    kLockNoOverwrite = 0x1000,
    kLockDiscard = 0x2000,
    kLockNoDirtyUpdate = 0x8000,
};

enum ClearFlags : uint32_t { kClearTarget = 1, kClearZBuffer = 2, kClearStencil = 4 };

enum PrimitiveType : uint32_t {
    kPrimPointList = 1,
    kPrimLineList = 2,
    kPrimLineStrip = 3,
    kPrimTriangleList = 4,
    kPrimTriangleStrip = 5,
    kPrimTriangleFan = 6,
};

enum RenderState : uint32_t {
    kRsZEnable = 7,
    kRsFillMode = 8,
    kRsZWriteEnable = 14,
    kRsAlphaTestEnable = 15,
    kRsSrcBlend = 19,
    kRsDestBlend = 20,
    kRsCullMode = 22,
    kRsZFunc = 23,
    kRsAlphaRef = 24,
    kRsAlphaFunc = 25,
    kRsDitherEnable = 26,
    kRsAlphaBlendEnable = 27,
    kRsFogEnable = 28,
    kRsSpecularEnable = 29,
    kRsFogColor = 34,
    kRsFogTableMode = 35,
    kRsFogStart = 36,
    kRsFogEnd = 37,
    kRsFogDensity = 38,
    kRsStencilEnable = 52,
    kRsStencilFail = 53,
    kRsStencilZFail = 54,
    kRsStencilPass = 55,
    kRsStencilFunc = 56,
    kRsStencilRef = 57,
    kRsStencilMask = 58,
    kRsStencilWriteMask = 59,
    kRsTextureFactor = 60,
    kRsLighting = 137,
    kRsAmbient = 139,
    kRsFogVertexMode = 140,
    kRsColorVertex = 141,
    kRsPointSize = 154,
    kRsPointSizeMin = 155,
    kRsPointSpriteEnable = 156,
    kRsPointScaleEnable = 157,
    kRsMultisampleAntialias = 161,
    kRsPointSizeMax = 166,
    kRsColorWriteEnable = 168,
    kRsBlendOp = 171,
    kRsScissorTestEnable = 174,
    kRsSlopeScaleDepthBias = 175,
    kRsTwoSidedStencilMode = 185,
    kRsCcwStencilFail = 186,
    kRsCcwStencilZFail = 187,
    kRsCcwStencilPass = 188,
    kRsCcwStencilFunc = 189,
    kRsColorWriteEnable1 = 190,
    kRsColorWriteEnable2 = 191,
    kRsColorWriteEnable3 = 192,
    kRsBlendFactor = 193,
    kRsSrgbWriteEnable = 194,
    kRsDepthBias = 195,
    kRsSeparateAlphaBlendEnable = 206,
    kRsSrcBlendAlpha = 207,
    kRsDestBlendAlpha = 208,
    kRsBlendOpAlpha = 209,
};
constexpr uint32_t kRenderStateCount = 210;

enum Cull : uint32_t { kCullNone = 1, kCullCW = 2, kCullCCW = 3 };
enum Cmp : uint32_t { kCmpNever = 1, kCmpLess, kCmpEqual, kCmpLessEqual, kCmpGreater, kCmpNotEqual, kCmpGreaterEqual, kCmpAlways };
enum Blend : uint32_t {
    kBlendZero = 1, kBlendOne, kBlendSrcColor, kBlendInvSrcColor, kBlendSrcAlpha, kBlendInvSrcAlpha,
    kBlendDestAlpha, kBlendInvDestAlpha, kBlendDestColor, kBlendInvDestColor, kBlendSrcAlphaSat,
    kBlendFactor = 14, kBlendInvFactor = 15,
};
enum BlendOp : uint32_t { kBlendOpAdd = 1, kBlendOpSubtract, kBlendOpRevSubtract, kBlendOpMin, kBlendOpMax };
enum StencilOp : uint32_t { kStencilKeep = 1, kStencilZero, kStencilReplace, kStencilIncrSat, kStencilDecrSat, kStencilInvert, kStencilIncr, kStencilDecr };
enum FogMode : uint32_t { kFogNone = 0, kFogExp, kFogExp2, kFogLinear };
enum FillMode : uint32_t { kFillPoint = 1, kFillWireframe, kFillSolid };

enum SamplerState : uint32_t {
    kSampAddressU = 1,
    kSampAddressV = 2,
    kSampAddressW = 3,
    kSampBorderColor = 4,
    kSampMagFilter = 5,
    kSampMinFilter = 6,
    kSampMipFilter = 7,
    kSampMipMapLodBias = 8,
    kSampMaxMipLevel = 9,
    kSampMaxAnisotropy = 10,
    kSampSrgbTexture = 11,
};
constexpr uint32_t kSamplerStateCount = 12;
enum TextureAddress : uint32_t { kAddressWrap = 1, kAddressMirror, kAddressClamp, kAddressBorder };
enum TextureFilter : uint32_t { kFilterNone = 0, kFilterPoint, kFilterLinear, kFilterAnisotropic };

// Pixel samplers 0..15; vertex samplers are numbered from kVertexSampler0 as in the design.
constexpr uint32_t kPixelSamplerCount = 16;
constexpr uint32_t kVertexSampler0 = 257;
constexpr uint32_t kSamplerCount = 20;  // 16 pixel + 4 vertex slots

enum TextureStageState : uint32_t {
    kTssColorOp = 1,
    kTssColorArg1 = 2,
    kTssColorArg2 = 3,
    kTssAlphaOp = 4,
    kTssAlphaArg1 = 5,
    kTssAlphaArg2 = 6,
    kTssTexCoordIndex = 11,
};
constexpr uint32_t kTextureStageStateCount = 33;
constexpr uint32_t kTextureStageCount = 8;
enum TextureOp : uint32_t { kTopDisable = 1, kTopSelectArg1 = 2, kTopSelectArg2 = 3, kTopModulate = 4 };
enum TextureArg : uint32_t { kTaDiffuse = 0, kTaCurrent = 1, kTaTexture = 2, kTaTFactor = 3, kTaSpecular = 4 };

// Fixed-function vertex format bits.
enum Fvf : uint32_t {
    kFvfXyz = 0x002,
    kFvfXyzRhw = 0x004,
    kFvfNormal = 0x010,
    kFvfDiffuse = 0x040,
    kFvfSpecular = 0x080,
    kFvfTex1 = 0x100,
};
// Bytes of one vertex of a fixed-function format (0 for an unsupported one).
uint32_t FvfStride(uint32_t fvf);

enum TransformType : uint32_t { kTransformView = 2, kTransformProjection = 3, kTransformWorld = 256 };

enum DeclType : uint8_t {
    kDeclFloat1 = 0, kDeclFloat2, kDeclFloat3, kDeclFloat4, kDeclColor, kDeclUByte4, kDeclShort2,
    kDeclShort4, kDeclUByte4N, kDeclShort2N, kDeclShort4N, kDeclUShort2N, kDeclUShort4N,
    kDeclFloat16x2 = 15, kDeclFloat16x4 = 16, kDeclUnused = 17,
};
enum DeclUsage : uint8_t {
    kUsagePosition = 0, kUsageBlendWeight, kUsageBlendIndices, kUsageNormal, kUsagePSize,
    kUsageTexCoord, kUsageTangent, kUsageBinormal, kUsageTessFactor, kUsagePositionT, kUsageColor,
};
struct VertexElement {
    uint16_t stream;  // 0xFF marks the end of a list
    uint16_t offset;
    uint8_t type;
    uint8_t method;
    uint8_t usage;
    uint8_t usageIndex;
};
constexpr VertexElement kDeclEnd = {0xFF, 0, kDeclUnused, 0, 0, 0};
// GLSL input location of a declaration usage: position 0, normal 1, colour 0/1 at 2/3, texture
// coordinates 0..7 at 4..11, tangent 12, binormal 13, blend weight 14, blend indices 15; -1 none.
int AttributeLocation(uint8_t usage, uint8_t usageIndex);
// Bytes of one element of a declaration type (0 for unused/unknown).
uint32_t DeclTypeSize(uint8_t type);

// Stream frequency bits of SetStreamSourceFreq (instancing).
constexpr uint32_t kStreamIndexedData = 1u << 30;
constexpr uint32_t kStreamInstanceData = 2u << 30;
constexpr uint32_t kMaxStreams = 16;

enum CubeFace : uint32_t { kFacePosX = 0, kFaceNegX, kFacePosY, kFaceNegY, kFacePosZ, kFaceNegZ };

// PresentParams::flags: nobody reads the presented picture back (GetFrontBufferData may then fail),
// so that a back-end may draw the back buffer in the window itself and present it without a copy.
constexpr uint32_t kPresentFlagFrontUnread = 0x1000;
enum PresentInterval : uint32_t { kPresentIntervalDefault = 0, kPresentIntervalOne = 1, kPresentIntervalTwo = 2, kPresentIntervalImmediate = 0x80000000u };
enum SwapEffect : uint32_t { kSwapDiscard = 1, kSwapFlip = 2, kSwapCopy = 3 };
enum TextureFilterType : uint32_t { kTexfNone = 0, kTexfPoint = 1, kTexfLinear = 2 };

// Texture capability bits of Caps::textureCaps.
constexpr uint32_t kTexCapsPow2 = 0x2;
constexpr uint32_t kTexCapsCubeMap = 0x800;
constexpr uint32_t kTexCapsMipCubeMap = 0x10000;
constexpr uint32_t kCaps2DynamicTextures = 0x20000000;
inline constexpr uint32_t VertexShaderVersion(uint32_t major, uint32_t minor) { return 0xFFFE0000u | (major << 8) | minor; }
inline constexpr uint32_t PixelShaderVersion(uint32_t major, uint32_t minor) { return 0xFFFF0000u | (major << 8) | minor; }

struct Rect {
    int32_t left, top, right, bottom;
};
struct Viewport {
    uint32_t x, y, width, height;
    float minZ, maxZ;
};
struct LockedRect {
    int32_t pitch;
    void* bits;
};
struct SurfaceDesc {
    Format format;
    uint32_t usage;
    Pool pool;
    uint32_t multiSampleType;
    uint32_t width, height;
};
struct PresentParams {
    uint32_t backBufferWidth;
    uint32_t backBufferHeight;
    Format backBufferFormat;
    uint32_t backBufferCount;
    uint32_t multiSampleType;
    uint32_t multiSampleQuality;
    uint32_t swapEffect;
    void* deviceWindow;  // the SDL_Window* of the main window (created with SDL_WINDOW_OPENGL)
    uint8_t windowed;
    uint8_t enableAutoDepthStencil;
    Format autoDepthStencilFormat;
    uint32_t flags;
    uint32_t refreshRate;
    uint32_t presentationInterval;
};
struct Caps {
    uint32_t vertexShaderVersion;
    uint32_t pixelShaderVersion;
    uint32_t textureCaps;
    uint32_t caps2;
    uint32_t maxTextureWidth;
    uint32_t maxTextureHeight;
    uint32_t maxAnisotropy;
    uint32_t maxSimultaneousTextures;
    uint32_t numSimultaneousRTs;
    uint32_t maxStreams;
    uint32_t maxVertexShaderConst;
    uint32_t maxPrimitiveCount;
    uint32_t maxVertexIndex;
};
struct AdapterIdentifier {
    char driver[512];
    char description[512];
    char deviceName[32];
    uint32_t vendorId;
    uint32_t deviceId;
    uint32_t subSysId;
    uint32_t revision;
};
struct DisplayMode {
    uint32_t width, height, refreshRate;
    Format format;
};

// Device creation flags.
constexpr uint32_t kCreateMultithreaded = 0x4;
constexpr uint32_t kCreateHardwareVertexProcessing = 0x40;

class Device;

// Reference-counted like the design's objects: Release at zero destroys.
class Resource {
public:
    uint32_t AddRef();
    uint32_t Release();
    uint32_t RefCount() const { return refs_; }
    Pool pool() const { return pool_; }

    // Back-end handles (OpenGL object names; unused by the null device).
    uint32_t nativeName = 0;
    uint32_t nativeName2 = 0;

protected:
    Resource(Device* device, Pool pool);
    virtual ~Resource();
    friend class Device;

    Device* device_;
    Pool pool_;
    uint32_t refs_ = 1;
    bool countsAsDefault_ = false;
    Resource* owner_ = nullptr;  // texture-level surfaces share their texture's count
};

class BaseTexture;

// A 2D picture: a texture level or cube face, a render target, a depth-stencil surface or an
// offscreen plain surface.
class Surface : public Resource {
public:
    SurfaceDesc GetDesc() const { return desc_; }
    Result LockRect(LockedRect& out, const Rect* rect, uint32_t flags);
    Result UnlockRect();
    BaseTexture* container() const { return container_; }
    uint32_t face() const { return face_; }
    uint32_t level() const { return level_; }
    uint8_t* memory() { return memory_.empty() ? nullptr : memory_.data(); }
    uint32_t pitch() const { return LevelPitch(desc_.format, desc_.width); }

private:
    friend class Device;
    friend class BaseTexture;
    Surface(Device* device, const SurfaceDesc& desc, BaseTexture* container, uint32_t face, uint32_t level);
    ~Surface() override;
    SurfaceDesc desc_;
    BaseTexture* container_;
    uint32_t face_, level_;
    std::vector<uint8_t> memory_;  // standalone lockable surfaces
    bool locked_ = false;
};

// 2D (one face) and cube (six faces) textures with their mip levels.
class BaseTexture : public Resource {
public:
    bool IsCube() const { return faces_ == 6; }
    uint32_t GetLevelCount() const { return levels_; }
    Format format() const { return format_; }
    uint32_t usage() const { return usage_; }
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    SurfaceDesc GetLevelDesc(uint32_t level) const;
    // Returns a surface with one reference for the caller; null for a level out of range.
    Surface* GetSurfaceLevel(uint32_t level) { return GetCubeMapSurface(0, level); }
    Surface* GetCubeMapSurface(uint32_t face, uint32_t level);
    Result LockRect(uint32_t level, LockedRect& out, const Rect* rect, uint32_t flags) {
        return LockFace(0, level, out, rect, flags);
    }
    Result UnlockRect(uint32_t level) { return UnlockFace(0, level); }
    Result LockFace(uint32_t face, uint32_t level, LockedRect& out, const Rect* rect, uint32_t flags);
    Result UnlockFace(uint32_t face, uint32_t level);
    Result AddDirtyRect(const Rect* rect);
    // CPU copy of a level (managed, system-memory and dynamic textures); null for GPU-only ones.
    uint8_t* LevelMemory(uint32_t face, uint32_t level);
    // Back-end upload bookkeeping: bit level and bit 16 + face set when that level of that face
    // changed on the CPU (several changes send the cross product, which is harmless).
    static uint64_t DirtyBits(uint32_t face, uint32_t level) { return (1ull << level) | (1ull << (16 + face)); }
    uint64_t TakeDirtyLevels();
    bool HasDirtyLevels() const { return dirty_.load(std::memory_order_acquire) != 0; }
    uint32_t LevelWidth(uint32_t level) const { uint32_t w = width_ >> level; return w ? w : 1; }
    uint32_t LevelHeight(uint32_t level) const { uint32_t h = height_ >> level; return h ? h : 1; }
    bool HasCpuCopy() const { return !memory_.empty(); }

private:
    friend class Device;
    BaseTexture(Device* device, uint32_t faces, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                Format format, Pool pool);
    ~BaseTexture() override;
    uint32_t faces_, width_, height_, levels_, usage_;
    Format format_;
    std::vector<std::vector<uint8_t>> memory_;  // face * levels + level
    std::vector<Surface*> surfaces_;             // cached level surfaces (each holds no texture ref)
    uint32_t lockedMask_[6] = {};
    std::atomic<uint64_t> dirty_{0};
};
using Texture = BaseTexture;
using CubeTexture = BaseTexture;

// Vertex and index buffers keep their data in memory the caller may keep reading after Unlock.
class Buffer : public Resource {
public:
    Result Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags);
    Result Unlock();
    // Unlocks when only [writtenOffset, writtenOffset + writtenSize) of the locked range was written
    // (offsets from the buffer's start): only that part goes to the driver, not the whole locked range.
    Result Unlock(uint32_t writtenOffset, uint32_t writtenSize);
    uint32_t size() const { return size_; }
    uint32_t usage() const { return usage_; }
    bool isIndex() const { return isIndex_; }
    Format indexFormat() const { return indexFormat_; }
    const uint8_t* data() const { return memory_.data(); }
    // Range changed since the back-end last uploaded (end 0 = clean); discard marks a fresh store.
    uint32_t dirtyBegin = 0, dirtyEnd = 0;
    bool discardPending = false;
    uint32_t lockCount = 0;

private:
    friend class Device;
    Buffer(Device* device, uint32_t size, uint32_t usage, Pool pool, bool isIndex, Format indexFormat);
    ~Buffer() override;
    uint32_t size_, usage_;
    bool isIndex_;
    Format indexFormat_;
    std::vector<uint8_t> memory_;
    bool locked_ = false;
    uint32_t lockBegin_ = 0, lockEnd_ = 0;
    Result UnlockRange(uint32_t begin, uint32_t end);
};
using VertexBuffer = Buffer;
using IndexBuffer = Buffer;

class VertexDeclaration : public Resource {
public:
    const std::vector<VertexElement>& elements() const { return elements_; }

private:
    friend class Device;
    VertexDeclaration(Device* device, const VertexElement* elements);
    std::vector<VertexElement> elements_;
};

// GLSL source of one stage; compiled by the back-end when first used.
class Shader : public Resource {
public:
    bool isPixel() const { return isPixel_; }
    const std::string& source() const { return source_; }
    uint32_t id() const { return id_; }

private:
    friend class Device;
    Shader(Device* device, bool isPixel, const char* source, uint32_t id);
    bool isPixel_;
    std::string source_;
    uint32_t id_;
};
using VertexShader = Shader;
using PixelShader = Shader;

// Calls since creation (or the last ResetCounters): what the null device offers tests to look at.
struct Counters {
    uint64_t stateSets;       // Set* calls of states, textures, streams, shaders and constants
    uint64_t stateChanges;    // of those, the ones that changed a value
    uint64_t draws;
    uint64_t primitives;
    uint64_t clears;
    uint64_t presents;
    uint64_t beginScenes;
    uint64_t endScenes;
    uint64_t resets;
    uint64_t stretchRects;
    uint64_t locks;
    uint64_t evictions;
    uint64_t nativeStateSends;  // state actually sent to the back-end API (gl)
    uint64_t flushes;
    uint64_t handOvers;         // runs of draws the back-end handed to its driver by itself mid-frame
    uint64_t backBufferCopies;  // whole back buffers copied (onto the window at a present, or moved)
};

// The shadowed pipeline state; back-ends read it when they draw.
struct StreamSource {
    Buffer* buffer;
    uint32_t offset;
    uint32_t stride;
    uint32_t frequency;
};

class Device {
public:
    virtual ~Device();
    uint32_t AddRef() { return ++deviceRefs_; }
    // Destroys the device at zero; resources still alive then must not be used any more.
    uint32_t Release();

    // ---- frame -------------------------------------------------------------------------------
    Result TestCooperativeLevel();
    Result Reset(PresentParams& params);
    Result BeginScene();
    Result EndScene();
    Result Present(const Rect* src, const Rect* dst, void* window, const void* dirtyRegion);
    // Waits until every drawing call made so far has been carried out (for measuring single passes).
    Result Finish() { return OnFinish(); }
    // Starts carrying out the drawing calls made so far without waiting for them: a software driver
    // draws them on its own threads while the caller goes on making the next ones.
    Result Flush() {
        ++stats_.flushes;
        return OnFlush();
    }
    Result Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z, uint32_t stencil);
    Result EvictManagedResources();
    Result GetDeviceCaps(Caps& out) const { out = caps_; return kOk; }
    const PresentParams& presentParams() const { return params_; }

    // ---- resources (each returned object holds one reference for the caller) -----------------
    Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format, Pool pool,
                         Texture** out);
    Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool, CubeTexture** out);
    Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool, VertexBuffer** out);
    Result CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool, IndexBuffer** out);
    Result CreateRenderTarget(uint32_t width, uint32_t height, Format format, uint32_t multiSample, uint32_t quality,
                              bool lockable, Surface** out);
    Result CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, uint32_t multiSample,
                                     uint32_t quality, bool discard, Surface** out);
    Result CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, Pool pool, Surface** out);
    Result CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** out);
    Result CreateVertexShader(const char* glsl, VertexShader** out);
    Result CreatePixelShader(const char* glsl, PixelShader** out);
    // Compiles the given stages now, and links them when both are given, so that a bad source is
    // known at creation instead of at its first draw. Device thread only. The null device only
    // checks that a source is there.
    virtual Result CompileShaders(Shader* vs, Shader* ps);

    // ---- targets -----------------------------------------------------------------------------
    Result GetBackBuffer(uint32_t swapChain, uint32_t index, Surface** out);
    Result GetRenderTarget(uint32_t index, Surface** out);
    Result SetRenderTarget(uint32_t index, Surface* surface);
    Result GetDepthStencilSurface(Surface** out);
    Result SetDepthStencilSurface(Surface* surface);
    Result SetViewport(const Viewport& vp);
    Result GetViewport(Viewport& out) const { out = viewport_; return kOk; }
    Result SetScissorRect(const Rect& rect);

    // ---- states ------------------------------------------------------------------------------
    Result SetRenderState(RenderState state, uint32_t value) {
        stats_.stateSets++;
        if (state >= kRenderStateCount) return kErrInvalidCall;
        if (renderStates_[state] == value) return kOk;
        renderStates_[state] = value;
        stats_.stateChanges++;
        renderStateDirty_ = true;
        return kOk;
    }
    uint32_t GetRenderState(RenderState state) const { return state < kRenderStateCount ? renderStates_[state] : 0; }
    Result SetSamplerState(uint32_t sampler, SamplerState type, uint32_t value);
    uint32_t GetSamplerState(uint32_t sampler, SamplerState type) const;
    Result SetTextureStageState(uint32_t stage, TextureStageState type, uint32_t value);
    uint32_t GetTextureStageState(uint32_t stage, TextureStageState type) const;
    Result SetTexture(uint32_t sampler, BaseTexture* texture);
    BaseTexture* GetTexture(uint32_t sampler) const;
    Result SetTransform(TransformType type, const float matrix[16]);

    // ---- geometry ----------------------------------------------------------------------------
    Result SetFVF(uint32_t fvf);
    Result SetVertexDeclaration(VertexDeclaration* decl);
    Result SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride);
    Result SetStreamSourceFreq(uint32_t stream, uint32_t setting);
    Result SetIndices(IndexBuffer* buffer);
    Result SetVertexShader(VertexShader* shader);
    Result SetPixelShader(PixelShader* shader);
    Result SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t vec4Count);
    Result SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t vec4Count);
    Result SetVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t count);
    Result SetPixelShaderConstantB(uint32_t start, const int32_t* data, uint32_t count);
    Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount);
    Result DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex, uint32_t numVertices,
                                uint32_t startIndex, uint32_t primitiveCount);
    Result DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices, uint32_t stride);
    Result DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t numVertices, uint32_t primitiveCount,
                                  const void* indices, Format indexFormat, const void* vertices, uint32_t stride);

    // ---- copies ------------------------------------------------------------------------------
    Result StretchRect(Surface* src, const Rect* srcRect, Surface* dst, const Rect* dstRect, TextureFilterType filter);
    Result GetRenderTargetData(Surface* renderTarget, Surface* systemSurface);
    // The picture last presented, as A8R8G8B8, into a system-memory surface of the back-buffer size.
    Result GetFrontBufferData(uint32_t swapChain, Surface* systemSurface);
    Result UpdateTexture(BaseTexture* src, BaseTexture* dst);

    // ---- what tests and back-ends read -------------------------------------------------------
    const Counters& counters() const { return stats_; }
    void ResetCounters() { stats_ = {}; }
    int32_t liveDefaultPoolObjects() const { return liveDefault_; }
    int32_t liveObjects() const { return liveObjects_; }
    Surface* renderTarget(uint32_t i) const { return renderTargets_[i]; }
    Surface* depthStencil() const { return depthStencil_; }
    Surface* backBuffer() const { return backBuffer_; }
    const StreamSource& stream(uint32_t i) const { return streams_[i]; }
    Buffer* indices() const { return indices_; }
    VertexDeclaration* vertexDeclaration() const { return decl_; }
    uint32_t fvf() const { return fvf_; }
    Shader* vertexShader() const { return vs_; }
    Shader* pixelShader() const { return ps_; }
    const float* vertexConstants() const { return vsConstF_[0]; }
    const float* pixelConstants() const { return psConstF_[0]; }
    const int32_t* pixelBools() const { return psConstB_; }
    const float* transform(TransformType t) const;
    const Viewport& viewport() const { return viewport_; }
    const Rect& scissor() const { return scissor_; }
    static constexpr uint32_t kVertexConstCount = 256;
    static constexpr uint32_t kPixelConstCount = 224;
    static constexpr uint32_t kBoolConstCount = 16;

    // Test hooks: the next TestCooperativeLevel reports a lost device (then "not reset" until Reset);
    // Reset can be made to fail.
    void SimulateDeviceLoss() { lostState_ = 1; }
    void SimulateResetFailure(bool fail) { failReset_ = fail; }
    // Back-end name: "gl" or "null".
    virtual const char* backendName() const = 0;
    // False for a device whose frames nobody sees (the null device): callers may leave drawing out.
    virtual bool showsFrames() const { return true; }
    // Whether the back buffer is drawn straight into the window (presenting then copies nothing).
    virtual bool drawsInWindow() const { return false; }

    // Multithreaded devices: resource creation, release, lock and unlock may come from a loader
    // thread; those take this lock. Drawing stays on the thread that created the device.
    std::recursive_mutex& lock() { return mutex_; }
    // A resource whose last reference goes on another thread is destroyed here, on the device's
    // thread: unbinding it from the device's slots on the loader thread raced with the drawing that
    // sets those slots. BeginScene, Present, Reset and the device's release call this; a caller may
    // call it at any other point of the device thread.
    void DestroyPendingReleases();

protected:
    Device(const PresentParams& params, uint32_t flags);
    void InitDefaultState();
    bool CreateSwapChainSurfaces();
    void ReleaseSwapChainSurfaces();

    // Back-end hooks. Creation hooks may run on a loader thread; the back-end creates its native
    // objects lazily on the device thread.
    virtual void OnDestroy(Resource* r) {}
    virtual bool OnCreateSurface(Surface* s) { return true; }
    virtual void OnUnlockSurface(Surface* s) {}
    virtual void OnLockSurfaceRead(Surface* s) {}
    virtual Result OnPresent() { return kOk; }
    virtual Result OnFinish() { return kOk; }
    virtual Result OnFlush() { return kOk; }
    virtual Result OnReset() { return kOk; }
    virtual void OnClear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z, uint32_t stencil) {}
    virtual void OnDraw(PrimitiveType type, uint32_t vertexStart, uint32_t vertexCount, int32_t baseVertex,
                        uint32_t indexStart, uint32_t indexCount, uint32_t instances) {}
    virtual void OnDrawUP(PrimitiveType type, uint32_t vertexCount, const void* vertices, uint32_t stride,
                          const void* indices, uint32_t indexCount, Format indexFormat) {}
    virtual Result OnStretchRect(Surface* src, const Rect& srcRect, Surface* dst, const Rect& dstRect, TextureFilterType f) {
        return kOk;
    }
    // Reads a render target (or the presented picture when src is null) into A8R8G8B8 rows.
    virtual Result OnReadPixels(Surface* src, uint8_t* out, uint32_t pitch, uint32_t width, uint32_t height) {
        return kOk;
    }
    virtual void OnEvict() {}
    // Writes one level of a texture that has no CPU copy (render-target textures).
    virtual void OnUploadLevel(BaseTexture* t, uint32_t face, uint32_t level, const uint8_t* data) {}

    friend class Resource;
    friend class Surface;
    friend class BaseTexture;
    friend class Buffer;
    void Track(Resource* r, bool isDefault);
    void Untrack(Resource* r);
    void ReleaseBound(Resource* r);
    uint32_t PrimitiveVertexCount(PrimitiveType type, uint32_t count) const;
    uint32_t InstanceCount() const;
    bool StreamsCover(uint64_t lastVertex, uint32_t instances) const;
    // Limits every back-end shares; each sets its own shader versions, texture sizes and caps bits.
    void SetCommonCaps();

    PresentParams params_;
    uint32_t flags_;
    Caps caps_{};
    Counters stats_{};
    std::recursive_mutex mutex_;
    std::thread::id deviceThread_ = std::this_thread::get_id();
    std::vector<Resource*> pendingDestroy_;  // guarded by mutex_

    uint32_t renderStates_[kRenderStateCount] = {};
    uint32_t samplerStates_[kSamplerCount][kSamplerStateCount] = {};
    uint32_t stageStates_[kTextureStageCount][kTextureStageStateCount] = {};
    BaseTexture* textures_[kSamplerCount] = {};
    float transforms_[3][16] = {};
    StreamSource streams_[kMaxStreams] = {};
    Buffer* indices_ = nullptr;
    VertexDeclaration* decl_ = nullptr;
    uint32_t fvf_ = 0;
    Shader* vs_ = nullptr;
    Shader* ps_ = nullptr;
    alignas(16) float vsConstF_[kVertexConstCount][4] = {};
    alignas(16) float psConstF_[kPixelConstCount][4] = {};
    int32_t vsConstB_[kBoolConstCount] = {};
    int32_t psConstB_[kBoolConstCount] = {};
    Viewport viewport_{};
    Rect scissor_{};
    Surface* renderTargets_[4] = {};
    Surface* depthStencil_ = nullptr;
    Surface* backBuffer_ = nullptr;
    Surface* autoDepth_ = nullptr;

    // Dirty marks for back-ends that send state lazily.
    bool renderStateDirty_ = true;
    uint32_t samplerDirty_ = 0xFFFFFFFFu;
    bool stageDirty_ = true;
    bool vsConstDirty_ = true, psConstDirty_ = true, boolDirty_ = true;
    bool targetsDirty_ = true, viewportDirty_ = true, scissorDirty_ = true, transformDirty_ = true;

    bool inScene_ = false;
    int lostState_ = 0;  // 0 fine, 1 lost, 2 lost and ready for Reset
    bool failReset_ = false;
    int32_t liveDefault_ = 0;
    int32_t liveObjects_ = 0;
    uint32_t nextShaderId_ = 1;
    uint32_t deviceRefs_ = 1;
};

// The adapter object the device is made from (the design's IDirect3D9).
class System {
public:
    virtual ~System() = default;
    virtual Result GetAdapterIdentifier(uint32_t adapter, uint32_t flags, AdapterIdentifier& out);
    virtual uint32_t GetAdapterModeCount(uint32_t adapter, Format format);
    virtual Result EnumAdapterModes(uint32_t adapter, Format format, uint32_t mode, DisplayMode& out);
    virtual Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode& out);
    virtual Result CheckDeviceFormat(uint32_t adapter, uint32_t deviceType, Format adapterFormat, uint32_t usage,
                                     uint32_t resourceType, Format check);
    virtual Result CheckDepthStencilMatch(uint32_t adapter, uint32_t deviceType, Format adapterFormat,
                                          Format renderTargetFormat, Format depthFormat);
    virtual Result CheckDeviceMultiSampleType(uint32_t adapter, uint32_t deviceType, Format surfaceFormat,
                                              bool windowed, uint32_t type, uint32_t* qualityLevels);
    virtual Result CreateDevice(uint32_t adapter, uint32_t deviceType, void* window, uint32_t flags,
                                PresentParams& params, Device** out) = 0;
    virtual const char* backendName() const = 0;
    uint32_t AddRef() { return ++refs_; }
    uint32_t Release();

protected:
    uint32_t refs_ = 1;
};

enum class Backend { Auto, GL, Null };
// Auto takes MIRVALO_GFX from the environment ("null" or "gl"), else the process default (gl).
void SetDefaultBackend(Backend b);
Backend DefaultBackend();
// The design's Direct3DCreate9: null when the back-end cannot run here.
System* CreateSystem(uint32_t sdkVersion, Backend backend = Backend::Auto);
System* CreateNullSystem();
System* CreateGlSystem();
// Whether an OpenGL renderer string names a driver that draws on the processor (Mesa's llvmpipe and
// softpipe, swrast, SwiftShader).
bool IsSoftwareRendererName(const char* glRenderer);

// Null back-end tuning for tests: which multisample levels and depth formats it accepts, its caps.
struct NullAdapterConfig {
    uint32_t multiSampleMask = (1u << 2) | (1u << 4) | (1u << 8);  // bit n: level n supported
    uint32_t depthFormatMask = 0xF;  // bit 0 D24S8, 1 D32, 2 D24X8, 3 D16
    uint32_t vertexShaderMajor = 3, pixelShaderMajor = 3;
    bool mipCubes = true;
    bool displayModeFails = false;
    bool createDeviceFails = false;
    bool showsFrames = false;  // true: the device passes for one somebody sees, so callers draw as ever
    DisplayMode displayMode = {1920, 1080, 60, kFmtX8R8G8B8};
};
void SetNullAdapterConfig(const NullAdapterConfig& config);
NullAdapterConfig GetNullAdapterConfig();

}  // namespace Gfx
