// A race view's HUD drawn by the OpenGL back-end on the demo content: the layout of a single view
// built, faded in and drawn over a black frame, then read back from a screenshot. The Combi's panel
// and needles show at the bottom centre and the top info box at the top left; the middle stays black.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cars/AutoStruct.h"
#include "core/GameLoop.h"
#include "hud/HudCombi.h"
#include "hud/HudFrame.h"
#include "race/CarRace.h"
#include "core/RaceState.h"
#include "core/GameOptions.h"
#include "core/ViewState.h"
#include "hud/HudServices.h"
#include "hud/HudState.h"
#include "core/RaceInfo.h"
#include "render/Camera.h"
#include "render/GlWindowFixture.h"
#include "render/OverlayFonts.h"
#include "render/Renderer.h"
#include "hud/HudMapView.h"
#include "race/MissionObjective.h"
#include "world/DrawQueue.h"
#include "world/RaceTrack.h"
#include "world/StdModels.h"
#include "world/roads/Waypoints.h"

namespace {

class HudGlTest : public GlWindowFixture {
protected:
    void SetUp() override {
        if (!OpenDemoWindow("HudTestWindowClass", "hud test")) GTEST_SKIP() << "no window with OpenGL here";
        if (!InitRenderer(gMainWindow, CurrentDisplayMode())) GTEST_SKIP() << "no OpenGL 3.3 device here";
        CreateHudDeviceObjects();
        LoadOverlayFonts();
    }
    void TearDown() override {
        for (CameraRecord& r : gCameraRecords) r.hud.DeleteAll();
        FreeOverlayFonts();
        ReleaseHudDeviceObjects();
        ShutdownRenderer();
        CloseDemoWindow();
    }
    // One frame of view 0's player overlays, following car 0.
    static void DrawViewOverlays() {
        CameraRecord& view = gCameraRecords[0];
        view.followedCar = 0;
        ASSERT_TRUE(HandleDeviceLost());
        BeginSceneOnce();
        gCurrentCamera = &view;
        DrawPlayerHudOverlays();
        PresentFrame();
    }
};

TEST_F(HudGlTest, RaceViewShowsTheCombiAndTheTopBox) {
    EXPECT_FLOAT_EQ(CombiSettings.speed.maxAngle, 50.0f * 0.017453292f) << "the demo combi.lua was read";
    gRaceInfo = RaceInfo{};
    gRaceInfo.BoostEnabled = 1;
    gNumCars = 2;
    gNumCarsAtStart = 2;
    AutoStruct& car = gCars[0];
    car.body.drive.displaySpeed = 120.0f;
    car.body.engineSpeed = 4000.0f;
    car.body.maxEngineSpeed = 7500.0f;
    car.body.gear = 3;
    car.nitroAmount = 0.6f;
    car.StartCountdown = -1.0f;
    car.Position = 1;
    CameraRecord& view = gCameraRecords[0];
    view.followedCar = 0;
    gCurrentCamera = &view;
    BuildHud();
    gFrameTime = 0.1f;
    for (int i = 0; i < 40; ++i) view.hud.Update();

    ASSERT_TRUE(HandleDeviceLost());
    BeginSceneOnce();
    gCurrentCamera = &view;
    view.hud.Draw2D();
    PresentFrame();
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> px = Screenshot(w, h);
    ASSERT_EQ(w, 320u);
    ASSERT_EQ(h, 240u);
    auto rgb = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = &px[(y * w + x) * 4];
        return (static_cast<uint32_t>(p[2]) << 16) | (p[1] << 8) | p[0];
    };
    // The Combi: 500 x 86.4 HUD units at the bottom centre of an 800 x 600 view, 0.4 pixels per unit.
    int lit = 0, red = 0, total = 0;
    for (uint32_t y = 206; y < 238; ++y)
        for (uint32_t x = 62; x < 258; ++x) {
            const uint32_t c = rgb(x, y);
            const uint32_t r = c >> 16, g = (c >> 8) & 0xFF, b = c & 0xFF;
            ++total;
            if (c != 0) ++lit;
            if (r > 150 && g < 90 && b < 90) ++red;
        }
    EXPECT_GT(lit, total * 3 / 4) << "the Combi's panel covers its rectangle";
    EXPECT_GT(red, 10) << "its needles are drawn";
    // The top info box's first section at the top left.
    EXPECT_NE(rgb(10, 10), 0u);
    EXPECT_EQ(rgb(160, 120), 0u) << "the middle of the view stays clear";
}

TEST_F(HudGlTest, TheTimerPanelShowsItsStopwatchAndThePieOfTheTimeLeft) {
    gRaceInfo = RaceInfo{};
    gRaceInfo.StopTime = 4.0f;
    gGameType = 3;
    gNumCars = 1;
    gViewCar = 0;
    AutoStruct& car = gCars[0];
    car.resetTimer = 0.0f;
    car.centreMessageTimer = 0.0f;
    gCarRace[0].StopTimer = 1.0f;
    ASSERT_NO_FATAL_FAILURE(DrawViewOverlays());
    gCarRace[0].StopTimer = 0.0f;
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> px = Screenshot(w, h);
    ASSERT_EQ(w, 320u);
    KeepPicture(px, w, h, "hud-shots", "timer-panel");
    // At the top centre: the white stopwatch, then the dark red pie below it.
    int white = 0, red = 0;
    for (uint32_t y = 0; y < h / 2; ++y)
        for (uint32_t x = w / 2 - 40; x < w / 2 + 40; ++x) {
            const uint8_t* p = &px[(y * w + x) * 4];
            if (p[0] > 200 && p[1] > 200 && p[2] > 200) ++white;
            if (p[2] > 120 && p[1] < 40 && p[0] < 40) ++red;
        }
    EXPECT_GT(white, 40) << "no stopwatch";
    EXPECT_GT(red, 100) << "no pie";
}

TEST_F(HudGlTest, TheTurnSignOfTheCornerAheadShowsYellowAtTheTopCentre) {
    gRaceInfo = RaceInfo{};
    gGameType = 0;
    gNumCars = 1;
    gViewCar = 0;
    // A straight of four points; point 1 carries the right-hand sign of grade 1 for the corner at point 3.
    TrackPoint points[4] = {};
    for (int32_t i = 0; i < 4; ++i) {
        points[i].orientation = Mat3Identity();
        points[i].distance = 100.0f * static_cast<float>(i);
        points[i].nextBigApex = 3;
    }
    points[1].cornerSign = 1;
    gRaceTrack.points = points;
    gRaceTrack.count = 2;
    gRaceTrack.storedCount = 4;
    gRaceTrack.length = 200.0f;
    const uint8_t hints = gOptionFlags[4];
    const int32_t mode = gHudMode;
    gOptionFlags[4] = 1;
    gHudMode = 0;
    gRaceOptionFlag = 1;
    AutoStruct& car = gCars[0];
    car.resetTimer = 0.0f;
    car.centreMessageTimer = 0.0f;
    car.trackPosition.pointIndex = 1;
    car.body.orientation = Mat3Identity();
    car.body.worldVelocity = {0, 0, 10};
    gPlayerOverlays[0] = PlayerOverlayState{};
    gPlayerOverlays[0].hintFade = 1.0f;  // shown for a while already
    ASSERT_NO_FATAL_FAILURE(DrawViewOverlays());
    const int32_t kind = gPlayerOverlays[0].hintKind;
    gRaceTrack = RaceTrack{};
    gOptionFlags[4] = hints;
    gHudMode = mode;
    gRaceOptionFlag = 0;
    car.body.worldVelocity = {0, 0, 0};
    car.trackPosition = TrackPosition{};
    gPlayerOverlays[0] = PlayerOverlayState{};
    EXPECT_EQ(kind, 1);
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> px = Screenshot(w, h);
    ASSERT_EQ(w, 320u);
    KeepPicture(px, w, h, "hud-shots", "turn-sign");
    // The sign: 160 x 104 of 800 x 600 below the mirror at the top centre, yellow.
    int yellow = 0, elsewhere = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* p = &px[(y * w + x) * 4];
            const bool lit = p[2] > 150 && p[1] > 150 && p[0] < 80;
            const bool top = y < h / 2 && x > w / 2 - 40 && x < w / 2 + 40;
            if (lit && top) ++yellow;
            if (lit && !top) ++elsewhere;
        }
    EXPECT_GT(yellow, 100) << "no turn sign";
    EXPECT_EQ(elsewhere, 0);
}

TEST_F(HudGlTest, TheStatisticsPageWritesItsLinesUpFromTheBottomLeft) {
    gRaceInfo = RaceInfo{};
    gNumCars = 1;
    gPlayerCar = 0;
    CameraRecord& view = gCameraRecords[0];
    view.followedCar = 0;
    view.clipRect = ScreenRect{0, 0, 320, 240};
    gHudDeveloperPages.statistics = 1;
    const uint32_t fade = gScreenFade.colour;
    gScreenFade.colour = 0xFF000000u;  // the view fully faded in
    ASSERT_TRUE(HandleDeviceLost());
    BeginSceneOnce();
    gCurrentCamera = &view;
    DrawRaceInfoOverlay();
    PresentFrame();
    gHudDeveloperPages.statistics = 0;
    gScreenFade.colour = fade;
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> px = Screenshot(w, h);
    ASSERT_EQ(w, 320u);
    KeepPicture(px, w, h, "hud-shots", "statistics-page");
    // Six lines of white text, 14 pixels apart, from 16 pixels above the bottom up, at the left.
    int rows = 0;
    for (uint32_t y = 0; y < h; ++y) {
        bool white = false;
        for (uint32_t x = 0; x < w / 2 && !white; ++x) {
            const uint8_t* p = &px[(y * w + x) * 4];
            white = p[0] > 200 && p[1] > 200 && p[2] > 200;
        }
        if (white) ++rows;
    }
    EXPECT_GT(rows, 9 * 5) << "the page's lines";
    // The statistics from the bottom up, the car page from the top down: both ends carry text.
    const auto whiteIn = [&](uint32_t from, uint32_t to) {
        for (uint32_t y = from; y < to; ++y)
            for (uint32_t x = 0; x < w / 2; ++x)
                if (px[(y * w + x) * 4] > 200) return true;
        return false;
    };
    EXPECT_TRUE(whiteIn(h - 16, h)) << "the bottom line";
    EXPECT_TRUE(whiteIn(0, 14)) << "the car page's first line";
}

}  // namespace

namespace {

// At 1280 x 720 the Combi is drawn small: every stroke of a digit must still reach a pixel.
class HudGlWideTest : public GlWindowFixture {
protected:
    void SetUp() override {
        if (!OpenDemoWindow("HudWideTestWindowClass", "hud test", 1280, 720)) GTEST_SKIP() << "no window with OpenGL here";
        if (!InitRenderer(gMainWindow, CurrentDisplayMode())) GTEST_SKIP() << "no OpenGL 3.3 device here";
        CreateHudDeviceObjects();
        LoadOverlayFonts();
    }
    void TearDown() override {
        for (CameraRecord& r : gCameraRecords) r.hud.DeleteAll();
        FreeOverlayFonts();
        ReleaseHudDeviceObjects();
        ShutdownRenderer();
        CloseDemoWindow();
    }
    std::vector<uint8_t> DrawCombi(uint32_t& w, uint32_t& h) {
        CameraRecord& view = gCameraRecords[0];
        EXPECT_TRUE(HandleDeviceLost());
        BeginSceneOnce();
        gCurrentCamera = &view;
        view.hud.Draw2D();
        PresentFrame();
        return Screenshot(w, h);
    }
};

TEST_F(HudGlWideTest, TheOneOfTheSpeedLabelTenLightsPixels) {
    gRaceInfo = RaceInfo{};
    gNumCars = 1;
    gNumCarsAtStart = 1;
    AutoStruct& car = gCars[0];
    car.body.drive.displaySpeed = 0.0f;
    car.body.engineSpeed = 800.0f;
    car.body.maxEngineSpeed = 7500.0f;
    car.body.gear = 1;
    car.StartCountdown = -1.0f;
    car.Position = 1;
    CameraRecord& view = gCameraRecords[0];
    view.followedCar = 0;
    gCurrentCamera = &view;
    BuildHud();
    gFrameTime = 0.1f;
    for (int i = 0; i < 40; ++i) view.hud.Update();

    // At speed 0 the dial shows the labels 0 to 80; the sub-step glyph "1" appears only in "10".
    // Drawn once as it is and once with that glyph taken from a bare part of the atlas (the same
    // size, so nothing else moves): the pixels that differ are the "1".
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> shown = DrawCombi(w, h);
    ASSERT_EQ(w, 1280u);
    ASSERT_EQ(h, 720u);
    float (&one)[4] = CombiSettings.speed.digits2[1];
    const float saved[4] = {one[0], one[1], one[2], one[3]};
    const float bare[4] = {560.0f / 768.0f, 165.0f / 512.0f, 576.0f / 768.0f, 200.0f / 512.0f};
    for (int i = 0; i < 4; ++i) one[i] = bare[i];
    const std::vector<uint8_t> without = DrawCombi(w, h);
    for (int i = 0; i < 4; ++i) one[i] = saved[i];
    ASSERT_EQ(shown.size(), without.size());
    int differing = 0, bright = 0;
    for (size_t i = 0; i + 3 < shown.size(); i += 4) {
        const int d = std::abs(shown[i] - without[i]) + std::abs(shown[i + 1] - without[i + 1]) +
                      std::abs(shown[i + 2] - without[i + 2]);
        if (d > 0) ++differing;
        if (d > 3 * 96) ++bright;
    }
    EXPECT_GE(differing, 10) << "the 1 of the label 10 is drawn";
    EXPECT_GE(bright, 4) << "and is plainly visible, not a faint smear";
}

// The map view's info layer in a waypoint mission of the demo town (the checkpoint run's route): the
// objective gives the last point the final and stop model, and the map shows it with the orange stop
// pin, every other point with the red waypoint pin. Every point is shown at once here; in the race the
// rules show each as it comes next.
TEST_F(HudGlTest, TheMapViewShowsTheStopPinOnTheLastPointOfAWaypointMission) {
    ASSERT_TRUE(LoadWaypointRoutes("Scenarios\\DemoTown\\V1\\DemoTown.wyp"));
    gRaceInfo = RaceInfo{};
    gRaceInfo.Mission = 1;
    gGameType = 0;
    gNumCars = 0;
    const int32_t savedModels[2] = {gWaypointModels[kWaypointModelPlain], gWaypointModels[kWaypointModelStop]};
    gWaypointModels[kWaypointModelPlain] = 40;  // model ids as the loading would give them
    gWaypointModels[kWaypointModelStop] = 41;
    {
        MissObj_WayPoint route(2, 75.0f, 0.0f, 0, 0);
        ASSERT_GE(gWaypointCount, 3);
        float x0 = 1e30f, x1 = -1e30f, z0 = 1e30f, z1 = -1e30f;
        for (int32_t i = 0; i < gWaypointCount; ++i) {
            RouteWaypoint& w = gWaypoints[i];
            w.marked = 1;  // every point still to come shows its pin
            w.display = 1.0f;
            x0 = std::min(x0, w.pos.x), x1 = std::max(x1, w.pos.x), z0 = std::min(z0, w.pos.z), z1 = std::max(z1, w.pos.z);
        }
        // Seen from above: x to the right, z up the picture, the route filling the middle 70 %.
        float* M = gViewProjectionMatrix;
        std::fill(M, M + 16, 0.0f);
        M[0] = 1.4f / std::max(x1 - x0, 1.0f);
        M[12] = -0.7f - x0 * M[0];
        M[9] = 1.4f / std::max(z1 - z0, 1.0f);
        M[13] = -0.7f - z0 * M[9];
        M[15] = 1.0f;

        InitCameraRecords(CameraViewSetup{false, 1, {0, 0, 0}, 0, false});
        gCurrentCamera = &gMapCameraRecord;
        BuildHud();
        HudLayer& map = MapOverlayHud();
        HUDElement_MapInfos* info = nullptr;
        for (HUDElement* e = map.head; e; e = e->next)
            if (auto* i = dynamic_cast<HUDElement_MapInfos*>(e)) info = i;
        ASSERT_NE(info, nullptr);
        ASSERT_EQ(info->open, 1) << "the map view opens with its info layer";
        gFrameTime = 0.1f;
        for (int i = 0; i < 20; ++i) map.Update();
        ASSERT_GT(info->openBlend, 0.99f);

        ASSERT_TRUE(HandleDeviceLost());
        BeginSceneOnce();
        gCurrentCamera = &gMapCameraRecord;
        map.Draw2D();
        PresentFrame();
        uint32_t w = 0, h = 0;
        const std::vector<uint8_t> px = Screenshot(w, h);
        ASSERT_EQ(w, 320u);
        KeepPicture(px, w, h, "hud-shots", "map-view-stop-pin");
        // The pins around a point's place on the screen: orange (the stop pin) and red (the waypoint pin).
        auto pins = [&](const Vec3& at, int& orange, int& red) {
            const float sx = ((at.x * M[0] + M[12]) + 1.0f) * 0.5f, sy = 0.5f - (at.z * M[9] + M[13]) * 0.5f;
            const int cx = static_cast<int>(sx * w), cy = static_cast<int>(sy * h);
            orange = red = 0;
            for (int y = std::max(0, cy - 14); y < std::min(static_cast<int>(h), cy + 14); ++y)
                for (int x = std::max(0, cx - 14); x < std::min(static_cast<int>(w), cx + 14); ++x) {
                    const uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
                    const int r = p[2], g = p[1], b = p[0];
                    if (r > 200 && g > 70 && g < 130 && b < 50) ++orange;
                    if (r > 180 && g < 60 && b < 60) ++red;
                }
        };
        int orange = 0, red = 0;
        pins(gWaypoints[gWaypointCount - 1].pos, orange, red);
        EXPECT_GT(orange, 20) << "the last point shows the stop pin";
        for (int32_t i = 0; i + 1 < gWaypointCount; ++i) {
            const Vec3 d = gWaypoints[i].pos - gWaypoints[gWaypointCount - 1].pos;
            if (std::fabs(d.x * M[0]) * w < 40.0f && std::fabs(d.z * M[9]) * h < 40.0f) continue;  // too close to tell
            SCOPED_TRACE(i);
            pins(gWaypoints[i].pos, orange, red);
            EXPECT_GT(red, 20) << "a point on the way shows the waypoint pin";
            EXPECT_LT(orange, 5);
        }
        map.DeleteAll();
    }
    gWaypointModels[kWaypointModelPlain] = savedModels[0];
    gWaypointModels[kWaypointModelStop] = savedModels[1];
    FreeWaypointArrays();
}

}  // namespace
