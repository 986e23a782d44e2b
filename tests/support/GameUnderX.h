// The real game on the GL device under Xvfb, played with xdotool: a private play folder with the demo
// content and a private per-machine data folder, the game started in it, its window found, and keys
// pressed, text typed and screenshots taken as a player at the keyboard would.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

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

    // How the game is started: the window (0 x 0: the demo settings' 1024 x 768; a window that is not
    // 4:3 is the wide window), the cheap picture (a small window and the lowest detail, for tests that
    // do not look at the picture: a race frame on the software renderer of a loaded machine then costs
    // a fraction), and extra environment variables.
    struct Options {
        int width = 0, height = 0;
        bool cheapPicture = false;
        std::map<std::string, std::string> extra;
        bool cheatMode = false;  // "OneMoreLapAtMidnight" set in "Config.ini"
        bool fullScreen = false;  // the demo settings' full screen of 1024 x 768 (width and height 0)
    };
    // The game's own end of its run, only for a test process that died without ending it: a test ends
    // the game itself. A shorter run ended the game under a test that a loaded machine had slowed down.
    static constexpr const char* kRunSeconds = "3600";

    ::testing::AssertionResult Start(const std::map<std::string, std::string>& extra) {
        return Start(Options{0, 0, false, extra});
    }
    ::testing::AssertionResult Start(int width = 0, int height = 0) { return Start(Options{width, height}); }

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
        if (options.fullScreen && std::system(("sed -i -e 's/^FullScreen=.*/FullScreen=1/' '" + config + "'").c_str()) != 0)
            return ::testing::AssertionFailure() << "no full screen";
        return Launch(options);
    }
    // Starts the game (again) on the play folder and settings as they stand and waits for its window.
    ::testing::AssertionResult Launch(const Options& options) {
        std::map<std::string, std::string> vars = {
            {"XDG_DATA_HOME", data},
            {"SDL_VIDEODRIVER", "x11"},
            {"SDL_AUDIODRIVER", "dummy"},
            {"ASAN_OPTIONS", "detect_leaks=0"},
            {"MIRVALO_RUN_SECONDS", kRunSeconds},
        };
        for (const auto& [name, value] : options.extra) vars[name] = value;
        // The error output starts empty with each start; the log file goes on.
        for (auto it = seenLines.begin(); it != seenLines.end();)
            it = it->first.rfind(Errors() + '\n', 0) == 0 ? seenLines.erase(it) : std::next(it);
        pid = testsupport::SpawnProgram(std::string(MIRVALO_BIN_DIR) + "/Mirvalo", play, vars, Errors());
        if (pid < 0) return ::testing::AssertionFailure() << "the game did not start";
        if (testsupport::FindVisibleWindow("Mirvalo", 180).empty())
            return ::testing::AssertionFailure() << "no window: " << testsupport::ReadFile(Errors());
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

    // The game's window as the X server has it now, found anew for every use ("" when there is none
    // this moment): no call holds on to an id that may have gone.
    std::string Window() { return testsupport::FindVisibleWindow("Mirvalo", 0); }
    // One xdotool run on the game's window (found anew for each run, then focused), run again when it
    // fails (an X error while the window is busy or went away, xdotool slow to start on a loaded
    // machine); false when it never succeeds within `limitMs`. The keys go through the X test extension
    // as a keyboard's would: xdotool would send them to a window found in its own run as synthetic
    // events instead, which the game reads differently.
    bool OnWindow(const std::string& commands, uint32_t limitMs = 120000) {
        const std::string out = dir.file("xdotool.txt");
        const uint32_t start = Platform::GetMilliseconds();
        for (;;) {
            const std::string window = Window();
            if (!window.empty() &&
                std::system(("xdotool windowfocus --sync " + window + " " + commands + " > '" + out + "' 2>&1").c_str()) == 0)
                return true;
            if (Platform::GetMilliseconds() - start > limitMs) {
                ADD_FAILURE() << "xdotool " << commands << ": " << testsupport::ReadFile(out);
                return false;
            }
            Platform::SleepMs(200);
        }
    }
    // One press of a key (an xdotool key name), then the game's frames until it has read the keyboard
    // after the key came up: a second press sent sooner could fall into the same read and count once
    // (the keyboard reports a key pressed since the last read as held). One xdotool run presses, waits
    // and releases, so a busy machine starting processes slowly cannot stretch the press.
    bool Key(const std::string& key) { return Hold(key, IsArrow(key) ? kArrowHold : kHold) && WaitFrames(2); }
    // Holds a key for a while (driving).
    bool Hold(const std::string& key, const char* seconds) {
        return OnWindow("keydown " + key + " sleep " + seconds + " keyup " + key);
    }
    // Puts keys down (xdotool key names, space-separated) until KeysUp lets them go: driving for as
    // long as the race takes to report something, not for a guessed time.
    bool KeysDown(const std::string& keys) { return OnWindow("keydown " + keys); }
    bool KeysUp(const std::string& keys) { return OnWindow("keyup " + keys); }
    // One press of the key, then up to `settleFrames` new pictures of the window for `taken` to show
    // that the game took it; false when it did not. `taken(ms)` looks for a state the game reports (a
    // log line, a file) for up to ms, e.g. WaitForScreen. The game reads a press within two frames and
    // reports what it did in the frame that read it (a screen opens there, before the one it replaces
    // has closed); a race frame of a loaded machine can take seconds: so the wait is counted in the
    // game's frames, however long they take, never in a guessed time.
    static constexpr int kSettleFrames = 6;
    template <typename Taken>
    bool PressAndSee(const std::string& key, Taken taken, int settleFrames = kSettleFrames, uint32_t limitMs = 300000) {
        const uint32_t start = Platform::GetMilliseconds();
        if (!Hold(key, IsArrow(key) ? kArrowHold : kHold)) return false;
        return SeenWithinFrames(taken, settleFrames, start, limitMs);
    }
    // Up to `settleFrames` new pictures of the window for `taken` to show the state it looks for; false
    // when it does not, or when `limitMs` have passed since `start`.
    template <typename Taken>
    bool SeenWithinFrames(Taken taken, int settleFrames, uint32_t start, uint32_t limitMs = 300000) {
        FrameWatch frames(*this);
        while (frames.Seen() < settleFrames) {
            if (taken(500)) return true;
            if (Platform::GetMilliseconds() - start > limitMs) return false;
            frames.Look();
        }
        return taken(0);
    }
    // Presses the key until `taken` shows that the game took it, at most until `limitMs` have passed;
    // false when it never did.
    template <typename Taken>
    bool PressUntil(const std::string& key, Taken taken, uint32_t limitMs = 300000) {
        const uint32_t start = Platform::GetMilliseconds();
        for (uint32_t spent = 0; spent <= limitMs; spent = Platform::GetMilliseconds() - start)
            if (PressAndSee(key, taken, kSettleFrames, limitMs - spent)) return true;
        return false;
    }
    // Presses the key until the screen opens (the log's "screen NAME opened").
    bool PressUntilScreen(const std::string& key, const std::string& screen, uint32_t limitMs = 300000) {
        return PressUntil(key, [&](uint32_t ms) { return WaitForScreen(screen, ms); }, limitMs);
    }
    // Presses the key until the game writes the line to its error output.
    bool PressUntilErrorLine(const std::string& key, const std::string& line, uint32_t limitMs = 300000) {
        return PressUntil(key, [&](uint32_t ms) { return WaitForErrorLine(line, ms); }, limitMs);
    }
    // Presses the key until the log reports the option row set to the value ("option row 2 set to 1").
    bool PressUntilOption(const std::string& key, int row, int value, uint32_t limitMs = 300000) {
        const std::string line = "option row " + std::to_string(row) + " set to " + std::to_string(value) + "\n";
        return PressUntil(key, [&](uint32_t ms) { return WaitForLogLine(line, ms); }, limitMs);
    }
    // The id of the element that the latest focus move of `screen` reached (the log's "focus moves to
    // element N" after the screen's "opened" line), or `initial` while the focus has not moved there.
    int FocusedElement(const std::string& screen, int initial) {
        const std::string body = testsupport::ReadFile(Log());
        const size_t opened = body.rfind("screen " + screen + " opened");
        const std::string tag = "focus moves to element ";
        const size_t at = body.rfind(tag);
        if (opened == std::string::npos || at == std::string::npos || at < opened) return initial;
        return std::atoi(body.c_str() + at + tag.size());
    }
    // Moves the focus of `screen` to the element `wanted` with the arrow keys: `order` lists its
    // focusable elements' ids from the top, `initial` has the focus as the screen opens. Each press
    // waits for the game's focus move; a press that a slow frame reads as held past the menus' repeat
    // delay moves twice and is taken back, so the focus ends where the test wants it, not where a count
    // of presses would leave it.
    bool MoveFocusTo(const std::string& screen, const std::vector<int>& order, int initial, int wanted,
                     uint32_t limitMs = 300000) {
        auto place = [&](int id) { return std::find(order.begin(), order.end(), id) - order.begin(); };
        const uint32_t start = Platform::GetMilliseconds();
        for (;;) {
            const int now = FocusedElement(screen, initial);
            if (now == wanted) return true;
            if (Platform::GetMilliseconds() - start > limitMs) return false;
            PressAndSee(place(now) < place(wanted) ? "Down" : "Up",
                        [&](uint32_t ms) { return WaitForLogLine("focus moves to element ", ms); });
        }
    }
    // Waits until the game has presented at least `frames` new pictures of its window (each one that
    // differs from the one before proves a frame; the menus' focus pulse and the caret keep changing);
    // false when that did not happen within the limit. A screen that the log reports opened is drawn,
    // and takes typed text, only some frames later, which on a loaded machine can be seconds.
    bool WaitFrames(int frames, uint32_t limitMs = 120000) {
        const uint32_t start = Platform::GetMilliseconds();
        FrameWatch watch(*this);
        while (watch.Seen() < frames) {
            if (Platform::GetMilliseconds() - start > limitMs) return false;
            watch.Look();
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
        if (!PressUntilScreen("Return", "FE_MainDialog")) return ::testing::AssertionFailure() << "no main menu";
        if (!WaitForFile(SavedGame() + "/" + profile, 120000)) {
            std::string saved;
            std::error_code ec;
            for (const auto& e : std::filesystem::directory_iterator(SavedGame(), ec)) saved += " " + e.path().filename().string();
            return ::testing::AssertionFailure() << "no profile " << profile << " (saved:" << saved << "): " << testsupport::ReadFile(Log());
        }
        if (!WaitForScreenClosed("FE_Saving1"))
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
    // Types the text into a fresh text field until the game reports the field holding it all (its log's
    // "text field: N characters"): characters the field reads in its first frames, or that a loaded
    // machine loses, are cleared and typed again.
    bool Type(const std::string& text) {
        const std::string held = "text field: " + std::to_string(text.size()) + " characters\n";
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (!OnWindow("type --delay 150 " + text)) return false;
            if (SeenWithinFrames([&](uint32_t ms) { return WaitForLogLine(held, ms); }, kSettleFrames,
                                 Platform::GetMilliseconds()))
                return true;
            std::string clear;
            for (size_t i = 0; i < text.size() + 4; ++i) clear += " BackSpace";
            if (!OnWindow("key --delay 100" + clear) || !WaitFrames(2)) return false;
        }
        return false;
    }
    // A picture of the game's window as the player sees it; empty when it could not be taken.
    std::string Screenshot(const std::string& folder, const std::string& name) {
        std::filesystem::create_directories(folder);
        const std::string path = folder + "/" + name + ".png";
        std::filesystem::remove(path);
        const std::string window = Window();
        if (!window.empty()) std::system(ImportCommand(window, path).c_str());
        return std::filesystem::exists(path) ? path : std::string();
    }

    testsupport::TempDir dir;
    const std::string play, data, config;
    int pid = -1;
    std::map<std::string, size_t> seenLines;

private:
    // ImageMagick's import of a window into `target`. A window that went away meanwhile (the game
    // ended) makes import wait for a window to be picked with the mouse: bounded, it fails instead.
    static std::string ImportCommand(const std::string& window, const std::string& target) {
        return "timeout -s KILL 120 import -window " + window + " " + target + " 2> /dev/null";
    }
    static bool IsArrow(const std::string& key) {
        return key == "Up" || key == "Down" || key == "Left" || key == "Right";
    }
    // Counts the new pictures of the game's window after its first Look (taking a picture costs a
    // loaded machine a second of work: none is taken before one is needed).
    class FrameWatch {
    public:
        explicit FrameWatch(GameUnderX& game) : game_(game) {}
        // Takes one more picture; a picture unlike the one before is a new frame.
        void Look() {
            if (!last_.empty()) Platform::SleepMs(50);
            std::string now = game_.Picture();
            if (!now.empty() && !last_.empty() && now != last_) ++seen_;
            if (!now.empty()) last_ = std::move(now);
        }
        int Seen() const { return seen_; }

    private:
        GameUnderX& game_;
        std::string last_;
        int seen_ = 0;
    };
    // The window's pixels as raw bytes (cheaper to take than a PNG); empty when they cannot be read.
    std::string Picture() {
        const std::string window = Window();
        if (window.empty()) return {};
        std::string bytes;
        if (std::FILE* pipe = popen(ImportCommand(window, "-depth 8 rgb:-").c_str(), "r")) {
            char buffer[65536];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) bytes.append(buffer, n);
            if (pclose(pipe) != 0) bytes.clear();
        }
        return bytes;
    }
};

}  // namespace fetest
