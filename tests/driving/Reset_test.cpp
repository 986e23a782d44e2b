#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "DrivingScene.h"
#include "cars/CarReset.h"
#include "core/RaceState.h"
#include "world/RaceTrack.h"

using driving::DrivingScene;

namespace {

// A straight race track line along z, a point every 100 file units, 60 units to each edge.
struct StraightTrack {
    std::vector<TrackPoint> points;
    explicit StraightTrack(int32_t n = 40) : points(static_cast<size_t>(n)) {
        for (int32_t i = 0; i < n; ++i) {
            TrackPoint& p = points[static_cast<size_t>(i)];
            p = TrackPoint{};
            p.position = Vec3{0.0f, 0.0f, 100.0f * static_cast<float>(i)};
            p.distance = 100.0f * static_cast<float>(i);
            p.orientation = Mat3Identity();
            p.lowerEdge = -600;
            p.upperEdge = 600;
            p.lineOffset = 5.0f;
        }
        gRaceTrack.points = points.data();
        gRaceTrack.count = gRaceTrack.storedCount = n;
    }
    ~StraightTrack() {
        gRaceTrack.points = nullptr;
        gRaceTrack.count = gRaceTrack.storedCount = 0;
    }
};

// The car's track record as the track search leaves it, at a lateral offset from the line.
void PutBeside(AutoStruct& car, int32_t point, float lateral) {
    TrackPosition& t = car.trackPosition;
    t.pointIndex = point;
    t.lateral = lateral;
    t.lowerEdge = -60.0f;
    t.upperEdge = 60.0f;
    t.orientation = Mat3Identity();
    t.position = Vec3{0.0f, 0.0f, 100.0f * static_cast<float>(point)};
    car.body.worldPosition = t.position + Vec3{lateral, 0.0f, 0.0f};
}

void StepResets(float seconds) {
    for (float t = 0.0f; t < seconds; t += gFrameTime) HandleCarResets();
}

}  // namespace

TEST(Reset, OffTrackStartsBeyond162AndAHalfUnitsPastAnEdge) {
    const struct {
        float lateral;
        bool off;
    } cases[] = {{60.0f + 162.0f, false}, {60.0f + 163.0f, true}, {-60.0f - 162.0f, false}, {-60.0f - 163.0f, true},
                 {0.0f, false}};
    for (const auto& c : cases) EXPECT_EQ(IsOffTrack(c.lateral, -60.0f, 60.0f), c.off) << c.lateral;
    // Near the line a narrow track still counts as on it.
    EXPECT_FALSE(IsOffTrack(24.0f, -200.0f, -180.0f));

    StraightTrack track;
    DrivingScene scene;
    AutoStruct& car = scene.car;
    car.respawnEnabled = 1;
    for (const auto& c : cases) {
        PutBeside(car, 3, c.lateral);
        HandleCarResets();
        EXPECT_EQ(car.onTrack, c.off ? 0 : 1) << c.lateral;
    }
}

TEST(Reset, AStuckCarDriftingAwayIsPutBackOnTheLineAhead) {
    StraightTrack track;
    DrivingScene scene;
    AutoStruct& car = scene.car;
    CarPhysic& b = car.body;
    b.owner->respawnEnabled = 1;
    car.resetTimer = 0.0f;
    car.resetFlag = 0;
    PutBeside(car, 5, 300.0f);
    b.linearVelocity = Vec3{0.5f, 0.0f, 0.0f};  // away from the line
    StepResets(1.9f);
    EXPECT_EQ(car.resetTimer, 0.0f) << "not yet two seconds";
    StepResets(0.2f);
    EXPECT_GT(car.resetTimer, 2.8f) << "one second plus the two of the countdown, counting down";
    EXPECT_LE(car.resetTimer, 3.0f);
    EXPECT_EQ(b.owner->FinishState, 1);
    EXPECT_EQ(car.resetFlag, 0);
    StepResets(2.3f);
    ASSERT_EQ(car.resetFlag, 1) << "put down once the countdown reaches 0.75";
    // Point 5 + 2 = 7, rounded down to an even point: 6; on the racing line offset, raised by the wheel.
    const float h = b.frontTyreRadius - b.frontAnchor.y;
    EXPECT_NEAR(b.worldPosition.z, 600.0f, 1e-3f);
    EXPECT_NEAR(b.worldPosition.x, 5.0f, 1e-3f);
    EXPECT_NEAR(b.worldPosition.y, h, 1e-3f);
    EXPECT_NEAR(b.position.z, 60.0f, 1e-3f) << "the body follows in engine units";
    EXPECT_EQ(Length(b.linearVelocity), 0.0f);
    EXPECT_EQ(b.noResponse, 1) << "drives through others until clear of them";
    EXPECT_EQ(b.brake, 1.0f);
    EXPECT_EQ(b.engineSpeed, 1000.0f);
    EXPECT_EQ(b.gear, 1);
}

// With a track line and no stored point, game type 6 puts the car back at the place the race rules
// last took for it; the other game types put it on the line ahead. Either way the gear the car is put
// in is the gear last heard: the reset makes no gear-change sound.
TEST(Reset, WithoutAStoredPointGameTypeSixGoesBackToThePlaceLastTaken) {
    StraightTrack track;
    DrivingScene scene;
    AutoStruct& car = scene.car;
    CarPhysic& b = car.body;
    const int32_t savedType = gGameType;
    const Vec3 taken{30.0f, 2.0f, 450.0f};
    const Mat3 turned{{0, 0, 1, 0, 1, 0, -1, 0, 0}};  // columns side, up, forward: facing +x
    const struct {
        int32_t gameType;
        Vec3 at;
        float facingX;
    } cases[] = {
        {6, taken, 1.0f}, {1, {5.0f, b.frontTyreRadius - b.frontAnchor.y, 600.0f}, 0.0f},  // point 5 + 2, even: 6
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gameType);
        gGameType = c.gameType;
        car.respawnEnabled = 1;
        car.respawnValid = 0;
        car.respawnTrackIndex = -1;
        car.respawnPosition = taken;
        car.respawnOrientation = turned;
        PutBeside(car, 5, 20.0f);
        b.gear = 3;
        b.previousGear = 3;
        car.resetTimer = 2.0f;
        car.resetFlag = 0;
        StepResets(1.5f);
        ASSERT_EQ(car.resetFlag, 1);
        EXPECT_NEAR(Length(b.worldPosition - c.at), 0.0f, 1e-3f);
        EXPECT_NEAR(Mat3Column(b.orientation, 2).x, c.facingX, 1e-5f);
        EXPECT_EQ(b.gear, 1);
        EXPECT_EQ(b.previousGear, 1) << "the put-down car's gear counts as heard";
    }
    gGameType = savedType;
}

TEST(Reset, ACarSlidingBackTowardsTheLineIsNotStuck) {
    StraightTrack track;
    DrivingScene scene;
    AutoStruct& car = scene.car;
    car.respawnEnabled = 1;
    car.resetTimer = 0.0f;
    PutBeside(car, 5, 300.0f);
    car.body.linearVelocity = Vec3{-2.0f, 0.0f, 0.0f};
    StepResets(5.0f);
    EXPECT_EQ(car.resetTimer, 0.0f);
    EXPECT_EQ(car.body.drive.stuckTimer, 0.0f);
}

TEST(Reset, ASetBackWithTwoSecondsHappensAfterOne) {
    DrivingScene scene;
    AutoStruct& car = scene.car;
    AutoStruct& d = car;
    d.setBackTimer = 2.0f;
    d.setBackPosition = Vec3{100.0f, 20.0f, -50.0f};
    float t = 0.0f;
    while (!d.setBackPlaced && t < 3.0f) {
        UpdateSetBackTimers();
        t += gFrameTime;
    }
    EXPECT_NEAR(t, 1.0f, gFrameTime * 1.5f);
    EXPECT_NEAR(car.body.worldPosition.x, 100.0f, 1e-4f);
    EXPECT_NEAR(car.body.position.y, 2.0f, 1e-4f);
    for (int i = 0; i < 120; ++i) UpdateSetBackTimers();
    EXPECT_EQ(d.setBackPlaced, 0) << "the timer ran out and can be used again";
}

TEST(Reset, ANonNumberFromThePhysicsResetsTheCarInsteadOfSpreading) {
    DrivingScene scene;
    AutoStruct& car = scene.car;
    CarPhysic& b = car.body;
    for (int i = 0; i < 10; ++i) scene.Step(1.0f, 0.0f);
    b.previousWorldPosition = Vec3{10.0f, 7.5f, 30.0f};
    b.linearVelocity.x = NAN;
    b.angularVelocity.y = INFINITY;
    HandleCarResets();
    EXPECT_TRUE(CarStateIsFinite(b));
    EXPECT_NEAR(b.position.x, 1.0f, 1e-5f);
    EXPECT_NEAR(b.position.z, 3.0f, 1e-5f);
    for (int i = 0; i < 30; ++i) scene.Step(0.0f, 1.0f);
    EXPECT_TRUE(CarStateIsFinite(b));
}
