// The road-network driver on the demo town, headless: a car under a script AI module drives the town's
// roads with the real simulation step. A cruising car keeps driving the network for a simulated minute
// (on the roads, never stuck for good, round the dead end), a waypoint car with a stop time arrives and
// waits at each waypoint, and a hunting car keeps its distance behind the car it hunts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "HeadlessRace.h"
#include "RoadPose.h"
#include "ai/DynRaceLine.h"
#include "ai/RoadDriver.h"
#include "ai/Trains.h"
#include "cars/AutoStruct.h"
#include "core/GameLoop.h"
#include "race/CarRace.h"
#include "race/MissionObjective.h"
#include "race/RaceData.h"
#include "world/roads/RoadNet.h"
#include "world/roads/Waypoints.h"

namespace {

constexpr int32_t kDriven = 1;  // the opponent the tests hand to a module

class RoadDriver : public testsupport::HeadlessRace {
protected:
    void SetUp() override {
        HeadlessRace::SetUp();
        StartRace(1);
        ASSERT_GT(gRoadNet.segmentCount, 4);
        ASSERT_NE(gCars[kDriven].raceLine, nullptr);
        for (int32_t i = 0; i < 2; ++i) EXPECT_FALSE(AiRoadModuleOf(gCars[i]).ModuleActive) << "a new race has no modules";
    }
    void TearDown() override {
        ResetAiRoadModules();
        HeadlessRace::TearDown();
    }

    // Puts car i on segment s at t, facing along the segment (or against it), standing.
    static void PlaceCar(int32_t i, int32_t s, float t, bool alongSegment) {
        AutoStruct& car = gCars[i];
        Vec3 p, side, up, fwd;
        ASSERT_TRUE(roadpose::OnSegment(s, t, alongSegment, p, side, up, fwd));
        Mat3 m;
        for (int k = 0; k < 3; ++k) {
            m(k, 0) = (&side.x)[k];
            m(k, 1) = (&up.x)[k];
            m(k, 2) = (&fwd.x)[k];
        }
        ResetCarAt(car, p + Vec3{0, 8, 0}, m);
        car.roadPosition.segment = -1;
        UpdateRaceLineCursor(&car);
        ASSERT_EQ(car.roadPosition.segment, s);
    }

    // Distance (dm, horizontal) of a position from the nearest town road's centre line.
    static float OffRoad(Vec3 p) {
        float t = 0.0f;
        const int32_t s = gRoadNet.FindNearestSegment(&t, nullptr, 0, p);
        if (s < 0) return 1e9f;
        Vec3 c;
        HermitePosition(gRoadNet.segments[s].curve, t, c);
        return std::sqrt((p.x - c.x) * (p.x - c.x) + (p.z - c.z) * (p.z - c.z));
    }

    // A road segment the cars drive (not a positions-only or map piece).
    static int32_t DrivenSegment(int32_t from) {
        int32_t s = from;
        while (gRoadNet.segments[s].kind >= 1) s = (s + 1) % gRoadNet.segmentCount;
        return s;
    }

    // The player's car is parked out of the way, off the roads.
    static void ParkPlayer() {
        Mat3 m{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
        ResetCarAt(gCars[0], Vec3{500, 30, 500}, m);
    }

    static void ResetCarAt(AutoStruct& car, Vec3 p, const Mat3& m);
};

}  // namespace

#include "cars/CarReset.h"

void RoadDriver::ResetCarAt(AutoStruct& car, Vec3 p, const Mat3& m) { ResetCar(&car, p.x, p.y, p.z, m, -1); }

// A cruising car drives the town for a simulated minute: it stays on the roads, keeps moving (short
// stops at most), drives through most of the network, and comes back out of the dead end.
TEST_F(RoadDriver, ACruisingCarKeepsDrivingTheTown) {
    ParkPlayer();
    // The trams stand still (the barriers of a crossing with a tram on it stay down): a car that is
    // already near the level crossing when a tram comes does not yet wait for it, and one that meets
    // a tram there is knocked off the road whatever its driver does.
    for (int32_t i = 0; i < TrainCount(); ++i)
        if (TrainBody* tram = TrainFirstCar(i)) SetTrainSpeed(*tram, 0.0f, 1000.0f);
    AutoStruct& car = gCars[kDriven];
    PlaceCar(kDriven, DrivenSegment(0), 0.3f, true);
    SelectAiModuleCruising(&car);
    ASSERT_TRUE(AiRoadModuleOf(car).ModuleActive);

    std::set<int32_t> segments;
    float longestStop = 0.0f, stopped = 0.0f, farthestOff = 0.0f, travelled = 0.0f, offRoadTime = 0.0f;
    Vec3 last = car.body.worldPosition;
    for (float t = 0.0f; t < 60.0f; t += kStep) {
        StepSimulation(kStep);
        const Vec3 p = car.body.worldPosition;
        travelled += Length(p - last) * 0.1f;
        last = p;
        if (car.roadPosition.segment >= 0) segments.insert(car.roadPosition.segment);
        const float off = OffRoad(p);
        farthestOff = std::max(farthestOff, off);
        if (off > 60.0f) offRoadTime += kStep;
        stopped = std::fabs(car.body.speed) < 0.5f ? stopped + kStep : 0.0f;
        longestStop = std::max(longestStop, stopped);
    }
    EXPECT_GT(travelled, 400.0f) << "metres driven in a minute";
    EXPECT_LT(longestStop, 10.0f) << "stood still for good";
    EXPECT_LT(offRoadTime, 3.0f) << "seconds more than 6 m from a road's centre line";
    EXPECT_LT(farthestOff, 150.0f);
    EXPECT_GE(segments.size(), 4u) << "segments driven";
}

// A cruising car standing beside the road, facing along it, steers back onto the road: its line starts
// on the road, flagged, and the driver steers across to it.
TEST_F(RoadDriver, ACarBesideTheRoadSteersBackOntoIt) {
    ParkPlayer();
    for (int32_t i = 0; i < TrainCount(); ++i)
        if (TrainBody* tram = TrainFirstCar(i)) SetTrainSpeed(*tram, 0.0f, 1000.0f);
    AutoStruct& car = gCars[kDriven];
    const int32_t s = DrivenSegment(0);
    constexpr float kBeside = 250.0f;  // dm off the road's centre line
    Vec3 p, side, up, fwd;
    ASSERT_TRUE(roadpose::OnSegment(s, 0.2f, true, p, side, up, fwd));
    Mat3 m;
    for (int k = 0; k < 3; ++k) {
        m(k, 0) = (&side.x)[k];
        m(k, 1) = (&up.x)[k];
        m(k, 2) = (&fwd.x)[k];
    }
    ResetCarAt(car, p + side * kBeside + Vec3{0, 8, 0}, m);
    ASSERT_GT(OffRoad(car.body.worldPosition), kBeside - 20.0f);
    SelectAiModuleCruising(&car);
    StepSimulation(kStep);
    ASSERT_GE(car.raceLine->resultCount, 3);
    EXPECT_TRUE(car.raceLine->result[0].clamped) << "the line starts at the road's edge, not at the car";
    // Steering by the curve of its line alone, the car would take about twice as long.
    float back = -1.0f;
    for (float t = 0.0f; t < 9.0f && back < 0.0f; t += kStep) {
        StepSimulation(kStep);
        if (OffRoad(car.body.worldPosition) < 40.0f) back = t;
    }
    EXPECT_GE(back, 0.0f) << "still " << OffRoad(car.body.worldPosition) << " dm off the road";
    // Back on the road the line starts at the car again.
    for (float t = 0.0f; t < 2.0f; t += kStep) StepSimulation(kStep);
    EXPECT_FALSE(car.raceLine->result[0].clamped);
}

// Driven into the dead end, a cruising car turns back and drives on.
TEST_F(RoadDriver, ACruisingCarTurnsBackAtTheDeadEnd) {
    ParkPlayer();
    // The dead end: a segment one of whose nodes has a single segment.
    int32_t deadEnd = -1;
    bool towardsEnd = true;
    for (int32_t s = 0; s < gRoadNet.segmentCount && deadEnd < 0; ++s) {
        if (gRoadNet.segments[s].kind >= 1) continue;
        for (int end = 0; end < 2; ++end) {
            const int32_t node = end ? gRoadNet.segments[s].endNode : gRoadNet.segments[s].startNode;
            if (gRoadNet.nodes[node].linkCount == 1) {
                deadEnd = s;
                towardsEnd = end == 1;
            }
        }
    }
    ASSERT_GE(deadEnd, 0) << "the demo town has a dead end";
    AutoStruct& car = gCars[kDriven];
    PlaceCar(kDriven, deadEnd, 0.6f, towardsEnd);
    SelectAiModuleCruising(&car);
    const RoadSegment& seg = gRoadNet.segments[deadEnd];
    const Vec3 end = gRoadNet.nodes[towardsEnd ? seg.endNode : seg.startNode].pos;
    bool left = false;
    float nearest = 1e9f;
    for (float t = 0.0f; t < 60.0f && !left; t += kStep) {
        StepSimulation(kStep);
        const Vec3 d = car.body.worldPosition - end;
        nearest = std::min(nearest, std::sqrt(d.x * d.x + d.z * d.z));
        left = car.roadPosition.segment >= 0 && car.roadPosition.segment != deadEnd;
    }
    EXPECT_LT(nearest, 300.0f) << "the car drives on to the end of the road before it turns";
    EXPECT_TRUE(left) << "still in the dead end after a minute";
}

// A waypoint car with a stop time drives to each waypoint of the route, slows to a crawl there and
// waits the stop time before it goes on; past the last it finishes.
TEST_F(RoadDriver, AWaypointCarArrivesAndWaits) {
    ParkPlayer();
    // The checkpoint run round the circuit (the town's other route crosses the railway, where the
    // barriers may hold a car up for a tram).
    constexpr int32_t kRoute = 1;
    ASSERT_GT(gWaypointRoutes.routeCount, kRoute);
    const WaypointRoute& route = gWaypointRoutes.routes[kRoute];
    ASSERT_GE(route.pointCount, 3);
    AutoStruct& car = gCars[kDriven];
    const WaypointRecord& first = gWaypointRoutes.points[route.firstPoint];
    ASSERT_GE(first.segment, 0);
    PlaceCar(kDriven, first.segment, std::max(0.0f, first.t - 0.05f), true);
    AiRoadModule& m = AiRoadModuleOf(car);
    m.WaypointRouteIndex = kRoute;
    constexpr float kStopTime = 2.0f;
    ASSERT_TRUE(SelectAiModuleWaypoint(&car, false, kStopTime));
    EXPECT_EQ(m.ModuleTarget, route.firstPoint);
    EXPECT_TRUE(m.LastWaypoint) << "a stop time stops the car at every waypoint";

    int32_t reached = 0;
    int32_t position = m.WaypointPosition;
    float waited = 0.0f;
    std::vector<float> waits;
    float slowest = 1e9f;  // the slowest speed within 5 m before a waypoint
    for (float t = 0.0f; t < 150.0f && !(car.body.carFlags & kCarFlagFinished); t += kStep) {
        StepSimulation(kStep);
        if (m.ModuleTarget >= 0 && m.ModuleTarget < gWaypointRoutes.pointCount) {
            const Vec3 d = gWaypointRoutes.points[m.ModuleTarget].pos - car.body.worldPosition;
            if (std::sqrt(d.x * d.x + d.z * d.z) < 50.0f) slowest = std::min(slowest, std::fabs(car.body.speed));
        }
        if (m.WaypointPosition != position) {
            ++reached;
            position = m.WaypointPosition;
            if (waited > 0.0f) waits.push_back(waited);
            waited = 0.0f;
        }
        if (m.WaypointWait > 0.0f) waited += kStep;
    }
    EXPECT_TRUE(car.body.carFlags & kCarFlagFinished) << "reached " << reached << " of " << route.pointCount;
    EXPECT_GE(reached, route.pointCount - 1);
    EXPECT_LT(slowest, 2.5f) << "the car crawls at a waypoint";
    for (float w : waits) EXPECT_NEAR(w, kStopTime, 0.1f);
    EXPECT_FALSE(waits.empty());
}

// A hunting car closes up on the car it hunts and keeps about its hunting distance behind it.
TEST_F(RoadDriver, AHuntingCarKeepsItsDistanceBehindItsTarget) {
    AutoStruct& car = gCars[kDriven];
    AutoStruct& target = gCars[0];
    const int32_t s = DrivenSegment(0);
    PlaceCar(0, s, 0.6f, true);
    PlaceCar(kDriven, s, 0.1f, true);
    constexpr float kDistance = 12.0f;
    ASSERT_TRUE(SelectAiModuleHunt(&car, 0, kDistance));
    // The target stands; the hunter drives up and stops about its distance behind.
    for (float t = 0.0f; t < 30.0f; t += kStep) StepSimulation(kStep);
    const float gap = Length(target.body.worldPosition - car.body.worldPosition) * 0.1f;
    EXPECT_NEAR(gap, kDistance, 5.0f);
    EXPECT_LT(std::fabs(car.body.speed), 1.0f);
}

// With its target just behind it, a hunting car backs up to get behind the target again.
TEST_F(RoadDriver, AHuntingCarReversesWhenItsTargetIsJustBehindIt) {
    AutoStruct& car = gCars[kDriven];
    const int32_t s = DrivenSegment(0);
    const float length = gRoadNet.segments[s].length;
    ASSERT_GT(length, 300.0f);
    PlaceCar(0, s, 0.4f, true);
    PlaceCar(kDriven, s, 0.4f + 60.0f / length, true);  // 6 m ahead of the target, facing away from it
    ASSERT_TRUE(SelectAiModuleHunt(&car, 0, 10.0f));
    float backwards = 0.0f;
    for (float t = 0.0f; t < 5.0f; t += kStep) {
        StepSimulation(kStep);
        backwards = std::min(backwards, Dot(car.body.linearVelocity, Mat3Row(car.body.rotation, 2)));
    }
    EXPECT_LT(backwards, -1.0f) << "m/s along its heading";
}

// A module that cannot drive (a hunt of itself, a waypoint module without a route) leaves the car idle.
TEST_F(RoadDriver, ModulesWithoutATargetIdle) {
    AutoStruct& car = gCars[kDriven];
    EXPECT_FALSE(SelectAiModuleHunt(&car, kDriven, 10.0f));
    EXPECT_EQ(car.aiMode, 7);
    EXPECT_FALSE(SelectAiModuleHunt(&car, 99, 10.0f));
    AiRoadModuleOf(car).WaypointRouteIndex = -1;
    car.aiMode = 0;
    EXPECT_FALSE(SelectAiModuleWaypoint(&car, false, 0.0f));
    EXPECT_EQ(car.aiMode, 7);
}

// The driver of a car being stopped: pushed into a slide by a player's car and then spun round, it
// stands with the handbrake half on for the objective's driver time (+1 s); a slide or spin without a
// recent contact never holds it.
TEST_F(RoadDriver, ASpunRoundTargetStandsForTheDriverTime) {
    AutoStruct& car = gCars[kDriven];
    AiRoadModule& m = AiRoadModuleOf(car);
    constexpr float kDriverTime = 3.0f;
    gCarStopDriverTime[kDriven] = kDriverTime;
    const float savedFrame = gFrameTime;
    gFrameTime = 0.1f;
    for (int w = 0; w < 4; ++w) car.body.wheels[w].groundContact = 1;
    const Vec3 heading = Mat3Row(car.body.rotation, 2), side = Mat3Row(car.body.rotation, 0);
    auto moving = [&](float angleDeg, float speed, float sinceHit) {
        const float a = angleDeg * 3.14159265f / 180.0f;
        car.body.linearVelocity = (heading * std::cos(a) + side * std::sin(a)) * speed;
        car.body.drive.sinceCarHit = sinceHit;
        return UpdateSpinOutHold(&car);
    };
    struct Case {
        const char* what;
        float sinceHit;
        bool holds;
    };
    const Case cases[] = {{"spun by a player's push", 0.1f, true}, {"spun on its own", 5.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m.SpinState = 0;
        m.SpinHoldTimer = 0.0f;
        EXPECT_TRUE(moving(0.0f, 10.0f, c.sinceHit));
        EXPECT_EQ(m.SpinState, 0);
        moving(45.0f, 10.0f, c.sinceHit);  // a slide
        EXPECT_EQ(m.SpinState, c.holds ? 1 : 0);
        const bool drives = moving(150.0f, 8.0f, c.sinceHit);  // round: moving backwards against its heading
        EXPECT_EQ(drives, !c.holds);
        if (!c.holds) continue;
        EXPECT_EQ(m.SpinState, 2);
        EXPECT_FLOAT_EQ(car.body.handbrake, 0.5f);
        EXPECT_EQ(car.body.throttle, 0.0f);
        // Standing: held until the driver time has passed, then free once the player keeps off.
        float held = 0.0f;
        for (int32_t k = 0; k < 100 && !moving(0.0f, 0.0f, 5.0f); ++k) held += gFrameTime;
        EXPECT_NEAR(held, kDriverTime, 0.25f);
    }
    gFrameTime = savedFrame;
    gCarStopDriverTime[kDriven] = 0.0f;
}

// At the race set-up a computer car whose grid entry names a waypoint route takes it, aiming at the
// route's second point; the other cars have none, and no car starts under a module.
class RoadDriverRoutes : public testsupport::HeadlessRace {
protected:
    void TearDown() override {
        ResetAiRoadModules();
        HeadlessRace::TearDown();
    }
};

TEST_F(RoadDriverRoutes, AGridEntrysRouteIsTheCarsWaypointRoute) {
    LoadRace(2, 1, 1, [](RaceData& d) { d.drivers[2].minusOne = 1; });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_GT(gWaypointRoutes.routeCount, 1);
    int32_t taken = 0;
    for (int32_t i = 0; i < gNumCars; ++i) {
        SCOPED_TRACE(i);
        const AiRoadModule& m = AiRoadModuleOf(gCars[i]);
        EXPECT_FALSE(m.ModuleActive);
        if (i != gPlayerCar && gRaceInfo.Grid[i].RouteIndex == 1) {
            ++taken;
            EXPECT_EQ(m.WaypointRouteIndex, 1);
            EXPECT_EQ(m.WaypointPosition, 1);
            EXPECT_EQ(m.ModuleTarget, gWaypointRoutes.routes[1].firstPoint + 1);
        } else {
            EXPECT_EQ(m.WaypointRouteIndex, -1);
        }
    }
    EXPECT_EQ(taken, 1);
}
