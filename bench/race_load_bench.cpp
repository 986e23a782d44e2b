// A full load and unload of the demo race on the loading thread, without the minimum durations that
// keep the loading screen up: what the player waits for beyond them.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "BenchSupport.h"
#include "Platform/audio/Audio.h"
#include "Platform/win/Paths.h"
#include "Platform/win/Time.h"
#include "race/RaceData.h"
#include "shell/FrontEndInterface.h"
#include "shell/LoadingThreads.h"
#include "shell/ConfigIni.h"
#include "sound/SoundSys.h"

namespace {

// The demo content in a fresh folder, written by the mkdata tool beside the bench folder.
bool EnterDemoFolder() { return benchsupport::EnterDemoFolder(); }

void BM_FullLoadAndUnload(benchmark::State& state) {
    if (!EnterDemoFolder()) {
        state.SkipWithError("no demo content");
        return;
    }
    RestoreBuiltInSettings();
    Platform::Audio::SetBackend(Platform::Audio::Backend::Null);
    SoundSys::Init();
    gLoadingClock = DefaultLoadingClock();
    gLoadingClock.padMinimum = false;
    gFrontEnd = new FE_Interface();
    gFrontEnd->raceData->trackName = "DemoTown";
    gFrontEnd->raceData->numCars = 4;
    for (DriverRecord& d : gFrontEnd->raceData->drivers) d.carRow = 1;
    for (auto _ : state) {
        gFrontEnd->StartRace();
        while (gLoadingBusy.load(std::memory_order_acquire)) Platform::SleepMs(0);
        CloseLoadingThread();
        if (gLoadingFailed.load()) {
            state.SkipWithError("the demo race failed to load");
            break;
        }
        WaitAndUnloadRace(false);
    }
    delete gFrontEnd;
    gFrontEnd = nullptr;
    SoundSys::Shutdown();
    gLoadingClock = DefaultLoadingClock();
}
BENCHMARK(BM_FullLoadAndUnload)->Unit(benchmark::kMillisecond);

}  // namespace
