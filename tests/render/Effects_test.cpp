// The race effect pools on the null device: the particle pool's spawn budget, motion and lifetime,
// its drawing selection and fade; the spark pool's acceptance, lifetime, trails and replay; the
// skid-mark ring; the light-glow queue's priorities and release.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "RenderFixture.h"
#include "core/GameLoop.h"
#include "core/ReplayState.h"
#include "core/RaceState.h"
#include "render/Camera.h"
#include "render/LightGlows.h"
#include "render/ParticleVertex.h"
#include "render/Particles.h"
#include "render/SkidMarks.h"
#include "render/Sparks.h"

namespace {

// Drives the particle, spark, skid-mark and glow pools through their global state on a device that
// shows nothing. The tests spawn or queue something, move the clock by hand, run an update or a
// render pass, and then read the pools, the vertex streams or the device's draw counter. Since the
// pools, the clock and the settings are globals, SetUp brings them to a known start for each test
// and TearDown clears what points into the fixture or was created on the device. Hooks that a test
// installs are reset by that test itself.
class Effects : public rendertest::NullDeviceFixture {
protected:
    void SetUp() override {
        NullDeviceFixture::SetUp();
        CreateDynamicBuffers();
        CreateQuadIndexBuffer();
        gViewCount = 1;
        gGameTime = 0.0f;
        gFrameTime = 1.0f / 60.0f;
        gEffectsGravity = 12.0f;
        gNumParticleEmitters = 0;
        ClearEffects();
        gParticlesDrawnThisFrame = 0;  // each test draws in a frame of its own
        // Comes after CreateDynamicBuffers: the spark test takes a full free list as the sign that
        // the point stream exists.
        InitSparks();
        camera.eye = Vec3{0, 0, 0};
        camera.basis = Mat3Identity();
        camera.projDistance = 1.0f;
        camera.reversed = 0;
        // The camera sits at the origin and looks along positive z, so a z of 100 lies ahead and
        // -100 behind. The global points at a fixture member, which is why TearDown clears it
        // first.
        gCurrentCamera = &camera;
    }
    void TearDown() override {
        gCurrentCamera = nullptr;
        ClearEffects();
        // The buffers are released while the base fixture is still set up; its own TearDown comes
        // last.
        ReleaseDynamicBuffers();
        if (gQuadIndexBuffer) gQuadIndexBuffer->Release();
        gQuadIndexBuffer = nullptr;
        gViewCount = 1;
        NullDeviceFixture::TearDown();
    }
    // Spawns a grey particle of start size 1 at rest, so that only its kind, age and place decide
    // what happens to it.
    static void Smoke(float x, float y, float z, float life = 5.0f, int16_t kind = kParticleSmoke) {
        SpawnParticle(x, y, z, 0, 0, 0, 1.0f, 1.0f, life, 0x808080u, kind);
    }
    // Moves the clock before each update, so emitters compare their firing times with the new
    // time. Positions are up to date only after the closing MoveStaleParticles call, which the
    // tests reading them rely on.
    static void Step(int n) {
        for (int i = 0; i < n; ++i) {
            gGameTime += gFrameTime;
            UpdateParticles();
        }
        MoveStaleParticles();  // the null device shows nothing: the steps only aged the particles
    }
    CameraRecord camera;
};

TEST_F(Effects, TheSpawnBudgetIsThePoolSharedByTheViews) {
    const struct {
        // The pool of 2048 is divided by the view count in whole numbers: 2048 / 3 gives 682. The
        // 3000 attempts below exceed each of these limits.
        int32_t views, limit;
    } cases[] = {{1, 2048}, {2, 1024}, {3, 682}, {4, 512}};
    for (const auto& c : cases) {
        ClearEffects();
        gViewCount = c.views;
        for (int i = 0; i < 3000; ++i) Smoke(0, 0, 100);
        EXPECT_EQ(gNumParticles, c.limit) << c.views << " views";
        // Particles fill the pool from the front, so everything from the limit upwards must still
        // be free.
        for (int i = c.limit; i < kMaxParticles; ++i) EXPECT_EQ(gParticles[i].kind, kParticleFree) << i;
    }
}

TEST_F(Effects, ParticlesAgeAndDieWithinTheirBudget) {
    Smoke(0, 0, 100, 20.0f);
    EXPECT_FLOAT_EQ(gParticles[0].lifetime, 15.0f) << "lifetimes are clamped to 15 s";
    Smoke(0, 0, 100, 0.0f);
    Step(1);
    EXPECT_EQ(gNumParticles, 1) << "a lifetime of 0 ends at the first update";

    ClearEffects();
    // Lifetimes run from 0.5 s to 2.547 s, so the particles die spread over many steps and free
    // their places gradually.
    for (int i = 0; i < 2048; ++i) Smoke(0, 0, 100, 0.5f + 0.001f * static_cast<float>(i));
    int32_t most = gNumParticles;
    int steps = 0;
    while (gNumParticles > 0 && steps < 600) {
        Step(1);
        ++steps;
        for (int i = 0; i < 100; ++i) Smoke(0, 0, 100, 0.25f);  // refused while the pool is full
        most = std::max(most, gNumParticles);
        // The refill after each step keeps the count above zero, so this ends the loop, after 201
        // steps or 3.35 s, when the whole first batch has expired.
        if (steps > 200) break;
    }
    EXPECT_LE(most, kMaxParticles);
    int32_t live = 0;
    for (const Particle& p : gParticles) live += p.kind != kParticleFree;
    EXPECT_EQ(live, gNumParticles) << "the count follows the pool";
    for (const Particle& p : gParticles)
        if (p.kind != kParticleFree) EXPECT_LT(p.age, p.lifetime);
}

TEST_F(Effects, EachKindMovesByItsClosedForm) {
    const float g = gEffectsGravity;
    Smoke(0, 0, 100, 10.0f, kParticleSmoke);
    Smoke(0, 0, 100, 10.0f, kParticleBallistic);
    Smoke(0, 0, 100, 10.0f, kParticleFire);
    SpawnParticle(0, 0, 0, 0, 0, 0, 20.0f, 1.0f, 10.0f, 0, kParticleEmitted);
    SpawnParticle(0, 0, 0, 0, 0, 0, 5.0f, 1.0f, 10.0f, 0, kParticleEmitted);
    gFrameTime = 0.5f;
    Step(2);  // age 1
    EXPECT_FLOAT_EQ(gParticles[0].position.y, 0.0f) << "no velocity, no motion";
    // With gravity 12 and age 1 the ballistic particle has fallen to -60, while the fire particle
    // below has risen to 30.
    EXPECT_NEAR(gParticles[1].position.y, -5.0f * g, 1e-3f);
    EXPECT_NEAR(gParticles[2].position.y, 2.5f * g, 1e-3f);
    EXPECT_FLOAT_EQ(gParticles[3].startSize, 20.0f) << "emitted particles keep their size";
    // The two emitted particles differ only in start size, 20 against 5, and their drift follows
    // it: four times the size, four times the way.
    EXPECT_NEAR(gParticles[3].position.x, 4.0f * gParticles[4].position.x, 1e-3f);
    for (int i = 0; i < 5; ++i) {
        EXPECT_GE(gParticles[i].angle, 0.0f);
        EXPECT_LT(gParticles[i].angle, 6.2831855f);
    }
}

TEST_F(Effects, DrawingTakesVisibleParticlesFarthestFirstAndFadesTheNearOnes) {
    Smoke(0, 0, 25.0f);    // half faded by nearness
    Smoke(0, 0, 10.0f);    // too near
    Smoke(0, 0, -100.0f);  // behind
    Smoke(0, 0, 5000.0f);  // beyond range
    Smoke(0, 0, 200.0f);
    Step(1);
    gRenderDevice->ResetCounters();
    RenderParticles(1000.0f);
    EXPECT_EQ(gParticlesDrawnThisFrame, 2);
    EXPECT_EQ(gRenderDevice->counters().draws, 1u);
    // Two particles of four vertices each; v[0] starts the quad of the one at z 200 and v[4] that
    // of the one at z 25.
    ASSERT_EQ(gParticleStream.pending, 8);
    // The stream holds the farther particle first; read back what the pass wrote.
    void* p = nullptr;
    ASSERT_EQ(gParticleStream.current->Lock(0, 0, &p, Gfx::kLockReadOnly), Gfx::kOk);
    const auto* v = static_cast<const ParticleVertex*>(p) + gParticleStream.base;
    EXPECT_GT(v[0].z, v[4].z);
    const float t = gParticles[0].age / gParticles[0].lifetime;
    // After one step t is (1/60) / 5, about 0.0033, so the age fade hardly counts and full is 168.
    // Nearness halves that to about 84, with one step of tolerance for rounding.
    const uint32_t full = static_cast<uint32_t>((1.0f - t * t) * 0.66f * 255.0f);
    EXPECT_NEAR(static_cast<float>(v[4].colour >> 24), static_cast<float>(full) * 0.5f, 1.0f);
    gParticleStream.current->Unlock();
}

TEST_F(Effects, AFullFirstPassLeavesTheFramesLaterPassesTheirGlows) {
    // Rows of 40 particles, starting at z 100 and one unit apart, keep the whole pool in view and
    // in range, so the first pass uses up the frame's budget.
    for (int i = 0; i < kMaxParticles; ++i) Smoke(static_cast<float>(i % 40), 0, 100.0f + static_cast<float>(i / 40));
    Step(1);
    RenderParticles(1000.0f);
    EXPECT_EQ(gParticlesDrawnThisFrame, kMaxParticles);
    QueueLightGlow(kGlowOnePass, 3, 0, 0, 50, 0, 0, -1, 1, 0xFF808080u);
    gRenderDevice->ResetCounters();
    RenderParticles(1000.0f);  // a mirror pass of the same frame: no particle budget left
    EXPECT_EQ(gRenderDevice->counters().draws, 1u) << "the glow is drawn";
    EXPECT_FALSE(AnyGlowQueued());
}

TEST_F(Effects, ANearlyEmptyPassWritesNothing) {
    RenderParticles(1000.0f);
    EXPECT_EQ(gParticleStream.pending, 0) << "nothing live, nothing queued: no lock at all";
    // This particle is alive but too near to be drawn, so the pass gets past the early exit of an
    // empty pool and still writes no vertex.
    Smoke(0, 0, 10.0f);
    Step(1);
    RenderParticles(1000.0f);
    EXPECT_EQ(gParticleStream.pending, 1) << "a pass that wrote nothing keeps the next one appending";
}

TEST_F(Effects, EmittersFireOnTheirIntervalsAndSkippedOwnersStillAdvance) {
    EmitterPart part{2.0f, 0.5f, 3.0f, 0x404040u, Vec3{0, 1, 0}, Vec3{0, 0, 50}};
    ASSERT_TRUE(AddParticleEmitter(0, 0, part));
    ASSERT_TRUE(AddParticleEmitter(5, 0, part));
    // The hook gives no pose for any owner it is asked about; the emitter added for owner 5 is the
    // one treated as skipped.
    gEmitterOwnerPose = [](int32_t, int32_t, Mat3&, Vec3&, float&) { return false; };
    ArmParticleEmitters();
    gFrameTime = 0.1f;
    Step(30);  // 3 s
    EXPECT_GE(gNumParticles, 4);
    EXPECT_LE(gNumParticles, 8);
    for (const Particle& p : gParticles)
        if (p.kind != kParticleFree) EXPECT_EQ(p.kind, kParticleEmitted);
    EXPECT_GT(gParticleEmitters[1].nextFire, gGameTime - 0.5f) << "a skipped owner's emitter moves its time on";
    // SetUp resets the emitter count but not this hook, so it would otherwise stay installed for
    // later tests.
    gEmitterOwnerPose = nullptr;
    gNumParticleEmitters = 0;
}

TEST_F(Effects, SparksAreAcceptedByFreeRecordsLiveTheirLifeAndTrailBehind) {
    ASSERT_EQ(gSparkFreeCount, kMaxSparks) << "the point stream exists";
    SparkDesc d{kSparkMetal, 100, Vec3{0, 0, 0}, Vec3{0, 0, 0}, 0.5f, 0xFFFFA040u};
    SpawnSpark(d);
    ASSERT_EQ(gNumSparks, 1);
    gFrameTime = 0.05f;
    // Sparks age by gFrameTime, as gGameTime stands still here: the first update brings the spark
    // to 50 ms, the second to its full 100 ms.
    UpdateSparks();
    EXPECT_EQ(gNumSparks, 1);
    UpdateSparks();
    EXPECT_EQ(gNumSparks, 0) << "freed at the first update after its 100 ms";

    // Trails: at rest all points on the spark, at speed 1 the trail is 2 long, at 0.1 it is 1 long.
    const float speeds[] = {0.0f, 1.0f, 0.1f};
    // At the ratio of the second case a speed of 0.1 would give a trail of 0.2; the expected 1 is
    // a least length that a resting spark does not get.
    const float lengths[] = {0.0f, 2.0f, 1.0f};
    for (int k = 0; k < 3; ++k) {
        InitSparks();
        SparkDesc s{kSparkMetal, 1000, Vec3{0, 50, 0}, Vec3{speeds[k], 0, 0}, 0.5f, 0xFFFFFFFFu};
        SpawnSpark(s);
        SparkVertex v[16];
        ASSERT_EQ(WriteSparkVertices(v, 16), 8);
        EXPECT_NEAR(v[7].x - v[0].x, lengths[k], 1e-4f) << speeds[k];
        EXPECT_GT(v[7].colour >> 24, v[0].colour >> 24) << "the head is the brightest";
    }
    // A water drop of 20 ms shows 20/32 of its alpha.
    InitSparks();
    SparkDesc drop{kSparkWaterDrop, 20, Vec3{}, Vec3{}, 0.3f, 0xFF000000u};
    SpawnSpark(drop);
    SparkVertex v[2];
    ASSERT_EQ(WriteSparkVertices(v, 2), 1);
    // In whole numbers 255 * 20 / 32 is 159.
    EXPECT_EQ(v[0].colour >> 24, 255u * 20u / 32u);
}

TEST_F(Effects, AFullerSparkPoolDeclinesSomeAndAReplayRecreatesFromTheLog) {
    SparkDesc d{kSparkStone, 30000, Vec3{}, Vec3{}, 0.5f, 0xFF808080u};
    // A life of 30 s keeps sparks from expiring, so the counts depend on acceptance alone. The
    // limits are wide because a filling pool declines some sparks.
    for (int i = 0; i < 768; ++i) SpawnSpark(d);
    const int32_t before = gNumSparks;
    EXPECT_GE(before, 700);
    for (int i = 0; i < 200; ++i) SpawnSpark(d);
    EXPECT_LT(gNumSparks - before, 200) << "about half are declined with a quarter free";
    EXPECT_GT(gNumSparks - before, 50);

    // Has to empty the log as well as the pool, or the 968 spawns above would disturb the replay
    // counts below.
    InitSparks();
    gGameTime = 1.0f;
    SpawnSpark(d);
    gGameTime = 2.0f;
    SpawnSpark(d);
    UpdateSparks();
    gReplayTime = 0.5f;
    ReplaySparks();
    EXPECT_EQ(gNumSparks, 0) << "entering playback empties the pool";
    gReplayTime = 1.5f;
    ReplaySparks();
    EXPECT_EQ(gNumSparks, 1);
    gReplayTime = 2.5f;
    ReplaySparks();
    EXPECT_EQ(gNumSparks, 2);
    // The logged spawns at 1 s and 2 s lie on either side of 1.5 s, so one entry remains.
    CollectSparksForReplay(1.5f);
    EXPECT_EQ(gSparkLogCount, 1);
}

TEST_F(Effects, TheSkidRingKeepsTheNewestAndDropsTransparentSegments) {
    SkidWheel w{};
    for (int i = 0; i < kMaxSkidSegments + 2; ++i) {
        // AddSkidMark sets the state back to 0 whether or not it stores the segment, so it is
        // raised again before each call.
        w.state = 2;
        for (SkidCorner& c : w.segment.corners) c = SkidCorner{static_cast<float>(i), 0, 0, 0x80000000u};
        AddSkidMark(w);
        EXPECT_EQ(w.state, 0);
    }
    EXPECT_EQ(gSkidMarkRing.count, kMaxSkidSegments);
    // Each segment carries its number in x. Two more than the ring holds overwrite slots 0 and 1,
    // and head then names slot 2 as the next to be written.
    EXPECT_EQ(gSkidMarks[0].corners[0].x, static_cast<float>(kMaxSkidSegments));
    EXPECT_EQ(gSkidMarks[1].corners[0].x, static_cast<float>(kMaxSkidSegments + 1));
    EXPECT_EQ(gSkidMarkRing.head, 2);

    ClearEffects();
    w.state = 2;
    for (SkidCorner& c : w.segment.corners) c.colour = 0;
    AddSkidMark(w);
    EXPECT_EQ(gSkidMarkRing.count, 0);
    EXPECT_EQ(w.state, 0);

    // In playback a segment stamped at the replay time is not drawn yet.
    w.state = 2;
    for (SkidCorner& c : w.segment.corners) c.colour = 0xFF000000u;
    gGameTime = 4.0f;
    w.startTime = 4.0f;
    AddSkidMark(w);
    gSkidReplayPlayback = [] { return true; };
    ParticleVertex out[8];
    gReplayTime = 4.0f;
    EXPECT_EQ(BuildSkidVertices(out, 8), 0);
    gReplayTime = 4.01f;
    EXPECT_EQ(BuildSkidVertices(out, 8), 4);
    // Playback is switched off before the draw below, and the hook does not outlast the test.
    gSkidReplayPlayback = nullptr;
    gRenderDevice->ResetCounters();
    RenderSkidMarks(false);
    EXPECT_EQ(gRenderDevice->counters().draws, 1u);
}

TEST_F(Effects, GlowsQueueByPriorityAndOnePassGlowsLeaveAfterTheirPass) {
    // The second argument picks the list, 3 being the lowest in priority. The direction's z of -1
    // turns the glow towards the camera at the origin.
    for (int i = 0; i < kMaxLightGlows; ++i) QueueLightGlow(3, 3, 0, 0, 50, 0, 0, -1, 1, 0xFF808080u);
    EXPECT_EQ(CountGlowList(3), kMaxLightGlows);
    QueueLightGlow(3, 3, 0, 0, 50, 0, 0, -1, 1, 0xFF808080u);
    EXPECT_EQ(CountGlowList(3), kMaxLightGlows) << "the lowest list drops a glow when the pool is full";
    QueueLightGlow(kGlowOnePass, 1, 0, 0, 50, 0, 0, -1, 1, 0xFF808080u);
    EXPECT_EQ(CountGlowList(1), 1) << "a higher list takes the oldest glow of a lower one";
    EXPECT_EQ(CountGlowList(3), kMaxLightGlows - 1);
    // Same glow with its direction reversed to +1, away from the camera.
    QueueLightGlow(kGlowOnePass, 1, 0, 0, 50, 0, 0, 1, 1, 0xFF808080u);
    EXPECT_EQ(CountGlowList(1), 1) << "a one-pass light facing away is not queued";

    RenderParticles(1000.0f);
    EXPECT_EQ(CountGlowList(1), 0) << "one-pass glows leave after the pass";
    EXPECT_EQ(CountGlowList(3), kMaxLightGlows - 1) << "car glows stay for the frame";
    ReleaseQueuedLightGlows();
    // List 0 holds the free glows, so a full count there shows that none was lost while moving
    // between lists.
    EXPECT_EQ(CountGlowList(0), kMaxLightGlows);
    EXPECT_FALSE(AnyGlowQueued());
}

}  // namespace
