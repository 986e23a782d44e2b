// The street list and the traffic vehicle file: written by the writers, read back by the readers,
// and the readers' rules on hand-written files.
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "ai/TrafficFiles.h"
#include "core/RaceState.h"
#include "core/Random.h"

namespace {

// Each test makes a Folder, puts a text under the relative path that belongs to a bare name such
// as "T" or "van", calls the reader with that name and compares what it delivers. ReadStreetList
// leaves its results in globals that outlive a test, so the tests set those that matter beforehand
// and put some back at the end. ReadTrafficVehicleFile fills a struct of the caller and draws its
// random parts from gRandomSeed. In Folder, dir must stand before cwd: cwd is built from its path
// and is destroyed first.
struct Folder {
    testsupport::TempDir dir;
    testsupport::ScopedCwd cwd{dir.path()};
    void Put(const std::string& rel, const std::string& text) { testsupport::WriteFile(dir.file(rel), text); }
};

TEST(TrafficFiles, StreetListHeaderValuesAndClamps) {
    Folder f;
    struct Case {
        const char* header;
        int gameType;
        // The first header value, cut to 250 for game types 1 and 2 only: 400 becomes 250 there
        // but stays 400 for type 3.
        int capacity;
        // Both are ten times the header's values: 50 gives a view of 500 and a fifth value of 80
        // gives 800. With a fifth value of 0 the near distance is 1.25 times the view, so 300
        // gives 3000 and 3750.
        float view, nearDist;
        // The seventh header value is optional and capped at 100, so 150 reads as 100. The value
        // before differs from the expected one where a density is given, which shows that it was
        // really replaced.
        int densityBefore, density;
    } cases[] = {
        {"200, 300, 1, 0, 0, 0", 0, 200, 3000, 3750, 50, 50},  // no density: the previous value stays
        {"400, 300, 1, 0, 0, 0", 1, 250, 3000, 3750, 50, 50},  // races keep at most 250
        {"400, 300, 1, 0, 0, 0", 2, 250, 3000, 3750, 50, 50},
        {"400, 300, 1, 0, 0, 0", 3, 400, 3000, 3750, 50, 50},
        {"10, 50, 1, 0, 80, 0, 150", 0, 10, 500, 800, 50, 100},
        {"10, 50, 1, 0, 80, 0, 30", 0, 10, 500, 800, 70, 30},
    };
    for (const Case& c : cases) {
        f.Put("Traffic/Streets/T.slt", std::string("; comment\r\n\r\n") + c.header + "\r\npkw, 1.0, 1.0, 0, 0\r\n");
        // The game type decides the capacity limit during the read, so it has to be set before the
        // call.
        gGameType = c.gameType;
        gTrafficDensityPercent = c.densityBefore;
        EXPECT_EQ(ReadStreetList("T", false), 1) << c.header;
        EXPECT_EQ(gTrafficCapacity, c.capacity) << c.header;
        EXPECT_FLOAT_EQ(gTrafficViewDistance, c.view) << c.header;
        EXPECT_FLOAT_EQ(gTrafficNearDistance, c.nearDist) << c.header;
        EXPECT_EQ(gTrafficDensityPercent, c.density) << c.header;
    }
    gGameType = 0;
    gTrafficDensityPercent = 50;
}

TEST(TrafficFiles, StreetListEntriesRoundTripAndFailures) {
    Folder f;
    StreetListHeader h;
    h.capacity = 12;
    h.viewDistance = 250;
    h.densityPercent = 60;
    std::vector<StreetListLine> lines = {
        {"pkw_blau", 0.9f, 0, "", "", 0},
        {"van", 0.8f, 2, "hupe", "", 0},
        {"polizei", 1.1f, 1, "hupe2", "sirene", 3},
    };
    f.Put("Traffic/Streets/Demo.slt", StreetListText(h, lines));
    ASSERT_EQ(ReadStreetList("Demo", false), 3);
    EXPECT_EQ(gTrafficCapacity, 12);
    EXPECT_EQ(gTrafficDensityPercent, 60);
    EXPECT_STREQ(gStreetList[0].typeName, "pkw_blau");
    // The line was written with flag 0 but no siren name; without a name the flag reads back as
    // -1. The van below, with a horn only, gives the same.
    EXPECT_EQ(gStreetList[0].sirenFlag, -1);
    EXPECT_STREQ(gStreetList[0].hornName, "");
    EXPECT_FLOAT_EQ(gStreetList[1].speedFactor, 0.8f);
    EXPECT_EQ(gStreetList[1].maxCount, 2);
    EXPECT_STREQ(gStreetList[1].hornName, "hupe");
    EXPECT_EQ(gStreetList[1].sirenFlag, -1);
    EXPECT_STREQ(gStreetList[2].sirenName, "sirene");
    EXPECT_EQ(gStreetList[2].sirenFlag, 3);

    // A reload keeps the capacity and count of the previous read.
    f.Put("Traffic/Streets/Demo.slt", "99, 10, 1, 0, 0, 0\r\nvan, 1, 1, 0, 0\r\n");
    EXPECT_EQ(ReadStreetList("Demo", true), 1);
    // The new header's 99 is passed over on a reload, so the 12 of the first read stands.
    EXPECT_EQ(gTrafficCapacity, 12);

    // No list, no header, no entries, and a count beyond the lines.
    gTrafficCapacity = 5;
    EXPECT_EQ(ReadStreetList("Missing", false), 0);
    f.Put("Traffic/Streets/Empty.slt", "; only a comment\r\n");
    EXPECT_EQ(ReadStreetList("Empty", false), 0);
    EXPECT_EQ(gTrafficCapacity, 0);
    f.Put("Traffic/Streets/None.slt", "10, 10, 0, 0, 0, 0\r\n");
    // The third header value is the number of entries. With 0 of them the list counts as empty and
    // the capacity is 0 too, although the header asks for 10.
    EXPECT_EQ(ReadStreetList("None", false), 0);
    EXPECT_EQ(gTrafficCapacity, 0);
    f.Put("Traffic/Streets/Short.slt", "10, 10, 5, 0, 0, 0\r\nvan, 1, 1, 0, 0\r\n");
    // The header promises five entries but one line follows: the result is the number of lines
    // really read.
    EXPECT_EQ(ReadStreetList("Short", false), 1);
    gTrafficDensityPercent = 50;
}

TrafficVehicleSpec DemoSpec() {
    TrafficVehicleSpec s;
    s.typeName = "van";
    s.torqueCurve = {100, 150, 200, 220, 210, 180};
    // Two leading ratios come before the forward gears, so these six values make four gears.
    s.gearRatios = {0, 0, 3.5f, 2.1f, 1.4f, 1.0f};
    s.mass = 1800;
    s.tailLight = {0, 6, -22};
    s.headLight = {0, 7, 22};
    s.engineSound = "motor_van";
    s.topSpeedKmh = 72;  // 20 m/s: a slow vehicle
    s.indicatorPeriod = 0.7f;
    return s;
}

TEST(TrafficFiles, VehicleFileRoundTripAndDerivedValues) {
    Folder f;
    f.Put("Traffic/van/_van.trf", TrafficVehicleFileText(DemoSpec()));
    // The top speed is drawn at random on each read, so its range is tried with several seeds.
    for (int seed : {7, 1234, 99999}) {
        gRandomSeed = seed;
        TrafficVehicleType t;
        ASSERT_TRUE(ReadTrafficVehicleFile("VAN", t)) << "the header name matches without case";
        EXPECT_STREQ(t.typeName, "van");
        // DemoSpec sets no axle values; this and the next line check what the spec holds by
        // default.
        EXPECT_FLOAT_EQ(t.frontHalfTrack, 8.0f);
        EXPECT_FLOAT_EQ(t.rearAxle, -13.0f);
        EXPECT_FLOAT_EQ(t.maxTorque, 220.0f);
        // The peak of 220 gives an engine braking of 0.132 and an inertia of 0.11. The stored
        // curve has the braking loss added on top: 1000 rpm is about 104.71 rad/s, so the file's
        // 150 is stored as about 163.82.
        EXPECT_FLOAT_EQ(t.engineBraking, 0.0006f * 220.0f);
        EXPECT_FLOAT_EQ(t.engineInertia, 0.0005f * 220.0f);
        // Full throttle at each 1000 rpm step gives the file's torque.
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(t.torqueCurve[i] - i * 1000.0f * 0.10471204f * t.engineBraking, DemoSpec().torqueCurve[i], 1e-3);
        EXPECT_EQ(t.torqueCurve[7], 0.0f);
        EXPECT_EQ(t.gearCount, 4);
        EXPECT_FLOAT_EQ(t.gearRatios[5], 1.0f);
        EXPECT_FLOAT_EQ(t.mass, 1800.0f);
        EXPECT_FLOAT_EQ(t.headLight.z, 22.0f);
        EXPECT_STREQ(t.engineSoundName, "motor_van");
        EXPECT_EQ(t.slowVehicle, 1);
        // The draw stays within a fifth of the file's 20 m/s, from 16 to 24; the small margin
        // allows for rounding at the lower end.
        EXPECT_GE(t.topSpeed, 20.0f * 0.8f - 1e-3f);
        EXPECT_LE(t.topSpeed, 20.0f * 1.2f);
        EXPECT_FLOAT_EQ(t.indicatorPeriod, 0.7f);
        EXPECT_FLOAT_EQ(t.massShare, 0.55f);
        EXPECT_STREQ(t.trailerName, "");
    }
}

TEST(TrafficFiles, VehicleFileRejectsWhatTheFormatForbids) {
    Folder f;
    const std::string good = TrafficVehicleFileText(DemoSpec());
    // The rows show the format: a "!" line with the vehicle's name, then "#" keywords matched
    // exactly, each with one value line. In GETR the second value is the gear count and two ratios
    // more than the gears must follow, so a count of 2 with three ratios fails.
    struct Case {
        const char* what;
        std::string text;
        bool ok;
    } cases[] = {
        {"good", good, true},
        {"quotes are dropped", "!\"van\"\r\n#\"TOPS\"\r\n\"100\"\r\n", true},
        {"no header", "#TOPS\r\n100\r\n", false},
        {"other name", "!car\r\n#TOPS\r\n100\r\n", false},
        {"lower-case keyword", "!van\r\n#tops\r\n100\r\n", false},
        {"trailing blank", "!van\r\n#TOPS \r\n100\r\n", false},
        {"unknown keyword", "!van\r\n#WING\r\n1\r\n", false},
        {"two value lines", "!van\r\n#TOPS\r\n100\r\n100\r\n", false},
        {"keyword without value", "!van\r\n#TOPS\r\n", false},
        {"missing REIF token", "!van\r\n#REIF\r\n1,2,3,4,5,6,7,8,9\r\n", false},
        {"missing LITS token", "!van\r\n#LITS\r\n1,2,3,4,5\r\n", false},
        {"GETR short", "!van\r\n#GETR\r\n0, 2, 1, 2, 3\r\n", false},
        {"GETR eight gears", "!van\r\n#GETR\r\n0, 8, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8\r\n", true},
        // Eight gears keep six, and the six gears' eight ratios are all the line must give.
        {"GETR eight gears, eight ratios", "!van\r\n#GETR\r\n0, 8, 0, 0, 1, 2, 3, 4, 5, 6\r\n", true},
        {"GETR eight gears, seven ratios", "!van\r\n#GETR\r\n0, 8, 0, 0, 1, 2, 3, 4, 5\r\n", false},
        {"GETR negative gear count", "!van\r\n#GETR\r\n0, -1, 0, 0\r\n", false},
        {"SOUN without name", "!van\r\n#SOUN\r\n2500\r\n", true},
    };
    for (const Case& c : cases) {
        f.Put("Traffic/van/_van.trf", c.text);
        // A fresh struct for each row, so that no value of an earlier file can pass for one just
        // read.
        TrafficVehicleType t;
        EXPECT_EQ(ReadTrafficVehicleFile("van", t), c.ok) << c.what;
        // This is a prefix test, so it takes in both accepted rows with eight gears. Of the ratios
        // 0, 0, 1 to 6 the last lands in index 7; the longer row's 7 and 8 are dropped.
        if (c.ok && std::string(c.what).rfind("GETR eight gears", 0) == 0) {
            EXPECT_EQ(t.gearCount, 6);
            EXPECT_FLOAT_EQ(t.gearRatios[7], 6.0f);
        }
        if (c.ok && std::string(c.what) == "SOUN without name") EXPECT_STREQ(t.engineSoundName, "nixlalla");
    }
}

TEST(TrafficFiles, TrailerDrawFollowsTheWeightsAndTheFirstPairMeansNone) {
    Folder f;
    TrafficVehicleSpec s = DemoSpec();
    // The name of the first pair has no effect: its weight of 60 is the chance of no trailer,
    // which leaves 40 in 100 for the ramp.
    s.trailers = {{60, "anything"}, {40, "aufl_schanze"}};
    f.Put("Traffic/van/_van.trf", TrafficVehicleFileText(s));
    // Seeded once, outside the loop: seeding before each read would repeat the same draw 400
    // times.
    gRandomSeed = 7;
    int ramps = 0;
    const int n = 400;
    for (int i = 0; i < n; ++i) {
        TrafficVehicleType t;
        ASSERT_TRUE(ReadTrafficVehicleFile("van", t));
        if (t.rampTrailer) {
            ++ramps;
            EXPECT_STREQ(t.trailerName, "aufl_schanze");
        } else {
            EXPECT_STREQ(t.trailerName, "");
        }
    }
    // About 160 of the 400 reads should draw the ramp. The bounds of 120 and 200 lie some four
    // standard deviations away, wide enough for chance but too narrow for swapped weights, which
    // would give about 240.
    EXPECT_GT(ramps, n * 30 / 100);
    EXPECT_LT(ramps, n * 50 / 100);
}

}  // namespace
