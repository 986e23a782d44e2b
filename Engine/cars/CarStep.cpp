// The car's effects, damage and trailer code are not written yet; the driving itself lives in
// CarControls, Drivetrain, CarAfterPhysics and CarReset.
#include "cars/CarStep.h"

#include "cars/AutoStruct.h"
#include "cars/visuals/CarShadows.h"
#include "core/RaceInfo.h"
#include "input/InputDevices.h"

// STAND-IN: the car's effects, damage and trailers
void UpdateCarVisibilityFade() {}
// STAND-IN: the car's effects, damage and trailers
void UpdateTrailerVisibilityFade() {}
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
void UpdateCarDestruction(AutoStruct*) {}
// STAND-IN: the car's effects, damage and trailers
void UpdateTrailerPhysics(int32_t, float, float, float) {}

// STAND-IN: the car's effects, damage and trailers
void UpdateThrownObjects() {}
// STAND-IN: the car's effects, damage and trailers
void InitPylonHistory(int32_t) {}
// STAND-IN: the car's effects, damage and trailers
void UpdateSinglePylons() {}
// STAND-IN: the car's effects, damage and trailers
void UpdateTrailers() {}
