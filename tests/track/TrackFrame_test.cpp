// The steering probe's search: FindTrackFrame finds the segment, the fraction, the point on the line,
// the line's frame and the lateral offset to the bit as FindTrackPosition does from the same record,
// and leaves every other field of the record as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "TrackTestUtil.h"
#include "world/TrackPosition.h"

using namespace tracktest;

namespace {

class TrackFrame : public TrackFixture {};

template <typename T>
bool SameBits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

struct Probe {
    int32_t from;   // the record's segment before the search
    float lateral;  // the record's lateral offset before it (above 100: the window search runs)
    int32_t at;     // the point the probe stands beside
    float u, side;  // along the segment after it, and beside the line
};

void ExpectSameFrame(const Probe& c, bool loop) {
    const int32_t n = gRaceTrack.count;
    const TrackPoint& a = gRaceTrack.points[c.at];
    const TrackPoint& b = gRaceTrack.points[loop ? (c.at + 1) % n : c.at + 1];
    const Vec3 pos = a.position * (1.0f - c.u) + b.position * c.u + Mat3Column(a.orientation, 0) * c.side;
    // A record with something in every field, as a car's copied record has.
    TrackPosition start;
    std::memset(&start, 0x5A, sizeof start);
    start.pointIndex = c.from;
    start.lateral = c.lateral;
    TrackPosition full = start, frame = start;
    FindTrackPosition(full, pos.x, pos.y, pos.z);
    FindTrackFrame(frame, pos.x, pos.y, pos.z);
    const std::string where = "from " + std::to_string(c.from) + " to " + std::to_string(c.at) + " side " +
                              std::to_string(c.side) + (loop ? " (closed)" : " (open)");
    EXPECT_EQ(frame.pointIndex, full.pointIndex) << where;
    EXPECT_TRUE(SameBits(frame.fraction, full.fraction)) << where;
    EXPECT_TRUE(SameBits(frame.position, full.position)) << where;
    EXPECT_TRUE(SameBits(frame.orientation, full.orientation)) << where;
    EXPECT_TRUE(SameBits(frame.lateral, full.lateral)) << where;
    // Nothing else is touched.
    EXPECT_TRUE(SameBits(frame.distance, start.distance)) << where;
    EXPECT_TRUE(SameBits(frame.lineFrame, start.lineFrame)) << where;
    EXPECT_TRUE(SameBits(frame.lineOffset, start.lineOffset)) << where;
    EXPECT_TRUE(SameBits(frame.onRoad, start.onRoad)) << where;
    EXPECT_TRUE(SameBits(frame.divider, start.divider)) << where;
}

TEST_F(TrackFrame, TheProbeFindsTheFrameAFullSearchFindsAndLeavesTheRest) {
    // On the line, beside it, across the closing point, from far behind, and far aside (the window).
    const Probe closed[] = {{10, 0.0f, 10, 0.5f, 0.0f},   {38, 5.0f, 40, 0.2f, 60.0f},  {78, 0.0f, 79, 0.9f, -30.0f},
                            {79, -8.0f, 0, 0.1f, 20.0f},  {2, 0.0f, 77, 0.5f, 10.0f},   {20, 150.0f, 25, 0.5f, 140.0f},
                            {60, -400.0f, 70, 0.3f, -90.0f}};
    ASSERT_TRUE(LoadLine(CirclePoints(80, 900.0f), true));
    for (const Probe& c : closed) ExpectSameFrame(c, true);

    // An open line: before its first point, past its last, and far aside on a short line that the
    // window covers whole.
    const Probe open[] = {{0, 0.0f, 0, -0.5f, 5.0f}, {27, 0.0f, 28, 1.5f, -5.0f}, {5, 300.0f, 20, 0.5f, 200.0f}};
    FreeRaceTrack();
    ASSERT_TRUE(LoadLine(StraightPoints(30, 100.0f), false));
    for (const Probe& c : open) ExpectSameFrame(c, false);

    // A record on the way out of a hairpin that stands far aside finds the way back only through the
    // window; the walk alone would stay on the way out.
    FreeRaceTrack();
    ASSERT_TRUE(LoadLine(HairpinPoints(), false));
    const Probe across[] = {{36, 150.0f, 36, 0.5f, 150.0f}, {36, 20.0f, 36, 0.5f, 150.0f}};
    for (const Probe& c : across) ExpectSameFrame(c, false);
    TrackPosition far{};
    far.pointIndex = 36;
    far.lateral = 150.0f;
    FindTrackFrame(far, 150.0f, 0.0f, 912.5f);
    EXPECT_GT(far.pointIndex, 45) << "the window found the way back";
}

TEST_F(TrackFrame, WithoutALineTheRecordStaysAsItWas) {
    TrackPosition r;
    std::memset(&r, 0x33, sizeof r);
    const TrackPosition before = r;
    FindTrackFrame(r, 1.0f, 2.0f, 3.0f);
    EXPECT_TRUE(SameBits(r, before));
}

}  // namespace
