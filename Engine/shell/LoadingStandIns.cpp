// Stand-in until races can be loaded: there is never a race, so a frame has nothing to draw.
#include "shell/LoadingStandIns.h"

uint8_t gRaceUnloaded = 1;

void WaitAndUnloadRace(bool) { gRaceUnloaded = 1; }
void RunGameFrame() {}
