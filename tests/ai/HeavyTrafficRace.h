// The headless demo race with heavy traffic that the traffic tests run in, and the search for a traffic
// car under way where a test can do something to it.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "AiTestUtil.h"
#include "HeadlessRace.h"
#include "ai/AiStep.h"
#include "ai/Traffic.h"
#include "ai/TrafficDrive.h"
#include "cars/AutoStruct.h"

namespace aitest {

class HeavyTrafficRace : public testsupport::HeadlessRace {
protected:
    void SetUp() override {
        HeadlessRace::SetUp();
        gFrontEnd->profile->raceOptions[2] = 3;  // traffic: heavy
        StartRace(1);
        ASSERT_NE(gTrafficMain, nullptr);
    }

    static TrafficMain& Main() { return *static_cast<TrafficMain*>(gTrafficMain); }

    // A traffic car under way on a straight road (not a junction, not changing lanes, not stopped), a
    // while after it was placed, with room around it and 40 m of its lane ahead; with a reach, no farther
    // from the player's car (a wreck stays where it is only while a player is near).
    int32_t CarUnderWay(bool withoutTrailer, float reach = 1e9f) {
        for (float t = 0.0f; t < 60.0f; t += kStep) {
            StepSimulation(kStep);
            for (int32_t i = 0; i < gNumTrafficCars; ++i) {
                const TrafficCar& c = gTrafficCars[i];
                const TrafficDriver& d = GetTrafficPool().drivers[static_cast<size_t>(i)];
                if (c.active && d.active && !d.stopped && d.lane && !d.lane->junctionLane && d.lane->straight &&
                    !d.laneChanging && c.reactionTimer <= 0.0f && c.speed > 5.0f &&
                    (!withoutTrailer || c.trailerIndex < 0) && NothingNearTrafficCarAt(i, -120.0f) &&
                    NothingNearTrafficCarAt(i, 120.0f) &&
                    Length(c.position - gCars[gPlayerCar].body.position * 10.0f) < reach &&
                    std::fabs(d.lane->tEnd - d.t) * d.lane->section->curve->arcLength > 400.0f)
                    return i;
            }
        }
        return -1;
    }

    // Sets the player's car 12 m behind the traffic car at 200 km/h more than it drives: the blow's
    // velocity change passes the explosion strength (50 m/s). The traffic car keeps its lane meanwhile.
    void RamFromBehind(int32_t victim) {
        TrafficCar& c = gTrafficCars[victim];
        GetTrafficPool().drivers[static_cast<size_t>(victim)].afterChange = 10.0f;
        const Vec3 heading = Mat3Row(c.rotation, 2);
        RigidBody& b = gCars[gPlayerCar].body;
        b.position = c.body.position - heading * 12.0f + Vec3{0.0f, 0.3f, 0.0f};
        Mat3 rows;
        Mat3FromDirectionRef(heading, Vec3{0, 1, 0}, rows);
        QuatFromMat3(rows, b.orientation);
        b.linearVelocity = heading * (c.speed + 200.0f / 3.6f);
        b.angularVelocity = Vec3{};
        RigidBody::UpdateMatrices(&b);
    }
};

}  // namespace aitest
