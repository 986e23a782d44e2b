// What the wheels leave behind, with the saloon of the driving scene on a marking surface: a hard
// braking car lays skid segments of the tyre's width that fade in with the slide and end
// transparent, and puffs tyre smoke that wears the tyres while damage is on; a car scraping metal
// throws sparks into the spark pool.
#include <gtest/gtest.h>

#include <cmath>

#include "DrivingScene.h"
#include "cars/CarReset.h"
#include "cars/damage/DeformKeyframes.h"
#include "cars/visuals/WheelEffects.h"
#include "core/RaceState.h"
#include "core/GameOptions.h"
#include "core/RaceInfo.h"
#include "core/ReplayState.h"
#include "race/CarRace.h"
#include "race/Damage.h"
#include "render/Particles.h"
#include "render/SkidMarks.h"
#include "render/Sparks.h"

using driving::DrivingScene;

namespace {

// One surface type that takes skid marks while sliding; every wheel in contact stands on it.
struct MarkingGround {
    SurfaceType surface{};
    SurfaceType* savedTypes = gSurfaceTypes;
    int32_t savedCount = gNumSurfaceTypes;
    MarkingGround() {
        surface.flags = kSurfaceFlagSkidMarks;
        gSurfaceTypes = &surface;
        gNumSurfaceTypes = 1;
    }
    ~MarkingGround() {
        gSurfaceTypes = savedTypes;
        gNumSurfaceTypes = savedCount;
    }
    static void Under(AutoStruct& car) {
        for (int32_t i = 0; i < 4; ++i) {
            if (!(car.body.carFlags & (1 << i))) continue;
            WheelGround& g = car.body.drive.ground[i];
            g.valid = 1;
            g.surfaceType = 0;
            g.triangle = 0;
            g.normal = Vec3{0, 1, 0};
            g.colour = g.shadedColour = 0x505050u;
            g.surfaceValue = 0.0f;
        }
    }
};

class WheelEffects : public ::testing::Test {
protected:
    void SetUp() override {
        ClearEffects();
        gGameTime = 0.0f;
        for (WheelTrace& t : scene.car.wheelTraces) t = WheelTrace{};
    }
    void TearDown() override { ClearEffects(); }
    void Step(float throttle, float brake, float steer = 0.0f) {
        scene.Step(throttle, brake, steer);
        gGameTime += gFrameTime;
        MarkingGround::Under(scene.car);
        EmitWheelParticles(&scene.car);
        UpdateWheelSkidMarks(&scene.car);
        UpdateParticles();
    }
    DrivingScene scene;
    MarkingGround ground;
};

float Distance(const SkidCorner& a, const SkidCorner& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

TEST_F(WheelEffects, ABrakingCarLeavesSkidSegmentsOfTheTyreWidthThatFade) {
    scene.MakePlayerCar();
    for (int i = 0; i < 30; ++i) Step(0.0f, 1.0f);
    for (int i = 0; i < 60 * 6; ++i) Step(1.0f, 0.0f);
    ASSERT_GT(scene.ForwardSpeed(), 15.0f);
    EXPECT_EQ(gSkidMarkRing.count, 0) << "rolling straight leaves no marks";
    for (int i = 0; i < 60 * 4 && std::fabs(scene.ForwardSpeed()) > 0.2f; ++i) Step(0.0f, 1.0f);
    for (int i = 0; i < 30; ++i) Step(0.0f, 1.0f);

    ASSERT_GT(gSkidMarkRing.count, 0) << "hard braking lays skid marks";
    const float width = 2.0f * kSkidWidthScale * WheelHalfWidth(scene.car, 0);
    bool transparentEnd = false;
    for (int32_t s = 0; s < gSkidMarkRing.count; ++s) {
        const SkidSegment& seg = gSkidMarks[s];
        EXPECT_NEAR(Distance(seg.corners[0], seg.corners[1]), width, 1e-3f) << s;
        EXPECT_NEAR(Distance(seg.corners[3], seg.corners[2]), width, 1e-3f) << s;
        for (const SkidCorner& c : seg.corners) {
            EXPECT_LE(c.colour >> 24, static_cast<uint32_t>(0.7f * 255.0f)) << "marks are at most 0.7 opaque";
            EXPECT_EQ(c.colour & 0xFFFFFFu, 0u) << "skid marks are black";
        }
        const float length = Distance(seg.corners[0], seg.corners[3]);
        EXPECT_LE(length, kSkidMaxSegment + 5.0f) << "closed once past 8 units (plus one step's travel)";
        transparentEnd = transparentEnd || (seg.corners[2].colour == 0 && seg.corners[3].colour == 0);
        EXPECT_NEAR(seg.corners[0].y, 0.1f, 0.2f) << "lifted a tenth above the ground";
    }
    EXPECT_TRUE(transparentEnd) << "a track that stops sliding ends transparent";
    for (const WheelTrace& t : scene.car.wheelTraces) EXPECT_NE(t.skid.state, 2) << "the car stands: no track open";
}

// The wheel itself, held in a slide of the given intensity while its contact moves 0.5 units a step.
struct HeldSlide {
    float intensity;
    uint32_t alpha;  // of the marks; 0: none
    bool smokes;     // after two seconds
};

TEST_F(WheelEffects, SlideIntensityDecidesMarkAlphaAndSmokeAndSnowMakesNoMarks) {
    const HeldSlide cases[] = {{0.5f, 0u, false}, {0.55f, 63u, false}, {0.7f, 127u, false}, {0.9f, 178u, true}};
    const uint8_t savedDamage = gDamageEnabled;
    const DamageTuning savedTuning = gDamageTuning;
    gDamageEnabled = 1;
    gDamageTuning = DefaultDamageTuning();
    CarRaceProgress& race = gCarRace[scene.car.carIndex];
    for (const HeldSlide& c : cases) {
        for (int32_t snow = 0; snow < 2; ++snow) {
            ClearEffects();
            for (WheelTrace& t : scene.car.wheelTraces) t = WheelTrace{};
            const int32_t saved = gSurfaceKind;
            gSurfaceKind = snow ? 3 : 0;
            CarPhysic& b = scene.car.body;
            b.carFlags |= 0xF;
            for (int w = 0; w < 4; ++w) race.DamageRecords[kDamTyre0 + w] = DamageRecord{};
            int32_t puffs = 0;
            for (int i = 0; i < 120; ++i) {
                gGameTime += gFrameTime;
                MarkingGround::Under(scene.car);
                for (int w = 0; w < 4; ++w) {
                    b.slideIntensity[w] = c.intensity;
                    b.wheelSkid[w] = 2;
                    b.drive.wheelContactPosition[w] = Vec3{static_cast<float>(w) * 10.0f, 0.0f, 0.5f * static_cast<float>(i)};
                }
                UpdateWheelSkidMarks(&scene.car);
                for (Particle& p : gParticles) {
                    puffs += p.kind == kParticleSmoke && p.colour == kTyreSmokeColour;
                    p.kind = kParticleFree;
                }
                gNumParticles = 0;
            }
            // Close the open tracks by leaving the marking surface.
            for (int w = 0; w < 4; ++w) b.slideIntensity[w] = 0.0f;
            b.drive.wheelContactPosition[0].z += 0.5f;
            UpdateWheelSkidMarks(&scene.car);
            gSurfaceKind = saved;
            EXPECT_EQ(puffs > 0, c.smokes) << c.intensity;
            // A smoking tyre wears by its smoke clock over the second it smokes: the clock climbs from 1
            // to 2 s, so about 1.5 x DAM_TIRE_TEMP.
            for (int w = 0; w < 4; ++w)
                EXPECT_NEAR(race.DamageRecords[kDamTyre0 + w].value, c.smokes ? 1.5f * gDamageTuning.TireTemp : 0.0f,
                            0.03f)
                    << c.intensity << " tyre " << w;
            if (snow || c.alpha == 0) {
                EXPECT_EQ(gSkidMarkRing.count, 0) << c.intensity << (snow ? " on snow" : "");
                continue;
            }
            ASSERT_GT(gSkidMarkRing.count, 0) << c.intensity;
            EXPECT_EQ(gSkidMarks[0].corners[0].colour >> 24, c.alpha) << c.intensity;
            // Each wheel's 60-unit run comes in closed segments of at most 8 units (one step of travel more).
            EXPECT_GE(gSkidMarkRing.count, 4 * 7);
            bool transparentEnd = false;
            for (int32_t k = 0; k < gSkidMarkRing.count; ++k) {
                const SkidSegment& seg = gSkidMarks[k];
                EXPECT_LE(Distance(seg.corners[0], seg.corners[3]), kSkidMaxSegment + 0.5f + 1e-3f);
                transparentEnd = transparentEnd || seg.corners[3].colour == 0;
            }
            EXPECT_TRUE(transparentEnd) << "leaving the marking surface ends the track transparent";
        }
    }
    for (int w = 0; w < 4; ++w) race.DamageRecords[kDamTyre0 + w] = DamageRecord{};
    gDamageTuning = savedTuning;
    gDamageEnabled = savedDamage;
}

// A car put back while it lays a mark ends that mark where it was: the next marks start at the new
// place, and none reaches across the map to it.
TEST_F(WheelEffects, AResetWhileLayingAMarkLeavesNoMarkToTheNewPlace) {
    CarPhysic& b = scene.car.body;
    b.carFlags |= 0xF;
    const auto slide = [&](const Vec3& from, int steps) {
        for (int i = 0; i < steps; ++i) {
            gGameTime += gFrameTime;
            MarkingGround::Under(scene.car);
            for (int w = 0; w < 4; ++w) {
                b.slideIntensity[w] = 0.9f;
                b.wheelSkid[w] = 2;
                b.drive.wheelContactPosition[w] = from + Vec3{static_cast<float>(w) * 10.0f, 0.0f, 0.5f * static_cast<float>(i)};
            }
            UpdateWheelSkidMarks(&scene.car);
        }
    };
    slide(Vec3{0, 0, 0}, 10);
    for (int w = 0; w < 4; ++w) ASSERT_EQ(scene.car.wheelTraces[w].skid.state, 2) << "a mark is being laid by wheel " << w;
    const Vec3 away{400.0f, 0.0f, 900.0f};
    ResetCar(&scene.car, away.x, away.y, away.z, Mat3Identity(), -1);
    slide(away, 30);
    ASSERT_GT(gSkidMarkRing.count, 0) << "the new place is marked";
    for (int32_t k = 0; k < gSkidMarkRing.count; ++k) {
        const SkidSegment& seg = gSkidMarks[k];
        EXPECT_LE(Distance(seg.corners[0], seg.corners[3]), kSkidMaxSegment + 0.5f + 1e-3f) << k;
    }
}

// Each player's view has its own camera: a cockpit hides the spray of its own car's front wheels, in
// split screen too, and on snow the chase view hides it as well; a computer car always sprays. The
// snow spray is two units across (half to one and a half times that).
TEST_F(WheelEffects, EachPlayersCockpitHidesItsOwnFrontWheelsSpray) {
    const struct {
        int32_t controller;
        int32_t firstView, secondView;  // camera kinds of the two players' views
        int32_t groundKind;
        bool sprays;
    } cases[] = {
        {0, 3, 1, 0, false}, {1, 3, 1, 0, true},   {1, 1, 3, 0, false}, {kControllerComputer, 3, 3, 0, true},
        {1, 1, 0, 3, false}, {1, 0, 1, 3, true},   {1, 1, 1, 3, true},
    };
    CarPhysic& b = scene.car.body;
    const int32_t savedKind = gSurfaceKind;
    const int32_t savedViews[2] = {gPlayerCameraKind[0], gPlayerCameraKind[1]};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "controller " << c.controller << " views " << c.firstView << "/"
                                        << c.secondView << " ground " << c.groundKind);
        ClearEffects();
        for (WheelTrace& t : scene.car.wheelTraces) t = WheelTrace{};
        gRaceInfo.Controller[scene.car.carIndex] = c.controller;
        gPlayerCameraKind[0] = c.firstView;
        gPlayerCameraKind[1] = c.secondView;
        gSurfaceKind = c.groundKind;
        scene.car.trackPosition.onRoad = 0;
        b.carFlags = (b.carFlags & ~0xF) | 0x3;  // only the front wheels touch the ground
        float largest = 0.0f, smallest = 1e9f;
        int32_t spray = 0;
        for (int i = 0; i < 30; ++i) {
            MarkingGround::Under(scene.car);
            for (int w = 0; w < 4; ++w) b.drive.ground[w].valid = w < 2;
            for (int w = 0; w < 2; ++w) {
                b.drive.ground[w].surfaceValue = 1.0f;
                b.wheelSideSpeed[w] = 6.0f;
                b.wheelForwardSpeed[w] = 10.0f;
                b.wheels[w].spinSpeed = 10.0f / std::max(b.wheels[w].radius, 0.01f);
            }
            EmitWheelParticles(&scene.car);
            for (Particle& p : gParticles) {
                if (p.kind != kParticleSmoke) continue;
                ++spray;
                largest = std::max(largest, p.startSize);
                smallest = std::min(smallest, p.startSize);
                p.kind = kParticleFree;
            }
            gNumParticles = 0;
        }
        EXPECT_EQ(spray > 0, c.sprays) << spray;
        if (c.groundKind == 3 && spray > 0) {
            EXPECT_GE(smallest, 1.0f);
            EXPECT_LT(largest, 3.0f);
        }
    }
    gSurfaceKind = savedKind;
    gPlayerCameraKind[0] = savedViews[0];
    gPlayerCameraKind[1] = savedViews[1];
    gRaceInfo.Controller[scene.car.carIndex] = kControllerComputer;
}

TEST(ScrapingSparks, ACarScrapingAWallThrowsSparksIntoThePool) {
    gSparksWithoutStream = true;
    InitSparks();
    InstallCarEffectHooks();
    gRaceTime = 10.0f;
    RigidBody body;
    RigidBody::Reset(&body);
    DeformState state{};
    state.model = -1;
    state.body = &body;
    state.sparkClock = gRaceTime - 0.5f;
    CrashImpact scrape{};
    scrape.velocityChange = {5.0f, 0, 0};
    scrape.normal = {1, 0, 0};
    scrape.slidingVelocity = {0, 0, 20.0f};
    DeformOnImpact(scrape, state);
    EXPECT_GT(gNumSparks, 0) << "the scrape's sparks reach the spark pool";
    const int32_t thrown = gNumSparks;
    gFrameTime = 0.5f;
    for (int i = 0; i < 4 && gNumSparks > 0; ++i) UpdateSparks();
    EXPECT_EQ(gNumSparks, 0) << thrown << " sparks burn out within their life";
    gDeformSparkSink = nullptr;
    gSparksWithoutStream = false;
    InitSparks();
    gFrameTime = 1.0f / 60.0f;
}

}  // namespace
