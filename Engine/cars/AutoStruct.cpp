/*
 * Sets up and tears down the pooled records for cars, trailers and loose bodies, and answers the
 * questions other code asks of them as obstacles. Constructors reset the rigid body first and then
 * fill in what differs from that state; the car and trailer destructors release their deformation
 * keyframes. Position, velocity, rotation and mass come from the body, while each kind finds its
 * bounds its own way. A separate helper keeps a short timed history of positions, stamped with the
 * game clock.
 */
#include "cars/AutoStruct.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cars/damage/DeformKeyframes.h"
#include "cars/trailers/Trailers.h"
#include "physics/PhysicsWorld.h"
#include "world/ModelStore.h"
#include "core/ReplayState.h"

int32_t gNumCars = 0;
int32_t gNumCarsAtStart = 0;
int32_t gPlayerCar = 0;
int32_t gNumPylons = 0;
int32_t gPylonCursor = 0;

namespace {
constexpr float kTrailSampleSpacing = 0.2f;
}

void CarSoundBlock::Clear() {
    engineSample = engineVoice = -1;
    for (int k = 0; k < 3; ++k) {
        engineSamplesA[k] = engineVoicesA[k] = engineSamplesB[k] = engineVoicesB[k] = -1;
        gearSamples[k] = rollingVoices[k] = slideVoices[k] = -1;
        rollingLevels[k] = 0;
    }
    gearSoundsPending = 0;
    gearSoundChoice = -1;
    intakeSample = intakeVoice = loadSample = loadVoice = windVoice = dzbSample = -1;
    wobbleVoice = hornSample = hornVoice = sirenVoice = -1;
    hornTimer = hornPause = 0;
    hornState = 0;
}

AutoStruct::AutoStruct() {
    sound.Clear();
    body.owner = this;
    RigidBody::Reset(&body);
    // The car's own wheels array hides the base member of that name, so the qualified name is
    // needed to point the base at this record's storage.
    body.RigidBody::wheels = body.wheels;
    body.wheelCount = 4;
    carData.trailerIndex = -1;
}

AutoStruct::~AutoStruct() { ClearDeformKeyframes(deform); }

// Every user of the kinds (traffic, the racing line) meets a car of either kind as a car.
int32_t AutoStruct::GetKind() { return (body.carFlags & kCarFlagOutOfPlay) ? kObstacleCarIgnored : kObstacleCar; }

Vec3* AutoStruct::GetPosition(Vec3* out) { return RigidBodyObstacle::PositionOf(body, out); }
Vec3* AutoStruct::GetVelocity(Vec3* out) { return RigidBodyObstacle::VelocityOf(body, out); }
Mat3* AutoStruct::GetRotation() { return &body.rotation; }
float AutoStruct::GetMass() { return body.mass; }

ObstacleBox* AutoStruct::GetBounds(ObstacleBox* out) {
    out->a = {obstacleBounds[0], obstacleBounds[1], obstacleBounds[2]};
    out->b = {obstacleBounds[3], obstacleBounds[4], obstacleBounds[5]};
    return out;
}

Haenger::Haenger() { RigidBody::Reset(&body); }
Haenger::~Haenger() { ClearDeformKeyframes(deform); }

ObstacleBox* Haenger::GetBounds(ObstacleBox* out) {
    GetTrailerBounds(*this, out->a, out->b);
    return out;
}

// A disabled joint counts as unhitched, so the stamp changes when a traffic car's hitch is
// switched off, even if the joint still exists.
int32_t Haenger::GetChangeStamp() {
    const BodyJoint* hitch = hitchJoint;
    return hitch && hitch->enabled && hitch->bodyA && hitch->bodyA->bodyType == kBodyTrafficCar ? 1 : 0;
}

SinglePylon::SinglePylon() { RigidBody::Reset(this); }

ObstacleBox* SinglePylon::GetBounds(ObstacleBox* out) {
    // Callers get a zero-size box at the origin whenever the model or node cannot be resolved.
    out->a = out->b = Vec3{0, 0, 0};
    if (model < 0 || model >= kMaxModels) return out;
    const ModelRecord* m = gModelExtras[model] ? gModelExtras[model] : gModels[model];
    const int32_t n = node < 0 ? 0 : node;
    if (!m || !m->nodes || n >= m->nodeCount) return out;
    out->a = m->nodes[n].boxMin;
    out->b = m->nodes[n].boxMax;
    return out;
}

void PushPositionTrail(PositionTrail& trail, const Vec3& position) {
    int32_t n = trail.count < 0 ? 0 : (trail.count > kTrailSamples ? kTrailSamples : trail.count);
    const TrailSample sample{position.x, position.y, position.z, gGameTime};
    // The gap tested lies between the two newest stored samples, not up to the new one. With
    // samples at 0.0 and 0.1 s, one at 0.25 s replaces the latter; the next is then appended, as
    // the gap is 0.25.
    if (n > 1 && trail.samples[n - 1].time - trail.samples[n - 2].time < kTrailSampleSpacing) {
        trail.samples[n - 1] = sample;
    } else if (n == kTrailSamples) {
        // A full trail drops its oldest sample, and the count stays at kTrailSamples.
        std::memmove(&trail.samples[0], &trail.samples[1], sizeof(TrailSample) * (kTrailSamples - 1));
        trail.samples[kTrailSamples - 1] = sample;
    } else {
        trail.samples[n++] = sample;
    }
    trail.count = n;
}

