/*
 * Turns a controller slot's state, or the inputs an AI left in the controls record, into a car's
 * steering, pedals, gears, boost, lights, camera and reset requests. The player path reads the
 * slot, handles keys that work even while the car is locked, then computes slip and the steering
 * target, gears and pedals. Both driving paths end in UpdateSteering, which moves the steering
 * angle towards the target by at most one frame's step and derives the wheel angles from it. Later
 * steps override earlier ones (reverse swaps the pedals, then the start and finish rules replace
 * them), so their order matters.
 */
#include "cars/CarControls.h"

#include <algorithm>
#include <cmath>

#include "cars/AutoStruct.h"
#include "cars/CarSettings.h"
#include "cars/Drivetrain.h"
#include "core/GameLoop.h"
#include "core/GameOptions.h"
#include "core/Random.h"
#include "input/InputDevices.h"
#include "core/RaceInfo.h"
#include "render/Camera.h"
#include "core/ViewState.h"
#include "sound/RaceSoundBank.h"

uint8_t gStaggeredStart = 0;
// Raised to 1 by the rewind key, and only while no car reset is counting down; nothing here lowers
// it again.
uint8_t gPlayerControlFlag = 0;

namespace {

constexpr float kMaxSteer = 0.6f;
// Wider than kMaxSteer because the pull of a damaged chassis is added after the target has been
// limited to 0.6.
constexpr float kMaxSteerAngle = 0.8f;
constexpr float kSteerRate = 4.0f;
constexpr float kShiftDelay = 0.5f;
constexpr int32_t kCameraKinds = 5;
constexpr int32_t kCameraCockpit = 3;
constexpr int32_t kCameraHood = 4;
// Lies outside the cycle of the camera key, which wraps to 0 at kCameraKinds.
constexpr int32_t kCameraRear = 5;
constexpr float kResetCountdown = 2.0f;
constexpr uint32_t kActLightMode1 = kActLeftIndicator;
constexpr uint32_t kActLightMode2 = kActRightIndicator;
constexpr uint32_t kActLightMode3 = kActHazard;
constexpr uint32_t kActRaceRequest = kActDrone;

// NaN and infinities from a device or a script count as no input.
float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }

float Sign(float v) { return v < 0.0f ? -1.0f : (v > 0.0f ? 1.0f : 0.0f); }

// Takes the next gear that is not blocked and keeps the current one if there is none. Reverse goes
// to neutral with the shift delay; neutral goes to first without one. If first is blocked, neutral
// leads to a higher gear, with the delay.
void ShiftUp(CarPhysic& b) {
    const int32_t count = ForwardGearCount(b);
    if (b.gear >= count) return;
    int32_t h = b.gear + 1;
    while (h <= count && h >= 1 && GearBlocked(b, h)) ++h;
    if (h > count) return;
    EngageGear(b, h, h == 1 ? 0.0f : kShiftDelay + DamageShiftDelay(b));
}

void ShiftDown(CarPhysic& b) {
    if (b.gear < 0) return;
    // From first and neutral the gear drops by one without a delay: neutral, then reverse.
    if (b.gear <= 1) {
        EngageGear(b, b.gear - 1, 0.0f);
        return;
    }
    // Blocked gears are passed over, but the search stops at first: with all lower gears blocked
    // the car stays in its gear and does not fall into neutral.
    int32_t h = b.gear - 1;
    while (h >= 1 && GearBlocked(b, h)) --h;
    if (h < 1) return;
    EngageGear(b, h, kShiftDelay + DamageShiftDelay(b));
}

void HandleLightsAndSiren(AutoStruct* car, uint32_t held, uint32_t pressed) {
    car->lightFlash = (held & kActLightFlash) ? 1.0f : 0.0f;
    car->horn = (held & kActHorn) ? 1 : 0;
    // Each key switches its own mode on or off, and pressing another key replaces the mode, so
    // only one can be active.
    if (pressed & kActLightMode1) car->lightMode = car->lightMode == 1 ? 0 : 1;
    if (pressed & kActLightMode2) car->lightMode = car->lightMode == 2 ? 0 : 2;
    if (pressed & kActLightMode3) car->lightMode = car->lightMode == 3 ? 0 : 3;
    if ((pressed & kActSiren) && car->lightPhase > 0.0f) {
        // The state steps 0, 1, 2 and back to 0. A car without sirenSound skips state 1, so its
        // key just alternates between 0 and 2. The hook fires after each step, when state and
        // sirenOn already agree.
        car->sirenState += 1;
        if (car->sirenState >= 3) car->sirenState = 0;
        if (car->sirenState == 1 && !car->sirenSound) car->sirenState = 2;
        car->sirenOn = car->sirenState >= 1 ? 1 : 0;
        FireSirenChanged(car);
    }
}

// Works directly on the slot's entry in gPlayerCameraKind. The cockpit and rear checks run on each
// call, not just on a key press, so a kind set elsewhere is corrected too.
void HandleCamera(AutoStruct* car, int32_t slot, uint32_t pressed) {
    if (slot < 0 || slot >= kPlayerCameraKinds) return;
    int32_t& k = gPlayerCameraKind[slot];
    const int32_t before = k;
    if ((pressed & kActNextCamera) && !(car->body.carFlags & kCarFlagChaseDoubled) && !gFlyoverActive) {
        // A car with Drone set only alternates between 0 and the hood view: 0 steps to 1 and is
        // raised to 4 below, while any other kind becomes 4, steps to 5 and wraps to 0.
        if (car->Drone && k != 0) k = kCameraHood;
        k += 1;
        if (k >= kCameraKinds) k = 0;
        if (car->Drone && k > 0) k = kCameraHood;
    }
    if (k == kCameraCockpit && car->cockpitModel < 0) k = kCameraHood;
    if (k == kCameraRear) car->lookBack = 1;
    // The eye jumps to the new place: the views of this car take no motion blur from the jump.
    if (k != before) {
        const int32_t index = CarIndexOf(car);
        for (CameraRecord& view : gCameraRecords)
            if (index >= 0 && view.followedCar == index) view.cutFlag = 1;
    }
}

// Slip angle of the front axle and the counter-steer angle that would catch it.
void ComputeSlipAngle(CarPhysic& b, float forwardSpeed, float& counter) {
    const Vec3 x = Mat3Column(b.orientation, 0);
    const Vec3 y = Mat3Column(b.orientation, 1);
    const Vec3 z = Mat3Column(b.orientation, 2);
    // How the front axle moves over the ground, in world space: the speeds along the steered tyres would
    // count the wheels' own angle as slip.
    const Vec3 m = (b.wheelGroundVelocity[0] + b.wheelGroundVelocity[1]) * 0.5f;
    // The part along the car's own up axis is removed, so suspension travel and bumps don't read
    // as slip.
    const Vec3 mh = m - y * Dot(m, y);
    const float len = Length(mh);
    float angle = 0.0f;
    counter = 0.0f;
    if (len > 0.1f) {
        const float c = Dot(z, mh) / len;
        if (c > 0.0f) {
            // Rounding can push the cosine just above 1, where acos would return NaN. Moving
            // backwards (c not above 0) leaves both angles at zero.
            angle = std::acos(std::min(c, 1.0f));
            if (Dot(x, mh) < 0.0f) angle = -angle;
            counter = angle;
            if (forwardSpeed > 0.1f) {
                const float wheelbase = b.frontAnchor.z - b.rearAnchor.z;
                // The yaw rate is taken off the slip angle, so the counter-steer eases as the car
                // already rotates back. The speed check above keeps the division from blowing up
                // near standstill.
                counter = angle + (wheelbase / forwardSpeed) * -b.localAngularVelocity.y * 0.1f * 0.5f;
            }
        }
        // Fades both angles in with ground speed, since the direction of a slow motion is
        // unsteady: half strength at about 4.2, full from about 8.3.
        const float f = std::min(1.0f, len * 0.120048024f);
        angle *= f;
        counter *= f;
    }
    b.slipAngle = angle;
}

// Largest steering angle the input may ask for at this speed; the faster the car, the smaller it
// gets. Driving backwards has the full 0.6.
float SteeringLimit(const AutoStruct* car, float forwardSpeed, float counter, float e, int32_t kind) {
    const CarPhysic& b = car->body;
    const CarPhysic& p = b;
    if (forwardSpeed < 0.0f) return kMaxSteer;
    float loads = 0.0f;
    for (int32_t w = 0; w < 4; ++w) loads += b.wheels[w].load;
    const float o = std::clamp(b.massCopy > 0.0f ? loads / b.massCopy : 5.0f, 5.0f, 20.0f);
    const float grip = b.grip > 0.0f ? b.grip : 1.0f;
    // Tightest turning radius the grip can hold, speed squared over sideways acceleration. The
    // floor avoids a division by zero at standstill, where t then reaches 1 and the limit ends at
    // kMaxSteer.
    const float q = std::max(b.speed * b.speed / (grip * o), 0.001f);
    const float t = std::min(1.0f, ((p.frontAnchor.z - p.rearAnchor.z) * 0.1f / q) * 0.5f);
    const float rearGrip = p.rearGripFactor > 0.0f ? p.rearGripFactor : 1.0f;
    auto asinClamped = [](float v) { return std::asin(std::clamp(v, -1.0f, 1.0f)); };
    // The angle for that radius, widened by the present tyre slip. With no slip, grip 1, o = 10
    // and a scaled wheelbase of 2.5, speed 10 gives about 0.39 and speed 30 about 0.08.
    float N = asinClamped((p.frontSlip - p.rearSlip / rearGrip) * 0.5f) * 0.5f + asinClamped(p.frontSlip * 0.5f) * 0.5f +
              0.04f + asinClamped(t) * 2.0f * 1.4f;
    if (car->Drone) N += 0.2f;
    // When the driver steers the way that catches a slide, the limit opens up to the full
    // counter-steer angle.
    if (counter * e > 0.0f && N < std::fabs(counter)) N = std::fabs(counter);
    if (kind == 1) N *= 2.0f;
    return std::min(N, kMaxSteer);
}

void ComputeSteerTarget(AutoStruct* car, const PlayerInput& r, float forwardSpeed, float counter) {
    CarPhysic& b = car->body;
    const float steer = std::clamp(Finite(r.steer), -1.0f, 1.0f);
    if (r.deviceKind == 0 || r.deviceKind == 1) {
        // The curve gives fine control around the centre: half deflection becomes 0.25 for kind 0
        // and about 0.44 for kind 1.
        const float power = r.deviceKind == 0 ? 2.0f : 1.2f;
        const float e = Sign(steer) * std::pow(std::fabs(steer), power);
        const float N = SteeringLimit(car, forwardSpeed, counter, e, r.deviceKind);
        b.steeringTarget = N * e;
        b.steeringOutput = N * e;
        float aid;
        // The counter-steer aid fades out as the driver nears full deflection. gNoSteerAid does
        // not remove it but cuts it to at most 0.02.
        if (gNoSteerAid) aid = std::clamp((1.0f - std::fabs(e)) * counter * 0.4f, -0.02f, 0.02f);
        else aid = std::clamp((1.0f - std::fabs(e)) * counter * 0.66f, -0.2f, 0.2f);
        b.steeringTarget += aid;
        if (N > 0.0f) b.aiSteerValues[0] /= N;
    } else if (r.deviceKind == 2) {
        const float g = Length(car->body.worldVelocity) / 30.0f;
        // Kind 2 gets neither the grip limit nor the aid; its angle shrinks with speed instead.
        // Full deflection gives 0.9 at standstill, clamped to 0.6 below, and 0.45 at speed 30.
        b.steeringTarget = (steer * 0.3f + Sign(steer) * steer * steer * 0.6f) / (g * g + 1.0f);
    }
    b.steeringTarget = std::clamp(Finite(b.steeringTarget), -kMaxSteer, kMaxSteer);
}

void HandleBoostAndGears(AutoStruct* car, const PlayerInput& r, uint32_t pressed) {
    CarPhysic& b = car->body;
    CarDriving& d = b.drive;
    if (pressed & kActBoost) {
        if (d.nitroAmount <= 0.0f) {
            d.boost = 0;
        } else if (!d.boost) {
            // Reached once per key press: holding the key gives no new edge, so the count and the
            // sound don't repeat.
            d.boostCount += 1;
            d.boostTimer += gFrameTime;
            d.boost = 1;
            PlayBoostSound(car);
        }
    }
    if (!(r.held & kActBoost)) {
        d.boost = 0;
        d.boostTimer = 0.0f;
    }
    if (pressed & kActGearUp) ShiftUp(b);
    if (pressed & kActGearDown) ShiftDown(b);
    b.handbrake = (r.held & kActHandbrake) ? 1.0f : 0.0f;
}

// Ramps the assist from 0 to 1 over gVbaDuration while the pedal stays above gVbaStart. The first
// frame only sets the flag and starts at 0; a duration of zero or less jumps to 1 on the next
// frame. Easing off the pedal starts it all over.
void HandleBrakeAssist(CarDriving& d, float brake) {
    if (brake <= gVbaStart) {
        d.brakeAssist[0] = d.brakeAssist[1] = 0;
        d.brakeAssistRamp = 0.0f;
        return;
    }
    d.brakeAssist[1] = 1;
    if (!d.brakeAssist[0]) {
        d.brakeAssist[0] = 1;
        d.brakeAssistRamp = 0.0f;
    } else if (gVbaDuration > 0.0f) {
        d.brakeAssistRamp = std::min(1.0f, d.brakeAssistRamp + gFrameTime / gVbaDuration);
    } else {
        d.brakeAssistRamp = 1.0f;
    }
}

// The reversing field is 0 while driving, -1 when armed and 1 when reversing by the brake pedal.
// Braking hard to a stop does not reverse: the pedal must first be eased at low speed to arm it,
// then pressed again.
void HandleAutoReverse(AutoStruct* car, float brake, float forwardSpeed, bool enabled, int32_t pedalMode) {
    CarPhysic& b = car->body;
    if (!enabled) {
        car->reversing = 0;
        return;
    }
    const bool soft = brake > 0.05f;
    const bool hard = (pedalMode == 0 || pedalMode == 2) ? brake > 0.99f : soft;
    if (car->reversing != 1) {
        if (!hard && forwardSpeed > -0.75f) car->reversing = -1;
        // Must follow the arming line, which also arms a car coasting at speed; braking above 0.75
        // disarms it here before the next check could engage reverse.
        if (soft && forwardSpeed > 0.75f) car->reversing = 0;
        if (hard && car->reversing == -1 && b.gear != -1) {
            car->reversing = 1;
            b.gear = -1;
        }
    } else if (forwardSpeed > -1.5f && !soft) {
        // With the pedal released and the car nearly stopped, a forward gear returns. If no gear
        // is free the car keeps reverse, but the pedals go back to normal.
        const int32_t g = ComputeFirstFreeGear(car);
        if (g >= 1) b.gear = static_cast<int16_t>(g);
        car->reversing = 0;
    }
}

}  // namespace

// Input of one controller slot, with values that are not finite read as 0 and ranges enforced.
// Slot 0 belongs to the active controller, slot s to device s - 1. An invalid slot gives an empty
// input.
PlayerInput ReadPlayerInput(int32_t slot) {
    PlayerInput in{};
    if (slot < 0 || slot >= kControllerSlots) return in;
    const ControllerSlot& s = gControllerSlots[slot];
    in.steer = std::clamp(Finite(s.steering), -1.0f, 1.0f);
    in.throttle = std::clamp(Finite(s.throttle), 0.0f, 1.0f);
    in.brake = std::clamp(Finite(s.brake), 0.0f, 1.0f);
    in.held = s.actionBits;
    in.edge = s.actionChanges;
    const int32_t device = slot == 0 ? gActiveController : slot - 1;
    in.deviceKind = 0;
    if (device >= 0 && device < kMaxInputDevices && gInputDevices[device].kind != 0)
        in.deviceKind = gInputDevices[device].useMode == 2 ? 2 : 1;
    return in;
}

void ApplyPlayerInput(AutoStruct* car, const PlayerInput& r, bool locked) {
    CarPhysic& b = car->body;
    CarDriving& d = b.drive;
    const int32_t slot = RaceCarControllerSlot(CarIndexOf(car));
    // The edge bits mark changes in both directions; masking with the held bits leaves only keys
    // that just went down.
    const uint32_t pressed = r.held & r.edge;

    const uint8_t look = (r.held & kActLookBack) ? 1 : 0;
    if (look != car->lookBack && gCurrentCamera) gCurrentCamera->cutFlag = 1;
    car->lookBack = look;
    // Lights, siren and camera come before the locked check so they still work in a locked car.
    // The camera call must also follow the lookBack assignment, which would otherwise undo the
    // rear view's setting.
    HandleLightsAndSiren(car, r.held, pressed);
    HandleCamera(car, slot, pressed);
    if (locked) {
        d.brakeAssist[0] = d.brakeAssist[1] = 0;
        return;
    }
    if (car->resetTimer <= 0.0f) {
        if (pressed & kActRewind) gPlayerControlFlag = 1;
        d.raceRequest = (pressed & kActRaceRequest) ? 1 : 0;
        // The same key sends out the drone a car carries, and asks a launched drone for its action.
        if ((pressed & kActDrone) && (car->Drone || car->droneCar >= 0)) car->droneLaunchRequest = 1;
    }

    const Vec3 z = Mat3Column(b.orientation, 2);
    const float forwardSpeed = Dot(z, b.worldVelocity);
    float counter = 0.0f;
    ComputeSlipAngle(b, forwardSpeed, counter);
    ComputeSteerTarget(car, r, forwardSpeed, counter);

    const float throttle = std::clamp(Finite(r.throttle), 0.0f, 1.0f);
    const float brake = std::clamp(Finite(r.brake), 0.0f, 1.0f);
    if (!(b.carFlags & (kCarFlagFinished | kCarFlagSpecialRole))) {
        HandleBoostAndGears(car, r, pressed);
        HandleBrakeAssist(d, brake);
        // The option and the pedal mode belong to the player's device: slot 0 drives with the
        // active controller, slot s with device s - 1.
        const int32_t player = slot == 0 ? gActiveController : slot - 1;
        const bool known = player >= 0 && player < kAutoReverseOptions;
        const bool autoReverse = known && gOptionFlags[player] != 0;
        const int32_t pedalMode = known && player < kMaxInputDevices ? gInputDevices[player].useMode : 0;
        HandleAutoReverse(car, brake, forwardSpeed, autoReverse, pedalMode);
    }

    // While reversing the pedals trade places, so the brake pedal drives the car backwards.
    // Squaring softens the first part of the travel: half a pedal gives 0.25.
    if (car->reversing == 1) {
        b.throttle = brake * brake;
        b.brake = throttle * throttle;
    } else {
        b.throttle = throttle * throttle;
        b.brake = brake * brake;
    }
    if ((b.carFlags & kCarFlagSpecialRole) && !gStaggeredStart) {
        b.brake = 1.0f;
        if (car->StartCountdown > 3.0f) b.throttle = 0.0f;  // revving allowed in the last 3 s
    }
    // Comes last so that a finished car brakes fully whatever the driver, reverse or start rules
    // set above.
    if (b.carFlags & kCarFlagFinished) {
        b.throttle = 0.0f;
        b.brake = 1.0f;
    }

    if (!(b.carFlags & kCarFlagFinished) && car->carState == 0 && (pressed & kActResetCar) && car->resetTimer <= 0.0f) {
        // The profile counts the resets its player asks for; split-screen races count for nobody.
        if (!(b.carFlags & kCarFlagOutOfPlay) && !gRaceInfo.SplitScreen && gPlayerResetAskedHook)
            gPlayerResetAskedHook(car);
        // The running timer also blocks a second request and the rewind and drone keys until it
        // has run out.
        car->resetTimer = kResetCountdown;
        car->resetRequest = 1;
        car->resetFlag = 0;
    }
    UpdateSteering(&b, false);
}

namespace {

// The controller slot's input for a player's car; false for a car without a slot.
bool TakePlayerInput(AutoStruct* car, PlayerInput& in) {
    // Done before the slot check, so a car without a controller slot loses the flag too.
    car->body.carFlags &= ~kCarFlagOutOfPlay;
    car->body.controlFrameValue = 1.0f;
    const int32_t slot = RaceCarControllerSlot(CarIndexOf(car));
    if (slot < 0) return false;
    in = ReadPlayerInput(slot);
    return true;
}

}  // namespace

// AI inputs are applied as they are, without the squared pedals, grip limit or key handling of the
// player path. For a player the raw input is also written to the controls record.
void ApplyPlayerControls(AutoStruct* car, int32_t fromAi) {
    if (!car) return;
    CarPhysic& b = car->body;
    if (fromAi) {
        // The AI (or a script) left its inputs in the controls record.
        b.steeringTarget = std::clamp(Finite(car->controls.steering), -kMaxSteer, kMaxSteer);
        b.throttle = std::clamp(Finite(car->controls.throttle), 0.0f, 1.0f);
        b.brake = std::clamp(Finite(car->controls.brake), 0.0f, 1.0f);
        UpdateSteering(&b, false);
        return;
    }
    PlayerInput in;
    if (!TakePlayerInput(car, in)) return;
    car->controls.steering = in.steer;
    car->controls.throttle = in.throttle;
    car->controls.brake = in.brake;
    ApplyPlayerInput(car, in, false);
}

void ApplyLockedPlayerControls(AutoStruct* car) {
    PlayerInput in;
    if (car && TakePlayerInput(car, in)) ApplyPlayerInput(car, in, true);
}

void (*gSirenChangedHook)(AutoStruct* car) = nullptr;
void (*gPlayerResetAskedHook)(AutoStruct* car) = nullptr;

void FireSirenChanged(AutoStruct* car) {
    if (gSirenChangedHook && car) gSirenChangedHook(car);
}

// Gives each front wheel its own angle so both roll around the same turning centre. With a = 0.3,
// wheelbase 2.5 and half track 0.75 the left wheel gets about 0.276 and the right, on the inside,
// 0.329. Near zero the tangent would divide by zero, so both take a unchanged.
void AckermannAngles(float a, float wheelbase, float halfTrack, float& left, float& right) {
    if (std::fabs(a) > 0.0001f && wheelbase != 0.0f) {
        const float base = wheelbase / std::tan(a);
        left = std::atan(wheelbase / (base + halfTrack));
        right = std::atan(wheelbase / (base - halfTrack));
    } else {
        left = right = a;
    }
}

// With anglesOnly set, just wheelAngles are worked out again from the present steering angle; the
// angle itself and the wheel axles stay untouched.
void UpdateSteering(CarPhysic* body, bool anglesOnly) {
    if (!body) return;
    CarPhysic& b = *body;
    const AutoStruct* car = b.owner;
    if (!anglesOnly) {
        float target = b.steeringTarget;
        // A damaged chassis pulls the steering to one side.
        if (car) target += car->damageGroups[2][8] * car->steeringPull * 0.1f;
        const float rate = kSteerRate * gFrameTime;
        float& a = b.steeringAngle;
        if (a < target) {
            // Returning to the centre is twice as fast as steering away from it: at a frame time
            // of 0.02 the step is 0.16 instead of 0.08. The check after it stops the angle at the
            // target.
            a += a < 0.0f ? 2.0f * rate : rate;
            if (a > target) a = target;
        } else if (a > target) {
            a -= a > 0.0f ? 2.0f * rate : rate;
            if (a < target) a = target;
        }
        a = std::clamp(Finite(a), -kMaxSteerAngle, kMaxSteerAngle);
    }
    const float a = b.steeringAngle;
    const float wheelbase = b.frontAnchor.z - b.rearAnchor.z;
    const float halfTrack = b.frontAnchor.x;
    float left, right;
    AckermannAngles(a, wheelbase, halfTrack, left, right);
    b.wheelAngles[0] = left;
    b.wheelAngles[1] = right;
    if (!anglesOnly) {
        b.wheels[0].axle = Vec3{std::cos(-left), 0.0f, std::sin(-left)};
        b.wheels[1].axle = Vec3{std::cos(-right), 0.0f, std::sin(-right)};
    }
    if (car && car->thirdAxle && wheelbase != 0.0f) {
        // Position of the third axle between the rear (0) and front (1) axles, which scales its
        // steering. With the rear at -15, the front at 15 and the axle at 3, k is 0.6; below 0.4
        // the axle stays straight.
        float k = (car->thirdAxleZ - b.rearAnchor.z) / wheelbase;
        if (k < 0.4f) k = 0.0f;
        float l3, r3;
        if (std::fabs(a) > 0.0001f) {
            const float base = wheelbase / std::tan(a);
            l3 = std::atan(wheelbase * k / (base + halfTrack));
            r3 = std::atan(wheelbase * k / (base - halfTrack));
        } else {
            l3 = r3 = k * a;
        }
        b.wheelAngles[2] = l3;
        b.wheelAngles[3] = r3;
        // The third axle's wheels are entries 4 and 5, which a car with fewer than six wheels does
        // not use.
        if (!anglesOnly && b.wheelCount > 5) {
            b.wheels[4].axle = Vec3{std::cos(-l3), 0.0f, std::sin(-l3)};
            b.wheels[5].axle = Vec3{std::cos(-r3), 0.0f, std::sin(-r3)};
        }
    }
}
