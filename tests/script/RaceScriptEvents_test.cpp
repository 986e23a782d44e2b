// The race rules' script events: lookup, car arguments, errors and the stack.
#include <gtest/gtest.h>

#include "LogCapture.h"
#include "ScriptTestSupport.h"
#include "cars/AutoStruct.h"
#include "race/RaceScriptEvents.h"
#include "script/LevelScriptEvents.h"
#include "script/ScriptCall.h"

using namespace scripttest;

namespace {

// Drives the race's script event senders against a fresh global level script whose Lua table Cars
// holds entries 0 and 1, so gCars[1] reaches a handler as Cars[1]. The fixture tests define
// handlers as Lua globals, send events from C++, then read back what the handlers stored or what
// was logged. Most of them end by checking that the Lua stack is empty again.
class ScriptEvents : public ::testing::Test {
protected:
    void SetUp() override {
        FreshLevelScript();
        L = gLevelScript.L;
        ASSERT_TRUE(RunLua(L, "Cars = { [0] = { Name = 'zero' }, [1] = { Name = 'one' } } Log = ''"));
    }
    void TearDown() override { gLevelScript.Clear(false); }
    lua_State* L = nullptr;
};

}  // namespace

TEST_F(ScriptEvents, EachSenderPassesItsArguments) {
    // Each call appends its arguments, a comma after each, and then a semicolon; a car table is
    // written as its Name. The ipairs loop stops at the first nil.
    ASSERT_TRUE(RunLua(L, R"(
        local function add(...) for _, v in ipairs({...}) do Log = Log .. tostring(type(v) == 'table' and v.Name or v) .. ',' end Log = Log .. ';' end
        OnLapDone = add OnRaceFinished = add OnWaypointDone = add OnLocation = add OnChangePoint = add
        OnCollectable = add OnHitCountCollision = add OnStateChanged = add OnFailure = add OnWrecked = add
    )"));
    CallScriptOnLapDone(&gCars[1], 3);
    CallScriptOnRaceFinished(&gCars[0]);
    CallScriptOnWaypointDone(&gCars[0], 12);
    CallScriptOnLocation(&gCars[1], 4);
    CallScriptOnChangePoint(&gCars[1], 5);
    CallScriptOnCollectable(&gCars[0], 2, 1);
    CallScriptOnHitCountCollision(&gCars[0], &gCars[1], 7);
    CallScriptOnStateChanged(2, 1);
    EXPECT_TRUE(CallScriptOnFailure("TimeOut"));
    CallScriptFunction(L, "OnWrecked");
    CallScriptOnRaceFinished(&gCars[5]);  // no such entry: nil
    // The last three semicolons end the OnFailure call, the OnWrecked call without arguments, and
    // the call with a nil car.
    EXPECT_EQ(Text(L, "Log"),
              "one,3,;zero,;zero,12,;one,4,;one,5,;zero,2,1,;zero,one,7,;2,1,;TimeOut,;;;");
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ScriptEvents, AnEventThatIsNoFunctionIsSkippedWithTheStackBalanced) {
    ASSERT_TRUE(RunLua(L, "OnLapDone = 5 OnFailure = 'x'"));
    CallScriptOnLapDone(&gCars[0], 1);
    EXPECT_FALSE(CallScriptOnFailure("TimeOut"));
    EXPECT_FALSE(CallScriptEvent(L, "NoSuchEvent"));
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ScriptEvents, AFailingEventDoesNotStopTheNext) {
    // The count goes up before the error is raised, so n == 2 shows that both calls got into the
    // handler. OnFailure raises a table, an error without message text.
    ASSERT_TRUE(RunLua(L, "n = 0 function OnRaceFinished(car) n = n + 1 error('bad ' .. car.Name) end "
                       "function OnFailure() error({}) end"));
    CallScriptOnRaceFinished(&gCars[0]);
    CallScriptOnRaceFinished(&gCars[1]);
    // True although the handler raises: the result tells that a function was there to call, not
    // that it succeeded.
    EXPECT_TRUE(CallScriptOnFailure("MaxDamagePlayer"));
    EXPECT_EQ(Number(L, "n"), 2);
    EXPECT_EQ(lua_gettop(L), 0);
}

// A race event's error leaves its message in the log and nothing more; the engine's own calls also
// say where the script was.
TEST_F(ScriptEvents, ARaceEventLogsTheMessageAloneAndAnEngineCallItsTraceback) {
    ASSERT_TRUE(RunLua(L, "function OnLapDone() error('lap broke') end function OnLoadingDone() error('load broke') end"));
    const struct {
        const char* message;
        bool traceback;
        void (*send)(lua_State*);
    } cases[] = {
        {"lap broke", false, [](lua_State*) { CallScriptOnLapDone(&gCars[0], 1); }},
        {"load broke", true, [](lua_State* state) { CallScriptFunction(state, "OnLoadingDone"); }},
    };
    for (const auto& c : cases) {
        testsupport::LogCapture log;
        c.send(L);
        EXPECT_TRUE(log.Mentions(c.message)) << c.message;
        EXPECT_EQ(log.Mentions("stack traceback"), c.traceback) << c.message;
        EXPECT_EQ(lua_gettop(L), 0);
    }
}

TEST_F(ScriptEvents, GlobalsWithMetamethodsAreNotRunOutsideProtection) {
    // From here a plain read of a missing global raises. Outside a protected call that error would
    // reach Lua's panic handler and end the process.
    ASSERT_TRUE(RunLua(L, "setmetatable(_G, { __index = function() error('trap') end })"));
    EXPECT_FALSE(CallScriptEvent(L, "OnLapDone"));
    ASSERT_TRUE(RunLua(L, "setmetatable(Cars, { __index = function() error('trap') end }) "
                       "function OnRaceFinished(car) seen = tostring(car) end"));
    // Cars has no entry 9, so an ordinary index would run the trap; the handler is to get nil
    // instead.
    CallScriptOnRaceFinished(&gCars[9]);
    EXPECT_EQ(Text(L, "rawget(_G, 'seen')"), "nil");
}

TEST(ScriptEventsWithoutScript, NothingIsSentAndFailureReportsFalse) {
    // This test has no fixture, so it clears the global level script itself.
    gLevelScript.Clear(false);
    EXPECT_FALSE(CallScriptOnFailure("TimeOut"));
    CallScriptOnLapDone(&gCars[0], 1);
    CallScriptFunction(nullptr, "OnLoadingDone");
}
