// The traffic lanes of the road network: every road segment carries up to three lane records and
// every junction node a run of turn records (one per permitted movement). ReadRoadLanes turns them
// into the plain lists the traffic lane graph is built from, checking every index and value on the
// way; DeriveRoadLanes writes them for a network that has none (the demo writer and older files).
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/MathLib.h"
#include "world/roads/RoadNet.h"

// Whether every number of a value read from a road file is finite.
namespace roadcheck {
inline bool Finite(float v) { return std::isfinite(v); }
inline bool Finite(const Vec3& v) { return Finite(v.x) && Finite(v.y) && Finite(v.z); }
inline bool Finite(const HermiteSegment& h) { return Finite(h.p0) && Finite(h.p1) && Finite(h.t0) && Finite(h.t1); }
}  // namespace roadcheck

// One lane entry of a road segment as the graph reads it.
struct RoadLaneEntry {
    float offset = 0;  // from the centre curve, positive to the right of its direction
    uint8_t present = 0;
    uint8_t reversed = 0;  // runs from t = 1 towards t = 0
    uint8_t priority = 0;  // right of way at junctions
    int32_t laneId = 0;    // unique in the network
    float speedLimit = 0;  // m/s
};

struct RoadLaneSegment {
    int32_t startNode = 0, endNode = 0;
    HermiteSegment curve{};
    int16_t noTraffic = 0;
    uint8_t classByte = 0;
    int16_t noSpawn = 0;
    float tStart = 0, tEnd = 0;  // 0 and 0 (or 1): the whole segment
    RoadLaneEntry lanes[3];
};

// One permitted movement through a junction node.
struct RoadTurn {
    int32_t node = 0;
    uint32_t fromLane = 0, toLane = 0;  // segment << 16 | lane slot
    HermiteSegment curve{};
    float speedLimit = 0;
    int16_t forceStraight = 0;
    uint8_t parallel = 0;
    float split = 0;  // 0: none
};

// The road network's lanes and turns, the lane graph's whole input.
struct LaneGraphInput {
    int32_t nodeCount = 0;
    std::vector<RoadLaneSegment> segments;
    std::vector<RoadTurn> turns;  // ordered by node
};

// True when some drivable segment of the network has a lane record or some node has turns.
bool RoadNetHasLanes(const RoadNet& net);

// The lanes and turns of the network. Lane records whose values are not finite numbers or whose id
// repeats one met before are left out, and so are turns whose lane references name no lane or
// whose curve is not finite, and turns beyond the 256th of a node; each kind is logged once. A speed
// limit of 0 or less reads as the town default.
LaneGraphInput ReadRoadLanes(const RoadNet& net);

constexpr float kDefaultLaneSpeed = 13.9f;  // m/s, 50 km/h

// How many lanes a segment gets in each direction (at most three together).
struct RoadLaneLayout {
    int8_t forward = 1;   // along the segment's curve, right of the centre line
    int8_t backward = 1;  // against it, left of the centre line
};

// Writes lane records and turn records into data: each direction's lanes share its half of the
// road (halfWidth file units); at a node where three or more roads meet, or two whose lanes do not
// line up, the lanes stop short of the node and a turn leads from every arriving lane to the
// lanes it may take (with two lanes, the right one turns right and the left one turns left; both
// go straight on); no U-turns. Where some roads at a junction are of a higher class than the
// others, their arriving lanes have right of way. layout holds one entry per segment (missing
// entries: one lane each way); segments of a kind other than 0 get no lanes. Existing lane and turn
// records are replaced.
void DeriveRoadLanes(RoadNetData& data, const std::vector<RoadLaneLayout>& layout, float halfWidth);

// The network's records as lists (the derivation works on a copy of a loaded network).
RoadNetData RoadNetToData(const RoadNet& net);
