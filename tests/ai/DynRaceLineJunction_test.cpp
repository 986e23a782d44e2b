// The racing line through junctions: consecutive route links are joined by the road network's
// junction connector (read from the network file's junction records, or derived for a network that
// stores none), with the connector's end parameters cutting the roads, its bounds, the junction flag
// and two samples per connector, and the finer rows re-fitted so that they meet the junction samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "../world/RoadTestUtil.h"
#include "ai/DynRaceLine.h"
#include "world/roads/RoadLanes.h"

namespace {

constexpr float kCut = 60.0f * 1.3f / 1000.0f;  // where the derived lanes stop short of the crossing

//            3
//            |  (segment 2, 1 -> 3: 60 left of it, 30 right)
//  0 ------- 1 ------- 2      segment 0: 0 -> 1, segment 1: 1 -> 2 (40 either side)
//            |
//            4  (segment 3, 4 -> 1)
RoadNetData Crossing() {
    RoadNetData d = roadtest::Graph({{0, 0, 0}, {1000, 0, 0}, {2000, 0, 0}, {1000, 0, 1000}, {1000, 0, -1000}},
                                    {{0, 1, 1000}, {1, 2, 1000}, {1, 3, 1000}, {4, 1, 1000}});
    auto profile = [&](int s, float lo, float hi) {
        for (int k = 0; k < RoadSegment::kStationCount; ++k) {
            d.segments[static_cast<size_t>(s)].profile[k * RoadSegment::kStationStride + 0] = lo;
            d.segments[static_cast<size_t>(s)].profile[k * RoadSegment::kStationStride + 3] = hi;
        }
    };
    profile(1, -40, 40);
    profile(2, -60, 30);
    // Every road drivable both ways.
    const size_t forward = d.links.size();
    for (size_t i = 0; i < forward; ++i) {
        RoadLink l = d.links[i];
        std::swap(l.fromNode, l.toNode);
        l.reversed = 1;
        d.links.push_back(l);
    }
    IndexLinksByNode(d);
    DeriveRoadLanes(d, {}, 60.0f);
    return d;
}

int16_t Link(const RoadNet& net, int from, int to) { return static_cast<int16_t>(net.FindLink(from, to)); }

// The network written to a file and loaded the way the game loads it.
bool LoadThroughFile(const RoadNetData& d) {
    std::vector<uint8_t> bytes;
    EncodeRoadNet(d, bytes);
    char path[] = "/tmp/mirvalo_connectors_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return false;
    FILE* f = fdopen(fd, "wb");
    const bool written = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f) std::fclose(f);
    const bool loaded = written && LoadRoadNet(path);
    std::remove(path);
    return loaded;
}

Vec3 PieceEnd(const DynCurvePiece& p, bool start, Vec3& tangent) {
    Vec3 at, t;
    HermitePosition(p.curve, start ? p.t0 : p.t1, at);
    HermiteTangent(p.curve, start ? p.t0 : p.t1, t);
    if (p.reversed) t = t * -1.0f;
    tangent = t * (1.0f / std::max(Length(t), 1e-6f));
    return at;
}

DynBuildParams Along(const int16_t* links, int32_t count, Vec3 car, Vec3 forward) {
    DynBuildParams p;
    p.links = links;
    p.linkCount = count;
    p.carPosition = car;
    p.carForward = forward;
    p.frameTime = 1.0f / 60.0f;
    return p;
}

class DynRaceLineJunction : public ::testing::Test {
protected:
    void SetUp() override {
        RoadNetData d = Crossing();
        WriteRoadConnectors(d);
        ASSERT_TRUE(LoadThroughFile(d));
    }
    void TearDown() override { gRoadNet.Clear(0); }
};

TEST_F(DynRaceLineJunction, RouteLinksAreJoinedByTheirConnector) {
    struct Case {
        const char* name;
        int n0, n1, n2;       // the route's nodes
        float roadEnd;        // curve parameter where the first road's piece ends
        float nextStart;      // ... and where the second road's starts
        float boundMin, boundMax;  // the connector piece's bounds in driving direction
    };
    const Case cases[] = {
        {"straight on", 0, 1, 2, 1 - kCut, kCut, -40, 40},
        {"straight back", 2, 1, 0, kCut, 1 - kCut, -40, 40},
        {"turn into the lopsided road", 0, 1, 3, 1 - kCut, kCut, -60, 30},
        {"out of it, driven backwards", 3, 1, 0, kCut, 1 - kCut, -30, 60},
        {"from the south, turning", 4, 1, 2, 1 - kCut, kCut, -40, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int16_t links[2] = {Link(gRoadNet, c.n0, c.n1), Link(gRoadNet, c.n1, c.n2)};
        ASSERT_GE(links[0], 0);
        ASSERT_GE(links[1], 0);
        DynRaceLine line;
        line.Allocate(&gRoadNet);
        line.lookAhead = 5000.0f;
        const Vec3 a = gRoadNet.nodes[c.n0].pos, b = gRoadNet.nodes[c.n1].pos;
        line.Build(Along(links, 2, a + (b - a) * 0.1f, b - a));
        ASSERT_EQ(line.pieceCount, 3);
        EXPECT_FALSE(line.pieces[0].junction);
        EXPECT_TRUE(line.pieces[1].junction);
        EXPECT_FALSE(line.pieces[2].junction);
        EXPECT_NEAR(line.pieces[0].t1, c.roadEnd, 1e-4f);
        EXPECT_NEAR(line.pieces[2].t0, c.nextStart, 1e-4f);
        EXPECT_NEAR(line.pieces[1].junctionMin, c.boundMin, 1e-3f);
        EXPECT_NEAR(line.pieces[1].junctionMax, c.boundMax, 1e-3f);
        // Piece lengths: the cut roads and the connector's own length, laid end to end.
        for (int32_t k = 0; k + 1 < line.pieceCount; ++k) {
            EXPECT_NEAR(line.pieces[k + 1].startLength, line.pieces[k].startLength + line.pieces[k].length, 1e-2f);
            Vec3 endTangent, startTangent;
            const Vec3 end = PieceEnd(line.pieces[k], false, endTangent);
            const Vec3 start = PieceEnd(line.pieces[k + 1], true, startTangent);
            EXPECT_LT(Length(end - start), 0.01f) << "a gap between piece " << k << " and the next";
            EXPECT_GT(Dot(endTangent, startTangent), 0.9999f) << "a kink between piece " << k << " and the next";
        }
        EXPECT_NEAR(line.pieces[0].length, (1.0f - kCut - 0.0f) * gRoadNet.segments[0].length, 2.0f);
        // Two samples on the connector in the coarse row, flagged as junction points; the line
        // stays within the connector's bounds (narrowed by the margin) there.
        int32_t junctionSamples = 0;
        for (int32_t i = 0; i < line.rowCount[3]; ++i) {
            const DynLinePoint& p = line.rows[3][i];
            if (!p.junction) continue;
            ++junctionSamples;
            EXPECT_GE(p.offset, c.boundMin + line.margin - 1e-3f);
            EXPECT_LE(p.offset, c.boundMax - line.margin + 1e-3f);
        }
        EXPECT_EQ(junctionSamples, 2);
        ASSERT_GE(line.resultCount, 3);
    }
}

TEST_F(DynRaceLineJunction, TheFinerRowsMeetTheJunctionSamples) {
    // The car a little before the crossing, so that the finer rows reach through it.
    const int16_t links[2] = {Link(gRoadNet, 0, 1), Link(gRoadNet, 1, 3)};
    DynRaceLine line;
    line.Allocate(&gRoadNet);
    line.lookAhead = 3000.0f;
    line.Build(Along(links, 2, {700, 0, 0}, {1, 0, 0}));
    ASSERT_GE(line.rowCount[2], 3);
    const float rowEnd = line.rows[2][line.rowCount[2] - 1].lengthQ;
    int32_t checked = 0;
    float coarse = 0.0f;
    for (int32_t i = 1; i < line.rowCount[3]; ++i) {
        coarse += Length(line.rows[3][i].Q - line.rows[3][i - 1].Q);
        const DynLinePoint& j = line.rows[3][i];
        if (!j.junction || coarse > rowEnd) continue;
        float nearest = 1e9f;
        for (int32_t k = 0; k < line.rowCount[2]; ++k) nearest = std::min(nearest, Length(line.rows[2][k].P - j.P));
        EXPECT_LT(nearest, 2.0f) << "no point of the finer row at junction sample " << i;
        ++checked;
    }
    EXPECT_GE(checked, 1);
}

TEST(DynRaceLineJunctionFile, ConnectorsAreCheckedAndDerivedWhereTheFileHasNone) {
    RoadNetData good = Crossing();
    WriteRoadConnectors(good);
    ASSERT_TRUE(LoadThroughFile(good));
    const std::vector<RoadConnector> stored = gRoadNet.connectors;
    // Four roads at the crossing: six pairs of roads, each with one connector, none elsewhere.
    ASSERT_EQ(stored.size(), 6u);
    for (const RoadConnector& c : stored) EXPECT_EQ(c.node, 1);
    bool reversed = true;
    EXPECT_GE(gRoadNet.FindConnector(1, 0, 1, reversed), 0);
    EXPECT_FALSE(reversed);
    EXPECT_GE(gRoadNet.FindConnector(1, 1, 0, reversed), 0);
    EXPECT_TRUE(reversed);
    EXPECT_EQ(gRoadNet.FindConnector(0, 0, 1, reversed), -1) << "not at that node";
    EXPECT_EQ(gRoadNet.FindConnector(-1, 0, 1, reversed), -1);
    EXPECT_EQ(gRoadNet.FindConnector(99, 0, 1, reversed), -1);

    auto sameAs = [&](const char* what) {
        SCOPED_TRACE(what);
        ASSERT_EQ(gRoadNet.connectors.size(), stored.size());
        for (size_t i = 0; i < stored.size(); ++i) {
            EXPECT_EQ(gRoadNet.connectors[i].from, stored[i].from);
            EXPECT_EQ(gRoadNet.connectors[i].to, stored[i].to);
            EXPECT_NEAR(gRoadNet.connectors[i].fromParam, stored[i].fromParam, 1e-5f);
            EXPECT_NEAR(gRoadNet.connectors[i].boundMin, stored[i].boundMin, 1e-4f);
            EXPECT_NEAR(gRoadNet.connectors[i].boundMax, stored[i].boundMax, 1e-4f);
            EXPECT_NEAR(gRoadNet.connectors[i].length, stored[i].length, 1e-2f);
        }
    };
    // Records whose stored values are not sound are refused (the file still loads) and get the
    // values of the roads instead; a file that stores none gets the same.
    struct Bad {
        const char* name;
        void (*spoil)(RoadJunction&);
    };
    const Bad bad[] = {
        {"a parameter that is not a number", [](RoadJunction& j) { j.connectorFrom = std::nanf(""); }},
        {"a parameter beyond the road", [](RoadJunction& j) { j.connectorTo = 1.5f; }},
        {"bounds the wrong way round", [](RoadJunction& j) { std::swap(j.connectorMin, j.connectorMax); }},
        {"a huge bound", [](RoadJunction& j) { j.connectorMax = 1e30f; }},
        {"the wrong end of the road", [](RoadJunction& j) { j.connectorFlags ^= RoadJunction::kConnectorFromStart; }},
        {"no connector values", [](RoadJunction& j) { j.connectorFlags = 0; }},
    };
    for (const Bad& b : bad) {
        RoadNetData d = good;
        for (RoadJunction& j : d.junctions) b.spoil(j);
        ASSERT_TRUE(LoadThroughFile(d)) << b.name;
        sameAs(b.name);
    }
    // An older file without junction records: its crossings get derived connectors all the same.
    RoadNetData old = good;
    old.junctions.clear();
    for (RoadNode& n : old.nodes) n.junctionCount = n.firstJunction = 0;
    for (RoadSegment& s : old.segments) {
        s.laneStart = s.laneEnd = 0.0f;
        for (RoadConnection& c : s.connections) c = RoadConnection{};
    }
    ASSERT_TRUE(LoadThroughFile(old));
    sameAs("an older file");
    // Records naming a road the network does not have give no connector.
    RoadNetData stray = good;
    for (RoadJunction& j : stray.junctions) j.toLane = (99u << 16) | (j.toLane & 0xffff);
    ASSERT_TRUE(LoadThroughFile(stray));
    EXPECT_TRUE(gRoadNet.connectors.empty());
    gRoadNet.Clear(0);
}

}  // namespace
