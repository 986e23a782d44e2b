// A hidden GL window and a device on it for the tests that render and read pixels back.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Platform/gfx/Gfx.h"
#include "Platform/win/Window.h"

namespace gfxtest {

struct GlWindow {
    SDL_Window* window = nullptr;
    Gfx::System* system = nullptr;
    Gfx::Device* device = nullptr;
    // Whether the device may draw the back buffer straight into the window (the game's window allows
    // it; the window is then shown, as a hidden one is not drawn in, and the presented picture is not
    // read back); false keeps the back buffer in a picture of its own that each present copies over.
    bool windowDrawing = true;

    // On a loaded machine the X server now and then refuses a context to a window just made: a few
    // tries before the case is skipped.
    bool Open(uint32_t w, uint32_t h, Gfx::Format depth = Gfx::kFmtUnknown, uint32_t swapEffect = Gfx::kSwapDiscard) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (OpenOnce(w, h, depth, swapEffect)) return true;
            Close();
            SDL_Delay(100);
        }
        return false;
    }

    bool OpenOnce(uint32_t w, uint32_t h, Gfx::Format depth, uint32_t swapEffect) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
        Platform::RequestGlWindowFormat();  // as the game's window asks
        if (windowDrawing) unsetenv("MIRVALO_GL_WINDOW_DRAWING");
        else setenv("MIRVALO_GL_WINDOW_DRAWING", "0", 1);
        window = SDL_CreateWindow("gfx test", 0, 0, static_cast<int>(w), static_cast<int>(h),
                                  SDL_WINDOW_OPENGL | (windowDrawing ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN));
        if (!window) return false;
        system = Gfx::CreateSystem(32, Gfx::Backend::GL);
        Gfx::PresentParams pp{};
        pp.backBufferWidth = w;
        pp.backBufferHeight = h;
        pp.backBufferFormat = Gfx::kFmtX8R8G8B8;
        pp.backBufferCount = 1;
        pp.swapEffect = swapEffect;
        pp.deviceWindow = window;
        pp.windowed = 1;
        pp.enableAutoDepthStencil = depth != Gfx::kFmtUnknown;
        pp.autoDepthStencilFormat = depth;
        pp.presentationInterval = Gfx::kPresentIntervalImmediate;
        if (windowDrawing) pp.flags |= Gfx::kPresentFlagFrontUnread;
        const bool made = system->CreateDevice(0, 1, window, Gfx::kCreateMultithreaded, pp, &device) == Gfx::kOk;
        unsetenv("MIRVALO_GL_WINDOW_DRAWING");
        return made;
    }

    ~GlWindow() { Close(); }

    void Close() {
        if (device) device->Release();
        if (system) system->Release();
        if (window) SDL_DestroyWindow(window);
        device = nullptr;
        system = nullptr;
        window = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // Render target 0 (or the given target) read back as 0xAARRGGBB values, row 0 at the top.
    std::vector<uint32_t> Read(Gfx::Surface* target = nullptr) {
        Gfx::Surface* rt = target;
        if (!rt) device->GetRenderTarget(0, &rt);
        Gfx::SurfaceDesc d = rt->GetDesc();
        Gfx::Surface* sys = nullptr;
        device->CreateOffscreenPlainSurface(d.width, d.height, Gfx::kFmtA8R8G8B8, Gfx::kPoolSystemMem, &sys);
        EXPECT_EQ(device->GetRenderTargetData(rt, sys), Gfx::kOk);
        std::vector<uint32_t> px(d.width * d.height);
        Gfx::LockedRect lr{};
        sys->LockRect(lr, nullptr, Gfx::kLockReadOnly);
        for (uint32_t y = 0; y < d.height; ++y)
            std::memcpy(&px[y * d.width], static_cast<uint8_t*>(lr.bits) + y * lr.pitch, d.width * 4);
        sys->UnlockRect();
        sys->Release();
        if (!target) rt->Release();
        return px;
    }
};

inline int Channel(uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

// Colour equality with a tolerance per channel (alpha ignored).
inline ::testing::AssertionResult ColorNear(uint32_t got, uint32_t want, int tol = 2) {
    for (int s : {0, 8, 16})
        if (std::abs(Channel(got, s) - Channel(want, s)) > tol)
            return ::testing::AssertionFailure() << std::hex << "got 0x" << got << " want 0x" << want;
    return ::testing::AssertionSuccess();
}

struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u, v;
};
constexpr uint32_t kScreenFvf = Gfx::kFvfXyzRhw | Gfx::kFvfDiffuse | Gfx::kFvfSpecular | Gfx::kFvfTex1;

// A pre-transformed quad as two triangles (clockwise on screen).
inline void ScreenQuad(ScreenVertex out[6], float x0, float y0, float x1, float y1, uint32_t colour, float z = 0.0f) {
    ScreenVertex a{x0, y0, z, 1, colour, 0, 0, 0}, b{x1, y0, z, 1, colour, 0, 1, 0}, c{x1, y1, z, 1, colour, 0, 1, 1},
        d{x0, y1, z, 1, colour, 0, 0, 1};
    out[0] = a; out[1] = b; out[2] = c;
    out[3] = a; out[4] = c; out[5] = d;
}

// Fixed-function state for drawing a texture as it is: no lighting, no depth test, stage 0 passing the
// texture's colour and alpha.
inline void DrawTextureAsItIs(Gfx::Device* d) {
    d->SetRenderState(Gfx::kRsLighting, 0);
    d->SetRenderState(Gfx::kRsZEnable, 0);
    d->SetTextureStageState(0, Gfx::kTssColorOp, Gfx::kTopSelectArg1);
    d->SetTextureStageState(0, Gfx::kTssColorArg1, Gfx::kTaTexture);
    d->SetTextureStageState(0, Gfx::kTssAlphaOp, Gfx::kTopSelectArg1);
    d->SetTextureStageState(0, Gfx::kTssAlphaArg1, Gfx::kTaTexture);
}

}  // namespace gfxtest
