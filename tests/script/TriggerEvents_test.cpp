// Trigger tests on the segments moving objects travel and the events they send to the script.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ScriptTestSupport.h"
#include "cars/AutoStruct.h"
#include "script/LevelScriptEvents.h"
#include "script/LuaObject.h"

using namespace scripttest;

namespace {

constexpr uint32_t kForCars = kTriggerActive | kTriggerPlayerCars;

// Boxes of half size 10 (x, y) and thickness 2 along z.
TriggerFileBox Gate(const char* name, float z, uint32_t flags = kForCars) {
    return TriggerFileBox{Vec3{0, 0, z}, {Vec3{10, 0, 0}, Vec3{0, 10, 0}, Vec3{0, 0, 2}}, flags, name};
}

// A car-like record with one method, to show that a method takes only its own type.
struct TestCar {
    int32_t setBacks;
};
int TestCarSetBack(lua_State* L);
LuaMemberRow gTestCarMembers[] = {
    {"Car", sizeof(TestCar), kLuaHeader, nullptr, nullptr, 0, 0},
    {"SetBack", 0, kLuaMethod, TestCarSetBack, nullptr, 0, 0},
    {nullptr, 0, 0, nullptr, nullptr, 0, 0},
};
int TestCarSetBack(lua_State* L) {
    static_cast<TestCar*>(CheckLuaObject(L, 1, gTestCarMembers))->setBacks++;
    return 0;
}

// Every event becomes "<trigger>:<event>" in the global Log; the car argument's Name is appended.
const char* kLoggingScript = R"(
Log = {}
local function logger(event)
    return function(trigger, car, direction)
        Log[#Log + 1] = trigger.Name .. ":" .. event .. ":" .. tostring(car and car.Name) .. ":" .. direction
    end
end
for _, name in ipairs({"A", "B", "C"}) do
    _G[name] = { Name = name, OnEnter = logger("enter"), OnHold = logger("hold"), OnLeave = logger("leave") }
end
Cars = { [0] = { Name = "car0" } }
)";

class TriggerEvents : public ::testing::Test {
protected:
    void SetUp() override {
        gLevelScript.Clear(false);
        const std::string bytes = BuildTriggerFile(
            8, 8, {Gate("C", 100), Gate("A", 300), Gate("B", 200), Gate("A", 310), Gate("Other", 100, kTriggerActive | kTriggerTrafficCars)},
            kLoggingScript);
        ASSERT_TRUE(LoadTriggerData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "events", true));
        L = gLevelScript.L;
    }
    void TearDown() override { gLevelScript.Clear(false); }

    // One step of car 0 from z0 to z1 along +z; returns the events it sent.
    std::vector<std::string> Step(float z0, float z1) {
        EXPECT_TRUE(RunLua(L, "Log = {}"));
        count = gLevelScript.FindTriggersOnSegment(Vec3{0, 0, z0}, Vec3{0, 0, z1}, kTriggerPlayerCars, states, count, 8);
        gLevelScript.FireTriggerEvents(states, count, "Cars", 0, Vec3{0, 0, z1 >= z0 ? 1.0f : -1.0f});
        std::vector<std::string> log;
        const int n = static_cast<int>(Number(L, "#Log"));
        for (int i = 1; i <= n; ++i) log.push_back(Text(L, "Log[" + std::to_string(i) + "]"));
        return log;
    }

    lua_State* L = nullptr;
    TriggerState states[8] = {};
    int32_t count = 0;
};

using Log = std::vector<std::string>;

}  // namespace

TEST_F(TriggerEvents, EventsOfOneStepGoInTriggerIndexOrder) {
    // One long step through C (index 0), B (2) and A (1): entered in index order C, A, B.
    EXPECT_EQ(Step(0, 305), (Log{"C:enter:car0:1", "A:enter:car0:1", "B:enter:car0:1"}));
    // Still in A (its second box), left C and B.
    EXPECT_EQ(Step(305, 309), (Log{"C:leave:car0:1", "A:hold:car0:1", "B:leave:car0:1"}));
    EXPECT_EQ(Step(309, 400), (Log{"A:hold:car0:1"}));  // the segment still touches A's second box
    EXPECT_EQ(Step(400, 401), (Log{"A:leave:car0:1"}));
    EXPECT_EQ(Step(401, 402), Log{});
}

TEST_F(TriggerEvents, ABoxPassedWithinOneStepGivesEnterThenLeave) {
    EXPECT_EQ(Step(190, 210), (Log{"B:enter:car0:1"}));
    EXPECT_EQ(Step(210, 230), (Log{"B:leave:car0:1"}));
}

TEST_F(TriggerEvents, ATinyMoveIsTestedAtItsMidpoint) {
    // 0.005 units: the midpoint 201.9975 lies inside the box (198..202), the start too.
    EXPECT_EQ(Step(201.995f, 202.0f), (Log{"B:enter:car0:1"}));
    // Just beyond the box's face: the trigger is left.
    EXPECT_EQ(Step(202.003f, 202.008f), (Log{"B:leave:car0:1"}));
}

TEST_F(TriggerEvents, CrossingBetweenTwoBoxesOfOneTriggerOnlyHolds) {
    EXPECT_EQ(Step(299, 300), (Log{"A:enter:car0:1"}));
    EXPECT_EQ(Step(300, 311), (Log{"A:hold:car0:1"}));
    EXPECT_EQ(Step(311, 311.5f), (Log{"A:hold:car0:1"}));
}

TEST_F(TriggerEvents, ADeactivatedTriggerSendsLeaveInTheNextStep) {
    EXPECT_EQ(Step(199, 200), (Log{"B:enter:car0:1"}));
    ASSERT_TRUE(RunLua(L, "B:Deactivate()"));
    EXPECT_EQ(Step(200, 200.5f), (Log{"B:leave:car0:1"}));
    EXPECT_EQ(Step(200.5f, 201), Log{});
    ASSERT_TRUE(RunLua(L, "B:Activate()"));
    EXPECT_EQ(Step(201, 201.5f), (Log{"B:enter:car0:1"}));
}

TEST_F(TriggerEvents, OnlyTriggersOfTheCallersClassReact) {
    count = gLevelScript.FindTriggersOnSegment(Vec3{0, 0, 99}, Vec3{0, 0, 101}, kTriggerTrafficCars, states, 0, 4);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(gLevelScript.TriggerAt(states[0].trigger)->name, std::string("Other"));
}

TEST_F(TriggerEvents, AFullListRecordsNoNewTriggersUntilThereIsRoom) {
    count = gLevelScript.FindTriggersOnSegment(Vec3{0, 0, 0}, Vec3{0, 0, 305}, kTriggerPlayerCars, states, 0, 2);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(states[0].trigger, 0);
    EXPECT_EQ(states[1].trigger, 1);
}

TEST_F(TriggerEvents, TheDirectionIsProjectedOnTheThirdAxis) {
    EXPECT_EQ(Step(210, 190), (Log{"B:enter:car0:-1"}));
}

// A car sends its unit direction of travel; a step too short to have one sends the difference itself.
TEST_F(TriggerEvents, ACarSendsItsDirectionOrATooShortStepAsItStands) {
    // A gate about z = 0, where a float step can be tiny.
    gLevelScript.Clear(false);
    const std::string bytes = BuildTriggerFile(8, 8, {Gate("D", 0.0f)}, "D = { OnEnter = function(t, car, d) Dir = d end }");
    ASSERT_TRUE(LoadTriggerData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "direction", true));
    L = gLevelScript.L;
    AutoStruct& car = gCars[0];
    const uint32_t savedFlags = car.body.carFlags;
    const Vec3 savedFrom = car.body.previousWorldPosition, savedTo = car.body.worldPosition;
    const struct {
        float from, to;
        double direction;
    } cases[] = {{-5.0f, 1.0f, 1.0}, {1.0f, -5.0f, -1.0}, {0.0f, 6e-7f, 6e-7}, {1e-7f, -5e-7f, -6e-7}, {0.5f, 0.5f, 0.0}};
    for (const auto& c : cases) {
        ClearScriptCarTriggerHits();
        ASSERT_TRUE(RunLua(L, "Dir = nil"));
        car.body.carFlags = 0;
        car.body.previousWorldPosition = Vec3{0.0f, 0.0f, c.from};
        car.body.worldPosition = Vec3{0.0f, 0.0f, c.to};
        TestCarTriggers(&car);
        EXPECT_NEAR(Number(L, "Dir"), c.direction, std::fabs(c.direction) * 1e-3 + 1e-12) << c.from << " " << c.to;
    }
    car.body.carFlags = savedFlags;
    car.body.previousWorldPosition = savedFrom;
    car.body.worldPosition = savedTo;
    ClearScriptCarTriggerHits();
}

TEST_F(TriggerEvents, AnErrorInOneEventDoesNotStopTheNext) {
    ASSERT_TRUE(RunLua(L, "function A.OnEnter() error('broken') end"));
    // The lookup is cached per trigger; a fresh load of the tables picks the new function up.
    for (int i = 0; i < gLevelScript.triggerCount; ++i)
        for (int32_t& ref : gLevelScript.TriggerAt(i)->eventRefs) ref = kTriggerEventUnknown;
    EXPECT_EQ(Step(0, 305), (Log{"C:enter:car0:1", "B:enter:car0:1"}));
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(TriggerEvents, ATriggerPassedToACarMethodIsAnError) {
    TestCar car{};
    ASSERT_TRUE(PushLuaObject(gTestCarMembers, L, &car));
    lua_setglobal(L, "car");
    ASSERT_TRUE(RunLua(L, "function C.OnEnter(trigger) car.SetBack(trigger) end"));
    for (int32_t& ref : gLevelScript.TriggerAt(0)->eventRefs) ref = kTriggerEventUnknown;
    EXPECT_EQ(Step(0, 250), (Log{"B:enter:car0:1"}));  // C's event failed, B's still came
    EXPECT_EQ(car.setBacks, 0);
    ASSERT_TRUE(RunLua(L, "car:SetBack()"));
    EXPECT_EQ(car.setBacks, 1);
}

TEST(TriggerGeometry, SegmentTestAgreesWithDenseSampling) {
    Trigger box{Vec3{3, -2, 5}, kTriggerLoaded | kTriggerActive};
    box.axes[0] = Vec3{4, 1, 0};
    box.axes[1] = Vec3{-1, 3, 1};
    box.axes[2] = Vec3{0.5f, 0, 2};
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f * 24.0f - 12.0f;
    };
    int hits = 0;
    for (int trial = 0; trial < 2000; ++trial) {
        const Vec3 a{3 + next(), -2 + next(), 5 + next()};
        const Vec3 b{3 + next(), -2 + next(), 5 + next()};
        bool sampled = false;
        for (int k = 0; k <= 4000 && !sampled; ++k) sampled = IsPointInBox(box, a + (b - a) * (k / 4000.0f));
        const bool exact = SegmentHitsBox(a, b, box);
        // Sampling can only miss a hit that grazes a corner.
        if (sampled) EXPECT_TRUE(exact) << trial;
        hits += exact;
    }
    EXPECT_GT(hits, 200);
    EXPECT_LT(hits, 1900);
}
