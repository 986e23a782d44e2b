// The emitter points of a car's model fire from the particle system's table, collected once at the
// race load: each puff leaves from where the car is when it fires, with no per-frame placing, and
// only while the car is in the race with the throttle at least half open.
#include <gtest/gtest.h>

#include <cmath>

#include "CarTestUtil.h"
#include "cars/CarStep.h"
#include "cars/visuals/SceneEmitters.h"
#include "core/GameLoop.h"
#include "core/ReplayState.h"
#include "models/ModelTestUtil.h"
#include "render/Camera.h"
#include "render/Particles.h"
#include "render/SkidMarks.h"

using namespace cartest;

namespace {

constexpr int32_t kSmoker = 3;
const Vec3 kExhaust{2.0f, 5.0f, -20.0f};  // the emitter point in the car's frame (model units)

class CarEmitters : public ::testing::Test {
protected:
    void SetUp() override {
        world = std::make_unique<CarWorld>(DemoFolder());
        // The saloon's files with a body that carries one emitter point at its exhaust.
        MoxFile m = modeltest::BoxModel(kMoxVersionPoints, 1);
        MoxPoint exhaust{};
        exhaust.type = kEmitterPointType;
        exhaust.values[0] = 2.0f;  // size factor
        exhaust.values[1] = 0.1f;  // interval, s
        exhaust.values[2] = 1.0f;  // lifetime, s
        exhaust.colour = 0xFF808080u;
        for (int i = 0; i < 4; ++i) exhaust.matrix[i * 5] = 1.0f;
        exhaust.matrix[12] = kExhaust.x;
        exhaust.matrix[13] = kExhaust.y;
        exhaust.matrix[14] = kExhaust.z;
        m.points = {exhaust};
        WriteDemoCarFolder("Smoker", m);
        CarWorld::AddTables(R"(
table 23 Autos
row 2 | 0 | 1 | 2 | 3
row 32 | 0 | 1300 | 2200 | 1300
row 51 | "" | "<kein>" | "Anhaenger" | "<kein>"
table 30 Fahrphysik
row 2 | "" | "Demo" | "Van" | "Smoker"
row 8 | 0 | -14.0 | -15.0 | -14.0
row 7 | 0 | 14.0 | 17.0 | 14.0
)");
        const RaceGridEntry e = Entry(kSmoker);
        ASSERT_TRUE(InitCar(0, &e));
        gNumCars = 1;
        AutoStruct& car = gCars[0];
        car.inRace = 1;
        car.body.throttle = 1.0f;
        ClearEffects();
        gViewCount = 1;
        gFrameTime = 0.0f;  // the particles stay where they were spawned
        gGameTime = 0.0f;
        CollectSceneEmitters();
    }
    void TearDown() override {
        ClearEffects();
        gNumParticleEmitters = 0;
        gNumCars = 0;
        world.reset();
    }

    // Moves the car, lets a second of game time pass and fires the due emitters once.
    static void PlaceAndFire(const Vec3& position, float yaw) {
        CarPhysic& p = gCars[0].body;
        p.worldPosition = position;
        Mat3RotationY(yaw, p.orientation);
        gGameTime += 1.0f;
        UpdateCarParticleEmitters();
        UpdateParticles();
    }
    static const Particle* Newest() {
        const Particle* newest = nullptr;
        for (const Particle& q : gParticles)
            if (q.kind != 0 && (!newest || q.spawnTime > newest->spawnTime)) newest = &q;
        return newest;
    }
    std::unique_ptr<CarWorld> world;
};

TEST_F(CarEmitters, APuffLeavesFromTheCarsPoseWhenItFires) {
    ASSERT_EQ(gNumParticleEmitters, 1);
    EXPECT_EQ(gParticleEmitters[0].owner, 0);

    const struct {
        Vec3 position;
        float yaw;
    } poses[] = {{{100.0f, 20.0f, 300.0f}, 0.0f}, {{-400.0f, 35.0f, 80.0f}, 1.5707964f}, {{5.0f, 0.0f, -5.0f}, 3.0f}};
    int32_t count = 0;
    for (const auto& pose : poses) {
        SCOPED_TRACE(pose.yaw);
        PlaceAndFire(pose.position, pose.yaw);
        ASSERT_EQ(gNumParticles, ++count);
        const Particle* puff = Newest();
        ASSERT_NE(puff, nullptr);
        EXPECT_EQ(puff->kind, kParticleEmitted);
        const Vec3 expected = pose.position + Mat3MulVec(gCars[0].body.orientation, kExhaust);
        EXPECT_LT(Length(puff->position - expected), 0.1f) << "the jitter is at most 0.05 per axis";
    }
}

TEST_F(CarEmitters, ACarOutOfTheRaceOrOffTheThrottleEmitsNothing) {
    const struct {
        uint8_t inRace;
        float throttle;
        int32_t puffs;
    } cases[] = {{1, 0.5f, 1}, {1, 0.49f, 0}, {0, 1.0f, 0}, {1, 1.0f, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.inRace} << " " << c.throttle);
        gCars[0].inRace = c.inRace;
        gCars[0].body.throttle = c.throttle;
        const int32_t before = gNumParticles;
        PlaceAndFire({0.0f, 0.0f, 0.0f}, 0.0f);
        EXPECT_EQ(gNumParticles - before, c.puffs);
    }
}

}  // namespace
