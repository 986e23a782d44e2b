// Loading a collision model of about four thousand hull vertices (160 hulls of 24 points).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "physics/CollisionModel.h"

namespace {

// A prism of 12 sides (the most corners a face may have): 24 vertices, 14 faces, 36 edges.
CpoShape Prism(Vec3 at) {
    CpoShape s;
    s.kind = kCpoKindHull;
    const int n = 12;
    for (int ring = 0; ring < 2; ++ring)
        for (int i = 0; i < n; ++i) {
            const double a = 2.0 * M_PI * i / n;
            s.vertices.push_back({static_cast<float>(10 * std::cos(a)), ring ? 20.0f : 0.0f, static_cast<float>(10 * std::sin(a))});
        }
    std::vector<int16_t> bottom, top;
    for (int i = 0; i < n; ++i) {
        const int16_t j = static_cast<int16_t>((i + 1) % n);
        s.faces.push_back({static_cast<int16_t>(i), static_cast<int16_t>(n + i), static_cast<int16_t>(n + j), j});
        bottom.push_back(static_cast<int16_t>(i));
        top.push_back(static_cast<int16_t>(2 * n - 1 - i));
    }
    s.faces.push_back(bottom);
    s.faces.push_back(top);
    s.position = at;
    return s;
}

void BM_LoadCollisionModel(benchmark::State& state) {
    const std::string dir = benchsupport::TempFolder(), path = dir + "/model.cpo";
    if (dir.empty()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::vector<CpoShape> shapes;
    for (int i = 0; i < 160; ++i) shapes.push_back(Prism({static_cast<float>(i * 30), 0, 0}));
    shapes[80].childName = "Body.Part";
    const std::string bytes = WriteCollisionModel(shapes);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    for (auto _ : state) {
        CollBase* head = LoadCollisionModel(path.c_str());
        if (!head) {
            state.SkipWithError("load failed");
            break;
        }
        benchmark::DoNotOptimize(head->volume);
        head->DeleteThis(true);
    }
    // The file stays: the benchmark runs more than once and the folder goes when the process ends.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_LoadCollisionModel)->Unit(benchmark::kMicrosecond);

}  // namespace
