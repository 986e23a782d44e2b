// Car drawing on the null device with the demo cars: the van's suspension nodes follow the wheel
// travel (and clamp at the arm length), the distance limit of the view, the wheels queued directly
// before the body, a detached wheel, and the suspension override that leaves the real values alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "CarTestUtil.h"
#include "cars/CarSetup.h"
#include "cars/damage/CarImpact.h"
#include "cars/loosebodies/SinglePylons.h"
#include "cars/visuals/CarDraw.h"
#include "core/GameOptions.h"
#include "core/ReplayState.h"
#include "render/Camera.h"
#include "shell/FrontEndInterface.h"
#include "world/WorldSettings.h"

using namespace cartest;

namespace {

class CarDrawTest : public ::testing::Test {
protected:
    // The camera distance of queue entry k, whole units (its key before the car drawing rewrote it).
    int32_t WheelDistance(int32_t k) const { return static_cast<int32_t>(Length(gDrawQueue[k].position - camera.eye)); }
    void SetUp() override {
        world = std::make_unique<CarWorld>(DemoFolder());
        const RaceGridEntry van = Entry(2), saloon = Entry(1);
        ASSERT_TRUE(InitCar(0, &van));
        ASSERT_TRUE(InitCar(1, &saloon));
        gCurrentCamera = &camera;
        camera.eye = {0, 0, 0};
        camera.basis = Mat3Identity();
        camera.projDistance = 1.0f;
        camera.viewWidth = camera.viewHeight = 2.0f;
        camera.zoom = 1.0f;
        camera.reversed = 0;
        UpdateCameraFrustum();
        gViewDistance = 0;
        gRaceMode = 0;
        gSuspensionOverride = 0;
        gDrawQueueCount = 0;
    }
    void TearDown() override {
        gCurrentCamera = nullptr;
        gSuspensionOverride = 0;
        world.reset();
    }
    // Puts the car straight ahead of the camera at distance z (file units) and its wheels on the body.
    void Place(AutoStruct& car, float z) {
        car.body.worldPosition = {0, 0, z};
        car.body.orientation = Mat3Identity();
        car.body.position = car.body.worldPosition * 0.1f;
        RigidBody::UpdateMatrices(&car.body);
        for (BodyWheel& w : car.body.wheels) {
            w.worldPosition = car.body.position + w.mount;
            w.worldMatrix = Mat3Identity();
        }
    }
    std::unique_ptr<CarWorld> world;
    CameraRecord camera;
};

TEST_F(CarDrawTest, SuspensionNodesFollowTheWheelTravel) {
    AutoStruct& van = gCars[0];
    ASSERT_GE(van.axleLinks[0].nodeA, 0);
    const PartStateList& list = van.partStates;
    const AxlePartLink& l = van.axleLinks[0];
    const struct {
        float compression;
        float angle;
    } cases[] = {
        {0.0f, -std::asin((van.body.frontAnchor.y - l.pivotA.y) / l.armLength)},
        {1.0f, -std::asin((1.0f + van.body.frontAnchor.y - l.pivotA.y) / l.armLength)},
        {50.0f, -1.5707964f},  // travel beyond the arm length clamps to 90 degrees
        {-50.0f, 1.5707964f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.compression);
        van.body.suspensionCompression[0] = c.compression;
        van.body.wheelAngles[0] = 0.25f;
        AnimateAxleParts(&van);
        EXPECT_NEAR(list.poses[l.nodeA].c, c.angle, 1e-5f);
        EXPECT_NEAR(list.poses[l.nodeB].c, -c.angle, 1e-5f);
        EXPECT_NEAR(list.poses[l.nodeC].c, c.angle, 1e-5f);
        EXPECT_TRUE(std::isfinite(list.poses[l.nodeD].b));
        EXPECT_FLOAT_EQ(list.poses[l.nodeL].b, 0.25f) << "the front hubs steer";
    }
    van.body.suspensionCompression[0] = 1.0f;
    gSuspensionOverride = 1;
    AnimateAxleParts(&van);
    EXPECT_NEAR(list.poses[l.nodeA].c, cases[0].angle, 1e-5f) << "override 1 shows zero compression";
    EXPECT_FLOAT_EQ(van.body.suspensionCompression[0], 1.0f);
}

TEST_F(CarDrawTest, TheDistanceLimitCullsOneUnitBeyond) {
    AutoStruct& car = gCars[1];
    Place(car, 4000.0f);
    QueueCarDraw(&car);
    EXPECT_EQ(car.drawState, 0);
    EXPECT_TRUE(car.bodyQueued);
    gDrawQueueCount = 0;
    Place(car, 4001.0f);
    QueueCarDraw(&car);
    EXPECT_EQ(car.drawState, -1);
    EXPECT_EQ(gDrawQueueCount, 0);
    camera.mapView = 1;
    QueueCarDraw(&car);
    EXPECT_EQ(car.drawState, -1) << "the map view keeps the same limit";
    camera.mapView = 0;
    gViewDistance = 2;
    Place(car, 2600.0f);
    QueueCarDraw(&car);
    EXPECT_EQ(car.drawState, -1) << "the nearest view distance draws cars up to 2500 units";
    Place(car, -100.0f);
    QueueCarDraw(&car);
    EXPECT_EQ(car.drawState, -1) << "behind the camera";
}

// The body leans outwards in a bend, dips its nose under braking and sinks when pushed up; the wheels
// stay where the car's pose puts them.
// The body sits at the car's pose whatever its sway values say, the driver in it at the same pose;
// no model of the car moves with the sway.
TEST_F(CarDrawTest, TheBodyAndItsDriverStayAtTheCarPoseWhateverTheSway) {
    AutoStruct& car = gCars[1];
    ASSERT_GE(car.driverModel, 0);
    Mat3 turned;
    Mat3FromEuler(0.2f, 0.5f, -0.1f, turned);
    auto queue = [&](float lateral, float longitudinal, float vertical) {
        Place(car, 200.0f);
        car.body.orientation = turned;
        car.bodySway[0] = lateral;
        car.bodySway[1] = longitudinal;
        car.bodySway[2] = vertical;
        gDrawQueueCount = 0;
        QueueCarDraw(&car);
        return std::vector<DrawQueueEntry>(gDrawQueue, gDrawQueue + gDrawQueueCount);
    };
    auto entry = [&](const std::vector<DrawQueueEntry>& q, int32_t model) {
        for (const DrawQueueEntry& e : q)
            if (e.model == model) return e;
        ADD_FAILURE() << "model " << model << " not queued";
        return DrawQueueEntry{};
    };
    const std::vector<DrawQueueEntry> still = queue(0, 0, 0);
    const Mat3 rows = Mat3Transposed(turned);
    for (int32_t model : {car.bodyModel, car.driverModel}) {
        const DrawQueueEntry e = entry(still, model);
        for (int k = 0; k < 9; ++k) EXPECT_FLOAT_EQ(e.rotation.m[k], rows.m[k]) << "model " << model;
        EXPECT_LT(Length(e.position - car.body.worldPosition), 1e-4f) << "model " << model;
    }
    const float sways[][3] = {{1, 0, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {1, 1, 1}};
    for (const auto& sway : sways) {
        const std::vector<DrawQueueEntry> swayed = queue(sway[0], sway[1], sway[2]);
        ASSERT_EQ(swayed.size(), still.size());
        for (size_t i = 0; i < still.size(); ++i) {
            for (int k = 0; k < 9; ++k) EXPECT_EQ(swayed[i].rotation.m[k], still[i].rotation.m[k]) << i;
            EXPECT_EQ(Length(swayed[i].position - still[i].position), 0.0f) << i;
        }
    }
    std::fill(car.bodySway, car.bodySway + 3, 0.0f);
}

TEST_F(CarDrawTest, BrakeLightsLightTheirMaterials) {
    AutoStruct& car = gCars[1];
    Place(car, 200.0f);
    car.brakeLight = 0.5f;
    car.carData.brakeLightMaterials[1] = 99;  // outside the material list: skipped
    car.carData.brakeLightMaterials[2] = -1;
    QueueCarDraw(&car);
    const ModelRecord* body = GetModel(car.bodyModel);
    ASSERT_NE(body, nullptr);
    const int16_t material = car.carData.brakeLightMaterials[0];
    ASSERT_GE(material, 1);
    ASSERT_LE(material, body->materialCount);
    EXPECT_EQ(body->materials[material - 1].ambient, 127 << 16);
}

TEST_F(CarDrawTest, WheelsSortDirectlyBeforeTheBody) {
    for (int i = 0; i < 2; ++i) {
        AutoStruct& car = gCars[i];
        SCOPED_TRACE(i);
        gDrawQueueCount = 0;
        Place(car, 200.0f);
        QueueCarDraw(&car);
        ASSERT_TRUE(car.bodyQueued);
        const int32_t bodyKey = gDrawQueue[0].sortDistance;
        EXPECT_EQ(gDrawQueue[0].model, car.bodyModel);
        ASSERT_GE(gDrawQueueCount, 5);
        // The four keys just below the body's, given out by the wheels' distance from the camera.
        std::vector<int32_t> keys;
        for (int k = 1; k <= 4; ++k) keys.push_back(gDrawQueue[k].sortDistance);
        std::vector<int32_t> sorted = keys;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::vector<int32_t>{bodyKey - 4, bodyKey - 3, bodyKey - 2, bodyKey - 1}));
        for (int a = 1; a <= 4; ++a)
            for (int b = 1; b <= 4; ++b)
                if (WheelDistance(a) < WheelDistance(b))
                    EXPECT_LT(gDrawQueue[a].sortDistance, gDrawQueue[b].sortDistance) << "wheels " << a << " and " << b;
        for (int32_t k = 5; k < gDrawQueueCount; ++k) EXPECT_EQ(gDrawQueue[k].sortDistance, bodyKey + 1) << "driver and head";
    }
}

TEST_F(CarDrawTest, TheVanDrawsItsWheelsAtTheHubs) {
    AutoStruct& van = gCars[0];
    Place(van, 200.0f);
    van.body.suspensionCompression[0] = van.body.suspensionCompression[1] = 1.0f;
    AnimateAxleParts(&van);
    QueueCarDraw(&van);
    const ModelRecord* body = GetModel(van.bodyModel);
    ASSERT_NE(body, nullptr);
    const ModelNode& hub = body->nodes[van.axleLinks[0].nodeL];
    EXPECT_FLOAT_EQ(gDrawQueue[1].position.x, hub.worldPosition.x);
    EXPECT_FLOAT_EQ(gDrawQueue[1].position.y, hub.worldPosition.y);
    EXPECT_LT(hub.worldPosition.x, -8.0f) << "the front left hub sits at the left track";
    EXPECT_NEAR(hub.worldPosition.z, 200.0f + 17.0f, 0.5f);
    const float restY = 3.3f;
    for (int w = 0; w < 2; ++w) {
        const ModelNode& h = body->nodes[van.axleLinks[w].nodeL];
        EXPECT_NEAR(h.worldPosition.y, restY + 1.0f, 1e-4f) << "a compressed spring lifts the hub towards the body";
        EXPECT_NEAR(std::fabs(h.worldPosition.x), 9.0f, 0.5f);
    }
    const ModelNode& rearHub = body->nodes[van.axleLinks[2].nodeL];
    EXPECT_NEAR(rearHub.worldPosition.y, restY, 1e-4f);
}

TEST_F(CarDrawTest, ADetachedWheelIsLeftOutAndTheOverrideIsUndone) {
    AutoStruct& car = gCars[1];
    Place(car, 200.0f);
    car.body.wheels[2].detached = 1;
    car.body.suspensionCompression[1] = 0.7f;
    gSuspensionOverride = 2;
    QueueCarDraw(&car);
    int32_t wheels = 0;
    for (int32_t k = 0; k < gDrawQueueCount; ++k)
        for (int32_t m : car.wheelModels) wheels += gDrawQueue[k].model == m;
    EXPECT_EQ(wheels, 3);
    // Of the three wheels left the farthest (the last of equals) takes the key just below the body's.
    int32_t farthest = 1;
    for (int32_t k = 2; k <= 3; ++k)
        if (WheelDistance(k) >= WheelDistance(farthest)) farthest = k;
    EXPECT_EQ(gDrawQueue[farthest].sortDistance, gDrawQueue[0].sortDistance - 1);
    EXPECT_FLOAT_EQ(car.body.suspensionCompression[1], 0.7f);
    const float track = car.body.frontAnchor.x * 2.0f;
    EXPECT_NEAR(car.body.wheelTilt[1], std::atan((car.body.federMax + 0.1f * (car.body.federMax - car.body.federMin)) / track), 1e-6f);
}

// A blow tears the front left wheel off a turned car and a turned and rolled one: the loose wheel keeps
// the rotation it had on the car, in its body and on screen, before and after the pool stores its state.
TEST_F(CarDrawTest, ATornOffWheelKeepsItsWorldRotation) {
    AutoStruct& car = gCars[1];
    const uint8_t damage = gDamageEnabled;
    gDamageEnabled = 0;
    const struct {
        const char* name;
        float pitch, yaw, roll;
    } poses[] = {{"turned 30 degrees", 0.0f, 0.5235988f, 0.0f}, {"turned and rolled", 0.3f, 0.5235988f, 0.9f}};
    auto near = [](const Mat3& a, const Mat3& b) {
        float worst = 0.0f;
        for (int k = 0; k < 9; ++k) worst = std::max(worst, std::fabs(a.m[k] - b.m[k]));
        return worst;
    };
    auto drawnAt = [](int32_t model, const Vec3& at) -> const DrawQueueEntry* {
        for (int32_t k = 0; k < gDrawQueueCount; ++k)
            if (gDrawQueue[k].model == model && Length(gDrawQueue[k].position - at) < 0.01f) return &gDrawQueue[k];
        return nullptr;
    };
    for (const auto& pose : poses) {
        SCOPED_TRACE(pose.name);
        ResetPylons();
        Place(car, 200.0f);
        Mat3FromEuler(pose.pitch, pose.yaw, pose.roll, car.body.orientation);
        for (int32_t i = 0; i < kCarWheels; ++i) {
            car.body.wheels[i].detached = 0;
            car.body.wheelSpinAngle[i] = 0.7f;
        }
        CopyCarPoseToBody(&car.body);
        for (int32_t i = 0; i < car.body.RigidBody::wheelCount; ++i) RigidBody::UpdateWheel(&car.body.wheels[i], &car.body, 0.0f);
        const BodyWheel& wheel = car.body.wheels[0];
        const Mat3 onCar = wheel.worldMatrix;
        const Vec3 at = wheel.worldPosition * 10.0f;
        const int32_t model = car.wheelModels[0];
        gDrawQueueCount = 0;
        QueueCarDraw(&car);
        const DrawQueueEntry* drawnOnCar = drawnAt(model, at);
        ASSERT_NE(drawnOnCar, nullptr);
        const Mat3 drawnRows = drawnOnCar->rotation;
        ASSERT_GT(near(onCar, Mat3Transposed(onCar)), 0.1f) << "a rotation that its inverse would not pass for";

        // A blow from the front left, in the car's own axes, hard enough for that wheel alone.
        const Vec3 local{-100.0f, 0.0f, 100.0f};
        CrashImpact hit{};
        hit.velocityChange = Mat3MulVec(car.body.orientation, local * (-1.0f / 0.36f));
        hit.normal = Vec3{1, 0, 0};
        ApplyCarImpact(hit, car);
        ASSERT_EQ(car.body.wheels[0].detached, 1);
        for (int32_t i = 1; i < 4; ++i) EXPECT_EQ(car.body.wheels[i].detached, 0) << "wheel " << i;
        const SinglePylon* loose = nullptr;
        for (const SinglePylon& p : gPylons)
            if (p.active && p.model == model) loose = &p;
        ASSERT_NE(loose, nullptr);
        EXPECT_LT(near(loose->rotation, onCar), 1e-4f) << "the body's rotation";

        for (int step = 0; step < 2; ++step) {
            gDrawQueueCount = 0;
            DrawPylons();
            const DrawQueueEntry* drawn = drawnAt(model, loose->storedPosition);
            ASSERT_NE(drawn, nullptr) << "step " << step;
            EXPECT_LT(near(drawn->rotation, drawnRows), 1e-4f) << "drawn as on the car, step " << step;
            UpdateSinglePylons();  // stores the body's state back
            EXPECT_LT(near(loose->rotation, onCar), 1e-4f) << "step " << step;
        }
    }
    ResetPylons();
    for (BodyWheel& w : car.body.wheels) w.detached = 0;
    gDamageEnabled = damage;
}

}  // namespace

namespace {

TEST_F(CarDrawTest, ARespawnedCarBlinksOnlyWhileTheRaceRuns) {
    AutoStruct& car = gCars[1];
    Place(car, 100.0f);
    FE_Interface* const saved = gFrontEnd;
    FE_Interface frontEnd;
    gFrontEnd = &frontEnd;
    struct Case {
        float blink;
        bool frozen;
        int32_t raceMode;
        bool shown;
    };
    const Case cases[] = {
        {1.99f, false, 0, true},   // 0.49 into its half second
        {1.6f, false, 0, false},   // 0.1: hidden
        {1.5f, false, 0, false},   // 0.0: hidden
        {1.2f, false, 0, true},    // 0.2: shown again
        {0.0f, false, 0, true},    // done blinking
        {1.6f, true, 0, true},     // a dialog holds the race: the car stays in view
        {1.6f, false, 1, true},    // replay playback
    };
    for (const Case& c : cases) {
        car.respawnBlink = c.blink;
        frontEnd.frozenByDialog = c.frozen ? 1 : 0;
        gRaceMode = c.raceMode;
        gDrawQueueCount = 0;
        car.bodyQueued = 0;
        QueueCarDraw(&car);
        EXPECT_EQ(car.bodyQueued != 0, c.shown) << "blink " << c.blink << " frozen " << c.frozen << " mode " << c.raceMode;
        EXPECT_EQ(gDrawQueueCount > 0, c.shown);
        EXPECT_EQ(car.drawState, 0) << "a blinked-out car is not culled";
    }
    car.respawnBlink = 0.0f;
    gRaceMode = 0;
    gFrontEnd = saved;
}

}  // namespace
