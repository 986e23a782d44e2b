// What a traffic car does when it is hurt, in a headless race on the demo town: the level script sees
// the traffic cars in TrafficCars (Index, Explode); an explosion stops the car's driver for good and
// leaves it burning; a player's car ramming one hard makes it smoke and then blow up; the smoke runs out
// and the hitter is forgotten; a car under way leaves its position trail; near a player a towing car
// stays unanswered while it or its trailer touches something; smoke leaves from the car as the step
// moved it and outlasts a wreck's fire; the ground shadow lies just over the wheels' contacts.
#include <gtest/gtest.h>

#include <lauxlib.h>
#include <lua.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "HeavyTrafficRace.h"
#include "ai/AiStep.h"
#include "ai/Traffic.h"
#include "ai/TrafficDrive.h"
#include "cars/AutoStruct.h"
#include "cars/explosions/Explosions.h"
#include "cars/trailers/Trailers.h"
#include "race/RaceRules.h"
#include "render/Particles.h"
#include "script/LevelScript.h"

namespace {

class TrafficReactions : public aitest::HeavyTrafficRace {
protected:
    // Runs a chunk in the level's Lua state; its error message, empty when it ran.
    static std::string Run(const char* chunk) {
        lua_State* L = gLevelScript.L;
        if (luaL_loadbuffer(L, chunk, std::strlen(chunk), "test") != 0 || lua_pcall(L, 0, 1, 0) != 0) {
            std::string e = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
            lua_pop(L, 1);
            return e;
        }
        lua_setglobal(L, "testResult");
        return "";
    }

    static double Global(const char* name) {
        lua_getglobal(gLevelScript.L, name);
        const double v = lua_tonumber(gLevelScript.L, -1);
        lua_pop(gLevelScript.L, 1);
        return v;
    }
};

TEST_F(TrafficReactions, TheScriptBlowsATrafficCarUpAndItBurnsWhereItStops) {
    // The table holds every traffic car of the race, each knowing its index.
    ASSERT_EQ(Run("local n = 0; local ok = true\n"
                  "for i, car in pairs(TrafficCars) do n = n + 1; ok = ok and car:Index() == i end\n"
                  "count = n; indexed = ok and 1 or 0"),
              "");
    EXPECT_EQ(Global("count"), gNumTrafficCars);
    EXPECT_EQ(Global("indexed"), 1.0);
    EXPECT_NE(Run("TrafficCars[0].Index(Cars[0])"), "") << "a race car is not a traffic car";

    const int32_t victim = CarUnderWay(false, 1000.0f);
    ASSERT_GE(victim, 0);
    TrafficCar& c = gTrafficCars[victim];
    char chunk[64];
    std::snprintf(chunk, sizeof chunk, "TrafficCars[%d]:Explode(0.3)", victim);
    ASSERT_EQ(Run(chunk), "");
    EXPECT_GT(c.explosionCountdown, 0.0f);
    bool blown = false;
    for (float t = 0.0f; t < 1.0f && !blown; t += kStep) {
        StepSimulation(kStep);
        blown = c.destroyed != 0;
    }
    ASSERT_TRUE(blown) << "the countdown of 0.3 s ran out without a bang";
    EXPECT_GT(gNumExplosions, 0) << "no explosion went off";
    EXPECT_GE(c.fireTime, 9.0f);
    // Its driver has stopped for good: the wreck comes to rest and burns there; a second Explode
    // does nothing.
    ASSERT_EQ(Run(chunk), "");
    EXPECT_EQ(c.explosionCountdown, 0.0f);
    for (float t = 0.0f; t < 5.0f; t += kStep) StepSimulation(kStep);
    EXPECT_TRUE(GetTrafficPool().drivers[static_cast<size_t>(victim)].stopped);
    EXPECT_LT(c.speed, 1.0f);
    EXPECT_GT(c.fireTime, 0.0f);
    EXPECT_LT(c.fireTime, 11.0f) << "the fire burns down";
}

TEST_F(TrafficReactions, ARamHardEnoughMakesATrafficCarSmokeAndThenExplode) {
    const int32_t victim = CarUnderWay(true);
    ASSERT_GE(victim, 0);
    TrafficCar& c = gTrafficCars[victim];
    RamFromBehind(victim);
    float smoke = 0.0f;
    bool blown = false;
    for (float t = 0.0f; t < 3.0f && !blown; t += kStep) {
        StepSimulation(kStep);
        smoke = std::max(smoke, c.hit.hitTimer);
        blown = c.destroyed != 0;
    }
    std::printf("traffic car %d: smoke level at most %.1f, destroyed %d, last hitter %d\n", victim, smoke, c.destroyed,
                c.hit.creditedCar);
    EXPECT_GT(smoke, 1.0f) << "the hit car did not smoke";
    EXPECT_TRUE(blown) << "a ram at 200 km/h did not blow the car up";
    EXPECT_EQ(c.hit.creditedCar, gPlayerCar);
}

// A car under way leaves a trail of where it was, a sample every 0.2 s up to where it is now: the crash
// camera of a car that hits it flies along it.
TEST_F(TrafficReactions, ACarUnderWayLeavesATrailOfWhereItWas) {
    const int32_t victim = CarUnderWay(false);
    ASSERT_GE(victim, 0);
    const TrafficCar& c = gTrafficCars[victim];
    // Race frames: the step, and the recorder, which runs the game clock.
    gFrameTime = kStep;
    for (float t = 0.0f; t < 3.0f; t += kStep) {
        StepSimulation(kStep);
        RecordReplayFrame();
    }
    ASSERT_TRUE(c.active);
    ASSERT_GE(c.trail.count, 10);
    const TrailSample& now = c.trail.samples[c.trail.count - 1];
    const TrailSample& before = c.trail.samples[c.trail.count - 6];
    EXPECT_LT(Length(Vec3{now.x, now.y, now.z} - c.position), 1e-3f);
    EXPECT_NEAR(now.time, gGameTime, kStep + 1e-4f) << "the newest sample is this frame's";
    EXPECT_NEAR(now.time - before.time, 1.0f, 0.25f);
    EXPECT_GT(Length(Vec3{now.x, now.y, now.z} - Vec3{before.x, before.y, before.z}), 10.0f) << "it stood still";
}

// Near a player a traffic car meets everything, leaving the first contacts unanswered: the car and its
// trailer stay unanswered while either of them reports an unanswered contact, and are answered again
// once neither does.
TEST_F(TrafficReactions, ATowingCarStaysUnansweredWhileItOrItsTrailerTouches) {
    int32_t towing = -1;
    for (float t = 0.0f; t < 60.0f && towing < 0; t += kStep) {
        StepSimulation(kStep);
        for (int32_t i = 0; i < gNumTrafficCars && towing < 0; ++i)
            if (gTrafficCars[i].active && gTrafficCars[i].reactionTimer <= 0.0f && TrafficTrailer(gTrafficCars[i]))
                towing = i;
    }
    ASSERT_GE(towing, 0) << "no traffic car towed a trailer";
    TrafficCar& c = gTrafficCars[towing];
    RigidBody& trailer = TrafficTrailer(c)->body;
    // The player's car right beside it: the first step with a player near opens every group unanswered.
    RigidBody& player = gCars[gPlayerCar].body;
    player.position = c.body.position + Mat3Row(c.body.rotation, 0) * 3.0f;
    RigidBody::UpdateMatrices(&player);
    UpdateTrafficAi();
    ASSERT_EQ(c.nearPlayer, 1);
    ASSERT_EQ(c.body.noResponse, 1);
    const struct {
        const char* what;
        uint8_t car, trailer;  // the unanswered contacts reported
        uint8_t unanswered;
    } rows[] = {
        {"the car touches", 1, 0, 1},
        {"the trailer touches", 0, 1, 1},
        {"neither touches", 0, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        c.body.noResponse = trailer.noResponse = 1;
        c.body.noResponseTouched = row.car;
        trailer.noResponseTouched = row.trailer;
        UpdateTrafficAi();
        EXPECT_EQ(c.nearPlayer, 1);
        EXPECT_EQ(c.body.noResponse, row.unanswered);
        EXPECT_EQ(trailer.noResponse, row.unanswered) << "the trailer follows its car";
    }
}

// How near to the watched car's position grey smoke left, the nearest so far (the recorder's hook sees
// every particle spawned; other cars' smoke leaves far away).
int32_t gSmokeCar = -1;
float gSmokeOffset = 1e9f;
void (*gKeptParticleHook)(const Particle&) = nullptr;
void WatchSmoke(const Particle& p) {
    if (p.colour == 0xD8D8D8u && gSmokeCar >= 0)
        gSmokeOffset = std::min(gSmokeOffset, Length(p.startPosition - gTrafficCars[gSmokeCar].position));
    if (gKeptParticleHook) gKeptParticleHook(p);
}

// A hit car smokes from where it is until the smoke runs out, and then forgets who hit it, however
// wrecked it is; a car whose bang is still to come keeps its hitter, who earns the bang.
TEST_F(TrafficReactions, TheSmokeRunsOutAndTheHitterIsForgottenUnlessABangIsDue) {
    // Near the player, so that the car is not parked and placed anew meanwhile.
    const int32_t victim = CarUnderWay(false, 1000.0f);
    ASSERT_GE(victim, 0);
    TrafficCar& c = gTrafficCars[victim];
    const struct {
        const char* what;
        uint8_t wrecked;
        float countdown;
        int32_t hitterAfter;
    } rows[] = {
        {"a dented car", 0, 0.0f, -1},
        {"a wreck", 1, 0.0f, -1},
        {"a car about to blow up", 0, 60.0f, gPlayerCar},
    };
    gKeptParticleHook = gRecordReplayParticle;
    gRecordReplayParticle = WatchSmoke;
    gSmokeCar = victim;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        c.wrecked = row.wrecked;
        c.explosionCountdown = row.countdown;
        c.hit.hitTimer = 3.0f;
        c.hit.creditedCar = gPlayerCar;
        c.smokeTimer = 0.0f;
        gSmokeOffset = 1e9f;
        for (float t = 0.0f; t < 4.0f && c.hit.hitTimer > 0.0f; t += kStep) StepSimulation(kStep);
        ASSERT_TRUE(c.active);
        EXPECT_EQ(c.hit.hitTimer, 0.0f) << "the smoke never ran out";
        EXPECT_EQ(c.hit.creditedCar, row.hitterAfter);
        EXPECT_LT(gSmokeOffset, 1.0f) << "no smoke left from where the car is";
    }
    gRecordReplayParticle = gKeptParticleHook;
    gSmokeCar = -1;
}

// The last grey puff the watched car gave off, and how many (the recorder's hook sees every particle).
int32_t gPuffs = 0;
Vec3 gLastPuff{};
void CountPuffs(const Particle& p) {
    if (p.colour == 0xD8D8D8u && gSmokeCar >= 0 && Length(p.startPosition - gTrafficCars[gSmokeCar].position) < 50.0f) {
        ++gPuffs;
        gLastPuff = p.startPosition;
    }
    if (gKeptParticleHook) gKeptParticleHook(p);
}

// Smoke leaves from where the step's physics put the car, not from where it was a step before; a car
// blown up by a blast keeps its smoke level through the bang and smokes grey once its fire is out.
TEST_F(TrafficReactions, SmokeLeavesFromTheCarAsMovedAndOutlastsTheFire) {
    const int32_t victim = CarUnderWay(false, 1000.0f);
    ASSERT_GE(victim, 0);
    TrafficCar& c = gTrafficCars[victim];
    gKeptParticleHook = gRecordReplayParticle;
    gRecordReplayParticle = CountPuffs;
    gSmokeCar = victim;

    ASSERT_GT(c.speed, 3.0f);
    c.hit.hitTimer = 5.0f;
    c.smokeTimer = 0.0f;
    gPuffs = 0;
    StepSimulation(kStep);
    ASSERT_EQ(gPuffs, 1);
    EXPECT_LT(Length(gLastPuff - c.position), 0.05f) << "the puff left from the car's pose of the step before";

    // The blast check's level of 20 outlives a fire of 10-15 s by some seconds.
    c.hit.hitTimer = 20.0f;
    StartTrafficExplosion(c, 0.01f);
    for (float t = 0.0f; t < 0.5f && !c.destroyed; t += kStep) StepSimulation(kStep);
    ASSERT_TRUE(c.destroyed);
    EXPECT_GT(c.hit.hitTimer, 19.0f) << "the bang cleared the smoke";
    c.fireTime = 0.1f;
    for (float t = 0.0f; t < 0.5f && c.fireTime > 0.0f; t += kStep) StepSimulation(kStep);
    ASSERT_EQ(c.fireTime, 0.0f);
    gPuffs = 0;
    for (float t = 0.0f; t < 5.0f && gPuffs == 0; t += kStep) StepSimulation(kStep);
    EXPECT_GT(gPuffs, 0) << "the burnt-out wreck gave off no smoke";

    gRecordReplayParticle = gKeptParticleHook;
    gSmokeCar = -1;
}

// The ground shadow of a car on the road lies on the plane of its wheels' contacts, a fifth of a unit
// over it, and covers the body's length and width.
TEST_F(TrafficReactions, TheGroundShadowLiesJustOverTheWheelContacts) {
    const int32_t victim = CarUnderWay(false, 1000.0f);
    ASSERT_GE(victim, 0);
    const TrafficCar& c = gTrafficCars[victim];
    for (int32_t w = 0; w < 4; ++w) ASSERT_TRUE(c.wheels[w].groundContact) << "wheel " << w;
    const Vec3 a = c.wheels[0].contactPoint * 10.0f, b = c.wheels[1].contactPoint * 10.0f,
               d = c.wheels[2].contactPoint * 10.0f;
    Vec3 n = Cross(b - a, d - a);
    n = n * (1.0f / Length(n));
    if (Dot(n, Mat3Row(c.rotation, 1)) < 0.0f) n = n * -1.0f;
    Vec3 p[5];
    ASSERT_TRUE(TrafficShadowCorners(c, p));
    for (int32_t i = 0; i < 5; ++i) EXPECT_NEAR(Dot(p[i] - a, n), kTrafficShadowLift, 0.1f) << "vertex " << i;
    Vec3 lo, hi;
    TrafficCarModelBox(c, lo, hi);
    EXPECT_NEAR(Length(p[0] - p[2]), hi.z - lo.z, 0.5f) << "the shadow is as long as the body";
    EXPECT_NEAR(Length(p[0] - p[1]), hi.x - lo.x, 0.5f) << "the shadow is as wide as the body";
}

}  // namespace
