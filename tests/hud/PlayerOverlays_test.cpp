// The player's overlays on the null device: the wrong-way sign from its cell of the sign picture, and
// the timer panel (the stopwatch and the pie of the time left) while a stop, a reset or a mission
// objective's timer runs.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "HudFixture.h"
#include "core/GameOptions.h"
#include "core/ViewState.h"
#include "core/RaceState.h"
#include "hud/HudFrame.h"
#include "physics/PhysicsWorld.h"
#include "race/CarRace.h"
#include "render/Renderer.h"
#include "world/RaceTrack.h"

using namespace hudtest;

namespace {

class PlayerOverlays : public HudFixture {
protected:
    void SetUp() override {
        HudFixture::SetUp();
        gViewCar = 0;
        savedGameType_ = gGameType;
        gGameType = 3;
        gRaceInfo.StopTime = 4.0f;
        gCarRace[0].StopTimer = 0.0f;
        gCars[0].resetTimer = 0.0f;
        gCars[0].centreMessageTimer = 0.0f;
    }
    void TearDown() override {
        gGameType = savedGameType_;
        gCarRace[0].StopTimer = 0.0f;
        gRaceTrack.points = nullptr;
        gRaceTrack.count = gRaceTrack.storedCount = 0;
        HudFixture::TearDown();
    }
    int32_t savedGameType_ = 0;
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

// The single view's sign sits where the timer panel draws: it waits while a stop or a reset flash is
// timed. Split-screen views place it elsewhere and keep it.
TEST_F(PlayerOverlays, TheWrongWaySignIsItsCellOfTheSignPictureWhileNoStopIsTimed) {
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
    const float cell[4] = {256.0f, 0.0f, 512.0f, 170.0f};  // sign kind 4: column 1, row 0
    const uint8_t savedSplit = gRaceInfo.SplitScreen;
    const struct {
        const char* what;
        uint8_t split;
        float stopTimer, resetTimer;
        bool shown;
    } cases[] = {
        {"nothing timed", 0, 0.0f, 0.0f, true},
        {"timers run out below 0", 0, -0.5f, -1.0f, true},
        {"a stop at a route point", 0, 1.5f, 0.0f, false},
        {"a reset flash", 0, 0.0f, 1.2f, false},
        {"both", 0, 0.5f, 0.5f, false},
        {"a stop in a split-screen view", 1, 1.5f, 0.0f, true},
        {"a reset in a split-screen view", 1, 0.0f, 1.2f, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        gRaceInfo.SplitScreen = k.split;
        gCarRace[0].StopTimer = k.stopTimer;
        car.resetTimer = k.resetTimer;
        gPlayerOverlays[0] = PlayerOverlayState{};
        for (int i = 0; i < 30; ++i) {
            BeginCapture();
            DrawPlayerHudOverlays();
        }
        EXPECT_EQ(gPlayerOverlays[0].hintKind, 4) << "the car drives the wrong way";
        EXPECT_EQ(HasQuad(cell), k.shown);
    }
    gRaceInfo.SplitScreen = savedSplit;
    car.resetTimer = 0.0f;
    car.body.worldVelocity = {0, 0, 0};
}

TEST_F(PlayerOverlays, TheStatisticsPageShowsTheRendererAndPhysicsTimes) {
    gPlayerCar = 0;
    gFrameTime = 0.02f;
    gFrameStats.beginSceneMs = 3;
    gFrameStats.endSceneMs = 12;
    gFrameStats.presentMs = 7;
    PhysicsWorld world;
    world.broadphaseTime = 0.125f;
    world.stepTime = 2.25f;
    world.solveTime = 4.5f;
    PhysicsWorld* saved = gPhysicsWorld;
    gPhysicsWorld = &world;
    StatisticsPageLines();
    const std::vector<std::string> lines = StatisticsPageLines();  // nothing drawn since the last call
    gPhysicsWorld = saved;
    gFrameStats = FrameStats{};
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[2], "FPS 50");
    EXPECT_EQ(lines[3].rfind("P: 00 S: 0 D: 00", 0), 0u) << lines[3];
    EXPECT_EQ(lines[4], "BS: 03 ES: 12 PT: 07");
    EXPECT_EQ(lines[5], "TRIS: 0 0 KPS");
    EXPECT_EQ(lines[6].rfind("CHKS: ", 0), 0u) << lines[6];
    EXPECT_EQ(lines[7].rfind("PYL: ", 0), 0u) << lines[7];
    EXPECT_EQ(lines[8], "PHYS: 0.125/2.2/4.5 MS");
    gPhysicsWorld = nullptr;
    EXPECT_EQ(StatisticsPageLines().size(), 8u) << "no physics line without a physics world";
    gPhysicsWorld = saved;
}

// A straight of ten points, 100 units apart, that ends in a loop of 1000 units; point 3 carries a
// left-hand sign of grade 2 for the corner at point 7, point 8 one for the corner at point 1 (past
// the start).
class TurnSigns : public PlayerOverlays {
protected:
    void SetUp() override {
        PlayerOverlays::SetUp();
        for (int32_t i = 0; i < 11; ++i) {
            points[i] = TrackPoint{};
            points[i].orientation = Mat3Identity();
            points[i].distance = 100.0f * static_cast<float>(i);
            points[i].nextBigApex = 7;
        }
        points[3].cornerSign = -2;
        points[8].cornerSign = 3;
        points[8].nextBigApex = 1;
        points[9].cornerSign = 1;
        points[9].nextBigApex = 11;  // beyond the points: no sign
        gRaceTrack.points = points;
        gRaceTrack.count = 10;
        gRaceTrack.storedCount = 11;
        gRaceTrack.length = 1000.0f;
        saved[0] = gOptionFlags[4];
        saved[1] = static_cast<uint8_t>(gHudMode);
    }
    void TearDown() override {
        gOptionFlags[4] = saved[0];
        gHudMode = saved[1];
        gPlayerOverlays[0] = PlayerOverlayState{};
        gCars[0].trackPosition = TrackPosition{};
        gCars[0].body.speed = 0.0f;
        PlayerOverlays::TearDown();
    }
    // The player's car at point 3, driving along the track at 10 m/s.
    static AutoStruct& DriveOnAtPointThree() {
        AutoStruct& car = gCars[0];
        car.trackPosition.pointIndex = 3;
        car.body.orientation = Mat3Identity();
        car.body.worldVelocity = {0, 0, 10};
        car.body.speed = 10.0f;
        return car;
    }
    TrackPoint points[11];
    uint8_t saved[2] = {};
};

TEST_F(TurnSigns, TheSignComesWhenItsApexIsInReach) {
    struct Case {
        int32_t point;
        float speed, fade, apexAt;  // apexAt: the distance of point 7 (the corner's apex) from the start
        int32_t sign;
    } cases[] = {
        {2, 0.0f, 0.0f, 700.0f, 0},      // no sign at point 2
        {3, 0.0f, 0.0f, 700.0f, -2},     // 400 ahead: within the least reach of 1000
        {3, 0.0f, 0.0f, 1301.0f, 0},     // 1001 ahead
        {3, 150.0f, 0.0f, 1550.0f, -2},  // 1250 ahead at 150 m/s: reach 1500
        {3, 0.0f, 1.0f, 1550.0f, -2},    // shown already: 300 more
        {3, 0.0f, 0.5f, 1550.0f, 0},     // half faded in: 150 more
        {8, 0.0f, 0.0f, 700.0f, 3},      // the apex past the start: 200 + 100 ahead
        {9, 100.0f, 1.0f, 700.0f, 0},    // an apex index beyond the points
        {-1, 0.0f, 0.0f, 700.0f, 0},
        {11, 0.0f, 0.0f, 700.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        points[7].distance = c.apexAt;
        EXPECT_EQ(TurnSignAhead(gRaceTrack, c.point, c.speed, c.fade), c.sign);
    }
    EXPECT_FLOAT_EQ(TrackDistanceAhead(gRaceTrack, 8, 1), 300.0f) << "across the start of the loop";
}

TEST_F(TurnSigns, TheTurnSignIsItsMirroredCellInYellowUnlessHintsAreOff) {
    DriveOnAtPointThree();
    const float cell[4] = {0.0f, 170.0f, 256.0f, 340.0f};  // sign kind 2: column 0, row 1
    struct Case {
        uint8_t hints;
        int32_t mode;
        uint8_t raceFlag;  // the race's hint flag
        bool shown;
    } cases[] = {{1, 0, 1, true}, {0, 0, 1, false}, {1, 2, 1, false}, {1, 0, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.hints) << " " << c.mode << " " << int(c.raceFlag));
        gOptionFlags[4] = c.hints;
        gHudMode = c.mode;
        gRaceOptionFlag = c.raceFlag;
        gPlayerOverlays[0] = PlayerOverlayState{};
        for (int i = 0; i < 30; ++i) {
            BeginCapture();
            DrawPlayerHudOverlays();
        }
        EXPECT_EQ(gPlayerOverlays[0].hintKind, c.raceFlag ? -2 : 0);
        bool found = false;
        for (const Quad& q : CapturedQuads()) {
            if (!q.Uses(cell)) continue;
            found = true;
            EXPECT_EQ(q.colour & 0xFFFFFFu, 0xFFFF00u) << "turn signs are yellow";
            int left = 0;
            for (int k = 1; k < 4; ++k)
                if (q.x[k] < q.x[left]) left = k;
            EXPECT_FLOAT_EQ(q.u[left], q.MaxU()) << "a left-hand sign is the mirrored cell";
        }
        EXPECT_EQ(found, c.shown);
    }
}

// Once the hint's rules no longer hold for the car (finished, held at the start, no track), the
// hint stands as it was and nothing is drawn: no sign fades out over the finish.
TEST_F(TurnSigns, OffTheTracksRulesTheHintStandsAndShowsNothing) {
    AutoStruct& car = DriveOnAtPointThree();
    gOptionFlags[4] = 1;
    gHudMode = 0;
    const float cell[4] = {0.0f, 170.0f, 256.0f, 340.0f};  // sign kind 2
    const struct {
        const char* what;
        int32_t flags;
        int32_t trackPoints;
    } cases[] = {{"finished", kCarFlagFinished, 10}, {"held at the start", kCarFlagHeldAtStart, 10}, {"no track", 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        car.body.carFlags = 0;
        gRaceTrack.count = 10;
        gPlayerOverlays[0] = PlayerOverlayState{};
        for (int i = 0; i < 30; ++i) {
            BeginCapture();
            DrawPlayerHudOverlays();
        }
        ASSERT_EQ(gPlayerOverlays[0].hintFade, 1.0f) << "the sign shows first";
        car.body.carFlags = c.flags;
        gRaceTrack.count = c.trackPoints;
        for (int i = 0; i < 10; ++i) {
            BeginCapture();
            DrawPlayerHudOverlays();
        }
        EXPECT_EQ(gPlayerOverlays[0].hintFade, 1.0f);
        EXPECT_FALSE(HasQuad(cell));
    }
    car.body.carFlags = 0;
    gRaceTrack.count = 10;
}

}  // namespace
