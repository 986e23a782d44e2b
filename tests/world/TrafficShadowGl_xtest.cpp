// A traffic car in the sun's shadow maps, on the OpenGL back-end in the demo town: the vehicle pass of
// each cascade queues the town's traffic and the cascade draws it, so the map holds nearer depths where
// a traffic van stands than the same map with the van gone.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "DemoTownGl.h"
#include "ai/AiStep.h"
#include "ai/TrafficLoading.h"
#include "core/RaceState.h"
#include "scene/ShadowCascades.h"

namespace {

constexpr uint32_t kRead = 256;  // the whole map, read back at 256 x 256

class TrafficShadowGlTest : public DemoTownGlFixture {
protected:
    void TearDown() override {
        gRenderPassFlags[0] = 0;
        FreeTrafficTypes();
        FreeTrafficTables();
        gRaceInfo.TrafficLevel = 0;
        gRaceTime = 0.0f;
        DestroyPhysicsWorld();
        DemoTownGlFixture::TearDown();
    }

    // The map's depth (0-255) at kRead x kRead samples of the whole map.
    std::vector<uint8_t> MapDepths() { return ShadowMapDepths(kRead); }
};

TEST_F(TrafficShadowGlTest, ATrafficVanDarkensTheShadowMapWhereItStands) {
    ASSERT_TRUE(loaded);
    ASSERT_NE(gShadowMapTexture, nullptr);
    CreatePhysicsWorld();
    RaceInfo race{};
    std::snprintf(race.ScenarioName, sizeof race.ScenarioName, "DemoTown");
    race.TrafficLevel = 100;
    InitTraffic(race);
    ASSERT_NE(gTrafficCars, nullptr);
    ASSERT_GT(gNumTrafficCars, 0);
    gRaceInfo.TrafficLevel = 100;
    gTrafficStartTime = 0.0f;
    gRaceTime = 1.0f;
    UpdateTrafficAi();  // the traffic starts: from here it is drawn

    // One van on the town's flat square, the rest parked out of the world.
    for (int32_t i = 0; i < gNumTrafficCars; ++i) gTrafficCars[i].active = 0;
    TrafficCar& van = gTrafficCars[0];
    const Vec3 at{800.0f, 0.0f, 800.0f};
    van.position = at;
    van.rotation = Mat3Identity();
    // From high above, looking steeply down: the slices reach far below the ground, so the van stands
    // well nearer the sun than their far ends (the depths lie close to 1 in every cascade).
    LookFrom(at + Vec3{0, 150, -100}, at);

    const std::vector<uint8_t> empty = MapDepths();
    van.active = 1;
    const std::vector<uint8_t> withVan = MapDepths();
    van.active = 0;
    ASSERT_EQ(empty.size(), withVan.size());
    ASSERT_FALSE(empty.empty());
    int32_t nearer = 0, farther = 0;
    for (size_t i = 0; i < empty.size(); ++i) {
        nearer += withVan[i] < empty[i] ? 1 : 0;
        farther += withVan[i] > empty[i] ? 1 : 0;
    }
    EXPECT_GT(nearer, 20) << "the van casts into the maps";
    EXPECT_EQ(farther, 0) << "and takes nothing out of them";
}

}  // namespace
