// The race effects of sixteen sliding cars on the null device: one simulation step of their wheels'
// skid marks, smoke, dust and sparks with the particle and spark updates, and one view pass that
// builds and draws the skid marks, particles, glows and sparks.
#include <benchmark/benchmark.h>

#include <cmath>

#include "Platform/gfx/Gfx.h"
#include "cars/AutoStruct.h"
#include "cars/visuals/WheelEffects.h"
#include "core/GameLoop.h"
#include "core/ReplayState.h"
#include "render/Camera.h"
#include "render/LightGlows.h"
#include "render/Particles.h"
#include "render/Renderer.h"
#include "render/SkidMarks.h"
#include "render/Sparks.h"
#include "world/ScenarioMesh.h"

namespace {

// Fakes the driving instead of simulating it: Step writes position, ground contact and slide
// values straight into gCars, lets each car emit its effects, then updates the shared pools once.
// Draw reads the same car positions for the light glows and renders what the steps left behind.
// The scene works through globals, some of which point at its own members, so one scene must be
// gone before the next is built. Each benchmark fills the pools with 600 steps before timing.
constexpr int32_t kCars = 16;

// gSurfaceTypes and gCurrentCamera point into this object while it lives, so it must not be moved
// or copied, and the destructor clears both.
struct EffectsScene {
    Gfx::System* system = nullptr;
    SurfaceType surfaces[2]{};
    CameraRecord camera;
    int32_t step = 0;

    EffectsScene() {
        Gfx::SetNullAdapterConfig(Gfx::NullAdapterConfig{});
        system = Gfx::CreateSystem(32, Gfx::Backend::Null);
        Gfx::PresentParams pp{};
        pp.backBufferWidth = 1280;
        pp.backBufferHeight = 720;
        pp.windowed = 1;
        system->CreateDevice(0, 1, nullptr, Gfx::kCreateMultithreaded, pp, &gRenderDevice);
        // The device has to exist in gRenderDevice before the buffers are created.
        CreateDynamicBuffers();
        CreateQuadIndexBuffer();
        // Both surfaces take skid marks, and only the second has a particle kind. Step chooses
        // between them by car number.
        surfaces[0].flags = kSurfaceFlagSkidMarks;
        surfaces[1].flags = kSurfaceFlagSkidMarks;
        surfaces[1].particleKind = 2;
        gSurfaceTypes = surfaces;
        gNumSurfaceTypes = 2;
        gFrameTime = 1.0f / 60.0f;
        gViewCount = 1;
        InstallCarEffectHooks();
        // Particles, marks and sparks are global, so each scene starts by emptying them; otherwise
        // one benchmark's leftovers could count in the next.
        ClearEffects();
        InitSparks();
        gNumCars = kCars;
        for (int32_t c = 0; c < kCars; ++c) {
            AutoStruct& car = gCars[c];
            car.active = 1;
            car.carIndex = c;
            car.wheelCount = 4;
            car.body.orientation = Mat3Identity();
        }
        camera.eye = Vec3{0.0f, 60.0f, -200.0f};
        camera.basis = Mat3Identity();
        camera.projDistance = 2.0f;
        camera.pixelsPerUnitX = 600.0f;
        gCurrentCamera = &camera;
    }
    ~EffectsScene() {
        gCurrentCamera = nullptr;
        ClearEffects();
        gSurfaceTypes = nullptr;
        gNumSurfaceTypes = 0;
        gNumCars = 0;
        // Buffers go before the device and the device before the system that created it. The
        // global pointers are nulled so that nothing stale remains for the next scene.
        ReleaseDynamicBuffers();
        if (gQuadIndexBuffer) gQuadIndexBuffer->Release();
        gQuadIndexBuffer = nullptr;
        if (gRenderDevice) gRenderDevice->Release();
        gRenderDevice = nullptr;
        if (system) system->Release();
    }

    // Every car slides sideways in its own lane, its wheels on skid ground (every fourth on sparks).
    void Step() {
        ++step;
        // No frame driver runs here, so the game clock is advanced by hand.
        gGameTime += gFrameTime;
        const float t = static_cast<float>(step) * gFrameTime;
        for (int32_t c = 0; c < kCars; ++c) {
            AutoStruct& car = gCars[c];
            CarPhysic& b = car.body;
            b.carFlags |= kCarFlagWheelsOnGround;
            // Lanes are 40 apart, from x = -320 for car 0 to x = 280 for car 15. At 250 units a
            // second, z wraps to zero after 2000 units, which is 8 seconds or 480 steps, so the
            // warm-up passes the wrap once.
            const Vec3 at{static_cast<float>(c - kCars / 2) * 40.0f, 0.0f, std::fmod(t * 250.0f, 2000.0f)};
            b.worldPosition = at;
            for (int32_t w = 0; w < 4; ++w) {
                WheelGround& g = b.drive.ground[w];
                g.valid = 1;
                // Cars 0, 4, 8 and 12 get surface 1 and the other twelve surface 0.
                g.surfaceType = static_cast<int16_t>(c % 4 == 0 ? 1 : 0);
                g.triangle = 0;
                g.normal = Vec3{0, 1, 0};
                g.colour = g.shadedColour = 0x605040u;
                g.surfaceValue = 0.5f;
                // Wheel 0 is offset by x = -8, z = 14 and wheel 3 by x = 8, z = -14. The sine term
                // sways the contact points up to 3 units sideways, and adding c puts each car at a
                // different phase.
                b.drive.wheelContactPosition[w] =
                    at + Vec3{(w & 1) ? 8.0f : -8.0f, 0.0f, (w & 2) ? -14.0f : 14.0f} + Vec3{std::sin(t + c) * 3.0f, 0, 0};
                b.slideIntensity[w] = 0.9f;
                b.wheelSkid[w] = 2;
                b.wheelSideSpeed[w] = 6.0f;
                b.wheelForwardSpeed[w] = 25.0f;
                b.wheelGroundVelocity[w] = Vec3{6.0f, 0.0f, 2.0f};
            }
            // Both calls follow the wheel loop, so that all four wheels hold this step's values.
            EmitWheelParticles(&car);
            UpdateWheelSkidMarks(&car);
        }
        UpdateParticles();
        UpdateSparks();
    }

    void Draw() {
        // The stream position and the drawn count are put back by hand, so that every pass starts
        // from the same state.
        gParticleStream.base = gParticleStream.pending = 0;
        gParticlesDrawnThisFrame = 0;
        // Without this the queue would carry glows over from the previous pass; with it a pass has
        // the 32 queued below, two for each car.
        ReleaseQueuedLightGlows();
        for (int32_t c = 0; c < kCars; ++c) {
            const Vec3 p = gCars[c].body.worldPosition;
            QueueLightGlow(static_cast<int16_t>(c), 2, p.x - 6, p.y + 6, p.z + 22, 0, 0, -1, 4.0f, 0xFFFFF8E0u);
            QueueLightGlow(static_cast<int16_t>(c), 2, p.x + 6, p.y + 6, p.z + 22, 0, 0, -1, 4.0f, 0xFFFFF8E0u);
        }
        // No step runs between timed draws, so the marks, and the sparks further down, are flagged
        // as changed to make each pass include the vertex building.
        gSkidVerticesDirty = 1;
        RenderSkidMarks(false);
        RenderParticles(3000.0f);
        gSparkVerticesDirty = 1;
        if (SparksAlive()) RenderSparks();
    }
};

void BM_SixteenCarsEffectsStep(benchmark::State& state) {
    EffectsScene scene;
    for (int i = 0; i < 600; ++i) scene.Step();  // a full ring and a busy pool
    for (auto _ : state) scene.Step();
    // Pool sizes at the end of the run, reported so that timings can be read against the amount of
    // work.
    state.counters["particles"] = static_cast<double>(gNumParticles);
    state.counters["sparks"] = static_cast<double>(gNumSparks);
    state.counters["skids"] = static_cast<double>(gSkidMarkRing.count);
}
BENCHMARK(BM_SixteenCarsEffectsStep);

void BM_SixteenCarsEffectsDraw(benchmark::State& state) {
    EffectsScene scene;
    for (int i = 0; i < 600; ++i) scene.Step();
    // The cars and effects are not stepped here, so the passes work on the same scene.
    for (auto _ : state) scene.Draw();
    state.counters["particles"] = static_cast<double>(gNumParticles);
    state.counters["skids"] = static_cast<double>(gSkidMarkRing.count);
}
BENCHMARK(BM_SixteenCarsEffectsDraw);

}  // namespace
