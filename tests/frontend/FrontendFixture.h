// The front end on the null graphics device: the demo content in a private folder (the current
// folder), a private per-machine data folder for profiles and "Config.ini", the renderer and the
// front-end interface object, and helpers that press menu buttons and type as a player would.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Platform/gfx/Gfx.h"
#include "TestSupport.h"
#include "frontend/ScreenFactory.h"
#include "frontend/Screens.h"
#include "gui/Controller.h"
#include "gui/GuiManager.h"
#include "render/Renderer.h"
#include "shell/FrontEndInterface.h"
#include "shell/ConfigIni.h"
#include "shell/WinMain.h"
#include "sound/Music.h"
#include "sound/SoundSettings.h"

namespace fetest {

// Counts the loads the loading screen starts instead of starting them.
inline int gRaceStarts = 0;
inline void CountRaceStart() { ++gRaceStarts; }

// The demo content is written once per test program; no test changes it.
struct DemoContent {
    DemoContent() : ok(testsupport::WriteDemoContent(dir.path())) {}
    testsupport::TempDir dir;
    bool ok;
};
inline DemoContent& Content() {
    static DemoContent content;
    return content;
}

class FrontendTest : public ::testing::Test {
protected:
    static constexpr float kStep = 0.02f;

    void SetUp() override {
        Gfx::SetDefaultBackend(Gfx::Backend::Null);
        ASSERT_TRUE(Content().ok);
        userData_ = std::make_unique<testsupport::TempDir>();
        env_ = std::make_unique<testsupport::ScopedEnv>("XDG_DATA_HOME", userData_->path().c_str());
        cwd_ = std::make_unique<testsupport::ScopedCwd>(Content().dir.path());
        gScreenWidth = 640;
        gScreenHeight = 480;
        gWindowedMode = 1;
        gQuitRequested = 0;
        gCarChoiceFlags[1] = 0;
        gFrontEndValue = 0;
        ASSERT_TRUE(InitRenderer(nullptr, CurrentDisplayMode()));
        gFrontEnd = new FE_Interface();
        gRaceStarts = 0;
        gLoadingStartsRace = CountRaceStart;
        // The screens are tested without the music thread (its own tests are in tests/sound).
        savedMusic_ = gMusicEnabled;
        gMusicEnabled = 0;
    }

    void TearDown() override {
        // The start menu starts the music; its thread must not outlive the test.
        StopMusic();
        gMusicStream->WaitForThreads();
        gMusicEnabled = savedMusic_;
        gLoadingStartsRace = savedStart_;
        delete gFrontEnd;
        gFrontEnd = nullptr;
        ShutdownRenderer();
        Gfx::SetDefaultBackend(Gfx::Backend::GL);
        gCarChoiceFlags[1] = 0;
        gQuitRequested = 0;
        cwd_.reset();
        env_.reset();
    }

    TalGui::Element* Root() { return gFrontEnd->root; }
    TalGui::IController& Controller() { return *gFrontEnd->controller; }
    std::string SavedGame() { return userData_->path() + "/Quorlan/Mirvalo/SavedGame"; }
    std::string ConfigIni() { return userData_->path() + "/Quorlan/Mirvalo/Config.ini"; }

    void Step(int frames = 1, float dt = kStep) {
        for (int i = 0; i < frames; ++i) gFrontEnd->GuiStep(dt);
    }
    // One press and release of a menu button on the keyboard's slot.
    void Press(TalGui::ButtonID button) {
        Controller().held[1] = 1u << button;
        Step();
        Controller().held[1] = 0;
        Step();
    }
    void Type(const std::string& text) {
        for (char c : text) {
            Controller().StoreChar(c);
            Step();
        }
    }
    // The live screen of that type directly under the root, newest first.
    template <typename T>
    T* Screen() {
        for (TalGui::Element* e = Root()->lastChild; e; e = e->prev)
            if (auto* s = dynamic_cast<T*>(e); s && e->alive) return s;
        return nullptr;
    }
    template <typename T>
    T* Below(TalGui::Element* parent) {
        for (TalGui::Element* e = parent ? parent->lastChild : nullptr; e; e = e->prev)
            if (auto* s = dynamic_cast<T*>(e)) return s;
        return nullptr;
    }
    int32_t Focused() { return Controller().focus[0] ? Controller().focus[0]->id : -1; }
    // Moves the focus down the menu column until the entry with that id has it.
    void FocusEntry(int32_t id) {
        for (int i = 0; i < 10 && Focused() != id; ++i) Press(TalGui::kButtonDown);
        ASSERT_EQ(Focused(), id);
    }

    std::unique_ptr<testsupport::TempDir> userData_;
    std::unique_ptr<testsupport::ScopedEnv> env_;
    std::unique_ptr<testsupport::ScopedCwd> cwd_;
    StartRaceFn savedStart_ = gLoadingStartsRace;
    uint8_t savedMusic_ = 0;
};

}  // namespace fetest
