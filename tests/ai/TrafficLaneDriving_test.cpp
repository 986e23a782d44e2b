// The lane driver's laws on a small road network (a main road with a junction to the south), with
// cars that move by their own controls: the braking distance and the pedal laws as a table; the
// rules of a single drive (held, starting, ramping, spinning, off its lane, the look-ahead); and
// situations on the road: free road, a car ahead, the bend of a turn, a junction refused and chosen
// again among the free ways, a wreck ahead, and a tram crossing the road. On roads that end: the
// steering at the end of a path, and the way counted over short lanes crossed in one step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "../world/RoadTestUtil.h"
#include "AiTestUtil.h"
#include "ai/AiStep.h"
#include "ai/LaneGraph.h"
#include "ai/Traffic.h"
#include "ai/TrafficDrive.h"
#include "ai/TrafficFiles.h"
#include "world/roads/RoadLanes.h"
#include "world/roads/RoadNet.h"

namespace {

constexpr float kDt = 1.0f / 30.0f;
constexpr int32_t kCars = 4;

// A ---> B ---> C two lanes eastbound, one westbound; B ---> D one lane each way (south).
RoadNetData BuildTee() {
    RoadNetData d = roadtest::Graph({{0, 0, 0}, {3000, 0, 0}, {6000, 0, 0}, {3000, 0, -2000}},
                                    {{0, 1, 3000.0f}, {1, 2, 3000.0f}, {1, 3, 2000.0f}});
    DeriveRoadLanes(d, {{2, 1}, {2, 1}, {1, 1}}, 60.0f);
    return d;
}

// An obstacle the scan is shown: a box 20 wide and 40 long (unless told otherwise) standing at a place.
class StandingObstacle : public IObstacleBase {
public:
    int32_t GetKind() override { return kind; }
    Vec3* GetPosition(Vec3* out) override { return &(*out = position); }
    Vec3* GetVelocity(Vec3* out) override { return &(*out = velocity); }
    Mat3* GetRotation() override { return &rotation; }
    float GetMass() override { return 1200.0f; }
    ObstacleBox* GetBounds(ObstacleBox* out) override {
        out->a = lo;
        out->b = hi;
        return out;
    }
    Vec3 position{}, velocity{};
    Vec3 lo{-10.0f, 0.0f, -20.0f}, hi{10.0f, 14.0f, 20.0f};
    Mat3 rotation{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    int32_t kind = kObstacleCar;
};

class TrafficLaneDriving : public ::testing::Test {
protected:
    virtual RoadNetData Network() { return BuildTee(); }
    void SetUp() override {
        ASSERT_TRUE(gRoadNet.Assign(Network()));
        aitest::MakeTestTraffic(kCars, 20.0f);
        CreateTrafficMain();
        m_ = static_cast<TrafficMain*>(gTrafficMain);
        m_->Reset();
        m_->RegisterTrafficCars();
        m_->firstPass = 1;
        gFrameTime = kDt;
    }
    void TearDown() override {
        aitest::FreeTestTraffic();
        gRoadNet.Clear(0);
    }

    TrafficLane& Lane(int32_t id) { return *GetTrafficPool().lanes[static_cast<size_t>(m_->graph.laneById.at(id))]; }
    TrafficDriver& Driver(int32_t i) { return GetTrafficPool().drivers[static_cast<size_t>(i)]; }
    // Only the given cars take part; they keep their lanes (no changes of their own wish).
    void Spawn(int32_t i, int32_t laneId, float t) {
        m_->SpawnDriverCar(Driver(i), Lane(laneId), t);
        Driver(i).afterChange = 1e6f;
    }
    void Drive(float seconds) {
        for (float s = 0.0f; s < seconds; s += kDt) m_->DriveCars(kDt);
    }

    TrafficMain* m_ = nullptr;
};

TEST_F(TrafficLaneDriving, TheBrakingDistanceAndThePedalLaws) {
    // F(v) meets itself at 20.83 m/s: 3.0 on both sides.
    EXPECT_NEAR(TrafficBrakeDistance(20.83f), 3.0f * 20.83f * 10.0f, 0.01f);
    EXPECT_NEAR(TrafficBrakeDistance(20.8299f) / (20.8299f * 10.0f), 3.0f, 1e-3f);
    EXPECT_NEAR(TrafficBrakeDistance(10.0f), 127.2f, 0.5f);
    EXPECT_NEAR(TrafficBrakeDistance(5.0f), 50.0f, 1e-3f);

    Spawn(0, 1, 0.2f);
    TrafficDriver& d = Driver(0);
    ASSERT_EQ(d.brakeRamp, 2.0f) << "a car no longer than 30: brake ramp factor 2";
    const float D15 = TrafficBrakeDistance(15.0f);
    const float front = m_->FrontExtent(d);
    const struct {
        const char* what;
        float v, target, distance;
        bool throttle;  // a positive demand
        float brake;
    } rows[] = {
        {"free road below the lane's speed", 5.0f, 14.0f, 1000.0f, true, 0.0f},
        {"too fast with the stop point inside the car's front", 15.0f, 0.0f, front - 1.0f, false, 1.0f},
        {"too fast within the braking distance", 15.0f, 5.0f, D15, false, 1.0f},
        {"too fast halfway up the brake ramp", 15.0f, 5.0f, D15 * 1.5f, false, 0.5f},
        {"too fast but with room beyond the ramp", 15.0f, 5.0f, D15 * 2.5f, false, 0.0f},
        {"at the target", 10.0f, 10.0f, 50.0f, true, 0.0f},
    };
    for (const auto& row : rows) {
        float throttle = -1.0f, brake = -1.0f;
        // A fresh filter history for every row (the brake filter has no memory; the throttle filter's
        // P term only).
        m_->ComputePedals(d, throttle, brake, row.v, row.target, row.distance, TrafficBrakeDistance(row.v), kDt);
        EXPECT_NEAR(brake, row.brake, 1e-4f) << row.what;
        EXPECT_EQ(throttle > 0.0f, row.throttle) << row.what << ": throttle " << throttle;
        if (row.brake > 0.0f) EXPECT_EQ(throttle, 0.0f) << row.what;
    }
}

TEST_F(TrafficLaneDriving, OneDriveKeepsTheRulesOfThePedalsTheLookAheadAndTheLane) {
    Spawn(0, 1, 0.1f);
    TrafficDriver& d = Driver(0);
    TrafficCar& c = gTrafficCars[0];
    // Standing, with room ahead: full throttle at once.
    c.velocity = Vec3{};
    c.speed = 0.0f;
    m_->DriveTrafficCar(d, kDt);
    EXPECT_EQ(c.throttle, 1.0f);
    EXPECT_EQ(c.brake, 0.0f);
    // Above 2.7 m/s the applied throttle rises by at most dt per frame.
    c.velocity = Mat3Row(c.rotation, 2) * 5.0f;
    c.speed = 5.0f;
    d.throttleRamp = 0.0f;
    for (int32_t k = 0; k < 5; ++k) {
        const float before = d.throttleRamp;
        m_->DriveTrafficCar(d, kDt);
        EXPECT_LE(c.throttle, before + kDt + 1e-5f) << "step " << k;
    }
    // Spinning faster than 0.2 rad/s: throttle 0.1 whatever the demand.
    c.body.angularVelocity = Vec3{0.0f, 0.3f, 0.0f};
    m_->DriveTrafficCar(d, kDt);
    EXPECT_EQ(c.throttle, 0.1f);
    c.body.angularVelocity = Vec3{};
    // The look-ahead grows at once with the speed and shrinks only gradually.
    c.velocity = Mat3Row(c.rotation, 2) * 15.0f;
    c.speed = 15.0f;
    m_->DriveTrafficCar(d, kDt);
    const float grown = d.lookDistance;
    EXPECT_NEAR(grown, std::min(0.4f * TrafficBrakeDistance(15.0f), 150.0f), 1e-3f);
    c.velocity = Mat3Row(c.rotation, 2) * 3.0f;
    c.speed = 3.0f;
    m_->DriveTrafficCar(d, kDt);
    EXPECT_LT(d.lookDistance, grown);
    EXPECT_GT(d.lookDistance, grown - 100.0f * kDt - 1e-3f) << "it shrinks by at most the difference per second";
    // The look-ahead point lies along the car's own heading, pitch and all: nosing down at 30 degrees on
    // the flat road, the car looks at its lane cos 30 of the look-ahead distance ahead.
    {
        const Mat3 level = c.rotation;
        const Vec3 ahead = Mat3Row(level, 2);
        const Vec3 down = ahead * std::cos(0.5235988f) + Vec3{0.0f, -std::sin(0.5235988f), 0.0f};
        Mat3FromDirectionRef(down, Vec3{0, 1, 0}, c.rotation);
        c.velocity = down * 3.0f;
        m_->DriveTrafficCar(d, kDt);
        const float along = std::fabs(d.lookT - d.t) * d.lane->section->curve->arcLength;
        EXPECT_NEAR(along, d.lookDistance * std::cos(0.5235988f), 1.0f) << "look-ahead " << d.lookDistance;
        c.rotation = level;
        c.velocity = ahead * 3.0f;
    }
    // Pushed 40 across its lane and kept there: after 0.2 s it stops for good with its hazard lights.
    const Vec3 right{Mat3Row(c.rotation, 2).z, 0.0f, -Mat3Row(c.rotation, 2).x};
    float held = 0.0f;
    for (int32_t k = 0; k < 20 && !d.hold; ++k) {
        c.position = c.position + right * (40.0f - d.lateral);
        m_->DriveTrafficCar(d, kDt);
        held += kDt;
    }
    EXPECT_TRUE(d.hold);
    EXPECT_GT(held, 0.2f);
    EXPECT_LT(held, 0.35f);
    EXPECT_EQ(c.controlFlags[2], 1) << "hazard lights";
    EXPECT_EQ(d.lane, nullptr);
    // Held: throttle 0 and brake 1 every frame and nothing else.
    c.SetThrottle(0.7f);
    c.SetSteer(0.3f);
    m_->DriveTrafficCar(d, kDt);
    EXPECT_EQ(c.throttle, 0.0f);
    EXPECT_EQ(c.brake, 1.0f);
    EXPECT_EQ(c.steerTarget, 0.3f);
}

TEST_F(TrafficLaneDriving, SituationsOnTheRoad) {
    // Free road: the car gets up to its desired speed and no faster.
    Spawn(0, 1, 0.05f);
    TrafficDriver& free = Driver(0);
    float fastest = 0.0f;
    for (float s = 0.0f; s < 12.0f; s += kDt) {
        m_->DriveCars(kDt);
        fastest = std::max(fastest, gTrafficCars[0].speed);
    }
    const float desired = m_->DesiredLaneSpeed(*free.path);
    std::printf("free road: desired %.2f, fastest %.2f, now %.2f\n", desired, fastest, gTrafficCars[0].speed);
    EXPECT_GT(gTrafficCars[0].speed, desired - 1.5f);
    EXPECT_LT(fastest, desired + 1.0f);
    m_->Reset();
    m_->RegisterTrafficCars();
    m_->firstPass = 1;

    // A slower car ahead: the one behind comes down to its speed and keeps its distance.
    gTrafficVehicleTypes[1].topSpeed = 4.0f;
    Spawn(1, 1, 0.3f);
    Spawn(0, 1, 0.1f);
    float closest = 1e9f;
    for (float s = 0.0f; s < 40.0f; s += kDt) {
        m_->DriveCars(kDt);
        closest = std::min(closest, Length(gTrafficCars[0].position - gTrafficCars[1].position));
    }
    std::printf("car ahead: closest %.1f, speeds now %.2f behind %.2f ahead\n", closest, gTrafficCars[0].speed,
                gTrafficCars[1].speed);
    EXPECT_EQ(Driver(0).carAhead, &Driver(1));
    EXPECT_GT(closest, 44.0f + 20.0f) << "closer than the ends of the two cars and the following gap";
    EXPECT_NEAR(gTrafficCars[0].speed, gTrafficCars[1].speed, 0.5f);
    EXPECT_LT(gTrafficCars[1].speed, 4.01f);
    m_->Reset();
    m_->RegisterTrafficCars();
    m_->firstPass = 1;

    // The bend of a turn: the horizon asks for the turn's speed by the curve factor before it, and the
    // car comes into the turn no faster than that.
    Spawn(0, 8, 0.5f);
    TrafficDriver& turner = Driver(0);
    float entry = -1.0f, bendLimit = -1.0f;
    for (float s = 0.0f; s < 30.0f && entry < 0.0f; s += kDt) {
        m_->DriveCars(kDt);
        if (turner.lane && turner.lane->junctionLane && !turner.lane->straight) {
            entry = gTrafficCars[0].speed;
            bendLimit = turner.lane->speedLimit * turner.curveFactor;
        }
    }
    std::printf("bend: entered at %.2f m/s, limit %.2f\n", entry, bendLimit);
    ASSERT_GE(entry, 0.0f) << "the car never turned";
    EXPECT_LT(entry, bendLimit + 1.5f);
}

TEST_F(TrafficLaneDriving, AJunctionRefusedIsChosenAgainAmongTheFreeWays) {
    // Two drivers at the junction B: one straight on along the main road from a priority lane, one
    // coming up from the south turning onto the main road across it.
    TrafficNode* b = nullptr;
    const LaneLink* through = nullptr;
    const LaneLink* across = nullptr;
    int32_t fromThrough = -1, fromAcross = -1;
    for (const auto& n : GetTrafficPool().nodes)
        for (const auto& [from, links] : n->successors)
            for (const LaneLink& l : links)
                for (const auto& [from2, links2] : n->successors)
                    for (const LaneLink& l2 : links2)
                        if (from2 != from && l.turnKind < l2.turnKind && l.turnKind != kTurnPlain &&
                            std::count(l2.conflicts.begin(), l2.conflicts.end(), l.target) != 0 && through == nullptr) {
                            b = n.get();
                            through = &l, fromThrough = from;
                            across = &l2, fromAcross = from2;
                        }
    ASSERT_NE(through, nullptr) << "no two conflicting movements of different kinds";
    TrafficDriver& first = Driver(0);
    TrafficDriver& second = Driver(1);
    b->intents[first.car] = NodeIntent{through, through->target};
    b->intents[second.car] = NodeIntent{across, across->target};
    // The lower kind goes first; the higher waits (for the intent alone, before anybody entered).
    EXPECT_EQ(m_->RequestJunctionEntry(*b, second), through->target);
    EXPECT_EQ(m_->RequestJunctionEntry(*b, first), -1);
    EXPECT_EQ(b->occupancy.at(through->target).size(), 1u);
    // Occupied, the conflicting way is blocked for everybody; only free ways are chosen again, and
    // with none free there is no choice and no intent.
    const TrafficLane& acrossFrom = *GetTrafficPool().lanes[static_cast<size_t>(fromAcross)];
    const std::vector<LaneLink>* ways = m_->graph.Successors(acrossFrom);
    ASSERT_NE(ways, nullptr);
    b->intents.erase(second.car);
    for (int32_t k = 0; k < 50; ++k) {
        const TrafficLane* again = m_->ChooseNextLane(second, acrossFrom, true);
        if (again == nullptr) {
            EXPECT_EQ(b->intents.count(second.car), 0u);
            continue;
        }
        const LaneLink* link = b->intents.at(second.car).link;
        EXPECT_FALSE(m_->LinkBlocked(*b, second, *link)) << "a blocked way was chosen";
        EXPECT_NE(again->slot, across->target);
        b->intents.erase(second.car);
    }
    // Released, the way is free again.
    m_->ReleaseJunction(*b, first);
    EXPECT_EQ(b->occupancy.count(through->target), 0u);
    b->intents[second.car] = NodeIntent{across, across->target};
    EXPECT_EQ(m_->RequestJunctionEntry(*b, second), -1);
    m_->ReleaseJunction(*b, second);
    (void)fromThrough;
}

TEST_F(TrafficLaneDriving, AWreckAheadIsStoppedAtOrPassedByItsOverlap) {
    // The car's own obstacle record (the scan needs it), a wreck 300 ahead on its lane.
    Spawn(0, 1, 0.1f);
    TrafficDriver& d = Driver(0);
    TrafficCar& c = gTrafficCars[0];
    m_->RegisterObstacle(&c, (1 << 17) + 0);
    ASSERT_GE(d.ownObstacle, 0);
    const Vec3 heading = Mat3Row(c.rotation, 2);
    const Vec3 right{heading.z, 0.0f, -heading.x};
    const struct {
        const char* what;
        float aside;  // of the wreck's centre, right of the car's line
        bool passes;
    } rows[] = {
        {"square across its lane", 0.0f, false},
        {"its side a little in the way", 11.0f, true},
    };
    for (const auto& row : rows) {
        Spawn(0, 1, 0.1f);
        StandingObstacle wreck;
        wreck.position = c.position + heading * 400.0f + right * row.aside;
        Mat3FromDirectionRef(heading, Vec3{0, 1, 0}, wreck.rotation);
        m_->RegisterObstacle(&wreck, (6 << 16) + 1);
        float closest = 1e9f;
        bool passed = false;
        for (float s = 0.0f; s < 40.0f && !passed; s += kDt) {
            m_->DriveCars(kDt);
            Vec3 rel = c.position - wreck.position;
            rel.y = 0.0f;
            closest = std::min(closest, std::fabs(Dot(rel, heading)) < 40.0f ? std::fabs(Dot(rel, right)) : 1e9f);
            passed = Dot(rel, heading) > 45.0f;
        }
        m_->UnregisterObstacle(&wreck, (6 << 16) + 1);
        std::printf("%s: passed %d, ahead of it %.1f, closest beside it %.1f, speed %.2f\n", row.what, passed,
                    Dot(c.position - wreck.position, heading), closest, c.speed);
        EXPECT_EQ(passed, row.passes) << row.what;
        if (!row.passes) {
            EXPECT_LT(Dot(c.position - wreck.position, heading), -40.0f) << row.what << ": it ran into the wreck";
            EXPECT_LT(c.speed, 0.5f) << row.what;
        } else {
            // It moves over towards the oncoming lane to clear the wreck, and keeps that line while the
            // wreck is beside it (the scan no longer sees it behind the car's middle): turning back at
            // once, its rear would cut into the wreck's corner (the centres came within 16 then).
            EXPECT_GT(closest, 17.5f) << row.what << ": it drove into the wreck's side";
        }
    }
    m_->UnregisterObstacle(&c, (1 << 17) + 0);
}

}  // namespace

namespace {

// The obstacle records' slot table: slots are handed out in order, a released one is the next one
// taken again, iteration skips the free ones from the lowest used slot; and the spawn distance rule.
TEST_F(TrafficLaneDriving, ObstacleSlotsAreReusedAndTheSpawnDistanceFollowsItsRule) {
    StandingObstacle o[5];
    for (int32_t i = 0; i < 5; ++i) m_->RegisterObstacle(&o[i], (6 << 16) + i);
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(m_->obstacleById.at((6 << 16) + i), i);
    EXPECT_EQ(GetTrafficPool().obstacles.usedCount, 5);
    EXPECT_GE(GetTrafficPool().obstacles.capacity, 5);
    m_->UnregisterObstacle(&o[0], (6 << 16) + 0);
    m_->UnregisterObstacle(&o[3], (6 << 16) + 3);
    EXPECT_EQ(GetTrafficPool().obstacles.lowestUsed, 1);
    std::vector<int32_t> used;
    GetTrafficPool().obstacles.ForEachUsed([&](int32_t slot, const TrafficMain::ObstacleRecord& r) {
        used.push_back(slot);
        EXPECT_EQ(r.slot, slot);
    });
    EXPECT_EQ(used, (std::vector<int32_t>{1, 2, 4}));
    // The last released slot is the first taken again, then the one before it.
    m_->RegisterObstacle(&o[3], (6 << 16) + 7);
    EXPECT_EQ(m_->obstacleById.at((6 << 16) + 7), 3);
    m_->RegisterObstacle(&o[0], (6 << 16) + 8);
    EXPECT_EQ(m_->obstacleById.at((6 << 16) + 8), 0);
    EXPECT_EQ(GetTrafficPool().obstacles.lowestUsed, 0);
    // Every record is scanned where its obstacle stands (standing at the origin, all within 1700).
    std::vector<int32_t> near;
    EXPECT_EQ(m_->CollectNearbyObstacles(near, Vec3{}), 5);
    for (int32_t id : {1, 2, 4, 7, 8}) m_->UnregisterObstacle(&o[0], (6 << 16) + id);
    EXPECT_EQ(GetTrafficPool().obstacles.usedCount, 0);
    EXPECT_EQ(m_->CollectNearbyObstacles(near, Vec3{}), 0);

    m_->SetSpawnDistance(100.0f, 50.0f);
    EXPECT_NEAR(m_->spawnRadius, 100.0f * 3.090909f + 1300.0f + 50.0f, 1e-3f);
}

}  // namespace

namespace {

// A tram crosses the road ahead at 8 m/s: the car comes down before the crossing, lets it pass and
// drives on; it never touches the tram (a box 20 wide and 40 long, grown by 100 on every side for the
// scan).
TEST_F(TrafficLaneDriving, TheCarWaitsForTheTramAtTheCrossing) {
    Spawn(0, 1, 0.1f);
    TrafficDriver& d = Driver(0);
    TrafficCar& c = gTrafficCars[0];
    m_->RegisterObstacle(&c, (1 << 17) + 0);
    const Vec3 heading = Mat3Row(c.rotation, 2);
    const Vec3 right{heading.z, 0.0f, -heading.x};
    // Its rails cross the lane 500 ahead; it comes from 330 to the right and runs to the left, to reach
    // the lane just when the car would.
    const Vec3 crossing = c.position + heading * 500.0f;
    StandingObstacle tram;
    tram.kind = kObstacleTrain;
    tram.velocity = right * -8.0f;
    tram.position = crossing + right * 330.0f;
    Mat3FromDirectionRef(-right, Vec3{0, 1, 0}, tram.rotation);
    m_->RegisterObstacle(&tram, (4 << 16) + 0);
    float slowest = 1e9f, closest = 1e9f;
    bool crossed = false;
    for (float s = 0.0f; s < 40.0f && !crossed; s += kDt) {
        tram.position = tram.position + tram.velocity * (kDt * 10.0f);
        m_->DriveCars(kDt);
        const float along = Dot(c.position - crossing, heading);
        if (along < -30.0f) slowest = std::min(slowest, c.speed);
        // Both boxes: the car's 9 by 22, the tram's 20 long across the lane and 10 along it.
        Vec3 rel = c.position - tram.position;
        rel.y = 0.0f;
        closest = std::min(closest, std::max(std::fabs(Dot(rel, heading)) - 22.0f - 10.0f, std::fabs(Dot(rel, right)) - 9.0f - 20.0f));
        crossed = along > 60.0f;
    }
    m_->UnregisterObstacle(&tram, (4 << 16) + 0);
    m_->UnregisterObstacle(&c, (1 << 17) + 0);
    std::printf("tram: slowest before the crossing %.2f m/s, closest gap %.1f, crossed %d, tram %.0f to the side\n", slowest,
                closest, crossed, Dot(tram.position - crossing, right));
    EXPECT_TRUE(crossed) << "the car never went on";
    EXPECT_LT(slowest, 4.0f) << "it did not wait for the tram";
    EXPECT_GT(closest, 0.0f) << "it touched the tram";
    EXPECT_EQ(d.hold, 0);
}

// The scan passes over an obstacle whose box and the car's cannot meet without measuring them: that
// holds only while no measure of a box ever exceeds its reach, whatever the box and the direction
// (also nearly along an edge, where the edge test divides by almost nothing).
// An obstacle's offset from a driver's route is measured from above: a road that climbs gives the
// same offsets as the flat one.
TEST_F(TrafficLaneDriving, TheRouteOffsetOfAnObstacleIgnoresTheRoadsHeight) {
    Spawn(0, 1, 0.1f);
    TrafficDriver& d = Driver(0);
    const Vec3 points[] = {{1500.0f, 0.0f, 0.0f}, {1500.0f, 0.0f, -90.0f}, {2000.0f, 80.0f, 40.0f}};
    float flat[3];
    for (int i = 0; i < 3; ++i) flat[i] = m_->RouteLateral(d, points[i]);
    HermiteSegment& seg = Lane(1).section->curve->seg;
    const HermiteSegment kept = seg;
    seg.p1.y += 600.0f;  // a ramp up to a bridge
    seg.t0.y += 600.0f;
    seg.t1.y += 600.0f;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(m_->RouteLateral(d, points[i]), flat[i], 0.5f) << "point " << i;
    seg = kept;
}

// A straight road from W to E through a plain node P (two roads meet, no junction to wait at), one lane
// each way: W ---- P ---- E.
class TrafficStartSpeed : public TrafficLaneDriving {
protected:
    RoadNetData Network() override {
        RoadNetData d =
            roadtest::Graph({{0, 0, 0}, {3000, 0, 0}, {6000, 0, 0}}, {{0, 1, 3000.0f}, {1, 2, 3000.0f}});
        DeriveRoadLanes(d, {{1, 1}, {1, 1}}, 60.0f);
        return d;
    }
    // The westbound lane of the road over x, and its parameter at x.
    std::pair<TrafficLane*, float> Westbound(float x) {
        for (const auto& l : GetTrafficPool().lanes) {
            if (l->junctionLane) continue;
            const Vec3 a = TrafficLanePoint(*l, l->tStart), b = TrafficLanePoint(*l, l->tEnd);
            if (b.x < a.x && x <= a.x && x >= b.x) return {l.get(), l->tStart + (l->tEnd - l->tStart) * (a.x - x) / (a.x - b.x)};
        }
        return {nullptr, 0.0f};
    }
};

// A spawned car's start speed, driving west from x 5800, for the cars ahead of it. The parked cars
// wait at the origin, beyond the west end: a car ahead must be measured from the spawn point, or the
// one farther ahead (nearer the origin) is taken for the car to follow.
TEST_F(TrafficStartSpeed, ASpawnedCarStartsAtTheSpeedOfTheCarItFollows) {
    constexpr float kFree = -1.0f;  // the lane's limit by the driver's speed factor
    struct Ahead {
        float x, speed;
    };
    const struct {
        const char* what;
        std::vector<Ahead> ahead;
        float start;  // m/s, or kFree
    } rows[] = {
        {"free road", {}, kFree},
        {"a slower car 80 m ahead", {{5000.0f, 4.0f}}, 4.0f},
        {"a standing car 80 m ahead", {{5000.0f, 0.0f}}, 0.0f},
        {"a faster car 15 m ahead", {{5650.0f, 30.0f}}, kFree},
        {"a slower car ahead and a faster one beyond the node", {{5000.0f, 4.0f}, {2000.0f, 12.0f}}, 4.0f},
        {"a car ahead faster than the limit and a slower one beyond the node", {{5000.0f, 20.0f}, {2000.0f, 4.0f}}, kFree},
    };
    const int32_t spawned = kCars - 1;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        m_->Reset();
        m_->RegisterTrafficCars();
        m_->firstPass = 1;
        for (size_t i = 0; i < row.ahead.size(); ++i) {
            const auto [lane, t] = Westbound(row.ahead[i].x);
            ASSERT_NE(lane, nullptr);
            m_->SpawnDriverCar(Driver(static_cast<int32_t>(i)), *lane, t);
            TrafficCar& c = gTrafficCars[i];
            c.speed = row.ahead[i].speed;
            c.velocity = Mat3Row(c.rotation, 2) * c.speed;
        }
        ASSERT_EQ(LengthSq(gTrafficCars[spawned].position), 0.0f) << "the car waits parked at the origin";
        const auto [lane, t] = Westbound(5800.0f);
        ASSERT_NE(lane, nullptr);
        TrafficDriver& d = Driver(spawned);
        m_->SpawnDriverCar(d, *lane, t);
        const float start = gTrafficCars[spawned].speed;
        const float expected = row.start == kFree ? d.speedFactor * std::min(lane->speedLimit, 27.7f) : row.start;
        std::printf("%s: starts at %.2f m/s\n", row.what, start);
        EXPECT_NEAR(start, expected, 1e-3f);
    }
}

// Roads that end: three straight roads running east, one lane each way, each ending in a dead end.
//   z 0:     W ---- P -- E   the short last road stored from E to P (its lanes run the other way round
//                            their curve from the first road's)
//   z 5000:  W ---- P -- E   the same with the short road stored from P to E
//   z 10000: W ---- P - Q ---- E   a road 30 long between two long ones
class TrafficPathEnds : public TrafficLaneDriving {
protected:
    RoadNetData Network() override {
        RoadNetData d = roadtest::Graph({{0, 0, 0},
                                         {3000, 0, 0},
                                         {3020, 0, 0},
                                         {0, 0, 5000},
                                         {3000, 0, 5000},
                                         {3020, 0, 5000},
                                         {0, 0, 10000},
                                         {3000, 0, 10000},
                                         {3030, 0, 10000},
                                         {6000, 0, 10000}},
                                        {{0, 1, 3000.0f},
                                         {2, 1, 20.0f},
                                         {3, 4, 3000.0f},
                                         {4, 5, 20.0f},
                                         {6, 7, 3000.0f},
                                         {7, 8, 30.0f},
                                         {8, 9, 2970.0f}});
        DeriveRoadLanes(d, {}, 60.0f);
        return d;
    }
    // The eastbound lane over (x, z) and its parameter at x.
    std::pair<TrafficLane*, float> Eastbound(float x, float z) {
        for (const auto& l : GetTrafficPool().lanes) {
            if (l->junctionLane) continue;
            const Vec3 a = TrafficLanePoint(*l, l->reversed ? 1.0f : 0.0f);
            const Vec3 b = TrafficLanePoint(*l, l->reversed ? 0.0f : 1.0f);
            if (b.x > a.x && x >= a.x && x <= b.x && std::fabs(a.z - z) < 100.0f) {
                const float f = (x - a.x) / (b.x - a.x);
                return {l.get(), l->reversed ? 1.0f - f : f};
            }
        }
        return {nullptr, 0.0f};
    }
};

// A car near the end of its path, its look-ahead point beyond the path's end, put off its lane to
// one side: it steers back to its lane, whichever way round their curves the path's lanes run.
TEST_F(TrafficPathEnds, AtThePathsEndTheCarSteersBackToItsLane) {
    const struct {
        const char* what;
        float z;
        float offset;  // to the right of the driving direction
    } rows[] = {
        {"last lane against its curve, car right of its lane", 0.0f, 6.0f},
        {"last lane against its curve, car left of its lane", 0.0f, -6.0f},
        {"last lane along its curve, car right of its lane", 5000.0f, 6.0f},
        {"last lane along its curve, car left of its lane", 5000.0f, -6.0f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        m_->Reset();
        m_->RegisterTrafficCars();
        m_->firstPass = 1;
        const auto [lane, t] = Eastbound(2975.0f, row.z);
        ASSERT_NE(lane, nullptr);
        m_->SpawnDriverCar(Driver(0), *lane, t);
        TrafficDriver& d = Driver(0);
        d.afterChange = 1e6f;
        ASSERT_EQ(d.path->lanes.size(), 2u) << "the first road's lane and the short road's";
        ASSERT_EQ(d.path->lanes[0]->reversed != d.path->lanes[1]->reversed, row.z == 0.0f);
        TrafficCar& c = gTrafficCars[0];
        const float laneZ = TrafficLanePoint(*lane, t).z;
        const Vec3 fwd = Mat3Row(c.rotation, 2);
        const Vec3 right{fwd.z, 0.0f, -fwd.x};
        c.position = c.position + right * row.offset;
        // Rolling on at 3 m/s whatever the pedals ask (it would stop before the dead end) while the car
        // is on the first lane.
        bool beyond = false;
        for (float s = 0.0f; s < 1.0f && d.lane == lane && c.position.x < 3000.0f; s += kDt) {
            c.velocity = Mat3Row(c.rotation, 2) * 3.0f;
            c.speed = 3.0f;
            m_->DriveCars(kDt);
            if (d.lane == lane && d.path->routeLength < d.lookDistance) beyond = true;
            ASSERT_FALSE(d.hold) << "stopped for good off its lane";
        }
        EXPECT_TRUE(beyond) << "the look-ahead point never lay beyond the path's end";
        const float off = std::fabs(c.position.z - laneZ);
        std::printf("%s: %.2f off the lane after %.1f units\n", row.what, off, c.position.x - 2975.0f);
        EXPECT_LT(off, std::fabs(row.offset) - 0.5f) << "the car steered away from its lane";
    }
}

// A step crosses one lane end: a car that passed two ends reaches its lane in the next step. The way
// driven is counted over every end crossed, so that the route ahead and the junction counters follow
// the car, however short the lanes between.
TEST_F(TrafficPathEnds, TheWayDrivenCountsOverEveryLaneEndCrossed) {
    const struct {
        const char* what;
        float from, to;  // x along the road at z 10000
        int32_t steps;   // to reach the lane the car stands on
    } rows[] = {
        {"within the first lane", 2900.0f, 2950.0f, 1},
        {"over one lane end", 2980.0f, 3020.0f, 1},
        {"over both ends of the short lane", 2970.0f, 3050.0f, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        m_->Reset();
        m_->RegisterTrafficCars();
        m_->firstPass = 1;
        const auto [lane, t] = Eastbound(row.from, 10000.0f);
        ASSERT_NE(lane, nullptr);
        m_->SpawnDriverCar(Driver(0), *lane, t);
        TrafficDriver& d = Driver(0);
        TrafficPath& path = *d.path;
        ASSERT_EQ(path.lanes.size(), 3u) << "the long lane, the short one, the long one to the dead end";
        m_->ComputeSpeedHorizon(path);
        const float before = path.routeLength;
        path.pending.push_back({-1, -1000.0f});
        const auto [to, tTo] = Eastbound(row.to, 10000.0f);
        ASSERT_NE(to, nullptr);
        const Vec3 p = TrafficLanePoint(*to, tTo);
        int32_t steps = 0;
        do {
            m_->UpdateLaneProgress(path, p, p + Vec3{30.0f, 0.0f, 0.0f}, 5.0f);
            ++steps;
        } while (d.lane != to && steps < 4);
        const float driven = row.to - row.from;
        EXPECT_EQ(d.lane, to);
        EXPECT_EQ(steps, row.steps) << "one lane end a step";
        EXPECT_NEAR(before - path.routeLength, driven, 0.5f) << "route length ahead";
        ASSERT_EQ(path.pending.size(), 1u);
        EXPECT_NEAR(path.pending[0].counter, -1000.0f + driven, 0.5f) << "junction counter";
    }
}

// The car ahead is the nearest of the first cars of the lanes ahead on the path, on whichever later lane
// it is: a lane further on may hold a car nearer than the next lane's (one that comes back alongside).
TEST_F(TrafficPathEnds, TheCarAheadIsTheNearestOfTheLanesAhead) {
    const auto [lane, t] = Eastbound(2900.0f, 10000.0f);
    ASSERT_NE(lane, nullptr);
    m_->SpawnDriverCar(Driver(0), *lane, t);
    TrafficPath& path = *Driver(0).path;
    ASSERT_EQ(path.lanes.size(), 3u) << "the long lane, the short one, the long one to the dead end";
    m_->RegisterDriverOnLane(*path.lanes[1], Driver(1));
    m_->RegisterDriverOnLane(*path.lanes[2], Driver(2));
    const Vec3 here = gTrafficCars[0].position;
    const struct {
        const char* what;
        float next, later;  // how far ahead the next lane's car and the later lane's car stand
        int32_t ahead;
    } rows[] = {
        {"the next lane's car nearer", 120.0f, 400.0f, 1},
        {"the later lane's car nearer", 400.0f, 120.0f, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        gTrafficCars[1].position = here + Vec3{row.next, 0.0f, 0.0f};
        gTrafficCars[2].position = here + Vec3{row.later, 0.0f, 0.0f};
        EXPECT_EQ(m_->FindCarAhead(path), &Driver(row.ahead));
    }
}

TEST(TrafficObstacleBox, NoMeasureOfABoxExceedsItsReach) {
    struct Row {
        const char* what;
        Vec3 lo, hi;
        int32_t kind;
        float yaw;  // radians
    } rows[] = {
        {"car", {-9, 0, -24}, {9, 14, 24}, kObstacleCar, 0.3f},
        {"van, origin near its rear", {-10, 0, -3}, {10, 20, 60}, kObstacleCar, -1.1f},
        {"train, grown by 100", {-15, 0, -900}, {15, 40, 900}, kObstacleTrain, 2.0f},
        {"cone", {-1.5f, 0, -1.5f}, {1.5f, 7, 1.5f}, kObstacleLooseBody, 0.0f},
        {"bounds given the wrong way round", {9, 14, 24}, {-9, 0, -24}, kObstacleCar, 0.7f},
    };
    uint32_t seed = 99u;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    for (const Row& row : rows) {
        StandingObstacle o;
        o.lo = row.lo, o.hi = row.hi, o.kind = row.kind;
        o.position = {1234.5f, 10.0f, -987.25f};
        Mat3FromDirectionRef(Vec3{std::sin(row.yaw), 0, std::cos(row.yaw)}, Vec3{0, 1, 0}, o.rotation);
        const ObstacleBoxFrame box(o);
        const float reach = box.Reach();
        ASSERT_LT(reach, 1e29f) << row.what;
        float most = 0.0f;
        int32_t found = 0;
        for (int32_t k = 0; k < 20000; ++k) {
            // Every fourth direction within a hair of one of the box's own axes.
            const float angle = k % 4 == 0 ? row.yaw + static_cast<float>(k % 16 / 4) * 1.5707964f + (next() - 0.5f) * 1e-5f
                                           : next() * 6.2831855f;
            const Vec3 dir{std::sin(angle) * (1.0f + 99.0f * next()), 0.0f, std::cos(angle)};
            float e = 0.0f;
            if (!box.BoxExtentAlong(dir, e)) continue;
            ++found;
            most = std::max(most, e);
            ASSERT_LE(e, reach) << row.what << " at angle " << angle;
        }
        EXPECT_GT(found, 19000) << row.what << ": the origin lies inside, so nearly every direction meets an edge";
        // The directions came near the farthest corner, where the measures are longest.
        const float grow = row.kind == kObstacleTrain ? 100.0f : 0.0f;
        const float cx = std::max(std::fabs(row.lo.x), std::fabs(row.hi.x)) + grow;
        const float cz = std::max(std::fabs(row.lo.z), std::fabs(row.hi.z)) + grow;
        EXPECT_GT(most, 0.95f * std::sqrt(cx * cx + cz * cz)) << row.what;
    }
    // An origin on or outside the box's outline has no reach: such an obstacle is always measured.
    StandingObstacle outside;
    outside.lo = {2, 0, -20}, outside.hi = {12, 14, 20};
    EXPECT_GE(ObstacleBoxFrame(outside).Reach(), 1e29f);
}

}  // namespace
