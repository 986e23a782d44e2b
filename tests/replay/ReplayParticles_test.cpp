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

}  // namespace
