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
constexpr int32_t kMaxSpawnsPerPass = 3;
constexpr int32_t kScanSectionsPerStep = 200;
constexpr float kScanReachSq = 2890000.0f;  // obstacles further away than 1700 are not looked at
constexpr float kNoLateral = 1e30f;         // a point beside none of the route's lanes
constexpr uint32_t kDebugGreen = 0xFF00FF00u, kDebugRed = 0xFFFF0000u;
constexpr float kNearPlayerTime = 5.0f;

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

TrafficPool* gTrafficPool = nullptr;

TrafficPool& GetTrafficPool() {
    if (gTrafficPool == nullptr) gTrafficPool = new TrafficPool;
    return *gTrafficPool;
}

void DestroyTrafficPool() {
    delete gTrafficPool;
    gTrafficPool = nullptr;
}

void CreateTrafficMain() {
    delete gTrafficMain;
    gTrafficMain = new TrafficMain;
}

TrafficMain::TrafficMain() { gObstacleReporter = this; }
TrafficMain::~TrafficMain() {
    // The pool's records belong to this manager's scenario; the next manager starts from a fresh pool.
    DestroyTrafficPool();
    if (gTrafficMain == this) gTrafficMain = nullptr;
    if (gObstacleReporter == this) gObstacleReporter = nullptr;
}

void TrafficMain::Reset() {
    TrafficPool& pool = GetTrafficPool();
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
    for (TrafficDriver& d : pool.drivers) {
        if (d.active && gTrafficCars && d.car < gNumTrafficCarsLoaded) gTrafficCars[d.car].Despawn(false);
        DeactivateDriver(d);
    }
    parked.clear();
    for (const TrafficDriver& d : pool.drivers) parked.push_back(d.car);
    firstPass = 0;
    BuildLaneGraph();
}

void TrafficMain::BuildLaneGraph() {
    if (gNumTrafficCars == 0) return;
    graph.BuildLaneGraph(LaneGraphInputFromRoadNet(gRoadNet, kLaneOffset));
    GetTrafficPool().manager = this;
}

void TrafficMain::DestroyLaneGraph(TrafficPool& pool) {
    for (TrafficDriver& d : pool.drivers) DestroyTrafficDriver(d);
    pool.drivers.clear();
    graph.Destroy(pool);
    pool.obstacles.Clear();
}

void TrafficMain::Clear() {
    DestroyLaneGraph(GetTrafficPool());
    DestroyTrafficPool();
    parked.clear();
    candidates.clear();
    obstacleById.clear();
    driverByTrailer.clear();
}

void TrafficMain::SetSpawnDistance(float a, float b) { spawnRadius = a * 3.090909f + baseRadius + b; }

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
    TrafficPool& pool = GetTrafficPool();
    if (!pool.drivers.empty()) {
        firstPass = 0;
        ResetTrafficDrivers();
    }
    // The lanes' car lists point at the drivers: the table is rebuilt only while nobody is on a lane,
    // and never moves while it fills.
    if (pool.drivers.size() != static_cast<size_t>(gNumTrafficCars)) {
        for (TrafficDriver& d : pool.drivers) DestroyTrafficDriver(d);
        pool.drivers.clear();
        pool.drivers.reserve(static_cast<size_t>(gNumTrafficCars));
        for (int32_t i = 0; i < gNumTrafficCars; ++i) AddTrafficDriver(i);
    }
    parked.clear();
    driverRandState = static_cast<uint32_t>(gRandomSeed);
    for (int32_t i = 0; i < gNumTrafficCars; ++i) {
        pool.drivers[static_cast<size_t>(i)].car = i;
        gTrafficCars[i].driverIndex = i;
        parked.push_back(i);
    }
    inUse = 0;
    enabled = 0;
    zoneRefresh = 1;
}

void TrafficMain::ReportCarEvent(int32_t car, int32_t code, float value, int32_t) {
    if (car < 0 || car >= gNumTrafficCars || gTrafficCars == nullptr || gTrafficCars[car].IsReacting()) return;
    TrafficPool& pool = GetTrafficPool();
    if (car >= static_cast<int32_t>(pool.drivers.size())) return;
    // 0 exploded, 1 lost a wheel, 2 its trailer lost one, 3 the coupling broke: the driver stops for
    // good. 7 damaged: above 1 it is wrecked. 4, 5 (touches) and 6 (wrecked by its own impact) are not
    // acted on.
    if (code >= 0 && code <= 3) {
        gTrafficCars[car].SetControlFlag(4, 0);
        StopTrafficDriver(pool.drivers[static_cast<size_t>(car)]);
    } else if (code == 7 && value > 1.0f) {
        WreckTrafficDriver(car);
    }
}

// ---- obstacle records ---------------------------------------------------------------------------

void TrafficMain::RegisterObstacle(IObstacleBase* object, int32_t id) {
    if (object == nullptr || obstacleById.count(id)) return;
    TrafficPool& pool = GetTrafficPool();
    const int32_t kind = object->GetKind();
    const int32_t slot = pool.obstacles.AllocSlot();
    ObstacleRecord& rec = pool.obstacles[static_cast<size_t>(slot)];
    rec = ObstacleRecord{slot, static_cast<uint8_t>(kind != kObstacleTrafficCar), object, 0, -1, id};
    obstacleById[id] = slot;
    const int32_t index = id & 0xFFFF;
    if (kind == kObstacleTrafficCar && index < static_cast<int32_t>(pool.drivers.size())) {
        TrafficDriver& d = pool.drivers[static_cast<size_t>(index)];
        d.ownObstacle = slot;
        if (d.hold) rec.scan = 1;
        const int32_t trailerId = gTrafficCars ? gTrafficCars[index].GetTrailerObstacleId() : 0;
        if (trailerId != 0) {
            const auto it = obstacleById.find(trailerId);
            if (it != obstacleById.end() && gTrafficCars[index].trailerCoupled && !d.hold) {
                d.trailerObstacle = it->second;
                pool.obstacles[static_cast<size_t>(it->second)].scan = 0;
            }
            driverByTrailer[trailerId] = index;
        }
    } else if (kind == kObstacleTrailer) {
        // A trailer on its traffic car's hitch is driven with the car; a broken-off one is an obstacle.
        const auto it = driverByTrailer.find(id);
        if (it != driverByTrailer.end() && it->second < static_cast<int32_t>(pool.drivers.size())) {
            TrafficDriver& d = pool.drivers[static_cast<size_t>(it->second)];
            d.trailerObstacle = slot;
            if (gTrafficCars && gTrafficCars[it->second].trailerCoupled && !d.hold) rec.scan = 0;
        }
    }
}

void TrafficMain::UnregisterObstacle(IObstacleBase* object, int32_t id) {
    // An obstacle the manager never recorded (one leaving after Clear) has nothing in the pool: no
    // fresh pool is made for it.
    const auto it = obstacleById.find(id);
    if (it == obstacleById.end()) return;
    TrafficPool& pool = GetTrafficPool();
    const int32_t slot = it->second;
    obstacleById.erase(it);
    pool.obstacles.Release(slot);
    const int32_t kind = object ? object->GetKind() : -1;
    const int32_t index = id & 0xFFFF;
    if (kind == kObstacleTrafficCar && index < static_cast<int32_t>(pool.drivers.size())) {
        if (pool.drivers[static_cast<size_t>(index)].ownObstacle == slot)
            pool.drivers[static_cast<size_t>(index)].ownObstacle = -1;
    } else if (kind == kObstacleTrailer) {
        const auto t = driverByTrailer.find(id);
        if (t != driverByTrailer.end()) {
            if (t->second < static_cast<int32_t>(pool.drivers.size()) &&
                pool.drivers[static_cast<size_t>(t->second)].trailerObstacle == slot)
                pool.drivers[static_cast<size_t>(t->second)].trailerObstacle = -1;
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
        if (it != graph.sectionBySegment.end() && GetTrafficPool().sections[static_cast<size_t>(it->second)]->oneWay)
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
    for (const TrafficDriver& d : GetTrafficPool().drivers) n += d.active;
    return n;
}

int32_t TrafficMain::Limit() const {
    if (candidateWeight != 1) return gNumTrafficCars;
    return static_cast<int32_t>(static_cast<float>(gTrafficDensityPercent) * 0.01f *
                                static_cast<float>(gNumTrafficCars));
}

// ---- spawning -----------------------------------------------------------------------------------

bool TrafficMain::CollectSpawnLanes() {
    TrafficPool& pool = GetTrafficPool();
    const size_t n = pool.sections.size();
    if (n == 0) return false;
    for (int32_t k = 0; k < kScanSectionsPerStep; ++k) {
        if (pool.scanCursor >= n) {
            pool.scanCursor = 0;
            return true;
        }
        const TrafficEdge& e = *pool.sections[pool.scanCursor++];
        if (e.noSpawn || e.start == e.end) continue;  // no spawns inside junctions
        bool band = false;
        for (const Vec3& p : e.polyline) band = band || InSpawnBand(p);
        if (!band) continue;
        for (const TrafficLane* l : e.lanes)
            if (!l->junctionLane)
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
    front = FrontExtent(d);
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
        // Two cars that overlap make a gap turned round; if it is the widest, the margins below refuse it.
        const float width = std::fabs(end - start);
        if (width > bestWidth && usable(start, end)) {
            bestWidth = width, bestStart = start, bestEnd = end;
            behind = previous, ahead = o;
        }
        // Nobody appears ahead of a car whose path already runs through the lane's next decision.
        if (o->path && PathPassesNode(*o->path, NextDecisionNode(lane))) {
            lastGap = false;
            break;
        }
        // A car in a junction reaches further than its body.
        start = o->t + dir * FrontExtent(*o) / len;
        previous = o;
    }
    if (lastGap) {
        const float width = std::fabs(lane.tEnd - start);
        if (lane.cars.empty()) {
            bestStart = start, bestEnd = lane.tEnd, bestWidth = width;
        } else if (width > bestWidth && usable(start, lane.tEnd)) {
            bestWidth = width, bestStart = start, bestEnd = lane.tEnd;
            behind = previous, ahead = FirstCarAhead(lane, lane.tEnd, false);
        }
    }
    if (!lane.cars.empty() && bestWidth <= 0.0f) return -1.0f;
    // A car just beyond the lane's end on its continuation ends the gap too.
    if (ahead == nullptr) {
        if (const TrafficDriver* a = FirstCarAhead(lane, bestEnd, true)) {
            float f, r;
            extents(a, f, r);
            bestEnd -= dir * r / len;
        }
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

void TrafficMain::UpdateSpawning(float) {
    TrafficPool& pool = GetTrafficPool();
    if (!enabled || gNumTrafficCars <= 0 || pool.drivers.empty()) return;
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
            const TrafficDriver& d = pool.drivers[static_cast<size_t>(i)];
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
            TrafficDriver& d = pool.drivers[static_cast<size_t>(car)];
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
                TrafficLane& lane = *pool.lanes[static_cast<size_t>(candidates[u])];
                const float t = FindSpawnParameter(d, lane);
                if (t < 0.0f) {
                    if (gTrafficCars[car].IsSlowVehicle()) break;
                    candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(u));
                    continue;
                }
                SpawnDriverCar(d, lane, t);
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

ObstacleBoxFrame::ObstacleBoxFrame(IObstacleBase& o) {
    const Mat3& r = *o.GetRotation();
    ax = Mat3Row(r, 0), az = Mat3Row(r, 2);
    o.GetPosition(&position);
    ObstacleBox box;
    o.GetBounds(&box);
    x0 = std::min(box.a.x, box.b.x), x1 = std::max(box.a.x, box.b.x);
    z0 = std::min(box.a.z, box.b.z), z1 = std::max(box.a.z, box.b.z);
    if (o.GetKind() == kObstacleTrain) x0 -= 100.0f, z0 -= 100.0f, x1 += 100.0f, z1 += 100.0f;
}

bool ObstacleBoxFrame::BoxExtentAlong(Vec3 direction, float& extent) const {
    float ux = direction.x * ax.x + direction.z * ax.z, uz = direction.x * az.x + direction.z * az.z;
    const float len = std::sqrt(ux * ux + uz * uz);
    if (len < 1e-6f) return false;
    ux /= len, uz /= len;
    float best = 1e30f;
    // The four edges in turn: a hit needs its edge parameter within the edge and a positive distance
    // (the distance is only divided out for an edge that is met).
    auto edge = [&](float px, float pz, float ex, float ez) {
        const float cross = ux * ez - uz * ex;
        if (std::fabs(cross) <= 1e-4f) return;
        const float u = (px * uz - pz * ux) / cross;
        if (!(u >= -1e-4f && u <= 1.0001f)) return;
        const float dist = (px * ez - pz * ex) / cross;
        if (dist > 0.0f) best = std::min(best, dist);
    };
    edge(x0, z0, x1 - x0, 0.0f);
    edge(x1, z0, 0.0f, z1 - z0);
    edge(x1, z1, x0 - x1, 0.0f);
    edge(x0, z1, 0.0f, z0 - z1);
    if (best >= 1e29f) return false;
    extent = best;
    return true;
}

float ObstacleBoxFrame::BoxExtentBackward() const {
    float e = 0.0f;
    return BoxExtentAlong(-az, e) ? e : 0.0f;
}

void ObstacleBoxFrame::BoxCorners(Vec3 out[4]) const {
    const float xs[4] = {x0, x1, x1, x0}, zs[4] = {z0, z0, z1, z1};
    for (int i = 0; i < 4; ++i) out[i] = position + ax * xs[i] + az * zs[i];
}

float ObstacleBoxFrame::Reach() const {
    // A hit lies on the box's outline (its edges met within 1e-4 of their length), so no farther than the
    // farthest corner; the rounding of a nearly parallel edge is met with half as much again and a metre.
    // Only an origin clearly inside keeps that rounding small.
    constexpr float kInside = 1.0f;
    if (!(x0 <= -kInside && x1 >= kInside && z0 <= -kInside && z1 >= kInside)) return kNoLateral;
    const float x = std::max(-x0, x1), z = std::max(-z0, z1);
    return std::sqrt(x * x + z * z) * 1.5f + 10.0f;
}

namespace {

float NormalizeXZ(Vec3& v) {
    const float len = std::sqrt(v.x * v.x + v.z * v.z);
    if (len > 0.0f) v.x /= len, v.z /= len;
    return len;
}

}  // namespace

int32_t TrafficMain::CollectNearbyObstacles(std::vector<int32_t>& list, Vec3 point) const {
    list.clear();
    GetTrafficPool().obstacles.ForEachUsed([&](int32_t, const ObstacleRecord& r) {
        if (!r.obstacle || !r.scan) return;
        Vec3 p;
        r.obstacle->GetPosition(&p);
        if (LengthSq(p - point) <= kScanReachSq) list.push_back(r.slot);
    });
    return static_cast<int32_t>(list.size());
}

float TrafficMain::RouteLateral(const TrafficDriver& d, Vec3 point) const {
    if (d.lane == nullptr || !d.path) return kNoLateral;
    const std::vector<TrafficLane*>& route = d.path->lanes;
    for (size_t k = 0; k < route.size(); ++k) {
        const TrafficLane* l = route[k];
        // Beside the way seen from above: on a slope or a bridge the height would count as distance.
        LaneCurve flatCurve{l->section->curve->seg, l->section->curve->arcLength};
        flatCurve.seg.p0.y = flatCurve.seg.p1.y = flatCurve.seg.t0.y = flatCurve.seg.t1.y = 0.0f;
        SplineCursor cursor{1.0f, l->slot, l->offset, &flatCurve};
        float t = l->tStart;
        Vec3 flat = point;
        flat.y = 0.0f;
        const float lateral = ProjectOntoLaneSpline(flat, t, cursor);
        // Right of the way the lane is driven (its curve runs the other way on a reversed lane).
        if (t >= std::min(l->tStart, l->tEnd) && t <= std::max(l->tStart, l->tEnd))
            return l->reversed ? -lateral : lateral;
    }
    return kNoLateral;
}

float TrafficMain::DistanceToNoSpawnLane(const TrafficDriver& d) const {
    if (d.lane == nullptr || !d.path) return kNoLateral;
    float travelled = -LaneProgress(*d.lane, d.t);
    for (const TrafficLane* l : d.path->lanes) {
        const float span = std::fabs(l->tEnd - l->tStart);
        const float length = span * l->section->curve->arcLength;
        if (l->noSpawn && length <= 600.0f && std::fabs(l->tStart - d.t) <= 0.4f * span)
            return travelled + length * 0.5f;
        travelled += length;
    }
    return kNoLateral;
}

float TrafficMain::ScanObstaclesAhead(TrafficDriver& d, float& speed, float& distance) {
    TrafficPool& pool = GetTrafficPool();
    TrafficCar& car = gTrafficCars[d.car];
    d.scanBest = -1;
    if (d.ownObstacle < 0 || d.lane == nullptr) return 0.0f;
    if (CollectNearbyObstacles(scanList, car.position) == 0) return 0.0f;
    // Own motion; standing, the way the lane runs.
    Vec3 m{car.velocity.x, 0.0f, car.velocity.z};
    if (m.x * m.x + m.z * m.z < 1.0f) {
        const bool onLook = d.path && d.path->look < d.path->lanes.size();
        TrafficLanePoint(onLook ? *d.path->lanes[d.path->look] : *d.lane, onLook ? d.lookT : d.t, &m);
    }
    m.y = 0.0f;
    const Vec3 here = car.position;
    const float v = Dot(car.velocity, Mat3Row(car.rotation, 2));
    const ObstacleBoxFrame ownBox(car);
    const float ownReach = ownBox.Reach();
    // The own corners' laterals, taken at the first lateral test (the car stands still during the scan).
    float ownLateral[4];
    bool ownLateralTaken = false;
    float T = std::numeric_limits<float>::max();
    int32_t best = -1;
    float lambda = 0.0f, delta = 0.0f;
    bool hit = false, near = false, close = false;
    // The corner ranges of obstacle and car across the route: the overlap to clear (metres, signed),
    // false when there is none.
    auto lateralTest = [&](const ObstacleBoxFrame& box, const Vec3& p) {
        const float sigma = p.z * m.x - p.x * m.z;
        Vec3 corners[4];
        box.BoxCorners(corners);
        if (!ownLateralTaken) {
            Vec3 own[4];
            ownBox.BoxCorners(own);
            for (int i = 0; i < 4; ++i) ownLateral[i] = RouteLateral(d, own[i]);
            ownLateralTaken = true;
        }
        float oLo = kNoLateral, oHi = -kNoLateral, cLo = kNoLateral, cHi = -kNoLateral;
        for (int i = 0; i < 4; ++i) {
            const float a = RouteLateral(d, corners[i]);
            if (a < kNoLateral) oLo = std::min(oLo, a), oHi = std::max(oHi, a);
            const float b = ownLateral[i];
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
        if (slot == d.ownObstacle) continue;
        IObstacleBase& o = *pool.obstacles[static_cast<size_t>(slot)].obstacle;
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
        const ObstacleBoxFrame box(o);
        Vec3 pn = p, mn = m;
        const float pl = NormalizeXZ(pn);
        NormalizeXZ(mn);
        const float aligned = pn.x * mn.x + pn.z * mn.z;
        // The two boxes' extents towards each other are needed to tell touching from not, unless even
        // their reaches fall short of the way between them (metres): then the meeting test alone decides,
        // and an obstacle that the boxes' reaches cannot meet either is passed over unmeasured.
        const float reaches = (box.Reach() + ownReach) * 0.1f;
        const bool mayTouch = aligned > 0.9f && aligned < 1.1f && !(reaches + 4.0f < pl);
        float a = 0.0f, b = 0.0f;
        if (mayTouch) {
            if (!box.BoxExtentAlong(-p, a) || !ownBox.BoxExtentAlong(p, b)) continue;
            if ((a + b) * 0.1f + 4.0f >= pl) {
                // Touching and straight ahead: only a lateral overlap counts.
                if (!lateralTest(box, p)) continue;
                T = tau;
                best = slot;
                delta = 0.0f;
                hit = true;
                continue;
            }
        }
        if (!(tau <= T)) continue;
        // A meeting in the past counts only while the obstacle's rear has not yet passed: that bound lies
        // at or below 0, so only a past meeting is held against it.
        if (tau < 0.0f) {
            const float k = box.BoxExtentBackward() * 0.1f;
            const float uLen = std::max(std::sqrt(u.x * u.x + u.z * u.z), 1e-6f);
            if (!(-k / uLen <= tau)) continue;
        }
        Vec3 P = here * 0.1f + m * tau, Q = at * 0.1f + u * tau;
        P.y = Q.y = 0.0f;
        const float fast = 132.0f * std::max(0.0f, v - 16.666667f) * 0.015015015f;
        if (!mayTouch) {
            const float reach = reaches + fast + 0.5f;
            if (LengthSq(P - Q) > reach * reach) continue;
            if (!box.BoxExtentAlong(-p, a) || !ownBox.BoxExtentAlong(p, b)) continue;
        }
        float a2 = 0.0f, b2 = 0.0f;
        // Meeting centre on centre the way between them has no direction: it is the way they close.
        const bool centred = LengthSq(P - Q) < 1e-6f;
        if (!box.BoxExtentAlong(centred ? -p : P - Q, a2) || !ownBox.BoxExtentAlong(centred ? p : Q - P, b2)) continue;
        const float R = (a2 + b2) * 0.1f + fast + 0.5f;
        if (LengthSq(P - Q) > R * R) continue;
        T = tau;
        best = slot;
        delta = std::max(0.0f, std::sqrt(m.x * m.x + m.z * m.z) * std::fabs(tau) - R - 2.0f);
        lambda = 0.0f;
        if (!lateralTest(box, p)) lambda = 0.0f;
    }
    if (best < 0 || (!hit && T >= 10.0f)) return 0.0f;
    IObstacleBase& o = *pool.obstacles[static_cast<size_t>(best)].obstacle;
    Vec3 ov;
    o.GetVelocity(&ov);
    // Its speed. One that moves along the car's way, ahead or oncoming, counts at its full speed: the
    // car keeps going and steers round it. One that crosses the way (a tram at a level crossing) is no
    // lead to follow at its speed into the crossing: only its speed the way the car goes counts, and
    // the car waits for it to pass.
    const float ml = std::sqrt(m.x * m.x + m.z * m.z);
    const float along = ml > 0.0f ? (ov.x * m.x + ov.z * m.z) / ml : 0.0f;
    const float acrossSq = std::max(0.0f, ov.x * ov.x + ov.z * ov.z - along * along);
    float s = ml > 0.0f && acrossSq > along * along ? std::max(0.0f, along) : Length(ov);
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
    d.scanBest = best;
    return kind == kObstacleTrigger ? 0.01f : lambda * 10.0f;
}

namespace {

// An obstacle's box along a traffic car's heading (script units): the distance to its near end and to
// its far end, and its centre's offset across; false when the car has no heading.
bool ObstacleAlongCar(const TrafficCar& car, IObstacleBase& o, float& nearEnd, float& farEnd, float& across) {
    Vec3 fwd = Mat3Row(car.rotation, 2);
    if (NormalizeXZ(fwd) < 1e-6f) return false;
    Vec3 at;
    o.GetPosition(&at);
    const Vec3 rel = at - car.position;
    const float along = rel.x * fwd.x + rel.z * fwd.z;
    across = rel.z * fwd.x - rel.x * fwd.z;
    float back = 0.0f, front = 0.0f;  // the obstacle's box towards the car's rear and its front
    const ObstacleBoxFrame box(o);
    if (!box.BoxExtentAlong(fwd * -1.0f, back) || !box.BoxExtentAlong(fwd, front)) back = front = 0.0f;
    nearEnd = along - back;
    farEnd = along + front;
    return true;
}

}  // namespace

bool TrafficMain::PassingPlace(TrafficDriver& d, float& nearEnd, bool& beside) {
    TrafficPool& pool = GetTrafficPool();
    const size_t slot = static_cast<size_t>(d.passing);
    if (d.passing < 0 || slot >= pool.obstacles.entries.size() || !pool.obstacles.entries[slot].used ||
        pool.obstacles[slot].obstacle != d.passingObstacle) {
        d.passing = -1;
        return false;
    }
    float farEnd = 0.0f, across = 0.0f;
    if (!ObstacleAlongCar(gTrafficCars[d.car], *pool.obstacles[slot].obstacle, nearEnd, farEnd, across)) return false;
    constexpr float kSpare = 10.0f, kBeside = 60.0f;
    const float ahead = nearEnd - (FrontExtent(d) + kSpare);
    // Passed, off to the side, or farther ahead than the car looks: forgotten. Ahead within the look-ahead
    // it stays known, so that the car keeps its line once it comes beside it even when its way back to
    // the lane took it clear of the obstacle's box in between.
    if (farEnd < -(RearExtent(d) + kSpare) || std::fabs(across) > kBeside || ahead > d.lookDistance) {
        d.passing = -1;
        return false;
    }
    beside = ahead <= 0.0f;
    return true;
}

bool TrafficMain::PassingAlongside(TrafficDriver& d) {
    float nearEnd = 0.0f;
    bool beside = false;
    return PassingPlace(d, nearEnd, beside) && beside;
}

void TrafficMain::NotePassing(TrafficDriver& d, int32_t slot) {
    IObstacleBase* o = GetTrafficPool().obstacles[static_cast<size_t>(slot)].obstacle;
    if (slot == d.passing && o == d.passingObstacle) return;
    // Squeezing between two obstacles, the car steers round each in turn: the one it comes beside first
    // keeps its line, so steering round the farther one does not make it forget the nearer.
    float heldEnd = 0.0f, newEnd = 0.0f, farEnd = 0.0f, across = 0.0f;
    bool beside = false;
    if (PassingPlace(d, heldEnd, beside) && ObstacleAlongCar(gTrafficCars[d.car], *o, newEnd, farEnd, across) &&
        heldEnd <= newEnd)
        return;
    d.passing = slot;
    d.passingObstacle = o;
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
            MarkCarsNearPoint(*GetTrafficPool().sections[static_cast<size_t>(it->second)], fwd, player.roadPosition.t,
                              sirenFlag != 0);
        }
    }
    UpdateTrafficCars(frameTime);
}
