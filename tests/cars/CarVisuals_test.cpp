// The cars' looks that need no device: brake-light fade, the light word and the held-up flasher,
// the cockpit displays' numbers and the warning arrow's choice and colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "cars/AutoStruct.h"
#include "cars/CarStep.h"
#include "cars/visuals/CarLights.h"
#include "cars/visuals/CarMarkers.h"
#include "cars/visuals/Cockpit.h"
#include "core/GameLoop.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "render/Camera.h"

namespace {

// Runs the light, exhaust, cockpit and warning-arrow functions directly on the global car table
// and checks the fields they write or the values they return. SetUp puts three cars with known
// lights, gears and places into `gCars`, with car 0 as the one the camera follows. Each test then
// changes a few inputs, calls the update it is about once per simulated frame, and reads the
// result. The cars, race info, frame time and current camera are globals, so SetUp resets what the
// tests depend on and TearDown takes the cars and the camera out of use again.
class CarVisuals : public ::testing::Test {
protected:
    void SetUp() override {
        gNumCars = 3;
        for (int32_t i = 0; i < 3; ++i) {
            AutoStruct& car = gCars[i];
            car.active = 1;
            car.carIndex = i;
            car.brakeLight = 0.0f;
            car.lightWord = 0;
            car.lightMode = 0;
            car.lights = CarLightState{};
            car.body.brake = 0.0f;
            car.body.gear = 1;
            // Car 0 is the player's; the others are driven by the computer, which flags them so.
            car.body.carFlags = i == 0 ? 0 : kCarFlagOutOfPlay;
            car.startHold = 0.0f;
            car.body.drive.blockedTime = 0.0f;
            car.body.orientation = Mat3Identity();
            car.body.worldPosition = Vec3{0, 0, 0};
            // Controller and flag agree here; the test of the computer-driven flag sets them
            // against each other.
            gRaceInfo.Controller[i] = i == 0 ? 1 : kControllerComputer;
        }
        // The expected fades and flame levels count in frames of 0.01 s, so ten updates make a
        // tenth of a second.
        gFrameTime = 0.01f;
        camera.eye = Vec3{0, 10, -30};
        camera.basis = Mat3Identity();
        camera.followedCar = 0;
        gCurrentCamera = &camera;
    }
    void TearDown() override {
        for (int32_t i = 0; i < 3; ++i) {
            gCars[i].active = 0;
            gRaceInfo.Controller[i] = kControllerComputer;
        }
        gNumCars = 0;
        gCurrentCamera = nullptr;
    }
    // One frame is both updates, the fade before the flicker state; the brake test reads the level
    // and the light word after them.
    static void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            UpdateBrakeLightFade();
            UpdateCarFlickerState();
        }
    }
    CameraRecord camera;
};

TEST_F(CarVisuals, BrakeLightsFadeInFastOutSlowerAndTheWordKeepsItsOtherBits) {
    AutoStruct& car = gCars[0];
    // These bits are set before any update, so the test shows that the brake bit is changed inside
    // the word without the rest being overwritten.
    car.lightWord = static_cast<int16_t>(0x7C0);  // exhaust flame bits
    car.body.brake = 1.0f;
    Frames(10);
    EXPECT_FLOAT_EQ(car.brakeLight, 1.0f) << "a tenth of a second of braking";
    EXPECT_EQ(car.lightWord & kLightBrake, kLightBrake);
    EXPECT_EQ(car.lightWord & 0x7C0, 0x7C0);
    car.body.brake = 0.0f;
    Frames(10);
    // The light falls at 5 per second: 10 frames x 0.01 s x 5 leaves 0.5 of 1.0. Ten steps gather
    // rounding, hence the tolerance, while the tight checks at 1 and 0 need the fade to stop at
    // its ends.
    EXPECT_NEAR(car.brakeLight, 0.5f, 1e-4f);
    Frames(10);
    EXPECT_FLOAT_EQ(car.brakeLight, 0.0f) << "two tenths after release";
    EXPECT_EQ(car.lightWord & kLightBrake, 0);
    car.body.gear = -1;
    // A single frame is enough, because the reverse lamp follows the gear without a fade.
    Frames(1);
    EXPECT_EQ(car.lightWord & kLightReverse, kLightReverse);
}

TEST_F(CarVisuals, AHeldUpComputerCarFlashesItsHeadlightsUntilSixSeconds) {
    AutoStruct& ai = gCars[1];
    // Both states must be seen at least once below 6 s; the flashing rate itself is left open.
    bool flashed = false, dark = false;
    for (int i = 0; i < 300; ++i) {  // 4 s .. 7 s held up
        ai.body.drive.blockedTime = 4.0f + 0.01f * static_cast<float>(i);
        UpdateCarLightBits();
        if (ai.body.drive.blockedTime < 6.0f) {
            flashed = flashed || (ai.lightWord & kLightFlash);
            dark = dark || !(ai.lightWord & kLightFlash);
        } else {
            EXPECT_EQ(ai.lightWord & kLightFlash, 0) << "no flashing after 6 s";
        }
    }
    EXPECT_TRUE(flashed && dark) << "the headlights go on and off";
    EXPECT_EQ(gCars[0].lightWord & kLightFlash, 0) << "a player's car does not flash by itself";
}

// The lights go by who drives the car now, not by the controller the race gave it: a player's car the
// computer drives flashes, a computer's car a player drives does not.
TEST_F(CarVisuals, TheComputerDrivenFlagDecidesTheHeldUpFlasher) {
    const struct {
        int32_t controller;
        int32_t flags;
        bool flashes;
    } cases[] = {{1, kCarFlagOutOfPlay, true}, {kControllerComputer, 0, false}};
    for (const auto& c : cases) {
        AutoStruct& car = gCars[2];
        gRaceInfo.Controller[2] = c.controller;
        car.body.carFlags = c.flags;
        // Both cases use car 2, so its light state, word and mode are cleared, or a flash from the
        // first case could carry over into the second.
        car.lights = CarLightState{};
        car.lightWord = 0;
        car.lightMode = 0;
        bool flashed = false;
        // Held up for 4.00 to 4.99 s, well inside the span in which a computer-driven car flashes.
        for (int i = 0; i < 100; ++i) {
            car.body.drive.blockedTime = 4.0f + 0.01f * static_cast<float>(i);
            UpdateCarLightBits();
            flashed = flashed || (car.lightWord & kLightFlash);
        }
        EXPECT_EQ(flashed, c.flashes) << c.controller;
        EXPECT_EQ(car.lightMode, c.flashes ? 1 : 0) << "held up, a computer-driven car dips its lights";
    }
}

TEST_F(CarVisuals, AGearShiftFlaresTheExhaustOnlyAtHighRevsAndNitroFlickersTheFlame) {
    AutoStruct& car = gCars[0];
    car.lights.exhaustCount = 1;
    car.lights.exhausts[0] = ExhaustFlame{};
    car.body.maxEngineSpeed = 6000.0f;
    // Starts from an unlit flame, sets the revs as a fraction of the maximum and holds the shift
    // timer at 0.5 for ten frames. It returns the highest level seen, and the flame and light word
    // stay as the last frame left them for the checks that follow.
    auto shiftAt = [&](float fraction) {
        car.lights.exhausts[0] = ExhaustFlame{};
        car.body.engineSpeed = fraction * 6000.0f;
        car.body.drive.shiftSoundTimer = 0.5f;
        float peak = 0.0f;
        for (int i = 0; i < 10; ++i) {  // 0.1 s
            UpdateExhaustFlames();
            peak = std::max(peak, car.lights.exhausts[0].shiftFlame);
        }
        return peak;
    };
    EXPECT_EQ(shiftAt(0.4f), 0.0f) << "a shift at 40 percent of the engine's speed makes no flame";
    EXPECT_NEAR(shiftAt(0.8f), 0.8f, 1e-4f) << "at 80 percent the flame peaks at 0.8 within 0.1 s";
    // The level is packed into five bits, 0 to 31: 0.8 x 31 = 24.8 is stored as 25, so it is not
    // cut down to 24.
    EXPECT_EQ((car.lightWord >> kLightShiftFlameShift) & 31, 25) << "0.8 x 31 in the light word";
    car.body.drive.shiftSoundTimer = 0.0f;
    // At 16 per second a flame of 0.8 needs 0.05 s, or five frames; ten leave a margin.
    for (int i = 0; i < 10; ++i) UpdateExhaustFlames();
    EXPECT_EQ(car.lights.exhausts[0].shiftFlame, 0.0f) << "the shift flame dies at 16 per second";

    // Nitro: the flame lights, then flickers between about 0.75 and 1 until the nitro stops.
    car.lightWord = kLightBrake | kLightReverse;
    car.nitroActive = 1;
    float low = 2.0f, high = 0.0f;
    for (int i = 0; i < 300; ++i) {
        UpdateExhaustFlames();
        // The first second is left out, so that the flame's rise from zero does not count as the
        // low point of the flicker.
        if (i >= 100) {
            low = std::min(low, car.lights.exhausts[0].nitroFlame);
            high = std::max(high, car.lights.exhausts[0].nitroFlame);
        }
    }
    EXPECT_GE(low, 0.75f);
    EXPECT_LE(high, 1.0f);
    EXPECT_LT(low, high) << "the flame flickers";
    EXPECT_EQ(car.lightWord & 0x3F, kLightBrake | kLightReverse) << "the lamp bits stay";
    // The lowest flame allowed, 0.75, gives 0.75 x 31 = 23.25, stored as 23.
    EXPECT_GE((car.lightWord >> kLightNitroFlameShift) & 31, 23);
    car.nitroActive = 0;
    // At 4 per second a full flame is gone after 0.25 s, or 25 frames.
    for (int i = 0; i < 30; ++i) UpdateExhaustFlames();
    EXPECT_EQ(car.lights.exhausts[0].nitroFlame, 0.0f) << "without nitro the flame dies at 4 per second";
    EXPECT_EQ(car.lightWord & ~0x3F, 0);
    // The car table outlives the test and TearDown leaves the lights alone, so the exhaust is
    // removed here.
    car.lights.exhaustCount = 0;
}

TEST_F(CarVisuals, TheSpeedDisplayShowsThreeDigitsAndTheArcItsSegments) {
    const struct {
        // Digits run from hundreds to units, and thousands are dropped: 1234 shows as 234.
        float kmh;
        int32_t digits[3];
    } speeds[] = {{0.0f, {0, 0, 0}}, {250.0f, {2, 5, 0}}, {1234.0f, {2, 3, 4}}};
    for (const auto& s : speeds) {
        int32_t d[3];
        // The function takes metres per second. The added 0.01 km/h keeps rounding in the division
        // by 3.6 from turning 250 into 249.
        DigitalSpeedoDigits((s.kmh + 0.01f) / 3.6f, d);
        EXPECT_EQ(d[0], s.digits[0]) << s.kmh;
        EXPECT_EQ(d[1], s.digits[1]) << s.kmh;
        EXPECT_EQ(d[2], s.digits[2]) << s.kmh;
    }
    EXPECT_EQ(ArcGaugeSegments(0.0f), 0);
    // The smallest reading above zero already lights two segments; the expected counts up to a
    // full reading follow 2 + 6x, so 0.5 gives 5.
    EXPECT_EQ(ArcGaugeSegments(0.0001f), 2);
    EXPECT_EQ(ArcGaugeSegments(0.5f), 5);
    EXPECT_EQ(ArcGaugeSegments(1.0f), 8);
    EXPECT_EQ(ArcGaugeSegments(3.0f), 8) << "capped at a full arc";
}

TEST_F(CarVisuals, TheWarningArrowPicksTheNearestCarBehindAndShadesItByDistance) {
    // At 50 units this car is closer than car 2 at about 81, so the pick is right only if cars in
    // front are passed over before distances are compared.
    gCars[1].body.worldPosition = Vec3{0, 0, 50};    // nearer, but in front
    gCars[2].body.worldPosition = Vec3{10, 0, -80};  // behind
    RearArrowPick pick = PickRearCarArrow();
    ASSERT_EQ(pick.car, 2);
    EXPECT_LT(pick.z, -0.2f);
    EXPECT_FLOAT_EQ(pick.red, 1.0f) << "a near car shows red";
    EXPECT_FLOAT_EQ(pick.green, 0.0f);
    // At 50 units short of the 500 limit, red and fade have both dropped to a quarter while green
    // is full.
    gCars[2].body.worldPosition = Vec3{0, 0, -450};
    pick = PickRearCarArrow();
    ASSERT_EQ(pick.car, 2);
    EXPECT_NEAR(pick.red, 0.25f, 1e-4f) << "a far one green";
    EXPECT_FLOAT_EQ(pick.green, 1.0f);
    EXPECT_NEAR(pick.fade, 0.25f, 1e-4f);
    // The limit itself is excluded. It counts from the followed car at the origin, as the camera
    // at z = -30 is only about 470 away.
    gCars[2].body.worldPosition = Vec3{0, 0, -500};
    EXPECT_EQ(PickRearCarArrow().car, -1) << "nothing at 500 units or more";
}

}  // namespace
