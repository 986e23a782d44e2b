// The private racing line of a car that drives on the road network: rebuilt every step from the car's
// planned route, it samples the road curves ahead into a row of points and relaxes that row like an
// elastic band between the drivable bounds. Positions are world positions in decimetres (file units);
// lateral offsets are decimetres along each point's lateral axis.
#pragma once

#include <cstdint>

#include "core/MathLib.h"

class RoadNet;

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

private:
    void BuildBaseRow();
    void MergeRows();
    void SmoothCurvature();
    void MeasureLengths();
    Vec3 params_forward() const;
};
