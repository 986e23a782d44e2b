/*
 * Stores the race records and looks one up by car index, giving null when out of range.
 */
#include "race/CarRace.h"

#include "cars/AutoStruct.h"

CarRaceProgress gCarRace[kRaceMaxCars] = {};

CarRaceProgress* CarRaceOf(const AutoStruct* car) {
    const int32_t index = CarIndexOf(car);
    return index >= 0 && index < kRaceMaxCars ? &gCarRace[index] : nullptr;
}

float& CarBoostAmount(AutoStruct& car) { return car.body.drive.nitroAmount; }
