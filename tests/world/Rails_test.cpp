/*
 * Loads rails from files in a temporary folder and moves parameters along them, on a small square
 * ring of roads. The fixture puts the ring into the global gRoadNet and names the scenario first,
 * because a rail file lists link numbers that are resolved against that network. A test then
 * writes rail and list files, runs LoadRailLists and looks the rail up by its path. Rails and
 * network are shared globals, so both are emptied after a test.
 */
#include "world/roads/Rails.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "RoadTestUtil.h"
#include "TestSupport.h"
#include "world/scenario/LoadedScenario.h"

using roadtest::Edge;
using roadtest::Graph;

namespace {

std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// A square ring of four 1000-unit sides, 0 -> 1 -> 2 -> 3 -> 0 (links 0, 1, 3, 4), and link 2 from 1
// back to 0.
RoadNetData Ring() {
    // Links are numbered by start node, not in the order given here: the two that leave node 1
    // become links 1 and 2, so the edge listed last is link 2.
    return Graph({{0, 0, 0}, {1000, 0, 0}, {1000, 0, 1000}, {0, 0, 1000}},
                 {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 0, 1}, {1, 0, 1}});
}

class RailFiles : public ::testing::Test {
protected:
    // Name and variant must match the folder that WriteRail and WriteLists fill,
    // Scenarios/Ringtown/V2.
    void SetUp() override {
        ASSERT_TRUE(gRoadNet.Assign(Ring()));
        std::strcpy(gScenarioName, "Ringtown");
        gScenarioVariant = 2;
    }
    // Runs after a failed assertion too, so a broken test leaves no rails or roads to the next
    // one.
    void TearDown() override {
        FreeRails();
        gRoadNet.Clear(0);
    }
    void WriteRail(const std::string& name, const std::vector<int16_t>& links, const std::vector<int16_t>& first = {}) {
        std::vector<uint8_t> f;
        EncodeRailFile(first, links, f);
        testsupport::WriteFile(dir.file("Scenarios/Ringtown/V2/Tracks/" + name), Bytes(f));
    }
    void WriteLists(const std::string& hli, const std::string& trn) {
        testsupport::WriteFile(dir.file("Scenarios/Ringtown/V2/default.hli"), hli);
        testsupport::WriteFile(dir.file("Scenarios/Ringtown/V2/default.trn"), trn);
    }
    // The rail file and the list naming it must exist before LoadRailLists runs. A rail that did
    // not load comes back as null, which callers check first.
    Rail* Load(const std::vector<int16_t>& links) {
        WriteRail("r.rail", links);
        std::string list;
        AppendRailListTrack(list, "r.rail");
        WriteLists(list, "");
        LoadRailLists(gScenarioName);
        return FindRail("Scenarios\\Ringtown\\V2\\Tracks\\r.rail");
    }
    // Declared before cwd, whose initialiser needs dir.path(). Destruction runs the other way
    // round, so the working directory guard ends before the folder object does.
    testsupport::TempDir dir;
    testsupport::ScopedCwd cwd{dir.path()};
};

}  // namespace

TEST(RailMath, StraightSegmentMeasuresItsLength) {
    EXPECT_FLOAT_EQ(RailSegmentLength({{0, 0, 0}, {90, 0, 0}, {90, 0, 0}, {90, 0, 0}}, 9), 90.0f);
    EXPECT_EQ(RailSegmentLength({{0, 0, 0}, {90, 0, 0}, {90, 0, 0}, {90, 0, 0}}, 0), 0.0f);
    // A quarter circle of radius 100 is about 157 long.
    const float k = 100.0f * 1.5707963f;
    // The tangents are as long as the arc, 100 * pi / 2, which makes the Hermite curve follow the
    // circle closely but not exactly, hence the tolerance. The straight chord, about 141.4, would
    // still fail.
    EXPECT_NEAR(RailSegmentLength({{100, 0, 0}, {0, 0, 100}, {0, 0, k}, {-k, 0, 0}}, 64), 157.08f, 1.5f);
}

TEST_F(RailFiles, ClosedLoopWrapsAndZeroMoveKeepsTheParameter) {
    Rail* rail = Load({0, 1, 3, 4});
    ASSERT_NE(rail, nullptr);
    EXPECT_EQ(rail->closed, 1);
    EXPECT_EQ(rail->linkCount, 4);
    EXPECT_FLOAT_EQ(rail->totalLength, 4000.0f);
    EXPECT_EQ(rail->paramRange, 4.0f);
    EXPECT_FLOAT_EQ(rail->segments[4].startDistance, 4000.0f);
    // A closed rail keeps one segment more than it has links: a copy of the first, starting at the
    // full length of 4000.
    EXPECT_EQ(std::memcmp(&rail->segments[4].curve, &rail->segments[0].curve, sizeof(HermiteSegment)), 0);

    // Compared bit by bit: a zero move must hand the parameter back untouched, without rounding
    // from a trip through distances.
    for (float u : {0.0f, 0.37f, 3.999f, 2.123456f})
        EXPECT_EQ(std::bit_cast<uint32_t>(AdvanceOnRail(rail, u, 0.0f)), std::bit_cast<uint32_t>(u));

    // Along a straight side the parameter moves by distance / length.
    EXPECT_NEAR(AdvanceOnRail(rail, 0.25f, 100.0f), 0.35f, 1e-4f);
    EXPECT_NEAR(AdvanceOnRail(rail, 0.35f, -100.0f), 0.25f, 1e-4f);
    // Near the end of the last side a move forward continues on the first one.
    const float u = AdvanceOnRail(rail, 3.95f, 100.0f);
    EXPECT_GE(u, 0.0f);
    EXPECT_LT(u, 1.0f);
    Vec3 a, b;
    HermitePosition(rail->segments[3].curve, 0.95f, a);
    HermitePosition(rail->segments[static_cast<int>(u)].curve, u - std::floor(u), b);
    // The move is measured straight across the corner, not along the rail: from 50 units before
    // the corner, 100 units away lies sqrt(100^2 - 50^2) = 86.6 along the first side, so u is
    // about 0.087 and not 0.05.
    EXPECT_NEAR(Length(b - a), 100.0f, 0.01f);
    // And backwards from the start onto the last side.
    EXPECT_GT(AdvanceOnRail(rail, 0.02f, -50.0f), 3.0f);
}

TEST_F(RailFiles, OpenRailStopsOneUnitFromItsEnds) {
    Rail* rail = Load({0, 1});
    ASSERT_NE(rail, nullptr);
    EXPECT_EQ(rail->closed, 0);
    // An open rail's range ends 0.001 below its link count; the closed ring above has the full
    // 4.0.
    EXPECT_FLOAT_EQ(rail->paramRange, 2.0f - 0.001f);
    // The extension runs straight on from the end.
    const RailSegment& ext = rail->segments[2];
    EXPECT_FLOAT_EQ(ext.curve.p0.z, 1000.0f);
    EXPECT_FLOAT_EQ(ext.curve.p1.z, 2000.0f);
    EXPECT_FLOAT_EQ(ext.length, 1000.0f);

    const float end = AdvanceOnRail(rail, 1.5f, 5000.0f);
    EXPECT_NEAR(end, 1.999f, 1e-4f);  // rail distance total - 1
    // Pushing on from the stop must not creep any further.
    EXPECT_NEAR(AdvanceOnRail(rail, end, 5000.0f), end, 1e-4f);
    // One unit from the start of a 1000-unit link is parameter 0.001.
    EXPECT_NEAR(AdvanceOnRail(rail, 0.5f, -5000.0f), 0.001f, 1e-4f);
}

TEST_F(RailFiles, ReversedLinkAndOutsideParameters) {
    // Link 2 runs from 1 to 0: make it use the road segment 0 -> 1 backwards.
    gRoadNet.links[2].segment = 0;
    // Set before Load, which takes the direction from the link as it builds the curve; the rail
    // then starts at node 1, x = 1000, and runs towards smaller x.
    gRoadNet.links[2].reversed = 1;
    Rail* rail = Load({2});
    ASSERT_NE(rail, nullptr);
    Vec3 start, dir;
    HermitePosition(rail->segments[0].curve, 0.0f, start);
    HermiteTangent(rail->segments[0].curve, 0.5f, dir);
    EXPECT_FLOAT_EQ(start.x, 1000.0f);
    EXPECT_LT(dir.x, 0.0f);

    // Parameters from list files or scripts are kept inside the rail.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float u : {-5.0f, 1e9f, nan, std::numeric_limits<float>::infinity(), 1.0f}) {
        // A NaN result would fail both comparisons below, so they also prove that the answer is a
        // number.
        const float r = AdvanceOnRail(rail, u, 10.0f);
        EXPECT_GE(r, 0.0f) << u;
        EXPECT_LE(r, 1.0f) << u;
    }
    EXPECT_EQ(ClampRailParameter(rail, nan), 0.0f);
    EXPECT_EQ(ClampRailParameter(rail, -1.0f), 0.0f);
    // The clamp's upper bound is the link count, 1 here, without the 0.001 margin of paramRange.
    EXPECT_EQ(ClampRailParameter(rail, 7.5f), 1.0f);
    EXPECT_EQ(ClampRailParameter(rail, 0.25f), 0.25f);
}

TEST_F(RailFiles, ListsLoadEachRailOnceAndAtMost32) {
    // Covers a comment line, a lower-case keyword, surplus words after the name, another keyword
    // and a #Track without a name.
    std::string hli = "; objects\r\n#track dup.rail extra tokens\r\n#Object x\r\n#Track\r\n";
    std::string trn;
    AppendRailListTrack(trn, "DUP.rail");  // another case of the same name
    for (int i = 0; i < 34; ++i) {
        const std::string name = "r" + std::to_string(i) + ".rail";
        WriteRail(name, {static_cast<int16_t>(i % 4)});
        AppendRailListTrack(trn, name.c_str());
    }
    WriteRail("dup.rail", {0, 1}, {5, 6, 7});
    AppendRailListTrack(trn, "../escape.rail");
    AppendRailListTrack(trn, "missing.rail");
    WriteLists(hli, trn);
    LoadRailLists("Ringtown");
    // The full table is dup.rail, named by both lists but held once, plus r0 to r30: 1 + 31 = 32.
    EXPECT_EQ(gRailCount, 32);
    Rail* dup = FindRail("scenarios\\ringtown\\v2\\tracks\\DUP.RAIL");
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(dup->firstCount, 3);
    EXPECT_EQ(dup->firstList[2], 7);
    EXPECT_NE(FindRail("Scenarios\\Ringtown\\V2\\Tracks\\r30.rail"), nullptr);
    EXPECT_EQ(FindRail("Scenarios\\Ringtown\\V2\\Tracks\\r31.rail"), nullptr);  // the 33rd name
    // The lists stay loaded and rewound for the object and train loaders.
    ASSERT_TRUE(TextReader::NextLine(&gRailBufferA));
    // The reader passes over the "; objects" line, so the first line it gives is the track.
    EXPECT_STREQ(gRailBufferA.line, "#track dup.rail extra tokens");
    ASSERT_TRUE(TextReader::NextLine(&gRailBufferB));
    EXPECT_STREQ(gRailBufferB.line, "#Track DUP.rail");
    FreeRails();
    EXPECT_EQ(gRailCount, 0);

    // A scenario name that climbs out of the data folder builds no path at all.
    testsupport::WriteFile(dir.file("Scenarios/V2/default.hli"), "#Track dup.rail\r\n");
    LoadRailLists("..");
    EXPECT_EQ(gRailCount, 0);
    EXPECT_FALSE(TextReader::NextLine(&gRailBufferA));
}

TEST_F(RailFiles, BadRailFilesAreNotCreated) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> good;
    EncodeRailFile({}, {0, 1}, good);
    // Spoils one integer in a fresh copy of the good file, so a case has a single fault. The
    // offsets used are 0 for the magic, 4 for the first list's count and 8 for the link count.
    auto withInt = [&](size_t at, int32_t v) {
        std::vector<uint8_t> f = good;
        std::memcpy(&f[at], &v, 4);
        return f;
    };
    std::vector<uint8_t> badLink, shortFile = good;
    // The ring has links 0 to 4, so 5 is the first number outside.
    EncodeRailFile({}, {0, 5}, badLink);
    shortFile.pop_back();
    const Case cases[] = {{"magic", withInt(0, 0x5241494D)},  {"no links", withInt(8, 0)},
                          {"negative links", withInt(8, -2)}, {"too many links", withInt(8, 257)},
                          {"first list too long", withInt(4, 257)}, {"link outside", badLink},
                          {"short", shortFile}};
    for (const Case& c : cases) {
        testsupport::WriteFile(dir.file("bad.rail"), Bytes(c.bytes));
        // Starts with a null segments pointer, so the delete[] below is harmless if the failed
        // load allocated nothing.
        Rail rail{};
        EXPECT_FALSE(LoadRail("bad.rail", &rail)) << c.what;
        delete[] rail.segments;
    }
    // The unspoiled file must load, or the refusals above would prove nothing.
    testsupport::WriteFile(dir.file("bad.rail"), Bytes(good));
    Rail rail{};
    EXPECT_TRUE(LoadRail("bad.rail", &rail));
    delete[] rail.segments;
    // Drops the pointer to the array just deleted before the Rail is used again.
    rail = Rail{};
    gRoadNet.Clear(0);
    EXPECT_FALSE(LoadRail("bad.rail", &rail));  // no road network
}
