// The traffic manager and its lane drivers: spawning in a band around the players, following the
// lanes, keeping distance, and right of way at junctions. Script units (file units) for distances,
// m/s for speeds.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "ai/LaneGraph.h"
#include "ai/Traffic.h"

// A PID filter over the last 300 samples, for the steering and the pedals.
struct ControlFilter {
    ControlFilter(float p, float i, float d) : gainP(p), gainI(i), gainD(d), samples(300, 0.0f) {}
    float previous = 0.0f;
    float sum = 0.0f;
    float gainP, gainI, gainD;
    std::vector<float> samples;
    int32_t index = 0;
};
float UpdateControlFilter(ControlFilter& f, float x, float dt);

// A junction the path has asked to enter: its node and how far the car has driven since, counted up
// from minus the way to the end of its junction lane.
struct PendingJunction {
    int32_t node;
    float counter;
};

// An obstacle's box as the traffic scan measures it: its horizontal axes (rows 0 and 2 of its rotation),
// its box in local x and z (script units; a train's grown by 100 on every side) and its place, read once
// for the several measures taken of one obstacle in a scan.
struct ObstacleBoxFrame {
    Vec3 ax{}, az{}, position{};
    float x0 = 0, z0 = 0, x1 = 0, z1 = 0;

    explicit ObstacleBoxFrame(IObstacleBase& o);
    // The distance from the obstacle's origin to the edge of its box along a horizontal direction (any
    // length): each edge in turn, a hit needs its edge parameter within the edge (1e-4 to spare) and a
    // positive distance; false when none is hit or the direction is null.
    bool BoxExtentAlong(Vec3 direction, float& extent) const;
    // The same along the obstacle's backward axis, 0 when none is hit.
    float BoxExtentBackward() const;
    // The four corners placed with the obstacle's rotation and position.
    void BoxCorners(Vec3 out[4]) const;
    // A distance that no extent along any direction exceeds (the farthest corner with room for rounding);
    // 1e30 when the origin does not lie clearly inside the box.
    float Reach() const;
};

struct TrafficDriver;

// The lanes a driver follows, from its current lane to the next point where it must decide.
struct TrafficPath {
    std::vector<TrafficLane*> lanes;  // the current lane first
    float routeLength = 0.0f;         // the way ahead to the end of the last lane
    size_t look = 0;                  // the lane of the look-ahead point
    std::vector<PendingJunction> pending;
    TrafficDriver* driver = nullptr;
    std::unique_ptr<SplineCursor> cursor, lookCursor;
    float limitSpeed = 0.0f;    // the speed the car must be down to at the horizon
    float lateralShift = 0.0f;  // left by a lane change, decays to 0
    TrafficLane* lastJunctionLane = nullptr;
};

struct TrafficDriver {
    int32_t car = -1;  // the car index, also the driver's own index
    uint8_t active = 0;
    uint8_t stopped = 0;  // stopped for good
    uint32_t debugColour = 0xFFFFC080u;
    TrafficLane* nextLane = nullptr;  // planned at the end of the path
    uint8_t movedLeft = 0, movedRight = 0;
    // The three values the developer labels show: lateral offset, constraint distance, obstacle shift.
    float debug[3] = {};
    float waitTimer = 0.0f;  // nearly standing with a next lane it may not enter yet
    TrafficLane* lastNextLane = nullptr;
    float massFactor = 1.0f;  // obstacles up to 100 x this mass count as pushable
    std::unique_ptr<ControlFilter> steerFilter, throttleFilter, brakeFilter;
    std::unique_ptr<TrafficPath> path;
    float lookDistance = 12.0f;  // L
    float lateral = 0.0f;        // the car's offset from its lane, right of the lane's curve
    float lookLateral = 0.0f;    // that of the look-ahead point
    TrafficDriver* carAhead = nullptr;
    TrafficDriver* secondCar = nullptr;
    int32_t ownObstacle = -1;  // obstacle records of the car and of its trailer (-1 none)
    int32_t trailerObstacle = -1;
    uint8_t hold = 0;  // the car only brakes
    float offLaneTimer = 0.0f;
    int32_t junctionNode = -1;        // the node of the junction lane it drives on
    uint8_t inJunction = 0;           // while set the car's front counts 10 longer
    float t = 0.0f;                   // on its current lane
    float lookT = 0.0f;               // of the look-ahead point on its lane
    TrafficLane* lane = nullptr;      // the current lane
    TrafficLane* prevLane = nullptr;  // left by the last lane change
    float speedFactor = 0.9f, brakeRamp = 3.0f, curveFactor = 0.7f, headway = 1.0f;
    float changeProbability = 0.1f;
    uint8_t changeWish = 0, laneChanging = 0;
    float afterChange = 2.0f;  // 5 after each completed lane change
    float throttleBase = 0.0f, throttleRamp = 0.0f;
    float personalOffset = 0.0f;  // long vehicles keep this far off their lane's middle
    float nearPlayerTimer = 0.0f;
    float slowFollowGap = 20.0f;
    std::vector<TrafficLane*> registered;  // lanes whose car lists hold the driver
    // Headlight flash (flag 3) and horn (flag 4) timers started by the obstacle scan.
    float flag3Timer = 0.0f;
    uint8_t flag3State = 0;
    float flag4Hold = 0.0f, flag4Pause = 0.0f;
    uint8_t flag4State = 0, flag4Suppress = 0;
    uint32_t placements = 0;  // counts the activations of this driver
    // The obstacle record the last scan found most urgent (-1 none), and the obstacle the car last
    // steered round (its record and the obstacle, to know the record still holds it): the car keeps its
    // line while that obstacle is beside it.
    int32_t scanBest = -1;
    int32_t passing = -1;
    const IObstacleBase* passingObstacle = nullptr;
};

// Records addressed by a stable slot index: capacity + 1 entries, the free ones chained through their
// second word from the free head; iteration runs from the lowest used index to the capacity and skips
// the free entries. The records are kept by value beside the entries (a free one is default).
template <typename T>
struct SlotTable {
    struct Entry {
        int32_t used = 0;
        int32_t nextFree = 0;
    };
    std::vector<Entry> entries = std::vector<Entry>(1);
    std::vector<T> items = std::vector<T>(1);
    int32_t usedCount = 0, capacity = 0, freeHead = 0, lowestUsed = 0, end = 0;

    // A free slot, marked used (the table grows to 1.5 x its capacity + 1 when none is free).
    int32_t AllocSlot() {
        if (freeHead == capacity) {
            const int32_t grown = capacity + capacity / 2 + 1;
            entries.resize(static_cast<size_t>(grown) + 1);
            items.resize(static_cast<size_t>(grown) + 1);
            for (int32_t i = capacity; i < grown; ++i) entries[static_cast<size_t>(i)] = Entry{0, i + 1};
            if (lowestUsed == capacity) lowestUsed = grown;
            capacity = end = grown;
        }
        const int32_t slot = freeHead;
        Entry& e = entries[static_cast<size_t>(slot)];
        e.used = 1;
        freeHead = e.nextFree;
        ++usedCount;
        if (slot < lowestUsed || usedCount == 1) lowestUsed = slot;
        return slot;
    }
    void Release(int32_t slot) {
        if (slot < 0 || slot >= capacity || !entries[static_cast<size_t>(slot)].used) return;
        items[static_cast<size_t>(slot)] = T{};
        entries[static_cast<size_t>(slot)] = Entry{0, freeHead};
        freeHead = slot;
        --usedCount;
        if (slot == lowestUsed) {
            while (lowestUsed < capacity && !entries[static_cast<size_t>(lowestUsed)].used) ++lowestUsed;
        }
    }
    void Clear() {
        entries.assign(1, Entry{});
        items.assign(1, T{});
        usedCount = capacity = freeHead = lowestUsed = end = 0;
    }
    bool Used(int32_t slot) const { return slot >= 0 && slot < capacity && entries[static_cast<size_t>(slot)].used; }
    T& operator[](size_t slot) { return items[slot]; }
    const T& operator[](size_t slot) const { return items[slot]; }
    // The used slots in order.
    template <typename F>
    void ForEachUsed(F&& f) const {
        for (int32_t i = lowestUsed; i < end; ++i)
            if (entries[static_cast<size_t>(i)].used) f(i, items[static_cast<size_t>(i)]);
    }
};

// What the manager counts, for the tests and the developer overlay.
struct TrafficStats {
    int64_t spawns = 0, parks = 0;
    int64_t giveWayStops = 0, giveWayStarts = 0;
    int64_t waitsAbandoned = 0;  // waits at a junction ended by parking or a stop for good
    int64_t laneChanges = 0;
    int32_t maxInUse = 0;
    // Weighted choices at junctions with a left turn among several ways, the left turns taken, and how
    // many left turns the weights let one expect.
    int64_t turnChoices = 0, leftTurns = 0;
    double expectedLeftTurns = 0.0;
};

// A spawn in the band: where and against which limits it was placed.
struct TrafficSpawnRecord {
    int32_t car;
    Vec3 point;
    float focalSum;  // |A - Q| + |B - Q|
    float inner;     // the inner limit at the time
};

class TrafficMain : public ITrafficMain {
public:
    TrafficMain();
    ~TrafficMain() override;
    void DriveCars(float frameTime) override;
    void Reset() override;
    void UpdateSpawning(float frameTime) override;
    bool SetMode(int32_t mode) override;
    void SetSubMode(bool on) override;
    void RegisterTrafficCars() override;
    void Clear() override;
    void Enable() override { enabled = 1; }
    // The spawn radius a x 3.090909 + base radius + b (nothing in the game changes it).
    void SetSpawnDistance(float a, float b) override;
    void ReportCarEvent(int32_t car, int32_t code, float value, int32_t extra) override;
    void DrawDebugLabels() override;
    void BuildLaneGraph() override;
    // The obstacle registry's reports: a record per obstacle; a traffic car's own record and its
    // trailer's are known to its driver.
    void RegisterObstacle(IObstacleBase* object, int32_t id) override;
    void UnregisterObstacle(IObstacleBase* object, int32_t id) override;
    // Once: hazard lights on, the car holds (brakes only), its obstacle records are scanned by the
    // others, and it leaves its lanes.
    void StopTrafficDriver(TrafficDriver& d);
    void WreckTrafficDriver(int32_t car);
    // The movement at the lane's end at its exit node: changing lanes the fastest way on; with onlyFree
    // only those not blocked, uniformly; else every movement once and every one but a left turn four
    // times more (5 : 1 against left turns). The choice becomes the driver's intent at the node. Null
    // when there is none.
    TrafficLane* ChooseNextLane(TrafficDriver& d, const TrafficLane& lane, bool onlyFree);
    // Obstacle records with the scan flag within 1700 of the point (script units).
    int32_t CollectNearbyObstacles(std::vector<int32_t>& list, Vec3 point) const;
    // The lateral shift (script units, negative left) that clears the most urgent obstacle ahead, 0 for
    // none (0.01 for a trigger obstacle); speed and distance become its limits.
    float ScanObstaclesAhead(TrafficDriver& d, float& speed, float& distance);
    // True while the obstacle the driver steered round lies beside its car (their boxes overlap along
    // the car's heading, with a metre to spare). The driver forgets it once it is passed, more than six
    // metres across or farther ahead than the look-ahead distance.
    bool PassingAlongside(TrafficDriver& d);
    // The obstacle in the record slot constrained the driver: it becomes the one whose line the car
    // keeps, unless the one held already comes first along the car's way.
    void NotePassing(TrafficDriver& d, int32_t slot);
    // The signed lateral offset of a point from the driver's route, right of its driving direction
    // (1e30 when it lies beside none).
    float RouteLateral(const TrafficDriver& d, Vec3 point) const;
    // Where the held obstacle lies along the car's heading: the distance to its near end and whether it
    // is beside the car; false (and forgotten) when it is gone, passed, off to the side or far ahead.
    bool PassingPlace(TrafficDriver& d, float& nearEnd, bool& beside);
    // The distance to the middle of the first short no-spawn lane near the driver's t (1e30 none).
    float DistanceToNoSpawnLane(const TrafficDriver& d) const;

    // ---- lane driving ----
    void DriveTrafficCar(TrafficDriver& d, float dt);
    // The car's place on its lanes: t and lateral of the car, look-ahead t and lateral of the point.
    void UpdateLaneProgress(TrafficPath& path, Vec3 position, Vec3 lookPosition, float v);
    // The distance within which the speed must be down to the path's limiting speed (which it sets,
    // with the route length ahead).
    float ComputeSpeedHorizon(TrafficPath& path) const;
    TrafficDriver* FindCarAhead(TrafficPath& path) const;
    // The same, the candidates measured from a point: a car about to be placed is not yet where it
    // will drive.
    TrafficDriver* FindCarAhead(TrafficPath& path, Vec3 from) const;
    // Keeps the distance to the car ahead: its speed and the room to it become the limits.
    bool FollowCarAhead(Vec3 position, TrafficDriver& d, float v, float& speed, float& distance) const;
    void ComputePedals(TrafficDriver& d, float& throttle, float& brake, float v, float target, float distance,
                       float brakeDistance, float dt) const;
    float DesiredLaneSpeed(const TrafficPath& path) const;
    void UpdateOffLaneTimer(TrafficDriver& d, float dt);
    void UpdateJunctionFlag(TrafficDriver& d);
    void UpdateFlag3Timer(TrafficDriver& d, float dt);
    void UpdateFlag4Timer(TrafficDriver& d, float dt);
    // The car's front extent, 10 longer in a junction, and its rear extent (a length).
    float FrontExtent(const TrafficDriver& d) const;
    float RearExtent(const TrafficDriver& d) const;
    // Signed speed: negative when the car rolls backwards.
    float SignedSpeed(const TrafficDriver& d) const;

    // ---- paths, junctions, lane changes ----
    void ResetPath(TrafficPath& path, TrafficLane* lane);
    void ExtendPathToDecision(TrafficPath& path, TrafficLane* lane);
    void AppendLanes(TrafficPath& path, TrafficLane* lane);
    static bool PathContainsLane(const TrafficPath& path, const TrafficLane* lane);
    static bool PathPassesNode(const TrafficPath& path, const TrafficNode* node);
    static bool IsPendingJunction(const TrafficPath& path, int32_t node);
    bool RouteEndShared(const TrafficPath& path) const;
    bool DeadEndWithin(const TrafficPath& path, float distance) const;
    TrafficLane* PlanNextLane(TrafficPath& path, bool onlyFree);
    // 0 committed (the path runs on into the lane), 1 waiting.
    int32_t CommitNextLane(TrafficPath& path, TrafficLane* next);
    // -1 granted (the driver occupies its chosen lane), else the index of a blocking lane.
    int32_t RequestJunctionEntry(TrafficNode& node, TrafficDriver& d);
    void ReleaseJunction(TrafficNode& node, TrafficDriver& d);
    void ReleasePassedJunctions(TrafficPath& path);
    void ReleaseAllJunctions(TrafficPath& path);
    // The pending junctions count the distance driven; those left far enough behind are released.
    void AdvancePendingJunctions(TrafficPath& path, float distance);
    bool LinkBlocked(const TrafficNode& node, const TrafficDriver& d, const LaneLink& link) const;
    void RegisterDriverOnLane(TrafficLane& lane, TrafficDriver& d);
    void UnregisterDriverFromLane(TrafficDriver& d, TrafficLane& lane);
    void KeepOnlyLaneRegistration(TrafficDriver& d, TrafficLane* lane);
    static TrafficDriver* FirstCarAhead(const TrafficLane& lane, float t, bool follow);
    static TrafficDriver* FirstCarBehind(const TrafficLane& lane, float t, bool follow);
    static const TrafficNode* NextDecisionNode(const TrafficLane& lane);
    bool ChangeLaneLeft(TrafficDriver& d);
    bool ChangeLaneRight(TrafficDriver& d);
    bool ChangeLaneTo(TrafficDriver& d, bool left);
    bool TryLaneChange(TrafficDriver& d, TrafficLane& target);
    float LaneShiftTarget(TrafficDriver& d);
    float LaneLength(const TrafficLane& lane) const;
    // The drivers' own draws, in the manner of the C library's rand() (0 .. 32767); seeded from the
    // shared generator when the cars are registered, so that a race replays to the bit.
    int32_t DriverRand();
    uint32_t driverRandState = 1;

    struct ObstacleRecord {
        int32_t slot = -1;
        uint8_t scan = 0;
        IObstacleBase* obstacle = nullptr;
        uint8_t flag = 0;
        int32_t index = -1;
        int32_t id = -1;
    };
    std::map<int32_t, int32_t> obstacleById;     // registry id -> record slot
    std::map<int32_t, int32_t> driverByTrailer;  // trailer id -> driver
    std::vector<int32_t> scanList;
    // Cars on the lanes of a section, from t along the heading (x, z; script units) within its near
    // range (its far range with far set; then every car met, else only the first) are told that a
    // player is coming: they move aside for five seconds.
    void MarkCarsNearPoint(const TrafficEdge& section, Vec3 heading, float t, bool far);

    // The zone tests of a point (script units).
    bool InSpawnBand(Vec3 q) const;
    bool OutOfRange(Vec3 q) const;
    bool InsideInner(Vec3 q) const;
    void ComputeZones();
    int32_t CountActiveTrafficDrivers() const;
    // Every active driver in slot order drives its car for the step.
    void UpdateTrafficCars(float dt);
    int32_t Limit() const;
    // Puts the driver on the lane at t with its per-vehicle values drawn afresh (spawning places the
    // car there after it; tests place cars by hand).
    void ActivateTrafficDriver(TrafficDriver& d, TrafficLane& lane, float t);
    // Activation, then the car on the road at the driver's place with the start speed.
    void SpawnDriverCar(TrafficDriver& d, TrafficLane& lane, float t);

    LaneGraph graph;
    TrafficStats stats;
    std::vector<TrafficSpawnRecord> spawnLog;  // kept only while logSpawns is set
    uint8_t logSpawns = 0;

    uint8_t enabled = 0, firstPass = 0, zoneRefresh = 1;
    int32_t sirenMode = 0;
    uint8_t hornFlag = 0, sirenFlag = 0;
    float spawnRadius = 1300, baseRadius = 1300, bandWidth = 500, lookAheadFactor = 300, focusShift = 1.0f / 3.0f,
          lookAheadLimit = 4000;
    // The spawn zone of every player (one, or one per view in split screen): an ellipse with its foci
    // behind and ahead of the player, inside which nothing appears, and the band around it where
    // cars do.
    struct Zone {
        Vec3 rearFocus{}, frontFocus{};
        float inner = 0, outer = 0;
    };
    std::vector<Zone> zones;
    // The zone of a player at position (script units) moving with velocity (m/s).
    Zone ZoneOf(Vec3 position, Vec3 velocity) const;
    int32_t inUse = 0;
    int32_t candidateWeight = 1;
    std::vector<int32_t> candidates;
    std::vector<int32_t> parked;

    // A driver for the traffic car, appended to the table; its index.
    int32_t AddTrafficDriver(int32_t car);
    // Every driver leaves its lanes, as when its car is parked.
    void ResetTrafficDrivers();
    // The driver leaves its lanes and frees its path and control filters.
    void DestroyTrafficDriver(TrafficDriver& d);
    // The drivers, the lane graph and the obstacle records of the pool, and the maps to them.
    void DestroyLaneGraph(TrafficPool& pool);

private:
    // The car is parked: its driver leaves its lanes, the car leaves the road and waits in the parked list.
    void DeactivateTrafficDriver(int32_t car);
    void DeactivateDriver(TrafficDriver& d);
    // A free place for the driver's car on the lane (its curve parameter), inside a spawn band, in the
    // widest gap between the cars there with room kept to them and to where the way runs out; -1 none.
    float FindSpawnParameter(const TrafficDriver& d, const TrafficLane& lane) const;
    // The start speed: that of a slower car close ahead, else the lane's limit by the driver's factor.
    float InitialDriverSpeed(TrafficDriver& d, Vec3 position);
    bool CollectSpawnLanes();
};

// What the traffic keeps of its lane graph, drivers and obstacles: the records are addressed by their
// index and point at each other directly. There is one pool at a time, made on first use; the
// manager's Clear (and its destruction) destroys it, so that a reload starts from empty tables. The
// members are destroyed in the reverse of this order: the point index first, then the tables from
// the last to the first.
struct TrafficPool {
    std::vector<std::unique_ptr<TrafficEdge>> sections;
    std::vector<std::unique_ptr<TrafficLane>> lanes;
    std::vector<TrafficDriver> drivers;  // one per car, same index
    std::vector<std::unique_ptr<TrafficNode>> nodes;
    SlotTable<TrafficMain::ObstacleRecord> obstacles;
    TrafficPointIndex points;
    TrafficMain* manager = nullptr;  // the manager that built the lane graph
    size_t scanCursor = 0;           // the next section of the spawn-lane scan
};

extern TrafficPool* gTrafficPool;  // null until the first GetTrafficPool, and after the manager's Clear
TrafficPool& GetTrafficPool();
void DestroyTrafficPool();

// The lane position of a driver in script units (the lane's curve with its offset).
// extra: a further lateral offset, right of the lane's curve.
Vec3 TrafficLanePoint(const TrafficLane& lane, float t, Vec3* heading = nullptr, float extra = 0.0f);
// The braking distance at speed v (m/s) that the drivers keep in mind (script units).
float TrafficBrakeDistance(float v);
// The distance along the lane from its start to t.
float LaneProgress(const TrafficLane& lane, float t);
