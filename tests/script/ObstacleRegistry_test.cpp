// The obstacle registry: ids, what is registered, and the appear/disappear reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptTestSupport.h"
#include "cars/AutoStruct.h"
#include "script/ObstacleRegistry.h"
#include "core/CellGrid.h"

using namespace scripttest;

namespace {

struct Recorder : IObstacleReporter {
    void RegisterObstacle(IObstacleBase* object) override { events.push_back("+" + Name(object)); }
    void UnregisterObstacle(IObstacleBase* object, int32_t id) override {
        events.push_back("-" + Name(object) + "@" + std::to_string(id));
    }
    static std::string Name(IObstacleBase* object) { return object ? std::to_string(object->GetKind()) : "null"; }
    std::vector<std::string> events;
};

class ObstacleRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        BuildCellGrid(400, -4096, -4096, 4096, 4096);
        savedCars = gNumCars;
        savedPylons = gNumPylons;
        gNumCars = 2;
        gNumPylons = 2;
        for (int i = 0; i < 2; ++i) gCars[i].body.enabled = 1;
        for (int i = 0; i < 2; ++i) {
            gPylons[i].enabled = 0;
            gPylons[i].mass = 0;
        }
        gObstacleReporter = &recorder;
        gLevelScript.Clear(false);
    }
    void TearDown() override {
        gObstacleReporter = nullptr;
        gNumCars = savedCars;
        gNumPylons = savedPylons;
        gLevelScript.Clear(false);
        FreeCellGrid();
    }
    std::vector<std::string> Step() {
        recorder.events.clear();
        ObstacleGrid::Rebuild(0);
        return recorder.events;
    }
    std::vector<int32_t> Ids() {
        std::vector<int32_t> ids;
        for (int32_t i = 0; i < ObstacleGrid::Count(); ++i) ids.push_back(ObstacleGrid::IdAt(i));
        return ids;
    }
    Recorder recorder;
    int32_t savedCars = 0, savedPylons = 0;
};

using Events = std::vector<std::string>;

}  // namespace

TEST_F(ObstacleRegistry, ObjectsAreReportedOnceWhenTheyAppearAndDisappear) {
    const std::string car = std::to_string(gCars[0].GetKind());
    EXPECT_EQ(Step(), (Events{"+" + car, "+" + car}));
    EXPECT_EQ(Ids(), (std::vector<int32_t>{0x10000, 0x10001}));
    EXPECT_EQ(Step(), Events{});
    gCars[0].body.enabled = 0;
    EXPECT_EQ(Step(), (Events{"-" + car + "@65536"}));
    EXPECT_EQ(Step(), Events{});
    gCars[0].body.enabled = 1;
    EXPECT_EQ(Step(), (Events{"+" + car}));
    EXPECT_EQ(Ids(), (std::vector<int32_t>{0x10000, 0x10001}));
}

TEST_F(ObstacleRegistry, OnlyHeavyLooseBodiesCount) {
    Step();
    gPylons[0].enabled = 1;
    gPylons[0].mass = 49.9f;
    gPylons[1].enabled = 1;
    gPylons[1].mass = 50.0f;
    EXPECT_EQ(Step(), (Events{"+3"}));
    EXPECT_EQ(Ids(), (std::vector<int32_t>{0x10000, 0x10001, 0x40001}));
}

TEST_F(ObstacleRegistry, TriggerObstaclesComeAndGoWithTheirTrigger) {
    gLevelScript.gridWidth = gLevelScript.gridHeight = 8;
    const std::string bytes = BuildTriggerFile(
        8, 8,
        {TriggerFileBox{Vec3{0, 0, 0}, {Vec3{5, 0, 0}, Vec3{0, 5, 0}, Vec3{0, 0, 5}}, kTriggerActive | kTriggerAiCars, "Wall"},
         TriggerFileBox{Vec3{50, 0, 0}, {Vec3{5, 0, 0}, Vec3{0, 5, 0}, Vec3{0, 0, 5}}, kTriggerActive | kTriggerAiCars, "Wall"}},
        "Wall = { Obstacle = true }");
    ASSERT_TRUE(LoadTriggerData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "walls", true));
    gNumCars = 0;
    EXPECT_EQ(Step(), (Events{"+7", "+7"}));
    EXPECT_EQ(Ids(), (std::vector<int32_t>{0x60000, 0x60001}));
    EXPECT_EQ(gTriggerObstacles[1].registryId, 0x60001);
    ASSERT_TRUE(RunLua(gLevelScript.L, "Wall:Deactivate()"));
    EXPECT_EQ(Step(), (Events{"-7@393216", "-7@393217"}));
    ASSERT_TRUE(RunLua(gLevelScript.L, "Wall:Activate()"));
    Step();
    gLevelScript.Clear(true);
    EXPECT_EQ(Step(), (Events{"-7@393216", "-7@393217"}));
}

TEST_F(ObstacleRegistry, AFullListRefusesTheRestAndEmptyingReportsAllGone) {
    BuildCellGrid(1, -4096, -4096, 4096, 4096);
    EXPECT_EQ(Step().size(), 1u);
    EXPECT_EQ(Ids(), (std::vector<int32_t>{0x10000}));
    recorder.events.clear();
    SwapCellGridBuffers();
    ObstacleGrid::DiffAndNotify();
    EXPECT_EQ(recorder.events.size(), 1u);
}
