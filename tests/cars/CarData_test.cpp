// Car data from hand-made car tables: the grid entry rules, the table rules (negated travel, brand
// texts, drive layout, engine recordings, vinyl and rim lists) and the 69-line tuning readout with
// the clamps it writes back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "CarTestUtil.h"
#include "cars/CarData.h"

using namespace cartest;

namespace {

// A car id picks the column of a row, and column 0 is a filler. Car 1 therefore reads 180 in row
// 10 of Autos, while car 3 reads 0. "Flammen rot" stands twice among the vinyls, in columns 1 and
// 3, so that a lookup has two matches to choose from.
constexpr const char* kTables = R"(
table 23 Autos
row 2 | 0 | 1 | 1 | 1
row 3 | "" | "First" | "Second" | "Third"
row 10 | 0 | 180 | 0 | 0
row 11 | 0 | 1 | 2 | 3
row 12 | 0 | 1 | 1 | 1
row 13 | 0 | 1 | 1 | 1
row 14 | 0 | 1 | 1 | 1
row 15 | "" | "vQx" | "Brand" | ""
row 18 | 0 | 1.5 | 0 | 0
row 36 | 0 | 4 | 0 | 3
row 51 | "" | "<kein>" | "Anhaenger" | ""
table 30 Fahrphysik
row 2 | "" | "Demo"
table 39 Motoren
row 36 | 0 | 200 | 20 | 100
row 40 | 0 | 7 | 7 | 7
row 39 | 0 | 9 | 9 | 9
row 50 | "" | "rec:0,5000" | ":3000" | "plain"
row 51 | "" | "..:1,2,3" | "" | "b:1000,2000,3000,4000"
table 120 Vinyls
row 1 | "" | "Flammen rot" | "Streifen" | "Flammen rot"
table 140 VinylAddOns
row 1 | "" | "0" | "1A" | "BEEF"
table 136 Felgen
row 1 | "" | "Stern" | "Speiche"
row 2 | "" | "0" | "FF"
)";

class CarDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        world = std::make_unique<CarWorld>(dir.path());
        CarWorld::AddTables(kTables);
    }
    void TearDown() override { world.reset(); }
    // Clears carData first, so that nothing from an earlier read can pass for a result of this
    // one. The returned reference is to the fixture's single car: a second Read also changes what
    // an earlier reference shows, so check the first car before reading the next.
    CarData& Read(const RaceGridEntry& e) {
        car.carData = CarData{};
        ReadCarData(&e, &car);
        return car.carData;
    }

    // Declared before world, so the folder is made first and destroyed last.
    testsupport::TempDir dir;
    std::unique_ptr<CarWorld> world;
    AutoStruct car;
};

TEST_F(CarDataTest, GridEntryValuesAreClampedAndTheCarIdIsAtLeastOne) {
    // The driver is held to 0..11. The second driver is stored one lower than the entry's value,
    // with 0 staying 0: 5 gives 4, 12 gives 11, and both 0 and 1 give 0.
    const struct {
        int32_t carId, driver, second;
        int32_t wantId, wantDriver, wantSecond;
    } cases[] = {{0, 15, 0, 1, 11, 0}, {-3, -3, 5, 1, 0, 4}, {2, 4, 12, 2, 4, 11}, {3, 0, 1, 3, 0, 0}};
    for (const auto& c : cases) {
        RaceGridEntry e = Entry(c.carId, c.driver);
        e.Reserved = c.second;
        const CarData& d = Read(e);
        EXPECT_EQ(d.carId, c.wantId);
        EXPECT_EQ(d.driverNumber, c.wantDriver);
        EXPECT_EQ(d.secondDriver, c.wantSecond);
    }
    EXPECT_STREQ(Read(Entry(-3)).displayName, "First") << "a negative id reads column 1";
}

TEST_F(CarDataTest, TableRules) {
    const CarData& d = Read(Entry(1));
    EXPECT_FLOAT_EQ(d.FederMin, -1.5f);
    // 180 comes out as 50, the factor 1/3.6 being that from km/h to m/s.
    EXPECT_FLOAT_EQ(d.topSpeed, 180.0f * 0.2777778f);
    EXPECT_STREQ(d.nameText2, "[") << "the brand text is replaced ignoring case";
    EXPECT_STREQ(d.trailerName, "") << "a name starting with '<' tows nothing";
    EXPECT_STREQ(d.folderName, "Demo");
    EXPECT_EQ(d.Antrieb, 0) << "row 36 = 4 gives 3, which is no layout";
    // The volume is held to 50..140: car 1's 200 comes down to 140, and car 2's 20 goes up to 50.
    EXPECT_EQ(d.SndVolume, 140);
    EXPECT_FLOAT_EQ(d.StabiBalV, 0.5f);
    EXPECT_EQ(d.rearDriveShare, 60);

    const CarData& second = Read(Entry(2));
    EXPECT_EQ(second.Antrieb, 0) << "row 36 = 0 gives -1";
    EXPECT_EQ(second.SndVolume, 50);
    EXPECT_STREQ(second.trailerName, "Anhaenger");
    EXPECT_STREQ(second.nameText2, "Brand");
    EXPECT_EQ(Read(Entry(3)).Antrieb, 2);
}

TEST_F(CarDataTest, EngineRecordingNamesAndSpeeds) {
    // A cell is a name, a colon and up to three speeds. A speed that is 0 or missing falls back to
    // 2000, 4000 or 6000 by its place, so "rec:0,5000" gives 2000, 5000, 6000; a fourth is
    // ignored. Without a usable name, one is built from the number in row 40 (A) or row 39 (B),
    // but speeds given are still kept.
    const struct {
        int32_t car;
        const char* nameA;
        int32_t rpmA[3];
        const char* nameB;
        int32_t rpmB[3];
    } cases[] = {
        {1, "rec", {2000, 5000, 6000}, "m_ap_9_", {1, 2, 3}},  // ".." is no recording name
        {2, "m_ms_7_", {3000, 4000, 6000}, "m_ap_9_", {2000, 4000, 6000}},
        {3, "m_ms_7_", {2000, 4000, 6000}, "b", {1000, 2000, 3000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.car);
        const CarData& d = Read(Entry(c.car));
        EXPECT_STREQ(d.engineNameA, c.nameA);
        EXPECT_STREQ(d.engineNameB, c.nameB);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(d.engineSpeeds[k], c.rpmA[k]);
            EXPECT_EQ(d.engineSpeeds[3 + k], c.rpmB[k]);
        }
    }
}

TEST_F(CarDataTest, VinylAndRimNamesAreLookedUpAndTheLastMatchWins) {
    RaceGridEntry e = Entry(1);
    std::snprintf(e.PaintName, sizeof e.PaintName, "flammen ROT");
    std::snprintf(e.RimName, sizeof e.RimName, "Speiche");
    const CarData& d = Read(e);
    // Columns 1 and 3 both match, and 3 wins. The add-on id is the hexadecimal text in that same
    // column, here "BEEF". The stored name keeps the entry's spelling, not the table's.
    EXPECT_EQ(d.vinylIndex, 3);
    EXPECT_EQ(d.vinylAddOnId, 0xBEEF);
    EXPECT_STREQ(d.vinylName, "flammen_ROT") << "matched with its space, stored with an underscore";
    EXPECT_EQ(d.rimIndex, 2);
    EXPECT_EQ(d.rimAddOnId, 0xFF);

    std::snprintf(e.PaintName, sizeof e.PaintName, "Unbekannt");
    std::snprintf(e.RimName, sizeof e.RimName, "a:b");
    const CarData& none = Read(e);
    // Index 0 means no match, since the lists start at column 1.
    EXPECT_EQ(none.vinylIndex, 0);
    EXPECT_STREQ(none.vinylName, "");
    EXPECT_EQ(none.vinylAddOnId, 0);
    EXPECT_EQ(none.rimIndex, 0);
}

TEST_F(CarDataTest, ReadoutHasItsLinesAndWritesItsClampsBack) {
    Read(Entry(1));
    for (int32_t line = 0; line < kCarSetupLines; ++line) {
        char prefix[8];
        std::snprintf(prefix, sizeof prefix, "#%02d ", line);
        const std::string text = FormatCarSetupLine(&car, line);
        // Searching backwards from position 0 can only match at the start, so this tests that the
        // line begins with its number.
        EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
        EXPECT_EQ(text.find("????"), std::string::npos) << text;
    }
    EXPECT_STREQ(FormatCarSetupLine(&car, 99), "#99 ????");
    EXPECT_STREQ(FormatCarSetupLine(&car, kCarSetupLines), "#69 ????");

    // Formatting a line is not read-only: it clamps the field in the car before printing it.
    car.carData.Antrieb = 5;
    EXPECT_STREQ(FormatCarSetupLine(&car, 15), "#15   Antrieb: 2");
    EXPECT_EQ(car.carData.Antrieb, 2);
    car.carData.SndVolume = 400;
    EXPECT_STREQ(FormatCarSetupLine(&car, 35), "#35 SndVolume: 140");
    car.carData.SaugSound = -4;
    EXPECT_STREQ(FormatCarSetupLine(&car, 36), "#36 SaugSound: 0");
    EXPECT_EQ(car.carData.SaugSound, 0);
}

TEST_F(CarDataTest, AChangedDeformationFactorReachesTheRaceCars) {
    const float before = gDeformCar;
    gNumCars = 2;
    gCars[0].deform.factor = gCars[1].deform.factor = 2.0f;
    gDeformCar = 250.0f;
    EXPECT_STREQ(FormatCarSetupLine(&car, 59), "#59   DefoCar: 100.0");
    EXPECT_FLOAT_EQ(gCars[0].deform.factor, 100.0f);
    EXPECT_FLOAT_EQ(gCars[1].deform.factor, 100.0f);
    gNumCars = 0;
    // The global outlives the fixture, so its old value is put back for later tests.
    gDeformCar = before;
}

}  // namespace
