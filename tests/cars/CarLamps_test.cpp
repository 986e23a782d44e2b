// A car's lamps in the glow queue: the siren that dies after heavy hull damage, and the lamps of a
// towed trailer, which follow the car that tows it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "cars/AutoStruct.h"
#include "cars/trailers/Trailers.h"
#include "cars/visuals/CarLights.h"
#include "core/GameLoop.h"
#include "core/RaceState.h"
#include "core/ReplayState.h"
#include "core/ViewState.h"
#include "physics/PhysicsWorld.h"
#include "render/LightGlows.h"
#include "world/ModelStore.h"

namespace {

constexpr int32_t kBodySlot = 4088, kTrailerSlot = 4089;
constexpr int32_t kCarGlowList = 2;

// A one-node model whose points are the given lamps, in a slot of its own for the test's length.
struct LampModel {
    ModelRecord record;
    ModelNode node{};
    std::vector<ModelPoint> points;
    int32_t slot;
    LampModel(int32_t s, std::vector<ModelPoint> lamps) : points(std::move(lamps)), slot(s) {
        for (size_t i = 0; i < points.size(); ++i) points[i].next = static_cast<int16_t>(i + 1 < points.size() ? i + 1 : -1);
        node.pointHead = points.empty() ? -1 : 0;
        record.nodes = &node;
        record.nodeCount = 1;
        record.points = points.data();
        record.pointCount = static_cast<int32_t>(points.size());
        gModels[slot] = &record;
    }
    ~LampModel() {
        record.nodes = nullptr;
        record.points = nullptr;
        gModels[slot] = nullptr;
    }
};

ModelPoint Lamp(int32_t type, Vec3 at, float s1, float s2, float v3 = 0.0f, uint32_t colour = 0xFFFF0000u) {
    ModelPoint p{};
    p.type = type;
    p.values[0] = s1;
    p.values[1] = s2;
    p.values[2] = v3;
    p.colour = colour;
    p.matrix = Mat4Identity();
    p.position = at;
    return p;
}

std::vector<LightGlow> Queued(int32_t list) {
    std::vector<LightGlow> out;
    for (int32_t i = gGlowLists[list].head, guard = 0; i >= 0 && guard < kMaxLightGlows; i = gLightGlows[i].next, ++guard)
        out.push_back(gLightGlows[i]);
    return out;
}

class CarLamps : public ::testing::Test {
protected:
    void SetUp() override {
        ResetLightGlows();
        gNumCars = 1;
        AutoStruct& car = gCars[0];
        car.active = 1;
        car.carIndex = 0;
        car.bodyModel = kBodySlot;
        car.trailerIndex = -1;
        car.lightWord = 0;
        car.brakeLight = 0.0f;
        car.deform.partStates = nullptr;
        car.body.orientation = Mat3Identity();
        car.body.worldPosition = Vec3{100, 0, 0};
        for (auto& g : car.damageGroups) g[0] = 0.0f;
        gFrameTime = 0.1f;
        gRaceMode = 0;
        gRaceTime = 0.0f;
    }
    void TearDown() override {
        AutoStruct& car = gCars[0];
        car.active = 0;
        car.bodyModel = -1;
        car.trailerIndex = -1;
        car.brakeLight = 0.0f;
        car.hasLightParts = car.sirenOn = 0;
        car.sirenState = 0;
        car.lightPhase = 0.0f;
        for (auto& g : car.damageGroups) g[0] = 0.0f;
        gNumCars = 0;
        gTrailers[0].inUse = 0;
        gTrailers[0].type = -1;
        gTrailers[0].hitchJoint = nullptr;
        gTrailerTypes[0] = TrailerType{};
        ResetLightGlows();
    }
};

TEST_F(CarLamps, ASirenGoesDarkOnlyAfterHullDamageAboveSeventyAndThenThrowsNoGlow) {
    const LampModel body(kBodySlot, {Lamp(kLampSirenFlash, {0, 20, 0}, 3, 0, 0.5f)});
    struct Case {
        float hull;
        bool sirenPoints;
        bool darkAfter4s;
        const char* what;
    };
    const Case cases[] = {
        {0.0f, true, false, "an undamaged police car keeps its siren"},
        {70.0f, true, false, "70 is still at most 70"},
        {70.5f, true, true, "just above 70 the siren dies"},
        {100.0f, true, true, "a wrecked hull"},
        {0.0f, false, true, "a car without siren lamps never keeps one"},
    };
    for (const Case& c : cases) {
        AutoStruct& car = gCars[0];
        car.damageGroups[kHullDamageGroup][0] = c.hull;
        car.hasLightParts = c.sirenPoints ? 1 : 0;
        car.lightPhase = 1.0f;
        car.sirenState = 1;
        car.sirenOn = 1;
        // 1 / 0.3 s of running down: still lit at 3 s, dark by 3.4 s.
        for (int f = 0; f < 30; ++f) QueueCarLightGlowsOf(car, 0);
        EXPECT_EQ(car.sirenOn, 1) << c.what << ": not yet after 3 s";
        if (c.darkAfter4s) EXPECT_NEAR(car.lightPhase, 0.1f, 1e-4f) << c.what;
        for (int f = 0; f < 10; ++f) QueueCarLightGlowsOf(car, 0);
        EXPECT_EQ(car.sirenOn, c.darkAfter4s ? 0 : 1) << c.what;
        EXPECT_EQ(car.sirenState, c.darkAfter4s ? 0 : 1) << c.what;
        EXPECT_FLOAT_EQ(car.lightPhase, c.darkAfter4s ? 0.0f : 1.0f) << c.what;
        if (c.darkAfter4s) {
            ResetLightGlows();
            gRaceTime = 0.0f;  // a phase in which the flash would be lit
            QueueCarLightGlowsOf(car, 0);
            EXPECT_EQ(CountGlowList(3), 0) << c.what << ": a dark siren throws no glow";
        }
    }
}

class TrailerLamps : public CarLamps {
protected:
    void SetUp() override {
        CarLamps::SetUp();
        gCars[0].trailerIndex = 0;
        Haenger& t = gTrailers[0];
        t.inUse = 1;
        t.type = 0;
        t.partStates.nodeCount = 0;
        joint = BodyJoint{};
        joint.enabled = 1;
        t.hitchJoint = &joint;
        // The trailer stands 5 file units behind the car, turned half round about the vertical axis.
        t.body.position = Vec3{10.0f, 0.0f, -0.5f};
        Mat3 r = Mat3Identity();
        r(0, 0) = -1.0f;
        r(2, 2) = -1.0f;
        t.body.rotation = r;
        gTrailerTypes[0].free = 0;
        gTrailerTypes[0].mainModel = kTrailerSlot;
    }
    BodyJoint joint{};
};

TEST_F(TrailerLamps, ATowedTrailersTailAndBrakeLampsFollowItsCar) {
    const LampModel body(kBodySlot, {});
    // A tail lamp that brightens with the brakes, and a brake-only lamp that fades in with them.
    const LampModel trailer(kTrailerSlot, {Lamp(kLampTailBrake, {1, 2, 3}, 2, 6), Lamp(kLampTailBrake, {-1, 2, 3}, 0, 5, 0, 0xC0FF0000u)});
    struct Case {
        float brake;
        size_t glows;
        float tailSize;
        uint32_t brakeAlpha;
    };
    const Case cases[] = {{0.0f, 1, 2.0f, 0}, {0.5f, 2, 4.0f, 0x60}, {1.0f, 2, 6.0f, 0xC0}};
    for (const Case& c : cases) {
        ResetLightGlows();
        gCars[0].brakeLight = c.brake;
        QueueCarLightGlowsOf(gCars[0], 0);
        const std::vector<LightGlow> glows = Queued(kCarGlowList);
        ASSERT_EQ(glows.size(), c.glows) << "brake " << c.brake;
        EXPECT_FLOAT_EQ(glows[0].size, c.tailSize) << "brake " << c.brake;
        // Placed by the trailer's pose: (1,2,3) turned half round, from (100, 0, -5).
        EXPECT_NEAR(glows[0].position.x, 99.0f, 1e-4f);
        EXPECT_NEAR(glows[0].position.y, 2.0f, 1e-4f);
        EXPECT_NEAR(glows[0].position.z, -8.0f, 1e-4f);
        EXPECT_NEAR(glows[0].facing.z, -1.0f, 1e-4f) << "the lamps face the trailer's way";
        if (c.glows == 2) {
            EXPECT_FLOAT_EQ(glows[1].size, 5.0f);
            EXPECT_EQ(glows[1].colour >> 24, c.brakeAlpha) << "brake " << c.brake;
        }
    }
    // Unhitched, without a trailer in the slot or without a main model, its lamps are dark.
    for (int which = 0; which < 3; ++which) {
        ResetLightGlows();
        joint.enabled = which != 0;
        gTrailers[0].inUse = which != 1;
        gTrailerTypes[0].mainModel = which == 2 ? -1 : kTrailerSlot;
        QueueCarLightGlowsOf(gCars[0], 0);
        EXPECT_EQ(CountGlowList(kCarGlowList), 0) << "case " << which;
    }
}

// The flashes of the car's own sirens run on the race clock plus the time into the start flyover, the
// towed trailer's on the race clock alone, and both on the replay's clock in playback. A flash with
// period 0.5 at phase 0 is lit in the first quarter second of each half second.
TEST_F(TrailerLamps, SirenFlashesRunOnTheirClocks) {
    const LampModel body(kBodySlot, {Lamp(kLampSirenFlash, {0, 20, 0}, 3, 0, 0.5f)});
    const LampModel trailer(kTrailerSlot, {Lamp(kLampSirenFlash, {1, 2, 3}, 3, 0, 0.5f)});
    struct Case {
        int32_t raceMode;
        float raceTime, flyoverTime, replayTime;
        bool carLit, trailerLit;
    };
    const Case cases[] = {
        {0, 0.1f, 0.0f, 0.0f, true, true},
        {0, 0.1f, 0.2f, 0.0f, false, true},    // the flyover moves the car's flashes on
        {0, 0.35f, 0.0f, 0.0f, false, false},
        {0, 0.35f, 0.2f, 0.0f, true, false},
        {1, 0.35f, 0.2f, 0.1f, true, true},    // playback shows the replay's clock
        {1, 0.1f, 0.0f, 0.35f, false, false},
    };
    AutoStruct& car = gCars[0];
    car.hasLightParts = 1;
    car.sirenOn = 1;
    car.sirenState = 1;
    car.lightPhase = 1.0f;
    for (const Case& c : cases) {
        ResetLightGlows();
        gRaceMode = c.raceMode;
        gRaceTime = c.raceTime;
        gFlyoverTime = c.flyoverTime;
        gReplayTime = c.replayTime;
        QueueCarLightGlowsOf(car, 0);
        bool carLit = false, trailerLit = false;
        for (const LightGlow& g : Queued(3)) {
            carLit |= std::fabs(g.position.y - 20.0f) < 1e-3f;
            trailerLit |= std::fabs(g.position.y - 2.0f) < 1e-3f;
        }
        EXPECT_EQ(carLit, c.carLit) << "race " << c.raceTime << " flyover " << c.flyoverTime << " mode " << c.raceMode;
        EXPECT_EQ(trailerLit, c.trailerLit) << "race " << c.raceTime << " flyover " << c.flyoverTime << " mode " << c.raceMode;
    }
    gFlyoverTime = 0.0f;
    gReplayTime = 0.0f;
    gRaceMode = 0;
}

}  // namespace
