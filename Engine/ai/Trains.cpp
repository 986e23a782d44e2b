/*
 * Moves trains along rails as chains of kinematic bodies, with their triggers, shadows, models and
 * sounds. LoadTrains reads the list already held in gRailBufferB, loads each car type once and
 * links the cars; the first car is the rearmost on the rail and carries the speed for the whole
 * train. UpdateTrains advances that car and sets each follower ahead of the one before it, so cars
 * must stay in chain order in gTrains. Shadows and sounds work from the pose and velocity it
 * leaves. FreeTrains lets go of the cars first and then of the types whose models and hulls they
 * use.
 */
#include "ai/Trains.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "ai/AiStep.h"
#include "ai/RailMovers.h"
#include "ai/TrafficLoading.h"
#include "core/GameLoop.h"
#include "core/GameOptions.h"
#include "core/Log.h"
#include "physics/CollShapes.h"
#include "physics/CollisionModel.h"
#include "physics/PhysicsWorld.h"
#include "render/Camera.h"
#include "sound/SoundSettings.h"
#include "sound/SoundSys.h"
#include "world/ModelStore.h"
#include "world/roads/RoadNet.h"
#include "world/roads/Rails.h"

TrainCarType gTrainTypes[kMaxTrainTypes];
int32_t gNumTrainTypes = 0;
int32_t gNumTrains = 0;

namespace {

constexpr float kTrainFriction = 0.75f;
constexpr int32_t kHeardTrainCars = 8;

// Names match without regard to case. The count goes up after a successful load, so a failed one
// leaves its slot for the next type. The null returned for a failure or a full table is accepted
// by CreateTrainCar, which then makes no car.
TrainCarType* FindOrLoadType(const char* name) {
    for (int32_t i = 0; i < gNumTrainTypes; ++i)
        if (strcasecmp(gTrainTypes[i].name, name) == 0) return &gTrainTypes[i];
    if (gNumTrainTypes >= kMaxTrainTypes) return nullptr;
    TrainCarType& t = gTrainTypes[gNumTrainTypes];
    if (!LoadTrainType(t, name)) return nullptr;
    ++gNumTrainTypes;
    return &t;
}

// The path comes from the car at the end of the train, but the trigger list comes from stateCar,
// which lets the leading and the trailing end keep separate lists. Positions go out ten times
// larger than the physics uses. A move too short to normalise is passed on undivided.
void RunTriggers(TrainBody& end, TrainBody* stateCar, uint32_t mask, int32_t train, const Vec3& oldPos) {
    if (!stateCar || !gRailTriggerHook) return;
    Vec3 dir = end.position - oldPos;
    const float len = Length(dir);
    dir = len > 1e-6f ? dir * (1.0f / len) : dir;
    gRailTriggerHook(oldPos * 10.0f, end.position * 10.0f, mask, stateCar->triggers, stateCar->triggerCount,
                     "Trains", train, dir);
}

}  // namespace

ObstacleBox* TrainBody::GetBounds(ObstacleBox* out) {
    out->a = type ? type->boxMin : Vec3{};
    out->b = type ? type->boxMax : Vec3{};
    return out;
}

bool LoadTrainType(TrainCarType& t, const char* name) {
    t = TrainCarType{};
    // The name is checked before it goes into a path, and t has been reset by then, so a refused
    // name leaves an empty type.
    if (!PlainRailModelName(name)) return false;
    char path[260], textures[260];
    std::snprintf(t.name, sizeof t.name, "%s", name);
    std::snprintf(path, sizeof path, "Trains\\%s\\%s.mox", name, name);
    std::snprintf(textures, sizeof textures, "Trains\\%s\\Textures", name);
    t.model = LoadModel(path, textures);
    ModelRecord* m = GetModel(t.model);
    if (!m) {
        LogError("ai", "%s: train car model missing or bad", path);
        t.model = -1;
        return false;
    }
    bool haveFront = false, haveRear = false, haveFrontAxle = false, haveRearAxle = false;
    for (int32_t i = 0; i < m->pointCount && m->points; ++i) {
        const ModelPoint& p = m->points[i];
        const float z = p.position.z;
        // The sign of z tells front from rear, and a point at exactly 0 counts as rear. When
        // several points fall on the same side, the last one wins.
        if (p.type == kTrainCouplingPoint) {
            (z > 0.0f ? t.frontCoupling : t.rearCoupling) = z;
            (z > 0.0f ? haveFront : haveRear) = true;
        } else if (p.type == kTrainAxlePoint) {
            (z > 0.0f ? t.frontAxle : t.rearAxle) = z;
            (z > 0.0f ? haveFrontAxle : haveRearAxle) = true;
        }
    }
    t.boxMin = m->boundsMin;
    t.boxMax = m->boundsMax;
    // The hull is loaded when all four points exist and the axles lie apart in the right order, so
    // the single test for a hull below covers every one of these failures. UpdateTrainOrientation
    // divides by the axle spacing and relies on it not being zero.
    if (haveFront && haveRear && haveFrontAxle && haveRearAxle && t.frontAxle - t.rearAxle > 0.0f)
        t.hull = LoadRailHull(name, t.model);
    if (!t.hull) {
        LogError("ai", "Trains\\%s: a train car needs two couplings, two axles and a hull", name);
        FreeRailModel(t.model, t.hull);
        t = TrainCarType{};
        return false;
    }
    std::snprintf(path, sizeof path, "Trains\\%s\\%s.wav", name, name);
    // A missing sound does not fail the type; UpdateTrainSounds passes over cars whose sample is
    // negative.
    t.sample = SoundSys::LoadSample(path, 1);
    return true;
}

// Both refusals come before gNumTrains is raised, so a missing type or rail uses up no slot. The
// new car is a train of its own until LoadTrains links it to others.
int32_t CreateTrainCar(TrainCarType* type, const char* railPath) {
    if (!type || gNumTrains >= kMaxTrains) return -1;
    Rail* rail = FindRail(railPath);
    if (!rail) return -1;
    const int32_t index = gNumTrains++;
    TrainBody& c = gTrains[index];
    // The slot may have been used before, so the body leaves the physics world before Reset clears
    // its fields.
    RemoveFromPhysicsWorld(&c);
    RigidBody::Reset(&c);
    c.bodyType = kBodyTrain;
    c.motionType = kMotionKinematic;
    // With zero inverse mass, contacts cannot push the car off its rail; its motion comes from
    // UpdateTrains.
    c.mass = 0.0f;
    c.inverseMass = 0.0f;
    c.group = kGroupTrain;
    c.mask = kMaskAllGroups;
    c.friction = kTrainFriction;
    c.shapes = type->hull;
    c.enabled = 1;
    c.active = 1;
    c.model = type->model;
    c.type = type;
    c.rail = rail;
    c.previous = c.next = nullptr;
    c.firstCar = &c;
    c.speed = c.targetSpeed = 0.0f;
    c.acceleration = kTrainStartAcceleration;
    // Provisional rail parameters. LoadTrains sets the real start on the first car, and its
    // closing UpdateTrains call works out the axles of the others.
    c.frontAxle = c.rearAxle = 0.01f;
    c.viewDistance = kTrainViewDistance;
    c.voice = -1;
    c.triggerCount = 0;
    if (gPhysicsWorld) gPhysicsWorld->AddBody(&c);
    UpdateTrainOrientation(c);
    SeedRailShadow(c.shadowTarget, c.shadowValue, RailShadowCentre(c, type->boxMin.y, type->boxMax.y));
    return index;
}

// Each entry is a track line followed by the train, start and speed lines in that order. A
// malformed entry ends the reading, but the trains built before it are kept and still placed by
// the call at the end.
void LoadTrains(const char* scenarioFolder) {
    TextReader& r = gRailBufferB;
    if (!r.text || !scenarioFolder) return;
    r.lineCursor = r.text;
    // Takes the next line whether or not it matches, so a missing or misplaced keyword cannot be
    // skipped over.
    auto keyword = [&](const char* key) {
        return TextReader::NextLine(&r) && TextReader::NextToken(&r) && strcasecmp(r.token, key) == 0;
    };
    for (;;) {
        // Skip to the next "#Track" line.
        bool found = false;
        while (TextReader::NextLine(&r)) {
            if (TextReader::NextToken(&r) && strcasecmp(r.token, kRailListTrackKey) == 0) {
                found = true;
                break;
            }
        }
        if (!found || !TextReader::NextToken(&r)) break;
        char railPath[kRailPathSize];
        const int n = std::snprintf(railPath, sizeof railPath, "%s\\Tracks\\%s", scenarioFolder, r.token);
        if (n < 0 || n >= static_cast<int>(sizeof railPath)) break;
        if (!keyword("#Train")) break;
        // A train never has more cars than the game has train slots.
        char names[kMaxTrains][64];
        int32_t nameCount = 0;
        while (TextReader::NextToken(&r))
            if (nameCount < kMaxTrains) std::snprintf(names[nameCount++], sizeof names[0], "%s", r.token);
        if (nameCount == 0) break;
        if (!keyword("#Start") || !TextReader::NextToken(&r)) break;
        const float start = TextReader::TokenFloat(&r);
        if (!keyword("#Speed") || !TextReader::NextToken(&r)) break;
        const float kmh = TextReader::TokenFloat(&r);

        TrainBody* first = nullptr;
        TrainBody* last = nullptr;
        for (int32_t k = 0; k < nameCount; ++k) {
            TrainCarType* type = FindOrLoadType(names[k]);
            const int32_t index = CreateTrainCar(type, railPath);
            // A car that could not be made is left out and its neighbours are coupled directly. If
            // no car of the train could be made, reading goes on with the next track.
            if (index < 0) continue;
            TrainBody& car = gTrains[index];
            if (!first) first = &car;
            car.firstCar = first;
            car.previous = last;
            if (last) last->next = &car;
            last = &car;
        }
        if (!first) continue;
        // The start is a rail parameter, not a distance. It is set on the first car alone because
        // the followers are measured from it.
        first->rearAxle = ClampRailParameter(first->rail, std::isfinite(start) ? start : 0.0f);
        first->targetSpeed = std::isfinite(kmh) ? kmh * kKmhToEngine : 0.0f;
        first->speed = 0.0f;
        // ResetTrains goes back to these values, whatever SetTrainSpeed or a turn at the rail's
        // end has changed since.
        first->initialRearAxle = first->rearAxle;
        first->initialTargetSpeed = first->targetSpeed;
        first->initialAcceleration = first->acceleration;
    }
    // A step of zero time places the cars without moving them, giving them a velocity or firing
    // triggers.
    UpdateTrains(0.0f);
}

void UpdateTrainOrientation(TrainBody& car) {
    if (!car.rail || !car.type) return;
    Vec3 f, r;
    RailPointAt(car.rail, car.frontAxle, f);
    RailPointAt(car.rail, car.rearAxle, r);
    f = f * kRailToEngine;
    r = r * kRailToEngine;
    const TrainCarType& t = *car.type;
    // The weight that puts the model's origin at the right place between its axles. With the front
    // axle at 6 and the rear at -4, k is -4 / -10 = 0.4, and 6 * 0.4 - 4 * 0.6 gives 0, the
    // origin.
    const float k = t.rearAxle / (t.rearAxle - t.frontAxle);
    Mat3 rotation;
    Mat3FromDirectionRef(f - r, Vec3{0, 1, 0}, rotation);
    PlaceRailBody(car, f * k + r * (1.0f - k), rotation);
}

void UpdateTrains(float dt) {
    int32_t train = 0;
    for (int32_t i = 0; i < gNumTrains; ++i) {
        TrainBody& c = gTrains[i];
        if (!c.active || !c.rail || !c.type) continue;
        // Followers take their place from the car before them, so the speed that moves the train
        // is the first car's.
        TrainBody& first = c.firstCar ? *c.firstCar : c;
        // 1. speed toward the target
        const float dv = c.acceleration * dt;
        if (c.speed < c.targetSpeed)
            c.speed = std::min(c.speed + dv, c.targetSpeed);
        else if (c.speed > c.targetSpeed)
            c.speed = std::max(c.speed - dv, c.targetSpeed);
        // 2. an open rail turns the train round near its ends
        if (!c.rail->closed) {
            // The last car is the foremost, so its front axle meets the far end of the rail. In a
            // train of several cars the first has already moved by now, and the turn shows from
            // the next update.
            if (!c.next && c.rail->totalLength - RailDistanceAt(c.rail, c.frontAxle) < kTrainReverseMargin) {
                // The sign is forced rather than flipped, so a train still inside the margin at
                // the next update is not turned back again. The speed reverses at once, without
                // braking, and the target follows so that step 1 does not undo the turn.
                first.speed = -std::fabs(first.speed);
                if (first.targetSpeed > 0.0f) first.targetSpeed = -first.targetSpeed;
            }
            if (&first == &c && RailDistanceAt(c.rail, c.rearAxle) < kTrainReverseMargin) {
                c.speed = std::fabs(c.speed);
                if (c.targetSpeed < 0.0f) c.targetSpeed = -c.targetSpeed;
            }
        }
        // 3. placement along the rail
        const TrainCarType& t = *c.type;
        if (!c.previous) {
            // The factor of 10 takes the distance from physics units to rail units.
            c.rearAxle = AdvanceOnRail(c.rail, c.rearAxle, c.speed * dt * 10.0f);
        } else if (c.previous->type) {
            const TrainCarType& p = *c.previous->type;
            // From the previous car's front axle to its coupling, then from this car's rear
            // coupling to its rear axle. With couplings at 50 and -50 and axles at 35 and -35 that
            // is 15 + 15 = 30 along the rail.
            c.rearAxle = AdvanceOnRail(c.rail, c.previous->frontAxle,
                                       (p.frontCoupling - p.frontAxle) + (t.rearAxle - t.rearCoupling));
        }
        c.frontAxle = AdvanceOnRail(c.rail, c.rearAxle, t.frontAxle - t.rearAxle);
        // 4. pose and the velocity of the move
        const Vec3 oldPosition = c.position;
        const Vec3 oldRotation = RotationVectorOf(c.orientation);
        UpdateTrainOrientation(c);
        if (dt > 0.0f) SetRailBodyVelocity(c, oldPosition, oldRotation, dt);
        // 5. the two ends fire the triggers they cross
        if (dt > 0.0f && (!c.previous || !c.next)) {
            // The direction of travel decides which end leads. A single car is both ends at once
            // and so fires as the leading one; the trailing case therefore has at least two cars,
            // and first.next exists.
            const bool leading = first.speed >= 0.0f ? !c.next : !c.previous;
            if (leading)
                RunTriggers(c, &first, kTriggerMaskTrainLead, train, oldPosition);
            else
                RunTriggers(c, first.next, kTriggerMaskTrainTail, train, oldPosition);
        }
        // The number goes up at the last car of each chain, the same way TrainNumberOf and
        // TrainFirstCar count.
        if (!c.next) ++train;
    }
}

int32_t TrainCount() {
    int32_t n = 0;
    for (int32_t i = 0; i < gNumTrains; ++i)
        if (gTrains[i].active && !gTrains[i].next) ++n;
    return n;
}

// Counts the trains that end before this car. With trains of three and two cars in slots 0 to 4,
// the car in slot 3 has one end before it, slot 2, and gets number 1. The car must be an element
// of gTrains for the comparison to mean anything.
int32_t TrainNumberOf(const TrainBody* car) {
    int32_t n = 0;
    for (int32_t i = 0; i < gNumTrains && &gTrains[i] < car; ++i)
        if (gTrains[i].active && !gTrains[i].next) ++n;
    return n;
}

// Finds the train by its last car and goes back through firstCar; a number outside the range gives
// null.
TrainBody* TrainFirstCar(int32_t train) {
    int32_t n = 0;
    for (int32_t i = 0; i < gNumTrains; ++i) {
        TrainBody& c = gTrains[i];
        if (!c.active || c.next) continue;
        if (n++ == train) return c.firstCar ? c.firstCar : &c;
    }
    return nullptr;
}

// Any car of the train will do, as the values go to the first. A negative speed runs the train
// backwards. The acceleration loses its sign because UpdateTrains itself picks whether to add or
// subtract it, and a value that is not finite leaves the old orders standing.
void SetTrainSpeed(TrainBody& car, float kmh, float acceleration) {
    TrainBody& first = car.firstCar ? *car.firstCar : car;
    if (!std::isfinite(kmh) || !std::isfinite(acceleration)) return;
    first.targetSpeed = kmh * kKmhToEngine;
    first.acceleration = std::fabs(acceleration);
}

void UpdateTrainShadows() {
    for (int32_t i = 0; i < gNumTrains; ++i) {
        TrainBody& c = gTrains[i];
        if (!c.active || !c.type) continue;
        FadeRailShadow(c.shadowTarget, c.shadowValue, RailShadowCentre(c, c.type->boxMin.y, c.type->boxMax.y),
                       Length(c.linearVelocity), gFrameTime);
    }
}

void QueueTrainModels() {
    for (int32_t i = 0; i < gNumTrains; ++i)
        if (gTrains[i].active) QueueRailModel(gTrains[i], gTrains[i].model, gTrains[i].viewDistance, gTrains[i].shadowValue);
}

// Off-map road segments carry a negative map mark; a car with both axles on them is not heard.
static bool OnOffMapSegments(const TrainBody& c) {
    const Rail* rail = c.rail;
    auto offMap = [&](float s) {
        // The whole part of a rail parameter is the link index: 3.7 lies on link 3. The clamp puts
        // a parameter at the very end of the rail on the last link.
        const int32_t i = std::clamp(static_cast<int32_t>(FloorF(s)), 0, static_cast<int32_t>(rail->linkCount - 1));
        const int32_t link = rail->links[i];
        if (link < 0 || link >= gRoadNet.linkCount) return false;
        const int32_t seg = gRoadNet.links[link].segment;
        return seg >= 0 && seg < gRoadNet.segmentCount && gRoadNet.segments[seg].segClass < 0;
    };
    return offMap(c.frontAxle) && offMap(c.rearAxle);
}

void UpdateTrainSounds() {
    if (!gCurrentCamera) return;
    // The cars' positions are in physics units, so the camera is brought to the same scale before
    // distances are taken.
    const Vec3 listener = gCurrentCamera->eye * kRailToEngine;
    std::pair<float, int32_t> heard[kMaxTrains];
    int32_t count = 0;
    bool wanted[kMaxTrains] = {};
    for (int32_t i = 0; i < gNumTrains; ++i) {
        TrainBody& c = gTrains[i];
        if (!c.active || !c.type || c.type->sample < 0 || !c.rail || OnOffMapSegments(c)) continue;
        // Loudness grows with speed up to about 3 units per second; at 1.5 it is half, and a
        // standing train drops out as silent.
        const float m = std::min(Length(c.linearVelocity) * 0.3333f, 1.0f);
        const float w = Length(c.position - listener);
        const float q = 75.0f / (w + 75.0f);
        const float level = gSoundVolumes[kVolumeAmbient] * std::min(q * q, 1.0f) * m * 0.7f;
        // A car that sounds already has the lower threshold, which keeps it from switching on and
        // off at the edge. At full speed and an ambient volume of 1, it starts within about 523
        // units and stops beyond about 552.
        if (level > (c.voice < 0 ? 0.011f : 0.01f)) heard[count++] = {w, i};
    }
    std::sort(heard, heard + count);
    for (int32_t k = 0; k < count && k < kHeardTrainCars; ++k) wanted[heard[k].second] = true;
    for (int32_t i = 0; i < gNumTrains; ++i) {
        TrainBody& c = gTrains[i];
        if (!wanted[i]) {
            ReleaseRailVoice(c.voice);
            continue;
        }
        // Counted afresh for each car because a voice started for an earlier one takes from the
        // same pool. One voice is left free after a start.
        int32_t freeVoices = 0;
        for (const SoundVoice& v : gSoundVoices) freeVoices += v.active ? 0 : 1;
        if (c.voice < 0 && freeVoices >= 2) c.voice = SoundSys::PlaySample(c.type->sample, 3, 2);
        if (c.voice >= 0 && gSoundEnabled) {
            const float m = std::min(Length(c.linearVelocity) * 0.3333f, 1.0f);
            SoundSys::SetVoiceRange(c.voice, 30.0f);
            // Distance is left out of this volume; the voice is given its range and position
            // instead.
            SoundSys::SetVoiceVolume(c.voice, gSoundVolumes[kVolumeAmbient] * m * 0.7f);
            SoundSys::SetVoicePosition(c.voice, c.position.x, c.position.y, c.position.z);
        }
    }
}

void ResetTrains() {
    for (int32_t i = 0; i < gNumTrains; ++i) {
        TrainBody& c = gTrains[i];
        // This matters for the first car; the UpdateTrains call below works out the followers from
        // it.
        c.rearAxle = c.initialRearAxle;
        c.targetSpeed = c.initialTargetSpeed;
        c.acceleration = c.initialAcceleration;
        c.speed = 0.0f;
        ReleaseRailVoice(c.voice);
    }
    UpdateTrains(0.0f);
}

void FreeTrains() {
    // Goes through the whole table, not just the slots in use, and clears the links so that no car
    // points into a chain that is gone.
    for (int32_t i = 0; i < kMaxTrains; ++i) {
        TrainBody& c = gTrains[i];
        if (c.previous) c.previous->next = c.next;
        if (c.next) c.next->previous = c.previous;
        ReleaseRailVoice(c.voice);
        RemoveFromPhysicsWorld(&c);
        c.previous = c.next = c.firstCar = nullptr;
        c.rail = nullptr;
        c.type = nullptr;
        c.shapes = nullptr;
        c.active = 0;
        c.model = -1;
    }
    // The types come after the cars, because until then the bodies' shapes still point at the
    // hulls freed here.
    for (int32_t i = 0; i < gNumTrainTypes; ++i) {
        TrainCarType& t = gTrainTypes[i];
        FreeRailModel(t.model, t.hull);
        t = TrainCarType{};
    }
    gNumTrainTypes = 0;
    gNumTrains = 0;
}
