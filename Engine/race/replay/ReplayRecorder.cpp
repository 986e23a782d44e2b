// The replay recorder: every race frame it snapshots the cars, the camera and the joined streams,
// and writes one packed frame record into the ring for every multiple of 0.04 s of game time the
// frame passed, interpolating between the two most recent snapshots.
#include "race/replay/Replay.h"
#include "race/replay/ReplayInternal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "Platform/win/Paths.h"
#include "Platform/win/Profile.h"
#include "cars/AutoStruct.h"
#include "cars/explosions/Explosions.h"
#include "core/GameLoop.h"
#include "core/GameOptions.h"
#include "core/Log.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "core/ReplayState.h"
#include "race/CarRace.h"
#include "race/RaceRules.h"
#include "race/RaceSetup.h"
#include "render/Camera.h"
#include "render/Particles.h"
#include "render/SkidMarks.h"
#include "render/Sparks.h"
#include "sound/SoundSys.h"
#include "world/ModelStore.h"

// Frames recorded since the race started, not frames still held. It keeps growing after the ring
// has wrapped, up to kReplayMaxFrames, and the next frame takes this value as its number.
int32_t gReplayFrameCount = 0;
// The ring's capacity in frames, 25 for each second of gReplayMaxSeconds. StartReplayRecording
// sets it together with gReplayFrameBytes, and the two fix where each record lies for the whole
// race.
int32_t gReplayRingFrames = 0;
int32_t gReplayFrameBytes = 0;
// 1 when the latest RecordReplayFrame call wrote at least one frame. Calls shorter than 0.04 s of
// game time often write none.
uint8_t gFrameRecorded = 0;
int32_t gReplayRewindSeconds = kReplayDefaultRewind;
int32_t gReplayMaxSeconds = kReplayMinWindow;

namespace {


struct StreamSlot {
    ReplayStream stream;
    int32_t bytes = 0;   // this race's frame bytes
    int32_t offset = 0;  // within a frame record
};
StreamSlot gStreams[kReplayMaxStreams];
int32_t gStreamCount = 0;

// The ring slot the next frame goes to. ReplayFrameRecord counts back from it, so it may only move
// together with gReplayFrameCount.
int32_t gWriteSlot = 0;
// Game time of the last frame written, kept as frame number times the frame time and not as the
// clock itself, so the sampling grid does not drift with uneven frame times.
float gLastSampleTime = 0.0f;
float gPreviousTime = 0.0f;
float gCurrentTime = 0.0f;
// Two buffers that swap roles through the pointers below: each race frame overwrites the older one
// and leaves the newer one as the start of the interpolation. The pylons and the stream bytes are
// swapped in step with them.
ReplaySnapshot gSnapshots[2];
ReplaySnapshot* gPrevious = &gSnapshots[0];
ReplaySnapshot* gCurrent = &gSnapshots[1];
ReplaySnapshot gInterpolated;
PylonSnapshot gPylonSnapshots[2];
PylonSnapshot* gPylonPrevious = &gPylonSnapshots[0];
PylonSnapshot* gPylonCurrent = &gPylonSnapshots[1];
PylonSnapshot gPylonInterpolated;
// The streams' bytes of the previous and the current snapshot.
uint8_t* gStreamLive[2] = {nullptr, nullptr};
// Bytes of all joined streams in one frame record, which is also the size of each live buffer.
int32_t gStreamBytesTotal = 0;

using namespace replaybytes;

float SuspensionMin(const AutoStruct& car, int32_t i) { return car.body.wheels[i].minTravel; }
float SuspensionMax(const AutoStruct& car, int32_t i) { return car.body.wheels[i].maxTravel; }

void CaptureCar(const AutoStruct& car, ReplayCar& r) {
    const CarPhysic& p = car.body;
    r.throttle = p.throttle;
    r.brake = p.brake;
    r.steering = p.steeringAngle;
    r.gear = static_cast<float>(p.gear);
    r.position = p.worldPosition;
    r.orientation = p.orientation;
    const int32_t wheels = std::clamp(car.wheelCount, 0, kReplayWheels);
    for (int32_t i = 0; i < kReplayWheels; ++i) {
        ReplayWheel& w = r.wheels[i];
        // The snapshot buffers are reused, so wheels the car does not have are cleared; they would
        // otherwise keep older values and be packed with them.
        if (i >= wheels) {
            w = ReplayWheel{};
            continue;
        }
        w.travel = p.suspensionCompression[i];
        w.spinAngle = p.wheelSpinAngle[i];
        w.spin = p.wheelAngularSpeed[i];
        w.quat = p.wheels[i].baseOrientation;
        w.contact = p.wheels[i].groundContact ? 1 : 0;
    }
    // Six bits in all: four from the car's own flags, then 0x10 and 0x20 for the siren.
    // PackReplayFrame masks with 0x3F, so a further flag needs a wider mask there too.
    r.flags = static_cast<uint16_t>(p.carFlags & 0xF);
    if (car.sirenState == 1) r.flags |= 0x10;
    if (car.sirenOn) r.flags |= 0x20;
    // The record holds the track point in 16 signed bits; -1 passes through unchanged and larger
    // indices stop at 32767.
    r.trackPoint = static_cast<int16_t>(std::clamp(car.trackPosition.pointIndex, -1, 32767));
    const ModelRecord* model = GetModel(car.bodyModel);
    r.model = model ? std::clamp(model->damageAmount, 0.0f, 1.0f) : 0.0f;
    for (int32_t k = 0; k < 3; ++k) r.sway[k] = car.bodySway[k];
    r.lights = static_cast<uint16_t>(car.lightWord);
    // The tyres' rolling noise per ground kind, which the replay plays again.
    for (int32_t k = 0; k < 3; ++k) r.sound[k] = std::clamp(car.sound.rollingLevels[k], 0.0f, 1.0f);
}

// Whether the camera shows its car from within (bumper, cockpit, rear, and the hood looking back): the
// recorded camera then leaves that car out. The kind is the one the car's player chose; a car without
// a player is seen from within unless the free camera looks at it. The race start is not tested: it
// stays set from the first release to the end, and the whole race would then be recorded as seen from
// outside, the car drawn round a camera that sits inside it.
uint8_t CameraInside(const CameraRecord& cam) {
    const int32_t followed = cam.followedCar;
    if (followed < 0 || followed >= gNumCars || followed >= kMaxCars) return 0;
    const AutoStruct& car = gCars[followed];
    const int32_t slot = RaceCarControllerSlot(followed);
    int32_t k = 1;
    // A car without a controller slot has no entry in gPlayerCameraKind, so the free camera alone
    // decides: kind 1 counts as outside, kind 0 as inside.
    if (slot < 0 || slot >= kPlayerCameraKinds) k = gReplayFreeCamera ? 1 : 0;
    else k = gPlayerCameraKind[slot];
    // These overrides depend on their order. A finished car becomes kind 1 whatever was chosen, so
    // the look-back test on the next line can no longer turn it into an inside view.
    if (car.body.carFlags & kCarFlagFinished) k = 1;
    if ((k == 4 && car.lookBack) || k == 5) k = 0;
    const bool flight = gReplayFlightHooks.running && gReplayFlightHooks.running();
    // A wrecked car is shown from outside while its wreck timer runs.
    const CarRaceProgress* race = CarRaceOf(&car);
    const bool wrecked = race && race->WreckTimer > 0.0f;
    return k != 1 && k != 2 && k != 4 && !wrecked && !flight ? 1 : 0;
}

void CaptureSnapshot(ReplaySnapshot& s) {
    s.numCars = std::clamp(gNumCars, 0, kReplayMaxCars);
    for (int32_t i = 0; i < s.numCars; ++i) {
        CaptureCar(gCars[i], s.cars[i]);
        CaptureCarParts(i, s.cars[i]);
    }
    CaptureVehicles(s);
    if (const CameraRecord* cam = gCurrentCamera ? gCurrentCamera : &gCameraRecords[0]) {
        s.camera.eye = cam->eye;
        s.camera.basis = cam->basis;
        s.camera.zoom = cam->projDistance;
        s.camera.inside = CameraInside(*cam);
    }
}

// Reads one number of the [Replay] section from Config.ini in the data folder, or in the current
// folder when no data folder is known. A missing key gives the fallback.
int32_t ReadSetting(const char* key, int32_t fallback) {
    std::string folder = Platform::GetDataFolder();
    if (folder.empty()) folder = Platform::GetCurrentFolder();
    const std::string path = folder + "\\Config.ini";
    return Platform::ProfileGetInt("Replay", key, fallback, path.c_str());
}

// A length in seconds of the rewind: held to minimum .. the recorder's limit, with a log line when the
// file asked for more or less.
int32_t ReadSeconds(const char* key, int32_t fallback, int32_t minimum) {
    // The recorder stops at kReplayMaxFrames, so no setting may ask for more seconds than that
    // many frames fill at 25 a second.
    constexpr int32_t kMaxSeconds = kReplayMaxFrames / 25;
    const int32_t stored = ReadSetting(key, fallback);
    const int32_t seconds = std::clamp(stored, minimum, kMaxSeconds);
    if (seconds != stored)
        LogWarning("replay", "Config.ini: [Replay] %s=%d is outside %d..%d; %d is used", key, stored, minimum,
                   kMaxSeconds, seconds);
    return seconds;
}

// The window's start: nothing older than this can be played back any more.
float WindowStart() { return gGameTime - static_cast<float>(gReplayRingFrames) * kReplayFrameTime; }

// Drops logged events that no frame in the ring can need any more. Sparks and debris are kept for
// 3 s before the window.
void TrimLogs() {
    const float window = WindowStart();
    for (int32_t i = 0; i < gNumCars && i < kMaxCars; ++i) DropDeformKeyframesBefore(gCars[i].deform, window);
    TrimVehicleDeformation(window);
    CollectSparksForReplay(window - 3.0f);
    TrimDebrisHistory(window - 3.0f);
    SoundEventLog& log = gSoundEventLog;
    // The log is circular: dropping its oldest event moves the start on by one, with wrap, and
    // lowers the count. The loop stops at the first event inside the window, which relies on the
    // events lying in time order.
    while (log.count > 0 && log.events[log.start].time < window) {
        log.start = (log.start + 1) % kSoundEventLogSize;
        --log.count;
    }
}

// Writes gInterpolated into the next ring slot, followed by the stream bytes. The packed part must
// be exactly as long as the layout made in StartReplayRecording says, since ReplayStreamBytes
// finds a stream by that layout and not by the packed length. The caller must have checked that
// there is a buffer and that the ring has at least one frame.
void WriteFrame(int32_t frame, float t) {
    uint8_t* slot = gRewindBuffer + static_cast<size_t>(gWriteSlot) * static_cast<size_t>(gReplayFrameBytes);
    const int32_t written = PackReplayFrame(gInterpolated, frame, slot);
    // The streams keep the nearer snapshot's bytes; they blend at playback between frames.
    const uint8_t* streams = gStreamLive[t < 0.5f ? 0 : 1];
    if (gStreamBytesTotal > 0 && streams) std::memcpy(slot + written, streams, static_cast<size_t>(gStreamBytesTotal));
    gWriteSlot = (gWriteSlot + 1) % gReplayRingFrames;
}

}  // namespace

// Adds a stream, or replaces the one of the same name in its place. Both callbacks are required
// because the recorder calls them without a test. Sizes and offsets are laid out only in
// StartReplayRecording. False means an incomplete stream or a full table.
bool RegisterReplayStream(const ReplayStream& stream) {
    if (!stream.name || !stream.frameBytes || !stream.capture) return false;
    for (int32_t i = 0; i < gStreamCount; ++i)
        if (std::strcmp(gStreams[i].stream.name, stream.name) == 0) {
            gStreams[i].stream = stream;
            return true;
        }
    if (gStreamCount >= kReplayMaxStreams) return false;
    gStreams[gStreamCount++].stream = stream;
    return true;
}

void UnregisterReplayStream(const char* name) {
    for (int32_t i = 0; i < gStreamCount; ++i)
        if (name && std::strcmp(gStreams[i].stream.name, name) == 0) {
            // The later streams move down one place, so their indices change but their order does
            // not. An index from before the call may now name another stream.
            for (int32_t j = i + 1; j < gStreamCount; ++j) gStreams[j - 1] = gStreams[j];
            --gStreamCount;
            return;
        }
}

int32_t ReplayStreamCount() { return gStreamCount; }
const ReplayStream& ReplayStreamAt(int32_t i) { return gStreams[i].stream; }

// Gives the place of a stream's bytes within a frame record, or null for a bad index or a stream
// that has no bytes in this race. The record must come from the current recording, as the offsets
// belong to it.
const uint8_t* ReplayStreamBytes(const uint8_t* record, int32_t stream) {
    if (!record || stream < 0 || stream >= gStreamCount || gStreams[stream].bytes <= 0) return nullptr;
    return record + gStreams[stream].offset;
}

// Bytes needed for the whole ring. The product is taken in size_t, since frame bytes times frames
// can pass the range of int32. StartReplayRecording passes the car parts and vehicles along with
// the streams in streamBytes, which makes the frame size here equal gReplayFrameBytes.
size_t ReplayRingBytes(int32_t cars, int32_t streamBytes, int32_t seconds) {
    const size_t frame = static_cast<size_t>(kReplayHeaderBytes + kReplayCarBytes * cars + streamBytes);
    return frame * static_cast<size_t>(seconds) * 25u;
}

// Packs a snapshot field by field, without the streams, and returns the bytes written.
// UnpackReplayFrame reads the same fields in the same order and widths, so a change here needs its
// counterpart there. The car count is not stored, and out must have room for the whole record.
int32_t PackReplayFrame(const ReplaySnapshot& s, int32_t frame, uint8_t* out) {
    Writer w{out};
    w.u16(static_cast<uint32_t>(frame) & 0xFFFF);
    // The zoom takes 14 bits in steps of 1/4096, so 1.5 is stored as 6144 and anything near 4 or
    // above stops at 16383. Bit 14 of the same word is then free for the inside flag.
    const int32_t zoom = std::clamp(static_cast<int32_t>(std::lround(s.camera.zoom * 4096.0f)), 0, 16383);
    w.u16(static_cast<uint32_t>(zoom) | (s.camera.inside ? 0x4000u : 0u));
    w.f32(s.camera.eye.x), w.f32(s.camera.eye.y), w.f32(s.camera.eye.z);
    WriteRotation(w, s.camera.basis);
    for (int32_t c = 0; c < s.numCars; ++c) {
        const ReplayCar& r = s.cars[c];
        const AutoStruct& car = gCars[c];
        w.f32(r.position.x), w.f32(r.position.y), w.f32(r.position.z);
        WriteRotation(w, r.orientation);
        w.u16(r.flags & 0x3F);
        // Three levels of 10 bits each, the first in bits 20-29 and the last in bits 0-9. A level
        // of 0.5 gives 511.5, which rounds to 512 and reads back as about 0.5005.
        uint32_t levels = 0;
        for (int k = 0; k < 3; ++k)
            levels |= static_cast<uint32_t>(std::lround(std::clamp(r.sound[k], 0.0f, 1.0f) * 1023.0f)) << (20 - 10 * k);
        w.u16(levels & 0xFFFF), w.u16(levels >> 16);
        w.i16(r.trackPoint);
        w.i16(Trunc16(r.steering));
        // The interpolated gear can be a fraction and the cast cuts it toward zero: halfway from 2
        // to 3 is stored as 2.
        w.i16(static_cast<int32_t>(r.gear));
        w.u16(r.lights);
        for (int32_t i = 0; i < kReplayWheels; ++i) {
            const ReplayWheel& wh = r.wheels[i];
            // Travel is stored as a fraction of the wheel's own range, taken from the live car.
            // Unpacking uses the limits of gCars again, so the same cars must be loaded at
            // playback. A wheel without a range stores 0, which also avoids dividing by zero.
            const float lo = SuspensionMin(car, i), hi = SuspensionMax(car, i);
            w.u8(hi > lo ? Byte255((wh.travel - lo) / (hi - lo)) : 0);
            // The angle is brought into 0 to 2 pi, as fmod keeps the sign of its input, and stored
            // in 1024 steps: pi becomes 512. The upper bound keeps an angle that rounds up to a
            // full turn from spilling into the turn bits.
            float angle = std::fmod(wh.spinAngle, kTwoPi);
            if (angle < 0.0f) angle += kTwoPi;
            const uint32_t bits = std::min(static_cast<uint32_t>(angle * 1024.0f / kTwoPi), 1023u);
            // Whole turns are stored with 32 added, in 6 bits above the angle: 1 becomes 33 and -1
            // becomes 31. The field holds -32 to 31; other values wrap.
            const uint32_t turns = static_cast<uint32_t>(static_cast<int32_t>(wh.spin) + 32) & 63u;
            w.u16(bits | (turns << 10));
            w.u8(QuatByte(wh.quat.x)), w.u8(QuatByte(wh.quat.y)), w.u8(QuatByte(wh.quat.z)), w.u8(QuatByte(wh.quat.w));
            w.u8(wh.contact ? 1 : 0);
        }
        w.u8(Byte255(r.throttle)), w.u8(Byte255(r.brake));
        // Each sway is a 5-bit two's complement number in steps of 1/15, the first in bits 10-14.
        // For -0.5 the product -7.5 is cut to -7 and stored as 25; unpacking sees bit 4 set,
        // subtracts 32 and gets -7 again, about -0.47.
        uint32_t sway = 0;
        for (int k = 0; k < 3; ++k)
            sway |= (static_cast<uint32_t>(static_cast<int32_t>(r.sway[k] * 15.0f)) & 31u) << (10 - 5 * k);
        w.u16(sway);
        w.u8(Byte255(r.model)), w.u8(0);
        WriteCarParts(w, c, r);
    }
    PackVehicles(s, w);
    return static_cast<int32_t>(w.p - out);
}

// Rebuilds a snapshot from a record. numCars must be the count the record was packed with, since a
// wrong one shifts everything after the cars. s.frame receives only the low 16 bits of the frame
// number. The result is false when the reader reports failure, and s has been overwritten by then.
bool UnpackReplayFrame(const uint8_t* in, int32_t bytes, int32_t numCars, ReplaySnapshot& s) {
    Reader r{in, in + std::max(bytes, 0)};
    s.frame = static_cast<int32_t>(r.u16());
    const uint32_t cam = r.u16();
    s.camera.zoom = static_cast<float>(cam & 0x3FFF) / 4096.0f;
    s.camera.inside = (cam & 0x4000) ? 1 : 0;
    s.camera.eye.x = r.f32(), s.camera.eye.y = r.f32(), s.camera.eye.z = r.f32();
    ReadRotation(r, s.camera.basis);
    s.numCars = std::clamp(numCars, 0, kReplayMaxCars);
    for (int32_t c = 0; c < s.numCars; ++c) {
        ReplayCar& car = s.cars[c];
        car.position.x = r.f32(), car.position.y = r.f32(), car.position.z = r.f32();
        ReadRotation(r, car.orientation);
        car.flags = static_cast<uint16_t>(r.u16());
        const uint32_t levels = r.u16() | (r.u16() << 16);
        for (int k = 0; k < 3; ++k) car.sound[k] = static_cast<float>((levels >> (20 - 10 * k)) & 1023u) / 1023.0f;
        car.trackPoint = static_cast<int16_t>(r.i16());
        car.steering = static_cast<float>(r.i16()) / 16384.0f;
        car.gear = static_cast<float>(r.i16());
        car.lights = static_cast<uint16_t>(r.u16());
        for (int32_t i = 0; i < kReplayWheels; ++i) {
            ReplayWheel& w = car.wheels[i];
            const float lo = c < kMaxCars ? SuspensionMin(gCars[c], i) : 0.0f;
            const float hi = c < kMaxCars ? SuspensionMax(gCars[c], i) : 0.0f;
            w.travel = lo + (hi - lo) * static_cast<float>(r.u8()) / 255.0f;
            const uint32_t spin = r.u16();
            w.spinAngle = static_cast<float>(spin & 1023u) * kTwoPi / 1024.0f;
            w.spin = static_cast<float>(static_cast<int32_t>(spin >> 10) - 32);
            w.quat.x = static_cast<float>(r.u8()) / 127.0f - 1.0f;
            w.quat.y = static_cast<float>(r.u8()) / 127.0f - 1.0f;
            w.quat.z = static_cast<float>(r.u8()) / 127.0f - 1.0f;
            w.quat.w = static_cast<float>(r.u8()) / 127.0f - 1.0f;
            // The four parts were rounded to bytes on their own (127 reads back as 0, 254 as 1),
            // so the quaternion no longer has length one until it is normalised.
            NormaliseQuat(w.quat);
            w.contact = r.u8() ? 1 : 0;
        }
        car.throttle = static_cast<float>(r.u8()) / 255.0f;
        car.brake = static_cast<float>(r.u8()) / 255.0f;
        const uint32_t sway = r.u16();
        for (int k = 0; k < 3; ++k) {
            int32_t v = static_cast<int32_t>((sway >> (10 - 5 * k)) & 31u);
            if (v & 16) v -= 32;
            car.sway[k] = static_cast<float>(v) / 15.0f;
        }
        car.model = static_cast<float>(r.u8()) / 255.0f;
        // Skips the zero byte packed after the model value; without this read the car parts would
        // start one byte early.
        r.u8();
        ReadCarParts(r, c, car);
    }
    UnpackVehicles(r, s);
    return r.ok;
}

// Finds the record of frame n, or null when it was never written or has been overwritten. With a
// ring of 100 frames and 250 recorded, frames 150 to 249 are held and the next slot is 50: frame
// 160 gives 50 - 250 + 160 = -40, which wraps to slot 60.
const uint8_t* ReplayFrameRecord(int32_t n) {
    if (!gRewindBuffer || gReplayRingFrames <= 0 || n < 0 || n >= gReplayFrameCount) return nullptr;
    if (gReplayFrameCount - n > gReplayRingFrames) return nullptr;
    int32_t slot = gWriteSlot - gReplayFrameCount + n;
    while (slot < 0) slot += gReplayRingFrames;
    slot %= gReplayRingFrames;
    const uint8_t* record = gRewindBuffer + static_cast<size_t>(slot) * static_cast<size_t>(gReplayFrameBytes);
    // The record names its frame in its low 16 bits: a stale slot is not the frame asked for.
    const uint32_t stored = record[0] | (record[1] << 8);
    return stored == (static_cast<uint32_t>(n) & 0xFFFF) ? record : nullptr;
}

// Expects unit quaternions, as the angle comes straight from their dot product. The clamp keeps
// rounding from pushing that product past 1, where acos gives NaN.
void SlerpQuaternion(const Quat& a, const Quat& b, Quat& out, float t) {
    const float c = std::clamp(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w, -1.0f, 1.0f);
    const float angle = std::acos(c);
    const float s = std::sqrt(1.0f - c * c);
    if (angle >= 1e-6f && std::fabs(s) > 1e-6f) {
        const float fa = std::sin((1.0f - t) * angle) / s, fb = std::sin(t * angle) / s;
        out = Quat{a.x * fa + b.x * fb, a.y * fa + b.y * fb, a.z * fa + b.z * fb, a.w * fa + b.w * fb};
    } else {
        // With the angle near 0 or pi the sine is too small to divide by, so the second quaternion
        // is taken whole, whatever t is.
        out = b;
    }
}

// Position on a trail at time t. The keys must be sorted by time. Before the first key and after
// the last the end key's place is held, and an empty trail gives the origin.
Vec3 LerpKeyframes(const TrailKey* keys, int32_t count, float t) {
    if (!keys || count <= 0) return Vec3{0, 0, 0};
    if (t <= keys[0].time) return Vec3{keys[0].x, keys[0].y, keys[0].z};
    int32_t lo = 0, hi = count - 1;
    while (lo < hi) {  // the last key whose time is below t
        // The middle is rounded up because lo may be set to mid: with lo 2 and hi 3, rounding down
        // would give 2 again and never end. For key times 0, 1, 2, 3 and t = 2.5, mid is 2 (lo
        // becomes 2), then 3 (hi becomes 2), so keys 2 and 3 are blended.
        const int32_t mid = (lo + hi + 1) / 2;
        if (keys[mid].time < t) lo = mid;
        else hi = mid - 1;
    }
    if (lo + 1 >= count) return Vec3{keys[lo].x, keys[lo].y, keys[lo].z};
    const TrailKey& a = keys[lo];
    const TrailKey& b = keys[lo + 1];
    if (t >= b.time || b.time <= a.time) return Vec3{b.x, b.y, b.z};
    const float u = (t - a.time) / (b.time - a.time);
    return Vec3{a.x + (b.x - a.x) * u, a.y + (b.y - a.y) * u, a.z + (b.z - a.z) * u};
}

// Blends two snapshots. Continuous values are interpolated; flags, lights, track point, contact
// and the inside view come from the nearer side, as a mix of them has no meaning. With playback
// set the inputs are unpacked frames whose spin counts whole turns; otherwise they are live
// snapshots whose spin is a speed, and interval is the time between them. The caller sets
// out.frame.
void InterpolateReplaySnapshots(const ReplaySnapshot& a, const ReplaySnapshot& b, ReplaySnapshot& out, float t,
                                bool playback, float interval) {
    const ReplaySnapshot& nearer = t < 0.5f ? a : b;
    auto lerp = [t](float x, float y) { return x + (y - x) * t; };
    auto lerpVec = [&](const Vec3& x, const Vec3& y) { return Vec3{lerp(x.x, y.x), lerp(x.y, y.y), lerp(x.z, y.z)}; };
    auto lerpMat = [&](const Mat3& x, const Mat3& y) {
        Mat3 m;
        for (int i = 0; i < 9; ++i) m.m[i] = lerp(x.m[i], y.m[i]);
        // A mix of two rotation matrices is in general no rotation, so its axes are made
        // perpendicular and of unit length again.
        OrthonormalizeBasis(m);
        return m;
    };
    out.camera.eye = lerpVec(a.camera.eye, b.camera.eye);
    out.camera.zoom = lerp(a.camera.zoom, b.camera.zoom);
    out.camera.basis = lerpMat(a.camera.basis, b.camera.basis);
    out.camera.inside = nearer.camera.inside;
    out.numCars = std::min(a.numCars, b.numCars);
    for (int32_t c = 0; c < out.numCars; ++c) {
        const ReplayCar& ca = a.cars[c];
        const ReplayCar& cb = b.cars[c];
        const ReplayCar& cn = nearer.cars[c];
        ReplayCar& o = out.cars[c];
        o.throttle = lerp(ca.throttle, cb.throttle);
        o.brake = lerp(ca.brake, cb.brake);
        o.steering = lerp(ca.steering, cb.steering);
        o.gear = lerp(ca.gear, cb.gear);
        o.position = lerpVec(ca.position, cb.position);
        o.orientation = lerpMat(ca.orientation, cb.orientation);
        for (int k = 0; k < 3; ++k) {
            // Rounded to the 1/1023 steps of the packed record, so the blended level has the same
            // precision before and after packing.
            o.sound[k] = std::round(lerp(ca.sound[k], cb.sound[k]) * 1023.0f) / 1023.0f;
            o.sway[k] = lerp(ca.sway[k], cb.sway[k]);
        }
        o.model = lerp(ca.model, cb.model);
        o.flags = cn.flags;
        o.lights = cn.lights;
        o.trackPoint = cn.trackPoint;
        for (int32_t i = 0; i < kReplayWheels; ++i) {
            const ReplayWheel& wa = ca.wheels[i];
            const ReplayWheel& wb = cb.wheels[i];
            ReplayWheel& wo = o.wheels[i];
            wo.travel = lerp(wa.travel, wb.travel);
            SlerpQuaternion(wa.quat, wb.quat, wo.quat, t);
            wo.contact = (t < 0.5f ? wa : wb).contact;
            if (playback) {
                // The recorded turns are added to the end angle, so a fast wheel rolls the full
                // way. From 3.28 to 1.0 with one turn, the wheel goes from 3.28 to 7.28, which is
                // 4 radians forward, and not 2.28 back.
                wo.spinAngle = (wb.spinAngle + kTwoPi * wb.spin) * t + wa.spinAngle * (1.0f - t);
                wo.spin = wb.spin;
            } else {
                // The end angle unwrapped by the mean angular speed, moved to the value nearest it
                // that equals the second angle modulo 2 pi.
                const float e0 = wa.spinAngle + (wa.spin + wb.spin) * 0.5f * interval;
                // Example: from angle 6.0 at speed 50 over 0.02 s the estimate is 7.0. If the
                // second angle reads 0.72, one turn is added to give about 7.00; at t = 0.5 the
                // wheel stands at 6.50, which wraps to 0.22.
                const float e = wb.spinAngle + kTwoPi * std::round((e0 - wb.spinAngle) / kTwoPi);
                float angle = std::fmod(wa.spinAngle * (1.0f - t) + e * t, kTwoPi);
                if (angle < 0.0f) angle += kTwoPi;
                wo.spinAngle = angle;
                // Finds the whole turns playback must add to reach this angle from the frame
                // before. At 100 radians a second a frame covers 4 radians; with an end angle of
                // 1.0, q is 3 / 6.28 = 0.48 and the result is 1 turn.
                const float q = (((1.0f - t) * wa.spin + t * wb.spin) * kReplayFrameTime - angle) / kTwoPi;
                wo.spin = q == 0.0f ? 0.0f : std::floor(q) + 1.0f;
            }
        }
    }
    InterpolateVehicles(a, b, out, t);
}

// The frame written last, as it was before packing, so without the rounding of the record. The
// next recorded frame overwrites it.
const ReplaySnapshot& LastRecordedSnapshot() { return gInterpolated; }


// Resets the recorder for a new race and lays out the frame record. Cars must be loaded and
// streams registered before this call, because their counts and sizes are fixed here. The old ring
// is freed, so pointers from ReplayFrameRecord end here.
void StartReplayRecording() {
    gReplayFrameCount = 0;
    gRewindOfferTime = -1.0f;
    gRewindAvailable = 1;
    gGameTime = 0.0f;
    gLastSampleTime = gPreviousTime = gCurrentTime = 0.0f;
    gPrevious = &gSnapshots[0];
    gCurrent = &gSnapshots[1];
    gPylonPrevious = &gPylonSnapshots[0];
    gPylonCurrent = &gPylonSnapshots[1];
    ResetPylonRing();
    gWriteSlot = 0;
    gFrameRecorded = 0;

    const int32_t cars = std::clamp(gNumCars, 0, kReplayMaxCars);
    // Frame record: header, cars with their parts, traffic cars, trailers, then the joined streams.
    StartVehicleRecording();
    const int32_t vehicles = ReplayCarPartBytes() + ReplayVehicleBytes();
    gStreamBytesTotal = 0;
    for (int32_t i = 0; i < gStreamCount; ++i) {
        StreamSlot& s = gStreams[i];
        s.bytes = std::max(0, s.stream.frameBytes());
        // Streams lie one after another behind the vehicles: two of 100 and 40 bytes start at the
        // base and at the base plus 100, for a total of 140.
        s.offset = kReplayHeaderBytes + kReplayCarBytes * cars + vehicles + gStreamBytesTotal;
        gStreamBytesTotal += s.bytes;
    }
    for (uint8_t*& live : gStreamLive) {
        delete[] live;
        live = gStreamBytesTotal > 0 ? new uint8_t[static_cast<size_t>(gStreamBytesTotal)]() : nullptr;
    }
    gReplayFrameBytes = kReplayHeaderBytes + kReplayCarBytes * cars + vehicles + gStreamBytesTotal;

    // A rewind reaches back no further than the recorder's limit, nor before now: a hand-edited value
    // at the end of int32 overflowed the frame count when the player rewound.
    gReplayRewindSeconds = ReadSeconds("Rewind", kReplayDefaultRewind, 0);
    // Serves only as the default for RewMax: when the file sets no length, the ring covers the
    // rewind and at least the minimum window.
    const int32_t window = std::max(gReplayRewindSeconds, kReplayMinWindow);
    // The ring is never longer than the recorder's limit, and at least a second.
    gReplayMaxSeconds = ReadSeconds("RewMax", window, 1);
    gReplayRingFrames = gReplayMaxSeconds * 25;
    delete[] gRewindBuffer;
    const size_t bytes = ReplayRingBytes(cars, vehicles + gStreamBytesTotal, gReplayMaxSeconds);
    gRewindBuffer = new (std::nothrow) uint8_t[bytes];
    gRewindBufferSize = gRewindBuffer ? static_cast<int32_t>(bytes) : 0;
    // Without a ring the race is not recorded; the clock still runs.
    if (!gRewindBuffer) gRewindAvailable = 0;
    gRecordReplayParticle = RecordReplayParticle;
    gRecordReplaySkidMark = RecordReplaySkidMark;
}

// Called once per race frame. The clock moves on even when nothing can be recorded, and old log
// entries are trimmed even after the frame limit is reached. Capturing must come after the swap,
// or it would overwrite the snapshot the interpolation starts from.
void RecordReplayFrame() {
    gFrameRecorded = 0;
    if (gRaceMode == 1) return;
    gGameTime += gFrameTime;
    if (!gRewindAvailable || !gRewindBuffer || gReplayRingFrames <= 0) return;
    TrimLogs();
    if (gReplayFrameCount >= kReplayMaxFrames) return;

    std::swap(gPrevious, gCurrent);
    std::swap(gPylonPrevious, gPylonCurrent);
    std::swap(gStreamLive[0], gStreamLive[1]);
    gPreviousTime = gCurrentTime;
    gCurrentTime = gGameTime;
    CaptureSnapshot(*gCurrent);
    CapturePylonSnapshot(*gPylonCurrent);
    // A stream's offset counts from the start of a frame record, but the live buffers hold streams
    // only, so the first stream's offset is subtracted.
    for (int32_t i = 0; i < gStreamCount; ++i)
        if (gStreams[i].bytes > 0 && gStreamLive[1]) gStreams[i].stream.capture(gStreamLive[1] + gStreams[i].offset - gStreams[0].offset);
    // The first frame has no earlier snapshot. Both sides are made equal and the span becomes
    // zero, so t is 0 and the frame shows the current state.
    if (gReplayFrameCount == 0) {
        *gPrevious = *gCurrent;
        *gPylonPrevious = *gPylonCurrent;
        if (gStreamBytesTotal > 0) std::memcpy(gStreamLive[0], gStreamLive[1], static_cast<size_t>(gStreamBytesTotal));
        gPreviousTime = gGameTime;
    }
    // A long frame can pass several sample times and writes a record for each. With frames of 0.05
    // s, the second call has the clock at 0.10 and the last sample at 0.04: it writes the frame
    // for 0.08 with t = 0.03 / 0.05 = 0.6 and stops, as only 0.02 s remain.
    while (gReplayFrameCount < kReplayMaxFrames &&
           (gGameTime - gLastSampleTime >= kReplayFrameTime || gReplayFrameCount == 0)) {
        const int32_t n = gReplayFrameCount;
        const float sample = static_cast<float>(n) * kReplayFrameTime;
        gLastSampleTime = sample;
        const float span = gGameTime - gPreviousTime;
        const float t = span > 1e-6f ? std::clamp((sample - gPreviousTime) / span, 0.0f, 1.0f) : 0.0f;
        InterpolateReplaySnapshots(*gPrevious, *gCurrent, gInterpolated, t, false, span);
        gInterpolated.frame = n;
        WriteFrame(n, t);
        // This call can change the previous snapshot: a body new in its slot gets its starting
        // place written there. Further frames written in the same loop then blend from that same
        // start.
        InterpolatePylonSnapshots(gPylonInterpolated, *gPylonPrevious, *gPylonCurrent, t);
        gPylonInterpolated.frame = n;
        PackPylonBlock(gPylonInterpolated, n);
        // Raised only once both the frame record and the pylon block are in place, since readers
        // accept every number below it.
        ++gReplayFrameCount;
        gFrameRecorded = 1;
    }
}

// ---- Particles: every spawn while recording goes into a ring; playback re-creates those alive at
// the replay clock.
#pragma pack(push, 1)
struct ReplayParticleRecord {
    float spawn;
    // One byte at 16 steps a second, so a lifetime tops out at 15.94 s.
    uint8_t lifetime;    // seconds x 16
    int8_t direction[3]; // x 120
    uint8_t angle;       // x 16
    int8_t spin;         // x 200
    uint8_t size[2];     // x 16
    int32_t speed;       // x 16384
    uint32_t kindColour; // kind in bits 24-31, colour in 0-23
    float start[3];
};
#pragma pack(pop)
static_assert(sizeof(ReplayParticleRecord) == 32);

namespace {
constexpr int32_t kParticleRing = 8192;
ReplayParticleRecord gParticleRing[kParticleRing];
// A running count that is not wrapped; the ring index is taken from it by modulo, and entries
// older than the last 8192 are gone.
int32_t gParticlesLogged = 0;

// The nearest value of T; NaN gives 0. The largest int32 is no float (it rounds up to 2^31, which the
// conversion could not hold), so the upper end is compared, not clamped to.
template <typename T>
T Sat(float v) {
    constexpr float lo = static_cast<float>(std::numeric_limits<T>::min());
    constexpr float hi = static_cast<float>(std::numeric_limits<T>::max());
    if (v != v) return 0;
    if (v <= lo) return std::numeric_limits<T>::min();
    if (v >= hi) return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}
}  // namespace

// Stores a spawned particle in compact form. Values are cut to their step, not rounded: a lifetime
// of 2.53 s gives 40.48, is kept as 40 and plays back as 2.5 s. Values beyond a field's range stop
// at its end.
void RecordReplayParticle(const Particle& p) {
    if (gRaceMode == 1 || !gRewindAvailable || gReplayFrameCount >= kReplayMaxFrames) return;
    ReplayParticleRecord& r = gParticleRing[gParticlesLogged % kParticleRing];
    r.spawn = p.spawnTime;
    r.lifetime = Sat<uint8_t>(p.lifetime * 16.0f);
    r.direction[0] = Sat<int8_t>(p.direction.x * 120.0f);
    r.direction[1] = Sat<int8_t>(p.direction.y * 120.0f);
    r.direction[2] = Sat<int8_t>(p.direction.z * 120.0f);
    r.angle = Sat<uint8_t>(p.baseAngle * 16.0f);
    r.spin = Sat<int8_t>(p.spin * 200.0f);
    r.size[0] = Sat<uint8_t>(p.startSize * 16.0f);
    r.size[1] = Sat<uint8_t>(p.growth * 16.0f);
    r.speed = Sat<int32_t>(p.speed * 16384.0f);
    r.kindColour = (static_cast<uint32_t>(p.kind & 0xFF) << 24) | (p.colour & 0xFFFFFFu);
    r.start[0] = p.startPosition.x, r.start[1] = p.startPosition.y, r.start[2] = p.startPosition.z;
    ++gParticlesLogged;
}

// Skid marks stay on the road through a replay (the drawing hides those laid after the replay clock),
// so the recorder keeps nothing of them.
void RecordReplaySkidMark(const SkidSegment&, float) {}

int32_t ReplayParticlesLogged() { return gParticlesLogged; }

// Replaces the whole live particle pool with those alive at the clock. It depends on nothing from
// an earlier call, so the clock may jump in either direction. The walk goes from the newest record
// back, so when the pool is full the oldest particles are the ones left out.
void ReplayParticlesAt(float clock) {
    constexpr int32_t kMaxLive = 2048;
    gNumParticles = 0;
    const int32_t first = std::max(0, gParticlesLogged - kParticleRing);
    for (int32_t i = gParticlesLogged - 1; i >= first && gNumParticles < std::min(kMaxLive, kMaxParticles); --i) {
        const ReplayParticleRecord& r = gParticleRing[i % kParticleRing];
        const float life = static_cast<float>(r.lifetime) / 16.0f;
        // Records are in spawn order, so a particle that ended more than 15 s before the clock
        // ends the search; looking through the rest of the ring would cost time for very old
        // spawns.
        if (r.spawn + life < clock - 15.0f) break;
        const float a = clock - r.spawn;
        // Skips particles not yet spawned at this clock, which is usual after a rewind, and those
        // whose life is over.
        if (a < 0.0f || a >= life) continue;
        Particle& p = gParticles[gNumParticles++];
        p.kind = static_cast<int16_t>(r.kindColour >> 24);
        p.colour = r.kindColour & 0xFFFFFFu;
        p.startPosition = Vec3{r.start[0], r.start[1], r.start[2]};
        p.direction = Vec3{r.direction[0] / 120.0f, r.direction[1] / 120.0f, r.direction[2] / 120.0f};
        p.speed = static_cast<float>(r.speed) / 16384.0f;
        p.startSize = r.size[0] / 16.0f;
        p.growth = r.size[1] / 16.0f;
        p.lifetime = life;
        p.age = a;
        p.spawnTime = r.spawn;
        p.baseAngle = r.angle / 16.0f;
        p.spin = r.spin / 200.0f;
        // Position and angle by the same laws the live particles move by: a replayed particle stands
        // where it stood (the water spray and the flames fall and rise at full gravity, the emitters'
        // smoke drifts).
        p.position = p.startPosition;
        // Called last, when start, direction, speed, age and spin are all filled in, because the
        // pool entry still holds another particle's values until then.
        MoveParticle(p);
    }
}
