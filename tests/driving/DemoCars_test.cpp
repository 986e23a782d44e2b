// The demo cars as the race loads them from the demo content, standing on flat ground: they settle on
// their four wheels with the hull clear of the ground, and full throttle drives them off upright, at the
// usual frame time and at the longest one the physics step takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "DrivingScene.h"
#include "cars/CarTestUtil.h"
#include "cars/trailers/TrailerUpdate.h"
#include "cars/trailers/Trailers.h"
#include "CarProbes.h"
#include "world/ScenarioMesh.h"

namespace {

constexpr int32_t kSaloon = 1;
constexpr int32_t kVan = 2;

struct DemoDrive {
    int32_t carId;
    float step;
};

class DemoCarDrive : public ::testing::TestWithParam<DemoDrive> {
protected:
    void SetUp() override {
        world = std::make_unique<cartest::CarWorld>(cartest::DemoFolder());
        gScenarioGridWidth = gScenarioGridHeight = 8;
        PlaceWorldWalls(8 * 512 * 0.1f, 8 * 512 * 0.1f);
        ground = new RigidBody;
        RigidBody::Reset(ground);
        groundShape = new Plane;
        ground->shapes = groundShape;
        ground->bodyType = kBodyStaticWorld;
        ground->group = kGroupStaticWorld;
        ground->mask = kMaskAllGroups;
        RigidBody::Integrate(ground, 0.0f);
        gPhysicsWorld->AddBody(ground);
        savedGearbox = gOptionFlags[6];
        gOptionFlags[6] = 1;  // automatic gearbox
    }
    void TearDown() override {
        RemoveFromPhysicsWorld(&gCars[0].body);
        gPhysicsWorld->RemoveBody(ground);
        RigidBody::FreeShapeCache(ground);
        groundShape->DeleteThis(true);
        delete ground;
        gRaceInfo.Controller[0] = kControllerComputer;
        gOptionFlags[6] = savedGearbox;
        gNumCars = 0;
        world.reset();
    }

    // One simulation step of car 0 in the order of the simulation step.
    void Step(AutoStruct& car, float throttle, float brake) {
        PlayerInput in{};
        in.throttle = throttle;
        in.brake = brake;
        ApplyPlayerInput(&car, in, false);
        UpdateEngine(&car);
        gPhysicsWorld->Update(gFrameTime);
        UpdateCarAfterPhysics(&car.body);
    }

    // The player's car, put down the way a respawn does: the wheels at rest length just touch the ground.
    static void PutDown(AutoStruct& car) {
        CarPhysic& b = car.body;
        gRaceInfo.Controller[0] = 1;
        b.carFlags &= ~kCarFlagOutOfPlay;
        b.worldPosition = Vec3{0.0f, b.frontTyreRadius - b.frontAnchor.y, 0.0f};
        b.orientation = Mat3Identity();
        b.position = b.worldPosition * 0.1f;
        b.rotation = Mat3Identity();
        b.RigidBody::orientation = Quat{0, 0, 0, 1};
        b.linearVelocity = b.angularVelocity = Vec3{};
        RigidBody::Integrate(&b, 0.0f);
    }

    std::unique_ptr<cartest::CarWorld> world;
    RigidBody* ground = nullptr;
    Plane* groundShape = nullptr;
    uint8_t savedGearbox = 0;
};

float Up(const CarPhysic& b) { return Mat3Row(b.rotation, 1).y; }
float Forward(const CarPhysic& b) { return Dot(b.linearVelocity, Mat3Row(b.rotation, 2)); }
// Height of the lowest corner of the collision hull above the ground plane.
float HullClearance(const AutoStruct& car) {
    float lowest = 1e9f;
    for (const Vec3& c : car.boxCorners) {
        const Vec3 p = car.body.position + RowMap(car.body.rotation, c * 0.1f);
        lowest = std::min(lowest, p.y);
    }
    return lowest;
}

TEST_P(DemoCarDrive, SettlesOnItsWheelsAndDrivesOffUpright) {
    const DemoDrive param = GetParam();
    gFrameTime = param.step;
    const RaceGridEntry entry = cartest::Entry(param.carId);
    ASSERT_TRUE(InitCar(0, &entry));
    gNumCars = 1;
    AutoStruct& car = gCars[0];
    CarPhysic& b = car.body;
    ASSERT_EQ(b.wheelCount, 4);
    PutDown(car);

    const int settle = static_cast<int>(1.5f / gFrameTime);
    for (int i = 0; i < settle; ++i) {
        Step(car, 0.0f, 1.0f);
        ASSERT_TRUE(CarStateIsFinite(b)) << "settling, step " << i;
    }
    EXPECT_EQ(b.carFlags & 0xF, 0xFu) << "all four wheels stand on the ground";
    EXPECT_GT(Up(b), 0.999f);
    EXPECT_GT(HullClearance(car), 0.02f) << "the car stands on its wheels, not on its hull";
    EXPECT_LT(std::fabs(Forward(b)), 0.2f);
    for (int w = 0; w < 4; ++w) {
        const BodyWheel& wh = b.wheels[w];
        EXPECT_GT(wh.travel, wh.minTravel) << "wheel " << w << " carries load";
        EXPECT_LT(wh.travel, wh.maxTravel) << "wheel " << w << " is not bottomed out";
    }

    const int second = static_cast<int>(1.0f / gFrameTime);
    float atOneSecond = 0.0f;
    int grounded = 0;
    for (int i = 1; i <= 4 * second; ++i) {
        Step(car, 1.0f, 0.0f);
        ASSERT_TRUE(CarStateIsFinite(b)) << "full throttle, step " << i;
        ASSERT_TRUE(std::isfinite(b.drive.displaySpeed)) << i;
        ASSERT_GT(Up(b), 0.9f) << "the car stays upright, step " << i;
        if ((b.carFlags & 0xF) == 0xF) ++grounded;
        if (i == second) atOneSecond = Forward(b);
    }
    EXPECT_GT(atOneSecond, 1.0f) << "a second of full throttle moves the car";
    EXPECT_GT(Forward(b), atOneSecond + 2.0f) << "it keeps speeding up";
    EXPECT_GT(grounded, 4 * second * 9 / 10) << "the wheels keep touching the ground";
    EXPECT_EQ(b.carFlags & 0xF, 0xFu);
    EXPECT_GT(HullClearance(car), 0.0f);
    EXPECT_LT(std::fabs(b.position.x), 1.0f) << "it drives straight ahead";
}

// The van's trailer hangs on the physics world's hitch joint: it follows the van as it drives off,
// the two hitch points stay together, and the trailer update leaves its wheels rolling free.
TEST_F(DemoCarDrive, TheVanPullsItsTrailerOnTheHitch) {
    gFrameTime = 1.0f / 60.0f;
    const RaceGridEntry entry = cartest::Entry(kVan);
    ASSERT_TRUE(InitCar(0, &entry));
    gNumCars = 1;
    AutoStruct& car = gCars[0];
    CarPhysic& b = car.body;
    ASSERT_GE(car.trailerIndex, 0);
    Haenger& trailer = gTrailers[car.trailerIndex];
    ASSERT_GT(trailer.body.wheelCount, 0);
    PutDown(car);
    PlaceTrailerAtHitch(trailer, 0.0f);

    auto gap = [&] { return Length(TrailerHitchWorld(trailer) - TowHitchWorld(trailer)); };
    auto drive = [&](int steps, float throttle, float brake) {
        float worst = 0.0f;
        for (int i = 0; i < steps; ++i) {
            Step(car, throttle, brake);
            UpdateTrailers();
            worst = std::max(worst, gap());
        }
        return worst;
    };
    drive(90, 0.0f, 1.0f);
    const Vec3 vanAt = b.position, trailerAt = trailer.body.position;
    const float worst = drive(240, 1.0f, 0.0f);
    const float vanMoved = b.position.z - vanAt.z;
    EXPECT_GT(vanMoved, 3.0f) << "the van drove off";
    EXPECT_NEAR(trailer.body.position.z - trailerAt.z, vanMoved, 0.5f) << "and pulled its trailer along";
    EXPECT_LT(worst, 0.1f) << "the hitch points stay together";
    EXPECT_GT(Mat3Row(trailer.body.rotation, 1).y, 0.99f) << "the trailer stays upright";
    for (int32_t w = 0; w < trailer.body.wheelCount; ++w)
        EXPECT_EQ(trailer.wheels[w].brakeTorque, 0.0f) << "the trailer's wheels roll free, wheel " << w;
}

// The trailer standing behind the van on the flat ground: its four ground probes hit, and its shadow
// quad lies just over the ground along the trailer's axes, over the width and length of its type's
// bounds. A probe that misses (the rear wheels over a ditch) leaves it without a shadow.
TEST_F(DemoCarDrive, TheStandingTrailerLaysItsShadowOnTheGround) {
    gFrameTime = 1.0f / 60.0f;
    // The probes see the scenario's mesh only: the same flat ground as a mesh under the plane.
    WorldMeshDesc mesh;
    mesh.gridWidth = mesh.gridHeight = 8;
    constexpr int32_t kQuads = 16;
    constexpr float kQuad = 64.0f, kHalf = kQuads * kQuad * 0.5f;
    for (int32_t j = 0; j <= kQuads; ++j)
        for (int32_t i = 0; i <= kQuads; ++i) mesh.vertices.push_back({-kHalf + i * kQuad, 0.0f, -kHalf + j * kQuad});
    for (int32_t j = 0; j < kQuads; ++j)
        for (int32_t i = 0; i < kQuads; ++i) {
            const int32_t a = j * (kQuads + 1) + i, b = a + 1, c = a + kQuads + 1, e = c + 1;
            mesh.triangles.insert(mesh.triangles.end(), {a, c, b, b, c, e});
        }
    ASSERT_TRUE(BuildWorldMesh(mesh));
    gStaticWorldBody->bodyType = kBodyStaticWorld;
    gStaticWorldBody->group = kGroupStaticWorld;
    gStaticWorldBody->mask = kMaskAllGroups;
    RigidBody::Integrate(gStaticWorldBody, 0.0f);
    gPhysicsWorld->AddBody(gStaticWorldBody);
    struct MeshGone {
        ~MeshGone() {
            gPhysicsWorld->RemoveBody(gStaticWorldBody);
            FreeWorldMesh();
        }
    } meshGone;
    const RaceGridEntry entry = cartest::Entry(kVan);
    ASSERT_TRUE(InitCar(0, &entry));
    gNumCars = 1;
    AutoStruct& car = gCars[0];
    ASSERT_GE(car.trailerIndex, 0);
    Haenger& trailer = gTrailers[car.trailerIndex];
    PutDown(car);
    PlaceTrailerAtHitch(trailer, 0.0f);
    for (int i = 0; i < 60; ++i) {
        Step(car, 0.0f, 1.0f);
        UpdateTrailers();
    }
    const TrailerType* type = LoadedTrailerType(trailer);
    ASSERT_NE(type, nullptr);
    for (int32_t i = 0; i < kTrailerProbes; ++i) ASSERT_TRUE(trailer.probes[i].hit) << "probe " << i;
    Vec3 q[5];
    ASSERT_TRUE(TrailerShadowCorners(trailer, q));
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(q[k].y, 1.0f, 0.05f) << "vertex " << k << " lies on the ground";
    const Vec3 side = Mat3Row(trailer.body.rotation, 0), ahead = Mat3Row(trailer.body.rotation, 2);
    const Vec3 size = type->boundsMax - type->boundsMin;
    EXPECT_NEAR(Dot(q[1] - q[0], side), size.x, 0.05f) << "across the bounds' width";
    EXPECT_NEAR(Dot(q[0] - q[2], ahead), size.z, 0.05f) << "along the bounds' length";
    // The centre vertex lies over the probes' middle, where the quad is placed from.
    Vec3 mid{};
    for (const ProbePoint& p : trailer.probes) mid += p.hitPoint * 2.5f;
    EXPECT_NEAR(q[4].x, mid.x, 0.01f);
    EXPECT_NEAR(q[4].z, mid.z, 0.01f);

    trailer.probes[3].hit = 0;
    EXPECT_FALSE(TrailerShadowCorners(trailer, q)) << "a probe over nothing";
}

INSTANTIATE_TEST_SUITE_P(DemoCars, DemoCarDrive,
                         ::testing::Values(DemoDrive{kSaloon, 1.0f / 60.0f}, DemoDrive{kSaloon, kMaxPhysicsStep},
                                           DemoDrive{kVan, 1.0f / 60.0f}, DemoDrive{kVan, kMaxPhysicsStep}),
                         [](const ::testing::TestParamInfo<DemoDrive>& info) {
                             return std::string(info.param.carId == kSaloon ? "Saloon" : "Van") +
                                    (info.param.step > 0.05f ? "LongestStep" : "SixtyHertz");
                         });

}  // namespace
