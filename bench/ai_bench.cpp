// The race AI: one AI step for the 15 opponents of a full field bunched on the demo circuit, and a
// whole race of 16 of the game's own cars (driving code and physics world) on the demo circuit,
// reported as simulated seconds per second of wall time on one core; and one step of the road-network
// driver's racing line (build and speed plan) on a winding road.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "BenchSupport.h"
#include "ai/DynRaceLine.h"
#include "core/Log.h"
#include "core/RaceState.h"
#include "tests/ai/AiPhysicsField.h"
#include "tests/ai/AiTestUtil.h"
#include "world/RaceTrack.h"
#include "world/scenario/LoadedScenario.h"

namespace {

constexpr int32_t kField = 16;

bool LoadDemoCircuit() {
    static const bool loaded = [] {
        LogSetStderrLevel(LogLevel::Off);
        if (!benchsupport::EnterDemoFolder()) return false;
        std::snprintf(gScenarioName, sizeof gScenarioName, "DemoTown");
        gScenarioVariant = 1;
        gGameType = 1;
        return LoadRaceTrack("DemoTown", 1);
    }();
    return loaded;
}

void BM_AiStepFifteenOpponents(benchmark::State& state) {
    if (!LoadDemoCircuit()) {
        state.SkipWithError("no demo circuit");
        return;
    }
    aitest::ResetCars();
    // Two abreast, 6 m between rows, all rolling: every car sees the others in its table.
    for (int32_t i = 0; i < kField; ++i) {
        aitest::PlaceCar(i, 40 - (i / 2) * 2, i % 2 == 0 ? 20.0f : -20.0f, 15.0f + 0.2f * static_cast<float>(i));
        gCars[i].PerfFactor = 0.9f;
    }
    gPlayerCar = 0;
    for (auto _ : state) {
        aitest::MeasureAll();
        for (int32_t i = 1; i < kField; ++i) UpdateRaceAiDriver(&gCars[i]);
        benchmark::DoNotOptimize(gCars[kField - 1].body.throttle);
    }
    state.SetItemsProcessed(state.iterations() * (kField - 1));
    aitest::ResetCars();
}
BENCHMARK(BM_AiStepFifteenOpponents);

// Simulated seconds per iteration; the rate counter gives simulated time per wall second.
void BM_PhysicsRaceSixteenCars(benchmark::State& state) {
    if (!LoadDemoCircuit()) {
        state.SkipWithError("no demo circuit");
        return;
    }
    constexpr int32_t kSteps = 600;  // 10 s of racing per iteration
    aitest::ResetCars();
    aiphysics::PhysicsField field(kField);
    field.PlaceGrid(10);
    for (int32_t i = 0; i < kField; ++i) gCars[i].PerfFactor = 0.95f - 0.01f * static_cast<float>(i);
    double simulated = 0.0;
    for (auto _ : state) {
        for (int32_t s = 0; s < kSteps; ++s) field.Step();
        simulated += kSteps * aiphysics::kDt;
    }
    state.counters["sim_seconds_per_second"] = benchmark::Counter(simulated, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PhysicsRaceSixteenCars)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// A winding road of eight 100 m segments, zigzagging, 12 m wide.
struct WindingRoad {
    RoadNet net;
    int16_t links[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    WindingRoad() {
        RoadNetData d;
        for (int32_t i = 0; i <= 8; ++i) {
            RoadNode n{};
            n.pos = Vec3{1000.0f * static_cast<float>(i), 0.0f, (i % 2) ? 300.0f : 0.0f};
            d.nodes.push_back(n);
        }
        for (int32_t i = 0; i < 8; ++i) {
            RoadSegment seg{};
            seg.startNode = static_cast<int16_t>(i);
            seg.endNode = static_cast<int16_t>(i + 1);
            const Vec3 a = d.nodes[i].pos, b = d.nodes[i + 1].pos;
            seg.curve = {a, b, Vec3{1000, 0, 0}, Vec3{1000, 0, 0}};
            seg.length = Length(b - a);
            for (int k = 0; k < RoadSegment::kStationCount; ++k) {
                seg.profile[k * RoadSegment::kStationStride + 0] = -60.0f;
                seg.profile[k * RoadSegment::kStationStride + 3] = 60.0f;
            }
            d.segments.push_back(seg);
            RoadLink l{};
            l.fromNode = seg.startNode;
            l.toNode = seg.endNode;
            l.segment = static_cast<int16_t>(i);
            l.cost = seg.length;
            l.width = 10.0f;
            d.links.push_back(l);
        }
        IndexLinksByNode(d);
        net.Assign(d);
    }
};

void BM_DynRaceLineBuildAndPlan(benchmark::State& state) {
    static WindingRoad road;
    DynRaceLine line;
    line.Allocate(&road.net);
    line.lookAhead = 3000.0f;
    DynBuildParams p;
    p.links = road.links;
    p.linkCount = 8;
    p.carPosition = {200.0f, 0.0f, 60.0f};
    p.carForward = {1, 0, 0};
    p.carVelocity = {20, 0, 0};
    for (auto _ : state) {
        line.Build(p);
        DynSpeedRequest q;
        q.speed = 20.0f;
        q.grip = 9.0f;
        line.PlanSpeed(q);
        benchmark::DoNotOptimize(q.target);
    }
    state.counters["points"] = static_cast<double>(line.resultCount);
}
BENCHMARK(BM_DynRaceLineBuildAndPlan);

}  // namespace
