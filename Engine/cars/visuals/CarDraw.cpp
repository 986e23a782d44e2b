/*
 * Turns a car's physics state into draw-queue entries for the current camera and poses its axle
 * nodes. AnimateAxleParts writes into the car's part poses; QueueCarDraw reads them to place the
 * body and, on cars with axle links, the wheels. QueueCarDraw first rejects the car by shadow
 * setting, distance, blink and view planes, then queues its models and rewrites their sort
 * distances so that wheels, body, driver and head keep a fixed order. Wheel mounts and wheel
 * positions are scaled by 10 to match the car's world position, and matrices go to the queue in
 * row form.
 */
#include "cars/visuals/CarDraw.h"

#include <algorithm>
#include <cmath>

#include "cars/AutoStruct.h"
#include "cars/visuals/CarShadows.h"
#include "physics/RigidBody.h"
#include "core/GameLoop.h"
#include "core/ReplayState.h"
#include "render/Camera.h"
#include "world/DrawQueue.h"
#include "world/ModelDraw.h"
#include "world/ModelStore.h"
#include "world/WorldSettings.h"
#include "world/scenario/LightParams.h"

int32_t gSuspensionOverride = 0;

namespace {

constexpr float kBlinkPeriod = 0.5f;
constexpr float kBlinkHidden = 0.2f;
// The morph reaches its limit of 1.5 at a steering angle of 0.45 (0.45 x 3.3333); more steering
// changes nothing.
constexpr float kDriverMorphPerSteer = 3.3333333f;
constexpr float kDriverMorphLimit = 1.5f;
// Wheels 4 and 5 share the models of wheels 2 and 3. Slots count from 1, so WheelModel subtracts
// one.
constexpr int32_t kWheelSlots[kCarWheels] = {1, 2, 3, 4, 3, 4};  // model slot per wheel (1..4 = wheel models)

float OverrideCompression(float real, const CarPhysic& p) {
    switch (gSuspensionOverride) {
    case 1: return 0.0f;
    case 2: return p.federMax;
    case 3: return p.federMin;
    default: return real;
    }
}

Mat3 RowsOf(const Mat4& m) {
    return Mat3{{m(0, 0), m(0, 1), m(0, 2), m(1, 0), m(1, 1), m(1, 2), m(2, 0), m(2, 1), m(2, 2)}};
}

// Row form product: p * a * b applies a first.
Mat3 Then(const Mat3& a, const Mat3& b) {
    Mat3 r;
    // The factor that applies first is the second argument. Swapped, a wheel would spin about a
    // world axis instead of its own axle.
    Mat3Multiply(b, a, r);
    return r;
}

// Rotation about the wheel's axle (local x) by the spin angle, row form.
Mat3 SpinRows(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return Mat3{{1, 0, 0, 0, c, s, 0, -s, c}};
}

Mat3 QuatRows(const Quat& q) {
    Mat3 rows, inverse;
    BodyMatrixFromQuat(q, rows, inverse);
    return rows;
}

int32_t WheelModel(const AutoStruct& car, int32_t wheel) {
    const int32_t slot = kWheelSlots[wheel];
    return car.wheelModels[slot - 1];
}

bool Culled(const AutoStruct& car, const CameraRecord& cam, float radius) {
    // A shadow cascade's window lies around its own light eye, not around the view's eye.
    if (cam.shadowPass) return !CascadeSphereVisible(cam, car.body.worldPosition, radius);
    // The bounding sphere is out once its centre lies more than a radius behind one plane: with
    // radius 30, a plane distance of -31 culls and -29 does not.
    const Vec3 d = car.body.worldPosition - cam.eye;
    const Vec3 planes[5] = {cam.forward, cam.leftPlane, cam.rightPlane, cam.topPlane, cam.bottomPlane};
    for (const Vec3& n : planes)
        if (Dot(n, d) < -radius) return true;
    return false;
}

// The wheel pose of a replay, rebuilt from the car pose: mount plus compression, steering and spin.
void ReplayWheelPose(const AutoStruct& car, int32_t i, Vec3& position, Mat3& rows) {
    const CarPhysic& p = car.body;
    const BodyWheel& w = p.wheels[i];
    // Only the mount is scaled by 10; the compression is added as it stands, along the suspension
    // direction.
    const Vec3 local = w.mount * 10.0f + w.suspensionDirection * p.suspensionCompression[i];
    position = p.worldPosition + Mat3MulVec(p.orientation, local);
    // Wheels 2 and 3 do not steer. Wheels 4 and 5 take the third and fourth steering angles, so
    // the wheel index must not be used on wheelAngles directly.
    const float steer[kCarWheels] = {p.wheelAngles[0], p.wheelAngles[1], 0.0f, 0.0f, p.wheelAngles[2], p.wheelAngles[3]};
    Quat s{0, 0, 0, 1}, spin{0, 0, 0, 1};
    const Vec3 steerVector{0.0f, -std::sin(steer[i]), 0.0f};
    // A rotation vector of almost no length has no usable direction, so the quaternion stays the
    // identity. The spin below follows the same rule.
    if (LengthSq(steerVector) >= 1e-16f) QuatFromRotationVector(steerVector, s);
    const Vec3 spinVector = w.axle * -p.wheelSpinAngle[i];
    if (LengthSq(spinVector) >= 1e-16f) QuatFromRotationVector(spinVector, spin);
    QuatMultiplyNormalized(spin, s);
    rows = Then(QuatRows(s), p.rotation);
}

}  // namespace

void CarDrawLimits(int32_t viewDistance, float& drawLimit, float& lowDetailRatio) {
    switch (viewDistance) {
    case 0: drawLimit = 4000.0f, lowDetailRatio = 600.0f; break;
    case 1: drawLimit = 4000.0f, lowDetailRatio = 400.0f; break;
    default: drawLimit = 2500.0f, lowDetailRatio = 300.0f; break;
    }
}

void AnimateAxleParts(AutoStruct* car) {
    if (!car) return;
    PartStateList& list = car->partStates;
    // A negative nodeA in the first link marks a car without axle links; its wheels are then
    // placed from the physics wheels in QueueCarDraw.
    if (list.nodeCount < 2 || car->axleLinks[0].nodeA < 0) return;
    CarPhysic& p = car->body;
    for (int32_t i = 0; i < kCarAxleLinks; ++i) {
        const AxlePartLink& l = car->axleLinks[i];
        if (l.nodeA < 0 || l.nodeA >= list.nodeCount || l.nodeB >= list.nodeCount || l.nodeC >= list.nodeCount ||
            l.nodeD >= list.nodeCount || l.nodeL >= list.nodeCount)
            continue;
        const float c = OverrideCompression(p.suspensionCompression[i], p);
        const float anchorY = i < 2 ? p.frontAnchor.y : p.rearAnchor.y;
        const float t = c + anchorY + std::fabs(l.lY) - l.pivotA.y;
        // The clamp keeps asin defined when the travel exceeds the arm. With an arm length of 4
        // and t = 2, g is 0.5 and a is -0.524 (30 degrees); an arm length of 0 gives angle 0.
        const float g = l.armLength != 0.0f ? std::clamp(t / l.armLength, -1.0f, 1.0f) : 0.0f;
        const float a = -std::asin(g);
        list.poses[l.nodeA].c = a;
        // The opposite angle cancels the rotation given to nodeA.
        list.poses[l.nodeB].c = -a;
        list.poses[l.nodeC].c = a;
        const float m = l.dX + l.armLength;
        const float h = m * std::cos(a);
        const float v = l.cY - m * std::sin(a);
        list.poses[l.nodeD].c = (v != 0.0f ? std::atan(h / v) : 0.0f) - a;
        // h and v are the two legs of a right triangle. Its hypotenuse over the rest length is the
        // stored ratio, 1 when the length equals the rest length or no rest length is set.
        list.poses[l.nodeD].b = l.dRestLength != 0.0f ? std::sqrt(h * h + v * v) / l.dRestLength : 1.0f;
        // Only the front pair takes a steering angle here.
        if (i < 2) list.poses[l.nodeL].b = p.wheelAngles[i];
    }
}

void QueueCarDraw(AutoStruct* car) {
    if (!car) return;
    // A state of 0 stays when the car is queued or merely hidden by its blink; -1 means that the
    // shadow setting, distance or culling rejected it. bodyQueued is cleared on each call, so it
    // describes the latest camera pass only.
    car->drawState = 0;
    car->bodyQueued = 0;
    const CameraRecord* cam = gCurrentCamera;
    if (!cam) return;
    // The shadow maps take only the cars the car-shadow setting lets cast.
    if (cam->shadowPass && !CarCastsDynamicShadow(*car)) {
        car->drawState = -1;
        return;
    }
    CarPhysic& p = car->body;
    const Vec3 pos = p.worldPosition;
    const float distance = Length(pos - cam->eye);
    float limit, lowRatio;
    CarDrawLimits(gViewDistance, limit, lowRatio);
    const int32_t trailer = car->trailerIndex;
    Haenger* towed = (trailer >= 0 && trailer < kMaxTrailers && gTrailers[trailer].inUse) ? &gTrailers[trailer] : nullptr;
    if (towed) towed->drawDistance = limit;
    if (distance > limit) {
        car->drawState = -1;
        return;
    }
    const float zoom = cam->zoom > 0.0f ? cam->zoom : 1.0f;
    // Zoom shortens the distance for this choice: at 900 units and zoom 2 the value is 450, which
    // is low detail at ratio 400 but full detail at 600. The draw limit above uses the unzoomed
    // distance.
    const bool low = distance / zoom > lowRatio && car->lowDetailModel >= 0;
    // A car put back blinks: hidden 0.2 s in every 0.5 s of its blink time, which runs with the race;
    // held by a dialog or played back, it is shown.
    if (car->respawnBlink > 0.0f && gRaceMode == 0 && !RaceFrozenByDialog() &&
        std::fmod(car->respawnBlink, kBlinkPeriod) < kBlinkHidden)
        return;
    // Set before the culling test, so a trailer still in view is marked although its car is
    // outside. The blink above returns earlier and leaves the mark unset.
    if (towed) towed->drawnThisFrame = 1;
    if (Culled(*car, *cam, p.modelRadius)) {
        car->drawState = -1;
        return;
    }

    const Mat3 rows = Mat3Transposed(p.orientation);
    int32_t bodyEntry = -1;
    ModelRecord* body = GetModel(car->bodyModel);
    if (body && !low) {
        // The fade becomes bits 16 to 23 of the ambient colour: 0.5 gives 127, or 0x7F0000.
        // Material numbers count from 1, and those outside the model's range are skipped.
        const int32_t level = static_cast<int32_t>(std::clamp(car->brakeLight, 0.0f, 1.0f) * 255.0f);
        for (int16_t material : car->carData.brakeLightMaterials)
            if (material >= 1 && material <= body->materialCount && body->materials)
                body->materials[material - 1].ambient = level << 16;
    }
    const int32_t shownBody = low ? car->lowDetailModel : car->bodyModel;
    // The nearest street lamp lights the body.
    const ModelTint lamp = NearestLampTint(pos);
    if (GetModel(shownBody)) {
        // The part poses are indexed by the nodes of the full body, so the low-detail model is
        // queued without them.
        bodyEntry = QueueModelDraw(rows, shownBody, &lamp, pos.x, pos.y, pos.z, 1.0f, 0.0f, low ? nullptr : car->partStates.poses,
                                   -1, -1, 0);
        car->bodyQueued = bodyEntry >= 0;
    }

    float saved[4];
    // The override is written into the physics state just for the wheel placement below and must
    // be undone before leaving, or the simulation would run on the forced values.
    std::copy(p.suspensionCompression, p.suspensionCompression + 4, saved);
    if (gSuspensionOverride)
        for (int32_t i = 0; i < 4; ++i) p.suspensionCompression[i] = OverrideCompression(saved[i], p);
    for (int32_t i = 0; i < 4; ++i) {
        const float track = (i < 2 ? p.frontAnchor.x : p.rearAnchor.x) * 2.0f;
        // The tilt is the angle whose tangent is the compression plus a tenth of the spring range,
        // over the track (twice the anchor's x). A track of 0 gives no tilt.
        p.wheelTilt[i] = track != 0.0f ? std::atan((p.suspensionCompression[i] + 0.1f * (p.federMax - p.federMin)) / track) : 0.0f;
    }

    const int32_t queuedBefore = gDrawQueueCount;
    const bool linked = car->axleLinks[0].nodeA >= 0 && body && car->partStates.nodeCount >= 2;
    if (!linked) {
        const int32_t wheels = std::clamp(p.RigidBody::wheelCount, 0, kCarWheels);
        for (int32_t i = 0; i < wheels; ++i) {
            const BodyWheel& w = p.wheels[i];
            if (w.detached) continue;
            Vec3 wp;
            Mat3 wr;
            if (gRaceMode == 1) {
                ReplayWheelPose(*car, i, wp, wr);
            } else {
                wp = w.worldPosition * 10.0f;
                wr = w.worldMatrix;
            }
            QueueModelDraw(wr, WheelModel(*car, i), &lamp, wp.x, wp.y, wp.z, 1.0f, 0.0f, nullptr, -1, -1, 0);
        }
    } else {
        // The node matrices live in the model record, so they are computed for this car's pose
        // right before the hubs are read from it.
        UpdateNodeMatrices(body, Mat4FromRotation(rows, 1.0f, pos), 0, car->partStates.poses);
        for (int32_t i = 0; i < 4; ++i) {
            const BodyWheel& w = p.wheels[i];
            const AxlePartLink& l = car->axleLinks[i];
            if (w.detached || l.nodeL < 0 || l.nodeL >= body->nodeCount) continue;
            const ModelNode& hub = body->nodes[l.nodeL];
            Mat3 hubRows = RowsOf(hub.worldMatrix);
            const bool rightWheel = (i & 1) != 0;
            // Odd wheels are right wheels. When the link's side disagrees, negating rows 0 and 2
            // turns the hub half a turn about its row 1 axis; two negations keep the handedness,
            // so the wheel is not mirrored.
            if ((l.side > 0.0f) != rightWheel)
                for (int c = 0; c < 3; ++c) {
                    hubRows(0, c) = -hubRows(0, c);
                    hubRows(2, c) = -hubRows(2, c);
                }
            const Mat3 wr = Then(Then(SpinRows(p.wheelSpinAngle[i]), QuatRows(w.baseOrientation)), hubRows);
            QueueModelDraw(wr, WheelModel(*car, i), &lamp, hub.worldPosition.x, hub.worldPosition.y, hub.worldPosition.z, 1.0f,
                           0.0f, nullptr, -1, -1, 0);
        }
    }
    if (gSuspensionOverride) std::copy(saved, saved + 4, p.suspensionCompression);

    // Without a body entry there is no key to order by, and driver and head are left out as well.
    if (bodyEntry < 0) return;
    const int32_t n = gDrawQueueCount - queuedBefore;
    const int32_t bodyKey = gDrawQueue[bodyEntry].sortDistance;
    if (n >= 1 && n <= 4) {
        // The wheels keep their order by distance, just before the body.
        int32_t order[4] = {0, 1, 2, 3};
        std::stable_sort(order, order + n, [&](int32_t a, int32_t b) {
            return gDrawQueue[queuedBefore + a].sortDistance < gDrawQueue[queuedBefore + b].sortDistance;
        });
        // With a body key of 1000 and four wheels, the keys become 996 to 999; driver and head get
        // 1001. Counting the entries really added allows for detached wheels. More than four would
        // not fit in the order array and keep their own distances.
        for (int32_t k = 0; k < n; ++k) gDrawQueue[queuedBefore + order[k]].sortDistance = bodyKey - n + k;
    }
    if (low) return;
    const float morph = std::clamp(p.steeringAngle * kDriverMorphPerSteer, -kDriverMorphLimit, kDriverMorphLimit);
    const int32_t driver = QueueModelDraw(rows, car->driverModel, &lamp, pos.x, pos.y, pos.z, 1.0f, morph, nullptr, -1, -1, 0);
    if (driver >= 0) gDrawQueue[driver].sortDistance = bodyKey + 1;
    if (car->headModel >= 0) {
        const Vec3 hp = pos + Mat3MulVec(p.orientation, car->headOffset);
        Mat3 sway;
        Mat3FromEuler(0.5f * car->headSway[0], 0.6f * car->headSway[1], 0.4f * car->headSway[2], sway);
        Mat3 column;
        // The sway is combined with the car's column-form orientation first, and the result is
        // transposed into the row form the queue takes.
        Mat3Multiply(sway, p.orientation, column);
        const int32_t head = QueueModelDraw(Mat3Transposed(column), car->headModel, &lamp, hp.x, hp.y, hp.z, 1.0f, 0.0f, nullptr, -1, -1, 0);
        if (head >= 0) gDrawQueue[head].sortDistance = bodyKey + 1;
    }
}
