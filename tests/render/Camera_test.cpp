// Camera records: HUD mapping, view layouts, projection, view matrix and frustum planes.
#include <gtest/gtest.h>

#include "hud/HudServices.h"
#include "render/Camera.h"
#include "render/RenderSettings.h"
#include "shell/ConfigIni.h"

namespace {

// Checks the global camera records from the set-up of one screen to the numbers drawn from it: HUD
// scale, clip rectangle, player views, projection, view matrix and frustum planes. Every test but
// the copying one starts with FullScreen, which readies record 0; InitCameraRecords then shares
// that screen out among records 1 to 4. Records, settings flags and matrices are globals, so the
// fixture sets the flags before each test and releases the HUD elements after it.
class CameraTest : public ::testing::Test {
protected:
    // Both flags are set afresh here, so a test may change them without putting them back.
    void SetUp() override {
        gConfigLoaded = 1;
        gWideWindow = 0;
    }
    void TearDown() override {
        for (CameraRecord& r : gCameraRecords) r.ReleaseObjects();
        gMapCameraRecord.ReleaseObjects();
        RestoreBuiltInSettings();
    }
    // Record 0 as the renderer start-up leaves it on a w x h back buffer.
    void FullScreen(int w, int h) {
        CameraRecord& r = gCameraRecords[0];
        r.viewport = {0, 0, static_cast<uint32_t>(w), static_cast<uint32_t>(h), 0, 1};
        r.screenX = r.screenY = 0;
        r.screenWidth = r.backBufferWidth = static_cast<float>(w);
        r.screenHeight = r.backBufferHeight = static_cast<float>(h);
        r.zoom = 2.0f;
        r.projDistance = 1.0f;
        gScreenSafeRect = {4, 4, w - 4, h - 4};
        // Comes last because the HUD mapping and the clip rectangle are worked out from the sizes
        // stored above.
        SetCameraScreenRect(r, gScreenSafeRect);
    }
    static void ExpectViewport(const CameraRecord& r, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
        EXPECT_EQ(r.viewport.x, x);
        EXPECT_EQ(r.viewport.y, y);
        EXPECT_EQ(r.viewport.width, w);
        EXPECT_EQ(r.viewport.height, h);
        EXPECT_EQ(r.screenWidth, static_cast<float>(w));
    }
};

// One scale serves both axes, the smaller of width / 800 and height / 600, and the other side
// gains units. At 1280 x 720 that is 1.2, so the width becomes 1280 / 1.2 = 1066.67; at 1280 x
// 1024 it is 1.6, so the height becomes 1024 / 1.6 = 640.
TEST_F(CameraTest, HudLayoutKeepsSixHundredUnitsOfHeightOnWideScreens) {
    struct Case {
        int w, h;
        float vw, vh, sx, sy;
    } cases[] = {{1024, 768, 800, 600, 1.28f, 1.28f},
                 {1280, 720, 1066.6667f, 600, 1.2f, 1.2f},
                 {1280, 1024, 800, 640, 1.6f, 1.6f}};
    for (const Case& c : cases) {
        FullScreen(c.w, c.h);
        const HudLayer& hud = gCameraRecords[0].hud;
        EXPECT_NEAR(hud.virtualWidth, c.vw, 1e-3) << c.w << "x" << c.h;
        EXPECT_NEAR(hud.virtualHeight, c.vh, 1e-3);
        EXPECT_NEAR(hud.unitScaleX, c.sx, 1e-5);
        EXPECT_NEAR(hud.unitScaleY, c.sy, 1e-5);
    }
    // Before the settings are read the window's width decides.
    gConfigLoaded = 0;
    gWideWindow = 1;
    FullScreen(1280, 720);
    EXPECT_NEAR(gCameraRecords[0].hud.virtualWidth, 1066.6667f, 1e-3);
    gWideWindow = 0;
    // The same 1280 x 720 buffer now gets 800 units: with the settings unread its own shape does
    // not count.
    FullScreen(1280, 720);
    EXPECT_NEAR(gCameraRecords[0].hud.virtualWidth, 800.0f, 1e-3);
}

TEST_F(CameraTest, ClipRectangleIsTheViewInsetByFourPixels) {
    FullScreen(1024, 768);
    const CameraRecord& r = gCameraRecords[0];
    EXPECT_EQ(r.clipRect.left, 4);
    EXPECT_EQ(r.clipRect.top, 4);
    EXPECT_EQ(r.clipRect.right, 1020);
    EXPECT_EQ(r.clipRect.bottom, 764);
    EXPECT_FLOAT_EQ(r.hud.clipPixels[2], 1020.0f);
    EXPECT_FLOAT_EQ(r.hud.clipVirtual[3], 764.0f / 1.28f);
}

TEST_F(CameraTest, OnePlayerGetsTheRearViewWindow) {
    FullScreen(1280, 1024);
    InitCameraRecords({false, 1, {0, 0, 0}, 0, false});
    EXPECT_EQ(gViewCount, 1);
    const CameraRecord& rear = gCameraRecords[1];
    // The window is centred, (1280 - 320) / 2 = 480, and its top lies on the safe rectangle's edge
    // at 4.
    ExpectViewport(rear, 480, 4, 320, 128);
    EXPECT_EQ(rear.reversed, 1);
    EXPECT_FLOAT_EQ(rear.projDistance, 2.5f);
    EXPECT_FLOAT_EQ(gCameraRecords[0].projDistance, gCameraProjection.startProj);
    EXPECT_EQ(gCameraRecords[0].viewport.width, 1280u) << "record 0 keeps the whole back buffer";
    for (int32_t k : gLastCameraKind) EXPECT_EQ(k, -1);
    EXPECT_EQ(gMapCameraRecord.mapView, 1);
    EXPECT_EQ(gMapCameraRecord.blurMaskKind, 0);
    EXPECT_EQ(gCameraRecords[3].cutFlag, 1);
    EXPECT_EQ(gProjectionMatrix[11], 1.0f);
    // The global matrix is left holding the rear view's projection, not record 0's: with a near
    // distance of 2.5 the term is about -2.5004.
    EXPECT_NEAR(gProjectionMatrix[14], -16384.0f / (16384.0f - 2.5f) * 2.5f, 1e-4) << "near plane of the rear view";
}

TEST_F(CameraTest, TwoPlayersSplitTopAndBottomOrSideBySide) {
    FullScreen(1024, 768);
    InitCameraRecords({true, 2, {1, 2, 0}, 0, false});
    EXPECT_EQ(gViewCount, 2);
    ExpectViewport(gCameraRecords[1], 0, 0, 1024, 384);
    ExpectViewport(gCameraRecords[2], 0, 384, 1024, 384);
    EXPECT_FLOAT_EQ(gCameraRecords[1].zoom, 1.5f);
    EXPECT_FLOAT_EQ(gCameraRecords[2].projDistance, 1.25f);
    EXPECT_EQ(gCameraRecords[2].followedCar, 1);
    // A second call lays the same records out anew from record 0's screen, so FullScreen need not
    // run again.
    InitCameraRecords({true, 2, {1, 2, 0}, 0, true});
    ExpectViewport(gCameraRecords[1], 0, 0, 512, 768);
    ExpectViewport(gCameraRecords[2], 512, 0, 512, 768);
    EXPECT_FLOAT_EQ(gCameraRecords[1].zoom, 3.0f);
}

// Slots count from 1 and run top left, top right, bottom left, bottom right. The spare quadrant is
// laid out in record 4 although the view count stays 3.
TEST_F(CameraTest, ThreePlayersTakeTheirSlotsQuadrantsAndTheSpareGoesToRecordFour) {
    FullScreen(1024, 768);
    InitCameraRecords({true, 3, {1, 2, 3}, 0, false});
    EXPECT_EQ(gViewCount, 3);
    ExpectViewport(gCameraRecords[1], 0, 0, 512, 384);
    ExpectViewport(gCameraRecords[2], 512, 0, 512, 384);
    ExpectViewport(gCameraRecords[3], 0, 384, 512, 384);
    ExpectViewport(gCameraRecords[4], 512, 384, 512, 384);
    // Slots 4, 1, 2: the first view moves to quadrant 3, the spare is quadrant 2.
    InitCameraRecords({true, 3, {4, 1, 2}, 0, false});
    ExpectViewport(gCameraRecords[1], 512, 384, 512, 384);
    ExpectViewport(gCameraRecords[2], 0, 0, 512, 384);
    ExpectViewport(gCameraRecords[4], 0, 384, 512, 384);
    InitCameraRecords({true, 7, {1, 2, 3}, 0, false});
    EXPECT_EQ(gViewCount, 4) << "more than four players count as four";
}

// The view is 2 wide at distance 2, so its height is 2 x 768 / 1024 = 1.5. The matrix scales are 2
// x 2 / 2 = 2 and 2 x 2 / 1.5 = 2.6667, and a unit covers 1024 / 2 = 512 pixels.
TEST_F(CameraTest, ProjectionOfAFourByThreeView) {
    FullScreen(1024, 768);
    CameraRecord& r = gCameraRecords[0];
    r.zoom = 2.0f;
    r.projDistance = 2.0f;
    float m[16];
    SetCameraProjection(r, m, false);
    EXPECT_FLOAT_EQ(r.viewWidth, 2.0f);
    EXPECT_FLOAT_EQ(r.viewHeight, 1.5f);
    EXPECT_FLOAT_EQ(m[0], 2.0f);
    EXPECT_NEAR(m[5], 2.6666667f, 1e-6);
    EXPECT_FLOAT_EQ(m[10], 16384.0f / (16384.0f - 2.0f));
    EXPECT_FLOAT_EQ(r.pixelsPerUnitX, 512.0f);
    // The matrix may be null; the view sizes are then read from the record alone.
    SetCameraProjection(r, nullptr, true);
    EXPECT_FLOAT_EQ(r.viewWidth, 2.0f);
    EXPECT_FLOAT_EQ(r.viewHeight, 1.5f);
}

TEST_F(CameraTest, ViewMatrixMovesTheEyeToTheOriginAndFrustumPlanesFaceInwards) {
    FullScreen(1024, 768);
    CameraRecord& r = gCameraRecords[0];
    r.eye = Vec3{100, 50, -200};
    Mat3FromDirection(Vec3{0, 0, 1}, r.basis);
    SetCameraProjection(r, nullptr, false);
    SetViewMatrixFromCamera(r);
    // Points are row vectors, so elements 12 to 14 hold the translation.
    auto view = [](Vec3 p) {
        float out[3];
        for (int c = 0; c < 3; ++c)
            out[c] = p.x * gViewMatrix[c] + p.y * gViewMatrix[4 + c] + p.z * gViewMatrix[8 + c] + gViewMatrix[12 + c];
        return Vec3{out[0], out[1], out[2]};
    };
    Vec3 e = view(r.eye);
    EXPECT_NEAR(Length(e), 0.0f, 1e-3);
    Vec3 ahead = view(r.eye + Vec3{0, 0, 10});
    EXPECT_NEAR(ahead.z, 10.0f, 1e-3);
    // UpdateCameraFrustum takes no argument and works on the current camera, so this must be set
    // first.
    gCurrentCamera = &r;
    UpdateCameraFrustum();
    // The planes pass through the eye and are bare normals, so test points are offsets from the
    // eye, not world positions.
    Vec3 inside = Vec3{0, 0, 10};
    for (Vec3 n : {r.leftPlane, r.rightPlane, r.topPlane, r.bottomPlane}) {
        EXPECT_GT(Dot(n, inside), 0.0f);
        EXPECT_NEAR(Length(n), 1.0f, 1e-5);
    }
    EXPECT_LT(Dot(r.rightPlane, Vec3{100, 0, 10}), 0.0f) << "far to the right is outside";
    // The shadow pass builds the view from its light position.
    r.shadowPass = 1;
    r.altEye = Vec3{0, 0, 0};
    SetViewMatrixFromCamera(r);
    // An eye at the origin leaves no translation; the record's ordinary eye at z = -200 would give
    // 200 here.
    EXPECT_FLOAT_EQ(gViewMatrix[14], 0.0f);
    r.shadowPass = 0;
}

// Counts deletions in an int owned by the test, which must outlive the gadget.
class Gadget : public HUDElement {
public:
    explicit Gadget(int* deleted) : deleted_(deleted) {}
    ~Gadget() override { ++*deleted_; }
    int* deleted_;
};

// A HUD list owns its elements. Sharing them between two records would delete them twice, so the
// copy takes the plain HUD values and leaves the target's list empty.
TEST_F(CameraTest, CopyCameraDeletesTheTargetsGadgetsAndCopiesNone) {
    int deleted = 0;
    CameraRecord& src = gCameraRecords[0];
    CameraRecord& dst = gCameraRecords[1];
    src.hud.Append(new Gadget(&deleted));
    dst.hud.Append(new Gadget(&deleted));
    dst.hud.Append(new Gadget(&deleted));
    src.eye = Vec3{1, 2, 3};
    src.hud.virtualWidth = 123.0f;
    CopyCamera(src, dst);
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(dst.hud.head, nullptr);
    EXPECT_FLOAT_EQ(dst.eye.y, 2.0f);
    EXPECT_FLOAT_EQ(dst.hud.virtualWidth, 123.0f);
    EXPECT_NE(src.hud.head, nullptr);
    // Released here and not left to TearDown, which runs after the local counter is gone.
    src.ReleaseObjects();
    EXPECT_EQ(deleted, 3);
    EXPECT_EQ(src.hud.tail, nullptr);
}

TEST_F(CameraTest, ViewAspect) {
    FullScreen(1280, 720);
    EXPECT_NEAR(GetViewAspect(), 1.7777778f, 1e-6);
    // With the settings unread the flag alone picks 4:3 or 16:9, though the back buffer is still
    // 1280 x 720.
    gConfigLoaded = 0;
    EXPECT_NEAR(GetViewAspect(), 1.3333334f, 1e-6);
    gWideWindow = 1;
    EXPECT_NEAR(GetViewAspect(), 1.7777778f, 1e-6);
}

}  // namespace
