// A field of the game's own cars for the race AI: saloons with the driving code's set-up on a flat
// physics ground (under the demo circuit, whose heights stay within a metre), stepped in the
// simulation step's order: controls, AI driver, engine, physics world, the car's state after the
// step and its track position. Shared by the AI tests and the AI bench; needs no test framework.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "../driving/DrivingScene.h"
#include "ai/AiCarValues.h"
#include "ai/AiTrack.h"
#include "ai/RaceAiDriver.h"
#include "cars/AutoStruct.h"
#include "cars/CarControls.h"
#include "cars/CarStep.h"
#include "cars/Drivetrain.h"
#include "core/GameLoop.h"
#include "physics/CollShapes.h"
#include "physics/PhysicsWorld.h"
#include "world/RaceTrack.h"
#include "world/TrackPosition.h"

namespace aiphysics {

constexpr float kDt = 1.0f / 60.0f;

// The physics world with its ground and `count` saloons of the driving code, removed again at the end.
class PhysicsField {
public:
    explicit PhysicsField(int32_t count) : count_(count) {
        driving::CreateFlatGroundWorld(ground_, groundShape_);
        for (int32_t i = 0; i < count; ++i) hulls_.push_back(driving::SetUpSaloonCar(i));
        gNumCars = gNumCarsAtStart = count;
    }
    ~PhysicsField() {
        for (int32_t i = 0; i < count_; ++i) {
            CarPhysic& b = gCars[i].body;
            RemoveFromPhysicsWorld(&b);
            RigidBody::FreeShapeCache(&b);
            b.shapes = nullptr;
            gCars[i].active = 0;
        }
        gPhysicsWorld->RemoveBody(ground_);
        DestroyPhysicsWorld();
        RigidBody::FreeShapeCache(ground_);
        for (Convex* h : hulls_) h->DeleteThis(true);
        groundShape_->DeleteThis(true);
        delete ground_;
        gNumCars = gNumCarsAtStart = 0;
    }

    // Puts car i at rest on the ground at a track point, `lateral` track units right of the centre.
    void Place(int32_t i, int32_t point, float lateral) {
        const TrackPoint& p = gRaceTrack.points[point];
        Vec3 f = Mat3Column(p.orientation, 2);
        f.y = 0.0f;
        f = f * (1.0f / Length(f));
        const Vec3 up{0.0f, 1.0f, 0.0f};
        const Vec3 side = Cross(up, f);
        Mat3 rows;
        const Vec3 axes[3] = {side, up, f};
        for (int r = 0; r < 3; ++r) {
            rows(r, 0) = axes[r].x;
            rows(r, 1) = axes[r].y;
            rows(r, 2) = axes[r].z;
        }
        CarPhysic& b = gCars[i].body;
        const Vec3 at = (p.position + Mat3Column(p.orientation, 0) * lateral) * kAiTrackToEngine;
        b.position = Vec3{at.x, 0.75f, at.z};
        QuatFromMat3(rows, b.RigidBody::orientation);
        b.linearVelocity = b.angularVelocity = Vec3{};
        RigidBody::Integrate(&b, 0.0f);
        UpdateCarAfterPhysics(&b);
        gCars[i].trackPosition.pointIndex = point;
        UpdateCarTrackPosition(&gCars[i]);
        AiRaceDistance(gCars[i]) = 0.0f;
        gCars[i].PreviousVelocity = Vec3{};
    }

    // The field two abreast behind track point `first`, 9 m between rows.
    void PlaceGrid(int32_t first) {
        const float spacing = 90.0f / (gRaceTrack.length / static_cast<float>(gRaceTrack.count));
        for (int32_t i = 0; i < count_; ++i) {
            int32_t point = first - static_cast<int32_t>(std::round(static_cast<float>(i / 2) * spacing));
            point = (point % gRaceTrack.count + gRaceTrack.count) % gRaceTrack.count;
            Place(i, point, i % 2 == 0 ? 20.0f : -20.0f);
        }
    }

    // One simulation step of every car.
    void Step() {
        gFrameTime = kDt;
        for (int32_t i = 0; i < count_; ++i) MeasureCarLateralExtent(&gCars[i]);
        for (int32_t i = 0; i < count_; ++i) {
            ApplyPlayerControls(&gCars[i], 1);
            UpdateRaceAiDriver(&gCars[i]);
        }
        for (int32_t i = 0; i < count_; ++i) UpdateEngine(&gCars[i]);
        gPhysicsWorld->Update(kDt);
        for (int32_t i = 0; i < count_; ++i) {
            AutoStruct& c = gCars[i];
            const float before = c.trackPosition.distance;
            UpdateCarTrackPosition(&c);
            AiRaceDistance(c) += AiWrapHalfLap(c.trackPosition.distance - before, gRaceTrack.length);
        }
    }

private:
    int32_t count_;
    RigidBody* ground_ = nullptr;
    Plane* groundShape_ = nullptr;
    std::vector<Convex*> hulls_;
};


}  // namespace aiphysics
