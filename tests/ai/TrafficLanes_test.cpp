// Lanes from the road network's own records: a small network with three-lane roads written the way
// the demo writer writes it, through the file and its checked reader into the lane graph (lanes,
// neighbours, junction lanes and their connections as tables); records the reader refuses; and
// the traffic of a whole headless race on the demo town, whose cars change lanes on the main road
// without ever leaving the road.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "../world/RoadTestUtil.h"
#include "AiTestUtil.h"
#include "HeadlessRace.h"
#include "ai/AiStep.h"
#include "ai/LaneGraph.h"
#include "ai/Traffic.h"
#include "ai/TrafficDrive.h"
#include "ai/TrafficFiles.h"
#include "cars/AutoStruct.h"
#include "cars/trailers/Trailers.h"
#include "core/RaceInfo.h"
#include "world/roads/RoadLanes.h"
#include "world/roads/RoadNet.h"
#include "CarProbes.h"

namespace {

//  A ---s0---> B ---s1---> C      s0, s1: two lanes eastbound, one westbound
//              |
//              s2 (south)         s2: one lane each way
//              v
//              D
RoadNetData BuildTee() {
    RoadNetData d = roadtest::Graph({{0, 0, 0}, {1000, 0, 0}, {2000, 0, 0}, {1000, 0, -800}},
                                    {{0, 1, 1000.0f}, {1, 2, 1000.0f}, {1, 3, 800.0f}});
    DeriveRoadLanes(d, {{2, 1}, {2, 1}, {1, 1}}, 60.0f);
    return d;
}

// The network through the file: written, loaded by the game's loader, its lanes read back.
LaneGraphInput ThroughTheFile(const RoadNetData& d) {
    std::vector<uint8_t> bytes;
    EncodeRoadNet(d, bytes);
    char path[] = "/tmp/mirvalo_lanes_XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    FILE* f = fdopen(fd, "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    EXPECT_TRUE(LoadRoadNet(path));
    std::remove(path);
    EXPECT_TRUE(RoadNetHasLanes(gRoadNet));
    LaneGraphInput in = ReadRoadLanes(gRoadNet);
    gRoadNet.Clear(0);
    return in;
}

const TrafficLane& ById(const LaneGraph& g, int32_t id) {
    return *GetTrafficPool().lanes[static_cast<size_t>(g.laneById.at(id))];
}

TEST(TrafficLanes, ThreeLaneRoadsGiveLanesNeighboursAndTurnsFromTheirRecords) {
    const RoadNetData d = BuildTee();
    const LaneGraphInput in = ThroughTheFile(d);
    ASSERT_EQ(in.segments.size(), 3u);
    LaneGraph g;
    g.BuildLaneGraph(in);

    // Lane ids follow the segments and their slots: forward lanes first, innermost first.
    struct LaneCase {
        int32_t id;
        float offset;
        int32_t reversed;
        float tStart, tEnd;  // the lanes stop 78 units short of the junction at B
        int32_t deadEnd;
    } lanes[] = {
        {1, 15.0f, 0, 0.0f, 0.922f, 0},  {2, 45.0f, 0, 0.0f, 0.922f, 0},  {3, -30.0f, 1, 0.922f, 0.3688f, 1},
        {4, 15.0f, 0, 0.078f, 0.6312f, 1}, {5, 45.0f, 0, 0.078f, 0.6312f, 1}, {6, -30.0f, 1, 1.0f, 0.078f, 0},
        {7, 30.0f, 0, 0.0975f, 0.639f, 1}, {8, -30.0f, 1, 1.0f, 0.0975f, 0},
    };
    for (const LaneCase& c : lanes) {
        const TrafficLane& l = ById(g, c.id);
        EXPECT_EQ(l.offset, c.offset) << c.id;
        EXPECT_EQ(l.reversed, c.reversed) << c.id;
        EXPECT_NEAR(l.tStart, c.tStart, 1e-3f) << c.id;
        EXPECT_NEAR(l.tEnd, c.tEnd, 1e-3f) << c.id;
        EXPECT_EQ(l.deadEnd, c.deadEnd) << c.id;
    }
    // Neighbours on the three-lane roads: the two eastbound lanes side by side, the inner one
    // beside the westbound lane across the centre line (a neighbour nobody changes to).
    struct NeighbourCase {
        int32_t id, left, right;  // 0: none
    } neighbours[] = {{1, 3, 2}, {2, 1, 0}, {3, 1, 0}, {4, 6, 5}, {5, 4, 0}, {7, 8, 0}};
    for (const NeighbourCase& c : neighbours) {
        const TrafficLane& l = ById(g, c.id);
        EXPECT_EQ(l.left, c.left ? &ById(g, c.left) : nullptr) << c.id;
        EXPECT_EQ(l.right, c.right ? &ById(g, c.right) : nullptr) << c.id;
    }
    const TrafficEdge& east = *ById(g, 1).section;
    EXPECT_EQ(east.lanes.size(), 3u);
    EXPECT_EQ(east.oneWay, 0);

    // The junction at B: every movement is a junction lane from one road lane to another. With two
    // lanes the right one also turns right and the left one goes straight on only.
    struct TurnCase {
        int32_t from, to, kind;
    } turns[] = {
        {2, 5, kTurnStraight}, {1, 4, kTurnStraight}, {2, 7, kTurnRight},  // from the west
        {6, 3, kTurnStraight}, {6, 7, kTurnLeft},                            // from the east
        {8, 3, kTurnLeft},     {8, 5, kTurnRight},                           // from the south
    };
    int32_t junctionLanes = 0;
    for (const auto& l : GetTrafficPool().lanes) junctionLanes += l->section->start == l->section->end;
    EXPECT_EQ(junctionLanes, static_cast<int32_t>(std::size(turns)));
    for (const TurnCase& c : turns) {
        const TrafficLane& from = ById(g, c.from);
        const auto* succ = g.Successors(from);
        ASSERT_NE(succ, nullptr) << c.from;
        const TrafficLane* via = nullptr;
        for (const LaneLink& link : *succ) {
            const TrafficLane& j = *GetTrafficPool().lanes[static_cast<size_t>(link.target)];
            if (j.next == &ById(g, c.to)) via = &j;
        }
        ASSERT_NE(via, nullptr) << c.from << " -> " << c.to;
        EXPECT_EQ(via->kind, c.kind) << c.from << " -> " << c.to;
        EXPECT_EQ(via->prev, &from);
        EXPECT_EQ(from.needsCheck, 1) << c.from;
    }
    // No movement from the inner eastbound lane turns right, none from the outer one is a U-turn.
    for (const LaneLink& link : *g.Successors(ById(g, 1)))
        EXPECT_NE(GetTrafficPool().lanes[static_cast<size_t>(link.target)]->next, &ById(g, 7));
    // The westbound left turn towards D crosses both eastbound straight movements and merges with
    // the right turn from the west into the same lane: all of them conflict with it.
    auto junctionLane = [&](int32_t from, int32_t to) -> int32_t {
        for (const LaneLink& link : *g.Successors(ById(g, from)))
            if (GetTrafficPool().lanes[static_cast<size_t>(link.target)]->next == &ById(g, to)) return link.target;
        return -1;
    };
    const TrafficNode& b = *ById(g, 1).exitNode;
    const LaneLink* leftTurn = nullptr;
    for (const LaneLink& link : b.successors.at(ById(g, 6).slot))
        if (link.target == junctionLane(6, 7)) leftTurn = &link;
    ASSERT_NE(leftTurn, nullptr);
    const std::set<int32_t> conflicts(leftTurn->conflicts.begin(), leftTurn->conflicts.end());
    for (const auto& [from, to] : {std::pair{1, 4}, {2, 5}, {2, 7}})
        EXPECT_EQ(conflicts.count(junctionLane(from, to)), 1u) << from << " -> " << to;
    EXPECT_EQ(conflicts.count(junctionLane(6, 3)), 0u) << "straight on from the same lane";
}

// A parallel junction: a slip road's lane runs beside the main road's movement through the node and
// ends there; the two are neighbours, so its cars change over before its end.
TEST(TrafficLanes, AParallelJunctionLaysItsLanesSideBySide) {
    auto line = [](Vec3 a, Vec3 b) { return HermiteSegment{a, b, b - a, b - a}; };
    LaneGraphInput in;
    in.nodeCount = 4;
    RoadLaneSegment main, on, off;
    main.startNode = 0, main.endNode = 1, main.curve = line({0, 0, 0}, {100, 0, 0});
    main.lanes[0] = {0.0f, 1, 0, 1, 1, 14.0f};
    on.startNode = 3, on.endNode = 1, on.curve = line({0, 0, -40}, {100, 0, -6});
    on.lanes[0] = {0.0f, 1, 0, 0, 2, 10.0f};
    off.startNode = 1, off.endNode = 2, off.curve = line({200, 0, 0}, {300, 0, 0});
    off.lanes[0] = {0.0f, 1, 0, 1, 3, 14.0f};
    in.segments = {main, on, off};
    RoadTurn through, beside;
    through.node = beside.node = 1;
    through.fromLane = 0u << 16, through.toLane = 2u << 16;
    through.curve = line({100, 0, 0}, {200, 0, 0});
    through.speedLimit = 14.0f;
    beside.fromLane = 1u << 16, beside.toLane = 2u << 16;
    beside.curve = line({100, 0, -6}, {200, 0, -6});
    beside.speedLimit = 10.0f;
    beside.parallel = 1;
    in.turns = {through, beside};
    LaneGraph g;
    g.BuildLaneGraph(in);
    const TrafficNode& node = *GetTrafficPool().nodes[1];
    EXPECT_EQ(node.parallelJunction, 1);
    ASSERT_EQ(GetTrafficPool().lanes.size(), 5u);
    const TrafficLane& throughLane = *GetTrafficPool().lanes[3];
    const TrafficLane& besideLane = *GetTrafficPool().lanes[4];
    // The movement straight through joins both roads with right of way (both lanes have it).
    EXPECT_EQ(throughLane.kind, kTurnStraightPriority);
    EXPECT_EQ(throughLane.prev, &ById(g, 1));
    EXPECT_EQ(throughLane.next, &ById(g, 3));
    // The lane beside it: its own curve, 6 units to the right of the guide (the movement through),
    // 80 % of the turn's speed, entered from the slip road and ending in the junction.
    EXPECT_EQ(besideLane.kind, kTurnPlain);
    EXPECT_NEAR(besideLane.offset, 6.0f, 1e-3f);
    EXPECT_NEAR(besideLane.speedLimit, 8.0f, 1e-5f);
    EXPECT_EQ(besideLane.prev, &ById(g, 2));
    EXPECT_EQ(besideLane.deadEnd, 1);
    const auto* succ = g.Successors(ById(g, 2));
    ASSERT_NE(succ, nullptr);
    EXPECT_EQ((*succ)[0].turnKind, kTurnStraightPriority);
    // Side by side: the lane beside is right of the guide's.
    EXPECT_EQ(throughLane.right, &besideLane);
    EXPECT_EQ(besideLane.left, &throughLane);
    // Inside a parallel junction no lane is a junction lane that needs right of way.
    EXPECT_EQ(throughLane.junctionLane, 0);
    EXPECT_EQ(besideLane.junctionLane, 0);
    EXPECT_EQ(g.turnByLane.at(3), 0);
    EXPECT_EQ(g.turnByLane.at(4), 1);
}

TEST(TrafficLanes, TheReaderLeavesOutRecordsThatNameNoLaneOrHoldNoNumber) {
    struct Case {
        const char* what;
        void (*spoil)(RoadNetData&);
        size_t lanesLeft, turnsLeft;
    } cases[] = {
        {"as written", [](RoadNetData&) {}, 8, 7},
        {"a lane offset that is not a number", [](RoadNetData& d) { d.segments[0].connections[0].offset = NAN; }, 7, 6},
        {"a repeated lane id", [](RoadNetData& d) { d.segments[1].connections[1].laneId = 1; }, 7, 5},
        {"a turn from a segment that does not exist", [](RoadNetData& d) { d.junctions[0].reference = 0x00090000; }, 8, 6},
        {"a turn to a lane slot beyond the three", [](RoadNetData& d) { d.junctions[1].toLane = 0x00010007; }, 8, 6},
        {"a turn to an empty slot", [](RoadNetData& d) { d.junctions[2].toLane = (2u << 16) | 2u; }, 8, 6},
        {"a turn curve that is not finite", [](RoadNetData& d) { d.junctions[3].curve.t0.x = INFINITY; }, 8, 6},
        {"a node whose turns run past the records", [](RoadNetData& d) { d.nodes[1].junctionCount = 99; }, 8, 0},
        {"a segment curve that is not finite", [](RoadNetData& d) { d.segments[2].curve.p0.y = NAN; }, 6, 3},
    };
    for (const Case& c : cases) {
        RoadNetData d = BuildTee();
        c.spoil(d);
        const LaneGraphInput in = ThroughTheFile(d);
        size_t lanes = 0;
        for (const RoadLaneSegment& s : in.segments)
            for (const RoadLaneEntry& e : s.lanes) lanes += e.present;
        EXPECT_EQ(lanes, c.lanesLeft) << c.what;
        EXPECT_EQ(in.turns.size(), c.turnsLeft) << c.what;
        // Whatever is left builds a graph.
        LaneGraph g;
        g.BuildLaneGraph(in);
        EXPECT_EQ(GetTrafficPool().lanes.size(), lanes + in.turns.size()) << c.what;
    }
    // A network without lane records gets one lane each way and turns at its junctions.
    RoadNetData bare = BuildTee();
    for (RoadSegment& s : bare.segments)
        for (RoadConnection& k : s.connections) k.present = 0;
    bare.junctions.clear();
    for (RoadNode& n : bare.nodes) n.junctionCount = 0;
    RoadNet net;
    ASSERT_TRUE(net.Assign(bare));
    EXPECT_FALSE(RoadNetHasLanes(net));
    const LaneGraphInput derived = LaneGraphInputFromRoadNet(net, 30.0f);
    size_t lanes = 0;
    for (const RoadLaneSegment& s : derived.segments)
        for (const RoadLaneEntry& e : s.lanes) lanes += e.present;
    EXPECT_EQ(lanes, 6u);
    EXPECT_EQ(derived.turns.size(), 6u);
}

// Values the reader mends rather than leaves out: a lane or turn that allows no speed would hold its
// cars for ever, and a lane range off the curve or running backwards would send them off the road.
TEST(TrafficLanes, TheReaderMendsSpeedsAndRangesThatWouldStrandItsCars) {
    struct Case {
        const char* what;
        void (*spoil)(RoadNetData&);
        float laneSpeed, tStart, tEnd;  // of segment 0's first lane
    } cases[] = {
        {"no speed", [](RoadNetData& d) { d.segments[0].connections[0].speedLimit = 0.0f; }, kDefaultLaneSpeed, -1, -1},
        {"a speed below 0", [](RoadNetData& d) { d.segments[0].connections[0].speedLimit = -4.0f; }, kDefaultLaneSpeed,
         -1, -1},
        {"a range past the curve's end", [](RoadNetData& d) { d.segments[0].laneEnd = 1.5f; }, -1, 0.0f, 0.0f},
        {"a range running backwards",
         [](RoadNetData& d) {
             d.segments[0].laneStart = 0.7f;
             d.segments[0].laneEnd = 0.3f;
         },
         -1, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        RoadNetData d = BuildTee();
        const float written = d.segments[0].connections[0].speedLimit;
        c.spoil(d);
        const LaneGraphInput in = ThroughTheFile(d);
        const RoadLaneSegment& s = in.segments[0];
        ASSERT_TRUE(s.lanes[0].present) << c.what;
        EXPECT_EQ(s.lanes[0].speedLimit, c.laneSpeed >= 0 ? c.laneSpeed : written) << c.what;
        if (c.tStart >= 0) {
            EXPECT_EQ(s.tStart, c.tStart) << c.what;
            EXPECT_EQ(s.tEnd, c.tEnd) << c.what;
        }
    }
    RoadNetData d = BuildTee();
    for (RoadJunction& j : d.junctions) j.speedLimit = 0.0f;
    for (const RoadTurn& t : ThroughTheFile(d).turns) EXPECT_GT(t.speedLimit, 0.0f) << "a turn with no speed";
}

// A player on the three-lane road with siren or horn: the cars ahead of it on its road move aside
// (the left-hand eastbound lane to the left, the right-hand one to the kerb, the oncoming lane to its
// kerb) within two seconds; the horn reaches the first car of each lane within 30 m, the siren every
// car within 60 m; a car behind the player hears nothing.
TEST(TrafficLanes, ASirenOrAHornMovesTheCarsAheadAside) {
    ASSERT_TRUE(gRoadNet.Assign(BuildTee()));
    constexpr int32_t kCars = 4;
    aitest::MakeTestTraffic(kCars, 12.0f);
    const int32_t savedPlayer = gPlayerCar;
    gPlayerCar = 0;
    AutoStruct& player = gCars[0];
    player.roadPosition.segment = 0;
    player.roadPosition.t = 0.3f;
    Mat3FromDirectionRef(Vec3{1, 0, 0}, Vec3{0, 1, 0}, player.body.rotation);

    struct Case {
        const char* what;
        int32_t mode;
        bool horn;
        int32_t aside[kCars];  // the side they move to: right of the lane's curve 1, left -1, none 0
    } cases[] = {
        {"siren", 1, false, {-1, 1, -1, 0}},
        {"horn", 0, true, {-1, 1, 0, 0}},
        {"neither", 0, false, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        CreateTrafficMain();
        TrafficMain& m = *static_cast<TrafficMain*>(gTrafficMain);
        m.Reset();
        m.RegisterTrafficCars();
        m.firstPass = 1;
        // Two eastbound cars ahead of the player (inner and outer lane), one oncoming 55 m ahead,
        // one eastbound behind it (that does not catch up with the player in the time).
        const struct {
            int32_t laneId;
            float t;
        } places[kCars] = {{1, 0.50f}, {2, 0.55f}, {3, 0.85f}, {1, 0.02f}};
        for (int32_t i = 0; i < kCars; ++i)
            m.SpawnDriverCar(GetTrafficPool().drivers[static_cast<size_t>(i)],
                             *GetTrafficPool().lanes[static_cast<size_t>(m.graph.laneById.at(places[i].laneId))],
                             places[i].t);
        // (No lane changes of their own in the time.)
        for (TrafficDriver& d : GetTrafficPool().drivers) d.afterChange = 100.0f;
        m.SetMode(c.mode);
        m.SetSubMode(c.horn);
        for (int32_t s = 0; s < 60; ++s) m.DriveCars(1.0f / 30.0f);
        for (int32_t i = 0; i < kCars; ++i) {
            const TrafficDriver& d = GetTrafficPool().drivers[static_cast<size_t>(i)];
            ASSERT_NE(d.lane, nullptr) << c.what << ", car " << i;
            // Across the lane's curve, where the car's body is now.
            SplineCursor cursor{1.0f, d.lane->slot, d.lane->offset, d.lane->section->curve.get()};
            float t = d.t;
            const float lateral = ProjectOntoLaneSpline(gTrafficCars[i].position, t, cursor);
            if (c.aside[i] == 0) EXPECT_LT(std::fabs(lateral), 2.0f) << c.what << ", car " << i;
            else EXPECT_GT(lateral * static_cast<float>(c.aside[i]), 3.0f) << c.what << ", car " << i;
            EXPECT_EQ(d.nearPlayerTimer > 0.0f, c.aside[i] != 0) << c.what << ", car " << i;
        }
    }
    aitest::FreeTestTraffic();
    gPlayerCar = savedPlayer;
    player.roadPosition = RoadPosition{};
    gRoadNet.Clear(0);
}

// The spawn zones: a standing player's is a circle (inner limit about 2 x 1300, the band 1000 wider);
// at 20 m/s the look-ahead is 4000 (capped), a third of it behind the player and two thirds ahead;
// in split screen each player's car has its own zone: no car appears inside any of them, and a car
// is out of range only beyond all of them.
TEST(TrafficLanes, SpawnZonesFollowEveryPlayer) {
    CreateTrafficMain();
    TrafficMain& m = *static_cast<TrafficMain*>(gTrafficMain);
    m.Reset();
    const RaceInfo savedRace = gRaceInfo;
    const int32_t savedCars = gNumCars;
    gRaceInfo.SplitScreen = 0;
    m.playerPosition = {0, 0, 0};
    m.playerVelocity = {0, 0, 0};
    m.ComputeZones();
    ASSERT_EQ(m.zones.size(), 1u);
    EXPECT_NEAR(m.zones[0].inner, 2600.1f, 0.5f);
    EXPECT_NEAR(m.zones[0].outer - m.zones[0].inner, 1000.0f, 1e-2f);
    m.playerVelocity = {20, 0, 0};
    m.ComputeZones();
    EXPECT_NEAR(m.zones[0].rearFocus.x, -4000.0f / 3.0f, 0.5f);
    EXPECT_NEAR(m.zones[0].frontFocus.x, 8000.0f / 3.0f, 0.5f);

    // Two players 2000 apart (cars 0 and 1 on controllers), a computer car between them; standing,
    // each one's zone reaches 1300 inside and 1800 with its band.
    gRaceInfo.SplitScreen = 1;
    gNumCars = 3;
    for (int32_t i = 0; i < 3; ++i) {
        gCars[i].active = 1;
        gCars[i].body.position = {i == 1 ? 200.0f : (i == 2 ? 100.0f : 0.0f), 0, 0};
        gCars[i].body.linearVelocity = {};
        gRaceInfo.Controller[i] = i < 2 ? i : -1;
    }
    m.ComputeZones();
    ASSERT_EQ(m.zones.size(), 2u);
    struct Case {
        Vec3 q;
        bool band, inner, outOfRange;
    } cases[] = {
        {{-1500, 0, 0}, true, false, false},  // in the first player's band, far from the second
        {{3500, 0, 0}, true, false, false},   // the second player's band
        {{1500, 0, 0}, false, true, false},   // in the first one's band but inside the second one's zone
        {{1000, 0, 0}, false, true, false},   // inside both zones
        {{-3000, 0, 0}, false, false, true},  // beyond every band
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m.InSpawnBand(c.q), c.band) << c.q.x << ", " << c.q.z;
        EXPECT_EQ(m.InsideInner(c.q), c.inner) << c.q.x << ", " << c.q.z;
        EXPECT_EQ(m.OutOfRange(c.q), c.outOfRange) << c.q.x << ", " << c.q.z;
    }
    gRaceInfo = savedRace;
    gNumCars = savedCars;
    for (int32_t i = 0; i < 3; ++i) gCars[i].active = 0;
    delete gTrafficMain;
    gTrafficMain = nullptr;
}

// The demo race with heavy traffic: the cars on the town's main road change lanes, each change
// between two lanes of one road running the same way, and no car leaves the road; the trucks' box
// trailers hang on their hitches behind them and roll along upright.
class TrafficLaneRace : public testsupport::HeadlessRace {};

TEST_F(TrafficLaneRace, CarsChangeLanesOnTheMainRoadStayOnTheRoadAndTrailersFollow) {
    gFrontEnd->profile->raceOptions[2] = 3;  // traffic: heavy
    StartRace(1);
    ASSERT_NE(gTrafficMain, nullptr);
    TrafficMain& m = *static_cast<TrafficMain*>(gTrafficMain);
    int64_t changesSeen = 0;
    float worstOffRoad = 0.0f;
    int32_t carSteps = 0;
    std::vector<const TrafficLane*> changing(static_cast<size_t>(gNumTrafficCars), nullptr);
    int32_t towedSteps = 0, trailerUpright = 0, trailerBehind = 0;
    float worstHitchGap = 0.0f, towedDistance = 0.0f;
    for (float t = 0.0f; t < 60.0f; t += kStep) {
        StepSimulation(kStep);
        for (int32_t i = 0; i < gNumTrafficCars; ++i) {
            const TrafficCar& c = gTrafficCars[i];
            const TrafficDriver& d = GetTrafficPool().drivers[static_cast<size_t>(i)];
            if (!c.active || !d.active || d.lane == nullptr) continue;
            const TrafficLane* from = d.laneChanging ? d.prevLane : nullptr;
            if (from != nullptr && changing[static_cast<size_t>(i)] != from) {
                ++changesSeen;
                EXPECT_EQ(from->section, d.lane->section);
                EXPECT_EQ(from->reversed, d.lane->reversed);
            }
            changing[static_cast<size_t>(i)] = from;
            if (const Haenger* trailer = TrafficTrailer(c); trailer && c.reactionTimer <= 0.0f) {
                ++towedSteps;
                worstHitchGap = std::max(worstHitchGap, Length(TowHitchWorld(*trailer) - TrailerHitchWorld(*trailer)));
                trailerUpright += Mat3Row(trailer->body.rotation, 1).y > 0.9f;
                trailerBehind += Dot(trailer->body.position - c.body.position, Mat3Row(c.body.rotation, 2)) < -2.0f;
                towedDistance += Length(trailer->body.linearVelocity) * kStep;
                EXPECT_TRUE(trailer->body.enabled);
            }
            // On a road, away from the junction plates at its ends (where a turning car may cut the
            // corner a little), the body's distance from the road's centre curve stays inside the
            // road's 60 units, its half width (9) included.
            const TrafficEdge& e = *d.lane->section;
            if (e.start == e.end || c.reactionTimer > 0.0f) continue;
            SplineCursor cursor;
            cursor.curve = e.curve.get();
            float u = d.t;
            const float lateral = ProjectOntoLaneSpline(c.position, u, cursor);
            if (u * e.curve->arcLength < 100.0f || (1.0f - u) * e.curve->arcLength < 100.0f) continue;
            worstOffRoad = std::max(worstOffRoad, std::fabs(lateral) + 9.0f);
            ++carSteps;
        }
    }
    std::printf("lane changes %lld (seen %lld), car steps %d, outermost body edge %.1f units from the centre\n",
                static_cast<long long>(m.stats.laneChanges), static_cast<long long>(changesSeen), carSteps, worstOffRoad);
    ASSERT_GT(carSteps, 1000);
    EXPECT_GT(changesSeen, 0) << "nobody changed lanes in a minute of heavy traffic";
    // (Round an obstacle a car on the outer lane, 45 from the centre, may move up to 12 further out:
    // its side then reaches 66, a little over the road's edge line at 60.)
    EXPECT_LT(worstOffRoad, 45.0f + 12.0f + 9.0f + 0.5f) << "a traffic car left the road";
    std::printf("towed steps %d, upright %d, behind %d, hitch gap at most %.3f engine units, towed %.0f m\n", towedSteps,
                trailerUpright, trailerBehind, worstHitchGap, towedDistance);
    ASSERT_GT(towedSteps, 100) << "no truck drove with its trailer";
    EXPECT_LT(worstHitchGap, 0.3f) << "a trailer came off its hitch";
    EXPECT_EQ(trailerUpright, towedSteps);
    EXPECT_EQ(trailerBehind, towedSteps);
    EXPECT_GT(towedDistance, 50.0f) << "the trailers did not get along";
    // Parked trucks leave their trailers parked with them: nothing drawn or simulated out of place.
    for (int32_t i = 0; i < gNumTrafficCars; ++i)
        if (const Haenger* trailer = TrafficTrailer(gTrafficCars[i]); trailer && !gTrafficCars[i].active)
            EXPECT_FALSE(trailer->body.enabled) << i;
}

}  // namespace
