// Scenery groups: the dynamic objects a level adds before its trigger tables are built take the group of
// the trigger box they stand in, so that the script's ShowGroup switches them with the box.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ScriptTestSupport.h"
#include "script/LevelScript.h"
#include "world/ScenarioMesh.h"
#include "world/scenario/QuadFile.h"
#include "world/scenario/ScenarioObjects.h"

using namespace scripttest;

namespace {

constexpr int32_t kGrid = 8;  // 8 x 8 cells of 1024 file units round the origin

class TriggerGroups : public ::testing::Test {
protected:
    void SetUp() override {
        cells.assign(kGrid * kGrid, ScenarioCell{});
        for (ScenarioCell& c : cells) c.firstDynamic = c.lastDynamic = -1;
        gScenarioGridWidth = gScenarioGridHeight = kGrid;
        gScenarioCells = cells.data();
        gNumScenarioCells = kGrid * kGrid;
        types.assign(1, ObjectType{});
        std::snprintf(types[0].name, sizeof types[0].name, "Kiste");
        types[0].model = -1;
        gObjectTypes = types.data();
        gNumObjectTypes = 1;
        gLevelScript.Clear(false);
    }
    void TearDown() override {
        gLevelScript.Clear(false);
        ClearDynamicObjects();
        gObjectTypes = nullptr;
        gNumObjectTypes = 0;
        gScenarioCells = nullptr;
        gNumScenarioCells = 0;
        gScenarioGridWidth = gScenarioGridHeight = 0;
    }
    // The crates through the game's own ".dyn" reader.
    void AddCrates(const std::vector<Vec3>& at) {
        std::vector<DynFileObject> objects;
        for (const Vec3& p : at) objects.push_back({0, p, {0, 0, 0, 1}, 1.0f});
        std::vector<uint8_t> bytes;
        EncodeDynFile({"Kiste"}, objects, bytes);
        ASSERT_TRUE(DecodeDynObjects(bytes.data(), bytes.size(), "crates"));
        ASSERT_EQ(gNumDynamicObjects, static_cast<int32_t>(at.size()));
    }
    void LoadTriggers(const std::vector<TriggerFileBox>& boxes, const std::string& chunk) {
        const std::string bytes = BuildTriggerFile(kGrid, kGrid, boxes, chunk);
        ASSERT_TRUE(LoadTriggerData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "groups", true));
    }
    static TriggerFileBox Box(Vec3 centre, Vec3 half, const char* name) {
        return TriggerFileBox{centre, {Vec3{half.x, 0, 0}, Vec3{0, half.y, 0}, Vec3{0, 0, half.z}}, kTriggerActive, name};
    }
    // Dynamic objects are handed out in file order from the first free entry.
    static int32_t GroupOf(int32_t object) { return gDynamicObjects[object].group; }

    std::vector<ScenarioCell> cells;
    std::vector<ObjectType> types;
};

}  // namespace

TEST_F(TriggerGroups, ObjectsInsideAGroupedBoxTakeItsGroup) {
    AddCrates({
        {100, 0, 100},    // 0: in the pen
        {100, 0, 300},    // 1: beside it
        {1030, 0, 0},     // 2: in the pen's second box, which reaches into the next cell
        {-1500, 0, -1500},  // 3: in a box without a group
        {-1500, 0, 1500},   // 4: in the yard
    });
    LoadTriggers({Box({100, 0, 100}, {50, 40, 50}, "Pen"), Box({1000, 0, 0}, {60, 40, 60}, "Pen"),
                  Box({-1500, 0, -1500}, {80, 40, 80}, "Plain"), Box({-1500, 0, 1500}, {80, 40, 80}, "Yard")},
                 "Pen = { Group = 2 } Plain = { Obstacle = true } Yard = { Group = 255 }");
    const int32_t expected[] = {2, -1, 2, -1, 255};
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(GroupOf(i), expected[i]) << "crate " << i;
}

TEST_F(TriggerGroups, AGroupOutsideTheCountersRangeGroupsNothing) {
    AddCrates({{100, 0, 100}, {-1500, 0, 1500}});
    LoadTriggers({Box({100, 0, 100}, {50, 40, 50}, "Big"), Box({-1500, 0, 1500}, {80, 40, 80}, "Negative")},
                 "Big = { Group = 256 } Negative = { Group = -1 }");
    EXPECT_EQ(GroupOf(0), -1);
    EXPECT_EQ(GroupOf(1), -1);
}

// Against the obvious answer: every object tested against every box, the last grouped box that holds
// it (boxes in file order) giving its group.
TEST_F(TriggerGroups, TheCellWalkAgreesWithTestingEveryBox) {
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> coord(-3900.0f, 3900.0f), size(30.0f, 900.0f), turn(-0.7f, 0.7f);
    std::vector<Vec3> crates;
    for (int i = 0; i < 300; ++i) crates.push_back({coord(rng), 0.0f, coord(rng)});
    AddCrates(crates);
    std::vector<TriggerFileBox> boxes;
    std::string chunk;
    for (int k = 0; k < 12; ++k) {
        const std::string name = "Box" + std::to_string(k);
        const float a = turn(rng);
        const float w = size(rng), d = size(rng);
        boxes.push_back(TriggerFileBox{Vec3{coord(rng) * 0.8f, 0, coord(rng) * 0.8f},
                                       {Vec3{w * std::cos(a), 0, w * std::sin(a)}, Vec3{0, 50, 0},
                                        Vec3{-d * std::sin(a), 0, d * std::cos(a)}},
                                       kTriggerActive, name});
        if (k % 4 != 3) chunk += name + " = { Group = " + std::to_string(k * 10) + " } ";
    }
    LoadTriggers(boxes, chunk);

    int32_t grouped = 0;
    for (int32_t i = 0; i < static_cast<int32_t>(crates.size()); ++i) {
        int32_t expected = -1;
        for (int32_t k = 0; k < gLevelScript.triggerCount; ++k) {
            const Trigger& t = *gLevelScript.TriggerAt(k);
            if (t.group >= 0 && IsPointInBox(t, crates[static_cast<size_t>(i)])) expected = t.group;
        }
        EXPECT_EQ(GroupOf(i), expected) << "crate " << i;
        grouped += expected >= 0 ? 1 : 0;
    }
    EXPECT_GT(grouped, 10) << "the boxes should hold some crates";
}
