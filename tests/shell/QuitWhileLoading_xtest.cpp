// Quitting while a race loads, in the real game on the GL device under Xvfb, played with xdotool: a
// termination signal, or the window's close box, on the loading screen of a single race. The game waits
// for the loading thread (no longer padding the screen to its minimum time), unloads the race and shuts
// down normally with status 0; it used to end in std::terminate (status 134) because the thread was
// never joined.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "GameUnderX.h"
#include "XWindows.h"

namespace {

using fetest::GameUnderX;

TEST(QuitWhileLoading, ASignalOrTheCloseBoxOnTheLoadingScreenEndsTheGameCleanly) {
    const struct {
        const char* what;
        bool signal;  // else the close box
    } cases[] = {{"SIGTERM", true}, {"close box", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GameUnderX game;
        GameUnderX::Options options;
        options.cheapPicture = true;
        ASSERT_TRUE(game.Start(options));
        auto log = [&] { return testsupport::ReadFile(game.Log()); };
        ASSERT_TRUE(game.NewPlayer("Lou", "Mirvalo_4C6F75.sav"));
        ASSERT_TRUE(game.PressUntilScreen("Return", "FE_RaceOptions")) << log();
        ASSERT_TRUE(game.PressUntilScreen("Return", "FE_TrackSel2")) << log();
        ASSERT_TRUE(game.PressUntil("Return", [&](uint32_t ms) { return game.WaitForLogLine("screen FE_CarSel", ms); }))
            << log();
        ASSERT_TRUE(game.PressUntilScreen("Return", "FE_Loading1")) << log();
        // A full load keeps its screen up for at least four seconds: the quit comes during the load.
        ASSERT_EQ(log().find("engine notification LoadReadyRace"), std::string::npos) << log();
        if (c.signal)
            ASSERT_EQ(::kill(game.pid, SIGTERM), 0);
        else
            ASSERT_TRUE(testsupport::RequestWindowClose(std::stoul(game.Window())));
        const int status = testsupport::WaitForChild(game.pid, 120000);
        const std::string errors = testsupport::ReadFile(game.Errors());
        EXPECT_EQ(status, 0) << errors;
        EXPECT_NE(errors.find("Mirvalo: shut down\n"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("terminate called"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
    }
}

}  // namespace
