// The driver's arms on the OpenGL back-end: seen from the driver's seat of the demo saloon, the steering
// wheel and the hands on it turn with the steering angle, one way for left and the other for right.
// With MIRVALO_EFFECT_SHOTS set to a folder the pictures are kept there to look at.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "DemoTownGl.h"
#include "cars/AutoStruct.h"
#include "cars/CarLoading.h"
#include "cars/visuals/Cockpit.h"
#include "core/ViewState.h"
#include "render/Camera.h"
#include "shell/FrontEndInterface.h"
#include "world/ModelStore.h"
#include "world/WorldFrame.h"

namespace {

class SteeringArmsGlTest : public DemoTownGlFixture {};

TEST_F(SteeringArmsGlTest, TheWheelAndTheHandsTurnWithTheSteering) {
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(PutDemoSaloon());
    AutoStruct& car = gCars[0];
    LoadCockpit(&car);
    ASSERT_GE(car.armsModel, 0) << "the demo saloon's driver has arms";
    ASSERT_EQ(GetModel(car.armsModel)->steeringArms, 1);
    CarPhysic& b = car.body;
    b.worldPosition = Vec3{0.0f, 20.0f, 0.0f};
    b.orientation = Mat3Identity();
    b.rotation = Mat3Identity();
    b.position = b.worldPosition * 0.1f;
    gViewCar = 0;

    // From the driver's eyes over the wheel's hub.
    const Vec3 hub = b.worldPosition + Vec3{car.armsPivot[0], car.armsPivot[1], car.armsPivot[2]};
    LookFrom(hub + Vec3{0.0f, 3.0f, -9.0f}, hub);
    uint32_t w = 0, h = 0;
    auto draw = [&](float steering, const char* keep) {
        b.steeringAngle = steering;
        BeginFrame();
        float range = 4000.0f;
        DrawWorld(true, &range);
        DrawCockpit(car);
        return FinishFrame(w, h, keep);
    };
    const std::vector<uint8_t> ahead = draw(0.0f, "arms-ahead");
    ASSERT_EQ(Changed(ahead, draw(0.0f, "arms-ahead-again")), 0);
    const std::vector<uint8_t> left = draw(-0.4f, "arms-left");
    const std::vector<uint8_t> right = draw(0.4f, "arms-right");
    const int32_t tenth = static_cast<int32_t>(w * h / 1000);
    EXPECT_GT(Changed(ahead, left), tenth) << "the arms do not turn to the left";
    EXPECT_GT(Changed(ahead, right), tenth) << "the arms do not turn to the right";
    EXPECT_GT(Changed(left, right), tenth) << "left and right turn the same way";
}

}  // namespace
