// The real game on the GL device under Xvfb, played with xdotool: a private play folder with the demo
// content and a private per-machine data folder, the game started in it, its window found, and keys
// pressed, text typed and screenshots taken as a player at the keyboard would.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "Platform/win/Time.h"
#include "TestSupport.h"

namespace fetest {

inline std::string Shell(const std::string& command) {
    std::string out;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// The number of pixels that differ between two pictures by more than `fuzzPercent` of the colour range
// (0: any difference), or -1 when they cannot be compared.
inline long DifferingPixels(const std::string& a, const std::string& b, int fuzzPercent = 0) {
    const std::string out = Shell("compare -fuzz " + std::to_string(fuzzPercent) + "% -metric AE " + a + " " + b +
                                  " null: 2>&1");
    char* end = nullptr;
    const double n = std::strtod(out.c_str(), &end);
    return end == out.c_str() ? -1 : static_cast<long>(n);
}

inline bool WaitForFile(const std::string& path, uint32_t ms) {
    const uint32_t start = Platform::GetMilliseconds();
    while (!std::filesystem::exists(path)) {
        if (Platform::GetMilliseconds() - start > ms) return false;
        Platform::SleepMs(100);
    }
    return true;
}

// The file's text once it holds `text` (or whatever it holds when the time is up).
inline std::string WaitForText(const std::string& path, const std::string& text, uint32_t ms) {
    const uint32_t start = Platform::GetMilliseconds();
    std::string body = testsupport::ReadFile(path);
    while (body.find(text) == std::string::npos && Platform::GetMilliseconds() - start <= ms) {
        Platform::SleepMs(100);
        body = testsupport::ReadFile(path);
    }
    return body;
}

class GameUnderX {
public:
    // The menus read held keys once per frame, and the keyboard reports a key pressed since the last
    // read as held, so a slow frame still sees a short press. A press stays shorter than the X server's
    // own key repeat, an arrow key shorter than the menus' repeat delay (0.4 s), so it steps once.
    static constexpr const char* kHold = "0.5";
    static constexpr const char* kArrowHold = "0.2";

    GameUnderX() : play(dir.file("play")), data(dir.file("data")), config(data + "/Quorlan/Mirvalo/Config.ini") {}
    ~GameUnderX() { testsupport::WaitForChild(pid, 0); }
    GameUnderX(const GameUnderX&) = delete;
    GameUnderX& operator=(const GameUnderX&) = delete;

    // How the game is started: the run's length in seconds, the window (0 x 0: the demo settings'
    // 1024 x 768; a window that is not 4:3 is the wide window), the cheap picture (a small window and the
    // lowest detail, for tests that do not look at the picture: a race frame on the software renderer of
    // a loaded machine then costs a fraction), and extra environment variables.
    struct Options {
        unsigned runSeconds = 120;
        int width = 0, height = 0;
        bool cheapPicture = false;
        std::map<std::string, std::string> extra;
        bool cheatMode = false;  // "OneMoreLapAtMidnight" set in "Config.ini"
    };

    // Writes the demo content and the settings, starts the game with extra environment variables and
    // waits for its window.
    ::testing::AssertionResult Start(unsigned runSeconds, const std::map<std::string, std::string>& extra) {
        return Start(Options{runSeconds, 0, 0, false, extra});
    }
    ::testing::AssertionResult Start(unsigned runSeconds, int width = 0, int height = 0,
                                     const std::map<std::string, std::string>& extra = {}) {
        return Start(Options{runSeconds, width, height, false, extra});
    }

    // Writes the demo content and the settings, starts the game and waits for its window.
    ::testing::AssertionResult Start(const Options& options) {
        std::filesystem::create_directories(play);
        if (!testsupport::WriteDemoContent(play)) return ::testing::AssertionFailure() << "no demo content";
        const std::string mkdata = std::string(MIRVALO_BIN_DIR) + "/mirvalo-mkdata --config " + config + " > /dev/null";
        if (std::system(mkdata.c_str()) != 0) return ::testing::AssertionFailure() << "no settings";
        int width = options.width, height = options.height;
        std::string lowDetail;
        if (options.cheapPicture) {
            if (width <= 0 || height <= 0) width = 640, height = 480;
            for (const char* key : {"ViewDist=0", "GrassDetail=0", "CarShadow3D=0", "ShadowMapSize=256",
                                    "CubeMapSize=32", "EnvMode=0", "TexRes=0", "MotionBlur=0", "AntiAlias=0"}) {
                const std::string name = std::string(key).substr(0, std::string(key).find('='));
                lowDetail += " -e '/^" + name + "=/d' -e '/^\\[Resolution\\]/a " + key + "'";
            }
        }
        if (width > 0 && height > 0) {
            const std::string w = std::to_string(width), h = std::to_string(height);
            // A window that is not 4:3 is the wide (16:9) window.
            const std::string wide = width * 3 != height * 4 ? " -e '/^\\[Resolution\\]/a WideWindow=1'" : "";
            const std::string sed = "sed -i -e 's/^Xres=.*/Xres=" + w + "/' -e 's/^WinXres=.*/WinXres=" + w +
                                    "/' -e 's/^Yres=.*/Yres=" + h + "/'" + wide + lowDetail + " '" + config + "'";
            if (std::system(sed.c_str()) != 0) return ::testing::AssertionFailure() << "no window size";
        }
        if (options.cheatMode) {
            std::ofstream ini(config, std::ios::app);
            ini << "\n[Cheat]\nOneMoreLapAtMidnight=1\n";
            if (!ini) return ::testing::AssertionFailure() << "no cheat mode";
        }
        std::map<std::string, std::string> vars = {
            {"XDG_DATA_HOME", data},
            {"SDL_VIDEODRIVER", "x11"},
            {"SDL_AUDIODRIVER", "dummy"},
            {"ASAN_OPTIONS", "detect_leaks=0"},
            {"MIRVALO_RUN_SECONDS", std::to_string(options.runSeconds)},
        };
        for (const auto& [name, value] : options.extra) vars[name] = value;
        pid = testsupport::SpawnProgram(std::string(MIRVALO_BIN_DIR) + "/Mirvalo", play, vars, Errors());
        if (pid < 0) return ::testing::AssertionFailure() << "the game did not start";
        window = testsupport::FindVisibleWindow("Mirvalo", 60);
        if (window.empty()) return ::testing::AssertionFailure() << "no window: " << testsupport::ReadFile(Errors());
        return ::testing::AssertionSuccess();
    }

    std::string Errors() { return dir.file("err.txt"); }
    std::string Log() { return data + "/Quorlan/Mirvalo/Mirvalo.log"; }
    // Waits until the file holds the text once more than when this text was last waited for in it;
    // false when it does not within the (generous) limit. The game logs every screen it opens, every
    // engine notification and what the race does, so the tests wait for what the game did, not for a
    // guessed time.
    bool WaitForNew(const std::string& path, const std::string& text, uint32_t ms = 120000) {
        const uint32_t start = Platform::GetMilliseconds();
        size_t& known = seenLines[path + '\n' + text];
        for (;;) {
            const std::string body = testsupport::ReadFile(path);
            size_t seen = 0;
            for (size_t at = body.find(text); at != std::string::npos; at = body.find(text, at + 1)) ++seen;
            if (seen > known) {
                known = seen;
                return true;
            }
            if (Platform::GetMilliseconds() - start > ms) return false;
            Platform::SleepMs(100);
        }
    }
    // The same for the game's log file and for its error output (where the race's own lines go).
    bool WaitForLogLine(const std::string& line, uint32_t ms = 120000) { return WaitForNew(Log(), line, ms); }
    bool WaitForErrorLine(const std::string& line, uint32_t ms = 120000) { return WaitForNew(Errors(), line, ms); }
    bool WaitForScreen(const std::string& screen, uint32_t ms = 120000) {
        return WaitForLogLine("screen " + screen + " opened", ms);
    }
    bool WaitForScreenClosed(const std::string& screen, uint32_t ms = 120000) {
        return WaitForLogLine("screen " + screen + " closed", ms);
    }
    std::string SavedGame() { return data + "/Quorlan/Mirvalo/SavedGame"; }

    // One press of a key (an xdotool key name), then time for the menus to act on it. One xdotool run
    // presses, waits and releases, so a busy machine starting processes slowly cannot stretch the press.
    bool Key(const std::string& key, uint32_t afterMs = 1200) {
        const bool arrow = key == "Up" || key == "Down" || key == "Left" || key == "Right";
        const bool ok = Hold(key, arrow ? kArrowHold : kHold);
        Platform::SleepMs(afterMs);
        return ok;
    }
    // Holds a key for a while (driving).
    bool Hold(const std::string& key, const char* seconds) {
        return std::system(("xdotool windowfocus --sync " + window + " keydown " + key + " sleep " + seconds +
                            " keyup " + key)
                               .c_str()) == 0;
    }
    // Puts keys down (xdotool key names, space-separated) until KeysUp lets them go: driving for as
    // long as the race takes to report something, not for a guessed time.
    bool KeysDown(const std::string& keys) { return std::system((Focus() + "xdotool keydown " + keys).c_str()) == 0; }
    bool KeysUp(const std::string& keys) { return std::system((Focus() + "xdotool keyup " + keys).c_str()) == 0; }
    // Presses the key until `taken(ms)` shows within ms that the game took it, at most until `limitMs`
    // have passed; false when it never did. A race frame of a loaded machine can take seconds: one
    // press then shows late, so each press is given `settleMs` to show before the key is pressed again.
    // `taken` waits for a state the game reports (a log line, a file), e.g. WaitForScreen.
    template <typename Taken>
    bool PressUntil(const std::string& key, Taken taken, uint32_t limitMs = 180000, uint32_t settleMs = 15000) {
        const uint32_t start = Platform::GetMilliseconds();
        const bool arrow = key == "Up" || key == "Down" || key == "Left" || key == "Right";
        for (;;) {
            if (!Hold(key, arrow ? kArrowHold : kHold)) return false;
            if (taken(settleMs)) return true;
            if (Platform::GetMilliseconds() - start > limitMs) return false;
        }
    }
    // Presses the key until the screen opens (the log's "screen NAME opened").
    bool PressUntilScreen(const std::string& key, const std::string& screen, uint32_t limitMs = 180000) {
        return PressUntil(key, [&](uint32_t ms) { return WaitForScreen(screen, ms); }, limitMs);
    }
    // Presses the key until the game writes the line to its error output.
    bool PressUntilErrorLine(const std::string& key, const std::string& line, uint32_t limitMs = 180000) {
        return PressUntil(key, [&](uint32_t ms) { return WaitForErrorLine(line, ms); }, limitMs);
    }
    // Waits until the game has presented at least `frames` new pictures of its window (each one that
    // differs from the one before proves a frame; the menus' focus pulse and the caret keep changing);
    // false when that did not happen within the limit. A screen that the log reports opened is drawn,
    // and takes typed text, only some frames later, which on a loaded machine can be seconds.
    bool WaitFrames(int frames, uint32_t limitMs = 120000) {
        const std::string shot = dir.file("frame.png");
        auto take = [&] {
            std::system(("import -window " + window + " png:" + shot + " 2> /dev/null").c_str());
            return testsupport::ReadFile(shot);
        };
        const uint32_t start = Platform::GetMilliseconds();
        std::string last = take();
        for (int seen = 0; seen < frames;) {
            if (Platform::GetMilliseconds() - start > limitMs) return false;
            Platform::SleepMs(50);
            std::string now = take();
            if (!now.empty() && now != last) ++seen;
            last = std::move(now);
        }
        return true;
    }

    // From the start menu ("new player" has the focus when no profile exists): a new player of this
    // name, saved, and the main menu open over the closed saving screen.
    ::testing::AssertionResult NewPlayer(const std::string& name, const std::string& profile) {
        if (!WaitForScreen("FE_StartMenu")) return ::testing::AssertionFailure() << "no start menu: " << Log();
        if (!PressUntilScreen("Return", "FE_EnterPlayerName")) return ::testing::AssertionFailure() << "no name entry";
        // The name field takes no text in its first frames (the key that opened it is not typed into it).
        if (!WaitFrames(4)) return ::testing::AssertionFailure() << "the name entry is not drawn";
        if (!Type(name)) return ::testing::AssertionFailure() << "the name was not typed";
        if (!Key("Return", 0)) return ::testing::AssertionFailure() << "no key";
        if (!WaitForFile(SavedGame() + "/" + profile, 120000))
            return ::testing::AssertionFailure() << "no profile " << profile << ": " << testsupport::ReadFile(Errors());
        if (!WaitForScreen("FE_MainDialog") || !WaitForScreenClosed("FE_Saving1"))
            return ::testing::AssertionFailure() << "no main menu: " << testsupport::ReadFile(Log());
        return ::testing::AssertionSuccess();
    }
    // From the main menu: a single race, the race options (set by `options`, run with the options
    // screen open), the track view and the car view as they stand, and the load until the race runs.
    template <typename Options>
    ::testing::AssertionResult SingleRace(Options options) {
        auto failed = [&](const char* what) {
            return ::testing::AssertionFailure() << what << ":\n" << testsupport::ReadFile(Log());
        };
        if (!PressUntilScreen("Return", "FE_RaceOptions")) return failed("no race options");
        options();
        if (!PressUntilScreen("Return", "FE_TrackSel2")) return failed("no track view");
        if (!PressUntil("Return", [&](uint32_t ms) { return WaitForLogLine("screen FE_CarSel", ms); }))
            return failed("no car view");
        if (!PressUntilScreen("Return", "FE_Loading1")) return failed("no load");
        if (!WaitForLogLine("engine notification LoadReadyRace", 180000)) return failed("the race did not load");
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult SingleRace() {
        return SingleRace([] {});
    }
    bool Type(const std::string& text) {
        return std::system((Focus() + "xdotool type --delay 150 " + text).c_str()) == 0;
    }
    // A picture of the game's window as the player sees it; empty when it could not be taken.
    std::string Screenshot(const std::string& folder, const std::string& name) {
        std::filesystem::create_directories(folder);
        const std::string path = folder + "/" + name + ".png";
        std::filesystem::remove(path);
        std::system(("import -window " + window + " " + path + " 2> /dev/null").c_str());
        return std::filesystem::exists(path) ? path : std::string();
    }

    testsupport::TempDir dir;
    const std::string play, data, config;
    std::string window;
    int pid = -1;
    std::map<std::string, size_t> seenLines;

private:
    std::string Focus() { return "xdotool windowfocus --sync " + window + " && "; }
};

}  // namespace fetest
