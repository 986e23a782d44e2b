// Starting the game from "Play !".
#pragma once

namespace Setup {

extern const char* const kGameProgramName;  // "Mirvalo"

// The game beside the setup program, not in the current folder (which holds the game's data and is
// where the game runs); no shell, no arguments. True once the game is running.
bool StartGame();

}  // namespace Setup
