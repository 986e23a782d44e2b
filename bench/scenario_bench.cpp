// The scenario world: a full load and unload of the demo variant on the null device, and the two
// queries the cars and traffic ask every frame (the nearest street lamp, the shadow height map).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "BenchSupport.h"
#include "Platform/gfx/Gfx.h"
#include "core/RaceInfo.h"
#include "render/Renderer.h"
#include "world/scenario/LightParams.h"
#include "world/scenario/ScenarioLoader.h"
#include "world/scenario/ShadowMap.h"

namespace {

struct NullDevice {
    NullDevice() {
        Gfx::SetNullAdapterConfig(Gfx::NullAdapterConfig{});
        system = Gfx::CreateSystem(32, Gfx::Backend::Null);
        Gfx::PresentParams pp{};
        pp.backBufferWidth = 640;
        pp.backBufferHeight = 480;
        pp.windowed = 1;
        system->CreateDevice(0, 1, nullptr, Gfx::kCreateMultithreaded, pp, &gRenderDevice);
    }
    ~NullDevice() {
        if (gRenderDevice) gRenderDevice->Release();
        gRenderDevice = nullptr;
        if (system) system->Release();
    }
    Gfx::System* system = nullptr;
};

RaceInfo DemoRace() {
    RaceInfo race;
    std::memset(&race, 0, sizeof race);
    std::snprintf(race.ScenarioName, sizeof race.ScenarioName, "DemoTown");
    race.ScenarioVariant = 1;
    return race;
}

void BM_LoadDemoScenario(benchmark::State& state) {
    if (!benchsupport::EnterDemoFolder()) {
        state.SkipWithError("no demo content");
        return;
    }
    NullDevice device;
    RaceInfo race = DemoRace();
    for (auto _ : state) {
        if (!LoadScenario(race, 1)) state.SkipWithError("load failed");
        UnloadScenario(false);
    }
}
BENCHMARK(BM_LoadDemoScenario)->Unit(benchmark::kMillisecond);

// Queries over the loaded demo variant, along a line through the town and out into the hills.
void BM_NearestLampAndShadow(benchmark::State& state) {
    if (!benchsupport::EnterDemoFolder()) {
        state.SkipWithError("no demo content");
        return;
    }
    NullDevice device;
    RaceInfo race = DemoRace();
    if (!LoadScenario(race, 1)) {
        state.SkipWithError("load failed");
        return;
    }
    const bool lamps = state.range(0) == 0;
    float x = -3000.0f;
    int64_t hits = 0;
    for (auto _ : state) {
        x = x > 3000.0f ? -3000.0f : x + 7.0f;
        if (lamps) {
            LampLight light;
            hits += GetNearestLampLight(light, x, 20.0f, 0.3f * x + 400.0f) ? 1 : 0;
        } else {
            hits += IsPointInShadow(x, 15.0f, 0.3f * x + 400.0f) ? 1 : 0;
        }
    }
    benchmark::DoNotOptimize(hits);
    UnloadScenario(false);
}
BENCHMARK(BM_NearestLampAndShadow)->Arg(0)->Arg(1)->ArgName("shadow");

}  // namespace
