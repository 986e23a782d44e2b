// The players' cameras: every race view follows one car with the kind its player chose (bumper,
// chase, far chase, cockpit, hood, rear), swings in behind it and widens its field of view with the
// speed; the free camera of the pause and of replays; the map view's top-down set-up.
// Positions are file units; the record's basis holds right, up and forward as columns.
#pragma once

#include <cstdint>

#include "cars/AutoStruct.h"
#include "core/MathLib.h"

// Camera kinds.
constexpr int32_t kCamBumper = 0;
constexpr int32_t kCamChase = 1;
constexpr int32_t kCamFarChase = 2;
constexpr int32_t kCamCockpit = 3;
constexpr int32_t kCamHood = 4;
constexpr int32_t kCamRear = 5;
constexpr int32_t kCamStunt = 7;

// What a car's cameras are mounted at and keep between frames.
struct CarCameraState {
    float mountHeight = 8.0f;
    float frontOffset = 20.0f;
    float rearOffset = -22.0f;
    float hoodOffset = 4.0f;
    float hoodHeight = 11.0f;
    Vec3 cockpitEye{-3.5f, 10.0f, 0.0f};
    float chaseDistance = 60.0f;
    float chaseHeight = 16.0f;
    float swayLongitudinal = 0.0f;
    float swayLateral = 0.0f;
    float swayScale = 1.0f;
    float boundingRadius = 25.0f;
    Vec3 orbitOffset{0.0f, 0.0f, -30.0f};
    float farChaseTimer = 0.0f;
    float farChaseBlend = 0.0f;
    float boostBlend = 0.0f;
    float projSmoothing = 0.0f;
    Vec3 chaseUp{0.0f, 1.0f, 0.0f};
    float chaseAngle = 0.0f;
    uint8_t NoChase2Camera = 0;
};
extern CarCameraState gCarCameraStates[kMaxCars];
// The free camera of the camera pause and of replays.
extern float gFreeCamDistance;  // eye-to-target distance of the free camera, 0 before its first use
extern Vec3 gFreeCamTarget;     // the point looked at
extern Vec3 gFreeCamOffset;     // car frame: the target while following, the eye while attached
extern float gFreeCamRoll;      // radians about the view axis
extern float gFreeCamRollHold;  // seconds Alt has been held
extern Mat3 gFreeCamAttachedBasis;  // the view's orientation in the attached frame
extern Vec3 gFreeCamAttachedTarget; // the target in the attached frame

// The speed rule of the chase, bumper, rear and hood views: the target projection divisor at a speed
// (m/s) and boost blend; projDistance = start projection / the smoothed divisor.
float ProjectionTarget(float speed, float boostBlend, bool hoodValues);

void UpdateCarCamera();
void UpdateCameraControl();
void SetupTopDownCamera();
