// The demo van drawn by the OpenGL back-end under Xvfb, side on: with the front left spring
// compressed its wheel rises with the suspension nodes and the ground under it shows, while the
// rear wheel still reaches below the body. The warning arrow over the view, pointing at a car behind.
// Picture checks, not golden images.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "cars/AutoStruct.h"
#include "cars/CarLoading.h"
#include "cars/visuals/CarDraw.h"
#include "cars/visuals/CarMarkers.h"
#include "physics/PhysicsWorld.h"
#include "core/RaceInfo.h"
#include "render/Camera.h"
#include "render/GlWindowFixture.h"
#include "render/Renderer.h"
#include "shell/FrontEndInterface.h"
#include "world/DrawQueue.h"
#include "world/ModelDraw.h"
#include "world/ModelStore.h"
#include "world/StdModels.h"

namespace {

// Both tests follow one path: place cars and the camera, draw one frame into a 320 by 240 window,
// read it back with Screenshot and compare pixels with the clear colour. Where a point of the
// world has to be found in the picture, Project applies the view-projection matrix that
// PlaceCamera set up, so the camera must be placed before anything is drawn or looked up. The
// window, renderer, physics world and front end are built for each test, and the tests are skipped
// where no suitable device exists.
constexpr uint32_t kClear = 0xFF204060u;
constexpr uint32_t kSize[2] = {320, 240};

class CarPictureTest : public GlWindowFixture {
protected:
    void SetUp() override {
        // After a skip here the test body does not run but TearDown still does, so the steps there
        // also meet a fixture that was only partly set up.
        if (!OpenDemoWindow("CarPictureWindow", "cars")) GTEST_SKIP() << "no window with OpenGL here";
        if (!InitRenderer(gMainWindow, CurrentDisplayMode())) GTEST_SKIP() << "no OpenGL 3.3 device here";
        CreatePhysicsWorld();
        gFrontEnd = new FE_Interface();
    }
    void TearDown() override {
        // Cars and trailers go first, while the physics world that holds their bodies still
        // exists, and the models are freed before the renderer shuts down.
        for (AutoStruct& car : gCars) FreeCarModels(&car);
        FreeAllTrailers();
        DestroyPhysicsWorld();
        delete gFrontEnd;
        gFrontEnd = nullptr;
        for (int32_t i = 0; i < kMaxModels; ++i) FreeModel(i);
        gCurrentCamera = nullptr;
        ShutdownRenderer();
        CloseDemoWindow();
    }
    // Multiplies the point as a row vector, with the translation in elements 12 to 14, and divides
    // by w. Pixel rows count downwards, hence 1 - y. A point on the view axis lands at (160, 120).
    static void Project(const Vec3& p, float& x, float& y) {
        const float* m = gViewProjectionMatrix;
        const float cx = p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12];
        const float cy = p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13];
        const float cw = p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15];
        x = (cx / cw + 1.0f) * 0.5f * static_cast<float>(kSize[0]);
        y = (1.0f - cy / cw) * 0.5f * static_cast<float>(kSize[1]);
    }
    void PlaceCamera() {
        // The eye stands 80 units back on -z and looks along +z, so a smaller z is nearer to the
        // camera.
        camera.eye = {0, 6, -80};
        camera.basis = Mat3Identity();
        camera.projDistance = 1.0f;
        camera.zoom = 1.2f;
        camera.screenWidth = static_cast<float>(kSize[0]);
        camera.screenHeight = static_cast<float>(kSize[1]);
        camera.viewport = {0, 0, kSize[0], kSize[1], 0.0f, 1.0f};
        SetCameraProjection(camera, gProjectionMatrix, true);
        // UpdateCameraFrustum takes no camera and so needs the current one set first. The pointer
        // refers to the fixture's member, and TearDown clears it.
        gCurrentCamera = &camera;
        UpdateCameraFrustum();
        SetupViewMatrices(camera);
    }
    CameraRecord camera;
};

TEST_F(CarPictureTest, TheVanDrawsItsWheelsAtTheSuspensionPose) {
    const RaceGridEntry entry = [] {
        RaceGridEntry e{};
        e.CarModel = 2;
        e.RimIndex = 1;
        return e;
    }();
    ASSERT_TRUE(InitCar(0, &entry));
    AutoStruct& van = gCars[0];
    // Without suspension nodes the pose below would have nothing to move.
    ASSERT_GE(van.axleLinks[0].nodeA, 0);
    // Side on: the van's left side faces the camera, its nose points to -x.
    CarPhysic& p = van.body;
    // Maps the van's (x, y, z) to (-z, y, x). The front left wheel at (-9, 0, 17) comes to (-17,
    // 0, -9), the point looked up below.
    p.orientation = Mat3{{0, 0, -1, 0, 1, 0, 1, 0, 0}};
    p.worldPosition = {0, 0, 0};
    p.position = {0, 0, 0};
    // Only wheel 0, the front left, is compressed, and the rear wheel serves as the comparison.
    // AnimateAxleParts has to run before the car is queued, or the picture would show the old
    // pose.
    p.suspensionCompression[0] = 2.5f;
    AnimateAxleParts(&van);

    PlaceCamera();
    ASSERT_TRUE(HandleDeviceLost());
    BeginSceneOnce();
    Gfx::Device* d = gRenderDevice;
    Gfx::Surface* depth = nullptr;
    ASSERT_EQ(d->CreateDepthStencilSurface(kSize[0], kSize[1], Gfx::kFmtD24S8, 0, 0, true, &depth), Gfx::kOk);
    d->SetDepthStencilSurface(depth);
    d->SetViewport(camera.viewport);
    d->Clear(0, nullptr, Gfx::kClearTarget | Gfx::kClearZBuffer, kClear, 1.0f, 0);
    d->SetRenderState(Gfx::kRsZFunc, Gfx::kCmpLessEqual);
    d->SetRenderState(Gfx::kRsZWriteEnable, 1);
    // This only fills the queue; DrawModelQueue does the drawing. The body and four wheels account
    // for the five entries expected at least.
    QueueCarDraw(&van);
    EXPECT_EQ(van.drawState, 0);
    ASSERT_GE(gDrawQueueCount, 5);
    DrawModelQueue(true);
    PresentFrame();
    // The default depth surface is put back before the test's own is released, so the device is
    // not left with the released one.
    d->SetDepthStencilSurface(gDefaultDepthSurface);
    depth->Release();

    uint32_t w = 0, h = 0;
    std::vector<uint8_t> px = Screenshot(w, h);
    ASSERT_EQ(w, kSize[0]);
    ASSERT_EQ(h, kSize[1]);
    // The bytes are stored blue, green, red, so they are swapped into the order of kClear, and the
    // alpha is forced to 0xFF to match it. A point outside the picture is reported by the EXPECTs
    // and gives 0, as an ASSERT cannot be used in a lambda that returns a value.
    auto at = [&](const Vec3& world) {
        float fx, fy;
        Project(world, fx, fy);
        const uint32_t x = static_cast<uint32_t>(fx), y = static_cast<uint32_t>(fy);
        EXPECT_LT(x, w);
        EXPECT_LT(y, h);
        if (x >= w || y >= h) return 0u;
        const uint8_t* q = &px[(y * w + x) * 4];
        return 0xFF000000u | (static_cast<uint32_t>(q[2]) << 16) | (q[1] << 8) | q[0];
    };
    // Wheel centres: front left at the van's z = 17, rear left at z = -15, 9 units out to the left.
    const Vec3 frontLeft{-17.0f, 0.0f, -9.0f}, rearLeft{15.0f, 0.0f, -9.0f};
    // Both points are 0.6 above the ground and 1.2 nearer to the camera than the wheel centre. The
    // rear tyre covers that height, while the raised front wheel leaves the background visible
    // there.
    EXPECT_NE(at(rearLeft + Vec3{0, 0.6f, -1.2f}), kClear) << "the rear tyre reaches below the body";
    EXPECT_EQ(at(frontLeft + Vec3{0, 0.6f, -1.2f}), kClear) << "the compressed front wheel has risen off the ground line";
    EXPECT_NE(at(Vec3{0, 10.0f, -10.0f}), kClear) << "the van's side";
    EXPECT_EQ(at(Vec3{0, 25.0f, -10.0f}), kClear) << "nothing above the roof";
}

TEST_F(CarPictureTest, TheWarningArrowGlowsBelowTheEyeLineInTheNearCarsRed) {
    const int32_t arrow = LoadModel("stdstuff\\Leuchtpfeil.mox", "stdstuff");
    ASSERT_GE(arrow, 0);
    // The standard model is swapped for the length of the test and put back at the end, since
    // TearDown frees the arrow's slot.
    const int32_t kept = gStdModels[2];
    gStdModels[2] = arrow;
    gNumCars = 2;
    for (int32_t i = 0; i < 2; ++i) {
        gCars[i].active = 1;
        gCars[i].body.orientation = Mat3Identity();
    }
    gCars[0].body.worldPosition = {0, 0, 0};
    gCars[1].body.worldPosition = {40, 0, -60};  // behind, to the right
    // PlaceCamera sets its own eye point, so the values of this scene have to be written after it.
    PlaceCamera();
    camera.viewWidth = 2.0f;  // the race camera's window (zoom 2, 4:3)
    camera.viewHeight = 1.5f;
    camera.eye = {0, 0, 0};
    camera.followedCar = 0;
    camera.hud.alpha = 1.0f;
    // The choice is checked before the picture, which could not tell which car the arrow stands
    // for. A positive x means the right-hand side.
    const RearArrowPick pick = PickRearCarArrow();
    ASSERT_EQ(pick.car, 1);
    ASSERT_GT(pick.x, 0.0f);

    ASSERT_TRUE(HandleDeviceLost());
    BeginSceneOnce();
    Gfx::Device* d = gRenderDevice;
    d->SetViewport(camera.viewport);
    d->Clear(0, nullptr, Gfx::kClearTarget, kClear, 1.0f, 0);
    DrawRearCarArrow();
    PresentFrame();
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> px = Screenshot(w, h);
    ASSERT_EQ(w, kSize[0]);
    KeepPicture(px, w, h, "cars", "warning_arrow");
    int32_t upper = 0, lowerLeft = 0, lowerRight = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // Byte 2 is red and byte 1 green. The background has red 0x20 and green 0x40, so it
            // fails the first test, and a bright white or grey pixel fails the second.
            const uint8_t* q = &px[(y * w + x) * 4];
            // Red added over the blue-grey: red well above the clear colour's 0x20, green not raised.
            if (q[2] < 0x90 || q[1] > 0x50) continue;
            if (y < h / 2) ++upper;
            else if (x < w / 2) ++lowerLeft;
            else ++lowerRight;
        }
    EXPECT_EQ(upper, 0) << "the arrow stays below the eye line";
    // The minimum of 50 pixels keeps a few stray ones from passing as an arrow. The left half may
    // hold some red too, as long as the right half has more.
    EXPECT_GT(lowerRight, 50) << "it swings towards the side the car is on";
    EXPECT_GT(lowerRight, lowerLeft);

    gStdModels[2] = kept;
    for (int32_t i = 0; i < 2; ++i) gCars[i].active = 0;
    gNumCars = 0;
}

}  // namespace
