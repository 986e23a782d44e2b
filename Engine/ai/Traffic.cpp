#include "ai/Traffic.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ai/AiStep.h"
#include "ai/TrafficDrive.h"
#include "ai/TrafficFiles.h"
#include "cars/AutoStruct.h"
#include "core/RaceInfo.h"
#include "core/Random.h"
#include "world/roads/RoadNet.h"

ITrafficMain* gTrafficMain = nullptr;
int32_t gTrafficCapacity = 0;
int32_t gNumTrafficCarsLoaded = 0;
int32_t gNumTrafficCars = 0;

TrainBody::TrainBody() { RigidBody::Reset(this); }
AniXBody::AniXBody() { RigidBody::Reset(this); }

namespace {

constexpr float kUnitsPerMetre = 10.0f;
constexpr float kLaneOffset = 30.0f;  // a lane centre from the road centre: half of a road half 6 m wide
constexpr float kMinGap = 25.0f;           // bumper to bumper when standing
constexpr float kHeadway = 1.2f;           // seconds of distance at speed
constexpr float kAccel = 2.5f, kDecel = 6.0f;  // m/s^2
constexpr float kCommitDistance = 120.0f;  // the right of way is asked for this far before the lane's end
constexpr float kPriorityApproach = 400.0f;
constexpr float kPriorityWindow = 3.5f;  // seconds
constexpr float kClosePaths = 30.0f;
constexpr int32_t kMaxSpawnsPerPass = 3;
constexpr int32_t kScanSectionsPerStep = 200;
constexpr float kLostPlace = 60.0f;        // a body this far from its place on the lane has crashed
constexpr float kMinLookAhead = 45.0f;     // the steering aims this far ahead at least
constexpr float kLookAheadTime = 0.5f;     // ... or this many seconds of its speed
constexpr float kSteerSense = 1.0f;
constexpr float kScanReachSq = 2890000.0f;  // obstacles further away than 1700 are not looked at
constexpr float kNoLateral = 1e30f;          // a point beside none of the route's lanes
constexpr float kReplanWait = 5.0f;          // seconds before a refused car chooses again among free ways
constexpr float kAvoidSideRoom = 12.0f;      // off its lane towards a side without a neighbour lane
constexpr float kAvoidNeighbourRoom = 30.0f; // ... and towards a neighbour lane of the same road
constexpr uint32_t kDebugWhite = 0xFFFFFFFFu, kDebugGreen = 0xFF00FF00u, kDebugRed = 0xFFFF0000u;
constexpr int32_t kTrailerIdBase = 3 << 16;  // the registry's ids of trailers: kind 3, pool index
constexpr float kBendSample = 60.0f;       // the bends ahead are measured over this length, four times
constexpr float kBendAccel = 3.5f;         // m/s^2 across the lane in a bend
constexpr float kMaxLead = 30.0f;          // the place on the lane runs at most this far ahead of the body
constexpr float kChangeSlope = 0.12f;      // a lane change moves this far across per unit driven
constexpr float kChangeRoom = 150.0f;      // ... and must be over this long before the lane ends
constexpr float kChangePause = 5.0f;       // seconds between two changes of one driver
constexpr float kOvertakeReach = 300.0f;   // a slower car this close ahead may be passed
constexpr float kKeepRightGap = 400.0f;    // back to the right only with this much room ahead
constexpr int32_t kChangeWishPercent = 10;  // the chance, each step, that a driver wants to change
constexpr float kAsideDistance = 15.0f;    // moving aside for a siren or a horn
constexpr float kAsideRate = 15.0f;        // script units per second across
constexpr float kNearPlayerTime = 5.0f;
constexpr float kCarHalfWidth = 10.0f;     // a car's side from its lane's centre, with a little room
constexpr float kMaxChangingHalfLength = 30.0f;  // longer vehicles keep their lane

uint32_t NextDriverRandom(uint32_t& s) {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
}

float CarHalfLength(int32_t car) {
    if (gTrafficCars == nullptr || car < 0) return 22.0f;
    float f, r;
    gTrafficCars[car].GetLengthExtents(f, r);
    return std::max(f, r);
}

}  // namespace

Vec3 TrafficLanePoint(const TrafficLane& lane, float t, Vec3* heading, float extra) {
    const HermiteSegment& c = lane.section->curve->seg;
    Vec3 p, d;
    HermitePosition(c, t, p);
    HermiteTangent(c, t, d);
    d.y = 0;
    float l = std::sqrt(d.x * d.x + d.z * d.z);
    if (l < 1e-8f) l = 1.0f;
    d = d * (1.0f / l);
    const Vec3 right = {d.z, 0, -d.x};
    if (heading) *heading = lane.reversed ? -d : d;
    return p + right * (lane.offset + extra);
}

float TrafficBrakeDistance(float v) {
    const float f = v < 8.33f ? 1.0f : (v <= 20.83f ? 1.0f + 0.16f * (v - 8.33f) : 3.0f);
    return f * v * 10.0f;
}

float LaneProgress(const TrafficLane& lane, float t) {
    return std::fabs(t - lane.tStart) * lane.section->curve->arcLength;
}

void CreateTrafficMain() {
    delete gTrafficMain;
    gTrafficMain = new TrafficMain;
}

TrafficMain::TrafficMain() { gObstacleReporter = this; }
TrafficMain::~TrafficMain() {
    if (gTrafficMain == this) gTrafficMain = nullptr;
    if (gObstacleReporter == this) gObstacleReporter = nullptr;
}

void TrafficMain::Restart() {
    Clear();
    Reset();
    RegisterTrafficCars();
}

void TrafficMain::Reset() {
    spawnRadius = baseRadius = 1300;
    bandWidth = 500;
    lookAheadFactor = 300;
    focusShift = 1.0f / 3.0f;
    lookAheadLimit = 4000;
    zoneRefresh = 1;
    sirenMode = 0;
    hornFlag = sirenFlag = 0;
    inUse = 0;
    // The drivers let go of the old graph's lanes before it is rebuilt; they wait parked.
    for (TrafficDriver& d : drivers) {
        Leave(d);
        if (d.active && gTrafficCars && d.car < gNumTrafficCarsLoaded) gTrafficCars[d.car].Despawn(false);
        d.active = 0;
    }
    parked.clear();
    for (const TrafficDriver& d : drivers) parked.push_back(d.car);
    firstPass = 0;
    if (gNumTrafficCarsLoaded == 0 && gNumTrafficCars == 0) return;
    graph.Build(LaneGraphInputFromRoadNet(gRoadNet, kLaneOffset));
    scanCursor = 0;
    // How far each road reaches to the side: cars moving aside stay on it.
    roadHalfWidth.assign(graph.sections.size(), 0.0f);
    for (const auto& [segment, section] : graph.sectionBySegment) {
        if (!gRoadNet.ValidSegment(segment)) continue;
        float edges[4];
        RoadProfileAt(gRoadNet.segments[segment], 0.5f, edges);
        roadHalfWidth[static_cast<size_t>(section)] = std::max(std::fabs(edges[0]), std::fabs(edges[3]));
    }
}

void TrafficMain::Clear() {
    for (TrafficDriver& d : drivers) Leave(d);
    drivers.clear();
    graph.Destroy();
    parked.clear();
    candidates.clear();
    obstacles.clear();
    freeObstacleSlots.clear();
    obstacleById.clear();
    driverByTrailer.clear();
}

bool TrafficMain::SetMode(int32_t mode) {
    sirenMode = mode;
    sirenFlag = mode == 1 ? 1 : 0;
    return sirenFlag != 0;
}

void TrafficMain::SetSubMode(bool on) {
    hornFlag = on ? 1 : 0;
    sirenFlag = sirenMode == 1 ? 1 : 0;
}

void TrafficMain::RegisterTrafficCars() {
    if (gNumTrafficCars <= 0) return;
    if (!drivers.empty()) {
        firstPass = 0;
        for (TrafficDriver& d : drivers) Leave(d);
    }
    drivers.assign(static_cast<size_t>(gNumTrafficCars), TrafficDriver{});
    parked.clear();
    for (int32_t i = 0; i < gNumTrafficCars; ++i) {
        drivers[static_cast<size_t>(i)].car = i;
        drivers[static_cast<size_t>(i)].rng = 0x9E3779B9u ^ static_cast<uint32_t>(gRandomSeed + i * 7919);
        gTrafficCars[i].driverIndex = i;
        parked.push_back(i);
    }
    inUse = 0;
    enabled = 0;
    zoneRefresh = 1;
}

void TrafficMain::ReportCarEvent(int32_t car, int32_t code, float value, int32_t) {
    if (car < 0 || car >= gNumTrafficCars || gTrafficCars == nullptr || gTrafficCars[car].IsReacting()) return;
    if (car >= static_cast<int32_t>(drivers.size())) return;
    // 0 exploded, 1 lost a wheel, 2 its trailer lost one, 3 the coupling broke: the driver stops for
    // good. 7 damaged: above 1 it is wrecked. 4, 5 (touches) and 6 (wrecked by its own impact) are not
    // acted on.
    if (code >= 0 && code <= 3) {
        gTrafficCars[car].SetControlFlag(4, 0);
        StopTrafficDriver(drivers[static_cast<size_t>(car)]);
    } else if (code == 7 && value > 1.0f) {
        WreckTrafficDriver(car);
    }
}

void TrafficMain::WreckTrafficDriver(int32_t car) {
    if (car < 0 || car >= static_cast<int32_t>(drivers.size())) return;
    gTrafficCars[car].SetControlFlag(4, 0);
    StopTrafficDriver(drivers[static_cast<size_t>(car)]);
}

void TrafficMain::StopTrafficDriver(TrafficDriver& d) {
    if (d.hold) return;
    gTrafficCars[d.car].SetControlFlag(2, 1);
    d.hold = 1;
    d.wrecked = 1;
    // The others no longer meet it on their lanes: they see it with their obstacle scan.
    for (int32_t r : {d.ownObstacle, d.trailerObstacle})
        if (r >= 0 && r < static_cast<int32_t>(obstacles.size())) obstacles[static_cast<size_t>(r)].scan = 1;
    Leave(d);
}

// ---- obstacle records ---------------------------------------------------------------------------

void TrafficMain::RegisterObstacle(IObstacleBase* object, int32_t id) {
    if (object == nullptr || obstacleById.count(id)) return;
    const int32_t kind = object->GetKind();
    int32_t slot;
    if (!freeObstacleSlots.empty()) {
        slot = freeObstacleSlots.back();
        freeObstacleSlots.pop_back();
    } else {
        slot = static_cast<int32_t>(obstacles.size());
        obstacles.emplace_back();
    }
    ObstacleRecord& rec = obstacles[static_cast<size_t>(slot)];
    rec = ObstacleRecord{slot, static_cast<uint8_t>(kind != kObstacleTrafficCar), object, 0, -1, id};
    obstacleById[id] = slot;
    const int32_t index = id & 0xFFFF;
    if (kind == kObstacleTrafficCar && index < static_cast<int32_t>(drivers.size())) {
        TrafficDriver& d = drivers[static_cast<size_t>(index)];
        d.ownObstacle = slot;
        if (d.hold) rec.scan = 1;
        const int32_t trailer = gTrafficCars ? gTrafficCars[index].trailerIndex : -1;
        if (trailer >= 0) {
            const int32_t trailerId = kTrailerIdBase + trailer;
            const auto it = obstacleById.find(trailerId);
            if (it != obstacleById.end() && gTrafficCars[index].trailerCoupled && !d.hold) {
                d.trailerObstacle = it->second;
                obstacles[static_cast<size_t>(it->second)].scan = 0;
            }
            driverByTrailer[trailerId] = index;
        }
    } else if (kind == kObstacleTrailer) {
        // A trailer on its traffic car's hitch is driven with the car; a broken-off one is an obstacle.
        const auto it = driverByTrailer.find(id);
        if (it != driverByTrailer.end() && it->second < static_cast<int32_t>(drivers.size())) {
            TrafficDriver& d = drivers[static_cast<size_t>(it->second)];
            d.trailerObstacle = slot;
            if (gTrafficCars && gTrafficCars[it->second].trailerCoupled && !d.hold) rec.scan = 0;
        }
    }
}

void TrafficMain::UnregisterObstacle(IObstacleBase* object, int32_t id) {
    const auto it = obstacleById.find(id);
    if (it == obstacleById.end()) return;
    const int32_t slot = it->second;
    obstacleById.erase(it);
    obstacles[static_cast<size_t>(slot)] = ObstacleRecord{};
    freeObstacleSlots.push_back(slot);
    const int32_t kind = object ? object->GetKind() : -1;
    const int32_t index = id & 0xFFFF;
    if (kind == kObstacleTrafficCar && index < static_cast<int32_t>(drivers.size())) {
        if (drivers[static_cast<size_t>(index)].ownObstacle == slot) drivers[static_cast<size_t>(index)].ownObstacle = -1;
    } else if (kind == kObstacleTrailer) {
        const auto t = driverByTrailer.find(id);
        if (t != driverByTrailer.end()) {
            if (t->second < static_cast<int32_t>(drivers.size()) &&
                drivers[static_cast<size_t>(t->second)].trailerObstacle == slot)
                drivers[static_cast<size_t>(t->second)].trailerObstacle = -1;
            driverByTrailer.erase(t);
        }
    }
}

// ---- zones --------------------------------------------------------------------------------------

TrafficMain::Zone TrafficMain::ZoneOf(Vec3 p, Vec3 v) const {
    Zone z;
    float vl = Length(v);
    const float look = std::min(vl * lookAheadFactor, lookAheadLimit);
    if (vl < 1e-8f) vl = 1.0f;
    Vec3 a = p + v * (look / vl);
    Vec3 b = p;
    const float c = Length(a - b) * 0.5f;
    const float r = spawnRadius;
    const float c2 = c * c;
    z.inner = 1.4142135f * 0.3183234f *
              std::sqrt(std::sqrt((9.8696f * c2 * c2 + 4.0f * (3.141592f * r * r) * (3.141592f * r * r)) * 9.8696f) +
                        9.8696f * c2);
    z.outer = z.inner + 2.0f * bandWidth;
    const Vec3 d = a - b;
    z.rearFocus = b - d * focusShift;
    z.frontFocus = a - d * focusShift;
    return z;
}

void TrafficMain::ComputeZones() {
    zones.clear();
    // In split screen every player's car has a zone of its own; else the player's, as the simulation
    // step hands it over.
    if (gRaceInfo.SplitScreen) {
        for (int32_t i = 0; i < RaceCarCount() && zones.size() < 4; ++i)
            if (RaceCarControllerSlot(i) >= 0 && gCars[i].active)
                zones.push_back(ZoneOf(gCars[i].body.position * kUnitsPerMetre, gCars[i].body.linearVelocity));
    }
    if (zones.empty()) zones.push_back(ZoneOf(playerPosition, playerVelocity));
    // On a one-way road of the player's the lanes of one-way roads weigh more and the density limit
    // is off.
    candidateWeight = 1;
    if (!gRaceInfo.SplitScreen && gPlayerCar >= 0 && gPlayerCar < kMaxCars) {
        const auto it = graph.sectionBySegment.find(gCars[gPlayerCar].roadPosition.segment);
        if (it != graph.sectionBySegment.end() && graph.sections[static_cast<size_t>(it->second)]->oneWay)
            candidateWeight = 8;
    }
}

bool TrafficMain::InSpawnBand(Vec3 q) const {
    bool band = false;
    for (const Zone& z : zones) {
        const float s = Length(z.frontFocus - q) + Length(z.rearFocus - q);
        if (s < z.inner) return false;
        band = band || s <= z.outer;
    }
    return band;
}

bool TrafficMain::OutOfRange(Vec3 q) const {
    for (const Zone& z : zones)
        if (Length(z.frontFocus - q) + Length(z.rearFocus - q) <= z.outer) return false;
    return true;
}

bool TrafficMain::InsideInner(Vec3 q) const {
    for (const Zone& z : zones)
        if (Length(z.frontFocus - q) + Length(z.rearFocus - q) < z.inner) return true;
    return false;
}

int32_t TrafficMain::CountActiveTrafficDrivers() const {
    int32_t n = 0;
    for (const TrafficDriver& d : drivers) n += d.active;
    return n;
}

int32_t TrafficMain::Limit() const {
    if (candidateWeight != 1) return gNumTrafficCars;
    return static_cast<int32_t>(static_cast<float>(gTrafficDensityPercent) * 0.01f * static_cast<float>(gNumTrafficCars));
}

// ---- spawning -----------------------------------------------------------------------------------

bool TrafficMain::CollectSpawnLanes() {
    const size_t n = graph.sections.size();
    if (n == 0) return false;
    for (int32_t k = 0; k < kScanSectionsPerStep; ++k) {
        if (scanCursor >= n) {
            scanCursor = 0;
            return true;
        }
        const TrafficEdge& e = *graph.sections[scanCursor++];
        if (e.noSpawn || e.start == e.end) continue;  // no spawns inside junctions
        bool band = false;
        for (const Vec3& p : e.polyline) band = band || InSpawnBand(p);
        if (!band) continue;
        for (const TrafficLane* l : e.lanes)
            if (!l->junctionLane && !l->deadEnd)
                for (int32_t w = 0; w < (e.oneWay ? candidateWeight : 1); ++w) candidates.push_back(l->slot);
    }
    return false;
}

float TrafficMain::FindSpawnParameter(const TrafficDriver& d, const TrafficLane& lane) const {
    const float len = std::max(lane.section->curve->arcLength, 1e-3f);
    const float dir = lane.tEnd >= lane.tStart ? 1.0f : -1.0f;
    const TrafficCar& car = gTrafficCars[d.car];
    float front, length;
    car.GetLengthExtents(front, length);
    const float span = std::fabs(lane.tEnd - lane.tStart);
    const float remaining = LaneRemainingLength(&lane, lane.tStart);
    // Slow vehicles keep off the big roads, long ones off the lanes with a lane to their right; the car
    // must fit the lane, and at least 150 must lie ahead of it.
    if (car.IsSlowVehicle() && lane.section->classByte >= 3) return -1.0f;
    if (length > 30.0f && lane.right != nullptr) return -1.0f;
    if ((front + length) / len > span || remaining < 150.0f) return -1.0f;
    auto extents = [](const TrafficDriver* o, float& f, float& r) { gTrafficCars[o->car].GetLengthExtents(f, r); };
    // A gap is worth taking when its ends are not both inside a player's inner zone, nor both out of
    // range while close together.
    auto usable = [&](float a, float b) {
        const Vec3 pa = TrafficLanePoint(lane, a), pb = TrafficLanePoint(lane, b);
        if (InsideInner(pa) && InsideInner(pb)) return false;
        return !(OutOfRange(pa) && OutOfRange(pb) && Length(pa - pb) < 1500.0f);
    };
    float start = lane.tStart + dir * 50.0f / len;
    float bestStart = start, bestEnd = lane.tEnd, bestWidth = 0.0f;
    const TrafficDriver* behind = nullptr;
    const TrafficDriver* ahead = nullptr;
    const TrafficDriver* previous = nullptr;
    bool lastGap = true;
    for (const TrafficDriver* o : lane.cars) {
        float f, r;
        extents(o, f, r);
        const float end = o->t - dir * r / len;
        const float width = (end - start) * dir;
        if (width > bestWidth && usable(start, end)) {
            bestWidth = width, bestStart = start, bestEnd = end;
            behind = previous, ahead = o;
        }
        // Nobody appears ahead of a car that already holds its way through the junction at the end.
        if (o->committed && o->nextLane != nullptr && lane.needsCheck) {
            lastGap = false;
            break;
        }
        start = o->t + dir * f / len;
        previous = o;
    }
    if (lastGap) {
        const float width = (lane.tEnd - start) * dir;
        if (lane.cars.empty()) {
            bestStart = start, bestEnd = lane.tEnd, bestWidth = width;
        } else if (width > bestWidth && usable(start, lane.tEnd)) {
            bestWidth = width, bestStart = start, bestEnd = lane.tEnd;
            behind = previous, ahead = nullptr;
        }
    }
    if (!lane.cars.empty() && bestWidth <= 0.0f) return -1.0f;
    // A car just beyond the lane's end on its continuation ends the gap too.
    if (ahead == nullptr && !lane.needsCheck && lane.next && !lane.next->cars.empty()) {
        float f, r;
        ahead = lane.next->cars.front();
        extents(ahead, f, r);
        bestEnd -= dir * r / len;
    }
    // No closer than 150 to where the way runs out.
    if (span * len + 150.0f > remaining) {
        const float limit = lane.tStart + dir * (remaining - 150.0f) / len;
        if ((limit - bestEnd) * dir < 0.0f) bestEnd = limit;
    }
    if (behind) bestStart += dir * 125.0f / len;
    if (ahead) bestEnd -= dir * 125.0f / len;
    bestStart += dir * 2.0f * length / len;
    bestEnd -= dir * 2.0f * front / len;
    const float room = (bestEnd - bestStart) * dir;
    if (room <= 0.0f || room < (front + length) / len) return -1.0f;
    for (int32_t k = 0; k < 20; ++k) {
        const float t = bestStart + dir * static_cast<float>(NextRandom() % 100) * 0.01f * room;
        if (InSpawnBand(TrafficLanePoint(lane, t))) return t;
    }
    return -1.0f;
}

float TrafficMain::InitialDriverSpeed(const TrafficDriver& d) const {
    const TrafficLane& lane = *d.lane;
    const float u = std::min(lane.speedLimit > 0.0f ? lane.speedLimit : 27.7f, 27.7f);
    const float cruise = gTrafficCars[d.car].GetCruiseSpeed();
    // Behind a slower car within its braking distance it starts at that car's speed.
    const float at = LaneProgress(lane, d.t);
    for (const TrafficDriver* o : lane.cars) {
        if (o == &d || !o->active) continue;
        const float gap = LaneProgress(lane, o->t) - at;
        if (gap > 0.0f && gap < TrafficBrakeDistance(u) + 200.0f && o->speed < u) return std::min(o->speed, cruise);
    }
    return std::min(u * d.speedFactor, cruise);
}

void TrafficMain::Enter(TrafficDriver& d, TrafficLane& lane, float t) {
    d.lane = &lane;
    d.t = t;
    // The lane's list is kept in driving order.
    const float at = LaneProgress(lane, t);
    auto it = lane.cars.begin();
    while (it != lane.cars.end() && LaneProgress(lane, (*it)->t) <= at) ++it;
    lane.cars.insert(it, &d);
}

void TrafficMain::DropOldLane(TrafficDriver& d) {
    if (d.fromLane) d.fromLane->cars.remove(&d);
    d.fromLane = nullptr;
    d.shift = 0.0f;
}

void TrafficMain::Leave(TrafficDriver& d) {
    DropOldLane(d);
    d.aside = d.nearPlayerTimer = 0.0f;
    if (d.lane) d.lane->cars.remove(&d);
    if (d.lane && d.lane->exitNode) d.lane->exitNode->intents.erase(d.car);
    d.lane = nullptr;
    d.nextLane = nullptr;
    d.committed = d.waiting = 0;
    d.waitTimer = d.avoid = 0.0f;
}

void TrafficMain::ActivateTrafficDriver(TrafficDriver& d, TrafficLane& lane, float t) {
    Leave(d);
    d.active = 1;
    d.wrecked = d.hold = 0;
    d.flag3Timer = d.flag4Hold = d.flag4Pause = 0.0f;
    d.flag3State = d.flag4State = d.flag4Suppress = 0;
    for (int32_t r : {d.ownObstacle, d.trailerObstacle})
        if (r >= 0 && r < static_cast<int32_t>(obstacles.size()))
            obstacles[static_cast<size_t>(r)].scan = r == d.trailerObstacle && !gTrafficCars[d.car].trailerCoupled;
    ++d.placements;
    Enter(d, lane, t);
    // The per-vehicle speed factor, drawn at every activation.
    d.speedFactor = 0.85f + 0.001f * static_cast<float>(NextDriverRandom(d.rng) % 100);
    d.speed = InitialDriverSpeed(d);
    TrafficCar& car = gTrafficCars[d.car];
    car.Spawn();
    if (car.HasBody()) {
        Vec3 heading;
        const Vec3 p = TrafficLanePoint(lane, t, &heading);
        car.PlaceAt(p, heading, d.speed);
        return;
    }
    PlaceCar(d, 0.0f);
    car.prevPosition = car.position;
}

void TrafficMain::DeactivateTrafficDriver(int32_t car) {
    TrafficDriver& d = drivers[static_cast<size_t>(car)];
    if (d.active) ++stats.parks;
    Leave(d);
    d.active = 0;
    gTrafficCars[car].Despawn(false);
    if (std::find(parked.begin(), parked.end(), car) == parked.end()) parked.push_back(car);
}

void TrafficMain::UpdateSpawning(float) {
    if (!enabled || gNumTrafficCars <= 0 || drivers.empty()) return;
    if (zoneRefresh) {
        ComputeZones();
        zoneRefresh = 0;
    }
    if (!CollectSpawnLanes()) return;
    ComputeZones();
    const int32_t limit = std::min(Limit(), gNumTrafficCars);
    std::vector<int32_t> respawn = parked;
    if (firstPass) {
        for (int32_t i = 0; i < gNumTrafficCars; ++i) {
            const TrafficDriver& d = drivers[static_cast<size_t>(i)];
            // A wrecked car stays where it came to rest until it is out of range.
            if (!d.active || OutOfRange(gTrafficCars[i].position)) respawn.push_back(i);
        }
    }
    firstPass = 1;
    std::sort(respawn.begin(), respawn.end());
    respawn.erase(std::unique(respawn.begin(), respawn.end()), respawn.end());
    if (!respawn.empty() && !candidates.empty()) {
        inUse = CountActiveTrafficDrivers();
        int32_t spawned = 0;
        for (int32_t car : respawn) {
            if (spawned >= kMaxSpawnsPerPass) break;
            TrafficDriver& d = drivers[static_cast<size_t>(car)];
            // Over the limit the car is parked; a car is placed while the count is at most the limit,
            // so it may reach limit + 1. An out-of-range car under the limit moves to its new place.
            if (limit < inUse) {
                DeactivateTrafficDriver(car);
                inUse = CountActiveTrafficDrivers();
                continue;
            }
            bool placed = false;
            while (!candidates.empty()) {
                gRandomSeed = AdvanceRandomSeed(gRandomSeed);
                const size_t u = static_cast<size_t>(((gRandomSeed >> 8) & 0xffffff) % candidates.size());
                TrafficLane& lane = *graph.lanes[static_cast<size_t>(candidates[u])];
                const float t = FindSpawnParameter(d, lane);
                if (t < 0.0f) {
                    if (gTrafficCars[car].IsSlowVehicle()) break;
                    candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(u));
                    continue;
                }
                ActivateTrafficDriver(d, lane, t);
                if (logSpawns) {
                    // Against the zone it lies nearest the inside of.
                    const Vec3 p = TrafficLanePoint(lane, t);
                    TrafficSpawnRecord rec{car, p, 1e9f, 0.0f};
                    for (const Zone& z : zones) {
                        const float sum = Length(z.frontFocus - p) + Length(z.rearFocus - p);
                        if (sum - z.inner < rec.focalSum - rec.inner) rec.focalSum = sum, rec.inner = z.inner;
                    }
                    spawnLog.push_back(rec);
                }
                placed = true;
                break;
            }
            if (!placed) {
                DeactivateTrafficDriver(car);
                inUse = CountActiveTrafficDrivers();
                continue;
            }
            parked.erase(std::remove(parked.begin(), parked.end(), car), parked.end());
            ++stats.spawns;
            ++spawned;
            inUse = CountActiveTrafficDrivers();
            stats.maxInUse = std::max(stats.maxInUse, inUse);
        }
        candidates.clear();
    }
}

// ---- driving ------------------------------------------------------------------------------------

// ---- obstacle scan ------------------------------------------------------------------------------

namespace {

// The obstacle's box (local x and z, script units; a train's grown by 100 on every side).
void FlatBox(IObstacleBase& o, float& x0, float& z0, float& x1, float& z1) {
    ObstacleBox box;
    o.GetBounds(&box);
    x0 = std::min(box.a.x, box.b.x), x1 = std::max(box.a.x, box.b.x);
    z0 = std::min(box.a.z, box.b.z), z1 = std::max(box.a.z, box.b.z);
    if (o.GetKind() == kObstacleTrain) x0 -= 100.0f, z0 -= 100.0f, x1 += 100.0f, z1 += 100.0f;
}

// The distance from the obstacle's origin to the edge of its box along a horizontal direction (any
// length); false when the origin does not lie inside the box or the direction is null.
bool BoxExtentAlong(IObstacleBase& o, Vec3 direction, float& extent) {
    const Mat3& r = *o.GetRotation();
    const Vec3 ax = Mat3Row(r, 0), az = Mat3Row(r, 2);
    float ux = direction.x * ax.x + direction.z * ax.z, uz = direction.x * az.x + direction.z * az.z;
    const float len = std::sqrt(ux * ux + uz * uz);
    if (len < 1e-6f) return false;
    ux /= len, uz /= len;
    float x0, z0, x1, z1;
    FlatBox(o, x0, z0, x1, z1);
    float best = 1e30f;
    // The four edges in turn: a hit needs its edge parameter within the edge and a positive distance.
    auto edge = [&](float px, float pz, float ex, float ez) {
        const float cross = ux * ez - uz * ex;
        if (std::fabs(cross) <= 1e-4f) return;
        const float dist = (px * ez - pz * ex) / cross;
        const float u = (px * uz - pz * ux) / cross;
        if (u >= -1e-4f && u <= 1.0001f && dist > 0.0f) best = std::min(best, dist);
    };
    edge(x0, z0, x1 - x0, 0.0f);
    edge(x1, z0, 0.0f, z1 - z0);
    edge(x1, z1, x0 - x1, 0.0f);
    edge(x0, z1, 0.0f, z0 - z1);
    if (best >= 1e29f) return false;
    extent = best;
    return true;
}

float BoxExtentBackward(IObstacleBase& o) {
    float e = 0.0f;
    return BoxExtentAlong(o, -Mat3Row(*o.GetRotation(), 2), e) ? e : 0.0f;
}

void BoxCorners(IObstacleBase& o, Vec3 out[4]) {
    const Mat3& r = *o.GetRotation();
    const Vec3 ax = Mat3Row(r, 0), az = Mat3Row(r, 2);
    Vec3 p;
    o.GetPosition(&p);
    float x0, z0, x1, z1;
    FlatBox(o, x0, z0, x1, z1);
    const float xs[4] = {x0, x1, x1, x0}, zs[4] = {z0, z0, z1, z1};
    for (int i = 0; i < 4; ++i) out[i] = p + ax * xs[i] + az * zs[i];
}

float NormalizeXZ(Vec3& v) {
    const float len = std::sqrt(v.x * v.x + v.z * v.z);
    if (len > 0.0f) v.x /= len, v.z /= len;
    return len;
}

}  // namespace

int32_t TrafficMain::CollectNearbyObstacles(std::vector<int32_t>& list, Vec3 point) const {
    list.clear();
    for (const ObstacleRecord& r : obstacles) {
        if (!r.obstacle || !r.scan) continue;
        Vec3 p;
        r.obstacle->GetPosition(&p);
        if (LengthSq(p - point) <= kScanReachSq) list.push_back(r.slot);
    }
    return static_cast<int32_t>(list.size());
}

float TrafficMain::RouteLateral(const TrafficDriver& d, Vec3 point) const {
    if (d.lane == nullptr) return kNoLateral;
    const TrafficLane* route[3] = {d.lane, d.nextLane ? d.nextLane : d.lane->next, nullptr};
    if (route[1]) route[2] = route[1]->next;
    for (const TrafficLane* l : route) {
        if (l == nullptr) break;
        SplineCursor cursor{1.0f, l->slot, l->offset, l->section->curve.get()};
        float t = l == d.lane ? d.t : l->tStart;
        Vec3 flat = point;
        flat.y = 0.0f;
        const float lateral = ProjectOntoLaneSpline(flat, t, cursor);
        // Right of the way the lane is driven (its curve runs the other way on a reversed lane).
        if (t >= std::min(l->tStart, l->tEnd) && t <= std::max(l->tStart, l->tEnd)) return l->reversed ? -lateral : lateral;
    }
    return kNoLateral;
}

float TrafficMain::DistanceToNoSpawnLane(const TrafficDriver& d) const {
    if (d.lane == nullptr) return kNoLateral;
    float travelled = -LaneProgress(*d.lane, d.t);
    const TrafficLane* l = d.lane;
    for (int hop = 0; hop < 4 && l; ++hop) {
        const float span = std::fabs(l->tEnd - l->tStart);
        const float length = span * l->section->curve->arcLength;
        if (l->noSpawn && length <= 600.0f && (hop > 0 || std::fabs(l->tStart - d.t) <= 0.4f * span))
            return travelled + length * 0.5f;
        travelled += length;
        l = hop == 0 && d.nextLane ? d.nextLane : l->next;
    }
    return kNoLateral;
}

float TrafficMain::ScanObstaclesAhead(TrafficDriver& d, float& speed, float& distance) {
    TrafficCar& car = gTrafficCars[d.car];
    if (d.ownObstacle < 0 || d.lane == nullptr) return 0.0f;
    if (CollectNearbyObstacles(scanList, car.position) == 0) return 0.0f;
    // Own motion; standing, the way the lane runs.
    Vec3 m{car.velocity.x, 0.0f, car.velocity.z};
    if (m.x * m.x + m.z * m.z < 1.0f) TrafficLanePoint(*d.lane, d.t, &m);
    m.y = 0.0f;
    const Vec3 here = car.position;
    const float v = Dot(car.velocity, Mat3Row(car.rotation, 2));
    Vec3 own[4];
    BoxCorners(car, own);
    float T = std::numeric_limits<float>::max();
    int32_t best = -1;
    float lambda = 0.0f, delta = 0.0f;
    bool hit = false, near = false, close = false;
    // The corner ranges of obstacle and car across the route: the overlap to clear (metres, signed),
    // false when there is none.
    auto lateralTest = [&](IObstacleBase& o, const Vec3& p) {
        const float sigma = p.z * m.x - p.x * m.z;
        Vec3 corners[4];
        BoxCorners(o, corners);
        float oLo = kNoLateral, oHi = -kNoLateral, cLo = kNoLateral, cHi = -kNoLateral;
        for (int i = 0; i < 4; ++i) {
            const float a = RouteLateral(d, corners[i]);
            if (a < kNoLateral) oLo = std::min(oLo, a), oHi = std::max(oHi, a);
            const float b = RouteLateral(d, own[i]);
            if (b < kNoLateral) cLo = std::min(cLo, b), cHi = std::max(cHi, b);
        }
        const float o0 = sigma < 0.0f ? oLo : oHi, c0 = sigma < 0.0f ? cHi : cLo;
        near = std::fabs(o0) < 25.0f;
        close = false;
        if (std::fabs(o0) >= kNoLateral || std::fabs(c0) >= kNoLateral) return false;
        if (sigma < 0.0f ? o0 > c0 : c0 > o0) return false;
        close = std::fabs(o0) < 25.0f;
        lambda = (o0 - c0) * 0.1f;
        return true;
    };
    for (int32_t slot : scanList) {
        if (slot == d.ownObstacle || slot == d.trailerObstacle) continue;
        IObstacleBase& o = *obstacles[static_cast<size_t>(slot)].obstacle;
        Vec3 at;
        o.GetPosition(&at);
        if (std::fabs(at.y - here.y) > 50.0f) continue;
        Vec3 u;
        o.GetVelocity(&u);
        u.y = 0.0f;
        if (u.x * u.x + u.z * u.z < 0.01f) u = Vec3{};
        const Vec3 w = u - m;
        Vec3 p = (at - here) * 0.1f;
        p.y = 0.0f;
        if (p.x == 0.0f && p.z == 0.0f) continue;
        const float ww = w.x * w.x + w.z * w.z;
        const float tau = ww > 0.0f ? -(p.x * w.x + p.z * w.z) / ww : 0.0f;
        const int32_t kind = o.GetKind();
        if (p.x * m.x + p.z * m.z < 0.0f && kind != kObstacleTrain) continue;
        if (kind == kObstacleTrigger) d.debugColour = DistanceToNoSpawnLane(d) >= kNoLateral ? kDebugGreen : kDebugRed;
        float a = 0.0f, b = 0.0f;
        if (!BoxExtentAlong(o, -p, a) || !BoxExtentAlong(car, p, b)) continue;
        Vec3 pn = p, mn = m;
        const float pl = NormalizeXZ(pn);
        NormalizeXZ(mn);
        const float aligned = pn.x * mn.x + pn.z * mn.z;
        if ((a + b) * 0.1f + 4.0f >= pl && aligned > 0.9f && aligned < 1.1f) {
            // Touching and straight ahead: only a lateral overlap counts.
            if (!lateralTest(o, p)) continue;
            T = tau;
            best = slot;
            delta = 0.0f;
            hit = true;
            continue;
        }
        const float k = BoxExtentBackward(o) * 0.1f;
        const float uLen = std::max(std::sqrt(u.x * u.x + u.z * u.z), 1e-6f);
        if (!(-k / uLen <= tau && tau <= T)) continue;
        Vec3 P = here * 0.1f + m * tau, Q = at * 0.1f + u * tau;
        P.y = Q.y = 0.0f;
        float a2 = 0.0f, b2 = 0.0f;
        if (!BoxExtentAlong(o, P - Q, a2) || !BoxExtentAlong(car, Q - P, b2)) continue;
        const float R = (a2 + b2) * 0.1f + 132.0f * std::max(0.0f, v - 16.666667f) * 0.015015015f + 0.5f;
        if (LengthSq(P - Q) > R * R) continue;
        T = tau;
        best = slot;
        delta = std::max(0.0f, std::sqrt(m.x * m.x + m.z * m.z) * tau - R - 2.0f);
        lambda = 0.0f;
        if (!lateralTest(o, p)) lambda = 0.0f;
    }
    if (best < 0 || (!hit && T >= 10.0f)) return 0.0f;
    IObstacleBase& o = *obstacles[static_cast<size_t>(best)].obstacle;
    Vec3 ov;
    o.GetVelocity(&ov);
    float s = Length(ov);
    if (s < 1.0f) s = std::fabs(lambda) < 1.2f ? 3.6f : 0.0f;
    const float mass = o.GetMass();
    const int32_t kind = o.GetKind();
    if ((mass > 0.1f && mass < 100.0f * d.massFactor) || kind == kObstacleLooseBody) s = 5.555556f;
    speed = s;
    // A race car about to hit it: the driver flashes its lights and sounds the horn.
    if (kind == kObstacleCar || kind == kObstacleCarIgnored) {
        if (near && T < 2.0f && d.flag3Timer <= -0.005f * static_cast<float>(NextRandom() % 100))
            d.flag3Timer = 0.3f + static_cast<float>(NextRandom() % 100) * 0.005f;
        if (close && T < 1.5f && !d.flag4Suppress) d.flag4Hold = 0.3f + static_cast<float>(NextRandom() % 100) * 0.005f;
    }
    distance = delta * 10.0f;
    return kind == kObstacleTrigger ? 0.01f : lambda * 10.0f;
}

float TrafficMain::AcrossTheWay(const TrafficDriver& d, Vec3 p) const {
    float across = 1e9f;
    for (const TrafficLane* l : {d.lane, d.lane ? d.lane->prev : nullptr}) {
        if (l == nullptr) continue;
        SplineCursor cursor;
        cursor.curve = l->section->curve.get();
        float t = l == d.lane ? d.t : l->tEnd;
        const float lateral = ProjectOntoLaneSpline(p, t, cursor) - l->offset;
        if (t < std::min(l->tStart, l->tEnd) - 0.02f || t > std::max(l->tStart, l->tEnd) + 0.02f) continue;
        across = std::min(across, std::fabs(lateral));
    }
    return across;
}

float TrafficMain::BodyLag(const TrafficDriver& d) const {
    if (d.lane == nullptr || gTrafficCars == nullptr || !gTrafficCars[d.car].HasBody()) return 0.0f;
    Vec3 heading;
    const Vec3 plan = DriverPoint(d, &heading);
    return std::max(Dot(plan - gTrafficCars[d.car].position, heading), 0.0f);
}

float TrafficMain::GapAhead(const TrafficDriver& d, float lookAhead) const {
    const float own = CarHalfLength(d.car);
    // Half in the lane it leaves, a car changing lanes keeps its distance in both.
    float fromGap = 1e9f;
    if (d.fromLane != nullptr) {
        const float at = LaneProgress(*d.fromLane, d.t);
        for (const TrafficDriver* o : d.fromLane->cars) {
            if (o == &d) continue;
            const float p = LaneProgress(*d.fromLane, o->t);
            if (p <= at) continue;
            fromGap = p - at - own - CarHalfLength(o->car) - BodyLag(*o);
            break;
        }
    }
    return std::min(fromGap, GapOnLanes(d, lookAhead));
}

float TrafficMain::GapOnLanes(const TrafficDriver& d, float lookAhead) const {
    const float own = CarHalfLength(d.car);
    const TrafficLane* lane = d.lane;
    float base = -LaneProgress(*lane, d.t);
    bool first = true;
    for (int32_t hop = 0; hop < 4 && lane != nullptr && base < lookAhead; ++hop) {
        const float at = first ? LaneProgress(*lane, d.t) : -1.0f;
        for (const TrafficDriver* o : lane->cars) {
            if (o == &d) continue;
            const float p = LaneProgress(*lane, o->t);
            if (p <= at) continue;
            return base + p - own - CarHalfLength(o->car) - BodyLag(*o);
        }
        base += std::fabs(lane->tEnd - lane->tStart) * lane->section->curve->arcLength;
        lane = first ? d.nextLane : lane->next;
        if (first && lane == nullptr) lane = d.lane->next;
        first = false;
    }
    return 1e9f;
}

// A junction lane may be entered while none of the lanes it conflicts with holds a car or has been
// promised to one; a movement without right of way also waits for cars about to take a
// conflicting movement from a lane with right of way.
int32_t TrafficMain::MayEnter(const TrafficDriver& d, const TrafficLane& from, const TrafficLane& to) const {
    const std::vector<LaneLink>* succ = graph.Successors(from);
    if (succ == nullptr) return 1;
    const LaneLink* link = nullptr;
    for (const LaneLink& l : *succ)
        if (l.target == to.slot) link = &l;
    if (link == nullptr) return 2;
    const TrafficNode* node = from.exitNode;
    for (int32_t c : link->conflicts) {
        const TrafficLane& cl = *graph.lanes[static_cast<size_t>(c)];
        // Only movements inside the junction count; the roads beyond have their own queues.
        if (cl.section->start != cl.section->end) continue;
        if (!cl.cars.empty()) return 3;
        for (const auto& [car, intent] : node->intents)
            if (car != d.car && intent.lane == c) return 4;
        if (to.kind >= kTurnStraight && cl.kind >= kTurnStraightPriority && cl.kind <= kTurnLeftPriority && cl.prev) {
            for (const TrafficDriver* o : cl.prev->cars) {
                if (o->nextLane != &cl) continue;
                // A car with right of way that is close, or will be at the line within a few
                // seconds, goes first; one standing in a queue further back does not hold others up.
                const float rem = std::fabs(cl.prev->tEnd - o->t) * cl.prev->section->curve->arcLength;
                if (rem < 40.0f || (o->speed > 1.0f && rem < kPriorityApproach &&
                                    rem / kUnitsPerMetre / o->speed < kPriorityWindow))
                    return 5;
            }
        }
    }
    // Movements whose paths come closer than two car widths are taken one at a time as well,
    // also where the graph's coarse crossing test sees no crossing.
    for (const auto& [from2, links] : node->successors)
        for (const LaneLink& l2 : links) {
            if (l2.target < 0 || l2.target == to.slot) continue;
            const TrafficLane& other = *graph.lanes[static_cast<size_t>(l2.target)];
            if (other.section->start != other.section->end || !PathsClose(to, other)) continue;
            if (!other.cars.empty()) return 8;
            for (const auto& [car, intent] : node->intents)
                if (car != d.car && intent.lane == other.slot) return 9;
        }
    // The movement's own lane must have room for the car.
    for (const TrafficDriver* o : to.cars)
        if (LaneProgress(to, o->t) < 2.0f * kMinGap + CarHalfLength(o->car)) return 6;
    // Nobody enters a junction without room on the road beyond it.
    if (to.next != nullptr)
        for (const TrafficDriver* o : to.next->cars)
            if (LaneProgress(*to.next, o->t) < 2.0f * kMinGap + 2.0f * CarHalfLength(o->car)) return 7;
    return 0;
}

bool TrafficMain::PathsClose(const TrafficLane& a, const TrafficLane& b) const {
    const uint64_t key = (static_cast<uint64_t>(std::min(a.slot, b.slot)) << 32) | static_cast<uint32_t>(std::max(a.slot, b.slot));
    const auto it = closePaths.find(key);
    if (it != closePaths.end()) return it->second != 0;
    // Two car widths between the lane centres, sampled every eighth of each path.
    bool close = false;
    for (int i = 0; i <= 8 && !close; ++i) {
        const Vec3 p = TrafficLanePoint(a, a.tStart + (a.tEnd - a.tStart) * static_cast<float>(i) / 8.0f);
        for (int j = 0; j <= 8 && !close; ++j) {
            const Vec3 q = TrafficLanePoint(b, b.tStart + (b.tEnd - b.tStart) * static_cast<float>(j) / 8.0f);
            close = LengthSq(p - q) < kClosePaths * kClosePaths;
        }
    }
    closePaths[key] = close ? 1 : 0;
    return close;
}

void TrafficMain::DriveOne(TrafficDriver& d, float dt) {
    TrafficCar& car = gTrafficCars[d.car];
    TrafficLane* lane = d.lane;
    if (lane == nullptr) return;
    const float arc = std::max(lane->section->curve->arcLength, 1e-3f);
    const float rem = std::fabs(lane->tEnd - d.t) * arc;

    // Choose the movement at the lane's end; a car refused for five seconds chooses again among the
    // ways that are free.
    const bool replan = d.waitTimer > kReplanWait && d.nextLane && !d.committed;
    if ((d.nextLane == nullptr || replan) && !lane->deadEnd) {
        if (TrafficLane* next = ChooseNextLane(d, *lane, d.waitTimer > kReplanWait)) {
            d.nextLane = next;
            d.committed = lane->needsCheck ? 0 : 1;
            // Indicators for the turns.
            car.ClearControls();
            const int32_t k = d.nextLane->kind;
            if (k == kTurnRightPriority || k == kTurnRight) car.SetControlFlag(1, 1);
            if (k == kTurnLeftPriority || k == kTurnLeft) car.SetControlFlag(0, 1);
        } else if (replan) {
            d.nextLane = nullptr;
            car.SetControlFlag(0, 0);
            car.SetControlFlag(1, 0);
        }
    }
    // Only the first car of the lane asks for the right of way: a promise held further back would
    // stop the cars in front of it.
    if (d.nextLane && !d.committed && lane->cars.back() == &d &&
        rem < kCommitDistance + d.speed * d.speed * kUnitsPerMetre / (2 * kDecel)) {
        d.debug[0] = static_cast<float>(MayEnter(d, *lane, *d.nextLane));
        if (d.debug[0] == 0.0f) {
            d.committed = 1;
            d.waitTimer = 0.0f;
            lane->exitNode->intents[d.car] = {nullptr, d.nextLane->slot};
            if (d.waiting) {
                ++stats.giveWayStarts;
                d.waiting = 0;
            }
        }
    }

    float target = car.GetCruiseSpeed();
    if (lane->speedLimit > 0) target = std::min(target, lane->speedLimit * d.speedFactor);
    if (d.nextLane && d.nextLane->speedLimit > 0 && rem < 150.0f) target = std::min(target, d.nextLane->speedLimit);
    if (d.wrecked) target = 0;
    if (car.HasBody()) target = std::min(target, BodySpeedLimit(d));
    // Stop short of the lane's end without a movement to take.
    float stopAt = 1e9f;
    if (!d.committed || d.nextLane == nullptr) stopAt = std::max(rem - 8.0f, 0.0f);
    // Moving aside while a player with siren or horn comes by: towards the kerb on the right-hand
    // lane, to the left on a lane with another to its right (the middle lane of three keeps right).
    d.changePause = std::max(d.changePause - dt, 0.0f);
    d.nearPlayerTimer = std::max(d.nearPlayerTimer - dt, 0.0f);
    float asideTarget = 0.0f;
    if (d.nearPlayerTimer > 0.0f && LaneRemainingLength(lane, d.t) > 15.0f) {
        const bool three = lane->section->threeLane != 0;
        float toRight = kAsideDistance;
        if (three && lane->right == nullptr) toRight = 0.0f;
        else if (three ? lane->left == nullptr : lane->right != nullptr) toRight = -kAsideDistance;
        asideTarget = lane->reversed ? -toRight : toRight;
        // Towards the kerb no further than the road reaches.
        const float half = roadHalfWidth.size() > static_cast<size_t>(lane->section->slot)
                               ? roadHalfWidth[static_cast<size_t>(lane->section->slot)]
                               : 0.0f;
        const float outer = std::fabs(lane->offset + asideTarget);
        if (half > 0.0f && outer > std::fabs(lane->offset) && outer + kCarHalfWidth > half) {
            const float room = std::max(half - kCarHalfWidth - std::fabs(lane->offset), 0.0f);
            asideTarget = asideTarget > 0.0f ? std::min(asideTarget, room) : std::max(asideTarget, -room);
        }
    }
    if (d.aside < asideTarget) d.aside = std::min(asideTarget, d.aside + kAsideRate * dt);
    else d.aside = std::max(asideTarget, d.aside - kAsideRate * dt);
    const float laneGap = GapAhead(d, 600.0f);
    ConsiderLaneChange(d, laneGap, target);
    lane = d.lane;
    float gap = laneGap;
    // Everything else on the way: a shift round the obstacle where the road has room, and its speed; a
    // standing one that cannot be passed is stopped short of.
    d.debugColour = kDebugWhite;
    float obstacleSpeed = target, obstacleDistance = gap;
    const float e = ScanObstaclesAhead(d, obstacleSpeed, obstacleDistance);
    float avoidTarget = 0.0f;
    if (e != 0.0f && (gap > obstacleDistance || target > obstacleSpeed)) {
        if (!lane->junctionLane) avoidTarget = AvoidTarget(d, e);
        target = std::min(target, obstacleSpeed);
        if (obstacleSpeed < 0.5f) gap = std::min(gap, obstacleDistance);
    }
    if (d.avoid < avoidTarget) d.avoid = std::min(avoidTarget, d.avoid + 2.0f * kAsideRate * dt);
    else d.avoid = std::max(avoidTarget, d.avoid - kAsideRate * dt);
    d.debug[1] = gap;
    d.debug[2] = e;
    UpdateFlagTimers(d, dt);
    stopAt = std::min(stopAt, std::max(gap - kMinGap, 0.0f));
    const float stopM = stopAt / kUnitsPerMetre;
    const float vStop = std::sqrt(2.0f * kDecel * 0.7f * stopM);
    const float vGap = std::max(gap - kMinGap, 0.0f) / kUnitsPerMetre / kHeadway;
    target = std::min({target, vStop, std::max(vGap, 0.0f) + (stopAt > 200.0f ? 2.0f : 0.0f)});
    const float before = d.speed;
    if (d.speed < target) d.speed = std::min(target, d.speed + kAccel * dt);
    else d.speed = std::max(target, d.speed - kDecel * 1.5f * dt);
    car.SetThrottle(d.speed > before ? 0.6f : 0.0f);
    car.SetBrake(d.speed < before ? std::min((before - d.speed) / (kDecel * dt + 1e-6f), 1.0f) : 0.0f);

    // Never further than the room there is.
    float move = std::min(d.speed * dt * kUnitsPerMetre, stopAt);
    if (d.nextLane && !d.committed && d.speed < 1.0f) d.waitTimer += dt;
    if (move <= 1e-4f && d.speed < 0.2f) {
        d.speed = 0;
        if (!d.committed && d.nextLane && d.nextLane->kind >= kTurnStraight && rem < 40.0f && !d.waiting) {
            d.waiting = 1;
            ++stats.giveWayStops;
        }
    }
    // A lane change runs its course as the car drives on; then the old lane is let go.
    if (d.shift != 0.0f && move > 0.0f) {
        const float left = std::max(std::fabs(d.shift) - move * kChangeSlope, 0.0f);
        d.shift = d.shift > 0.0f ? left : -left;
        if (left == 0.0f) {
            DropOldLane(d);
            car.SetControlFlag(0, 0);
            car.SetControlFlag(1, 0);
        }
    }
    // Along the lane, on to the next where the end is passed.
    while (move > 0.0f && d.lane) {
        TrafficLane& l = *d.lane;
        const float a = std::max(l.section->curve->arcLength, 1e-3f);
        const float left = std::fabs(l.tEnd - d.t) * a;
        const float dir = l.tEnd >= l.tStart ? 1.0f : -1.0f;
        if (move < left) {
            d.t += dir * move / a;
            // Keep the list in order (overtaking on a lane cannot happen; a no-op re-sort).
            break;
        }
        move -= left;
        TrafficLane* next = d.nextLane;
        if (next == nullptr || !d.committed) {
            d.t = l.tEnd;
            break;
        }
        l.exitNode->intents.erase(d.car);
        DropOldLane(d);
        l.cars.remove(&d);
        d.nextLane = nullptr;
        d.committed = 0;
        Enter(d, *next, next->tStart);
        if (next->junctionLane) next->exitNode->intents[d.car] = {nullptr, next->slot};
        if (d.waiting) {
            ++stats.giveWayStarts;
            d.waiting = 0;
        }
    }
    if (car.HasBody()) SteerBody(d);
    else PlaceCar(d, dt);
}

float TrafficMain::BodySpeedLimit(const TrafficDriver& d) const {
    const TrafficCar& car = gTrafficCars[d.car];
    Vec3 heading;
    const Vec3 plan = DriverPoint(d, &heading);
    // Bends ahead: no faster than the tyres hold round them.
    float limit = 1e9f;
    Vec3 prev = plan;
    Vec3 prevDir = heading;
    for (int32_t k = 1; k <= 4; ++k) {
        const Vec3 p = PointAhead(d, kBendSample * static_cast<float>(k));
        Vec3 dir = p - prev;
        dir.y = 0.0f;
        const float len = Length(dir);
        if (len < 1.0f) break;
        dir = dir * (1.0f / len);
        const float turn = std::acos(std::clamp(Dot(dir, prevDir), -1.0f, 1.0f));
        if (turn > 1e-3f) {
            const float radius = len / turn / kUnitsPerMetre;
            const float v = std::sqrt(kBendAccel * radius);
            // Room to brake down to it from here.
            const float before = kBendSample * static_cast<float>(k - 1) / kUnitsPerMetre;
            limit = std::min(limit, std::sqrt(v * v + 2.0f * kDecel * 0.5f * before));
        }
        prev = p;
        prevDir = dir;
    }
    // The place on the lane runs no further ahead of the body than the body can follow.
    Vec3 rel = plan - car.position;
    rel.y = 0.0f;
    const float lead = Dot(rel, heading);
    const float body = std::max(Dot(car.velocity, Mat3Row(car.rotation, 2)), 0.0f);
    return std::min(limit, body + std::max(kMaxLead - lead, 0.0f) / kUnitsPerMetre);
}

Vec3 TrafficMain::PointAhead(const TrafficDriver& d, float distance) const {
    const TrafficLane* l = d.lane;
    float t = d.t;
    for (int hop = 0; hop < 3 && l; ++hop) {
        const float a = std::max(l->section->curve->arcLength, 1e-3f);
        const float left = std::fabs(l->tEnd - t) * a;
        const float dir = l->tEnd >= l->tStart ? 1.0f : -1.0f;
        if (distance < left) return TrafficLanePoint(*l, t + dir * distance / a, nullptr, hop == 0 ? LateralAt(d, distance) : 0.0f);
        distance -= left;
        // On into the movement the driver takes, or straight on past the end of the lane.
        const TrafficLane* next = hop == 0 ? d.nextLane : l->next;
        if (next == nullptr || (hop == 0 && !d.committed)) {
            Vec3 heading;
            const Vec3 end = TrafficLanePoint(*l, l->tEnd, &heading);
            return end + heading * std::min(distance, 40.0f);
        }
        l = next;
        t = l->tStart;
    }
    return l ? TrafficLanePoint(*l, t) : gTrafficCars[d.car].position;
}

void TrafficMain::SteerBody(TrafficDriver& d) {
    TrafficCar& car = gTrafficCars[d.car];
    Vec3 heading;
    const Vec3 plan = DriverPoint(d, &heading);
    const Vec3 fwd = Mat3Row(car.rotation, 2), right = Mat3Row(car.rotation, 0);
    Vec3 rel = plan - car.position;
    rel.y = 0;
    const float along = Dot(rel, heading);
    // Pushed off its way (a crash): the driver stops and waits to be parked. (Far from its place but
    // beside the lane it came from or its own is a car cutting the corner where two roads meet.)
    if (Length(rel) > kLostPlace && AcrossTheWay(d, car.position) > kLostPlace) {
        car.SetControlFlag(4, 0);
        StopTrafficDriver(d);
        return;
    }
    const float forwardSpeed = Dot(car.velocity, fwd);
    const float look = std::max(kMinLookAhead, forwardSpeed * kUnitsPerMetre * kLookAheadTime);
    const Vec3 target = PointAhead(d, std::max(look - along, 20.0f));
    const Vec3 to = target - car.position;
    const float lx = Dot(to, right), lz = Dot(to, fwd);
    const TrafficVehicleType* type = car.typeIndex >= 0 && car.typeIndex < gNumTrafficTypes
                                         ? &gTrafficVehicleTypes[static_cast<size_t>(car.typeIndex)]
                                         : nullptr;
    const float wheelbase = type ? std::max(type->frontAxle - type->rearAxle, 10.0f) : 26.0f;
    const float d2 = std::max(lx * lx + lz * lz, 1.0f);
    car.SetSteer(kSteerSense * std::atan(wheelbase * 2.0f * lx / d2));
    // Speed: the driver's own, plus a little to close up on its place.
    // (A car ahead of its place, as after cutting a corner where two roads meet, only eases off.)
    float want = d.speed + std::clamp(along / kUnitsPerMetre * 0.8f, -1.0f, 3.0f);
    if (d.wrecked || d.speed < 0.05f) want = std::min(want, d.speed);
    want = std::max(want, 0.0f);
    const float err = want - forwardSpeed;
    if (want < 0.3f) {
        car.SetThrottle(0.0f);
        car.SetBrake(1.0f);
    } else {
        car.SetThrottle(std::clamp(err * 0.6f + 0.1f, 0.0f, 1.0f));
        car.SetBrake(std::clamp(-err * 0.4f - 0.1f, 0.0f, 1.0f));
    }
}

void TrafficMain::PlaceCar(TrafficDriver& d, float dt) {
    TrafficCar& car = gTrafficCars[d.car];
    Vec3 heading;
    const Vec3 p = DriverPoint(d, &heading);
    car.prevPosition = car.position;
    car.prevRotation = car.rotation;
    Mat3FromDirectionRef(heading, Vec3{0, 1, 0}, car.rotation);
    car.position = p;
    car.velocity = heading * d.speed;
    car.speed = d.speed;
    car.wheelSpin += d.speed * dt * kUnitsPerMetre / 3.3f;
}

Vec3 TrafficMain::DriverPoint(const TrafficDriver& d, Vec3* heading) const {
    return TrafficLanePoint(*d.lane, d.t, heading, d.shift + d.aside + d.avoid);
}

float TrafficMain::LateralAt(const TrafficDriver& d, float distance) const {
    const float left = std::max(std::fabs(d.shift) - distance * kChangeSlope, 0.0f);
    return (d.shift > 0.0f ? left : -left) + d.aside + d.avoid;
}

float TrafficMain::AvoidTarget(const TrafficDriver& d, float e) const {
    // e is right of the driving direction; the shift is kept across the lane's curve.
    const TrafficLane& lane = *d.lane;
    const TrafficLane* neighbour = e > 0.0f ? lane.right : lane.left;
    const float room = neighbour && neighbour->reversed == lane.reversed ? kAvoidNeighbourRoom : kAvoidSideRoom;
    float target = std::clamp(d.avoid + (lane.reversed ? -e : e), -room, room);
    // Towards the kerb no further than the road reaches.
    const size_t section = static_cast<size_t>(lane.section->slot);
    const float half = section < roadHalfWidth.size() ? roadHalfWidth[section] : 0.0f;
    const float outer = std::fabs(lane.offset + target);
    if (half > 0.0f && outer > std::fabs(lane.offset) && outer + kCarHalfWidth > half) {
        const float kerb = std::max(half - kCarHalfWidth - std::fabs(lane.offset), 0.0f);
        target = target > 0.0f ? std::min(target, kerb) : std::max(target, -kerb);
    }
    return target;
}

TrafficLane* TrafficMain::ChooseNextLane(const TrafficDriver& d, const TrafficLane& lane, bool onlyFree) {
    const std::vector<LaneLink>* succ = graph.Successors(lane);
    if (succ == nullptr || succ->empty()) return nullptr;
    auto laneOf = [&](const LaneLink& l) -> TrafficLane* {
        return l.target >= 0 && static_cast<size_t>(l.target) < graph.lanes.size() ? graph.lanes[static_cast<size_t>(l.target)].get()
                                                                                  : nullptr;
    };
    // Changing lanes, the fastest way on.
    if (d.shift != 0.0f) {
        TrafficLane* best = nullptr;
        for (const LaneLink& l : *succ)
            if (TrafficLane* t = laneOf(l); t && (!best || t->speedLimit > best->speedLimit)) best = t;
        return best;
    }
    std::vector<TrafficLane*> entries;
    for (const LaneLink& l : *succ) {
        TrafficLane* t = laneOf(l);
        if (t == nullptr) continue;
        if (onlyFree) {
            if (MayEnter(d, lane, *t) == 0) entries.push_back(t);
            continue;
        }
        const int32_t copies = l.turnKind == kTurnLeftPriority || l.turnKind == kTurnLeft ? 1 : 5;
        for (int32_t c = 0; c < copies; ++c) entries.push_back(t);
    }
    if (entries.empty()) return nullptr;
    gRandomSeed = AdvanceRandomSeed(gRandomSeed);
    const size_t pick = static_cast<size_t>(((static_cast<uint32_t>(gRandomSeed) >> 8) & 0xFFFFFFu) % entries.size());
    return entries[pick];
}

void TrafficMain::UpdateFlagTimers(TrafficDriver& d, float dt) {
    TrafficCar& car = gTrafficCars[d.car];
    // Headlight flash.
    d.flag3Timer = std::max(d.flag3Timer - dt, -0.5f);
    const uint8_t lights = d.flag3Timer > 0.0f ? 1 : 0;
    if (lights != d.flag3State) car.SetControlFlag(3, lights);
    d.flag3State = lights;
    // Horn blasts with a short pause between them.
    if (d.flag4Pause > 0.0f) {
        d.flag4Pause -= dt;
    } else if (d.flag4Hold > 0.0f) {
        d.flag4Hold -= dt;
        if (!d.flag4State) car.SetControlFlag(4, 1);
        d.flag4State = 1;
        if (d.flag4Hold <= 0.0f) {
            car.SetControlFlag(4, 0);
            d.flag4State = 0;
            d.flag4Pause = 0.3f + static_cast<float>(NextRandom() % 100) * 0.005f;
        }
    }
}

bool TrafficMain::TryLaneChange(TrafficDriver& d, TrafficLane& target) {
    TrafficLane& lane = *d.lane;
    if (d.committed || target.reversed != lane.reversed || (target.offset == 0.0f && lane.offset == 0.0f) ||
        target.junctionLane)
        return false;
    // Neighbours of one road share its curve; lanes side by side through a junction have curves of
    // their own, and the place is found again on the target's.
    const bool sameCurve = target.section == lane.section;
    float tTarget = d.t, across = lane.offset - target.offset;
    if (!sameCurve) {
        SplineCursor cursor;
        cursor.curve = target.section->curve.get();
        tTarget = target.tStart;
        across = ProjectOntoLaneSpline(DriverPoint(d), tTarget, cursor) - target.offset;
        if (tTarget < std::min(target.tStart, target.tEnd) || tTarget > std::max(target.tStart, target.tEnd)) return false;
    }
    const float at = LaneProgress(target, tTarget);
    const float own = CarHalfLength(d.car);
    for (const TrafficDriver* o : target.cars) {
        const float p = LaneProgress(target, o->t);
        const float other = CarHalfLength(o->car);
        // Room ahead for a second of its speed and room behind for the follower to keep its distance.
        if (p > at && p - at - own - other < 2.0f * kMinGap + d.speed * kUnitsPerMetre) return false;
        if (p <= at && at - p - own - other < kMinGap + o->speed * kUnitsPerMetre * kHeadway * 1.5f) return false;
    }
    const bool toLeft = &target == lane.left;
    lane.exitNode->intents.erase(d.car);
    d.nextLane = nullptr;
    d.committed = d.waiting = 0;
    // Registered on both lanes until the change is done (where they share a curve).
    if (sameCurve) {
        d.fromLane = &lane;
    } else {
        DropOldLane(d);
        lane.cars.remove(&d);
    }
    d.shift = across;
    Enter(d, target, tTarget);
    d.changePause = kChangePause;
    ++stats.laneChanges;
    TrafficCar& car = gTrafficCars[d.car];
    car.SetControlFlag(toLeft ? 1 : 0, 0);
    car.SetControlFlag(toLeft ? 0 : 1, 1);
    return true;
}

void TrafficMain::ConsiderLaneChange(TrafficDriver& d, float gapAhead, float wanted) {
    TrafficLane& lane = *d.lane;
    d.changeWish = static_cast<int32_t>(NextDriverRandom(d.rng) % 100) < kChangeWishPercent ? 1 : 0;
    if (d.fromLane != nullptr || d.shift != 0.0f || d.committed || d.wrecked || lane.junctionLane ||
        d.nearPlayerTimer > 0.0f || (lane.left == nullptr && lane.right == nullptr))
        return;
    // Room to move across to the farther neighbour of the same direction before the lane ends.
    const float rem = std::fabs(lane.tEnd - d.t) * lane.section->curve->arcLength;
    // Off a lane that ends ahead, whatever the wish.
    if (lane.deadEnd && rem < 2.0f * TrafficBrakeDistance(d.speed) + 100.0f) {
        TrafficLane* first = (NextDriverRandom(d.rng) % 100) >= 50 ? lane.left : lane.right;
        TrafficLane* second = first == lane.left ? lane.right : lane.left;
        if (first && TryLaneChange(d, *first)) return;
        if (second) TryLaneChange(d, *second);
        return;
    }
    float across = 0.0f;
    for (const TrafficLane* n : {lane.left, lane.right})
        if (n && n->reversed == lane.reversed) across = std::max(across, std::fabs(lane.offset - n->offset));
    if (across == 0.0f || rem < across / kChangeSlope + kChangeRoom) return;
    if (d.changePause > 0.0f || !d.changeWish || CarHalfLength(d.car) > kMaxChangingHalfLength) return;
    // Past a slower car on the left; back to the right when the way ahead is clear.
    const TrafficDriver* ahead = nullptr;
    for (auto it = lane.cars.begin(); it != lane.cars.end(); ++it)
        if (*it == &d) {
            if (std::next(it) != lane.cars.end()) ahead = *std::next(it);
            break;
        }
    if (ahead && gapAhead < kOvertakeReach && ahead->speed < wanted - 1.5f && lane.left) {
        TryLaneChange(d, *lane.left);
        return;
    }
    if (lane.right && gapAhead > kKeepRightGap) TryLaneChange(d, *lane.right);
}

void TrafficMain::MarkCarsNearPoint(const TrafficEdge& section, Vec3 heading, float t, bool far) {
    Vec3 tangent;
    HermiteTangent(section.curve->seg, t, tangent);
    const float c = heading.x * tangent.x + heading.z * tangent.z;
    if (c == 0.0f) return;
    const float range = far ? section.farRange : section.nearRange;
    for (TrafficLane* start : section.lanes) {
        // Along the lane where it runs the player's way, else against it (the oncoming cars).
        const bool along = (c > 0.0f) == (start->reversed == 0);
        float travelled = 0.0f;
        float from = t;
        const TrafficLane* l = start;
        bool done = false;
        for (int32_t hop = 0; hop < 8 && l != nullptr && travelled <= range && !done; ++hop) {
            const float arc = l->section->curve->arcLength;
            const float dir = (l->tEnd >= l->tStart ? 1.0f : -1.0f) * (along ? 1.0f : -1.0f);
            // The cars met in the walk's direction, nearest first.
            std::vector<TrafficDriver*> met;
            for (TrafficDriver* o : l->cars)
                if ((o->t - from) * dir >= 0.0f) met.push_back(o);
            std::sort(met.begin(), met.end(), [&](const TrafficDriver* a, const TrafficDriver* b) {
                return std::fabs(a->t - from) < std::fabs(b->t - from);
            });
            for (TrafficDriver* o : met) {
                if (travelled + std::fabs(o->t - from) * arc > range) {
                    done = true;
                    break;
                }
                o->nearPlayerTimer = kNearPlayerTime;
                // Without the siren only the first car of each lane hears the horn.
                if (!far) {
                    done = true;
                    break;
                }
            }
            travelled += std::fabs((along ? l->tEnd : l->tStart) - from) * arc;
            l = along ? (l->needsCheck ? nullptr : l->next) : l->prev;
            if (l) from = along ? l->tStart : l->tEnd;
        }
    }
}

void TrafficMain::DriveCars(float frameTime) {
    if (!firstPass || gTrafficCars == nullptr) return;
    // A player coming with siren or horn: the cars ahead on its road make way.
    if ((sirenMode != 0 || hornFlag) && !gRaceInfo.SplitScreen && gPlayerCar >= 0 && gPlayerCar < kMaxCars) {
        const AutoStruct& player = gCars[gPlayerCar];
        const auto it = graph.sectionBySegment.find(player.roadPosition.segment);
        if (it != graph.sectionBySegment.end()) {
            const Vec3 fwd = Mat3Row(player.body.rotation, 2);
            MarkCarsNearPoint(*graph.sections[static_cast<size_t>(it->second)], fwd, player.roadPosition.t,
                              sirenFlag != 0);
        }
    }
    UpdateTrafficCars(frameTime);
}

void TrafficMain::UpdateTrafficCars(float dt) {
    for (TrafficDriver& d : drivers) {
        if (!d.active) continue;
        // Stopped for good: it only brakes.
        if (d.hold) {
            gTrafficCars[d.car].SetThrottle(0.0f);
            gTrafficCars[d.car].SetBrake(1.0f);
            continue;
        }
        DriveOne(d, dt);
    }
}
