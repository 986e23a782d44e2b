// What the cars and the race rules receive from the AI, set once at program start: the per-car racing line
// the car loader creates and frees (cars/CarLoading.h), the traffic count of the car-setup readout
// (cars/CarData.h) and the opponents' rubber band the race state runs each step (race/RaceRules.h).
// Every program that links the engine links this file (Engine/CMakeLists.txt names mirvalo_ai_hand_offs).
#include "ai/RubberBand.h"
#include "ai/Traffic.h"
#include "cars/CarData.h"
#include "cars/CarLoading.h"
#include "race/RaceRules.h"

extern "C" void mirvalo_ai_hand_offs() {}

namespace {

struct AiReceivers {
    AiReceivers() {
        gDynRaceLineHooks.create = [] { return new DynRaceLine(); };
        gDynRaceLineHooks.destroy = [](DynRaceLine* line) { delete line; };
        gTrafficCarCountHook = [] { return gNumTrafficCars; };
        gAiRubberBandHook = UpdateAiRubberBand;
    }
};
[[maybe_unused]] const AiReceivers kAiReceivers;

}  // namespace
