// The Combi on the null device: its needles, labels and gear glyph as the quads the overlay batcher
// received, its rev zones, the speed marker's target and the top info box's sections and lap times.
#include <algorithm>
#include <cmath>
#include <vector>

#include "HudFixture.h"
#include "core/GameOptions.h"
#include "hud/HudConfig.h"
#include "hud/HudGadgets.h"
#include "hud/HudInfoBottom.h"
#include "hud/HudState.h"
#include "hud/HudMiniGauges.h"
#include "world/RoadTestUtil.h"
#include "race/MissionGoals.h"
#include "world/RaceTrack.h"

namespace {

using hudtest::HudFixture;
using hudtest::Quad;

constexpr float kPi = 3.14159265f;

// Builds a Combi in the first camera's HUD and turns the quads it draws back into what a player
// would read: needle angles and printed numbers. The tests can then compare degrees and labels
// instead of vertices.
class HudCombiTest : public HudFixture {
protected:
    // Places the element at its configured size, centred on x = 400 with its lower edge at 596,
    // and inserts it into the HUD. Insertion already works out values such as the rev lines and
    // creates the speed marker, so settings and car data that these depend on have to be in place
    // before the call.
    HUDElement_Combi* MakeCombi() {
        auto* c = new HUDElement_Combi();
        const float w = CombiSettings.elementWidth, h = CombiSettings.elementHeight;
        c->rect[0] = 400 - w / 2;
        c->rect[1] = 596 - h;
        c->rect[2] = 400 + w / 2;
        c->rect[3] = 596;
        // EXPECT is used because a gtest ASSERT returns without a value and does not compile in a
        // function that returns a pointer.
        EXPECT_TRUE(gCameraRecords[0].hud.Insert(c, nullptr));
        // Full opacity, so that the colours of the captured quads show only what the test itself
        // changes.
        c->alpha = 1.0f;
        return c;
    }
    std::vector<Quad> Draw(HUDElement_Combi* c) {
        // A capture is started for each draw, so the result holds the quads of this one call.
        BeginCapture();
        c->Draw2D();
        return CapturedQuads();
    }
    // The angle (degrees, clockwise from up) a needle quad points along, in reference units.
    static float NeedleAngle(const Quad& q, const HUDElement_Combi* c) {
        const float* rr = CombiSettings.referenceRect;
        // Screen pixels per reference unit on each axis. Dividing by them takes out any stretch of
        // the element, which would otherwise bend the measured angle.
        const float sx = (c->rect[2] - c->rect[0]) / (rr[2] - rr[0]);
        const float sy = (c->rect[3] - c->rect[1]) / (rr[3] - rr[1]);
        // The needle's direction runs from the middle of the edge between corners 0 and 3 to the
        // middle of the edge between corners 1 and 2.
        const float dx = (q.x[1] + q.x[2] - q.x[0] - q.x[3]) * 0.5f / sx;
        const float dy = (q.y[1] + q.y[2] - q.y[0] - q.y[3]) * 0.5f / sy;
        // Screen y grows downwards, so up is -dy. A needle pointing straight right has dx > 0 and
        // dy = 0 and gives 90 degrees; one pointing left gives -90.
        return std::atan2(dx, -dy) * 180.0f / kPi;
    }
    // The numbers drawn with a glyph table: runs of digit quads on one line, in drawing order.
    static std::vector<int> Labels(const std::vector<Quad>& quads, const float (*glyphs)[4], std::vector<Quad>* first) {
        std::vector<int> out;
        // Values far off the screen, so the first digit cannot be taken for the continuation of a
        // number.
        float lastTop = -1e9f, lastRight = -1e9f;
        for (const Quad& q : quads) {
            // A quad counts as a digit when it uses the texture coordinates of one of the ten
            // glyphs; -1 marks everything else.
            int digit = -1;
            for (int d = 0; d < 10; ++d)
                if (q.Uses(glyphs[d])) digit = d;
            if (digit < 0) {
                // A quad that is no digit ends the current number, even if the next digit stands
                // on the same line.
                lastTop = -1e9f;
                continue;
            }
            const float top = std::min({q.y[0], q.y[1], q.y[2], q.y[3]});
            const float left = std::min({q.x[0], q.x[1], q.x[2], q.x[3]});
            // A digit continues the number when it has the same top edge, starts no further left
            // than the previous digit's right edge and leaves a gap of less than 10 pixels. The
            // digits 1 and 3 side by side thus become 1 * 10 + 3 = 13.
            if (std::fabs(top - lastTop) < 1e-3f && left >= lastRight - 1e-3f && left - lastRight < 10.0f) {
                out.back() = out.back() * 10 + digit;
                if (first) first->back().x[2] = std::max({q.x[0], q.x[1], q.x[2], q.x[3]});
            } else {
                out.push_back(digit);
                // When asked for, one box per number is kept in step with the result, so boxes[i]
                // belongs to labels[i] if the caller passes an empty vector. Corner 0 holds the
                // top left and corner 2 the bottom right; the other two corners are left from the
                // first digit and are not meaningful.
                if (first) {
                    Quad box = q;
                    box.x[0] = left;
                    box.x[2] = std::max({q.x[0], q.x[1], q.x[2], q.x[3]});
                    box.y[0] = top;
                    box.y[2] = std::max({q.y[0], q.y[1], q.y[2], q.y[3]});
                    first->push_back(box);
                }
            }
            lastTop = top;
            lastRight = std::max({q.x[0], q.x[1], q.x[2], q.x[3]});
        }
        return out;
    }
};

TEST_F(HudCombiTest, SpeedNeedleClimbsToItsStopAndRests) {
    // The chunk must be written before the configuration is read, and the configuration read
    // before the element is made.
    WriteChunk("stdstuff\\tachos\\combi.lua", "Speed = { MaxAngle = 50 }\n");
    ReadCombiConfig();
    HUDElement_Combi* c = MakeCombi();
    struct Case {
        float speed, degrees;
    };
    // The needle rests at -50 degrees and turns 62.5 degrees for a speed of 50, or 1.25 per unit.
    // Speed 100 would give -50 + 125 = 75, which is past the stop, so it stays at 50, as does 150.
    for (const Case& k : {Case{0, -50}, Case{50, 12.5f}, Case{100, 50}, Case{150, 50}}) {
        c->speed = k.speed;
        const std::vector<Quad> quads = Draw(c);
        // The needle is recognised by its texture coordinates, which keeps the test independent of
        // the order in which the parts are drawn.
        auto it = std::find_if(quads.begin(), quads.end(),
                               [](const Quad& q) { return q.Uses(CombiSettings.speed.needleCoords); });
        ASSERT_NE(it, quads.end());
        EXPECT_NEAR(NeedleAngle(*it, c), k.degrees, 0.01f) << "speed " << k.speed;
    }
}

TEST_F(HudCombiTest, RevLabelsDriftFromTheStepMarksWithOddStepSizes) {
    // Rev digits of their own, so the rev counter's labels can be told from the speedometer's.
    WriteChunk("stdstuff\\tachos\\combi.lua",
               "local d = {}\n"
               "for i = 0, 9 do d[i + 1] = {0.5 + i * 0.01, 0.9, 0.505 + i * 0.01, 0.95} end\n"
               "Touring = { StepSize = 1250, DigitsCoords = d }\n");
    ReadCombiConfig();
    HUDElement_Combi* c = MakeCombi();
    c->revs = 0;
    std::vector<Quad> boxes;
    const std::vector<int> labels = Labels(Draw(c), CombiSettings.touring.digits, &boxes);
    ASSERT_GE(labels.size(), 3u);
    // Labels count in hundreds of rpm. The step of 1250 is rounded to 13, and later labels are
    // multiples of that rounded value: the third is 2 * 13 = 26, although its step mark stands at
    // 2500.
    EXPECT_EQ(labels[0], 0);
    EXPECT_EQ(labels[1], 13);
    EXPECT_EQ(labels[2], 26);
    // The label 13 sits at 1300 rpm, not at the 1250 rpm step mark.
    const CombiTouringSettings& t = CombiSettings.touring;
    const float* rr = CombiSettings.referenceRect;
    const float sx = (c->rect[2] - c->rect[0]) / (rr[2] - rr[0]);
    // The dial's centre in screen pixels; the label's position is measured from here.
    const float cx = c->rect[0] + (t.centre[0] - rr[0]) * sx, cy = c->rect[1] + (t.centre[1] - rr[1]) * sx;
    const Quad& b = boxes[1];
    // The middle of the whole number, taken from the corners 0 and 2 that Labels filled in.
    const float mx = (b.x[0] + b.x[2]) * 0.5f - cx, my = (b.y[0] + b.y[2]) * 0.5f - cy;
    // Steps from the dial's origin times the angle of one step, which is in radians. 1300 lies 50
    // rpm beyond the mark, or 50 / 1250 = 0.04 of a step, and the tolerance below is there to tell
    // the two positions apart.
    const float expected = (1300.0f - c->revOrigin) / t.stepSize * t.stepAngle * 180.0f / kPi;
    EXPECT_NEAR(std::atan2(mx, -my) * 180.0f / kPi, expected, 0.05f);
}

TEST_F(HudCombiTest, SpeedLabelsStartAtZeroWithSubSteps) {
    HUDElement_Combi* c = MakeCombi();
    c->speed = 0;
    // Speed digits of their own, the sub-step labels sharing them.
    const std::vector<int> labels = Labels(Draw(c), CombiSettings.speed.digits, nullptr);
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels[0], 10) << "the sub-step labels come first, half way through each step";
    // The full steps are 20 apart and begin at 0. Only their presence is checked, since they come
    // somewhere after the sub-step labels.
    EXPECT_TRUE(std::find(labels.begin(), labels.end(), 0) != labels.end());
    EXPECT_TRUE(std::find(labels.begin(), labels.end(), 20) != labels.end());
}

TEST_F(HudCombiTest, GearGlyphShowsTheLastDigitReverseAndNeutral) {
    HUDElement_Combi* c = MakeCombi();
    struct Case {
        int32_t gear;
        const float* glyph;
    };
    const CombiGearSettings& g = CombiSettings.gear;
    // Only one digit is shown, so gear 12 appears as 12 % 10 = 2. Gear 0 is neutral and -1 is
    // reverse.
    for (const Case& k : {Case{12, g.digits[2]}, Case{3, g.digits[3]}, Case{0, g.charN}, Case{-1, g.charR}}) {
        // The drawing reads lastGear, which is set directly here because no update runs to copy it
        // from the car.
        c->lastGear = k.gear;
        const std::vector<Quad> quads = Draw(c);
        ASSERT_FALSE(quads.empty());
        // The gear glyph is the last quad the Combi draws, so anything drawn after it would make
        // this check look at the wrong quad.
        EXPECT_TRUE(quads.back().Uses(k.glyph)) << "gear " << k.gear;
    }
}

TEST_F(HudCombiTest, RevZonesFollowTheMaximumEngineSpeed) {
    // Set before the element is made, because the lines are read right after insertion without an
    // update.
    gCars[0].body.maxEngineSpeed = 7500;
    HUDElement_Combi* c = MakeCombi();
    // The yellow line is 0.8 of the maximum: 7500 * 0.8 = 6000, already a multiple of 500, less 10
    // gives 5990. The red line comes from 6750, which goes up to 7000 and ends at 6990.
    EXPECT_FLOAT_EQ(c->yellowLine, 5990.0f);
    EXPECT_FLOAT_EQ(c->redLine, 6990.0f) << "6750 rounds up to 7000";
    EXPECT_FLOAT_EQ(CombiRevLine(7500, 0.8f, 500, 10), 5990.0f);
    ASSERT_NE(c->marker, nullptr) << "the Combi brings its speed marker right behind it";
    EXPECT_EQ(c->next, c->marker);
}

TEST_F(HudCombiTest, TopGearGivesNoShiftHintAndAGearChangePulses) {
    AutoStruct& car = gCars[0];
    car.body.gearCount = kCarGearRatios - 2;  // top gear fills the table's last slot
    for (float& r : car.body.gearRatios) r = 1.0f;
    car.body.gear = kCarGearRatios - 2;
    HUDElement_Combi* c = MakeCombi();
    // In top gear there is no higher gear to suggest, so the hint must stay at 0.
    c->Update(0.1f);
    EXPECT_FLOAT_EQ(c->shiftHint, 0.0f);
    // The update that sees the gear differ from the last one takes it over and starts the pulse at
    // its full length, without yet subtracting its own 0.1 s.
    car.body.gear = 2;
    c->Update(0.1f);
    EXPECT_EQ(c->lastGear, 2);
    EXPECT_FLOAT_EQ(c->gearPulse, CombiSettings.gear.blendTime);
}

TEST_F(HudCombiTest, FullMarkerBlendHidesTheCombi) {
    HUDElement_Combi* c = MakeCombi();
    ASSERT_NE(c->marker, nullptr);
    // The marker's blend takes over from the Combi: its opacity is one minus the blend, and at 1
    // no quads are sent at all.
    c->marker->blend = 1.0f;
    EXPECT_TRUE(Draw(c).empty());
    c->marker->blend = 0.5f;
    const std::vector<Quad> quads = Draw(c);
    ASSERT_FALSE(quads.empty());
    // The opacity is the top byte of the colour: 0.5 * 255 = 127.5, rounded to 128.
    EXPECT_EQ(quads.front().colour >> 24, 128u) << "half opacity at half blend";
}

TEST_F(HudCombiTest, TrackSpeedByteGivesTheMarkerTarget) {
    TrackPoint points[2] = {};
    // The byte holds metres per second: 25 * 3.6 = 90 km/h, or about 55.9 miles an hour.
    points[0].maxSpeedByte = 25;
    gRaceTrack.points = points;
    gRaceTrack.count = 1;
    gRaceTrack.storedCount = 2;
    AutoStruct& car = gCars[0];
    car.trackPosition.pointIndex = 0;
    float target = 0;
    // Starts out true so that the check for false proves the call wrote it.
    bool script = true;
    gSpeedUnitMph = 0;
    ASSERT_TRUE(SpeedMarkerTarget(car, target, script));
    EXPECT_FLOAT_EQ(target, 90.0f);
    EXPECT_FALSE(script);
    gSpeedUnitMph = 1;
    ASSERT_TRUE(SpeedMarkerTarget(car, target, script));
    EXPECT_NEAR(target, 55.93f, 0.005f);
    gSpeedUnitMph = 0;
    // A target set by the script goes before the one from the track and is handed on as it stands,
    // with the script output set.
    car.speedMarkerFlag = 1;
    car.speedMarkerSpeed = 33;
    ASSERT_TRUE(SpeedMarkerTarget(car, target, script));
    EXPECT_TRUE(script);
    EXPECT_FLOAT_EQ(target, 33.0f);
    // The script target is switched off again, as it would otherwise hide the effect of the bad
    // point index.
    car.speedMarkerFlag = 0;
    car.trackPosition.pointIndex = 5;
    EXPECT_FALSE(SpeedMarkerTarget(car, target, script)) << "a point index outside the track gives no target";
    // The points are a local array, so the global track has to let go of them before the test
    // returns.
    gRaceTrack.points = nullptr;
    gRaceTrack.count = gRaceTrack.storedCount = 0;
}

TEST_F(HudCombiTest, TheRoadsSpeedLimitGivesTheMarkerTargetOnOrdinaryRoadsNearTheCurve) {
    // One straight road from x = 0 to x = 1000 with a limit of 50 km/h, a link each way.
    RoadNetData net = roadtest::Graph({{0, 0, 0}, {1000, 0, 0}}, {{0, 1, 1.0f}});
    // The opposite direction is a copy of the first link with its ends swapped and the reversed
    // mark set. The index by node has to be rebuilt afterwards so that it includes the added link.
    RoadLink back = net.links[0];
    back.fromNode = 1;
    back.toNode = 0;
    back.reversed = 1;
    net.links.push_back(back);
    IndexLinksByNode(net);
    // Limits are stored in metres per second, hence the division by 3.6; 50 km/h is about 13.9.
    net.segments[0].markerSpeed = 50.0f / 3.6f;
    ASSERT_TRUE(gRoadNet.Assign(net));
    AutoStruct& car = gCars[0];
    // An index of -1 takes the track line out of play, so a target can come only from the road.
    car.trackPosition.pointIndex = -1;
    car.roadPosition.segment = 0;
    car.roadPosition.t = 0.5f;
    const struct {
        const char* what;
        float z;           // the car's distance beside the curve
        float heading;     // +1 along the segment, -1 against it
        int16_t classAlong, classBack;
        float limitKmh;
        uint8_t mph;
        float expected;    // 0: no target
    } cases[] = {
        {"on the road", 20, 1, 0, 0, 50, 0, 50.0f},
        {"in miles an hour", 20, 1, 0, 0, 50, 1, 31.07f},
        {"driving the other way", 20, -1, 0, 0, 50, 0, 50.0f},
        {"too far beside the road", 151, 1, 0, 0, 50, 0, 0},
        {"a link of another class ahead", 20, 1, 3, 0, 50, 0, 0},
        {"another class only the other way", 20, 1, 0, 3, 50, 0, 50.0f},
        {"against a link of another class", 20, -1, 0, 3, 50, 0, 0},
        {"a road without a limit", 20, 1, 0, 0, 0, 0, 0},
    };
    // The link in the direction of travel decides: heading 1 looks at links[0] and heading -1 at
    // links[1]. Class 3 on that link gives no target, while class 3 on the other link changes
    // nothing. The cases write to gRoadNet, the network in use, and not to the local one it was
    // assigned from.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        gRoadNet.links[0].classWord = k.classAlong;
        gRoadNet.links[1].classWord = k.classBack;
        gRoadNet.segments[0].markerSpeed = k.limitKmh / 3.6f;
        gSpeedUnitMph = k.mph;
        // x = 500 is the middle of the road, matching t = 0.5, so z alone is the distance from the
        // curve.
        car.body.worldPosition = {500, 0, k.z};
        car.body.rotation = Mat3Identity();
        // Row 2 of the rotation becomes (heading, 0, 0). The velocity below points the same way,
        // so both agree on the direction of travel.
        car.body.rotation(2, 0) = k.heading;  // the forward axis along x
        car.body.rotation(2, 2) = 0;
        car.body.worldVelocity = {20.0f * k.heading, 0, 0};
        float target = -1;
        bool script = true;
        float mini = -1;
        const bool has = SpeedMarkerTarget(car, target, script);
        EXPECT_EQ(MiniSpeedTarget(car, mini), has) << "both markers see the same road";
        if (k.expected == 0) {
            EXPECT_FALSE(has);
            // Without a target the outputs carry no meaning and are not compared.
            continue;
        }
        ASSERT_TRUE(has);
        EXPECT_FALSE(script);
        EXPECT_NEAR(target, k.expected, 0.01f);
        EXPECT_NEAR(mini, k.expected, 0.01f);
    }
    // The road network and the unit setting are global, so they are put back for the tests that
    // follow.
    gSpeedUnitMph = 0;
    car.roadPosition = RoadPosition{};
    gRoadNet.Clear(0);
}

TEST_F(HudCombiTest, MarkerBlendsInAndWaitsAfterBlendingOut) {
    WriteChunk("stdstuff\\tachos\\combi.lua",
               "SpeedMarker = { MarkerFadeInTime = 0.5, MarkerFadeOutTime = 0.5, SplineBaseFadeInOffset = 1 }\n");
    ReadCombiConfig();
    AutoStruct& car = gCars[0];
    HUDElement_Combi* c = MakeCombi();
    HUDElement_SpeedMarker* m = c->marker;
    ASSERT_NE(m, nullptr);
    EXPECT_FLOAT_EQ(m->blend, -2.0f) << "no target: the waiting value";
    car.speedMarkerFlag = 1;
    car.speedMarkerSpeed = 60;
    m->Update(0.1f);
    // One update adds 0.1 / 0.5 = 0.2. Reaching 0.2 at once shows that the blend started from 0
    // and not from the waiting value of -2.
    EXPECT_NEAR(m->blend, 0.2f, 1e-5f) << "a script target cancels the wait";
    // Ten more steps would lead to 2.2, so this also checks that the blend stops at 1.
    for (int i = 0; i < 10; ++i) m->Update(0.1f);
    EXPECT_FLOAT_EQ(m->blend, 1.0f);
    car.speedMarkerFlag = 0;
    // Five steps of 0.2 bring the blend from 1 down to 0, and there it drops to the waiting value.
    for (int i = 0; i < 5; ++i) m->Update(0.1f);
    EXPECT_FLOAT_EQ(m->blend, -2.0f);
}

// Prepares a looped two-point track of length 100, a race of three laps and an info box whose four
// sections are equally large, so that expected positions are plain multiples of 100.
class HudInfoTopTest : public HudFixture {
protected:
    void SetUp() override {
        HudFixture::SetUp();
        // Each section is 100 wide and 50 high and follows the previous one along x. The hold and
        // blend times are the seconds that the lap time test measures.
        WriteChunk("stdstuff\\info_top.lua",
                   "for _, n in ipairs({'Position', 'LapDist', 'LapTime', 'Damage'}) do\n"
                   "  _G[n] = { ReferenceRect = {0, 0, 100, 50}, ElementWidth = 100, OffsetDir = {1, 0} }\n"
                   "end\n"
                   "LapTime.TimeHoldTime = 3\nLapTime.TimeHoldBestTime = 5\nLapTime.TimeBlendTime = 0.5\n");
        ReadInfoTopConfig();
        points[0].distance = 0;
        points[1].distance = 100;
        gRaceTrack.points = points;
        gRaceTrack.count = 1;
        gRaceTrack.storedCount = 2;
        gRaceTrack.length = 100;
        gTrackIsLoop = 1;
        gRaceInfo.TotalLaps = 3;
        gLapFinishActive = 1;
        // The minimap setting is global and is restored in teardown.
        savedMinimap_ = gShowMinimap;
        gShowMinimap = 0;  // the progress section shows only while the minimap does not
    }
    void TearDown() override {
        gShowMinimap = savedMinimap_;
        // The points are a member of the fixture, so the global track must drop its pointer before
        // the fixture is destroyed.
        gRaceTrack.points = nullptr;
        gRaceTrack.count = gRaceTrack.storedCount = 0;
        gTrackIsLoop = 0;
        HudFixture::TearDown();
    }
    HUDElement_Info1* MakeBox() {
        auto* box = new HUDElement_Info1();
        // The box starts as an empty rectangle at (4, 4); insertion lays out the sections and
        // enlarges it.
        box->rect[0] = box->rect[2] = 4;
        box->rect[1] = box->rect[3] = 4;
        EXPECT_TRUE(gCameraRecords[0].hud.Insert(box, nullptr));
        return box;
    }
    TrackPoint points[2] = {};
    uint8_t savedMinimap_ = 1;
};

TEST_F(HudInfoTopTest, SectionsLineUpAndASingleCarHidesThePosition) {
    HUDElement_Info1* box = MakeBox();
    EXPECT_FLOAT_EQ(box->sections[kInfoLapDist].x, 100.0f);
    EXPECT_FLOAT_EQ(box->sections[kInfoDamage].x, 300.0f);
    // Four sections of 100 from the left edge at 4 end at 404, and one row of 50 from 4 ends at
    // 54.
    EXPECT_FLOAT_EQ(box->rect[2], 404.0f) << "the box grows to its shown sections";
    EXPECT_FLOAT_EQ(box->rect[3], 54.0f);
    gNumCarsAtStart = 1;
    // Sections glide to their new places, so 300 updates of 0.02 s give them 6 seconds to settle;
    // the tolerance of 0.5 allows for a remainder.
    for (int i = 0; i < 300; ++i) box->Update(0.02f);
    EXPECT_EQ(box->sections[kInfoPosition].shown, 0);
    EXPECT_NEAR(box->sections[kInfoPosition].x, -100.0f, 0.5f) << "a hidden section rests one width left of its slot";
    EXPECT_NEAR(box->sections[kInfoLapDist].x, 0.0f, 0.5f) << "the others close up";
}

// A mission's damage limits are the goal limits the race setup and the script's objectives write
// ("MaxDamage" is goal 2, the opponents' limit goal 11). A race with a limit shows the damage against it
// in the bottom box and drops the top box's plain damage section; the two boxes never both show it.
TEST_F(HudInfoTopTest, TheMissionDamageLimitMovesTheDamageToTheBottomBox) {
    struct Case {
        const char* name;
        uint8_t mission;
        int32_t gameType, playerLimit, opponentLimit;
        bool topShown, bottomShown;
        int32_t bottomLimit;
    } cases[] = {
        {"plain race", 0, 1, 0, 0, true, false, 0},
        {"plain race with a limit left over", 0, 1, 40, 0, true, true, 40},
        {"mission without limits", 1, 20, 0, 0, true, false, 0},
        {"mission with the player's limit", 1, 20, 60, 0, false, true, 60},
        {"opponents' limit outside game type 16", 1, 20, 0, 30, true, false, 0},
        {"game type 16 with the opponents' limit", 1, 16, 0, 30, false, true, 0},
    };
    const int32_t savedGameType = gGameType;
    // A limit on the player makes the bottom box show the damage in a race as in a mission, but
    // the plain race keeps the top section as well, as its second case shows. The opponents' limit
    // counts for the boxes in game type 16 and leaves the bottom box's own damageLimit at 0, since
    // that field holds the player's limit.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gRaceInfo.Mission = c.mission;
        gGameType = c.gameType;
        gRaceInfo.GoalLimit[kGoalMaxDamage] = c.playerLimit;
        // A goal is switched on only with a limit above zero, so 0 in the table means that the
        // goal is absent.
        gRaceInfo.GoalEnabled[kGoalMaxDamage] = c.playerLimit > 0;
        gRaceInfo.GoalLimit[kGoalOpponentDamage] = c.opponentLimit;
        gRaceInfo.GoalEnabled[kGoalOpponentDamage] = c.opponentLimit > 0;
        gRaceInfo.OpponentDamageLimit = static_cast<float>(c.opponentLimit);
        HUDElement_Info1* top = MakeBox();
        auto* bottom = new HUDElement_Info2();
        ASSERT_TRUE(gCameraRecords[0].hud.Insert(bottom, nullptr));
        top->Update(0.02f);
        bottom->Refresh(false, 0.02f);
        EXPECT_EQ(top->sections[kInfoDamage].shown != 0, c.topShown);
        EXPECT_EQ(bottom->boxes[kBoxDamage].visible != 0, c.bottomShown);
        EXPECT_EQ(bottom->damageLimit, c.bottomLimit);
        // Both boxes are removed in each round, so the next case inserts new ones under its own
        // settings.
        gCameraRecords[0].hud.DeleteAll();
    }
    gGameType = savedGameType;
}

// The progress section shows whenever the race has a track line and the minimap does not show the
// progress already (it is off, or the cockpit view hides it); its mode follows the track line alone:
// a closed course of several laps counts laps in a mission as in a race, one lap shows its share, an
// open track the share of the way from start to finish. The minimap's box takes the same mode.
TEST_F(HudInfoTopTest, TheProgressSectionFollowsTheTrackLineAndTheMinimap) {
    const uint8_t savedCockpit = gHudFlags2[1];
    struct Case {
        const char* what;
        uint8_t mission, lapFinish, loop, minimap, cockpit;
        int32_t laps;
        bool track;
        int32_t mode;
        bool shown;
    } const cases[] = {
        {"a race of laps", 0, 1, 1, 0, 0, 3, true, 1, true},
        {"a mission whose laps finish nothing", 1, 0, 1, 0, 0, 3, true, 1, true},
        {"a mission on a loop of one lap", 1, 0, 1, 0, 0, 1, true, 2, true},
        {"a mission on an open track", 1, 0, 0, 0, 0, 3, true, 3, true},
        {"the minimap shows it", 0, 1, 1, 1, 0, 3, true, 1, false},
        {"the minimap, in the cockpit", 0, 1, 1, 1, 1, 3, true, 1, true},
        {"no track line", 0, 1, 1, 0, 0, 3, false, 0, false},
    };
    // Mode 1 counts laps, 2 is the share of a single lap, 3 the share of an open track and 0 means
    // no track line. The minimap changes only whether the section is shown: with it on, the mode
    // is still 1 but the section stays hidden until the cockpit flag is set.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gRaceInfo.Mission = c.mission;
        gLapFinishActive = c.lapFinish;
        gTrackIsLoop = c.loop;
        gShowMinimap = c.minimap;
        gHudFlags2[1] = c.cockpit;
        gRaceInfo.TotalLaps = c.laps;
        // The pointer and both counts are cleared together, so the case without a track line never
        // has a count without points.
        gRaceTrack.points = c.track ? points : nullptr;
        gRaceTrack.count = c.track ? 1 : 0;
        gRaceTrack.storedCount = c.track ? 2 : 0;
        HudRaceProgress progress;
        EXPECT_EQ(ComputeHudRaceProgress(gCars[0], progress), c.mode);
        HUDElement_Info1* box = MakeBox();
        box->Update(0.02f);
        EXPECT_EQ(box->progressMode, c.mode);
        EXPECT_EQ(box->sections[kInfoLapDist].shown, c.shown ? 1 : 0);
        gCameraRecords[0].hud.DeleteAll();
    }
    gHudFlags2[1] = savedCockpit;
    gRaceInfo.Mission = 0;
    gRaceInfo.TotalLaps = 3;
}

TEST_F(HudInfoTopTest, LapTimesHoldFadeAndReturn) {
    AutoStruct& car = gCars[0];
    // During the first lap there is no finished time to show, so the display is in state 0 and
    // follows the running time.
    car.Lap = 1;
    car.CurrentLapTime = 12.0f;
    HUDElement_Info1* box = MakeBox();
    box->Update(0.1f);
    EXPECT_EQ(box->timeState, 0);
    EXPECT_FLOAT_EQ(box->timeShown, 12.0f);
    car.Lap = 2;
    car.LastLapTime = 61.5f;
    // The record equals the last lap time, which is how the box recognises that this lap was the
    // best one.
    gRaceInfo.TrackRecordTime = 61.5f;
    box->Update(0.1f);
    EXPECT_EQ(box->timeState, 3) << "a new best lap";
    EXPECT_FLOAT_EQ(box->timeShown, 61.5f);
    // Seconds until the display leaves its state, in steps of 0.1 s.
    auto leave = [box]() {
        // Remembers the state on entry and updates until it changes. The limit of 20 s makes a
        // stuck state fail the check instead of looping forever.
        const int32_t from = box->timeState;
        float t = 0;
        while (box->timeState == from && t < 20.0f) {
            box->Update(0.1f);
            t += 0.1f;
        }
        return t;
    };
    // The best time is held for TimeHoldBestTime, 5 s, and each of the two fades lasts
    // TimeBlendTime, 0.5 s. The tolerance covers one step of 0.1 s.
    EXPECT_NEAR(leave(), 5.0f, 0.11f);
    EXPECT_EQ(box->timeState, 4) << "the best time fades out";
    EXPECT_NEAR(leave(), 0.5f, 0.11f);
    EXPECT_EQ(box->timeState, 5) << "the running time fades in";
    EXPECT_NEAR(leave(), 0.5f, 0.11f);
    EXPECT_EQ(box->timeState, 0);
    car.Lap = 3;
    // 70 s is slower than the record of 61.5 s, so this lap takes the ordinary state.
    car.LastLapTime = 70.0f;
    box->Update(0.1f);
    EXPECT_EQ(box->timeState, 1) << "an ordinary lap";
    // The new lap number is taken over at once, while the timer for its blend is still running.
    EXPECT_EQ(box->lapShown, 3);
    EXPECT_GT(box->lapBlendTimer, 0.0f);
}

}  // namespace
