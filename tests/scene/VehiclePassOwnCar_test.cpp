// The player's own car in the vehicle pass of a headless race on the demo content: hidden around the
// cockpit camera, shown from outside while one of its countdowns runs, while the script sets it back
// and while it blows up.
#include <gtest/gtest.h>

#include <functional>

#include "HeadlessRace.h"
#include "cars/AutoStruct.h"
#include "cars/CarDestruction.h"
#include "core/GameOptions.h"
#include "core/RaceInfo.h"
#include "core/ViewState.h"
#include "render/Camera.h"
#include "scene/RaceViews.h"
#include "scene/VehiclePass.h"
#include "script/ScriptStep.h"
#include "world/DrawQueue.h"

namespace {

constexpr int32_t kCockpitCamera = 3;  // the player camera kind seen from the driver's seat

class VehiclePassOwnCar : public testsupport::HeadlessRace {
protected:
    void TearDown() override {
        gCurrentCamera = nullptr;
        gDrawQueueCount = 0;
        HeadlessRace::TearDown();
    }
    // One vehicle pass through the player's cockpit camera; true when the player's car was queued.
    static bool OwnCarDrawn() {
        AutoStruct& car = gCars[gPlayerCar];
        CameraRecord& cam = gCameraRecords[0];
        cam.eye = car.body.worldPosition;
        cam.reversed = cam.reflectionPass = cam.shadowPass = cam.mapView = 0;
        gCurrentCamera = &cam;
        gViewCar = gPlayerCar;
        gCameraKeysActive = 0;  // the start's flyover, which shows every car, is over
        gDrawQueueCount = 0;
        car.drawState = 0;
        DrawVehicles();
        return car.drawState != -1;
    }
};

TEST_F(VehiclePassOwnCar, CountdownsSetBackAndExplosionShowTheCarAroundTheCockpit) {
    StartRace(1);
    AutoStruct& car = gCars[gPlayerCar];
    const int32_t slot = RaceCarControllerSlot(gPlayerCar);
    ASSERT_GE(slot, 0);
    ASSERT_LT(slot, kPlayerCameraKinds);
    const int32_t savedKind = gPlayerCameraKind[slot];
    gPlayerCameraKind[slot] = kCockpitCamera;
    struct Case {
        const char* name;
        std::function<void(AutoStruct&)> set;
        bool drawn;
    } cases[] = {
        {"racing: hidden around the cockpit", [](AutoStruct&) {}, false},
        {"start countdown running", [](AutoStruct& c) { c.StartCountdown = 2.5f; }, true},
        {"reset countdown running", [](AutoStruct& c) { c.resetTimer = 1.5f; }, true},
        {"set back by the script", [](AutoStruct& c) { c.setBackTimer = 0.5f; }, true},
        {"blowing up", [](AutoStruct& c) { c.destructionStage = 2; }, true},
        {"countdowns over", [](AutoStruct& c) { c.StartCountdown = -1.0f, c.resetTimer = 0.0f; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        car.StartCountdown = 0.0f;
        car.resetTimer = car.setBackTimer = 0.0f;
        car.destructionStage = kDestructionIdle;
        c.set(car);
        EXPECT_EQ(OwnCarDrawn(), c.drawn);
    }
    car.destructionStage = kDestructionIdle;
    gPlayerCameraKind[slot] = savedKind;
}

}  // namespace
