// Shared by the HUD tests: a null device with the overlay batcher, camera record 0 as an 800 x 600
// view following car 0, the HUD settings back at their built-in values, configuration files written
// into the temporary data folder, and the quads the overlay batcher received read back.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "cars/AutoStruct.h"
#include "core/GameLoop.h"
#include "hud/HudCombi.h"
#include "hud/HudEvent.h"
#include "hud/HudDistBar.h"
#include "hud/HudInfoBottom.h"
#include "hud/HudInfoTop.h"
#include "hud/HudMap.h"
#include "hud/HudServices.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "render/Camera.h"
#include "render/Overlay2D.h"
#include "render/RenderFixture.h"
#include "render/ShaderTables.h"

namespace hudtest {

struct Quad {
    float x[4], y[4], u[4], v[4];
    uint32_t colour;
    float MidX() const { return (x[0] + x[1] + x[2] + x[3]) * 0.25f; }
    float MidY() const { return (y[0] + y[1] + y[2] + y[3]) * 0.25f; }
    float MinU() const { return std::fmin(std::fmin(u[0], u[1]), std::fmin(u[2], u[3])); }
    float MaxU() const { return std::fmax(std::fmax(u[0], u[1]), std::fmax(u[2], u[3])); }
    float MinV() const { return std::fmin(std::fmin(v[0], v[1]), std::fmin(v[2], v[3])); }
    float MaxV() const { return std::fmax(std::fmax(v[0], v[1]), std::fmax(v[2], v[3])); }
    // The quad uses exactly this texture rectangle (in any corner order).
    bool Uses(const float t[4]) const {
        const float e = 1e-5f;
        return std::fabs(MinU() - std::fmin(t[0], t[2])) < e && std::fabs(MaxU() - std::fmax(t[0], t[2])) < e &&
               std::fabs(MinV() - std::fmin(t[1], t[3])) < e && std::fabs(MaxV() - std::fmax(t[1], t[3])) < e;
    }
};

class HudFixture : public rendertest::NullDeviceFixture {
protected:
    void SetUp() override {
        NullDeviceFixture::SetUp();
        ASSERT_EQ(CreateShaderTables(), 0);
        Overlay2D::CreateBuffers();
        CombiSettings = DefaultCombiSettings();
        EventConfig = EventConfigData{};
        InfoTopConfig = DefaultInfoTopConfig();
        MapConfig = DefaultMapConfig();
        InfoBottomConfig = DefaultInfoBottomConfig();
        DistInfoConfig = DefaultDistInfoConfig();
        gRaceInfo = RaceInfo{};
        gRaceState = 0;
        gRaceOptionFlag = 1;  // as the race set-up leaves it
        gCountdownStartTime = 0;
        gEngineExitTime = -1;
        gNumCars = 2;
        gNumCarsAtStart = 2;
        for (AutoStruct& c : gCars) ResetCar(c);
        for (CameraRecord& r : gCameraRecords) ResetLayer(r.hud);
        ResetLayer(MapOverlayHud());
        gViewCount = 1;
        gCurrentCamera = &gCameraRecords[0];
        gCameraRecords[0].followedCar = 0;
        gFrameTime = 0.02f;
    }
    void TearDown() override {
        gRaceOptionFlag = 0;
        for (CameraRecord& r : gCameraRecords) r.hud.DeleteAll();
        MapOverlayHud().DeleteAll();
        Overlay2D::ReleaseBuffers();
        gOverlay.texture = gOverlay.mask = nullptr;
        ReleaseShaderTables();
        NullDeviceFixture::TearDown();
    }
    static void ResetLayer(HudLayer& l) {
        l.DeleteAll();
        l.suppressed = 0;
        l.visible = 1;
        l.alpha = 1.0f;
        l.pixelWidth = l.virtualWidth = 800;
        l.pixelHeight = l.virtualHeight = 600;
        l.unitScaleX = l.unitScaleY = 1;
        const float clip[4] = {4, 4, 796, 596};
        for (int i = 0; i < 4; ++i) l.clipPixels[i] = l.clipVirtual[i] = clip[i];
    }
    static void ResetCar(AutoStruct& c) {
        c.body.drive.displaySpeed = 0;
        c.body.engineSpeed = 0;
        c.body.maxEngineSpeed = 7500;
        c.body.gear = 1;
        c.body.carFlags = 0;
        c.nitroAmount = 0;
        c.speedMarkerFlag = 0;
        c.speedMarkerSpeed = 0;
        c.score = 0;
        c.scoreBannerFlag = 0;
        c.droneCar = c.carrierCar = -1;
        c.StartCountdown = -1;
        c.startLightState = -1;
        c.Position = 1;
        c.Lap = 0;
        c.statusActive = c.statusHandled = 0;
        c.statusTimer = 0;
    }
    // A configuration chunk under its ".lc" name.
    void WriteChunk(const std::string& luaPath, const std::string& text) { WriteGameFile(luaPath.substr(0, luaPath.size() - 3) + "lc", text); }
    // A file under a game path ("stdstuff\\x.lc") below the data folder.
    void WriteGameFile(std::string gamePath, const std::string& bytes) {
        for (char& ch : gamePath)
            if (ch == '\\') ch = '/';
        const std::filesystem::path p = std::filesystem::path(dir->path()) / gamePath;
        std::filesystem::create_directories(p.parent_path());
        testsupport::WriteFile(p.string(), bytes);
    }
    // Starts a fresh frame of the batcher: what is drawn next lands at the front of the buffer.
    static void BeginCapture() {
        Overlay2D::Flush();
        Overlay2D::SwapBuffers();
        Overlay2D::SwapBuffers();
    }
    // Every four vertices written since BeginCapture, as a quad (the Combi draws only quads).
    static std::vector<Quad> CapturedQuads() {
        std::vector<Quad> out;
        if (!gOverlay.vertexBuffer) return out;
        const auto* v = reinterpret_cast<const OverlayVertex*>(gOverlay.vertexBuffer->data());
        for (uint32_t i = 0; i + 4 <= gOverlay.vertexEnd; i += 4) {
            Quad q{};
            for (int k = 0; k < 4; ++k) {
                q.x[k] = v[i + k].x;
                q.y[k] = v[i + k].y;
                q.u[k] = v[i + k].u;
                q.v[k] = v[i + k].v;
            }
            q.colour = v[i].colour;
            out.push_back(q);
        }
        return out;
    }
};

}  // namespace hudtest
