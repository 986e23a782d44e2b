// Render targets and the post-processing chain on the null device: bloom-chain sizes per mode, the
// luminance pyramid, the flare mask, the race's bloom mode, what runs when.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "RenderFixture.h"
#include "core/RaceInfo.h"
#include "render/Camera.h"
#include "render/RenderSettings.h"
#include "render/RenderTargets.h"
#include "render/ShaderTables.h"
#include "shell/ConfigIni.h"
#include "world/DrawQueue.h"
#include "world/scenario/LightParams.h"

using namespace Gfx;

namespace {

class PostTest : public rendertest::NullDeviceFixture {
protected:
    void SetUp() override {
        NullDeviceFixture::SetUp();
        gD3D = system;
        ASSERT_EQ(CreateShaderTables(), 0);
        gCurrentCamera = &gCameraRecords[0];
        gCurrentCamera->viewport = {0, 0, 640, 480, 0, 1};
        gCurrentCamera->blurMaskKind = 0;
        gRendererFlags.postProcessing = 1;
        gDepthFormat = kFmtD24S8;
        gAntiAlias = 0;
        // The software renderer's chain unless a test asks for the whole one.
        gFullPostChain = false;
        gRenderDevice->GetRenderTarget(0, &gBackBufferSurface);
    }
    void TearDown() override {
        gFullPostChain = true;
        ReleaseBloomTargets();
        ReleaseSceneTargets();
        ReleaseDeviceTargets();
        ReleaseShaderTables();
        gWideWindow = 0;
        gDisplayMode.wide = false;
        gMotionBlur = 0;
        gRendererFlags = {};
        gD3D = nullptr;
        NullDeviceFixture::TearDown();
    }
};

TEST_F(PostTest, BloomChainSizesFollowTheModeAndTheWindow) {
    struct Case {
        uint8_t wide;
        int32_t mode;
        uint32_t w, h;
        int32_t luminance;
        uint32_t edge;
    } cases[] = {
        {0, 1, 512, 384, 5, 256}, {0, 2, 256, 384, 4, 64}, {0, 3, 512, 192, 5, 256}, {0, 4, 256, 192, 4, 64},
        {1, 1, 640, 384, 5, 256}, {1, 2, 320, 384, 4, 64}, {1, 3, 640, 192, 5, 256}, {1, 4, 320, 192, 4, 64},
    };
    for (const Case& c : cases) {
        ReleaseBloomTargets();
        gDisplayMode.wide = c.wide != 0;
        SetBloomMode(c.mode);
        ASSERT_EQ(gBloomMode, c.mode);
        // Each level halves; the blurred pictures of levels 0 and 1 are kept at the next level's size.
        // Levels 4-6 have no targets of their own: they lie in a row below level 3 in the packed
        // targets, which are level 3's width.
        for (int l = 0; l < kBloomLevels; ++l)
            for (int k = 0; k < 2; ++k) {
                const int shift = l <= 1 && k == 1 ? l + 1 : l;
                if (l >= kFirstPackedLevel) {
                    EXPECT_EQ(gBloomTextures[l][k], nullptr);
                    continue;
                }
                ASSERT_NE(gBloomTextures[l][k], nullptr);
                EXPECT_EQ(gBloomTextures[l][k]->width(), c.w >> shift);
                EXPECT_EQ(gBloomTextures[l][k]->height(), c.h >> shift);
            }
        int32_t rowX = 0;
        for (int l = kFirstPackedLevel - 1; l < kBloomLevels; ++l) {
            const Rect& part = gPackedBloomParts[l];
            const int32_t top = l < kFirstPackedLevel ? 0 : static_cast<int32_t>(c.h >> (kFirstPackedLevel - 1));
            const int32_t left = l < kFirstPackedLevel ? 0 : rowX;
            EXPECT_EQ(part.left, left) << "level " << l;
            EXPECT_EQ(part.top, top) << "level " << l;
            EXPECT_EQ(part.right - part.left, static_cast<int32_t>(c.w >> l)) << "level " << l;
            EXPECT_EQ(part.bottom - part.top, static_cast<int32_t>(c.h >> l)) << "level " << l;
            if (l >= kFirstPackedLevel) rowX += part.right - part.left;
        }
        for (Texture* t : gPackedBloomTextures) {
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->width(), c.w >> (kFirstPackedLevel - 1));
            EXPECT_EQ(t->height(), (c.h >> (kFirstPackedLevel - 1)) + (c.h >> kFirstPackedLevel));
        }
        EXPECT_EQ(gLuminanceCount, c.luminance);
        EXPECT_EQ(gLuminanceTextures[0]->width(), c.edge);
        EXPECT_EQ(gLuminanceTextures[c.luminance - 1]->width(), 1u);
        EXPECT_EQ(gStreakTextures[5]->width(), c.w >> 1);
        EXPECT_EQ(gFlareTextures[0]->height(), c.h >> 1);
        EXPECT_EQ(gExposureTextures[9]->format(), kFmtG16R16F);
        EXPECT_EQ(gResetExposure, 1);
    }
    // the same mode again changes nothing
    Texture* t = gBloomTextures[0][0];
    SetBloomMode(gBloomMode);
    EXPECT_EQ(gBloomTextures[0][0], t);
    ReleaseBloomTargets();
    EXPECT_EQ(gBloomMode, 0);
    EXPECT_EQ(gBloomTextures[0][0], nullptr);
}

// The whole chain: every level two targets of its own size, the streaks and flares at level 1's, the
// motion blur at the scene's; each pass drawn once a frame.
TEST_F(PostTest, TheWholeChainDrawsEveryLevelAtItsOwnSize) {
    gFullPostChain = true;
    gMotionBlur = 1;
    CreateSceneTargets(640, 480);
    ASSERT_NE(gMotionBlurTexture, nullptr);
    EXPECT_EQ(gMotionBlurTexture->width(), 640u);
    EXPECT_EQ(gMotionBlurTexture->height(), 480u);
    ReleaseBloomTargets();
    SetBloomMode(1);
    for (int l = 0; l < kBloomLevels; ++l)
        for (int k = 0; k < 2; ++k) {
            ASSERT_NE(gBloomTextures[l][k], nullptr);
            EXPECT_EQ(gBloomTextures[l][k]->width(), 512u >> l);
            EXPECT_EQ(gBloomTextures[l][k]->height(), 384u >> l);
        }
    for (Texture* t : gPackedBloomTextures) EXPECT_EQ(t, nullptr);
    for (Texture* t : gStreakTextures) EXPECT_EQ(t->width(), 256u);
    for (Texture* t : gFlareTextures) EXPECT_EQ(t->height(), 192u);
    auto draws = [] {
        const uint64_t before = gRenderDevice->counters().draws;
        ResolveAndPostProcess(0);
        return gRenderDevice->counters().draws - before;
    };
    // bright pass and six downsamples, five luminance steps and the adaptation, two blurs a level,
    // two streak passes a direction, halo, combination, ghosts, their mirror image, composite
    const uint64_t chain = 1 + 6 + 5 + 1 + 14 + 8 + 1 + 1 + 1 + 1 + 1;
    EXPECT_EQ(draws(), 10 + chain) << "with the reset of ten exposures";
    EXPECT_EQ(draws(), chain);
    EXPECT_EQ(gRenderDevice->pixelShader(), PixelShaderOf(95)) << "the composite that adds the glow's parts";
    gCurrentCamera->blurMaskKind = 2;
    gCurrentCamera->basis = Mat3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    gCurrentCamera->viewWidth = 1.0f;
    gCurrentCamera->viewHeight = 0.75f;
    for (const Vec3 motion : {Vec3{0, 0, 0}, Vec3{0, 0, 30}}) {
        gCurrentCamera->motionAverage = motion;
        EXPECT_EQ(draws(), 2 + chain) << "the motion blur's two passes, whether the camera moves or not";
    }
    gCurrentCamera->motionAverage = Vec3{0, 0, 0};
}

TEST_F(PostTest, FlareMaskFallsOffFromTheCentre) {
    CreateShadowAndPostTargets();
    ASSERT_NE(gFlareMaskTexture, nullptr);
    const uint8_t* px = gFlareMaskTexture->LevelMemory(0, 0);
    ASSERT_NE(px, nullptr);
    const uint32_t pitch = LevelPitch(kFmtL8, 64);
    EXPECT_EQ(px[0], 0);                      // corner: (63^2 + 63^2) * 255 / 3969 > 255
    EXPECT_EQ(px[31 * pitch + 31], 255);      // (-1, -1): 2 * 255 / 3969 = 0
    EXPECT_EQ(px[31 * pitch + 0], 255 - (63 * 63 + 1) * 255 / 3969);
    EXPECT_EQ(gBloomMode, 1);
    ASSERT_NE(gShadowMapTexture, nullptr);
    EXPECT_EQ(gShadowMapTexture->format(), kFmtD24X8);
}

TEST_F(PostTest, RaceChoosesItsBloomMode) {
    RaceInfo race{};
    struct Case {
        uint8_t split;
        int32_t views;
        uint8_t sideBySide;
        int32_t mode;
    } cases[] = {{0, 1, 0, 1}, {1, 2, 1, 2}, {1, 2, 0, 3}, {1, 4, 0, 4}, {1, 3, 1, 4}, {0, 1, 1, 1}};
    for (const Case& c : cases) {
        race.SplitScreen = c.split;
        gViewCount = c.views;
        gSplitScreenLayout = c.sideBySide;
        SetupBloomForRace(race);
        EXPECT_EQ(gBloomMode, c.mode);
    }
    gViewCount = 1;
    gSplitScreenLayout = 0;
}

// How far the blur's taps reach: nothing for a camera that stands, a radial reach growing to the
// view's corners for one that drives forward, a sideways reach for one that drifts, and the shader's
// cut at a fifth of the texture.
TEST(MotionBlurReach, FollowsTheCameraMotion) {
    ScreenQuadVertex q[4] = {};
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) q[i].u0 = corners[i][0], q[i].v0 = corners[i][1];
    const float proj[2] = {1.0f, -0.75f}, centre[2] = {0.5f, 0.5f};
    const float still[3] = {0, 0, 0};
    EXPECT_EQ(MotionBlurReach(still, proj, centre, q, 1280, 720), 0.0f);
    const float forward[3] = {0, 0, 5};
    // (50 / 55 - 1) * 0.5 of the texture at the corners, half of it taken, in texels of the width
    EXPECT_NEAR(MotionBlurReach(forward, proj, centre, q, 1280, 720), (1.0f - 50.0f / 55.0f) * 0.5f * 0.5f * 1280.0f, 0.01f);
    const float sideways[3] = {1, 0, 0};
    EXPECT_NEAR(MotionBlurReach(sideways, proj, centre, q, 1280, 720), 1.0f / 50.0f * 0.5f * 1280.0f, 0.01f);
    const float fast[3] = {0, 0, 400};
    EXPECT_LE(MotionBlurReach(fast, proj, centre, q, 1280, 720), 0.2f * 0.5f * 1280.0f + 0.01f);
}

TEST_F(PostTest, SceneTargetsAndWhatRunsWhen) {
    gMotionBlur = 1;
    CreateSceneTargets(640, 480);
    ASSERT_NE(gSceneTexture, nullptr);
    EXPECT_EQ(gSceneTexture->format(), kFmtA16B16G16R16F);
    ASSERT_NE(gMotionBlurSurface, nullptr);
    EXPECT_EQ(gRendererFlags.motionBlur, 1);
    SetBloomMode(1);
    auto draws = [] {
        const uint64_t before = gRenderDevice->counters().draws;
        ResolveAndPostProcess(0);
        return gRenderDevice->counters().draws - before;
    };
    // reset of ten exposures, 2 downsamples (level 1 straight from the scene, level 0 not drawn;
    // levels 3-6 at once into the packed target; level 2's blur reads level 1), the adaptation (which measures the
    // luminance from the smallest level), 7 blurs (two for level 0 at level 1's size, two for levels
    // 1 and 2 together at level 2's size, two for level 3, one for levels 4-6 together), 2 streak
    // passes (four directions each), halo, ghosts, the glow (flares with the streaks and blooms),
    // composite
    EXPECT_EQ(draws(), 10u + 2 + 1 + 7 + 2 + 1 + 2 + 1);
    EXPECT_EQ(gResetExposure, 0);
    EXPECT_EQ(draws(), 2u + 1 + 7 + 2 + 1 + 2 + 1);
    gCurrentCamera->blurMaskKind = 2;
    gCurrentCamera->basis = Mat3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    gCurrentCamera->viewWidth = 1.0f;
    gCurrentCamera->viewHeight = 0.75f;
    gCurrentCamera->motionAverage = Vec3{0, 0, 0};
    EXPECT_EQ(draws(), 2u + 1 + 7 + 2 + 1 + 2 + 1) << "motion blur of a camera that stands: no pass";
    gCurrentCamera->motionAverage = Vec3{0, 0, 30};
    EXPECT_EQ(draws(), 2u + 2 + 1 + 7 + 2 + 1 + 2 + 1)
        << "motion blur: two passes at half size, whose picture the bright pass and the composite lay over the scene";
    EXPECT_EQ(gRenderDevice->pixelShader(), PixelShaderOf(65)) << "the composite that lays the blur over the scene";
    gCurrentCamera->motionAverage = Vec3{0, 0, 0};
    ResolveAndPostProcess(0);
    EXPECT_EQ(gRenderDevice->pixelShader(), PixelShaderOf(76)) << "the composite of the scene as it is";
    gCurrentCamera->motionAverage = Vec3{0, 0, 30};
    EXPECT_EQ(gRenderDevice->renderTarget(0), gBackBufferSurface);
    for (uint32_t k = 1; k < 4; ++k) EXPECT_EQ(gRenderDevice->renderTarget(k), nullptr) << "streak targets unbound";
    gRendererFlags.motionBlur = 0;
    EXPECT_EQ(draws(), 2u + 1 + 7 + 2 + 1 + 2 + 1) << "motion blur off in the settings";
    gCurrentCamera->motionAverage = Vec3{0, 0, 0};
    // the two exposure textures of a view alternate every frame
    Texture* current = gExposureTextures[0];
    ResolveAndPostProcess(0);
    EXPECT_EQ(gExposureTextures[1], current);
    // without scene targets nothing is post-processed
    ReleaseSceneTargets();
    EXPECT_EQ(draws(), 0u);
    // post-processing off: no scene targets, the frame goes straight to the back buffer
    gRendererFlags.postProcessing = 0;
    CreateSceneTargets(640, 480);
    EXPECT_EQ(gSceneTexture, nullptr);
}

// Each light row a register component reads, written through the row's own pointer: after the world
// drawing's view set-up the chain's registers show it, with the values the tone map and bright pass use.
TEST_F(PostTest, LightRowsReachTheirRegisters) {
    CreateSceneTargets(640, 480);
    SetBloomMode(1);
    struct Case {
        const char* row;
        float value;
        int reg, component;
        float shown;
    } cases[] = {
        {"Exposure", 2.5f, 20, 0, 2.5f}, {"ExpLevel", 0.25f, 20, 1, 0.25f}, {"Contrast", 3.0f, 20, 2, 3.0f},
        {"TexDeCol", 40.0f, 20, 3, 0.4f}, {"   Bloom", 1.75f, 21, 0, 1.75f}, {"     Sun", 60.0f, 21, 2, 60.0f},
        {" ExpoFin", 0.5f, 21, 3, 0.5f},  {"Compress", 0.0f, 22, 0, 0.0f},
    };
    for (const Case& c : cases) {
        gLightValues = LightValues{};
        const LightParamRow* row = nullptr;
        for (const LightParamRow& r : gLightParams)
            if (std::string(r.name) == c.row) row = &r;
        ASSERT_NE(row, nullptr) << c.row;
        if (row->type == kLightParamInt) *static_cast<int32_t*>(row->value) = static_cast<int32_t>(c.value);
        else *static_cast<float*>(row->value) = c.value;
        SetLightParamConstants();
        ResolveAndPostProcess(0);
        const float* pc = gRenderDevice->pixelConstants();
        EXPECT_FLOAT_EQ(pc[c.reg * 4 + c.component], c.shown) << c.row;
        EXPECT_FLOAT_EQ(pc[21 * 4 + 1], 1.0f);
    }
    // the built-in values: the tone curve on, the picture exposed, bloom at full strength
    gLightValues = LightValues{};
    SetLightParamConstants();
    ResolveAndPostProcess(0);
    const float* pc = gRenderDevice->pixelConstants();
    EXPECT_FLOAT_EQ(pc[20 * 4 + 0], 0.4825f);
    EXPECT_FLOAT_EQ(pc[21 * 4 + 0], 1.0f);
    EXPECT_FLOAT_EQ(pc[22 * 4 + 0], 1.0f);
}

TEST_F(PostTest, TheViewSetUpWritesTheSameLightRegistersAsThePostChain) {
    gLightValues = LightValues{};
    gLightValues.sunCol[0] = 0.5f;
    gLightValues.sunCol[1] = 0.25f;
    gLightValues.sunCol[2] = 1.0f;
    gLightValues.sunLevel = 2.0f;
    gLightValues.exposure = 1.5f;
    SetupViewMatrices(gCameraRecords[0]);
    const float* pc = gRenderDevice->pixelConstants();
    EXPECT_FLOAT_EQ(pc[17 * 4 + 0], 1.0f);
    EXPECT_FLOAT_EQ(pc[17 * 4 + 1], 0.5f);
    EXPECT_FLOAT_EQ(pc[17 * 4 + 2], 2.0f);
    EXPECT_FLOAT_EQ(pc[20 * 4 + 0], 1.5f);
    EXPECT_FLOAT_EQ(pc[21 * 4 + 1], 1.0f);
    gLightValues = LightValues{};
}

// The halo is drawn only where the ghost that shows it (mirrored at 0.3 of the picture) reads.
TEST_F(PostTest, TheCentralPartCoversWhatAScaledReadReaches) {
    struct Case {
        uint32_t w, h;
        float scale;
        Rect expect;
    };
    const Case cases[] = {
        {256, 192, 0.3f, {87, 65, 169, 127}},   // 0.35-0.65 of each side, two texels more
        {256, 192, -0.3f, {87, 65, 169, 127}},  // mirrored reads reach the same texels
        {330, 90, 0.3f, {113, 29, 217, 61}},
        {256, 192, 1.0f, {0, 0, 256, 192}},     // a read of the whole picture: all of it
        {256, 192, 4.0f, {0, 0, 256, 192}},     // clipped to the target
        {1, 1, 0.3f, {0, 0, 1, 1}},
        {0, 0, 0.3f, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const Rect r = CentralPart(c.w, c.h, c.scale);
        EXPECT_EQ(r.left, c.expect.left) << c.w << "x" << c.h << " at " << c.scale;
        EXPECT_EQ(r.top, c.expect.top) << c.w << "x" << c.h << " at " << c.scale;
        EXPECT_EQ(r.right, c.expect.right) << c.w << "x" << c.h << " at " << c.scale;
        EXPECT_EQ(r.bottom, c.expect.bottom) << c.w << "x" << c.h << " at " << c.scale;
        // every texel a read at that scale can touch through a linear filter lies inside
        for (float t : {0.0f, 0.5f, 1.0f}) {
            const float u = (0.5f + (t - 0.5f) * c.scale) * static_cast<float>(c.w);
            if (c.w == 0 || u < 0.0f || u > static_cast<float>(c.w)) continue;
            EXPECT_LE(r.left, static_cast<int32_t>(u - 0.5f));
            EXPECT_GE(r.right, std::min(static_cast<int32_t>(u + 1.5f), static_cast<int32_t>(c.w)));
        }
    }
}

TEST_F(PostTest, ScreenQuadCentresTexels) {
    Texture* t = nullptr;
    ASSERT_EQ(gRenderDevice->CreateTexture(200, 100, 1, 0, kFmtA8R8G8B8, kPoolManaged, &t), kOk);
    ScreenQuadVertex q[4];
    BuildScreenQuad(t, Rect{0, 0, 100, 50}, q);
    EXPECT_FLOAT_EQ(q[0].x, -1.0f);
    EXPECT_FLOAT_EQ(q[0].y, 1.0f);
    EXPECT_FLOAT_EQ(q[0].u0, 0.5f / 200);
    EXPECT_FLOAT_EQ(q[2].u0, 100.5f / 200);
    EXPECT_FLOAT_EQ(q[2].v0, 50.5f / 100);
    EXPECT_FLOAT_EQ(q[2].u1, 1.0f);
    EXPECT_FLOAT_EQ(q[3].v1, 1.0f);
    t->Release();
}

}  // namespace
