// The player's car camera on the demo cars as the race loads them: the chase view swings out when the
// car turns and settles behind it again, looks back from the front, hands a car in deep water to a
// rising observer point and sets it back, shows the far chase view after the finish, circles the car
// while a dialog holds the race, keeps its distance for a script's NoChase2Camera, gives a truck the
// hood view for NoChaseForTrucks, swings out to a turned trailer's side and pulses with the flash;
// the van's mounts sit higher than the saloon's.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "cars/CarLoading.h"
#include "cars/CarTestUtil.h"
#include "core/GameLoop.h"
#include "core/GameOptions.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "render/Camera.h"
#include "render/RenderSettings.h"
#include "scene/PlayerCamera.h"
#include "scene/VehiclePass.h"

namespace {

constexpr int32_t kSaloon = 1;
constexpr int32_t kVan = 2;
constexpr int32_t kSlot = 1;
constexpr float kDegree = 0.017453292f;

Mat3 Yawed(float angle) {
    Mat3 m;
    Mat3RotationY(angle, m);
    return m;
}

class ChaseCamera : public ::testing::Test {
protected:
    void SetUp() override {
        world = std::make_unique<cartest::CarWorld>(cartest::DemoFolder());
        gCameraProjection = CameraProjection{2.0f, 1.0f, 83.333336f, 1.25f, 1.0f, 83.333336f};
        gCameraStartSpeed[0] = gCameraStartSpeed[1] = 0.0f;
        gCameraDownAngle = 0.0f;
        gNoVarProj = 0;
        gRaceFinished = 0;
        gRaceViewState = RaceViewState{0, 0, 0};
        gFrameTime = 1.0f / 60.0f;
    }
    void TearDown() override {
        gRaceInfo.Controller[0] = kControllerComputer;
        gPlayerCameraKind[kSlot] = kCamChase;
        gRaceFinished = 0;
        gRaceViewState = RaceViewState{0, 0, 0};
        gNumCars = 0;
        world.reset();
    }

    // Car `index` is the demo car `id`, standing still at `at` facing +z.
    static AutoStruct& Place(int32_t index, int32_t id, Vec3 at) {
        const RaceGridEntry entry = cartest::Entry(id);
        EXPECT_TRUE(InitCar(index, &entry));
        AutoStruct& car = gCars[index];
        CarPhysic& b = car.body;
        b.worldPosition = at;
        b.position = at * 0.1f;
        b.orientation = Mat3Identity();
        b.rotation = Mat3Identity();
        b.worldVelocity = Vec3{};
        b.speed = 0.0f;
        b.waterHeight = -5000.0f;
        b.boundsMin = b.position - Vec3{2, 0.5f, 3};
        b.boundsMax = b.position + Vec3{2, 1.5f, 3};
        gCarCameraStates[index] = CarCameraState{};
        return car;
    }
    // Car 0 is the demo car `id`, standing at P facing +z, followed by view 0 for player slot 1.
    AutoStruct& Load(int32_t id) {
        AutoStruct& car = Place(0, id, P);
        gNumCars = 1;
        gRaceInfo.Controller[0] = kSlot;
        CameraRecord& c = gCameraRecords[0];
        c.followedCar = 0;
        c.reversed = 0;
        c.basis = Mat3Identity();
        c.eye = P - Vec3{0, 0, 60};
        gCurrentCamera = &c;
        gLastCameraKind[kSlot] = -1;
        return car;
    }

    static const CameraRecord& Run(int32_t kind, float seconds) {
        gPlayerCameraKind[kSlot] = kind;
        for (float t = 0.0f; t < seconds; t += gFrameTime) UpdateCarCamera();
        return gCameraRecords[0];
    }

    // The camera's horizontal bearing about the car, from straight behind it (radians, + to the right).
    static float Bearing(const AutoStruct& car) {
        const Vec3 d = gCameraRecords[0].eye - car.body.worldPosition;
        const Vec3 F = Mat3Column(car.body.orientation, 2), R = Mat3Column(car.body.orientation, 0);
        return std::atan2(Dot(d, R), -Dot(d, F));
    }
    static float BehindDistance(const AutoStruct& car) {
        const Vec3 d = gCameraRecords[0].eye - car.body.worldPosition;
        return std::sqrt(d.x * d.x + d.z * d.z);
    }

    const Vec3 P{100.0f, 20.0f, 300.0f};
    std::unique_ptr<cartest::CarWorld> world;
};

// The idle camera circles the car the race frame drew for it, not the view's own car, and the view's
// own car again when none was drawn.
TEST_F(ChaseCamera, TheIdleCameraCirclesTheCarItWasGiven) {
    AutoStruct& own = Load(kSaloon);
    AutoStruct& other = Place(1, kSaloon, P + Vec3{400.0f, 0.0f, 0.0f});
    gNumCars = 2;
    gRaceViewState.idleCameraCycling = 1;
    gRaceViewState.idleCameraCar = 1;
    Run(kCamChase, 0.5f);
    const float r = gCarCameraStates[1].boundingRadius * 1.15f;
    ASSERT_GT(r, 0.0f);
    EXPECT_NEAR(BehindDistance(other), r, 0.01f * r);
    EXPECT_GT(BehindDistance(own), 300.0f);
    gRaceViewState.idleCameraCar = -1;
    Run(kCamChase, 0.5f);
    EXPECT_NEAR(BehindDistance(own), gCarCameraStates[0].boundingRadius * 1.15f, 0.01f * r);
}

TEST_F(ChaseCamera, TheSituationsOfARacePlaceTheViewAsTheyShould) {
    struct Situation {
        const char* name;
        int32_t car;
        int32_t kind;
        std::function<void(AutoStruct&)> arrange;
        std::function<void(AutoStruct&)> check;
    };
    const Situation situations[] = {
        {"straight: behind and above, looking the car's way", kSaloon, kCamChase, [](AutoStruct&) { Run(kCamChase, 1.0f); },
         [](AutoStruct& car) {
             const CameraRecord& c = gCameraRecords[0];
             EXPECT_NEAR(Bearing(car), 0.0f, 0.01f);
             EXPECT_GT(c.eye.y, car.body.worldPosition.y + 10.0f);
             EXPECT_GT(Mat3Column(c.basis, 2).z, 0.99f);
         }},
        {"hard turn: the view stays out to the side, then settles behind", kSaloon, kCamChase,
         [](AutoStruct& car) {
             Run(kCamChase, 1.0f);
             car.body.orientation = Yawed(40.0f * kDegree);
             Mat3Transpose(car.body.orientation, car.body.rotation);
             Run(kCamChase, 1.0f / 60.0f);
             EXPECT_GT(std::fabs(Bearing(car)), 35.0f * kDegree) << "the first frame after the turn";
             Run(kCamChase, 1.0f);
             EXPECT_NEAR(std::fabs(Bearing(car)), 4.0f * kDegree, 1.0f * kDegree) << "a tenth left after a second";
             Run(kCamChase, 3.0f);
         },
         [](AutoStruct& car) { EXPECT_NEAR(Bearing(car), 0.0f, 0.2f * kDegree); }},
        {"reverse (look back): in front of the car looking back", kSaloon, kCamChase,
         [](AutoStruct& car) {
             car.lookBack = 1;
             Run(kCamChase, 0.5f);
         },
         [](AutoStruct& car) {
             const CameraRecord& c = gCameraRecords[0];
             EXPECT_GT(c.eye.z, car.body.worldPosition.z + 20.0f);
             EXPECT_LT(Mat3Column(c.basis, 2).z, -0.9f);
             car.lookBack = 0;
         }},
        {"water: the observer point rises and the car is set back", kSaloon, kCamBumper,
         [](AutoStruct& car) {
             car.body.waterHeight = car.body.worldPosition.y + 12.0f;
             Run(kCamBumper, 0.1f);
             EXPECT_EQ(gCarCameraStates[0].chaseState, 2);
             EXPECT_EQ(car.resetRequest, 1);
             EXPECT_FLOAT_EQ(car.resetTimer, 5.0f);
             EXPECT_EQ(gLastCameraKind[kSlot], kCamFarChase);
         },
         [](AutoStruct& car) {
             const float before = gCameraRecords[0].eye.y;
             Run(kCamBumper, 1.0f);
             EXPECT_NEAR(gCameraRecords[0].eye.y - before, 10.0f, 0.5f) << "10 units a second";
             EXPECT_GE(gCameraRecords[0].eye.y, car.body.waterHeight + 3.0f);
         }},
        {"finished: the far chase view", kSaloon, kCamBumper,
         [](AutoStruct&) {
             gRaceFinished = 1;
             Run(kCamBumper, 0.5f);
         },
         [](AutoStruct& car) {
             EXPECT_EQ(gLastCameraKind[kSlot], kCamFarChase);
             EXPECT_GT(BehindDistance(car), 60.0f);
             gRaceFinished = 0;
         }},
        {"dialog open: the camera circles the car", kSaloon, kCamChase,
         [](AutoStruct&) {
             gRaceViewState.idleCameraCycling = 1;
             Run(kCamChase, 0.5f);
         },
         [](AutoStruct& car) {
             const CameraRecord& c = gCameraRecords[0];
             const float r = gCarCameraStates[0].boundingRadius * 1.15f;
             EXPECT_NEAR(BehindDistance(car), r, 0.01f * r);
             EXPECT_FLOAT_EQ(c.projDistance, 1.1f);
             EXPECT_EQ(gLastCameraKind[kSlot], -1);
             const float bearing = Bearing(car);
             Run(kCamChase, 0.5f);
             EXPECT_GT(std::fabs(Bearing(car) - bearing), 0.05f) << "it moves round";
             gRaceViewState.idleCameraCycling = 0;
         }},
        {"script flag NoChase2Camera: the far chase view keeps the chase distance", kSaloon, kCamFarChase,
         [](AutoStruct& car) {
             Run(kCamChase, 1.0f);
             const float chase = BehindDistance(car);
             Run(kCamFarChase, 2.0f);
             // A quarter farther, and tilted down (which brings the eye's ground point a little nearer).
             EXPECT_GT(BehindDistance(car) / chase, 1.15f) << "the far chase view without the flag";
             car.NoChase2Camera = 1;
             Run(kCamFarChase, 2.0f);
             EXPECT_NEAR(BehindDistance(car), chase, 0.5f);
             car.NoChase2Camera = 0;
         },
         [](AutoStruct&) {}},
        {"truck with trailer and NoChaseForTrucks: the hood view", kVan, kCamChase,
         [](AutoStruct& car) {
             ASSERT_GE(car.trailerIndex, 0);
             car.NoChaseForTrucks = 1;
             Run(kCamChase, 0.2f);
         },
         [](AutoStruct& car) {
             const CarCameraState& cs = gCarCameraStates[0];
             const Vec3 want = car.body.worldPosition + Vec3{0, cs.hoodHeight, cs.hoodOffset};
             EXPECT_NEAR(Length(gCameraRecords[0].eye - want), 0.0f, 0.5f);
             EXPECT_EQ(gLastCameraKind[kSlot], kCamHood);
             car.NoChaseForTrucks = 0;
         }},
        {"truck with a turned trailer: the view settles out on the trailer's side", kVan, kCamChase,
         [](AutoStruct& car) {
             ASSERT_GE(car.trailerIndex, 0);
             Haenger& trailer = gTrailers[car.trailerIndex];
             Mat3Transpose(Yawed(-30.0f * kDegree), trailer.body.rotation);
             Run(kCamChase, 5.0f);
         },
         [](AutoStruct& car) {
             const float tau = TrailerChaseAngle(car, gCarCameraStates[0].hitchLength, 100.0f);
             EXPECT_GT(std::fabs(tau), 15.0f * kDegree);
             EXPECT_GT(std::fabs(Bearing(car)), 15.0f * kDegree);
             EXPECT_GT(Bearing(car) * tau, 0.0f) << "on the trailer's side";
             Mat3Transpose(Mat3Identity(), gTrailers[car.trailerIndex].body.rotation);
         }},
        {"flash after a reset: the view pulses", kSaloon, kCamBumper,
         [](AutoStruct& car) {
             car.flashPulse = 0.5f;
             Run(kCamBumper, 1.0f / 60.0f);
         },
         [](AutoStruct& car) {
             EXPECT_NEAR(gCameraRecords[0].projDistance, 2.0f / (1.25f * 1.25f), 1e-4f);
             car.flashPulse = 0.0f;
         }},
    };
    for (const Situation& s : situations) {
        SCOPED_TRACE(s.name);
        AutoStruct& car = Load(s.car);
        s.arrange(car);
        if (HasFatalFailure()) return;
        s.check(car);
    }
}

// On a slope the chase frame leans with the road: uphill and downhill alike the eye rides above the
// road behind the car near the height it has on the flat, never under it.
TEST_F(ChaseCamera, TheChaseViewLeansWithTheSlopeUphillAndDownhill) {
    auto heightAboveRoad = [this](float pitch) {
        AutoStruct& car = Load(kSaloon);
        // Nose up for a positive pitch: forward (0, sin, cos), up (0, cos, -sin).
        const float c = std::cos(pitch), s = std::sin(pitch);
        Mat3 o = Mat3Identity();
        o(1, 1) = c, o(2, 1) = -s;
        o(1, 2) = s, o(2, 2) = c;
        car.body.orientation = car.body.rotation = o;
        const CameraRecord& view = Run(kCamChase, 1.0f);
        const Vec3 U = Mat3Column(o, 1), F = Mat3Column(o, 2);
        const Vec3 d = view.eye - car.body.worldPosition;
        EXPECT_LT(Dot(d, F), 0.0f) << "behind the car at pitch " << pitch;
        return Dot(d, U);
    };
    const float flat = heightAboveRoad(0.0f);
    ASSERT_GT(flat, 1.0f);
    // The frame stands a little straighter than the car (its up is lifted), so a steeper slope moves
    // the eye further from the flat height: higher uphill, lower downhill, but above the road.
    const struct {
        float degrees, within;
    } slopes[] = {{15.0f, 0.35f}, {-15.0f, 0.35f}, {25.0f, 0.5f}, {-25.0f, 0.5f}};
    for (const auto& slope : slopes) {
        const float h = heightAboveRoad(slope.degrees * kDegree);
        EXPECT_NEAR(h, flat, slope.within * flat) << slope.degrees << " degrees";
    }
}

TEST_F(ChaseCamera, TheVanSitsHigherThanTheSaloon) {
    struct Mounts {
        float bumperHeight, chaseHeight, hoodHeight;
    };
    auto mounts = [this](int32_t id) {
        AutoStruct& car = Load(id);
        Mounts m{};
        m.bumperHeight = Run(kCamBumper, 0.1f).eye.y - car.body.worldPosition.y;
        m.hoodHeight = Run(kCamHood, 0.1f).eye.y - car.body.worldPosition.y;
        m.chaseHeight = Run(kCamChase, 0.5f).eye.y - car.body.worldPosition.y;
        return m;
    };
    const Mounts saloon = mounts(kSaloon);
    const Mounts van = mounts(kVan);
    EXPECT_GT(van.bumperHeight, saloon.bumperHeight + 2.0f);
    EXPECT_GT(van.hoodHeight, saloon.hoodHeight + 2.0f);
    EXPECT_GT(van.chaseHeight, saloon.chaseHeight + 2.0f);
    // The values come from the car table (rows 19, 18, 15): not the built-in ones.
    EXPECT_NE(saloon.bumperHeight, CarCameraState{}.mountHeight);
}

}  // namespace
