// The real game started where something it needs is missing: it must say which folder it looked in
// and what is missing (message box, stderr and its log file) and end with a non-zero exit code, never
// open a black window and end as if all went well.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "GameFolder.h"
#include "TestSupport.h"

using testsupport::FileExists;
using testsupport::ReadFile;

namespace {

constexpr uint32_t kTimeoutMs = 60000;

// Runs the game of a GameFolder headless, with its message boxes written to a file.
class Install : public GameFolder {
public:
    std::string err() const { return file("err.txt"); }

    // Starts the game in folder with the environment of this test changed by vars (an empty value
    // removes the variable); returns its exit code, -1 when it had to be killed.
    int Run(const std::string& folder, std::map<std::string, std::string> vars = {}) const {
        std::map<std::string, std::string> env = {
            {"XDG_DATA_HOME", dataHome()},     {"XDG_RUNTIME_DIR", runtime()},
            {"MIRVALO_MESSAGEBOX_LOG", boxes()}, {"SDL_VIDEODRIVER", "offscreen"},
            {"SDL_AUDIODRIVER", "dummy"},
            {"MIRVALO_RUN_SECONDS", "2"},  // should a run get as far as the game, it ends by itself
        };
        for (const auto& [k, v] : vars) env[k] = v;
        int pid = testsupport::SpawnProgram(game(), folder, env, err());
        return pid > 0 ? testsupport::WaitForChild(pid, kTimeoutMs) : -2;
    }
};

// The box log writes line breaks as "\n"; the text as the player reads it.
std::string BoxText(const std::string& log) {
    std::string text;
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i] == '\\' && i + 1 < log.size() && log[i + 1] == 'n') {
            text += '\n';
            ++i;
        } else {
            text += log[i];
        }
    }
    return text;
}

}  // namespace

TEST(StartupFailures, WithoutGameDataItSaysWhereItLookedAndWhatIsMissing) {
    struct Case {
        const char* what;
        void (*prepare)(const Install&);
        const char* missing;
    } cases[] = {
        {"an empty folder", [](const Install&) {},
         "Missing: the folder \"stdstuff\" (standard models, textures and fonts) and the file "
         "\"FrontEnd2\\FrontEnd.ds\" (the menus and their texts)."},
        {"the demo data without stdstuff",
         [](const Install& in) {
             ASSERT_TRUE(testsupport::WriteDemoContent(in.play()));
             std::filesystem::remove_all(in.play() + "/stdstuff");
         },
         "Missing: the folder \"stdstuff\""},
        {"stdstuff without the data set",
         [](const Install& in) { std::filesystem::create_directories(in.play() + "/stdstuff"); },
         "Missing: the file \"FrontEnd2\\FrontEnd.ds\" (the menus and their texts)."},
    };
    for (const Case& c : cases) {
        Install in;
        c.prepare(in);
        EXPECT_EQ(in.Run(in.play()), 1) << c.what;

        const std::string box = BoxText(ReadFile(in.boxes()));
        EXPECT_EQ(box.rfind("Error|The game data was not found.\n\nLooked in " + in.play(), 0), 0u) << box;
        if (FileExists(in.play() + "/stdstuff")) {
            EXPECT_NE(box.find("Looked in " + in.play() + ".\n"), std::string::npos) << box;
        } else {
            // Without "stdstuff" where it started it tried its own folder too.
            EXPECT_NE(box.find(" and in the program's folder " + in.bin() + ".\n"), std::string::npos) << box;
        }
        EXPECT_NE(box.find(c.missing), std::string::npos) << c.what << ": " << box;
        const std::string text = box.substr(box.find('|') + 1, box.size() - box.find('|') - 2);
        EXPECT_NE(ReadFile(in.err()).find(text), std::string::npos) << c.what;
        EXPECT_NE(ReadFile(in.userFolder() + "/Mirvalo.log").find(text), std::string::npos) << c.what;
        EXPECT_EQ(ReadFile(in.err()).find("window open"), std::string::npos) << c.what;
    }
}

// Data beside the program and none where it starts: it uses its own folder, gets as far as the
// settings, and says why it cannot go on when the setup program is missing too.
TEST(StartupFailures, DataInTheProgramFolderAndNoSetupProgram) {
    Install in;
    GameFolder::WriteMinimalData(in.bin());
    EXPECT_EQ(in.Run(in.play()), 1);
    const std::string box = BoxText(ReadFile(in.boxes()));
    EXPECT_EQ(box.rfind("Error|Could not find configuration utility!\n\nThe settings in " + in.userFolder() +
                            "/Config.ini are missing or were written for another display adapter",
                        0),
              0u)
        << box;
    EXPECT_NE(box.find(in.bin() + "/Mirvalo_Setup"), std::string::npos) << box;
    EXPECT_NE(ReadFile(in.err()).find("Could not find configuration utility!"), std::string::npos);
}

TEST(StartupFailures, AWindowThatCannotBeMadeNamesItsSettings) {
    Install in;
    in.WriteMinimalData();
    in.WriteConfigForThisMachine("FullScreen=0\r\nWinXres=-640\r\n");
    EXPECT_EQ(in.Run(in.play()), 1);
    const std::string box = BoxText(ReadFile(in.boxes()));
    // The width is held to its range first (and the log says so); a window of it is still too small.
    EXPECT_EQ(box.rfind("Error|Could not initialize application!\n\nThe game window (1 x 0, ", 0), 0u) << box;
    EXPECT_NE(box.find("cannot be made"), std::string::npos) << "the window system's reason: " << box;
    EXPECT_NE(box.find(in.userFolder() + "/Config.ini (FullScreen, WinXres"), std::string::npos) << box;
    EXPECT_NE(ReadFile(in.userFolder() + "/Mirvalo.log").find("Could not initialize application!"),
              std::string::npos);
    EXPECT_NE(ReadFile(in.userFolder() + "/Mirvalo.log").find("WinXres=-640 is outside 1..16384"), std::string::npos);
}

// With no usable per-user folder the settings and the log fall back to the data folder, and the log
// says so.
TEST(StartupFailures, WithoutAPerUserFolderTheFallbackIsLogged) {
    Install in;
    in.WriteMinimalData();
    EXPECT_EQ(in.Run(in.play(), {{"HOME", ""}, {"XDG_DATA_HOME", "not/absolute"}}), 1);
    const std::string err = ReadFile(in.err());
    EXPECT_NE(err.find("no per-user data folder (neither XDG_DATA_HOME nor HOME names an absolute folder): "
                       "settings, profiles, screenshots and this log go to " + in.play()),
              std::string::npos)
        << err;
    EXPECT_NE(ReadFile(in.play() + "/Mirvalo.log").find("no per-user data folder"), std::string::npos);
    EXPECT_NE(BoxText(ReadFile(in.boxes())).find("The settings in " + in.play() + "/Config.ini"), std::string::npos);
}

// A FIFO, a folder or a huge sparse file where the log or a settings file belongs: the game never
// waits on it or reads it into memory; it starts, or says what is wrong, within seconds.
TEST(StartupFailures, HostileFilesInPlaceOfTheLogAndTheSettings) {
    struct Target {
        const char* name;
        bool inUserFolder;
        int exitCode;  // 1: without readable settings the game cannot go on and says so
    };
    const Target targets[] = {
        {"Mirvalo.log", true, 0},
        {"Config.ini", true, 1},
        {"SampleVolumes.ini", false, 0},
        {"CtrlDefaults.ini", false, 0},
    };
    const struct {
        const char* kind;
        void (*make)(const std::string&);
    } kinds[] = {
        {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"folder", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); }},
        {"huge sparse file",
         [](const std::string& p) {
             testsupport::WriteFile(p, "[Volumes]\r\nSirene=50\r\n");
             ASSERT_EQ(::truncate(p.c_str(), off_t{6} << 30), 0);
         }},
    };
    for (const Target& t : targets) {
        for (const auto& k : kinds) {
            const std::string name = t.name, kind = k.kind;
            // A folder is refused as a FIFO is; it is tried where the game would create the file.
            if (kind == "folder" && !t.inUserFolder) continue;
            SCOPED_TRACE(name + " as a " + kind);
            Install in;
            ASSERT_TRUE(testsupport::WriteDemoContent(in.play()));
            in.WriteConfigForThisMachine();
            const std::string path = (t.inUserFolder ? in.userFolder() : in.play()) + "/" + t.name;
            std::filesystem::remove(path);
            k.make(path);
            const auto start = std::chrono::steady_clock::now();
            // These runs get as far as the GL driver, whose JIT-compiled code loses a few bytes that no
            // suppression can name; the exit code here is about the files, so the leak check stays off.
            EXPECT_EQ(in.Run(in.play(), {{"ASAN_OPTIONS", "detect_leaks=0"}}), t.exitCode) << ReadFile(in.err());
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(40));
            const std::string err = ReadFile(in.err());
            // Each refusal names its file. A settings file the game did not look at (no controller
            // here) needs no line, nor a huge log, which is only appended to.
            if (name != "CtrlDefaults.ini" && !(name == "Mirvalo.log" && kind == "huge sparse file"))
                EXPECT_NE(err.find(name + ": "), std::string::npos) << err;
        }
    }
    // Nothing was read whole: the largest child stayed far below the 6 GB files.
    struct rusage usage;
    ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 3L << 20) << "kilobytes";
}
