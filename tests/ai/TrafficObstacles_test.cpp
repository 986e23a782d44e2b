// Road traffic as the rest of the race meets it, in a headless race on the demo town: the opponents
// see a traffic car on the track ahead as an obstacle row (and one off the road, above or below it, or
// behind, as none); a burning traffic car's flames rise from its engine bay wherever the car points;
// a car parked again has its wheels and fire at rest.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "HeavyTrafficRace.h"
#include "ai/AiStep.h"
#include "ai/AiTrack.h"
#include "ai/RaceAiDriver.h"
#include "ai/TrafficFiles.h"
#include "cars/AutoStruct.h"
#include "render/Particles.h"
#include "world/ModelStore.h"
#include "world/RaceTrack.h"
#include "world/TrackPosition.h"

namespace {

constexpr int32_t kFlamePoint = 16;

class TrafficObstacles : public aitest::HeavyTrafficRace {
protected:
    static int32_t Opponent() {
        for (int32_t i = 0; i < gNumCars; ++i)
            if (i != gPlayerCar && gCars[i].active) return i;
        return -1;
    }

    // The flame point of the car's body model (model units), false when it has none.
    static bool FlamePointOf(const TrafficCar& c, Vec3& at) {
        const TrafficVehicleType& t = gTrafficVehicleTypes[static_cast<size_t>(c.typeIndex)];
        const ModelRecord* m = GetModel(t.model);
        bool found = false;
        for (int32_t i = 0; m && m->points && i < m->pointCount; ++i)
            if (m->points[i].type == kFlamePoint) {
                at = m->points[i].position;
                found = true;
            }
        return found;
    }

    // An opponent 2 s into the race on the track line, with traffic about; null without one of them.
    AutoStruct* OpponentAmongTraffic() {
        const int32_t opp = Opponent();
        if (opp < 0 || !RaceTrackLoaded()) return nullptr;
        StepFor(2.0f);
        return gNumTrafficCars > 0 ? &gCars[opp] : nullptr;
    }

    // The track point about 30 m ahead of the car.
    static int32_t PointAhead(const AutoStruct& car) {
        int32_t k = car.trackPosition.pointIndex;
        for (int32_t n = 0; n < gRaceTrack.count; ++n) {
            const int32_t next = gTrackIsLoop ? (k + 1) % gRaceTrack.count : std::min(k + 1, gRaceTrack.count - 1);
            float ahead = gRaceTrack.points[next].distance - car.trackPosition.distance;
            if (ahead < 0.0f) ahead += gRaceTrack.length;
            k = next;
            if (ahead > 300.0f) break;
        }
        return k;
    }

    static const AiObstacleRow* RowOf(int32_t id) {
        for (int32_t k = 0; k < gAiObstacleCount; ++k)
            if (gAiObstacleTable[k].id == id) return &gAiObstacleTable[k];
        return nullptr;
    }
};

// A traffic car placed on the track ahead of an opponent is one of its obstacle rows when it lies on
// the road or within 40 beside it, and from 30 below to 50 above the track; the row measures it on
// the track at its own place and tells which way it heads. One off those windows, or well behind the
// opponent, makes no row.
TEST_F(TrafficObstacles, ATrafficCarOnTheTrackAheadIsAnOpponentsObstacle) {
    AutoStruct* const opponent = OpponentAmongTraffic();
    ASSERT_NE(opponent, nullptr);
    AutoStruct& car = *opponent;
    const int32_t victim = 0;
    TrafficCar& t = gTrafficCars[victim];
    const int32_t id = kAiTrafficIdBase + victim;

    const int32_t home = car.trackPosition.pointIndex;
    const int32_t k = PointAhead(car);
    const TrackPoint& p = gRaceTrack.points[k];
    const Vec3 side = Mat3Column(p.orientation, 0), up = Mat3Column(p.orientation, 1);
    const Vec3 forward = Mat3Column(p.orientation, 2);
    const Vec3 behindHome = gRaceTrack.points[home].position - Mat3Column(gRaceTrack.points[home].orientation, 2) * 150.0f;
    const AiLimits lim = AiPointLimits(p);
    // A little past the point, so that the car lies on the segment that starts there.
    const Vec3 base = p.position + forward * 5.0f;

    struct Case {
        const char* where;
        Vec3 at;
        bool against;  // heading against the track
        bool row;
    };
    const Case cases[] = {
        {"on the road, with the traffic", base, false, true},
        {"on the road, against the traffic", base, true, true},
        {"30 beside the right edge", base + side * (lim.right + 30.0f), false, true},
        {"60 beside the right edge", base + side * (lim.right + 60.0f), false, false},
        {"60 beside the left edge", base + side * (lim.left - 60.0f), false, false},
        {"45 above the road", base + up * 45.0f, false, true},
        {"60 above the road", base + up * 60.0f, false, false},
        {"40 below the road", base - up * 40.0f, false, false},
        {"150 behind the opponent's point", behindHome, false, false},
    };
    for (const Case& c : cases) {
        t.PlaceAt(c.at, c.against ? forward * -1.0f : forward, 0.0f);
        // Exactly where the case puts it (placing lifts it onto its wheels).
        t.position = t.prevPosition = c.at;
        UpdateRaceAiDriver(&car);
        const AiObstacleRow* r = RowOf(id);
        ASSERT_EQ(r != nullptr, c.row) << c.where;
        if (!r) continue;
        TrackPosition where{};
        where.pointIndex = k;
        FindTrackPosition(where, c.at.x, c.at.y, c.at.z);
        float d = where.distance - car.trackPosition.distance;
        if (gTrackIsLoop && d < -0.5f * gRaceTrack.length) d += gRaceTrack.length;
        EXPECT_EQ(r->trackIndex, where.pointIndex) << c.where << ": the traffic car's own track point";
        EXPECT_NEAR(r->distance, d * 0.1f, 0.05f) << c.where << ": along the track";
        EXPECT_GT(r->distance, 25.0f) << c.where;
        EXPECT_NEAR(r->lateral, where.lateral * 0.1f, 0.05f) << c.where;
        EXPECT_NEAR(r->lineLateral, where.lineLateral * 0.1f, 0.05f) << c.where;
        EXPECT_NEAR(r->otherLine, where.lineOffset * 0.1f, 0.05f) << c.where;
        const AiLimits own = AiTrackLimits(where);
        EXPECT_NEAR(r->leftRoom, (own.left - where.lineOffset) * 0.1f, 0.05f) << c.where;
        EXPECT_NEAR(r->rightRoom, (own.right - where.lineOffset) * 0.1f, 0.05f) << c.where;
        EXPECT_EQ(r->laneSign, c.against ? 1 : -1) << c.where;
        EXPECT_EQ(r->human, 0) << c.where;
        // The box of a saloon or a truck reaches some metres either way along the track.
        EXPECT_GT(r->frontBound - r->rearBound, 4.0f) << c.where;
    }
    // The rows come out ranked by time to contact: each rank once.
    std::vector<int32_t> seen(static_cast<size_t>(gAiObstacleCount), 0);
    for (int32_t q = 0; q < gAiObstacleCount; ++q) {
        const int32_t rank = gAiObstacleTable[q].order;
        ASSERT_GE(rank, 0);
        ASSERT_LT(rank, gAiObstacleCount);
        ++seen[static_cast<size_t>(rank)];
    }
    for (int32_t n : seen) EXPECT_EQ(n, 1);
}

// However many traffic cars a scenario allows, the opponents see each of them: in a traffic array of
// 400 cars, of which only the last is on the road, that one ahead of an opponent is an obstacle row.
TEST_F(TrafficObstacles, ATrafficCarFarDownALongTrafficArrayIsStillSeen) {
    AutoStruct* const opponent = OpponentAmongTraffic();
    ASSERT_NE(opponent, nullptr);
    AutoStruct& car = *opponent;
    const TrafficCar& model = gTrafficCars[0];
    const TrackPoint& p = gRaceTrack.points[PointAhead(car)];

    constexpr int32_t kMany = 400;
    std::unique_ptr<TrafficCar[]> many(new TrafficCar[kMany]);
    TrafficCar& last = many[kMany - 1];
    last.typeIndex = model.typeIndex;
    last.active = 1;
    last.position = last.prevPosition = p.position + Mat3Column(p.orientation, 2) * 5.0f;
    last.rotation = model.rotation;
    TrafficCar* const kept = gTrafficCars;
    const int32_t keptCount = gNumTrafficCars;
    gTrafficCars = many.get();
    gNumTrafficCars = kMany;
    UpdateRaceAiDriver(&car);
    const bool seen = RowOf(kAiTrafficIdBase + kMany - 1) != nullptr;
    gTrafficCars = kept;
    gNumTrafficCars = keptCount;
    EXPECT_TRUE(seen);
}

// A burning traffic car's flames rise around its engine bay's marker point, placed with the car's
// pose: turned a quarter round and tilted, the flames move with the point, not with the car's centre.
TEST_F(TrafficObstacles, AWreckBurnsFromItsEngineBay) {
    const int32_t victim = CarUnderWay(false);
    ASSERT_GE(victim, 0);
    TrafficCar& c = gTrafficCars[victim];
    Vec3 point{};
    ASSERT_TRUE(FlamePointOf(c, point)) << "the demo traffic models carry an engine-bay point";
    ASSERT_GT(std::fabs(point.z), 8.0f) << "the point lies well ahead of the centre";
    c.explosionCountdown = 0.01f;
    for (float s = 0.0f; s < 0.5f && !c.destroyed; s += kStep) StepSimulation(kStep);
    ASSERT_TRUE(c.destroyed);
    ASSERT_GT(c.fireTime, 4.0f);

    struct Pose {
        const char* name;
        Vec3 forward, up;
    };
    const Pose poses[] = {
        {"facing +x", Vec3{1, 0, 0}, Vec3{0, 1, 0}},
        {"facing -z", Vec3{0, 0, -1}, Vec3{0, 1, 0}},
        {"facing +z, pitched nose up", Vec3{0, 0.6f, 0.8f}, Vec3{0, 0.8f, -0.6f}},
    };
    for (const Pose& pose : poses) {
        const Vec3 side = Cross(pose.up, pose.forward);
        c.rotation = Mat3{{side.x, side.y, side.z, pose.up.x, pose.up.y, pose.up.z, pose.forward.x, pose.forward.y,
                           pose.forward.z}};
        const Vec3 fire = c.position + side * point.x + pose.up * point.y + pose.forward * point.z;
        gNumParticles = 0;
        for (Particle& q : gParticles) q.kind = kParticleFree;
        c.flameTimer = 0.0f;
        UpdateTrafficSmokeAndFire(c, 0.1f);
        int32_t flames = 0;
        for (int32_t i = 0; i < kMaxParticles; ++i) {
            const Particle& q = gParticles[i];
            if (q.kind != kParticleFire) continue;
            ++flames;
            // Spread up to 5 along the side and length axes, and lifted 6.
            const Vec3 off = q.position - Vec3{0.0f, 6.0f, 0.0f} - fire;
            EXPECT_LE(std::fabs(Dot(off, side)), 5.01f) << pose.name;
            EXPECT_LE(std::fabs(Dot(off, pose.forward)), 5.01f) << pose.name;
            EXPECT_NEAR(Dot(off, pose.up), 0.0f, 0.01f) << pose.name;
        }
        EXPECT_GT(flames, 0) << pose.name;
    }
}

// A traffic car parked by the spawning logic keeps no motion and no fire: its wheels stop, and the
// flame, black-smoke and fire timers are zero.
TEST_F(TrafficObstacles, AParkedCarHasStillWheelsAndNoFire) {
    const int32_t victim = CarUnderWay(false);
    ASSERT_GE(victim, 0);
    TrafficCar& c = gTrafficCars[victim];
    c.fireTime = 6.0f;
    StepFor(0.2f);
    ASSERT_GT(c.speed, 1.0f);
    float spin = 0.0f;
    for (const BodyWheel& w : c.wheels) spin += std::fabs(w.spinSpeed);
    ASSERT_GT(spin, 0.0f);
    ASSERT_NE(c.flameTimer, 0.0f);
    ASSERT_NE(c.blackSmokeTimer, 0.0f);

    c.Despawn(false);
    EXPECT_EQ(c.active, 0);
    EXPECT_EQ(c.speed, 0.0f);
    EXPECT_EQ(c.wheelSpin, 0.0f);
    for (int32_t i = 0; i < kTrafficMaxWheels; ++i) {
        EXPECT_EQ(c.wheels[i].spinSpeed, 0.0f) << "wheel " << i;
        EXPECT_EQ(c.wheels[i].spinAngle, 0.0f) << "wheel " << i;
    }
    EXPECT_EQ(c.flameTimer, 0.0f);
    EXPECT_EQ(c.blackSmokeTimer, 0.0f);
    EXPECT_EQ(c.fireTime, 0.0f);
}

}  // namespace
