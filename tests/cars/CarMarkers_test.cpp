// The box markers of the race modes, without a device: which cars game type 16 frames for the view, where
// the two markers beside a car stand and how they are sized, and when the mission objective's target car
// gets its markers and how they fade with the distance from the player's car.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "cars/AutoStruct.h"
#include "cars/CarStep.h"
#include "cars/visuals/CarMarkers.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "render/Camera.h"
#include "world/ModelStore.h"

namespace {

// The code under test reads its input from globals, so the fixture lines up four cars 100 world
// units apart, points the current camera at car 0 and makes each car fit for a marker. A test then
// changes one condition and calls BoxMarkedCars, BoxMarkerPose or TargetMarkerFade directly. The
// mission objective comes in through the function pointer gMarkerTargetCar, which a test replaces
// with its own; TearDown puts the former one back.
constexpr int32_t kCars = 4;

class CarMarkers : public ::testing::Test {
protected:
    // The values set here satisfy the conditions for a frame together, so a case that breaks one
    // of them shows the effect of that one alone.
    void SetUp() override {
        gNumCars = kCars;
        gGameType = 16;
        gCarSwitched = 0;
        gRaceFinished = 0;
        gPlayerCar = 0;
        for (int32_t i = 0; i < kCars; ++i) {
            AutoStruct& car = gCars[i];
            car.active = 1;
            car.respawnEnabled = 1;
            car.Lap = 1;
            car.body.carFlags = kCarFlagWheelsOnGround;
            car.body.orientation = Mat3Identity();
            car.body.worldPosition = Vec3{100.0f * static_cast<float>(i), 0, 0};
            // World positions are ten times physics positions. Both are set because the framing
            // cases move cars by worldPosition while the fade cases move them by body.position.
            car.body.position = car.body.worldPosition * 0.1f;
            // Three minima, then three maxima. The half width is 9, the height 14 and the half
            // length (22 + 20) / 2 = 21, the sizes the pose test expects.
            const float bounds[6] = {-9, 0, -20, 9, 14, 22};
            std::copy(bounds, bounds + 6, car.obstacleBounds);
        }
        camera.followedCar = 0;
        gCurrentCamera = &camera;
        // The hook and the scale are not the fixture's own, so their former values are kept for
        // TearDown.
        savedHook = gMarkerTargetCar;
        savedScale = gRaceInfo.TargetScale;
    }
    void TearDown() override {
        for (int32_t i = 0; i < kCars; ++i) {
            gCars[i].active = 0;
            gCars[i].respawnEnabled = 0;
            gCars[i].Lap = 0;
            gCars[i].body.carFlags = 0;
        }
        gNumCars = 0;
        gGameType = 0;
        gCarSwitched = 0;
        gCurrentCamera = nullptr;
        gMarkerTargetCar = savedHook;
        gRaceInfo.TargetScale = savedScale;
    }
    // BoxMarkedCars fills at most the given number of entries and returns how many it wrote; only
    // those are copied.
    static std::vector<int32_t> Marked() {
        int32_t cars[kMaxCars];
        const int32_t n = BoxMarkedCars(cars, kMaxCars);
        return std::vector<int32_t>(cars, cars + n);
    }
    CameraRecord camera;
    bool (*savedHook)(int32_t&, float&) = nullptr;
    float savedScale = 0;
};

TEST_F(CarMarkers, GameTypeSixteenFramesTheOtherCarsStandingNearTheFollowedOne) {
    // Each change starts from the fixture's fresh state. Assigning carFlags replaces all the bits:
    // 0x3 leaves two wheels on the ground and 0x7 three, which puts the limit at three. The
    // distance limit excludes 2000 itself. The expected cars are in ascending order, since vectors
    // compare by position.
    const struct {
        const char* what;
        std::function<void()> change;
        std::vector<int32_t> marked;
    } cases[] = {
        {"every other car", [] {}, {1, 2, 3}},
        {"a car out of the race", [] { gCars[2].body.carFlags |= kCarFlagOutOfRace; }, {1, 3}},
        {"a car on two wheels", [] { gCars[3].body.carFlags = 0x3; }, {1, 2}},
        {"a car on three wheels", [] { gCars[3].body.carFlags = 0x7; }, {1, 2, 3}},
        {"a car that cannot respawn", [] { gCars[1].respawnEnabled = 0; }, {2, 3}},
        {"a car 2000 units away", [] { gCars[1].body.worldPosition = Vec3{0, 0, 2000}; }, {2, 3}},
        {"a car just within 2000 units", [] { gCars[1].body.worldPosition = Vec3{0, 0, 1999}; }, {1, 2, 3}},
        {"the view follows car 2", [this] { camera.followedCar = 2; }, {1, 3}},
        {"the view follows car 1 (car 0 is never framed)", [this] { camera.followedCar = 1; }, {2, 3}},
        {"the followed car has finished", [] { gCars[0].body.carFlags |= kCarFlagFinished; }, {}},
        {"the followed car has not started its first lap", [] { gCars[0].Lap = 0; }, {}},
        {"the player has handed over", [] { gCarSwitched = 1; }, {}},
        {"the race has ended", [] { gRaceFinished = 1; }, {}},
        {"another game type", [] { gGameType = 15; }, {}},
        {"no followed car", [this] { camera.followedCar = -1; }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture is reset by hand for each case. TearDown has to come first: it restores the
        // saved hook and scale, which SetUp then saves again.
        TearDown();
        SetUp();
        c.change();
        EXPECT_EQ(Marked(), c.marked);
    }
    int32_t one[1];
    EXPECT_EQ(BoxMarkedCars(one, 0), 0) << "no room, nothing written";
}

TEST_F(CarMarkers, TheTwoMarkersTakeTheViewersSizeAndStandBesideTheCarAlongItsSideAxis) {
    ModelRecord model;
    model.boundsMax = Vec3{2, 4, 5};
    // Looks for a slot that no loaded model uses, so that none is overwritten.
    int32_t slot = 0;
    while (slot < kMaxModels && gModels[slot]) ++slot;
    ASSERT_LT(slot, kMaxModels);
    // The table holds only the address of a local record, so the slot is cleared again before the
    // test ends.
    gModels[slot] = &model;

    // The framed car is turned a quarter round: its side axis points along -z.
    AutoStruct& car = gCars[1];
    car.body.orientation = Mat3{};
    car.body.orientation(2, 0) = -1.0f;  // its x axis (column 0) is -z, its z axis x
    car.body.orientation(0, 2) = 1.0f;
    car.body.orientation(1, 1) = 1.0f;
    // Different from the viewer's half width of 9, so the test can tell which car each number was
    // taken from: the size from the viewer's car, the distance from the framed one.
    car.obstacleBounds[3] = 7.0f;
    const Vec3 side = Mat3Column(car.body.orientation, 0);
    Mat3 rows;
    Vec3 at;
    ASSERT_TRUE(BoxMarkerPose(slot, gCars[0], car, 1.2f, 1.0f, rows, at));
    // Width 9 / 2, height 14 / 4, half length 21 / 5 of the viewer's car, times the marker scale.
    const float s[3] = {9.0f / 2.0f * 1.2f, 14.0f / 4.0f * 1.2f, 21.0f / 5.0f * 1.2f};
    // Row r of the result is the framed car's axis r, a column of its orientation, times the scale
    // for that axis. The scales are 5.4, 4.2 and 5.04.
    for (int r = 0; r < 3; ++r) {
        const Vec3 axis = Mat3Column(car.body.orientation, r);
        EXPECT_NEAR(rows(r, 0), axis.x * s[r], 1e-4f) << r;
        EXPECT_NEAR(rows(r, 1), axis.y * s[r], 1e-4f) << r;
        EXPECT_NEAR(rows(r, 2), axis.z * s[r], 1e-4f) << r;
    }
    // The model's half width 2 times 5.4, the framed car's half width 7 and a gap of 3 make 20.8.
    // With the side axis along -z the marker stands at z = -20.8, and on the other side at +20.8.
    const float reach = 2.0f * s[0] + 7.0f + 3.0f;
    EXPECT_NEAR(Length(at - (car.body.worldPosition + side * reach)), 0.0f, 1e-3f);
    ASSERT_TRUE(BoxMarkerPose(slot, gCars[0], car, 1.2f, -1.0f, rows, at));
    EXPECT_NEAR(Length(at - (car.body.worldPosition - side * reach)), 0.0f, 1e-3f) << "the other side";

    // A model file with an empty box gives no marker rather than an infinite one.
    model.boundsMax = Vec3{2, 0, 5};
    EXPECT_FALSE(BoxMarkerPose(slot, gCars[0], car, 1.2f, 1.0f, rows, at));
    EXPECT_FALSE(BoxMarkerPose(-1, gCars[0], car, 1.2f, 1.0f, rows, at)) << "no model";
    gModels[slot] = nullptr;
}

TEST_F(CarMarkers, TheObjectivesTargetCarIsFramedNearThePlayerAndFadesOutTowardsFiftyFiveUnits) {
    gGameType = 20;
    // Static, because a lambda without captures is needed for a plain function pointer and it can
    // still read a static variable.
    static int32_t target = 1;
    gMarkerTargetCar = [](int32_t& car, float& scale) {
        car = target;
        scale = 1.0f;
        return true;
    };
    // The fade is 1 up to 50 units and falls to 0 at 55: at 52 it is (55 - 52) / 5 = 0.6. Where
    // nothing is framed the car index is -1, whether because of the distance or because only two
    // wheels touch the ground.
    const struct {
        float distance;  // physics units from the player's car
        int32_t carriedWheels;
        int32_t framed;
        float fade;
    } cases[] = {
        {45.0f, 0xF, 1, 1.0f}, {50.0f, 0xF, 1, 1.0f}, {52.0f, 0xF, 1, 0.6f},
        {55.0f, 0xF, -1, 0.0f}, {80.0f, 0xF, -1, 0.0f}, {45.0f, 0x7, 1, 1.0f}, {45.0f, 0x3, -1, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.distance) + " units, wheels " + std::to_string(c.carriedWheels));
        gCars[1].body.position = gCars[0].body.position + Vec3{0, 0, c.distance};
        gCars[1].body.carFlags = c.carriedWheels;
        // Starts at -2, a value the function does not give, so an index left unwritten cannot pass
        // for -1.
        int32_t framed = -2;
        float scale = 0.0f;
        EXPECT_NEAR(TargetMarkerFade(framed, scale), c.fade, 1e-4f);
        EXPECT_EQ(framed, c.framed);
    }
    int32_t framed = -2;
    float scale = 0.0f;
    target = 9;  // beyond the race's cars
    // Puts car 1 right at the player's car, so distance cannot be the reason why the target index
    // 9 is refused.
    gCars[1].body.position = gCars[0].body.position;
    EXPECT_EQ(TargetMarkerFade(framed, scale), 0.0f);
    EXPECT_EQ(framed, -1);
    // The target is valid again, which leaves the missing hook as the only reason for no marker.
    target = 1;
    gMarkerTargetCar = nullptr;
    EXPECT_EQ(TargetMarkerFade(framed, scale), 0.0f) << "no objective, no marker";
    EXPECT_EQ(framed, -1);
}

}  // namespace
