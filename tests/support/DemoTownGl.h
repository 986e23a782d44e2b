// The demo town drawn on the OpenGL back-end for the effect tests: a small game window, the renderer and
// the town's scenario loaded before each test (skipped where there is no OpenGL window) and taken down
// after it, the plain scene without bloom or exposure between an effect and the picture, camera record
// 0 aimed by the test, and frames drawn, read back and compared.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cars/AutoStruct.h"
#include "cars/CarLoading.h"
#include "core/GameLoop.h"
#include "core/RaceInfo.h"
#include "core/ViewState.h"
#include "core/ReplayState.h"
#include "render/Camera.h"
#include "render/GlWindowFixture.h"
#include "render/Particles.h"
#include "render/RenderSettings.h"
#include "render/RenderTargets.h"
#include "render/Renderer.h"
#include "render/SkidMarks.h"
#include "scene/Grass.h"
#include "physics/PhysicsWorld.h"
#include "scene/RaceViews.h"
#include "scene/ShadowCascades.h"
#include "scene/VehiclePass.h"
#include "shell/FrontEndInterface.h"
#include "world/DrawQueue.h"
#include "world/WorldFrame.h"
#include "world/scenario/ScenarioLoader.h"

class DemoTownGlFixture : public GlWindowFixture {
protected:
    // A test program whose pictures the low-end renderer ("StartLowEnd") draws sets lowEnd_ in its
    // constructor. A test program with parts of its own opens them after this and closes them before.
    void SetUp() override {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string title = test ? test->test_suite_name() : "demo town";
        if (!OpenDemoTown("DemoTownTestWindowClass", title.c_str(), lowEnd_)) GTEST_SKIP() << "no OpenGL 3.3 window here";
    }
    void TearDown() override { CloseDemoTown(); }

    // Opens the window and the renderer and loads the demo town; false (the caller skips) where this
    // machine has no OpenGL window or device. `loaded` says whether the town loaded.
    // With lowEnd, the low-end renderer ("StartLowEnd") draws.
    bool OpenDemoTown(const char* className, const char* title, bool lowEnd = false) {
        if (!OpenDemoWindow(className, title)) return false;
        gStartLowEnd = lowEnd ? 1 : 0;
        if (!InitRenderer(gMainWindow, CurrentDisplayMode())) return false;
        rendererUp = true;
        gGrassDetail = 2;
        RaceInfo race{};
        std::strcpy(race.ScenarioName, "DemoTown");
        race.ScenarioVariant = 1;
        loaded = LoadScenario(race, 1);
        ClearEffects();
        gViewCount = 1;
        keptBloom = gBloomMode;
        gBloomMode = 0;  // the plain scene: no bloom, exposure or flare between the effect and the picture
        gGameTime = 1.0f;
        gFrameTime = 1.0f / 60.0f;
        return true;
    }
    // Unloads the town and closes the renderer and the window; the demo saloon and the test's own parts
    // go first.
    void CloseDemoTown() {
        if (saloonUp) {
            FreeCarModels(&gCars[0]);
            gNumCars = 0;
            delete gFrontEnd;
            gFrontEnd = nullptr;
            saloonUp = false;
        }
        gStartLowEnd = 0;
        gBloomMode = keptBloom;
        ClearEffects();
        UnloadScenario(false);
        if (rendererUp) ShutdownRenderer();
        rendererUp = false;
        CloseDemoWindow();
    }

    // The demo saloon (plain paint, first rims) as car 0 of a one-car race, with a front end and a
    // physics world for its set-up; false when it cannot be set up. It goes, with the front end, when the
    // town closes.
    bool PutDemoSaloon() {
        gFrontEnd = new FE_Interface();
        saloonUp = true;
        if (!gPhysicsWorld) CreatePhysicsWorld();
        RaceGridEntry entry{};
        entry.CarModel = 1;
        entry.RimIndex = 1;
        std::snprintf(entry.PaintName, sizeof entry.PaintName, ">>LEER<<");
        std::snprintf(entry.RimName, sizeof entry.RimName, ">>LEER<<");
        if (!InitCar(0, &entry)) return false;
        gNumCars = 1;
        return true;
    }
    // Stands car 0, set up, upright on the town's grass (at the middle grass tuft), drawn and active, and
    // not followed by the view (so that it is drawn in the normal pass).
    static void StandSaloonOnGrass() {
        ASSERT_GT(gGrass.instanceCount, 0);
        const GrassItem& it = gGrass.instances[gGrass.instanceCount / 2];
        AutoStruct& car = gCars[0];
        CarPhysic& b = car.body;
        b.worldPosition = Vec3{it.x, it.y, it.z} + Vec3{0.0f, b.frontTyreRadius - b.frontAnchor.y, 0.0f};
        b.orientation = Mat3Identity();
        b.rotation = Mat3Identity();
        b.position = b.worldPosition * 0.1f;
        car.drawEnabled = 1;
        car.active = 1;
        gViewCar = 1;
    }
    // Camera record 0 at eye, looking at target, and made the current camera.
    static void LookFrom(const Vec3& eye, const Vec3& target) {
        CameraRecord& c = gCameraRecords[0];
        c.eye = eye;
        const Vec3 fwd = target - c.eye;
        Mat3FromDirection(fwd * (1.0f / Length(fwd)), c.basis);
        c.projDistance = 2.0f;
        c.zoom = 2.0f;
        c.reversed = c.reflectionPass = c.mapView = c.shadowPass = 0;
        c.followedCar = 0;
        gCurrentCamera = &c;
        UpdateCameraFrustum();
    }
    // The start of a frame of record 0, every picture from the same exposure.
    static void BeginFrame() {
        EXPECT_TRUE(HandleDeviceLost());
        gResetExposure = 1;
        BeginSceneOnce();
        gCurrentCamera = &gCameraRecords[0];
        SetSceneRenderTarget();
    }
    // Presents the frame and reads it back; kept as <keep>.tga in MIRVALO_EFFECT_SHOTS when set.
    std::vector<uint8_t> FinishFrame(uint32_t& w, uint32_t& h, const char* keep) {
        SetSrgbSamplerMask(0);
        ResolveAndPostProcess(0);
        PresentFrame();
        std::vector<uint8_t> px = Screenshot(w, h);
        if (const char* dir = std::getenv("MIRVALO_EFFECT_SHOTS")) {
            std::error_code ec;
            std::filesystem::copy_file(data->file("shot.TGA"), std::string(dir) + "/" + keep + ".tga",
                                       std::filesystem::copy_options::overwrite_existing, ec);
        }
        return px;
    }
    // The rest of a race frame begun with BeginFrame, seen from eye towards target: the vehicles, the
    // world, the picture read back (kept as FinishFrame keeps it).
    std::vector<uint8_t> DrawRaceFrame(const Vec3& eye, const Vec3& target, uint32_t& w, uint32_t& h, const char* keep) {
        LookFrom(eye, target);
        SetSceneRenderTarget();
        DrawVehicles();
        float range = 4000.0f;
        DrawWorld(true, &range);
        return FinishFrame(w, h, keep);
    }
    // The pixels (offsets into the pictures) where two pictures differ by more than `threshold` in a
    // channel: what one drawing changes against the other.
    static std::vector<size_t> PixelsApart(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int32_t threshold) {
        std::vector<size_t> at;
        for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4) {
            int32_t most = 0;
            for (size_t k = 0; k < 3; ++k) most = std::max(most, std::abs(int32_t(a[i + k]) - int32_t(b[i + k])));
            if (most > threshold) at.push_back(i);
        }
        return at;
    }
    // The sun's shadow map (all its cascades) drawn into the back buffer's top-left read x read
    // corner and read back: each sample's depth as 0-255, row by row.
    std::vector<uint8_t> ShadowMapDepths(uint32_t read) {
        gRenderPassFlags[0] = 1;
        BeginFrame();
        RenderShadowMaps();
        Gfx::Device* d = gRenderDevice;
        d->SetRenderTarget(0, gBackBufferSurface);
        d->SetDepthStencilSurface(nullptr);
        d->SetViewport({0, 0, read, read, 0, 1});
        d->Clear(0, nullptr, Gfx::kClearTarget, 0, 1.0f, 0);
        SetPlainCopyStates();
        d->SetTexture(0, gShadowMapTexture);
        const int32_t edge = static_cast<int32_t>(gShadowMapTexture->width());
        ScreenQuadVertex q[4];
        BuildScreenQuad(gShadowMapTexture, Gfx::Rect{0, 0, edge, edge}, q);
        d->DrawPrimitiveUP(Gfx::kPrimTriangleFan, 2, q, sizeof(ScreenQuadVertex));
        d->SetTexture(0, nullptr);
        PresentFrame();
        uint32_t w = 0, h = 0;
        const std::vector<uint8_t> px = Screenshot(w, h);
        std::vector<uint8_t> out;
        for (uint32_t y = 0; y < read && y < h; ++y)
            for (uint32_t x = 0; x < read && x < w; ++x) out.push_back(px[(y * w + x) * 4 + 2]);
        return out;
    }
    // Where the point shows in a w x h picture of the last frame (pixels from the top left).
    static void ProjectToPixels(const Vec3& p, uint32_t w, uint32_t h, float& x, float& y) {
        const float* m = gViewProjectionMatrix;
        const float cx = p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12];
        const float cy = p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13];
        const float cw = p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15];
        x = (cx / cw + 1.0f) * 0.5f * static_cast<float>(w);
        y = (1.0f - cy / cw) * 0.5f * static_cast<float>(h);
    }
    // Pixels that differ by more than a few levels in a channel (two pictures of the same scene
    // differ by a level or two here and there).
    static int32_t Changed(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        int32_t n = 0;
        for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4) {
            int32_t most = 0;
            for (size_t k = 0; k < 3; ++k) most = std::max(most, std::abs(int32_t(a[i + k]) - int32_t(b[i + k])));
            n += most > 3;
        }
        return n;
    }

    // Mean red, green and blue of the given pixels of a picture read back (blue, green, red, alpha).
    struct Rgb {
        double c[3] = {0, 0, 0};
    };
    static Rgb MeanColour(const std::vector<uint8_t>& px, const std::vector<size_t>& at) {
        Rgb m;
        for (size_t i : at)
            for (int k = 0; k < 3; ++k) m.c[k] += px[i + 2 - static_cast<size_t>(k)];
        for (double& v : m.c) v /= static_cast<double>(at.size());
        return m;
    }

    bool loaded = false;
    bool lowEnd_ = false;

private:
    bool rendererUp = false;
    bool saloonUp = false;
    int32_t keptBloom = 0;
};
