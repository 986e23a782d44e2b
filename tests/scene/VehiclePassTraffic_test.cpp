// The traffic in the vehicle pass of a headless race on the demo town: a traffic truck queues its
// trailer only while the truck itself is drawn, and both go into the sun's shadow maps as into a view.
#include <gtest/gtest.h>

#include <cmath>

#include "HeadlessRace.h"
#include "ai/AiStep.h"
#include "ai/Traffic.h"
#include "ai/TrafficFiles.h"
#include "cars/AutoStruct.h"
#include "render/Camera.h"
#include "render/LightGlows.h"
#include "scene/RaceViews.h"
#include "world/DrawQueue.h"

namespace {

class VehiclePassTraffic : public testsupport::HeadlessRace {
protected:
    void SetUp() override {
        HeadlessRace::SetUp();
        gFrontEnd->profile->raceOptions[2] = 3;  // traffic: heavy
        StartRace(1);
        ASSERT_NE(gTrafficCars, nullptr);
    }
    void TearDown() override {
        gCameraRecords[0].shadowPass = 0;
        gCurrentCamera = nullptr;
        gDrawQueueCount = 0;
        ReleaseQueuedLightGlows();
        HeadlessRace::TearDown();
    }
    // Entries of the draw queue after one vehicle pass from eye that stand at the point (a body's).
    static int32_t QueuedAt(const Vec3& eye, const Vec3& at) {
        CameraRecord& cam = gCameraRecords[0];
        cam.eye = eye;
        gCurrentCamera = &cam;
        gDrawQueueCount = 0;
        ReleaseQueuedLightGlows();
        DrawVehicles();
        int32_t n = 0;
        for (int32_t i = 0; i < gDrawQueueCount; ++i) n += Length(gDrawQueue[i].position - at) < 0.01f ? 1 : 0;
        return n;
    }
};

TEST_F(VehiclePassTraffic, ATrailerIsQueuedOnlyWithItsTruckAndBothCastShadows) {
    int32_t car = -1;
    for (float t = 0.0f; car < 0 && t < 90.0f; t += kStep) {
        StepSimulation(kStep);
        for (int32_t i = 0; i < gNumTrafficCars && car < 0; ++i) {
            const TrafficCar& c = gTrafficCars[i];
            if (c.active && !c.destroyed && c.trailerIndex >= 0 && gTrailers[c.trailerIndex].inUse &&
                gTrailers[c.trailerIndex].body.enabled)
                car = i;
        }
    }
    ASSERT_GE(car, 0) << "no traffic truck with a trailer came out";
    const TrafficCar& truck = gTrafficCars[car];
    const Haenger& trailer = gTrailers[truck.trailerIndex];
    const Vec3 truckAt = truck.position, trailerAt = trailer.body.position * 10.0f;
    const Vec3 near = truckAt + Vec3{0.0f, 40.0f, 0.0f} - Mat3Row(truck.rotation, 2) * 150.0f;

    EXPECT_GT(QueuedAt(near, truckAt), 0) << "the truck is drawn";
    EXPECT_GT(QueuedAt(near, trailerAt), 0) << "and its trailer with it";
    EXPECT_TRUE(trailer.drawnThisFrame);

    // Behind the trailer, just within the traffic's view distance of it, the truck in front lies beyond:
    // the truck is not drawn, and neither is its trailer, though the trailer lies within its own distance.
    const Vec3 back = trailerAt - truckAt;
    const float gap = Length(back);
    ASSERT_GT(gap, 5.0f);
    const Vec3 far = trailerAt + back * ((gTrafficViewDistance - 0.5f * gap) / gap);
    ASSERT_LT(Length(far - trailerAt), trailer.drawDistance);
    ASSERT_GT(Length(far - truckAt), gTrafficViewDistance);
    EXPECT_EQ(QueuedAt(far, truckAt), 0);
    EXPECT_EQ(QueuedAt(far, trailerAt), 0) << "a trailer of a truck not drawn is not queued";
    EXPECT_FALSE(trailer.drawnThisFrame);

    // A shadow cascade takes the traffic and its trailers as the view does.
    gCameraRecords[0].shadowPass = 1;
    EXPECT_GT(QueuedAt(near, truckAt), 0) << "the truck casts into the shadow maps";
    EXPECT_GT(QueuedAt(near, trailerAt), 0) << "and so does its trailer";
    EXPECT_EQ(QueuedAt(far, trailerAt), 0);

    // Parked to wait for a new place, the truck leaves its trailer standing where it was, its body
    // disabled: neither is drawn, in a view or a cascade, and the trailer, not marked drawn, casts no
    // ground shadow either.
    gCameraRecords[0].shadowPass = 0;
    DeactivateTrafficCar(gTrafficCars[car]);
    ASSERT_FALSE(trailer.body.enabled);
    for (int32_t pass : {0, 1}) {
        gCameraRecords[0].shadowPass = pass;
        EXPECT_EQ(QueuedAt(near, trailerAt), 0) << "pass " << pass;
        EXPECT_FALSE(trailer.drawnThisFrame);
    }
}

}  // namespace
