// Quitting from outside the menus while a race loads, in the real game on the GL device under Xvfb,
// played with xdotool: a termination signal, or the window's close box, on the loading screen of a
// single race. The game waits for the loading thread (no longer padding the screen to its minimum
// time), unloads the race and shuts down normally with status 0; it used to end in std::terminate
// (status 134) because the thread was never joined. It keeps what the player chose before (the race
// options, the car's paint) as a quit through the menus does: started again, it has them.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "GameUnderX.h"
#include "XWindows.h"
#include "frontend/ChunkFile.h"

namespace {

using fetest::GameUnderX;

// What a profile holds of the player's choices: the race options (index, value) and the paint row.
struct Choices {
    std::map<int32_t, int32_t> raceOptions;
    int32_t paint = -1;
    bool operator==(const Choices&) const = default;
};

bool ReadChoices(const std::string& path, Choices& out) {
    ChunkFileReader r;
    if (!r.Open(path)) return false;
    out = {};
    while (const char* chunk = r.NextChunk()) {
        const std::string name = chunk;
        bool ok1 = false, ok2 = false;
        if (name == "CarPaint") {
            out.paint = r.ReadInt(&ok1);
            if (!ok1) return false;
        }
        while (name == "RaceOptions" && r.HasData()) {
            const int32_t index = r.ReadInt(&ok1);
            const int32_t value = r.ReadInt(&ok2);
            if (ok1 && ok2) out.raceOptions[index] = value;
        }
    }
    return !out.raceOptions.empty() && out.paint >= 0;
}

// Ends the game from outside the menus; its exit status once it has ended.
int QuitFromOutside(GameUnderX& game, bool signal) {
    if (signal) {
        if (::kill(game.pid, SIGTERM) != 0) return -1;
    } else {
        const std::string window = game.Window();
        if (window.empty() || !testsupport::RequestWindowClose(std::stoul(window))) return -1;
    }
    return testsupport::WaitForChild(game.pid, 180000);
}

TEST(QuitWhileLoading, ASignalOrTheCloseBoxOnTheLoadingScreenEndsTheGameCleanlyAndKeepsTheChoices) {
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
        const std::string profile = game.SavedGame() + "/Mirvalo_4C6F75.sav";
        Choices before;
        ASSERT_TRUE(ReadChoices(profile, before));
        // The race options' first row changed, another paint in the car view, and the load.
        ASSERT_TRUE(game.PressUntilScreen("Return", "FE_RaceOptions")) << log();
        ASSERT_TRUE(game.PressUntil("Right", [&](uint32_t ms) { return game.WaitForLogLine("option row 1 set to", ms); }))
            << log();
        ASSERT_TRUE(game.PressUntilScreen("Return", "FE_TrackSel2")) << log();
        ASSERT_TRUE(game.PressUntilScreen("Return", "FE_CarSel2")) << log();
        ASSERT_TRUE(game.Key("Right"));
        ASSERT_TRUE(game.PressUntilScreen("Return", "FE_Loading1")) << log();
        // A full load keeps its screen up for at least four seconds: the quit comes during the load.
        ASSERT_EQ(log().find("engine notification LoadReadyRace"), std::string::npos) << log();
        EXPECT_EQ(QuitFromOutside(game, c.signal), 0) << testsupport::ReadFile(game.Errors());
        const std::string errors = testsupport::ReadFile(game.Errors());
        EXPECT_NE(errors.find("Mirvalo: shut down\n"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("terminate called"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
        Choices kept;
        ASSERT_TRUE(ReadChoices(profile, kept));
        EXPECT_NE(kept.raceOptions, before.raceOptions) << "the changed race option was not kept";
        EXPECT_NE(kept.paint, before.paint) << "the paint was not kept";

        // Started again, the player continues (the start menu's focus with a profile there), and a
        // quit from the main menu writes the choices the game loaded back as they were.
        const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
        std::filesystem::last_write_time(profile, old);
        ASSERT_TRUE(game.Launch(options));
        ASSERT_TRUE(game.WaitForScreen("FE_StartMenu")) << log();
        ASSERT_TRUE(game.PressUntilScreen("Return", "FE_MainDialog")) << log();
        EXPECT_EQ(QuitFromOutside(game, c.signal), 0) << testsupport::ReadFile(game.Errors());
        EXPECT_GT(std::filesystem::last_write_time(profile), old) << "the second quit saved nothing";
        Choices again;
        ASSERT_TRUE(ReadChoices(profile, again));
        EXPECT_EQ(again, kept) << "the game started again lost what was kept";
    }
}

}  // namespace
