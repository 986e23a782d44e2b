// Starting and shutting down the game's subsystems around the main loop.
#pragma once

// Runs the game once in the window of gMainWindow; returns when the run has shut down.
void RunGame();
