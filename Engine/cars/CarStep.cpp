// The car's driving model, effects, damage and trailer code are not written yet: the cars keep the
// pedal values their controls give them and otherwise stand still.
#include "cars/CarStep.h"

#include "cars/AutoStruct.h"
#include "race/RaceInfo.h"
#include "shell/InputDevices.h"

void UpdateCarVisibilityFade() {}
void UpdateTrailerVisibilityFade() {}
void UpdateBrakeLightFade() {}
void UpdateCarPartStates() {}
void UpdateCarFlickerState() {}
void UpdateCarParticleEmitters() {}

void DrawCarLightGlows(float) {}
void UpdateCarShadows() {}
void DrawCarMarkers() {}
void DrawGameTypeMarkers() {}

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

void UpdateEngine(AutoStruct*) {}
void UpdateCarTrackPosition(AutoStruct*) {}
void EmitWheelParticles(AutoStruct*) {}
void UpdateWheelSkidMarks(AutoStruct*) {}
void UpdateCarBodyCorrection(AutoStruct*) {}
void UpdateCarDestruction(AutoStruct*) {}
void UpdateTrailerPhysics(int32_t, float, float, float) {}
void AnimateAxleParts(AutoStruct*) {}

void HandleCarResets() {}
void UpdateSetBackTimers() {}
void UpdateThrownObjects() {}
void InitPylonHistory(int32_t) {}
void UpdateSinglePylons() {}
void UpdateTrailers() {}
