// The field of a single race from a small data set: the allowed-car list, opponents in cars of the
// player's class chosen alternately below and above it, the grid by the last finishing order, and
// a split-screen field that keeps the drivers' names.
#include <gtest/gtest.h>

#include <string>

#include <lauxlib.h>
#include <lua.h>

#include "core/Random.h"
#include "gui/dataset/DataSetSource.h"
#include "gui/dataset/NDDataSet.h"
#include "race/RaceData.h"
#include "script/LevelScript.h"

namespace {

// Cars 1..5 with classes 100, 110, 120, 300, 130 (car 4 too far above); car 5 of another kind.
constexpr const char* kTables = R"(
table 9 Fahrer
row 2 | "" | "Ann" | "Ben" | "Cid" | "Dora"
row 3 | 0 | 1.9 | "7" | 3 | 0
table 13 Strecken
row 2 | 0 | 1
row 3 | 0.0 | 2.5
table 15 Szenerien
row 2 | "" | "DemoTown"
table 23 Autos
row 1 | 0 | 1 | 1 | 1 | 1 | 1
row 2 | 0 | 1 | 1 | 1 | 1 | 1
row 4 | 0 | 100 | 110 | 120 | 300 | 130
row 7 | 0 | 1 | 1 | 1 | 1 | 1
row 42 | 0 | 0 | 0 | 0 | 0 | 3
)";

class RaceDataField : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(TFC::ParseDataSetSource(kTables, set_, error)) << error;
        gRandomSeed = 7;
    }
    TFC::CF_NDDataSet set_;
};

TEST(IdList, ParsingAndMembership) {
    struct Case {
        const char* text;
        int32_t id;
        bool contained;
    } cases[] = {{"#3", 3, false}, {"#3", 4, true}, {"", 9, true}, {"0,5", 5, true}, {"0,5", 0, false}, {"1 2", 12, true}};
    for (const Case& c : cases) {
        IdList list;
        list.Parse(c.text);
        EXPECT_EQ(list.Contains(c.id), c.contained) << c.text << " " << c.id;
    }
}

TEST_F(RaceDataField, OpponentsComeFromTheDriverTableInCarsOfThePlayersClass) {
    RaceData d(&set_);
    EXPECT_EQ(d.opponentOrderCount, 4);
    d.playerCarRow = 2;
    RaceFieldChoices c;
    c.opponents = 3;
    c.laps = 5;
    c.mixedCars = 1;
    c.difficulty = 2;
    c.playerName = "Pat";
    d.BuildField(c);
    EXPECT_EQ(d.trackName, "DemoTown");
    EXPECT_FLOAT_EQ(d.trackValue, 2.5f);
    EXPECT_EQ(d.numCars, 4);
    EXPECT_EQ(d.laps, 5);
    EXPECT_EQ(d.opponentPerformance, 100);
    EXPECT_EQ(d.drivers[0].name, "Pat");
    EXPECT_EQ(d.drivers[0].carRow, 2);
    // Candidates by class: 1 (100), 2 (110), 3 (120); first below, then above, wrapping round.
    EXPECT_EQ(d.drivers[1].carRow, 1);
    EXPECT_EQ(d.drivers[2].carRow, 3);
    EXPECT_EQ(d.drivers[3].carRow, 3);  // below again: from 1 the list wraps to 3
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(d.drivers[i].name, d.GetDriverName(d.drivers[i])) << i;
        EXPECT_NE(d.drivers[i].name.rfind("Driver #", 0), 0u) << i;
    }
    // The first race after a reset: the last record of the field starts first.
    EXPECT_EQ(d.drivers[3].gridPosition, 1);
    EXPECT_EQ(d.drivers[0].gridPosition, 4);
}

TEST_F(RaceDataField, WithoutMixedCarsOrWithAnExcludingListEveryOpponentTakesThePlayersCar) {
    for (int mixed = 0; mixed < 2; ++mixed) {
        RaceData d(&set_);
        d.playerCarRow = 2;
        d.allowedOpponentCars.Parse(mixed ? "#1,3" : "");
        RaceFieldChoices c;
        c.opponents = 2;
        c.mixedCars = static_cast<uint8_t>(mixed);
        d.BuildField(c);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(d.drivers[i].carRow, 2) << mixed << " " << i;
    }
}

TEST_F(RaceDataField, DriverValuesReadFloatsAndTextsOnly) {
    RaceData d(&set_);
    DriverRecord r;
    const int32_t expected[] = {0, 1, 7, 0, 0};  // row 3 holds 1.9, "7", the int 3, 0
    for (int32_t row = 1; row <= 4; ++row) {
        r.driverRow = row;
        EXPECT_EQ(d.GetDriverValue(r), expected[row]) << row;
    }
}

TEST_F(RaceDataField, ASplitScreenFieldKeepsTheNamesAndTheOrderOfTheLastRace) {
    RaceData d(&set_);
    d.drivers[0].name = "Left";
    d.drivers[1].name = "Right";
    d.drivers[0].lastFinish = 2;
    d.drivers[1].lastFinish = 1;
    const int32_t pairs[2][2] = {{0, 1}, {1, 3}};
    d.BuildSplitScreenField(2, pairs, RaceFieldChoices{});
    EXPECT_EQ(d.numCars, 2);
    EXPECT_EQ(d.raceMode, 21);
    EXPECT_EQ(d.carSetupValue, 50);
    EXPECT_EQ(d.drivers[0].name, "Left");
    EXPECT_EQ(d.drivers[1].carRow, 3);
    EXPECT_EQ(d.drivers[1].driverRow, 2);
    EXPECT_EQ(d.drivers[1].gridPosition, 1);
    EXPECT_EQ(d.drivers[0].gridPosition, 2);
}

// Either field starts the level script afresh: a global that the last race's script left behind is
// gone. A single race also switches the profile's boost off; the split-screen field reads it.
TEST_F(RaceDataField, EitherFieldStartsAFreshLevelScriptAndOnlyASingleRaceClearsTheBoostSwitch) {
    const int32_t pairs[2][2] = {{0, 1}, {1, 3}};
    struct Case {
        bool split;
        float boostBudget;
        int32_t boostAfter;
    } cases[] = {{false, 0.0f, 0}, {true, 1.0f, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.split ? "split screen" : "single race");
        ASSERT_TRUE(gLevelScript.OpenState());
        lua_State* before = gLevelScript.L;
        ASSERT_EQ(luaL_dostring(before, "LeftBehind = 1"), 0);
        RaceData d(&set_);
        int32_t profileBoost = 1;
        RaceFieldChoices choices;
        choices.boostOption = 1;
        choices.profileBoostOption = &profileBoost;
        if (c.split) d.BuildSplitScreenField(2, pairs, choices);
        else d.BuildField(choices);
        ASSERT_NE(gLevelScript.L, nullptr) << "the next race's script needs a state";
        lua_getglobal(gLevelScript.L, "LeftBehind");
        EXPECT_TRUE(lua_isnil(gLevelScript.L, -1));
        lua_pop(gLevelScript.L, 1);
        EXPECT_FLOAT_EQ(d.boostBudget, c.boostBudget);
        EXPECT_EQ(profileBoost, c.boostAfter);
    }
    gLevelScript.Clear(false);
}

}  // namespace
