// A race on a synthetic track line with kinematic cars: the test moves each car along the line by
// hand, and the race rules see nothing but positions and speeds.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "cars/AutoStruct.h"
#include "core/GameLoop.h"
#include "core/GameOptions.h"
#include "race/CarRace.h"
#include "core/RaceInfo.h"
#include "race/RaceRules.h"
#include "race/RaceSetup.h"
#include "core/RaceState.h"
#include "track/TrackTestUtil.h"
#include "world/RaceTrack.h"
#include "world/TrackPosition.h"

namespace racetest {

constexpr float kCarLength = 45.0f;

// The point of the loaded line at a distance along it (wrapping on a loop), with its side axis.
inline Vec3 LinePoint(float d, float lateral = 0.0f) {
    const float length = gRaceTrack.length;
    if (gTrackIsLoop) {
        d = std::fmod(d, length);
        if (d < 0.0f) d += length;
    }
    int32_t e = 0;
    while (e + 1 < gRaceTrack.count && gRaceTrack.points[e + 1].distance <= d) ++e;
    const TrackPoint& a = gRaceTrack.points[e];
    const TrackPoint& b = gRaceTrack.points[e + 1];
    const float t = b.distance > a.distance ? (d - a.distance) / (b.distance - a.distance) : 0.0f;
    const Vec3 side = Mat3Column(a.orientation, 0);
    return a.position * (1.0f - t) + b.position * t + side * lateral;
}

class RaceFixture : public tracktest::TrackFixture {
protected:
    void SetUp() override {
        TrackFixture::SetUp();
        savedDamage_ = gDamageEnabled;
        gDamageEnabled = 0;
        gFrameTime = 0.1f;
    }
    void TearDown() override {
        gDamageEnabled = savedDamage_;
        gNumCars = 0;
        gPlayerCar = 0;
        for (CarRaceProgress& r : gCarRace) r = CarRaceProgress{};
        TrackFixture::TearDown();
    }

    // n cars of length 45 on the grid positions 1 .. n in car order; car 0 is the player.
    void Field(int32_t n, int32_t mode, int32_t laps = 3) {
        gNumCars = n;
        RaceInfo& r = gRaceInfoSaved;
        r.RaceMode = mode;
        r.NumCars = n;
        r.PlayerIndex = 0;
        r.TotalLaps = laps;
        r.OpponentPerformance = 100;
        r.ScoringEnabled = 1;
        for (int32_t i = 0; i < kRaceMaxCars; ++i) {
            r.Grid[i] = RaceGridEntry{};
            r.Grid[i].GridPosition = static_cast<int16_t>(i + 1);
            r.Grid[i].RouteIndex = -1;
            std::snprintf(r.Grid[i].DriverName, sizeof r.Grid[i].DriverName, "Driver%d", i);
            r.Controller[i] = i == 0 ? 0 : kControllerComputer;
        }
        for (int32_t i = 0; i < kMaxCars; ++i) {
            AutoStruct& car = gCars[i];
            car.body.carFlags = 0;
            car.body.speed = 0.0f;
            car.body.gear = 0;
            car.bodyModel = -1;
            car.Drone = 0;
            car.destructionStage = 0;
            car.destructionTimer = 0.0f;
            car.active = 0;
            car.controls = CarControls{};
            car.trackPosition = TrackPosition{};
            gCarRace[i] = CarRaceProgress{};
            gCarRace[i].FrontExtent = kCarLength * 0.5f;
            gCarRace[i].RearExtent = -kCarLength * 0.5f;
        }
    }

    // Runs the race rules' part of one simulation step; true when the race is over.
    bool Step(float dt = 0.1f) {
        gFrameTime = dt;
        for (int32_t i = 0; i < gNumCars; ++i) UpdateCarRace(&gCars[i]);
        CountCarsInRace();
        UpdateCarRanking();
        return UpdateRaceState();
    }

    // Puts car i at distance d along the line (laterally offset), moving at speed.
    void Move(int32_t i, float d, float speed = 30.0f, float lateral = 0.0f) {
        gCars[i].body.worldPosition = LinePoint(d, lateral);
        gCars[i].body.speed = speed;
    }

    // Drives car i forward by delta in steps of at most an eighth of the line (a whole lap in one step
    // would not move it at all); the other cars stand. Returns true when a step ended the race.
    bool Advance(int32_t i, float delta, float speed = 30.0f) {
        const float chunk = gRaceTrack.length / 8.0f;
        bool over = false;
        while (delta > 0.0f && !over) {
            const float step = std::fmin(delta, chunk);
            traveled_[i] += step;
            delta -= step;
            Move(i, traveled_[i], speed);
            over = Step();
        }
        return over;
    }
    // Drives car i until just past its crossing number `crossings` of the line of a loop (the grid
    // stands before the first crossing), so that the last step is the one that crosses.
    bool CrossLine(int32_t i, int32_t crossings) {
        return Advance(i, static_cast<float>(crossings) * gRaceTrack.length + 20.0f - traveled_[i]);
    }
    // Starts the bookkeeping of Advance at the cars' grid places.
    void NoteGrid() {
        for (int32_t i = 0; i < gNumCars; ++i) traveled_[i] = DistanceOf(i);
    }

    // Track distance of the car's position, from the line itself.
    float DistanceOf(int32_t i) {
        TrackPosition t{};
        t.pointIndex = gCars[i].trackPosition.pointIndex;
        const Vec3 p = gCars[i].body.worldPosition;
        FindTrackPosition(t, p.x, p.y, p.z);
        return t.distance;
    }
    float LateralOf(int32_t i) {
        TrackPosition t{};
        t.pointIndex = gCars[i].trackPosition.pointIndex;
        const Vec3 p = gCars[i].body.worldPosition;
        FindTrackPosition(t, p.x, p.y, p.z);
        return t.lateral;
    }

    uint8_t savedDamage_ = 0;
    float traveled_[kMaxCars] = {};
};

}  // namespace racetest
