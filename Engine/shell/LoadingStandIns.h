// The race loading and the game frame as start-up, shutdown and the main loop call them.
#pragma once

#include <cstdint>

// Set while no race is in memory.
extern uint8_t gRaceUnloaded;

// Waits for the loading thread and unloads the race.
void WaitAndUnloadRace(bool keepScriptState);
// One game frame: the race frame, the map view or nothing, by the state of the race.
void RunGameFrame();
