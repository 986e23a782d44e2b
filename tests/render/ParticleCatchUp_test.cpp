// Particles on a device that shows nothing only age in the step; their positions and angles are
// moved to their age when something reads them. The late move must land on exactly the values the
// moving steps of a shown device give.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "RenderFixture.h"
#include "core/GameLoop.h"
#include "core/Random.h"
#include "core/ReplayState.h"
#include "render/Camera.h"
#include "render/Particles.h"
#include "render/SkidMarks.h"
#include "RandomState.h"

namespace {

class ParticleCatchUp : public rendertest::NullDeviceFixture {
protected:
    void SetUp() override {
        NullDeviceFixture::SetUp();
        gNumParticleEmitters = 0;  // no scene fires particles of its own
        gViewCount = 1;
        gEffectsGravity = 12.0f;
        gFrameTime = 1.0f / 60.0f;
        ClearEffects();
    }
    void TearDown() override {
        ClearEffects();
        NullDeviceFixture::TearDown();
    }
    // One of each kind with a velocity, stepped n frames; the pool as it then stands.
    static std::vector<Particle> Run(int frames, bool shown, const testsupport::RandomState& seed) {
        testsupport::SetRandomState(seed);  // the same spawn angles in both runs
        ClearEffects();
        gGameTime = 0.0f;
        const int16_t kinds[] = {kParticleSmoke, kParticleBallistic, kParticleBurst, kParticleFire,
                                 kParticleSplash, kParticleSpray, kParticleEmitted};
        float x = 0.0f;
        for (int16_t k : kinds) {
            SpawnParticle(x, 10.0f, 100.0f, 0.3f, 0.7f, -0.2f, 6.0f, 1.0f, 9.0f, 0x405060u, k);
            x += 5.0f;
        }
        Gfx::Device* device = gRenderDevice;
        if (shown) gRenderDevice = nullptr;  // no device counts as one that shows its frames
        for (int i = 0; i < frames; ++i) {
            gGameTime += gFrameTime;
            UpdateParticles();
        }
        gRenderDevice = device;
        MoveStaleParticles();
        return std::vector<Particle>(gParticles, gParticles + 7);
    }
};

TEST_F(ParticleCatchUp, AgedParticlesMovedLateMatchMovedEveryStepToTheBit) {
    ASSERT_FALSE(gRenderDevice->showsFrames());
    const testsupport::RandomState seed = testsupport::GetRandomState();
    for (int frames : {1, 7, 90}) {
        const std::vector<Particle> moved = Run(frames, true, seed);
        const std::vector<Particle> late = Run(frames, false, seed);
        for (size_t i = 0; i < moved.size(); ++i) {
            SCOPED_TRACE(testing::Message() << frames << " frames, kind " << moved[i].kind);
            ASSERT_NE(moved[i].kind, kParticleFree);
            EXPECT_EQ(std::memcmp(&moved[i].position, &late[i].position, sizeof(Vec3)), 0);
            EXPECT_EQ(std::memcmp(&moved[i].angle, &late[i].angle, sizeof(float)), 0);
            EXPECT_EQ(moved[i].age, late[i].age);
        }
    }
}

TEST_F(ParticleCatchUp, AHeadlessStepLeavesPositionsUntilTheyAreRead) {
    SpawnParticle(0, 0, 0, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 5.0f, 0, kParticleBallistic);
    gFrameTime = 0.5f;
    UpdateParticles();
    EXPECT_EQ(gParticles[0].position.y, 0.0f) << "aged, not moved";
    EXPECT_EQ(gParticles[0].age, 0.5f);
    MoveStaleParticles();
    EXPECT_EQ(gParticles[0].position.y, -10.0f) << "moved on the read: (10 - 5 g t) t at t = 0.5";
}

}  // namespace
