// Shared by the GL renderer tests: the demo content as current folder, windowed 320 x 240 settings and
// a game window with OpenGL, and screenshots read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Platform/gfx/Gfx.h"
#include "Platform/image/Image.h"
#include "Platform/win/Window.h"
#include "Platform/win/WindowSdl.h"
#include "TestSupport.h"
#include "render/RenderSettings.h"
#include "render/Renderer.h"
#include "render/ShaderTables.h"
#include "render/Screenshot.h"
#include "shell/ConfigIni.h"
#include "shell/WinMain.h"

class GlWindowFixture : public ::testing::Test {
protected:
    // Writes the demo content, makes it current and opens gMainWindow (width x height, 320 x 240 unless
    // given); false when no GL window exists here.
    bool OpenDemoWindow(const char* className, const char* title, int32_t width = 320, int32_t height = 240) {
        data = std::make_unique<testsupport::TempDir>();
        EXPECT_TRUE(testsupport::WriteDemoContent(data->path()));
        cwd = std::make_unique<testsupport::ScopedCwd>(data->path());
        Gfx::SetDefaultBackend(Gfx::Backend::GL);
        RestoreBuiltInSettings();
        gScreenWidth = width;
        gScreenHeight = height;
        gWindowedMode = 1;
        gConfigLoaded = 1;
        gQuitRequested = 0;
        Platform::WindowClass wc;
        wc.name = className;
        wc.procedure = IgnoreMessages;
        Platform::RegisterWindowClass(wc);  // a second registration of the class changes nothing
        gMainWindow = Platform::CreateAppWindow(className, title, 0, 0, width, height, Platform::kWindowOpenGL);
        return gMainWindow != nullptr;
    }
    // Whether a GL 3.3 device comes up on the open window, asked apart from the renderer so that a
    // shader that does not compile fails a test instead of skipping it.
    static bool GlDeviceAvailable() {
        Gfx::System* sys = Gfx::CreateSystem(32, Gfx::Backend::GL);
        if (!sys) return false;
        Gfx::PresentParams pp{};
        pp.backBufferWidth = 320;
        pp.backBufferHeight = 240;
        pp.windowed = 1;
        pp.deviceWindow = static_cast<void*>(Platform::GetSdlWindow(gMainWindow));
        Gfx::Device* dev = nullptr;
        const bool ok = sys->CreateDevice(0, 1, pp.deviceWindow, 0, pp, &dev) == Gfx::kOk && dev;
        if (dev) dev->Release();
        sys->Release();
        return ok;
    }
    // Destroys the window and leaves the demo folder; the caller shuts its renderer parts down first.
    void CloseDemoWindow() {
        if (gMainWindow) Platform::DestroyAppWindow(gMainWindow);
        gMainWindow = nullptr;
        gQuitRequested = 0;
        gRendererFlags = {};
        cwd.reset();
    }
    // Saves a screenshot into the demo folder and reads it back as B, G, R, A bytes.
    std::vector<uint8_t> Screenshot(uint32_t& w, uint32_t& h) {
        char path[kScreenshotPathSize];
        std::snprintf(path, sizeof(path), "%s\\shot.tga", data->path().c_str());
        SaveScreenshot(path);
        std::vector<uint8_t> px;
        EXPECT_TRUE(Platform::DecodeImage(testsupport::ReadFile(data->file("shot.TGA")), w, h, px));
        return px;
    }

    // States for copying a texture texel for pixel into the bound target with full-target quads
    // (declaration 27): the plain copy shader, no depth test, no blending, no culling, sampler 0 by
    // point.
    static void SetPlainCopyStates() {
        Gfx::Device* d = gRenderDevice;
        d->SetVertexDeclaration(gVertexDeclObjects[27]);
        d->SetVertexShader(gVertexShaderObjects[41]);
        d->SetPixelShader(PixelShaderOf(63));
        d->SetRenderState(Gfx::kRsZEnable, 0);
        d->SetRenderState(Gfx::kRsAlphaBlendEnable, 0);
        d->SetRenderState(Gfx::kRsCullMode, Gfx::kCullNone);
        for (Gfx::SamplerState k : {Gfx::kSampMagFilter, Gfx::kSampMinFilter}) d->SetSamplerState(0, k, Gfx::kFilterPoint);
    }

    // Keeps a picture in the build folder (build/<folder>/<name>.png) for a person to look at.
    static void KeepPicture(const std::vector<uint8_t>& px, uint32_t w, uint32_t h, const std::string& folder,
                            const std::string& name) {
        const std::string dir = std::string(MIRVALO_BIN_DIR) + "/../" + folder;
        std::system(("mkdir -p " + dir).c_str());
        std::vector<uint8_t> opaque = px;  // the picture as shown: the back buffer's alpha is not part of it
        for (size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 255;
        const std::string png = Platform::EncodePng(w, h, opaque.data(), w * 4);
        if (std::FILE* f = std::fopen((dir + "/" + name + ".png").c_str(), "wb")) {
            std::fwrite(png.data(), 1, png.size(), f);
            std::fclose(f);
        }
    }

    std::unique_ptr<testsupport::TempDir> data;
    std::unique_ptr<testsupport::ScopedCwd> cwd;

private:
    static intptr_t IgnoreMessages(Platform::WindowHandle, uint32_t, uintptr_t, intptr_t) { return 0; }
};
