// The kerbed traffic island down the middle of the demo circuit's east bend, drawn on the OpenGL
// back-end: seen from a car's height before the bend, it makes a picture that differs from the same
// view with its pieces hidden, and it stands where the track line has its central divider.
#include <gtest/gtest.h>

#include <vector>

#include "DemoTownGl.h"
#include "world/RaceTrack.h"
#include "world/WorldFrame.h"
#include "world/WorldSettings.h"

namespace {

constexpr int16_t kIslandType = 12;  // the town's "Insel" type

class TrafficIslandGlTest : public DemoTownGlFixture {
protected:

    std::vector<uint8_t> Draw(const Vec3& eye, const Vec3& target, const char* keep) {
        LookFrom(eye, target);
        gViewDistance = 0;
        BeginFrame();
        DrawWorld(true, nullptr);
        uint32_t w = 0, h = 0;
        return FinishFrame(w, h, keep);
    }
};

TEST_F(TrafficIslandGlTest, TheIslandIsDrawnOnTheDivider) {
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(RaceTrackLoaded());
    int32_t first = -1, last = -1;
    for (int32_t i = 0; i < gRaceTrack.count; ++i)
        if (gRaceTrack.points[i].divider > 0) {
            if (first < 0) first = i;
            last = i;
        }
    ASSERT_GE(first, 0) << "the circuit has a divider";
    std::vector<int32_t> pieces;
    for (int32_t i = 0; i < gNumTrackObjects; ++i) {
        if (gTrackObjects[i].typeIndex != kIslandType) continue;
        pieces.push_back(i);
        // Every piece stands on the divider stretch, on the track's centre line.
        float nearest = 1e9f;
        for (int32_t p = first; p <= last; ++p) nearest = std::min(nearest, Length(gTrackObjects[i].position - gRaceTrack.points[p].position));
        EXPECT_LT(nearest, 20.0f) << "piece " << i;
    }
    ASSERT_EQ(static_cast<int32_t>(pieces.size()), last - first);

    // From a car's height before the island, looking along the track at its start.
    const TrackPoint& start = gRaceTrack.points[first];
    const Vec3 forward = Mat3Column(start.orientation, 2);
    const Vec3 eye = start.position - forward * 150.0f + Mat3Column(start.orientation, 0) * 25.0f + Vec3{0, 14, 0};
    const Vec3 target = gRaceTrack.points[(first + last) / 2].position;
    const std::vector<uint8_t> shown = Draw(eye, target, "island");
    for (int32_t i : pieces) gTrackObjects[i].state = 1;
    const std::vector<uint8_t> hidden = Draw(eye, target, "island-hidden");
    for (int32_t i : pieces) gTrackObjects[i].state = 0;
    EXPECT_GT(Changed(shown, hidden), 500) << "the island's pieces are not seen";
}

}  // namespace
