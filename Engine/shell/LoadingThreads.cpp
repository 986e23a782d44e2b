#include "shell/LoadingThreads.h"

#include "render/Renderer.h"

std::atomic<uint8_t> gLoadingBusy{0};
std::atomic<uint8_t> gLoadingFailed{0};
std::atomic<uint8_t> gRaceUnloaded{1};

int32_t gCheckpointModels[7] = {-1, -1, -1, -1, -1, -1, -1};
int32_t gWaypointModels[7] = {-1, -1, -1, -1, -1, -1, -1};
int32_t gStdModels[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
int32_t gCollectableModels[4] = {-1, -1, -1, -1};
int32_t gStartLightModels[4] = {-1, -1, -1, -1};
int32_t gTargetMarkerModel = -1;
uint8_t gEnvMapActive = 0;

bool LoadingThreadOpen() { return false; }
void CloseLoadingThread() {}
void StartLoadingThread(bool) {}

void WaitAndUnloadRace(bool) {
    gRaceReady.store(0, std::memory_order_release);
    gRaceUnloaded.store(1, std::memory_order_release);
}
