#include "shell/GameStartup.h"

#include <cstdio>
#include <cstdlib>

#include "Platform/win/Time.h"
#include "Platform/win/Window.h"
#include "shell/Settings.h"
#include "shell/WinMain.h"

namespace {

constexpr uint32_t kIdleSleepMs = 2;
constexpr long kMaxRunSeconds = 86400;

// MIRVALO_RUN_SECONDS bounds a run (headless demo runs and CI); 0 when unset or not a count.
uint32_t RunLimitMs() {
    const char* text = std::getenv("MIRVALO_RUN_SECONDS");
    if (text == nullptr || text[0] == 0) return 0;
    char* end = nullptr;
    const long seconds = std::strtol(text, &end, 10);
    if (end == text || *end != 0 || seconds <= 0 || seconds > kMaxRunSeconds) return 0;
    return static_cast<uint32_t>(seconds) * 1000u;
}

}  // namespace

void RunGame() {
    LogMemoryStatus();
    if (!gWindowedMode) Platform::ShowPointer(false);

    int32_t width = 0;
    int32_t height = 0;
    Platform::GetClientSize(gMainWindow, width, height);
    std::fprintf(stderr, "Mirvalo: window open %dx%d\n", width, height);

    const uint32_t limitMs = RunLimitMs();
    const uint32_t startMs = Platform::GetMilliseconds();
    while (!gQuitRequested) {
        if (!PumpOneMessage()) Platform::SleepMs(kIdleSleepMs);
        if (limitMs != 0 && Platform::GetMilliseconds() - startMs >= limitMs) gQuitRequested = 1;
    }

    if (!gWindowedMode) Platform::ShowPointer(true);
    std::fprintf(stderr, "Mirvalo: shut down\n");
}
