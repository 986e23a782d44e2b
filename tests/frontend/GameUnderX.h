// The real game on the GL device under Xvfb, played with xdotool: a private play folder with the demo
// content and a private per-machine data folder, the game started in it, its window found, and keys
// pressed, text typed and screenshots taken as a player at the keyboard would.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

// How many pixels two pictures differ in; -1 when they could not be compared.
inline long DifferingPixels(const std::string& a, const std::string& b) {
    const std::string out = Shell("compare -metric AE " + a + " " + b + " null: 2>&1");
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
    // The menus read held keys once per frame: a press is held long enough for a slow frame to see it
    // (a key that does not repeat in the menus as long as a slow frame, yet shorter than the X
    // server's own key repeat), an arrow key shorter than the menus' repeat delay (0.4 s), so it
    // steps once.
    static constexpr const char* kHold = "0.5";
    static constexpr const char* kArrowHold = "0.2";

    GameUnderX() : play(dir.file("play")), data(dir.file("data")), config(data + "/Quorlan/Mirvalo/Config.ini") {}
    ~GameUnderX() { testsupport::WaitForChild(pid, 0); }
    GameUnderX(const GameUnderX&) = delete;
    GameUnderX& operator=(const GameUnderX&) = delete;

    // Writes the demo content and the settings, starts the game with extra environment variables and
    // waits for its window.
    ::testing::AssertionResult Start(unsigned runSeconds, const std::map<std::string, std::string>& extra) {
        return Start(runSeconds, 0, 0, extra);
    }

    // Writes the demo content and the settings (a window of width x height when given), starts the
    // game and waits for its window.
    ::testing::AssertionResult Start(unsigned runSeconds, int width = 0, int height = 0,
                                     const std::map<std::string, std::string>& extra = {}) {
        std::filesystem::create_directories(play);
        if (!testsupport::WriteDemoContent(play)) return ::testing::AssertionFailure() << "no demo content";
        const std::string mkdata = std::string(MIRVALO_BIN_DIR) + "/mirvalo-mkdata --config " + config + " > /dev/null";
        if (std::system(mkdata.c_str()) != 0) return ::testing::AssertionFailure() << "no settings";
        if (width > 0 && height > 0) {
            const std::string w = std::to_string(width), h = std::to_string(height);
            // A window that is not 4:3 is the wide (16:9) window.
            const std::string wide = width * 3 != height * 4 ? " -e '/^\\[Resolution\\]/a WideWindow=1'" : "";
            const std::string sed = "sed -i -e 's/^Xres=.*/Xres=" + w + "/' -e 's/^WinXres=.*/WinXres=" + w +
                                    "/' -e 's/^Yres=.*/Yres=" + h + "/'" + wide + " '" + config + "'";
            if (std::system(sed.c_str()) != 0) return ::testing::AssertionFailure() << "no window size";
        }
        std::map<std::string, std::string> vars = {
            {"XDG_DATA_HOME", data},
            {"SDL_VIDEODRIVER", "x11"},
            {"SDL_AUDIODRIVER", "dummy"},
            {"ASAN_OPTIONS", "detect_leaks=0"},
            {"MIRVALO_RUN_SECONDS", std::to_string(runSeconds)},
        };
        for (const auto& [name, value] : extra) vars[name] = value;
        pid = testsupport::SpawnProgram(std::string(MIRVALO_BIN_DIR) + "/Mirvalo", play, vars, Errors());
        if (pid < 0) return ::testing::AssertionFailure() << "the game did not start";
        window = testsupport::FindVisibleWindow("Mirvalo", 60);
        if (window.empty()) return ::testing::AssertionFailure() << "no window: " << testsupport::ReadFile(Errors());
        return ::testing::AssertionSuccess();
    }

    std::string Errors() { return dir.file("err.txt"); }
    std::string Log() { return data + "/Quorlan/Mirvalo/Mirvalo.log"; }
    // Waits until the game's log holds the line once more than when this line was last waited for;
    // false when it does not within the (generous) limit. The game logs every screen it opens and
    // every engine notification, so the tests wait for what the game did, not for a guessed time.
    bool WaitForLogLine(const std::string& line, uint32_t ms = 60000) {
        const uint32_t start = Platform::GetMilliseconds();
        for (;;) {
            const std::string log = testsupport::ReadFile(Log());
            size_t seen = 0;
            for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++seen;
            if (seen > seenLines[line]) {
                seenLines[line] = seen;
                return true;
            }
            if (Platform::GetMilliseconds() - start > ms) return false;
            Platform::SleepMs(100);
        }
    }
    bool WaitForScreen(const std::string& screen, uint32_t ms = 60000) {
        return WaitForLogLine("screen " + screen + " opened", ms);
    }
    bool WaitForScreenClosed(const std::string& screen, uint32_t ms = 60000) {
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
