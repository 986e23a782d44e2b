#include "cars/AutoStruct.h"

#include <cstring>

int32_t gNumCars = 0;
int32_t gNumCarsAtStart = 0;
int32_t gPlayerCar = 0;
int32_t gNumPylons = 0;
int32_t gPylonCursor = 0;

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
}

AutoStruct::~AutoStruct() {
    // The keyframes belong to the deformation code; a record that still holds some at exit drops
    // them with the process.
    deformKeyframes = nullptr;
}

int32_t AutoStruct::GetKind() {
    return (body.carFlags & kCarFlagOutOfPlay) ? kObstacleCarIgnored : kObstacleCar;
}

Vec3* AutoStruct::GetPosition(Vec3* out) { return RigidBodyObstacle::PositionOf(body, out); }
Vec3* AutoStruct::GetVelocity(Vec3* out) { return RigidBodyObstacle::VelocityOf(body, out); }
Mat3* AutoStruct::GetRotation() { return &body.rotation; }
float AutoStruct::GetMass() { return body.mass; }

ObstacleBox* AutoStruct::GetBounds(ObstacleBox* out) {
    out->a = body.boundsMin;
    out->b = body.boundsMax;
    return out;
}

Haenger::Haenger() { RigidBody::Reset(&body); }
Haenger::~Haenger() { deformKeyframes = nullptr; }

SinglePylon::SinglePylon() { RigidBody::Reset(this); }

int32_t CarIndexOf(const AutoStruct* car) {
    if (car < &gCars[0] || car >= &gCars[kMaxCars]) return -1;
    return static_cast<int32_t>(car - &gCars[0]);
}
