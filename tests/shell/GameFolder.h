// A copy of the game in a program folder of its own, a folder to start it in, and its own per-user
// data, runtime and message-box files: for the tests that start the real game.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "Platform/win/Display.h"
#include "TestSupport.h"
#include "shell/ConfigIni.h"

class GameFolder {
public:
    GameFolder() {
        std::filesystem::create_directories(bin());
        std::filesystem::create_directories(play());
        std::filesystem::create_directories(runtime());
        chmod(runtime().c_str(), 0700);
        std::filesystem::copy_file(std::string(MIRVALO_BIN_DIR) + "/Mirvalo", game());
    }
    std::string bin() const { return dir_.file("bin"); }
    std::string game() const { return dir_.file("bin/Mirvalo"); }
    std::string play() const { return dir_.file("play"); }
    std::string runtime() const { return dir_.file("run"); }
    std::string dataHome() const { return dir_.file("data"); }
    std::string userFolder() const { return dir_.file("data/Quorlan/Mirvalo"); }
    std::string config() const { return userFolder() + "/Config.ini"; }
    std::string boxes() const { return dir_.file("boxes.log"); }
    std::string file(const std::string& name) const { return dir_.file(name); }

    // The environment of a headless run of this copy: its own data, runtime and message-box files, no
    // window system, the null graphics device, a dummy sound device, and leak checks off (the run
    // ends at the run limit or by a signal, not with every object freed).
    std::map<std::string, std::string> HeadlessEnvironment(int runSeconds) const {
        return {{"XDG_DATA_HOME", dataHome()},
                {"XDG_RUNTIME_DIR", runtime()},
                {"MIRVALO_MESSAGEBOX_LOG", boxes()},
                {"SDL_VIDEODRIVER", "offscreen"},
                {"SDL_AUDIODRIVER", "dummy"},
                {"MIRVALO_GFX", "null"},
                {"MIRVALO_RUN_SECONDS", std::to_string(runSeconds)},
                {"ASAN_OPTIONS", "detect_leaks=0"}};
    }

    // What the game checks for before it reads its settings: "stdstuff" and the data set.
    static void WriteMinimalData(const std::string& folder) {
        std::filesystem::create_directories(folder + "/stdstuff");
        testsupport::WriteFile(folder + "/FrontEnd2/FrontEnd.ds", "");
    }
    void WriteMinimalData() const { WriteMinimalData(play()); }

    // Settings for this machine's adapter with the given lines of [Resolution].
    void WriteConfigForThisMachine(const std::string& resolution = "FullScreen=0\r\nWinXres=640\r\n"
                                                                   "DoCenterWindow=1\r\n") const {
        Platform::AdapterIdentity id;
        ASSERT_TRUE(Platform::GetAdapterIdentity(id));
        char deviceId[24];
        FormatDeviceId(id.vendorId, id.deviceId, deviceId, sizeof deviceId);
        testsupport::WriteFile(config(), std::string("[Resolution]\r\nDeviceID=") + deviceId + "\r\n" + resolution);
    }

private:
    testsupport::TempDir dir_;
};
