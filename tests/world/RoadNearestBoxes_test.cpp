// The nearest-segment search leaves out segments whose box lies beyond a score it already knows: it must
// give the same segment and parameter as scoring every segment, with or without a hint, on a crowded
// net of curved, crossing and stacked roads, and for points far off and on the roads themselves.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "RoadTestUtil.h"
#include "world/roads/RoadNet.h"

using roadtest::Graph;
using roadtest::Segment;

namespace {

// A grid of 8 x 8 nodes with a curved road from every node to its right and upper neighbour, heights
// that climb and fall, and a long bridge right over the middle.
RoadNetData CrowdedNet(std::mt19937& rng) {
    std::uniform_real_distribution<float> jitter(-60.0f, 60.0f), height(0.0f, 30.0f), bend(-400.0f, 400.0f);
    std::vector<Vec3> pos;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) pos.push_back({c * 500.0f + jitter(rng), height(rng), r * 500.0f + jitter(rng)});
    pos.push_back({-200.0f, 40.0f, 1750.0f});
    pos.push_back({3900.0f, 40.0f, 1750.0f});
    std::vector<roadtest::Edge> edges;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            if (c < 7) edges.push_back({r * 8 + c, r * 8 + c + 1, 1});
            if (r < 7) edges.push_back({r * 8 + c, (r + 1) * 8 + c, 1});
        }
    edges.push_back({64, 65, 1});
    RoadNetData d = Graph(pos, edges);
    for (RoadSegment& s : d.segments) {
        const Vec3 a = pos[s.startNode], b = pos[s.endNode];
        const Vec3 t = b - a;
        s = Segment(s.startNode, s.endNode, a, b, t + Vec3{bend(rng), 0.0f, bend(rng)}, t + Vec3{bend(rng), 0.0f, bend(rng)});
    }
    d.segments[5].kind = 2;  // a map-only line is never a candidate
    return d;
}

TEST(RoadNearestBoxes, TheSearchGivesWhatScoringEverySegmentGives) {
    std::mt19937 rng(7);
    RoadNet net;
    ASSERT_TRUE(net.Assign(CrowdedNet(rng)));
    ASSERT_EQ(net.segmentBoxes.size(), static_cast<size_t>(net.segmentCount) * 6);
    RoadNet plain;
    ASSERT_TRUE(plain.Assign(CrowdedNet(rng = std::mt19937(7))));
    plain.segmentBoxes.clear();  // no boxes: every segment is scored

    std::uniform_real_distribution<float> u01(0.0f, 1.0f), side(-80.0f, 80.0f), far(-20000.0f, 20000.0f);
    int skippedSomewhere = 0;
    for (int i = 0; i < 1500; ++i) {
        Vec3 p;
        if (i % 10 == 9) {
            p = {far(rng), far(rng) * 0.01f, far(rng)};  // far off the net
        } else {
            Vec3 c;
            HermitePosition(net.segments[rng() % net.segmentCount].curve, u01(rng), c);
            const float off = i % 3 == 0 ? 0.0f : 1.0f;  // on the curve itself, or beside it
            p = c + Vec3{side(rng), side(rng) * 0.1f, side(rng)} * off;
        }
        float tPlain = -1.0f;
        const int32_t expected = plain.FindNearestSegment(&tPlain, nullptr, 0, p);
        ASSERT_GE(expected, 0);
        for (int32_t hint : {-1, 0, 5, static_cast<int32_t>(rng() % net.segmentCount), expected, 9999}) {
            float t = -1.0f;
            EXPECT_EQ(net.FindNearestSegment(&t, nullptr, 0, p, hint), expected) << "point " << i << " hint " << hint;
            EXPECT_EQ(t, tPlain) << "point " << i << " hint " << hint;
        }
        // How often a box is left out: the search must actually save work on this net.
        int32_t outside = 0;
        for (int32_t s = 0; s < net.segmentCount; ++s) {
            const float* b = &net.segmentBoxes[static_cast<size_t>(s) * 6];
            outside += (p.x < b[0] || p.x > b[3] || p.z < b[2] || p.z > b[5]) ? 1 : 0;
        }
        skippedSomewhere += outside > net.segmentCount / 2 ? 1 : 0;
    }
    EXPECT_GT(skippedSomewhere, 500);
}

// Every evaluated point of a curve lies in its box, also for long curves far from the origin and for
// sharp ones whose tangents are much longer than the chord.
TEST(RoadNearestBoxes, EveryPointOfACurveLiesInItsBox) {
    RoadNetData d = Graph({{0, 0, 0}, {10, 0, 0}, {0, 0, 0}, {10, 0, 0}}, {{0, 1, 1}, {2, 3, 1}});
    d.segments[0] = Segment(0, 1, {90000.0f, 250.0f, -70000.0f}, {94000.0f, 180.0f, -66000.0f},
                            {6000.0f, -90.0f, 100.0f}, {-200.0f, 300.0f, 7000.0f});
    d.segments[1] = Segment(2, 3, {1.0f, 2.0f, 3.0f}, {1.5f, 2.0f, 3.0f}, {0.0f, 0.0f, 900.0f}, {0.0f, 0.0f, -900.0f});
    RoadNet net;
    ASSERT_TRUE(net.Assign(d));
    for (int32_t s = 0; s < net.segmentCount; ++s) {
        const float* b = &net.segmentBoxes[static_cast<size_t>(s) * 6];
        for (int k = 0; k <= 20000; ++k) {
            Vec3 c;
            HermitePosition(net.segments[s].curve, k / 20000.0f, c);
            ASSERT_TRUE(c.x >= b[0] && c.y >= b[1] && c.z >= b[2] && c.x <= b[3] && c.y <= b[4] && c.z <= b[5])
                << "segment " << s << " t " << k / 20000.0f;
        }
    }
    // A curve that is not finite has a box that leaves nothing out.
    d.segments[1].curve.t0.x = NAN;
    ASSERT_TRUE(net.Assign(d));
    EXPECT_TRUE(std::isinf(net.segmentBoxes[6]) && net.segmentBoxes[6] < 0.0f);
    EXPECT_TRUE(std::isinf(net.segmentBoxes[11]) && net.segmentBoxes[11] > 0.0f);
}

}  // namespace
