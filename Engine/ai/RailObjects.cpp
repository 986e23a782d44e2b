/*
 * Moves scripted set pieces along rails as kinematic physics bodies. Creation fills a slot with
 * model, hull and optional sound, then UpdateAniXObjects steps speed, rail position and tilt, and
 * UpdateAniXOrientation turns these into a body pose. Shadows, drawing and sound run as separate
 * passes that read that pose, so they belong after the step. Visibility is a request that takes
 * effect only in the next step, and the values saved by LoadAniXObjects are what ResetAniXObjects
 * returns to.
 */
#include "ai/RailObjects.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ai/AiStep.h"
#include "ai/RailMovers.h"
#include "ai/TrafficLoading.h"
#include "core/GameLoop.h"
#include "core/GameOptions.h"
#include "core/Log.h"
#include "physics/CollShapes.h"
#include "physics/CollisionModel.h"
#include "physics/PhysicsWorld.h"
#include "sound/SoundSettings.h"
#include "sound/SoundSys.h"
#include "world/ModelStore.h"
#include "world/roads/Rails.h"

// Slots 0 to gNumAniXBodies - 1 of gAniXBodies are in use. The count rises only after a model has
// loaded, so a failed creation leaves its slot for the next call.
int32_t gNumAniXBodies = 0;

namespace {

constexpr float kRailObjectFriction = 0.75f;
constexpr float kRailObjectSoundRange = 150.0f;
// Smoothing closes 1 - exp(-2 * dt) of the gap per step, about 63% after 0.5 time units whatever
// the step length.
constexpr float kSmoothingRate = 2.0f;
// Slope, not an angle: 0.1933 is a tilt of about 11 degrees.
constexpr float kBrakingPitchLimit = -0.1933f;

// On failure a.model keeps the -1 set by the caller and the hull stays null, so the slot owns
// nothing.
bool LoadAniXModel(AniXBody& a, const char* name) {
    if (!PlainRailModelName(name)) return false;
    char path[260], textures[260];
    std::snprintf(path, sizeof path, "Trains\\%s\\%s.mox", name, name);
    std::snprintf(textures, sizeof textures, "Trains\\%s\\Textures", name);
    const int32_t model = LoadModel(path, textures);
    ModelRecord* m = GetModel(model);
    if (!m) {
        LogError("ai", "%s: rail object model missing or bad", path);
        return false;
    }
    a.hull = LoadRailHull(name, model);
    if (!a.hull) {
        LogError("ai", "Trains\\%s\\%s_colli.cpo: rail object hull missing or bad", name, name);
        // a.model is not assigned yet, so the model just loaded has to be released through this
        // local index.
        int32_t freed = model;
        FreeRailModel(freed, a.hull);
        return false;
    }
    a.model = model;
    std::snprintf(a.modelName, sizeof a.modelName, "%s", name);
    a.lowestY = m->boundsMin.y;
    a.boxMin = m->boundsMin;
    a.boxMax = m->boundsMax;
    std::snprintf(path, sizeof path, "Trains\\%s\\%s.wav", name, name);
    // The result is not checked because sound is optional: UpdateAniXSounds skips an object whose
    // sample is negative.
    a.sample = SoundSys::LoadSample(path, 1);
    return true;
}

// Moves value towards target by at most step and stops exactly on it: from 3 towards 0 with step 5
// gives 0, not -2. The step must not be negative, or value would move away.
float Approach(float value, float target, float step) {
    if (value < target) return std::min(value + step, target);
    if (value > target) return std::max(value - step, target);
    return value;
}

}  // namespace

ObstacleBox* AniXBody::GetBounds(ObstacleBox* out) {
    out->a = boxMin;
    out->b = boxMax;
    return out;
}

int32_t CreateAniXObject(const char* railPath, const char* modelName) {
    if (gNumAniXBodies >= kMaxAniXBodies) return -1;
    Rail* rail = FindRail(railPath);
    if (!rail) return -1;
    const int32_t index = gNumAniXBodies;
    AniXBody& a = gAniXBodies[index];
    // The body leaves the world before its hull and other fields are overwritten.
    RemoveFromPhysicsWorld(&a);
    a.hull = nullptr;
    a.model = -1;
    a.sample = -1;
    if (!LoadAniXModel(a, modelName)) return -1;
    ++gNumAniXBodies;
    RigidBody::Reset(&a);
    a.bodyType = kBodyTrain;
    a.motionType = kMotionKinematic;
    a.mass = a.inverseMass = 0.0f;
    a.group = kGroupTrain;
    a.mask = kMaskAllGroups;
    a.friction = kRailObjectFriction;
    a.shapes = a.hull;
    a.enabled = 1;
    a.active = 1;
    a.rail = rail;
    // Keeps the parameter just short of the rail's end: with 12 links it is 11.999, whose whole
    // part still names the last link, 11.
    rail->paramRange = static_cast<float>(rail->linkCount) - 0.001f;
    a.speed = 0.0f;
    a.targetSpeed = 50.0f;
    a.acceleration = kRailObjectAcceleration;
    a.smoothedAcceleration = a.smoothedBank = 0.0f;
    a.railPosition = 0.0f;
    a.viewDistance = 8000.0f;
    a.braking = 0;
    a.triggerCount = 0;
    a.voice = -1;
    // A pending hide: the next update clears enabled, so an object stays unseen until
    // SetAniXVisible asks for it.
    a.visibilityRequest = -1;
    if (gPhysicsWorld) gPhysicsWorld->AddBody(&a);
    UpdateAniXOrientation(a);
    SeedRailShadow(a.shadowTarget, a.shadowValue, RailShadowCentre(a, a.boxMin.y, a.boxMax.y));
    return index;
}

// Expects the list text to be in gRailBufferA already. An entry is a track line, then #Object,
// then optionally #Start and after it #Speed, each on its own line. A malformed entry ends the
// load, while one whose rail or model fails is merely skipped.
void LoadAniXObjects(const char* scenarioFolder) {
    TextReader& r = gRailBufferA;
    if (!r.text || !scenarioFolder) return;
    r.lineCursor = r.text;
    bool pending = false;  // a "#Track" line was read as the look-ahead of the previous object
    for (;;) {
        if (!pending) {
            bool found = false;
            while (TextReader::NextLine(&r))
                if (TextReader::NextToken(&r) && strcasecmp(r.token, kRailListTrackKey) == 0) {
                    found = true;
                    break;
                }
            if (!found) break;
        }
        pending = false;
        if (!TextReader::NextToken(&r)) break;
        char railPath[kRailPathSize];
        const int n = std::snprintf(railPath, sizeof railPath, "%s\\Tracks\\%s", scenarioFolder, r.token);
        // A cut-off path could name a different rail, so loading stops here.
        if (n < 0 || n >= static_cast<int>(sizeof railPath)) break;
        if (!TextReader::NextLine(&r) || !TextReader::NextToken(&r) || strcasecmp(r.token, "#Object") != 0 ||
            !TextReader::NextToken(&r))
            break;
        char model[64];
        std::snprintf(model, sizeof model, "%s", r.token);
        float start = 0.0f, kmh = 0.0f;
        if (TextReader::NextLine(&r) && TextReader::NextToken(&r)) {
            if (strcasecmp(r.token, "#Start") == 0) {
                if (TextReader::NextToken(&r)) start = TextReader::TokenFloat(&r);
                if (TextReader::NextLine(&r) && TextReader::NextToken(&r)) {
                    if (strcasecmp(r.token, "#Speed") == 0) {
                        if (TextReader::NextToken(&r)) kmh = TextReader::TokenFloat(&r);
                    }
                }
            }
        }
        const int32_t index = CreateAniXObject(railPath, model);
        if (index < 0) continue;
        AniXBody& a = gAniXBodies[index];
        a.railPosition = std::min(ClampRailParameter(a.rail, std::isfinite(start) ? start : 0.0f), a.rail->paramRange);
        // Speed and target are equal, so a loaded object starts at full speed instead of
        // accelerating to it.
        a.speed = a.targetSpeed = std::isfinite(kmh) ? kmh * kKmhToEngine : 0.0f;
        a.visibilityRequest = -1;
        a.initialRailPosition = a.railPosition;
        a.initialTargetSpeed = a.speed;
        a.initialAcceleration = a.acceleration;
    }
    // A step of zero length moves nothing but applies the pending hide requests.
    UpdateAniXObjects(0.0f);
}

void UpdateAniXOrientation(AniXBody& a) {
    if (!a.rail || !a.rail->segments) return;
    Vec3 p, d;
    RailPointAt(a.rail, a.railPosition, p, &d);
    Vec3 h{d.x, 0.0f, d.z};
    const float len = Length(h);
    // On a vertical stretch the horizontal direction vanishes; dividing by 1 then avoids a
    // division by zero.
    h = h * (1.0f / (len < 1e-8f ? 1.0f : len));
    // An acceleration as large as gravity gives a slope of 0.25, about 14 degrees.
    float pitch = a.smoothedAcceleration / gPhysicsGravity * 0.25f;
    if (a.braking) pitch = std::max(pitch, kBrakingPitchLimit);
    const Vec3 forward{h.x, -pitch, h.z};
    // The lean follows curvature times speed squared, so doubling the speed leans the object four
    // times as far. The up vector is tilted at right angles to the horizontal heading: heading (0,
    // 0, 1) with c = 0.2 gives (0.2, 1, 0).
    const float c = a.smoothedBank * a.speed * a.speed / gPhysicsGravity * 0.125f;
    const Vec3 up{h.z * c, 1.0f, -h.x * c};
    Mat3 rotation;
    Mat3FromDirectionRef(forward, up, rotation);
    // Subtracting lowestY puts the model's lowest point on the rail: a lowestY of -12 lifts the
    // origin by 12 rail units before scaling.
    PlaceRailBody(a, (p - Vec3{0.0f, a.lowestY, 0.0f}) * kRailToEngine, rotation);
}

void UpdateAniXObjects(float dt) {
    for (int32_t i = 0; i < gNumAniXBodies; ++i) {
        AniXBody& a = gAniXBodies[i];
        if (!a.active || !a.rail) continue;
        // A hidden object without a request is frozen: it does not advance along its rail until
        // shown again.
        if (!a.enabled && a.visibilityRequest == 0) continue;
        if (a.visibilityRequest != 0) {
            a.enabled = a.visibilityRequest > 0 ? 1 : 0;
            a.visibilityRequest = 0;
        }
        const float remaining = (a.rail->totalLength - RailDistanceAt(a.rail, a.railPosition)) * kRailToEngine;
        if (remaining < 0.01f) {
            a.speed = a.targetSpeed = 0.0f;
        } else {
            // The constant deceleration that stops the object exactly at the rail's end, v * v /
            // (2 * d). Speed 20 with 40 left gives 400 / 80 = 5, which reaches the limit and
            // starts braking. Braking then holds until a reset, with the rate worked out anew each
            // step and any speed set by a script overridden.
            const float b = a.speed * a.speed / (2.0f * remaining);
            if (b >= kRailObjectBrakeLimit || a.braking) {
                a.braking = 1;
                a.acceleration = b;
                a.targetSpeed = 0.0f;
            }
        }
        const float oldSpeed = a.speed;
        a.speed = Approach(a.speed, a.targetSpeed, a.acceleration * dt);
        if (dt > 0.0f) {
            float acc = (a.speed - oldSpeed) / dt;
            if (a.braking) acc *= 0.5f;
            a.smoothedAcceleration += (acc - a.smoothedAcceleration) * (1.0f - std::exp(-kSmoothingRate * dt));
        }
        // Speed is in engine units; the factor 10 converts the distance to rail units.
        a.railPosition = AdvanceAlongRail(a.rail, a.railPosition, a.speed * dt * 10.0f);
        // The old pose must be taken before UpdateAniXOrientation overwrites it, as the velocity
        // and the trigger path both start from it.
        const Vec3 oldPosition = a.position;
        const Vec3 oldRotation = RotationVectorOf(a.orientation);
        const int32_t seg = std::clamp(static_cast<int32_t>(FloorF(a.railPosition)), 0, static_cast<int32_t>(a.rail->linkCount));
        // The whole part of the position picks the segment and the rest is the place on it: 3.25
        // is segment 3 at 0.25.
        const float bank = 10.0f * RailCurvature(a.rail->segments[seg].curve, a.railPosition - static_cast<float>(seg));
        a.smoothedBank += (bank - a.smoothedBank) * (1.0f - std::exp(-kSmoothingRate * dt));
        UpdateAniXOrientation(a);
        SetRailBodyVelocity(a, oldPosition, oldRotation, dt);
        if (a.enabled && dt > 0.0f && gRailTriggerHook) {
            Vec3 dir = a.position - oldPosition;
            const float len = Length(dir);
            if (len > 1e-6f) dir = dir * (1.0f / len);
            gRailTriggerHook(oldPosition * 10.0f, a.position * 10.0f, kTriggerMaskRailObject, a.triggers,
                             a.triggerCount, "Helis", i, dir);
        }
    }
}

void UpdateAniXShadows() {
    for (int32_t i = 0; i < gNumAniXBodies; ++i) {
        AniXBody& a = gAniXBodies[i];
        if (!a.active) continue;
        // Fades by frame time rather than the simulation step, so this pass belongs once in each
        // frame.
        FadeRailShadow(a.shadowTarget, a.shadowValue, RailShadowCentre(a, a.boxMin.y, a.boxMax.y), Length(a.linearVelocity),
                       gFrameTime);
    }
}

void QueueAniXModels() {
    for (int32_t i = 0; i < gNumAniXBodies; ++i) {
        const AniXBody& a = gAniXBodies[i];
        if (a.active && a.enabled) QueueRailModel(a, a.model, a.viewDistance, a.shadowValue);
    }
}

void UpdateAniXSounds() {
    int32_t freeVoices = 0;
    for (const SoundVoice& v : gSoundVoices) freeVoices += v.active ? 0 : 1;
    for (int32_t i = 0; i < gNumAniXBodies; ++i) {
        AniXBody& a = gAniXBodies[i];
        if (!a.active || a.sample < 0) continue;
        if (!a.enabled) {
            ReleaseRailVoice(a.voice);
            continue;
        }
        if (a.voice < 0) {
            // Leaves at least one voice free for other sounds: with 3 free, two objects may start
            // and the third waits for a later call.
            if (freeVoices >= 2) {
                a.voice = SoundSys::PlaySampleWithVolume(a.sample, 3, 2, gSoundVolumes[kVolumeAmbient]);
                if (a.voice >= 0) --freeVoices;
            }
        } else if (gSoundEnabled) {
            SoundSys::SetVoiceRange(a.voice, kRailObjectSoundRange);
            SoundSys::SetVoicePosition(a.voice, a.position.x, a.position.y, a.position.z);
        }
    }
}

void SetAniXSpeed(AniXBody& a, float kmh, float acceleration) {
    if (!std::isfinite(kmh) || !std::isfinite(acceleration)) return;
    a.targetSpeed = kmh * kKmhToEngine;
    // Approach finds the direction itself, so only the size of the acceleration counts.
    a.acceleration = std::fabs(acceleration);
}

void SetAniXVisible(AniXBody& a, bool visible) { a.visibilityRequest = visible ? 1 : -1; }

// Unlike a fresh load, speed restarts at 0 and climbs to the saved target. The closing zero step
// puts even hidden objects back at their start, because the pending request keeps them from being
// skipped.
void ResetAniXObjects() {
    for (int32_t i = 0; i < gNumAniXBodies; ++i) {
        AniXBody& a = gAniXBodies[i];
        a.railPosition = a.initialRailPosition;
        a.targetSpeed = a.initialTargetSpeed;
        a.acceleration = a.initialAcceleration;
        a.speed = 0.0f;
        a.smoothedAcceleration = a.smoothedBank = 0.0f;
        a.enabled = 1;
        a.visibilityRequest = -1;
        a.braking = 0;
        ReleaseRailVoice(a.voice);
    }
    UpdateAniXObjects(0.0f);
}

void FreeAniXObjects() {
    for (int32_t i = 0; i < kMaxAniXBodies; ++i) {
        AniXBody& a = gAniXBodies[i];
        ReleaseRailVoice(a.voice);
        // The body's shapes point at the hull, so it leaves the world before the hull is freed.
        RemoveFromPhysicsWorld(&a);
        FreeRailModel(a.model, a.hull);
        a.shapes = nullptr;
        a.rail = nullptr;
        a.sample = -1;
        a.active = 0;
    }
    gNumAniXBodies = 0;
}
