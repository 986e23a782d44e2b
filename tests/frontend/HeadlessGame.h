// The whole game headless on the null devices: the real main loop on the demo content written into a
// fresh data folder, a fresh per-machine folder, and a scripted keyboard. Tests drive the menus with
// key presses and wait, with a generous limit, for what they expect to come on screen.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <typeinfo>

#include "Platform/audio/Audio.h"
#include "Platform/gfx/Gfx.h"
#include "Platform/input/KeyCodes.h"
#include "Platform/input/VirtualInput.h"
#include "Platform/win/Time.h"
#include "TestSupport.h"
#include "frontend/Screens.h"
#include "gui/Controller.h"
#include "gui/GuiManager.h"
#include "input/InputDevices.h"
#include "render/Renderer.h"
#include "shell/ConfigIni.h"
#include "shell/FrameDriver.h"
#include "shell/FrontEndInterface.h"
#include "shell/LoadingThreads.h"
#include "shell/WinMain.h"
#include "sound/SoundSys.h"

namespace headless {

constexpr uint32_t kDeadlineMs = 60000;  // generous: a sanitizer build loads a race in seconds

class HeadlessGame : public ::testing::Test {
protected:
    void SetUp() override {
        Gfx::SetDefaultBackend(Gfx::Backend::Null);
        Platform::Audio::SetBackend(Platform::Audio::Backend::Null);
        Platform::VirtualInput::Use(true);
        Platform::VirtualInput::Reset();
        Platform::VirtualInput::AddSystemDevices();
        AddDevices();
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

    // Further devices plugged in before the game starts (game controllers of a test).
    virtual void AddDevices() {}

    void Pass(int n = 1) {
        for (int i = 0; i < n; ++i) gFrontEnd->RunPass(lastTick_);
    }
    bool PassUntil(const std::function<bool()>& done) {
        const uint32_t start = Platform::GetMilliseconds();
        while (!done()) {
            if (Platform::GetMilliseconds() - start > kDeadlineMs) return false;
            Pass();
            Platform::SleepMs(frameMs_);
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
    // Waits for the screen to come on top; says what is on top when it never does.
    ::testing::AssertionResult Reach(const std::type_info& screen) {
        if (PassUntil([&] { return OnTop(screen); })) return ::testing::AssertionSuccess();
        TalGui::Element* top = Top();
        return ::testing::AssertionFailure() << "expected " << screen.name() << ", on top: "
                                             << (top ? typeid(*top).name() : "nothing");
    }
    // From the start menu without profiles: "new player" (focused), the name typed and confirmed.
    ::testing::AssertionResult EnterNewPlayer(const char* name) {
        PressKey(Platform::kKeyReturn);
        Pass(4);         // the edit field takes typing after a few frames
        for (const char* c = name; *c; ++c) {
            gFrontEnd->controller->StoreChar(*c);
            Pass();
        }
        gFrontEnd->controller->StoreChar('\r');
        Pass();
        return Reach(typeid(FE_MainDialog));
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

    uint32_t lastTick_ = Platform::GetMilliseconds();
    // The pause between the passes of a wait: at least a millisecond, so no frame takes no time.
    uint32_t frameMs_ = 1;
    std::unique_ptr<testsupport::TempDir> data_, user_;
    std::unique_ptr<testsupport::ScopedEnv> env_;
    std::unique_ptr<testsupport::ScopedCwd> cwd_;
};

}  // namespace headless
