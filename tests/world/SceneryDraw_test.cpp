// The world drawing on a small scenario built in memory (null device): the draw list's caps drop the
// farthest cells' objects, the skip rules of the scenery objects, queued models that never take the
// cells' slots, and the terrain list with its shadow-pass rules and merged draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "render/Camera.h"
#include "render/RenderSettings.h"
#include "render/RenderFixture.h"
#include "shell/ConfigIni.h"
#include "world/ScenarioMesh.h"
#include "world/DrawList.h"
#include "world/DrawQueue.h"
#include "world/SceneryDraw.h"
#include "world/WorldFrame.h"
#include "world/WorldSettings.h"
#include "world/scenario/LoadedScenario.h"
#include "world/scenario/ScenarioLoader.h"
#include "world/scenario/ScenarioObjects.h"
#include "world/scenario/QuadFile.h"
#include "world/scenario/Terrain.h"

namespace {

// A power-of-two side keeps the arithmetic simple: 32 x 32 = 1024 cells, with columns and rows 0
// to 31 and cell 16 of each axis starting at the world's origin.
constexpr int32_t kGrid = 32;  // the eye in the middle sees no border cell at any range

// Owns the scenario tables as vectors and lends them to the world code through its global
// pointers. A test calls Fill to build cells, chunks and placements, adjusts them in place, sets
// camera flags, runs DrawWorld and reads the resulting global lists. The vectors must outlive each
// DrawWorld call, and TearDown takes the pointers back before they die.
class SceneryDrawTest : public rendertest::NullDeviceFixture {
protected:
    void SetUp() override {
        NullDeviceFixture::SetUp();
        gViewDistance = 0;
        types.resize(4);
        // The types start out alike, with no limit on view distance, so each later change isolates
        // one skip rule: type 0 stays plain, 1 is limited to 500 units, 2 has the fixed-view kind
        // and 3 has no model.
        for (ObjectType& t : types) {
            t = ObjectType{};
            t.model = 7;
            t.kind = 0;
            t.kickMode = -1;
            t.size = 100.0f;
            t.viewDist1 = t.viewDist2 = kViewDistanceUnlimited;
        }
        types[1].viewDist1 = 500.0f;  // a short view distance
        types[2].kind = kObjectKindFixedView;
        types[3].model = -1;
        materials.resize(3);
        for (TerrainMaterial& m : materials) m = TerrainMaterial{};
        materials[0].value = 5 * 16;   // an opaque class
        materials[1].value = 20 * 16;  // water
        materials[2].value = 340;      // alpha-blended, no shadow
        // Publishes the types and materials; the cells, chunks and placements are still empty here
        // and get their pointers when Fill installs again.
        Install();
        CameraRecord& c = gCameraRecords[1];
        // The eye lies just inside cell (16, 16), which spans 0 to 1024 on x and z. CellDistanceSq
        // counts from that same cell.
        c.eye = Vec3{10, 200, 10};
        Mat3FromDirection(Vec3{0, -0.2f, 1}, c.basis);
        c.projDistance = 2.0f;
        c.zoom = 2.0f;
        c.screenWidth = c.backBufferWidth = 640;
        c.screenHeight = c.backBufferHeight = 480;
        c.viewport = Gfx::Viewport{0, 0, 640, 480, 0, 1};
        gCurrentCamera = &c;
        // Must follow the assignment of gCurrentCamera, because OpenPlanes writes through that
        // pointer.
        OpenPlanes();
    }
    // The globals outlive the fixture, so everything a test may have set is undone here: borrowed
    // pointers with their counts, terrain buffers, the draw queue and the camera's pass flags.
    // Tests can therefore leave a flag such as reflectionPass set when they end.
    void TearDown() override {
        gScenarioCells = nullptr;
        gNumScenarioCells = 0;
        gScenarioGridWidth = gScenarioGridHeight = 0;
        gQuadChunks = nullptr;
        gNumQuadChunks = 0;
        gTerrainMaterials = nullptr;
        gNumTerrainMaterials = 0;
        gObjectTypes = nullptr;
        gNumObjectTypes = 0;
        gObjectPlacements = nullptr;
        gNumObjectPlacements = 0;
        // The loop variable is a reference to the pointer, so the global slot itself becomes null
        // after the release. The buffers go before the base class tears down, as they came from
        // its device.
        for (Gfx::VertexBuffer*& b : gTerrainVertexBuffers) {
            if (b) b->Release();
            b = nullptr;
        }
        if (gTerrainIndexBuffer) gTerrainIndexBuffer->Release();
        gTerrainIndexBuffer = nullptr;
        gTerrainIndexCount = 0;
        gTerrainVertexCount[0] = 0;
        gDrawQueueCount = 0;
        CameraRecord& c = gCameraRecords[1];
        c.reversed = c.reflectionPass = c.mapView = c.shadowPass = 0;
        gCurrentCamera = &gCameraRecords[0];
        RestoreBuiltInSettings();
        NullDeviceFixture::TearDown();
    }
    // Every cell sees everything: the planes of the record are left at zero.
    void OpenPlanes() {
        CameraRecord& c = *gCurrentCamera;
        c.forward = c.leftPlane = c.rightPlane = c.topPlane = c.bottomPlane = Vec3{0, 0, 0};
    }
    // Cells are numbered row by row, x first, and the grid is centred on the origin. Cell 0 has
    // its centre at (-15.5 * 1024) = -15872 on both axes; cell 528 (row 16, column 16) has it at
    // 512, 512.
    static Vec3 CellCentre(int32_t cell) {
        return Vec3{(static_cast<float>(cell % kGrid - kGrid / 2) + 0.5f) * 1024.0f, 0.0f,
                    (static_cast<float>(cell / kGrid - kGrid / 2) + 0.5f) * 1024.0f};
    }
    // perCell placements of type 0 in every cell, and one chunk per cell with the given material.
    void Fill(int32_t perCell, int16_t material = 0) {
        placements.clear();
        chunks.clear();
        cells.assign(kGrid * kGrid, ScenarioCell{});
        for (int32_t i = 0; i < kGrid * kGrid; ++i) {
            ScenarioCell& c = cells[i];
            c.centre = CellCentre(i);
            c.radius = 730.0f;
            c.firstPlacement = static_cast<uint16_t>(placements.size());
            c.placementCount = static_cast<uint16_t>(perCell);
            c.firstChunk = static_cast<int32_t>(chunks.size());
            c.chunkCount = 1;
            // -1 marks an empty list of dynamic objects.
            c.firstDynamic = c.lastDynamic = -1;
            // Chunk i takes triangles 2i and 2i + 1, so neighbouring chunks are also neighbours in
            // the index buffer, which is what lets their draws merge.
            chunks.push_back(QuadChunk{i * 2, 2, material, 0});
            for (int32_t k = 0; k < perCell; ++k) {
                ObjectPlacement o{};
                o.type = 0;
                o.position = c.centre + Vec3{static_cast<float>(k), 0.0f, 0.0f};
                // With the other components zero this is the identity quaternion.
                o.rotation[3] = 1.0f;
                o.scale = 1.0f;
                placements.push_back(o);
            }
        }
        // Needed after filling, since push_back and assign may have moved the vectors' storage.
        Install();
    }
    // Points the globals at the vectors' current storage without copying. Editing an element in
    // place needs no new call; changing a vector's size does.
    void Install() {
        gScenarioGridWidth = gScenarioGridHeight = kGrid;
        gScenarioCells = cells.data();
        gNumScenarioCells = static_cast<int32_t>(cells.size());
        gQuadChunks = chunks.data();
        gNumQuadChunks = static_cast<int32_t>(chunks.size());
        gTerrainMaterials = materials.data();
        gNumTerrainMaterials = static_cast<int32_t>(materials.size());
        gObjectTypes = types.data();
        gNumObjectTypes = static_cast<int32_t>(types.size());
        gObjectPlacements = placements.data();
        gNumObjectPlacements = static_cast<int32_t>(placements.size());
    }
    // Each draw list entry packs a kind and an index. This keeps only the placed objects and
    // returns their placement indices in list order, duplicates included.
    std::vector<int32_t> ListedPlacements() const {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < gWorldDrawList.count; ++i)
            if (DrawList::KindOf(gWorldDrawList.entries[i]) == kDrawPlaced)
                out.push_back(DrawList::IndexOf(gWorldDrawList.entries[i]));
        return out;
    }
    // Searches the cells' half-open ranges and gives -1 if none holds p. With six per cell,
    // placement 13 falls in 12 to 17 and so in cell 2. Cells without placements never match.
    int32_t CellOfPlacement(int32_t p) const {
        for (int32_t i = 0; i < static_cast<int32_t>(cells.size()); ++i)
            if (p >= cells[i].firstPlacement && p < cells[i].firstPlacement + cells[i].placementCount) return i;
        return -1;
    }
    // Squared distance in whole cells, not world units, from the eye's cell: cell 0 gives 16 * 16
    // + 16 * 16 = 512.
    int32_t CellDistanceSq(int32_t cell) const {
        const int32_t dx = cell % kGrid - kGrid / 2, dz = cell / kGrid - kGrid / 2;
        return dx * dx + dz * dz;
    }

    std::vector<ScenarioCell> cells;
    std::vector<QuadChunk> chunks;
    std::vector<TerrainMaterial> materials;
    std::vector<ObjectType> types;
    std::vector<ObjectPlacement> placements;
};

TEST_F(SceneryDrawTest, BeyondTheCapTheFarthestCellsLoseTheirObjects) {
    Fill(6);  // 6 x 709 candidates in the level-0 circle
    struct Case {
        const char* what;
        int32_t level;
        bool reflection;
        size_t cap;
    };
    // The 4254 candidates exceed every cap here, so each list has to be cut.
    for (Case k : {Case{"level 0", 0, false, 3000}, Case{"level 2", 2, false, 1000}, Case{"reflection", 0, true, 400}}) {
        gViewDistance = k.level;
        gCurrentCamera->reflectionPass = k.reflection ? 1 : 0;
        DrawWorld(false, nullptr);
        const std::vector<int32_t> listed = ListedPlacements();
        // The reflection pass also drops what lies beyond 1000 units, so its list may stay shorter.
        if (k.reflection) EXPECT_LE(listed.size(), k.cap) << k.what;
        else EXPECT_EQ(listed.size(), k.cap) << k.what;
        std::vector<bool> in(placements.size(), false);
        for (int32_t p : listed) in[p] = true;
        // Placements outside the visible circle count as dropped too. The large start value keeps
        // the comparison true if nothing was dropped.
        int32_t farthestListed = 0, nearestDropped = 1 << 30;
        for (int32_t p = 0; p < static_cast<int32_t>(placements.size()); ++p) {
            const int32_t d = CellDistanceSq(CellOfPlacement(p));
            if (in[p]) farthestListed = std::max(farthestListed, d);
            else nearestDropped = std::min(nearestDropped, d);
        }
        // Equality is allowed because the cap can fall among cells of equal distance. The
        // reflection is exempt since its 1000-unit limit works on real distance: the cell centred
        // at (-512, -512) lies about 765 units from the eye and has squared cell distance 2, while
        // the one at (1536, 512) lies beyond 1500 with only 1.
        if (!k.reflection) EXPECT_LE(farthestListed, nearestDropped) << k.what;
    }
}

TEST_F(SceneryDrawTest, QueuedModelsComeAfterTheCellsAndNeverTakeTheirSlots) {
    Fill(6);
    gDrawQueueCount = 3;
    // The queue is filled by hand; the three entries differ only in the value 5 + i.
    for (int32_t i = 0; i < 3; ++i) gDrawQueue[i] = DrawQueueEntry{Vec3{0, 0, 0}, 1, 0, 9, -1, Mat3Identity(), 5 + i, {}, nullptr, 0, 0};
    DrawWorld(false, nullptr);
    // The placed objects still fill their whole cap, so the three queued entries come on top of
    // it.
    EXPECT_EQ(ListedPlacements().size(), 3000u);
    int32_t queued = 0;
    for (int32_t i = 0; i < gWorldDrawList.count; ++i) queued += DrawList::KindOf(gWorldDrawList.entries[i]) == kDrawQueued;
    EXPECT_EQ(queued, 3);
    // DrawWorld consumes the queue, so a second call would not draw these models again.
    EXPECT_EQ(gDrawQueueCount, 0);
}

TEST_F(SceneryDrawTest, SkipRulesOfTheSceneryObjects) {
    Fill(1);
    struct Case {
        const char* what;
        int16_t type;
        uint16_t skip;
        float distance;  // from the eye, along x
        bool reflection;
        bool listed;
    };
    // The distances straddle each limit: 400 and 600 around type 1's 500, 900 and 1100 around the
    // reflection's 1000. Type 2 has unlimited view distances, so its loss at 800 comes from its
    // kind.
    const Case cases[] = {
        {"plain", 0, 0, 300, false, true},
        {"hidden", 0, 1, 300, false, false},
        {"within its view distance", 1, 0, 400, false, true},
        {"beyond its view distance", 1, 0, 600, false, false},
        {"fixed view kind near", 2, 0, 650, false, true},
        {"fixed view kind, solid, far", 2, 0, 800, false, false},
        {"no model", 3, 0, 100, false, false},
        {"reflection near", 0, 0, 900, true, true},
        {"reflection far", 0, 0, 1100, true, false},
    };
    // The placement stays in this cell's range wherever it is moved, so the cell remains visible
    // and only the object's own rules decide.
    const int32_t own = cells[(kGrid / 2) * kGrid + kGrid / 2].firstPlacement;  // in the eye's cell
    for (const Case& k : cases) {
        // Every case overwrites all three fields and the reflection flag, so no case depends on
        // the one before.
        placements[own].type = k.type;
        placements[own].skip = k.skip;
        placements[own].position = gCurrentCamera->eye + Vec3{k.distance, 0, 0};
        gCurrentCamera->reflectionPass = k.reflection ? 1 : 0;
        DrawWorld(false, nullptr);
        const std::vector<int32_t> listed = ListedPlacements();
        EXPECT_EQ(std::count(listed.begin(), listed.end(), own), k.listed ? 1 : 0) << k.what;
    }
}

// A dynamic object with a scenery group is drawn only while the script shows that group.
TEST_F(SceneryDrawTest, ADynamicObjectOfAHiddenGroupIsNotListed) {
    Fill(0);
    DynamicObject object{};
    object.typeIndex = 0;
    object.reserved = -1;
    object.next = -1;
    object.scale = 1.0f;
    object.rotation[3] = 1.0f;
    object.position = gCurrentCamera->eye + Vec3{300, 0, 0};
    ScenarioCell& own = cells[(kGrid / 2) * kGrid + kGrid / 2];
    // First and last both name object 0, whose next is -1: a list of one.
    own.firstDynamic = own.lastDynamic = 0;
    own.dynamicCount = 1;
    // The object lives on this test's stack, so the previous globals are saved and put back at the
    // end; otherwise gDynamicObjects would dangle. The loop uses EXPECT, which does not return
    // early and skip that.
    DynamicObject* const savedObjects = gDynamicObjects;
    const int32_t savedCapacity = gDynamicObjectCapacity;
    gDynamicObjects = &object;
    gDynamicObjectCapacity = 1;
    const int32_t savedVisible = gGroupVisible[9];
    const struct {
        int32_t group, visible;
        // Group -1 belongs to no group and is drawn whatever the table says. For group 9, the
        // value -2 hides as 0 does, so being nonzero is not enough to show it.
        bool listed;
    } cases[] = {{-1, 0, true}, {9, 1, true}, {9, 0, false}, {9, -2, false}};
    for (const auto& c : cases) {
        object.group = c.group;
        gGroupVisible[9] = c.visible;
        DrawWorld(false, nullptr);
        int32_t listed = 0;
        for (int32_t i = 0; i < gWorldDrawList.count; ++i)
            listed += DrawList::KindOf(gWorldDrawList.entries[i]) == kDrawDynamic ? 1 : 0;
        EXPECT_EQ(listed, c.listed ? 1 : 0) << "group " << c.group << " shown " << c.visible;
    }
    gGroupVisible[9] = savedVisible;
    gDynamicObjects = savedObjects;
    gDynamicObjectCapacity = savedCapacity;
    own.firstDynamic = own.lastDynamic = -1;
    own.dynamicCount = 0;
}

TEST_F(SceneryDrawTest, TheShadowPassLeavesOutChunksThatCastNoShadow) {
    Fill(0);
    // Chunk i belongs to cell i, so a cell's number modulo 3 gives its material below.
    for (int32_t i = 0; i < static_cast<int32_t>(chunks.size()); ++i) chunks[i].material = static_cast<int16_t>(i % 3);
    DrawWorld(false, nullptr);
    EXPECT_EQ(TerrainListCount(), gNumVisibleCells);
    gCurrentCamera->shadowPass = 1;
    DrawWorld(false, nullptr);
    // Material 2 (value 340) casts no shadow; the other two do.
    int32_t expected = 0;
    for (int32_t i = 0; i < gNumVisibleCells; ++i) expected += gVisibleCells[i].cell % 3 != 2;
    EXPECT_EQ(TerrainListCount(), expected);
    // Guards against an empty check: at least one visible cell must have held material 2.
    EXPECT_LT(expected, gNumVisibleCells);
}

TEST_F(SceneryDrawTest, NeighbouringChunksOfOneMaterialBecomeOneDraw) {
    Fill(0);
    // One vertex group, two triangles per chunk, chunks in triangle order.
    const int32_t triangles = kGrid * kGrid * 2;
    // The buffers' contents are never written, as the test only counts draws. The index buffer
    // takes 6 bytes per triangle, three 16-bit indices: 2048 * 6 = 12288 bytes.
    ASSERT_EQ(gRenderDevice->CreateVertexBuffer(4 * kTerrainVertexSize, 0, 0, Gfx::kPoolManaged, &gTerrainVertexBuffers[0]),
              Gfx::kOk);
    ASSERT_EQ(gRenderDevice->CreateIndexBuffer(triangles * 6, 0, Gfx::kFmtIndex16, Gfx::kPoolManaged, &gTerrainIndexBuffer),
              Gfx::kOk);
    gTerrainIndexCount = triangles * 3;
    gTerrainVertexCount[0] = 4;
    gViewDistance = 0;
    gCurrentCamera->mapView = 1;  // no sky: the only draws of the opaque pass are terrain
    gRenderDevice->ResetCounters();
    DrawWorld(false, nullptr);
    const uint64_t merged = gRenderDevice->counters().draws;
    // One draw per chunk would give 709; a circle of radius 15 cells spans 2 * 15 + 1 = 31 rows.
    EXPECT_GE(merged, 1u);
    // The list follows the chunk table: each row of the circle is one run of neighbouring chunks.
    EXPECT_LE(merged, 31u);
    // Gives materials 0 and 2 in turn, so no two neighbours along a row share one.
    for (int32_t i = 0; i < static_cast<int32_t>(chunks.size()); ++i) chunks[i].material = static_cast<int16_t>(i & 1) * 2;
    gRenderDevice->ResetCounters();
    DrawWorld(false, nullptr);
    EXPECT_GT(gRenderDevice->counters().draws, merged);  // alternating materials cannot merge
    // The low-end renderer keeps the chunk table's order too, and so the same few merged draws.
    for (auto& c : chunks) c.material = 0;
    gRendererFlags.lowEnd = 1;
    gRenderDevice->ResetCounters();
    DrawWorld(false, nullptr);
    // Cleared before the check because TearDown does not reset this flag.
    gRendererFlags.lowEnd = 0;
    EXPECT_EQ(gRenderDevice->counters().draws, merged);
}

}  // namespace
