// The assisted display's track sections: the view's car starts its blink channel in the section ahead
// of it, and in the one after when the road runs on straight, both in the colour of its speed plan.
#include <gtest/gtest.h>

#include <cstdint>

#include "cars/AutoStruct.h"
#include "core/GameOptions.h"
#include "core/ViewState.h"
#include "hud/HudFrame.h"
#include "render/Camera.h"
#include "scene/RaceViews.h"
#include "world/AnimMaterials.h"
#include "world/RaceTrack.h"

namespace {

constexpr int32_t kPoints = 40;
constexpr int32_t kCar = 1;
constexpr uint32_t kStartBit = kBlinkStart << (4 * kCar);

class TrackSections : public ::testing::Test {
protected:
    void SetUp() override {
        for (int32_t i = 0; i < kPoints; ++i) {
            points[i] = TrackPoint{};
            points[i].position = {0.0f, 0.0f, 100.0f * static_cast<float>(i)};
            points[i].distance = 100.0f * static_cast<float>(i);
            points[i].orientation = Mat3Identity();
            points[i].maxSpeed = kTrackNoSpeedLimit;
        }
        // Three sections of two lights each, starting at points 0, 10 and 20; all face along the track.
        for (int32_t s = 0; s < 3; ++s) {
            sections[s] = TrackLightSection{};
            sections[s].firstPoint = static_cast<uint16_t>(10 * s);
            sections[s].endPoint = static_cast<uint16_t>(10 * s + 8);
            sections[s].firstLight = static_cast<uint16_t>(2 * s);
            sections[s].lightCount = 2;
        }
        for (TrackLight& l : lights) {
            l = TrackLight{};
            l.orientation[0] = l.orientation[4] = l.orientation[8] = 1.0f;
        }
        gRaceTrack.points = points;
        gRaceTrack.count = kPoints - 2;
        gRaceTrack.storedCount = kPoints;
        gRaceTrack.length = points[kPoints - 2].distance;
        gRaceTrack.lineLength = gRaceTrack.length;
        gRaceTrack.sections = sections;
        gRaceTrack.lights = lights;
        gRaceTrack.sectionCount = 3;
        gRaceTrack.lightCount = 6;
        camera.followedCar = kCar;
        gCurrentCamera = &camera;
        gHudMode = kBlinkHudMode;
        gLastRenderedView = -1;
    }
    void TearDown() override {
        gRaceTrack = RaceTrack{};
        gCurrentCamera = nullptr;
        gHudMode = 0;
        gLastRenderedView = -1;
        gCars[kCar].trackPosition = TrackPosition{};
    }
    void Mark(int32_t point) {
        for (TrackLightSection& s : sections) s.channelWord = 0;
        gCars[kCar].trackPosition.pointIndex = point;
        gLastRenderedView = -1;
        MarkVisibleTrackSections();
    }
    uint32_t Started() const {
        uint32_t m = 0;
        for (int32_t s = 0; s < 3; ++s)
            if (sections[s].channelWord & kStartBit) m |= 1u << s;
        return m;
    }

    TrackPoint points[kPoints];
    TrackLightSection sections[3];
    TrackLight lights[6];
    CameraRecord camera;
};

TEST_F(TrackSections, TheSectionAheadAndTheNextOneStartTheCarsChannel) {
    struct Case {
        int32_t point;
        uint32_t started;  // bit s: section s
    } cases[] = {
        {0, 0b110},   // in section 0: ahead are 1 and 2
        {5, 0b110},
        {10, 0b100 | 0b001},  // section 2 ahead, and section 0 after it (the count wraps)
        {25, 0b011},  // beyond the last section's start: section 0 ahead, then 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        Mark(c.point);
        EXPECT_EQ(Started(), c.started);
        for (const TrackLightSection& s : sections)
            EXPECT_EQ(s.channelWord & ~kStartBit, 0u) << "only the car's own start bit";
    }
}

TEST_F(TrackSections, ASectionBeyondABendStaysDark) {
    // Section 2's first light faces across the track: the road does not run on from section 1.
    lights[4].orientation[2] = 1.0f;
    lights[4].orientation[8] = 0.0f;
    Mark(5);
    EXPECT_EQ(Started(), 0b010u);
}

TEST_F(TrackSections, OnlyTheAssistedDisplayOncePerCarAndFrameMarks) {
    gHudMode = 0;
    Mark(5);
    EXPECT_EQ(Started(), 0u) << "the ordinary display lights nothing";
    gHudMode = kBlinkHudMode;
    Mark(5);
    ASSERT_EQ(Started(), 0b110u);
    for (TrackLightSection& s : sections) s.channelWord = 0;
    MarkVisibleTrackSections();  // a second view of the same car in this frame
    EXPECT_EQ(Started(), 0u);
    camera.followedCar = -1;
    gLastRenderedView = -1;
    MarkVisibleTrackSections();
    EXPECT_EQ(Started(), 0u) << "a view without a car";
}

TEST_F(TrackSections, BothSectionsTakeTheCarsSpeedPlanColour) {
    for (TrackLightSection& s : sections)
        for (uint32_t& c : s.channelColours) c = 0;
    Mark(5);
    const uint32_t colour = sections[1].channelColours[kCar];
    EXPECT_EQ(colour >> 24, 0xFFu);
    EXPECT_EQ(sections[2].channelColours[kCar], colour);
    EXPECT_EQ(sections[0].channelColours[kCar], 0u);
    EXPECT_EQ(sections[1].channelColours[0], 0u) << "other cars' channels keep their colours";
}

TEST(SpeedPlanColour, GreenAtOrBelowThePlanRedFarAbove) {
    struct Case {
        float ratio;
        uint32_t colour;
    } cases[] = {
        {1.0f, 0xFFFFFF00u}, {0.6f, 0xFF00FF00u}, {0.0f, 0xFF00FF00u}, {1.4f, 0xFFFF0000u},
        {3.0f, 0xFFFF0000u}, {1.25f, 0xFFFF6000u}, {0.75f, 0xFF60FF00u},
    };
    for (const Case& c : cases) EXPECT_EQ(SpeedPlanColour(c.ratio), c.colour) << c.ratio;
}

}  // namespace
