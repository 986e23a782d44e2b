// The car's effects, damage and trailer code are not written yet; the driving itself lives in
// CarControls, Drivetrain, CarAfterPhysics and CarReset.
#include "cars/CarStep.h"

#include "cars/AutoStruct.h"
#include "cars/explosions/Explosions.h"
#include "cars/loosebodies/SinglePylons.h"
#include "cars/trailers/TrailerUpdate.h"
#include "core/RaceInfo.h"
#include "cars/visuals/CarShadows.h"
#include "input/InputDevices.h"

// STAND-IN: the car's effects, damage and trailers
void UpdateCarVisibilityFade() {}
// STAND-IN: the car's effects, damage and trailers
void UpdateCarPartStates() {}
// STAND-IN: the car's effects, damage and trailers
void UpdateCarFlickerState() {}
// STAND-IN: the car's effects, damage and trailers
void UpdateCarParticleEmitters() {}

// The car shadows of a view pass: the blob under every visible car.
void UpdateCarShadows() { DrawCarShadows(); }
// STAND-IN: the car's effects, damage and trailers
void DrawGameTypeMarkers() {}

// STAND-IN: the car's effects, damage and trailers
void CopyGearboxParams(AutoStruct*) {}

// STAND-IN: the car's effects, damage and trailers
void UpdateTrailerPhysics(int32_t, float, float, float) {}


// The explosions and their shards, and the reappearance of knocked-over scenery, in the step's order.
void UpdateThrownObjects() { UpdateExplosions(); }
void InitPylonHistory(int32_t mode) { UpdateKickedObjectHistory(mode != 0); }
void UpdateTrailerVisibilityFade() { UpdateTrailerShade(); }
