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

// The cars' emitter points are in the particle system's emitter table from the race load on
// (CollectSceneEmitters), and each one takes the car's pose, in-race flag and throttle at the moment
// it fires (SceneEmitterOwnerPose), so the frame has nothing of the car's to place or hand over.
void UpdateCarParticleEmitters() {}

// The car shadows of a view pass: the blob under every visible car.
void UpdateCarShadows() { DrawCarShadows(); }

// The explosions and their shards, and the reappearance of knocked-over scenery, in the step's order.
void UpdateThrownObjects() {
    UpdateThrownBodies();
    UpdateExplosions();
}
void InitPylonHistory(int32_t mode) { UpdateKickedObjectHistory(mode != 0); }
void UpdateTrailerVisibilityFade() { UpdateTrailerShade(); }
