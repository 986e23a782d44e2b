// The trigger file and the level script: records, names, the chunk, trigger tables and bad files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptTestSupport.h"
#include "race/RaceScriptEvents.h"
#include "script/LevelScriptEvents.h"
#include "script/LuaObject.h"
#include "world/scenario/LoadedScenario.h"

using namespace scripttest;

namespace {

// The tests build a trigger file in memory, hand its bytes to LoadTriggerData and compare two
// results: the records in gLevelScript and the Lua globals that the chunk and the triggers leave
// behind. gLevelScript is shared, so the fixture clears it around each test; a second load without
// a Clear adds its records behind those already there. Clear(true) drops the records but keeps the
// Lua state and its globals, which the tests with repeated loads depend on.
const Vec3 kUnitAxes[3] = {Vec3{10, 0, 0}, Vec3{0, 10, 0}, Vec3{0, 0, 10}};
constexpr uint32_t kActiveForCars = kTriggerActive | kTriggerPlayerCars | kTriggerAiCars;

// Each axis vector runs from the centre to a face, so with axes of length 10 a box at the origin
// reaches from -10 to 10.
TriggerFileBox Box(const char* name, Vec3 centre, uint32_t flags = kActiveForCars) {
    return TriggerFileBox{centre, {kUnitAxes[0], kUnitAxes[1], kUnitAxes[2]}, flags, name};
}

// The result is false when the file is bad and also when only the chunk fails. The bytes are gone
// once this returns, so the records read afterwards cannot rest on them.
bool Load(const std::vector<TriggerFileBox>& boxes, const std::string& chunk, bool createTables = true) {
    const std::string bytes = BuildTriggerFile(8, 8, boxes, chunk);
    return LoadTriggerData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "test.trg", createTables);
}

class LevelScriptTest : public ::testing::Test {
protected:
    void SetUp() override { gLevelScript.Clear(false); }
    void TearDown() override { gLevelScript.Clear(false); }
};

}  // namespace

TEST_F(LevelScriptTest, TwoBoxesOfOneNameFormOneTrigger) {
    ASSERT_TRUE(Load({Box("Gate", {0, 0, 100}), Box("Gate", {0, 0, -100}), Box("Other", {500, 0, 0})}, ""));
    lua_State* L = gLevelScript.L;
    ASSERT_NE(L, nullptr);
    EXPECT_EQ(gLevelScript.triggerCount, 3);
    // The second Gate box takes the index of the first box of its name, 0 instead of 1, while
    // Other keeps its own position, 2.
    EXPECT_EQ(gLevelScript.TriggerAt(1)->index, 0);
    EXPECT_EQ(gLevelScript.TriggerAt(2)->index, 2);
    EXPECT_EQ(Text(L, "Gate:Type()"), "Trigger");
    // One call on the shared object reaches both records of the name.
    ASSERT_TRUE(RunLua(L, "Gate:Deactivate()"));
    EXPECT_FALSE(gLevelScript.TriggerAt(0)->flags & kTriggerActive);
    EXPECT_FALSE(gLevelScript.TriggerAt(1)->flags & kTriggerActive);
    EXPECT_TRUE(gLevelScript.TriggerAt(2)->flags & kTriggerActive);
    // Other was active until here, so its cleared flag shows that an explicit nil counts as false.
    // Only leaving the argument out, as in the next call, means true.
    ASSERT_TRUE(RunLua(L, "Gate:Activate(false) Other:Activate(nil)"));
    EXPECT_FALSE(gLevelScript.TriggerAt(2)->flags & kTriggerActive);
    ASSERT_TRUE(RunLua(L, "Gate:Activate()"));
    EXPECT_TRUE(gLevelScript.TriggerAt(1)->flags & kTriggerActive);
    EXPECT_EQ(gLevelScript.TriggerAt(0)->flags & kTriggerLoaded, kTriggerLoaded);
}

TEST_F(LevelScriptTest, APlainTableOfTheChunkBecomesTheTriggersObject) {
    ASSERT_TRUE(Load({Box("Gate", {0, 0, 0}), Box("Gate", {0, 0, 50})},
                     "Gate = { Group = 3, Marker = 2, Obstacle = true }\n"
                     "function Gate.OnEnter() end\n"));
    lua_State* L = gLevelScript.L;
    EXPECT_EQ(Text(L, "Gate:Type()"), "Trigger");
    EXPECT_EQ(Number(L, "Gate.Group"), 3);
    EXPECT_EQ(Number(L, "Gate.Marker"), 2);
    EXPECT_EQ(Text(L, "type(Gate.OnEnter)"), "function");
    // Group and Marker are written to both records of the name, not just to the one whose index
    // the object has.
    const Trigger* first = gLevelScript.TriggerAt(0);
    const Trigger* second = gLevelScript.TriggerAt(1);
    EXPECT_EQ(first->group, 3);
    EXPECT_EQ(second->group, 3);
    EXPECT_EQ(second->marker, 2);
    // Both boxes are obstacles and markers of their own.
    EXPECT_EQ(gTriggerObstacles[0].trigger, first);
    EXPECT_EQ(gTriggerObstacles[1].trigger, second);
    EXPECT_EQ(gTriggerObstacles[2].trigger, nullptr);
    EXPECT_EQ(gMarkerTriggers[1].trigger, second);
    EXPECT_EQ(gMarkerTriggers[1].kind, 2);
    // The second box is centred at z = 50, so a maximum of 10 (centre 0 plus axis 10) shows that
    // the slot covers the first box alone.
    EXPECT_FLOAT_EQ(gTriggerObstacles[0].boundsMax.z, 10.0f);
    EXPECT_FLOAT_EQ(gTriggerObstacles[0].boundsMin.x, -10.0f);
}

TEST_F(LevelScriptTest, TableValuesOutsideTheirRangesAreMended) {
    ASSERT_TRUE(Load({Box("A", {0, 0, 0}), Box("B", {100, 0, 0}), Box("C", {200, 0, 0})},
                     "A = { Group = 256, Marker = 9, Obstacle = 1 }\n"
                     "B = { Group = -1, Marker = -4 }\n"
                     "C = { Group = '3', Marker = 0/0 }\n"));
    // A group out of range is not clamped but becomes -1, for 256 as for the string '3'. Markers
    // are clamped instead: 9 becomes 5 and -4 becomes 0, and the NaN of 0/0 also gives 0. Obstacle
    // = 1 is a number and not true, so A is no obstacle.
    const struct {
        int32_t record, group, marker;
        uint8_t obstacle;
    } cases[] = {{0, -1, 5, 0}, {1, -1, 0, 0}, {2, -1, 0, 0}};
    for (const auto& c : cases) {
        const Trigger* t = gLevelScript.TriggerAt(c.record);
        EXPECT_EQ(t->group, c.group) << c.record;
        EXPECT_EQ(t->marker, c.marker) << c.record;
        EXPECT_EQ(t->obstacle, c.obstacle) << c.record;
    }
}

TEST_F(LevelScriptTest, NamesThatAreNoIdentifiersGetNoObjectAndDoNotMerge) {
    ASSERT_TRUE(Load({Box("9lives", {0, 0, 0}), Box("9lives", {100, 0, 0}), Box("a-b", {200, 0, 0})}, ""));
    EXPECT_EQ(gLevelScript.TriggerAt(0)->index, 0);
    // Merging by name, as with two Gate boxes, would give 0 here.
    EXPECT_EQ(gLevelScript.TriggerAt(1)->index, 1);
    lua_State* L = gLevelScript.L;
    // 9lives cannot be written as a Lua variable, so the global is looked up by its string.
    lua_pushstring(L, "9lives");
    lua_rawget(L, LUA_GLOBALSINDEX);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);

    // Letters outside ASCII are refused too, and the last two names differ by one letter to mark
    // the length limit.
    const struct {
        const char* name;
        bool valid;
    } cases[] = {{"Gate", true}, {"_x9", true}, {"", false}, {"9a", false}, {"a b", false}, {"ä", false},
                 {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", true},
                 {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false}};
    for (const auto& c : cases) EXPECT_EQ(IsValidScriptName(c.name), c.valid) << c.name;
}

TEST_F(LevelScriptTest, TheChunkRunsAfterTheLoadsEventsSoItsHandlersSeeOnlyTheNextLoad) {
    const std::string chunk = "Loads = (Loads or 0) + 1\nfunction OnLoadingDone() Seen = (Seen or 0) + 1 end\n";
    for (int load = 0; load < 2; ++load) {
        // The first pass runs the chunk, which sets Loads to 1 and defines the handler. In the
        // second pass the kept state has that handler, so the event sets Seen to 1 before the
        // chunk raises Loads to 2. Were the event sent after the chunk, Seen would be 2.
        gLevelScript.Clear(true);
        CallScriptFunction(gLevelScript.L, "OnLoadingDone");
        ASSERT_TRUE(Load({Box("Gate", {0, 0, 0})}, chunk));
    }
    lua_State* L = gLevelScript.L;
    EXPECT_EQ(Number(L, "Loads"), 2);
    EXPECT_EQ(Number(L, "Seen"), 1);
    // The kept state found the trigger's table of the first load and bound it again.
    EXPECT_EQ(Text(L, "Gate:Type()"), "Trigger");
}

TEST_F(LevelScriptTest, AClearThatKeepsTheStateTurnsTriggerObjectsBackIntoTables) {
    ASSERT_TRUE(Load({Box("Gate", {0, 0, 0})}, "Gate = { Mine = 5 } Kept = nil"));
    lua_State* L = gLevelScript.L;
    // Taken after the load, when Gate is the trigger's object and no longer the chunk's plain
    // table, so that Kept outlives the record it refers to.
    ASSERT_TRUE(RunLua(L, "Kept = Gate"));
    gLevelScript.Clear(true);
    EXPECT_EQ(Text(L, "type(Gate)"), "table");
    EXPECT_EQ(Number(L, "Gate.Mine"), 5);
    // An object the script kept refers to a released record: harmless.
    EXPECT_TRUE(RunLua(L, "Kept:Deactivate() Kept:Activate()"));
    EXPECT_EQ(gLevelScript.triggerCount, 0);
}

TEST_F(LevelScriptTest, TriggerObjectsStayValidWhileTheRecordsGrow) {
    // The chunk can already use First, so the object exists before the chunk runs; otherwise Saved
    // would be nil and the call on it below would fail.
    ASSERT_TRUE(Load({Box("First", {0, 0, 0})}, "Saved = First"));
    Trigger* before = gLevelScript.TriggerAt(0);
    std::vector<TriggerFileBox> many;
    for (int i = 0; i < 600; ++i) many.push_back(Box(("T" + std::to_string(i)).c_str(), {float(i), 0, 0}));
    ASSERT_TRUE(Load(many, "", false));
    // Adding 600 records must not move the first one, or pointers held from before the growth
    // would dangle.
    EXPECT_EQ(gLevelScript.TriggerAt(0), before);
    // Saved and First reach the same record, so the later Activate wins. T599 is record 600, as
    // First keeps place 0.
    ASSERT_TRUE(RunLua(gLevelScript.L, "Saved:Deactivate() First:Activate() T599:Deactivate()"));
    EXPECT_TRUE(before->flags & kTriggerActive);
    EXPECT_FALSE(gLevelScript.TriggerAt(600)->flags & kTriggerActive);
}

TEST_F(LevelScriptTest, TheChunkMayNotBeBytecodeAndItsErrorsAreDropped) {
    // The leading byte 0x1b marks a precompiled Lua chunk, which is refused where source text
    // would be run.
    EXPECT_FALSE(Load({Box("Gate", {0, 0, 0})}, "\x1bLua\x51\x00 not really"));
    EXPECT_EQ(gLevelScript.triggerCount, 1);  // the triggers stay
    EXPECT_FALSE(Load({Box("Gate2", {0, 0, 0})}, "error('in the chunk')"));
    // The endless loop is stopped and fails like any other chunk error; the next load shows that
    // chunks still run afterwards.
    EXPECT_FALSE(Load({}, "while true do end"));
    EXPECT_TRUE(Load({}, "Fine = true"));
    EXPECT_EQ(Text(gLevelScript.L, "Fine"), "true");
}

TEST_F(LevelScriptTest, MalformedFilesFailWithoutReadingPastTheEnd) {
    const std::string good = BuildTriggerFile(8, 8, {Box("Gate", {0, 0, 0}), Box("Gate", {5, 0, 0})}, "X = 1");
    // Overwrites four bytes in little-endian order. The offsets used below are 0 for the magic, 4
    // for the version, 12 for the record count and 20 for the chunk length.
    auto patched = [&](size_t offset, uint32_t value) {
        std::string b = good;
        for (int i = 0; i < 4; ++i) b[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        return b;
    };
    // The whole records a cut file holds are added, as a reader stopping at the short read adds them;
    // the load still fails.
    const struct {
        const char* what;
        std::string bytes;
        // The header takes 32 bytes and a record 128, so the cut at 32 + 128 + 60 leaves one whole
        // record. "X = 1" is 5 bytes long, so a chunk length of 6 overruns by one after both
        // records were read. The huge count is refused before any record is added.
        int32_t kept;
    } cases[] = {
        {"empty", "", 0},
        {"short header", good.substr(0, 31), 0},
        {"magic", patched(0, 0x12345678), 0},
        {"version", patched(4, 0x00010002), 0},
        {"records beyond the end", patched(12, 3), 2},
        {"huge record count", patched(12, 0x7FFFFFFF), 0},
        {"chunk beyond the end", patched(20, 6), 2},
        {"cut in the chunk", good.substr(0, good.size() - 1), 2},
        {"cut in the second record", good.substr(0, 32 + 128 + 60), 1},
    };
    for (const auto& c : cases) {
        gLevelScript.Clear(false);
        EXPECT_FALSE(LoadTriggerData(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), c.what, true))
            << c.what;
        EXPECT_EQ(gLevelScript.triggerCount, c.kept) << c.what;
    }
    gLevelScript.Clear(false);
    // The untouched bytes load, so the failures above come from the patches and cuts alone.
    EXPECT_TRUE(LoadTriggerData(reinterpret_cast<const uint8_t*>(good.data()), good.size(), "good", true));
}

TEST_F(LevelScriptTest, AFullLengthNameKeepsItsTerminator) {
    std::string bytes = BuildTriggerFile(8, 8, {Box("x", {0, 0, 0})}, "");
    // Fill the whole 76-byte name field without a terminator.
    for (size_t i = 0; i < 76; ++i) bytes[32 + 52 + i] = 'N';
    // The name field starts 52 bytes into the record and runs to its end. Its last byte is given
    // up for the terminator, which leaves 75 letters, still a valid name that gets its object.
    ASSERT_TRUE(LoadTriggerData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "long", true));
    EXPECT_EQ(std::string(gLevelScript.TriggerAt(0)->name), std::string(75, 'N'));
    EXPECT_EQ(Text(gLevelScript.L, std::string(75, 'N') + ":Type()"), "Trigger");
}

TEST_F(LevelScriptTest, AGridOfZeroCellsTakesTheScenariosGrid) {
    const int32_t oldWidth = gScenarioGridWidth, oldHeight = gScenarioGridHeight;
    gScenarioGridWidth = 4;
    gScenarioGridHeight = 2;
    const std::string bytes = BuildTriggerFile(0, 0, {Box("Gate", {0, 0, 0})}, "");
    EXPECT_TRUE(LoadTriggerData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "zero", true));
    EXPECT_EQ(gLevelScript.gridWidth, 4);
    EXPECT_EQ(gLevelScript.gridHeight, 2);
    // Cleared so that the 4 by 2 grid of the first load cannot serve the second, which finds no
    // cells in the file or the scenario and must fail.
    gLevelScript.Clear(false);
    gScenarioGridWidth = gScenarioGridHeight = 0;
    EXPECT_FALSE(LoadTriggerData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "no grid", true));
    gScenarioGridWidth = oldWidth;
    gScenarioGridHeight = oldHeight;
}
