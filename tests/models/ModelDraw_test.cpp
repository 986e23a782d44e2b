// Model drawing, the draw queue, the sky dome and the debris models on the null device, which keeps
// the state and counts the draws; and the demo content loaded whole and freed back to an empty store.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ModelTestUtil.h"
#include "physics/PhysicsWorld.h"
#include "render/Ptx.h"
#include "render/ShaderTables.h"
#include "render/Texture.h"
#include "world/DebrisModels.h"
#include "world/MarkerModelPass.h"
#include "world/SceneryObjects.h"
#include "world/SkyDome.h"
#include "world/StdModels.h"
#include "world/scenario/LightParams.h"
#include "world/scenario/LoadedScenario.h"
#include "WorldProbes.h"

using namespace modeltest;

namespace {

// A camera at the origin looking along +z with a 90-degree view.
void LookAlongZ(CameraRecord& cam) {
    cam.eye = {0, 0, 0};
    cam.basis = Mat3Identity();
    // Half the view width over the projection distance is (2 / 2) / 1 = 1, so each side plane
    // opens at 45 degrees: a point at depth z is in view while its x and y stay within -z to z.
    // The culling tests below count on this.
    cam.projDistance = 1.0f;
    cam.viewWidth = 2.0f;
    cam.viewHeight = 2.0f;
    cam.reversed = 0;
    cam.reflectionPass = 0;
    // The frustum update takes no argument, so the camera has to be made current first. The global
    // keeps the address, so a test that later changes the fixture's camera changes what the draws
    // see.
    gCurrentCamera = &cam;
    UpdateCameraFrustum();
}

// Adds a fixed camera and draw counting to the model fixture. The null device shows no picture, so
// the tests judge a draw by how far the draw counter moved and by the state and constants left
// behind.
class ModelDrawTest : public ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        LookAlongZ(camera);
    }
    // A running total that is not reset between draws; tests take the difference of two readings
    // and never the value itself.
    uint64_t Draws() const { return gRenderDevice->counters().draws; }
    // Draws of one whole-model draw of id at (0, 0, z) between the pass brackets.
    uint64_t DrawsOf(int32_t id, float z, const NodePose* poses = nullptr, float opacity = 1.0f) {
        // The reading is taken before the bracket opens and compared after it closes, so a draw
        // made by either bracket call would count too. The -1 after the poses asks for the whole
        // model instead of one node.
        const uint64_t before = Draws();
        BeginModelPass();
        DrawModel(id, Mat3Identity(), {0, 0, z}, 1.0f, 0.0f, nullptr, poses, -1, -1, false, opacity, false, false);
        EndModelPass();
        return Draws() - before;
    }
    CameraRecord camera;
};

TEST_F(ModelDrawTest, DistanceAndFrustumCullWholeModels) {
    // One box is one part with one material, so a visible model costs exactly one draw and a
    // culled one costs none.
    WriteMox("box.mox", BoxModel(kMoxVersionNodes, 1));
    const int32_t id = LoadModel("box.mox", "");
    ASSERT_GE(id, 0);
    EXPECT_EQ(DrawsOf(id, 100.0f), 1u);
    EXPECT_EQ(DrawsOf(id, 15000.0f), 1u);
    EXPECT_EQ(DrawsOf(id, 16000.0f), 0u) << "beyond 15,360 units even inside the frustum";
    EXPECT_EQ(DrawsOf(id, -100.0f), 0u) << "behind the camera";
    BeginModelPass();
    const uint64_t before = Draws();
    // At depth 50 the right plane stands at x = 50, so a small box at x = 100 is outside. Its
    // distance is only about 112 units, far below the limit tested above, so the frustum alone has
    // to drop it.
    DrawModel(id, Mat3Identity(), {100.0f, 0, 50.0f}, 1.0f, 0, nullptr, nullptr, -1, -1, false, 1, false, false);
    EXPECT_EQ(Draws(), before) << "outside the right plane";
    // Both calls are covered by the one expectation after the bracket: id -1 must add nothing and
    // the valid id must add one.
    DrawModelAt(-1, Mat3Identity(), {0, 0, 10}, 1.0f, 1.0f);
    DrawModelAt(id, Mat3Identity(), {0, 0, 10}, 1.0f, 1.0f);
    EndModelPass();
    EXPECT_EQ(Draws(), before + 1);
}

TEST_F(ModelDrawTest, HiddenPoseDropsTheSubtreeButNotTheSiblings) {
    // Node 0 with child 1 (whose child is 2) and sibling 3.
    MoxFile m = BoxModel(kMoxVersionNodes, 4);
    m.nodes[0].nextSibling = 3;
    m.nodes[0].firstChild = 1;
    // Ends the list of node 0's children. Node 2 is then reached by one path only, as the child of
    // node 1, and is counted once.
    m.nodes[1].nextSibling = -1;
    m.nodes[1].firstChild = 2;
    m.nodes[2].nextSibling = -1;
    for (MoxNode& n : m.nodes) n.fileValues[3] = 1;  // every node takes the caller's pose
    WriteMox("tree.mox", m);
    const int32_t id = LoadModel("tree.mox", "");
    ASSERT_GE(id, 0);
    // One pose per node, looked up by node index. With all flags clear the four boxes give four
    // draws, the base for the two hidden cases below.
    std::vector<NodePose> poses(4, NodePose{0, 0, 0, 0});
    EXPECT_EQ(DrawsOf(id, 50.0f, poses.data()), 4u);
    poses[1].flags = kPoseHidden;
    EXPECT_EQ(DrawsOf(id, 50.0f, poses.data()), 2u) << "nodes 1 and 2 go, 0 and 3 stay";
    poses[1].flags = 0;
    // Hiding node 0 takes its child 1 and grandchild 2 with it, so of 4 draws only node 3's is
    // left. The sibling link has to be followed even when the node itself is skipped.
    poses[0].flags = kPoseHidden;
    EXPECT_EQ(DrawsOf(id, 50.0f, poses.data()), 1u) << "node 0's sibling is still drawn";

    // A single-node draw draws that node and its subtree only.
    const uint64_t before = Draws();
    BeginModelPass();
    DrawModel(id, Mat3Identity(), {0, 0, 50}, 1.0f, 0, nullptr, nullptr, 1, -1, false, 1, false, false);
    DrawModel(id, Mat3Identity(), {0, 0, 50}, 1.0f, 0, nullptr, nullptr, 4, -1, false, 1, false, false);
    EndModelPass();
    EXPECT_EQ(Draws() - before, 1u);
}

TEST_F(ModelDrawTest, PassKindsSplitOpaqueAndTranslucentParts) {
    MoxFile m = BoxModel(kMoxVersionNodes, 1);
    // The box already in the file uses the first material, id 7; the box added next uses index 1,
    // which is id 8.
    m.materialIds = {7, 8};
    AddBox(m, 0, 0, 0, 1, 1);
    // The node must own both parts, since parts are drawn through their node. With a count of 1
    // the second box would be in the file but belong to no node.
    m.nodes[0].partCount = 2;
    WriteMox("glass.mox", m);
    // Only id 8 gets an entry. The third MatClass number is the blend class, so this part becomes
    // translucent, while material 7 keeps its defaults and stays opaque.
    Put("glass.MTL", "#m 8\r\nMatClass 0 0 1 0\r\nAlpha 50\r\n");
    WriteMox("solid.mox", BoxModel(kMoxVersionNodes, 1));
    const int32_t glass = LoadModel("glass.mox", "");
    const int32_t solid = LoadModel("solid.mox", "");
    ASSERT_GE(glass, 0);
    ASSERT_GE(solid, 0);
    struct Case {
        int32_t kind;
        uint64_t glassDraws, solidDraws;
    };
    // Kind 0 draws everything, kind 1 the opaque parts and kind 2 the translucent ones. The glass
    // model shows the split as 2 = 1 + 1, and the solid model has nothing to add to kind 2.
    for (const Case& c : {Case{0, 2, 1}, Case{1, 1, 1}, Case{2, 1, 0}}) {
        SCOPED_TRACE(c.kind);
        gModelPassKind = c.kind;
        EXPECT_EQ(DrawsOf(glass, 30), c.glassDraws);
        EXPECT_EQ(DrawsOf(solid, 30), c.solidDraws);
    }
    // The pass kind is a global that outlives the loop. Left at 2, it would make the opaque draws
    // below vanish.
    gModelPassKind = 0;

    // The translucent part blends; a fading draw blends the opaque one too.
    BeginModelPass();
    DrawModel(solid, Mat3Identity(), {0, 0, 30}, 1, 0, nullptr, nullptr, -1, -1, false, 1.0f, false, false);
    EXPECT_EQ(gRenderDevice->GetRenderState(Gfx::kRsAlphaBlendEnable), 0u);
    // The same opaque model at half opacity has to switch blending on within the same pass, so the
    // blend state is chosen for each draw and not once for the bracket. The diffuse w is 1 * 0.5 =
    // 0.5.
    DrawModel(solid, Mat3Identity(), {0, 0, 30}, 1, 0, nullptr, nullptr, -1, -1, false, 0.5f, false, false);
    EXPECT_EQ(gRenderDevice->GetRenderState(Gfx::kRsAlphaBlendEnable), 1u);
    EXPECT_FLOAT_EQ(gRenderDevice->pixelConstants()[3], 0.5f) << "the opacity reaches the diffuse w";
    EndModelPass();
    // The closing bracket must undo the blending the last draw switched on, or whatever is drawn
    // next would inherit it.
    EXPECT_EQ(gRenderDevice->GetRenderState(Gfx::kRsAlphaBlendEnable), 0u);
}

TEST_F(ModelDrawTest, MaterialConstantsFollowTheMaterialValues) {
    ModelMaterial m;
    InitModelMaterial(m, 1, "");
    m.diffuse = 0xFF0000;
    m.blendClass = kBlendBlended;
    m.alpha = 40;
    m.specularValues[0] = 50;
    m.falloff[0] = 30;
    m.falloff[1] = 5;
    // Ten constant registers of four floats, so c[4 * r] is the x of register r and c[3] is the w
    // of the first.
    float c[40];
    BuildMaterialConstants(m, false, 0.5f, c);
    // Colour bytes go through the gamma table: 0xFF0000 has red 255 and green 0, which pick the
    // table's last and first entries.
    EXPECT_FLOAT_EQ(c[0], gGammaTable[255]);
    EXPECT_FLOAT_EQ(c[1], gGammaTable[0]);
    // Alpha is a transparency in percent: 40 leaves 0.6 of the surface, and the draw's opacity of
    // 0.5 brings that to 0.3.
    EXPECT_FLOAT_EQ(c[3], 0.6f * 0.5f);
    EXPECT_FLOAT_EQ(c[7], 0.5f) << "other colours keep w 0.5";
    // A specular value of 50 gives 1 + 100 * 0.125 = 13.5, where 0.125 is the cube of 0.5.
    EXPECT_FLOAT_EQ(c[28], 1.0f + 100.0f * 0.125f);
    // The first falloff value, 30, is a percentage: it arrives as 0.3, followed by its complement
    // 0.7.
    EXPECT_FLOAT_EQ(c[32], 0.3f);
    EXPECT_FLOAT_EQ(c[33], 0.7f);
    EXPECT_FLOAT_EQ(c[34], 1.0f);
    EXPECT_FLOAT_EQ(c[36], 0.8f * 0.97f);
    // The material is still red, so an unshattered one would have the table's entry 0 in blue.
    // With the flag and the second argument set, red and blue both come out at full: the diffuse
    // colour is replaced by white.
    m.glassFlags = kGlassShattered;
    BuildMaterialConstants(m, true, 1.0f, c);
    EXPECT_FLOAT_EQ(c[0], gGammaTable[255]);
    EXPECT_FLOAT_EQ(c[2], gGammaTable[255]);
    EXPECT_FLOAT_EQ(c[4], gGammaTable[0x40]);
    EXPECT_EQ(DrawBlendClass(m, 1.0f), kBlendPremultiplied) << "blended without a texture";
    // An alpha-tested surface can only keep or drop a pixel, so it cannot show a fade. At opacity
    // 0.99 it therefore has to move to the blended class.
    m.blendClass = kBlendAlphaTest;
    EXPECT_EQ(DrawBlendClass(m, 0.99f), kBlendBlended);
}

TEST_F(ModelDrawTest, BlinkingPointsQueueGlowsByType) {
    // Static, because the hook lambda below captures nothing and could not reach an ordinary
    // local. Static contents survive a repeated run of the test, hence the clear.
    static std::vector<Vec3> glows;
    glows.clear();
    gQueueLightGlow = [](const Vec3& at, const Vec3&, float, uint32_t, int32_t) { glows.push_back(at); };
    MoxFile m = BoxModel(kMoxVersionPoints, 1);
    auto point = [](int32_t type, float x, uint16_t flags) {
        MoxPoint p{};
        p.type = type;
        p.values[0] = 1.0f;
        p.flags = flags;
        // Steps of 5 walk the diagonal of a 4 x 4 matrix (0, 5, 10, 15), which makes it the
        // identity. Element 12 is then the x of the translation.
        for (int i = 0; i < 4; ++i) p.matrix[i * 5] = 1.0f;
        p.matrix[12] = x;
        return p;
    };
    // Each point has its own x, so the glow positions tell which points were lit. With the model
    // at x = 10 and scale 2, point x = 1 lands at 12 and x = 4 at 18; the hidden one would show as
    // 14 and type 3 as 16.
    m.points = {point(7, 1, 0), point(7, 2, kPointHidden), point(3, 3, 0), point(9, 4, 0)};
    WriteMox("lamp.mox", m);
    const int32_t id = LoadModel("lamp.mox", "");
    ASSERT_GE(id, 0);
    DrawModelBlinking(id, Mat3Identity(), {10, 0, 0}, 2.0f, 3);
    ASSERT_EQ(glows.size(), 2u) << "the lit type 7 and the beacon; hidden and unknown types stay dark";
    EXPECT_FLOAT_EQ(glows[0].x, 12.0f);
    EXPECT_FLOAT_EQ(glows[1].x, 18.0f);
    glows.clear();
    // Two ways to get no glow: a last argument of 0, and the translucent pass kind with the
    // argument that lit the points before. The kind is reset before the check, so a failure cannot
    // leave it set.
    DrawModelBlinking(id, Mat3Identity(), {10, 0, 0}, 2.0f, 0);
    gModelPassKind = 2;
    DrawModelBlinking(id, Mat3Identity(), {10, 0, 0}, 2.0f, 3);
    gModelPassKind = 0;
    EXPECT_TRUE(glows.empty());
    // The hook is global and would go on filling this test's list in later tests.
    gQueueLightGlow = nullptr;
}

TEST_F(ModelDrawTest, QueueRefusesThe513thEntryAndDrawsFarToNear) {
    WriteMox("q.mox", BoxModel(kMoxVersionNodes, 1));
    const int32_t id = LoadModel("q.mox", "");
    ASSERT_GE(id, 0);
    // A refused entry returns -1 and must not use up a place, which the count of 0 below confirms
    // for both a negative id and an unused model slot.
    EXPECT_EQ(QueueModelDraw(Mat3Identity(), -1, nullptr, 0, 0, 10, 1, 0, nullptr, -1, 0, 0), -1);
    EXPECT_EQ(QueueModelDraw(Mat3Identity(), 55, nullptr, 0, 0, 10, 1, 0, nullptr, -1, 0, 0), -1) << "an empty slot";
    EXPECT_EQ(gDrawQueueCount, 0);
    // Each accepted call returns its index, and each entry stands one unit farther than the one
    // before, from 10 up to 521. All are inside the view and the distance limit, so none is lost
    // to culling when the queue is drawn.
    for (int32_t i = 0; i < kDrawQueueSize; ++i)
        ASSERT_EQ(QueueModelDraw(Mat3Identity(), id, nullptr, 0, 0, 10.0f + static_cast<float>(i), 1, 0, nullptr, -1, 0, 0), i);
    EXPECT_EQ(QueueModelDraw(Mat3Identity(), id, nullptr, 0, 0, 10, 1, 0, nullptr, -1, 0, 0), -1);
    EXPECT_EQ(gDrawQueueCount, kDrawQueueSize);
    // Entry 3 was queued at depth 10 + 3 = 13 with the eye at the origin, so its stored distance
    // is 13. It is still at index 3 because queueing keeps the order of the calls.
    EXPECT_EQ(gDrawQueue[3].sortDistance, 13);
    const uint64_t before = Draws();
    // Drawing also empties the queue. Without that the next frame would draw these entries again
    // and soon find no free place.
    DrawModelQueue(false);
    EXPECT_EQ(Draws() - before, static_cast<uint64_t>(kDrawQueueSize));
    EXPECT_EQ(gDrawQueueCount, 0);
}

TEST_F(ModelDrawTest, KindFourDrawsTheKnockedLooseVariant) {
    // One box against three, so the draw count alone tells which of the two models a queue entry
    // chose.
    WriteMox("obj.mox", BoxModel(kMoxVersionNodes, 1));
    WriteMox("obj_kp.mox", BoxModel(kMoxVersionNodes, 3));
    const int32_t id = LoadModel("obj.mox", "");
    ASSERT_GE(id, 0);
    LoadModelExtra("obj_kp.mox", id, "");
    ASSERT_EQ(QueueModelDraw(Mat3Identity(), id, nullptr, 0, 0, 50, 1, 0, nullptr, -1, 4, 0), 0);
    ASSERT_EQ(QueueModelDraw(Mat3Identity(), id, nullptr, 0, 0, 50, 1, 0, nullptr, -1, 3, 0), 1);
    BeginModelPass();
    uint64_t before = Draws();
    // The entries are drawn one by one, within a pass the test opens itself, so that each kind has
    // its own count: kind 4 takes the extra model with 3 draws, kind 3 the ordinary one with 1.
    DrawQueuedModel(gDrawQueue[0], true);
    EXPECT_EQ(Draws() - before, 3u);
    before = Draws();
    DrawQueuedModel(gDrawQueue[1], true);
    EXPECT_EQ(Draws() - before, 1u);
    EndModelPass();
}

TEST_F(ModelDrawTest, SkyDomeHas221VerticesAnd352TrianglesClosedAroundTheEye) {
    // The counts fit 13 rings of 17 vertices, 221 in all, and 12 bands of 16 quads. That would be
    // 384 triangles, less one for each of the 32 quads that touch a pole: 352.
    std::vector<SkyVertex> v(kSkyDomeVertices);
    std::vector<uint16_t> idx(kSkyDomeTriangles * 3);
    BuildSkyDomeGeometry(v.data(), idx.data());
    for (uint16_t i : idx) ASSERT_LT(i, kSkyDomeVertices);
    EXPECT_FLOAT_EQ(v[0].y, kSkyDomeRadius);
    EXPECT_FLOAT_EQ(v[kSkyDomeVertices - 1].y, -kSkyDomeRadius);
    // Vertex 102 starts ring 6 of 0 to 12, halfway between the top vertex at +radius and the
    // bottom one at -radius.
    EXPECT_NEAR(v[6 * 17].v, 0.8f, 1e-5f) << "the horizon ring";
    for (const SkyVertex& s : v) EXPECT_NEAR(std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z), kSkyDomeRadius, 1.0f);

    // No scenario of this name has content here, so the dome is created without a cloud picture
    // and must still draw.
    std::snprintf(gScenarioName, sizeof gScenarioName, "%s", "Nowhere");
    gScenarioVariant = 1;
    CreateSkyDome();
    ASSERT_NE(gSkyVertexBuffer, nullptr);
    EXPECT_EQ(gSkyCloudTexture, nullptr) << "no cloud picture: the dome stays plain";
    const uint64_t before = Draws();
    DrawSkyDome();
    EXPECT_EQ(Draws() - before, 1u);
    // The primitive counter is a running total as well, so it can only be checked as a lower
    // bound.
    EXPECT_EQ(gRenderDevice->counters().primitives >= static_cast<uint64_t>(kSkyDomeTriangles), true);
    ReleaseSkyDome();
    // Drawing after the release must be harmless and add nothing: the count stays at the one draw
    // made before.
    DrawSkyDome();
    EXPECT_EQ(Draws() - before, 1u);
}

TEST_F(ModelDrawTest, SkyDomeShinesAtTheLightFilesLevelBrighterInTheReflectedCube) {
    std::snprintf(gScenarioName, sizeof gScenarioName, "%s", "Nowhere");
    gScenarioVariant = 1;
    CreateSkyDome();
    ASSERT_NE(gSkyVertexBuffer, nullptr);
    // The light values are global; the whole set is copied and put back at the end so other tests
    // see what they had.
    const LightValues saved = gLightValues;
    gLightValues.skyLevel = 0.5f;
    gLightValues.skyRefl = 3.0f;
    struct Case {
        uint8_t reflectionPass;
        float level;
    } const cases[] = {{0, 0.5f}, {1, 3.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reflectionPass ? "reflection pass" : "race view");
        // The current camera pointer refers to this very object, so setting the flag is enough to
        // make the next draw take the other level.
        camera.reflectionPass = c.reflectionPass;
        DrawSkyDome();
        const float* pc = gRenderDevice->pixelConstants();
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(pc[k], c.level);
        EXPECT_FLOAT_EQ(pc[3], 0.0f) << "no cloud picture";
    }
    gLightValues = saved;
    camera.reflectionPass = 0;
    ReleaseSkyDome();
}

// Resizing only appends: with one material the list from the box model stays as it is, with two
// the added entry gets id 3.
MoxFile DebrisFile(int nodes, int materials, uint32_t version) {
    MoxFile m = BoxModel(version, nodes);
    m.materialIds.resize(static_cast<size_t>(materials), 3);
    return m;
}

TEST_F(ModelDrawTest, DebrisModelsRefuseUnsuitableFilesAndFlyTheirPieces) {
    struct Case {
        const char* what;
        MoxFile file;
        bool ok;
    };
    const Case cases[] = {
        {"64 nodes", DebrisFile(64, 1, kMoxVersionNodes), true},
        {"65 nodes", DebrisFile(65, 1, kMoxVersionNodes), false},
        {"two materials", DebrisFile(2, 2, kMoxVersionNodes), false},
        {"32-bit indices", DebrisFile(2, 1, kMoxVersionNodes32), false},
        {"old layout", DebrisFile(1, 1, kMoxVersionOld), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The loader takes no path and reads this fixed name, so each case overwrites the file of
        // the case before.
        WriteMox("stdstuff/truemmer.mox", c.file);
        const int32_t slot = LoadDebrisModels();
        EXPECT_EQ(slot >= 0, c.ok);
        if (slot >= 0) {
            // The only accepted case has 64 nodes, one piece for each; that is also the largest
            // count allowed, as 65 is refused.
            EXPECT_EQ(gPartModels[slot]->pieceCount, 64);
            FreePartModel(slot);
        }
        // Holds for both outcomes: an accepted model was just freed, and a refused one must have
        // given its slot back itself.
        EXPECT_EQ(gNumPartModels, 0);
    }

    // A piece whose node stands at (0, 0.2, 0) flies up at 10 units a second and falls with gravity.
    PartModelRecord r;
    r.pieceCount = 1;
    Mat4 local = Mat4Identity();
    // Row 3 of the matrix holds the translation, so this places the node at y = 0.2.
    local(3, 1) = 0.2f;
    r.velocities[0] = DebrisVelocity(local);
    r.spins[0] = DebrisSpin(local);
    EXPECT_FLOAT_EQ(r.velocities[0].y, 10.0f);
    EXPECT_FLOAT_EQ(Length(r.spins[0]), 0.0f);
    // The last argument is the time. At 0 the piece stands exactly at the given place, y = 2,
    // without the node's own 0.2 added and with no turn yet.
    Mat4 at0 = DebrisPieceMatrix(r, 0, Mat3Identity(), {1, 2, 3}, 1.0f, 0.0f);
    EXPECT_FLOAT_EQ(at0(3, 1), 2.0f);
    EXPECT_FLOAT_EQ(at0(0, 0), 1.0f);
    Mat4 at1 = DebrisPieceMatrix(r, 0, Mat3Identity(), {0, 0, 0}, 1.0f, 1.0f);
    // After one second the climb is 10 * 1 and the fall 2.5 * gravity.
    EXPECT_NEAR(at1(3, 1), 10.0f - 2.5f * gPhysicsGravity, 1e-4f);

    // A turned node spins: half a radian about z gives a spin of 2.5 about z.
    Mat4 turned = Mat4Identity();
    const float a = 0.5f;
    turned(0, 0) = std::cos(a), turned(0, 1) = std::sin(a), turned(1, 0) = -std::sin(a), turned(1, 1) = std::cos(a);
    // The turn of 0.5 is multiplied by five. Only the size is compared; the sign of the axis is
    // left open.
    EXPECT_NEAR(std::fabs(DebrisSpin(turned).z), 2.5f, 1e-4f);
}

// A debris file whose material names a picture wears it: the record being loaded, already in the
// table, is no other part model to share a texture with. A second debris model shares the first's.
TEST_F(ModelDrawTest, DebrisShardsWearTheirMaterialsPicture) {
    Put("stdstuff/Textures/shard.PTX", BuildPtxFromArgb(4, 4, std::vector<uint32_t>(16, 0xFF806040u), 1));
    WriteMox("stdstuff/truemmer.mox", DebrisFile(2, 1, kMoxVersionNodes));
    // The entry applies because the box model's material has id 7. The name says .tga while the
    // file on disk is a .PTX: the loader swaps the extension.
    Put("stdstuff/truemmer.MTL", "#m 7\r\nMatClass 0 1 0 0\r\nTex1Name shard.tga\r\n");
    const int32_t first = LoadDebrisModels();
    ASSERT_GE(first, 0);
    const ModelMaterial& m = gPartModels[first]->material;
    ASSERT_NE(m.textures[0], nullptr);
    EXPECT_NE(m.shaderByte, 0) << "a picture that loads keeps its shader";
    const int32_t second = LoadDebrisModels();
    ASSERT_GE(second, 0);
    EXPECT_EQ(gPartModels[second]->material.textures[0], m.textures[0]);
    // Two loaded records but one live texture: the second load took a share in the first's picture
    // instead of reading it again.
    EXPECT_EQ(gLiveTextureCount.load(), 1);
}

// The shards and the exhaust flames light with the models' level ("AmbLObj") even when the draw before
// left the light constants valid with the trees' and placed objects' level ("AmbLTrx").
TEST_F(ModelDrawTest, DebrisAndFlamesLightWithTheModelsLevelWhateverTheLastDrawLeft) {
    const LightValues kept = gLightValues;
    // The two levels must differ, or a draw using the wrong one would go unnoticed.
    gLightValues.ambLObj = 0.5f;
    gLightValues.ambLTrx = 1.5f;
    WriteMox("stdstuff/truemmer.mox", DebrisFile(2, 1, kMoxVersionNodes));
    const int32_t debris = LoadDebrisModels();
    ASSERT_GE(debris, 0);
    WriteMox("flame.mox", BoxModel(kMoxVersionNodes, 1));
    gStdModels[kStdModelFlame] = LoadModel("flame.mox", "");
    ASSERT_GE(gStdModels[kStdModelFlame], 0);
    const auto levelAfter = [](const auto& draw) {
        BeginModelPass();
        UploadLightConstants(gLightValues.ambLTrx);  // what a trunk or a placed object leaves behind
        // Overwrites registers 10 and 11 behind the renderer's back. A draw that believed its
        // light constants still valid and skipped the upload would leave these nines to be read.
        const float junk[8] = {9, 9, 9, 9, 9, 9, 9, 9};
        gRenderDevice->SetPixelShaderConstantF(10, junk, 2);
        const uint64_t before = gRenderDevice->counters().draws;
        draw();
        EXPECT_EQ(gRenderDevice->counters().draws - before, 1u);
        EndModelPass();
        const float* k = gRenderDevice->pixelConstants() + 10 * 4;
        // The x and w of each of the two registers: the scaled colour and the level itself.
        // Halving a float is exact, so the vectors can be compared for equality.
        return std::vector<float>{k[0], k[3], k[4], k[7]};
    };
    const std::vector<float> expected{gLightValues.ambObjLow[0] * 0.5f, 0.5f, gLightValues.ambObjHigh[0] * 0.5f, 0.5f};
    EXPECT_EQ(levelAfter([&] { DrawPartModel(debris, Mat3Identity(), 0, 0, 100, 1.0f, 0.5f, 1.0f); }), expected) << "debris";
    EXPECT_EQ(levelAfter([] {
                  // A failed assertion here leaves only this lambda; the draw count checked by the
                  // caller then fails as well.
                  ASSERT_TRUE(BeginMarkerModelPass());
                  DrawMarkerModelPart(Mat3Identity(), 0, 1.0f, 2.0f, {0, 0, 100});
                  EndMarkerModelPass();
              }),
              expected)
        << "flame";
    gStdModels[kStdModelFlame] = -1;
    gLightValues = kept;
}

// The demo content of mirvalo-mkdata: every model loads, draws and frees back to an empty store.
TEST_F(ModelDrawTest, DemoModelsLoadDrawAndFreeCompletely) {
    testsupport::TempDir demo;
    ASSERT_TRUE(testsupport::WriteDemoContent(demo.path()));
    testsupport::ScopedCwd inDemo(demo.path());
    // Drops object values that may have been read already, so the models take theirs from the
    // demo's own file.
    FreeObjValues();
    struct Model {
        const char* path;
        const char* textures;
        int32_t nodes;
    };
    const Model models[] = {
        {"Autos\\Demo\\Demo.mox", "Autos\\Demo\\Textures", 7},  // with the drone mount
        {"Autos\\Demo\\Demo_r_vl.mox", "Autos\\Demo\\Textures", 1},
        {"Autos\\Demo\\Demo_r_hr.mox", "Autos\\Demo\\Textures", 1},
        {"Scenarios\\Demo\\V1\\Objects\\Pylon.mox", "Scenarios\\Demo\\V1\\Objects", 1},
        {"Scenarios\\Demo\\V1\\Objects\\Crate.mox", "Scenarios\\Demo\\V1\\Objects", 1},
        {"Scenarios\\Demo\\V1\\Objects\\House.mox", "Scenarios\\Demo\\V1\\Objects", 1},
        {"Scenarios\\Demo\\V1\\Clouds\\SkyDome.mox", "Scenarios\\Demo\\V1\\Clouds", 1},
    };
    std::vector<int32_t> ids;
    for (const Model& m : models) {
        SCOPED_TRACE(m.path);
        const int32_t id = LoadModel(m.path, m.textures);
        ASSERT_GE(id, 0);
        ids.push_back(id);
        EXPECT_EQ(gModels[id]->nodeCount, m.nodes);
        for (int32_t k = 0; k < gModels[id]->materialCount; ++k) {
            const ModelMaterial& mat = gModels[id]->materials[k];
            // A material without a picture name is allowed; one that names a picture must have got
            // it.
            if (mat.textureNames[0][0]) EXPECT_NE(mat.textures[0], nullptr) << mat.textureNames[0];
        }
        EXPECT_GT(gModels[id]->radius, 1.0f);
    }
    // From here on the ids are used by position in the table above: 0 is the car, 1 and 2 the
    // wheels, 3 the pylon and 5 the house.
    const ModelRecord* car = gModels[ids[0]];
    EXPECT_EQ(car->pointCount, 6) << "four lamps, the exhaust pipe and the engine bay";
    EXPECT_GE(car->nodes[2].pointHead, 0) << "the lamps hang on the Lights node";
    EXPECT_GT(car->translucentParts, 0) << "the glass";
    EXPECT_NEAR(car->boundsMax.z - car->boundsMin.z, 45.4f, 0.5f) << "a car of about 4.5 m";
    EXPECT_GT(gModels[ids[5]]->boundsMax.y, 44.0f) << "the house has its roof";
    EXPECT_EQ(gModels[ids[3]]->objectValue, 10) << "the pylon's points from the object values";
    EXPECT_EQ(gModels[ids[5]]->objectValue, 0);
    EXPECT_EQ(gModels[ids[1]]->materials[0].textures[0], gModels[ids[2]]->materials[0].textures[0]) << "one tyre texture";

    const uint64_t before = Draws();
    BeginModelPass();
    for (int32_t id : ids) DrawModelAt(id, Mat3Identity(), {0, 0, 200}, 1.0f, 1.0f);
    EndModelPass();
    // More draws than the seven models, since a model with several parts or nodes needs more than
    // one.
    EXPECT_GT(Draws() - before, ids.size());

    const int32_t debris = LoadDebrisModels();
    ASSERT_GE(debris, 0);
    EXPECT_EQ(gPartModels[debris]->pieceCount, 12);
    // The shards' picture is addressed as their material's texture flags say: mirrored in u, clamped in v.
    gPartModels[debris]->material.texFlags[0] = 0x32;
    BeginModelPass();
    DrawPartModel(debris, Mat3Identity(), 0, 0, 100, 1.0f, 0.5f, 1.0f);
    // Read before the pass is closed, while the sampler state set by the debris draw is still in
    // place.
    EXPECT_EQ(gRenderDevice->GetSamplerState(0, Gfx::kSampAddressU), static_cast<uint32_t>(Gfx::kAddressMirror));
    EXPECT_EQ(gRenderDevice->GetSamplerState(0, Gfx::kSampAddressV), static_cast<uint32_t>(Gfx::kAddressClamp));
    EndModelPass();
    FreePartModel(debris);

    for (int32_t id : ids) FreeModel(id);
    // Two different measures: the first is the end of the used part of the table, the second
    // counts the slots in use.
    EXPECT_EQ(gNumModels, 0);
    EXPECT_EQ(CountLoadedModels(), 0);
    EXPECT_EQ(gLiveTextureCount.load(), 0);
    EXPECT_EQ(gRenderDevice->liveObjects(), baseObjects);
    FreeObjValues();
}

}  // namespace
