// The demo town's .trx bushes on the OpenGL back-end: drawn with hardware instancing (one draw per
// part for each run of bushes) or one instance at a time, the same picture; and their leaf cards,
// like the trees' crowns, lit along the light direction of vertex constant 25.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "DemoTownGl.h"
#include "render/ShaderTables.h"
#include "render/SceneServices.h"
#include "world/ModelDraw.h"
#include "world/SceneryDraw.h"
#include "world/scenario/QuadFile.h"
#include "world/scenario/ScenarioObjects.h"
#include "world/scenario/TrxObjects.h"

namespace {

class TrxDrawGlTest : public DemoTownGlFixture {
protected:
    void SetUp() override {
        DemoTownGlFixture::SetUp();
        if (IsSkipped()) return;
        keptSun = gSunDirection;
        keptGrass = gGrass.maxInstances;
        gGrass.maxInstances = 0;  // the meadow's grass would hide the bushes' feet
    }
    void TearDown() override {
        if (!IsSkipped()) {
            gSunDirection = keptSun;
            gGrass.maxInstances = keptGrass;
        }
        DemoTownGlFixture::TearDown();
    }

    // The renderer as it comes up with or without geometry instancing: the instanced (or plain)
    // declarations and shaders and the instance stream as a buffer (or as memory).
    static void SetInstancing(bool on) {
        ReleaseShaderTables();
        ReleaseDynamicBuffers();
        gRendererFlags.instancing = on ? 1 : 0;
        ASSERT_EQ(CreateShaderTables(), 0);
        CreateDynamicBuffers();
    }

    static std::vector<int32_t> Bushes() {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < gNumObjectPlacements; ++i) {
            const ObjectPlacement& o = gObjectPlacements[i];
            if (o.type >= 0 && o.type < gNumObjectTypes && gObjectTypes[o.type].kind == kObjectKindTrx) out.push_back(i);
        }
        return out;
    }
    static void HideBushes(bool hide) {
        for (int32_t i : Bushes()) gObjectPlacements[i].skip = hide ? 1 : 0;
    }

    // One frame from eye towards target: the picture and the device's draw calls of the world.
    std::vector<uint8_t> Frame(const Vec3& eye, const Vec3& target, uint64_t& draws, const char* keep) {
        BeginFrame();
        LookFrom(eye, target);
        SetSceneRenderTarget();
        const uint64_t before = gRenderDevice->counters().draws;
        DrawWorld(true, nullptr);
        draws = gRenderDevice->counters().draws - before;
        uint32_t w = 0, h = 0;
        std::vector<uint8_t> px = FinishFrame(w, h, keep);
        width = w, height = h;
        return px;
    }

    Vec3 keptSun{};
    int32_t keptGrass = 0;
    uint32_t width = 0, height = 0;
};

// Each bush is two parts (its core and its crown): drawn a run at a time that is two draws per run of
// the sorted list, one instance at a time two per bush; the pictures are the same.
TEST_F(TrxDrawGlTest, InstancedBushesAreOneDrawPerPartForEachRunAndLookTheSame) {
    ASSERT_TRUE(loaded);
    ASSERT_EQ(gRendererFlags.instancing, 1) << "the GL device offers shader model 3.0";
    // The row of bushes west of the town, seen along it: near ones at detail level 0, far ones at 1.
    std::vector<int32_t> row;
    for (int32_t i : Bushes())
        if (std::fabs(gObjectPlacements[i].position.x + 700.0f) < 1.0f) row.push_back(i);
    ASSERT_GE(row.size(), 4u);
    const Vec3 first = gObjectPlacements[row.front()].position;
    const Vec3 eye = first + Vec3{120.0f, 60.0f, -300.0f};
    const Vec3 target = first + Vec3{0.0f, 10.0f, 600.0f};

    SetInstancing(true);
    LookFrom(eye, target);
    std::set<int32_t> levels;
    int32_t visible = 0;
    for (int32_t i : Bushes()) {
        const ObjectPlacement& o = gObjectPlacements[i];
        if (Length(o.position - eye) >= 10000.0f) continue;
        // The bushes are only turned about the upright, which leaves their centre where it is.
        const int32_t level = TestTrxVisibility(Mat3Identity(), o.position, o.scale, gObjectTypes[o.type].model);
        if (level < 0) continue;
        levels.insert(level);
        ++visible;
    }
    ASSERT_GE(visible, 4);
    ASSERT_EQ(levels.size(), 2u) << "near and far bushes";

    uint64_t none = 0, instanced = 0, single = 0;
    HideBushes(true);
    Frame(eye, target, none, "trx_none");
    HideBushes(false);
    const std::vector<uint8_t> a = Frame(eye, target, instanced, "trx_instanced");
    SetInstancing(false);
    const std::vector<uint8_t> b = Frame(eye, target, single, "trx_single");
    HideBushes(true);
    uint64_t noneSingle = 0;
    const std::vector<uint8_t> without = Frame(eye, target, noneSingle, "trx_none_single");
    HideBushes(false);
    SetInstancing(true);

    EXPECT_EQ(none, noneSingle);
    EXPECT_EQ(instanced - none, 2 * levels.size());
    EXPECT_EQ(single - none, 2u * static_cast<uint64_t>(visible));
    const int32_t bushPixels = Changed(b, without);
    EXPECT_GT(bushPixels, static_cast<int32_t>(width * height / 200)) << "no bushes in view";
    EXPECT_LE(Changed(a, b), bushPixels / 100) << "instancing changed the picture";
}

// A leaf part takes the blend state of its material's class like a solid part: the demo's leaves are
// cut out of their picture (class 4); made an opaque material (class 0), the cards' holes fill.
TEST_F(TrxDrawGlTest, ALeafMaterialsClassDecidesWhetherItsCardsAreCutOut) {
    ASSERT_TRUE(loaded);
    const std::vector<int32_t> bushes = Bushes();
    ASSERT_FALSE(bushes.empty());
    const ObjectPlacement& o = gObjectPlacements[bushes.front()];
    TrxRecord* trx = gTrxObjects[gObjectTypes[o.type].model];
    ASSERT_NE(trx, nullptr);
    ASSERT_FALSE(trx->leafParts.empty());
    ModelMaterial& leaves = trx->materials[static_cast<size_t>(trx->leafParts.front().material)];
    ASSERT_EQ(leaves.blendClass, kBlendAlphaTest);
    const Vec3 crown = o.position + Vec3{0.0f, 20.0f * o.scale, 0.0f};
    const Vec3 eye = crown + Vec3{90.0f, 20.0f, -90.0f};
    uint64_t draws = 0;
    HideBushes(true);
    const std::vector<uint8_t> without = Frame(eye, crown, draws, "cards_without");
    HideBushes(false);
    const int32_t cut = static_cast<int32_t>(PixelsApart(Frame(eye, crown, draws, "cards_cut_out"), without, 2).size());
    leaves.blendClass = kBlendOpaque;
    const int32_t whole = static_cast<int32_t>(PixelsApart(Frame(eye, crown, draws, "cards_whole"), without, 2).size());
    leaves.blendClass = kBlendAlphaTest;
    ASSERT_GT(cut, 100) << "no bush in view";
    EXPECT_GT(whole, cut + cut / 10) << "the opaque cards kept their holes";
}

// The crown is lit along c25 = the camera's forward axis x 100 less its position. Seen from between
// the world's middle and the bush, looking out, that direction runs back towards the camera: the
// cards facing the camera are turned away from their light. Seen from beyond the bush, looking back,
// it runs away from the camera, into the cards it sees. The sun stands straight overhead, so it lights
// the upright cards alike from either side.
TEST_F(TrxDrawGlTest, TheCrownIsLitAlongTheLightDirectionConstant) {
    ASSERT_TRUE(loaded);
    gSunDirection = Vec3{0.0f, 1.0f, 0.0f};
    int32_t bush = -1;
    float farthest = 0.0f;
    for (int32_t i : Bushes()) {
        const Vec3 p = gObjectPlacements[i].position;
        const float d = std::sqrt(p.x * p.x + p.z * p.z);
        if (d > farthest) farthest = d, bush = i;
    }
    ASSERT_GE(bush, 0);
    ASSERT_GT(farthest, 600.0f);
    const ObjectPlacement& o = gObjectPlacements[bush];
    const Vec3 out = Vec3{o.position.x, 0.0f, o.position.z} * (1.0f / farthest);
    const Vec3 crown = o.position + Vec3{0.0f, 20.0f * o.scale, 0.0f};

    double brightness[2] = {};
    for (int side = 0; side < 2; ++side) {
        const Vec3 eye = crown + out * (side == 0 ? -150.0f : 150.0f) + Vec3{0.0f, 10.0f, 0.0f};
        uint64_t draws = 0;
        HideBushes(true);
        const std::vector<uint8_t> without = Frame(eye, crown, draws, "crown_without");
        HideBushes(false);
        const std::vector<uint8_t> with = Frame(eye, crown, draws, side == 0 ? "crown_looking_out" : "crown_looking_back");
        // The constant of this view: it runs along the line from the world's middle to the bush.
        const Vec3 forward = Mat3Column(gCameraRecords[0].basis, 2);
        const float intoView = Dot(forward * 100.0f - eye, forward);
        if (side == 0) EXPECT_LT(intoView, 0.0f) << "looking out, the light runs back towards the camera";
        else EXPECT_GT(intoView, 0.0f) << "looking back, the light runs along the view";
        // The crown's pixels round its middle (the bush stands in front of other things too).
        float cx = 0.0f, cy = 0.0f;
        ProjectToPixels(crown, width, height, cx, cy);
        std::vector<size_t> at;
        for (size_t i : PixelsApart(with, without, 2)) {
            const float x = static_cast<float>((i / 4) % width), y = static_cast<float>((i / 4) / width);
            if (std::fabs(x - cx) < width * 0.08f && std::fabs(y - cy) < height * 0.08f) at.push_back(i);
        }
        ASSERT_GT(at.size(), 100u) << "no crown in view";
        const Rgb m = MeanColour(with, at);
        brightness[side] = m.c[0] + m.c[1] + m.c[2];
    }
    EXPECT_GT(brightness[1], brightness[0] * 1.5)
        << "the crown's light did not follow the constant: " << brightness[0] << " looking out, " << brightness[1]
        << " looking back";
}

// c25 as each leaf set sets it: in a view, the camera's forward axis x 100 less its position; in the
// environment's faces, where the sun lights everything, the sun's light (the negated sun direction).
TEST_F(TrxDrawGlTest, TheLeafSetsUploadTheirLightDirection) {
    ASSERT_TRUE(loaded);
    gSunDirection = Vec3{-0.6f, 0.64f, -0.48f};
    int32_t tree = -1, trx = -1;
    for (int32_t i = 0; i < gNumObjectTypes; ++i) {
        if (gObjectTypes[i].kind == kObjectKindTree && tree < 0) tree = gObjectTypes[i].model;
        if (gObjectTypes[i].kind == kObjectKindTrx && trx < 0) trx = gObjectTypes[i].model;
    }
    ASSERT_GE(tree, 0);
    ASSERT_GE(trx, 0);
    const Vec3 at{100.0f, 0.0f, 300.0f};
    const Vec3 eye = at + Vec3{-200.0f, 50.0f, -400.0f};
    for (bool reflection : {false, true}) {
        for (bool leaves : {false, true}) {
            BeginFrame();
            LookFrom(eye, at);
            gCameraRecords[0].reflectionPass = reflection ? 1 : 0;
            SetSceneRenderTarget();
            BeginModelPass();
            const float stale[4] = {7, 7, 7, 7};
            gRenderDevice->SetVertexShaderConstantF(25, stale, 1);
            if (leaves) {
                DrawTreeLeaves(tree, Mat3Identity(), at, 1.0f, 0);
            } else {
                ASSERT_TRUE(LockInstanceStream());
                const float rows[12] = {1, 0, 0, at.x, 0, 1, 0, at.y, 0, 0, 1, at.z};
                std::memcpy(gInstanceStream.write, rows, sizeof rows);
                if (gRendererFlags.instancing) gInstanceStream.current->Unlock(gInstanceStream.base * kInstanceSize, kInstanceSize);
                gInstanceStream.pending = 1;
                DrawTrx(trx, 0, 0, 1);
            }
            EndModelPass();
            const float* c25 = gRenderDevice->vertexConstants() + 25 * 4;
            const Vec3 want = reflection ? gSunDirection * -1.0f : Mat3Column(gCameraRecords[0].basis, 2) * 100.0f - eye;
            const char* what = leaves ? "tree leaves" : ".trx";
            EXPECT_NEAR(c25[0], want.x, 1e-3f) << what << " reflection " << reflection;
            EXPECT_NEAR(c25[1], want.y, 1e-3f) << what << " reflection " << reflection;
            EXPECT_NEAR(c25[2], want.z, 1e-3f) << what << " reflection " << reflection;
            EXPECT_FLOAT_EQ(c25[3], 1.0f) << what;
            gCameraRecords[0].reflectionPass = 0;
            uint32_t w = 0, h = 0;
            FinishFrame(w, h, "leaf_constant");
        }
    }
}

}  // namespace
