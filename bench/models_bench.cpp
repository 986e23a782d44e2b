// The model store's cost: loading the demo models (file, material file, textures, buffers) and, per
// frame on the null device, queueing 500 model instances and drawing the queue (the CPU side of a
// frame's model drawing).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "BenchSupport.h"
#include "Platform/gfx/Gfx.h"
#include "Platform/win/Paths.h"
#include "core/Log.h"
#include "render/Camera.h"
#include "render/Renderer.h"
#include "world/DrawQueue.h"
#include "world/ModelDraw.h"
#include "world/ModelStore.h"

namespace {

// One LoadModel call's arguments: the model file and the folder for its textures.
struct DemoModel {
    const char* path;
    const char* textures;
};
constexpr DemoModel kDemoModels[] = {
    {"Autos\\Demo\\Demo.mox", "Autos\\Demo\\Textures"},
    {"Autos\\Demo\\Demo_r_vl.mox", "Autos\\Demo\\Textures"},
    {"Scenarios\\Demo\\V1\\Objects\\Pylon.mox", "Scenarios\\Demo\\V1\\Objects"},
    {"Scenarios\\Demo\\V1\\Objects\\Crate.mox", "Scenarios\\Demo\\V1\\Objects"},
    {"Scenarios\\Demo\\V1\\Objects\\House.mox", "Scenarios\\Demo\\V1\\Objects"},
};

// The demo content in a fresh folder and a null device, once per process.
bool Prepare() {
    // The static keeps the outcome as well as the work: after a failure, later calls return false
    // at once without trying again.
    static const bool ready = [] {
        LogSetStderrLevel(LogLevel::Off);
        if (!benchsupport::EnterDemoFolder()) return false;
        gD3D = Gfx::CreateSystem(32, Gfx::Backend::Null);
        Gfx::PresentParams pp{};
        pp.backBufferWidth = 640;
        pp.backBufferHeight = 480;
        pp.windowed = 1;
        return gD3D && gD3D->CreateDevice(0, 1, nullptr, Gfx::kCreateMultithreaded, pp, &gRenderDevice) == Gfx::kOk;
    }();
    return ready;
}

void BM_LoadDemoModels(benchmark::State& state) {
    if (!Prepare()) {
        state.SkipWithError("no demo content or device");
        return;
    }
    for (auto _ : state) {
        int32_t ids[std::size(kDemoModels)];
        // All five models are in the store together before the first is freed, so an iteration
        // covers a full load followed by a full release.
        for (size_t i = 0; i < std::size(kDemoModels); ++i) ids[i] = LoadModel(kDemoModels[i].path, kDemoModels[i].textures);
        for (int32_t id : ids) {
            if (id < 0) state.SkipWithError("a demo model failed to load");
            FreeModel(id);
        }
    }
    // An item is one model, so five are counted per iteration.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(std::size(kDemoModels)));
}
BENCHMARK(BM_LoadDemoModels);

void BM_QueueAndDraw500Models(benchmark::State& state) {
    if (!Prepare()) {
        state.SkipWithError("no demo content or device");
        return;
    }
    int32_t ids[std::size(kDemoModels)];
    // Loading stays outside the timed loop; only queueing and drawing are measured.
    for (size_t i = 0; i < std::size(kDemoModels); ++i) ids[i] = LoadModel(kDemoModels[i].path, kDemoModels[i].textures);
    CameraRecord camera;
    camera.eye = {0, 20, -50};
    camera.basis = Mat3Identity();
    camera.projDistance = 1.0f;
    camera.viewWidth = camera.viewHeight = 2.0f;
    // The global points at a local camera, so it has to be cleared before this function returns.
    // UpdateCameraFrustum takes no arguments and therefore comes after both the camera's fields
    // and this pointer are set.
    gCurrentCamera = &camera;
    UpdateCameraFrustum();
    for (auto _ : state) {
        for (int32_t i = 0; i < 500; ++i) {
            // Lays the instances out in 25 columns 30 apart and 20 rows 40 apart: x runs from -360
            // to 360 and z from 0 to 760. Instance 499 lands at x = 24 * 30 - 360 = 360, z = 19 *
            // 40 = 760.
            const float x = static_cast<float>(i % 25) * 30.0f - 360.0f, z = static_cast<float>(i / 25) * 40.0f;
            // Neighbours in the queue use different models, 100 instances of each of the five. The
            // i % 5 argument has the same period as the model index, so a given model always comes
            // with the same value.
            QueueModelDraw(Mat3Identity(), ids[static_cast<size_t>(i) % std::size(ids)], nullptr, x, 0, z, 1, 0, nullptr, -1,
                           static_cast<int16_t>(i % 5), 0);
        }
        DrawModelQueue(true);
    }
    state.SetItemsProcessed(state.iterations() * 500);
    for (int32_t id : ids) FreeModel(id);
    // Drops the pointer to the local camera before it goes out of scope.
    gCurrentCamera = nullptr;
}
BENCHMARK(BM_QueueAndDraw500Models);

}  // namespace
