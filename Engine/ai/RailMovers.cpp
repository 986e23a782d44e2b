/*
 * Turns a rail position, a segment index plus a fraction, into points, distances and curvature,
 * and holds the body, model and replay steps that trains and rail objects share. Rail geometry is
 * in file units while bodies are in engine units, ten file units to one, so values are scaled
 * where the two meet. A mover has to keep its old position and rotation vector before
 * PlaceRailBody overwrites the pose, because SetRailBodyVelocity works from the difference. The
 * replay part registers itself during static initialization and records rail positions instead of
 * poses, so playback rebuilds each body from its rail.
 */
#include "ai/RailMovers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "physics/CollShapes.h"
#include "physics/CollisionModel.h"
#include "world/ModelCollision.h"
#include "physics/RigidBody.h"
#include "race/replay/Replay.h"
#include "ai/RailObjects.h"
#include "ai/Trains.h"
#include "sound/SoundSettings.h"
#include "sound/SoundSys.h"
#include "world/ModelStore.h"
#include "render/Camera.h"
#include "world/DrawQueue.h"
#include "world/ModelDraw.h"
#include "world/roads/Rails.h"
#include "world/scenario/LightParams.h"
#include "world/scenario/ShadowMap.h"

RailTriggerHook gRailTriggerHook = nullptr;

namespace {

constexpr float kPi = 3.14159265f;
constexpr int kAdvanceRounds = 5;
constexpr float kAdvanceTolerance = 1e-4f;

// The largest position an object may reach on the rail: the last point of its last link.
float LargestPosition(const Rail* rail) {
    // Without a paramRange the limit stays 0.001 short of linkCount, so the floor of the position
    // still names the last link: 12 links give 11.999.
    return rail->paramRange > 0.0f ? rail->paramRange : static_cast<float>(rail->linkCount) - 0.001f;
}

// Corrects by one turn at most, so the result lies within half a turn only for inputs up to 3 pi
// in size. A difference of 6.2 becomes about -0.083.
float WrapAngle(float a) {
    if (a > kPi) a -= 2.0f * kPi;
    if (a < -kPi) a += 2.0f * kPi;
    return a;
}

}  // namespace

float RailDistanceAt(const Rail* rail, float s) {
    if (!rail || !rail->segments || rail->linkCount <= 0) return 0.0f;
    s = ClampRailParameter(rail, s);
    int32_t i = static_cast<int32_t>(FloorF(s));
    // A position equal to linkCount is moved back to the last link with a fraction of 1, which
    // yields totalLength.
    if (i >= rail->linkCount) i = rail->linkCount - 1;
    const float f = s - static_cast<float>(i);
    const float a = rail->segments[i].startDistance;
    const float b = i + 1 < rail->linkCount ? rail->segments[i + 1].startDistance : rail->totalLength;
    // Distance is taken as linear within a link: with starts at 100 and 140, position 3.25 on link
    // 3 gives 0.75 * 100 + 0.25 * 140 = 110.
    return (1.0f - f) * a + f * b;
}

float RailCurvature(const HermiteSegment& seg, float u) {
    Vec3 d1;
    HermiteTangent(seg, u, d1);
    // b and c are the quadratic and cubic coefficients of the Hermite curve written as a
    // polynomial in u, so its second derivative is 2b + 6uc.
    const Vec3 b = 3.0f * (seg.p1 - seg.p0) - 2.0f * seg.t0 - seg.t1;
    const Vec3 c = 2.0f * (seg.p0 - seg.p1) + seg.t0 + seg.t1;
    const Vec3 d2 = 2.0f * b + 6.0f * u * c;
    const float len = Length(d1);
    if (len < 1e-6f) return 0.0f;
    // The cross product with the up axis gives a horizontal sideways vector, so vertical bending
    // adds nothing to the dot product. Dividing by the cubed tangent length removes the effect of
    // how fast u runs along the curve.
    return Dot(Cross(Vec3{0, 1, 0}, d1), d2) / (len * len * len);
}

void RailPointAt(const Rail* rail, float s, Vec3& point, Vec3* tangent) {
    point = Vec3{};
    if (tangent) *tangent = Vec3{0, 0, 1};
    if (!rail || !rail->segments || rail->linkCount <= 0) return;
    s = ClampRailParameter(rail, s);
    int32_t i = static_cast<int32_t>(FloorF(s));
    if (i > rail->linkCount) i = rail->linkCount;  // the segment past the last link exists
    const HermiteSegment& seg = rail->segments[i].curve;
    HermitePosition(seg, s - static_cast<float>(i), point);
    if (tangent) HermiteTangent(seg, s - static_cast<float>(i), *tangent);
}

// Measures the straight line from the start point, not the arc, and corrects the parameter step by
// the remaining error. With d = 10 and a tangent length of 50 the first step is 0.2; if that lands
// 9 units away, the next adds 1/50 = 0.02. An overshoot makes the step negative and moves s back.
float AdvanceAlongRail(const Rail* rail, float s, float d) {
    if (d == 0.0f || !rail || !rail->segments || rail->linkCount <= 0) return s;
    const float top = LargestPosition(rail);
    s = std::clamp(ClampRailParameter(rail, s), 0.0f, top);
    Vec3 start, tangent;
    RailPointAt(rail, s, start, &tangent);
    const float want = std::fabs(d), sign = d < 0.0f ? -1.0f : 1.0f;
    float step = want / std::max(Length(tangent), 1e-6f);
    float lastW = 0.0f;
    for (int round = 0; round < kAdvanceRounds; ++round) {
        s = std::clamp(s + sign * step, 0.0f, top);
        Vec3 p;
        RailPointAt(rail, s, p, &tangent);
        const float w = Length(p - start);
        // The first test also ends the search at either end of the rail, where clamping keeps s in
        // place and the distance stops changing.
        if (std::fabs(w - lastW) < kAdvanceTolerance || std::fabs(want - w) < kAdvanceTolerance) break;
        step = (want - w) / std::max(Length(tangent), 1e-6f);
        lastW = w;
    }
    return s;
}

bool PlainRailModelName(const char* name) {
    // The limit of 63 characters also keeps the path built in LoadRailHull, which holds the name
    // twice, well inside its 260 bytes.
    if (!name || !*name || std::strlen(name) >= 64) return false;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    return std::strpbrk(name, "\\/:") == nullptr;
}

Convex* LoadRailHull(const char* name, int32_t model) {
    ModelRecord* m = GetModel(model);
    if (!m || !PlainRailModelName(name)) return nullptr;
    char path[260];
    std::snprintf(path, sizeof path, "Trains\\%s\\%s_colli.cpo", name, name);
    CollBase* chain = LoadCollisionModel(path);
    if (!chain || chain->type != kShapeConvex) {
        // A loaded shape of another type is deleted here, since the caller gets null and could not
        // free it.
        if (chain) chain->DeleteThis(true);
        return nullptr;
    }
    Convex* hull = static_cast<Convex*>(chain);
    BindCollisionGroupsToNodes(hull, m);
    // The table and the caller now hold the same pointer, so release goes through FreeRailModel,
    // which clears both.
    gModelHulls[model] = hull;
    return hull;
}

void FreeRailModel(int32_t& model, Convex*& hull) {
    if (model >= 0) {
        // The table entry is cleared before the hull is deleted, and only if it still refers to
        // this hull, so another hull registered for the model stays.
        if (gModelHulls[model] == hull) gModelHulls[model] = nullptr;
        FreeModel(model);
    }
    if (hull) hull->DeleteThis(true);
    hull = nullptr;
    model = -1;
}

void ReleaseRailVoice(int32_t& voice) {
    // With sound off the voice slot is left untouched, but the handle is still dropped.
    if (voice >= 0 && voice < kSoundVoiceCount && gSoundEnabled) gSoundVoices[voice].active = 0;
    voice = -1;
}

void PlaceRailBody(RigidBody& body, const Vec3& position, const Mat3& rotation) {
    body.position = position;
    body.rotation = rotation;
    // The quaternion is derived from the matrix so that both describe the same rotation;
    // SetRailBodyVelocity later reads the quaternion.
    QuatFromMat3(rotation, body.orientation);
    RigidBody::UpdateMatrices(&body);
    if (body.shapes) {
        RigidBody::UpdateShapeCache(&body);
        RigidBody::UpdateBounds(&body);
    }
}

// Gives axis times angle in radians. For w = y = 0.7071 the angle is 1.5708 and s is 0.7071, so
// the result is (0, 1.5708, 0).
Vec3 RotationVectorOf(const Quat& q) {
    const float w = std::clamp(q.w, -1.0f, 1.0f);
    const float angle = 2.0f * std::acos(w);
    const float s = std::sqrt(std::max(0.0f, 1.0f - w * w));
    // Near zero rotation the axis is undefined and the division would blow up, so the zero vector
    // stands in.
    if (s < 1e-6f) return Vec3{};
    return Vec3{q.x, q.y, q.z} * (angle / s);
}

void SetRailBodyVelocity(RigidBody& body, const Vec3& oldPosition, const Vec3& oldRotationVector, float dt) {
    // Written as a negated comparison so that a NaN dt is caught too. The linear velocity keeps
    // its previous value in this case.
    if (!(dt > 0.0f)) {
        body.angularVelocity = Vec3{};
        return;
    }
    body.linearVelocity = (body.position - oldPosition) * (1.0f / dt);
    const Vec3 r = RotationVectorOf(body.orientation) - oldRotationVector;
    // Each component is wrapped so that a rotation vector jumping by about a full turn between
    // steps does not appear as a fast spin.
    body.angularVelocity = Vec3{WrapAngle(r.x), WrapAngle(r.y), WrapAngle(r.z)} * (1.0f / dt);
}

void FadeRailShadow(int32_t& target, float& value, const Vec3& centre, float speed, float frameTime) {
    target = IsPointInShadow(centre.x, centre.y, centre.z) ? 1 : 0;
    // A full fade takes 0.6 at rest and shortens to 0.2 from a speed of 4.4 upward. At speed 2.2
    // it takes 0.4, so a frameTime of 0.02 changes the value by 0.05.
    const float rate = frameTime / (0.6f - std::min(std::fabs(speed) / 11.0f, 0.4f));
    value = target ? std::min(1.0f, value + rate) : std::max(0.0f, value - rate);
}

Vec3 RailShadowCentre(const RigidBody& body, float boxMinY, float boxMaxY) {
    // Row 1 of the rotation is the body's own up axis, so the offset tilts with the body. Box
    // heights of 0 and 30 put the point 15 file units along it.
    return body.position * 10.0f + Mat3Row(body.rotation, 1) * ((boxMinY + boxMaxY) * 0.5f);
}

void SeedRailShadow(int32_t& target, float& value, const Vec3& centre) {
    target = IsPointInShadow(centre.x, centre.y, centre.z) ? 1 : 0;
    value = static_cast<float>(target);
}

void QueueRailModel(const RigidBody& body, int32_t model, float viewDistance, float shadow) {
    if (model < 0 || !gCurrentCamera) return;
    const Vec3 at = body.position * 10.0f;
    // Compares squared distances, which avoids a square root for each model.
    if (LengthSq(gCurrentCamera->eye - at) > viewDistance * viewDistance) return;
    LampLight lamp{};
    ModelTint tint{};
    const bool lit = GetNearestLampLight(lamp, at.x, at.y, at.z);
    if (lit) {
        tint.values[0] = lamp.direction.x;
        tint.values[1] = lamp.direction.y;
        tint.values[2] = lamp.direction.z;
        tint.colour = lamp.colour;
    }
    QueueModelDraw(body.rotation, model, lit ? &tint : nullptr, at.x, at.y, at.z, 1.0f, 0.0f, nullptr, -1, 3, 0, shadow);
}

// ---- replay ----
// Trains and rail objects join the recording through one stream: per train car, then per rail object,
// where it stands on its rail and whether it is shown (a train car: its two axle positions; a rail
// object: its rail position, smoothed acceleration, smoothed bank and speed). Playback writes those
// back and places the body from the rail as the live update does; the end of playback puts back the
// live values.
namespace {

// Copied byte for byte into the recording, so changing the fields changes the frame layout.
struct RailRecord {
    float values[4];  // train car: front axle, rear axle; rail object: position, acceleration, bank, speed
    float shown;
};
constexpr int32_t kRailRecordBytes = static_cast<int32_t>(sizeof(RailRecord));

int32_t gRecordedTrains = 0, gRecordedAniX = 0;  // the bodies of this recording
RailRecord gLiveRailRecords[kMaxTrains + kMaxAniXBodies];

// Besides returning the size, this fixes the counts that the other replay functions loop over, so
// it has to run before them. Clamping keeps those loops inside gLiveRailRecords.
int32_t RailFrameBytes() {
    gRecordedTrains = std::clamp(gNumTrains, 0, kMaxTrains);
    gRecordedAniX = std::clamp(gNumAniXBodies, 0, kMaxAniXBodies);
    return (gRecordedTrains + gRecordedAniX) * kRailRecordBytes;
}

// Indices below gRecordedTrains are train cars and the rest are rail objects; PlaceFromRecord must
// split them the same way.
RailRecord RecordOf(int32_t i) {
    if (i < gRecordedTrains) {
        const TrainBody& c = gTrains[i];
        return RailRecord{{c.frontAxle, c.rearAxle, 0.0f, 0.0f}, c.enabled ? 1.0f : 0.0f};
    }
    const AniXBody& a = gAniXBodies[i - gRecordedTrains];
    return RailRecord{{a.railPosition, a.smoothedAcceleration, a.smoothedBank, a.speed}, a.enabled ? 1.0f : 0.0f};
}

void PlaceFromRecord(int32_t i, const RailRecord& r) {
    if (i < gRecordedTrains) {
        TrainBody& c = gTrains[i];
        c.frontAxle = r.values[0];
        c.rearAxle = r.values[1];
        c.enabled = r.shown > 0.5f ? 1 : 0;
        // Runs after the axle positions are written, because the pose is worked out from them.
        UpdateTrainOrientation(c);
        return;
    }
    AniXBody& a = gAniXBodies[i - gRecordedTrains];
    a.railPosition = r.values[0];
    a.smoothedAcceleration = r.values[1];
    a.smoothedBank = r.values[2];
    a.speed = r.values[3];
    a.enabled = r.shown > 0.5f ? 1 : 0;
    UpdateAniXOrientation(a);
}

void RailCapture(uint8_t* out) {
    for (int32_t i = 0; i < gRecordedTrains + gRecordedAniX; ++i) {
        const RailRecord r = RecordOf(i);
        // memcpy is used because the byte buffer need not be aligned for floats.
        std::memcpy(out + static_cast<size_t>(i) * kRailRecordBytes, &r, sizeof r);
    }
}

void RailShow(const uint8_t* a, const uint8_t* b, float t) {
    for (int32_t i = 0; i < gRecordedTrains + gRecordedAniX; ++i) {
        RailRecord ra, rb, r;
        std::memcpy(&ra, a + static_cast<size_t>(i) * kRailRecordBytes, sizeof ra);
        std::memcpy(&rb, b + static_cast<size_t>(i) * kRailRecordBytes, sizeof rb);
        const RailRecord& nearer = t < 0.5f ? ra : rb;
        // The shown flag is never blended, so a body appears or disappears at the midpoint between
        // frames.
        r = nearer;
        // A rail position that went round a closed rail's end between the frames is not blended across
        // the whole rail.
        const bool wrapped = std::fabs(rb.values[0] - ra.values[0]) > 1.0f ||
                             (i < gRecordedTrains && std::fabs(rb.values[1] - ra.values[1]) > 1.0f);
        // Positions 4.2 and 4.6 at t = 0.25 give 4.3. Positions 39.8 and 0.1 count as wrapped, and
        // then all four values come from the nearer frame.
        if (!wrapped)
            for (int32_t k = 0; k < 4; ++k) r.values[k] = ra.values[k] + (rb.values[k] - ra.values[k]) * t;
        PlaceFromRecord(i, r);
    }
}

void RailSaveLive() {
    for (int32_t i = 0; i < gRecordedTrains + gRecordedAniX; ++i) gLiveRailRecords[i] = RecordOf(i);
}

void RailRestoreLive() {
    // Relies on RailSaveLive having run with the same counts, since records are matched to bodies
    // by index alone.
    for (int32_t i = 0; i < gRecordedTrains + gRecordedAniX; ++i) PlaceFromRecord(i, gLiveRailRecords[i]);
}

struct RailStream {
    RailStream() {
        ReplayStream s;
        s.name = "trains and rail objects";
        s.frameBytes = RailFrameBytes;
        s.capture = RailCapture;
        s.show = RailShow;
        s.saveLive = RailSaveLive;
        s.restoreLive = RailRestoreLive;
        RegisterReplayStream(s);
    }
};
// Constructing this object is what registers the stream, so nothing else needs to refer to it.
const RailStream gRailStream;

}  // namespace
