// Road traffic on the demo town: one traffic step (driving and spawning) of 40 traffic cars around a
// player driving the circuit, after the traffic has filled the band around the player.
#include <benchmark/benchmark.h>

#include <cmath>

#include "BenchSupport.h"
#include "ai/AiStep.h"
#include "ai/TrafficDrive.h"
#include "ai/TrafficFiles.h"
#include "ai/TrafficLoading.h"
#include "core/GameLoop.h"
#include "core/Log.h"
#include "core/Random.h"
#include "world/RaceTrack.h"
#include "world/roads/RoadNet.h"

namespace {

constexpr int32_t kCars = 40;
constexpr float kDt = 1.0f / 30.0f;

TrafficMain* LoadTraffic() {
    LogSetStderrLevel(LogLevel::Off);
    if (!benchsupport::EnterDemoFolder()) return nullptr;
    if (!LoadRoadNet("Scenarios\\DemoTown\\V1\\Tracks\\Roads.net") || !LoadRaceTrack("DemoTown", 1)) return nullptr;
    if (ReadStreetList("DemoTown", false) <= 0) return nullptr;
    gRandomSeed = 7;
    gTrafficCapacity = kCars;
    gTrafficDensityPercent = 100;
    gTrafficVehicleTypes.assign(kCars, TrafficVehicleType{});
    delete[] gTrafficCars;
    gTrafficCars = new TrafficCar[kCars];
    gNumTrafficTypes = 0;
    for (int32_t i = 0; i < kCars; ++i) {
        const StreetListEntry& e = gStreetList[static_cast<size_t>(i) % gStreetList.size()];
        TrafficVehicleType& t = gTrafficVehicleTypes[static_cast<size_t>(i)];
        char name[16];
        StreetListTypeName(e.typeName, name);
        if (!ReadTrafficVehicleFile(name, t)) return nullptr;
        t.speedFactor = e.speedFactor;
        t.boundsMin = {-9, 0, -24};
        t.boundsMax = {9, 14, 24};
        ++gNumTrafficTypes;
        InitTrafficCar(i, i);
    }
    gNumTrafficCars = gNumTrafficCarsLoaded = kCars;
    CreateTrafficMain();
    auto* m = static_cast<TrafficMain*>(gTrafficMain);
    m->Reset();
    m->RegisterTrafficCars();
    m->Enable();
    return m;
}

void MovePlayer(TrafficMain& m, float time) {
    const float along = std::fmod(time * 200.0f, gRaceTrack.length);
    int32_t k = 0;
    while (k + 1 < gRaceTrack.count && gRaceTrack.points[k + 1].distance < along) ++k;
    m.playerPosition = gRaceTrack.points[k].position;
    m.playerVelocity = (gRaceTrack.points[(k + 1) % gRaceTrack.count].position - gRaceTrack.points[k].position);
    const float l = Length(m.playerVelocity);
    if (l > 1e-3f) m.playerVelocity = m.playerVelocity * (20.0f / l);
}

void BM_TrafficStepFortyCars(benchmark::State& state) {
    static TrafficMain* m = LoadTraffic();
    if (m == nullptr) {
        state.SkipWithError("no demo traffic");
        return;
    }
    gFrameTime = kDt;
    float time = 0.0f;
    for (int32_t s = 0; s < 600; ++s, time += kDt) {  // 20 s to fill the band
        MovePlayer(*m, time);
        m->DriveCars(kDt);
        m->UpdateSpawning(kDt);
    }
    for (auto _ : state) {
        MovePlayer(*m, time);
        m->DriveCars(kDt);
        m->UpdateSpawning(kDt);
        time += kDt;
    }
    state.counters["active"] = static_cast<double>(m->CountActiveTrafficDrivers());
}
BENCHMARK(BM_TrafficStepFortyCars);

}  // namespace
