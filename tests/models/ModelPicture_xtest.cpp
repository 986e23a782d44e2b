// The demo car and house drawn by the OpenGL back-end under Xvfb: where the models stand the picture
// differs from the clear colour, away from them it does not, and the car's paint comes out red; the
// paint reflects what the eye would see in it. A picture check, not a golden image.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "render/GlWindowFixture.h"
#include "render/Camera.h"
#include "render/Renderer.h"
#include "render/SceneServices.h"
#include "render/Texture.h"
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
    // The camera at `eye` (15 units up at z = -100 unless given), looking along the third column of
    // `basis` (+z unless given), with a 320 x 240 view.
    void PlaceCamera(const Vec3& eye = {0, 15, -100}, const Mat3& basis = Mat3Identity()) {
        camera.eye = eye;
        camera.basis = basis;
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

// The paint turns the eye ray back: seen from straight above, the car's top reflects the cube's upper
// face (green here, every other face blue), wherever in the world the car stands; a reflection of
// the direction from the world's origin would show a side face that changes with the car's place.
TEST_F(ModelPictureTest, PaintSeenFromAboveReflectsTheSkyWhereverTheCarStands) {
    const int32_t car = LoadModel("Autos\\Demo\\Demo.mox", "Autos\\Demo\\Textures");
    ASSERT_GE(car, 0);
    ASSERT_NE(gEnvCrossCube, nullptr);
    gEnvCubeReflected = 0;  // the paint reads the environment picture
    // Lacquer seen square mirrors only a few percent: this paint mirrors alike at every angle (fresnel
    // 0 and 100, as a reflection given in percent has it), so the roof seen from above shows its mirror.
    ModelRecord* record = GetModel(car);
    ASSERT_NE(record, nullptr);
    for (int32_t i = 0; i < record->materialCount; ++i) {
        record->materials[i].fresnel[0] = 0;
        record->materials[i].fresnel[2] = 100;
    }
    for (uint32_t face = 0; face < 6; ++face) {
        Gfx::LockedRect lr{};
        ASSERT_EQ(gEnvCrossCube->LockFace(face, 0, lr, nullptr, 0), Gfx::kOk);
        for (uint32_t y = 0; y < kLightCubeEdge; ++y)
            for (uint32_t x = 0; x < kLightCubeEdge; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + y * lr.pitch)[x] =
                    face == 2 ? 0xFF00FF00u : 0xFF0000FFu;  // +Y green
        gEnvCrossCube->UnlockFace(face, 0);
    }
    Gfx::Device* d = gRenderDevice;
    Gfx::Surface* depth = nullptr;
    ASSERT_EQ(d->CreateDepthStencilSurface(320, 240, Gfx::kFmtD24S8, 0, 0, true, &depth), Gfx::kOk);
    for (const Vec3 carAt : {Vec3{-25, 0, 0}, Vec3{3000, 0, 1500}, Vec3{-2000, 40, -2500}}) {
        SCOPED_TRACE(carAt.x);
        // Looking down, the car's nose up the picture.
        PlaceCamera(carAt + Vec3{0, 90, 0}, Mat3{{1, 0, 0, 0, 0, -1, 0, 1, 0}});
        ASSERT_TRUE(HandleDeviceLost());
        BeginSceneOnce();
        d->SetDepthStencilSurface(depth);
        d->SetViewport(camera.viewport);
        d->Clear(0, nullptr, Gfx::kClearTarget | Gfx::kClearZBuffer, kClear, 1.0f, 0);
        d->SetRenderState(Gfx::kRsZFunc, Gfx::kCmpLessEqual);
        d->SetRenderState(Gfx::kRsZWriteEnable, 1);
        BeginModelPass();
        for (int32_t kind = 1; kind <= 2; ++kind) {
            gModelPassKind = kind;
            DrawModelAt(car, Mat3Identity(), carAt, 1.0f, 1.0f);
        }
        gModelPassKind = 0;
        EndModelPass();
        PresentFrame();
        uint32_t w = 0, h = 0;
        const std::vector<uint8_t> px = Screenshot(w, h);
        ASSERT_EQ(w, 320u);
        ASSERT_EQ(h, 240u);
        // The roof, straight below the eye: a flat painted panel facing up.
        float x = 0.0f, y = 0.0f;
        Project(carAt + Vec3{0, 12, 0}, x, y);
        int green = 0, blue = 0;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const uint8_t* p = &px[((static_cast<uint32_t>(y) + dy) * w + static_cast<uint32_t>(x) + dx) * 4];
                ASSERT_NE(0xFF000000u | (static_cast<uint32_t>(p[2]) << 16) | (p[1] << 8) | p[0], kClear) << "no car there";
                green += p[1];
                blue += p[0];
            }
        // The paint reflects a little (its reflection colour 0x383838): five steps of 255 a pixel.
        EXPECT_GT(green, blue + 25 * 5) << "the paint shows a side of the world, not the sky above it";
    }
    d->SetDepthStencilSurface(gDefaultDepthSurface);
    depth->Release();
}

}  // namespace
