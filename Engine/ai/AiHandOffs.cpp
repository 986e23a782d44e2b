// What the cars and the race rules receive from the AI, set once at program start: the per-car racing line
// the car loader creates and frees (cars/CarLoading.h), the traffic count of the car-setup readout
// (cars/CarData.h), the opponents' rubber band the race state runs each step (race/RaceRules.h) and the
// traffic cars the replay records and shows (race/replay/Replay.h).
// Every program that links the engine links this file (Engine/CMakeLists.txt names mirvalo_ai_hand_offs).
#include "ai/RubberBand.h"
#include "ai/Traffic.h"
#include "ai/TrafficReplay.h"
#include "cars/CarData.h"
#include "cars/CarLoading.h"
#include "race/RaceRules.h"
#include "world/roads/RoadNet.h"

extern "C" void mirvalo_ai_hand_offs() {}

namespace {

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
    }
};
[[maybe_unused]] const AiReceivers kAiReceivers;

}  // namespace
