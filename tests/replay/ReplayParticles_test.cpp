// Particles logged for the replay come back with their fields saturated to what the records hold,
// whatever the effect gave them: a runaway speed, an infinite one or no number at all.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/ReplayState.h"
#include "core/RaceState.h"
#include "race/RaceSetup.h"
#include "race/replay/Replay.h"
#include "render/Particles.h"

namespace {

TEST(ReplayParticles, OutOfRangeFieldsComeBackSaturated) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float speed;
        float lifetime;
        float expectedSpeed;
    };
    const float top = static_cast<float>(std::numeric_limits<int32_t>::max()) / 16384.0f;
    const float bottom = static_cast<float>(std::numeric_limits<int32_t>::min()) / 16384.0f;
    const Case cases[] = {
        {12.5f, 2.0f, 12.5f},
        {1.0e10f, 2.0f, top},
        {131072.0f, 2.0f, top},  // 2^31 / 16384: one past the largest record
        {-1.0e10f, 2.0f, bottom},
        {inf, 2.0f, top},
        {-inf, 2.0f, bottom},
        {std::nanf(""), 2.0f, 0.0f},
        {3.0f, 1.0e6f, 3.0f},  // the lifetime saturates to its 8 bits
    };
    StartReplayRecording();
    ASSERT_NE(gRecordReplayParticle, nullptr);
    const uint8_t wasAvailable = gRewindAvailable;
    gRewindAvailable = 1;
    gRaceMode = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        Particle p{};
        p.kind = 0;
        p.spawnTime = 100.0f;
        p.lifetime = c.lifetime;
        p.speed = c.speed;
        p.direction = Vec3{1.0f, 0.0f, 0.0f};
        const int32_t before = ReplayParticlesLogged();
        gRecordReplayParticle(p);
        ASSERT_EQ(ReplayParticlesLogged(), before + 1);
        ReplayParticlesAt(101.0f);
        ASSERT_GE(gNumParticles, 1);
        const Particle& back = gParticles[0];  // the newest comes first
        EXPECT_EQ(back.speed, c.expectedSpeed);
        EXPECT_TRUE(std::isfinite(back.position.x));
        EXPECT_LE(back.lifetime, 255.0f / 16.0f);
    }
    gRewindAvailable = wasAvailable;
    gNumParticles = 0;
    FreeRewindBuffer();
}

// A replayed particle stands where the live one stood at the same age: spray and flames under full
// gravity (down and up), the emitters' smoke with its drift.
TEST(ReplayParticles, ReplayedParticlesStandWhereTheLiveOnesStood) {
    StartReplayRecording();
    ASSERT_NE(gRecordReplayParticle, nullptr);
    const uint8_t wasAvailable = gRewindAvailable;
    gRewindAvailable = 1;
    gRaceMode = 0;
    const int16_t kinds[] = {kParticleBallistic, kParticleFire, kParticleSpray, kParticleEmitted, kParticleSmoke};
    for (const int16_t kind : kinds) {
        SCOPED_TRACE(kind);
        Particle live{};
        live.kind = kind;
        live.spawnTime = 200.0f;
        live.lifetime = 4.0f;
        live.speed = 8.0f;                       // whole sixteenths survive the record
        live.direction = Vec3{0.5f, 0.75f, 0.0f};  // whole 120ths
        live.startPosition = Vec3{10.0f, 20.0f, 30.0f};
        live.startSize = 8.0f;
        gRecordReplayParticle(live);
        ReplayParticlesAt(201.5f);
        ASSERT_GE(gNumParticles, 1);
        const Particle& back = gParticles[0];
        live.age = 1.5f;
        MoveParticle(live);
        EXPECT_NEAR(back.position.x, live.position.x, 1e-3f);
        EXPECT_NEAR(back.position.y, live.position.y, 1e-3f);
        EXPECT_NEAR(back.position.z, live.position.z, 1e-3f);
    }
    gRewindAvailable = wasAvailable;
    gNumParticles = 0;
    FreeRewindBuffer();
}

TEST(ReplayParticles, SprayFallsAtFullGravity) {
    StartReplayRecording();
    const uint8_t wasAvailable = gRewindAvailable;
    gRewindAvailable = 1;
    gRaceMode = 0;
    Particle p{};
    p.kind = kParticleSpray;
    p.spawnTime = 300.0f;
    p.lifetime = 4.0f;
    p.speed = 8.0f;
    p.direction = Vec3{0.0f, 1.0f, 0.0f};
    p.startPosition = Vec3{0.0f, 50.0f, 0.0f};
    gRecordReplayParticle(p);
    ReplayParticlesAt(302.0f);
    ASSERT_GE(gNumParticles, 1);
    const float a = 2.0f, g = gEffectsGravity;
    EXPECT_NEAR(gParticles[0].position.y, 50.0f + (8.0f - 5.0f * g * a) * a, 1e-3f);
    gRewindAvailable = wasAvailable;
    gNumParticles = 0;
    FreeRewindBuffer();
}

}  // namespace
