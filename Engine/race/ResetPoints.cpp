#include "race/ResetPoints.h"

#include <algorithm>
#include <cmath>

#include "cars/AutoStruct.h"
#include "cars/CarReset.h"
#include "core/GameLoop.h"
#include "physics/PhysicsWorld.h"
#include "race/CarRace.h"
#include "world/TrackPosition.h"
#include "world/roads/RoadNet.h"

namespace {

constexpr float kStoreAfter = 1.0f;          // s of good driving before a place is stored
constexpr float kWorldContactWait = 1.0f;    // s since the last contact with the world
constexpr float kCarContactWait = 0.5f;      // s since the last contact with a car or body
constexpr float kForcedContactWait = 0.01f;
constexpr float kUprightWheelGround = 0.5f;  // |cos| of a wheel's ground normal to the car's up axis
constexpr float kUpright = 0.9f;
constexpr float kStraight = 0.9f;
constexpr float kMovingSpeed = 1.0f;         // m/s
constexpr float kNotFalling = -5000.0f;
constexpr float kBesideRoad = 2.0f;          // file units between the car and the road's side

const RoadSegment* SegmentOf(int32_t s) { return gRoadNet.ValidSegment(s) ? &gRoadNet.segments[s] : nullptr; }

bool WheelsOnUprightGround(const AutoStruct& car) {
    const CarPhysic& b = car.body;
    const int32_t n = std::min(b.wheelCount, kCarWheels);
    if (n <= 0) return false;
    const Vec3 up = Mat3Row(b.rotation, 1);
    for (int32_t w = 0; w < n; ++w) {
        const BodyWheel& wheel = b.wheels[w];
        if (!wheel.groundContact) return false;
        const int32_t c = wheel.contactIndex;
        if (gPhysicsWorld && c >= 0 && c < gPhysicsWorld->contactCount &&
            !(std::fabs(Dot(gPhysicsWorld->contacts[c].normal, up)) > kUprightWheelGround))
            return false;
    }
    return true;
}

bool FitToStore(const AutoStruct& car, bool forced) {
    const CarPhysic& b = car.body;
    const CarDriving& d = b.drive;
    const RoadSegment* seg = SegmentOf(car.roadPosition.segment);
    if (seg && seg->markerSpeed > 0.0f) return false;
    const float worldWait = forced ? kForcedContactWait : kWorldContactWait;
    const float carWait = forced ? kForcedContactWait : kCarContactWait;
    if (d.sinceWorldContact < worldWait || d.sinceBodyContact < carWait) return false;
    if (!WheelsOnUprightGround(car)) return false;
    if (Mat3Row(b.rotation, 1).y < kUpright) return false;
    const float speed = Length(b.linearVelocity);
    if (speed > kMovingSpeed && Dot(b.linearVelocity * (1.0f / speed), Mat3Row(b.rotation, 2)) < kStraight) return false;
    const CarRaceProgress* race = CarRaceOf(&car);
    if (race && race->FallReference > kNotFalling) return false;
    if (seg && seg->flag != 0 && !car.RespawnAltMode) return false;
    return true;
}

Vec3 Normalised(Vec3 v) {
    const float l = Length(v);
    return v * (1.0f / (l < 1e-8f ? 1.0f : l));
}

}  // namespace

int32_t (*gCarRouteFirstLink)(const AutoStruct& car) = nullptr;

void UpdateCarResetPoint(AutoStruct* car) {
    if (!car) return;
    AutoStruct& c = *car;
    CarPhysic& b = c.body;
    UpdateRoadPosition(c.roadPosition, b.worldPosition, Mat3Row(b.rotation, 2));
    if (c.respawnTrackIndex < 0) c.respawnTrackIndex = c.trackPosition.pointIndex;
    if (c.respawnRoadSegment < 0) {
        c.respawnRoadSegment = c.roadPosition.segment;
        c.respawnRoadParam = c.roadPosition.t;
    }
    // The whole pose, once a race: a car off every road is put back at the place itself, never at the origin.
    // Taken again every step while no road is found, it would follow the car, and a reset would leave it
    // where it lies (on its roof, say) on a level without roads.
    if (!c.respawnPoseTaken) {
        c.respawnPosition = b.worldPosition;
        c.respawnOrientation = b.orientation;
        c.respawnPoseTaken = 1;
    }
    if (!c.active) return;

    const bool good = FitToStore(c, c.forceRespawnStore != 0);
    if (c.NoRespawnHere) c.forceRespawnStore = 1;
    if (!good) {
        c.respawnStoreTimer = 0.0f;
        return;
    }
    c.respawnStoreTimer += gFrameTime;
    if (!(c.respawnStoreTimer > kStoreAfter || c.forceRespawnStore) || c.NoRespawnHere) return;

    // Without the push the previous step's pose is taken: this step may already have begun a slide.
    const bool forced = c.forceRespawnStore != 0;
    c.respawnPosition = forced ? b.worldPosition : b.previousWorldPosition;
    c.respawnOrientation = forced ? b.orientation : b.previousOrientation;
    if (c.keepTrackIndex) c.respawnTrackIndex = c.trackPosition.pointIndex;
    c.respawnRoadSegment = c.roadPosition.segment;
    c.respawnRoadParam = c.roadPosition.t;
    c.respawnAltMode = c.RespawnAltMode;
    c.forceRespawnStore = 0;
}

// A stored place is put on the road when the car is reset.
[[maybe_unused]] const bool kResetPlacementSet = [] {
    gResetPlacementHook = ComputeResetPlacement;
    return true;
}();

void ComputeResetPlacement(const AutoStruct& car, Vec3& position, Mat3& orientation) {
    const RoadSegment* seg = SegmentOf(car.respawnRoadSegment);
    if (car.respawnAltMode || !seg) {
        position = car.respawnPosition;
        orientation = car.respawnOrientation;
        return;
    }
    const float t = std::clamp(car.respawnRoadParam, 0.0f, 1.0f);
    Vec3 tangent;
    HermiteTangent(seg->curve, t, tangent);
    tangent = Normalised(tangent);
    // Facing the way the car's route runs over this road, else the way the car was driving along it.
    const int32_t link = gCarRouteFirstLink ? gCarRouteFirstLink(car) : -1;
    if (link >= 0 && link < gRoadNet.linkCount && gRoadNet.links && gRoadNet.links[link].segment == car.respawnRoadSegment) {
        if (gRoadNet.links[link].reversed) tangent = tangent * -1.0f;
    } else if (Dot(tangent, Mat3Column(car.respawnOrientation, 2)) < 0.0f) {
        tangent = tangent * -1.0f;
    }

    float profile[4];
    InterpolateRoadSegmentProfile(*seg, false, profile, t);
    float offset = 0.0f;
    if (profile[0] != 0.0f || profile[1] != 0.0f) {
        const float extent = std::max(std::fabs(car.ExtentLeft), std::fabs(car.ExtentRight));
        offset = profile[1] + extent + kBesideRoad;
    }
    const Vec3 forward = tangent;
    const Vec3 side = Normalised(Vec3{forward.z, 0.0f, -forward.x});
    const Vec3 up = Normalised(Cross(forward, side));
    // The car record's orientation holds the axes as its columns.
    for (int k = 0; k < 3; ++k) {
        orientation(k, 0) = (&side.x)[k];
        orientation(k, 1) = (&up.x)[k];
        orientation(k, 2) = (&forward.x)[k];
    }
    const CarPhysic& b = car.body;
    const float rideHeight = b.frontTyreRadius - b.frontAnchor.y;
    Vec3 point;
    HermitePosition(seg->curve, t, point);
    position = point + side * offset + up * rideHeight;
}
