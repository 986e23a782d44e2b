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
    // How far the wreck stands in the follower's way (m), and whether the player's car stands on the
    // other side of the lane just beyond it, leaving the follower a slot 0.3 m wider than itself: the
    // follower steers round the wreck, then round the player's car back towards the wreck, and must keep
    // clear of the wreck as it comes beside it.
    struct Case {
        float overlap;
        bool squeezed;
    };
    for (const Case k : {Case{0.6f, false}, Case{1.0f, false}, Case{0.6f, true}}) {
        // A follower whose lane lets it steer round: no lane of its own way on the side it moves to (it
        // may not move into one, and creeps up behind the wreck instead).
        int32_t follower = -1;
        float side = 0.0f;  // +1: the wreck stands right of the follower's way, which steers left
        for (int32_t tries = 0; tries < 6 && side == 0.0f; ++tries) {
            follower = CarUnderWay(true, 800.0f);
            ASSERT_GE(follower, 0);
            const TrafficLane& l = *GetTrafficPool().drivers[static_cast<size_t>(follower)].lane;
            auto free = [&](const TrafficLane* n) { return n == nullptr || n->reversed != l.reversed; };
            side = free(l.left) ? 1.0f : free(l.right) ? -1.0f : 0.0f;
        }
        ASSERT_NE(side, 0.0f) << "no car under way on a lane it may leave";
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
        const Vec3 right = Vec3{heading.z, 0.0f, -heading.x} * side;
        // Beside the middle of the lane, standing the overlap into the follower's way there. (Measured
        // from the follower's line of the moment, a car picked half a metre off the middle would have to
        // leave its lane by more than a car steers out for an obstacle.)
        TrafficCar& c = gTrafficCars[follower];
        const float ownHalf = gTrafficVehicleTypes[static_cast<size_t>(c.typeIndex)].boundsMax.x;
        const float wreckType = gTrafficVehicleTypes[static_cast<size_t>(w.typeIndex)].boundsMax.x;
        w.PlaceAt(at + right * (ownHalf + wreckType - k.overlap * 10.0f), heading, 0.0f);
        Main().WreckTrafficDriver(wreck);
        AutoStruct& player = gCars[gPlayerCar];
        if (k.squeezed) {
            const ObstacleBoxFrame playerBox(player), wreckBox(w);
            const float across = k.overlap * 10.0f + 2.0f * ownHalf + 3.0f + playerBox.x1;
            const float along = wreckBox.z1 + 30.0f - playerBox.z0;
            RigidBody& b = player.body;
            b.position = (at + heading * along - right * across) * 0.1f + Vec3{0.0f, 0.5f, 0.0f};
            Mat3 rows;
            Mat3FromDirectionRef(heading, Vec3{0, 1, 0}, rows);
            QuatFromMat3(rows, b.orientation);
            b.linearVelocity = b.angularVelocity = Vec3{};
            RigidBody::UpdateMatrices(&b);
        }
        // The wreck (and the player's car) settle before the follower comes.
        for (int32_t s = 0; s < 60; ++s) StepSimulation(kStep);
        const Vec3 start = w.body.position;
        // The player's car may roll a little where it stands: a knock shows as a step in its velocity.
        Vec3 playerVelocity = player.body.linearVelocity;
        float moved = 0.0f, jolt = 0.0f, playerKnock = 0.0f;
        bool passed = false;
        for (float t = 0.0f; t < 40.0f && !passed && c.active && w.active; t += kStep) {
            StepSimulation(kStep);
            Vec3 d = w.body.position - start;
            d.y = 0.0f;
            moved = std::max(moved, Length(d));
            jolt = std::max(jolt, std::hypot(w.body.linearVelocity.x, w.body.linearVelocity.z));
            d = player.body.linearVelocity - playerVelocity;
            d.y = 0.0f;
            playerKnock = std::max(playerKnock, Length(d));
            playerVelocity = player.body.linearVelocity;
            passed = Dot(c.position - w.position, heading) > 60.0f;
        }
        SCOPED_TRACE(::testing::Message()
                     << "wreck " << k.overlap << " m in the way" << (k.squeezed ? ", the player's car beyond it" : "")
                     << ": passed " << passed << ", the wreck moved " << moved << " m, at up to " << jolt
                     << " m/s; the player's car's largest velocity step " << playerKnock << " m/s");
        EXPECT_TRUE(passed) << "the follower did not get by";
        EXPECT_LT(moved, 0.05f) << "the follower pushed the wreck along";
        EXPECT_LT(jolt, 0.05f) << "the follower knocked the wreck";
        if (k.squeezed) EXPECT_LT(playerKnock, 0.05f) << "the follower knocked the player's car";
    }
}

}  // namespace
