// The player's whole path, headless on the null devices: the real main loop on the demo content,
// played from a recorded sequence of keys on a scripted keyboard. A new player goes from the start
// menu through the single-race options, the track view and the car view into a race on the demo
// circuit, drives, leaves it through the pause menu, starts a second race, finishes it and reaches
// the results, whose confirm saves the profile on the way back to the main menu.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "Platform/audio/Audio.h"
#include "Platform/gfx/Gfx.h"
#include "Platform/input/KeyCodes.h"
#include "Platform/input/VirtualInput.h"
#include "Platform/win/Time.h"
#include "TestSupport.h"
#include "cars/AutoStruct.h"
#include "race/ProfileData.h"
#include "frontend/Screens.h"
#include "gui/Controller.h"
#include "gui/GuiManager.h"
#include "input/InputDevices.h"
#include "race/CarRace.h"
#include "race/RaceData.h"
#include "core/RaceState.h"
#include "render/Renderer.h"
#include "shell/ConfigIni.h"
#include "shell/FrameDriver.h"
#include "shell/FrontEndInterface.h"
#include "shell/LoadingThreads.h"
#include "shell/WinMain.h"
#include "sound/SoundSys.h"
#include "world/scenario/LoadedScenario.h"

namespace {

constexpr uint32_t kDeadlineMs = 20000;
constexpr int kDrivePasses = 30;

// One step of the recording: keys pressed one after the other (or a name typed), then the screen
// that must be on top.
struct PathStep {
    std::vector<uint8_t> keys;
    const char* typed;
    const std::type_info* screen;  // null: the race runs, no screen is up
};

class PlayerPath : public ::testing::Test {
protected:
    void SetUp() override {
        Gfx::SetDefaultBackend(Gfx::Backend::Null);
        Platform::Audio::SetBackend(Platform::Audio::Backend::Null);
        Platform::VirtualInput::Use(true);
        Platform::VirtualInput::Reset();
        Platform::VirtualInput::AddSystemDevices();
        data_ = std::make_unique<testsupport::TempDir>();
        user_ = std::make_unique<testsupport::TempDir>();
        ASSERT_TRUE(testsupport::WriteDemoContent(data_->path()));
        env_ = std::make_unique<testsupport::ScopedEnv>("XDG_DATA_HOME", user_->path().c_str());
        cwd_ = std::make_unique<testsupport::ScopedCwd>(data_->path());
        RestoreBuiltInSettings();
        gScreenWidth = 640;
        gScreenHeight = 480;
        gWindowedMode = 1;
        gQuitRequested = 0;
        gCarChoiceFlags[1] = 0;
        gFrontEndValue = 0;
        ASSERT_TRUE(InitRenderer(nullptr, CurrentDisplayMode()));
        ASSERT_TRUE(SoundSys::Init());
        InitInput();
        gFrontEnd = new FE_Interface();
        gLoadingClock = DefaultLoadingClock();
        gLoadingClock.padMinimum = false;  // the loading screen's minimum time is not what is tested
        gFrontEnd->StartUp("");
    }

    void TearDown() override {
        WaitAndUnloadRace(false);
        CloseLoadingThread();
        gLoadingClock = DefaultLoadingClock();
        delete gFrontEnd;
        gFrontEnd = nullptr;
        ReleaseInput();
        SoundSys::Shutdown();
        ShutdownRenderer();
        Gfx::SetDefaultBackend(Gfx::Backend::GL);
        Platform::VirtualInput::Reset();
        Platform::VirtualInput::Use(false);
        RestoreBuiltInSettings();
        cwd_.reset();
        env_.reset();
    }

    void Pass(int n = 1) {
        for (int i = 0; i < n; ++i) gFrontEnd->RunPass(lastTick_);
    }
    bool PassUntil(const std::function<bool()>& done) {
        const uint32_t start = Platform::GetMilliseconds();
        while (!done()) {
            if (Platform::GetMilliseconds() - start > kDeadlineMs) return false;
            Pass();
            Platform::SleepMs(1);
        }
        return true;
    }
    // A press seen by exactly one pass: the menus' time step is kept near zero, so a slow pass (a
    // screen loading its pictures) cannot count as holding the key long enough to repeat it.
    void PressKey(uint8_t key) {
        Platform::VirtualInput::SetKey(key, true);
        lastTick_ = Platform::GetMilliseconds();
        Pass();
        Platform::VirtualInput::SetKey(key, false);
        lastTick_ = Platform::GetMilliseconds();
        Pass();
    }
    // The live screen on top of the root: the newest child that is a screen, or null.
    TalGui::Element* Top() {
        TalGui::Element* root = gFrontEnd->root;
        return root ? root->lastChild : nullptr;
    }
    bool OnTop(const std::type_info& type) {
        TalGui::Element* top = Top();
        return top && typeid(*top) == type && !top->FindById(kSavingScreenId, top->firstChild);
    }
    // Runs one step of the recording; false (with a message) when its screen never came.
    ::testing::AssertionResult Play(const PathStep& step) {
        for (uint8_t key : step.keys) PressKey(key);
        if (step.typed) {
            Pass(4);  // the edit field takes typing after a few frames
            for (const char* c = step.typed; *c; ++c) {
                gFrontEnd->controller->StoreChar(*c);
                Pass();
            }
        }
        if (!step.screen) {
            if (PassUntil([] { return gRaceReady.load() && !gFrontEnd->frozenByDialog; })) return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure() << "the race never ran";
        }
        if (PassUntil([&] { return OnTop(*step.screen); })) return ::testing::AssertionSuccess();
        TalGui::Element* top = Top();
        return ::testing::AssertionFailure() << "expected " << step.screen->name() << ", on top: "
                                             << (top ? typeid(*top).name() : "nothing");
    }
    void Drive() {
        Platform::VirtualInput::SetKey(Platform::kKeyUp, true);
        Pass(kDrivePasses);
        Platform::VirtualInput::SetKey(Platform::kKeyUp, false);
        Pass();
    }

    uint32_t lastTick_ = Platform::GetMilliseconds();
    std::unique_ptr<testsupport::TempDir> data_, user_;
    std::unique_ptr<testsupport::ScopedEnv> env_;
    std::unique_ptr<testsupport::ScopedCwd> cwd_;
};

using namespace Platform;

TEST_F(PlayerPath, FromTheStartMenuThroughARaceToTheResults) {
    const std::vector<PathStep> toTheRace = {
        {{}, nullptr, &typeid(FE_StartMenu)},
        {{kKeyReturn}, "Pat\r", &typeid(FE_MainDialog)},  // "new player" is focused without profiles
        {{kKeyReturn}, nullptr, &typeid(FE_RaceOptions)},  // single race
        {{kKeyReturn}, nullptr, &typeid(FE_TrackSel2)},
        {{kKeyReturn}, nullptr, &typeid(FE_CarSel2)},
        {{kKeyRight, kKeyReturn}, nullptr, nullptr},  // the second paint, confirm: the race loads
    };
    const uint32_t startPaint = gCarChoice[1];  // the car file of the demo presets a paint
    for (const PathStep& step : toTheRace) ASSERT_TRUE(Play(step));
    EXPECT_EQ(gFrontEnd->raceData->gameKind, kKindSingleRace);
    EXPECT_EQ(gFrontEnd->raceData->trackRow, 1);
    EXPECT_EQ(gCarChoice[1], (startPaint + 1) % kPaintCount);
    EXPECT_STREQ(gScenarioName, "DemoTown");
    EXPECT_GE(gNumCars, 1);

    Drive();
    // The pause menu, its fourth entry leaves the race; the question defaults to no.
    const std::vector<PathStep> leave = {
        {{kKeyEscape}, nullptr, &typeid(FE_EngineMenu1)},
        {{kKeyDown, kKeyDown, kKeyDown, kKeyReturn, kKeyLeft, kKeyReturn}, nullptr, &typeid(FE_MainDialog)},
    };
    for (const PathStep& step : leave) ASSERT_TRUE(Play(step));
    EXPECT_TRUE(gRaceUnloaded.load()) << "the main menu unloads the race";

    const std::vector<PathStep> again = {
        {{kKeyReturn}, nullptr, &typeid(FE_RaceOptions)},
        {{kKeyReturn}, nullptr, &typeid(FE_TrackSel2)},
        {{kKeyReturn}, nullptr, &typeid(FE_CarSel2)},
        {{kKeyReturn}, nullptr, nullptr},
    };
    for (const PathStep& step : again) ASSERT_TRUE(Play(step));
    EXPECT_EQ(gCarChoice[1], (startPaint + 1) % kPaintCount) << "the car view starts from the paint chosen last";
    Drive();

    // The player's car is through and the race in its finish phase (laps take too many frames here);
    // an exit time of 0 s lets the race rules end it at the next step.
    gCars[gPlayerCar].body.carFlags |= kCarFlagFinished;
    gRaceState = kRaceFinishPhase;
    gEngineExitTime = 0.0f;
    ASSERT_TRUE(PassUntil([this] { return OnTop(typeid(FE_RaceResults)); }));
    EXPECT_NE(Top()->FindById(1, Top()->firstChild), nullptr) << "the results' confirm button";
    int marked = 0;
    for (TalGui::Element* e = Top()->firstChild->firstChild; e; e = e->next)
        if (auto* t = dynamic_cast<TalGui::Elem_Text*>(e); t && t->text && t->text[0] == '>') ++marked;
    EXPECT_EQ(marked, 1) << "the player's row of the results";
    ASSERT_TRUE(Play({{kKeyReturn}, nullptr, &typeid(FE_MainDialog)}));
    EXPECT_TRUE(testsupport::FileExists(user_->path() + "/Quorlan/Mirvalo/SavedGame/Mirvalo_506174.sav"));
}

}  // namespace
