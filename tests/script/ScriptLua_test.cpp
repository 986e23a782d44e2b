// The rules every Lua state follows: the libraries, no file or bytecode loading, the instruction
// budget, error handling and the number crossing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

extern "C" {
#include <lauxlib.h>
#include <lualib.h>
}

#include "ScriptTestSupport.h"

using namespace scripttest;

// Checks what holds in a state made by NewScriptState, with a new state for each test. Most tests
// hand Lua text to the shared helpers, which compile it with LoadScriptChunk and run it with
// ScriptPCall, and compare the value read back from the stack. The others push values or C
// functions themselves, to follow numbers from C++ to Lua and back.
class ScriptLua : public ::testing::Test {
protected:
    void SetUp() override { L = NewScriptState(); }
    void TearDown() override { CloseScriptState(L); }
    lua_State* L = nullptr;
};

TEST_F(ScriptLua, OnlyTheSafeLibrariesAreThere) {
    // A missing function shows up as type "nil", be it a global or a field such as string.dump,
    // whose table is still there. The rep case calls a method on a string value, which needs the
    // string metatable as well.
    const struct {
        const char* expression;
        const char* type;
    } cases[] = {
        {"dofile", "nil"},        {"loadfile", "nil"},       {"string.dump", "nil"}, {"io", "nil"},
        {"os", "nil"},            {"debug", "nil"},          {"package", "nil"},     {"require", "nil"},
        {"coroutine.create", "function"}, {"table.insert", "function"}, {"string.format", "function"},
        {"math.sin", "function"}, {"loadstring", "function"},  {"load", "function"},
        {"(''):rep(2)", "string"},
    };
    for (const auto& c : cases) EXPECT_EQ(Text(L, "type(" + std::string(c.expression) + ")"), c.type) << c.expression;
}

TEST_F(ScriptLua, BytecodeIsRefusedByEveryLoader) {
    // A chunk made by a plain state's string.dump: the real signature, not just its first byte.
    lua_State* plain = luaL_newstate();
    luaL_openlibs(plain);
    ASSERT_EQ(luaL_dostring(plain, "return string.dump(function() return 42 end)"), 0);
    size_t size = 0;
    const char* dumped = lua_tolstring(plain, -1, &size);
    // Copied before lua_close, because the dumped pointer refers to memory of the plain state. The
    // explicit size keeps zero bytes in the chunk.
    const std::string bytecode(dumped, size);
    lua_close(plain);
    ASSERT_EQ(bytecode.substr(0, 4), "\x1bLua");

    EXPECT_FALSE(LoadScriptChunk(L, bytecode.data(), bytecode.size(), "=dumped"));
    lua_pushlstring(L, bytecode.data(), bytecode.size());
    lua_setglobal(L, "code");
    EXPECT_EQ(Text(L, "loadstring(code)"), "nil");
    // loadstring returns nil and a message instead of raising; select(2, ...) picks out the
    // message.
    EXPECT_EQ(Text(L, "select(2, loadstring(code))"), "precompiled chunks are not loaded");
    // load calls its reader until it gets nil. This one hands over the whole chunk once and clears
    // the global, so it has to be the last use of code.
    EXPECT_EQ(Text(L, "load(function() local c = code code = nil return c end)"), "nil");
    // Source still loads through both.
    EXPECT_EQ(Number(L, "loadstring('return 6 * 7')()"), 42);
    // The reader returns 'return ', '4' and '2', then nil from beyond the table, which makes the
    // source 'return 42'.
    EXPECT_EQ(Number(L, "(function() local parts = {'return ', '4', '2'} local i = 0 "
                        "return load(function() i = i + 1 return parts[i] end)() end)()"),
              42);
}

TEST_F(ScriptLua, ARunawayScriptIsStoppedAndTheStateStaysUsable) {
    const int top = lua_gettop(L);
    EXPECT_FALSE(RunLua(L, "while true do end"));
    EXPECT_EQ(lua_gettop(L), top);
    // Catching the error inside the script does not buy more time.
    EXPECT_FALSE(RunLua(L, "while true do pcall(function() while true do end end) end"));
    // A coroutine runs under the same budget.
    EXPECT_FALSE(RunLua(L, "coroutine.wrap(function() while true do end end)()"));
    // A long but finite loop still completes after three stopped scripts, so those did not use up
    // the budget for good. The sum is 100000 * 100001 / 2 = 5000050000.
    EXPECT_TRUE(RunLua(L, "x = 0 for i = 1, 100000 do x = x + i end"));
    EXPECT_EQ(Number(L, "x"), 5000050000.0);
}

TEST_F(ScriptLua, ErrorsLeaveTheStackAsItWas) {
    // A marker below everything that follows: comparing the height alone would not notice an error
    // path that replaced this value.
    lua_pushinteger(L, 7);
    const int top = lua_gettop(L);
    EXPECT_FALSE(RunLua(L, "error('boom')"));
    EXPECT_FALSE(RunLua(L, "error({})"));
    EXPECT_FALSE(RunLua(L, "local t = nil; t.x = 1"));
    EXPECT_FALSE(LoadScriptChunk(L, "this is not lua", 15, "=bad"));
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(lua_tointeger(L, -1), 7);
}

TEST_F(ScriptLua, FloatsCrossAsTheirShortestDecimal) {
    // 49.9f widened directly to double is about 49.9000015 and would print that way; crossing as
    // the shortest decimal gives 49.9. The last case is rounded by the float itself, which cannot
    // hold 16777217.
    const struct {
        float value;
        const char* printed;
    } cases[] = {{49.9f, "49.9"}, {0.1f, "0.1"}, {1e-7f, "1e-07"}, {3.0f, "3"}, {-2.5f, "-2.5"}, {16777217.0f, "16777216"}};
    for (const auto& c : cases) {
        ScriptPushFloat(L, c.value);
        lua_setglobal(L, "v");
        EXPECT_EQ(Text(L, "v"), c.printed) << c.value;
        lua_getglobal(L, "v");
        EXPECT_EQ(ScriptToFloat(L, -1), c.value);
        lua_pop(L, 1);
    }
}

TEST_F(ScriptLua, NumbersNarrowAndConvertWithTheirLimitsChecked) {
    // Integers drop the fraction toward zero and must fit int32_t, so 2147483648 fails by one.
    // Floats clamp at the largest finite value, and NaN or a non-number becomes 0. 2147483647
    // narrows to 2147483648.0f because a float has only 24 significant bits.
    const struct {
        const char* expression;
        bool isInteger;
        int32_t integer;
        float narrowed;
    } cases[] = {
        {"12.9", true, 12, 12.9f},
        {"-12.9", true, -12, -12.9f},
        {"2147483647", true, 2147483647, 2147483648.0f},
        {"2147483648", false, 0, 2147483648.0f},
        {"-2147483648", true, INT32_MIN, -2147483648.0f},
        {"1e300", false, 0, std::numeric_limits<float>::max()},
        {"-1e300", false, 0, -std::numeric_limits<float>::max()},
        {"0/0", false, 0, 0.0f},
        {"'17'", true, 17, 17.0f},
        {"'x'", false, 0, 0.0f},
        {"{}", false, 0, 0.0f},
    };
    for (const auto& c : cases) {
        // The 7 is the length of "return ".
        ASSERT_TRUE(LoadScriptChunk(L, (std::string("return ") + c.expression).c_str(),
                                    std::strlen(c.expression) + 7, "=n"));
        ASSERT_TRUE(ScriptPCall(L, 0, 1, "n"));
        // A value no case expects, to show that a failed conversion leaves the output untouched.
        int32_t out = -99;
        EXPECT_EQ(ScriptToInteger(L, -1, &out), c.isInteger) << c.expression;
        EXPECT_EQ(out, c.isInteger ? c.integer : -99) << c.expression;
        EXPECT_EQ(ScriptToFloat(L, -1), c.narrowed) << c.expression;
        lua_pop(L, 1);
    }
}

TEST_F(ScriptLua, CheckedArgumentsRaiseTheirErrors) {
    lua_pushcfunction(L, [](lua_State* s) -> int {
        ScriptPushInteger(s, ScriptCheckInteger(s, 1));
        return 1;
    });
    lua_setglobal(L, "checkint");
    EXPECT_EQ(Number(L, "checkint(5.7)"), 5);
    // 1e12 is a number but does not fit int32_t, so it gets its own error, apart from the wrong
    // type below. Only part of the message is compared, since Lua puts more text around it.
    EXPECT_NE(ErrorOf(L, "checkint(1e12)").find("integer out of range"), std::string::npos);
    EXPECT_NE(ErrorOf(L, "checkint('a')").find("number expected"), std::string::npos);
}
