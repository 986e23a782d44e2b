// The main loop: the canvas for the display's aspect, the music ducking curve, and passes on the
// null graphics device with the GUI running and the clock gaps it tolerates.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Platform/gfx/Gfx.h"
#include "TestSupport.h"
#include "race/ProfileData.h"
#include "frontend/Screens.h"
#include "gui/Element.h"
#include "gui/GuiManager.h"
#include "render/Camera.h"
#include "render/Renderer.h"
#include "shell/FrontEndInterface.h"
#include "shell/GameStartup.h"
#include "shell/ConfigIni.h"
#include "shell/WinMain.h"
#include "Platform/win/Time.h"

namespace {

TEST(Canvas, WidenedToTheDisplayAspect) {
    const struct {
        float w, h;
        float canvasW, canvasH, x, y;
    } cases[] = {
        {1680, 1050, 1280, 800, 0, 40},     // 16:10
        {2520, 1080, 1680, 720, 200, 0},    // 21:9 (2.333)
        {1920, 1080, 1280, 720, 0, 0},      // 16:9
        {1024, 768, 1280, 960, 0, 120},     // 4:3
    };
    gConfigLoaded = 1;
    for (const auto& c : cases) {
        gCameraRecords[0].screenWidth = c.w;
        gCameraRecords[0].screenHeight = c.h;
        FE_Interface fe;
        EXPECT_NEAR(fe.root->canvasW, c.canvasW, 0.5f) << c.w << "x" << c.h;
        EXPECT_NEAR(fe.root->canvasH, c.canvasH, 0.5f);
        EXPECT_NEAR(fe.root->x, c.x, 0.5f);
        EXPECT_NEAR(fe.root->y, c.y, 0.5f);
    }
    gConfigLoaded = 0;
    gWideWindow = 1;
    EXPECT_FLOAT_EQ(CanvasAspect(), 16.0f / 9.0f);
    gWideWindow = 0;
    EXPECT_FLOAT_EQ(CanvasAspect(), 4.0f / 3.0f);
}

class Ducking : public ::testing::Test {
protected:
    void SetUp() override {
        gFrontEnd = new FE_Interface();
        gVolumeDirty[0] = gVolumeDirty[1] = 0;
        ApplySoundVolumes(-1.0f);
    }
    void TearDown() override {
        delete gFrontEnd;
        gFrontEnd = nullptr;
    }
    // Runs passes of dt seconds for the given time; returns the music volume at the end.
    float Run(float seconds, float dt = 0.01f) {
        for (int i = 0; i < static_cast<int>(std::lround(seconds / dt)); ++i) gFrontEnd->UpdateMusicDucking(dt);
        return gSoundVolumes[kVolumeMusic];
    }
};

TEST_F(Ducking, FallsInHalfASecondAndClimbsBackInTwo) {
    const float full = 0.2f;  // the default music option, 20 %
    gFrontEnd->liveSpeakerSounds = 1;
    Run(0.25f);
    EXPECT_NEAR(gFrontEnd->musicDuckLevel, 0.5f, 1e-3f);
    EXPECT_NEAR(gSoundVolumes[kVolumeMusic], full * 0.25f, 1e-4f);
    Run(0.25f);
    EXPECT_NEAR(gFrontEnd->musicDuckLevel, 0.0f, 1e-3f);
    // Never below a quarter of the volume (scale 0.5, squared).
    EXPECT_NEAR(Run(1.0f), full * 0.25f, 1e-4f);

    gFrontEnd->liveSpeakerSounds = 0;
    Run(1.0f);
    EXPECT_NEAR(gFrontEnd->musicDuckLevel, 0.5f, 1e-3f);
    EXPECT_NEAR(gSoundVolumes[kVolumeMusic], full * 0.25f, 1e-4f);
    Run(0.5f);
    EXPECT_NEAR(gSoundVolumes[kVolumeMusic], full * 0.5625f, 1e-4f);
    Run(0.52f);  // a pass or two more: the steps add up in float
    EXPECT_FLOAT_EQ(gFrontEnd->musicDuckLevel, 1.0f);
    EXPECT_NEAR(gSoundVolumes[kVolumeMusic], full, 1e-5f);
}

TEST_F(Ducking, KeepsMutedMusicSilent) {
    MuteAllSounds(false);
    gFrontEnd->musicDuckLevel = 0.2f;
    Run(2.0f);
    EXPECT_EQ(gSoundVolumes[kVolumeMusic], 0.0f);
}

// An element that counts its updates.
class Counter : public TalGui::Element {
public:
    explicit Counter(TalGui::Element* parent) : Element(parent, parent->gui) {}
    bool OnUpdate(float dt) override {
        ++updates;
        lastDt = dt;
        return true;
    }
    int updates = 0;
    float lastDt = 0.0f;
};

class MainLoopPass : public ::testing::Test {
protected:
    void SetUp() override {
        Gfx::SetDefaultBackend(Gfx::Backend::Null);
        data = std::make_unique<testsupport::TempDir>();
        ASSERT_TRUE(testsupport::WriteDemoContent(data->path()));
        cwd = std::make_unique<testsupport::ScopedCwd>(data->path());
        gScreenWidth = 640;
        gScreenHeight = 480;
        gWindowedMode = 1;
        gQuitRequested = 0;
        ASSERT_TRUE(InitRenderer(nullptr, CurrentDisplayMode()));
        gFrontEnd = new FE_Interface();
    }
    void TearDown() override {
        delete gFrontEnd;
        gFrontEnd = nullptr;
        ShutdownRenderer();
        Gfx::SetDefaultBackend(Gfx::Backend::GL);
        cwd.reset();
    }
    std::unique_ptr<testsupport::TempDir> data;
    std::unique_ptr<testsupport::ScopedCwd> cwd;
};

TEST_F(MainLoopPass, RunsTheGuiAndCountsALongGapAsATenthOfASecond) {
    auto* counter = new Counter(gFrontEnd->root);
    uint32_t lastTick = Platform::GetMilliseconds() - 5000;  // a five-second gap
    gFrontEnd->RunPass(lastTick);
    EXPECT_EQ(counter->updates, 1);
    EXPECT_FLOAT_EQ(counter->lastDt, 0.1f);
    gFrontEnd->RunPass(lastTick);
    EXPECT_EQ(counter->updates, 2);
    EXPECT_LT(counter->lastDt, 0.1f);
}

TEST_F(MainLoopPass, HandlesNotificationsBeforeTheFrame) {
    FE_Interface::PostNotification("BadDisc", 0);
    uint32_t lastTick = Platform::GetMilliseconds();
    gFrontEnd->RunPass(lastTick);
    EXPECT_TRUE(gFrontEnd->notifications.empty());
    EXPECT_NE(dynamic_cast<FE_BadDisc*>(gFrontEnd->root->lastChild), nullptr);
}

TEST_F(MainLoopPass, RunReturnsOnTheQuitRequest) {
    // The first screen opens the start menu in the one pass that runs before the loop ends on the
    // request set by the window procedure.
    gQuitRequested = 1;
    gCommandLine = "";
    gFrontEnd->Run();
    EXPECT_NE(dynamic_cast<FE_StartMenu*>(gFrontEnd->root->lastChild), nullptr);
    gQuitRequested = 0;
}

}  // namespace
