// The car code's per-frame work as the race frame and the simulation step call it: driving input,
// engine, wheels, body correction, destruction, trailers, loose bodies and the cars' visual state.
#pragma once

#include <cstdint>

#include "cars/visuals/CarLights.h"
#include "cars/visuals/CarMarkers.h"

class AutoStruct;
class CarPhysic;
struct WheelGround;

// Frame updates of the cars' looks (not run while the race is frozen).
void UpdateCarVisibilityFade();
void UpdateTrailerVisibilityFade();
void UpdateCarPartStates();
void UpdateCarFlickerState();
// Particle emitters on the cars; runs every frame, also while the race is frozen.
void UpdateCarParticleEmitters();

// Per-view drawing (DrawGameTypeMarkers: cars/visuals/CarMarkers.h).
void UpdateCarShadows();

// Simulation step, per car.
void CopyGearboxParams(AutoStruct* car);
// fromAi 0: the inputs come from the car's controller slot; 1: from the car's controller record,
// which the AI (or a script) filled.
void ApplyPlayerControls(AutoStruct* car, int32_t fromAi);
// While a script holds the player's controls: only the lights, siren, horn, look-back and camera
// answer the controller.
void ApplyLockedPlayerControls(AutoStruct* car);
void UpdateEngine(AutoStruct* car);
// The car's record from its body after the physics update, then its track position. Without a time
// the step's frame time is taken; the race set-up passes 0, as placing a car takes no time.
void UpdateCarTrackPosition(AutoStruct* car);
void UpdateCarTrackPosition(AutoStruct* car, float dt);
void UpdateCarAfterPhysics(CarPhysic* body);
void UpdateCarAfterPhysics(CarPhysic* body, float dt);
// Fills colour, shaded colour, material, surface id and surface type of a wheel's terrain contact;
// returns the colour.
uint32_t SampleGroundUnderWheel(WheelGround& ground);
// No NaN or infinity in the body's pose, velocities, engine speed or speed.
bool CarStateIsFinite(const CarPhysic& body);
// EmitWheelParticles and UpdateWheelSkidMarks: cars/visuals/WheelEffects.h.
void UpdateCarBodyCorrection(AutoStruct* car);
void UpdateCarDestruction(AutoStruct* car);
void AnimateAxleParts(AutoStruct* car);

// Simulation step, whole race.
void HandleCarResets();
void UpdateSetBackTimers();
void UpdateThrownObjects();
void InitPylonHistory(int32_t mode);
void UpdateSinglePylons();
void UpdateTrailers();
