// The sky's light on the scenery models, drawn by the OpenGL back-end under Xvfb: the light table's
// object rows (their colours times the objects' level) light a model's faces, so a light file whose
// object rows are red turns the demo house red where the built-in rows leave it its own colours, and
// a level of 0 takes that light away.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "render/Camera.h"
#include "render/GlWindowFixture.h"
#include "render/Renderer.h"
#include "render/SceneServices.h"
#include "world/DrawQueue.h"
#include "world/ModelDraw.h"
#include "world/ModelStore.h"
#include "world/scenario/LightParams.h"

namespace {

constexpr uint32_t kClear = 0xFF204060u;
constexpr uint32_t kW = 320, kH = 240;

// A light file of the given rows (name, value).
std::vector<uint8_t> LightFile(std::initializer_list<std::pair<const char*, float>> rows) {
    std::vector<uint8_t> bytes;
    for (const auto& [name, value] : rows) {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        EncodeLightParamRecord(name, bits, bytes);
    }
    return bytes;
}

class ObjectLightGlTest : public GlWindowFixture {
protected:
    void SetUp() override {
        if (!OpenDemoWindow("ObjectLightWindow", "object light")) GTEST_SKIP() << "no window with OpenGL here";
        if (!InitRenderer(gMainWindow, CurrentDisplayMode())) GTEST_SKIP() << "no OpenGL 3.3 device here";
        kept = gLightValues;
        keptSun = gSunDirection;
    }
    void TearDown() override {
        for (int32_t i = 0; i < kMaxModels; ++i) FreeModel(i);
        gLightValues = kept;
        gSunDirection = keptSun;
        gCurrentCamera = nullptr;
        ShutdownRenderer();
        CloseDemoWindow();
    }
    void PlaceCamera(const Vec3& eye) {
        camera.eye = eye;
        camera.basis = Mat3Identity();
        camera.projDistance = 1.0f;
        camera.zoom = 1.2f;
        camera.screenWidth = kW;
        camera.screenHeight = kH;
        camera.viewport = {0, 0, kW, kH, 0.0f, 1.0f};
        SetCameraProjection(camera, gProjectionMatrix, true);
        gCurrentCamera = &camera;
        UpdateCameraFrustum();
        SetupViewMatrices(camera);
    }
    // The house drawn in front of the camera and read back (blue, green, red, alpha per pixel).
    std::vector<uint8_t> DrawHouse(int32_t house, const char* keep) {
        EXPECT_TRUE(HandleDeviceLost());
        BeginSceneOnce();
        Gfx::Device* d = gRenderDevice;
        Gfx::Surface* depth = nullptr;
        EXPECT_EQ(d->CreateDepthStencilSurface(kW, kH, Gfx::kFmtD24S8, 0, 0, true, &depth), Gfx::kOk);
        d->SetDepthStencilSurface(depth);
        d->SetViewport(camera.viewport);
        d->Clear(0, nullptr, Gfx::kClearTarget | Gfx::kClearZBuffer, kClear, 1.0f, 0);
        d->SetRenderState(Gfx::kRsZFunc, Gfx::kCmpLessEqual);
        d->SetRenderState(Gfx::kRsZWriteEnable, 1);
        SetLightParamConstants();
        BeginModelPass();
        DrawModelAt(house, Mat3Identity(), houseAt, 1.0f, 1.0f);
        EndModelPass();
        PresentFrame();
        d->SetDepthStencilSurface(gDefaultDepthSurface);
        if (depth) depth->Release();
        uint32_t w = 0, h = 0;
        std::vector<uint8_t> px = Screenshot(w, h);
        EXPECT_EQ(w, kW);
        if (const char* dir = std::getenv("MIRVALO_EFFECT_SHOTS")) {
            std::error_code ec;
            std::filesystem::copy_file(data->file("shot.TGA"), std::string(dir) + "/" + keep + ".tga",
                                       std::filesystem::copy_options::overwrite_existing, ec);
        }
        return px;
    }
    // Mean red, green and blue over the pixels that are not the clear colour.
    static void MeanOfModel(const std::vector<uint8_t>& px, double rgb[3], int32_t& n) {
        rgb[0] = rgb[1] = rgb[2] = 0.0;
        n = 0;
        for (size_t i = 0; i + 3 < px.size(); i += 4) {
            const uint32_t c = 0xFF000000u | (uint32_t(px[i + 2]) << 16) | (uint32_t(px[i + 1]) << 8) | px[i];
            if (c == kClear) continue;
            ++n;
            for (int k = 0; k < 3; ++k) rgb[k] += px[i + 2 - static_cast<size_t>(k)];
        }
        if (n > 0)
            for (int k = 0; k < 3; ++k) rgb[k] /= n;
    }

    CameraRecord camera;
    LightValues kept;
    Vec3 keptSun;
    const Vec3 houseAt{0, 0, 100};
};

TEST_F(ObjectLightGlTest, TheObjectRowsOfTheLightFileLightTheModels) {
    const int32_t house = LoadModel("Scenarios\\Demo\\V1\\Objects\\House.mox", "Scenarios\\Demo\\V1\\Objects");
    ASSERT_GE(house, 0);
    // The sun behind the house: the wall the camera sees takes the sky's light only.
    gSunDirection = Vec3{0.0f, 0.6f, 0.8f};
    PlaceCamera({-20, 25, -40});

    ApplyLightParamRecords(nullptr, 0);
    const std::vector<uint8_t> builtIn = DrawHouse(house, "object-light-built-in");
    const struct {
        const char* keep;
        std::vector<uint8_t> file;
        int redOverGreen;  // +1 much redder than the built-in light, 0 about as red, -1 darker
    } cases[] = {
        {"object-light-red",
         LightFile({{"AmbObL-R", 2.0f}, {"AmbObL-G", 0.0f}, {"AmbObL-B", 0.0f}, {"AmbObH-R", 2.0f}, {"AmbObH-G", 0.0f},
                    {"AmbObH-B", 0.0f}, {" AmbLObj", 1.0f}}),
         1},
        {"object-light-none", LightFile({{" AmbLObj", 0.0f}}), -1},
    };
    double base[3];
    int32_t baseCount = 0;
    MeanOfModel(builtIn, base, baseCount);
    ASSERT_GT(baseCount, 2000) << "the house fills a good part of the picture";
    for (const auto& c : cases) {
        ApplyLightParamRecords(c.file.data(), c.file.size());
        double rgb[3];
        int32_t n = 0;
        MeanOfModel(DrawHouse(house, c.keep), rgb, n);
        EXPECT_NEAR(n, baseCount, baseCount / 20) << c.keep << ": the same house";
        if (c.redOverGreen > 0) {
            EXPECT_GT(rgb[0], base[0] + 30.0) << c.keep;
            EXPECT_GT(rgb[0] - rgb[1], (base[0] - base[1]) + 30.0) << c.keep;
            EXPECT_LE(rgb[2], base[2] + 2.0) << c.keep << ": no blue added";
        } else {
            for (int k = 0; k < 3; ++k) EXPECT_LT(rgb[k], base[k] - 2.0) << c.keep << " channel " << k;
        }
    }
}

}  // namespace
