/*
 * Drives one race car per call: UpdateRaceAiDriver runs DriveStep, which picks between standing
 * still, handing over to a script or waypoint driver, starting, weaving, parking after the finish
 * and racing. While racing, the nearby cars and traffic go into one global obstacle table, are
 * ranked by time to contact and become a lateral corridor and free gaps. The outcome is a lateral
 * target, a speed cap and a minimum brake on the car, from which steering and pedals are worked
 * out last. The table is shared by all cars and rebuilt for each racing step, and its widths and
 * lengths come from the extents MeasureCarLateralExtent stored earlier. Table rows are in metres,
 * track positions and stored extents in track units.
 */
#include "ai/RaceAiDriver.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ai/AiCarControl.h"
#include "ai/AiCarValues.h"
#include "ai/AiStep.h"
#include "ai/Traffic.h"
#include "ai/AiTrack.h"
#include "ai/SpeedPlanner.h"
#include "cars/trailers/Trailers.h"
#include "core/GameLoop.h"
#include "core/Random.h"
#include "physics/PhysicsWorld.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "race/CarRace.h"
#include "race/MissionObjective.h"
#include "world/RaceTrack.h"
#include "world/TrackPosition.h"
#include "world/roads/Waypoints.h"

// Rows at and beyond gAiObstacleCount are leftovers of an earlier step. Other code refers to a row
// by its index, so rows stay where they were written and only their order field tells the ranking.
AiObstacleRow gAiObstacleTable[kAiObstacleRows];
int32_t gAiObstacleCount = 0;

namespace {

constexpr int32_t kModeRace = 0, kModeWeave = 1, kModeBlock = 2, kModePassTarget = 3, kModeStation = 4,
                  kModeWatchBehind = 5, kModeRam = 6, kModeIdle = 7;
constexpr float kNoCap = 1000.0f;
constexpr float kHeldUpMargin = 1.0f;  // m/s below what the car could go before it counts as held up
constexpr float kAiBrakeScale = 1.2f;
constexpr float kStartLane = 25.0f;         // track units either side of the centre, two abreast
constexpr float kWeaveMaxSpeed = 33.33f;
constexpr float kWeaveLookAhead = 1000.0f;  // track units
constexpr float kWeaveMargin = 10.0f;
constexpr float kParkSpacing = 80.0f;
constexpr float kParkMargin = 50.0f;
constexpr float kFinishedCrawl = 0.5f;       // m/s: below it a finished car counts as standing
constexpr float kParkReach = 100.0f;         // track units before its place where a finished car stops
constexpr float kFinishedStuckLimit = 3.0f;  // s standing short of its place before it parks there
constexpr float kRamMaxBrake = 0.19f;
constexpr float kHeavyMass = 2000.0f;
constexpr float kLateralDeadZone = 4.0f;
// Each obstacle adds two events, the corridor's edges two more and a divider another two, hence
// the extra 2 inside the brackets.
constexpr int32_t kMaxGapEvents = 2 * (kAiObstacleRows + 2);
constexpr float kTwoPi = 6.2831853f;
constexpr float kStuckLimit = 10.0f;
constexpr float kStuckLimitSlow = 4.0f;
constexpr float kProgressStep = 100.0f;     // track units
// The traffic scan (track units): cars this close to the car's track point and not further behind
// its plane are listed; one is located at the point it is this close to; it counts when it lies this
// far beside the road at most, and this far below or above the point.
constexpr float kTrafficListRange = 2000.0f;
constexpr float kTrafficListBehind = 100.0f;
constexpr float kTrafficNearPoint = 300.0f;
constexpr float kTrafficRoadSlack = 40.0f;
constexpr float kTrafficBelow = -30.0f;
constexpr float kTrafficAbove = 50.0f;

float Clamp(float v, float lo, float hi) { return std::min(hi, std::max(lo, v)); }

// The lap length has to match the kind of distance: differences of distance fold with length,
// differences of lineDistance (along the racing line) with lineLength. Without folding, a car just
// across the start of a lap of 10000 would look 9800 behind instead of 200 ahead.
float WrapDistance(float d) { return AiWrapHalfLap(d, gRaceTrack.length); }
float WrapLineDistance(float d) { return AiWrapHalfLap(d, gRaceTrack.lineLength); }

// With 100 points a closed track goes from 99 to 0, while an open one goes from 99 to 100 and then
// stays there. The track walks end when a point returns itself, and on an open track they do read
// points[count].
int32_t NextPoint(int32_t i) {
    const int32_t n = gRaceTrack.count;
    if (gTrackIsLoop) return i + 1 >= n ? 0 : i + 1;
    return std::min(i + 1, n);
}

// Lowest forward gear that is not disabled.
void EngageForwardGear(AutoStruct& c) {
    // The search ends at gear 8 without testing it, so 8 is the answer when gears 1 to 7 are all
    // disabled.
    int16_t gear = 1;
    while (gear < 8 && AiGearDisabled(c, gear)) ++gear;
    c.body.gear = gear;
}

bool IsCarIndex(int32_t i) { return i >= 0 && i < RaceCarCount(); }

int32_t GridPositionOf(int32_t index) {
    return index >= 0 && index < kRaceMaxCars ? gRaceInfo.Grid[index].GridPosition : 1;
}

// A recorded finish position counts only above 0; until then the current race position stands in.
// The result is at least 1, so the rank DriveFinished derives from it is not negative.
int32_t FinishPositionOf(const AutoStruct& c, int32_t index) {
    if (index >= 0 && index < kRaceMaxCars && gRaceInfo.Grid[index].FinishPosition > 0)
        return gRaceInfo.Grid[index].FinishPosition;
    return std::max(1, AiRacePosition(c));
}

// The station-keeping target as the table build saw it.
struct StationTarget {
    bool seen = false;
    float distance = 0.0f;  // m
    float speed = 0.0f;
    float relSpeed = 0.0f;
};

// Lives for one step. DriveStep fills it in stages: car, index, speed and grip come first, mode
// and u only after the early exits, and margin and lookAhead only in DriveRacing.
struct DriveContext {
    AutoStruct* car;
    int32_t index;
    int32_t mode;
    float v;         // speed
    // Signed: negative while the car moves backwards along the track.
    float u;         // speed along the track
    float margin;    // m
    float lookAhead; // track units
    float g;
    float grip;
    Vec3 trackSide, trackForward;
    StationTarget station;
    bool heldUp = false;  // something on the track ahead keeps the car below the speed it could go
};

void SteerAndPedals(AutoStruct& c, bool direct) {
    SteerTowardLateralTarget(&c, direct);
    ComputeAiPedals(&c);
}

// ---- the obstacle table -------------------------------------------------------------------------

// What a row needs of the other car or traffic car: where it is on the track, how it moves and its
// extents measured against its own track position.
struct OtherOnTrack {
    int32_t id;
    const TrackPosition* tp;
    Vec3 velocity;
    float left, right, rear, front;  // track units
    bool human;
    float mass;
    // 0 for race cars, 1 for traffic facing against the track direction, -1 for traffic facing
    // along it. ChooseGap makes the gaps on the side with this sign expensive.
    int32_t laneSign;
};

// Takes d and the bounds in track units and stores metres. It writes the next slot without a
// bounds check, so callers test gAiObstacleCount first; ttc and order stay unset until OrderRows
// runs.
void FillRow(const DriveContext& x, const OtherOnTrack& o, float d, float rearBound, float frontBound) {
    const AutoStruct& c = *x.car;
    AiObstacleRow& r = gAiObstacleTable[gAiObstacleCount++];
    const TrackPosition& otp = *o.tp;
    const Vec3 oSide = Mat3Column(otp.orientation, 0);
    const Vec3 oForward = Mat3Column(otp.orientation, 2);
    const Vec3 vel = o.velocity;
    const float along = Dot(vel, oForward);
    r = AiObstacleRow{};
    r.id = o.id;
    r.distance = d * kAiTrackToEngine;
    // Bumper to bumper room, negative when the two overlap lengthways. With a front bound of 5, a
    // car 15 ahead has a gap of 10 and one 3 ahead has -2; with a rear bound of -5, a car 15
    // behind also has 10.
    r.gap = (d >= 0.0f ? d - frontBound : rearBound - d) * kAiTrackToEngine;
    r.speed = along;
    // Negative when the other car is slower along the track, which means closing in if it is ahead
    // and falling back if it is behind.
    r.relSpeed = along - x.u;
    r.signedSpeed = along < 0.0f ? -Length(vel) : Length(vel);
    r.frontBound = frontBound * kAiTrackToEngine;
    r.rearBound = rearBound * kAiTrackToEngine;
    r.relLateral = (otp.lineLateral - c.trackPosition.lineLateral) * kAiTrackToEngine;
    // The extents are signed and need not be symmetric, so the facing sides are chosen by where
    // the other car lies. If each side reaches 1 m out, the sum is 2 m and separation 2.6 m; the
    // 0.3 m taken off below makes a car blocked under 2.3 m.
    const float widthSum = r.relLateral >= 0.0f ? c.ExtentRight - o.left : o.right - c.ExtentLeft;
    r.separation = widthSum * kAiTrackToEngine + 0.6f;
    r.otherLine = otp.lineOffset * kAiTrackToEngine;
    r.latSpeed = Dot(vel, oSide);
    r.blocked = std::fabs(r.relLateral) < r.separation - 0.3f;
    // AddCarRows lists only race cars in front of the rear bound, so every listed race car that is
    // behind counts as alongside. When a mode stretches the rear bound, a pursuer some way back
    // narrows the corridor as a car at the door would.
    r.alongside = r.rearBound <= r.distance && r.distance <= r.frontBound;
    r.human = o.human ? 1 : 0;
    r.light = o.mass < kHeavyMass;
    r.lineLateral = otp.lineLateral * kAiTrackToEngine;
    r.lateral = otp.lateral * kAiTrackToEngine;
    const AiLimits lim = AiTrackLimits(otp);
    r.leftRoom = (lim.left - otp.lineOffset) * kAiTrackToEngine;
    r.rightRoom = (lim.right - otp.lineOffset) * kAiTrackToEngine;
    r.trackIndex = otp.pointIndex;
    r.laneSign = o.laneSign;
}

void AddCarRows(DriveContext& x) {
    AutoStruct& c = *x.car;
    const float own = c.trackPosition.distance;
    for (int32_t j = 0; j < RaceCarCount() && gAiObstacleCount < kAiObstacleRows; ++j) {
        if (j == x.index || !gCars[j].active) continue;
        const AutoStruct& o = gCars[j];
        const float d = WrapDistance(o.trackPosition.distance - own);
        float rearBound = c.ExtentRear - o.ExtentFront - 1.0f;
        const float frontBound = c.ExtentFront - o.ExtentRear + 1.0f;
        const float otherSpeed = Dot(AiCarVelocity(o), Mat3Column(o.trackPosition.orientation, 2));
        // Extra reach to the rear in track units: a car 10 m/s faster is seen 350 further back, an
        // equally fast one 150. Watching behind uses it for cars up to 1 m/s slower than this one,
        // blocking for cars up to 5 m/s slower.
        const float faster = std::max(0.0f, (otherSpeed - x.u) * 20.0f) + 150.0f;
        if (x.mode == kModeWatchBehind && x.u < otherSpeed + 1.0f) rearBound -= faster;
        if (x.mode == kModeBlock && x.u < otherSpeed + 5.0f) rearBound -= faster;
        // Has to stay ahead of the range test below, or the station target would be lost as soon
        // as it left the look-ahead.
        if (x.mode == kModeStation && j == c.aiTarget) {
            x.station.seen = true;
            x.station.distance = d * kAiTrackToEngine;
            x.station.speed = otherSpeed;
            x.station.relSpeed = otherSpeed - x.u;
        }
        if (d <= rearBound || d >= x.lookAhead) continue;
        const OtherOnTrack other{j, &o.trackPosition, AiCarVelocity(o), o.ExtentLeft, o.ExtentRight, o.ExtentRear,
                                 o.ExtentFront, !AiIsAiDriven(o), AiCarMass(o), 0};
        FillRow(x, other, d, rearBound, frontBound);
    }
}

Vec3 PointForward(const TrackPoint& p) { return Mat3Column(p.orientation, 2); }

// Extents of a body against a track position: across from its lateral position, along from the
// position's foot on the line (track units).
struct AiExtents {
    float left = 0.0f, right = 0.0f, rear = 0.0f, front = 0.0f;
    bool any = false;
};

// axes: the body's side, up and forward axes in the world; origin and box in track units.
void AddBoxExtents(AiExtents& e, const TrackPosition& tp, const Vec3& origin, const Vec3 axes[3], const Vec3& lo,
                   const Vec3& hi) {
    const Vec3 side = Mat3Column(tp.orientation, 0);
    const Vec3 forward = Mat3Column(tp.orientation, 2);
    for (int32_t k = 0; k < 8; ++k) {
        const Vec3 local{(k & 1) ? hi.x : lo.x, (k & 2) ? hi.y : lo.y, (k & 4) ? hi.z : lo.z};
        const Vec3 corner = origin + axes[0] * local.x + axes[1] * local.y + axes[2] * local.z;
        const float lateral = Dot(corner - tp.position, side) - tp.lateral;
        const float along = Dot(corner - tp.position, forward);
        if (!e.any || lateral < e.left) e.left = lateral;
        if (!e.any || lateral > e.right) e.right = lateral;
        if (!e.any || along < e.rear) e.rear = along;
        if (!e.any || along > e.front) e.front = along;
        e.any = true;
    }
}

// A towed trailer's model box, posed with its body.
void AddTrailerExtents(AiExtents& e, const TrackPosition& tp, const Haenger* trailer) {
    // No trailer, or one not in use, leaves the extents of the towing body as they are.
    if (trailer == nullptr || !trailer->inUse) return;
    Vec3 lo, hi;
    GetTrailerBounds(*trailer, lo, hi);
    const Mat3& r = trailer->body.rotation;  // rows: the trailer's axes
    const Vec3 axes[3] = {Mat3Row(r, 0), Mat3Row(r, 1), Mat3Row(r, 2)};
    // The trailer body's position is in engine units and needs scaling, unlike the traffic
    // position TrafficExtents passes on directly.
    AddBoxExtents(e, tp, trailer->body.position * kAiEngineToTrack, axes, lo, hi);
}

AiExtents TrafficExtents(const TrafficCar& t, const TrackPosition& tp) {
    AiExtents e;
    Vec3 lo, hi;
    TrafficCarModelBox(t, lo, hi);
    const Vec3 axes[3] = {Mat3Row(t.rotation, 0), Mat3Row(t.rotation, 1), Mat3Row(t.rotation, 2)};
    AddBoxExtents(e, tp, t.position, axes, lo, hi);
    AddTrailerExtents(e, tp, TrafficTrailer(t));
    return e;
}

// Road traffic near the track ahead: the cars close to the car's track point are listed, then the
// track is walked point by point up to 1.5 look-aheads; a listed car is taken off the list at the
// point it lies behind the next point's plane, located on the track, and becomes a row when it lies
// on (or just beside) the road there.
void AddTrafficRows(DriveContext& x) {
    if (gTrafficCars == nullptr || !RaceTrackLoaded()) return;
    AutoStruct& c = *x.car;
    const TrackPosition& tp = c.trackPosition;
    const int32_t count = gRaceTrack.count;
    if (tp.pointIndex < 0 || tp.pointIndex >= count) return;
    const TrackPoint* pts = gRaceTrack.points;
    const TrackPoint& home = pts[tp.pointIndex];
    // Kept between calls so that a step allocates nothing once the list has grown to the traffic's size.
    static std::vector<int32_t> listed;
    listed.resize(static_cast<size_t>(std::max(gNumTrafficCars, 0)));
    int32_t numListed = 0;
    for (int32_t i = 0; i < gNumTrafficCars; ++i) {
        const TrafficCar& t = gTrafficCars[i];
        if (!t.active) continue;
        const Vec3 rel = t.position - home.position;
        if (LengthSq(rel) > kTrafficListRange * kTrafficListRange) continue;
        if (Dot(rel, PointForward(home)) < -kTrafficListBehind) continue;
        listed[numListed++] = i;
    }
    // The walk goes beyond the look-ahead by half, and rows from here are not cut at the
    // look-ahead as race cars are.
    const float walkLimit = 1.5f * x.lookAhead;
    float walked = 0.0f;
    int32_t cur = tp.pointIndex;
    // Ends early once every listed car has been dealt with or the table is full; the step count
    // stops a closed track from being walked more than about once.
    for (int32_t steps = 0; numListed > 0 && steps <= count && gAiObstacleCount < kAiObstacleRows; ++steps) {
        const int32_t next = NextPoint(cur);
        if (next == cur || next < 0 || next > count) break;
        const TrackPoint& p = pts[cur];
        const TrackPoint& q = pts[next];
        for (int32_t k = 0; k < numListed && gAiObstacleCount < kAiObstacleRows;) {
            TrafficCar& t = gTrafficCars[listed[k]];
            // The plane test alone covers an endless half-space, so on a bend it would also catch
            // cars far off to the side. The distance test ties a car to the stretch it is really
            // near.
            if (LengthSq(t.position - p.position) > kTrafficNearPoint * kTrafficNearPoint ||
                Dot(t.position - q.position, PointForward(q)) >= 0.0f) {
                ++k;
                continue;
            }
            const int32_t index = listed[k];
            // The last list entry moves into this slot and k is not advanced, so that entry is
            // tested next. From here the car is off the list for good, even if a test below
            // rejects it.
            listed[k] = listed[--numListed];
            TrackPosition otp{};
            otp.pointIndex = cur;
            FindTrackPosition(otp, t.position.x, t.position.y, t.position.z);
            const AiLimits lim = AiTrackLimits(otp);
            // Measured along the point's own up axis, so the limits hold on a slope too, and
            // traffic on another level of road is dropped.
            const float height = Dot(t.position - p.position, Mat3Column(p.orientation, 1));
            if (otp.lateral < lim.left - kTrafficRoadSlack || otp.lateral > lim.right + kTrafficRoadSlack) continue;
            if (height < kTrafficBelow || height > kTrafficAbove) continue;
            const AiExtents e = TrafficExtents(t, otp);
            const float d = WrapDistance(otp.distance - tp.distance);
            const float rearBound = c.ExtentRear - e.front - 1.0f;
            const float frontBound = c.ExtentFront - e.rear + 1.0f;
            // Judged by where the car faces and not by its motion, so parked traffic gets a side
            // too; one standing exactly across the road counts as against.
            const bool against = Dot(Mat3Row(t.rotation, 2), Mat3Column(otp.orientation, 2)) <= 0.0f;
            // The offset keeps traffic ids apart from car indices. Later code tells the two apart
            // by comparing with kAiTrafficIdBase.
            const OtherOnTrack other{kAiTrafficIdBase + index, &otp, t.velocity, e.left, e.right, e.rear, e.front,
                                     false, t.GetMass(), against ? 1 : -1};
            FillRow(x, other, d, rearBound, frontBound);
        }
        float step = q.distance - p.distance;
        if (step < 0.0f) step += gRaceTrack.length;  // across the start of a closed track
        walked += step;
        if (walked > walkLimit) break;
        cur = next;
    }
}

// Works out the time to contact, ranks the rows and then moves each one sideways to where it is
// expected at contact. It has to run exactly once per table, because the sideways shift is added
// to the stored values.
void OrderRows() {
    SortPairInt byKey[kAiObstacleRows];
    for (int32_t k = 0; k < gAiObstacleCount; ++k) {
        AiObstacleRow& r = gAiObstacleTable[k];
        const bool ahead = r.distance >= 0.0f;
        float closing = ahead ? -r.relSpeed : r.relSpeed;
        // Keeps the division finite at equal speeds. A gap of 5 m at no closing speed gives 5000
        // s, which the clamp turns into 100.
        if (std::fabs(closing) < 0.001f) closing = closing < 0.0f ? -0.001f : 0.001f;
        r.ttc = Clamp(r.gap / closing, -10.0f, 100.0f);
        // Milliseconds as a whole number. A car ahead with a 20 m gap closing at 5 m/s has a ttc
        // of 4 and key 4000; drawing away at 5 m/s it has -4, and the key becomes 16000.
        int32_t key = static_cast<int32_t>(r.ttc * 1000.0f);
        if (key < 0) key += 20000;  // moving apart: after every approaching row
        byKey[k] = {key, k};
    }
    HeapSortPairs(byKey, gAiObstacleCount);
    for (int32_t rank = 0; rank < gAiObstacleCount; ++rank) gAiObstacleTable[byKey[rank].value].order = rank;

    for (int32_t k = 0; k < gAiObstacleCount; ++k) {
        AiObstacleRow& r = gAiObstacleTable[k];
        // Rows without a contact to come keep their present lateral position.
        if (r.ttc <= 0.0f) continue;
        const float t = std::min(r.ttc, 2.0f);
        float lat = r.latSpeed;
        // Drift up to 4 m/s counts as none. At 6 m/s sideways and 3 s to contact, the row moves (6
        // - 4) * 2 = 4 m, as no more than 2 s are predicted.
        lat = lat > kLateralDeadZone ? lat - kLateralDeadZone : (lat < -kLateralDeadZone ? lat + kLateralDeadZone : 0.0f);
        r.relLateral += lat * t;
        r.lineLateral += lat * t;
        r.lateral += lat * t;
        // Must be judged again, since a row may have drifted into or out of the way.
        r.blocked = std::fabs(r.relLateral) < r.separation - 0.3f;
    }
}

// Rows in time order.
int32_t RowsInOrder(int32_t* out) {
    // Inverts the ranking: order gives a row's rank, out gives the row at a rank. It needs
    // OrderRows to have run on this table.
    for (int32_t k = 0; k < gAiObstacleCount; ++k) out[gAiObstacleTable[k].order] = k;
    return gAiObstacleCount;
}

// ---- corridor, obstacle choice, gaps ----------------------------------------------------------

struct Corridor {
    float left, right, lo, hi;           // narrowed (m)
    float uLeft, uRight, uLo, uHi;       // before the rows alongside
    float line;                          // racing line, m from the centre
};

Corridor BuildCorridor(DriveContext& x) {
    AutoStruct& c = *x.car;
    const TrackPosition& tp = c.trackPosition;
    const AiLimits lim = AiTrackLimits(tp);
    Corridor k{};
    k.left = lim.left * kAiTrackToEngine;
    k.right = lim.right * kAiTrackToEngine;
    // Beside a divider only the car's own half counts. With edges at -10 and 10 m, a divider value
    // of 2 m and the car at 5, the corridor runs from 2 to 10.
    if (lim.divider > 0.0f) {
        if (tp.lateral >= 0.0f)
            k.left = lim.divider * kAiTrackToEngine;
        else
            k.right = -lim.divider * kAiTrackToEngine;
    }
    k.line = tp.lineOffset * kAiTrackToEngine;
    // A racing line outside the corridor is pulled just inside, so lo starts below 0 and hi above
    // it. The test keeps Clamp from being given crossed limits.
    if (k.left + 0.0001f < k.right - 0.0001f) k.line = Clamp(k.line, k.left + 0.0001f, k.right - 0.0001f);
    k.lo = k.left - k.line;
    k.hi = k.right - k.line;
    k.uLeft = k.left, k.uRight = k.right, k.uLo = k.lo, k.uHi = k.hi;

    for (int32_t i = 0; i < gAiObstacleCount; ++i) {
        const AiObstacleRow& r = gAiObstacleTable[i];
        if (!r.alongside) continue;
        // A car on the right pulls in the right edges, one on the left the left edges. At lateral
        // 6 m with a separation of 2.6 m, the right edge moves to 3.4.
        if (r.relLateral < 0.0f) {
            k.left = std::max(k.left, r.lateral + r.separation);
            k.lo = std::max(k.lo, r.lineLateral + r.separation);
        } else {
            k.right = std::min(k.right, r.lateral - r.separation);
            k.hi = std::min(k.hi, r.lineLateral - r.separation);
        }
    }
    // Cars alongside may push an edge across the whole track; it is held at the opposite edge as
    // it was before them.
    k.right = std::max(k.right, k.uLeft);
    k.left = std::min(k.left, k.uRight);
    k.hi = std::max(k.hi, k.uLo);
    k.lo = std::min(k.lo, k.uHi);
    // Cars on both sides can make the edges cross. They then meet halfway, for example 3 and 1
    // both become 2, and the pair reads as closed.
    if (k.hi <= k.lo) k.lo = k.hi = 0.5f * (k.lo + k.hi);
    if (k.right <= k.left) k.left = k.right = 0.5f * (k.left + k.right);
    return k;
}

// Turns the corridor into a lateral target, trying the racing-line frame first, then the frame of
// the track centre, then a plain middle. DriveRacing has just set steer mode 0, which means
// following the racing line, so a line inside the corridor leaves the steering untouched.
void ApplyCorridor(DriveContext& x, const Corridor& k) {
    AutoStruct& c = *x.car;
    const float own = c.trackPosition.lineLateral * kAiTrackToEngine;
    if (k.hi > k.lo) {
        float t = AiSteerMode(c) == 1 ? c.LateralTarget * kAiTrackToEngine - k.line : 0.0f;
        if (t >= k.lo && t <= k.hi && AiSteerMode(c) == 0) {
            c.LateralRate = 4.0f;
            return;
        }
        t = Clamp(t, k.lo, k.hi);
        c.LateralTarget = (t + k.line) * kAiEngineToTrack;
        AiSteerMode(c) = 1;
        c.AvoidActive = 1;
        const float p = Clamp(own, k.lo, k.hi);
        // The distance to the nearer edge sets the rate: at 0 between -3 and 5 it is 3, and close
        // to an edge it bottoms out at 1.
        c.LateralRate = Clamp(std::min(p - k.lo, k.hi - p), 1.0f, 4.0f);
    } else if (k.right > k.left) {
        const float ownAbs = c.trackPosition.lateral * kAiTrackToEngine;
        float t = AiSteerMode(c) == 1 ? c.LateralTarget * kAiTrackToEngine : k.line;
        if (t >= k.left && t <= k.right && AiSteerMode(c) == 0) {
            c.LateralRate = 4.0f;
            return;
        }
        t = Clamp(t, k.left, k.right);
        c.LateralTarget = t * kAiEngineToTrack;
        AiSteerMode(c) = 1;
        c.AvoidActive = 1;
        const float p = Clamp(ownAbs, k.left, k.right);
        c.LateralRate = Clamp(std::min(p - k.left, k.right - p), 1.0f, 4.0f);
    } else {
        // Both frames are closed: aim at the middle of the squeeze, kept within the road, at the
        // lowest rate used here.
        const float t = Clamp(0.5f * (k.lo + k.hi), k.uLo, k.uHi);
        c.LateralTarget = (t + k.line) * kAiEngineToTrack;
        AiSteerMode(c) = 1;
        c.LateralRate = 1.0f;
    }
}

// Tells whether a row is near or closing fast enough to need steering around. Except when watching
// behind, only rows ahead count, and only those no faster than the speed cap.
bool PassesApproachTest(const DriveContext& x, const AiObstacleRow& r) {
    const AutoStruct& c = *x.car;
    const bool watchBehind = x.mode == kModeWatchBehind;
    if (!(watchBehind || (r.distance >= 0.0f && r.speed <= c.SpeedCap))) return false;
    if (!(r.ttc >= 0.0f || r.speed <= 5.0f)) return false;
    if (!watchBehind || r.distance >= 0.0f) {
        const float m = x.margin;
        // A distance that grows with speed: at 30 m/s along the track and closing at 10 m/s it is
        // 7 + 1.5 + 20 = 28.5 m. The first test also makes sure the division below is by more than
        // 0.1 m.
        if (r.gap - m <= 0.1f || r.gap < 7.0f + 0.05f * x.u - 2.0f * r.relSpeed || r.gap < m) return true;
        const float closing = std::min(r.relSpeed, 0.0f);
        // The deceleration needed to match speeds within the room left, against 66 % of what the
        // grip in use allows. Closing at 20 m/s with 50 m to spare needs 400 / 100 = 4 m/s².
        return closing * closing / (2.0f * (r.gap - m)) > 0.66f * x.grip * c.GripUsage * x.g;
    }
    return r.ttc <= 3.0f;
}

// The row to handle, -1 none.
int32_t ChooseObstacle(DriveContext& x, const Corridor& k, const int32_t* rows, int32_t count) {
    AutoStruct& c = *x.car;
    const float own = c.trackPosition.lineLateral * kAiTrackToEngine;
    for (int32_t pass = 0; pass < 2; ++pass) {
        for (int32_t n = 0; n < count; ++n) {
            const AiObstacleRow& r = gAiObstacleTable[rows[n]];
            if ((pass == 0) != (r.blocked != 0)) continue;
            // The car is meant to stay behind its station target, so it must not try to pass it;
            // KeepStation controls the distance instead.
            if (x.mode == kModeStation && r.id == c.aiTarget && AiBehindTarget(c) && r.relSpeed < 10.0f) continue;
            // The obstacle handled last step is kept until it is clearly further off than its
            // remembered distance. With 12 m remembered it stays current while under 20 m; behind
            // the car the allowance is 4 m. This stops the choice from flickering between two
            // cars.
            const bool current = r.id == c.ObstacleCar && (c.ObstacleDistance >= 0.0f ? r.distance < c.ObstacleDistance + 8.0f
                                                                                         : r.distance > c.ObstacleDistance - 4.0f);
            bool qualifies;
            if (r.blocked) {
                qualifies = current || PassesApproachTest(x, r);
            } else {
                // An unblocked car across the racing line or further from it than this one is not
                // in the way back to the line. It matters only if already being handled and within
                // 3 m of the corridor. One between this car and the line takes the normal approach
                // test.
                const bool farSide = r.lineLateral * own < 0.0f || std::fabs(r.lineLateral) >= std::fabs(own);
                if (farSide)
                    qualifies = current && r.lineLateral - r.separation - 3.0f < k.hi && r.lineLateral + r.separation + 3.0f > k.lo;
                else
                    qualifies = PassesApproachTest(x, r);
            }
            if (!qualifies) continue;
            if (r.id != c.ObstacleCar)
                c.ObstacleDistance = r.distance;
            else
                c.ObstacleDistance = c.ObstacleDistance < 0.0f ? std::max(c.ObstacleDistance, r.distance)
                                                               : std::min(c.ObstacleDistance, r.distance);
            return rows[n];
        }
    }
    return -1;
}

// A central divider on the stretch up to the obstacle, relative to the racing line (m).
struct DividerAhead {
    bool seen = false;
    float lo = 0.0f, hi = 0.0f;
};

// Narrows [lo, hi] to the room the track leaves ahead up to the obstacle, and finds a divider there.
void NarrowToRoomAhead(const DriveContext& x, const AiObstacleRow& R, float& lo, float& hi, DividerAhead& divider) {
    const AutoStruct& c = *x.car;
    float widest = 0.0f, dividerLine = 0.0f;
    auto shrink = [&](int32_t point) {
        const TrackPoint& p = gRaceTrack.points[point];
        const AiLimits lim = AiPointLimits(p);
        lo = std::max(lo, (lim.left - p.lineOffset) * kAiTrackToEngine);
        hi = std::min(hi, (lim.right - p.lineOffset) * kAiTrackToEngine);
        if (lim.divider > 0.0f) {
            // The racing line offset is taken at the first divider point and kept, while the width
            // grows to the widest found. With a line at 1 m and a width of 2 m, the divider covers
            // -3 to 1 relative to the line.
            if (!divider.seen) dividerLine = p.lineOffset * kAiTrackToEngine;
            divider.seen = true;
            widest = std::max(widest, lim.divider * kAiTrackToEngine);
            divider.lo = -dividerLine - widest;
            divider.hi = widest - dividerLine;
        }
    };
    // For an obstacle already being handled, or with the car not moving forward, only the room at
    // the obstacle's own point is checked.
    if (R.id == c.ObstacleCar || x.u <= 0.0f) {
        shrink(std::clamp(R.trackIndex, 0, gRaceTrack.count));
        return;
    }
    float t = R.ttc;
    // Adds the time to get another 20 m clear of the obstacle. With a ttc of 1.5 s, closing at 10
    // m/s and driving at 30 m/s, that is 3.5 s, so 105 m of track are checked.
    if (R.relSpeed < -0.1f) t += 20.0f / -R.relSpeed;
    const float reach = Clamp(t, 0.5f, 4.0f) * x.u * kAiEngineToTrack;
    int32_t point = std::clamp(c.trackPosition.pointIndex, 0, gRaceTrack.count - 1);
    const float start = gRaceTrack.points[point].distance;
    int32_t stride = 1;
    for (int32_t visited = 0; visited <= gRaceTrack.count; ++visited) {
        shrink(point);
        int32_t next = point;
        for (int32_t s = 0; s < stride; ++s) next = NextPoint(next);
        if (next == point) break;
        point = next;
        float along = gRaceTrack.points[point].distance - start;
        if (gTrackIsLoop && along < 0.0f) along += gRaceTrack.length;
        if (along > reach) break;
        // After every six points the step gets one point longer, so a long reach costs few visits
        // and the near part is sampled most densely.
        if ((visited + 1) % 6 == 0) ++stride;
    }
}

// A change in how many things cover a lateral position: +1 where an obstruction begins, -1 where
// it ends.
struct GapEvent {
    float at;
    int32_t delta;
};

// Free lateral stretches between lo and hi, stored in the car; returns their count.
int32_t FindFreeGaps(AutoStruct& c, const AiObstacleRow& R, int32_t chosen, float lo, float hi, const DividerAhead& divider) {
    GapEvent events[kMaxGapEvents];
    int32_t n = 0;
    auto add = [&](float at, int32_t delta) {
        if (n < kMaxGapEvents) events[n++] = GapEvent{at, delta};
    };
    // A divider ahead is no gap; beside one the corridor already keeps the car on its own half.
    if (divider.seen && c.trackPosition.divider <= 0) {
        add(divider.lo, +1);
        add(divider.hi, -1);
    }
    auto addRow = [&](const AiObstacleRow& r) {
        add(r.lineLateral - r.separation, +1);
        add(r.lineLateral + r.separation, -1);
    };
    // The signs are reversed because the space outside the corridor is the obstruction: it ends at
    // lo and begins again at hi.
    add(lo, -1);
    add(hi, +1);
    // An obstacle more than 20 m behind no longer takes up room.
    if (R.distance >= -20.0f) addRow(R);
    for (int32_t i = 0; i < gAiObstacleCount; ++i) {
        if (i == chosen) continue;
        const AiObstacleRow& r = gAiObstacleTable[i];
        // A car alongside but behind matters only if it is moving at 4 m/s or more, since a slower
        // one is left behind.
        const bool alongside = r.alongside && (r.distance >= 0.0f || r.signedSpeed >= 4.0f);
        // Also counts cars ahead that will be reached at about the same time as the chosen one, so
        // that avoiding one does not lead into the next.
        const bool closing = r.distance >= 0.0f && r.distance <= 40.0f && r.ttc >= 0.0f && r.ttc <= 2.0f &&
                             r.relSpeed < 0.0f && r.ttc <= R.ttc + 1.0f;
        if (alongside || closing) addRow(r);
    }
    std::stable_sort(events, events + n, [](const GapEvent& a, const GapEvent& b) { return a.at < b.at; });
    // Starts at 1 because the sweep begins outside the corridor; the event at lo brings it to 0
    // and opens the first gap.
    int32_t count = 1;
    int32_t gaps = 0;
    float open = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t before = count;
        count += events[i].delta;
        if (before != 0 && count == 0) open = events[i].at;
        if (before == 0 && count != 0) {
            const float width = events[i].at - open;
            // Drops the empty stretches that events at equal positions can open. Once the car's
            // list is full, further gaps to the right are left out.
            if (width > 0.001f && gaps < kAiFreeGaps) c.FreeGaps[gaps++] = AiFreeGap{open, events[i].at, width};
        }
    }
    c.FreeGapCount = gaps;
    c.FreeGapsValid = 1;
    return gaps;
}

// Index of the cheapest gap, -1 none.
int32_t ChooseGap(const AutoStruct& c, const AiObstacleRow& R, float p) {
    int32_t best = -1;
    float bestCost = 0.0f;
    for (int32_t i = 0; i < c.FreeGapCount; ++i) {
        const AiFreeGap& gap = c.FreeGaps[i];
        float cost;
        if (p < gap.start || p > gap.end) {
            cost = p < gap.start ? gap.start - p : p - gap.end;
            // Too far to reach in time at about 2 m/s sideways: 5 m away with 2 s left is over the
            // 4 m limit and costs 1005.
            if (cost > 2.0f * R.ttc) cost += 1000.0f;
        } else {
            // The width is credited again further down, so a gap the car is already in gains 0.4
            // per metre of width, any other 0.2.
            cost = -0.2f * gap.width;
        }
        const float mid = 0.5f * (gap.start + gap.end) - R.lineLateral;
        if (static_cast<float>(R.laneSign) * mid > 0.0f) cost += 2000.0f;
        if ((p - R.lineLateral) * mid <= 0.0f) {
            if (R.ttc < 1.0f) continue;  // would cross in front of it
            cost += 1000.0f;
        }
        // Switching to the other side of an obstacle already being passed is penalised, so small
        // changes in the gaps do not make the car waver.
        if (R.id == c.ObstacleCar && c.ObstacleSide * mid <= 0.0f) cost += 1000.0f;
        cost -= 0.2f * gap.width;
        if (best < 0 || cost < bestCost) {
            best = i;
            bestCost = cost;
        }
    }
    return best;
}

// Moves the present target only as far as needed to lie in the gap, starting from the corridor's
// target or else the racing line. ObstacleSide and ObstacleCar carry the decision over to the next
// step.
void AimIntoGap(AutoStruct& c, const AiObstacleRow& R, const Corridor& k, float s, float e) {
    float t = AiSteerMode(c) == 1 ? c.LateralTarget * kAiTrackToEngine - k.line : 0.0f;
    t = Clamp(t, s, e);
    c.LateralTarget = (t + k.line) * kAiEngineToTrack;
    AiSteerMode(c) = 1;
    c.ObstacleSide = t <= R.lineLateral ? -1.0f : 1.0f;
    // Can only lower the rate. With 0.5 s left it is at most 0.5 for a blocked row and 1 for
    // another.
    c.LateralRate = std::min(c.LateralRate, R.blocked ? Clamp(R.ttc, 0.2f, 4.0f) : Clamp(R.ttc, 1.0f, 4.0f));
    c.ObstacleCar = R.id;
}

// Runs after ApplyCorridor, whose target and rate it refines. In blocking mode, covering the
// target comes last and overrides any avoiding done before it.
void HandleObstacles(DriveContext& x, const Corridor& k) {
    AutoStruct& c = *x.car;
    int32_t rows[kAiObstacleRows];
    const int32_t count = RowsInOrder(rows);
    const float own = c.trackPosition.lineLateral * kAiTrackToEngine;

    int32_t blockRow = -1;
    if (x.mode == kModeBlock)
        for (int32_t n = 0; n < count && blockRow < 0; ++n) {
            const AiObstacleRow& r = gAiObstacleTable[rows[n]];
            if (r.distance <= 0.0f && r.id == c.aiTarget) blockRow = rows[n];
        }

    const int32_t chosen = ChooseObstacle(x, k, rows, count);
    if (chosen < 0) {
        c.ObstacleCar = -1;
    } else {
        const AiObstacleRow& R = gAiObstacleTable[chosen];
        float lo = k.lo, hi = k.hi;
        DividerAhead divider;
        NarrowToRoomAhead(x, R, lo, hi, divider);
        FindFreeGaps(c, R, chosen, lo, hi, divider);
        const int32_t gap = ChooseGap(c, R, own);
        if (gap >= 0 && c.FreeGaps[gap].end > c.FreeGaps[gap].start) {
            AimIntoGap(c, R, k, c.FreeGaps[gap].start, c.FreeGaps[gap].end);
        } else {
            // With no usable gap, the car still squeezes past nearly standing traffic, its target
            // when told to pass it, and anything but its target when ramming.
            const bool slowTraffic = R.id >= kAiTrafficIdBase && R.speed < 1.0f;
            const bool forcePass = (x.mode == kModePassTarget && R.id == c.aiTarget) || (x.mode == kModeRam && R.id != c.aiTarget);
            if (slowTraffic || forcePass) {
                float s, e;
                // Passes on the side facing the track centre. If the obstacle leaves no room
                // there, a strip 0.1 m wide just outside the far edge becomes the target.
                if (R.lateral < 0.0f) {
                    s = R.lineLateral + R.separation;
                    e = hi;
                    if (e <= s) s = hi, e = hi + 0.1f;
                } else {
                    s = lo;
                    e = R.lineLateral - R.separation;
                    if (e <= s) s = lo - 0.1f, e = lo;
                }
                // Squeezing past happens at no more than the obstacle's speed, though at least 4
                // m/s unless three quarters of the cap is lower.
                c.SpeedCap = std::min(0.75f * c.SpeedCap, std::max(R.speed, 4.0f));
                AimIntoGap(c, R, k, s, e);
            } else {
                // Clearing this matters for BrakeForObstacles, which leaves out traffic being
                // steered around; given up on, the car is braked for again.
                c.ObstacleCar = -1;
            }
        }
    }

    if (blockRow >= 0) {
        const AiObstacleRow& E = gAiObstacleTable[blockRow];
        float d = E.lineLateral - own;
        // Half a metre of tolerance keeps the blocker calm: a pursuer at 3 with this car at 1
        // gives a shift of 1.5, so the target is 2.5.
        d = d > 0.5f ? d - 0.5f : (d < -0.5f ? d + 0.5f : 0.0f);
        const float t = Clamp(own + d, k.lo, k.hi);
        c.LateralTarget = (t + k.line) * kAiEngineToTrack;
        AiSteerMode(c) = 1;
        c.LateralRate = std::min(c.LateralRate, Clamp(E.ttc * 0.5f, 0.2f, 4.0f));
    }
}

// Raises the minimum brake and lowers the speed cap for whatever still blocks the way ahead. It
// relies on ObstacleCar as HandleObstacles left it, to tell what is being steered around.
void BrakeForObstacles(DriveContext& x) {
    AutoStruct& c = *x.car;
    const float m = x.margin;
    for (int32_t i = 0; i < gAiObstacleCount; ++i) {
        const AiObstacleRow& r = gAiObstacleTable[i];
        if (!r.blocked || r.distance < 0.0f || !(r.ttc >= 0.0f || r.gap <= 0.0f)) continue;
        if (r.light && AiHasHeavyBumper(c)) continue;
        // Traffic being passed is not braked for. A race car being passed is braked for if a human
        // drives it, or if it is not yet alongside and closing very fast: 18 m/s or more at 1.5 s
        // to contact.
        if (r.id == c.ObstacleCar) {
            if (r.id >= kAiTrafficIdBase) continue;
            if (!(r.human || (!r.alongside && r.relSpeed <= -12.0f * std::max(r.ttc, 1.0f)))) continue;
        }
        if (r.ttc > 10.0f) continue;
        if (r.relSpeed < 0.0f && x.v > 2.0f) {
            // The share of the available deceleration needed to match speeds before the margin.
            // Closing at 20 m/s with 27 m of gap and 7 m of margin takes 10 m/s²; with 8 available
            // that is 1.25, so braking starts.
            const float need = r.relSpeed * r.relSpeed / (2.0f * std::max(r.gap - m, 0.1f)) / (x.grip * c.GripUsage * x.g);
            if (need >= 1.0f) {
                c.MinBrake = std::max(c.MinBrake, need * c.GripUsage);
                c.SpeedCap = std::min(c.SpeedCap, std::max(r.speed, 4.0f));
            }
        }
        if (r.gap < 1.5f * m) {
            // 0 at the margin, 0.5 at the outer limit, negative inside. With a 7 m margin, a gap
            // of 8.75 m gives 0.25 and a cap 1.25 m/s above the other car; 3.5 m gives -0.5 and a
            // cap 1 m/s below it.
            const float f = (r.gap - m) / m;
            if (f < 0.0f) {
                c.SpeedCap = std::min(c.SpeedCap, std::max(r.speed + std::max(2.0f * f, -1.0f), 4.0f));
                // With about a third of the margin or less left and no clear opening of the gap,
                // easing off is not enough and the brake is applied directly.
                if (r.relSpeed < 1.0f && x.v > 4.0f && -f > 0.66f) {
                    c.MinBrake = std::max(c.MinBrake, std::min(1.0f, -f));
                    c.BrakeCmd = c.MinBrake;
                }
            } else {
                c.SpeedCap = std::min(c.SpeedCap, std::max(r.speed + 5.0f * f, 4.0f));
            }
        }
    }
    c.BrakeNeed = std::max(c.BrakeNeed, c.MinBrake);
}

// Holds a set distance to the target by capping the speed around the target's own. Too far back
// gives a higher cap, too far forward a lower one.
void KeepStation(DriveContext& x) {
    AutoStruct& c = *x.car;
    if (x.mode != kModeStation || !x.station.seen || !IsCarIndex(c.aiTarget)) return;
    const AutoStruct& t = gCars[c.aiTarget];
    const bool linked = AiLinkedCar(c) == c.aiTarget;
    // Spreads cars with the same target out by race position, 12 m for each place between them.
    const float k = static_cast<float>(AiRacePosition(c) - AiRacePosition(t)) * 12.0f;
    const float d = x.station.distance;
    float e0;
    if (!AiBehindTarget(c))
        e0 = t.ExtentFront * kAiTrackToEngine + d - c.ExtentRear * kAiTrackToEngine + 60.0f - k;
    else
        e0 = t.ExtentRear * kAiTrackToEngine + d - c.ExtentFront * kAiTrackToEngine - (linked ? 50.0f : 20.0f) - k;
    const float raw = 0.1f * x.station.relSpeed + e0;
    float e = raw;
    if (e > 20.0f) e = 20.0f;
    if (e < -20.0f) {
        e = -20.0f;
        // Slowing by 20 m/s is the most the cap does; beyond that the brake helps, for example 0.5
        // at an error of -30. Linked cars are spared it.
        if (!linked) c.MinBrake = std::max(c.MinBrake, std::min(1.0f, (raw + 20.0f) * -0.05f));
    }
    c.SpeedCap = std::min(c.SpeedCap, std::max(x.station.speed + e, 0.0f));
}

void WatchProgress(DriveContext& x) {
    AutoStruct& c = *x.car;
    const float dt = gFrameTime;
    const float driven = AiRaceDistance(c);
    // Standing on purpose is no sign of being stuck, nor is holding station. The planned speed is
    // read here, so the planner has to run first.
    if (c.PlanTargetSpeed <= 0.0f || x.mode == kModeStation) {
        c.StuckTimer = 0.0f;
        c.ProgressMark = driven;
        return;
    }
    if (driven - c.ProgressMark >= kProgressStep) {
        c.ProgressMark = driven;
        c.StuckTimer = 0.0f;
        return;
    }
    // The timer runs at double speed, so the limits of 10 and 4 are reached after 5 s, or 2 s when
    // nearly standing. Covering 100 track units within that time starts it afresh.
    c.StuckTimer += 2.0f * dt;
    const float limit = x.v < 0.3f ? kStuckLimitSlow : kStuckLimit;
    if (c.StuckTimer > limit) {
        c.RecoveryRequest = kAiRecoveryRequest;
        c.StuckTimer = 0.0f;
        c.ProgressMark = driven;
    }
}

// The route point where the car has to stand next: the mission's next point when the mission wants
// a stop there (a stop time, or the route's last point), or the last point of a race that ends with
// a stop; -1 when there is none.
int32_t NextRouteStopPoint(const AutoStruct& c, int32_t index) {
    if (!gWaypoints || gWaypointCount <= 0) return -1;
    const int32_t last = gWaypointCount - 1;
    if (index == gPlayerCar && gCurrentObjective && gCurrentObjective->GetType() == kObjWaypoint) {
        const auto* run = static_cast<const MissObj_WayPoint*>(gCurrentObjective);
        if (run->Index < 0 || run->Index > last) return -1;
        return run->StopTime > 0.0f || run->Index == last ? run->Index : -1;
    }
    if (!gRaceInfo.FinalStopFinish || index < 0 || index >= kRaceMaxCars) return -1;
    // The clamp makes a car past all its checkpoints still aim for the last point. With five
    // points, a CheckpointIndex of 3 or more gives point 4, anything lower gives no stop.
    return std::clamp(gCarRace[index].CheckpointIndex + 1, 0, last) == last ? last : -1;
}

// A route point to stand at parks the car there, as a finished car parks: the speed planner brings
// it to a stop at that racing-line distance. A point far behind the car (it missed it) parks nothing.
void ParkAtRouteStop(DriveContext& x) {
    AutoStruct& c = *x.car;
    // Negative means no parking place. It is set anew each step, so a place from an earlier step
    // does not linger.
    c.ParkDistance = -1.0f;
    const int32_t point = NextRouteStopPoint(c, x.index);
    if (point < 0) return;
    // Works on a copy, so locating the route point leaves the car's own track position alone.
    TrackPosition at = c.trackPosition;
    const Vec3& p = gWaypoints[point].pos;
    FindTrackPosition(at, p.x, p.y, p.z);
    if (WrapLineDistance(at.lineDistance - c.trackPosition.lineDistance) < -kParkMargin) return;
    c.ParkDistance = at.lineDistance;
}

// The order matters: the parking place before the planner, the planner before the progress check,
// the complete table before its ranking, and all speed caps before the pedals.
void DriveRacing(DriveContext& x) {
    AutoStruct& c = *x.car;
    const TrackPosition& tp = c.trackPosition;
    AiSteerMode(c) = 0;
    c.LateralTarget = tp.lineOffset;
    c.AvoidActive = 0;
    ParkAtRouteStop(x);
    PlanRaceLineSpeed(&c, 0);

    // Distance to keep from the car ahead: 5.5 m at 30 m/s, and no more than 7 m from 39 m/s
    // upward.
    x.margin = std::min(7.0f, x.v / 6.0f + 0.5f);
    const float decel = std::max(0.1f, AiBrakeDecelFactor(c) * x.g * 2.0f);
    // The braking distance from the present speed, v² / 2a, in track units plus 100. The floor
    // keeps a slow car looking far enough ahead.
    x.lookAhead = std::max(1000.0f, x.v * x.v / decel * kAiEngineToTrack + 100.0f);
    WatchProgress(x);
    // Starts without a limit; the stages below only lower it, so the tightest one wins.
    c.SpeedCap = kNoCap;

    gAiObstacleCount = 0;
    AddCarRows(x);
    AddTrafficRows(x);
    OrderRows();

    if (gAiObstacleCount == 0) {
        c.ObstacleCar = -1;
    } else {
        const Corridor k = BuildCorridor(x);
        ApplyCorridor(x, k);
        HandleObstacles(x, k);
        BrakeForObstacles(x);
    }
    // Only what is in the way counts, not the race's own speed limits below.
    const float couldGo = AiTopSpeed(c) > 0.0f ? std::min(c.PlanTargetSpeed, AiTopSpeed(c)) : c.PlanTargetSpeed;
    x.heldUp = c.SpeedCap < couldGo - kHeldUpMargin;

    KeepStation(x);
    if (gRaceInfo.OpponentMaxSpeed > 0.0f && x.mode != kModeStation) c.SpeedCap = std::min(c.SpeedCap, gRaceInfo.OpponentMaxSpeed);
    if (AiRaceSpeedLimit(c) > 0.0f) c.SpeedCap = std::min(c.SpeedCap, AiRaceSpeedLimit(c));
    if (x.mode != kModeStation && c.GripUsage < 0.92f && AiTopSpeed(c) > 0.0f) c.SpeedCap = std::min(c.SpeedCap, 0.9f * AiTopSpeed(c));
    c.SpeedCap = std::max(c.SpeedCap, 0.0f);

    SteerAndPedals(c, false);
    // Applied after the pedals have been worked out, so a ramming car hardly slows down whatever
    // was asked for.
    if (x.mode == kModeRam && c.body.brake > kRamMaxBrake) c.body.brake = kRamMaxBrake;
}

void DriveFinished(DriveContext& x) {
    AutoStruct& c = *x.car;
    const int32_t position = FinishPositionOf(c, x.index);
    c.BoostActive = 0;
    // Finishers alternate sides, which leaves two parking places between cars on the same side.
    c.LateralTarget = position % 2 == 0 ? kStartLane : -kStartLane;
    AiSteerMode(c) = 1;
    c.LateralRate = 2.0f;
    if (gRaceInfo.FinalStopFinish) {
        StopAiCar(&c, 1.0f);
        return;
    }
    const float length = gRaceTrack.lineLength;
    const float rank = static_cast<float>(position - 1);
    if (!gTrackIsLoop)
        c.ParkDistance = (length - kParkMargin) - rank * kParkSpacing;
    else
        c.ParkDistance = std::min(gGameType == 8 ? 1000.0f : 5000.0f, 0.5f * length) - (rank * kParkSpacing + kParkMargin);
    PlanRaceLineSpeed(&c, 0);
    c.ObstacleCar = -1;
    SteerTowardLateralTarget(&c, false);
    float before = WrapLineDistance(c.ParkDistance - c.trackPosition.lineDistance);
    // A finished car caught on its way to its place (against a car parked before it) parks where it
    // stands rather than spin its wheels there; nudged free, it drives on.
    c.StuckTimer = x.v < kFinishedCrawl && before > kParkReach ? c.StuckTimer + gFrameTime : 0.0f;
    // The place is worked out afresh each step, so this is decided again each time. The timer
    // stays over the limit while the car stands, which keeps it parked.
    if (c.StuckTimer > kFinishedStuckLimit) {
        c.ParkDistance = c.trackPosition.lineDistance;
        before = 0.0f;
    }
    if (x.v >= kFinishedCrawl || before > kParkReach) {
        if (gGameType == 17)
            AiSetPedals(c, 1.0f, 0.0f);
        else
            ComputeAiPedals(&c);
    } else {
        StopAiCar(&c, 1.0f);
    }
}

void DriveWeave(DriveContext& x) {
    AutoStruct& c = *x.car;
    c.GripUsage = 0.7f;
    PlanRaceLineSpeed(&c, 0);
    c.ObstacleCar = -1;
    AiSteerMode(c) = 1;
    const float u = AiRaceDistance(c) / 270.0f;
    // The weights add up to 1, so w stays within -1 and 1. The phase follows distance and not
    // time, so a car that stands does not shift its target.
    const float w = 0.6f * std::cos(std::fmod(u / 3.8f, kTwoPi)) + 0.3f * std::sin(std::fmod(u * 0.5f, kTwoPi)) +
                    0.1f * std::cos(std::fmod(u * 4.0f / 3.0f, kTwoPi));
    // Takes the tightest limits over the next 1000 track units, so a swing begun on a wide stretch
    // still fits where the road narrows.
    AiLimits lim = AiTrackLimits(c.trackPosition);
    int32_t point = std::clamp(c.trackPosition.pointIndex, 0, gRaceTrack.count - 1);
    const float start = gRaceTrack.points[point].distance;
    for (int32_t steps = 0; steps < gRaceTrack.count; ++steps) {
        const int32_t next = NextPoint(point);
        if (next == point) break;
        point = next;
        float along = gRaceTrack.points[point].distance - start;
        if (gTrackIsLoop && along < 0.0f) along += gRaceTrack.length;
        if (along > kWeaveLookAhead) break;
        const AiLimits p = AiPointLimits(gRaceTrack.points[point]);
        lim.left = std::max(lim.left, p.left);
        lim.right = std::min(lim.right, p.right);
    }
    const float left = lim.left + kWeaveMargin, right = lim.right - kWeaveMargin;
    // w = 1 gives the left edge, 0 the middle and -1 the right edge.
    c.LateralTarget = left + (right - left) * (0.5f - 0.5f * w);
    SteerTowardLateralTarget(&c, true);
    c.SpeedCap = gRaceInfo.OpponentMaxSpeed > 0.0f ? gRaceInfo.OpponentMaxSpeed : kWeaveMaxSpeed;
    ComputeAiPedals(&c);
}

void DriveFlyingStart(DriveContext& x) {
    AutoStruct& c = *x.car;
    const AiLimits lim = AiTrackLimits(c.trackPosition);
    c.BoostActive = 0;
    // Odd grid places go to the right and even ones to the left, kept within the road where it is
    // narrower than the lanes.
    c.LateralTarget = GridPositionOf(x.index) % 2 == 1 ? std::min(kStartLane, lim.right) : std::max(-kStartLane, lim.left);
    AiSteerMode(c) = 1;
    c.LateralRate = 2.0f;
    if (c.body.gear <= 0) EngageForwardGear(c);
    c.SpeedCap = gAiDefaultMaxSpeed;
    c.GripUsage = 0.8f;
    PlanRaceLineSpeed(&c, 0);
    // Speed above the plan is removed at once instead of being braked away. The flag is cleared
    // below, so this happens only on the first step after it is set.
    if (AiStartSpeedFlag(c) && c.Overspeed > 0.0f) AiSetCarSpeed(c, std::max(0.0f, x.v - c.Overspeed));
    AiStartSpeedFlag(c) = 0;
    c.ObstacleCar = -1;
    SteerAndPedals(c, false);
}

// The early exits are ordered by priority and each sets its own controls or hands the car over.
// What needs track data comes after the track test, and heldUp stays false unless DriveRacing sets
// it.
void DriveStep(AutoStruct& c, int32_t index, DriveContext& x) {
    x.car = &c;
    x.index = index;
    x.g = AiGravityDivisor(gPhysicsGravity);
    x.grip = AiGripFactor(c);
    x.v = AiCarSpeed(c);

    c.body.carFlags |= kAiDrivenFlag;
    c.BrakeScale = kAiBrakeScale;
    AiSetHandbrake(c, false);
    c.BoostAllowed = 0;
    c.BoostForced = 0;

    AiRoadModule& module = AiRoadModuleOf(c);
    if (gRaceInfo.RollingStart && AiIsHeldAtStart(c) && !module.ModuleActive && module.WaypointRouteIndex >= 0 &&
        c.raceLine) {
        // A rolling start hands a car with a waypoint route to the waypoint driver (one without a
        // route rolls up along the track line as at a flying start).
        c.aiMode = 0;
        module.ModuleActive = 1;
        module.ModuleKind = kAiModuleWaypoint;
        module.WaypointStopTime = 0.0f;
        AdvanceWaypointTarget(&c);
        return;
    }
    if (c.aiMode == kModeIdle) {
        StopAiCar(&c, 0.5f);
        AiSetSteeringTarget(c, 0.0f);
        AiUpdateSteering(c);
        return;
    }
    // Brakes down to 1 m/s, then changes to the handbrake.
    if (AiIsHardStopped(c)) {
        AiSetPedals(c, 0.0f, x.v > 1.0f ? 1.0f : 0.0f);
        AiSetHandbrake(c, x.v <= 1.0f);
        return;
    }
    if (AiScriptModuleActive(c)) {
        if (c.raceLine)
            DriveScriptAiModule(&c);
        else
            StopAiCar(&c, 1.0f);
        return;
    }
    if (!RaceTrackLoaded() || !AiOnTrackLine(c)) {
        StopAiCar(&c, 1.0f);
        return;
    }

    c.FreeGapCount = 0;
    c.FreeGapsValid = 0;
    // With its target wrecked, the car changes for good to watching behind, with the player as its
    // new target.
    if (c.aiMode == kModeStation && IsCarIndex(c.aiTarget) && AiIsWrecked(gCars[c.aiTarget]) && gGameType != 17) {
        c.aiMode = kModeWatchBehind;
        c.aiTarget = gPlayerCar;
    }
    if (c.aiMode < kModeRace || c.aiMode > kModeIdle) c.aiMode = kModeRace;
    x.mode = c.aiMode;

    const bool handlingCar = IsCarIndex(c.ObstacleCar);
    // ObstacleCar is still last step's choice here. While dealing with a race car, up to 15 % more
    // grip is used: 0.8 becomes 0.92 and 0.9 is capped at 1. The two cases below override this.
    c.GripUsage = handlingCar && c.LineBlend > 0.0f ? std::min(1.0f, c.PerfFactor * 1.15f) : c.PerfFactor;
    if (x.mode == kModeStation)
        c.GripUsage = 0.9f;
    else if (gRaceInfo.OpponentMaxSpeed > 0.0f)
        c.GripUsage = 0.8f;
    // These gather demands during the step and have to start fresh, or last step's braking would
    // carry over.
    c.MinBrake = 0.0f;
    c.LateralRate = 4.0f;
    AiSetSteeringTarget(c, 0.0f);

    const Vec3 trackForward = Mat3Column(c.trackPosition.orientation, 2);
    x.u = Dot(trackForward, AiCarVelocity(c));

    if (AiIsHeldAtStart(c) && !(x.mode == kModeStation && gGameType == 17)) {
        // A rolling start would hand the car to the waypoint driver; on the track line it rolls up
        // two abreast like a flying start.
        if (!gRaceInfo.FlyingStart && !gRaceInfo.RollingStart)
            HoldParkedAiCar(&c);
        else
            DriveFlyingStart(x);
        return;
    }
    // Pedals do nothing useful in the air, so both are released; the steering target was already
    // set to 0.
    if (AiWheelContactBits(c) == 0) {
        AiSetPedals(c, 0.0f, 0.0f);
        return;
    }
    if (gMode8Decided) {
        StopAiCar(&c, 1.0f);
        return;
    }
    if (c.body.gear == 0)
        c.body.gear = 1;
    else if (c.body.gear < 0)
        EngageForwardGear(c);

    if (AiIsFinished(c))
        DriveFinished(x);
    else if (x.mode == kModeWeave)
        DriveWeave(x);
    else
        DriveRacing(x);
}

int32_t DrawInRange(float lo, float hi) {
    // The minimum span of 10 keeps the remainder from dividing by zero. A range of 1500 to 1504 is
    // therefore drawn as if it were 10 wide and can end slightly above hi.
    const int32_t range = std::max(10, static_cast<int32_t>(hi - lo));
    return static_cast<int32_t>(lo) + NextRandom() % range;
}

}  // namespace

void UpdateRaceAiDriver(AutoStruct* car) {
    const int32_t index = car ? CarIndexOf(car) : -1;
    if (index < 0) return;
    // A car back on its wheels has recovered; one in the air or on its roof asks for help more and
    // more urgently the longer it stays there.
    const bool onTheGround = AiWheelContactBits(*car) != 0;
    // Has to come before the step, so that a request WatchProgress raises during it is still there
    // afterwards.
    if (onTheGround) car->RecoveryRequest = 0.0f;
    DriveContext x{};
    DriveStep(*car, index, x);
    // The light timer: up while the car is held up, back down to 0 otherwise; the lights and the horn
    // of an impatient driver read it.
    const float held = car->body.drive.blockedTime;
    car->body.drive.blockedTime = x.heldUp ? held + gFrameTime : std::max(0.0f, held - gFrameTime);
    if (!onTheGround) car->RecoveryRequest += 2.0f * gFrameTime;
    car->PreviousVelocity = AiCarVelocity(*car);
}

// Stores how far the car and its trailer reach from its track position. AddCarRows uses these
// values for both cars of a pair, so they need refreshing as positions and headings change.
void MeasureCarLateralExtent(AutoStruct* car) {
    if (!car || !RaceTrackLoaded()) return;
    AutoStruct& c = *car;
    const TrackPosition& tp = c.trackPosition;
    // The box is in the body's own frame around its reference point (the model origin), where the
    // body is placed: it needs no further shift along the car.
    const Vec3 axes[3] = {AiCarSide(c), AiCarUp(c), AiCarForward(c)};
    Vec3 lo, hi;
    AiCarLocalBox(c, lo, hi);
    AiExtents e;
    AddBoxExtents(e, tp, AiCarPosition(c), axes, lo, hi);
    const int32_t trailer = c.trailerIndex;
    if (trailer >= 0 && trailer < kMaxTrailers) AddTrailerExtents(e, tp, &gTrailers[trailer]);
    c.ExtentLeft = e.left;
    c.ExtentRight = e.right;
    c.ExtentRear = e.rear;
    c.ExtentFront = e.front;
}

// Above 1 m/s it brakes with the given strength; below that the handbrake holds the car and the
// pedals are released.
void StopAiCar(AutoStruct* car, float brake) {
    if (!car) return;
    const bool rolling = AiCarSpeed(*car) > 1.0f;
    AiSetPedals(*car, 0.0f, rolling ? brake : 0.0f);
    AiSetHandbrake(*car, !rolling);
}

// Holds the brake and plays with the throttle on the grid. RevState 1 revs up to RevTarget, -1
// lets the engine fall below a lower one, and the two alternate.
void HoldParkedAiCar(AutoStruct* car) {
    if (!car) return;
    AutoStruct& c = *car;
    AiSetPedals(c, 0.0f, 1.0f);
    const float rpm = c.body.engineSpeed;
    const float top = c.body.maxEngineSpeed - 1000.0f;
    // Without a sensible engine speed limit, or in a state above 3, the car just stands on the
    // brake.
    if (top <= 0.0f || c.RevState > 3) return;
    if (c.RevState == 0) c.RevState = 1;
    if (c.RevState == 1) {
        if (rpm >= c.RevTarget) {
            c.RevState = -1;
            // The lower target lies between 1500 and halfway up to the present engine speed:
            // reached at 5000, it is drawn from 1500 to 3250.
            c.RevTarget = static_cast<float>(DrawInRange(1500.0f, 0.5f * (std::min(top, rpm) + 1500.0f)));
        } else {
            AiSetPedals(c, 1.0f, 1.0f);
        }
    } else if (c.RevState == -1 && rpm < c.RevTarget) {
        c.RevState = 1;
        // The next peak lies in the upper half of what is left: from 3000 with a top of 6000, it
        // is drawn from 4500 to 6000.
        c.RevTarget = static_cast<float>(DrawInRange(0.5f * (std::max(rpm, 1500.0f) + top), top));
    }
}
