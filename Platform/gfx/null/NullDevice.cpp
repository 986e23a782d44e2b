// The null device: keeps every state and resource like the real one and draws nothing. Each surface
// remembers the colour it was last cleared to, so that read-backs and screenshots of a headless run
// still show what the frame began with.
#include <cstring>
#include <mutex>

#include "Platform/gfx/Gfx.h"

namespace Gfx {

namespace {

// Guards gConfig, which may be replaced while a system is answering queries; read it through
// Config(), which returns a copy made under the lock.
std::mutex gConfigLock;
NullAdapterConfig gConfig;

NullAdapterConfig Config() {
    std::lock_guard<std::mutex> g(gConfigLock);
    return gConfig;
}

class NullDevice final : public Device {
public:
    // Capabilities are fixed here from the caller's snapshot, so a later SetNullAdapterConfig does
    // not change an existing device.
    NullDevice(const PresentParams& p, uint32_t flags, const NullAdapterConfig& cfg)
        : Device(p, flags), shown_(cfg.showsFrames) {
        caps_.vertexShaderVersion = VertexShaderVersion(cfg.vertexShaderMajor, 0);
        caps_.pixelShaderVersion = PixelShaderVersion(cfg.pixelShaderMajor, 0);
        caps_.textureCaps = kTexCapsCubeMap | (cfg.mipCubes ? kTexCapsMipCubeMap : 0);
        SetCommonCaps();
        caps_.maxTextureWidth = caps_.maxTextureHeight = 8192;
        caps_.maxAnisotropy = 16;
    }
    bool Init() {
        if (!CreateSwapChainSurfaces()) return false;
        InitDefaultState();
        return true;
    }
    const char* backendName() const override { return "null"; }
    bool showsFrames() const override { return shown_; }

protected:
    void OnClear(uint32_t count, const Rect*, uint32_t flags, uint32_t color, float, uint32_t) override {
        // In this device nativeName holds a colour. Only a clear of the whole target is recorded:
        // with count above zero just some rectangles change, and one colour could not describe the
        // result.
        if ((flags & kClearTarget) && count == 0 && renderTargets_[0]) renderTargets_[0]->nativeName = color;
    }
    Result OnPresent() override {
        if (backBuffer_) front_ = backBuffer_->nativeName;
        return kOk;
    }
    Result OnStretchRect(Surface* src, const Rect&, Surface* dst, const Rect&, TextureFilterType) override {
        // Both rectangles are ignored: even a partial copy gives the whole destination the
        // source's colour.
        dst->nativeName = src->nativeName;
        return kOk;
    }
    Result OnReadPixels(Surface* src, uint8_t* out, uint32_t pitch, uint32_t w, uint32_t h) override {
        // A null source means the front buffer. The word is written as stored, so on a
        // little-endian machine 0xFF102030 becomes the bytes 30 20 10 FF, which is B, G, R, A
        // order.
        uint32_t c = src ? src->nativeName : front_;
        for (uint32_t y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<uint8_t*>(out + static_cast<size_t>(y) * pitch);
            for (uint32_t x = 0; x < w; ++x) std::memcpy(row + x * 4, &c, 4);
        }
        return kOk;
    }

private:
    bool shown_;
    uint32_t front_ = 0;
};

class NullSystem final : public System {
public:
    const char* backendName() const override { return "null"; }
    Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode& out) override {
        NullAdapterConfig c = Config();
        if (adapter != 0 || c.displayModeFails) return kErrNotAvailable;
        out = c.displayMode;
        return kOk;
    }
    Result CheckDeviceFormat(uint32_t adapter, uint32_t type, Format af, uint32_t usage, uint32_t rt, Format check) override {
        if (usage & kUsageDepthStencil) return DepthAllowed(check) ? kOk : kErrNotAvailable;
        return System::CheckDeviceFormat(adapter, type, af, usage, rt, check);
    }
    Result CheckDepthStencilMatch(uint32_t adapter, uint32_t, Format, Format, Format depth) override {
        if (adapter != 0) return kErrInvalidCall;
        return DepthAllowed(depth) ? kOk : kErrNotAvailable;
    }
    Result CheckDeviceMultiSampleType(uint32_t adapter, uint32_t, Format, bool, uint32_t type, uint32_t* quality) override {
        if (quality) *quality = 0;
        if (adapter != 0 || type > 16) return kErrInvalidCall;
        // Type 0 needs no mask bit. Otherwise bit number type decides: a mask of 0x10 allows type
        // 4 only. The check above keeps type at 16 or less, so the shift stays within 32 bits.
        if (type == 0 || (Config().multiSampleMask & (1u << type))) {
            if (quality) *quality = 1;
            return kOk;
        }
        return kErrNotAvailable;
    }
    Result CreateDevice(uint32_t adapter, uint32_t, void*, uint32_t flags, PresentParams& params, Device** out) override {
        if (!out) return kErrInvalidCall;
        *out = nullptr;
        // One snapshot serves both the failure switch and the device's capabilities, so a
        // concurrent change cannot mix two configurations.
        NullAdapterConfig c = Config();
        if (adapter != 0 || c.createDeviceFails) return kErrNotAvailable;
        auto* d = new NullDevice(params, flags, c);
        if (!d->Init()) {
            delete d;
            return kErrInvalidCall;
        }
        // Written back only on success; a failed call leaves the caller's params as they were.
        params = d->presentParams();
        *out = d;
        return kOk;
    }

private:
    static bool DepthAllowed(Format f) {
        // Bits 1, 2, 4 and 8 stand for D24S8, D32, D24X8 and D16, so a mask of 9 offers D24S8 and
        // D16. Formats outside these four are refused.
        uint32_t m = Config().depthFormatMask;
        switch (f) {
            case kFmtD24S8: return m & 1;
            case kFmtD32: return m & 2;
            case kFmtD24X8: return m & 4;
            case kFmtD16: return m & 8;
            default: return false;
        }
    }
};

}  // namespace

void SetNullAdapterConfig(const NullAdapterConfig& config) {
    std::lock_guard<std::mutex> g(gConfigLock);
    gConfig = config;
}

NullAdapterConfig GetNullAdapterConfig() { return Config(); }

System* CreateNullSystem() { return new NullSystem(); }

}  // namespace Gfx
