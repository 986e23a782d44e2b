// Starting the game from "Play !".
#pragma once

#include <string>

namespace Setup {

extern const char* const kGameProgramName;  // "Mirvalo"

// Runs the program at path directly (no shell, no arguments, this process's environment and current
// folder) and returns once it is running: true when it started.
bool StartProgram(const std::string& path);

// The game beside the setup program, not in the current folder (which holds the game's data).
bool StartGame();

}  // namespace Setup
