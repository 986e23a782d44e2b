// The cockpit's instruments on the OpenGL back-end: seen from the driver's seat of the demo saloon, the
// rev counter's needle and the digital speed display each show on the panel. With MIRVALO_EFFECT_SHOTS
// set to a folder the pictures are kept there to look at.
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
#include "world/WorldFrame.h"

namespace {

class CockpitInstrumentsGlTest : public DemoTownGlFixture {
protected:
};

TEST_F(CockpitInstrumentsGlTest, TheNeedleAndTheDigitsShowOnThePanel) {
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(PutDemoSaloon());
    AutoStruct& car = gCars[0];
    LoadCockpit(&car);
    ASSERT_GE(car.cockpitModel, 0) << "the demo saloon has a cockpit";
    CarPhysic& b = car.body;
    b.worldPosition = Vec3{0.0f, 20.0f, 0.0f};
    b.orientation = Mat3Identity();
    b.rotation = Mat3Identity();
    b.position = b.worldPosition * 0.1f;
    b.speed = 25.0f;
    b.engineSpeed = 4000.0f;
    gViewCar = 0;

    // The driver's seat, looking down at the two instruments on the panel.
    LookFrom(b.worldPosition + Vec3{-3.5f, 10.5f, -2.0f}, b.worldPosition + Vec3{-3.4f, 9.4f, 6.7f});
    uint32_t w = 0, h = 0;
    auto draw = [&](int32_t speedKind, int32_t revKind, const char* keep) {
        car.instrumentKinds[0] = speedKind;
        car.instrumentKinds[1] = revKind;
        BeginFrame();
        float range = 4000.0f;
        DrawWorld(true, &range);
        DrawCockpit(car);
        return FinishFrame(w, h, keep);
    };
    const std::vector<uint8_t> bare = draw(0, 0, "panel-bare");
    ASSERT_EQ(Changed(bare, draw(0, 0, "panel-bare-again")), 0);
    const std::vector<uint8_t> needle = draw(0, 1, "panel-needle");
    const std::vector<uint8_t> digits = draw(9, 0, "panel-digits");
    // The needle's quad winds the other way round than the digits': it must not be culled.
    EXPECT_GT(Changed(bare, needle), 10) << "the rev counter's needle does not show";
    EXPECT_GT(Changed(bare, digits), 20) << "the speed digits do not show";
}

}  // namespace
