// A traffic car creeping past a wreck that stands a little into its lane, in a headless race on the
// demo town with the player near (so that the two bodies meet): it gets by, and the wreck stays where
// it stood.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "HeavyTrafficRace.h"
#include "ai/AiStep.h"
#include "ai/Traffic.h"
#include "ai/TrafficDrive.h"
#include "ai/TrafficFiles.h"
#include "cars/AutoStruct.h"

namespace {

class TrafficWreckPass : public aitest::HeavyTrafficRace {
protected:
    // Another car under way without a trailer, far from the follower (taken off its lane for the wreck:
    // the number of cars in use stays), -1 when there is none.
    static int32_t FarCar(int32_t follower) {
        for (int32_t j = 0; j < gNumTrafficCars; ++j) {
            const TrafficCar& c = gTrafficCars[j];
            if (j != follower && c.active && c.typeIndex >= 0 && c.HasBody() && c.trailerIndex < 0 &&
                Length(c.position - gTrafficCars[follower].position) > 500.0f &&
                gTrafficVehicleTypes[static_cast<size_t>(c.typeIndex)].trailerType < 0)
                return j;
        }
        return -1;
    }
};

TEST_F(TrafficWreckPass, ACarCreepsPastAWreckWithoutPushingIt) {
    // How far the wreck stands in the follower's way (m): the follower creeps past with either.
    for (const float overlap : {0.6f, 1.0f}) {
        const int32_t follower = CarUnderWay(true, 800.0f);
        ASSERT_GE(follower, 0);
        // The race's opponent waits where it is: racing by, it could hit the wreck itself.
        for (int32_t i = 0; i < gNumCars; ++i)
            if (i != gPlayerCar) gCars[i].aiMode = 7;
        TrafficDriver& f = GetTrafficPool().drivers[static_cast<size_t>(follower)];
        f.afterChange = 1e6f;  // it keeps its lane
        TrafficLane& lane = *f.lane;
        const float arc = lane.section->curve->arcLength;
        const float tAhead = f.t + (lane.reversed ? -1.0f : 1.0f) * 300.0f / arc;
        const int32_t wreck = FarCar(follower);
        ASSERT_GE(wreck, 0);
        // The wreck 30 m ahead on the lane.
        Main().SpawnDriverCar(GetTrafficPool().drivers[static_cast<size_t>(wreck)], lane, tAhead);
        TrafficCar& w = gTrafficCars[wreck];
        Vec3 heading;
        const Vec3 at = TrafficLanePoint(lane, tAhead, &heading);
        heading.y = 0.0f;
        heading = heading * (1.0f / Length(heading));
        const Vec3 right{heading.z, 0.0f, -heading.x};
        // Beside the middle of the lane, standing the overlap into the follower's way there. (Measured
        // from the follower's line of the moment, a car picked half a metre off the middle would have to
        // leave its lane by more than a car steers out for an obstacle.)
        TrafficCar& c = gTrafficCars[follower];
        const float halfWidths = gTrafficVehicleTypes[static_cast<size_t>(c.typeIndex)].boundsMax.x +
                                 gTrafficVehicleTypes[static_cast<size_t>(w.typeIndex)].boundsMax.x;
        w.PlaceAt(at + right * (halfWidths - overlap * 10.0f), heading, 0.0f);
        Main().WreckTrafficDriver(wreck);
        // The wreck settles on its wheels before the follower comes.
        for (int32_t s = 0; s < 60; ++s) StepSimulation(kStep);
        const Vec3 start = w.body.position;
        float moved = 0.0f, jolt = 0.0f;
        bool passed = false;
        for (float t = 0.0f; t < 40.0f && !passed && c.active && w.active; t += kStep) {
            StepSimulation(kStep);
            Vec3 d = w.body.position - start;
            d.y = 0.0f;
            moved = std::max(moved, Length(d));
            jolt = std::max(jolt, std::hypot(w.body.linearVelocity.x, w.body.linearVelocity.z));
            passed = Dot(c.position - w.position, heading) > 60.0f;
        }
        std::printf("wreck %.1f m in the way: passed %d, the wreck moved %.2f m, at up to %.3f m/s\n", overlap, passed,
                    moved, jolt);
        EXPECT_TRUE(passed) << "the follower did not get by";
        EXPECT_LT(moved, 0.05f) << "the follower pushed the wreck along";
        EXPECT_LT(jolt, 0.05f) << "the follower knocked the wreck";
    }
}

}  // namespace
