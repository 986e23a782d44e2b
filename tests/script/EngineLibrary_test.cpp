// The Engine library: timers, the cancel handler, random numbers, groups and markers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ScriptTestSupport.h"
#include "TestSupport.h"
#include "script/LevelScript.h"
#include "script/EngineLibrary.h"
#include "script/ScriptStep.h"
#include "shell/FrameDriver.h"
#include "core/Random.h"
#include "world/scenario/LoadedScenario.h"
#include "world/scenario/ScenarioLoader.h"

using namespace scripttest;

namespace {

// Runs short Lua chunks against a fresh level script and checks what the Engine functions leave
// behind in Lua globals, in gLevelScript and in the global group, marker and cancel state. Time
// stands still for the timers until StepTimers sets gFrameTime and runs one UpdateScriptTimers
// pass. TearDown puts back the frame time and clears the script, nothing more, so a test that
// changes groups, markers or the scenario name has to reset them itself.
class EngineLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        FreshLevelScript();
        L = gLevelScript.L;
        ASSERT_NE(L, nullptr);
        savedFrameTime = gFrameTime;
    }
    void TearDown() override {
        gFrameTime = savedFrameTime;
        gLevelScript.Clear(false);
    }
    void StepTimers(float seconds) {
        gFrameTime = seconds;
        UpdateScriptTimers();
    }
    lua_State* L = nullptr;
    float savedFrameTime = 0;
};

}  // namespace

TEST_F(EngineLibrary, ATimerCatchesUpSeveralPeriodsInOneStep) {
    ASSERT_TRUE(RunLua(L, "n = 0 Engine.CreateTimer(function() n = n + 1 return true end, 0.5)"));
    // One step of 1.0 holds two whole periods of 0.5 and leaves nothing over, so the next 0.25 is
    // too short for a call and the 0.25 after it completes the third period.
    StepTimers(1.0f);
    EXPECT_EQ(Number(L, "n"), 2);
    StepTimers(0.25f);
    EXPECT_EQ(Number(L, "n"), 2);
    StepTimers(0.25f);
    EXPECT_EQ(Number(L, "n"), 3);
}

TEST_F(EngineLibrary, ATimerStopsWhenItsFunctionReturnsNothingOrFails) {
    // Three ways a call can end: returning nothing, raising an error, returning true. Just the
    // last keeps its timer. The values after the period are handed to every call, so each one
    // appends "x7".
    ASSERT_TRUE(RunLua(L, "once = 0 Engine.CreateTimer(function() once = once + 1 end, 0.125)"
                       "bad = 0 Engine.CreateTimer(function() bad = bad + 1 error('x') end, 0.125)"
                       "args = '' Engine.CreateTimer(function(a, b) args = args .. a .. b return true end, 0.125, 'x', 7)"));
    // Each step spans three periods of 0.125, so the surviving timer runs six times over both
    // steps, while the other two must stop after their first call even with periods left in the
    // same step.
    StepTimers(0.375f);
    StepTimers(0.375f);
    EXPECT_EQ(Number(L, "once"), 1);
    EXPECT_EQ(Number(L, "bad"), 1);
    EXPECT_EQ(Text(L, "args"), "x7x7x7x7x7x7");
    EXPECT_EQ(gLevelScript.timers.size(), 1u);
}

TEST_F(EngineLibrary, ATinyPeriodCannotHangTheStep) {
    // Catching up fully would take about ten billion calls for this one second;
    // kMaxTimerCallsPerStep bounds the loop instead.
    ASSERT_TRUE(RunLua(L, "n = 0 Engine.CreateTimer(function() n = n + 1 return true end, 1e-10)"));
    StepTimers(1.0f);
    EXPECT_GT(Number(L, "n"), 0);
    EXPECT_LE(Number(L, "n"), kMaxTimerCallsPerStep);
    ASSERT_TRUE(RunLua(L, "z = 0 Engine.CreateTimer(function() z = z + 1 return true end, 0)"));
    StepTimers(0.1f);
    EXPECT_EQ(Number(L, "z"), 1);  // a period of 0 runs once
}

TEST_F(EngineLibrary, TimersMadeOrKilledInsideATimer) {
    // The self-killing timer returns true and would fit about ten periods into the step, so a
    // count of 1 shows that the kill wins over the return value. Killing the unknown id 12345 must
    // not raise an error, or RunLua would fail.
    ASSERT_TRUE(RunLua(L, R"(
        inner = 0 outer = 0
        Engine.CreateTimer(function()
            outer = outer + 1
            for i = 1, 100 do Engine.CreateTimer(function() inner = inner + 1 end, 0.5) end
        end, 1.0)
        selfKilled = 0
        selfId = Engine.CreateTimer(function() selfKilled = selfKilled + 1 Engine.KillTimer(selfId) return true end, 0.1)
        Engine.KillTimer(12345)
    )"));
    StepTimers(1.0f);
    EXPECT_EQ(Number(L, "outer"), 1);
    // The hundred timers joined the running pass (the array grew under it) and fired at once.
    EXPECT_EQ(Number(L, "inner"), 100);
    EXPECT_EQ(Number(L, "selfKilled"), 1);
    EXPECT_TRUE(gLevelScript.timers.empty());
}

TEST_F(EngineLibrary, CreateTimerChecksItsArguments) {
    EXPECT_NE(ErrorOf(L, "Engine.CreateTimer()").find("function expected, got no value"), std::string::npos);
    EXPECT_NE(ErrorOf(L, "Engine.CreateTimer(5, 1)").find("function expected, got number"), std::string::npos);
    // print is a real function, so the check moves on to the missing period.
    EXPECT_NE(ErrorOf(L, "Engine.CreateTimer(print)").find("number expected"), std::string::npos);
}

TEST_F(EngineLibrary, RandomScalesTheSharedDraw) {
    const int32_t seed = gRandomSeed;
    // Equal bounds leave no room for the draw to matter, so the result is exact whatever the seed.
    EXPECT_EQ(Number(L, "Engine.Random(10, 10)"), 10);
    EXPECT_EQ(Text(L, "Engine.Random(1, 2, 3)"), "nil");
    // The seed is set twice so that NextRandom here and Engine.Random() in the script make the
    // same draw and can be compared.
    gRandomSeed = seed;
    const int32_t draw = NextRandom();
    gRandomSeed = seed;
    const float r = static_cast<float>(draw) * 5.9604652e-8f;
    EXPECT_FLOAT_EQ(static_cast<float>(Number(L, "Engine.Random()")), r);
    const double v = Number(L, "Engine.Random(4, 8)");
    EXPECT_GE(v, 4.0);
    EXPECT_LE(v, 8.0);
}

TEST_F(EngineLibrary, GroupsAndMarkersCountShowsAndHides) {
    gGroupVisible[3] = 1;
    gMarkerVisible[255] = 1;
    // Visibility is a count, not a flag: two hides take group 3 from 1 to -1, and one show takes
    // marker 255 from 1 to 2. A numeric string is accepted as an index, and 255.9 is cut down to
    // 255.
    ASSERT_TRUE(RunLua(L, "Engine.ShowGroup(3, false) Engine.ShowGroup('3', false) Engine.ShowMarker(255.9, true)"));
    EXPECT_EQ(gGroupVisible[3], -1);
    EXPECT_EQ(gMarkerVisible[255], 2);
    // In turn: above the range, below it, a number in place of the bool, no bool, one argument too
    // many, and a string that is no number.
    const char* bad[] = {"Engine.ShowGroup(256, true)", "Engine.ShowGroup(-1, true)", "Engine.ShowGroup(1, 1)",
                         "Engine.ShowMarker(1)", "Engine.ShowMarker(1, true, 3)", "Engine.ShowGroup('x', true)"};
    for (const char* code : bad)
        EXPECT_NE(ErrorOf(L, code).find("group index between 0 and 255 and a bool expected!"), std::string::npos)
            << code;
    gGroupVisible[3] = 1;
    gMarkerVisible[255] = 1;
}

TEST_F(EngineLibrary, ACancelHandlerRunsOnceAndANewOneRunsTheOldFirst) {
    ASSERT_TRUE(RunLua(L, "order = '' Engine.SetOnCancel(function(tag) order = order .. tag end, 0, 'a')"));
    EXPECT_TRUE(gLevelScript.cancelHandlerPending);
    // Setting the second handler runs the pending first one at once, with its extra argument 'a',
    // before any cancel happens.
    ASSERT_TRUE(RunLua(L, "Engine.SetOnCancel(function() order = order .. 'b' end, 2.5)"));
    EXPECT_EQ(Text(L, "order"), "a");
    EXPECT_FLOAT_EQ(gLevelScript.cancelDelay, 2.5f);
    EXPECT_TRUE(RunCancelHandler());
    EXPECT_FALSE(RunCancelHandler());
    EXPECT_EQ(Text(L, "order"), "ab");
    // ClearOnCancel runs the pending handler, which adds 'c' and sets a new handler while it runs.
    // That new one must outlast the clear, so the next RunCancelHandler still finds it and adds
    // 'd'.
    ASSERT_TRUE(RunLua(L, "Engine.SetOnCancel(function() Engine.SetOnCancel(function() order = order .. 'd' end, 0) "
                       "order = order .. 'c' end, 0) Engine.ClearOnCancel()"));
    EXPECT_EQ(Text(L, "order"), "abc");
    EXPECT_TRUE(RunCancelHandler());
    EXPECT_EQ(Text(L, "order"), "abcd");
}

TEST_F(EngineLibrary, ScriptNamesNeverLeaveTheDataFolder) {
    const char* names[] = {"..\\..\\etc\\passwd", "/etc/passwd", "C:\\x.trg", "../x"};
    for (const char* name : names) {
        // Passed through a global, the backslashes reach Engine.AddTrigger unchanged instead of
        // being read as Lua escapes.
        lua_pushstring(L, name);
        lua_setglobal(L, "name");
        EXPECT_EQ(Text(L, "Engine.AddTrigger(name)"), "false") << name;
    }
    EXPECT_EQ(Text(L, "Engine.AddTrigger('a', 'b')"), "false");
    EXPECT_EQ(Text(L, "Engine.AddTrigger()"), "false");
}

// A name is formatted into the path as Lua writes it: a number names a file too, a value with no text
// names none.
TEST_F(EngineLibrary, ATriggerFileIsNamedByAStringOrANumber) {
    testsupport::TempDir dir;
    testsupport::ScopedCwd cwd(dir.path());
    ASSERT_EQ(::mkdir("Scenarios", 0700), 0);
    ASSERT_EQ(::mkdir("Scenarios/S", 0700), 0);
    ASSERT_EQ(::mkdir("Scenarios/S/V2", 0700), 0);
    const std::vector<TriggerFileBox> none;
    // Each file appends its own letter to "loaded", so the final string shows which files ran and
    // in what order.
    testsupport::WriteFile("Scenarios/S/V2/7.trg", BuildTriggerFile(8, 8, none, "loaded = (loaded or '') .. 'n'"));
    testsupport::WriteFile("Scenarios/S/V2/gate.trg", BuildTriggerFile(8, 8, none, "loaded = (loaded or '') .. 's'"));
    const std::string savedName = gScenarioName;
    const int32_t savedVariant = gScenarioVariant;
    std::snprintf(gScenarioName, sizeof gScenarioName, "S");
    gScenarioVariant = 2;
    // 7 and '7.trg' both reach 7.trg, so the extension is added just where it is lacking. 7.5 has
    // a text form but no file in the folder.
    const struct {
        const char* call;
        const char* result;
    } cases[] = {{"Engine.AddTrigger(7)", "true"},      {"Engine.AddTrigger('gate')", "true"},
                 {"Engine.AddTrigger('7.trg')", "true"}, {"Engine.AddTrigger(7.5)", "false"},
                 {"Engine.AddTrigger(true)", "false"},   {"Engine.AddTrigger({})", "false"},
                 {"Engine.AddTrigger(nil)", "false"}};
    for (const auto& c : cases) EXPECT_EQ(Text(L, c.call), c.result) << c.call;
    EXPECT_EQ(Text(L, "loaded"), "nsn");
    std::snprintf(gScenarioName, sizeof gScenarioName, "%s", savedName.c_str());
    gScenarioVariant = savedVariant;
}

TEST_F(EngineLibrary, WithoutADataSetCellsReadNil) {
    EXPECT_EQ(Text(L, "Engine.GetCellData(3, 2, 1)"), "nil");
    // These calls have no result to check; they just must not raise an error when no data set is
    // loaded.
    EXPECT_TRUE(RunLua(L, "Engine.SetCellData(3, 2, 1, 'x') Engine.Muckt('y') Engine.MsgOut('z')"));
}
