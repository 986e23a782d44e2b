// The private racing line of a car that drives on the road network: rebuilt every step from the car's
// planned route, it samples the road curves ahead into a coarse row of points, relaxes that row like
// an elastic band between the drivable bounds, refines it three times into finer rows near the car,
// pushes the finer rows around the obstacles on the road and merges the rows into one result line.
// Positions are world positions in decimetres (file units); lateral offsets are decimetres along each
// point's lateral axis.
#pragma once

#include <cstdint>

#include "core/MathLib.h"
#include "physics/Obstacle.h"

class RoadNet;

// The obstacles registered this simulation step, as the level script's obstacle list sees them (set
// by the script side; without it the line sees only its target).
struct DynObstacleSource {
    int32_t (*count)() = nullptr;
    IObstacleBase* (*at)(int32_t i) = nullptr;
    IObstacleBase* (*trailer)(int32_t trailerIndex) = nullptr;  // a car's trailer as an obstacle
};
extern DynObstacleSource gDynObstacleSource;

struct DynLinePoint {
    Vec3 P{}, Q{}, R{}, up{}, T{};
    float boundMin = 0, boundMax = 0;   // drivable width narrowed by the margin
    float workMin = 0, workMax = 0;     // equal to the offset for a pinned point
    float exclMin = 0, exclMax = 0;     // 0, 0 = none
    float offset = 0, offsetVelocity = 0, force = 0;
    int32_t piece = -1;
    float curveParam = 0;
    uint8_t junction = 0, clamped = 0;
    int32_t serial = 0;
    float pieceDistance = 0, segmentLength = 0;
    float lengthQ = 0, lengthP = 0;
    float radius = 0, curvature = 0;  // signed radius (m) and 1/R
    float maxSpeed = 1000.0f;         // m/s, 1000 = none
    uint8_t stop = 0;
};

struct DynCurvePiece {
    HermiteSegment curve{};
    float length = 0;  // dm
    float t0 = 0, t1 = 1;
    int32_t link = -1;
    uint8_t junction = 0, reversed = 0, continuation = 0;
    float junctionMin = 0, junctionMax = 0;
    float startLength = 0;
};

struct DynBuildParams {
    const int16_t* links = nullptr;
    int32_t linkCount = 0;
    Vec3 carPosition{};  // dm
    Vec3 carForward{0, 0, 1};
    float frameTime = 0;
    uint8_t ignoreTriggers = 0;
    IObstacleBase* target = nullptr;  // the waypoint the line has to pass through, or none
    Vec3 carVelocity{};               // m/s: how far the obstacles ahead move before the car meets them
};

// An obstacle found on the road ahead.
struct DynObstacleEntry {
    IObstacleBase* obstacle = nullptr;
    float stripParam = 0;  // 0..1 across the strip between two points where it was found
    float lateral = 0, height = 0;
    int32_t kind = 0;
    float key = -1;        // distance along the line (dm); below 0 excluded
    int32_t point = -1;
    Vec3 boxMin{}, boxMax{};  // in the strip's frame (across, up, along), dm
    Mat3 frame{};
    uint8_t target = 0;
};

// Where a world position lies on the result line.
struct DynProjection {
    Vec3 position{};    // in, dm
    int32_t segment = -1;
    float t = 0;
    float lateral = 0;  // dm from the road curve along the line's lateral axis
    Mat3 frame{};       // rows: lateral, up, tangent
};

// What the speed planner gets of the car and gives back.
struct DynSpeedRequest {
    float speed = 0, verticalSpeed = 0;  // m/s
    float grip = 0;                      // grip acceleration, m/s^2 (grip x usage x g)
    uint8_t crest = 0;
    // Results.
    float brakeNeed = 0;
    float target = 1000;
    uint8_t boostAllowed = 1;
    float distance = 0;  // m planned ahead
};

class DynRaceLine {
public:
    static constexpr int32_t kRowCapacity = 96;
    static constexpr int32_t kResultCapacity = 3 * kRowCapacity;
    static constexpr int32_t kPieceCapacity = 128;
    static constexpr int32_t kMaxLinks = 64;
    static constexpr int32_t kMaxRelaxIterations = 500;

    DynRaceLine() { Init(); }
    virtual ~DynRaceLine() { FreeBuffers(); }
    DynRaceLine(const DynRaceLine&) = delete;
    DynRaceLine& operator=(const DynRaceLine&) = delete;

    void Init();
    void Allocate(const RoadNet* net);
    void FreeBuffers();
    void Reset();
    void Build(const DynBuildParams& params);
    // One relaxation of a row (0 finest .. 3 coarsest); returns the iterations it took.
    int32_t Relax(int32_t row, float tolerance);
    // Locates rec.position on the result line; false when the line has fewer than 3 points or the
    // position lies before its first segment or beyond its last.
    bool ProjectPoint(DynProjection& rec) const;
    // Index of the first result point on the piece of a route segment whose curve parameter lies
    // beyond t in driving direction, the last point on that piece when none does, -1 when the segment
    // is not on the line.
    int32_t FindPointByKey(int32_t segment, float t) const;
    // How fast the car may go now along the result line.
    void PlanSpeed(DynSpeedRequest& request) const;

    // An obstacle made up by the driver (a script waypoint the line has to pass through).
    class FakeObstacle final : public IObstacleBase {
    public:
        int32_t kind = 6;
        Vec3 position{};  // dm
        Vec3 velocity{};
        Mat3 rotation{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
        float mass = 1.0f;
        Vec3 boundsMin{-30, 0, -30}, boundsMax{30, 30, 30};

        int32_t GetKind() override { return kind; }
        Vec3* GetPosition(Vec3* out) override { return &(*out = position); }
        Vec3* GetVelocity(Vec3* out) override { return &(*out = velocity); }
        Mat3* GetRotation() override { return &rotation; }
        float GetMass() override { return mass; }
        ObstacleBox* GetBounds(ObstacleBox* out) override {
            out->a = boundsMin;
            out->b = boundsMax;
            return out;
        }
        int32_t GetChangeStamp() override { return 0; }
    };

    int32_t rowCount[4] = {};
    int32_t rowStart[4] = {};
    int32_t rowNextStart[4] = {-1, -1, -1, -1};
    int32_t capacity = 0;
    float refineRatio = 0.5f;
    DynLinePoint* rows[4] = {};
    DynLinePoint* result = nullptr;
    DynCurvePiece* pieces = nullptr;
    int32_t pieceCount = 0, piecesSampled = 0, resultCount = 0;
    const RoadNet* net = nullptr;
    int16_t routeLinks[kMaxLinks] = {};
    int32_t routeLinkCount = 0;
    float lookAhead = 2000.0f;  // dm
    float margin = 10.0f;       // dm
    DynBuildParams last{};
    static constexpr int32_t kMaxObstacles = 32;
    DynObstacleEntry obstacles[kMaxObstacles] = {};
    int32_t obstacleCount = 0;
    IObstacleBase* excludedSelf = nullptr;     // the car itself
    IObstacleBase* excludedTrailer = nullptr;  // its trailer

private:
    void BuildPieces();
    int32_t JunctionConnector(int32_t fromLink, int32_t toLink, bool& reversed) const;
    void BuildBaseRow();
    void SearchStrip(const DynLinePoint& a, const DynLinePoint& b, int32_t index, float startLength);
    void SortObstacles();
    void Refine(int32_t coarse);
    void ReprojectObstacles(int32_t row);
    void ApplyObstacles(int32_t row);
    void RoadBounds(const DynCurvePiece& piece, float t, float& lo, float& hi) const;
    void MergeRows();
    void SmoothCurvature();
    void MeasureLengths();
    Vec3 params_forward() const;
};
