/*
 * Checks a road network from link lookup up to the tracker that keeps a moving point on its road.
 * Searches and projections are compared with brute-force sampling of the same curves, the tracker
 * with small nets whose distances can be worked out by hand, and the loader with files that are
 * encoded, spoiled and read back. The lookup, search and projection tests use their own RoadNet,
 * while UpdateRoadPosition and LoadRoadNet work on the global gRoadNet. Tests that fill that
 * global clear it at their end, and the tracker test also puts gFrameTime back to zero.
 */
#include "world/roads/RoadNet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>

#include "RoadTestUtil.h"
#include "TestSupport.h"
#include "shell/FrameDriver.h"

using roadtest::Edge;
using roadtest::Graph;
using roadtest::Segment;
using roadtest::Straight;

namespace {

std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Squared distance in which height counts three times (9 = 3 * 3): a road 10 units above scores
// 900, as much as one 30 units to the side. It stands for the measure by which the search picks a
// road, so that a bridge does not win over the road at the point's own level.
float WeightedScore(const Vec3& c, const Vec3& p) {
    const Vec3 d = c - p;
    return d.x * d.x + d.z * d.z + 9.0f * d.y * d.y;
}

// A few gently curved roads side by side, with heights, as the nearest-segment playground.
RoadNetData CurvedField() {
    RoadNetData d = Graph({{0, 0, 0}, {1000, 0, 0}, {0, 20, 600}, {1000, 40, 600}, {0, 0, 1200}, {1000, 0, 1500}},
                          {{0, 1, 1}, {2, 3, 1}, {4, 5, 1}});
    // The curves replace the segments made by Graph and must keep the node positions as their
    // ends. The opposite z tangents bow this first road out to z = (400 + 400) / 8 = 100 at its
    // middle.
    d.segments[0] = Segment(0, 1, {0, 0, 0}, {1000, 0, 0}, {1000, 0, 400}, {1000, 0, -400});
    d.segments[1] = Segment(2, 3, {0, 20, 600}, {1000, 40, 600}, {900, 0, -300}, {1100, 30, 200});
    d.segments[2] = Segment(4, 5, {0, 0, 1200}, {1000, 0, 1500}, {800, 0, 0}, {800, 0, 600});
    return d;
}

}  // namespace

TEST(RoadNet, FindLinkTellsNoLinkFromLinkZero) {
    RoadNet net;
    ASSERT_TRUE(net.Assign(Graph({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}}, {{0, 1, 1}, {1, 2, 1}, {1, 0, 1}})));
    EXPECT_EQ(net.FindLink(0, 1), 0);
    // Node 2 can be reached from node 0 through node 1, but a lookup takes a single link and does
    // not search for a path.
    EXPECT_EQ(net.FindLink(0, 2), -1);
    EXPECT_EQ(net.FindLink(1, 0), 2);
    // Links have a direction: 1 -> 2 exists, yet nothing leads back from node 2.
    EXPECT_EQ(net.FindLink(2, 1), -1);
    // Node numbers just outside 0..2 on either side give "no link" as well.
    EXPECT_EQ(net.FindLink(-1, 0), -1);
    EXPECT_EQ(net.FindLink(3, 0), -1);
}

TEST(RoadNet, NearestSegmentAgreesWithDenseSampling) {
    RoadNet net;
    ASSERT_TRUE(net.Assign(CurvedField()));
    // A fixed seed repeats the same points from run to run, so a failing point number can be
    // looked up again.
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> u01(0.05f, 0.95f), side(-120.0f, 120.0f);
    int checked = 0;
    for (int i = 0; i < 400; ++i) {
        // A point beside a random place of a random road.
        const int s0 = rng() % net.segmentCount;
        Vec3 c, d;
        HermitePosition(net.segments[s0].curve, u01(rng), c);
        HermiteTangent(net.segments[s0].curve, u01(rng), d);
        const Vec3 p = c + Vec3{side(rng), side(rng) * 0.05f, side(rng)};

        int bestSeg = -1;
        float bestScore = 1e30f, bestT = 0;
        // The reference answer: 4001 samples on each road, roughly a quarter unit apart, scored
        // with the height weight. The sampling error therefore stays well below the tolerance of
        // one unit used further down.
        for (int s = 0; s < net.segmentCount; ++s) {
            for (int k = 0; k <= 4000; ++k) {
                Vec3 q;
                HermitePosition(net.segments[s].curve, k / 4000.0f, q);
                const float sc = WeightedScore(q, p);
                if (sc < bestScore) bestScore = sc, bestSeg = s, bestT = k / 4000.0f;
            }
        }
        float t = -1;
        const int seg = net.FindNearestSegment(&t, nullptr, 0, p);
        // Beyond the end of its nearest road a point lies beside no part of it, and only roads it
        // lies beside compete: nothing to compare there.
        if (seg < 0 || bestT < 0.002f || bestT > 0.998f) continue;
        // Counts the points that were really compared; the check after the loop makes sure that
        // the filter above has not skipped most of the 400.
        ++checked;
        Vec3 found;
        // Compared as distances, not squares, so that the tolerance is in units. The sampled road
        // itself need not be the one found: where two roads are almost equally near, either may
        // win.
        HermitePosition(net.segments[seg].curve, t, found);
        // The winner must be as close (weighted) as the densest sampling finds, within sampling error.
        EXPECT_LE(std::sqrt(WeightedScore(found, p)), std::sqrt(bestScore) + 1.0f)
            << "point " << i << " (" << p.x << ", " << p.y << ", " << p.z << ") found " << seg << " t " << t
            << ", sampled " << bestSeg << " t " << bestT;
        // Near an end the foot could fall outside the sampled range, so the tighter check is kept
        // to feet well inside the road on which both methods agree.
        if (seg == bestSeg && bestT > 0.01f && bestT < 0.99f) {
            // The refinement follows the true (unweighted) foot, which is the weighted one on flat roads.
            Vec3 refined;
            HermitePosition(net.segments[seg].curve, t, refined);
            float bestPlain = 1e30f;
            for (int k = 0; k <= 4000; ++k) {
                Vec3 q;
                HermitePosition(net.segments[seg].curve, k / 4000.0f, q);
                bestPlain = std::fmin(bestPlain, Length(q - p));
            }
            EXPECT_NEAR(Length(refined - p), bestPlain, 0.05f) << "point " << i;
        }
    }
    EXPECT_GT(checked, 250);

    // Only the listed links' segments are candidates; kinds 2 and 3 never are.
    const Vec3 onFirst = {500, 0, 40};
    // The list holds link numbers, and link 1 uses the second road. The point is about 60 units
    // from the first road and about 500 from the second, so the second can win only because the
    // list leaves the first out.
    const int16_t onlySecond[] = {1};
    EXPECT_EQ(net.FindNearestSegment(nullptr, nullptr, 0, onFirst), 0);
    EXPECT_EQ(net.FindNearestSegment(nullptr, onlySecond, 1, onFirst), 1);
    // Changed in the assigned network without a new Assign: the search looks at the kind at the
    // time of the call.
    net.segments[0].kind = 2;
    EXPECT_NE(net.FindNearestSegment(nullptr, nullptr, 0, onFirst), 0);
    RoadNet empty;
    // Without any segment the answer is -1, not segment 0.
    EXPECT_EQ(empty.FindNearestSegment(nullptr, nullptr, 0, onFirst), -1);
}

TEST(RoadNet, ProjectionFindsTheFootAndEndsBehave) {
    RoadNet net;
    ASSERT_TRUE(net.Assign(CurvedField()));
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u01(0.0f, 1.0f), side(-80.0f, 80.0f);
    for (int i = 0; i < 200; ++i) {
        const int s = rng() % net.segmentCount;
        const float t0 = u01(rng);
        Vec3 c;
        HermitePosition(net.segments[s].curve, t0, c);
        const Vec3 p = c + Vec3{side(rng), 0, side(rng)};
        RoadPosition tr;
        tr.segment = s;
        // ProjectOnSegment starts from the parameter already in the tracker, so it gets a guess up
        // to 0.05 off the place the point was made from, as after a short move.
        tr.t = std::fmin(std::fmax(t0 + (u01(rng) - 0.5f) * 0.1f, 0.0f), 1.0f);
        net.ProjectOnSegment(tr, p);
        float best = 1e30f;
        // Samples from -0.1 to 1.1, because the projection may run past either end of the road;
        // sampling 0 to 1 alone would give too large a distance there.
        for (int k = -400; k <= 4400; ++k) {
            Vec3 q;
            HermitePosition(net.segments[s].curve, k / 4000.0f, q);
            best = std::fmin(best, Length(q - p));
        }
        EXPECT_NEAR(tr.distance, best, 0.05f) << "point " << i;
        // The stored distance must belong to the stored curve point, not to an earlier step of the
        // refinement.
        EXPECT_NEAR(Length(tr.curvePoint - p), tr.distance, 1e-3f);
    }

    RoadNet line;
    ASSERT_TRUE(line.Assign(Graph({{0, 0, 0}, {100, 0, 0}}, {{0, 1, 1}})));
    RoadPosition tr;
    tr.segment = 0;
    tr.t = 0.3f;
    line.ProjectOnSegment(tr, {0, 0, 0});
    EXPECT_NEAR(tr.t, 0.0f, 1e-5f);
    tr.t = 0.5f;
    // The foot lies at x = 130 on a 100-unit road, so the parameter should come out near 1.3.
    line.ProjectOnSegment(tr, {130, 0, 5});
    EXPECT_GT(tr.t, 1.0f);  // unclamped beyond the end
    float t = 0;
    // Unlike the projection, the search keeps its parameter within 0..1: here the foot is at
    // 0.999.
    EXPECT_EQ(line.FindNearestSegment(&t, nullptr, 0, {99.9f, 0, 5}), 0);
    EXPECT_GE(t, 0.99f);
    EXPECT_LE(t, 1.0f);

    EXPECT_TRUE(line.IsAheadOnSegment(tr, {1, 0, 0}));
    EXPECT_FALSE(line.IsAheadOnSegment(tr, {-1, 0, 0}));
    // A heading square to the road counts as not ahead; this is the border between the two cases
    // above.
    EXPECT_FALSE(line.IsAheadOnSegment(tr, {0, 0, 1}));
    // The net has one segment, so 5 is outside and must give false instead of a read past the
    // array.
    tr.segment = 5;
    EXPECT_FALSE(line.IsAheadOnSegment(tr, {1, 0, 0}));
}

TEST(RoadNet, TrackerLeavesTheRoadAtEdgePlusTwenty) {
    // Half widths 60 and 70: the tracker keeps its road up to 80 and 90 units from the centre.
    struct Case {
        float halfWidth, offset;
        bool staysOn;
    };
    // The rows for 40 and 60 switch at the same offset: a narrow road is treated as if its half
    // width were 60, giving 60 + 20 = 80, while 70 gives 90.
    const Case cases[] = {{40, 79.5f, true}, {40, 80.5f, false}, {60, 79.5f, true},
                          {60, 80.5f, false}, {70, 89.5f, true},  {70, 90.5f, false}};
    for (const Case& c : cases) {
        // The second road at z = 400 gives the global search an alternative, though one too far
        // away to win in these cases.
        RoadNetData d = Graph({{0, 0, 0}, {1000, 0, 0}, {0, 0, 400}, {1000, 0, 400}}, {{0, 1, 1}, {2, 3, 1}});
        d.segments[0] = Straight(0, 1, {0, 0, 0}, {1000, 0, 0}, c.halfWidth);
        ASSERT_TRUE(gRoadNet.Assign(d));
        RoadPosition tr;
        tr.segment = 0;
        tr.t = 0.5f;
        UpdateRoadPosition(tr, {500, 0, c.offset}, {1, 0, 0});
        EXPECT_EQ(tr.segment, 0);
        // The segment stays 0 either way, as road 0 is still the nearer one at 90.5 units. What
        // shows that the tracker gave up its road and searched is the hold of 1 that a search
        // leaves behind.
        EXPECT_EQ(tr.hold, c.staysOn ? 0 : 1) << c.halfWidth << " " << c.offset;
        EXPECT_NEAR(tr.distance, c.offset, 1e-3f);
    }

    // Far off its road and nearer another: the global search moves it, then holds for a second.
    RoadPosition tr;
    // The net of the last case is still assigned. The point is 330 units from road 0 and 70 from
    // road 1.
    tr.segment = 0;
    tr.t = 0.5f;
    UpdateRoadPosition(tr, {500, 0, 330}, {1, 0, 0});
    EXPECT_EQ(tr.segment, 1);
    EXPECT_EQ(tr.hold, 1);
    gFrameTime = 0.6f;
    // Puts the tracker back on the wrong road by hand but leaves its hold running, so that a
    // search, if one took place, would show as a change to segment 1.
    tr.segment = 0;
    UpdateRoadPosition(tr, {500, 0, 330}, {1, 0, 0});
    EXPECT_EQ(tr.segment, 0);  // held: no search
    UpdateRoadPosition(tr, {500, 0, 330}, {1, 0, 0});
    EXPECT_EQ(tr.segment, 1);  // 1.2 s: searched again
    // The frame time is global; left at 0.6 it would run down holds in other tests.
    gFrameTime = 0.0f;
    gRoadNet.Clear(0);
}

TEST(RoadNet, TrackerFollowsLinksAndRoutes) {
    // 0 -> 1 -> 2 straight on, and 1 -> 3 turning off to +z.
    RoadNetData d = Graph({{0, 0, 0}, {1000, 0, 0}, {2000, 0, 0}, {1000, 0, 1000}}, {{0, 1, 1}, {1, 2, 1}, {1, 3, 1}});
    ASSERT_TRUE(gRoadNet.Assign(d));
    RoadPosition tr;  // unknown: found by a global search
    UpdateRoadPosition(tr, {300, 0, 10}, {1, 0, 0});
    EXPECT_EQ(tr.segment, 0);
    EXPECT_NEAR(tr.t, 0.3f, 1e-3f);

    // The point is 30 units past node 1, where both roads out of it are candidates; the heading
    // along +x fits the one that goes straight on.
    UpdateRoadPosition(tr, {1030, 0, 20}, {1, 0, 0});  // past the end, heading straight on
    EXPECT_EQ(tr.segment, 1);
    // Back by hand to just before the junction, so that the next update has to choose again.
    tr.segment = 0;
    tr.t = 0.99f;
    UpdateRoadPosition(tr, {1020, 0, 30}, {0, 0, 1});  // heading into the side road
    EXPECT_EQ(tr.segment, 2);

    // With a planned route only its second link is a candidate.
    const int16_t route[] = {0, 1};
    const int16_t len = 2;
    // Same start, point and heading as the case before, which chose the side road. The different
    // result is due to the route alone.
    tr.segment = 0;
    tr.t = 0.99f;
    tr.routeLinks = route;
    // The tracker gets the length through a pointer, so len, like the route array, must stay alive
    // as long as the tracker uses it.
    tr.routeLength = &len;
    UpdateRoadPosition(tr, {1020, 0, 30}, {0, 0, 1});
    EXPECT_EQ(tr.segment, 1);
    gRoadNet.Clear(0);
    RoadPosition lost;
    UpdateRoadPosition(lost, {0, 0, 0}, {1, 0, 0});  // empty network: unchanged
    EXPECT_EQ(lost.segment, -1);
}

TEST(RoadNet, FileRoundTripAndRejections) {
    testsupport::TempDir dir;
    testsupport::ScopedCwd cwd(dir.path());
    RoadNetData d = CurvedField();
    RoadJunction j;
    std::memset(&j, 0, sizeof j);
    j.reference = 0x00010002;
    d.junctions.push_back(j);
    d.nodes[1].junctionCount = 1;
    RoadExtra x;
    // A non-zero filling, so that a record left unread could not pass for one that was loaded.
    std::memset(&x, 0xAB, sizeof x);
    d.extras.push_back(x);
    d.segments[1].boxMin.y = -12.5f;  // the file's box bytes come through as they stand
    std::vector<uint8_t> file;
    EncodeRoadNet(d, file);
    testsupport::WriteFile(dir.file("Roads.net"), Bytes(file));
    ASSERT_TRUE(LoadRoadNet("Roads.net"));
    EXPECT_EQ(gRoadNet.nodeCount, 6);
    EXPECT_EQ(gRoadNet.segmentCount, 3);
    EXPECT_EQ(gRoadNet.linkCount, 3);
    EXPECT_EQ(gRoadNet.junctionCount, 1);
    EXPECT_EQ(gRoadNet.extraCount, 1);
    // Compares the raw bytes of all three segments, fields without a check of their own included.
    EXPECT_EQ(std::memcmp(gRoadNet.segments, d.segments.data(), 3 * sizeof(RoadSegment)), 0);
    EXPECT_EQ(gRoadNet.junctions[0].reference, 0x00010002u);
    EXPECT_EQ(gRoadNet.extras[0].bytes[127], 0xAB);
    EXPECT_EQ(gRoadNet.widthLimit, 1000.0f);

    // Each corruption must fail the load and leave the network empty.
    const std::vector<std::pair<const char*, std::function<void(RoadNetData&)>>> bad = {
        {"no links", [](RoadNetData& e) { e.links.clear(), e.nodes[0].linkCount = 0, e.nodes[2].linkCount = 0, e.nodes[4].linkCount = 0; }},
        {"link to node", [](RoadNetData& e) { e.links[1].toNode = 6; }},
        {"link from node", [](RoadNetData& e) { e.links[0].fromNode = -1; }},
        {"link segment", [](RoadNetData& e) { e.links[2].segment = 3; }},
        {"node links", [](RoadNetData& e) { e.nodes[4].linkCount = 2; }},
        {"node first link", [](RoadNetData& e) { e.nodes[2].firstLink = -1; }},
        {"negative link count", [](RoadNetData& e) { e.nodes[3].linkCount = -1; }},
        {"segment start", [](RoadNetData& e) { e.segments[0].startNode = 40; }},
        {"segment end", [](RoadNetData& e) { e.segments[2].endNode = -2; }},
    };
    // One fault for each entry, made in the decoded data and then encoded. The indices are the
    // first ones outside: node 6 of 6, segment 3 of 3. "node links" claims links 2 and 3 where the
    // last is 2, and "no links" also zeroes the counts of the nodes, so that the empty link array
    // is its only fault.
    for (const auto& [what, spoil] : bad) {
        RoadNetData e = d;
        spoil(e);
        EncodeRoadNet(e, file);
        testsupport::WriteFile(dir.file("Roads.net"), Bytes(file));
        // Fills the network first: the zero count and null pointer below then prove that the
        // failed load emptied it, not that it was empty before.
        ASSERT_TRUE(gRoadNet.Assign(d));
        EXPECT_FALSE(LoadRoadNet("Roads.net")) << what;
        EXPECT_EQ(gRoadNet.nodeCount, 0) << what;
        EXPECT_EQ(gRoadNet.segments, nullptr) << what;
    }

    // Header faults: magic, version, zero or oversized counts, a short file, a missing file.
    EncodeRoadNet(d, file);
    // Overwrites one header integer. As used below, the version is at byte 4 and the counts
    // follow: nodes 8, segments 12, links 16, junctions 20, extras 24.
    auto setInt = [](std::vector<uint8_t>& f, size_t at, int32_t v) { std::memcpy(&f[at], &v, 4); };
    const std::vector<std::pair<const char*, std::function<void(std::vector<uint8_t>&)>>> badFiles = {
        {"magic", [&](std::vector<uint8_t>& f) { f[0] = 'X'; }},
        {"version", [&](std::vector<uint8_t>& f) { setInt(f, 4, 0x0001000B); }},
        {"zero nodes", [&](std::vector<uint8_t>& f) { setInt(f, 8, 0); }},
        {"zero segments", [&](std::vector<uint8_t>& f) { setInt(f, 12, 0); }},
        {"zero links", [&](std::vector<uint8_t>& f) { setInt(f, 16, 0); }},
        {"negative nodes", [&](std::vector<uint8_t>& f) { setInt(f, 8, -6); }},
        {"huge segments", [&](std::vector<uint8_t>& f) { setInt(f, 12, 0x7FFFFFFF); }},
        {"more junctions than the file holds", [&](std::vector<uint8_t>& f) { setInt(f, 20, 2); }},
        {"short", [&](std::vector<uint8_t>& f) { f.resize(f.size() - 1); }},
        {"header only", [&](std::vector<uint8_t>& f) { f.resize(30); }},
    };
    // Works on a copy of the good file, so faults do not add up. The huge segment count,
    // multiplied by the 396 bytes of a segment record, no longer fits 32 bits, so it also tries
    // the size check for overflow.
    for (const auto& [what, spoil] : badFiles) {
        std::vector<uint8_t> f = file;
        spoil(f);
        testsupport::WriteFile(dir.file("Roads.net"), Bytes(f));
        ASSERT_TRUE(gRoadNet.Assign(d));
        EXPECT_FALSE(LoadRoadNet("Roads.net")) << what;
        EXPECT_EQ(gRoadNet.linkCount, 0) << what;
    }
    EXPECT_FALSE(LoadRoadNet("Missing.net"));

    // Negative record counts of the optional arrays read as none.
    std::vector<uint8_t> f;
    // CurvedField has neither junctions nor extras, so apart from the two counts the file is just
    // what a file with zero of both would be.
    EncodeRoadNet(CurvedField(), f);
    setInt(f, 20, -1);
    setInt(f, 24, -3);
    testsupport::WriteFile(dir.file("Roads.net"), Bytes(f));
    ASSERT_TRUE(LoadRoadNet("Roads.net"));
    EXPECT_EQ(gRoadNet.junctionCount, 0);
    EXPECT_EQ(gRoadNet.extraCount, 0);
    gRoadNet.Clear(0);
}

// A file written byte by byte to the layout: two nodes, one segment, one link, two junction records.
// Node 0 names records 0..1, node 1 names records 1..3 of the two. Only the traffic lane graph reads
// those ranges, so the network loads and node 1 just has no junction records to offer.
TEST(RoadNet, JunctionRangesAreCheckedWhereTheyAreRead) {
    std::string f;
    auto i32 = [&f](int32_t v) { f.append(reinterpret_cast<const char*>(&v), 4); };
    auto i16 = [&f](int16_t v) { f.append(reinterpret_cast<const char*>(&v), 2); };
    auto f32 = [&f](float v) { f.append(reinterpret_cast<const char*>(&v), 4); };
    auto zeros = [&f](size_t n) { f.append(n, '\0'); };
    struct NodeBytes {
        float x, z;
        int16_t firstLink, linkCount, junctionCount, firstJunction;
    };
    // Builds a whole file around the two nodes, the part that varies. The buffer is shared by the
    // helpers above, so it is cleared first, and the caller gets a copy.
    auto fileWith = [&](const NodeBytes (&nodes)[2]) {
        f.clear();
        f += "TNDR";
        i32(0x0001000A);
        i32(2);  // nodes
        i32(1);  // segments
        i32(1);  // links
        i32(2);  // junction records
        i32(0);  // extra records
        // Fills the header up to 48 bytes: the magic, six integers and these 20.
        zeros(20);
        for (const NodeBytes& n : nodes) {
            f32(n.x), f32(0), f32(n.z);
            i16(n.firstLink), i16(n.linkCount), i16(n.junctionCount), i16(n.firstJunction);
            zeros(4);
        }
        // Remembers where the segment starts, so that the padding can be worked out from the bytes
        // written: 4 + 48 + 4 = 56, leaving 340 zeros to reach 396.
        const size_t segment = f.size();
        i16(0), i16(1);                      // start and end node
        f32(0), f32(0), f32(0);              // P0
        f32(100), f32(0), f32(0);            // P1
        f32(100), f32(0), f32(0);            // T0
        f32(100), f32(0), f32(0);            // T1
        f32(100);                            // length
        zeros(396 - (f.size() - segment));  // kind 0 and the rest
        i16(0), i16(1), zeros(4), i16(0), i16(0), i16(0), i16(0), zeros(4), f32(8), zeros(12), f32(1);  // link
        // Two records of 84 bytes that differ in their reference, by which the checks below tell
        // them apart.
        for (uint32_t ref : {0x00000001u, 0x00000002u}) {
            i32(static_cast<int32_t>(ref));
            zeros(80);
        }
        return f;
    };
    testsupport::TempDir dir;
    testsupport::ScopedCwd cwd(dir.path());

    // Node 1's range against two records: 3 from 1 runs past the end, and 1 from 1 is just the
    // last one. With a count of 0 the first index does not matter, even if it is 7.
    struct Case {
        const char* what;
        int16_t count1, first1;
        int32_t expected1;  // records node 1 offers
    } cases[] = {
        {"range past the records", 3, 1, 0},
        {"negative first record", 1, -1, 0},
        {"negative count", -2, 0, 0},
        {"range that fits", 1, 1, 1},
        {"no junction", 0, 7, 0},
    };
    for (const Case& c : cases) {
        // Node 0 owns the single link and both records in all cases; node 1 ends the road at x =
        // 100 and takes the range under test.
        const NodeBytes nodes[2] = {{0, 0, 0, 1, 2, 0}, {100, 0, 0, 0, c.count1, c.first1}};
        testsupport::WriteFile(dir.file("Roads.net"), fileWith(nodes));
        ASSERT_TRUE(LoadRoadNet("Roads.net")) << c.what;
        EXPECT_EQ(gRoadNet.junctionCount, 2) << c.what;
        // Starts at -1, a value no answer gives, so that the count is seen to be written.
        int32_t count = -1;
        const RoadJunction* j = gRoadNet.NodeJunctions(0, count);
        ASSERT_EQ(count, 2) << c.what;
        ASSERT_NE(j, nullptr);
        EXPECT_EQ(j[0].reference, 1u);
        EXPECT_EQ(j[1].reference, 2u);
        // A range that does not fit is refused whole: null and a count of 0, not the part that
        // would fit.
        j = gRoadNet.NodeJunctions(1, count);
        EXPECT_EQ(count, c.expected1) << c.what;
        EXPECT_EQ(j != nullptr, c.expected1 > 0) << c.what;
        // Reference 2 belongs to the second record, so the first index has been applied.
        if (j) EXPECT_EQ(j[0].reference, 2u) << c.what;
        EXPECT_EQ(gRoadNet.NodeJunctions(2, count), nullptr);
        EXPECT_EQ(gRoadNet.NodeJunctions(-1, count), nullptr);
        // A node number outside the network also sets the count to 0, so a loop over it does
        // nothing.
        EXPECT_EQ(count, 0);
    }
    gRoadNet.Clear(0);
}
