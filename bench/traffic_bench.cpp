// Road traffic on the demo town: one traffic step (driving and spawning) of 40 traffic cars around a
// player driving the circuit, after the traffic has filled the band around the player. The second
// benchmark steps them as a race does: the obstacle registry rebuilt first, the player's race car in
// it, so that the drivers scan the obstacles around them (the race car, cars waiting in junctions).
#include <benchmark/benchmark.h>

#include <cmath>

#include "BenchSupport.h"
#include "ai/AiStep.h"
#include "cars/AutoStruct.h"
#include "core/CellGrid.h"
#include "ai/TrafficDrive.h"
#include "ai/TrafficFiles.h"
#include "ai/TrafficLoading.h"
#include "core/GameLoop.h"
#include "core/Log.h"
#include "core/Random.h"
#include "script/ObstacleRegistry.h"
#include "world/RaceTrack.h"
#include "world/roads/RoadNet.h"

namespace {

constexpr int32_t kCars = 40;
constexpr float kDt = 1.0f / 30.0f;

// A fresh manager and fresh cars on every call (each run starts from the same state).
TrafficMain* LoadTraffic() {
    LogSetStderrLevel(LogLevel::Off);
    delete gTrafficMain;
    gTrafficMain = nullptr;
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
        InitTrafficCar(i, i, true);
    }
    gNumTrafficCars = gNumTrafficCarsLoaded = kCars;
    CreateTrafficMain();
    auto* m = static_cast<TrafficMain*>(gTrafficMain);
    m->Reset();
    m->RegisterTrafficCars();
    m->Enable();
    return m;
}

// The player drives the circuit at 20 m/s; with obstacles its race car goes with it.
void MovePlayer(TrafficMain& m, float time, bool raceCar) {
    const float along = std::fmod(time * 200.0f, gRaceTrack.length);
    int32_t k = 0;
    while (k + 1 < gRaceTrack.count && gRaceTrack.points[k + 1].distance < along) ++k;
    m.playerPosition = gRaceTrack.points[k].position;
    m.playerVelocity = (gRaceTrack.points[(k + 1) % gRaceTrack.count].position - gRaceTrack.points[k].position);
    const float l = Length(m.playerVelocity);
    if (l > 1e-3f) m.playerVelocity = m.playerVelocity * (20.0f / l);
    if (!raceCar) return;
    AutoStruct& car = gCars[0];
    car.body.position = m.playerPosition * 0.1f;
    car.body.linearVelocity = m.playerVelocity;
    if (l > 1e-3f) Mat3FromDirectionRef(m.playerVelocity * (1.0f / 20.0f), Vec3{0, 1, 0}, car.body.rotation);
}

// The player's race car as the registry sees it: in the race, enabled, a car's box and mass.
void PlaceRaceCar() {
    AutoStruct& car = gCars[0];
    car.active = car.inRace = 1;
    car.body.enabled = 1;
    car.body.mass = 1200.0f;
    const float box[6] = {-9.0f, 0.0f, -22.0f, 9.0f, 14.0f, 22.0f};
    for (int i = 0; i < 6; ++i) car.obstacleBounds[i] = box[i];
    gNumCars = 1;
    BuildCellGrid(kCars + 368, -20000.0f, -20000.0f, 20000.0f, 20000.0f);
}

void Step(TrafficMain& m, float time, bool obstacles) {
    MovePlayer(m, time, obstacles);
    if (obstacles) ObstacleGrid::Rebuild(0);
    m.DriveCars(kDt);
    m.UpdateSpawning(kDt);
}

void RunTrafficSteps(benchmark::State& state, bool obstacles) {
    TrafficMain* m = LoadTraffic();
    if (m == nullptr) {
        state.SkipWithError("no demo traffic");
        return;
    }
    if (obstacles) PlaceRaceCar();
    gFrameTime = kDt;
    float time = 0.0f;
    for (int32_t s = 0; s < 600; ++s, time += kDt) Step(*m, time, obstacles);  // 20 s to fill the band
    for (auto _ : state) {
        Step(*m, time, obstacles);
        time += kDt;
    }
    state.counters["active"] = static_cast<double>(m->CountActiveTrafficDrivers());
    if (obstacles) state.counters["obstacles"] = static_cast<double>(GetTrafficPool().obstacles.usedCount);
}

void BM_TrafficStepFortyCars(benchmark::State& state) { RunTrafficSteps(state, false); }
BENCHMARK(BM_TrafficStepFortyCars);

void BM_TrafficStepFortyCarsWithObstacles(benchmark::State& state) { RunTrafficSteps(state, true); }
BENCHMARK(BM_TrafficStepFortyCarsWithObstacles);

}  // namespace
