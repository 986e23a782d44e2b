// What the cars and the race rules receive from the AI, set once at program start: the per-car racing line
// the car loader creates and frees (cars/CarLoading.h), the traffic count of the car-setup readout
// (cars/CarData.h), the opponents' rubber band the race state runs each step (race/RaceRules.h) and the
// traffic cars the replay records and shows (race/replay/Replay.h), and the emitter owners among the traffic
// cars, trains and rail objects (cars/visuals/SceneEmitters.h).
// Every program that links the engine links this file (Engine/CMakeLists.txt names mirvalo_ai_hand_offs).
#include "ai/AiStep.h"
#include "ai/RailObjects.h"
#include "ai/RubberBand.h"
#include "ai/Traffic.h"
#include "ai/Trains.h"
#include "ai/TrafficReplay.h"
#include "cars/CarData.h"
#include "cars/CarLoading.h"
#include "cars/visuals/SceneEmitters.h"
#include "race/RaceRules.h"
#include "world/roads/RoadNet.h"

extern "C" void mirvalo_ai_hand_offs() {}

namespace {

// Road traffic fires its emitters while it drives on, trains and rail objects while they run.
void SetEmitterOwners() {
    gTrafficEmitterOwners.count = [] { return gTrafficCars ? gNumTrafficCars : 0; };
    gTrafficEmitterOwners.model = [](int32_t i) {
        const int32_t type = gTrafficCars[i].typeIndex;
        const bool known = type >= 0 && type < gNumTrafficTypes && type < static_cast<int32_t>(gTrafficVehicleTypes.size());
        return known ? gTrafficVehicleTypes[static_cast<size_t>(type)].model : -1;
    };
    gTrafficEmitterOwners.pose = [](int32_t i, Mat3& rotation, Vec3& position) {
        if (!gTrafficCars || i >= gNumTrafficCars) return false;
        const TrafficCar& car = gTrafficCars[i];
        if (!car.active || car.throttle < 0.25f) return false;
        rotation = Mat3Transposed(car.rotation);
        position = car.position;
        return true;
    };
    gTrainEmitterOwners.count = [] { return gNumTrains; };
    gTrainEmitterOwners.model = [](int32_t i) { return gTrains[i].model; };
    gTrainEmitterOwners.pose = [](int32_t i, Mat3& rotation, Vec3& position) {
        if (i >= gNumTrains || i >= kMaxTrains || !gTrains[i].active) return false;
        rotation = Mat3Transposed(gTrains[i].rotation);
        position = gTrains[i].position * 10.0f;
        return true;
    };
    gRailObjectEmitterOwners.count = [] { return gNumAniXBodies; };
    gRailObjectEmitterOwners.model = [](int32_t i) { return gAniXBodies[i].model; };
    gRailObjectEmitterOwners.pose = [](int32_t i, Mat3& rotation, Vec3& position) {
        if (i >= gNumAniXBodies || i >= kMaxAniXBodies) return false;
        const AniXBody& a = gAniXBodies[i];
        // A rail object stays hidden (its body disabled) until a script shows it.
        if (!a.active || !a.enabled) return false;
        rotation = Mat3Transposed(a.rotation);
        position = a.position * 10.0f;
        return true;
    };
}

struct AiReceivers {
    AiReceivers() {
        gDynRaceLineHooks.create = [] {
            auto* line = new DynRaceLine();
            line->Allocate(&gRoadNet);
            return line;
        };
        gDynRaceLineHooks.destroy = [](DynRaceLine* line) { delete line; };
        gTrafficCarCountHook = [] { return gNumTrafficCars; };
        gAiRubberBandHook = UpdateAiRubberBand;
        gReplayTrafficHooks = TrafficReplayHooks();
        SetEmitterOwners();
    }
};
[[maybe_unused]] const AiReceivers kAiReceivers;

}  // namespace
