/*
 * Holds the shared race settings and maps a car index to its controller slot, or -1.
 */
#include "core/RaceInfo.h"

#include "input/InputDevices.h"

RaceInfo gRaceInfo{};
RaceInfo gRaceInfoSaved{};
RaceInfo gPreviousRaceInfo{};

int32_t RaceCarControllerSlot(int32_t car) {
    if (car < 0 || car >= kRaceMaxCars) return -1;
    const int32_t slot = gRaceInfo.Controller[car];
    return slot >= 0 && slot < kControllerSlots ? slot : -1;
}
