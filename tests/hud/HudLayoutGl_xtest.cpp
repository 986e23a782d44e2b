// The whole race HUD drawn by the OpenGL back-end on the demo content at 1024 x 768 and 1920 x 1080: a
// single-view mission race with the mirror, the minimap, the bottom info box, the distance bar, the
// Combi and the top info box, and split-screen races of two and four views with their mini gauges.
// Every gadget lies inside the screen, the gadgets show where they belong in the screenshot, and the
// screenshot is kept as a PNG in $MIRVALO_HUD_SHOTS when that is set.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Platform/image/Image.h"
#include "cars/AutoStruct.h"
#include "core/GameLoop.h"
#include "core/GameOptions.h"
#include "core/GameOptions.h"
#include "hud/HudDistBar.h"
#include "hud/HudGadgets.h"
#include "hud/HudMiniGauges.h"
#include "hud/HudServices.h"
#include "hud/HudState.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "race/MissionGoals.h"
#include "render/Camera.h"
#include "render/GlWindowFixture.h"
#include "render/Overlay2D.h"
#include "render/OverlayFonts.h"
#include "render/Renderer.h"

namespace {

// The fixture opens a window of the parameter's size, starts the renderer and gives two cars fixed
// gauge values. Each test then sets the race options, builds the HUD and passes its camera records
// to DrawFrame, which steps the layers, draws them over flat grey and returns the pixels. Changed
// counts the samples that are no longer grey, in rectangles given as screen fractions, so the same
// checks serve both sizes. Record 0 is the single view and records 1 upwards are the split views.
// Cars, cameras and race settings are globals, so TearDown resets what later tests could trip
// over.
struct Size {
    int32_t w, h;
};

// The size comes in through WithParamInterface because the window fixture already brings the test
// base class, which TestWithParam would add a second time.
class HudLayoutGlTest : public GlWindowFixture, public ::testing::WithParamInterface<Size> {
protected:
    void SetUp() override {
        const Size s = GetParam();
        if (!OpenDemoWindow("HudLayoutTestWindowClass", "hud layout test", s.w, s.h))
            GTEST_SKIP() << "no window with OpenGL here";
        if (!InitRenderer(gMainWindow, CurrentDisplayMode())) GTEST_SKIP() << "no OpenGL 3.3 device here";
        // Device objects and fonts need the running renderer, so they are made after it and
        // TearDown frees them in the reverse order.
        CreateHudDeviceObjects();
        LoadOverlayFonts();
        gRaceInfo = RaceInfo{};
        gNumCars = 2;
        gNumCarsAtStart = 2;
        for (int i = 0; i < 2; ++i) {
            AutoStruct& car = gCars[i];
            car.active = 1;
            car.body.drive.displaySpeed = 120.0f;
            car.body.drive.displaySpeedRounded = 120;
            car.body.speed = 33.0f;
            // 4000 of 7500 puts the engine speed at about 53 percent of its range, and the nitro
            // below at 60 percent, so neither gauge sits at an end.
            car.body.engineSpeed = 4000.0f;
            car.body.maxEngineSpeed = 7500.0f;
            car.body.gear = 3;
            car.nitroAmount = 0.6f;
            car.StartCountdown = -1.0f;
            car.Position = i + 1;
            car.speedMarkerFlag = 0;
            car.Damage = 0.0f;
            car.body.orientation = Mat3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
            // Car 0 stands at the origin and car 1 300 units away along z, so the two never share
            // a place.
            car.body.worldPosition = Vec3{0.0f, 0.0f, static_cast<float>(i) * -300.0f};
        }
    }
    void TearDown() override {
        // TearDown also runs after a skipped SetUp; without a window there is nothing to release.
        if (!gMainWindow) return;
        // The gadgets go first, while the fonts, device objects and renderer still exist.
        for (CameraRecord& r : gCameraRecords) r.hud.DeleteAll();
        MapOverlayHud().DeleteAll();
        gNumCars = 0;
        for (AutoStruct& c : gCars) {
            c.active = 0;
            c.speedMarkerFlag = 0;  // a script marker would blend the Combi out in the tests after this one
            c.Damage = 0.0f;
        }
        gRaceInfo = RaceInfo{};
        FreeOverlayFonts();
        ReleaseHudDeviceObjects();
        ShutdownRenderer();
        CloseDemoWindow();
    }

    void SetUpViews(bool split, int32_t players) {
        CameraViewSetup setup{};
        setup.splitScreen = split;
        setup.numCars = players;
        for (int i = 0; i < 3; ++i) setup.playerSlots[i] = i;
        setup.playerCar = 0;
        InitCameraRecords(setup);
        gViewCount = split ? players : 1;
        // Set after InitCameraRecords so that this choice stands. Only two cars are filled in, so
        // records 1 to 4 follow cars 0, 1, 0, 1, and record 0 follows car 0.
        for (int i = 0; i < 5; ++i) gCameraRecords[i].followedCar = i == 0 ? 0 : (i - 1) % 2;
    }

    // Fades the built HUD in over four seconds of frames, then draws each view's layer over a grey
    // frame and reads the screenshot back.
    std::vector<uint8_t> DrawFrame(const std::vector<int>& records, const char* name, uint32_t& w, uint32_t& h) {
        gFrameTime = 0.1f;
        for (int f = 0; f < 40; ++f)
            for (int r : records) {
                // The current camera is a global, so it has to name the record whose layer is
                // being stepped or drawn.
                gCurrentCamera = &gCameraRecords[r];
                gCameraRecords[r].hud.Update();
            }
        EXPECT_TRUE(HandleDeviceLost());
        BeginSceneOnce();
        gCurrentCamera = &gCameraRecords[0];
        // The viewport covers the whole screen for the grey quad, so gaps between views are grey
        // too; the loop below narrows it to one view at a time.
        gRenderDevice->SetViewport(
            Gfx::Viewport{0, 0, static_cast<uint32_t>(gScreenWidth), static_cast<uint32_t>(gScreenHeight), 0.0f, 1.0f});
        Overlay2D::SetPixelProjection();
        // Changed compares with this same colour, so the two constants must stay equal. A gadget
        // pixel of exactly this grey would count as untouched.
        Overlay2D::DrawQuad(0xFF607080u, nullptr, 0.0f, 0.0f, static_cast<float>(gScreenWidth),
                            static_cast<float>(gScreenHeight), 0, 0, 1, 1, false);
        for (int r : records) {
            gCurrentCamera = &gCameraRecords[r];
            gRenderDevice->SetViewport(gCameraRecords[r].viewport);
            gCameraRecords[r].hud.Draw2D();
        }
        PresentFrame();
        std::vector<uint8_t> px = Screenshot(w, h);
        if (const char* dir = std::getenv("MIRVALO_HUD_SHOTS")) {
            // Four bytes a pixel with no padding between rows, hence a stride of w * 4.
            const std::string png = Platform::EncodePng(w, h, px.data(), w * 4);
            testsupport::WriteFile(
                std::string(dir) + "/" + name + "_" + std::to_string(w) + "x" + std::to_string(h) + ".png", png);
        }
        return px;
    }

    // Every gadget of the layer lies inside the layer's HUD screen.
    static void ExpectInside(const HudLayer& layer, int record) {
        int n = 0;
        for (const HUDElement* e = layer.head; e; e = e->next, ++n) {
            SCOPED_TRACE("record " + std::to_string(record) + " gadget " + std::to_string(n));
            // The rectangle is left, top, right, bottom in the layer's virtual units, not in
            // screen pixels; 0.01 allows for float rounding.
            EXPECT_GE(e->rect[0], -0.01f);
            EXPECT_GE(e->rect[1], -0.01f);
            EXPECT_LE(e->rect[2], layer.virtualWidth + 0.01f);
            EXPECT_LE(e->rect[3], layer.virtualHeight + 0.01f);
            // An inverted rectangle, say left 500 and right 100, would pass the four limits above.
            EXPECT_LE(e->rect[0], e->rect[2]);
            EXPECT_LE(e->rect[1], e->rect[3]);
        }
    }

    // Counts instead of stopping at the first match, so a gadget built twice is noticed as well.
    static int CountParam(const HudLayer& layer, int32_t param) {
        int n = 0;
        for (const HUDElement* e = layer.head; e; e = e->next) n += e->param == param;
        return n;
    }
};

// The bytes lie blue, green, red, and the fourth is ignored: 80 70 60 in hex gives 0x607080. The
// caller must keep x and y inside the picture, as nothing checks them here.
uint32_t Rgb(const std::vector<uint8_t>& px, uint32_t w, uint32_t x, uint32_t y) {
    const uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
    return (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
}

// Pixels of the rectangle (fractions of the screen) that differ from the grey frame.
int Changed(const std::vector<uint8_t>& px, uint32_t w, uint32_t h, float x0, float y0, float x1, float y1) {
    int n = 0;
    // Every second row and column is sampled, so the tests' thresholds are in samples, about a
    // quarter of the pixels. The end is exclusive, which keeps a fraction of 1.0 inside the
    // picture.
    for (uint32_t y = static_cast<uint32_t>(y0 * h); y < static_cast<uint32_t>(y1 * h); y += 2)
        for (uint32_t x = static_cast<uint32_t>(x0 * w); x < static_cast<uint32_t>(x1 * w); x += 2)
            n += Rgb(px, w, x, y) != 0x607080u;
    return n;
}

TEST_P(HudLayoutGlTest, SingleViewMissionRaceShowsEveryGadgetInsideTheScreen) {
    SetUpViews(false, 2);
    // BuildHud takes no arguments and can learn of the mission, limits and options only from these
    // globals, so they are set before it.
    gRaceInfo.Mission = 1;
    gRaceInfo.GoalLimit[kGoalMaxDamage] = 80;
    gRaceInfo.TimeLimit = 900;
    gRaceInfo.BoostEnabled = 1;
    gCars[0].Damage = 37.0f;
    gControlOptionA = 1;
    gShowMinimap = 1;
    gCurrentCamera = &gCameraRecords[0];
    BuildHud();
    // The distance bar is requested separately; the count of one below also shows that BuildHud
    // adds none itself.
    ASSERT_NE(ShowDistanceBar(0, 1, 30.0f, 250.0f, 0), nullptr);
    const HudLayer& layer = gCameraRecords[0].hud;
    EXPECT_EQ(CountParam(layer, kHudParamInfoTop), 1);
    EXPECT_EQ(CountParam(layer, kHudParamInfoBottom), 1);
    EXPECT_EQ(CountParam(layer, kHudParamDistBar), 1);
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> px = DrawFrame({0}, "single", w, h);
    ASSERT_EQ(static_cast<int32_t>(w), GetParam().w);
    ASSERT_EQ(static_cast<int32_t>(h), GetParam().h);
    ExpectInside(layer, 0);
    // At 1024 x 768 this rectangle holds 118 x 108 = 12744 samples, so 100 asks for less than one
    // percent: it shows that something is drawn, not what it looks like.
    EXPECT_GT(Changed(px, w, h, 0.75f, 0.02f, 0.98f, 0.3f), 100) << "the minimap at the top right";
    EXPECT_GT(Changed(px, w, h, 0.4f, 0.01f, 0.6f, 0.1f), 100) << "the mirror at the top centre";
    EXPECT_GT(Changed(px, w, h, 0.0f, 0.85f, 0.15f, 1.0f), 50) << "the bottom info box at the bottom left";
    EXPECT_GT(Changed(px, w, h, 0.0f, 0.35f, 0.1f, 0.65f), 50) << "the distance bar at the left edge";
    EXPECT_GT(Changed(px, w, h, 0.35f, 0.9f, 0.65f, 1.0f), 100) << "the Combi at the bottom centre";
    // Zero is exact: even a faint tint over the centre would fail.
    EXPECT_EQ(Changed(px, w, h, 0.4f, 0.4f, 0.6f, 0.6f), 0) << "the middle of the view stays clear";
}

TEST_P(HudLayoutGlTest, SplitScreenShowsTheMiniGaugesInEachView) {
    // Both view counts run in one fixture with no TearDown between them, so the gadget counts of
    // one also show that the first round leaves nothing behind in records 1 and 2.
    for (int32_t players : {2, 4}) {
        SCOPED_TRACE(std::to_string(players) + " views");
        SetUpViews(true, players);
        gRaceInfo.SplitScreen = 1;
        gRaceInfo.BoostEnabled = 1;
        // The views follow only these two cars, so marking both gives each view a target speed
        // panel.
        gCars[0].speedMarkerFlag = gCars[1].speedMarkerFlag = 1;
        gCars[0].speedMarkerSpeed = gCars[1].speedMarkerSpeed = 80.0f;
        BuildHud();
        std::vector<int> records;
        for (int i = 1; i <= players; ++i) records.push_back(i);
        uint32_t w = 0, h = 0;
        const std::vector<uint8_t> px = DrawFrame(records, players == 2 ? "split2" : "split4", w, h);
        for (int r : records) {
            const CameraRecord& rec = gCameraRecords[r];
            ExpectInside(rec.hud, r);
            int tachos = 0, markers = 0, nitros = 0;
            for (const HUDElement* e = rec.hud.head; e; e = e->next) {
                tachos += dynamic_cast<const HUDElement_MiniTacho*>(e) != nullptr;
                markers += dynamic_cast<const HUDElement_MiniSpeedMarker*>(e) != nullptr;
                nitros += dynamic_cast<const HUDElement_Nitro*>(e) != nullptr;
            }
            EXPECT_EQ(tachos, 1);
            EXPECT_EQ(markers, 1);
            EXPECT_EQ(nitros, 1);
            // The bottom corners of the view, in screen fractions.
            const float x0 = rec.screenX / static_cast<float>(w),
                        x1 = (rec.screenX + rec.screenWidth) / static_cast<float>(w);
            const float y1 = (rec.screenY + rec.screenHeight) / static_cast<float>(h);
            // The strip's height is a share of the screen, not of the view: about 46 pixels at 768
            // and 65 at 1080.
            const float y0 = y1 - 0.06f;
            // The panel widths scale with the view: one that is 512 wide on a 1024 screen has a
            // span of 0.5, and its corner strip is 0.075 of the screen wide.
            const float span = x1 - x0;
            // The inset of 0.002, about two pixels at 1024, keeps the view's outermost pixels out
            // of the count.
            EXPECT_GT(Changed(px, w, h, x1 - span * 0.15f, y0, x1 - 0.002f, y1 - 0.002f), 20)
                << "the speed panel in the view's bottom right corner";
            EXPECT_GT(Changed(px, w, h, x0 + 0.002f, y0, x0 + span * 0.15f, y1 - 0.002f), 20)
                << "the target speed panel in the view's bottom left corner";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, HudLayoutGlTest, ::testing::Values(Size{1024, 768}, Size{1920, 1080}),
                         [](const ::testing::TestParamInfo<Size>& i) {
                             // Test names may hold only letters, digits and underscores, so the
                             // size is written as in 1024x768.
                             return std::to_string(i.param.w) + "x" + std::to_string(i.param.h);
                         });

}  // namespace
