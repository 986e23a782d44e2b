// The lamps of the traffic in a headless race on the demo town: the vehicle pass queues a traffic
// car's tail lights while it brakes, its head lights while the race switches them on, and its
// indicators on the side it turns to, each seen only from where it shines.
#include <gtest/gtest.h>

#include <vector>

#include "HeadlessRace.h"
#include "ai/AiStep.h"
#include "ai/Traffic.h"
#include "core/RaceInfo.h"
#include "render/Camera.h"
#include "render/LightGlows.h"
#include "scene/RaceViews.h"

namespace {

class TrafficLamps : public testsupport::HeadlessRace {
protected:
    void SetUp() override {
        HeadlessRace::SetUp();
        gFrontEnd->profile->raceOptions[2] = 3;  // traffic: heavy
        StartRace(1);
        ASSERT_NE(gTrafficCars, nullptr);
    }
    void TearDown() override {
        gRaceInfo.TrafficFlag = 0;
        gCurrentCamera = nullptr;
        ReleaseQueuedLightGlows();
        HeadlessRace::TearDown();
    }

    struct Seen {
        Vec3 local;  // where the glow stands in the car's frame
        float size;
        uint32_t colour;
    };
    // The glows of the lamp list after one vehicle pass seen from `eye` (in the car's frame).
    std::vector<Seen> Pass(const TrafficCar& c, const Vec3& eyeLocal) {
        CameraRecord& cam = gCameraRecords[0];
        cam.eye = c.position + Mat3Row(c.rotation, 0) * eyeLocal.x + Mat3Row(c.rotation, 1) * eyeLocal.y +
                  Mat3Row(c.rotation, 2) * eyeLocal.z;
        gCurrentCamera = &cam;
        ReleaseQueuedLightGlows();
        DrawVehicles();
        std::vector<Seen> seen;
        for (int16_t i = gGlowLists[2].head; i >= 0; i = gLightGlows[i].next) {
            const LightGlow& g = gLightGlows[i];
            const Vec3 d = g.position - c.position;
            if (Length(d) > 200.0f) continue;  // a racing car's
            seen.push_back({{Dot(d, Mat3Row(c.rotation, 0)), Dot(d, Mat3Row(c.rotation, 1)), Dot(d, Mat3Row(c.rotation, 2))},
                            g.size, g.colour});
        }
        return seen;
    }
};

TEST_F(TrafficLamps, TailsBrakeHeadsShineAndIndicatorsBlinkOnTheirSide) {
    int32_t car = -1;
    for (float t = 0.0f; car < 0 && t < 60.0f; t += kStep) {
        StepSimulation(kStep);
        for (int32_t i = 0; i < gNumTrafficCars && car < 0; ++i)
            if (gTrafficCars[i].active && !gTrafficCars[i].destroyed) car = i;
    }
    ASSERT_GE(car, 0) << "no traffic car came out";
    TrafficCar& c = gTrafficCars[car];
    // The race stands still from here: only this car is looked at.
    for (int32_t i = 0; i < gNumTrafficCars; ++i)
        if (i != car) gTrafficCars[i].active = 0;
    const Vec3 behind{0.0f, 20.0f, -150.0f}, ahead{0.0f, 20.0f, 150.0f};

    const struct {
        const char* what;
        uint16_t lightFlags;
        uint8_t raceLights;
        Vec3 eye;
        size_t glows;
        float size;
        uint32_t colour;
        float side;  // sign of every glow's x, 0 either
    } cases[] = {
        {"nothing lit", 0, 0, behind, 0, 0, 0, 0},
        {"braking", 2, 0, behind, 2, 5.0f, 0xFFFF4040u, 0},
        {"tail lights at night", 0, 1, behind, 2, 5.0f, 0x80FF4040u, 0},
        {"head lights dipped at night", 0, 1, ahead, 2, 5.0f, 0xFFFFFFFFu, 0},
        {"head lights on", 1, 0, ahead, 2, 10.0f, 0xFFFFFFFFu, 0},
        {"braking seen from ahead", 2, 0, ahead, 0, 0, 0, 0},
        {"left indicator", 8, 0, behind, 1, 4.0f, 0xFFFFC040u, -1},
        {"right indicator", 0x10, 0, behind, 1, 4.0f, 0xFFFFC040u, 1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        c.lightFlags = k.lightFlags;
        gRaceInfo.TrafficFlag = k.raceLights;
        const std::vector<Seen> seen = Pass(c, k.eye);
        ASSERT_EQ(seen.size(), k.glows);
        for (const Seen& s : seen) {
            EXPECT_EQ(s.size, k.size);
            EXPECT_EQ(s.colour, k.colour);
            if (k.side != 0) EXPECT_GT(s.local.x * k.side, 0.0f) << "the indicator blinks on the wrong side";
            EXPECT_GT(s.local.z * k.eye.z, 0.0f) << "a lamp on the far end of the car";
        }
    }
    c.destroyed = 1;
    c.lightFlags = 2;
    EXPECT_TRUE(Pass(c, behind).empty()) << "a burnt-out car shows no lamps";
    c.destroyed = 0;
}

}  // namespace
