// What the scenery drawing asks of the race's cars (world/SceneryDraw.h), set once at program start.
// Every program that links the engine links this file (Engine/CMakeLists.txt names
// mirvalo_car_scenery_hand_offs).
#include "cars/AutoStruct.h"
#include "cars/loosebodies/SinglePylons.h"
#include "world/ModelStore.h"
#include "world/SceneryDraw.h"
#include "world/scenario/ScenarioObjects.h"

extern "C" void mirvalo_car_scenery_hand_offs() {}

namespace {

// Whether the point lies in a car's box, grown by 3 across and along it and by 10 up and down.
bool InsideCar(const AutoStruct& car, const Vec3& point) {
    const CarPhysic& b = car.body;
    Vec3 lo{car.obstacleBounds[0], car.obstacleBounds[1], car.obstacleBounds[2]};
    Vec3 hi{car.obstacleBounds[3], car.obstacleBounds[4], car.obstacleBounds[5]};
    if (lo.x >= hi.x || lo.z >= hi.z) {
        const ModelRecord* m = GetModel(car.bodyModel);
        if (!m) return false;
        lo = m->boundsMin, hi = m->boundsMax;
    }
    const Vec3 d = point - b.worldPosition;
    const Vec3 local{Dot(Mat3Column(b.orientation, 0), d), Dot(Mat3Column(b.orientation, 1), d), Dot(Mat3Column(b.orientation, 2), d)};
    return local.x >= lo.x - 3.0f && local.x <= hi.x + 3.0f && local.y >= lo.y - 10.0f && local.y <= hi.y + 10.0f &&
           local.z >= lo.z - 3.0f && local.z <= hi.z + 3.0f;
}

bool AnyCarTouches(const Vec3& point) {
    for (int32_t i = 0; i < RaceCarCount(); ++i) {
        const AutoStruct& car = gCars[i];
        if (!car.active || (car.body.carFlags & kCarFlagOutOfPlay)) continue;
        if (InsideCar(car, point)) return true;
    }
    return false;
}

struct SceneryProbes {
    SceneryProbes() {
        gSceneryCarHooks.isCar = [](int32_t car) { return car >= 0 && car < kMaxCars; };
        gSceneryCarHooks.carTouches = AnyCarTouches;
        gSceneryCarHooks.trackPoint = [](int32_t car) { return gCars[car].trackPosition.pointIndex; };
        gKickableObjectBox = KickableObjectBox;  // the bounds of kickable objects see what the kicking sees
    }
};
[[maybe_unused]] const SceneryProbes kSceneryProbes;

}  // namespace
