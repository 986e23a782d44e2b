// The real Mirvalo_Setup under an X server, driven with xdotool: its main dialog opens, a setting
// changed with the mouse and saved with OK lands in "Config.ini", and "Play !" starts the program
// beside it (a stand-in for the game here) and closes the setup program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "Platform/win/Profile.h"
#include "TestSupport.h"
#include "shell/ConfigIni.h"

extern char** environ;

namespace {

using testsupport::TempDir;

// Dialog units to pixels, as the GTK layer places the controls.
constexpr double kUnitX = 1.75;
constexpr double kUnitY = 2.0;

std::string Shell(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    return out;
}

class SetupProgramTest : public ::testing::Test {
protected:
    SetupProgramTest()
        : xdg_("XDG_DATA_HOME", xdgDir_.path().c_str()),
          runtime_("XDG_RUNTIME_DIR", runtimeDir_.path().c_str()),
          video_("SDL_VIDEODRIVER", "x11") {
        chmod(runtimeDir_.path().c_str(), 0700);
        // The setup program and the stand-in game side by side in a program folder of their own.
        std::filesystem::copy_file(std::string(MIRVALO_BIN_DIR) + "/Mirvalo_Setup", bin_.file("Mirvalo_Setup"));
        chmod(bin_.file("Mirvalo_Setup").c_str(), 0755);
        testsupport::WriteFile(bin_.file("Mirvalo"), "#!/bin/sh\necho started > game-started.txt\nsleep 1\n");
        chmod(bin_.file("Mirvalo").c_str(), 0755);
        EXPECT_TRUE(testsupport::WriteDemoContent(data_.path()));
    }
    ~SetupProgramTest() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    std::string ConfigFile() const { return xdgDir_.path() + "/Quorlan/Mirvalo/Config.ini"; }
    int ConfigInt(const char* section, const char* key) const {
        return Platform::ProfileGetInt(section, key, INT_MIN, ConfigFile().c_str());
    }

    // Starts a program of the program folder in the data folder (or in the folder given); its
    // stderr goes to errFile.
    void Spawn(const char* name, const std::string& folder = "") {
        testsupport::ScopedCwd cwd(folder.empty() ? data_.path() : folder);
        const std::string path = bin_.file(name);
        char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, errFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_EQ(posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    std::string errFile() const { return runtimeDir_.file("setup-err.txt"); }

    // Waits for the setup program's main dialog.
    void StartSetup() {
        Spawn("Mirvalo_Setup");
        FindMainDialog();
    }

    void FindMainDialog() {
        // Generous: on a machine busy with a parallel test run the GL probe and GTK take their time.
        const std::string id = testsupport::FindVisibleWindow("Mirvalo - Setup", 120);
        ASSERT_FALSE(id.empty()) << "the main dialog did not open; windows: "
                                 << Shell("xdotool search --onlyvisible --name '.' getwindowname %@ 2>&1")
                                 << "\nstderr: " << testsupport::ReadFile(errFile());
        window_ = std::stoul(id);
        const std::string geo = Shell("xdotool getwindowgeometry --shell " + std::to_string(window_));
        ASSERT_EQ(std::sscanf(geo.c_str(), "WINDOW=%*u\nX=%d\nY=%d\nWIDTH=%d\nHEIGHT=%d", &x_, &y_, &w_, &h_), 4) << geo;
        ASSERT_TRUE(WaitUntilDrawn(window_)) << "the main dialog was never drawn";
    }

    // Waits until the window's picture has settled: two pictures in a row alike (GTK draws a dialog
    // some frames after it is mapped; a click before then can land on nothing).
    bool WaitUntilDrawn(unsigned long window) {
        const std::string take = "import -window " + std::to_string(window) + " -depth 8 rgb:- 2> /dev/null | md5sum";
        std::string last;
        for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
             std::chrono::steady_clock::now() < end;) {
            const std::string now = Shell(take);
            // md5sum of no input at all: the window could not be read.
            if (now == last && now.rfind("d41d8cd98f00b204e9800998ecf8427e", 0) != 0) return true;
            last = now;
        }
        return false;
    }

    // Waits until no visible window has the title; false when one still has after a minute.
    bool WaitUntilGone(const std::string& title) {
        for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
             std::chrono::steady_clock::now() < end;) {
            if (testsupport::FindVisibleWindow(title, 0).empty()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // A visible window with this title, 0 when none appears within the wait.
    unsigned long FindWindow(const std::string& title, int seconds) {
        const std::string id = testsupport::FindVisibleWindow(title, seconds);
        return id.empty() ? 0 : std::stoul(id);
    }

    struct Geometry {
        int x = 0, y = 0, w = 0, h = 0;
    };
    Geometry GeometryOf(unsigned long window) {
        Geometry g;
        const std::string geo = Shell("xdotool getwindowgeometry --shell " + std::to_string(window));
        std::sscanf(geo.c_str(), "WINDOW=%*u\nX=%d\nY=%d\nWIDTH=%d\nHEIGHT=%d", &g.x, &g.y, &g.w, &g.h);
        return g;
    }

    void ClickAt(int px, int py) {
        // The X server keeps the order of the events: what follows the click is taken after it.
        Shell("xdotool mousemove " + std::to_string(px) + " " + std::to_string(py) + " click 1");
    }

    // Clicks at a point of the main dialog given in dialog units.
    void Click(double ux, double uy) { ClickAt(x_ + static_cast<int>(ux * kUnitX), y_ + static_cast<int>(uy * kUnitY)); }

    // Exit status once the program has ended, -1 when it is still running after the wait.
    int WaitForExit(int seconds) {
        for (int i = 0; i < seconds * 20; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }

    // Clicks a button that ends the program until it has ended: a click that lands while the dialog
    // is still settling (a busy machine) is lost, so the click is repeated rather than timed.
    int ClickUntilExit(double ux, double uy, int seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            Click(ux, uy);
            const int status = WaitForExit(3);
            if (status >= 0) return status;
        }
        return -1;
    }

    TempDir bin_, data_, xdgDir_, runtimeDir_;
    testsupport::ScopedEnv xdg_, runtime_, video_;
    pid_t pid_ = -1;
    unsigned long window_ = 0;
    int x_ = 0, y_ = 0, w_ = 0, h_ = 0;
};

}  // namespace

TEST_F(SetupProgramTest, OkSavesAChangedSetting) {
    StartSetup();
    EXPECT_GT(w_, 300);
    EXPECT_GT(h_, 400);
    Click(14, 187);  // "Motion blur", on by default
    Click(140, 36);  // the window width field
    // Letters are refused; Enter at once presses OK, which must still see the typed width.
    Shell("xdotool key ctrl+a type --delay 50 '10x00'");
    Shell("xdotool key Return");
    EXPECT_EQ(WaitForExit(20), 0);
    EXPECT_EQ(ConfigInt("Resolution", "MotionBlur"), 0);
    EXPECT_EQ(ConfigInt("Resolution", "WinXres"), 1000);
    char deviceId[48];
    Platform::ProfileGetString("Resolution", "DeviceID", "", deviceId, sizeof deviceId, ConfigFile().c_str());
    EXPECT_EQ(std::string(deviceId).rfind("0x", 0), 0u) << deviceId;
    // The game's reader on this machine takes the file as written for its adapter.
    RestoreBuiltInSettings();
    EXPECT_TRUE(ReadConfigIni());
    EXPECT_EQ(gWindowWidth, 1000);
    RestoreBuiltInSettings();
    EXPECT_FALSE(testsupport::FileExists(data_.file("game-started.txt")));
}

TEST_F(SetupProgramTest, CancelWritesNothing) {
    StartSetup();
    Click(14, 187);
    EXPECT_EQ(ClickUntilExit(105, 272, 90), 0);  // Cancel
    EXPECT_FALSE(testsupport::FileExists(ConfigFile()));
}

TEST_F(SetupProgramTest, PlayStartsTheGameBesideItAndCloses) {
    StartSetup();
    EXPECT_EQ(ClickUntilExit(37, 272, 90), 0);  // "Play !"
    // The stand-in ran in the setup program's current folder, the data folder.
    for (int i = 0; i < 1200 && !testsupport::FileExists(data_.file("game-started.txt")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(testsupport::FileExists(data_.file("game-started.txt")));
    EXPECT_EQ(ConfigInt("Resolution", "MotionBlur"), 1);
}

TEST_F(SetupProgramTest, AdvancedDialogOnlyAfterTheWarning) {
    StartSetup();
    Click(145, 188);  // "Advanced"
    unsigned long warning = FindWindow("Advanced settings", 15);  // the demo texts' warning caption
    ASSERT_NE(warning, 0u);
    Shell("xdotool windowfocus --sync " + std::to_string(warning) + " key Return");  // Cancel is the default
    ASSERT_TRUE(WaitUntilGone("Advanced settings"));
    EXPECT_EQ(FindWindow("Advanced setup", 2), 0u);

    Click(145, 188);
    warning = FindWindow("Advanced settings", 15);
    ASSERT_NE(warning, 0u);
    const Geometry w = GeometryOf(warning);
    ClickAt(w.x + w.w * 3 / 4, w.y + w.h - 8);  // OK, the right of the two buttons
    const unsigned long advanced = FindWindow("Advanced setup", 15);
    ASSERT_NE(advanced, 0u);
    const Geometry a = GeometryOf(advanced);
    auto unit = [&a](double ux, double uy) {
        return std::make_pair(a.x + static_cast<int>(ux * kUnitX), a.y + static_cast<int>(uy * kUnitY));
    };
    auto [vx, vy] = unit(14, 115);  // "Play videos", on by default
    ClickAt(vx, vy);
    auto [ox, oy] = unit(145, 142);  // its OK
    ClickAt(ox, oy);
    EXPECT_TRUE(WaitUntilGone("Advanced setup"));
    Click(177, 272);  // OK of the main dialog
    EXPECT_EQ(WaitForExit(20), 0);
    EXPECT_EQ(ConfigInt("Videos", "PlayVideos"), 0);
}

// SIGTERM half a second after the start, while the display probe runs, ends the setup program at once,
// as it does before and after the probe: SDL's own handler turned it into a quit event that nobody
// read, and the dialog opened all the same.
TEST_F(SetupProgramTest, SigtermDuringTheProbeEndsTheProgram) {
    Spawn("Mirvalo_Setup");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(kill(pid_, SIGTERM), 0);
    EXPECT_EQ(WaitForExit(20), 128 + SIGTERM);
    EXPECT_EQ(FindWindow("Mirvalo - Setup", 1), 0u);
}

// The whole chain: the game finds no settings and starts the setup program beside it; "Play !"
// writes the settings and starts the game again, which now accepts them and opens its window.
TEST_F(SetupProgramTest, GameStartsSetupAndSetupStartsTheGame) {
    std::filesystem::remove(bin_.file("Mirvalo"));
    std::filesystem::copy_file(std::string(MIRVALO_BIN_DIR) + "/Mirvalo", bin_.file("Mirvalo"));
    Spawn("Mirvalo");
    EXPECT_EQ(WaitForExit(60), 0);  // no settings: the game hands over and ends
    FindMainDialog();
    if (HasFatalFailure()) return;
    Click(14, 159);  // "Fullscreen" off: a window is easier on the test's X server
    Click(37, 272);  // "Play !"
    const unsigned long game = FindWindow("Mirvalo", 60);
    ASSERT_NE(game, 0u) << "the game did not open its window";
    EXPECT_EQ(ConfigInt("Resolution", "FullScreen"), 0);
    // The game is no child of this test (the setup program started it): end it by its own id.
    const std::string pid = Shell("xdotool getwindowpid " + std::to_string(game));
    ASSERT_FALSE(pid.empty());
    kill(static_cast<pid_t>(std::stol(pid)), SIGTERM);
    for (int i = 0; i < 200 && !Shell("xdotool search --name '^Mirvalo$'").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// Started from anywhere, the setup program finds its dialog texts beside itself, as the game finds
// its data: the warning before the Advanced dialog carries the caption of the texts file.
TEST_F(SetupProgramTest, TextsBesideTheProgramAreFoundWhenStartedElsewhere) {
    std::filesystem::copy_file(data_.file("SetUp_Loka.ini"), bin_.file("SetUp_Loka.ini"));
    TempDir elsewhere;
    Spawn("Mirvalo_Setup", elsewhere.path());
    FindMainDialog();
    if (HasFatalFailure()) return;
    Click(145, 188);  // "Advanced"
    const unsigned long warning = FindWindow("Advanced settings", 15);  // "ProfiMsgT" of the demo texts
    EXPECT_NE(warning, 0u) << "no warning captioned from the texts file";
    if (warning != 0) Shell("xdotool windowfocus --sync " + std::to_string(warning) + " key Return");
    ASSERT_TRUE(WaitUntilGone("Advanced settings"));
    Click(105, 272);  // Cancel
    EXPECT_EQ(WaitForExit(20), 0);
    EXPECT_EQ(testsupport::ReadFile(errFile()).find("SetUp_Loka.ini"), std::string::npos)
        << testsupport::ReadFile(errFile());
}

// In neither folder: the dialog opens at once with "???" in place of its texts, and only the log says
// where the texts were looked for.
TEST_F(SetupProgramTest, MissingTextsOpenTheDialogAndAreOnlyLogged) {
    TempDir elsewhere;
    Spawn("Mirvalo_Setup", elsewhere.path());
    FindMainDialog();
    if (HasFatalFailure()) return;
    EXPECT_EQ(FindWindow("Error", 1), 0u) << "a message box over the dialog";
    const std::string err = testsupport::ReadFile(errFile());
    EXPECT_NE(err.find("\"SetUp_Loka.ini\" was not found in " + elsewhere.path() + " nor in the program's folder " +
                       bin_.path()),
              std::string::npos)
        << err;
    Click(105, 272);  // Cancel
    EXPECT_EQ(WaitForExit(20), 0);
}
