// The scenario's road network ("Tracks\Roads.net"): nodes, directed links and one cubic Hermite
// segment per link, plus the geometric queries that AI drivers, traffic, rails and waypoints use.
// Records are kept in memory byte for byte as the file stores them; positions are in file units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/MathLib.h"

struct RoadNode {
    Vec3 pos;
    int16_t firstLink;  // the node's outgoing links are consecutive
    int16_t linkCount;
    int16_t junctionCount;
    int16_t firstJunction;
    uint8_t carried20[4];
};
static_assert(sizeof(RoadNode) == 24);

struct RoadLink {
    int16_t fromNode;
    int16_t toNode;
    uint8_t carried4[4];
    int16_t segment;
    int16_t reversed;  // non-zero: the link runs its segment from end to start
    int16_t classWord;  // 0: an ordinary road (the speed marker shows road speed limits only on these)
    int16_t speedOverride;  // while 0 the script AI takes the segment's two speed values
    uint8_t carried16[4];
    float width;  // compared with the network's width limit by the route search
    uint8_t carried24[12];
    float cost;  // negative: link closed
};
static_assert(sizeof(RoadLink) == 40);

// One traffic lane of a segment (world/roads/RoadLanes.h reads them for the traffic lane graph).
struct RoadConnection {
    float offset;     // from the centre curve, positive to the right of its direction
    uint8_t present;  // 0: no lane in this slot
    uint8_t reversed; // the lane runs from the end of the segment to its start
    uint8_t priority; // right of way where the lane ends at a junction
    uint8_t carried7;
    int32_t laneId;   // unique in the network
    float speedLimit; // m/s
    uint8_t carried16[12];
};
static_assert(sizeof(RoadConnection) == 28);

struct RoadSegment {
    static constexpr int kStationCount = 8;
    static constexpr int kStationStride = 6;  // floats per station
    // The last station's sixth float lies beyond the record and is not stored.
    static constexpr int kProfileFloats = kStationCount * kStationStride - 1;

    int16_t startNode;
    int16_t endNode;
    HermiteSegment curve;  // P0, P1, T0, T1
    float length;
    // The segment's ground box, written by the minimap when it is placed and read by its drawing.
    Vec3 boxMin;
    Vec3 boxMax;
    int16_t kind;  // 0 road (also the only kind with traffic lanes), 1 positions only, 2 and 3 map only
    int16_t segClass;  // the map's road style; its low byte is the lanes' class
    uint8_t carried84[6];
    int16_t flag;     // non-zero: no traffic appears here, and no car is put back here after a reset
    float laneStart;  // the part of the curve the lanes cover (0 and 0: all of it)
    float laneEnd;
    uint8_t carried100[4];
    float markerSpeed;  // m/s, 0 = none
    float secondSpeed;
    uint8_t carried112[8];
    RoadConnection connections[3];
    uint8_t carried204[4];
    float profile[kProfileFloats];  // station k, value j at [k * kStationStride + j]
};
static_assert(sizeof(RoadSegment) == 396);
static_assert(offsetof(RoadSegment, curve) == 4 && offsetof(RoadSegment, length) == 52);
static_assert(offsetof(RoadSegment, boxMin) == 56 && offsetof(RoadSegment, boxMax) == 68);
static_assert(offsetof(RoadSegment, kind) == 80 && offsetof(RoadSegment, flag) == 90);
static_assert(offsetof(RoadSegment, markerSpeed) == 104 && offsetof(RoadSegment, connections) == 120);
static_assert(offsetof(RoadSegment, profile) == 208);

// One movement through a junction node (a turn): from the end of one lane to the start of another.
// Lane references hold a segment in the high 16 bits and one of its lane slots (0..2) in the low 16.
struct RoadJunction {
    uint32_t reference;  // the lane the movement comes from
    uint32_t toLane;
    HermiteSegment curve;  // from the end of the incoming lane to the start of the outgoing one
    // The junction connector of the two segments the movement joins (what a car's racing line follows
    // through the junction): its lateral bounds, its end parameters on the two segments and which end
    // of each it meets. Read only where connectorFlags has kConnectorStored; otherwise derived.
    float connectorMin;  // file units across the connector, + to the right of its direction
    float speedLimit;  // m/s
    float connectorMax;
    int16_t forceStraight;  // non-zero: counts as straight on whatever its curve does
    uint8_t parallel;
    uint8_t connectorFlags;
    float split;  // 0: none; else the movement's first part up to this parameter is a lane of its own
    float connectorFrom;  // curve parameter where the connector leaves the incoming segment
    float connectorTo;    // ... and joins the outgoing one

    static constexpr uint8_t kConnectorStored = 1;     // the connector values above are set
    static constexpr uint8_t kConnectorFromStart = 2;  // it leaves the incoming segment at its start node
    static constexpr uint8_t kConnectorToEnd = 4;      // it joins the outgoing segment at its end node
};
static_assert(sizeof(RoadJunction) == 84);
static_assert(offsetof(RoadJunction, connectorMin) == 56 && offsetof(RoadJunction, connectorMax) == 64);
static_assert(offsetof(RoadJunction, connectorFlags) == 71 && offsetof(RoadJunction, connectorFrom) == 76);

// A junction connector: the piece of road through a junction node from one segment to another, for
// the racing lines of the cars that drive on the network. One per pair of segments at a node.
struct RoadConnector {
    int32_t node = -1;
    int32_t from = -1, to = -1;  // segments, in the direction the curve runs
    float fromParam = 1, toParam = 0;  // where the curve leaves `from` and joins `to`
    uint8_t fromStart = 0;  // it leaves `from` at its start node (driving that segment backwards)
    uint8_t toEnd = 0;      // it joins `to` at its end node (driving that segment backwards)
    HermiteSegment curve{};  // centre line to centre line, tangents along the driving direction
    float length = 0;        // file units
    float boundMin = 0, boundMax = 0;  // drivable width across the curve, + right of its direction
};

struct RoadExtra {
    uint8_t bytes[128];
};

// Where one car is on the network, kept from frame to frame by its owner.
struct RoadPosition {
    int32_t segment = -1;  // -1: not yet known, the next update searches the whole network
    float t = 0.0f;
    float stepFactor = 1.0f;
    float distance = 0.0f;
    uint8_t hold = 0;
    float holdTimer = 0.0f;
    Vec3 curvePoint = {0, 0, 0};
    const int16_t* routeLinks = nullptr;   // planned route (link indices) or null
    const int16_t* routeLength = nullptr;  // its length or null
};

// The file's content as plain lists; what the demo writer and the tests build networks from.
struct RoadNetData {
    std::vector<RoadNode> nodes;
    std::vector<RoadSegment> segments;
    std::vector<RoadLink> links;
    std::vector<RoadJunction> junctions;
    std::vector<RoadExtra> extras;
};

class RoadNet {
public:
    static constexpr int32_t kFileMagic = 0x52444E54;  // "TNDR"
    static constexpr int32_t kFileVersion = 0x0001000A;
    static constexpr int32_t kHeaderSize = 48;
    static constexpr float kDefaultWidthLimit = 1000.0f;

    RoadNet() = default;
    RoadNet(const RoadNet&) = delete;
    RoadNet& operator=(const RoadNet&) = delete;
    virtual ~RoadNet();
    // forget != 0 drops the arrays without freeing them (their memory belongs elsewhere).
    virtual void Clear(int forget);

    // Replaces the content with a copy of data after the same index checks the loader makes.
    bool Assign(const RoadNetData& data);

    // First link of fromNode that leads to toNode; -1 when there is none (0 is a real link).
    int32_t FindLink(int32_t fromNode, int32_t toNode) const;
    // The junction records of a node (its turns, for the traffic lane graph) and their count; null and
    // 0 when it has none or its range does not fit the records (logged).
    const RoadJunction* NodeJunctions(int32_t node, int32_t& count) const;
    // The junction connector at node between segments a and b (either order: reversed is set when the
    // connector runs from b to a); -1 when there is none (the segments then meet end to end).
    int32_t FindConnector(int32_t node, int32_t a, int32_t b, bool& reversed) const;
    // Rebuilds the connectors from the junction records (after a load or an assignment).
    void BuildConnectors();
    // Rebuilds the boxes around the segment curves (after a load or an assignment).
    void BuildSegmentBoxes();

    // Segment nearest p (height differences weigh three times), optionally among the segments of
    // the listed links only; -1 when none qualifies. outT receives the refined curve parameter.
    // hint: a segment likely near p (the last one found), whose score bounds the search; the answer is
    // the same with or without it.
    int32_t FindNearestSegment(float* outT, const int16_t* links, int32_t linkCount, const Vec3& p,
                               int32_t hint = -1) const;
    void ProjectOnSegment(RoadPosition& tracker, const Vec3& p) const;
    bool IsAheadOnSegment(const RoadPosition& tracker, const Vec3& direction) const;

    // A* from start to goal (RouteSearch.cpp). Returns the node count of the route (1 when
    // start == goal), 0 when there is none or it needs more than kMaxRouteLinks links.
    int32_t FindRoute(int32_t startNode, int32_t goalNode, int16_t* outNodes, int16_t* outLinks) const;

    bool ValidSegment(int32_t s) const { return s >= 0 && s < segmentCount; }

    int32_t nodeCount = 0;
    int32_t linkCount = 0;
    int32_t segmentCount = 0;
    int32_t junctionCount = 0;
    int32_t extraCount = 0;
    RoadLink* links = nullptr;
    RoadSegment* segments = nullptr;
    RoadNode* nodes = nullptr;
    RoadJunction* junctions = nullptr;
    RoadExtra* extras = nullptr;
    float widthLimit = kDefaultWidthLimit;
    // Derived at load, ordered by node; connectorStart[n] .. connectorStart[n + 1] are node n's.
    std::vector<RoadConnector> connectors;
    std::vector<int32_t> connectorStart;
    // Derived at load: six floats a segment, a box (minimum x, y, z, maximum x, y, z) that holds every
    // point of its curve as evaluated, with room for rounding; infinite for a curve that is not finite.
    std::vector<float> segmentBoxes;
};

class RoadNetEng : public RoadNet {
public:
    ~RoadNetEng() override;
    void Clear(int forget) override;
};

extern RoadNetEng gRoadNet;

// Clears gRoadNet and reads the file; false (network cleared) on any failure or bad index.
bool LoadRoadNet(const char* path);

// Orders the links by from node (keeping their order within a node) and sets every node's first
// link and link count to match: what writers of a network call once all links are added.
void IndexLinksByNode(RoadNetData& data);

// The file image of data, in the layout LoadRoadNet reads.
void EncodeRoadNet(const RoadNetData& data, std::vector<uint8_t>& out);

// True when every index of the lists lies inside them (the loader refuses other files).
bool CheckRoadNetIndices(const RoadNode* nodes, int32_t nodeCount, const RoadSegment* segments,
                         int32_t segmentCount, const RoadLink* links, int32_t linkCount);

// Keeps a car's tracker current from frame to frame (uses gRoadNet and gFrameTime).
void UpdateRoadPosition(RoadPosition& tracker, const Vec3& position, const Vec3& heading);

// Lateral profile values of a segment at t (clamped to 0..1), the first four floats of a station.
void RoadProfileAt(const RoadSegment& seg, float t, float out[4]);

// The connector values of every junction record of data, from the segments' geometry: the end
// parameters where the segments' lanes stop short of the node, the bounds of the narrower road. What
// writers of a network call once its junction records are in place.
void WriteRoadConnectors(RoadNetData& data);

// The connector a junction record stands for in net, from its stored values or (when it stores none,
// or values that are not sound: refused is then set) from the geometry. False when the record names
// no two distinct segments that meet at node.
bool ConnectorOfJunction(const RoadNode* nodes, int32_t nodeCount, const RoadSegment* segments, int32_t segmentCount,
                         int32_t node, const RoadJunction& record, RoadConnector& out, bool& refused);
