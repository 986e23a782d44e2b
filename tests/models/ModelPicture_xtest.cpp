// The demo car and house drawn by the OpenGL back-end under Xvfb: where the models stand the picture
// differs from the clear colour, away from them it does not, and the car's paint comes out red.
// A picture check, not a golden image.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "render/GlWindowFixture.h"
#include "render/Camera.h"
#include "render/Renderer.h"
#include "world/DrawQueue.h"
#include "world/ModelDraw.h"
#include "world/ModelStore.h"
#include "world/SkyDome.h"
#include "world/scenario/LoadedScenario.h"

namespace {

constexpr uint32_t kClear = 0xFF204060u;

class ModelPictureTest : public GlWindowFixture {
protected:
    void SetUp() override {
        if (!OpenDemoWindow("ModelPictureWindow", "models")) GTEST_SKIP() << "no window with OpenGL here";
        if (!InitRenderer(gMainWindow, CurrentDisplayMode())) GTEST_SKIP() << "no OpenGL 3.3 device here";
    }
    void TearDown() override {
        for (int32_t i = 0; i < kMaxModels; ++i) FreeModel(i);
        ReleaseSkyDome();
        gCurrentCamera = nullptr;
        ShutdownRenderer();
        CloseDemoWindow();
    }
    // Pixel position of a world point under the current view-projection.
    static void Project(const Vec3& p, float& x, float& y) {
        const float* m = gViewProjectionMatrix;
        const float cx = p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12];
        const float cy = p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13];
        const float cw = p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15];
        x = (cx / cw + 1.0f) * 0.5f * 320.0f;
        y = (1.0f - cy / cw) * 0.5f * 240.0f;
    }
    // The camera 15 units up at z = -100, looking along +z, with a 320 x 240 view.
    void PlaceCamera() {
        camera.eye = {0, 15, -100};
        camera.basis = Mat3Identity();
        camera.projDistance = 1.0f;
        camera.zoom = 1.2f;
        camera.screenWidth = 320;
        camera.screenHeight = 240;
        camera.viewport = {0, 0, 320, 240, 0.0f, 1.0f};
        SetCameraProjection(camera, gProjectionMatrix, true);
        gCurrentCamera = &camera;
        UpdateCameraFrustum();
        SetupViewMatrices(camera);
    }
    CameraRecord camera;
};

TEST_F(ModelPictureTest, CarAndHouseShowWhereTheyStand) {
    const int32_t car = LoadModel("Autos\\Demo\\Demo.mox", "Autos\\Demo\\Textures");
    const int32_t wheel = LoadModel("Autos\\Demo\\Demo_r_vl.mox", "Autos\\Demo\\Textures");
    const int32_t house = LoadModel("Scenarios\\Demo\\V1\\Objects\\House.mox", "Scenarios\\Demo\\V1\\Objects");
    ASSERT_GE(car, 0);
    ASSERT_GE(wheel, 0);
    ASSERT_GE(house, 0);

    PlaceCamera();
    ASSERT_TRUE(HandleDeviceLost());
    BeginSceneOnce();
    Gfx::Device* d = gRenderDevice;
    // The back buffer has no depth surface of its own (the scene target has one); the models need one.
    Gfx::Surface* depth = nullptr;
    ASSERT_EQ(d->CreateDepthStencilSurface(320, 240, Gfx::kFmtD24S8, 0, 0, true, &depth), Gfx::kOk);
    d->SetDepthStencilSurface(depth);
    d->SetViewport(camera.viewport);
    d->Clear(0, nullptr, Gfx::kClearTarget | Gfx::kClearZBuffer, kClear, 1.0f, 0);
    d->SetRenderState(Gfx::kRsZFunc, Gfx::kCmpLessEqual);
    d->SetRenderState(Gfx::kRsZWriteEnable, 1);
    const Vec3 carAt{-25, 0, 0}, houseAt{45, 0, 100};
    BeginModelPass();
    for (int32_t kind = 1; kind <= 2; ++kind) {
        gModelPassKind = kind;
        DrawModelAt(car, Mat3Identity(), carAt, 1.0f, 1.0f);
        DrawModelAt(wheel, Mat3Identity(), carAt + Vec3{-9.5f, 3.3f, 14}, 1.0f, 1.0f);
        DrawModelAt(house, Mat3Identity(), houseAt, 1.0f, 1.0f);
    }
    gModelPassKind = 0;
    EndModelPass();
    PresentFrame();
    d->SetDepthStencilSurface(gDefaultDepthSurface);
    depth->Release();

    uint32_t w = 0, h = 0;
    std::vector<uint8_t> px = Screenshot(w, h);
    ASSERT_EQ(w, 320u);
    ASSERT_EQ(h, 240u);
    auto at = [&](float fx, float fy) {
        const uint32_t x = static_cast<uint32_t>(fx), y = static_cast<uint32_t>(fy);
        const uint8_t* p = &px[(y * w + x) * 4];
        return 0xFF000000u | (static_cast<uint32_t>(p[2]) << 16) | (p[1] << 8) | p[0];
    };
    float x, y;
    Project(carAt + Vec3{0, 5, 0}, x, y);  // the painted flank below the windows
    const uint32_t paint = at(x, y);
    EXPECT_NE(paint, kClear);
    EXPECT_GT((paint >> 16) & 255u, ((paint >> 8) & 255u) + 20) << std::hex << paint << ": the paint is red";
    Project(carAt + Vec3{0, 11, -2}, x, y);  // the cabin
    EXPECT_NE(at(x, y), kClear);
    Project(houseAt + Vec3{0, 15, -20}, x, y);  // the front wall
    EXPECT_NE(at(x, y), kClear);
    Project(houseAt + Vec3{-20, 40, 0}, x, y);  // the roof
    EXPECT_NE(at(x, y), kClear);
    // The right way up: nothing under the house's foot, nothing above the car's roof.
    Project(houseAt + Vec3{0, -4, -20}, x, y);
    EXPECT_EQ(at(x, y), kClear);
    Project(carAt + Vec3{0, 17, -2}, x, y);
    EXPECT_EQ(at(x, y), kClear);
    EXPECT_EQ(at(5, 5), kClear) << "sky corner untouched";
    EXPECT_EQ(at(160, 5), kClear);
    EXPECT_EQ(at(315, 235), kClear);
}

TEST_F(ModelPictureTest, SkyDomeShowsTheDemoCloudsAboveTheHorizon) {
    std::snprintf(gScenarioName, sizeof gScenarioName, "%s", "Demo");
    gScenarioVariant = 1;
    CreateSkyDome();
    ASSERT_NE(gSkyVertexBuffer, nullptr);
    ASSERT_NE(gSkyCloudTexture, nullptr) << "the demo's cloud picture";
    PlaceCamera();
    ASSERT_TRUE(HandleDeviceLost());
    BeginSceneOnce();
    Gfx::Device* d = gRenderDevice;
    d->SetViewport(camera.viewport);
    d->Clear(0, nullptr, Gfx::kClearTarget, kClear, 1.0f, 0);
    d->SetRenderState(Gfx::kRsZEnable, 0);
    DrawSkyDome();
    PresentFrame();
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> px = Screenshot(w, h);
    ASSERT_EQ(w, 320u);
    for (uint32_t y : {10u, 60u}) {
        const uint8_t* p = &px[(y * w + 160) * 4];
        const uint32_t c = 0xFF000000u | (static_cast<uint32_t>(p[2]) << 16) | (p[1] << 8) | p[0];
        EXPECT_NE(c, kClear) << y;
        EXPECT_GT(p[0], p[2]) << std::hex << c << ": the sky is blue above the horizon";
    }
}

}  // namespace
