// The replay: the race keeps its last seconds in memory at 25 frames per second of game time, the
// rewind shows them again and hands the race back exactly where it was, and the replay playback
// rebuilds every recorded object at its clock. Nothing is written to a file.
//
// Cars, road traffic and trailers are recorded by the recorder itself into every frame record (the
// traffic code hands its cars over through gReplayTrafficHooks); loose bodies go into a ring of their
// own that stores only what changed. Other moving objects (trains, rail objects, scripted objects)
// join through a ReplayStream: a fixed number of bytes per frame that the stream packs from the live
// objects and unpacks into their drawn state during playback.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/MathLib.h"
#include "physics/RigidBody.h"

struct PositionTrail;

class AutoStruct;

constexpr float kReplayFrameTime = 0.04f;       // 25 frames per second of game time
constexpr int32_t kReplayMaxFrames = 45000;     // 30 minutes; the recorder stops for good after
constexpr int32_t kReplayMaxCars = 16;
constexpr int32_t kReplayWheels = 6;
constexpr int32_t kReplayHeaderBytes = 28;
constexpr int32_t kReplayCarBytes = 92;
constexpr int32_t kReplayMaxStreams = 8;
constexpr int32_t kReplayDefaultRewind = 10;    // seconds a player's rewind goes back
constexpr int32_t kReplayMinWindow = 20;        // the ring holds at least this many seconds
constexpr int32_t kReplayMaxTraffic = 250;
constexpr int32_t kReplayMaxTrailers = 100;
constexpr int32_t kReplayTrafficBytes = 84;
constexpr int32_t kReplayTrailerBytes = 88;
constexpr int32_t kReplayTrailerWheels = 8;
constexpr int32_t kReplayTrailerProbes = 4;
constexpr int32_t kReplayMaxParts = 32;         // swinging parts recorded per vehicle
constexpr int32_t kReplayPylons = 128;          // loose-body pool slots
constexpr int32_t kPylonRingBytes = 1 << 20;
constexpr int32_t kPylonRecordBytes = 32;
constexpr int32_t kPylonBlockHeader = 4;
constexpr int32_t kPylonKeyBlockSpacing = 16384;  // running bytes between two key blocks

struct ReplayWheel {
    float travel = 0;      // suspension travel
    float spinAngle = 0;   // radians 0..2 pi
    float spin = 0;        // live snapshots: angular speed (rad/s); decoded: the turns since the last frame
    Quat quat{0, 0, 0, 1};
    uint8_t contact = 0;
    uint8_t detached = 0;  // the wheel has come off
};

// One swinging or breakable part of a vehicle's model: its three pose angles and whether it is
// still on (1) or broken off (-1).
struct ReplayPart {
    int8_t flag = 1;
    float values[3] = {};
};

// A car or a traffic car.
struct ReplayCar {
    uint8_t type = 0;                   // traffic: the vehicle type index (255 none)
    float throttle = 0, brake = 0, steering = 0, gear = 0;
    Vec3 position{};
    Mat3 orientation = Mat3Identity();  // columns: the car's axes
    ReplayWheel wheels[kReplayWheels];
    uint16_t flags = 0;                 // bits 0-3 wheel contact, 4 siren with lights, 5 siren on
    int16_t trackPoint = 0;
    float sound[3] = {};                // engine-sound levels 0..1
    float model = 0;                    // 0..1
    float sway[3] = {};
    uint16_t lights = 0;
    float indicator = 0;                // traffic: the indicator phase 0..1
    int16_t numParts = 0;
    ReplayPart parts[kReplayMaxParts];
};

// Traffic-car flag bits of ReplayCar::flags.
constexpr uint16_t kReplayTrafficWrecked = 0x1000;
constexpr uint16_t kReplayTrafficActive = 0x4000;

struct ReplayTrailer {
    Vec3 position{};                    // script units
    Mat3 orientation = Mat3Identity();  // columns: the trailer's axes
    ReplayWheel wheels[kReplayTrailerWheels];
    float probes[kReplayTrailerProbes] = {};  // contact distance along each probe / its length, 0 none
    float model = 0;
    int16_t numParts = 0;
    ReplayPart parts[kReplayMaxParts];
};

struct ReplayCamera {
    int32_t inside = 0;
    Vec3 eye{};
    float zoom = 2.0f;                  // projection factor: the camera record's projDistance
    Mat3 basis = Mat3Identity();
};

struct ReplaySnapshot {
    int32_t frame = -1;                 // -1 empty
    ReplayCamera camera;
    int32_t numCars = 0;
    ReplayCar cars[kReplayMaxCars];
    int32_t numTraffic = 0;
    ReplayCar traffic[kReplayMaxTraffic];
    int32_t numTrailers = 0;
    ReplayTrailer trailers[kReplayMaxTrailers];
};

// One loose-body pool slot.
struct PylonRecord {
    int16_t state = 0;   // 0 free, 1 moving, 2 resting
    int16_t source = 0;  // scenery index (kinds 0-2) or the body's model (kind 3)
    int16_t node = -1;   // node of the source model, -1 the whole object
    int16_t kind = 0;    // 0 track object, 1 placed object, 2 dynamic object, 3 no scenery source
    Vec3 position{};     // file units
    float extra = 0;     // the body's scale
    Mat3 orientation = Mat3Identity();  // the stored (transposed) form of the pool
};

struct PylonSnapshot {
    int32_t frame = -1;  // -1 empty
    PylonRecord slots[kReplayPylons];
};

// What the recorder and the playback need of the road traffic, set by the traffic code (a lower floor
// cannot reach it). Cars are addressed by their index in the traffic array; every call is made on the
// main thread.
class RigidBody;
struct PartStateList;
struct DeformState;
struct ReplayTrafficHooks {
    int32_t (*count)() = nullptr;                          // traffic cars of the race
    RigidBody* (*body)(int32_t car) = nullptr;             // its body with its wheels
    PartStateList* (*parts)(int32_t car) = nullptr;        // its model's node states
    DeformState* (*deform)(int32_t car) = nullptr;
    // Where the live car was over the last seconds (null without a trail).
    const PositionTrail* (*trail)(int32_t car) = nullptr;
    // Fills everything but the parts from the live car.
    void (*capture)(int32_t car, ReplayCar& out) = nullptr;
    // Playback: the car as recorded (shown or not); its trailer is shown with it.
    void (*show)(int32_t car, const ReplayCar& in, bool visible) = nullptr;
    // Playback start and end: keeps and gives back what show overwrites.
    void (*saveLive)() = nullptr;
    void (*restoreLive)() = nullptr;
};
extern ReplayTrafficHooks gReplayTrafficHooks;

// A kind of recorded object other than the race's cars. All calls are made on the main thread.
struct ReplayStream {
    const char* name = nullptr;
    // Bytes the stream writes into every frame; asked once when the recording starts.
    int32_t (*frameBytes)() = nullptr;
    // Packs the live objects into out (frameBytes() bytes).
    void (*capture)(uint8_t* out) = nullptr;
    // Playback: shows the objects between two recorded frames a and b (t 0..1 from a to b).
    void (*show)(const uint8_t* a, const uint8_t* b, float t) = nullptr;
    // Playback start and end: keeps and gives back what show overwrites.
    void (*saveLive)() = nullptr;
    void (*restoreLive)() = nullptr;
};

// Adds a stream; the same name again replaces it. False when the table is full.
bool RegisterReplayStream(const ReplayStream& stream);
void UnregisterReplayStream(const char* name);

// ---- Recording
extern int32_t gReplayFrameCount;     // frames recorded since the race started
extern int32_t gReplayRingFrames;     // frames the ring holds
extern int32_t gReplayFrameBytes;     // bytes of one frame record
extern uint8_t gFrameRecorded;        // the last RecordReplayFrame wrote at least one frame
extern int32_t gReplayRewindSeconds;  // "Rewind" of the settings: how far a player's rewind goes back
extern int32_t gReplayMaxSeconds;     // "RewMax": how long the ring is

// Reads the window from the settings, sizes the ring and starts recording (end of every race load).
void StartReplayRecording();
// The ring's bytes for a race of that many cars (and stream bytes) and that window.
size_t ReplayRingBytes(int32_t cars, int32_t streamBytes, int32_t seconds);
// The snapshot last written into the ring (tests compare playback with it).
const ReplaySnapshot& LastRecordedSnapshot();

// The vehicles of this recording: traffic cars and trailers with the part lists chosen when the
// recording started.
int32_t ReplayRecordedTraffic();
int32_t ReplayRecordedTrailers();
int32_t ReplayTrailerIndex(int32_t recorded);  // the gTrailers index of a recorded trailer
// Bytes of the traffic and trailer records of one frame.
int32_t ReplayVehicleBytes();

// Frame records: pack a snapshot into bytes and back (the ring's format, little-endian).
int32_t PackReplayFrame(const ReplaySnapshot& s, int32_t frame, uint8_t* out);
bool UnpackReplayFrame(const uint8_t* in, int32_t bytes, int32_t numCars, ReplaySnapshot& s);
// Frame n's record in the ring, or nullptr when it has left the ring or was never written.
const uint8_t* ReplayFrameRecord(int32_t n);
const uint8_t* ReplayStreamBytes(const uint8_t* record, int32_t stream);

// Blends two snapshots (t 0..1); playback form when playback is true (spin from the turns).
void InterpolateReplaySnapshots(const ReplaySnapshot& a, const ReplaySnapshot& b, ReplaySnapshot& out, float t,
                                bool playback, float interval);
void SlerpQuaternion(const Quat& a, const Quat& b, Quat& out, float t);

// ---- Loose bodies: the pylon ring
// Captures the pool into a snapshot.
void CapturePylonSnapshot(PylonSnapshot& out);
// Blends two snapshots per slot (a slot taken by a new body starts from its scenery source's pose).
void InterpolatePylonSnapshots(PylonSnapshot& out, PylonSnapshot& previous, const PylonSnapshot& current, float t);
// Writes frame n's block (change-only records, a key block every 16 KB) into the ring.
void PackPylonBlock(const PylonSnapshot& s, int32_t frame);
// Rebuilds the slots of frame n from the ring; false when its block has left the ring or is damaged.
bool DecodePylonFrame(PylonSnapshot& slot, int32_t n);
// The frame of the oldest key block still in the ring, -1 none.
int32_t OldestPylonKeyFrame();
// Restarts the ring (the recording starts).
void ResetPylonRing();
// The ring's running byte counts, for tests: all bytes ever written, the oldest held.
int64_t PylonRingWritten();
int64_t PylonRingOldest();
uint8_t* PylonRingData();  // the ring's bytes (tests damage them)
// Playback: fills the pool from a snapshot; save and give back the live pool around a playback.
void ShowPylonSnapshot(const PylonSnapshot& s);
void SaveLivePylons();
void RestoreLivePylons();

// ---- Vehicles other than cars during playback
// Poses a body and its wheels for drawing (position in engine units, orientation in columns): the
// first `recorded` wheels take the recorded values, every wheel is placed on the new pose.
void ShowReplayBody(RigidBody& body, const Vec3& position, const Mat3& orientation, const ReplayWheel* wheels,
                    int32_t recorded);
// What ShowReplayBody overwrites of a body, kept at the playback's start and given back at its end.
struct ReplayBodyPose {
    uint8_t enabled = 0;
    int32_t sleepState = 0;
    Vec3 position{};
    Quat orientation{0, 0, 0, 1};
    Mat3 rotation{}, inverseRotation{}, worldInertia{}, worldInverseInertia{};
    Vec3 worldCentreOfMassOffset{};
    int32_t wheelCount = 0;
    BodyWheel wheels[kReplayTrailerWheels]{};
    int32_t probeCount = 0;
    ProbePoint probes[kReplayTrailerProbes]{};
};
void KeepReplayBody(const RigidBody& body, ReplayBodyPose& out);
void GiveBackReplayBody(RigidBody& body, const ReplayBodyPose& pose);
void ShowReplayTraffic(const ReplaySnapshot& s);
void ShowReplayTrailers(const ReplaySnapshot& s);
void SaveLiveVehicles();
void RestoreLiveVehicles();

// A position trail of time-stamped keys {x, y, z, time}: the position at time t.
struct TrailKey {
    float x, y, z, time;
};
Vec3 LerpKeyframes(const TrailKey* keys, int32_t count, float t);

// ---- Rewind
extern uint8_t gRewindPending;
extern float gRewindCooldown;
extern float gRewindFromTime;
extern int32_t gReplayCameraMode;     // 0 recorded, 1-4 trackside, 5-6 track frame, 7 orbit, 14 crash flight
extern uint8_t gRewindMode;           // the playback is a rewind that returns to the race

// Set by the script layer: the level script has a cancel handler, which keeps rewinds off.
extern bool (*gLevelScriptHasCancelHandler)();

// The crash camera's flight is played by the level script's camera-key machinery (the stunt camera),
// which the script layer lends the rewind through these hooks. Keys carry world poses; their times run
// from the first key.
struct ReplayFlightKey {
    Vec3 position{};
    Quat orientation{0, 0, 0, 1};  // QuatFromMat3 of the camera basis (column form)
    float time = 0.0f;
};
struct ReplayFlightHooks {
    bool (*running)() = nullptr;  // a stunt-camera flight of the race runs
    void (*finish)() = nullptr;   // ends any flight without its script event
    // Makes the keys the flight list, started at game time `start` (the flight is not played by the
    // race's cameras); false when the list cannot be held.
    bool (*build)(const ReplayFlightKey* keys, int32_t count, float start) = nullptr;
    // The flight's camera t seconds after its start: eye, basis, projection factor and time factor.
    bool (*evaluate)(float t, Vec3& eye, Mat3& basis, float& zoom, float& timeFactor) = nullptr;
};
extern ReplayFlightHooks gReplayFlightHooks;
constexpr int32_t kReplayCamCrashFlight = 14;
constexpr int32_t kReplayModeCarOrbit = 7;  // the replay camera mode that circles the followed car
constexpr int32_t kCrashFlightMaxKeys = 64;
extern float gCrashFlightStart;   // game time of the crash flight's first key
extern float gCrashFlightLength;  // seconds from its first key to its last
extern float gReplayFlightTimeScale;  // the crash flight's time factor for the next frame (1 at rest)

// The crash watch of the player's car (UpdateRewind) starts on a sudden change of speed or a hit the
// contact handlers record in the car's driving state, and 2.5 s on builds the crash camera flight for a car whose crash watch has run out; false when no flight could
// be placed (both sides blocked, too short a watch); on success the rewind is due in mode 14.
bool BuildCrashCamera(AutoStruct& car);
// Where the car's crash partner (a traffic car or a trailer) stood at game time t, by its position trail;
// false when there is none or it kept no place.
bool PartnerPosition(const AutoStruct& car, float t, Vec3& out);

void RequestAutoRewind(int32_t cameraMode, float delay, float fromTime);
void ResetRewind();
// Enters playback; false when refused (too few frames, a cancel handler, the recorder full).
bool StartRewindPlayback();
// Leaves playback and gives every object its live state back.
void EndReplayPlayback();

// ---- Playback
extern float gReplayStart, gReplayEnd;
extern float gReplaySpeedFactor;
extern uint8_t gReplayPaused;
extern uint8_t gReplayMoving;
extern uint8_t gRewindOutro, gRewindTouched;
extern int32_t gReplayFollowedCar;
extern uint8_t gReplayPanelShown;
extern int32_t gReplayPanelButton;
extern float gReplayPanelHighlight[5];  // the buttons' highlight levels (a pressed button flashes at 2)

// Rebuilds every recorded object at gReplayTime.
void FetchReplayStreams();
// The snapshot the last FetchReplayStreams rebuilt.
const ReplaySnapshot& RestoredReplaySnapshot();
// The playback's keyboard: character keys and virtual keys (Windows codes). The panel keys (Left, Right,
// Enter) act only while the panel can be used (the HUD shown, its picture loaded).
void HandleReplayKeys(char typed, int32_t virtualKey, bool panelUsable = true);
// ---- The trackside cameras (modes 1 to 4)
// The camera's track point (-1 none yet) and the followed car's point when the rewind began.
extern int32_t gTrackCameraPoint;
extern int32_t gReplayRewindTrackPoint;
// A camera hands over when the car is this far past its point or still this far short of it.
constexpr float kTracksideCutPast = 1000.0f;
constexpr float kTracksideCutBehind = 1400.0f;
// A new camera stands this far ahead of the car (walking forward) or behind it (walking back), or this
// far into a new stretch of the road.
constexpr float kTracksideWalkAhead = -1300.0f;
constexpr float kTracksideWalkBehind = 900.0f;
constexpr float kTracksideGroupMargin = 100.0f;
// The camera's aim (radians, yaw about the vertical from +z), its turning rates, last errors and zoom.
struct TracksideAim {
    float yaw = 0.0f, pitch = 0.0f, roll = 0.0f;
    float yawRate = 0.0f, pitchRate = 0.0f, rollRate = 0.0f;
    float yawError = 0.0f, pitchError = 0.0f, rollError = 0.0f;
    float zoomGoal = 2.0f, zoom = 2.0f;
};
extern TracksideAim gTracksideAim;
// The point a handed-over camera walks to from point, for the car at carDistance along the line.
int32_t WalkTracksideCamera(int32_t point, float carDistance);
// Where the camera of mode 1..4 stands at a point, for a car at target.
Vec3 TracksideEye(int32_t point, int32_t mode, const Vec3& target);
// The aim turns after the car with some lag; on a cut it looks at the car at once.
void AimTracksideCamera(TracksideAim& aim, const Vec3& eye, const Vec3& target, bool cut, float dt);
// The camera basis of the aim (its third column the view direction).
Mat3 TracksideBasis(const TracksideAim& aim);
// The zoom follows the distance to the car (in car sizes) in steps, only while the camera holds still.
void ZoomTracksideCamera(TracksideAim& aim, float distance, float carSize, bool cut, float dt);

// The clock's bounds: the recorded window, or in the crash flight the flight's keys.
void ReplayClockBounds(float& low, float& high);
// Advances the clock by the speed factor; ends the playback at its end. False once it has ended.
bool AdvanceReplayClock(float frameTime);
// Skips to the end and gives the race back.
void FinishReplayPlayback();
// The free orbit camera of the replay: on, its orbit mode (0 free, 2 following the followed car), the
// point it circles and its distance.
extern uint8_t gReplayFreeCamera;
extern int32_t gReplayOrbitMode;
extern Vec3 gReplayOrbitTarget;
extern float gReplayOrbitDistance;
// Switches the free camera on, circling `target` in orbit mode `mode` at `distance` (0: as it stands).
void StartReplayFreeCamera(const Vec3& target, int32_t mode, float distance);
// F9: orbit mode 0 <-> 2; switching to 2 the target moves to the followed car, and the eye with it.
void SwitchReplayOrbitMode();
// The players' controllers during playback: the newly pressed replay actions and the analog axis.
// True when a player pressed a skip button (the frame's end then finishes the playback).
bool HandleReplayControllers();
// Places the camera record for the current mode.
struct CameraRecord;
void UpdateReplayFreeCamera(CameraRecord& camera);
void UpdateReplayCamera(CameraRecord& camera, float frameTime);
int32_t PickReplayCamera();
// The last gReplayEnd - clock seconds fade to black in the outro: 0..1.
float ReplayOutroLevel();

// The route's points as the replay clock finds them: a point passed fades out over a second while the
// next fades in; points passed earlier are hidden.
void ShowReplayWaypoints(float clock);
// The start light in a replay: its three pairs of lamps light in turn. The lamps are set for the
// frame's drawing and given back after it, so the race finds them as it left them.
constexpr int32_t kReplayStartLightSlot = 3;  // "Ampel.mox" among the start-light models
constexpr int32_t kStartLampParts = 6;
struct ModelRecord;
struct StartLampState {
    ModelRecord* model = nullptr;
    int32_t flags[kStartLampParts] = {};
};
bool LightReplayStartLamps(float clock, StartLampState& saved);
void RestoreStartLamps(const StartLampState& saved);

// ---- Particles of the replay
// The particle spawner's and the skid-mark renderer's hooks while a race records.
struct Particle;
struct SkidSegment;
void RecordReplayParticle(const Particle& particle);
void RecordReplaySkidMark(const SkidSegment& segment, float startTime);
int32_t ReplayParticlesLogged();
// Fills the particle pool with the logged particles alive at the clock.
void ReplayParticlesAt(float clock);
