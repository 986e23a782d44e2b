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

// What a car's cameras are mounted at (file units, in the car's frame) and keep between frames.
// The mounts come from the car table's nine camera values (ApplyCarCameraValues); a car without
// them keeps these built-in ones.
struct CarCameraState {
    float chaseDistance = 60.0f;   // camera value 0: how far behind the car the chase view trails
    float chaseHeight = 16.0f;     // 1: how high above the car it rides
    float frontOffset = 20.0f;     // 2: the bumper view and the rear window's look-back mount, ahead
    float mountHeight = 8.0f;      // 3: the bumper and mirror mounts above the car's origin
    float rearOffset = -22.0f;     // 4: the rear-view window's mount (negative: behind the origin)
    float hoodOffset = 4.0f;       // 5: the hood and rear views, ahead of the origin
    float hoodHeight = 11.0f;      // 6: their height above the origin
    float swayScale = 1.0f;        // 7: divides the body's sway before the hood and cockpit views tilt
    float hitchLength = 0.0f;      // 8: engine units from the origin back to the tow hitch
    Vec3 cockpitEye{-3.5f, 10.0f, 0.0f};  // the driver's head (the car's head offset when it has one)
    float boundingRadius = 25.0f;  // the idle orbit's radius / 1.15
    // Kept between frames.
    Vec3 orbitOffset{0.0f, 0.0f, -30.0f};
    float waterTimer = 0.0f;
    float farChaseTimer = 0.0f;
    float farChaseBlend = 0.0f;
    float boostBlend = 0.0f;
    float projSmoothing = 0.0f;
    int32_t chaseState = 0;        // 0 following, 1 switching to the observer position, 2 observer
    Vec3 chaseUp{0.0f, 1.0f, 0.0f};
    Vec3 chaseAnchor{0.0f, 0.0f, 0.0f};
    float resetSeen = 0.0f;        // the car's last reset time the state was kept for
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

// Fills a car's camera mounts from the nine camera values the car set-up copied from the car table
// (kept as they are when all nine are 0) and its head offset.
void ApplyCarCameraValues(CarCameraState& cs, const AutoStruct& car);
// The swing's target angle behind a car towing a trailer (0 without one): the chase view moves out to
// the side the trailer is turned to. D is the chase distance (file units).
float TrailerChaseAngle(const AutoStruct& car, float hitchLength, float D);

void UpdateCarCamera();
void UpdateCameraControl();
void SetupTopDownCamera();
