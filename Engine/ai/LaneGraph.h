// The traffic's lane graph: sections (one road segment or one junction turn), lanes on them, nodes
// where they meet, the links between lanes at each node with the lanes each movement conflicts
// with, and the lane-change neighbours. Built once per traffic reset from the road network and
// read by the lane drivers through direct pointers. The records live in the traffic pool
// (GetTrafficPool, ai/TrafficDrive.h); this class builds them and keeps the maps from the road
// network's indices to them.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <vector>

#include "core/MathLib.h"
#include "world/roads/RoadLanes.h"

class RoadNet;
struct TrafficDriver;
struct TrafficPool;

// The lanes of the road network's file (or, for a network without lane records, one lane each way on
// every drivable road, laneOffset from its centre, and a turn for every movement at every junction).
LaneGraphInput LaneGraphInputFromRoadNet(const RoadNet& net, float laneOffset);

struct LaneCurve {
    HermiteSegment seg{};
    float arcLength = 0;
};

struct TrafficNode;
struct TrafficEdge;

struct LaneLink {
    int32_t target = -1;
    int32_t turnKind = 0;
    std::vector<int32_t> conflicts;  // lane indices
};

struct TrafficLane {
    TrafficEdge* section = nullptr;
    int32_t slot = 0;
    int32_t reversed = 0;
    float offset = 0;
    float speedLimit = 0;
    float tStart = 0, tEnd = 1;
    uint8_t junctionLane = 0;
    TrafficNode* entryNode = nullptr;
    TrafficNode* exitNode = nullptr;
    std::list<TrafficDriver*> cars;
    TrafficLane* left = nullptr;
    TrafficLane* right = nullptr;
    uint8_t needsCheck = 0;
    uint8_t deadEnd = 0;
    TrafficLane* prev = nullptr;
    TrafficLane* next = nullptr;
    int32_t kind = 0;
    uint8_t noSpawn = 0;
    uint8_t straight = 0;
};

struct LaneSlot {
    int32_t index;
    int32_t reversed;
    float offset;
};

struct TrafficEdge {
    uint8_t oneWay = 0;
    uint8_t threeLane = 0;
    float nearRange = 300.0f, farRange = 600.0f;
    std::vector<TrafficLane*> lanes;
    TrafficNode* start = nullptr;
    TrafficNode* end = nullptr;
    std::unique_ptr<LaneCurve> curve;
    uint8_t noSpawn = 0;
    int32_t slot = 0;
    uint8_t classByte = 0;
    std::vector<LaneSlot> slots;  // build time only
    std::vector<Vec3> polyline;
};

struct NodeIntent {
    const LaneLink* link = nullptr;
    int32_t lane = -1;
};

struct TrafficNode {
    std::map<int32_t, std::vector<LaneLink>> successors;
    std::map<int32_t, std::vector<LaneLink>> predecessors;
    int32_t slot = 0;
    std::multimap<float, int32_t> departures, arrivals;  // build time only
    uint8_t parallelJunction = 0;
    std::vector<TrafficEdge*> sections;
    uint8_t plain = 1;
    std::map<int32_t, NodeIntent> intents;  // driver index -> chosen movement
    std::map<int32_t, std::vector<int32_t>> occupancy;  // junction lane -> drivers that entered it
};

struct SplineCursor {
    float stepFactor = 1.0f;
    int32_t lane = 0;
    float lateralBias = 0;
    const LaneCurve* curve = nullptr;
};

// The curve points of the sections that may receive traffic, with the section each belongs to.
// Entries keep the id they were given: ids are handed out through a free list in which a free id
// holds the negated next free id, and the last id is always free.
struct TrafficPointIndex {
    struct Entry {
        Vec3 position{};
        TrafficEdge* section = nullptr;
        int32_t id = -1;
    };
    std::vector<Entry> entries;
    std::vector<int32_t> ids = std::vector<int32_t>(1, 0);  // a used id holds its entry's index
    int32_t freeHead = 0;
    uint8_t dirty = 0;  // set by every insertion

    int32_t Insert(Vec3 position, TrafficEdge* section);
    void Clear();
};

// Turn kinds of the links.
enum : int32_t {
    kTurnPlain = 0,
    kTurnStraightPriority = 1,
    kTurnRightPriority = 2,
    kTurnLeftPriority = 3,
    kTurnStraight = 4,
    kTurnRight = 5,
    kTurnLeft = 6,
};

class LaneGraph {
public:
    std::map<int32_t, int32_t> sectionBySegment, nodeByRoadNode, laneById, idByLane;
    std::map<int32_t, int16_t> turnByLane;  // junction lane -> turn index

    void BuildLaneGraph(const LaneGraphInput& in);
    // The sections, lanes, nodes and the point index of the pool, and the maps.
    void Destroy(TrafficPool& pool);

    int32_t AddTrafficNode();
    int32_t AddTrafficEdge(int32_t startNode, const HermiteSegment& curve, int32_t endNode, uint8_t noSpawn, uint8_t classByte);
    int32_t AddTrafficLane(int32_t section, int32_t kind, uint8_t noSpawn, float offset, int32_t reversed, float speedLimit,
                    float tStart, float tEnd);
    int32_t AddJunctionLane(const HermiteSegment& curve, int32_t node, int32_t fromLane, int32_t toLane, int32_t kind,
                            float speedLimit, float tStart);
    void AddLaneLink(int32_t node, int32_t fromLane, int32_t toLane, int32_t kind);
    const std::vector<LaneLink>* Successors(const TrafficLane& lane) const;

private:
    void FinalizeLaneGraph();
    void RegisterStart(TrafficNode& n, int32_t lane, float key);
    void RegisterEnd(TrafficNode& n, int32_t lane, float key);
    void LinkPlainNode(TrafficNode& n);
    void BuildConflicts(TrafficNode& n);
    void FinalizeEdge(TrafficEdge& e);
    void FinalizeLane(TrafficLane& l);
    void IndexEdgePoints(TrafficPool& pool);
    int32_t RoadLaneIndex(const LaneGraphInput& in, uint32_t ref) const;
    // The turns [first, end) of a node whose lanes run side by side through it.
    void BuildParallelJunction(const LaneGraphInput& in, int32_t node, size_t first, size_t end);
};

float LaneCurveLength(const HermiteSegment& seg);
bool CurvesIntersect(const HermiteSegment& a, const HermiteSegment& b);
// Newton search for the parameter of the cursor's curve nearest p (t updated in place); returns the
// signed horizontal distance (positive to the right of the tangent) minus the cursor's bias.
float ProjectOntoLaneSpline(Vec3 p, float& t, SplineCursor& cursor);
// The length still to drive from t (-1: the lane's start) along the lane and its unique successors.
float LaneRemainingLength(const TrafficLane* lane, float t, int32_t depth = 0);
