// The demo content's level script, loaded the way a race loads it.
#include <gtest/gtest.h>

#include "ScriptTestSupport.h"
#include "TestSupport.h"
#include "race/RaceScriptEvents.h"
#include "script/LevelScriptEvents.h"
#include "script/ScriptStep.h"
#include "shell/FrameDriver.h"
#include "world/scenario/ScenarioLoader.h"

using namespace scripttest;

TEST(DemoScript, DemoTownsTriggersEventsAndTimerWork) {
    testsupport::TempDir data;
    ASSERT_TRUE(testsupport::WriteDemoContent(data.path()));
    testsupport::ScopedCwd cwd(data.path());
    gLevelScript.Clear(false);
    // As the loading thread does it: events first (no state yet on the first load), then the file.
    gLevelScript.Clear(true);
    CallScriptFunction(gLevelScript.L, "OnLoadingDone");
    ASSERT_TRUE(LoadTriggerFile("Scenarios\\DemoTown\\V1\\DemoTown.trg"));
    lua_State* L = gLevelScript.L;
    ASSERT_NE(L, nullptr);
    EXPECT_EQ(Text(L, "Gate:Type()"), "Trigger");
    EXPECT_EQ(Text(L, "Garage:Type()"), "Trigger");
    EXPECT_EQ(gLevelScript.triggerCount, 4);
    EXPECT_EQ(Text(L, "Crossing:Type()"), "Trigger");
    EXPECT_EQ(gLevelScript.TriggerAt(1)->index, 0);  // the second gate box
    EXPECT_NE(gTriggerObstacles[0].trigger, nullptr);
    EXPECT_EQ(gTriggerObstacles[0].trigger->name, std::string("Garage"));
    EXPECT_EQ(gMarkerTriggers[0].kind, 1);
    EXPECT_EQ(gMarkerTriggers[2].kind, 3);

    // A car drives through both gate boxes and into the garage.
    TriggerState states[8] = {};
    int32_t count = 0;
    const Vec3 path[] = {{0, 0, -400}, {0, 0, -300}, {0, 0, -100}, {0, 0, 0},     {0, 0, 300},
                         {0, 0, 400},  {600, 0, -200},  {700, 0, -100},  {900, 0, 100}};
    gGroupVisible[2] = 1;
    for (size_t i = 1; i < std::size(path); ++i) {
        count = gLevelScript.FindTriggersOnSegment(path[i - 1], path[i], kTriggerPlayerCars, states, count, 8);
        gLevelScript.FireTriggerEvents(states, count, "Cars", 0, Vec3{0, 0, 1});
        if (i == 6) EXPECT_EQ(gGroupVisible[2], 0);  // in the garage
    }
    EXPECT_EQ(Number(L, "GatePasses"), 2);
    EXPECT_EQ(gGroupVisible[2], 1);  // left the garage again

    const float savedFrameTime = gFrameTime;
    gFrameTime = 1.0f;
    UpdateScriptTimers();
    UpdateScriptTimers();
    gFrameTime = savedFrameTime;
    EXPECT_EQ(Number(L, "Ticks"), 2);
    gLevelScript.Clear(false);
}
