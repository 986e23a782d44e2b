// The long-lived object pools: they exist before the program's entry in their constructed state, and
// the process's exit tears them down cleanly whether a race ever used them or not.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <map>
#include <utility>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "TestSupport.h"
#include "ai/Traffic.h"
#include "cars/AutoStruct.h"
#include "hud/HudServices.h"
#include "physics/PhysicsWorld.h"
#include "render/Camera.h"
#include "render/OverlayFonts.h"
#include "script/LevelScript.h"
#include "core/CellGrid.h"

namespace {

TEST(GlobalObjects, PoolsHaveTheirFixedSizes) {
    EXPECT_EQ(std::size(gCars), 16u);
    EXPECT_EQ(std::size(gTrailers), 64u);
    EXPECT_EQ(std::size(gPylons), 128u);
    EXPECT_EQ(std::size(gAniXBodies), 64u);
    EXPECT_EQ(std::size(gTrains), 64u);
    EXPECT_EQ(std::size(gTriggerObstacles), 32u);
    EXPECT_EQ(std::size(gCameraRecords), 5u);
    EXPECT_EQ(std::size(gFonts), 9u);
}

TEST(GlobalObjects, StartInactiveAndEmpty) {
    for (AutoStruct& car : gCars) {
        EXPECT_FALSE(car.active);
        EXPECT_EQ(car.bodyModel, -1);
        EXPECT_EQ(car.trailerIndex, -1);
        EXPECT_EQ(car.sound.engineVoice, -1);
        EXPECT_EQ(car.sound.hornSample, -1);
        EXPECT_EQ(car.body.owner, &car);  // the contact handlers reach the car through its body
        EXPECT_EQ(car.GetKind(), kObstacleCar);
    }
    for (const Haenger& t : gTrailers) EXPECT_FALSE(t.inUse);
    for (const SinglePylon& p : gPylons) EXPECT_EQ(p.active, 0);
    for (const TrainBody& t : gTrains) EXPECT_FALSE(t.active);
    for (const AniXBody& a : gAniXBodies) EXPECT_FALSE(a.active);
    for (TriggerObstacle& t : gTriggerObstacles) EXPECT_EQ(t.GetKind(), kObstacleTrigger);
    EXPECT_EQ(gMarkerTriggers[0].trigger, nullptr);
    EXPECT_EQ(gLevelScript.L, nullptr);
    EXPECT_EQ(gCellGrid.cellCount, 0);
    EXPECT_EQ(gCellGrid.current, nullptr);
}

// The debug drawing's sphere exists before the entry: a closed unit sphere whose triangles all face out.
TEST(GlobalObjects, TheDebugSphereIsAClosedUnitSphereFacingOut) {
    const DebugSphereMesh& m = gDebugSphereMesh;
    ASSERT_NE(m.vertices, nullptr);
    ASSERT_NE(m.indices, nullptr);
    ASSERT_GT(m.triangleCount, 0);
    for (int32_t i = 0; i < m.vertexCount; ++i) EXPECT_NEAR(Length(m.vertices[i]), 1.0f, 1e-5f) << i;
    std::map<std::pair<int32_t, int32_t>, int32_t> edges;  // each directed edge once, its reverse once
    for (int32_t t = 0; t < m.triangleCount; ++t) {
        const uint16_t* c = m.indices + 3 * t;
        for (int k = 0; k < 3; ++k) ASSERT_LT(c[k], m.vertexCount) << t;
        const Vec3 a = m.vertices[c[0]], b = m.vertices[c[1]], d = m.vertices[c[2]];
        EXPECT_GT(Dot(Cross(b - a, d - a), a + b + d), 0.0f) << "triangle " << t << " faces out";
        for (int k = 0; k < 3; ++k) ++edges[{c[k], c[(k + 1) % 3]}];
    }
    for (const auto& [edge, count] : edges) {
        EXPECT_EQ(count, 1);
        EXPECT_EQ(edges.count({edge.second, edge.first}), 1u) << "the mesh is closed";
    }
}

TEST(GlobalObjects, CarIndexOfRefusesForeignRecords) {
    EXPECT_EQ(CarIndexOf(&gCars[0]), 0);
    EXPECT_EQ(CarIndexOf(&gCars[15]), 15);
    EXPECT_EQ(CarIndexOf(nullptr), -1);
    AutoStruct other;
    EXPECT_EQ(CarIndexOf(&other), -1);
}

TEST(GlobalObjects, OutOfPlayCarIsSeenAsIgnored) {
    AutoStruct& car = gCars[3];
    car.body.carFlags |= kCarFlagOutOfPlay;
    EXPECT_EQ(car.GetKind(), kObstacleCarIgnored);
    car.body.carFlags &= ~kCarFlagOutOfPlay;
    EXPECT_EQ(car.GetKind(), kObstacleCar);
}

// A process that never used the pools (the early exits of the entry) ends cleanly.
TEST(GlobalObjectsExit, UntouchedPoolsExitCleanly) {
    EXPECT_EXIT(std::exit(0), ::testing::ExitedWithCode(0), "");
}

// Where the torn-down objects of the exiting child leave their marks for the parent to read.
std::string gMarkFolder;

void Mark(const char* name) { testsupport::WriteFile(gMarkFolder + "/" + name, "x"); }

class Gadget : public HUDElement {
public:
    explicit Gadget(const char* name) : name_(name) {}
    ~Gadget() override { Mark(name_); }

private:
    const char* name_;
};

int MarkOnCollect(lua_State*) {
    Mark("lua-closed");
    return 0;
}

// A process that ends with a race's leftovers still in the pools: the level script's Lua state, a
// built cell grid and HUD gadgets. The exit functions close and free them: the state is closed (its
// finalisers run), every gadget is deleted, and the sanitizers turn a double free or a use after
// free into a failed exit.
TEST(GlobalObjectsExit, UsedPoolsAreTornDownAtExit) {
    testsupport::TempDir marks;
    gMarkFolder = marks.path();
    EXPECT_EXIT(
        {
            lua_State* L = luaL_newstate();
            lua_newuserdata(L, 1);
            lua_newtable(L);
            lua_pushcfunction(L, MarkOnCollect);
            lua_setfield(L, -2, "__gc");
            lua_setmetatable(L, -2);
            lua_setfield(L, LUA_GLOBALSINDEX, "keeper");
            gLevelScript.L = L;
            gLevelScript.buffers[0] = std::malloc(64);
            BuildCellGrid(100, -1024, -1024, 1024, 1024);
            gCameraRecords[1].hud.Append(new Gadget("gadget-1"));
            gCameraRecords[4].hud.Append(new Gadget("gadget-4"));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(testsupport::FileExists(marks.file("lua-closed")));
    EXPECT_TRUE(testsupport::FileExists(marks.file("gadget-1")));
    EXPECT_TRUE(testsupport::FileExists(marks.file("gadget-4")));
}

TEST(CellGrid, SizesRoundToWholeCellsAndSwapBuffers) {
    BuildCellGrid(10, -1024, -768, 1024, 768);
    EXPECT_EQ(gCellGrid.columns, 4);
    EXPECT_EQ(gCellGrid.rows, 3);
    EXPECT_EQ(gCellGrid.cellCount, 12);
    EXPECT_FLOAT_EQ(gCellGrid.inverseCellSize, 1.0f / 512.0f);
    EXPECT_TRUE(AddCellGridEntry({7, 1, 0}));
    EXPECT_TRUE(AddCellGridEntry({9, 2, 0}));
    SwapCellGridBuffers();
    EXPECT_EQ(gCellGrid.previousCount, 2);
    EXPECT_EQ(gCellGrid.currentCount, 0);
    EXPECT_EQ(gCellGrid.previous[1].key, 9u);
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(AddCellGridEntry({static_cast<uint32_t>(i), i, 0}));
    EXPECT_FALSE(AddCellGridEntry({99, 99, 0}));  // full
    FreeCellGrid();
    FreeCellGrid();  // again: harmless
    EXPECT_EQ(gCellGrid.capacity, 0);
    EXPECT_FALSE(AddCellGridEntry({1, 1, 0}));
    SwapCellGridBuffers();  // on a freed grid
    EXPECT_EQ(gCellGrid.currentCount, 0);
}

TEST(CellGrid, AbsurdSizesLeaveAnEmptyGrid) {
    const struct {
        int32_t capacity;
        float minX, minZ, maxX, maxZ;
    } cases[] = {
        {10, 0, 0, 0, 0},               // no area
        {10, 100, 100, -100, -100},     // reversed
        {0, -1024, -1024, 1024, 1024},  // no capacity
        {10, -1e30f, -1e30f, 1e30f, 1e30f},
        {10, 0, 0, NAN, 1024},
    };
    for (const auto& c : cases) {
        BuildCellGrid(c.capacity, c.minX, c.minZ, c.maxX, c.maxZ);
        EXPECT_EQ(gCellGrid.cellCount, 0) << c.maxX;
        EXPECT_EQ(gCellGrid.current, nullptr);
        EXPECT_FALSE(AddCellGridEntry({1, 1, 0}));
    }
    FreeCellGrid();
}

}  // namespace
