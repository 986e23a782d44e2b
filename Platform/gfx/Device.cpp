/*
 * Implements the part of the graphics device that does not depend on a back-end: it checks each
 * call, keeps the current state and the resources, counts what happens, and passes the work on to
 * On... hooks. Setters compare with the stored value and raise a dirty flag or a change counter,
 * and draws check their ranges before OnDraw or OnDrawUP runs. Bound objects are plain pointers
 * without a reference, so ReleaseBound must clear them before an object is deleted. Destruction
 * happens on the device thread; a last Release elsewhere only queues the object until
 * DestroyPendingReleases runs.
 */
#include "Platform/gfx/Gfx.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Platform/win/Display.h"

namespace Gfx {

namespace {
uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
}  // namespace

// ---- formats ------------------------------------------------------------------------------------

uint32_t FormatBytesPerPixel(Format f) {
    switch (f) {
        case kFmtA8R8G8B8: case kFmtX8R8G8B8: case kFmtA8B8G8R8: case kFmtG16R16: case kFmtD32:
        case kFmtD24S8: case kFmtD24X8: case kFmtG16R16F: case kFmtR32F: case kFmtIndex32:
            return 4;
        case kFmtR8G8B8: return 3;
        case kFmtR5G6B5: case kFmtX1R5G5B5: case kFmtA1R5G5B5: case kFmtA4R4G4B4: case kFmtD16:
        case kFmtR16F: case kFmtIndex16:
            return 2;
        case kFmtA8: case kFmtL8: return 1;
        case kFmtA16B16G16R16: case kFmtA16B16G16R16F: case kFmtG32R32F: return 8;
        case kFmtA32B32G32R32F: return 16;
        // Zero covers block formats as well as unknown ones, so callers that accept both kinds
        // must also ask IsBlockFormat.
        default: return 0;
    }
}

// These store 4 by 4 texels as one unit, so pitch, rows and lock offsets count blocks instead of
// pixels.
bool IsBlockFormat(Format f) { return f == kFmtDXT1 || f == kFmtDXT3 || f == kFmtDXT5; }
bool IsDepthFormat(Format f) { return f == kFmtD16 || f == kFmtD24S8 || f == kFmtD24X8 || f == kFmtD32; }

// Bytes in one row of pixels or blocks. A DXT1 level 10 wide has 3 blocks, 24 bytes; rounding up
// gives a level 1 wide a whole block.
uint32_t LevelPitch(Format f, uint32_t width) {
    if (IsBlockFormat(f)) return ((width + 3) / 4) * (f == kFmtDXT1 ? 8u : 16u);
    return width * FormatBytesPerPixel(f);
}

// Rows of storage, which for block formats are rows of blocks: a height of 10 gives 3.
uint32_t LevelRows(Format f, uint32_t height) { return IsBlockFormat(f) ? (height + 3) / 4 : height; }

// The stride of a vertex with the flagged parts packed together: position, normal and one texture
// coordinate make 12 + 12 + 8 = 32 bytes. Without a position the result is 0, which SetFVF treats
// as an invalid format.
uint32_t FvfStride(uint32_t fvf) {
    uint32_t s = 0;
    if (fvf & kFvfXyzRhw) s += 16;
    else if (fvf & kFvfXyz) s += 12;
    else return 0;
    if (fvf & kFvfNormal) s += 12;
    if (fvf & kFvfDiffuse) s += 4;
    if (fvf & kFvfSpecular) s += 4;
    if (fvf & kFvfTex1) s += 8;
    return s;
}

// A fixed map from a declaration's usage and index to a shader input slot from 0 to 15: colours
// take 2 and 3, texture coordinates 4 to 11. -1 means the pair has no slot.
int AttributeLocation(uint8_t usage, uint8_t index) {
    switch (usage) {
        case kUsagePosition: case kUsagePositionT: return index == 0 ? 0 : -1;
        case kUsageNormal: return index == 0 ? 1 : -1;
        case kUsageColor: return index < 2 ? 2 + index : -1;
        case kUsageTexCoord: return index < 8 ? 4 + index : -1;
        case kUsageTangent: return index == 0 ? 12 : -1;
        case kUsageBinormal: return index == 0 ? 13 : -1;
        case kUsageBlendWeight: return index == 0 ? 14 : -1;
        case kUsageBlendIndices: return index == 0 ? 15 : -1;
        case kUsagePSize: return index == 0 ? 11 : -1;  // shares texcoord7's slot, which no declaration uses
        default: return -1;
    }
}

// Zero marks an unknown type, which makes CreateVertexDeclaration refuse the whole declaration.
uint32_t DeclTypeSize(uint8_t type) {
    switch (type) {
        case kDeclFloat1: return 4;
        case kDeclFloat2: return 8;
        case kDeclFloat3: return 12;
        case kDeclFloat4: return 16;
        case kDeclColor: case kDeclUByte4: case kDeclShort2: case kDeclUByte4N: case kDeclShort2N:
        case kDeclUShort2N: case kDeclFloat16x2:
            return 4;
        case kDeclShort4: case kDeclShort4N: case kDeclUShort4N: case kDeclFloat16x4: return 8;
        default: return 0;
    }
}

// ---- resources ----------------------------------------------------------------------------------

Resource::Resource(Device* device, Pool pool) : device_(device), pool_(pool) {}
Resource::~Resource() = default;

// A surface that belongs to a texture has no life of its own: its count goes to the texture, so
// holding a level keeps the whole texture alive.
uint32_t Resource::AddRef() {
    if (owner_) return owner_->AddRef();
    std::lock_guard<std::recursive_mutex> g(device_->mutex_);
    return ++refs_;
}

// Unbinds, untracks and deletes the object with its last reference. A call at zero changes
// nothing, which covers an object already waiting in the queue.
uint32_t Resource::Release() {
    if (owner_) return owner_->Release();
    std::lock_guard<std::recursive_mutex> g(device_->mutex_);
    if (refs_ == 0) return 0;
    if (--refs_ > 0) return refs_;
    // The back-end hook must run on the device thread. Until the queue is emptied the object stays
    // bound and is still counted as live.
    if (std::this_thread::get_id() != device_->deviceThread_) {
        device_->pendingDestroy_.push_back(this);
        return 0;
    }
    device_->ReleaseBound(this);
    device_->Untrack(this);
    device_->OnDestroy(this);
    // The guard refers to the device's mutex, not to a member of this object, so it can still
    // unlock after the delete.
    delete this;
    return 0;
}

// Finishes the releases that other threads queued. On a thread other than the device's it leaves
// the queue untouched.
void Device::DestroyPendingReleases() {
    if (std::this_thread::get_id() != deviceThread_) return;
    std::vector<Resource*> pending;
    {
        std::lock_guard<std::recursive_mutex> g(mutex_);
        if (pendingDestroy_.empty()) return;
        // The list is swapped out so that a Release on another thread can queue more meanwhile;
        // the lock is then taken anew for each object.
        pending.swap(pendingDestroy_);
    }
    for (Resource* r : pending) {
        std::lock_guard<std::recursive_mutex> g(mutex_);
        ReleaseBound(r);
        Untrack(r);
        OnDestroy(r);
        delete r;
    }
}

Surface::Surface(Device* device, const SurfaceDesc& desc, BaseTexture* container, uint32_t face, uint32_t level)
    : Resource(device, desc.pool), desc_(desc), container_(container), face_(face), level_(level) {
    // Sends the reference count to the texture. It is null for a standalone surface, which counts
    // its own references.
    owner_ = container;
}
Surface::~Surface() = default;

// A texture's surface passes the lock to the texture, which owns the memory. A standalone surface
// needs memory of its own and allows one lock at a time.
Result Surface::LockRect(LockedRect& out, const Rect* rect, uint32_t flags) {
    if (container_) return container_->LockFace(face_, level_, out, rect, flags);
    std::lock_guard<std::recursive_mutex> g(device_->mutex_);
    if (memory_.empty() || locked_) return kErrInvalidCall;
    uint32_t x = 0, y = 0;
    if (rect) {
        if (rect->left < 0 || rect->top < 0 || rect->right > static_cast<int32_t>(desc_.width) ||
            rect->bottom > static_cast<int32_t>(desc_.height) || rect->left >= rect->right || rect->top >= rect->bottom)
            return kErrInvalidCall;
        x = rect->left;
        y = rect->top;
    }
    // Runs before the pointer is handed out, so the back-end can act before the contents are read.
    // A discard lock skips it.
    if (!(flags & kLockDiscard)) device_->OnLockSurfaceRead(this);
    locked_ = true;
    out.pitch = static_cast<int32_t>(pitch());
    // The pointer starts at the rectangle's corner: with a pitch of 400 and 4-byte pixels, left 3
    // and top 2 give 2 * 400 + 3 * 4 = 812.
    out.bits = memory_.data() + y * pitch() + x * FormatBytesPerPixel(desc_.format);
    device_->stats_.locks++;
    return kOk;
}

Result Surface::UnlockRect() {
    if (container_) return container_->UnlockFace(face_, level_);
    std::lock_guard<std::recursive_mutex> g(device_->mutex_);
    if (!locked_) return kErrInvalidCall;
    locked_ = false;
    // Tells the back-end that the memory may have changed; the locked rectangle is not passed
    // along.
    device_->OnUnlockSurface(this);
    return kOk;
}

BaseTexture::BaseTexture(Device* device, uint32_t faces, uint32_t width, uint32_t height, uint32_t levels,
                         uint32_t usage, Format format, Pool pool)
    : Resource(device, pool), faces_(faces), width_(width), height_(height), levels_(levels), usage_(usage),
      format_(format) {
    surfaces_.assign(faces * levels, nullptr);
    // Render targets and depth textures get no memory here, which is why LockFace refuses them and
    // LevelMemory returns null. In other textures, face f and level l sit at f * levels + l: with
    // 3 levels, face 2 level 1 is entry 7.
    if (!(usage & (kUsageRenderTarget | kUsageDepthStencil))) {
        memory_.resize(faces * levels);
        for (uint32_t f = 0; f < faces; ++f)
            for (uint32_t l = 0; l < levels; ++l)
                memory_[f * levels + l].assign(
                    static_cast<size_t>(LevelPitch(format, LevelWidth(l))) * LevelRows(format, LevelHeight(l)), 0);
        // Every level starts dirty, so the zeroed contents count as not yet taken by
        // TakeDirtyLevels.
        dirty_ = ~0ull;
    }
}

BaseTexture::~BaseTexture() {
    // The level surfaces are owned here and deleted directly, since they have no count of their
    // own.
    for (Surface* s : surfaces_) delete s;
}

SurfaceDesc BaseTexture::GetLevelDesc(uint32_t level) const {
    SurfaceDesc d{format_, usage_, pool_, 0, LevelWidth(level), LevelHeight(level)};
    return d;
}

// Creates the surface on first request and returns the same one afterwards. Each successful call
// adds a reference to the texture, so each needs its own Release.
Surface* BaseTexture::GetCubeMapSurface(uint32_t face, uint32_t level) {
    if (face >= faces_ || level >= levels_) return nullptr;
    std::lock_guard<std::recursive_mutex> g(device_->mutex_);
    Surface*& s = surfaces_[face * levels_ + level];
    if (!s) {
        s = new Surface(device_, GetLevelDesc(level), this, face, level);
        // The new object's own count is cleared because owner_ takes all counting over to the
        // texture.
        s->refs_ = 0;
    }
    AddRef();
    return s;
}

// Null means either an index out of range or a texture that keeps no memory.
uint8_t* BaseTexture::LevelMemory(uint32_t face, uint32_t level) {
    if (memory_.empty() || face >= faces_ || level >= levels_) return nullptr;
    return memory_[face * levels_ + level].data();
}

Result BaseTexture::LockFace(uint32_t face, uint32_t level, LockedRect& out, const Rect* rect, uint32_t flags) {
    std::lock_guard<std::recursive_mutex> g(device_->mutex_);
    if (face >= faces_ || level >= levels_ || memory_.empty()) return kErrInvalidCall;
    // One bit per level in each face's mask: a level can be locked once at a time, while other
    // levels and faces stay available.
    if (lockedMask_[face] & (1u << level)) return kErrInvalidCall;
    uint32_t x = 0, y = 0;
    if (rect) {
        if (rect->left < 0 || rect->top < 0 || rect->right > static_cast<int32_t>(LevelWidth(level)) ||
            rect->bottom > static_cast<int32_t>(LevelHeight(level)) || rect->left >= rect->right ||
            rect->top >= rect->bottom)
            return kErrInvalidCall;
        x = rect->left;
        y = rect->top;
        // Turns texels into blocks. In a DXT1 level 64 wide, texel (8, 4) is block (2, 1), at 1 *
        // 128 + 2 * 8 = 144 bytes.
        if (IsBlockFormat(format_)) {
            x /= 4;
            y /= 4;
        }
    }
    uint32_t pitch = LevelPitch(format_, LevelWidth(level));
    uint32_t unit = IsBlockFormat(format_) ? (format_ == kFmtDXT1 ? 8 : 16) : FormatBytesPerPixel(format_);
    lockedMask_[face] |= 1u << level;
    out.pitch = static_cast<int32_t>(pitch);
    out.bits = memory_[face * levels_ + level].data() + static_cast<size_t>(y) * pitch + x * unit;
    device_->stats_.locks++;
    return kOk;
}

Result BaseTexture::UnlockFace(uint32_t face, uint32_t level) {
    std::lock_guard<std::recursive_mutex> g(device_->mutex_);
    if (face >= faces_ || level >= levels_ || !(lockedMask_[face] & (1u << level))) return kErrInvalidCall;
    lockedMask_[face] &= ~(1u << level);
    // The whole level is marked, whatever rectangle was locked, because the rectangle is not
    // remembered.
    dirty_.fetch_or(DirtyBits(face, level));
    return kOk;
}

// Ignores the rectangle and marks every level of every face. A texture without memory has nothing
// to mark and still succeeds.
Result BaseTexture::AddDirtyRect(const Rect*) {
    std::lock_guard<std::recursive_mutex> g(device_->mutex_);
    if (!memory_.empty()) dirty_ = ~0ull;
    return kOk;
}

// Reads and clears in one atomic step, so a level marked at the same moment is either returned now
// or kept for the next call.
uint64_t BaseTexture::TakeDirtyLevels() { return dirty_.exchange(0, std::memory_order_acq_rel); }

Buffer::Buffer(Device* device, uint32_t size, uint32_t usage, Pool pool, bool isIndex, Format indexFormat)
    : Resource(device, pool), size_(size), usage_(usage), isIndex_(isIndex), indexFormat_(indexFormat),
      memory_(size, 0) {
    // A new buffer is dirty from end to end, so its zeroed contents count as changed.
    dirtyBegin = 0;
    dirtyEnd = size;
}
Buffer::~Buffer() = default;

// A size of 0 means from the offset to the end. One lock may be open at a time, and its range is
// remembered for Unlock.
Result Buffer::Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags) {
    std::lock_guard<std::recursive_mutex> g(device_->mutex_);
    if (!out || locked_) return kErrInvalidCall;
    // Comparing with size_ - offset avoids the overflow that offset + size could have.
    if (offset > size_ || (size != 0 && size > size_ - offset)) return kErrInvalidCall;
    uint32_t end = size == 0 ? size_ : offset + size;
    // Earlier changes are dropped along with the old contents. dirtyEnd at 0 stands for an empty
    // range, so only what later unlocks report is dirty.
    if (flags & kLockDiscard) {
        discardPending = true;
        dirtyBegin = 0;
        dirtyEnd = 0;
    }
    locked_ = true;
    lockBegin_ = offset;
    lockEnd_ = end;
    lockCount++;
    device_->stats_.locks++;
    *out = memory_.data() + offset;
    return kOk;
}

// Without a report of what was written, the whole locked range counts as changed.
Result Buffer::Unlock() {
    std::lock_guard<std::recursive_mutex> g(device_->mutex_);
    return UnlockRange(lockBegin_, lockEnd_);
}

Result Buffer::Unlock(uint32_t writtenOffset, uint32_t writtenSize) {
    std::lock_guard<std::recursive_mutex> g(device_->mutex_);
    // What lies outside the locked range was not written through this lock.
    const uint64_t end = static_cast<uint64_t>(writtenOffset) + writtenSize;
    // With 100 to 200 locked, a report of 180 plus 50 bytes is cut to 180 to 200. A report of 10
    // plus 20 bytes becomes the empty range 100 to 100 and marks nothing.
    const uint32_t b = std::clamp(writtenOffset, lockBegin_, lockEnd_);
    const uint32_t e = static_cast<uint32_t>(std::clamp<uint64_t>(end, b, lockEnd_));
    return UnlockRange(b, e);
}

// The caller holds the mutex. The dirty area is one range, so 0 to 16 joined with 100 to 120
// becomes 0 to 120, gap included.
Result Buffer::UnlockRange(uint32_t begin, uint32_t end) {
    if (!locked_) return kErrInvalidCall;
    locked_ = false;
    // An empty report still ends the lock but must not touch the dirty range.
    if (end <= begin) return kOk;
    if (dirtyEnd == 0) {
        dirtyBegin = begin;
        dirtyEnd = end;
    } else {
        if (begin < dirtyBegin) dirtyBegin = begin;
        if (end > dirtyEnd) dirtyEnd = end;
    }
    return kOk;
}

// Copies up to the entry with stream 0xFF. CreateVertexDeclaration has already made sure that one
// comes within the first 64.
VertexDeclaration::VertexDeclaration(Device* device, const VertexElement* elements) : Resource(device, kPoolManaged) {
    for (int i = 0; i < 64 && elements[i].stream != 0xFF; ++i) elements_.push_back(elements[i]);
}

// A null source becomes an empty string, which CompileShaders later refuses.
Shader::Shader(Device* device, bool isPixel, const char* source, uint32_t id)
    : Resource(device, kPoolManaged), isPixel_(isPixel), source_(source ? source : ""), id_(id) {}

// ---- device -------------------------------------------------------------------------------------

Device::Device(const PresentParams& params, uint32_t flags) : params_(params), flags_(flags) {}

Device::~Device() {
    ReleaseSwapChainSurfaces();
}

uint32_t Device::Release() {
    if (--deviceRefs_ > 0) return deviceRefs_;
    // Queued resources still use this device and its mutex, so they must go before it does.
    DestroyPendingReleases();
    delete this;
    return 0;
}

void Device::SetCommonCaps() {
    caps_.caps2 = kCaps2DynamicTextures;
    caps_.maxSimultaneousTextures = 8;
    caps_.numSimultaneousRTs = 4;
    caps_.maxStreams = kMaxStreams;
    caps_.maxVertexShaderConst = kVertexConstCount;
    caps_.maxPrimitiveCount = 0xFFFFF;
    caps_.maxVertexIndex = 0xFFFFFF;
}

// The flag is kept in the resource so that Untrack lowers the same counters. Reset refuses to run
// while liveDefault_ is above zero.
void Device::Track(Resource* r, bool isDefault) {
    r->countsAsDefault_ = isDefault;
    liveObjects_++;
    if (isDefault) liveDefault_++;
}

void Device::Untrack(Resource* r) {
    liveObjects_--;
    if (r->countsAsDefault_) liveDefault_--;
}

// Clears every binding that points at the object. For a texture this includes targets that are one
// of its level surfaces, found through container_. Without it the device would keep pointers to
// deleted memory.
void Device::ReleaseBound(Resource* r) {
    for (auto& t : textures_)
        if (t == r) t = nullptr;
    for (auto& s : streams_)
        if (s.buffer == r) s.buffer = nullptr;
    if (indices_ == r) indices_ = nullptr;
    if (decl_ == r) decl_ = nullptr;
    if (vs_ == r) vs_ = nullptr;
    if (ps_ == r) ps_ = nullptr;
    bool isTargetOwner = false;
    for (auto& rt : renderTargets_)
        if (rt && (rt == r || rt->container_ == r)) {
            rt = nullptr;
            isTargetOwner = true;
        }
    if (depthStencil_ && (depthStencil_ == r || depthStencil_->container_ == r)) {
        depthStencil_ = nullptr;
        isTargetOwner = true;
    }
    // Only a lost target or depth surface raises the flag; the other bindings are simply null from
    // here on.
    if (isTargetOwner) targetsDirty_ = true;
}

// Puts every state back to its start value. Reset calls it after the swap chain surfaces exist,
// since the viewport, scissor, target 0 and depth surface are taken from them.
void Device::InitDefaultState() {
    std::memset(renderStates_, 0, sizeof(renderStates_));
    uint32_t* rs = renderStates_;
    // Depth testing starts on only when the device brings its own depth surface.
    rs[kRsZEnable] = params_.enableAutoDepthStencil ? 1 : 0;
    rs[kRsFillMode] = kFillSolid;
    rs[kRsZWriteEnable] = 1;
    rs[kRsSrcBlend] = kBlendOne;
    rs[kRsDestBlend] = kBlendZero;
    rs[kRsCullMode] = kCullCCW;
    rs[kRsZFunc] = kCmpLessEqual;
    rs[kRsAlphaFunc] = kCmpAlways;
    rs[kRsFogEnd] = FloatBits(1.0f);
    rs[kRsFogDensity] = FloatBits(1.0f);
    rs[kRsStencilFail] = rs[kRsStencilZFail] = rs[kRsStencilPass] = kStencilKeep;
    rs[kRsCcwStencilFail] = rs[kRsCcwStencilZFail] = rs[kRsCcwStencilPass] = kStencilKeep;
    rs[kRsStencilFunc] = rs[kRsCcwStencilFunc] = kCmpAlways;
    rs[kRsStencilMask] = rs[kRsStencilWriteMask] = 0xFFFFFFFFu;
    rs[kRsTextureFactor] = 0xFFFFFFFFu;
    rs[kRsLighting] = 1;
    rs[kRsColorVertex] = 1;
    rs[kRsPointSize] = FloatBits(1.0f);
    rs[kRsPointSizeMin] = FloatBits(1.0f);
    rs[kRsPointSizeMax] = FloatBits(64.0f);
    rs[kRsMultisampleAntialias] = 1;
    rs[kRsColorWriteEnable] = rs[kRsColorWriteEnable1] = rs[kRsColorWriteEnable2] = rs[kRsColorWriteEnable3] = 0xF;
    rs[kRsBlendOp] = rs[kRsBlendOpAlpha] = kBlendOpAdd;
    rs[kRsBlendFactor] = 0xFFFFFFFFu;
    rs[kRsSrcBlendAlpha] = kBlendOne;
    rs[kRsDestBlendAlpha] = kBlendZero;
    for (auto& s : samplerStates_) {
        std::memset(s, 0, sizeof(s));
        s[kSampAddressU] = s[kSampAddressV] = s[kSampAddressW] = kAddressWrap;
        s[kSampMagFilter] = s[kSampMinFilter] = kFilterPoint;
        s[kSampMipFilter] = kFilterNone;
        s[kSampMaxAnisotropy] = 1;
    }
    for (uint32_t i = 0; i < kTextureStageCount; ++i) {
        uint32_t* t = stageStates_[i];
        std::memset(t, 0, sizeof(stageStates_[i]));
        // Only stage 0 starts active; the later stages are disabled until the caller sets them up.
        t[kTssColorOp] = i == 0 ? kTopModulate : kTopDisable;
        t[kTssColorArg1] = kTaTexture;
        t[kTssColorArg2] = kTaCurrent;
        t[kTssAlphaOp] = i == 0 ? kTopSelectArg1 : kTopDisable;
        t[kTssAlphaArg1] = kTaTexture;
        t[kTssAlphaArg2] = kTaCurrent;
        t[kTssTexCoordIndex] = i;
    }
    for (auto& m : transforms_) {
        std::memset(m, 0, sizeof(m));
        m[0] = m[5] = m[10] = m[15] = 1.0f;
    }
    for (auto& t : textures_) t = nullptr;
    for (auto& s : streams_) s = {nullptr, 0, 0, 1};
    indices_ = nullptr;
    decl_ = nullptr;
    fvf_ = 0;
    vs_ = ps_ = nullptr;
    std::memset(vsConstF_, 0, sizeof(vsConstF_));
    std::memset(psConstF_, 0, sizeof(psConstF_));
    std::memset(vsConstB_, 0, sizeof(vsConstB_));
    std::memset(psConstB_, 0, sizeof(psConstB_));
    viewport_ = {0, 0, params_.backBufferWidth, params_.backBufferHeight, 0.0f, 1.0f};
    scissor_ = {0, 0, static_cast<int32_t>(params_.backBufferWidth), static_cast<int32_t>(params_.backBufferHeight)};
    for (auto& rt : renderTargets_) rt = nullptr;
    renderTargets_[0] = backBuffer_;
    depthStencil_ = autoDepth_;
    // The values above were written without going through the setters, so everything has to be
    // marked as changed here.
    renderStateDirty_ = stageDirty_ = vsConstDirty_ = psConstDirty_ = boolDirty_ = true;
    targetsDirty_ = viewportDirty_ = scissorDirty_ = transformDirty_ = true;
    samplerDirty_ = 0xFFFFFFFFu;
}

// Makes the back buffer and, if asked for, the depth surface. When a later step fails, the
// surfaces made so far stay in their members, where ReleaseSwapChainSurfaces finds them.
bool Device::CreateSwapChainSurfaces() {
    Format fmt = params_.backBufferFormat == kFmtUnknown ? kFmtX8R8G8B8 : params_.backBufferFormat;
    // Written back so that an unknown format is replaced by the real one, which Reset also returns
    // to its caller.
    params_.backBufferFormat = fmt;
    if (params_.backBufferWidth == 0 || params_.backBufferHeight == 0 || params_.backBufferWidth > 16384 ||
        params_.backBufferHeight > 16384)
        return false;
    SurfaceDesc d{fmt, kUsageRenderTarget, kPoolDefault, 0, params_.backBufferWidth, params_.backBufferHeight};
    backBuffer_ = new Surface(this, d, nullptr, 0, 0);
    // Tracked as not default although the pool is kPoolDefault: the device frees these itself in
    // Reset, and they must not block it.
    Track(backBuffer_, false);
    if (!OnCreateSurface(backBuffer_)) return false;
    if (params_.enableAutoDepthStencil) {
        SurfaceDesc dd{params_.autoDepthStencilFormat, kUsageDepthStencil, kPoolDefault, 0, params_.backBufferWidth,
                       params_.backBufferHeight};
        autoDepth_ = new Surface(this, dd, nullptr, 0, 0);
        Track(autoDepth_, false);
        if (!OnCreateSurface(autoDepth_)) return false;
    }
    return true;
}

// Deletes the surfaces whatever their count, so outside references must be gone first. Reset
// checks this before it calls here.
void Device::ReleaseSwapChainSurfaces() {
    for (Surface** s : {&backBuffer_, &autoDepth_}) {
        if (!*s) continue;
        Surface* surf = *s;
        *s = nullptr;
        ReleaseBound(surf);
        Untrack(surf);
        OnDestroy(surf);
        delete surf;
    }
}

// A lost device is reported as lost once and as not reset from then on: state 1 turns into 2, and
// only a successful Reset brings back 0.
Result Device::TestCooperativeLevel() {
    if (lostState_ == 1) {
        lostState_ = 2;
        return kErrDeviceLost;
    }
    if (lostState_ == 2) return kErrDeviceNotReset;
    return kOk;
}

Result Device::Reset(PresentParams& params) {
    // Must come first: default-pool objects released on other threads still count in liveDefault_
    // until the queue is emptied.
    DestroyPendingReleases();
    std::lock_guard<std::recursive_mutex> g(mutex_);
    stats_.resets++;
    if (failReset_) return kErrDeviceLost;
    // Like the design's device: every default-pool object and every reference to the back buffer
    // must be gone before a reset.
    if (liveDefault_ > 0) return kErrInvalidCall;
    // One reference is the device's own; more means that a caller still holds the surface, for
    // example from GetBackBuffer.
    if (backBuffer_ && backBuffer_->refs_ > 1) return kErrInvalidCall;
    if (autoDepth_ && autoDepth_->refs_ > 1) return kErrInvalidCall;
    inScene_ = false;
    // From here on the old surfaces are gone, even if a later step fails.
    ReleaseSwapChainSurfaces();
    params_ = params;
    if (!CreateSwapChainSurfaces()) return kErrInvalidCall;
    // Returns the settings in use, with an unknown back buffer format filled in.
    params = params_;
    InitDefaultState();
    Result r = OnReset();
    if (r != kOk) return r;
    // Cleared only after OnReset succeeds, so a failed reset leaves a lost device lost.
    lostState_ = 0;
    return kOk;
}

// Opens a scene and uses the moment to destroy what other threads released. Scenes do not nest: a
// second call before EndScene fails.
Result Device::BeginScene() {
    DestroyPendingReleases();
    if (inScene_) return kErrInvalidCall;
    inScene_ = true;
    stats_.beginScenes++;
    return kOk;
}

Result Device::EndScene() {
    if (!inScene_) return kErrInvalidCall;
    inScene_ = false;
    stats_.endScenes++;
    return kOk;
}

// The rectangles, window and region are ignored. A lost device fails before the present is counted
// or handed on.
Result Device::Present(const Rect*, const Rect*, void*, const void*) {
    DestroyPendingReleases();
    if (lostState_ != 0) return kErrDeviceLost;
    stats_.presents++;
    return OnPresent();
}

Result Device::Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z, uint32_t stencil) {
    // A count without rectangles, or rectangles without a count, is refused. Zero with null is the
    // form that names no rectangles.
    if ((count > 0) != (rects != nullptr)) return kErrInvalidCall;
    // Each requested part needs its surface. One missing surface refuses the whole call, so
    // nothing is cleared in part.
    if ((flags & (kClearZBuffer | kClearStencil)) && !depthStencil_) return kErrInvalidCall;
    if ((flags & kClearTarget) && !renderTargets_[0]) return kErrInvalidCall;
    stats_.clears++;
    OnClear(count, rects, flags, color, z, stencil);
    return kOk;
}

Result Device::EvictManagedResources() {
    stats_.evictions++;
    OnEvict();
    return kOk;
}

Result Device::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format, Pool pool,
                             Texture** out) {
    if (!out) return kErrInvalidCall;
    *out = nullptr;
    if (width == 0 || height == 0 || width > caps_.maxTextureWidth || height > caps_.maxTextureHeight)
        return kErrInvalidCall;
    if (FormatBytesPerPixel(format) == 0 && !IsBlockFormat(format)) return kErrInvalidCall;
    // Target and depth textures have no memory copy here, so they are limited to the default pool.
    if ((usage & (kUsageRenderTarget | kUsageDepthStencil)) && pool != kPoolDefault) return kErrInvalidCall;
    uint32_t full = 1;
    // Counts halvings until both sides are down to 1: 256 by 64 needs 9 levels. A request for zero
    // levels or too many gets the full chain.
    for (uint32_t w = width, h = height; w > 1 || h > 1; w >>= 1, h >>= 1) full++;
    if (levels == 0 || levels > full) levels = levels == 0 ? full : full;
    if (levels > 16) return kErrInvalidCall;
    std::lock_guard<std::recursive_mutex> g(mutex_);
    auto* t = new BaseTexture(this, 1, width, height, levels, usage, format, pool);
    Track(t, pool == kPoolDefault);
    *out = t;
    return kOk;
}

// Builds a texture of six square faces, so the edge is checked against the width limit alone.
Result Device::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
                                 CubeTexture** out) {
    if (!out) return kErrInvalidCall;
    *out = nullptr;
    if (edge == 0 || edge > caps_.maxTextureWidth) return kErrInvalidCall;
    if (FormatBytesPerPixel(format) == 0 && !IsBlockFormat(format)) return kErrInvalidCall;
    if ((usage & kUsageRenderTarget) && pool != kPoolDefault) return kErrInvalidCall;
    uint32_t full = 1;
    for (uint32_t w = edge; w > 1; w >>= 1) full++;
    if (levels == 0 || levels > full) levels = full;
    // A device without mipmapped cube maps gets one level, whatever was asked for; the call still
    // succeeds.
    if (!(caps_.textureCaps & kTexCapsMipCubeMap)) levels = 1;
    std::lock_guard<std::recursive_mutex> g(mutex_);
    auto* t = new BaseTexture(this, 6, edge, edge, levels, usage, format, pool);
    Track(t, pool == kPoolDefault);
    *out = t;
    return kOk;
}

Result Device::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t, Pool pool, VertexBuffer** out) {
    if (!out) return kErrInvalidCall;
    *out = nullptr;
    // Lengths run from 1 byte to 256 MiB. The buffer is zeroed memory of that size, with no
    // back-end call at creation.
    if (length == 0 || length > (256u << 20)) return kErrInvalidCall;
    std::lock_guard<std::recursive_mutex> g(mutex_);
    auto* b = new Buffer(this, length, usage, pool, false, kFmtUnknown);
    Track(b, pool == kPoolDefault);
    *out = b;
    return kOk;
}

Result Device::CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool, IndexBuffer** out) {
    if (!out) return kErrInvalidCall;
    *out = nullptr;
    // The format fixes the index size that DrawIndexedPrimitive uses for its range check, so only
    // 16 and 32 bits are accepted.
    if (length == 0 || length > (256u << 20) || (format != kFmtIndex16 && format != kFmtIndex32))
        return kErrInvalidCall;
    std::lock_guard<std::recursive_mutex> g(mutex_);
    auto* b = new Buffer(this, length, usage, pool, true, format);
    Track(b, pool == kPoolDefault);
    *out = b;
    return kOk;
}

Result Device::CreateRenderTarget(uint32_t width, uint32_t height, Format format, uint32_t multiSample, uint32_t,
                                  bool lockable, Surface** out) {
    if (!out) return kErrInvalidCall;
    *out = nullptr;
    if (width == 0 || height == 0 || width > caps_.maxTextureWidth || height > caps_.maxTextureHeight ||
        FormatBytesPerPixel(format) == 0 || IsDepthFormat(format) || multiSample > 16)
        return kErrInvalidCall;
    std::lock_guard<std::recursive_mutex> g(mutex_);
    SurfaceDesc d{format, kUsageRenderTarget, kPoolDefault, multiSample, width, height};
    auto* s = new Surface(this, d, nullptr, 0, 0);
    // Only a lockable target without multisampling gets memory. LockRect on the others fails
    // because theirs is empty.
    if (lockable && multiSample == 0) s->memory_.assign(static_cast<size_t>(s->pitch()) * height, 0);
    // Tracked before the back-end call, so that the Release after a failure lowers counters that
    // were raised.
    Track(s, true);
    if (!OnCreateSurface(s)) {
        s->Release();
        return kErrOutOfVideoMemory;
    }
    *out = s;
    return kOk;
}

// Takes depth formats only. The surface gets no memory, so LockRect on it fails, and the lockable
// argument has no effect.
Result Device::CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, uint32_t multiSample,
                                         uint32_t, bool, Surface** out) {
    if (!out) return kErrInvalidCall;
    *out = nullptr;
    if (width == 0 || height == 0 || width > caps_.maxTextureWidth || height > caps_.maxTextureHeight ||
        !IsDepthFormat(format) || multiSample > 16)
        return kErrInvalidCall;
    std::lock_guard<std::recursive_mutex> g(mutex_);
    SurfaceDesc d{format, kUsageDepthStencil, kPoolDefault, multiSample, width, height};
    auto* s = new Surface(this, d, nullptr, 0, 0);
    Track(s, true);
    if (!OnCreateSurface(s)) {
        s->Release();
        return kErrOutOfVideoMemory;
    }
    *out = s;
    return kOk;
}

// Makes a surface that lives in plain memory and can always be locked. Its usage is 0, so it
// cannot be set as a render target or depth surface.
Result Device::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, Pool pool, Surface** out) {
    if (!out) return kErrInvalidCall;
    *out = nullptr;
    if (width == 0 || height == 0 || width > 16384 || height > 16384 || FormatBytesPerPixel(format) == 0 ||
        IsDepthFormat(format) || pool == kPoolManaged)
        return kErrInvalidCall;
    std::lock_guard<std::recursive_mutex> g(mutex_);
    SurfaceDesc d{format, 0, pool, 0, width, height};
    auto* s = new Surface(this, d, nullptr, 0, 0);
    s->memory_.assign(static_cast<size_t>(s->pitch()) * height, 0);
    Track(s, pool == kPoolDefault);
    *out = s;
    return kOk;
}

Result Device::CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** out) {
    if (!out || !elements) return kErrInvalidCall;
    *out = nullptr;
    for (int i = 0;; ++i) {
        // The terminator must be among the first 64 entries, which leaves room for 63 elements.
        // This also bounds the read when the list has no end mark.
        if (i >= 64) return kErrInvalidCall;
        if (elements[i].stream == 0xFF) break;
        if (elements[i].stream >= kMaxStreams || DeclTypeSize(elements[i].type) == 0) return kErrInvalidCall;
    }
    std::lock_guard<std::recursive_mutex> g(mutex_);
    auto* d = new VertexDeclaration(this, elements);
    Track(d, false);
    *out = d;
    return kOk;
}

// Stores the source text without compiling it. The out pointer is written only on success.
Result Device::CreateVertexShader(const char* glsl, VertexShader** out) {
    if (!out || !glsl) return kErrInvalidCall;
    std::lock_guard<std::recursive_mutex> g(mutex_);
    // Vertex and pixel shaders draw from the same counter, so an id is not shared between the two
    // kinds.
    auto* s = new Shader(this, false, glsl, nextShaderId_++);
    Track(s, false);
    *out = s;
    return kOk;
}

Result Device::CreatePixelShader(const char* glsl, PixelShader** out) {
    if (!out || !glsl) return kErrInvalidCall;
    std::lock_guard<std::recursive_mutex> g(mutex_);
    auto* s = new Shader(this, true, glsl, nextShaderId_++);
    Track(s, false);
    *out = s;
    return kOk;
}

// Checks that at least one shader is given, that each is of the right kind and that its source is
// not empty. The text itself is not examined.
Result Device::CompileShaders(Shader* vs, Shader* ps) {
    if (!vs && !ps) return kErrInvalidCall;
    if (vs && (vs->isPixel() || vs->source().empty())) return kErrInvalidCall;
    if (ps && (!ps->isPixel() || ps->source().empty())) return kErrInvalidCall;
    return kOk;
}

Result Device::GetBackBuffer(uint32_t, uint32_t index, Surface** out) {
    if (!out || index != 0 || !backBuffer_) return kErrInvalidCall;
    // The caller must release this reference before Reset, which refuses while one is outstanding.
    backBuffer_->AddRef();
    *out = backBuffer_;
    return kOk;
}

Result Device::GetRenderTarget(uint32_t index, Surface** out) {
    if (!out || index >= 4) return kErrInvalidCall;
    *out = renderTargets_[index];
    // An empty slot leaves null in out and returns an error, so there is no reference to release.
    if (!*out) return kErrNotAvailable;
    (*out)->AddRef();
    return kOk;
}

Result Device::SetRenderTarget(uint32_t index, Surface* surface) {
    // stateSets counts every call, refused ones too; stateChanges counts only those that store
    // something. The gap between them shows redundant calls. The other setters work the same way.
    stats_.stateSets++;
    // Target 0 can be replaced but not removed; the other three accept null.
    if (index >= 4 || (index == 0 && !surface)) return kErrInvalidCall;
    if (surface && !(surface->desc_.usage & kUsageRenderTarget)) return kErrInvalidCall;
    // Setting the same target again leaves a viewport chosen by the caller in place, since the
    // reset below is skipped.
    if (renderTargets_[index] == surface) return kOk;
    renderTargets_[index] = surface;
    targetsDirty_ = true;
    stats_.stateChanges++;
    if (index == 0) {
        // Like the design's device: a new target 0 resets the viewport to its whole size.
        viewport_ = {0, 0, surface->desc_.width, surface->desc_.height, 0.0f, 1.0f};
        viewportDirty_ = true;
    }
    return kOk;
}

Result Device::GetDepthStencilSurface(Surface** out) {
    if (!out) return kErrInvalidCall;
    *out = depthStencil_;
    if (!*out) return kErrNotAvailable;
    (*out)->AddRef();
    return kOk;
}

// Null is allowed and unbinds the depth surface; after that Clear refuses depth and stencil. The
// viewport is not changed, unlike with target 0.
Result Device::SetDepthStencilSurface(Surface* surface) {
    stats_.stateSets++;
    if (surface && !(surface->desc_.usage & kUsageDepthStencil)) return kErrInvalidCall;
    if (depthStencil_ == surface) return kOk;
    depthStencil_ = surface;
    targetsDirty_ = true;
    stats_.stateChanges++;
    return kOk;
}

Result Device::SetViewport(const Viewport& vp) {
    stats_.stateSets++;
    // Compares raw bytes, so 0.0 and -0.0 count as different. That costs a needless change and
    // never misses a real one.
    if (std::memcmp(&vp, &viewport_, sizeof(vp)) == 0) return kOk;
    viewport_ = vp;
    viewportDirty_ = true;
    stats_.stateChanges++;
    return kOk;
}

Result Device::SetScissorRect(const Rect& rect) {
    stats_.stateSets++;
    if (std::memcmp(&rect, &scissor_, sizeof(rect)) == 0) return kOk;
    scissor_ = rect;
    scissorDirty_ = true;
    stats_.stateChanges++;
    return kOk;
}

namespace {
// The design numbers vertex samplers from 257; they take slots 16..19 here.
int SamplerSlot(uint32_t sampler) {
    // Pixel samplers keep their number. 257 becomes slot 16 and 258 becomes 17; a number outside
    // both groups gives -1, which callers treat as invalid.
    if (sampler < kPixelSamplerCount) return static_cast<int>(sampler);
    if (sampler >= kVertexSampler0 && sampler < kVertexSampler0 + 4) return static_cast<int>(16 + sampler - kVertexSampler0);
    return -1;
}
}  // namespace

Result Device::SetSamplerState(uint32_t sampler, SamplerState type, uint32_t value) {
    stats_.stateSets++;
    int slot = SamplerSlot(sampler);
    if (slot < 0 || type >= kSamplerStateCount) return kErrInvalidCall;
    if (samplerStates_[slot][type] == value) return kOk;
    samplerStates_[slot][type] = value;
    // One bit per slot, so a change to one sampler does not mark the others.
    samplerDirty_ |= 1u << slot;
    stats_.stateChanges++;
    return kOk;
}

uint32_t Device::GetSamplerState(uint32_t sampler, SamplerState type) const {
    int slot = SamplerSlot(sampler);
    if (slot < 0 || type >= kSamplerStateCount) return 0;
    return samplerStates_[slot][type];
}

Result Device::SetTextureStageState(uint32_t stage, TextureStageState type, uint32_t value) {
    stats_.stateSets++;
    if (stage >= kTextureStageCount || type >= kTextureStageStateCount) return kErrInvalidCall;
    if (stageStates_[stage][type] == value) return kOk;
    stageStates_[stage][type] = value;
    // One flag serves all stages; which stage changed is not recorded.
    stageDirty_ = true;
    stats_.stateChanges++;
    return kOk;
}

uint32_t Device::GetTextureStageState(uint32_t stage, TextureStageState type) const {
    if (stage >= kTextureStageCount || type >= kTextureStageStateCount) return 0;
    return stageStates_[stage][type];
}

Result Device::SetTexture(uint32_t sampler, BaseTexture* texture) {
    stats_.stateSets++;
    int slot = SamplerSlot(sampler);
    if (slot < 0) return kErrInvalidCall;
    if (textures_[slot] == texture) return kOk;
    // Back-ends compare the bound texture of each slot when they draw; the sampler states stay clean.
    textures_[slot] = texture;
    stats_.stateChanges++;
    return kOk;
}

BaseTexture* Device::GetTexture(uint32_t sampler) const {
    int slot = SamplerSlot(sampler);
    return slot < 0 ? nullptr : textures_[slot];
}

// View, projection and world take slots 0, 1 and 2, and other types are refused. The old matrix is
// not compared, so each valid call marks a change.
Result Device::SetTransform(TransformType type, const float matrix[16]) {
    stats_.stateSets++;
    int i = type == kTransformView ? 0 : type == kTransformProjection ? 1 : type == kTransformWorld ? 2 : -1;
    if (i < 0 || !matrix) return kErrInvalidCall;
    std::memcpy(transforms_[i], matrix, sizeof(transforms_[i]));
    transformDirty_ = true;
    stats_.stateChanges++;
    return kOk;
}

// A type that is neither view nor projection gets the world matrix, without an error.
const float* Device::transform(TransformType t) const {
    return transforms_[t == kTransformView ? 0 : t == kTransformProjection ? 1 : 2];
}

// The vertex layout comes from either the flags or a declaration, so setting one clears the other.
// StreamsCover relies on this when it reads fvf_ to see which is in force.
Result Device::SetFVF(uint32_t fvf) {
    stats_.stateSets++;
    if (fvf != 0 && FvfStride(fvf) == 0) return kErrInvalidCall;
    // Setting 0 while a declaration is bound finds fvf_ already 0 and must still go on, to drop
    // the declaration.
    if (fvf_ == fvf && !decl_) return kOk;
    fvf_ = fvf;
    decl_ = nullptr;
    stats_.stateChanges++;
    return kOk;
}

Result Device::SetVertexDeclaration(VertexDeclaration* decl) {
    stats_.stateSets++;
    // The same rule from the other side: a null declaration while flags are in force has to clear
    // them.
    if (decl_ == decl && fvf_ == 0) return kOk;
    decl_ = decl;
    fvf_ = 0;
    stats_.stateChanges++;
    return kOk;
}

// Null unbinds the stream. The stream's frequency setting stays as it was, since
// SetStreamSourceFreq alone changes it here.
Result Device::SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) {
    stats_.stateSets++;
    if (stream >= kMaxStreams || (buffer && buffer->isIndex())) return kErrInvalidCall;
    StreamSource& s = streams_[stream];
    if (s.buffer == buffer && s.offset == offset && s.stride == stride) return kOk;
    s.buffer = buffer;
    s.offset = offset;
    s.stride = stride;
    stats_.stateChanges++;
    return kOk;
}

// Keeps the raw value, flags and count together. InstanceCount and StreamsCover take it apart when
// something is drawn.
Result Device::SetStreamSourceFreq(uint32_t stream, uint32_t setting) {
    stats_.stateSets++;
    if (stream >= kMaxStreams) return kErrInvalidCall;
    if (streams_[stream].frequency == setting) return kOk;
    streams_[stream].frequency = setting;
    stats_.stateChanges++;
    return kOk;
}

Result Device::SetIndices(IndexBuffer* buffer) {
    stats_.stateSets++;
    if (buffer && !buffer->isIndex()) return kErrInvalidCall;
    if (indices_ == buffer) return kOk;
    indices_ = buffer;
    stats_.stateChanges++;
    return kOk;
}

// Null unbinds the shader, and a pixel shader is refused.
Result Device::SetVertexShader(VertexShader* shader) {
    stats_.stateSets++;
    if (shader && shader->isPixel()) return kErrInvalidCall;
    if (vs_ == shader) return kOk;
    vs_ = shader;
    stats_.stateChanges++;
    return kOk;
}

Result Device::SetPixelShader(PixelShader* shader) {
    stats_.stateSets++;
    if (shader && !shader->isPixel()) return kErrInvalidCall;
    if (ps_ == shader) return kOk;
    ps_ = shader;
    stats_.stateChanges++;
    return kOk;
}

namespace {
// One register file write: refused past its end, and no change marked when the values are the same.
Result WriteRegisters(float (*file)[4], uint32_t size, uint32_t start, const float* data, uint32_t count, bool& dirty,
                      Counters& stats) {
    stats.stateSets++;
    // Testing count against size - start cannot overflow: in a file of 256, start 250 takes 6
    // registers and refuses 7.
    if (!data || start > size || count > size - start) return kErrInvalidCall;
    // A register is four floats, 16 bytes. A count of 0 compares equal and ends here as a success
    // without a change.
    if (std::memcmp(file[start], data, count * 16) == 0) return kOk;
    std::memcpy(file[start], data, count * 16);
    dirty = true;
    stats.stateChanges++;
    return kOk;
}

// Values are stored as 0 or 1, whatever non-zero number the caller passes. Unlike the float
// registers, they are not compared, so each valid call marks a change.
Result WriteBools(int32_t* file, uint32_t start, const int32_t* data, uint32_t count, bool& dirty, Counters& stats) {
    stats.stateSets++;
    if (!data || start > Device::kBoolConstCount || count > Device::kBoolConstCount - start) return kErrInvalidCall;
    for (uint32_t i = 0; i < count; ++i) file[start + i] = data[i] != 0;
    dirty = true;
    stats.stateChanges++;
    return kOk;
}
}  // namespace

Result Device::SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count) {
    return WriteRegisters(vsConstF_, kVertexConstCount, start, data, count, vsConstDirty_, stats_);
}

Result Device::SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count) {
    return WriteRegisters(psConstF_, kPixelConstCount, start, data, count, psConstDirty_, stats_);
}

// Vertex and pixel booleans share one dirty flag, so a write to either marks both.
Result Device::SetVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) {
    return WriteBools(vsConstB_, start, data, count, boolDirty_, stats_);
}

Result Device::SetPixelShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) {
    return WriteBools(psConstB_, start, data, count, boolDirty_, stats_);
}

// Ten triangles need 30 vertices as a list and 12 as a strip or fan. An unknown type gives 0,
// which the draw calls refuse.
uint32_t Device::PrimitiveVertexCount(PrimitiveType type, uint32_t count) const {
    switch (type) {
        case kPrimPointList: return count;
        case kPrimLineList: return count * 2;
        case kPrimLineStrip: return count + 1;
        case kPrimTriangleList: return count * 3;
        case kPrimTriangleStrip: case kPrimTriangleFan: return count + 2;
        default: return 0;
    }
}

namespace {
// Keeps the vertex count within 32 bits: three vertices for each of these primitives come to about
// 25 million.
constexpr uint32_t kMaxPrimitives = 0x7FFFFF;
}

// Stream 0 carries the instance count in its low 20 bits when its indexed-data flag is set.
// Without the flag a draw has one instance.
uint32_t Device::InstanceCount() const {
    return (streams_[0].frequency & kStreamIndexedData) ? streams_[0].frequency & 0xFFFFF : 1;
}

// Vertex reads must stay inside every bound stream of the draw: vertices up to lastVertex of the
// per-vertex streams, one element per instance of the per-instance ones. Stream 0 must be bound.
bool Device::StreamsCover(uint64_t lastVertex, uint32_t instances) const {
    // With a flag-based layout only stream 0 is read, so the other streams are not checked even if
    // bound.
    for (uint32_t s = 0; s < (fvf_ ? 1u : kMaxStreams); ++s) {
        const StreamSource& st = streams_[s];
        if (!st.buffer) {
            if (s == 0) return false;
            continue;
        }
        // The number is a count, one past the last element. From vertex 10, 30 vertices of 32
        // bytes need 40 * 32 = 1280 bytes after the offset. The sum is 64 bits wide and does not
        // wrap.
        uint64_t last = (st.frequency & kStreamInstanceData) ? instances : lastVertex;
        if (st.offset + last * st.stride > st.buffer->size()) return false;
    }
    return true;
}

// Validates fully before anything is counted, so a refused draw changes neither the statistics nor
// the back-end.
Result Device::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t count) {
    uint32_t n = PrimitiveVertexCount(type, count);
    if (count == 0 || count > kMaxPrimitives || n == 0) return kErrInvalidCall;
    uint32_t instances = InstanceCount();
    if (!StreamsCover(static_cast<uint64_t>(startVertex) + n, instances)) return kErrInvalidCall;
    stats_.draws++;
    stats_.primitives += count;
    OnDraw(type, startVertex, n, 0, 0, 0, instances);
    return kOk;
}

Result Device::DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex, uint32_t numVertices,
                                    uint32_t startIndex, uint32_t count) {
    uint32_t n = PrimitiveVertexCount(type, count);
    if (count == 0 || count > kMaxPrimitives || n == 0 || !indices_) return kErrInvalidCall;
    uint32_t isz = indices_->indexFormat() == kFmtIndex32 ? 4 : 2;
    // The index range is checked in bytes: start 6 with 30 indices of 2 bytes needs a buffer of 72
    // bytes. The sum is widened first so that a large start cannot wrap.
    if ((static_cast<uint64_t>(startIndex) + n) * isz > indices_->size()) return kErrInvalidCall;
    if (baseVertex < 0) return kErrInvalidCall;
    uint32_t instances = InstanceCount();
    // The index values are not read here. minIndex and numVertices must describe the vertices they
    // name, because the range check rests on them.
    if (!StreamsCover(static_cast<uint64_t>(baseVertex) + minIndex + numVertices, instances)) return kErrInvalidCall;
    stats_.draws++;
    // Instances are counted too: 100 triangles drawn 50 times add 5000.
    stats_.primitives += static_cast<uint64_t>(count) * instances;
    OnDraw(type, 0, 0, baseVertex, startIndex, n, instances);
    return kOk;
}

// Draws from the caller's memory, which must hold one stride for each vertex of the primitives.
// The bound streams are not checked because they are not used.
Result Device::DrawPrimitiveUP(PrimitiveType type, uint32_t count, const void* vertices, uint32_t stride) {
    uint32_t n = PrimitiveVertexCount(type, count);
    if (count == 0 || count > kMaxPrimitives || n == 0 || !vertices || stride == 0) return kErrInvalidCall;
    stats_.draws++;
    stats_.primitives += count;
    OnDrawUP(type, n, vertices, stride, nullptr, 0, kFmtUnknown);
    // Like the design's device: drawing from user memory leaves stream 0 unbound.
    streams_[0].buffer = nullptr;
    return kOk;
}

Result Device::DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t, uint32_t numVertices, uint32_t count,
                                      const void* indices, Format indexFormat, const void* vertices, uint32_t stride) {
    uint32_t n = PrimitiveVertexCount(type, count);
    if (count == 0 || count > kMaxPrimitives || n == 0 || !vertices || !indices || stride == 0 || numVertices == 0 ||
        (indexFormat != kFmtIndex16 && indexFormat != kFmtIndex32))
        return kErrInvalidCall;
    // Every index must name one of the numVertices vertices the caller handed in.
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t v = indexFormat == kFmtIndex16 ? static_cast<const uint16_t*>(indices)[i]
                                                : static_cast<const uint32_t*>(indices)[i];
        // Runs before the counters and the hook, so one bad index refuses the whole draw. The cost
        // is a pass over all the indices for each call.
        if (v >= numVertices) return kErrInvalidCall;
    }
    stats_.draws++;
    stats_.primitives += count;
    OnDrawUP(type, numVertices, vertices, stride, indices, n, indexFormat);
    // The next indexed draw from buffers fails until both stream 0 and the indices are set again.
    streams_[0].buffer = nullptr;
    indices_ = nullptr;
    return kOk;
}

namespace {
// Right and bottom are exclusive, so they may equal the width and height. Empty and inverted
// rectangles are refused.
bool RectInside(const Rect& r, const SurfaceDesc& d) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= static_cast<int32_t>(d.width) &&
           r.bottom <= static_cast<int32_t>(d.height);
}
}  // namespace

// Copies between two different surfaces. A null rectangle stands for the whole surface, and both
// must lie fully inside, since nothing is clipped.
Result Device::StretchRect(Surface* src, const Rect* srcRect, Surface* dst, const Rect* dstRect,
                           TextureFilterType filter) {
    if (!src || !dst || src == dst) return kErrInvalidCall;
    SurfaceDesc sd = src->GetDesc(), dd = dst->GetDesc();
    Rect s = srcRect ? *srcRect : Rect{0, 0, static_cast<int32_t>(sd.width), static_cast<int32_t>(sd.height)};
    Rect d = dstRect ? *dstRect : Rect{0, 0, static_cast<int32_t>(dd.width), static_cast<int32_t>(dd.height)};
    if (!RectInside(s, sd) || !RectInside(d, dd)) return kErrInvalidCall;
    // The destination must be a render target with one sample per pixel.
    if (dd.multiSampleType != 0 || !(dd.usage & kUsageRenderTarget)) return kErrInvalidCall;
    // A multisampled source can only be resolved 1:1.
    if (sd.multiSampleType != 0 && (s.right - s.left != d.right - d.left || s.bottom - s.top != d.bottom - d.top))
        return kErrInvalidCall;
    stats_.stretchRects++;
    return OnStretchRect(src, s, dst, d, filter);
}

// Reads a target back into system memory. Sizes must match exactly, since nothing is scaled, and a
// multisampled target has to be resolved first, for example with StretchRect.
Result Device::GetRenderTargetData(Surface* rt, Surface* sys) {
    if (!rt || !sys || !sys->memory()) return kErrInvalidCall;
    SurfaceDesc a = rt->GetDesc(), b = sys->GetDesc();
    if (a.width != b.width || a.height != b.height || a.multiSampleType != 0 || b.pool != kPoolSystemMem)
        return kErrInvalidCall;
    if (FormatBytesPerPixel(b.format) != 4) return kErrInvalidCall;
    return OnReadPixels(rt, sys->memory(), sys->pitch(), b.width, b.height);
}

Result Device::GetFrontBufferData(uint32_t, Surface* sys) {
    if (!sys || !sys->memory()) return kErrInvalidCall;
    SurfaceDesc b = sys->GetDesc();
    if (b.format != kFmtA8R8G8B8 || b.width != params_.backBufferWidth || b.height != params_.backBufferHeight)
        return kErrInvalidCall;
    // Null in place of a surface tells the hook to read the front buffer. The size check above
    // ties the destination to the back buffer's dimensions.
    return OnReadPixels(nullptr, sys->memory(), sys->pitch(), b.width, b.height);
}

// Copies a system memory texture into a default-pool one of the same format and size. The source
// may have more levels; only those the destination has are copied, starting from the largest.
Result Device::UpdateTexture(BaseTexture* src, BaseTexture* dst) {
    if (!src || !dst || src == dst || src->pool() != kPoolSystemMem || dst->pool() != kPoolDefault) return kErrInvalidCall;
    if (src->faces_ != dst->faces_ || src->format_ != dst->format_ || src->width_ != dst->width_ ||
        src->height_ != dst->height_ || src->levels_ < dst->levels_)
        return kErrInvalidCall;
    std::lock_guard<std::recursive_mutex> g(mutex_);
    for (uint32_t f = 0; f < dst->faces_; ++f)
        for (uint32_t l = 0; l < dst->levels_; ++l) {
            const uint8_t* from = src->LevelMemory(f, l);
            uint8_t* to = dst->LevelMemory(f, l);
            // A destination with memory is updated there and marked dirty for TakeDirtyLevels. One
            // without, such as a render target, has to go to the back-end straight away.
            if (to) {
                std::memcpy(to, from, dst->memory_[f * dst->levels_ + l].size());
                dst->dirty_.fetch_or(BaseTexture::DirtyBits(f, l));
            } else {
                OnUploadLevel(dst, f, l, from);
            }
        }
    return kOk;
}

// ---- system -------------------------------------------------------------------------------------

uint32_t System::Release() {
    if (--refs_ == 0) {
        delete this;
        return 0;
    }
    return refs_;
}

Result System::GetAdapterIdentifier(uint32_t adapter, uint32_t, AdapterIdentifier& out) {
    // Cleared before any check, so a failed call leaves zeros instead of old contents.
    std::memset(&out, 0, sizeof(out));
    if (adapter != 0) return kErrInvalidCall;
    Platform::AdapterIdentity id;
    if (!Platform::GetAdapterIdentity(id)) return kErrNotAvailable;
    out.vendorId = id.vendorId;
    out.deviceId = id.deviceId;
    // snprintf cuts a long name to fit and still ends it with a zero.
    std::snprintf(out.description, sizeof(out.description), "%s", id.description.c_str());
    std::snprintf(out.driver, sizeof(out.driver), "%s", backendName());
    std::snprintf(out.deviceName, sizeof(out.deviceName), "%s", "display0");
    return kOk;
}

// There is one adapter with one mode, whatever format is asked for, so EnumAdapterModes accepts
// only index 0 for both.
uint32_t System::GetAdapterModeCount(uint32_t adapter, Format) { return adapter == 0 ? 1 : 0; }

Result System::EnumAdapterModes(uint32_t adapter, Format format, uint32_t mode, DisplayMode& out) {
    if (adapter != 0 || mode != 0) return kErrInvalidCall;
    return GetAdapterDisplayMode(adapter, out);
}

Result System::GetAdapterDisplayMode(uint32_t adapter, DisplayMode& out) {
    if (adapter != 0) return kErrInvalidCall;
    // A fixed answer that does not depend on the monitor in use.
    out = {1920, 1080, 60, kFmtX8R8G8B8};
    return kOk;
}

Result System::CheckDeviceFormat(uint32_t adapter, uint32_t, Format, uint32_t usage, uint32_t, Format check) {
    if (adapter != 0) return kErrInvalidCall;
    // Depth use is decided first and accepts depth formats only. Other uses need a known format,
    // and colour targets may be neither block nor depth formats.
    if (usage & kUsageDepthStencil) return IsDepthFormat(check) ? kOk : kErrNotAvailable;
    if (FormatBytesPerPixel(check) == 0 && !IsBlockFormat(check)) return kErrNotAvailable;
    if ((usage & kUsageRenderTarget) && (IsBlockFormat(check) || IsDepthFormat(check))) return kErrNotAvailable;
    return kOk;
}

Result System::CheckDepthStencilMatch(uint32_t adapter, uint32_t, Format, Format, Format depth) {
    if (adapter != 0) return kErrInvalidCall;
    return IsDepthFormat(depth) ? kOk : kErrNotAvailable;
}

// Separates an impossible request from an unsupported one: above 16 is an invalid call, while a
// count such as 3 is only not available. quality is 0 unless the count is supported.
Result System::CheckDeviceMultiSampleType(uint32_t adapter, uint32_t, Format, bool, uint32_t type, uint32_t* quality) {
    if (quality) *quality = 0;
    if (adapter != 0 || type > 16) return kErrInvalidCall;
    // Power-of-two sample counts up to 8 are what every GL 3.3 driver offers for colour targets.
    if (type == 0 || type == 2 || type == 4 || type == 8) {
        if (quality) *quality = 1;
        return kOk;
    }
    return kErrNotAvailable;
}

namespace {
// Used when the environment variable names no back-end.
Backend gDefaultBackend = Backend::GL;
}

// The whole post chain unless the GL device is asked for the cheaper one (MIRVALO_GL_FULL_POST=0).
extern bool gFullPostChain;
bool gFullPostChain = true;

// Looks for known software renderers anywhere in the name, ignoring case, because drivers add
// versions and other text around it. A null name counts as not software.
bool IsSoftwareRendererName(const char* glRenderer) {
    if (!glRenderer) return false;
    std::string name = glRenderer;
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char may hold.
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (const char* soft : {"llvmpipe", "softpipe", "swrast", "software rasterizer", "swiftshader"})
        if (name.find(soft) != std::string::npos) return true;
    return false;
}

// Auto is stored as GL, so DefaultBackend returns a real back-end and CreateSystem does not have
// to resolve it twice.
void SetDefaultBackend(Backend b) { gDefaultBackend = b == Backend::Auto ? Backend::GL : b; }

// The variable is read on each call and wins over SetDefaultBackend. A value other than null or gl
// is ignored.
Backend DefaultBackend() {
    const char* env = std::getenv("MIRVALO_GFX");
    if (env && std::strcmp(env, "null") == 0) return Backend::Null;
    if (env && std::strcmp(env, "gl") == 0) return Backend::GL;
    return gDefaultBackend;
}

// Only interface version 32 is accepted. A caller that names a back-end gets it whatever the
// environment says; the variable counts only for Auto.
System* CreateSystem(uint32_t sdkVersion, Backend backend) {
    if (sdkVersion != 32) return nullptr;
    if (backend == Backend::Auto) backend = DefaultBackend();
    return backend == Backend::Null ? CreateNullSystem() : CreateGlSystem();
}

}  // namespace Gfx
