// The lane graph built from small hand-made road networks: lanes and their ranges, links between
// plain segments, dead ends, junction lanes with their turn kinds and conflicts, split turns, and
// the projection onto a lane's curve.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ai/LaneGraph.h"
#include "ai/TrafficDrive.h"

namespace {

HermiteSegment Line(Vec3 a, Vec3 b) { return {a, b, b - a, b - a}; }

RoadLaneSegment Seg(int32_t from, int32_t to, Vec3 a, Vec3 b, int32_t idBase, uint8_t priority = 0) {
    RoadLaneSegment s;
    s.startNode = from;
    s.endNode = to;
    s.curve = Line(a, b);
    s.lanes[0] = {3.0f, 1, 0, priority, idBase, 14.0f};
    s.lanes[1] = {-3.0f, 1, 1, priority, idBase + 1, 14.0f};
    return s;
}

const TrafficLane& L(const LaneGraph& g, int32_t id) {
    return *GetTrafficPool().lanes[static_cast<size_t>(g.laneById.at(id))];
}

TEST(LaneGraph, PlainSegmentsLinkEqualOffsetsAndDeadEndsKeepSixtyPercent) {
    // 0 --A--> 1 <--B-- 2   (B stored the other way round: the offsets meet negated)
    LaneGraphInput in;
    in.nodeCount = 3;
    in.segments.push_back(Seg(0, 1, {0, 0, 0}, {100, 0, 0}, 10));
    in.segments.push_back(Seg(2, 1, {200, 0, 0}, {100, 0, 0}, 20));
    LaneGraph g;
    g.BuildLaneGraph(in);
    ASSERT_EQ(GetTrafficPool().sections.size(), 2u);
    ASSERT_EQ(GetTrafficPool().lanes.size(), 4u);
    // The default range 0..0 is the whole curve, backwards for a reversed lane.
    EXPECT_EQ(L(g, 10).tStart, 0.0f);
    EXPECT_EQ(L(g, 11).reversed, 1);
    EXPECT_EQ(L(g, 21).tStart, 1.0f);

    struct Case {
        int32_t from, to;
    } links[] = {{10, 21}, {20, 11}};  // A forward -> B reversed; B forward -> A reversed
    for (const Case& c : links) {
        const TrafficLane& a = L(g, c.from);
        EXPECT_EQ(a.next, &L(g, c.to)) << c.from;
        EXPECT_EQ(L(g, c.to).prev, &a) << c.to;
        EXPECT_EQ(a.needsCheck, 0) << c.from;
        const auto* succ = g.Successors(a);
        ASSERT_NE(succ, nullptr);
        EXPECT_EQ((*succ)[0].turnKind, kTurnPlain);
    }
    // Lanes leaving the network at nodes 0 and 2 are dead ends that keep 60 % of their range.
    for (int32_t id : {11, 21}) {
        const TrafficLane& d = L(g, id);
        EXPECT_EQ(d.deadEnd, 1) << id;
        EXPECT_EQ(d.needsCheck, 1) << id;
        EXPECT_NEAR(d.tEnd, 0.4f, 1e-6) << id;
    }
    // Neighbours: the two lanes of a section see each other across the centre line.
    EXPECT_EQ(L(g, 10).left, &L(g, 11));
    EXPECT_EQ(GetTrafficPool().sections[0]->oneWay, 0);
    EXPECT_EQ(L(g, 10).straight, 1);
    // The remaining length runs on through the unique successor; a shortened lane counts its
    // parameter span twice (60 % of 60 % of 100 for the dead end).
    EXPECT_NEAR(LaneRemainingLength(&L(g, 10), 0.5f), 50.0f + 36.0f, 0.5f);
}

// A T-junction at node 0: W from the west, E to the east (both with right of way), S from the south.
LaneGraphInput TJunction(float split) {
    LaneGraphInput in;
    in.nodeCount = 4;
    in.segments.push_back(Seg(1, 0, {-100, 0, 0}, {0, 0, 0}, 10, 1));   // W: 10 eastbound, 11 westbound
    in.segments.push_back(Seg(0, 2, {0, 0, 0}, {100, 0, 0}, 20, 1));    // E: 20 eastbound, 21 westbound
    in.segments.push_back(Seg(3, 0, {0, 0, -100}, {0, 0, 0}, 30, 0));   // S: 30 northbound, 31 southbound
    auto turn = [&](uint32_t from, uint32_t to, Vec3 a, Vec3 b, Vec3 ta, Vec3 tb) {
        RoadTurn t;
        t.node = 0;
        t.fromLane = from;
        t.toLane = to;
        t.curve = {a, b, ta, tb};
        t.speedLimit = 8.0f;
        in.turns.push_back(t);
    };
    const uint32_t W = 0 << 16, E = 1 << 16, S = 2 << 16;
    turn(W | 0, E | 0, {-10, 0, -3}, {10, 0, -3}, {20, 0, 0}, {20, 0, 0});     // straight through
    turn(W | 0, S | 1, {-10, 0, -3}, {-3, 0, -10}, {10, 0, 0}, {0, 0, -10});   // right into S
    turn(S | 0, W | 1, {3, 0, -10}, {-10, 0, 3}, {0, 0, 15}, {-15, 0, 0});     // left into W
    turn(S | 0, E | 0, {3, 0, -10}, {10, 0, -3}, {0, 0, 10}, {10, 0, 0});      // right into E
    turn(E | 1, W | 1, {10, 0, 3}, {-10, 0, 3}, {-20, 0, 0}, {-20, 0, 0});     // straight through
    in.turns[2].split = split;
    return in;
}

int32_t JunctionLaneOfTurn(const LaneGraph& g, int16_t turn) {
    for (const auto& [lane, t] : g.turnByLane)
        if (t == turn) return lane;
    return -1;
}

TEST(LaneGraph, JunctionLanesTakeTheirTurnKindsAndConflicts) {
    LaneGraph g;
    g.BuildLaneGraph(TJunction(0.0f));
    struct Case {
        int16_t turn;
        int32_t kind;
    } kinds[] = {
        {0, kTurnStraightPriority}, {1, kTurnRightPriority}, {2, kTurnLeft}, {3, kTurnRight}, {4, kTurnStraightPriority},
    };
    for (const Case& c : kinds) {
        const int32_t lane = JunctionLaneOfTurn(g, c.turn);
        ASSERT_GE(lane, 0) << c.turn;
        const TrafficLane& j = *GetTrafficPool().lanes[static_cast<size_t>(lane)];
        EXPECT_EQ(j.kind, c.kind) << "turn " << c.turn;
        EXPECT_EQ(j.entryNode, j.exitNode) << "turn " << c.turn;
        EXPECT_EQ(j.section->classByte, 3);
    }
    // The node with three roads needs right-of-way handling; lanes with a choice end in a check.
    const TrafficNode& n = *GetTrafficPool().nodes[0];
    EXPECT_EQ(n.plain, 0);
    EXPECT_EQ(L(g, 10).needsCheck, 1);
    EXPECT_EQ(L(g, 10).next, nullptr);
    EXPECT_EQ(L(g, 30).needsCheck, 1);

    auto conflicts = [&](int16_t a, int16_t b) {
        const int32_t la = JunctionLaneOfTurn(g, a), lb = JunctionLaneOfTurn(g, b);
        for (const auto& [from, list] : n.successors)
            for (const LaneLink& l : list)
                if (l.target == la && std::count(l.conflicts.begin(), l.conflicts.end(), lb)) return true;
        return false;
    };
    struct Pair {
        int16_t a, b;
        bool conflict;
    } pairs[] = {
        {2, 4, true},   // the left turn from S merges into W with the westbound straight
        {4, 2, true},   // recorded both ways
        {0, 2, true},   // the eastbound straight crosses the left turn
        {0, 1, false},  // straight and right from the same lane start together and diverge
        {3, 2, false},  // S's right and left turns start together
    };
    for (const Pair& p : pairs) EXPECT_EQ(conflicts(p.a, p.b), p.conflict) << p.a << " vs " << p.b;
}

// Two one-lane roads leave node 0 side by side and end together at node 1: X is stored from 0 to 1
// with a forward lane, Y from 1 to 0 with a reversed one, half a metre apart. A lane from the west
// turns into each of them.
LaneGraphInput TwinRoads() {
    LaneGraphInput in;
    in.nodeCount = 3;
    auto one = [&](int32_t from, int32_t to, Vec3 a, Vec3 b, int32_t id, uint8_t reversed) {
        RoadLaneSegment s;
        s.startNode = from;
        s.endNode = to;
        s.curve = Line(a, b);
        s.lanes[0] = {0.0f, 1, reversed, 0, id, 14.0f};
        in.segments.push_back(s);
    };
    one(2, 0, {-100, 0, 0}, {0, 0, 0}, 10, 0);     // W: 10 eastbound into node 0
    one(0, 1, {0, 0, 0}, {100, 0, 0}, 20, 0);      // X: 20 from node 0 to node 1
    one(1, 0, {100, 0, 0.5f}, {0, 0, 0.5f}, 30, 1);  // Y: 30 from node 0 to node 1, stored backwards
    for (uint32_t to : {1u << 16, 2u << 16}) {
        RoadTurn t;
        t.node = 0;
        t.fromLane = 0;
        t.toLane = to;
        t.curve = Line({-5, 0, 0}, {5, 0, 0});
        t.speedLimit = 8.0f;
        in.turns.push_back(t);
    }
    return in;
}

TEST(LaneGraph, LanesThatEndTogetherConflictWhateverTheirDirection) {
    LaneGraph g;
    g.BuildLaneGraph(TwinRoads());
    const TrafficNode& n = *GetTrafficPool().nodes[0];
    ASSERT_EQ(n.plain, 0);
    // The turns' links into X's forward lane (ends at t = 1) and Y's reversed lane (ends at t = 0)
    // start apart and meet at node 1: each carries the other lane as a conflict.
    const int32_t x = g.laneById.at(20), y = g.laneById.at(30);
    int32_t found = 0;
    for (const auto& [from, list] : n.successors)
        for (const LaneLink& l : list) {
            if (l.target != x && l.target != y) continue;
            ++found;
            EXPECT_EQ(l.conflicts, std::vector<int32_t>{l.target == x ? y : x}) << "link into " << l.target;
        }
    EXPECT_EQ(found, 2);
}

TEST(LaneGraph, JunctionSectionsCountAtBothEndsOfTheirNode) {
    // A dead end at node 0 with a U-turn from the arriving lane to the leaving one: the road and
    // the turn's section (twice) make three, so the node has right-of-way handling.
    LaneGraphInput in;
    in.nodeCount = 2;
    in.segments.push_back(Seg(1, 0, {-100, 0, 0}, {0, 0, 0}, 10));
    RoadTurn t;
    t.node = 0;
    t.fromLane = 0;
    t.toLane = 1;
    t.curve = {{0, 0, -3}, {0, 0, 3}, {20, 0, 0}, {-20, 0, 0}};
    t.speedLimit = 5.0f;
    in.turns.push_back(t);
    LaneGraph g;
    g.BuildLaneGraph(in);
    const TrafficNode& n = *GetTrafficPool().nodes[0];
    EXPECT_EQ(n.sections.size(), 3u);
    EXPECT_EQ(n.plain, 0);
    const int32_t u = JunctionLaneOfTurn(g, 0);
    ASSERT_GE(u, 0);
    EXPECT_EQ(L(g, 10).next, GetTrafficPool().lanes[static_cast<size_t>(u)].get());
    EXPECT_EQ(GetTrafficPool().lanes[static_cast<size_t>(u)]->next, &L(g, 11));
    // The T-junction: three roads and five turn sections entered at both ends.
    g.BuildLaneGraph(TJunction(0.0f));
    EXPECT_EQ(GetTrafficPool().nodes[0]->sections.size(), 13u);
}

TEST(LaneGraph, ASplitTurnEndsTheIncomingLaneAtANewNode) {
    LaneGraph g;
    g.BuildLaneGraph(TJunction(0.4f));
    const int32_t jl = JunctionLaneOfTurn(g, 2);
    ASSERT_GE(jl, 0);
    const TrafficLane& j = *GetTrafficPool().lanes[static_cast<size_t>(jl)];
    EXPECT_FLOAT_EQ(j.tStart, 0.4f);
    EXPECT_FLOAT_EQ(j.tEnd, 1.0f);
    ASSERT_NE(j.prev, nullptr);
    const TrafficLane& lead = *j.prev;
    EXPECT_FLOAT_EQ(lead.tStart, 0.0f);
    EXPECT_FLOAT_EQ(lead.tEnd, 0.4f);
    EXPECT_EQ(lead.exitNode, GetTrafficPool().nodes[0].get());
    // The incoming road lane now ends at the new node, which leads only into the split lane.
    EXPECT_EQ(L(g, 30).exitNode, lead.entryNode);
    EXPECT_NE(L(g, 30).exitNode, GetTrafficPool().nodes[0].get());
    EXPECT_EQ(L(g, 30).next, &lead);
}

TEST(LaneGraph, ProjectionFindsTheNearestParameterAndTheSide) {
    LaneCurve c;
    c.seg = {{0, 0, 0}, {100, 0, 0}, {100, 0, 60}, {100, 0, -60}};
    c.arcLength = LaneCurveLength(c.seg);
    struct Case {
        Vec3 p;
        float sign;
    } cases[] = {{{30, 0, -20}, 1.0f}, {{70, 0, 40}, -1.0f}, {{50, 0, -5}, 1.0f}};
    for (const Case& k : cases) {
        SplineCursor cur;
        cur.curve = &c;
        float t = 0.5f;
        const float d = ProjectOntoLaneSpline(k.p, t, cur);
        Vec3 q, tan;
        HermitePosition(c.seg, t, q);
        HermiteTangent(c.seg, t, tan);
        EXPECT_NEAR(Dot(k.p - q, tan) / Length(tan), 0.0f, 0.1f) << "the foot point is square to the curve";
        EXPECT_GT(d * k.sign, 0.0f) << k.p.x << "," << k.p.z;
        EXPECT_NEAR(std::fabs(d), Length(Vec3{k.p.x - q.x, 0, k.p.z - q.z}), 1e-3);
    }
}

// The Newton search as its rule reads, on the shared Hermite routines: the driver's projection must
// give the same parameter, distance and step factor bit for bit (the traffic drives by them, and a
// replay or a test seed replays the same traffic only when they do not change).
float ReferenceProjection(Vec3 p, float& t, SplineCursor& cursor) {
    const HermiteSegment& c = cursor.curve->seg;
    float wPrev = 0.0f;
    for (int step = 0; step < 9; ++step) {
        Vec3 pos, d;
        HermitePosition(c, t, pos);
        HermiteTangent(c, t, d);
        const float w = Dot(p - pos, d) / std::max(Dot(d, d), 1e-12f);
        if (step > 0)
            cursor.stepFactor = std::clamp(std::fabs(wPrev) / (std::fabs(w - wPrev) + 1e-8f) * cursor.stepFactor, 0.2f, 2.0f);
        t += cursor.stepFactor * w;
        wPrev = w;
        if (std::fabs(cursor.curve->arcLength * w) < 0.001f) break;
    }
    Vec3 pos, tan;
    HermitePosition(c, t, pos);
    HermiteTangent(c, t, tan);
    tan.y = 0.0f;
    float l = std::sqrt(tan.x * tan.x + tan.z * tan.z);
    if (l < 1e-8f) l = 1.0f;
    tan = {tan.x / l, 0.0f, tan.z / l};
    const Vec3 off = {p.x - pos.x, 0, p.z - pos.z};
    const float dist = std::sqrt(off.x * off.x + off.z * off.z);
    return (tan.x * off.z - off.x * tan.z > 0.0f ? -dist : dist) - cursor.lateralBias;
}

uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

TEST(LaneGraph, ProjectionGivesTheRulesNewtonSearchBitForBit) {
    const Vec3 far{5123.5f, 31.25f, -7034.75f};  // town coordinates round differently from small ones
    const HermiteSegment curves[] = {
        Line({0, 0, 0}, {100, 0, 0}),
        {{0, 0, 0}, {100, 0, 0}, {100, 0, 60}, {100, 0, -60}},              // an S
        {{0, 0, 0}, {40, 3, 40}, {60, 0, 0}, {0, 0, 60}},                   // a right-angle turn, rising
        {far, far + Vec3{900, -12, 300}, {1200, 0, -400}, {300, 5, 900}},   // a long bend far out
        {far, far + Vec3{30, 0, 5}, {0, 0, 0}, {0, 0, 0}},                  // tangents of zero length
        {{0, 0, 0}, {0, 0, 0}, {50, 0, 50}, {-50, 0, 50}},                  // a loop back to its start
    };
    uint32_t seed = 12345u;
    auto next = [&seed](float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(seed >> 8) / 16777216.0f;
    };
    int32_t compared = 0, searchesOverOneStep = 0;
    for (const HermiteSegment& seg : curves) {
        LaneCurve c;
        c.seg = seg;
        c.arcLength = LaneCurveLength(seg);
        for (int32_t k = 0; k < 400; ++k) {
            // Points near and far from the curve, searches started anywhere (also outside 0..1), cursors
            // with a factor left by earlier searches and a lane's bias.
            Vec3 on;
            const float along = next(-0.2f, 1.2f);
            HermitePosition(seg, along, on);
            const Vec3 p = on + Vec3{next(-60, 60), next(-5, 5), next(-60, 60)};
            const float t0 = k % 4 == 0 ? 0.0f : (k % 4 == 1 ? 1.0f : next(-0.3f, 1.3f));
            SplineCursor a;
            a.curve = &c;
            a.stepFactor = k % 3 == 0 ? 1.0f : next(0.2f, 2.0f);
            a.lateralBias = k % 2 == 0 ? 0.0f : next(-40, 40);
            const float factor = a.stepFactor;
            SplineCursor b = a;
            float ta = t0, tb = t0;
            const float ra = ProjectOntoLaneSpline(p, ta, a);
            const float rb = ReferenceProjection(p, tb, b);
            ASSERT_EQ(Bits(ra), Bits(rb)) << "curve " << (&seg - curves) << " case " << k;
            ASSERT_EQ(Bits(ta), Bits(tb)) << "curve " << (&seg - curves) << " case " << k;
            ASSERT_EQ(Bits(a.stepFactor), Bits(b.stepFactor)) << "curve " << (&seg - curves) << " case " << k;
            searchesOverOneStep += a.stepFactor != factor;  // the factor changes from the second step on
            ++compared;
        }
    }
    EXPECT_EQ(compared, 2400);
    EXPECT_GT(searchesOverOneStep, 1200) << "most searches take more than one step";
}

TEST(LaneGraph, CurvesIntersectTable) {
    struct Case {
        HermiteSegment a, b;
        bool hit;
    } cases[] = {
        {Line({0, 0, -10}, {0, 0, 10}), Line({-10, 0, 0}, {10, 0, 0}), true},
        {Line({0, 0, 0}, {10, 0, 0}), Line({0, 0, 5}, {10, 0, 5}), false},   // parallel
        {Line({0, 0, 0}, {10, 0, 0}), Line({20, 0, -5}, {20, 0, 5}), false},  // apart
    };
    for (const Case& c : cases) EXPECT_EQ(CurvesIntersect(c.a, c.b), c.hit);
}

}  // namespace
