// The car's driving model, effects, damage and trailer code are not written yet: the cars keep the
// pedal values their controls give them and otherwise stand still.
#include "cars/CarStep.h"

#include "cars/AutoStruct.h"
#include "race/RaceInfo.h"
#include "input/InputDevices.h"

// STAND-IN: the car's driving model, effects, damage and trailers
void UpdateCarVisibilityFade() {}
// STAND-IN: the car's driving model, effects, damage and trailers
void UpdateTrailerVisibilityFade() {}
// STAND-IN: the car's driving model, effects, damage and trailers
void UpdateBrakeLightFade() {}
// STAND-IN: the car's driving model, effects, damage and trailers
void UpdateCarPartStates() {}
// STAND-IN: the car's driving model, effects, damage and trailers
void UpdateCarFlickerState() {}
// STAND-IN: the car's driving model, effects, damage and trailers
void UpdateCarParticleEmitters() {}

// STAND-IN: the car's driving model, effects, damage and trailers
void DrawCarLightGlows(float) {}
// STAND-IN: the car's driving model, effects, damage and trailers
void UpdateCarShadows() {}
// STAND-IN: the car's driving model, effects, damage and trailers
void DrawCarMarkers() {}
// STAND-IN: the car's driving model, effects, damage and trailers
void DrawGameTypeMarkers() {}

// STAND-IN: the car's driving model, effects, damage and trailers
void CopyGearboxParams(AutoStruct*) {}

void ApplyPlayerControls(AutoStruct* car, int32_t fromAi) {
    if (!car) return;
    if (fromAi) {
        car->body.throttle = car->controls.throttle;
        car->body.brake = car->controls.brake;
        return;
    }
    const int32_t slot = RaceCarControllerSlot(CarIndexOf(car));
    if (slot < 0) return;
    const ControllerSlot& s = gControllerSlots[slot];
    car->controls.steering = s.steering;
    car->controls.throttle = s.throttle;
    car->controls.brake = s.brake;
    car->body.throttle = s.throttle;
    car->body.brake = s.brake;
}

// STAND-IN: the car's driving model, effects, damage and trailers
void UpdateEngine(AutoStruct*) {}
// STAND-IN: the car's driving model, effects, damage and trailers
void UpdateCarTrackPosition(AutoStruct*) {}
// STAND-IN: the car's driving model, effects, damage and trailers
void EmitWheelParticles(AutoStruct*) {}
// STAND-IN: the car's driving model, effects, damage and trailers
void UpdateWheelSkidMarks(AutoStruct*) {}
// STAND-IN: the car's driving model, effects, damage and trailers
void UpdateCarBodyCorrection(AutoStruct*) {}
// STAND-IN: the car's driving model, effects, damage and trailers
void UpdateCarDestruction(AutoStruct*) {}
// STAND-IN: the car's driving model, effects, damage and trailers
void UpdateTrailerPhysics(int32_t, float, float, float) {}
// STAND-IN: the car's driving model, effects, damage and trailers
void HandleCarResets() {}
// STAND-IN: the car's driving model, effects, damage and trailers
void UpdateSetBackTimers() {}
// STAND-IN: the car's driving model, effects, damage and trailers
void UpdateThrownObjects() {}
// STAND-IN: the car's driving model, effects, damage and trailers
void InitPylonHistory(int32_t) {}
// STAND-IN: the car's driving model, effects, damage and trailers
void UpdateSinglePylons() {}
// STAND-IN: the car's driving model, effects, damage and trailers
void UpdateTrailers() {}
