// The traffic manager and its lane drivers: spawning in a band around the players, following the
// lanes, keeping distance, and right of way at junctions. Script units (file units) for distances,
// m/s for speeds.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "ai/LaneGraph.h"
#include "ai/Traffic.h"

struct TrafficDriver {
    int32_t car = -1;
    uint8_t active = 0;
    TrafficLane* lane = nullptr;
    float t = 0;  // parameter on the lane's section curve
    float speed = 0;
    TrafficLane* nextLane = nullptr;  // the movement chosen at the lane's end
    uint8_t committed = 0;            // the car may enter nextLane (right of way taken)
    uint8_t waiting = 0;              // stopped at a give-way line
    uint8_t wrecked = 0;
    uint32_t placements = 0;  // counts the spawns of this driver
    uint32_t rng = 1;
    int32_t ownObstacle = -1;      // obstacle records of the car and of its trailer (-1 none)
    int32_t trailerObstacle = -1;
    // The three values the developer labels show (lateral offset, constraint distance, obstacle shift)
    // and the label's colour: white, green or red after the obstacle scan met a trigger obstacle.
    float debug[3] = {};
    uint32_t debugColour = 0xFFFFC080u;
    uint8_t hold = 0;              // stopped for good: the car only brakes
    float speedFactor = 0.9f;      // 0.85 .. 0.949 of the lane's limit
    float waitTimer = 0;           // nearly standing before a junction it may not enter yet
    float massFactor = 1.0f;       // obstacles up to 100 x this mass count as pushable
    uint8_t inJunction = 0;
    float avoid = 0;               // lateral shift round an obstacle (script units, right positive)
    // Headlight flash (flag 3) and horn (flag 4) timers started by the obstacle scan.
    float flag3Timer = 0;
    uint8_t flag3State = 0;
    float flag4Hold = 0, flag4Pause = 0;
    uint8_t flag4State = 0, flag4Suppress = 0;
    // A lane change: the lane left behind (the driver stays in its list until the change is done)
    // and the lateral shift (script units, right of the lane's curve) that brings its place over to
    // the new lane as it drives on.
    TrafficLane* fromLane = nullptr;
    float shift = 0;
    float changePause = 0;  // seconds before the next change may start
    uint8_t changeWish = 0;
    // Moving aside for a player with siren or horn: seconds left, and the lateral offset now.
    float nearPlayerTimer = 0;
    float aside = 0;
};

// What the manager counts, for the tests and the developer overlay.
struct TrafficStats {
    int64_t spawns = 0, parks = 0;
    int64_t giveWayStops = 0, giveWayStarts = 0;
    int64_t laneChanges = 0;
    int32_t maxInUse = 0;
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
    void Restart() override;
    void DriveCars(float frameTime) override;
    void Reset() override;
    void UpdateSpawning(float frameTime) override;
    bool SetMode(int32_t mode) override;
    void SetSubMode(bool on) override;
    void RegisterTrafficCars() override;
    void Clear() override;
    void Enable() override { enabled = 1; }
    void ReportCarEvent(int32_t car, int32_t code, float value, int32_t extra) override;
    void DrawDebugLabels() override;
    // The obstacle registry's reports: a record per obstacle; a traffic car's own record and its
    // trailer's are known to its driver.
    void RegisterObstacle(IObstacleBase* object, int32_t id) override;
    void UnregisterObstacle(IObstacleBase* object, int32_t id) override;
    // Once: hazard lights on, the car holds (brakes only), its obstacle records are scanned by the
    // others, and it leaves its lanes.
    void StopTrafficDriver(TrafficDriver& d);
    void WreckTrafficDriver(int32_t car);
    // The movement at the lane's end: with onlyFree only those not blocked, uniformly; else every
    // movement once and every one but a left turn four times more (5 : 1 against left turns).
    // Null when there is none.
    TrafficLane* ChooseNextLane(const TrafficDriver& d, const TrafficLane& lane, bool onlyFree);
    // Obstacle records with the scan flag within 1700 of the point (script units).
    int32_t CollectNearbyObstacles(std::vector<int32_t>& list, Vec3 point) const;
    // The lateral shift (script units, negative left) that clears the most urgent obstacle ahead, 0 for
    // none (0.01 for a trigger obstacle); speed and distance become its limits.
    float ScanObstaclesAhead(TrafficDriver& d, float& speed, float& distance);
    // The signed lateral offset of a point from the driver's route, right of its driving direction
    // (1e30 when it lies beside none).
    float RouteLateral(const TrafficDriver& d, Vec3 point) const;
    // The distance to the middle of the first short no-spawn lane near the driver's t (1e30 none).
    float DistanceToNoSpawnLane(const TrafficDriver& d) const;

    struct ObstacleRecord {
        int32_t slot = -1;
        uint8_t scan = 0;
        IObstacleBase* obstacle = nullptr;
        uint8_t flag = 0;
        int32_t index = -1;
        int32_t id = -1;
    };
    std::vector<ObstacleRecord> obstacles;  // slots; a free one has a null obstacle
    std::vector<int32_t> freeObstacleSlots;
    std::map<int32_t, int32_t> obstacleById;   // registry id -> record slot
    std::map<int32_t, int32_t> driverByTrailer;  // trailer id -> driver
    std::vector<int32_t> scanList;
    // Cars on the lanes of a section, from t along the heading (x, z; script units) within its near
    // range (its far range with far set; then every car met, else only the first) are told that a
    // player is coming: they move aside for five seconds.
    void MarkCarsNearPoint(const TrafficEdge& section, Vec3 heading, float t, bool far);
    // Where the driver is: its lane's point at its parameter with the lane change and the moving
    // aside that are under way (script units).
    Vec3 DriverPoint(const TrafficDriver& d, Vec3* heading = nullptr) const;

    // The zone tests of a point (script units).
    bool InSpawnBand(Vec3 q) const;
    bool OutOfRange(Vec3 q) const;
    bool InsideInner(Vec3 q) const;
    void ComputeZones();
    int32_t CountActiveTrafficDrivers() const;
    // Every active driver in slot order drives its car for the step.
    void UpdateTrafficCars(float dt);
    int32_t Limit() const;
    // Puts the driver's car on the lane at t (spawning does this; tests place cars by hand).
    void ActivateTrafficDriver(TrafficDriver& d, TrafficLane& lane, float t);

    LaneGraph graph;
    std::vector<TrafficDriver> drivers;  // one per car, same index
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
    std::vector<float> roadHalfWidth;  // per section: its road's half width (0: not known)
    size_t scanCursor = 0;

private:
    void DriveOne(TrafficDriver& d, float dt);
    // 0 when the car may enter; else why not (for the developer labels).
    int32_t MayEnter(const TrafficDriver& d, const TrafficLane& from, const TrafficLane& to) const;
    bool PathsClose(const TrafficLane& a, const TrafficLane& b) const;
    mutable std::map<uint64_t, uint8_t> closePaths;
    float GapAhead(const TrafficDriver& d, float lookAhead) const;
    float GapOnLanes(const TrafficDriver& d, float lookAhead) const;
    // How far a car's body is behind its driver's place on the lane (0 without a body): the room
    // behind it ends at the body.
    float BodyLag(const TrafficDriver& d) const;
    // The distance of a point from the nearest of the driver's lane and the lane before it (1e9 when it
    // lies beside neither).
    float AcrossTheWay(const TrafficDriver& d, Vec3 p) const;
    // The car is parked: its driver leaves its lanes, the car leaves the road and waits in the parked list.
    void DeactivateTrafficDriver(int32_t car);
    void Leave(TrafficDriver& d);
    void Enter(TrafficDriver& d, TrafficLane& lane, float t);
    // A free place for the driver's car on the lane (its curve parameter), inside a spawn band, in the
    // widest gap between the cars there with room kept to them and to where the way runs out; -1 none.
    float FindSpawnParameter(const TrafficDriver& d, const TrafficLane& lane) const;
    // The start speed: that of a slower car close ahead, else the lane's limit by the driver's factor.
    float InitialDriverSpeed(const TrafficDriver& d) const;
    void PlaceCar(TrafficDriver& d, float dt);
    // Lane changes on roads of several lanes: past a slower car or off a lane that ends, and back
    // to the right when the way is free.
    void ConsiderLaneChange(TrafficDriver& d, float gapAhead, float wanted);
    bool TryLaneChange(TrafficDriver& d, TrafficLane& target);
    void DropOldLane(TrafficDriver& d);
    // The lateral offset of the driver's place at distance ahead, right of its lane's curve.
    float LateralAt(const TrafficDriver& d, float distance) const;
    // Where the shift round an obstacle may take the car: onto a neighbour lane of its road, else a
    // little off its lane.
    float AvoidTarget(const TrafficDriver& d, float e) const;
    void UpdateFlagTimers(TrafficDriver& d, float dt);
    // A car with a body follows its driver's place on the lane: steering towards a point ahead,
    // throttle and brake to keep up with it.
    void SteerBody(TrafficDriver& d);
    Vec3 PointAhead(const TrafficDriver& d, float distance) const;
    // The speed the body can take: the bends ahead and how far it is behind its place.
    float BodySpeedLimit(const TrafficDriver& d) const;
    bool CollectSpawnLanes();
};

// The lane position of a driver in script units (the lane's curve with its offset).
// extra: a further lateral offset, right of the lane's curve.
Vec3 TrafficLanePoint(const TrafficLane& lane, float t, Vec3* heading = nullptr, float extra = 0.0f);
// The braking distance at speed v (m/s) that the drivers keep in mind (script units).
float TrafficBrakeDistance(float v);
// The distance along the lane from its start to t.
float LaneProgress(const TrafficLane& lane, float t);
