// Building the cars of a race from the car tables of the data set and the car folders below
// "Autos", and the car-side pieces of loading and unloading: cockpits, the driving set-up, the effect
// templates, deformation keyframes, trailers and the pool of loose bodies.
#pragma once

#include <cstdint>

class AutoStruct;
class Haenger;
struct RaceGridEntry;

// One crash-deformation keyframe of a car or trailer, in a list owned by its object.
struct DeformKeyframe {
    DeformKeyframe* next = nullptr;
};

// Data-set tables of the cars.
constexpr int32_t kTableCars = 23;
constexpr int32_t kTableCarPhysics = 30;
constexpr int32_t kTableEngines = 39;

// Builds car `index` of gCars from its grid entry and registers its body with the physics world.
// False, with the record left empty, when the car id names no car of the car table or the car's
// folder below "Autos" is missing; the race load then fails.
bool InitCar(int32_t index, const RaceGridEntry* entry);
// Loads the cockpit and arms models once per car.
void LoadCockpit(AutoStruct* car);
// mode 0 after a load, 1 when the player changed the set-up.
void ApplyCarSetup(AutoStruct* car, int32_t mode);
void InitEffectTemplates();
// Frees every keyframe of the list and empties it.
void ClearDeformKeyframes(DeformKeyframe*& keyframes);
// Takes one trailer out of the world and frees what it holds; its slot becomes free.
void FreeTrailer(Haenger& trailer);
void FreeAllTrailers();
void ReleaseTrailerType(int32_t type);
// Empties the pool of loose bodies, taking every one out of the physics world.
void ResetPylons();
void UpdatePylonBodies();
