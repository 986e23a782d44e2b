// Scripts written to hurt the game, run through the real loading paths: the level's trigger file,
// a HUD configuration file and the scenery object table. Each attack must be contained (the test
// finishes, the process lives), the game must go on (the state still runs code, later reads still
// work) and the log must name the file that misbehaved.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <limits>
#include <string>
#include <vector>

#include "ScriptTestSupport.h"
#include "TestSupport.h"
#include "core/GameLoop.h"
#include "Platform/win/Paths.h"
#include "core/FileLayer.h"
#include "core/Log.h"
#include "core/NumberConvert.h"
#include "hud/HudConfig.h"
#include "script/ScriptCall.h"
#include "script/ScriptStep.h"
#include "world/SceneryObjects.h"
#include "LogCapture.h"

using namespace scripttest;

namespace {

struct Attack {
    const char* name;
    const char* code;
    bool chunkFails = true;  // false: the chunk runs, the harm waits for the engine's reads
};

// The chunks; each one is the whole file. A clean line after the attack would never run, so the
// files that must keep a value set it first.
const Attack kAttacks[] = {
    {"unpack over the whole int range", "unpack({}, -2^31, 2^31 - 1)"},
    {"pattern deep enough to overflow the C stack", "string.find(('a'):rep(5000), ('a?'):rep(2000))"},
    {"pattern a million items long", "string.find(('a'):rep(1e6), ('a?'):rep(1e6))"},
    {"backtracking pattern", "string.find(('a'):rep(40), ('a?'):rep(30) .. ('a'):rep(30))"},
    {"backtracking gmatch", "for x in (('a'):rep(40)):gmatch(('a?'):rep(30) .. ('a'):rep(30)) do end"},
    {"gsub doubling", "local s = ('x'):rep(1000) for i = 1, 40 do s = s:gsub('.', '%0%0') end"},
    {"string.rep of a GiB", "local s = ('x'):rep(2^30)"},
    {"concatenation doubling", "local s = 'x' while true do s = s .. s end"},
    {"tables without end", "local t = {} local i = 0 while true do i = i + 1 t[i] = {i, i, i} end"},
    {"looping xpcall handler", "xpcall(function() while true do end end, function() while true do end end)"},
    {"erroring then looping handler", "xpcall(function() error('x') end, function() while true do end end)"},
    {"finalizer through newproxy",
     "local p = newproxy(true) getmetatable(p).__gc = function() while true do end end p = nil collectgarbage()"},
    {"endless loop", "while true do end"},
    {"recursion", "local function f() return 1 + f() end f()"},
    {"metatable trap on the globals",
     "setmetatable(_G, {__index = function() error('trap') end, __newindex = function() while true do end end})",
     false},
    {"strict globals", "setmetatable(_G, {__index = function(t, k) error('undeclared global ' .. k, 2) end})", false},
    {"looping index on the globals", "setmetatable(_G, {__index = function() while true do end end})", false},
};

void WriteText(const std::string& path, const std::string& text) { testsupport::WriteFile(path, text); }

class HostileScripts : public ::testing::TestWithParam<Attack> {
protected:
    void SetUp() override {
        ASSERT_EQ(::mkdir((dir_.path() + "/stdstuff").c_str(), 0700), 0);
    }
    bool LogMentions(const std::string& text) const { return log_.Mentions(text); }
    testsupport::TempDir dir_;
    testsupport::LogCapture log_;
};

TEST_P(HostileScripts, TheLevelScriptIsContainedAndTheRaceGoesOn) {
    testsupport::ScopedCwd cwd(dir_.path());
    const std::vector<TriggerFileBox> boxes;
    WriteText(dir_.path() + "/hostile.trg", BuildTriggerFile(8, 8, boxes, GetParam().code));
    gLevelScript.Clear(false);
    gLevelScript.Reserve(0, 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(LoadTriggerFile("hostile.trg"), !GetParam().chunkFails);
    // The budget or the deadline stopped it, not the test's patience.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    if (GetParam().chunkFails) EXPECT_TRUE(LogMentions("hostile.trg")) << GetParam().name;
    // The same state still runs the level's events; looking one up passes no trap.
    lua_State* L = gLevelScript.L;
    ASSERT_NE(L, nullptr);
    ASSERT_TRUE(RunLua(L, "rawset(_G, 'OnLapDone', function() rawset(_G, 'laps', 1) end)"));
    EXPECT_TRUE(CallScriptEvent(L, "OnLapDone"));
    EXPECT_FALSE(CallScriptEvent(L, "OnRaceFinished"));
    lua_pushstring(L, "laps");
    lua_rawget(L, LUA_GLOBALSINDEX);
    EXPECT_EQ(lua_tonumber(L, -1), 1);
    lua_pop(L, 1);
    lua_pushcfunction(L, [](lua_State* S) -> int {
        lua_pushnumber(S, 42);
        return 1;
    });
    EXPECT_TRUE(ScriptPCall(L, 0, 1, "after"));
    EXPECT_EQ(lua_tonumber(L, -1), 42);
    lua_pop(L, 1);
    gLevelScript.Clear(false);
}

TEST_P(HostileScripts, AHudFileIsContainedAndItsOtherValuesAreRead) {
    testsupport::ScopedCwd cwd(dir_.path());
    WriteText(dir_.path() + "/stdstuff/hostile.lc", std::string("Size = 7\n") + GetParam().code + "\n");
    HudConfigReader r("stdstuff\\hostile.lua");
    ASSERT_TRUE(r.Found());
    float size = 0.0f, missing = 3.0f;
    r.Number("Missing", missing);
    EXPECT_EQ(missing, 3.0f);  // a failed lookup leaves the built-in value
    // What the chunk assigned before it was stopped still counts (a trap on the globals fails the
    // lookups, which keep their built-in values).
    if (r.Number("Size", size)) EXPECT_EQ(size, 7.0f);
    EXPECT_TRUE(LogMentions("hostile.lua")) << GetParam().name;
}

TEST_P(HostileScripts, TheObjectTableIsContainedAndTheGameStarts) {
    testsupport::ScopedCwd cwd(dir_.path());
    WriteText(dir_.path() + "/stdstuff/ObjValues.lc", std::string("Barrel = 5\n") + GetParam().code + "\n");
    FreeObjValues();
    LoadObjValues();
    EXPECT_TRUE(LogMentions("ObjValues")) << GetParam().name;
    FreeObjValues();
}

INSTANTIATE_TEST_SUITE_P(Attacks, HostileScripts, ::testing::ValuesIn(kAttacks),
                         [](const ::testing::TestParamInfo<Attack>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// Normal text work keeps working under the bounded library functions.
TEST(BoundedLibrary, NormalPatternsAndUnpackBehaveAsLuas) {
    lua_State* L = NewScriptState();
    ASSERT_NE(L, nullptr);
    const struct {
        const char* expression;
        const char* expected;
    } cases[] = {
        {"string.find('hello world', 'o w')", "5"},
        {"select(2, string.find('hello world', 'o w'))", "7"},
        {"string.find('a.b', '.', 1, true)", "2"},
        {"string.find('abc', 'x')", "nil"},
        {"string.match('key = 12', '(%w+)%s*=%s*(%d+)')", "key"},
        {"select(2, string.match('key = 12', '(%w+)%s*=%s*(%d+)'))", "12"},
        {"string.match('  trim  ', '^%s*(.-)%s*$')", "trim"},
        {"string.match('f(a(b)c)d', '%b()')", "(a(b)c)"},
        {"string.match('THE (quick) fox', '%f[%a]%a+')", "THE"},
        {"string.match('abcabc', '(abc)%1')", "abc"},
        {"string.match('hello', '()ll()')", "3"},
        {"string.match('x', '[%]]')", "nil"},
        {"string.match(']', '[]]')", "]"},
        {"string.match('a-z', '[a%-z]+')", "a-z"},
        {"string.gsub('hello world', 'o', '0')", "hell0 w0rld"},
        {"select(2, string.gsub('hello world', 'o', '0'))", "2"},
        {"string.gsub('abc', '%w', '%0%0')", "aabbcc"},
        {"string.gsub('abc', '', '-')", "-a-b-c-"},
        {"string.gsub('$name is $age', '%$(%w+)', {name = 'Ann', age = 7})", "Ann is 7"},
        {"string.gsub('a b', '%w', function(c) return c:upper() end)", "A B"},
        {"string.gsub('abc', 'b', '%1')", "abc"},
        {"string.gsub('aaa', 'a', 'b', 2)", "bba"},
        {"string.gsub('hello', '^h', 'j')", "jello"},
        {"(function() local t = {} for w in ('one two three'):gmatch('%a+') do t[#t + 1] = w end "
         "return table.concat(t, ',') end)()",
         "one,two,three"},
        {"(function() local n = 0 for k, v in ('a=1, b=2'):gmatch('(%w+)=(%w+)') do n = n + v end return n end)()", "3"},
        {"string.rep('ab', 3)", "ababab"},
        {"string.rep('ab', 0)", ""},
        {"select('#', unpack({1, 2, 3}))", "3"},
        {"select('#', unpack({1, 2, 3}, 2))", "2"},
        {"select('#', unpack({}, 5, 1))", "0"},
        {"select(2, xpcall(function() return 'fine' end, print))", "fine"},
        {"select(2, xpcall(function() error('x', 0) end, function(e) return 'handled ' .. e end))", "handled x"},
        {"newproxy", "nil"},
    };
    for (const auto& c : cases) EXPECT_EQ(Text(L, c.expression), c.expected) << c.expression;
    // The limits: what they refuse, and the message a script sees.
    EXPECT_NE(ErrorOf(L, "unpack({}, 1, 1e6)").find("too many results"), std::string::npos);
    EXPECT_NE(ErrorOf(L, "string.rep('x', 2^40)").find("too large"), std::string::npos);
    EXPECT_NE(ErrorOf(L, "string.find('a', ('a?'):rep(2500))").find("pattern too long"), std::string::npos);
    EXPECT_NE(ErrorOf(L, "string.find('a', '[a')").find("missing ']'"), std::string::npos);
    EXPECT_NE(ErrorOf(L, "string.find('a', 'a%')").find("ends with '%'"), std::string::npos);
    EXPECT_NE(ErrorOf(L, "string.find('a', '(a')").find("unfinished capture"), std::string::npos);
    CloseScriptState(L);
}

// A memory-hungry script fails with the memory error and the state comes back for the next call.
TEST(BoundedLibrary, TheMemoryCapStopsOneCallAndTheNextRuns) {
    lua_State* L = NewScriptState(size_t{8} << 20);
    ASSERT_NE(L, nullptr);
    EXPECT_FALSE(RunLua(L, "big = {} for i = 1, 1e8 do big[i] = i end"));
    EXPECT_EQ(Text(L, "type(big)"), "table");  // what it built before the cap is still there, and goes
    EXPECT_TRUE(RunLua(L, "big = nil collectgarbage()"));
    EXPECT_TRUE(RunLua(L, "small = {} for i = 1, 1000 do small[i] = i end"));
    EXPECT_EQ(Number(L, "#small"), 1000);
    CloseScriptState(L);
}

// A timer that makes a new zero-period timer every time it runs cannot hold the step.
TEST(HostileTimers, SelfRecreatingTimersEndTheStep) {
    FreshLevelScript();
    lua_State* L = gLevelScript.L;
    ASSERT_TRUE(RunLua(L, "n = 0 function again() n = n + 1 Engine.CreateTimer(again, 0) Engine.CreateTimer(again, 0) end "
                          "Engine.CreateTimer(again, 0)"));
    const float saved = gFrameTime;
    gFrameTime = 0.02f;
    UpdateScriptTimers();
    UpdateScriptTimers();
    gFrameTime = saved;
    EXPECT_LE(Number(L, "n"), 2 * kMaxTimerRunsPerStep);
    EXPECT_GT(Number(L, "n"), 0);
    gLevelScript.Clear(false);
}

}  // namespace

namespace {

// A FIFO in place of a data file: every loader refuses it at once instead of blocking in open or
// read. Should one block, the test opens the FIFO's other end to set it free and fails.
TEST(HostileFiles, AFifoInPlaceOfADataFileIsRefusedWithoutBlocking) {
    testsupport::TempDir dir;
    ASSERT_EQ(::mkdir((dir.path() + "/stdstuff").c_str(), 0700), 0);
    testsupport::ScopedCwd cwd(dir.path());
    const struct {
        const char* file;  // host path of the FIFO, relative to the data folder
        std::function<bool()> load;
    } cases[] = {
        {"hostile.trg", [] { return LoadTriggerFile("hostile.trg"); }},
        {"stdstuff/hud.lc", [] { return HudConfigReader("stdstuff\\hud.lua").Found(); }},
        {"stdstuff/ObjValues.lc",
         [] {
             FreeObjValues();
             LoadObjValues();
             const bool any = !gObjValues.entries.empty();
             FreeObjValues();
             return any;
         }},
        {"DemoTown.sky",
         [] {
             FileReader* f = FileReader::Open("DemoTown.sky");
             if (f) FileReader::Close(f);
             return f != nullptr;
         }},
        {"Cars.txt",
         [] {
             TextReader r;
             const bool ok = TextReader::Open(&r, "Cars.txt");
             if (ok) TextReader::Close(&r);
             return ok;
         }},
        {"whole.bin",
         [] {
             std::string bytes;
             return Platform::ReadWholeFile("whole.bin", bytes);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string fifo = dir.path() + "/" + c.file;
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        gLevelScript.Clear(false);
        gLevelScript.Reserve(0, 0);
        testsupport::LogCapture log;
        std::future<bool> result = std::async(std::launch::async, c.load);
        if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the loader blocked on the FIFO";
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        }
        EXPECT_FALSE(result.get());
        // The loaders read it as missing; the log says what stands there instead. (The whole-file
        // reader's callers say so themselves.)
        if (std::string(c.file) != "whole.bin")
            EXPECT_TRUE(log.Mentions(std::string(c.file) + ": not a regular file")) << c.file;
        ::unlink(fifo.c_str());
    }
    gLevelScript.Clear(false);
}

// The one conversion of file and script numbers to integers.
TEST(NumberConvert, CheckedRefusesAndSaturatedHoldsWhatDoesNotFit) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double in;
        bool fits;
        int32_t checked;
        int32_t saturated;
    } cases[] = {
        {2.9, true, 2, 2},
        {-2.9, true, -2, -2},
        {2147483647.0, true, INT32_MAX, INT32_MAX},
        {2147483647.9, true, INT32_MAX, INT32_MAX},
        {2147483648.0, false, 0, INT32_MAX},
        {-2147483648.9, true, INT32_MIN, INT32_MIN},
        {-2147483649.0, false, 0, INT32_MIN},
        {1e300, false, 0, INT32_MAX},
        {inf, false, 0, INT32_MAX},
        {-inf, false, 0, INT32_MIN},
        {nan, false, 0, 0},
    };
    for (const auto& c : cases) {
        int32_t out = 0;
        EXPECT_EQ(ToInt32Checked(c.in, &out), c.fits) << c.in;
        EXPECT_EQ(out, c.checked) << c.in;
        EXPECT_EQ(ToInt32Saturated(c.in), c.saturated) << c.in;
    }
}

}  // namespace
