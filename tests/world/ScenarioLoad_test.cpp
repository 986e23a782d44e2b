// The demo variant loaded the way the race loader loads it, on the null device, and unloaded again.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "Platform/gfx/Gfx.h"
#include "TestSupport.h"
#include "core/RaceInfo.h"
#include "render/RenderSettings.h"
#include "render/Renderer.h"
#include "sound/SoundSys.h"
#include "world/ScenarioMesh.h"
#include "world/ModelStore.h"
#include "render/SceneServices.h"
#include "world/ScenarioSounds.h"
#include "world/SceneryObjects.h"
#include "world/scenario/LightParams.h"
#include "world/scenario/LoadedScenario.h"
#include "world/scenario/NamedObject.h"
#include "world/scenario/QuadFile.h"
#include "world/scenario/ScenarioObjects.h"
#include "world/scenario/PathScenery.h"
#include "world/scenario/ScenarioLoader.h"
#include "world/scenario/ShadowMap.h"
#include "world/scenario/Terrain.h"
#include "world/scenario/Trees.h"
#include "world/scenario/TrxObjects.h"
#include "WorldProbes.h"

namespace {

// Counts the slots of gSoundBank marked used among the first gSoundBankCount. A test takes the
// count before loading and again after unloading, so a slot that is not given back shows as a
// difference.
int32_t UsedSamples() {
    int32_t n = 0;
    for (int32_t i = 0; i < gSoundBankCount; ++i) n += gSoundBank[i].used ? 1 : 0;
    return n;
}

// The demo content is written once and shared by all tests of the suite, while working directory,
// device and race record are made anew for each test. A test that renames or adds a file must
// therefore put the directory back before it can return, or the tests after it load something
// else.
class ScenarioLoad : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        demo_ = new testsupport::TempDir;
        ASSERT_TRUE(testsupport::WriteDemoContent(demo_->path()));
    }
    static void TearDownTestSuite() {
        delete demo_;
        demo_ = nullptr;
    }
    void SetUp() override {
        // The tests name files relative to the demo directory ("Scenarios\\DemoTown\\..."), so it
        // must be the working directory for as long as the test runs.
        cwd_ = std::make_unique<testsupport::ScopedCwd>(demo_->path());
        Gfx::SetNullAdapterConfig(Gfx::NullAdapterConfig{});
        system_ = Gfx::CreateSystem(32, Gfx::Backend::Null);
        Gfx::PresentParams pp{};
        pp.backBufferWidth = 640;
        pp.backBufferHeight = 480;
        pp.windowed = 1;
        ASSERT_EQ(system_->CreateDevice(0, 1, nullptr, Gfx::kCreateMultithreaded, pp, &gRenderDevice), Gfx::kOk);
        // Starting from zero makes the later comparisons with 0 cover just the textures created by
        // this test.
        gLiveTextureCount = 0;
        gGrassDetail = 2;
        std::memset(&race_, 0, sizeof race_);
        std::snprintf(race_.ScenarioName, sizeof race_.ScenarioName, "DemoTown");
        // Matches the "V1" directory in Path(); the two must change together.
        race_.ScenarioVariant = 1;
    }
    // Runs after a failed assertion too, even one in SetUp, hence the null checks on device and
    // system. Most tests have already unloaded by then, so the unload here is often a second one
    // in a row.
    void TearDown() override {
        // Comes before the device is released, because the scenario holds vertex and index buffers
        // made on it.
        UnloadScenario(false);
        FreeObjViewDists();
        gGrassDetail = 0;
        if (gRenderDevice) gRenderDevice->Release();
        gRenderDevice = nullptr;
        if (system_) system_->Release();
        cwd_.reset();
    }
    // Always points into variant 1, whatever race_.ScenarioVariant holds; rel may carry a
    // subdirectory such as "Extra/ShdwMap.smp".
    std::string Path(const char* rel) const { return demo_->path() + "/Scenarios/DemoTown/V1/" + rel; }

    static testsupport::TempDir* demo_;
    std::unique_ptr<testsupport::ScopedCwd> cwd_;
    Gfx::System* system_ = nullptr;
    RaceInfo race_{};
};
testsupport::TempDir* ScenarioLoad::demo_ = nullptr;

TEST_F(ScenarioLoad, DemoVariantLoadsEveryPartAndUnloadsToNothing) {
    // Both baselines are taken before the load, so the checks at the end ask for a return to the
    // earlier state and not for zero.
    const int32_t modelsBefore = CountLoadedModels();
    const int32_t samplesBefore = UsedSamples();
    ASSERT_TRUE(LoadScenario(race_, 1));
    // The sounds are loaded by three calls of their own after LoadScenario; the sample count
    // checked further down includes what they add.
    LoadPathScenerySounds();
    LoadObjectTypeSounds();
    LoadAmbientSounds();

    EXPECT_EQ(gScenarioLoaded[0], 1);
    EXPECT_EQ(gScenarioGridWidth, 8);
    // The grid is square: 8 cells a side give the 64 cells expected here and in the shadow mesh
    // below.
    EXPECT_EQ(gNumScenarioCells, 64);
    EXPECT_GT(gNumTerrainTriangles, 0);
    EXPECT_NE(gTerrainIndexBuffer, nullptr);
    EXPECT_NE(gCollisionTable, nullptr);
    // The town is flat, the hills rise outside it.
    EXPECT_LT(gWorldMinCoord, 50.0f);
    EXPECT_GE(gWorldMaxCoord - gWorldMinCoord, kWorldCoordSpanMin);
    // Every terrain triangle finds its surface, and the town square is asphalt.
    for (int32_t t = 0; t < gNumTerrainTriangles; t += 97) ASSERT_NE(SurfaceOfTriangle(t), nullptr) << t;
    EXPECT_GE(gNumSurfaceTypes, 2);
    // Grass, paving and gravel, each with the mean colour a wheel throws up from it.
    EXPECT_EQ(gNumScenarioTextures, 3);
    ASSERT_NE(gTextureColours, nullptr);
    // Green sits in bits 8 to 15 and red in bits 16 to 23. A colour 0x406030, for example,
    // compares 0x60 with 0x40 and passes.
    EXPECT_GT((gTextureColours[0] >> 8) & 0xFF, (gTextureColours[0] >> 16) & 0xFF);  // the grass is green
    EXPECT_NE(gTextureColours[2], 0x808080u);

    // Thirteen scenery types (the level-crossing barrier and its post and the traffic island among
    // them) and the pieces of the road surface, one model each.
    int32_t roadPieces = 0;
    // Only the first seven characters are compared, so a name counts as a road piece whatever
    // follows "Strasse"; each match adds 1.
    for (int32_t i = 0; i < gNumObjectTypes; ++i) roadPieces += std::strncmp(gObjectTypes[i].name, "Strasse", 7) == 0;
    EXPECT_GT(roadPieces, 20);
    ASSERT_EQ(gNumObjectTypes, 13 + roadPieces);
    int32_t models = 0, trees = 0, trx = 0;
    for (int32_t i = 0; i < gNumObjectTypes; ++i) {
        const ObjectType& t = gObjectTypes[i];
        // A type without a model has a negative index and falls through all three branches
        // uncounted. Of the thirteen scenery types one is a tree, one a TRX object and ten keep a
        // model, which leaves the merged crates as the uncounted one.
        if (t.kind == kObjectKindTree && t.model >= 0) ++trees;
        else if (t.kind == kObjectKindTrx && t.model >= 0) ++trx;
        else if (t.model >= 0) ++models;
    }
    EXPECT_EQ(trees, 1);
    EXPECT_EQ(trx, 1);
    EXPECT_EQ(models, 10 + roadPieces) << "every MOX type but the merged crates keeps its model";
    EXPECT_GE(gDirectionArrowType, 0);
    EXPECT_NE(gTreeTrunkVB, nullptr) << "the trees are merged";
    // The oak's type still has a valid model index, but after the merge into the shared trunk
    // buffer no separate tree is counted.
    EXPECT_EQ(gNumTrees, 0);
    EXPECT_EQ(gMergedObjectTriangleCount, 3 * 12) << "three crates of twelve triangles";
    EXPECT_NE(gUnitBoxShape, nullptr);
    EXPECT_GT(gNumLampObjects, 0);
    EXPECT_EQ(gNumAmbientEmitters, 2);
    EXPECT_EQ(gNumPathScenery, 1);
    EXPECT_GT(gGrass.instanceCount, 0);
    EXPECT_NE(gShadowHeightMap.heights, nullptr);
    EXPECT_EQ(gShadowMesh.cellCount, 64) << "the ground of the hills casts through the shadow mesh";
    // Comes to 5760 indices: 64 cells less 4 are 60, and each contributes 4 * 4 * 6 = 96.
    EXPECT_EQ(gShadowMesh.indexCount, 60 * 4 * 4 * 6) << "all but the four cells of the flat town square";
    EXPECT_FLOAT_EQ(gLightValues.exposure, 0.52f) << "the variant's light parameters";
    // A house has a hull from the collision list, so its bounds are its box.
    bool houseChecked = false;
    // Stops at the first house. The flag is checked after the loop, since a town without any house
    // would otherwise pass with nothing compared.
    for (int32_t i = 0; i < gNumObjectPlacements && !houseChecked; ++i) {
        const ObjectPlacement& p = gObjectPlacements[i];
        if (std::strcmp(gObjectTypes[p.type].name, "Haus") != 0) continue;
        EXPECT_GT(p.boundsMax.y - p.boundsMin.y, 4.0f);
        EXPECT_LT(p.boundsMax.y - p.boundsMin.y, 5.0f);
        houseChecked = true;
    }
    EXPECT_TRUE(houseChecked);
    // Houses, lamps and the tree hull stay solid; the fence is ignored; the pylon is kickable.
    for (int32_t i = 0; i < gNumObjectTypes; ++i) {
        const ObjectType& t = gObjectTypes[i];
        if (std::strcmp(t.name, "zusZaun") == 0) EXPECT_EQ(t.kickMode, kKickIgnored);
        if (std::strcmp(t.name, "Pylon") == 0) EXPECT_GE(t.kickMode, 0);
        if (std::strcmp(t.name, "Haus") == 0) EXPECT_FLOAT_EQ(t.viewDist1, 8000.0f);
    }
    EXPECT_GT(UsedSamples(), samplesBefore) << "path scenery, pylon and ambient sounds";
    // Dynamic objects come from a separate file, loaded on top of a loaded scenario. An unknown
    // name costs just that one record; the call still succeeds.
    EXPECT_TRUE(LoadDynObjects("Scenarios\\DemoTown\\V1\\Dyn\\Kisten.dyn"));
    EXPECT_EQ(gNumDynamicObjects, 3) << "the crate of an unknown name is skipped";

    UnloadScenario(false);
    // An unloaded scenario is named "nix", not left with an empty name or the old one.
    EXPECT_STREQ(gScenarioName, "nix");
    EXPECT_EQ(gScenarioLoaded[0], 0);
    EXPECT_EQ(CountLoadedModels(), modelsBefore);
    EXPECT_EQ(gNumScenarioCells, 0);
    EXPECT_EQ(gNumTerrainTriangles, 0);
    EXPECT_EQ(gNumObjectTypes, 0);
    EXPECT_EQ(gNumObjectPlacements, 0);
    EXPECT_EQ(gNumTrees, 0);
    EXPECT_EQ(gNumTrx, 0);
    EXPECT_EQ(gTreeTrunkVB, nullptr);
    EXPECT_EQ(gNumNamedObjects, 0);
    EXPECT_EQ(gNumDynamicObjects, 0);
    EXPECT_EQ(gNumPathScenery, 0);
    EXPECT_EQ(gNumLampObjects, 0);
    EXPECT_EQ(gGrass.instanceCount, 0);
    EXPECT_EQ(gShadowHeightMap.heights, nullptr);
    EXPECT_EQ(gUnitBoxShape, nullptr);
    EXPECT_EQ(UsedSamples(), samplesBefore);
    EXPECT_EQ(gLiveTextureCount.load(), 0);
    for (int32_t g = 0; g < kTerrainVertexGroups; ++g) EXPECT_EQ(gTerrainVertexData[g], nullptr);
}

// Repeats load and unload so that anything left over would add up. The counts are checked in every
// round, and the round number in the message tells when the first leftover appeared.
TEST_F(ScenarioLoad, FiftyLoadsInARowLeaveNothingBehind) {
    const int32_t modelsBefore = CountLoadedModels();
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(LoadScenario(race_, 1)) << i;
        UnloadScenario(false);
        ASSERT_EQ(CountLoadedModels(), modelsBefore) << i;
        ASSERT_EQ(gLiveTextureCount.load(), 0) << i;
        // Adding the four counts checks them in one go: as long as none is negative, the sum is 0
        // only if each is 0.
        ASSERT_EQ(gNumTrees + gNumTrx + gNumScenarioCells + gNumNamedObjects, 0) << i;
    }
}

// Each round hides one file, expects the load to fail, then restores the file and expects a full
// load. This shows both that the file is required and that the failed attempt leaves no state that
// blocks the next one.
TEST_F(ScenarioLoad, MissingRequiredFileFailsAndTheNextLoadSucceeds) {
    const char* required[] = {"DemoTown.lvl", "DemoTown.geo", "DemoTown.qad"};
    for (const char* file : required) {
        const std::string path = Path(file), aside = path + ".aside";
        ASSERT_EQ(std::rename(path.c_str(), aside.c_str()), 0);
        EXPECT_FALSE(LoadScenario(race_, 1)) << file;
        // A load that fails may already have filled some tables, so it is followed by an unload
        // just like a successful one.
        UnloadScenario(false);
        EXPECT_EQ(gNumScenarioCells, 0) << file;
        EXPECT_EQ(CountLoadedModels(), 0) << file;
        // The file must be back before the second load, and for the tests that follow in the same
        // directory.
        ASSERT_EQ(std::rename(aside.c_str(), path.c_str()), 0);
        EXPECT_TRUE(LoadScenario(race_, 1)) << file;
        UnloadScenario(false);
    }
}

TEST_F(ScenarioLoad, OptionalFilesMissingLeaveDefaults) {
    const char* optional[] = {"DemoTown.sky", "Extra/ShdwMap.smp", "Extra/ShdwMap.shg", "DemoTown.sni",
                              "Colli/ColliList", "DemoTown.ro2", "DemoTown_00.prc"};
    for (const char* file : optional) ASSERT_EQ(std::rename(Path(file).c_str(), (Path(file) + ".aside").c_str()), 0);
    race_.ScenarioVariant = 4;  // out of range: variant 1
    // The result is kept and asserted only after the files are renamed back. An ASSERT here would
    // leave the test at once, with the shared directory still lacking them.
    const bool loaded = LoadScenario(race_, 1);
    for (const char* file : optional) std::rename((Path(file) + ".aside").c_str(), Path(file).c_str());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(gScenarioVariant, 1);
    EXPECT_EQ(gSkyColours.fogCol, kDefaultFogCol);
    EXPECT_EQ(gShadowHeightMap.heights, nullptr);
    // With no height map loaded, this point is reported as lit even at a y of -1000.
    EXPECT_FALSE(IsPointInShadow(0, -1000, 0));
    EXPECT_EQ(gShadowMesh.cellCount, 0);
    EXPECT_FLOAT_EQ(gShadowMeshBasis.m[0], 1.0f);
    EXPECT_EQ(gNumPathScenery, 0);
    EXPECT_EQ(gGrass.instanceCount, 0);
    // The hulls come from the collision list, which is among the files set aside, so the whole
    // table is checked and not just the slots in use.
    for (int32_t i = 0; i < kMaxModels; ++i) EXPECT_EQ(gModelHulls[i], nullptr);
}

TEST_F(ScenarioLoad, ATreeWithATrxOfItsNameBecomesATrxObjectAndKeepsItsHull) {
    // The collision list names the oak by its file name "Eiche", not by its type name "T_Eiche".
    auto oak = [] {
        // Looks the type up by name in the current table. It is called again after the second
        // load, because a pointer from before the unload no longer stands for the oak.
        for (int32_t i = 0; i < gNumObjectTypes; ++i)
            if (std::strcmp(gObjectTypes[i].name, "Eiche") == 0) return &gObjectTypes[i];
        // The cast gives both returns the type ObjectType*, which the deduced return type of the
        // lambda requires; a bare nullptr would not compile.
        return static_cast<ObjectType*>(nullptr);
    };
    ASSERT_TRUE(LoadScenario(race_, 1));
    ObjectType* t = oak();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->kind, kObjectKindTree);
    EXPECT_EQ(t->kickMode, kKickSolid);
    ASSERT_NE(gTreeHulls[t->model], nullptr) << "the hull outlives the merge of the tree buffers";
    Vec3 lo, hi;
    const float q[4] = {0, 0, 0, 1};
    // Origin, identity rotation and scale 1 leave the hull box unchanged apart from the change of
    // units: 40 file units times 0.1 are the 4.0 engine units expected next.
    GetPlacedObjectBounds(*t, {0, 0, 0}, q, 1.0f, lo, hi);
    EXPECT_NEAR(hi.y - lo.y, 4.0f, 1e-3f) << "the oak's hull box, 40 file units high";
    UnloadScenario(false);

    // A copy of the bush's file under the oak's name is enough to switch the oak's kind on the
    // next load.
    testsupport::WriteFile(Path("Objects/Eiche.trx"), testsupport::ReadFile(Path("Objects/Busch.trx")));
    const bool loaded = LoadScenario(race_, 1);
    // Removed before the assertion, so that a failed load cannot leave the extra file to the other
    // tests.
    std::remove(Path("Objects/Eiche.trx").c_str());
    ASSERT_TRUE(loaded);
    t = oak();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->kind, kObjectKindTrx);
    // The bush, which is a TRX object in any case, and now the oak.
    EXPECT_EQ(gNumTrx, 2);
    EXPECT_EQ(gTreeTrunkVB, nullptr) << "no tree is left to merge";
    // The type's kind decides which table its model index refers to: gTreeHulls in the first half
    // of this test, gTrxObjects and gTrxHulls here.
    const TrxRecord* x = gTrxObjects[t->model];
    ASSERT_NE(x, nullptr);
    EXPECT_NE(gTrxHulls[t->model], nullptr);
    EXPECT_GT(x->scale, 0.0f);
    EXPECT_FLOAT_EQ(t->size, x->scale * x->radius);
}

}  // namespace

namespace {

// The dynamic objects of a cell, in list order.
std::vector<int32_t> CellList(int32_t cell) {
    std::vector<int32_t> out;
    // Follows the next links from the cell's first object until a negative index. The limit of 64
    // ends the walk if a faulty relink ever closes the list into a ring, so the test fails instead
    // of hanging.
    for (int32_t i = gScenarioCells[cell].firstDynamic; i >= 0 && out.size() < 64; i = gDynamicObjects[i].next)
        out.push_back(i);
    return out;
}

}  // namespace

// A dynamic object moved through the grid is relinked to the cell it moves into, at the end of that
// cell's list, and its bounds follow it; a move inside its cell only changes its position.
TEST_F(ScenarioLoad, ADynamicObjectMovedThroughTheGridIsFoundInItsNewCell) {
    ASSERT_TRUE(LoadScenario(race_, 1));
    ASSERT_TRUE(LoadDynObjects("Scenarios\\DemoTown\\V1\\Dyn\\Kisten.dyn"));
    ASSERT_EQ(gNumDynamicObjects, 3);
    // A copy, since the moves below overwrite the position. Object 1 is the middle one of the
    // three, so taking it out must join its neighbours 0 and 2.
    const Vec3 start = gDynamicObjects[1].position;
    const int32_t home = CellIndexAt(start.x, start.z);
    // The extra parentheses keep the commas of the braced list from being read as separate macro
    // arguments.
    ASSERT_EQ(CellList(home), (std::vector<int32_t>{0, 1, 2})) << "the three crates stand in one cell";

    MoveObjectInGrid(1, start + Vec3{3.0f, 0.0f, 2.0f});
    EXPECT_EQ(CellList(home), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_FLOAT_EQ(gDynamicObjects[1].position.x, start.x + 3.0f);

    // Positions are in file units, so 1100 here is 110 engine units, far enough to leave the home
    // cell; the assertion below makes sure of it.
    const Vec3 east = start + Vec3{1100.0f, 0.0f, 0.0f};
    const int32_t away = CellIndexAt(east.x, east.z);
    ASSERT_NE(away, home);
    const int32_t awayBefore = gScenarioCells[away].dynamicCount;
    MoveObjectInGrid(1, east);
    // The bounds are refreshed by a separate call, made after the move so that it works from the
    // new position.
    UpdateDynamicObjectBounds(gDynamicObjects[1]);
    EXPECT_EQ(CellList(home), (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(gScenarioCells[home].dynamicCount, 2);
    // Object 2 was last before and stays last, while in the new cell the moved object becomes the
    // last and its next link is -1.
    EXPECT_EQ(gScenarioCells[home].lastDynamic, 2);
    EXPECT_EQ(gScenarioCells[away].dynamicCount, awayBefore + 1);
    EXPECT_EQ(gScenarioCells[away].lastDynamic, 1);
    EXPECT_EQ(gDynamicObjects[1].next, -1);
    const DynamicObject& moved = gDynamicObjects[1];
    const Vec3 centre = (moved.boundsMin + moved.boundsMax) * 0.5f;
    EXPECT_NEAR(centre.x, east.x * 0.1f, 1.0f) << "the bounds (engine units) moved with it";
    EXPECT_GT(moved.boundsMax.y, moved.boundsMin.y) << "the pylon's hull box";

    // Back again: the last of its old cell.
    MoveObjectInGrid(1, start);
    // Returning appends the object, so the order becomes 0, 2, 1 and not the original 0, 1, 2.
    EXPECT_EQ(CellList(home), (std::vector<int32_t>{0, 2, 1}));
    EXPECT_EQ(gScenarioCells[away].dynamicCount, awayBefore);
    UnloadScenario(false);
}

// A ".dyn" file's body links name its objects for the level script: a named object of the dynamic
// table, which goes again with the dynamic objects.
TEST_F(ScenarioLoad, ADynFileNamesItsObjectsForTheScript) {
    ASSERT_TRUE(LoadScenario(race_, 1));
    const int32_t named = gNumNamedObjects;
    ASSERT_GT(named, 0) << "the level crossing's barriers";
    ASSERT_TRUE(LoadDynObjects("Scenarios\\DemoTown\\V1\\Dyn\\Ballon.dyn"));
    ASSERT_EQ(gNumDynamicObjects, 1);
    ASSERT_EQ(gNumNamedObjects, named + 1);
    // New names are appended, so the old count is the index of the first one. Its placement is an
    // index into gDynamicObjects, here 0 for the balloon.
    const NamedObj& o = gNamedObjects[named];
    EXPECT_EQ(o.kind, kNamedObjDynamic);
    EXPECT_EQ(o.placement, 0);
    // The name is found by adding the offset to gObjectBodyBlob, so a negative offset has to stop
    // the test before the next line.
    ASSERT_GE(o.dataOffset, 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(gObjectBodyBlob + o.dataOffset), "DriftingBalloon");
    EXPECT_FLOAT_EQ(o.position.y, gDynamicObjects[0].position.y);

    // Links to a record that was skipped or past the records name nothing; the objects still load.
    std::vector<uint8_t> bytes;
    // Record 0 has an unknown type and is skipped, and record 7 does not exist, so of the three
    // links only the one to record 1, the house, can yield a name.
    EncodeDynFile({"Unbekannt", "Haus"}, {{0, {0, 0, 0}, {0, 0, 0, 1}, 1.0f}, {1, {10, 0, 10}, {0, 0, 0, 1}, 1.0f}}, bytes,
                  {{0, "Nobody"}, {7, "Nowhere"}, {1, "TheHouse"}});
    ASSERT_TRUE(DecodeDynObjects(bytes.data(), bytes.size(), "test.dyn"));
    // Decoding adds to the table: the balloon at index 0 and the house at index 1. The names grow
    // in the same way, from named + 1 to named + 2.
    EXPECT_EQ(gNumDynamicObjects, 2);
    ASSERT_EQ(gNumNamedObjects, named + 2);
    EXPECT_STREQ(reinterpret_cast<const char*>(gObjectBodyBlob + gNamedObjects[named + 1].dataOffset), "TheHouse");
    EXPECT_EQ(gNamedObjects[named + 1].placement, 1);

    // Cut short inside its names: the objects stay, no name is made.
    bytes.resize(bytes.size() - 4);
    ASSERT_TRUE(DecodeDynObjects(bytes.data(), bytes.size(), "short.dyn"));
    EXPECT_EQ(gNumNamedObjects, named + 2);

    ClearDynamicObjects();
    // Back to the count from before the balloon: the scenario's own names stay in the table until
    // the scenario is unloaded.
    EXPECT_EQ(gNumNamedObjects, named) << "the dynamic table's names go with its objects";
    UnloadScenario(false);
}

// A kickable object without a hull has the bounds of the box the kicking gives it: its model's box.
TEST_F(ScenarioLoad, AKickableObjectWithoutHullHasTheKickingsBox) {
    ASSERT_TRUE(LoadScenario(race_, 1));
    bool checked = false;
    for (int32_t i = 0; i < gNumObjectPlacements && !checked; ++i) {
        const ObjectPlacement& p = gObjectPlacements[i];
        const ObjectType& t = gObjectTypes[p.type];
        if (std::strcmp(t.name, "Holzkiste") != 0) continue;
        ASSERT_GE(t.kickMode, 0);
        ASSERT_EQ(gModelHulls[t.model], nullptr);
        const ModelRecord* m = GetModel(t.model);
        ASSERT_NE(m, nullptr);
        // Model bounds are in file units and placement bounds in engine units, hence the 0.1. A
        // model 10 units high placed at scale 1 must give a height of 1.0.
        EXPECT_NEAR(p.boundsMax.y - p.boundsMin.y, (m->boundsMax.y - m->boundsMin.y) * 0.1f * p.scale, 1e-3f);
        ASSERT_NE(gKickableObjectBox, nullptr);
        // gKickableObjectBox is a global that later loads rely on, so it is saved, cleared for a
        // single call and restored before the next check.
        const auto hook = gKickableObjectBox;
        gKickableObjectBox = nullptr;
        Vec3 lo, hi;
        // The position is scaled to engine units by the caller, as the function returns its bounds
        // in those units.
        GetPlacedObjectBounds(t, p.position * 0.1f, p.rotation, p.scale, lo, hi);
        gKickableObjectBox = hook;
        EXPECT_EQ(lo.y, hi.y) << "without the kicking's box the object is a point";
        checked = true;
    }
    EXPECT_TRUE(checked) << "the demo town has wooden crates";
    UnloadScenario(false);
}
