/*
 * Starts the game by a full path; without a program folder that would be "/Mirvalo", so it gives
 * up.
 */
#include "Setup/SetupLaunch.h"

#include <string>

#include "Platform/win/Paths.h"
#include "Platform/win/Process.h"

namespace Setup {

const char* const kGameProgramName = "Mirvalo";

bool StartGame() {
    const std::string folder = Platform::GetProgramFolder();
    if (folder.empty()) return false;
    return Platform::StartProgram(folder + "/" + kGameProgramName);
}

}  // namespace Setup
