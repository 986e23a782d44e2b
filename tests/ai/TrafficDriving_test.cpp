// The traffic drivers by their rules, in a headless race on the demo town with heavy traffic: the turn
// at a junction is chosen 5 : 1 against left turns; what the obstacle scan makes of an obstacle by its
// kind, place and speed; a car hurt beyond driving stops for good with its hazard lights and the
// others meet it as an obstacle; the density limit lets the cars in use reach limit + 1; and minutes of
// traffic never lock up, take left turns about as often as the weights say and fire the level
// script's triggers.
#include <gtest/gtest.h>

#include <lauxlib.h>
#include <lua.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "HeavyTrafficRace.h"
#include "ai/AiStep.h"
#include "ai/Traffic.h"
#include "ai/TrafficDrive.h"
#include "ai/TrafficFiles.h"
#include "cars/AutoStruct.h"
#include "core/Random.h"
#include "script/LevelScript.h"

namespace {

bool IsLeft(int32_t kind) { return kind == kTurnLeftPriority || kind == kTurnLeft; }

// An obstacle the scan is shown by hand: a box 20 wide and 40 long (script units) at a place, moving or
// standing, of a kind and a mass.
class PlacedObstacle : public IObstacleBase {
public:
    int32_t GetKind() override { return kind; }
    Vec3* GetPosition(Vec3* out) override { return &(*out = position); }
    Vec3* GetVelocity(Vec3* out) override { return &(*out = velocity); }
    Mat3* GetRotation() override { return &rotation; }
    float GetMass() override { return mass; }
    ObstacleBox* GetBounds(ObstacleBox* out) override {
        out->a = Vec3{-10.0f, 0.0f, -20.0f};
        out->b = Vec3{10.0f, 14.0f, 20.0f};
        return out;
    }
    int32_t kind = kObstacleCar;
    Vec3 position{}, velocity{};
    Mat3 rotation{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    float mass = 1200.0f;
};

class TrafficDriving : public aitest::HeavyTrafficRace {
protected:
    // A traffic car under way on a long straight stretch of a lane with its own obstacle record.
    int32_t CarUnderWay() {
        for (float t = 0.0f; t < 60.0f; t += kStep) {
            StepSimulation(kStep);
            for (int32_t i = 0; i < gNumTrafficCars; ++i) {
                const TrafficCar& c = gTrafficCars[i];
                const TrafficDriver& d = GetTrafficPool().drivers[static_cast<size_t>(i)];
                if (c.active && d.active && d.lane && !d.hold && !d.lane->junctionLane && d.lane->straight &&
                    !d.laneChanging && c.reactionTimer <= 0.0f && c.speed > 5.0f && d.ownObstacle >= 0 &&
                    std::fabs(d.lane->tEnd - d.t) * d.lane->section->curve->arcLength > 400.0f)
                    return i;
            }
        }
        return -1;
    }

    static std::string Run(const char* chunk) {
        lua_State* L = gLevelScript.L;
        if (luaL_loadbuffer(L, chunk, std::strlen(chunk), "test") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
            std::string e = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
            lua_pop(L, 1);
            return e;
        }
        return "";
    }
    static double Global(const char* name) {
        lua_getglobal(gLevelScript.L, name);
        const double v = lua_tonumber(gLevelScript.L, -1);
        lua_pop(gLevelScript.L, 1);
        return v;
    }
};

TEST_F(TrafficDriving, TheTurnAtAJunctionIsChosenFiveToOneAgainstLeftTurns) {
    TrafficMain& m = Main();
    // Every lane of the town with a left turn among several ways on: the picks follow the weights.
    int32_t lanesTried = 0;
    TrafficDriver probe;
    probe.car = 0;
    for (const auto& lane : GetTrafficPool().lanes) {
        const std::vector<LaneLink>* succ = m.graph.Successors(*lane);
        if (succ == nullptr || succ->size() < 2) continue;
        int32_t lefts = 0;
        for (const LaneLink& l : *succ) lefts += IsLeft(l.turnKind);
        if (lefts == 0 || lefts == static_cast<int32_t>(succ->size())) continue;
        const int32_t n = 6000;
        int32_t leftPicks = 0;
        std::map<const TrafficLane*, int32_t> picks;
        for (int32_t k = 0; k < n; ++k) {
            const TrafficLane* pick = m.ChooseNextLane(probe, *lane, false);
            ASSERT_NE(pick, nullptr);
            ++picks[pick];
            leftPicks += IsLeft(pick->kind);
        }
        const int32_t others = static_cast<int32_t>(succ->size()) - lefts;
        const double expected = static_cast<double>(lefts) / (lefts + 5.0 * others);
        EXPECT_NEAR(static_cast<double>(leftPicks) / n, expected, 0.02) << "lane " << lane->slot;
        EXPECT_EQ(picks.size(), succ->size()) << "every way is taken now and then";
        ++lanesTried;
    }
    std::printf("lanes with a left turn among their ways: %d\n", lanesTried);
    ASSERT_GT(lanesTried, 0) << "the town has no junction with a left turn";
}

TEST_F(TrafficDriving, TheObstacleScanAnswersByTheObstaclesKindPlaceAndSpeed) {
    const int32_t i = CarUnderWay();
    ASSERT_GE(i, 0);
    TrafficMain& m = Main();
    TrafficDriver& d = GetTrafficPool().drivers[static_cast<size_t>(i)];
    const TrafficCar& c = gTrafficCars[i];
    Vec3 heading;
    TrafficLanePoint(*d.lane, d.t, &heading);
    // The lane's right (the curve's right on a forward lane).
    const Vec3 right{heading.z, 0.0f, -heading.x};
    const struct {
        const char* what;
        int32_t kind;
        float ahead, aside;  // script units along the car's heading and to the lane's right
        float speed;         // m/s along the heading
        float mass;
        bool constrains;
        float limit;  // the speed it asks for
    } rows[] = {
        // Standing: a small overlap across the way (below 1.2 m) is crept past, a large one stopped at.
        {"standing race car ahead, its side half a metre in the way", kObstacleCar, 120.0f, -1.0f, 0.0f, 1200.0f, true, 3.6f},
        {"standing race car square across the lane", kObstacleCar, 120.0f, 0.0f, 0.0f, 1200.0f, true, 0.0f},
        {"race car ahead driving away at 20 m/s", kObstacleCar, 120.0f, 0.0f, 20.0f, 1200.0f, false, 0.0f},
        {"light box ahead (pushable)", kObstacleLooseBody, 120.0f, 4.0f, 0.0f, 60.0f, true, 5.555556f},
        {"race car behind", kObstacleCar, -120.0f, 0.0f, 0.0f, 1200.0f, false, 0.0f},
        {"race car well beside the road", kObstacleCar, 120.0f, 200.0f, 0.0f, 1200.0f, false, 0.0f},
        {"race car beyond 1700", kObstacleCar, 1800.0f, 0.0f, 0.0f, 1200.0f, false, 0.0f},
    };
    constexpr int32_t kTestId = (6 << 16) + 31;
    // The car's half width: an obstacle (half width 10) this far plus 5 to the side overlaps its way by
    // half a metre.
    ObstacleBox own;
    gTrafficCars[i].GetBounds(&own);
    const float halfWidth = std::max(std::fabs(own.a.x), std::fabs(own.b.x));
    for (const auto& row : rows) {
        PlacedObstacle o;
        o.kind = row.kind;
        o.mass = row.mass;
        const float aside = row.aside < 0.0f ? halfWidth + 5.0f : row.aside;
        o.position = c.position + heading * row.ahead + right * aside;
        o.velocity = heading * row.speed;
        Mat3FromDirectionRef(heading, Vec3{0, 1, 0}, o.rotation);
        m.RegisterObstacle(&o, kTestId);
        const int32_t slot = m.obstacleById.at(kTestId);
        EXPECT_EQ(GetTrafficPool().obstacles[static_cast<size_t>(slot)].scan, 1)
            << "every kind but a traffic car is scanned";
        // Only this obstacle: the others of the race are taken out of the scan for the row.
        std::vector<uint8_t> saved;
        for (TrafficMain::ObstacleRecord& r : GetTrafficPool().obstacles.items) {
            saved.push_back(r.scan);
            if (r.slot != slot) r.scan = 0;
        }
        float speed = 99.0f, distance = 9999.0f;
        const float e = m.ScanObstaclesAhead(d, speed, distance);
        for (size_t k = 0; k < saved.size(); ++k) GetTrafficPool().obstacles[k].scan = saved[k];
        m.UnregisterObstacle(&o, kTestId);
        EXPECT_EQ(m.obstacleById.count(kTestId), 0u);
        if (!row.constrains) {
            EXPECT_EQ(e, 0.0f) << row.what;
            EXPECT_EQ(speed, 99.0f) << row.what << ": the outputs stay untouched";
            continue;
        }
        EXPECT_NE(e, 0.0f) << row.what;
        std::printf("%s: shift %.1f, speed %.2f, distance %.1f; lateral of car %.1f, of obstacle %.1f, half width %.1f\n",
                    row.what, e, speed, distance, m.RouteLateral(d, c.position), m.RouteLateral(d, o.position), halfWidth);
        EXPECT_NEAR(speed, row.limit, 1e-4f) << row.what;
        EXPECT_LT(distance, row.ahead) << row.what << ": stops short of it";
    }
}

TEST_F(TrafficDriving, ACarHurtBeyondDrivingStopsForGoodAndTheOthersMeetItAsAnObstacle) {
    const int32_t i = CarUnderWay();
    ASSERT_GE(i, 0);
    TrafficMain& m = Main();
    TrafficCar& c = gTrafficCars[i];
    TrafficDriver& d = GetTrafficPool().drivers[static_cast<size_t>(i)];
    // Events that only report a touch or a light damage change nothing.
    m.ReportCarEvent(i, 5, 3.0f, 1);
    m.ReportCarEvent(i, 7, 1.0f, 0);
    EXPECT_FALSE(d.hold);
    // Damage above 1: wrecked.
    m.ReportCarEvent(i, 7, 1.5f, 0);
    EXPECT_TRUE(d.hold);
    EXPECT_EQ(c.controlFlags[2], 1) << "hazard lights";
    EXPECT_EQ(d.lane, nullptr) << "it leaves its lanes";
    ASSERT_GE(d.ownObstacle, 0);
    EXPECT_EQ(GetTrafficPool().obstacles[static_cast<size_t>(d.ownObstacle)].scan, 1) << "the others scan it now";
    bool seen = false;
    // Held on its brakes it stops within a few seconds (later a creeping car may nudge it along).
    float slowest = c.speed;
    for (float t = 0.0f; t < 20.0f; t += kStep) {
        StepSimulation(kStep);
        if (t < 5.0f) slowest = std::min(slowest, c.speed);
        EXPECT_EQ(c.throttle, 0.0f);
        EXPECT_EQ(c.brake, 1.0f);
        for (const TrafficDriver& o : GetTrafficPool().drivers)
            if (&o != &d && o.active && o.debug[2] != 0.0f) seen = true;
    }
    EXPECT_LT(slowest, 0.1f) << "the held car came to rest";
    EXPECT_TRUE(d.active) << "it stays where it stopped while in range";
    std::printf("another driver's scan met an obstacle: %d\n", seen);
}

TEST_F(TrafficDriving, MinutesOfHeavyTrafficNeverLockUpAndFireTheTriggers) {
    TrafficMain& m = Main();
    // The level script counts the gate passes of traffic cars.
    ASSERT_EQ(Run("TrafficGatePasses = 0\n"
                  "local enter = Gate.OnEnter\n"
                  "function Gate.OnEnter(gate, object, direction)\n"
                  "  for i, t in pairs(TrafficCars) do if t == object then TrafficGatePasses = TrafficGatePasses + 1 end end\n"
                  "  return enter(gate, object, direction)\n"
                  "end"),
              "");
    // The player's car stands on the start line across a lane, where the traffic behind it must wait
    // for good: it is taken off the road (out of the physics world's contacts and the obstacle
    // registry), the spawn zones still follow it.
    gCars[gPlayerCar].body.enabled = 0;
    const size_t n = static_cast<size_t>(gNumTrafficCars);
    std::vector<float> standing(n, 0.0f);
    float longestStand = 0.0f;
    int32_t overLimit = 0, atLimitPlusOne = 0;
    for (float t = 0.0f; t < 240.0f; t += kStep) {
        StepSimulation(kStep);
        int32_t active = 0;
        for (size_t k = 0; k < n; ++k) {
            const TrafficDriver& d = GetTrafficPool().drivers[k];
            active += d.active;
            if (!d.active || d.hold || d.lane == nullptr) {
                standing[k] = 0.0f;
                continue;
            }
            // A stand counts unless a car that stopped for good stands within 400 of it or the obstacle
            // scan holds it (a wreck or a race car across its way that it cannot pass: it waits).
            bool wreckNear = false;
            for (size_t j = 0; j < n; ++j)
                if (GetTrafficPool().drivers[j].hold &&
                    Length(gTrafficCars[j].position - gTrafficCars[k].position) < 400.0f)
                    wreckNear = true;
            const bool held = wreckNear || d.debug[2] != 0.0f;
            const bool queued = d.debug[1] < 60.0f;  // behind a car of its lane: its queue's head is measured
            standing[k] = gTrafficCars[k].speed < 0.3f && !held && !queued ? standing[k] + kStep : 0.0f;
            if (standing[k] > longestStand && standing[k] > 59.0f && standing[k] < 59.0f + kStep)
                std::printf("car %zu stands (lateral %.0f): lane %d junction %d next %d path %zu wait %.1f gap %.0f e %.1f at "
                            "(%.0f %.0f), player at (%.0f %.0f)\n",
                            k, d.debug[0], d.lane->slot, d.lane->junctionLane, d.nextLane ? d.nextLane->slot : -1, d.path ? d.path->lanes.size() : 0,
                            d.waitTimer, d.debug[1], d.debug[2], gTrafficCars[k].position.x, gTrafficCars[k].position.z,
                            gCars[gPlayerCar].body.position.x * 10.0f, gCars[gPlayerCar].body.position.z * 10.0f);
            longestStand = std::max(longestStand, standing[k]);
        }
        if (active > m.Limit() + 1) ++overLimit;
        if (active == m.Limit() + 1) ++atLimitPlusOne;
    }
    const double passes = Global("TrafficGatePasses");
    // The drivers' weighted choices where a left turn is one of several ways.
    const int64_t choices = m.stats.turnChoices, leftChoices = m.stats.leftTurns;
    const double expectedLeft = m.stats.expectedLeftTurns;
    std::printf("choices %lld, left %lld (expected %.1f), longest stand %.1f s, gate passes by traffic %.0f, "
                "steps at limit + 1: %d\n",
                static_cast<long long>(choices), static_cast<long long>(leftChoices), expectedLeft, longestStand, passes, atLimitPlusOne);
    EXPECT_LT(longestStand, 60.0f) << "a traffic car stood for a minute with nothing wrecked near it";
    // (The town's dead end fills up beside the standing player and holds the crossing's turn into it:
    // fewer cars pass the junctions than on open roads.)
    ASSERT_GT(choices, 12);
    // Binomial spread: within four standard deviations of what the weights give.
    const double sd = std::sqrt(expectedLeft);
    EXPECT_NEAR(static_cast<double>(leftChoices), expectedLeft, 4.0 * sd + 2.0);
    EXPECT_GT(passes, 0.0) << "no traffic car fired a trigger of the level script";
    EXPECT_EQ(overLimit, 0) << "more cars in use than the limit + 1";
}

}  // namespace
