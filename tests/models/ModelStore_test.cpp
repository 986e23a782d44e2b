// The model store on the null device: files of every MOX layout written by the format's writer and
// loaded back, bad files refused with their slot left free, the table's allocation rule, textures
// shared and released, paint, colour sets and value shares.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ModelTestUtil.h"
#include "render/Ptx.h"
#include "render/Texture.h"
#include "world/SceneryObjects.h"
#include "world/scenario/Trees.h"

using namespace modeltest;

namespace {

// Adds nothing to the shared fixture; it only gives the store's tests a suite of their own.
class ModelStoreTest : public ModelFixture {};

// What should survive loading. Every case is written from the same three boxes and two points, so
// the node and point counts here show what each layout is able to carry.
struct LayoutCase {
    const char* name;
    uint32_t version;
    bool indices32;
    int32_t nodes;   // nodes the loaded model has
    int32_t points;  // points the loaded model has
};

TEST_F(ModelStoreTest, EveryLayoutLoadsWithItsCountsBoundsAndNodeMatrices) {
    const LayoutCase cases[] = {
        {"old", kMoxVersionOld, false, 1, 0},
        {"nodes", kMoxVersionNodes, false, 3, 0},
        {"nodes32", kMoxVersionNodes32, true, 3, 0},
        {"points", kMoxVersionPoints, false, 3, 2},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        MoxFile m = BoxModel(c.version, 3);
        MoxPoint p{};
        p.type = 7;
        p.node = 1;
        // Elements 0, 5, 10 and 15 are the diagonal, which makes an identity matrix; element 12
        // then moves the point to x = 4.
        p.matrix[0] = p.matrix[5] = p.matrix[10] = p.matrix[15] = 1.0f;
        p.matrix[12] = 4.0f;
        m.points = {p, p};
        m.points[1].node = 9;  // beyond the node count: attached to no node
        WriteMox(std::string(c.name) + ".mox", m);
        // Baking would fold the top-level node transforms into the vertices, and the node matrices
        // checked below would no longer hold the 20 from the file.
        gBakeModelNodes = 0;
        const int32_t id = LoadModel((std::string(c.name) + ".mox").c_str(), "");
        ASSERT_GE(id, 0);
        const ModelRecord* r = gModels[id];
        // Three boxes of 8 vertices and 12 triangles give 24 and 36, with one part to each box and
        // one material shared by all.
        EXPECT_EQ(r->vertexCount, 24);
        EXPECT_EQ(r->triangleCount, 36);
        EXPECT_EQ(r->partCount, 3);
        EXPECT_EQ(r->materialCount, 1);
        EXPECT_EQ(r->nodeCount, c.nodes);
        EXPECT_EQ(r->pointCount, c.points);
        EXPECT_EQ(r->indices32, c.indices32 ? 1 : 0);
        // 36 triangles have 108 indices: 216 bytes at 16 bits, 432 bytes at 32 bits.
        EXPECT_EQ(r->indexBuffer->size(), static_cast<uint32_t>(36 * 3 * (c.indices32 ? 4 : 2)));
        if (c.nodes == 1) {
            // The old layout has no nodes, so the loader makes one that owns all three parts.
            // Drawing can then walk nodes whatever the file's age.
            EXPECT_STREQ(r->nodes[0].name, "Root");
            EXPECT_EQ(r->nodes[0].partCount, 3);
            EXPECT_FLOAT_EQ(r->boundsMax.x, 1.0f);  // all boxes at the origin
        } else {
            // Siblings of node 0 stand at x = 10 and 20: their world matrices carry it into the bounds.
            EXPECT_FLOAT_EQ(r->nodes[2].worldMatrix(3, 0), 20.0f);
            EXPECT_FLOAT_EQ(r->nodes[2].worldPosition.x, 20.0f);
            EXPECT_FLOAT_EQ(r->boundsMin.x, -1.0f);
            EXPECT_FLOAT_EQ(r->boundsMax.x, 21.0f);
            // The model's radius reaches from the origin to the farthest node and on to that
            // node's own edge: 20 + 1.73, a little more than the tight bound of 21.
            EXPECT_FLOAT_EQ(r->radius, 20.0f + r->nodes[2].radius);
        }
        if (c.points) {
            // Points hang on their node as a list of indices. Node 1 starts at point 0, which has
            // no successor, and the second point is in no list at all because its node 9 does not
            // exist.
            EXPECT_EQ(r->nodes[1].pointHead, 0);
            EXPECT_LT(r->points[0].next, 0);
            EXPECT_EQ(r->points[1].next, -1);
            EXPECT_EQ(r->points[0].colour, 0xFF000000u);  // a top byte of 0 becomes 0xFF
            EXPECT_FLOAT_EQ(r->points[0].position.x, 4.0f);
        }
        EXPECT_FLOAT_EQ(r->nodes[0].radius, std::sqrt(3.0f));  // a unit box corner, squared distance 3
        FreeModel(id);
        EXPECT_EQ(gNumModels, 0);
        // Baking is switched back on for the tests that follow, as the flag is global.
        gBakeModelNodes = 1;
    }
    // Checked after all the layouts have been loaded and freed, so a buffer leaked by one of them
    // still shows.
    EXPECT_EQ(gRenderDevice->liveObjects(), baseObjects) << "no buffer left behind";
}

TEST_F(ModelStoreTest, HeaderCountsThatTheLayoutDoesNotReadAreIgnored) {
    // 0x201 reads no points even when the header says 4; a node count of 0 gives the root node.
    MoxFile m = BoxModel(kMoxVersionNodes32, 1);
    std::string bytes = EncodeMox(m);
    const int32_t four = 4;
    // Bytes 28 to 31 of the header hold the point count. They are patched in the encoded file,
    // since the writer would not claim points for this layout.
    std::memcpy(&bytes[28], &four, 4);
    // Room for the four claimed points, filled with junk. The file is therefore not too short for
    // them, and a loader that did read them would end up with a point count of 4.
    bytes.append(4 * kMoxPointSize, '\x7f');
    Put("p.mox", bytes);
    const int32_t a = LoadModel("p.mox", "");
    ASSERT_GE(a, 0);
    EXPECT_EQ(gModels[a]->pointCount, 0);

    MoxFile none = BoxModel(kMoxVersionPoints, 2);
    // This layout does carry nodes, unlike the old one, but an empty list must lead to the same
    // result: one root owning both parts.
    none.nodes.clear();
    WriteMox("n.mox", none);
    const int32_t b = LoadModel("n.mox", "");
    ASSERT_GE(b, 0);
    EXPECT_EQ(gModels[b]->nodeCount, 1);
    EXPECT_STREQ(gModels[b]->nodes[0].name, "Root");
    EXPECT_EQ(gModels[b]->nodes[0].partCount, 2);
}

TEST_F(ModelStoreTest, BadFilesFailAndLeaveTheirSlotFree) {
    // Every patched or shortened case starts from this one valid file, so each is wrong in a
    // single respect.
    const std::string good = EncodeMox(BoxModel(kMoxVersionPoints, 3));
    struct Bad {
        const char* what;
        std::string bytes;
    };
    // Copies the good file and overwrites bytes in the copy. The position plus the new bytes must
    // lie inside the file, as nothing checks it.
    auto patched = [&](size_t at, std::vector<uint8_t> b) {
        std::string s = good;
        std::memcpy(&s[at], b.data(), b.size());
        return s;
    };
    // The sections follow one another without gaps: header, 24 vertices, 108 indices of 2 bytes, 3
    // parts, 1 material and then the nodes. The cases below use these ends to cut or patch at an
    // exact place.
    const size_t vertexEnd = kMoxHeaderSize + 24 * kMoxVertexSize;
    const size_t indexEnd = vertexEnd + 108 * 2;
    const size_t partEnd = indexEnd + 3 * kMoxPartSize;
    const size_t nodeStart = partEnd + kMoxMaterialSize;
    MoxFile cycle = BoxModel(kMoxVersionPoints, 3);
    // The boxes' nodes are siblings in a row, so linking the last back to the first closes a ring.
    // A walk without a check would never end.
    cycle.nodes[2].nextSibling = 0;
    MoxFile loop = BoxModel(kMoxVersionPoints, 2);
    loop.nodes[0].nextSibling = 1;
    // Each node is the sibling of the other, so both are linked to and neither can be the start of
    // the tree.
    loop.nodes[1].nextSibling = 0;  // no root at all
    MoxFile self = BoxModel(kMoxVersionPoints, 1);
    self.nodes[0].firstChild = 0;
    MoxFile deep;
    deep.version = kMoxVersionNodes;
    deep.materialIds = {1};
    AddBox(deep, 0, 0, 0, 1, 0);
    // A single chain in which each node is the first child of the one before and the last has
    // none. It has no loop and all links are in range, so only its depth can be the reason to
    // refuse it.
    for (int i = 0; i < kMaxNodeDepth + 3; ++i) {
        MoxNode n = MakeMoxNode("d");
        n.partCount = 1;
        n.firstChild = static_cast<int16_t>(i + 1 < kMaxNodeDepth + 3 ? i + 1 : -1);
        deep.nodes.push_back(n);
    }
    // The cut files end one byte before a section does. Patched numbers are little-endian: FF FF
    // FF FF is a count of -1, and FF FF FF 7F is 2147483647, which overflows 32 bits once
    // multiplied by three indices. Index 255 and last vertex 64 exceed the 24 vertices, material 5
    // the single material, and link 9 the three nodes.
    const Bad bad[] = {
        {"empty", ""},
        {"magic", patched(0, {'X', 'O', 'M', '!'})},
        {"short header", good.substr(0, 20)},
        {"ends in vertices", good.substr(0, vertexEnd - 1)},
        {"ends in indices", good.substr(0, indexEnd - 1)},
        {"ends in parts", good.substr(0, partEnd - 1)},
        {"ends in materials", good.substr(0, nodeStart - 1)},
        {"ends in nodes", good.substr(0, nodeStart + 3 * kMoxNodeSize - 1)},
        {"negative vertex count", patched(8, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"huge triangle count", patched(12, {0xFF, 0xFF, 0xFF, 0x7F})},
        {"index beyond vertices", patched(vertexEnd, {0xFF, 0x00})},
        {"part beyond triangles", patched(indexEnd + 12, {0xFF, 0x00, 0x00, 0x00})},
        {"part material", patched(indexEnd, {0x05, 0x00, 0x00, 0x00})},
        {"part last vertex", patched(indexEnd + 20, {0x40, 0x00, 0x00, 0x00})},
        {"node link out of range", patched(nodeStart + 134, {0x09, 0x00})},
        {"node parts out of range", patched(nodeStart + 138, {0x09, 0x00})},
        {"sibling cycle", EncodeMox(cycle)},
        {"rootless loop", EncodeMox(loop)},
        {"own child", EncodeMox(self)},
        {"too deep", EncodeMox(deep)},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        Put("bad.mox", b.bytes);
        // The table is empty before each case, so slot 0 is the one a load would take. It has to
        // be empty again afterwards, whichever section the loader had reached.
        EXPECT_EQ(LoadModel("bad.mox", ""), -1);
        EXPECT_EQ(gNumModels, 0);
        EXPECT_EQ(gModels[0], nullptr);
    }
    // Link B is kept and never followed: any value there loads.
    for (const std::string& linkB : {std::string("\x09\x00"), std::string("\xFF\x7F"), std::string("\x00\x80")}) {
        Put("linkb.mox", patched(nodeStart + 132, {static_cast<uint8_t>(linkB[0]), static_cast<uint8_t>(linkB[1])}));
        const int32_t m = LoadModel("linkb.mox", "");
        EXPECT_GE(m, 0) << "link B " << static_cast<int>(static_cast<uint8_t>(linkB[1]));
        if (m >= 0) FreeModel(m);
    }
    EXPECT_EQ(LoadModel("missing.mox", ""), -1);
    // A path that climbs out of the data folder is refused just like a file that is not there.
    EXPECT_EQ(LoadModel("..\\escape.mox", ""), -1);
    // Some of the bad files fail late, after much of the model has been read; no device object may
    // be left from any of them.
    EXPECT_EQ(gRenderDevice->liveObjects(), baseObjects);
}

TEST_F(ModelStoreTest, FullTableRefusesAndAFreedSlotIsTakenAgain) {
    WriteMox("tiny.mox", BoxModel(kMoxVersionNodes, 1));
    // Slots are handed out from the lowest free one upwards, so the returned ids are simply 0, 1,
    // 2 and so on until the table is full.
    for (int32_t i = 0; i < kMaxModels; ++i) ASSERT_EQ(LoadModel("tiny.mox", ""), i);
    EXPECT_EQ(LoadModel("tiny.mox", ""), -1);
    EXPECT_EQ(gNumModels, kMaxModels);
    FreeModel(7);
    // The number is one past the last used slot, not a count of loaded models. Code that walks the
    // table up to it must expect empty slots on the way.
    EXPECT_EQ(gNumModels, kMaxModels) << "a slot in the middle leaves the count";
    EXPECT_EQ(LoadModel("tiny.mox", ""), 7);
    FreeModel(kMaxModels - 1);
    FreeModel(kMaxModels - 2);
    // With N slots, freeing N-1 and N-2 lowers the number to N-2. Freeing N-4 changes nothing, as
    // N-3 is still in use behind it; once N-3 goes too, the number drops by two at once, to N-4.
    FreeModel(kMaxModels - 4);
    EXPECT_EQ(gNumModels, kMaxModels - 2);
    FreeModel(kMaxModels - 3);
    EXPECT_EQ(gNumModels, kMaxModels - 4) << "the trailing run of free slots goes";
}

TEST_F(ModelStoreTest, PaintFollowsTheGammaCurveOnPaintedMaterialsOnly) {
    MoxFile m = BoxModel(kMoxVersionNodes, 1);
    m.materialIds = {1, 2};
    AddBox(m, 0, 0, 0, 1, 1);
    m.nodes[0].partCount = 2;
    WriteMox("car.mox", m);
    // The two materials differ only in the last MatClass number, 3 against 0, so that number
    // decides which one takes the paint.
    Put("car.MTL", "#m 1\r\nMatClass 0 0 0 3\r\nDiffuse 0x123456\r\n#m 2\r\nMatClass 0 0 0 0\r\nDiffuse 0x123456\r\n");
    const int32_t id = LoadModel("car.mox", "");
    ASSERT_GE(id, 0);
    SetModelPaint(id, 0xFF8000, false);
    // Each channel goes through the curve on its own: 255 becomes 153, 128 becomes 111 and 0 stays
    // 0.
    EXPECT_EQ(gModels[id]->materials[0].diffuse, (153 << 16) | (111 << 8) | 0);
    EXPECT_EQ(gModels[id]->materials[0].specular2, 0);
    EXPECT_EQ(gModels[id]->materials[1].diffuse, 0x123456) << "unpainted material kept";
    SetModelPaint(id, 0xFF8000, true);
    // With the last argument true the diffuse colour is half the curve's value, rounded down: 153
    // / 2 = 76 and 111 / 2 = 55. The full colour moves to the second specular colour.
    EXPECT_EQ(gModels[id]->materials[0].diffuse, (76 << 16) | (55 << 8) | 0);
    EXPECT_EQ(gModels[id]->materials[0].specular2, (153 << 16) | (111 << 8) | 0);
    EXPECT_EQ(gModels[id]->materials[0].specularValues[2], 41);
    // Ids without a model must be ignored; reaching the end of the test is the check.
    SetModelPaint(-1, 0, false);
    SetModelPaint(99, 0, false);
}

TEST_F(ModelStoreTest, MaterialFileColourSetsAndKeywords) {
    WriteMox("c.mox", BoxModel(kMoxVersionNodes, 1));
    // The first Diffuse stands before any material and the last one after a foreign # line, so
    // neither may reach material 7. The keyword matclass is written in lower case to show that
    // case does not matter.
    Put("c.MTL",
        "; comment\r\nDiffuse 0x111111\r\n#mat 7\r\nDiffuse 0xFF0000, 0x00FF00\r\nmatclass 1 2 1 8\r\n"
        "Transparency 0.25\r\nSpecProps 1 2 3\r\nReflect 255\r\nTexScale 0 2\r\n#other 99\r\nDiffuse 0x0000FF\r\n");
    struct Case {
        int32_t param;
        int32_t expectedSet;
        int32_t diffuse;
    };
    // The parameter picks the colour set and is held between 0 and 6: 20 becomes 6 and -3 becomes
    // 0. The file gives only two diffuse colours, so sets past the second use the last one given,
    // green.
    for (const Case& c : {Case{0, 0, 0xFF0000}, Case{2, 2, 0x00FF00}, Case{20, 6, 0x00FF00}, Case{-3, 0, 0xFF0000}}) {
        gModelLoadParam = c.param;
        const int32_t id = LoadModel("c.mox", "");
        ASSERT_GE(id, 0);
        EXPECT_EQ(gModelColourSetUsed, c.expectedSet);
        EXPECT_EQ(gModelLoadParam, 0) << "the option is cleared after the load";
        const ModelMaterial& m = gModels[id]->materials[0];
        EXPECT_EQ(m.diffuse, c.diffuse);
        EXPECT_EQ(m.shaderByte, 2) << "no texture name: nothing failed to load";
        EXPECT_EQ(m.blendClass, 1);
        // The file gives transparency as a fraction and the material keeps it in percent: 0.25
        // becomes 25.
        EXPECT_EQ(m.alpha, 25);
        EXPECT_EQ(m.specularValues[2], 3);
        // A single Reflect number fills all three channels, and the same line leaves the fresnel
        // ends at 0 and 100.
        EXPECT_EQ(m.reflect2, 0xFFFFFF);
        EXPECT_EQ(m.fresnel[0], 0);
        EXPECT_EQ(m.fresnel[2], 100);
        EXPECT_FLOAT_EQ(m.texScaleU, 1.0f) << "a scale of 0 reads as 1";
        EXPECT_EQ(gModels[id]->translucentParts, 1);
        FreeModel(id);
    }
}

TEST_F(ModelStoreTest, TexturesAreSharedByFolderAndNameAndReleasedWithTheirLastModel) {
    Put("tex/wood.PTX", BuildPtxFromArgb(4, 4, std::vector<uint32_t>(16, 0xFF806040u), 1));
    WriteMox("a.mox", BoxModel(kMoxVersionNodes, 1));
    WriteMox("b.mox", BoxModel(kMoxVersionNodes, 1));
    // Both models name the picture the same way and are loaded with the same texture folder, the
    // two things that sharing goes by.
    const char* mtl = "#m 7\r\nMatClass 0 1 0 0\r\nTex1Name wood.tga\r\n";
    Put("a.MTL", mtl);
    Put("b.MTL", mtl);
    const int32_t a = LoadModel("a.mox", "tex");
    const int32_t b = LoadModel("b.mox", "tex");
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_NE(gModels[a]->materials[0].textures[0], nullptr);
    EXPECT_EQ(gModels[a]->materials[0].textures[0], gModels[b]->materials[0].textures[0]);
    EXPECT_EQ(gLiveTextureCount.load(), 1);
    FreeModel(a);
    // Freeing one user only gives up its share. Were the texture destroyed here, the other model
    // would be left with a dangling pointer.
    EXPECT_EQ(gLiveTextureCount.load(), 1) << "b still holds it";
    FreeModel(b);
    EXPECT_EQ(gLiveTextureCount.load(), 0);
    EXPECT_EQ(gRenderDevice->liveObjects(), baseObjects);
}

// A tree and a model that wear the same picture from the same folder hold one texture, whichever of the
// two is loaded first; another folder's picture of that name is a texture of its own.
TEST_F(ModelStoreTest, ModelsAndTreesShareTheirPictures) {
    Put("tex/wood.PTX", BuildPtxFromArgb(4, 4, std::vector<uint32_t>(16, 0xFF806040u), 1));
    Put("other/wood.PTX", BuildPtxFromArgb(4, 4, std::vector<uint32_t>(16, 0xFF406080u), 1));
    WriteMox("a.mox", BoxModel(kMoxVersionNodes, 1));
    Put("a.MTL", "#m 7\r\nMatClass 0 1 0 0\r\nTex1Name wood.tga\r\n");
    TreeFileData tree;
    tree.barkTexture = "wood.tga";
    // The smallest tree that will do: three vertices and one triangle, used for each of the three
    // trunk entries. Only its bark picture matters here.
    TreeVertex v{};
    for (int i = 0; i < 3; ++i) tree.vertices.push_back(v);
    tree.indices = {0, 1, 2};
    for (int k = 0; k < 3; ++k) tree.trunk[k] = {0, 3, 0, 1};
    std::vector<uint8_t> bytes;
    EncodeTreeFile(tree, bytes);
    Put("t.tree", std::string(bytes.begin(), bytes.end()));

    // The first two cases differ only in the order of loading; the third has the same picture name
    // in another folder, which must give two textures.
    const struct {
        bool treeFirst;
        const char* treeFolder;
        int32_t textures;
    } cases[] = {{true, "tex", 1}, {false, "tex", 1}, {false, "other", 2}};
    for (const auto& c : cases) {
        int32_t t = -1, m = -1;
        if (c.treeFirst) t = LoadTree("t.tree", c.treeFolder);
        m = LoadModel("a.mox", "tex");
        if (!c.treeFirst) t = LoadTree("t.tree", c.treeFolder);
        ASSERT_GE(t, 0);
        ASSERT_GE(m, 0);
        const Gfx::Texture* bark = gTrees[t]->materials[0].textures[0];
        ASSERT_NE(bark, nullptr);
        EXPECT_EQ(bark == gModels[m]->materials[0].textures[0], c.textures == 1) << c.treeFolder;
        EXPECT_EQ(gLiveTextureCount.load(), c.textures) << c.treeFolder;
        // In the shared case this leaves the one texture alive, in the other it takes the count
        // from 2 to 1. Either way the tree's bark must survive the model.
        FreeModel(m);
        EXPECT_EQ(gLiveTextureCount.load(), 1) << "the tree still holds its bark";
        FreeTree(t);
        EXPECT_EQ(gLiveTextureCount.load(), 0);
    }
}

TEST_F(ModelStoreTest, TextureNamesThatLeaveTheDataFolderOrDoNotFitAreRefused) {
    // A real picture one step above the texture folder. The first name points at it, so a refusal
    // cannot be put down to a missing file.
    Put("secret.PTX", BuildPtxFromArgb(4, 4, std::vector<uint32_t>(16, ~0u), 1));
    WriteMox("m.mox", BoxModel(kMoxVersionNodes, 1));
    for (const char* name : {"..\\secret.tga", "/tmp/secret.tga", "~..\\secret.tga", "a_name_far_too_long_for_its_field_x.tga"}) {
        SCOPED_TRACE(name);
        Put("m.MTL", std::string("#m 7\r\nMatClass 0 1 0 0\r\nTex1Name \"") + name + "\"\r\n");
        const int32_t id = LoadModel("m.mox", "tex");
        // A refused picture does not fail the model; it loads without the texture.
        ASSERT_GE(id, 0);
        EXPECT_EQ(gModels[id]->materials[0].textures[0], nullptr);
        // The overlong name, the only one starting with a, is left out of this check; for it only
        // the missing texture is tested.
        if (name[0] != 'a') EXPECT_EQ(gModels[id]->materials[0].shaderByte, 0) << "its texture failed to load";
        FreeModel(id);
    }
    EXPECT_EQ(gLiveTextureCount.load(), 0);
}

TEST_F(ModelStoreTest, ValueSharesSplitTheObjectValueByNodeVolume) {
    WriteMox("one.mox", BoxModel(kMoxVersionNodes, 1));
    WriteMox("two.mox", BoxModel(kMoxVersionNodes, 2));
    const int32_t one = LoadModel("one.mox", "");
    const int32_t two = LoadModel("two.mox", "");
    ASSERT_GE(one, 0);
    ASSERT_GE(two, 0);
    // The value is set by hand and the shares are worked out again, because those from loading
    // were based on the value the model had then.
    gModels[one]->objectValue = 100;
    gModels[two]->objectValue = 100;
    ComputeModelVolumes(gModels[one]);
    ComputeModelVolumes(gModels[two]);
    EXPECT_EQ(gModels[one]->nodes[0].valueShare, 100);
    // Two boxes of equal volume get equal shares, but 40 each and not 50: together they come to 80
    // of the 100. A model with a single node keeps the whole value.
    EXPECT_EQ(gModels[two]->nodes[0].valueShare, 40);
    EXPECT_EQ(gModels[two]->nodes[1].valueShare, 40);
    // A negative value must not turn into a negative share; it counts as 0.
    gModels[one]->objectValue = -5;
    ComputeModelVolumes(gModels[one]);
    EXPECT_EQ(gModels[one]->nodes[0].valueShare, 0);
}

TEST_F(ModelStoreTest, ExtraModelTravelsWithItsSlot) {
    WriteMox("obj.mox", BoxModel(kMoxVersionNodes, 1));
    WriteMox("obj_kp.mox", BoxModel(kMoxVersionNodes, 2));
    const int32_t id = LoadModel("obj.mox", "");
    // The extra is loaded through a temporary slot, so the test needs to know that its own model
    // sits at 0 for the count of 1 below to mean something.
    ASSERT_EQ(id, 0);
    LoadModelExtra("obj_kp.mox", id, "");
    ASSERT_NE(gModelExtras[id], nullptr);
    EXPECT_EQ(gModelExtras[id]->nodeCount, 2);
    EXPECT_EQ(gNumModels, 1) << "the temporary slot is given back";
    LoadModelExtra("missing.mox", id, "");
    EXPECT_NE(gModelExtras[id], nullptr) << "a failed load leaves the slot unchanged";
    // Freeing the model frees its extra with it, including the extra's buffers, as the live object
    // count shows.
    FreeModel(id);
    EXPECT_EQ(gModelExtras[id], nullptr);
    EXPECT_EQ(gRenderDevice->liveObjects(), baseObjects);
}

TEST_F(ModelStoreTest, BakingFoldsTopLevelNodesIntoTheVertices) {
    MoxFile m = BoxModel(kMoxVersionNodes, 3, true);  // node 1 is node 0's child, node 2 node 1's sibling
    // Element 13 is the y of the translation: the top-level node stands 5 units up.
    m.nodes[0].matrix[13] = 5.0f;
    WriteMox("bake.mox", m);
    gBakeModelNodes = 1;
    const int32_t id = LoadModel("bake.mox", "");
    ASSERT_GE(id, 0);
    const ModelRecord* r = gModels[id];
    EXPECT_FLOAT_EQ(r->nodes[0].localMatrix(3, 1), 0.0f);
    // The box's lower corner at y = -1 moves to -1 + 5 = 4, and the node's own matrix no longer
    // holds the 5. Keeping it in both places would raise the box twice.
    EXPECT_FLOAT_EQ(r->vertexData[0].position[1], 4.0f) << "node 0's vertices moved up by 5";
    EXPECT_FLOAT_EQ(r->nodes[1].localMatrix(3, 1), 5.0f) << "its child took the transform";
    EXPECT_FLOAT_EQ(r->nodes[1].worldMatrix(3, 1), 5.0f);
    // The top of the raised boxes, 1 + 5 = 6. The child's vertices are not touched; they reach the
    // same height through its new local matrix.
    EXPECT_FLOAT_EQ(r->boundsMax.y, 6.0f);
}

}  // namespace

namespace {

// The object values live in a global store that outlasts a single test, so they are dropped after
// each one, before the shared fixture is taken down.
class ObjValuesTest : public ModelFixture {
protected:
    void TearDown() override {
        FreeObjValues();
        ModelFixture::TearDown();
    }
};

TEST_F(ObjValuesTest, ChunkValuesNameObjectsWithoutRegardToCase) {
    // Values are read once, at the first lookup. Clearing them first makes the lookups below read
    // the file written here.
    FreeObjValues();
    // Lua tells upper and lower case apart, so Tree_01 and tree_01 are two variables, while
    // lookups treat them as one name. The 0 is skipped as below 1, which leaves 20 as the answer
    // whichever of the two is met first.
    Put("stdstuff/ObjValues.lc",
        "Tree_01 = 0\nTREE_02 = -5\ntree_01 = 20\nCrate = '35'\nPylon = 7.9\n_G[12] = 4\nBad = 'x'\n"
        "Long_name_of_an_object_that_runs_beyond_forty_eight_chars = 9\nx = math.floor(2.5)\n");
    WriteMox("Objects/TREE_01.mox", BoxModel(kMoxVersionNodes, 1));
    // The folder and the extension are stripped before the name is compared.
    EXPECT_EQ(GetObjValue("Objects\\TREE_01.mox"), 20);
    EXPECT_TRUE(gObjValues.loaded);
    EXPECT_EQ(GetObjValue("tree_02"), 0) << "values below 1 are skipped";
    EXPECT_EQ(GetObjValue("CRATE.MOX"), 35) << "a string that reads as a number counts";
    // 7.9 is cut to a whole number, not rounded up to 8.
    EXPECT_EQ(GetObjValue("Pylon"), 7);
    // An entry whose key is a number is found under that number written as text.
    EXPECT_EQ(GetObjValue("12"), 4);
    EXPECT_EQ(GetObjValue("Bad"), 0);
    EXPECT_EQ(GetObjValue("x"), 2) << "the math library is there";
    // The two names have 57 and 61 characters and agree in the first 48, so they count as the same
    // object.
    EXPECT_EQ(GetObjValue("Long_name_of_an_object_that_runs_beyond_forty_eight_chars_too"), 9) << "48 characters compared";
    EXPECT_EQ(GetObjValue(nullptr), 0);
    const int32_t id = LoadModel("Objects\\TREE_01.mox", "");
    ASSERT_GE(id, 0);
    EXPECT_EQ(gModels[id]->objectValue, 20);
    // Loading fetched the value by the model's file name, and the single node takes all of it.
    EXPECT_EQ(gModels[id]->nodes[0].valueShare, 20);
}

TEST_F(ObjValuesTest, BrokenOrRunawayChunksLeaveEveryValueZero) {
    // Four ways to fail: a syntax error, an endless loop that has to be stopped from outside the
    // script, an error raised while running, and the opening bytes of a precompiled chunk.
    for (const char* chunk : {"this is not lua", "while true do end", "error('boom')", "\x1bLua"}) {
        SCOPED_TRACE(chunk);
        FreeObjValues();
        Put("stdstuff/ObjValues.lc", chunk);
        EXPECT_EQ(GetObjValue("Crate"), 0);
        // A failed chunk still counts as loaded. The flag says that reading was tried, not that it
        // gave any values.
        EXPECT_TRUE(gObjValues.loaded);
    }
}

}  // namespace
