// Shadow cascades: the split distances, the kept light orientation, refits, texel snapping, the
// shadow-map rows the receivers use, and the four cascade passes on the null device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "RenderFixture.h"
#include "render/Camera.h"
#include "scene/RaceViews.h"
#include "render/RenderSettings.h"
#include "render/RenderTargets.h"
#include "scene/ShadowCascades.h"
#include "shell/ConfigIni.h"
#include "render/SceneServices.h"

namespace {

// Drives ComputeShadowCascades and RenderShadowMaps through global state and checks what they
// leave in the cascade arrays and on the null device. The camera record, the sun direction and the
// map size are inputs that must be set before the call; the kept state per followed car, the
// windows, eyes, matrices and receiver rows are the results. The first fixture checks the
// arithmetic without a device, starting from zeroed states. The second builds real map surfaces
// and checks the clears, bindings and shader constants the passes leave behind.
Vec3 Norm(Vec3 v) { return v * (1.0f / Length(v)); }

// A view looking along `forward` (horizontal) from `eye`, 4:3, near distance 2.
void PlaceView(CameraRecord& c, Vec3 eye, Vec3 forward, int32_t followedCar = 0) {
    // The basis columns are right, up and forward, as the receiver row test reads them. Norm
    // divides by the length, so `forward` may have any length but zero.
    Mat3FromDirection(Norm(forward), c.basis);
    c.eye = eye;
    c.projDistance = 2.0f;
    c.zoom = 2.0f;
    c.screenWidth = c.backBufferWidth = 800;
    c.screenHeight = c.backBufferHeight = 600;
    c.followedCar = followedCar;
}

class ShadowCascadeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A zero reference direction marks a state as not yet built, so clearing all of them makes
        // the first compute in a test a rebuild and keeps a light orientation from leaking in from
        // the test before.
        std::memset(gShadowCascadeStates, 0, sizeof gShadowCascadeStates);
        gConfigLoaded = 1;
        gShadowMapSize = 2048;
        gSunDirection = Norm(Vec3{0.3f, 0.8f, 0.5f});
        gCurrentCamera = &gCameraRecords[0];
        PlaceView(gCameraRecords[0], Vec3{100, 50, 200}, Vec3{0, 0, 1});
    }
    void TearDown() override {
        RestoreBuiltInSettings();
        gCurrentCamera = &gCameraRecords[0];
    }
    static void SaveMatrices(Mat4 out[kShadowCascades]) {
        for (int32_t g = 0; g < kShadowCascades; ++g) out[g] = gCascadeProjections[g];
    }
};

TEST_F(ShadowCascadeTest, SplitsGrowByFourFromTheNearPlaneAndStopAtTheDepthRange) {
    float d[5];
    ShadowSplitDistances(2.0f, d);
    // The offsets from the near distance are 150, 600, 2400 and 9600, each four times the last;
    // with near 2 the third split is 2 + 600 = 602.
    const float expected[5] = {2, 152, 602, 2402, 9602};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(d[i], expected[i], 1e-3f) << i;
    // From 10000 the fourth distance is still unclamped, 10000 + 2400 = 12400, while the fifth
    // would be 19600 and is cut to 16384.
    ShadowSplitDistances(10000.0f, d);
    EXPECT_FLOAT_EQ(d[3], 12400.0f);
    EXPECT_FLOAT_EQ(d[4], 16384.0f);
}

TEST_F(ShadowCascadeTest, FirstUseRebuildsAndAFollowedCarOutsideTheGridUsesTheSpare) {
    // No car has index -1, so the compute must use the last state instead of indexing in front of
    // the array.
    gCameraRecords[0].followedCar = -1;
    ComputeShadowCascades();
    const ShadowCascadeState& spare = gShadowCascadeStates[kShadowCascadeStates - 1];
    EXPECT_NEAR(Length(spare.referenceRight), 1.0f, 1e-5f);
    for (int32_t g = 0; g < kShadowCascades; ++g) {
        EXPECT_GT(spare.extents[g][0], 0.0f);
        // A cascade owns one quadrant of the 2048 map, 1024 texels across, so its texel size is
        // its extent over half the map size.
        EXPECT_FLOAT_EQ(spare.texelSizes[g][0], spare.extents[g][0] / 1024.0f);
    }
    // Slot 0 is still zero from SetUp, which shows that the compute wrote to the spare and left
    // the car's own state alone.
    EXPECT_EQ(Length(gShadowCascadeStates[0].referenceRight), 0.0f);
    // Each cascade's window is wider than the one before (split distances grow by four).
    for (int32_t g = 1; g < kShadowCascades; ++g) EXPECT_GT(spare.extents[g][0], spare.extents[g - 1][0]);
}

TEST_F(ShadowCascadeTest, ASubTexelMoveKeepsEveryCascadeMatrixAndWindow) {
    ComputeShadowCascades();
    Mat4 before[kShadowCascades];
    SaveMatrices(before);
    // Taken by value, because the second compute works on the same global state.
    const ShadowCascadeState st = gShadowCascadeStates[0];
    float windows[kShadowCascades][4];
    std::memcpy(windows, gCascadeWindows, sizeof windows);

    // Well under the finest texel (cascade 0's window is some hundred units over 1024 texels).
    const float step = 0.01f * st.texelSizes[0][0];
    gCameraRecords[0].eye = gCameraRecords[0].eye + Vec3{step, 0.0f, step};
    ComputeShadowCascades();
    for (int32_t g = 0; g < kShadowCascades; ++g) {
        // Compared bit for bit and not with a tolerance: the snapped window has to come out
        // identical, since even a tiny drift would make shadow edges crawl while the camera moves.
        EXPECT_EQ(std::memcmp(before[g].m, gCascadeProjections[g].m, sizeof before[g].m), 0) << g;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(windows[g][k], gCascadeWindows[g][k]) << g << " " << k;
    }
}

TEST_F(ShadowCascadeTest, WindowsSitOnWholeTexels) {
    ComputeShadowCascades();
    const ShadowCascadeState& st = gShadowCascadeStates[0];
    // The first two columns of the light basis are the axes in which the windows' left and bottom
    // are measured.
    const Vec3 R = Mat3Column(st.lightBasis, 0), U = Mat3Column(st.lightBasis, 1);
    for (int32_t g = 0; g < kShadowCascades; ++g) {
        const float left = gCascadeWindows[g][0], bottom = gCascadeWindows[g][1];
        // The cascade's eye sits at the middle of its window: its position along the light's right
        // axis is the left edge plus half the width.
        EXPECT_NEAR(Dot(gCascadeEyes[g], R), left + 0.5f * st.extents[g][0], 1e-2f) << g;
        EXPECT_NEAR(Dot(gCascadeEyes[g], U), bottom + 0.5f * st.extents[g][1], 1e-2f) << g;
        // Dividing an edge by the texel size gives its position in texels, which must be a whole
        // number; the tolerance is a hundredth of a texel.
        const float kx = left / st.texelSizes[g][0], ky = bottom / st.texelSizes[g][1];
        EXPECT_NEAR(kx, std::round(kx), 1e-2f) << g;
        EXPECT_NEAR(ky, std::round(ky), 1e-2f) << g;
    }
}

TEST_F(ShadowCascadeTest, SmallTurnsKeepTheLightBasisLargeOnesRebuildAndRefit) {
    ComputeShadowCascades();
    const ShadowCascadeState first = gShadowCascadeStates[0];
    struct Case {
        float degrees;
        bool kept;
    };
    for (Case k : {Case{10.0f, true}, Case{30.0f, false}}) {
        // Puts the first state back, so that the 30 degree turn is measured from the original
        // orientation and not from what the 10 degree case left.
        std::memcpy(&gShadowCascadeStates[0], &first, sizeof first);
        const float a = k.degrees * 0.017453292f;
        // Zero degrees is the +Z view of SetUp, so the angle is exactly the turn away from the
        // kept view; the eye stays where it was.
        PlaceView(gCameraRecords[0], gCameraRecords[0].eye, Vec3{std::sin(a), 0.0f, std::cos(a)});
        ComputeShadowCascades();
        const bool same = std::memcmp(&gShadowCascadeStates[0].lightBasis, &first.lightBasis, sizeof(Mat3)) == 0;
        EXPECT_EQ(same, k.kept) << k.degrees;
        if (!k.kept)
            for (int32_t g = 0; g < kShadowCascades; ++g)
                EXPECT_NE(gShadowCascadeStates[0].extents[g][0], first.extents[g][0]) << g;
    }
}

// The rows handed to the receivers map a point to the same texel as the cascade's own camera.
TEST_F(ShadowCascadeTest, ShadowMapRowsAgreeWithTheCascadeCameras) {
    ComputeShadowCascades();
    const CameraRecord& c = gCameraRecords[0];
    const Vec3 right = Mat3Column(c.basis, 0), up = Mat3Column(c.basis, 1), fwd = Mat3Column(c.basis, 2);
    const float S = 2048.0f;
    // One depth inside each split range for near distance 2: 60 lies in 2 to 152, 300 in 152 to
    // 602, 1200 in 602 to 2402 and 5000 in 2402 to 9602.
    const float depths[4] = {60.0f, 300.0f, 1200.0f, 5000.0f};
    for (int32_t g = 0; g < kShadowCascades; ++g) {
        // The point is moved off the view axis so that the right and up terms of the rows count
        // too; on the axis a wrong factor there would go unseen.
        const Vec3 p = c.eye + fwd * depths[g] + right * (0.1f * depths[g]) + up * (0.05f * depths[g]);
        const Vec3 v{Dot(p - c.eye, right), Dot(p - c.eye, up), Dot(p - c.eye, fwd)};
        // Three rows per cascade, u, v and depth in that order, so cascade 2 starts at row 6. Each
        // is applied to a view space position with 1 as the fourth component.
        const float* ru = gCascadeShadowMats[g * 3];
        const float* rv = gCascadeShadowMats[g * 3 + 1];
        const float* rz = gCascadeShadowMats[g * 3 + 2];
        const float u = ru[0] * v.x + ru[1] * v.y + ru[2] * v.z + ru[3];
        const float vv = rv[0] * v.x + rv[1] * v.y + rv[2] * v.z + rv[3];
        const float z = rz[0] * v.x + rz[1] * v.y + rz[2] * v.z + rz[3];

        const Mat3& b = gCascadeBases[g];
        const Vec3 q = p - gCascadeEyes[g];
        const Mat4& proj = gCascadeProjections[g];
        // The projection is parallel and centred on the cascade's eye, so a scale alone takes the
        // light space offset to -1 to 1, with no translation or divide.
        const float nx = Dot(q, Mat3Column(b, 0)) * proj(0, 0), ny = Dot(q, Mat3Column(b, 1)) * proj(1, 1);
        // Cascades 1 and 3 take the right half of the map, 2 and 3 the lower half.
        const float ox = (g & 1) ? 0.5f : 0.0f, oy = g >= 2 ? 0.5f : 0.0f;
        // -1 to 1 becomes half the map's width, plus half a texel. A point in the middle of
        // cascade 1's window gives 0.5 + 0.25 + 0.5 / 2048 = 0.750244. In v the sign is turned, as
        // texture rows run downwards.
        EXPECT_NEAR(u, ox + 0.5f * (0.5f * nx + 0.5f) + 0.5f / S, 1e-4f) << g;
        EXPECT_NEAR(vv, oy + 0.5f * (0.5f - 0.5f * ny) + 0.5f / S, 1e-4f) << g;
        EXPECT_NEAR(z, Dot(q, Mat3Column(b, 2)) * proj(2, 2), 1e-4f) << g;
        // The point lies in its own cascade's quadrant.
        EXPECT_GE(u, ox);
        EXPECT_LE(u, ox + 0.5f);
        EXPECT_GE(vv, oy);
        EXPECT_LE(vv, oy + 0.5f);
    }
}

TEST_F(ShadowCascadeTest, ALightStraightDownAlongTheViewFallsBackToAUsableBasis) {
    gSunDirection = Vec3{0, 1, 0};
    // The view runs along the same line as the sunlight, so no sideways direction can be had from
    // the two of them.
    PlaceView(gCameraRecords[0], Vec3{0, 100, 0}, Vec3{0, -1, 0.0f});
    ComputeShadowCascades();
    const Mat3& b = gShadowCascadeStates[0].lightBasis;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(Length(Mat3Column(b, k)), 1.0f, 1e-4f) << k;
    // A basis or fit divided by a zero length would show up here as infinity or NaN.
    for (int32_t g = 0; g < kShadowCascades; ++g) EXPECT_TRUE(std::isfinite(gCascadeProjections[g](0, 0))) << g;
}

class ShadowPassTest : public rendertest::NullDeviceFixture {
protected:
    void TearDown() override {
        // The test without a depth surface creates none of these, hence the null checks. The
        // texture and its level 0 surface are separate references and are both released, before
        // the base fixture's teardown.
        if (gShadowMapSurface) gShadowMapSurface->Release();
        if (gShadowMapTexture) gShadowMapTexture->Release();
        if (gShadowColourSurface) gShadowColourSurface->Release();
        // Cleared so that a later test does not find a released surface; the test without a depth
        // surface depends on a null here.
        gShadowMapSurface = gShadowColourSurface = nullptr;
        gShadowMapTexture = nullptr;
        gRenderPassFlags[0] = 0;
        RestoreBuiltInSettings();
        NullDeviceFixture::TearDown();
    }
};

TEST_F(ShadowPassTest, EachQuadrantIsClearedBeforeItsPassAndTheMapBoundAfterwards) {
    gShadowMapSize = 512;
    ASSERT_EQ(gRenderDevice->CreateTexture(512, 512, 1, Gfx::kUsageDepthStencil, Gfx::kFmtD24X8, Gfx::kPoolDefault,
                                           &gShadowMapTexture),
              Gfx::kOk);
    gShadowMapSurface = gShadowMapTexture->GetSurfaceLevel(0);
    ASSERT_EQ(gRenderDevice->CreateRenderTarget(512, 512, Gfx::kFmtR5G6B5, 0, 0, false, &gShadowColourSurface), Gfx::kOk);
    gSunDirection = Norm(Vec3{0.3f, 0.8f, 0.5f});
    // The scene is viewed from record 1, while record 0 holds the viewport, so the checks below
    // can tell which of the two the passes leave current.
    PlaceView(gCameraRecords[1], Vec3{0, 50, 0}, Vec3{1, 0, 0});
    gCameraRecords[0].viewport = Gfx::Viewport{0, 0, 640, 480, 0, 1};
    gCurrentCamera = &gCameraRecords[1];
    gRenderPassFlags[0] = 1;
    gRenderDevice->ResetCounters();
    RenderShadowMaps();
    EXPECT_EQ(gRenderDevice->counters().clears, 4u);
    EXPECT_EQ(gCurrentCamera, &gCameraRecords[0]);
    EXPECT_EQ(gRenderDevice->GetTexture(7), gShadowMapTexture);
    // 15 is all four colour channels, so colour writing is on again for the drawing that follows
    // the depth passes.
    EXPECT_EQ(gRenderDevice->GetRenderState(Gfx::kRsColorWriteEnable), 15u);
    EXPECT_EQ(gRenderDevice->viewport().width, 640u);
    const float* pc = gRenderDevice->pixelConstants();
    // A constant register holds four floats, so register 18's third component is at 18 * 4 + 2; it
    // carries the map size.
    EXPECT_FLOAT_EQ(pc[18 * 4 + 2], 512.0f);
    // The offset of the split rule: near distance 2 over the first split step of 150, negated, so
    // that a depth of 2 maps to zero.
    EXPECT_FLOAT_EQ(pc[35 * 4 + 1], -2.0f / 150.0f);
    const float* vc = gRenderDevice->vertexConstants();
    EXPECT_FLOAT_EQ(vc[38 * 4 + 1], gSunDirection.y);  // back to the sun after the passes
}

TEST_F(ShadowPassTest, WithoutTheDepthSurfaceNothingIsDrawn) {
    gCurrentCamera = &gCameraRecords[1];
    gRenderDevice->ResetCounters();
    RenderShadowMaps();
    EXPECT_EQ(gRenderDevice->counters().clears, 0u);
    // The call returns before it switches cameras; a full run would have left record 0 current.
    EXPECT_EQ(gCurrentCamera, &gCameraRecords[1]);
}

}  // namespace
