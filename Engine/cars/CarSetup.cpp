/*
 * Turns the car data table into the values the simulation drives with: boxes, anchors, centre of
 * gravity, springs, grip and engine curve. ApplyCarSetup handles the whole car and calls
 * CopyGearboxParams for the engine part, which can also run alone. Lengths in the car data are ten
 * times those of the rigid body, hence the many factors of 0.1. CopyCarPoseToBody carries pose and
 * speeds across the same border, UpdateSuspensionLift shifts the wheel mounts afterwards, and
 * ComputeTrackSpeedProfile needs the grip, drag and mass that the set-up leaves behind.
 */
#include "cars/CarSetup.h"

#include <algorithm>
#include <cmath>

#include "cars/AutoStruct.h"
#include "cars/CarStep.h"
#include "cars/trailers/Trailers.h"
#include "core/GameLoop.h"
#include "physics/CollShapes.h"
#include "physics/RigidBody.h"
#include "world/ModelStore.h"
#include "world/RaceTrack.h"
#include "world/TrackAnalysis.h"
#include "core/ViewState.h"

namespace {

constexpr float kBodyDensity = 100.0f;
constexpr float kDefaultBoxMin[3] = {-8.75f, 0.0f, -22.875f};
constexpr float kDefaultBoxMax[3] = {8.75f, 10.25f, 22.75f};
constexpr float kDefaultRadius = 25.0f;
// About 2 pi / 60: 6000 rpm come to roughly 628 rad/s.
constexpr float kRpmToRadPerSecond = 0.10471204f;
// Engine braking per rpm as LookupEngineTorque applies it; the set-up adds it back into the curve.
constexpr float kEngineBrakePerRpm = 0.020942409f;
constexpr float kBoostTorque = 3.0f;
constexpr float kBoostRpm = 1.2f;
constexpr float kLiftHeight = 1.5f;

// Governed speed: where the net full-throttle torque, falling between samples n-1 and n, reaches 0.
// A flat segment (both samples equal) has no crossing: the speed is taken at sample n.
float GovernedSpeed(const float* t, int32_t n, float step, float braking, float torqueScale, float rpmScale) {
    if (n < 1) return 0.0f;
    // The curve passed in already has engine braking added, so with both scales at 1 this yields
    // the bare torque again.
    auto net = [&](int32_t k) { return torqueScale * t[k] - braking * static_cast<float>(k) * step * rpmScale * kEngineBrakePerRpm; };
    const float a = net(n), b = net(n - 1);
    const float denominator = a - b;
    // With net torque 80 at sample 13 and -20 at sample 14, s = -20 / -100 = 0.2; at 500 rpm per
    // sample the result is 7000 * 0.8 + 6500 * 0.2 = 6900 rpm.
    const float s = denominator != 0.0f ? a / denominator : 0.0f;
    const float top = static_cast<float>(n) * step * rpmScale;
    const float below = static_cast<float>(n - 1) * step * rpmScale;
    return top * (1.0f - s) + s * below;
}

}  // namespace

int32_t EffectiveArcadeLevel() {
    const int32_t level = (gArcadeOverrideOn && gArcadeOverride >= 0) ? gArcadeOverride : gArcadeLevel;
    return std::clamp(level, 0, 100);
}

// The set-up runs it for the whole car; the simulation step runs it alone for every car before the
// engine, so that a change of the car data's gearbox or engine (the tuning readout writes clamped
// values back, a flag may switch the long final drive) drives from the next step on.
void CopyGearboxParams(AutoStruct* car) {
    if (!car) return;
    const CarData& d = *car->data;
    CarPhysic& p = car->body;
    const float level = static_cast<float>(EffectiveArcadeLevel());
    // Level 0 gives a = 0.25, ease = 0.0625 and v of about 1.03; level 100 gives 1, 1 and 1.5.
    // ApplyCarSetup repeats this formula, so a change here belongs there too.
    const float a = 0.25f + 0.75f * level / 100.0f;
    const float ease = a * a;
    const float v = 1.0f + 0.5f * ease;

    p.driveLayout = d.Antrieb;
    p.diffLock = static_cast<float>(d.SperrDiff) * 0.01f;
    p.torqueStep = d.NMStep;
    // Clamped before it serves as the loop bound and as the index of the top gear, which sits at
    // gearCount + 1.
    p.gearCount = static_cast<int16_t>(std::clamp(d.gearCount, 0, kCarMaxGears));
    p.maxEngineSpeed = d.maxRpm;

    const float finalDrive = d.HintAchs * ((p.carFlags & kCarFlagLongFinalDrive) ? kLongFinalDriveFactor : 1.0f);
    // Cleared first, so that a car whose gear count drops keeps no ratio from an earlier call.
    std::fill(p.gearRatios, p.gearRatios + kCarGearRatios, 0.0f);
    for (int32_t g = 0; g <= p.gearCount + 1; ++g) p.gearRatios[g] = d.gearRatios[g] * finalDrive;

    // Torque curve and the engine figures derived from it.
    float* T = p.torqueCurve;
    // Rebuilt from the car data on every call; otherwise the engine braking added further down
    // would pile up with each step.
    for (int32_t s = 0; s < kCarTorqueSamples; ++s) T[s] = static_cast<float>(d.NMFaktor) * 0.01f * v * d.torque[s];
    // The forced zero guarantees that the search for the end of the curve finds one.
    T[kCarTorqueTable - 1] = 0.0f;
    int32_t n = kCarTorqueTable - 1;
    for (int32_t s = 1; s < kCarTorqueTable; ++s)
        if (T[s] == 0.0f) {
            n = s;
            break;
        }
    float tMax = 0.0f;
    for (int32_t s = 0; s < kCarTorqueTable; ++s) tMax = std::max(tMax, T[s]);
    // The end of the curve overrules the table's maxRpm: a first zero at sample 14 with 500 rpm
    // per sample gives 7000.
    if (n > 0) p.maxEngineSpeed = static_cast<float>(n) * d.NMStep;

    const float tyre = p.driveLayout == 1 ? d.ReifRadV : d.ReifRadH;
    p.clutchCapacity = 2.0f * tMax;
    const float topRatio = p.gearRatios[p.gearCount + 1];
    // Engine rad/s divided by the overall ratio is wheel rad/s; times the driven tyre's radius,
    // scaled by 0.1, it is road speed. A top ratio of 0 gives 0 instead of a division by zero.
    p.topSpeed = topRatio != 0.0f ? p.maxEngineSpeed * kRpmToRadPerSecond / topRatio * tyre * 0.1f : 0.0f;
    p.maxTorque = tMax;
    p.engineInertia = d.engineInertiaFactor * tMax * 0.0003f;
    const float B = d.engineBrakingFactor * tMax * 0.00033333333f;
    p.engineBraking = B;
    // Done after the peak is taken, so clutch, inertia and braking rest on the bare curve. Zero
    // samples stay zero and still mark its end.
    for (int32_t s = 0; s < kCarTorqueSamples; ++s)
        if (T[s] > 0.0f) T[s] += static_cast<float>(s) * d.NMStep * B * kEngineBrakePerRpm;
    p.governedSpeed = GovernedSpeed(T, n, d.NMStep, B, 1.0f, 1.0f);
    p.governedSpeedBoost = GovernedSpeed(T, n, d.NMStep, B, kBoostTorque, kBoostRpm);
}

// Runs from top to bottom in a fixed order: anchors before the centre of gravity, mass before the
// wheel loads. It also writes derived values back into the car data. With keepWheels the wheels
// keep their axle, spin and torques, while suspension travel is reset either way.
void ApplyCarSetup(AutoStruct* car, bool keepWheels) {
    if (!car) return;
    CarData& d = *car->data;
    CarPhysic& p = car->body;
    const float level = static_cast<float>(EffectiveArcadeLevel());
    const float a = 0.25f + 0.75f * level / 100.0f;
    const float ease = a * a;
    const float v = 1.0f + 0.5f * ease;

    // Box.
    Vec3 lo{kDefaultBoxMin[0], kDefaultBoxMin[1], kDefaultBoxMin[2]};
    Vec3 hi{kDefaultBoxMax[0], kDefaultBoxMax[1], kDefaultBoxMax[2]};
    float radius = kDefaultRadius;
    if (const ModelRecord* m = GetModel(car->bodyModel)) {
        lo = m->boundsMin;
        hi = m->boundsMax;
        radius = m->radius;
    }
    car->boxMaxX = hi.x;
    car->boxMinZ = lo.z;
    car->boxMaxZ = hi.z;
    // The hull replaces the model bounds for everything below, but the three box values above stay
    // those of the model.
    if (car->hull) GetShapeChainBounds(car->hull, lo, hi);
    const float bounds[6] = {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z};
    std::copy(bounds, bounds + 6, car->obstacleBounds);
    const Vec3 corners[8] = {{hi.x, lo.y, hi.z}, {hi.x, lo.y, lo.z}, {lo.x, lo.y, lo.z}, {lo.x, lo.y, hi.z},
                             {hi.x, hi.y, hi.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z}, {lo.x, hi.y, hi.z}};
    std::copy(corners, corners + 8, car->boxCorners);
    p.modelRadius = radius;

    const float h = (hi.y - lo.y) * 0.1f, l = (hi.z - lo.z) * 0.1f, w = (hi.x - lo.x) * 0.1f;
    const float k = d.Masse * 0.1f * d.DrehImpFa;
    p.pitchInertia = (h * h + l * l) * k;
    p.rollInertia = (w * w + h * h) * k;
    p.yawInertia = (w * w + l * l) * k;
    d.DrehImp = p.yawInertia;

    p.airDrag = d.LuftWider * h * w;
    p.soundValue = 2.0f * d.Sound0;
    p.soundVolume = static_cast<float>(d.SndVolume) * 0.01f;

    // Shifting the mounts by half the radius difference puts both tyre bottoms at one height:
    // radii 3.5 and 3.0 give dr = 0.25, and each tyre ends 3.25 below ReifYpos.
    const float dr = (d.ReifRadV - d.ReifRadH) * 0.5f;
    p.frontAnchor = {d.ReifXposV, d.ReifYpos + dr, d.ReifZposV};
    p.rearAnchor = {d.ReifXposH, d.ReifYpos - dr, d.ReifZposH};

    for (int32_t j = 0; j < kCarAxleLinks; ++j) {
        AxlePartLink& link = car->axleLinks[j];
        if (link.nodeA < 0) continue;
        Vec3& anchor = j < 2 ? p.frontAnchor : p.rearAnchor;
        link.spare = anchor.x - (std::fabs(link.pivotA.x) + std::fabs(link.armLength));
        const float z = link.bZ * link.side + link.pivotA.z;
        // The axle model decides the wheel position. It goes into the car data as well, because
        // the centre of gravity below is computed from there.
        anchor.z = z;
        (j < 2 ? d.ReifZposV : d.ReifZposH) = z;
    }

    // Centre of gravity, lowered by the arcade level.
    const float f = static_cast<float>(d.GewichtV) * 0.01f;
    p.frontWeightShare = f;
    // Mean of the axle positions weighted by load: 60 % front with axles at 13 and -12 gives 7.8 -
    // 4.8 = 3.
    const float cogZ = (1.0f - f) * d.ReifZposH + f * d.ReifZposV;
    const float H = (d.ReifRadV + d.ReifRadH) * 0.5f + (d.SchwpHoch - d.ReifYpos);
    // H is the height above the tyre bottoms. At level 100 it is divided by 2.25, so a height of
    // 4.5 becomes 2 and the centre drops by 2.5.
    const float cogY = H / (1.25f * ease + 1.0f) - H + d.SchwpHoch;
    p.cogOffset = {0.0f, cogY, cogZ};

    p.yawInertia = d.DrehImp * v;
    // Roll and pitch follow yaw in fixed proportions from here on, replacing the box estimates.
    p.rollInertia = p.yawInertia * 0.7f;
    p.pitchInertia = p.yawInertia * 1.2f;

    p.frontSlip = d.SchlupfV * (0.25f * ease + 1.0f);
    p.rearSlip = d.SchlupfH * (0.25f * ease + 1.0f);
    p.slipReductionFront = static_cast<float>(d.SchRedV);
    p.slipReductionRear = static_cast<float>(d.SchRedH);
    p.selfAligning = d.RuekStell / v;

    p.massCopy = d.Masse;
    p.federMin = d.FederMin;
    p.federMax = d.FederMax;
    p.springFactor = d.FederCof * 1.2232416f;
    p.damperFactor = p.springFactor * 0.05f;
    p.antiRoll = d.Stabi;

    std::copy(d.cameraValues, d.cameraValues + kCarCameraValues, car->cameraValues);
    // Heard from the cockpit, a single engine sample sits at the front mounting point.
    p.drive.engineSoundOffset = Vec3{0.0f, 0.0f, d.cameraValues[2]};
    p.frontTyreRadius = d.ReifRadV;
    p.rearTyreRadius = d.ReifRadH;
    // Pulls the rear grip factor towards 1 as the level rises: 1.5 becomes 1.17 at level 100.
    p.rearGripFactor = (1.0f - 0.66f * ease) * (d.GripHX - 1.0f) + 1.0f;
    CopyGearboxParams(car);

    const float grip = (ease + 1.0f) * d.Grip;
    p.grip = grip;
    const int32_t trailer = car->trailerIndex;
    if (trailer >= 0 && trailer < kMaxTrailers && gTrailers[trailer].inUse)
        for (int32_t t = 0; t < gTrailers[trailer].body.wheelCount && t < kTrailerWheels; ++t) gTrailers[trailer].wheels[t].grip = grip;

    car->headOffset = d.headOffset;
    std::copy(d.armsPivot, d.armsPivot + 4, car->armsPivot);
    std::copy(d.instrumentKinds, d.instrumentKinds + 2, car->instrumentKinds);
    for (int32_t s = 0; s < kCarInstrumentPairs; ++s)
        for (int32_t c = 0; c < 2; ++c) car->instrumentValues[s][c] = d.instrumentValues[s][c];

    // The body.
    if (p.shapes) {
        RigidBody::SetMassFromShape(&p, kBodyDensity, d.DrehImpFa);
        // A table mass of 0 would make the body immovable and its inverse mass infinite.
        if (d.Masse > 0.0f && p.mass > 0.0f) RigidBody::SetMass(&p, d.Masse);
        // Read after the mass is set, so the car data holds the yaw inertia of the final body.
        d.DrehImp = p.localInertia(1, 1);
    }
    p.centreOfMass = {0.0f, cogY * 0.1f, cogZ * 0.1f};
    // CarPhysic has members of the same name that hide those of the base, so the rigid body's own
    // drag and wheel pointer need the qualified name.
    p.RigidBody::airDrag = p.airDrag;
    car->wheelCount = car->thirdAxle ? 6 : 4;
    p.wheelCount = car->wheelCount;
    p.RigidBody::wheels = p.wheels;

    // Axle load shares; a third axle takes weight from both.
    float share[3] = {f, 1.0f - f, 0.0f};
    float blend = 0.0f;
    const float span = p.frontAnchor.z - p.rearAnchor.z;
    if (car->thirdAxle && span != 0.0f) {
        // 0 at the rear axle, 1 at the front. With an even load and the third axle midway, q and u
        // are both 1/6 and each axle carries a third; the shares always add up to 1.
        blend = (car->thirdAxleZ - p.rearAnchor.z) / span;
        const float q = (1.0f - blend) / (2.0f - blend) * (1.0f - f);
        const float u = blend / (blend + 1.0f) * f;
        share[1] = 1.0f - f - q;
        share[2] = q + u;
        share[0] = f - u;
    }

    const float towMass = car->hitch ? TrailerMass(trailer) : 0.0f;
    for (int32_t i = 0; i < car->wheelCount; ++i) {
        BodyWheel& wh = p.wheels[i];
        const int32_t axle = i < 2 ? 0 : (i < 4 ? 1 : 2);
        // Relative to an even split between two axles, where every wheel gets 1.
        float s = 2.0f * share[axle];
        Vec3 anchor = axle == 0 ? p.frontAnchor : p.rearAnchor;
        if (axle == 2) {
            anchor.x = (1.0f - blend) * p.rearAnchor.x + blend * p.frontAnchor.x;
            anchor.y = (1.0f - blend) * p.rearAnchor.y + blend * p.frontAnchor.y;
            anchor.z = car->thirdAxleZ;
        }
        // Even wheels sit on the negative x side, odd ones on the positive.
        wh.mount = Vec3{(i % 2 == 0) ? -anchor.x : anchor.x, anchor.y, anchor.z} * 0.1f;
        if (!keepWheels) wh.axle = {1.0f, 0.0f, 0.0f};
        wh.suspensionDirection = {0.0f, 1.0f, 0.0f};
        wh.radius = (i <= 1 ? d.ReifRadV : d.ReifRadH) * 0.1f;
        if (!keepWheels) {
            wh.spinAngle = 0.0f;
            wh.spinSpeed = 0.0f;
            wh.driveTorque = 0.0f;
            wh.brakeTorque = 0.0f;
        }
        wh.grip = grip * ((i == 2 || i == 3) ? p.rearGripFactor : 1.0f);
        p.wheelGripCopy[i] = wh.grip;
        wh.rollingResistance = 0.0f;
        wh.minTravel = wh.springZero = d.FederMin * 0.1f;
        wh.maxTravel = d.FederMax * 0.1f;
        wh.travel = 0.0f;
        wh.unclampedTravel = 0.0f;
        // A trailer heavier than the car stiffens the wheels behind the body's origin: at 1.5
        // times the car's mass, s doubles.
        if (towMass > 0.0f && wh.mount.z < 0.0f && p.mass > 0.0f) {
            const float q = towMass / p.mass;
            if (q > 1.0f) s = (2.0f * (q - 1.0f) + 1.0f) * s;
        }
        wh.spring = p.springFactor * s;
        // The 20 cancels the 0.05 in damperFactor, so damper and spring get the same number.
        wh.damper = p.damperFactor * s * 20.0f;
        if (axle == 2) {
            const float slip = (1.0f - blend) * p.rearSlip + blend * p.frontSlip;
            wh.slipStiffness = slip != 0.0f ? 1.0f / slip : 0.0f;
            wh.antiRoll = d.Stabi;
        } else {
            const float slip = axle == 0 ? p.frontSlip : p.rearSlip;
            wh.slipStiffness = slip != 0.0f ? 1.0f / slip : 0.0f;
            // A balance of 0.5 gives both axles the plain Stabi value; 0.6 gives 1.2 times in
            // front and 0.8 times behind.
            wh.antiRoll = axle == 0 ? d.Stabi * d.StabiBalV * 2.0f : (1.0f - d.StabiBalV) * d.Stabi * 2.0f;
        }
        wh.aligningFactor = p.selfAligning;
        wh.wheelInertia = wh.radius * 3.0f;
        RigidBody::UpdateWheel(&wh, &p, 0.0f);
    }
}

// Needed after a car has been placed by its world values, since the rigid body keeps its own copy
// of the pose. Velocity is copied unscaled, unlike the position.
void CopyCarPoseToBody(CarPhysic* body) {
    if (!body) return;
    CarPhysic& p = *body;
    p.position = p.worldPosition * 0.1f;
    p.linearVelocity = p.worldVelocity;
    // The car holds its axes as columns, the body as rows. The quaternion below is made from this
    // matrix, so it must be filled first.
    Mat3Transpose(p.orientation, p.rotation);
    p.angularVelocity = Mat3MulVec(p.orientation, p.localAngularVelocity);
    p.centreOfMass = p.cogOffset * 0.1f;
    QuatFromMat3(p.rotation, p.RigidBody::orientation);
    const int32_t wheels = std::clamp(p.wheelCount, 0, kCarWheels);
    for (int32_t i = 0; i < wheels; ++i) {
        p.wheels[i].spinSpeed = p.wheelAngularSpeed[i];
        p.wheels[i].spinAngle = p.wheelSpinAngle[i];
    }
    RigidBody::UpdateMatrices(&p);
}

// Lift has to be requested anew for each step, as the request is cleared at the end; without it
// the car sinks back within a second.
void UpdateSuspensionLift(AutoStruct* car) {
    if (!car || !car->data) return;
    CarPhysic& p = car->body;
    if (!car->liftRequest && car->liftFraction == 0.0f) return;
    const CarData& d = *car->data;
    p.massCopy = d.Masse;
    p.federMin = d.FederMin;
    p.federMax = d.FederMax;
    p.springFactor = d.FederCof * 1.2232416f;
    p.damperFactor = p.springFactor * 0.05f;
    p.antiRoll = d.Stabi;
    const float dr = (d.ReifRadV - d.ReifRadH) * 0.5f;
    // Set afresh from the car data before the lift is subtracted, so that it cannot add up over
    // the steps.
    p.frontAnchor.y = d.ReifYpos + dr;
    p.rearAnchor.y = d.ReifYpos - dr;
    int32_t grounded = 0;
    for (int32_t b = 0; b < 4; ++b) grounded += (p.carFlags >> b) & 1;
    // With fewer than three of the four low flag bits set, the request is dropped and the lift
    // runs down.
    if (grounded < 3) car->liftRequest = 0;
    if (car->liftRequest) car->liftFraction = std::min(car->liftFraction + gFrameTime, 1.0f);
    else car->liftFraction = std::max(car->liftFraction - gFrameTime, 0.0f);
    // Lower mounts push the body up, by at most 1.5 here and 0.15 in the body's units.
    p.frontAnchor.y -= car->liftFraction * kLiftHeight;
    p.rearAnchor.y -= car->liftFraction * kLiftHeight;
    car->liftRequest = 0;
    p.wheels[0].mount.y = p.wheels[1].mount.y = p.frontAnchor.y * 0.1f;
    p.wheels[2].mount.y = p.wheels[3].mount.y = p.rearAnchor.y * 0.1f;
}

// Plans for the viewed car only; on an early return the previous profile stays in place.
void ComputeTrackSpeedProfile() {
    if (!RaceTrackLoaded() || gViewCar < 0 || gViewCar >= kMaxCars) return;
    const CarPhysic& car = gCars[gViewCar].body;
    // A car whose driving values are not set yet would plan a standstill in every corner.
    if (!(car.grip > 0.0f) || !(car.massCopy > 0.0f)) return;
    ComputeTrackSpeedProfileFor(car.grip, car.airDrag, car.massCopy);
}
