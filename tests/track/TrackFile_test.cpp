// The track line and track object files, written by the encoder and read back by LoadRaceTrack.
#include <gtest/gtest.h>

#include "TrackTestUtil.h"
#include "core/RaceState.h"

using namespace tracktest;

namespace {

// Builds small track files, loads them through LoadRaceTrack and checks the globals it fills: the
// line and its gates, light sections, waypoints and track objects. A test describes a line or a
// list of objects, the encoder turns it into bytes on disk, and the loader reads them back. Asking
// for the track that is already loaded normally keeps it, so a test that needs a second line
// writes it under track number 2. Globals such as the game type and the scenario data version
// steer the load and must be set before it.
class TrackFile : public TrackFixture {};

// An open line has two segments fewer than points, so ten points give eight, and the length is 8 *
// 170 = 1360. The finish limit is then 1360 - 1000 = 360, which puts the finish at point 2 (340),
// before the start gate at point 3 on a line this short.
TEST_F(TrackFile, OpenTenPointsGiveEightSegmentsAndAStartGateAtOrBeyond480) {
    ASSERT_TRUE(LoadLine(StraightPoints(10, 170.0f), false));
    EXPECT_EQ(gRaceTrack.count, 8);
    EXPECT_EQ(gTrackIsLoop, 0);
    EXPECT_FLOAT_EQ(gRaceTrack.length, gRaceTrack.points[8].distance);
    // 0, 170, 340, 510: the first point at 480 or more.
    EXPECT_EQ(gStartGatePoint, 3);
    EXPECT_GE(gRaceTrack.points[gStartGatePoint].distance, 480.0f);
    EXPECT_LT(gRaceTrack.points[gStartGatePoint - 1].distance, 480.0f);
    // The finish stands at the last point no more than 1000 before the end.
    EXPECT_LE(gRaceTrack.points[gFinishGatePoint].distance, gRaceTrack.length - 1000.0f);
    EXPECT_GT(gRaceTrack.points[gFinishGatePoint + 1].distance, gRaceTrack.length - 1000.0f);
    // Point 1 becomes the scenario's start pose.
    EXPECT_FLOAT_EQ(gScenarioStartPose.position.z, 170.0f);
    // Runs to storedCount, not count, because count is the number of segments and would leave out
    // the points at the end.
    for (int i = 0; i < gRaceTrack.storedCount; ++i) EXPECT_FLOAT_EQ(gRaceTrack.points[i].maxSpeed, 1000.0f);
}

TEST_F(TrackFile, LoopOfTenPointsGivesNineSegmentsAndNoFinishGate) {
    // A stale value, so that the 0 expected below proves that the load writes the start gate on a
    // loop.
    gStartGatePoint = 7;
    ASSERT_TRUE(LoadLine(CirclePoints(9, 500.0f), true));
    EXPECT_EQ(gRaceTrack.count, 9);
    EXPECT_EQ(gTrackIsLoop, 1);
    EXPECT_EQ(gStartGatePoint, 0);
    EXPECT_EQ(gFinishGatePoint, -1);
}

// A missing file is not a failure: the load returns true with one segment of 32. Unlike a line
// read from a file, the fallback does not move the scenario's start pose.
TEST_F(TrackFile, MissingLineFallsBackToTwoPointsAlongZ) {
    ASSERT_TRUE(LoadRaceTrack(kScenario, 1));
    ASSERT_TRUE(RaceTrackLoaded());
    EXPECT_EQ(gRaceTrack.count, 1);
    EXPECT_EQ(gTrackIsLoop, 0);
    const Vec3 a = gRaceTrack.points[0].position, b = gRaceTrack.points[1].position;
    EXPECT_FLOAT_EQ(a.x, 100.0f);
    EXPECT_FLOAT_EQ(b.z - a.z, 32.0f);
    EXPECT_FLOAT_EQ(b.x, a.x);
    EXPECT_FLOAT_EQ(gRaceTrack.length, 32.0f);
    EXPECT_FLOAT_EQ(gScenarioStartPose.position.z, 200.0f) << "the start pose stays";
}

TEST_F(TrackFile, SameTrackAgainKeepsThePointsWithoutReadingTheFile) {
    ASSERT_TRUE(LoadLine(StraightPoints(10, 100.0f), false));
    const TrackPoint* before = gRaceTrack.points;
    WriteBytes(TrackPath(1, "trk"), {1, 2, 3});  // would fail if it were read
    EXPECT_TRUE(LoadRaceTrack(kScenario, 1));
    // The same address shows that the points were neither freed nor read again.
    EXPECT_EQ(gRaceTrack.points, before);
    EXPECT_EQ(gRaceTrack.count, 8);
    // Another track number reads its own file.
    EXPECT_TRUE(LoadRaceTrack(kScenario, 2));
    EXPECT_EQ(gRaceTrack.count, 1) << "track 2 has no file: the fallback line";
}

TEST_F(TrackFile, BadLineFilesFailTheLoad) {
    struct Case {
        const char* what;
        int points;
        bool loop;
        size_t cut;  // bytes removed from the end
    };
    // The first three leave no segment: an open line needs three points (3 - 2 = 1) and a loop two
    // (2 - 1 = 1). The other two are cut short: 8 bytes off the end reach only the light header,
    // 40 reach back into the points.
    const Case cases[] = {
        {"open line of two points", 2, false, 0}, {"loop of one point", 1, true, 0},
        {"no points", 0, false, 0},                {"point data short", 10, false, 40},
        {"light header short", 10, false, 8},
    };
    for (const Case& c : cases) {
        TrackLineFileDesc d;
        d.loop = c.loop;
        d.points = StraightPoints(c.points, 100.0f);
        std::vector<uint8_t> bytes;
        EncodeTrackLineFile(d, bytes);
        bytes.resize(bytes.size() - c.cut);
        WriteBytes(TrackPath(1, "trk"), bytes);
        EXPECT_FALSE(LoadRaceTrack(kScenario, 1)) << c.what;
        EXPECT_FALSE(RaceTrackLoaded()) << c.what;
        // The name is forgotten after a failure, so the next request for track 1 reads the file
        // again instead of counting as already loaded.
        EXPECT_STREQ(gLoadedTrackFile, "") << c.what;
    }
    // A loop of two points is the smallest line: one segment.
    ASSERT_TRUE(LoadLine(StraightPoints(2, 100.0f), true));
    EXPECT_EQ(gRaceTrack.count, 1);
}

TEST_F(TrackFile, PathsThatLeaveTheDataOrDoNotFitAreRefused) {
    EXPECT_FALSE(LoadRaceTrack("..\\..\\etc", 1));
    EXPECT_FALSE(LoadRaceTrack(std::string(200, 'a').c_str(), 1));
    // A refused path gets no fallback line, unlike a file that is merely missing.
    EXPECT_FALSE(RaceTrackLoaded());
}

TEST_F(TrackFile, OldPointRecordsHaveNoSpeedBytes) {
    TrackLineFileDesc d;
    d.version = 1;
    d.points = StraightPoints(6, 100.0f);
    for (auto& p : d.points) p.maxSpeed = p.minSpeed = 40;
    WriteLine(d);
    ASSERT_TRUE(LoadRaceTrack(kScenario, 1));
    EXPECT_EQ(gRaceTrack.points[2].maxSpeedByte, 0);
    // A late point is checked because a wrong record size would shift each point a little further
    // than the one before.
    EXPECT_FLOAT_EQ(gRaceTrack.points[5].position.z, 500.0f);
    EXPECT_EQ(gRaceTrack.sectionCount, 0);

    // The same points in a version that stores the speeds, written as track 2 so that the loaded
    // track 1 is not simply kept.
    d.version = kTrackVersionSpeeds;
    WriteLine(d, 2);
    ASSERT_TRUE(LoadRaceTrack(kScenario, 2));
    EXPECT_EQ(gRaceTrack.points[2].maxSpeedByte, 40);
    EXPECT_EQ(gRaceTrack.points[2].minSpeedByte, 40);
}

TrackLight LightAt(float x, uint32_t flags) {
    TrackLight l{};
    l.position = {x, 0.0f, 0.0f};
    const float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(l.orientation, m, sizeof m);
    // Fills the top 12 bits, which would read as section 4095 if the loader left them alone; the
    // low 20 bits are the light's own flags.
    l.flags = flags | 0xFFF00000u;  // the section bits are rewritten at load
    return l;
}

TEST_F(TrackFile, SectionsWithoutLightsAreDroppedAndLightsRenumbered) {
    TrackLineFileDesc d;
    d.points = StraightPoints(12, 100.0f);
    d.points[6].roadFlag = 0;
    // The values are first point, end point, first light, light count and a tag to recognise the
    // section by. The second has no lights and is dropped, so 33 and 44 move down to indices 1 and
    // 2. The last asks for 9 lights from light 3, but only 4 - 3 = 1 exists.
    d.sections = {{0, 3, 0, 2, 11}, {3, 6, 2, 0, 22}, {6, 9, 2, 1, 33}, {9, 10, 3, 9, 44}};
    d.lights = {LightAt(0, 1), LightAt(10, 2), LightAt(20, 1), LightAt(30, 0)};
    WriteLine(d);
    ASSERT_TRUE(LoadRaceTrack(kScenario, 1));
    const RaceTrack& t = gRaceTrack;
    ASSERT_EQ(t.sectionCount, 3);
    EXPECT_EQ(t.sections[0].value, 11u);
    EXPECT_EQ(t.sections[1].value, 33u);
    EXPECT_EQ(t.sections[2].value, 44u);
    EXPECT_EQ(t.sections[2].lightCount, 1) << "a section past the lights keeps the lights that exist";
    EXPECT_EQ(t.lights[2].flags >> 20, 1u);
    EXPECT_EQ(t.lights[3].flags >> 20, 2u);
    EXPECT_EQ(t.lights[0].flags & 0xFFFFFu, 1u);
    // Lights on road sections move 15 to the side they are seen from; off-road ones stay.
    EXPECT_FLOAT_EQ(t.lights[0].position.x, 15.0f);
    // Flag 1 moved light 0 by +15 along its x axis; flag 2 moves this one the other way, 10 - 15 =
    // -5.
    EXPECT_FLOAT_EQ(t.lights[1].position.x, -5.0f);
    EXPECT_FLOAT_EQ(t.lights[2].position.x, 20.0f) << "its section starts on a point off the road";
    for (int s = 0; s < t.sectionCount; ++s) {
        EXPECT_EQ(t.sections[s].channelWord, 0u);
        EXPECT_EQ(t.sections[s].channelColours[7], 0xFF00FF00u);
        EXPECT_FLOAT_EQ(t.sections[s].phases[3], -1.0f);
    }
}

TEST_F(TrackFile, ASectionStartingPastTheLightsHasNoLights) {
    // Its count once wrapped to 65,533 lights and the renumbering wrote far past the array.
    TrackLineFileDesc d;
    d.points = StraightPoints(5, 100.0f);
    // The first section starts at light 7 when there are only two, so it is dropped like an empty
    // one; the second keeps both lights.
    d.sections = {{0, 2, 7, 1, 55}, {2, 4, 0, 2, 66}};
    d.lights = {LightAt(0, 1), LightAt(10, 2)};
    WriteLine(d);
    ASSERT_TRUE(LoadRaceTrack(kScenario, 1));
    ASSERT_EQ(gRaceTrack.sectionCount, 1);
    EXPECT_EQ(gRaceTrack.sections[0].value, 66u);
    EXPECT_EQ(gRaceTrack.sections[0].lightCount, 2);
}

TEST_F(TrackFile, SectionPointsBeyondTheLineAreHeldAtItsEnd) {
    TrackLineFileDesc d;
    d.points = StraightPoints(5, 100.0f);
    d.sections = {{60000, 65000, 0, 1, 0}};
    d.lights = {LightAt(0, 1)};
    WriteLine(d);
    ASSERT_TRUE(LoadRaceTrack(kScenario, 1));
    ASSERT_EQ(gRaceTrack.sectionCount, 1);
    EXPECT_LT(gRaceTrack.sections[0].firstPoint, gRaceTrack.storedCount);
    EXPECT_LT(gRaceTrack.sections[0].endPoint, gRaceTrack.storedCount);
}

TEST_F(TrackFile, RouteGameTypesSpreadWaypointsAlongTheLine) {
    gGameType = 5;
    ASSERT_TRUE(LoadLine(StraightPoints(300, 20.0f), false));
    // N = 298, M = 248: three waypoints, at 0, 94 and the last at 247.
    ASSERT_EQ(gWaypointCount, 3);
    EXPECT_FLOAT_EQ(gWaypoints[1].pos.z, 94 * 20.0f);
    // The last waypoint stands at M - 1 = 247, which is 50 segments short of the line's last one.
    EXPECT_FLOAT_EQ(gWaypoints[2].pos.z, 247 * 20.0f);
    EXPECT_EQ(gWaypoints[0].value3, -1);
    EXPECT_EQ(gWaypoints[1].value3, 0);
    EXPECT_EQ(gWaypoints[2].value3, -1);
    EXPECT_EQ(gWaypoints[1].hasNext, 1);
    EXPECT_EQ(gWaypoints[2].hasNext, 0);
    EXPECT_FLOAT_EQ(gWaypoints[2].timer, -1.0f);
    EXPECT_EQ(gRaceInfoSaved.Checkpoints[2].TrackPoint, 247);
    // The entry after the last checkpoint reads 0xFFFF, so the saved list shows where it ends.
    EXPECT_EQ(gRaceInfoSaved.Checkpoints[3].TrackPoint, 0xFFFF);

    // An open line of 50 points leaves nothing to route.
    ASSERT_TRUE(LoadLine(StraightPoints(50, 20.0f), false, 2));
    // Here N is 48 and M would be 48 - 50 = -2. The three waypoints of the first line must be gone
    // as well.
    EXPECT_EQ(gWaypointCount, 0);
}

TEST_F(TrackFile, PointToPointRaceGetsOneWaypointAtEachEnd) {
    gRaceInfo.PointToPoint = 1;
    ASSERT_TRUE(LoadLine(StraightPoints(20, 50.0f), false));
    ASSERT_EQ(gWaypointCount, 2);
    EXPECT_FLOAT_EQ(gWaypoints[0].pos.z, 0.0f);
    // Twenty points give 18 segments, so the far waypoint stands at point 18 (900), not at the
    // last stored point (950).
    EXPECT_FLOAT_EQ(gWaypoints[1].pos.z, 18 * 50.0f);
    EXPECT_FLOAT_EQ(gWaypoints[0].nextPos.z, gWaypoints[1].pos.z);
    EXPECT_EQ(gRaceInfo.WaypointMode, 5);
    EXPECT_EQ(gRaceInfoSaved.WaypointMode, 5);
    EXPECT_EQ(gRaceInfo.PointToPoint, 1);

    // On a loop the flag is cleared and no route is made.
    gRaceInfo.PointToPoint = 1;
    ASSERT_TRUE(LoadLine(CirclePoints(20, 400.0f), true, 2));
    // Also shows that the two waypoints of the open line do not outlive the next load.
    EXPECT_EQ(gWaypointCount, 0);
    EXPECT_EQ(gRaceInfo.PointToPoint, 0);
}

TEST_F(TrackFile, TrackObjectsAreSortedByCellWithTheirScaleAndRotation) {
    std::vector<TrackObjectFileEntry> objects(3);
    objects[0].position = {2000.0f, 0.0f, 0.0f};  // cell (5, 4)
    objects[1].position = {-3000.0f, 0.0f, -3000.0f};  // cell (1, 1)
    objects[1].scale = 0.0f;
    objects[2].position = {1.0e6f, 0.0f, 0.0f};  // off the grid: held at its edge
    objects[2].scale = 2.5f;
    objects[2].fileValue = 0xABCD;
    WriteObjects(objects);
    // No line file is written here, so the objects load beside the two-point fallback line.
    ASSERT_TRUE(LoadRaceTrack(kScenario, 1));
    ASSERT_EQ(gNumTrackObjects, 3);
    EXPECT_FLOAT_EQ(gTrackObjects[0].position.x, -3000.0f);
    EXPECT_FLOAT_EQ(gTrackObjects[0].scale, 1.0f) << "a zero scale becomes 1";
    // Cells are numbered z * 8 + x. The objects fall in cells 9, 37 and 39, the last held at
    // column 7, so they are stored in that order and each cell's first is an index into the sorted
    // array.
    EXPECT_EQ(gTrackObjectCells[1 * 8 + 1].count, 1);
    EXPECT_EQ(gTrackObjectCells[4 * 8 + 5].first, 1);
    EXPECT_EQ(gTrackObjectCells[4 * 8 + 7].first, 2);
    EXPECT_EQ(gTrackObjects[2].fileValue, 0xABCDu);
    EXPECT_EQ(gTrackObjects[2].link, -1);
    EXPECT_EQ(gTrackObjects[2].trackPoint, -1);

    // Game type 3 races on waypoints alone and reads no objects.
    gGameType = 3;
    // The same track is asked for again, yet the load fails: in this game type the line already
    // loaded is not enough.
    EXPECT_FALSE(LoadRaceTrack(kScenario, 1)) << "no waypoint route 0";
    EXPECT_EQ(gNumTrackObjects, 0);
}

TEST_F(TrackFile, OldObjectRecordsBuildTheRotationFromTheYaw) {
    gScenarioDataVersion = 0x10001;
    std::vector<TrackObjectFileEntry> objects(1);
    // The quaternion holds half the angle, with y at index 1 and w at index 3: about -0.479 and
    // 0.878 for this yaw.
    objects[0].yaw = 1.0f;
    WriteObjects(objects, false);
    ASSERT_TRUE(LoadRaceTrack(kScenario, 1));
    ASSERT_EQ(gNumTrackObjects, 1);
    // The rotation by -1 radian about y.
    EXPECT_NEAR(gTrackObjects[0].rotation[1], -std::sin(0.5f), 1e-6f);
    EXPECT_NEAR(gTrackObjects[0].rotation[3], std::cos(0.5f), 1e-6f);
}

TEST_F(TrackFile, ObjectFilesThatDoNotFitLeaveNoObjects) {
    std::vector<TrackObjectFileEntry> objects(4);
    std::vector<uint8_t> bytes;
    EncodeTrackObjectFile(objects, true, bytes);
    // One missing byte drops all four objects, not just the last, while the load itself still
    // succeeds.
    bytes.resize(bytes.size() - 1);
    WriteBytes(TrackPath(1, "tob"), bytes);
    EXPECT_TRUE(LoadRaceTrack(kScenario, 1)) << "track objects never fail the track";
    EXPECT_EQ(gNumTrackObjects, 0);
}

}  // namespace
