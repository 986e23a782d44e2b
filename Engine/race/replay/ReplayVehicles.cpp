// The road traffic and the trailers in the replay: one record per traffic car and per trailer in every
// frame, interpolated like the cars, posed again during playback (the vehicle pass then draws them as
// it draws the live ones) and given back their live state when the playback ends. The traffic code
// hands its cars over through gReplayTrafficHooks; trailers are reached directly.
#include <algorithm>
#include <cmath>
#include <vector>

#include "cars/AutoStruct.h"
#include "cars/damage/DeformKeyframes.h"
#include "cars/trailers/Trailers.h"
#include "core/RaceState.h"
#include "core/ReplayState.h"
#include "race/replay/ReplayInternal.h"
#include "world/ModelStore.h"

using namespace replaybytes;

// Each hook is tested for null before it is called, so with no traffic code attached the recording
// simply holds no traffic cars.
ReplayTrafficHooks gReplayTrafficHooks;

namespace {

// Part kinds that move or break off: hinges, ball joints and loads.
bool RecordedPartKind(int32_t kind) { return kind == 1 || kind == 3 || kind == 6; }

// The recording's vehicles and their part lists, fixed when the recording starts.
struct PartList {
    // Filled from the front by ChooseParts; entries of nodes from count on may be left over from
    // an earlier recording and must not be read.
    int16_t count = 0;
    uint8_t nodes[kReplayMaxParts] = {};
};
// The recorded bytes carry no part counts or node numbers. Writer and reader both take them from
// these lists, so bytes written under one layout can only be read back while that layout stands.
PartList gCarParts[kReplayMaxCars];
int32_t gTrafficRecorded = 0;
PartList gTrafficParts[kReplayMaxTraffic];
int32_t gTrailersRecorded = 0;
// Maps the dense trailer number used in snapshots to an index in gTrailers, which may have gaps.
int32_t gTrailerSlots[kReplayMaxTrailers] = {};
PartList gTrailerParts[kReplayMaxTrailers];

// Collects the node numbers of the recorded kinds in ascending order. A null list gives an empty
// layout, and parts past kReplayMaxParts are left out, so they are neither recorded nor moved in
// playback.
void ChooseParts(const PartStateList* list, PartList& out) {
    out.count = 0;
    if (!list) return;
    const int32_t n = std::clamp(list->nodeCount, 0, kMaxPartStateNodes);
    for (int32_t i = 0; i < n && out.count < kReplayMaxParts; ++i)
        if (RecordedPartKind(list->states[i].poseSwitch)) out.nodes[out.count++] = static_cast<uint8_t>(i);
}

// Rounds the count up to an even number of 16-bit words, matching the padding in WriteParts: 3
// parts take 4 words, 4 parts take 4, none take 0.
int32_t PartWords(const PartList& parts) { return (parts.count + 1) & ~1; }

// Copies the live poses in the order of the layout, so entry k belongs to node parts.nodes[k].
// With a null list the count is 0, and WriteParts later fills the gap with default parts.
void CaptureParts(const PartStateList* list, const PartList& parts, ReplayPart* out, int16_t& count) {
    count = list ? parts.count : 0;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t node = parts.nodes[k];
        const NodePose& pose = list->poses[node];
        out[k].values[0] = pose.a, out[k].values[1] = pose.b, out[k].values[2] = pose.c;
        // A negative live state marks a part that is off. It is reduced to a sign here because the
        // packed word has just one bit for it.
        out[k].flag = list->states[node].state >= 0 ? 1 : -1;
    }
}

// The reverse of CaptureParts. It writes the pose and its hidden flag but leaves the live state
// value alone, so playback does not change whether the part is really on.
void ShowParts(PartStateList* list, const PartList& parts, const ReplayPart* in, int32_t count) {
    if (!list) return;
    // The snapshot may hold fewer parts than the layout, for example after a capture with a null
    // list; the remaining nodes keep their present pose.
    const int32_t n = std::min<int32_t>(count, parts.count);
    for (int32_t k = 0; k < n; ++k) {
        NodePose& pose = list->poses[parts.nodes[k]];
        pose.a = in[k].values[0], pose.b = in[k].values[1], pose.c = in[k].values[2];
        if (in[k].flag < 0) pose.flags |= kPoseHidden;
        else pose.flags &= ~kPoseHidden;
    }
}

// One part word: three 5-bit fields (value x 15, truncated, held within -16..15) and bit 15 for a
// part still on; an odd count is followed by a zero word.
void WriteParts(Writer& w, const ReplayPart* parts, int32_t count, const PartList& layout) {
    // Runs over the layout's count and not the snapshot's, since the length of a record must not
    // depend on what was captured.
    for (int32_t k = 0; k < layout.count; ++k) {
        uint32_t word = 0;
        const ReplayPart part = k < count ? parts[k] : ReplayPart{};
        for (int f = 0; f < 3; ++f) {
            // The clamp comes before the cast so that the result fits five signed bits. 0.5
            // becomes 7.5, is cut to 7 and reads back as about 0.467; values above 1 are held at
            // 15.
            const float v = std::clamp(part.values[f] * 15.0f, -16.0f, 15.0f);
            // The mask keeps the two's complement form of negative values: -7 is stored as 25. The
            // three fields land at bits 10, 5 and 0, clear of bit 15.
            word |= (static_cast<uint32_t>(static_cast<int32_t>(v)) & 31u) << (10 - 5 * f);
        }
        if (part.flag >= 0) word |= 0x8000u;
        w.u16(word);
    }
    if (layout.count & 1) w.u16(0);
}

// Must consume exactly the words WriteParts produced for the same layout, or the records after it
// are read out of step.
void ReadParts(Reader& r, ReplayPart* parts, int16_t& count, const PartList& layout) {
    count = layout.count;
    for (int32_t k = 0; k < layout.count; ++k) {
        const uint32_t word = r.u16();
        for (int f = 0; f < 3; ++f) {
            int32_t v = static_cast<int32_t>((word >> (10 - 5 * f)) & 31u);
            // Extends the sign of the five-bit field: 25 has bit 4 set and becomes -7, while 7
            // stays 7.
            if (v & 16) v -= 32;
            parts[k].values[f] = static_cast<float>(v) / 15.0f;
        }
        parts[k].flag = (word & 0x8000u) ? 1 : -1;
    }
    // Steps over the zero word that pads an odd count.
    if (layout.count & 1) r.u16();
}

// Brings an angle into the range from 0 to just below a full turn. fmod keeps the sign of its
// argument, so negative results are moved up by one turn.
float WrapAngle(float a) {
    float v = std::fmod(a, kTwoPi);
    if (v < 0.0f) v += kTwoPi;
    // A tiny negative remainder plus a full turn can round to exactly kTwoPi, which would break
    // the upper limit, so that case becomes 0.
    return v < kTwoPi ? v : 0.0f;
}

// Wheel entries of 7 bytes: suspension travel over the wheel's range, spin angle, quaternion, and a byte
// with the contact (bit 0) and, for a wheel that has come off, bit 1 (never set in older replays).
void WriteWheel(Writer& w, const ReplayWheel& wh, const BodyWheel* live) {
    const float lo = live ? live->minTravel : 0.0f, hi = live ? live->maxTravel : 0.0f;
    w.u8(hi > lo ? Byte255((wh.travel - lo) / (hi - lo)) : 0);
    // Half a turn gives 127.5, cut to 127, and reads back slightly short of half. The cap at 254
    // keeps the decoded angle below a full turn, since 255 would decode to exactly one.
    w.u8(std::min(static_cast<uint32_t>(WrapAngle(wh.spinAngle) * 255.0f / kTwoPi), 254u));
    w.u8(QuatByte(wh.quat.x)), w.u8(QuatByte(wh.quat.y)), w.u8(QuatByte(wh.quat.z)), w.u8(QuatByte(wh.quat.w));
    w.u8(static_cast<uint8_t>((wh.contact ? 1 : 0) | (wh.detached ? 2 : 0)));
}

// Takes the seven bytes in the order WriteWheel put them. A null live wheel still consumes them
// and yields a travel of 0.
void ReadWheel(Reader& r, ReplayWheel& wh, const BodyWheel* live) {
    const float lo = live ? live->minTravel : 0.0f, hi = live ? live->maxTravel : 0.0f;
    wh.travel = lo + (hi - lo) * static_cast<float>(r.u8()) / 255.0f;
    wh.spinAngle = static_cast<float>(r.u8()) * kTwoPi / 255.0f;
    // The spin speed is not part of the packed entry, so a wheel read from the recording has none,
    // whatever the capture held.
    wh.spin = 0.0f;
    wh.quat.x = QuatFromByte(r.u8());
    wh.quat.y = QuatFromByte(r.u8());
    wh.quat.z = QuatFromByte(r.u8());
    wh.quat.w = QuatFromByte(r.u8());
    // One byte per component leaves the quaternion slightly off unit length, which the blending
    // and the wheel pose should not inherit.
    NormaliseQuat(wh.quat);
    const uint8_t state = static_cast<uint8_t>(r.u8());
    wh.contact = state & 1;
    wh.detached = (state >> 1) & 1;
}

// Returns null for a missing body, a body without wheels or an index past its wheels, which the
// wheel coders accept. The index must not be negative.
const BodyWheel* LiveWheel(const RigidBody* body, int32_t i) {
    if (!body || !body->wheels || i >= body->wheelCount) return nullptr;
    return &body->wheels[i];
}

// These three wrappers turn a missing hook into null, so callers need one test for both a missing
// hook and a car without the data.
RigidBody* TrafficBody(int32_t i) { return gReplayTrafficHooks.body ? gReplayTrafficHooks.body(i) : nullptr; }
PartStateList* TrafficParts(int32_t i) { return gReplayTrafficHooks.parts ? gReplayTrafficHooks.parts(i) : nullptr; }
DeformState* TrafficDeform(int32_t i) { return gReplayTrafficHooks.deform ? gReplayTrafficHooks.deform(i) : nullptr; }

// Looks up a recorded trailer by its dense number. It gives null once the slot is no longer in
// use, so callers have to test the result each time.
Haenger* RecordedTrailer(int32_t k) {
    if (k < 0 || k >= gTrailersRecorded) return nullptr;
    Haenger& t = gTrailers[gTrailerSlots[k]];
    return t.inUse ? &t : nullptr;
}

// Guards the type index before the table lookup and gives null for an invalid type; callers also
// allow for null from GetModel.
ModelRecord* TrailerModel(const Haenger& t) {
    return t.type >= 0 && t.type < kMaxTrailerTypes ? GetModel(gTrailerTypes[t.type].mainModel) : nullptr;
}

void CaptureTrailer(const Haenger& t, const PartList& parts, ReplayTrailer& r) {
    const RigidBody& b = t.body;
    // Trailer positions are recorded at ten times the body's scale, so 12.5 is held as 125;
    // ShowReplayTrailers multiplies by 0.1 to undo it.
    r.position = b.position * 10.0f;
    // The body's rotation is in row form and the record holds columns, hence the transpose;
    // ShowReplayBody turns it back.
    Mat3Transpose(b.rotation, r.orientation);
    const int32_t wheels = std::clamp(b.wheelCount, 0, kReplayTrailerWheels);
    for (int32_t i = 0; i < kReplayTrailerWheels; ++i) {
        ReplayWheel& w = r.wheels[i];
        // Cleared first so that a reused snapshot keeps no values of an earlier frame in wheels
        // this trailer does not have.
        w = ReplayWheel{};
        if (i >= wheels) continue;
        w.travel = t.wheels[i].travel;
        w.spinAngle = t.wheels[i].spinAngle;
        w.spin = t.wheels[i].spinSpeed;
        w.quat = t.wheels[i].baseOrientation;
        w.contact = t.wheels[i].groundContact ? 1 : 0;
        w.detached = t.wheels[i].detached ? 1 : 0;
    }
    for (int32_t k = 0; k < kReplayTrailerProbes; ++k) {
        const ProbePoint& p = t.probes[k];
        // Zero stands for a probe that hits nothing, which is also the result for a probe without
        // a positive length; this avoids dividing by zero.
        r.probes[k] = 0.0f;
        if (!p.hit || !(p.length > 0.0f)) continue;
        const Vec3 origin = b.position + RowMap(b.rotation, p.origin);
        const Vec3 direction = RowMap(b.rotation, p.direction);
        // Projects the hit onto the probe's world direction and stores it as a fraction of its
        // length: a hit 0.5 along a probe of length 2 gives 0.25. A fraction fits a byte and needs
        // no world coordinates.
        r.probes[k] = std::clamp(Dot(p.hitPoint - origin, direction) / p.length, 0.0f, 1.0f);
    }
    const ModelRecord* m = TrailerModel(t);
    r.model = m ? std::clamp(m->damageAmount, 0.0f, 1.0f) : 0.0f;
    CaptureParts(&t.partStates, parts, r.parts, r.numParts);
}

float Lerp(float x, float y, float t) { return x + (y - x) * t; }
Vec3 LerpVec(const Vec3& x, const Vec3& y, float t) { return Vec3{Lerp(x.x, y.x, t), Lerp(x.y, y.y, t), Lerp(x.z, y.z, t)}; }
// Blending two rotations element by element shortens and skews the axes, so the result is made
// orthonormal again before use.
Mat3 LerpBasis(const Mat3& x, const Mat3& y, float t) {
    Mat3 m;
    for (int i = 0; i < 9; ++i) m.m[i] = Lerp(x.m[i], y.m[i], t);
    OrthonormalizeBasis(m);
    return m;
}

// Traffic cars and trailers blend their wheels' spin angles without unwrapping them.
void BlendWheel(const ReplayWheel& a, const ReplayWheel& b, ReplayWheel& o, float t) {
    o.travel = Lerp(a.travel, b.travel, t);
    o.spinAngle = Lerp(a.spinAngle, b.spinAngle, t);
    o.spin = Lerp(a.spin, b.spin, t);
    SlerpQuaternion(a.quat, b.quat, o.quat, t);
    // Contact and detachment are switches and cannot be blended. They come from the nearer side,
    // with the later side winning at exactly 0.5.
    o.contact = (t < 0.5f ? a : b).contact;
    o.detached = (t < 0.5f ? a : b).detached;
}

// Part values blend; whether a part is on comes from the later side.
void BlendParts(const ReplayPart* a, int32_t na, const ReplayPart* b, int32_t nb, ReplayPart* o, int16_t& n, float t) {
    // Parts are paired by position in the layout, so only those present on both sides are
    // produced.
    n = static_cast<int16_t>(std::min(na, nb));
    for (int32_t k = 0; k < n; ++k) {
        for (int f = 0; f < 3; ++f) o[k].values[f] = Lerp(a[k].values[f], b[k].values[f], t);
        o[k].flag = b[k].flag;
    }
}

void BlendTraffic(const ReplayCar& a, const ReplayCar& b, ReplayCar& o, float t) {
    // Values that make no sense halfway, such as the type and most flag bits, are taken from this
    // side.
    const ReplayCar& nearer = t < 0.5f ? a : b;
    o.type = nearer.type;
    o.throttle = Lerp(a.throttle, b.throttle, t);
    o.brake = Lerp(a.brake, b.brake, t);
    o.steering = Lerp(a.steering, b.steering, t);
    o.gear = Lerp(a.gear, b.gear, t);
    o.position = LerpVec(a.position, b.position, t);
    o.orientation = LerpBasis(a.orientation, b.orientation, t);
    o.model = Lerp(a.model, b.model, t);
    for (int32_t i = 0; i < kReplayWheels; ++i) BlendWheel(a.wheels[i], b.wheels[i], o.wheels[i], t);
    // A car counts as shown only when it is active on both sides and did not jump (a car parked and
    // placed somewhere else between the two).
    const bool shown = (a.flags & kReplayTrafficActive) && (b.flags & kReplayTrafficActive) &&
                       LengthSq(b.position - a.position) < 50.0f * 50.0f;
    // The active bit is replaced by the result above and the other bits pass through, so a car
    // that jumped is hidden for the whole interval and does not slide across the map.
    o.flags = static_cast<uint16_t>((nearer.flags & ~kReplayTrafficActive) | (shown ? kReplayTrafficActive : 0));
    // The light bits from the nearer side, the levels above them blended.
    const float high = Lerp(static_cast<float>(a.lights >> 6), static_cast<float>(b.lights >> 6), t);
    // The low six bits are kept and the level takes the ten bits above, hence the limit of 1023.
    // Levels 10 and 20 at t 0.25 blend to 12.5, which rounds to 13.
    o.lights = static_cast<uint16_t>((nearer.lights & 0x3F) | (std::clamp<int32_t>(static_cast<int32_t>(std::lround(high)), 0, 1023) << 6));
    // The indicator phase runs up and wraps above 1.
    float to = b.indicator;
    // A smaller later phase means a wrap in between. From 0.9 to 0.1 the blend runs to 1.1
    // instead, so at t 0.75 it reaches 1.05 and is brought back to 0.05 rather than running
    // backwards.
    if (to < a.indicator) to += 1.0f;
    float phase = Lerp(a.indicator, to, t);
    if (phase > 1.0f) phase -= 1.0f;
    o.indicator = phase;
    BlendParts(a.parts, a.numParts, b.parts, b.numParts, o.parts, o.numParts, t);
}

// Follows BlendTraffic but has no test for jumps, so a trailer moved far between two snapshots is
// drawn along the line between them.
void BlendTrailer(const ReplayTrailer& a, const ReplayTrailer& b, ReplayTrailer& o, float t) {
    o.position = LerpVec(a.position, b.position, t);
    o.orientation = LerpBasis(a.orientation, b.orientation, t);
    for (int32_t i = 0; i < kReplayTrailerWheels; ++i) BlendWheel(a.wheels[i], b.wheels[i], o.wheels[i], t);
    // Because 0 means no hit, a probe is blended only when both sides hit; otherwise the contact
    // would creep towards the probe's origin.
    for (int32_t k = 0; k < kReplayTrailerProbes; ++k)
        o.probes[k] = (a.probes[k] > 0.0f && b.probes[k] > 0.0f) ? Lerp(a.probes[k], b.probes[k], t) : 0.0f;
    o.model = Lerp(a.model, b.model, t);
    BlendParts(a.parts, a.numParts, b.parts, b.numParts, o.parts, o.numParts, t);
}

// ---- The live state that playback overwrites
struct KeptParts {
    // Entry k belongs to node k of the matching PartList, not to node number k of the model.
    NodePose poses[kReplayMaxParts];
};
// What ShowReplayTrailers changes on a trailer, apart from the deformation, which is found again
// from its keyframes.
struct KeptTrailer {
    ReplayBodyPose body;
    KeptParts parts;
    float model = 0.0f;
};
// Sized by SaveLiveVehicles and indexed by recorded number. RestoreLiveVehicles does not empty
// them, so a second restore would write the same old state again.
std::vector<KeptParts> gKeptTrafficParts;
std::vector<KeptTrailer> gKeptTrailers;

// Copies whole poses, including the hidden flag that ShowParts sets or clears, and covers just the
// nodes in the layout because playback touches no others.
void KeepParts(const PartStateList* list, const PartList& parts, KeptParts& out) {
    if (!list) return;
    for (int32_t k = 0; k < parts.count; ++k) out.poses[k] = list->poses[parts.nodes[k]];
}
void GiveBackParts(PartStateList* list, const PartList& parts, const KeptParts& kept) {
    if (!list) return;
    for (int32_t k = 0; k < parts.count; ++k) list->poses[parts.nodes[k]] = kept.poses[k];
}

// Indexed by car number and always sized for kReplayMaxCars, so cars outside the recording leave
// unused entries.
std::vector<KeptParts> gKeptCarParts;

// A car index of the recording, or -1.
int32_t RecordedCar(int32_t car) {
    // Three limits apply: kReplayMaxCars for the part lists here, kMaxCars for gCars, and gNumCars
    // for the cars in this race.
    return car >= 0 && car < kReplayMaxCars && car < gNumCars && car < kMaxCars ? car : -1;
}

}  // namespace

// Must equal what WriteCarParts emits over the cars. No test against kMaxCars is needed, because
// StartVehicleRecording leaves the lists past it empty.
int32_t ReplayCarPartBytes() {
    int32_t bytes = 0;
    for (int32_t i = 0; i < std::clamp(gNumCars, 0, kReplayMaxCars); ++i) bytes += 2 * PartWords(gCarParts[i]);
    return bytes;
}

void CaptureCarParts(int32_t car, ReplayCar& r) {
    // Set before the test so that a car outside the recording does not keep the part count of an
    // earlier frame.
    r.numParts = 0;
    if (RecordedCar(car) < 0) return;
    CaptureParts(&gCars[car].partStates, gCarParts[car], r.parts, r.numParts);
}

// Writes nothing for a car outside the recording. ReadCarParts makes the same test and reads
// nothing, which keeps the two in step as long as gNumCars does not change.
void WriteCarParts(replaybytes::Writer& w, int32_t car, const ReplayCar& r) {
    if (RecordedCar(car) < 0) return;
    WriteParts(w, r.parts, r.numParts, gCarParts[car]);
}

void ReadCarParts(replaybytes::Reader& r, int32_t car, ReplayCar& out) {
    out.numParts = 0;
    if (RecordedCar(car) < 0) return;
    ReadParts(r, out.parts, out.numParts, gCarParts[car]);
}

// Poses the parts only; the rest of the car's record is not used here.
void ShowCarParts(int32_t car, const ReplayCar& r) {
    if (RecordedCar(car) < 0) return;
    ShowParts(&gCars[car].partStates, gCarParts[car], r.parts, r.numParts);
}

int32_t ReplayRecordedTraffic() { return gTrafficRecorded; }
int32_t ReplayRecordedTrailers() { return gTrailersRecorded; }
// Gives the index in gTrailers, or -1 for a number outside the recording. It does not check that
// the trailer is still in use.
int32_t ReplayTrailerIndex(int32_t recorded) {
    return recorded >= 0 && recorded < gTrailersRecorded ? gTrailerSlots[recorded] : -1;
}

// The size PackVehicles fills for one snapshot. A field added there has to be added to the fixed
// sizes too, and read in UnpackVehicles.
int32_t ReplayVehicleBytes() {
    int32_t bytes = 0;
    for (int32_t i = 0; i < gTrafficRecorded; ++i) bytes += kReplayTrafficBytes + 2 * PartWords(gTrafficParts[i]);
    for (int32_t k = 0; k < gTrailersRecorded; ++k) bytes += kReplayTrailerBytes + 2 * PartWords(gTrailerParts[k]);
    return bytes;
}

// Fixes which vehicles and parts are recorded. It has to run after the race's vehicles are loaded
// and before the sizes are asked for or a frame is captured, since those rely on the layouts
// chosen here.
void StartVehicleRecording() {
    // Each car's swinging and breakable parts, like those of the traffic and the trailers.
    for (int32_t i = 0; i < kReplayMaxCars; ++i) {
        if (i < gNumCars && i < kMaxCars) ChooseParts(&gCars[i].partStates, gCarParts[i]);
        else gCarParts[i] = PartList{};
    }
    // A race with more traffic than the snapshot holds records the first cars.
    gTrafficRecorded = gReplayTrafficHooks.count ? std::clamp(gReplayTrafficHooks.count(), 0, kReplayMaxTraffic) : 0;
    // Lists past gTrafficRecorded keep old contents, which is harmless because the loops over
    // traffic stop at that count.
    for (int32_t i = 0; i < gTrafficRecorded; ++i) ChooseParts(TrafficParts(i), gTrafficParts[i]);
    // The trailers in use now are the race's: the traffic's trucks and the cars tow theirs from the load on.
    gTrailersRecorded = 0;
    for (int32_t i = 0; i < kMaxTrailers && gTrailersRecorded < kReplayMaxTrailers; ++i) {
        if (!gTrailers[i].inUse) continue;
        // Packs the used slots together: with slots 0 and 3 in use, recorded trailer 0 is slot 0
        // and trailer 1 is slot 3.
        gTrailerSlots[gTrailersRecorded] = i;
        ChooseParts(&gTrailers[i].partStates, gTrailerParts[gTrailersRecorded]);
        ++gTrailersRecorded;
    }
}

// Fills the vehicle part of a snapshot from the live state, in the order fixed by
// StartVehicleRecording.
void CaptureVehicles(ReplaySnapshot& s) {
    // Without a capture hook the snapshot holds no traffic, though PackVehicles still writes an
    // empty record for each recorded car.
    s.numTraffic = gReplayTrafficHooks.capture ? gTrafficRecorded : 0;
    for (int32_t i = 0; i < s.numTraffic; ++i) {
        ReplayCar& r = s.traffic[i];
        gReplayTrafficHooks.capture(i, r);
        // Runs after the hook and sets the part count itself, so the hook need not deal with
        // parts.
        CaptureParts(TrafficParts(i), gTrafficParts[i], r.parts, r.numParts);
    }
    s.numTrailers = gTrailersRecorded;
    for (int32_t k = 0; k < s.numTrailers; ++k) {
        ReplayTrailer& r = s.trailers[k];
        // A trailer no longer in use gets an empty record instead of being skipped, which keeps
        // the numbers of those behind it unchanged.
        if (const Haenger* t = RecordedTrailer(k)) CaptureTrailer(*t, gTrailerParts[k], r);
        else r = ReplayTrailer{};
    }
}

// Every record of the recording's layout is written (a vehicle the snapshot lacks as an empty one), so
// that a record is always as long as the ring's records expect.
void PackVehicles(const ReplaySnapshot& s, Writer& w) {
    static const ReplayCar kNoCar{};
    static const ReplayTrailer kNoTrailer{};
    for (int32_t i = 0; i < gTrafficRecorded; ++i) {
        const ReplayCar& r = i < s.numTraffic ? s.traffic[i] : kNoCar;
        const RigidBody* body = TrafficBody(i);
        // The type is followed by three filler bytes, which the reader has to skip.
        w.u8(r.type), w.u8(0), w.u8(0), w.u8(0);
        w.vec(r.position);
        WriteRotation(w, r.orientation);
        // Only the low six bits and the wrecked and active flags survive packing; other bits set
        // by the capture hook are lost.
        w.u16(r.flags & (0x3F | kReplayTrafficWrecked | kReplayTrafficActive));
        w.i16(Trunc16(r.steering));
        // The gear is held as a float for blending but stored whole, with any fraction cut off.
        w.i16(static_cast<int32_t>(r.gear));
        w.u16(r.lights);
        for (int32_t i2 = 0; i2 < kReplayWheels; ++i2) WriteWheel(w, r.wheels[i2], LiveWheel(body, i2));
        w.u8(Byte255(r.throttle)), w.u8(Byte255(r.brake)), w.u8(Byte255(r.model)), w.u8(Byte255(r.indicator));
        w.u8(0), w.u8(0);
        WriteParts(w, r.parts, r.numParts, gTrafficParts[i]);
    }
    for (int32_t k = 0; k < gTrailersRecorded; ++k) {
        const ReplayTrailer& r = k < s.numTrailers ? s.trailers[k] : kNoTrailer;
        const Haenger* t = RecordedTrailer(k);
        w.vec(r.position);
        WriteRotation(w, r.orientation);
        const int32_t wheels = t ? std::clamp(t->body.wheelCount, 0, kReplayTrailerWheels) : 0;
        for (int32_t i = 0; i < kReplayTrailerWheels; ++i) {
            if (i < wheels) {
                WriteWheel(w, r.wheels[i], &t->wheels[i]);
            } else {
                // Seven zero bytes, the length of one WriteWheel entry, hold the place of a wheel
                // the trailer does not have.
                for (int b = 0; b < 7; ++b) w.u8(0);
            }
        }
        for (float p : r.probes) w.u8(Byte255(p));
        w.u8(Byte255(r.model)), w.u8(0), w.u8(0), w.u8(0);
        WriteParts(w, r.parts, r.numParts, gTrailerParts[k]);
    }
}

// Reads the fields in exactly the order of PackVehicles. The vehicle counts come from the
// recording's layout, not from the bytes, so the layout must be the one used when packing.
void UnpackVehicles(Reader& r, ReplaySnapshot& s) {
    s.numTraffic = gTrafficRecorded;
    for (int32_t i = 0; i < s.numTraffic; ++i) {
        ReplayCar& c = s.traffic[i];
        const RigidBody* body = TrafficBody(i);
        c.type = static_cast<uint8_t>(r.u8());
        r.u8(), r.u8(), r.u8();
        c.position = r.vec();
        ReadRotation(r, c.orientation);
        c.flags = static_cast<uint16_t>(r.u16());
        // A signed 16-bit value over 16384 covers -2 to just under 2, so a full deflection of 1 is
        // stored as 16384.
        c.steering = static_cast<float>(r.i16()) / 16384.0f;
        c.gear = static_cast<float>(r.i16());
        c.lights = static_cast<uint16_t>(r.u16());
        for (int32_t w = 0; w < kReplayWheels; ++w) {
            ReadWheel(r, c.wheels[w], LiveWheel(body, w));
            // For traffic the contact comes from the car's flag bits, one per wheel from bit 0,
            // and replaces the one ReadWheel took from the wheel's own byte.
            c.wheels[w].contact = (c.flags >> w) & 1;
        }
        c.throttle = static_cast<float>(r.u8()) / 255.0f;
        c.brake = static_cast<float>(r.u8()) / 255.0f;
        c.model = static_cast<float>(r.u8()) / 255.0f;
        c.indicator = static_cast<float>(r.u8()) / 255.0f;
        r.u8(), r.u8();
        ReadParts(r, c.parts, c.numParts, gTrafficParts[i]);
    }
    s.numTrailers = gTrailersRecorded;
    for (int32_t k = 0; k < s.numTrailers; ++k) {
        ReplayTrailer& t = s.trailers[k];
        const Haenger* live = RecordedTrailer(k);
        t.position = r.vec();
        ReadRotation(r, t.orientation);
        const int32_t wheels = live ? std::clamp(live->body.wheelCount, 0, kReplayTrailerWheels) : 0;
        for (int32_t i = 0; i < kReplayTrailerWheels; ++i) {
            ReadWheel(r, t.wheels[i], i < wheels ? &live->wheels[i] : nullptr);
            // The entry's bytes had to be consumed, but what they decode to is replaced by a
            // default wheel.
            if (i >= wheels) t.wheels[i] = ReplayWheel{};
        }
        for (float& p : t.probes) p = static_cast<float>(r.u8()) / 255.0f;
        t.model = static_cast<float>(r.u8()) / 255.0f;
        r.u8(), r.u8(), r.u8();
        ReadParts(r, t.parts, t.numParts, gTrailerParts[k]);
    }
}

// Blends the car parts, traffic and trailers of two snapshots, with t from 0 at a to 1 at b. The
// caller must have set out.numCars already, to no more cars than either side holds.
void InterpolateVehicles(const ReplaySnapshot& a, const ReplaySnapshot& b, ReplaySnapshot& out, float t) {
    for (int32_t c = 0; c < out.numCars; ++c)
        BlendParts(a.cars[c].parts, a.cars[c].numParts, b.cars[c].parts, b.cars[c].numParts, out.cars[c].parts,
                   out.cars[c].numParts, t);
    // A vehicle missing from either side has nothing to blend with and is left out of the result.
    out.numTraffic = std::min(a.numTraffic, b.numTraffic);
    for (int32_t i = 0; i < out.numTraffic; ++i) BlendTraffic(a.traffic[i], b.traffic[i], out.traffic[i], t);
    out.numTrailers = std::min(a.numTrailers, b.numTrailers);
    for (int32_t k = 0; k < out.numTrailers; ++k) BlendTrailer(a.trailers[k], b.trailers[k], out.trailers[k], t);
}

void TrimVehicleDeformation(float window) {
    // The present traffic count is asked for again, in case fewer cars exist now than when the
    // recording began.
    const int32_t traffic = gReplayTrafficHooks.count ? std::min(gTrafficRecorded, gReplayTrafficHooks.count()) : 0;
    for (int32_t i = 0; i < traffic; ++i)
        if (DeformState* d = TrafficDeform(i)) DropDeformKeyframesBefore(*d, window);
    for (int32_t k = 0; k < gTrailersRecorded; ++k)
        if (Haenger* t = RecordedTrailer(k)) DropDeformKeyframesBefore(t->deform, window);
}

// ---- Playback

void ShowReplayBody(RigidBody& body, const Vec3& position, const Mat3& orientation, const ReplayWheel* wheels,
                    int32_t recorded) {
    // Position and orientation go in first and UpdateMatrices follows, because the wheel placement
    // below reads body.rotation.
    body.position = position;
    // The body's quaternion reads its row form (the transpose of the recorded columns).
    Mat3 rows;
    Mat3Transpose(orientation, rows);
    QuatFromMat3(rows, body.orientation);
    RigidBody::UpdateMatrices(&body);
    if (!body.wheels) return;
    const int32_t count = std::max(body.wheelCount, 0);
    // The wheels keep the recorded travel: placed here, turned by UpdateWheel as a sleeping body's are.
    const int32_t sleep = body.sleepState;
    body.sleepState = kAsleep;
    for (int32_t i = 0; i < count; ++i) {
        BodyWheel& w = body.wheels[i];
        // Wheels beyond the recorded ones keep their own travel and state but are still placed
        // again, so that they follow the moved body.
        if (wheels && i < recorded) {
            w.travel = wheels[i].travel;
            w.spinAngle = WrapAngle(wheels[i].spinAngle);
            w.baseOrientation = wheels[i].quat;
            w.groundContact = wheels[i].contact;
            w.detached = wheels[i].detached;
        }
        // Mount and suspension travel are in the body's own space; their sum is rotated into the
        // world and added to the position.
        w.worldPosition = body.position + RowMap(body.rotation, w.mount + w.suspensionDirection * w.travel);
        // A wheel on the ground touches it one radius below its centre (the ground shadows read it).
        if (w.groundContact) w.contactPoint = w.worldPosition - RowMap(body.rotation, w.suspensionDirection) * w.radius;
        RigidBody::UpdateWheel(&w, &body, 0.0f);
    }
    // Puts back the sleep state borrowed for the loop above, so the posing itself does not leave
    // the body asleep.
    body.sleepState = sleep;
}

// Keeps the pose, the matrices derived from it and the wheels and probes. If ShowReplayBody starts
// to change another field, that field has to be added here and in GiveBackReplayBody.
void KeepReplayBody(const RigidBody& b, ReplayBodyPose& out) {
    out.enabled = b.enabled;
    out.sleepState = b.sleepState;
    out.position = b.position;
    out.orientation = b.orientation;
    out.rotation = b.rotation;
    out.inverseRotation = b.inverseRotation;
    out.worldInertia = b.worldInertia;
    out.worldInverseInertia = b.worldInverseInertia;
    out.worldCentreOfMassOffset = b.worldCentreOfMassOffset;
    // A body without a wheel array counts as having none, and wheels past the room in the kept
    // pose are not saved.
    out.wheelCount = b.wheels ? std::clamp(b.wheelCount, 0, kReplayTrailerWheels) : 0;
    for (int32_t i = 0; i < out.wheelCount; ++i) out.wheels[i] = b.wheels[i];
    out.probeCount = b.probes ? std::clamp(b.probeCount, 0, kReplayTrailerProbes) : 0;
    for (int32_t i = 0; i < out.probeCount; ++i) out.probes[i] = b.probes[i];
}

// Writes the saved matrices back directly, so they match the saved orientation without being
// computed again.
void GiveBackReplayBody(RigidBody& b, const ReplayBodyPose& p) {
    b.enabled = p.enabled;
    b.sleepState = p.sleepState;
    b.position = p.position;
    b.orientation = p.orientation;
    b.rotation = p.rotation;
    b.inverseRotation = p.inverseRotation;
    b.worldInertia = p.worldInertia;
    b.worldInverseInertia = p.worldInverseInertia;
    b.worldCentreOfMassOffset = p.worldCentreOfMassOffset;
    if (b.wheels)
        for (int32_t i = 0; i < std::min(p.wheelCount, b.wheelCount); ++i) b.wheels[i] = p.wheels[i];
    if (b.probes)
        for (int32_t i = 0; i < std::min(p.probeCount, b.probeCount); ++i) b.probes[i] = p.probes[i];
}

void ShowReplayTraffic(const ReplaySnapshot& s) {
    if (!gReplayTrafficHooks.show || !gReplayTrafficHooks.count) return;
    // The lowest of the three counts keeps the index valid for the snapshot, the part layouts and
    // the live cars alike.
    const int32_t n = std::min({s.numTraffic, gTrafficRecorded, gReplayTrafficHooks.count()});
    for (int32_t i = 0; i < n; ++i) {
        const ReplayCar& r = s.traffic[i];
        const bool shown = (r.flags & kReplayTrafficActive) != 0;
        // A hidden car keeps its last parts and dents, but the hook below is still called so that
        // it can take the car out of view.
        if (shown) {
            ShowParts(TrafficParts(i), gTrafficParts[i], r.parts, r.numParts);
            if (DeformState* d = TrafficDeform(i)) ApplyDeformKeyframeAt(*d, gReplayTime);
        }
        gReplayTrafficHooks.show(i, r, shown);
    }
}

void ShowReplayTrailers(const ReplaySnapshot& s) {
    const int32_t n = std::min(s.numTrailers, gTrailersRecorded);
    for (int32_t k = 0; k < n; ++k) {
        Haenger* t = RecordedTrailer(k);
        // The trailer may have gone out of use since the recording, in which case there is no body
        // to pose.
        if (!t) continue;
        const ReplayTrailer& r = s.trailers[k];
        RigidBody& b = t->body;
        // Comes before the probes, whose hit points are worked out from the new position and
        // rotation.
        ShowReplayBody(b, r.position * 0.1f, r.orientation, r.wheels, kReplayTrailerWheels);
        for (int32_t p = 0; p < kReplayTrailerProbes; ++p) {
            ProbePoint& probe = t->probes[p];
            // Reverses CaptureTrailer: 0 clears the hit, and 0.25 on a probe of length 2 puts the
            // hit point 0.5 along it from its origin. A probe without a hit keeps its old hit
            // point.
            probe.hit = r.probes[p] > 0.0f ? 1 : 0;
            if (probe.hit)
                probe.hitPoint = b.position + RowMap(b.rotation, probe.origin + probe.direction * (r.probes[p] * probe.length));
        }
        if (ModelRecord* m = TrailerModel(*t)) m->damageAmount = r.model;
        ShowParts(&t->partStates, gTrailerParts[k], r.parts, r.numParts);
        ApplyDeformKeyframeAt(t->deform, gReplayTime);
    }
}

// Has to run before the first replayed frame is shown. Called during playback, it would replace
// the kept live state with replayed poses.
void SaveLiveVehicles() {
    gKeptCarParts.assign(static_cast<size_t>(kReplayMaxCars), KeptParts{});
    for (int32_t i = 0; i < kReplayMaxCars; ++i)
        if (RecordedCar(i) >= 0) KeepParts(&gCars[i].partStates, gCarParts[i], gKeptCarParts[static_cast<size_t>(i)]);
    if (gReplayTrafficHooks.saveLive) gReplayTrafficHooks.saveLive();
    // Assigning fresh entries drops what an earlier playback kept and fits the size to the present
    // recording.
    gKeptTrafficParts.assign(static_cast<size_t>(gTrafficRecorded), KeptParts{});
    for (int32_t i = 0; i < gTrafficRecorded; ++i) KeepParts(TrafficParts(i), gTrafficParts[i], gKeptTrafficParts[static_cast<size_t>(i)]);
    gKeptTrailers.assign(static_cast<size_t>(gTrailersRecorded), KeptTrailer{});
    for (int32_t k = 0; k < gTrailersRecorded; ++k) {
        const Haenger* t = RecordedTrailer(k);
        if (!t) continue;
        KeptTrailer& kept = gKeptTrailers[static_cast<size_t>(k)];
        KeepReplayBody(t->body, kept.body);
        KeepParts(&t->partStates, gTrailerParts[k], kept.parts);
        const ModelRecord* m = TrailerModel(*t);
        kept.model = m ? m->damageAmount : 0.0f;
    }
}

// Undoes the Show functions from what SaveLiveVehicles kept, and needs the same part layouts as
// the save: a new recording started in between would put poses on the wrong nodes.
void RestoreLiveVehicles() {
    // The size of the kept list bounds the loop, so with nothing saved no car parts are touched.
    for (int32_t i = 0; i < std::min(kReplayMaxCars, static_cast<int32_t>(gKeptCarParts.size())); ++i)
        if (RecordedCar(i) >= 0)
            GiveBackParts(&gCars[i].partStates, gCarParts[i], gKeptCarParts[static_cast<size_t>(i)]);
    if (gReplayTrafficHooks.restoreLive) gReplayTrafficHooks.restoreLive();
    const int32_t traffic = std::min(gTrafficRecorded, static_cast<int32_t>(gKeptTrafficParts.size()));
    for (int32_t i = 0; i < traffic; ++i) {
        GiveBackParts(TrafficParts(i), gTrafficParts[i], gKeptTrafficParts[static_cast<size_t>(i)]);
        // The body shows its newest dents again.
        if (DeformState* d = TrafficDeform(i)) ApplyDeformKeyframeAt(*d, gGameTime + 1.0f);
    }
    const int32_t trailers = std::min(gTrailersRecorded, static_cast<int32_t>(gKeptTrailers.size()));
    for (int32_t k = 0; k < trailers; ++k) {
        Haenger* t = RecordedTrailer(k);
        if (!t) continue;
        const KeptTrailer& kept = gKeptTrailers[static_cast<size_t>(k)];
        // The body gets its live pose back before its parts, damage and dents, none of which
        // GiveBackReplayBody covers.
        GiveBackReplayBody(t->body, kept.body);
        GiveBackParts(&t->partStates, gTrailerParts[k], kept.parts);
        if (ModelRecord* m = TrailerModel(*t)) m->damageAmount = kept.model;
        // Playback left the dents of the replay time on the trailer; a time one second past the
        // present game time selects the latest ones, as for the traffic above.
        ApplyDeformKeyframeAt(t->deform, gGameTime + 1.0f);
    }
}
