// One HUD frame (the update pass and the 2D draw of every view's layer) on the null device with the
// demo configuration, fonts and moving cars over a grid of 240 roads, every gadget on: the single view
// of a mission race with its Combi, top and bottom info boxes, minimap, rear-view mirror, waypoint
// arrow, distance bar and a counting score banner, and four split-screen views with their minimaps,
// mini gauges and nitro bars.
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "Platform/gfx/Gfx.h"
#include "cars/AutoStruct.h"
#include "core/GameOptions.h"
#include "core/GameLoop.h"
#include "core/Log.h"
#include "hud/HudCombi.h"
#include "hud/HudDistBar.h"
#include "hud/HudGadgets.h"
#include "hud/HudInfoBottom.h"
#include "hud/HudMap.h"
#include "hud/HudEvent.h"
#include "hud/HudInfoTop.h"
#include "hud/HudMessages.h"
#include "hud/HudState.h"
#include "core/RaceInfo.h"
#include "race/MissionGoals.h"
#include "render/Camera.h"
#include "render/Overlay2D.h"
#include "render/OverlayFonts.h"
#include "render/Renderer.h"
#include "render/ShaderTables.h"
#include "world/roads/RoadNet.h"

#include <cmath>
#include <vector>

namespace {

// Fixture for the whole HUD run: it opens the demo content, creates the null device, then the
// shader tables, overlay buffers and fonts, and last reads the gadget configurations. ok turns
// true only at the very end, so any early return leaves it false and HudFrame skips instead of
// drawing.
struct NullHud {
    Gfx::System* sys = nullptr;
    bool ok = false;
    NullHud() {
        LogSetStderrLevel(LogLevel::Off);
        if (!benchsupport::EnterDemoFolder()) return;
        sys = Gfx::CreateSystem(32, Gfx::Backend::Null);
        Gfx::PresentParams pp{};
        pp.backBufferWidth = 1280;
        pp.backBufferHeight = 720;
        pp.windowed = 1;
        if (!sys || sys->CreateDevice(0, 1, nullptr, 0, pp, &gRenderDevice) != Gfx::kOk) return;
        CreateShaderTables();
        Overlay2D::CreateBuffers();
        LoadOverlayFonts();
        ReadCombiConfig();
        ReadEventConfig();
        ReadInfoTopConfig();
        ReadMapConfig();
        ReadInfoBottomConfig();
        ReadDistInfoConfig();
        ok = true;
    }
    ~NullHud() {
        // Teardown runs against the build order: the gadgets go first, then fonts, buffers and
        // shader tables, then the device they were created on, and the system last.
        for (CameraRecord& r : gCameraRecords) r.hud.DeleteAll();
        FreeOverlayFonts();
        Overlay2D::ReleaseBuffers();
        ReleaseShaderTables();
        if (gRenderDevice) gRenderDevice->Release();
        gRenderDevice = nullptr;
        if (sys) sys->Release();
    }
};

// The local static is built on the first call and kept until the process ends, so both view counts
// run on one device and one set of fonts.
NullHud& Hud() {
    static NullHud hud;
    return hud;
}

// Pixel and virtual sizes are equal, which is why both unit scales are 1 and one clip rectangle
// serves both spaces. The clip is inset by 4 on each side: a 533.3333 x 300 view clips to 4, 4,
// 529.3333, 296.
void SetView(CameraRecord& r, float w, float h, int32_t car) {
    HudLayer& l = r.hud;
    l.visible = 1;
    l.alpha = 1.0f;
    l.pixelWidth = l.virtualWidth = w;
    l.pixelHeight = l.virtualHeight = h;
    l.unitScaleX = l.unitScaleY = 1.0f;
    const float clip[4] = {4, 4, w - 4, h - 4};
    for (int i = 0; i < 4; ++i) l.clipPixels[i] = l.clipVirtual[i] = clip[i];
    r.followedCar = car;
}

// A 12 x 10 grid of straight roads 2000 units apart, lent to the road network while a benchmark runs.
struct RoadGrid {
    std::vector<RoadSegment> segments;
    RoadGrid() {
        for (int i = 0; i < 12; ++i)
            for (int j = 0; j < 10; ++j) {
                // Each grid node starts two roads, one towards +x (k = 0) and one towards +z (k =
                // 1), hence 12 * 10 * 2 = 240 segments.
                for (int k = 0; k < 2; ++k) {
                    RoadSegment s{};
                    const float x = (static_cast<float>(i) - 6.0f) * 2000.0f, z = (static_cast<float>(j) - 5.0f) * 2000.0f;
                    s.curve.p0 = Vec3{x, 0, z};
                    s.curve.p1 = k == 0 ? Vec3{x + 2000.0f, 0, z} : Vec3{x, 0, z + 2000.0f};
                    // With both end tangents equal to the chord, a cubic Hermite curve is a
                    // straight line run at even speed.
                    s.curve.t0 = s.curve.t1 = s.curve.p1 - s.curve.p0;
                    s.length = 2000.0f;
                    s.segClass = static_cast<int16_t>((i + j) % 4);
                    segments.push_back(s);
                }
            }
        // The road network borrows the vector's storage. The pointer is taken after the last
        // push_back, because growth would move the segments, and the vector must stay unchanged
        // while it is lent.
        gRoadNet.segments = segments.data();
        gRoadNet.segmentCount = static_cast<int32_t>(segments.size());
    }
    ~RoadGrid() {
        // Withdraws the loan before the vector frees the segments, so the global never points at
        // released memory.
        gRoadNet.segments = nullptr;
        gRoadNet.segmentCount = 0;
    }
};

void HudFrame(benchmark::State& state) {
    if (!Hud().ok) {
        state.SkipWithError("no demo content or null device");
        return;
    }
    const int32_t views = static_cast<int32_t>(state.range(0));
    // The race globals outlive a run, so they start from defaults here and nothing carries over
    // from the previous view count.
    gRaceInfo = RaceInfo{};
    gRaceInfo.SplitScreen = views > 1 ? 1 : 0;
    gRaceInfo.BoostEnabled = 1;
    gRaceInfo.Mission = 1;
    gRaceInfo.GoalLimit[kGoalMaxDamage] = 80;
    gRaceInfo.TimeLimit = 1200;
    gControlOptionA = 1;
    gShowMinimap = 1;
    const RoadGrid grid;
    gViewCount = views;
    gNumCars = 4;
    gNumCarsAtStart = 4;
    for (int32_t i = 0; i < 4; ++i) {
        AutoStruct& car = gCars[i];
        car.body.maxEngineSpeed = 7500;
        car.body.gear = 3;
        car.StartCountdown = -1;
        car.Position = i + 1;
        car.nitroAmount = 0.5f;
        car.active = 1;
        car.Damage = 20.0f;
        car.speedMarkerFlag = 1;
        car.speedMarkerSpeed = 80.0f;
        car.body.speed = 30.0f;
        car.body.orientation = Mat3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    }
    if (views == 1) SetView(gCameraRecords[0], 1066.6667f, 600, 0);
    else {
        // In split screen, record 0 stays full size and the players' views are records 1 to 4,
        // each half as wide and half as high, following cars 0 to 3.
        SetView(gCameraRecords[0], 1066.6667f, 600, 0);
        for (int32_t v = 0; v < views; ++v) SetView(gCameraRecords[v + 1], 533.3333f, 300, v);
    }
    gCurrentCamera = &gCameraRecords[0];
    // BuildHud takes no arguments, so the race info, options, cars and views above have to be set
    // before it.
    BuildHud();
    if (views == 1) ShowDistanceBar(0, 1, 30.0f, 250.0f, 0);
    gFrameTime = 0.016f;
    float t = 0;
    for (auto _ : state) {
        t += gFrameTime;
        for (int32_t i = 0; i < 4; ++i) {
            // A sawtooth: the speed climbs by 40 a second and drops by 100 every 2.5 seconds, so
            // car 0 runs from 80 to 180 and starts again, and the gauges keep changing.
            gCars[i].body.drive.displaySpeed = 80.0f + 60.0f * static_cast<float>(i) + 40.0f * t - 100.0f * static_cast<int>(t / 2.5f);
            gCars[i].body.engineSpeed = 3000.0f + 1000.0f * static_cast<float>(i);
            const float a = 0.3f * t + static_cast<float>(i);
            // The cars circle with a radius of 3000, one radian apart, each circle shifted by 400
            // along z. The orientation below turns about y by the same angle a and stays a pure
            // rotation.
            gCars[i].body.worldPosition = Vec3{3000.0f * std::sin(a), 0, 3000.0f * std::cos(a) - 400.0f * i};
            gCars[i].body.orientation = Mat3{{std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a)}};
        }
        // Posts points about twice a second of HUD time, to keep the score banner counting. t * 60
        // grows by 0.96 a frame, so it fires on frame 1 (0.96 truncates to 0) and next on frame 32
        // (30.72 truncates to 30).
        if (views == 1 && static_cast<int>(t * 60.0f) % 30 == 0) PostScorePoints(&gCars[0], 25);
        const int32_t first = views == 1 ? 0 : 1;
        for (int32_t v = first; v < first + views; ++v) {
            gCurrentCamera = &gCameraRecords[v];
            gCameraRecords[v].hud.Update();
            gCameraRecords[v].hud.Draw2D();
        }
        // Once per frame, after the last view has been drawn, not once per view.
        Overlay2D::SwapBuffers();
    }
    // Empties every layer so that the next run's BuildHud starts without old gadgets; the map
    // overlay has its own layer outside the camera records.
    for (CameraRecord& r : gCameraRecords) r.hud.DeleteAll();
    MapOverlayHud().DeleteAll();
}
BENCHMARK(HudFrame)->Arg(1)->Arg(4);

}  // namespace
