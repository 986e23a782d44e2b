// The car code's per-frame and per-step entry points that hand over to the cars' effects, lights,
// trailers and loose bodies; the driving itself lives in CarControls, Drivetrain, CarAfterPhysics and
// CarReset.
#include "cars/CarStep.h"

#include "cars/AutoStruct.h"
#include "cars/explosions/Explosions.h"
#include "cars/explosions/ThrownBodies.h"
#include "cars/loosebodies/SinglePylons.h"
#include "cars/trailers/TrailerUpdate.h"
#include "core/RaceInfo.h"
#include "cars/visuals/CarShadows.h"
#include "input/InputDevices.h"

// The world updates of the race frame for the cars' looks, in the frame's order: shade and dirt; the
// exhaust flames (after the brake lights); the light word with the headlight flasher (after the blink
// channels; replay playback leaves it out, its light word comes from the replay).
void UpdateCarVisibilityFade() { UpdateCarShadeAndDirt(); }
void UpdateCarPartStates() { UpdateExhaustFlames(); }
void UpdateCarFlickerState() { UpdateCarLightBits(); }

// STAND-IN: the particle system fires the cars' emitter points itself and asks for the car's pose when one
// fires (SceneEmitterOwnerPose); nothing of the car's is placed per frame yet.
void UpdateCarParticleEmitters() {}

// The car shadows of a view pass: the blob under every visible car.
void UpdateCarShadows() { DrawCarShadows(); }

// STAND-IN: the set-up copies the gearbox and engine values into the body when the car is loaded, and
// nothing changes the car data during a race yet; a later change would be copied here every step.
void CopyGearboxParams(AutoStruct*) {}

// STAND-IN: the hitch joint of the physics world pulls the trailer, and UpdateTrailers gives it its brake
// torque, load, parts and fire after the physics update; nothing of the car's is handed over here yet.
void UpdateTrailerPhysics(int32_t, float, float, float) {}

// The explosions and their shards, and the reappearance of knocked-over scenery, in the step's order.
void UpdateThrownObjects() {
    UpdateThrownBodies();
    UpdateExplosions();
}
void InitPylonHistory(int32_t mode) { UpdateKickedObjectHistory(mode != 0); }
void UpdateTrailerVisibilityFade() { UpdateTrailerShade(); }
