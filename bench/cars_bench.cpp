// The cars' costs: loading a demo car (data set, models, collision model, body, set-up, trailer),
// one crash deformation of a 30,000-vertex body with its keyframe, and queueing 16 cars for a view
// and drawing the queue on the null device.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "BenchSupport.h"
#include "Platform/gfx/Gfx.h"
#include "cars/AutoStruct.h"
#include "cars/CarLoading.h"
#include "cars/damage/DeformKeyframes.h"
#include "cars/visuals/CarDraw.h"
#include "core/GameOptions.h"
#include "core/Log.h"
#include "physics/PhysicsWorld.h"
#include "core/RaceInfo.h"
#include "core/ReplayState.h"
#include "render/Camera.h"
#include "render/Renderer.h"
#include "shell/FrontEndInterface.h"
#include "tests/support/ScratchFolder.h"
#include "world/DrawQueue.h"
#include "world/ModelDraw.h"
#include "world/ModelStore.h"
#include "world/MoxFormat.h"

namespace {

bool Prepare() {
    // The static runs the set-up once per process and keeps its result, so a failure is not
    // retried and each later benchmark is skipped too. The device, physics world and front end
    // stay for all benchmarks.
    static const bool ready = [] {
        LogSetStderrLevel(LogLevel::Off);
        if (!benchsupport::EnterDemoFolder()) return false;
        gD3D = Gfx::CreateSystem(32, Gfx::Backend::Null);
        Gfx::PresentParams pp{};
        pp.backBufferWidth = 640;
        pp.backBufferHeight = 480;
        pp.windowed = 1;
        if (!gD3D || gD3D->CreateDevice(0, 1, nullptr, Gfx::kCreateMultithreaded, pp, &gRenderDevice) != Gfx::kOk) return false;
        CreatePhysicsWorld();
        gFrontEnd = new FE_Interface();
        return true;
    }();
    return ready;
}

RaceGridEntry Entry(int32_t car) {
    RaceGridEntry e{};
    e.CarModel = car;
    e.RimIndex = 1;
    return e;
}

// The argument is the car's row in the data set. Only InitCar is timed: slot 0 is emptied with the
// clock stopped, so that each iteration loads into a free slot.
void BM_LoadCar(benchmark::State& state) {
    if (!Prepare()) return state.SkipWithError("no demo content or device");
    const RaceGridEntry e = Entry(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        if (!InitCar(0, &e)) return state.SkipWithError("the car did not load");
        state.PauseTiming();
        FreeCarModels(&gCars[0]);
        FreeAllTrailers();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadCar)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// A body of 30,000 vertices in a 150 x 200 sheet bent round the car's sides, in two nodes.
int32_t LoadBigBody() {
    MoxFile m;
    m.version = kMoxVersionPoints;
    m.materialIds = {7};
    constexpr int kU = 150, kV = 200;
    for (int node = 0; node < 2; ++node) {
        // Vertices and triangles of both nodes share one pair of arrays, so each node notes where
        // its own share begins.
        const int first = static_cast<int>(m.vertices.size());
        const int firstTri = static_cast<int>(m.indices.size() / 3);
        for (int j = 0; j < kV / 2; ++j)
            for (int i = 0; i < kU; ++i) {
                MoxVertex v{};
                // The angle runs from 0 to about pi across a row, so x goes from 9 to -9 while y
                // rises from 2 to 10 and falls back to 2.
                const float a = 3.14159f * static_cast<float>(i) / (kU - 1);
                v.position[0] = 9.0f * std::cos(a);
                v.position[1] = 2.0f + 8.0f * std::sin(a);
                // Rows are numbered on through both nodes, 0 to 199, so z runs from -22 to 22.
                // Front ends at about -0.11 and Rear starts at about 0.11; no triangle joins them.
                v.position[2] = -22.0f + 44.0f * static_cast<float>(node * kV / 2 + j) / (kV - 1);
                v.normal[0] = std::cos(a), v.normal[1] = std::sin(a);
                m.vertices.push_back(v);
            }
        for (int j = 0; j + 1 < kV / 2; ++j)
            for (int i = 0; i + 1 < kU; ++i) {
                const uint32_t a = static_cast<uint32_t>(first + j * kU + i);
                // Two triangles per grid cell: the first cell gives (0, 1, 150) and (1, 151, 150).
                // A node has 99 x 149 cells, hence 29,502 triangles.
                m.indices.insert(m.indices.end(), {a, a + 1, a + kU, a + 1, a + kU + 1, a + kU});
            }
        const int last = static_cast<int>(m.vertices.size()) - 1;
        // The start is counted in triangles, not indices, and the last vertex is inclusive: Rear
        // starts at triangle 29,502 and covers vertices 15,000 to 29,999.
        m.parts.push_back({0, 0, firstTri, static_cast<int32_t>(m.indices.size() / 3) - firstTri, first, last});
        MoxNode n = MakeMoxNode(node ? "Rear" : "Front");
        n.firstPart = static_cast<int16_t>(node);
        n.partCount = 1;
        m.nodes.push_back(n);
    }
    m.version = kMoxVersionNodes32;
    m.nodes[0].nextSibling = 1;
    const std::string bytes = EncodeMox(m);
    // Prepare has made the private demo folder current, so the file lands there. It is closed
    // before LoadModel so that all buffered bytes are written.
    std::FILE* f = std::fopen("big_body.mox", "wb");
    if (!f) return -1;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return LoadModel("big_body.mox", "", true);
}

void BM_DeformOneImpact(benchmark::State& state) {
    if (!Prepare()) return state.SkipWithError("no demo content or device");
    // Static, because the library may call this function several times while it settles the
    // iteration count; the body is then written and loaded once.
    static const int32_t model = LoadBigBody();
    if (model < 0) return state.SkipWithError("the big body did not load");
    RigidBody body;
    RigidBody::Reset(&body);
    PartStateList list;
    list.model = model;
    InitPartStateList(&body, list);
    DeformState s;
    s.model = model;
    s.body = &body;
    s.partStates = &list;
    s.cabinStartZ = -14.0f;
    s.cabinEndZ = 14.0f;
    gDamageEnabled = 1;
    gRewindAvailable = 1;
    CrashImpact c{};
    // The point lies at the sheet's side, x = 9, and at z = 10 in the Rear node; the velocity
    // change points inwards, against the normal.
    c.offset = {9.0f, 5.0f, 10.0f};
    c.velocityChange = {-40.0f, 0.0f, -5.0f};
    c.normal = {1.0f, 0.0f, 0.0f};
    c.slidingVelocity = {0.0f, 0.0f, 3.0f};
    float t = 0.0f;
    for (auto _ : state) {
        // Each impact gets a later game time than the one before, starting at 1.
        gGameTime = t += 1.0f;
        benchmark::DoNotOptimize(DeformOnImpact(c, s));
    }
    // The model outlives this call while the body, part states and deform state are locals, so the
    // keyframes and the dents are removed before they go.
    ClearDeformKeyframes(s);
    RestoreUndeformedMesh(s, true);
    // Items are vertices, so the reported rate is body vertices per second, not impacts.
    state.SetItemsProcessed(state.iterations() * GetModel(model)->vertexCount);
}
BENCHMARK(BM_DeformOneImpact)->Unit(benchmark::kMicrosecond);

void BM_Draw16Cars(benchmark::State& state) {
    if (!Prepare()) return state.SkipWithError("no demo content or device");
    gNumCars = kMaxCars;
    for (int32_t i = 0; i < kMaxCars; ++i) {
        const RaceGridEntry e = Entry(1 + (i & 1));
        if (!InitCar(i, &e)) return state.SkipWithError("a car did not load");
        AutoStruct& car = gCars[i];
        // Four cars abreast at x = -45, -15, 15 and 45, with rows 60 apart from z = 120. Car 5
        // stands at x = -15, z = 180.
        car.body.worldPosition = {static_cast<float>((i % 4) * 30 - 45), 0.0f, 120.0f + static_cast<float>(i / 4) * 60.0f};
        // The body's position is a tenth of its world position, so car 5 gets (-1.5, 0, 18). Both
        // are set before UpdateMatrices.
        car.body.position = car.body.worldPosition * 0.1f;
        car.body.orientation = Mat3Identity();
        RigidBody::UpdateMatrices(&car.body);
    }
    CameraRecord camera;
    camera.eye = {0, 20, 0};
    camera.basis = Mat3Identity();
    camera.projDistance = 1.0f;
    camera.viewWidth = camera.viewHeight = 2.0f;
    camera.zoom = 1.0f;
    // The global has to point to the filled camera before the frustum is updated.
    gCurrentCamera = &camera;
    UpdateCameraFrustum();
    for (auto _ : state) {
        for (int32_t i = 0; i < kMaxCars; ++i) {
            AnimateAxleParts(&gCars[i]);
            QueueCarDraw(&gCars[i]);
        }
        DrawModelQueue(true);
    }
    // The camera is a local, so the global pointer must not outlive this function.
    gCurrentCamera = nullptr;
    for (AutoStruct& car : gCars) FreeCarModels(&car);
    FreeAllTrailers();
    gNumCars = 0;
}
BENCHMARK(BM_Draw16Cars)->Unit(benchmark::kMicrosecond);

}  // namespace
