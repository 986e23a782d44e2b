// The player's overlays on the null device: the wrong-way sign from its cell of the sign picture, and
// the timer panel (the stopwatch and the pie of the time left) while a stop, a reset or a mission
// objective's timer runs.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "HudFixture.h"
#include "core/ViewState.h"
#include "hud/HudFrame.h"
#include "race/CarRace.h"
#include "world/RaceTrack.h"

using namespace hudtest;

namespace {

class PlayerOverlays : public HudFixture {
protected:
    void SetUp() override {
        HudFixture::SetUp();
        gViewCar = 0;
        gGameType = 3;
        gRaceInfo.StopTime = 4.0f;
        gCarRace[0].StopTimer = 0.0f;
        gCars[0].resetTimer = 0.0f;
        gCars[0].centreMessageTimer = 0.0f;
    }
    void TearDown() override {
        gCarRace[0].StopTimer = 0.0f;
        gRaceTrack.points = nullptr;
        gRaceTrack.count = gRaceTrack.storedCount = 0;
        HudFixture::TearDown();
    }
    static std::vector<OverlayVertex> Captured() {
        const auto* v = reinterpret_cast<const OverlayVertex*>(gOverlay.vertexBuffer->data());
        return std::vector<OverlayVertex>(v, v + gOverlay.vertexEnd);
    }
    static bool HasQuad(const float texels[4]) {
        for (const Quad& q : CapturedQuads())
            if (q.Uses(texels)) return true;
        return false;
    }
};

TEST_F(PlayerOverlays, ThePieCoversTheTimeLeftFromStraightUpCounterClockwise) {
    BeginCapture();
    DrawTimerPie(400.0f, 300.0f, 0.25f);
    const std::vector<OverlayVertex> v = Captured();
    const int32_t n = 27;  // three quarters of 36 segments
    ASSERT_EQ(v.size(), static_cast<size_t>(2 * n + 3));
    EXPECT_FLOAT_EQ(v[0].x, 400.0f);
    EXPECT_FLOAT_EQ(v[0].y, 300.0f);
    EXPECT_NEAR(v[1].x, 400.0f, 1e-3f);
    EXPECT_NEAR(v[1].y, 300.0f - 26.4f, 1e-3f) << "the first rim point stands straight up";
    EXPECT_NEAR(v[2 * n + 1].x, 400.0f + 26.4f, 1e-3f) << "three quarters round to the left, down and up the right";
    EXPECT_NEAR(v[2 * n + 1].y, 300.0f, 1e-3f);
    EXPECT_EQ(v[2].colour >> 24, 0u) << "each rim point has a clear twin for the soft edge";
    BeginCapture();
    DrawTimerPie(400.0f, 300.0f, 0.99f);
    EXPECT_EQ(gOverlay.vertexEnd, 0u) << "less than half a segment left: nothing";
}

TEST_F(PlayerOverlays, TheTimerPanelShowsWhileAStopOrAResetRuns) {
    const float stopwatch[4] = {428.0f, 401.0f, 511.0f, 510.0f};
    const struct {
        const char* what;
        float stopTimer, resetTimer;
        bool shown;
    } cases[] = {
        {"nothing runs", 0.0f, 0.0f, false},
        {"a stop at a route point", 1.5f, 0.0f, true},
        {"the stop's time is up", 4.5f, 0.0f, false},
        {"a reset", 0.0f, 1.2f, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        gCarRace[0].StopTimer = k.stopTimer;
        gCars[0].resetTimer = k.resetTimer;
        BeginCapture();
        DrawPlayerHudOverlays();
        EXPECT_EQ(HasQuad(stopwatch), k.shown);
    }
}

TEST_F(PlayerOverlays, TheWrongWaySignIsItsCellOfTheSignPicture) {
    TrackPoint points[2] = {};
    for (TrackPoint& p : points) p.orientation = Mat3Identity();
    gRaceTrack.points = points;
    gRaceTrack.count = gRaceTrack.storedCount = 2;
    AutoStruct& car = gCars[0];
    car.trackPosition.pointIndex = 0;
    car.body.orientation = Mat3Identity();
    car.body.orientation(2, 2) = -1.0f;  // facing back along the track
    car.body.orientation(0, 0) = -1.0f;
    car.body.worldVelocity = {0, 0, -10};
    for (int i = 0; i < 30; ++i) {
        BeginCapture();
        DrawPlayerHudOverlays();
    }
    const float cell[4] = {256.0f, 0.0f, 512.0f, 170.0f};  // sign kind 4: column 1, row 0
    EXPECT_TRUE(HasQuad(cell)) << "the sign is the wrong-way cell in texels";
    car.body.worldVelocity = {0, 0, 0};
}

}  // namespace
