// The demo scenario drawn on the OpenGL back-end from the start gate: sky above, terrain below and the
// town's houses in the picture; the steps of the frame are those the null device records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "render/Camera.h"
#include "render/GlWindowFixture.h"
#include "render/RenderTargets.h"
#include "render/Renderer.h"
#include "core/GameLoop.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "core/ReplayState.h"
#include "world/RaceTrack.h"
#include "core/ViewState.h"
#include "world/ModelStore.h"
#include "world/SceneryDraw.h"
#include "world/SkyDome.h"
#include "world/StdModels.h"
#include "world/roads/Waypoints.h"
#include "race/MissionObjective.h"
#include "world/AnimMaterials.h"
#include "world/WorldFrame.h"
#include "world/WorldSettings.h"
#include "world/scenario/QuadFile.h"
#include "world/scenario/ScenarioObjects.h"
#include "world/ScenarioMesh.h"
#include "world/scenario/LightParams.h"
#include "world/scenario/LoadedScenario.h"
#include "world/scenario/ScenarioLoader.h"
#include "world/scenario/Terrain.h"
#include "scene/Grass.h"
#include "render/RenderSettings.h"

namespace {

bool IsHouse(const ObjectPlacement& o) {
    return o.type >= 0 && o.type < gNumObjectTypes && std::strcmp(gObjectTypes[o.type].name, "Haus") == 0;
}

class WorldDrawGlTest : public GlWindowFixture {
protected:
    void SetUp() override {
        if (!OpenDemoWindow("WorldDrawTestWindowClass", "world test", 640, 480))
            GTEST_SKIP() << "no window with OpenGL here";
        if (!InitRenderer(gMainWindow, CurrentDisplayMode())) GTEST_SKIP() << "no OpenGL 3.3 device here";
        gGrassDetail = 2;
        RaceInfo race{};
        std::strcpy(race.ScenarioName, "DemoTown");
        race.ScenarioVariant = 1;
        loaded = LoadScenario(race, 1);
    }
    void TearDown() override {
        gWorldDrawTrace = nullptr;
        UnloadScenario(false);
        ShutdownRenderer();
        CloseDemoWindow();
    }
    // Record 0 at the start gate, raised a little, looking at the nearest house of the town.
    void PlaceAtStartGate() {
        CameraRecord& c = gCameraRecords[0];
        const int32_t gate = std::max(gStartGatePoint, 0);
        ASSERT_TRUE(RaceTrackLoaded());
        const Vec3 start = gRaceTrack.points[gate].position + Vec3{0.0f, 60.0f, 0.0f};
        Vec3 target = start + Mat3Column(gRaceTrack.points[gate].orientation, 2) * 100.0f;
        float best = 1e30f;
        for (int32_t i = 0; i < gNumObjectPlacements; ++i) {
            const ObjectPlacement& o = gObjectPlacements[i];
            if (!IsHouse(o)) continue;
            const float d = Length(o.position - start);
            if (d < best) best = d, target = o.position + Vec3{0.0f, 20.0f, 0.0f};
        }
        ASSERT_LT(best, 1e30f) << "the demo town has no house";
        Vec3 fwd = target - start;
        c.eye = start;
        Mat3FromDirection(fwd * (1.0f / Length(fwd)), c.basis);
        c.projDistance = 2.0f;
        c.zoom = 2.0f;
        c.reversed = c.reflectionPass = c.mapView = c.shadowPass = 0;
        c.followedCar = 0;
        gCurrentCamera = &c;
        UpdateCameraFrustum();
    }
    std::vector<uint8_t> DrawFrame(uint32_t& w, uint32_t& h) {
        EXPECT_TRUE(HandleDeviceLost());
        BeginSceneOnce();
        gCurrentCamera = &gCameraRecords[0];
        SetSceneRenderTarget();
        DrawWorld(true, nullptr);
        SetSrgbSamplerMask(0);
        ResolveAndPostProcess(0);
        PresentFrame();
        return Screenshot(w, h);
    }
    bool loaded = false;
};

uint32_t At(const std::vector<uint8_t>& px, uint32_t w, uint32_t x, uint32_t y) {
    const uint8_t* p = &px[(y * w + x) * 4];
    return (static_cast<uint32_t>(p[2]) << 16) | (p[1] << 8) | p[0];
}

TEST_F(WorldDrawGlTest, TheStartGateSeesSkyTerrainAndHouses) {
    ASSERT_TRUE(loaded);
    PlaceAtStartGate();
    gViewDistance = 0;
    std::vector<const char*> trace;
    gWorldDrawTrace = &trace;
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> picture = DrawFrame(w, h);
    gWorldDrawTrace = nullptr;
    ASSERT_EQ(w, 640u);
    KeepPicture(picture, w, h, "world-shots", "start_gate");
    const std::vector<std::string> steps(trace.begin(), trace.end());
    EXPECT_EQ(steps, (std::vector<std::string>{"cells", "clear", "terrain", "sky", "grass", "list", "objects",
                                               "trx", "debris", "ground effects", "water", "translucent"}));

    // Sky: the top rows are bright and blue-ish; terrain: the bottom rows differ from them.
    const uint32_t sky = At(picture, w, w / 2, 4);
    const uint32_t ground = At(picture, w, w / 2, h - 4);
    EXPECT_GT(sky & 0xFF, 0x40u) << std::hex << sky;
    EXPECT_NE(sky, ground);
    EXPECT_NE(ground, 0u) << "the ground is drawn lit and textured";

    // Houses: the same view without them changes a part of the picture.
    for (int32_t i = 0; i < gNumObjectPlacements; ++i)
        if (IsHouse(gObjectPlacements[i])) gObjectPlacements[i].skip = 1;
    const std::vector<uint8_t> bare = DrawFrame(w, h);
    int32_t changed = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) changed += At(picture, w, x, y) != At(bare, w, x, y);
    EXPECT_GT(changed, static_cast<int32_t>(w * h / 200)) << "no placed object in view";
}

void LookAt(const Vec3& eye, const Vec3& target) {
    CameraRecord& c = gCameraRecords[0];
    c.eye = eye;
    const Vec3 fwd = target - eye;
    Mat3FromDirection(fwd * (1.0f / Length(fwd)), c.basis);
    c.projDistance = 2.0f;
    c.zoom = 2.0f;
    c.reversed = c.reflectionPass = c.mapView = c.shadowPass = 0;
    gCurrentCamera = &c;
    UpdateCameraFrustum();
}

TEST_F(WorldDrawGlTest, GrassStandsOnTheMeadow) {
    ASSERT_TRUE(loaded);
    ASSERT_GT(gGrass.instanceCount, 0) << "the demo variant has grass";
    const GrassItem& it = gGrass.instances[gGrass.instanceCount / 2];
    LookAt(Vec3{it.x, it.y + 30.0f, it.z - 250.0f}, Vec3{it.x, it.y, it.z});
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> withGrass = DrawFrame(w, h);
    const int32_t kept = gGrass.maxInstances;
    gGrass.maxInstances = 0;  // the grass pass finds no room and draws nothing
    const std::vector<uint8_t> without = DrawFrame(w, h);
    gGrass.maxInstances = kept;
    int32_t changed = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) changed += At(withGrass, w, x, y) != At(without, w, x, y);
    EXPECT_GT(changed, static_cast<int32_t>(w * h / 100)) << "no grass in view";
}

// The nearest placement of the named type to a point, or -1.
int32_t NearestOfType(const char* name, const Vec3& from) {
    int32_t best = -1;
    float bestDistance = 1e30f;
    for (int32_t i = 0; i < gNumObjectPlacements; ++i) {
        const ObjectPlacement& o = gObjectPlacements[i];
        if (o.type < 0 || o.type >= gNumObjectTypes || std::strcmp(gObjectTypes[o.type].name, name) != 0) continue;
        const float d = Length(o.position - from);
        if (d < bestDistance) bestDistance = d, best = i;
    }
    return best;
}


// Pixels that differ between two pictures by more than a small step of the colours, in a block.
int32_t DifferingPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, uint32_t w, uint32_t x0,
                        uint32_t x1, uint32_t y0, uint32_t y1) {
    int32_t n = 0;
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x) {
            const uint32_t p = At(a, w, x, y), q = At(b, w, x, y);
            int32_t delta = 0;
            for (int k = 0; k < 24; k += 8)
                delta += std::abs(static_cast<int32_t>((p >> k) & 255) - static_cast<int32_t>((q >> k) & 255));
            n += delta > 60;
        }
    return n;
}

TEST_F(WorldDrawGlTest, OaksStandBesideTheRoad) {
    ASSERT_TRUE(loaded);
    const int32_t oak = NearestOfType("Eiche", Vec3{0, 0, 0});
    ASSERT_GE(oak, 0);
    for (int32_t which : {oak}) {
        const Vec3 at = gObjectPlacements[which].position;
        LookAt(at + Vec3{0.0f, 40.0f, -220.0f}, at + Vec3{0.0f, 30.0f, 0.0f});
        uint32_t w = 0, h = 0;
        const std::vector<uint8_t> with = DrawFrame(w, h);
        KeepPicture(with, w, h, "world-shots", "oak");
        gObjectPlacements[which].skip = 1;
        const std::vector<uint8_t> without = DrawFrame(w, h);
        gObjectPlacements[which].skip = 0;
        KeepPicture(without, w, h, "world-shots", "oak_without");
        // The tree stands in the middle of the picture: there the two pictures differ by far more
        // than at the left edge, where only the eye's adaptation between two frames shows.
        auto differing = [&](uint32_t x0, uint32_t x1) {
            return DifferingPixels(with, without, w, x0, x1, h / 4, h * 3 / 4);
        };
        const int32_t middle = differing(w * 2 / 5, w * 3 / 5), edge = differing(0, w / 5);
        EXPECT_GT(middle, static_cast<int32_t>(w * h / 200)) << "no oak in view";
        EXPECT_GT(middle, 3 * edge) << "no oak in view";
    }
}

// An oak's crown sways in a replay: the recorder's clock stands still there, the replay's runs. Two
// replay frames half a sway apart show the crown in two places.
TEST_F(WorldDrawGlTest, AnOaksCrownSwaysInAReplay) {
    ASSERT_TRUE(loaded);
    const int32_t oak = NearestOfType("Eiche", Vec3{0, 0, 0});
    ASSERT_GE(oak, 0);
    const Vec3 at = gObjectPlacements[oak].position;
    LookAt(at + Vec3{0.0f, 40.0f, -220.0f}, at + Vec3{0.0f, 30.0f, 0.0f});
    const int32_t keptMode = gRaceMode;
    const float keptGame = gGameTime, keptRace = gRaceTime, keptReplay = gReplayTime;
    gRaceMode = 1;
    gGameTime = gRaceTime = 5.0f;  // both stand still while the replay plays
    // The replay times that put the crown at the two ends of its sway (phase +-0.25 of a turn).
    const float place = (at.x + at.z) * 0.01f;
    const float period = 6.2831855f;
    float t = 0.75f * period - place;
    t -= std::floor(t / period) * period;
    uint32_t w = 0, h = 0;
    gReplayTime = t;
    DrawFrame(w, h);  // the eye adapts to the scene first
    const std::vector<uint8_t> one = DrawFrame(w, h);
    gReplayTime = t + 0.5f * period;
    const std::vector<uint8_t> other = DrawFrame(w, h);
    KeepPicture(one, w, h, "world-shots", "oak_replay_a");
    KeepPicture(other, w, h, "world-shots", "oak_replay_b");
    gRaceMode = keptMode;
    gGameTime = keptGame, gRaceTime = keptRace, gReplayTime = keptReplay;
    // The crown stands in the middle of the picture; the edges show only the eye's adaptation.
    const int32_t middle = DifferingPixels(one, other, w, w * 2 / 5, w * 3 / 5, h / 8, h / 2);
    const int32_t edge = DifferingPixels(one, other, w, 0, w / 5, h / 8, h / 2);
    EXPECT_GT(middle, 50) << "the crown stood still";
    EXPECT_GT(middle, 3 * edge);
}

TEST_F(WorldDrawGlTest, TheStartGateLooksDownAMarkedRoadBetweenTrees) {
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(RaceTrackLoaded());
    const int32_t gate = std::max(gStartGatePoint, 0);
    const Vec3 start = gRaceTrack.points[gate].position;
    const Vec3 ahead = Mat3Column(gRaceTrack.points[gate].orientation, 2);
    // Just past the line (its flowing curtain stands behind), looking down the road.
    LookAt(start + ahead * 30.0f + Vec3{0.0f, 18.0f, 0.0f}, start + ahead * 340.0f);
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> picture = DrawFrame(w, h);
    KeepPicture(picture, w, h, "world-shots", "start_gate_road");
    {
        // Behind the line the curtain across the road is in the picture too.
        LookAt(start - ahead * 120.0f + Vec3{0.0f, 18.0f, 0.0f}, start + ahead * 100.0f);
        uint32_t cw = 0, ch = 0;
        const std::vector<uint8_t> line = DrawFrame(cw, ch);
        KeepPicture(line, cw, ch, "world-shots", "start_line_curtain");
        LookAt(start + ahead * 30.0f + Vec3{0.0f, 18.0f, 0.0f}, start + ahead * 340.0f);
    }
    int32_t white = 0, red = 0, grey = 0, green = 0;
    for (uint32_t y = h / 2; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t c = At(picture, w, x, y);
            const int32_t r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
            const int32_t hi = std::max({r, g, b}), lo = std::min({r, g, b});
            if (lo > 150 && hi - lo < 40) ++white;                     // markings and kerb stones
            else if (r > 110 && g < r / 2 && b < r / 2) ++red;         // kerb
            else if (hi - lo < 16 && hi > 20) ++grey;                  // asphalt
            else if (g > r + 12 && g > b + 12) ++green;                // meadow
        }
    const int32_t half = static_cast<int32_t>(w * h / 2);
    EXPECT_GT(white, half / 500) << "white markings on the road";
    EXPECT_GT(red, half / 500) << "red and white kerbs";
    EXPECT_GT(grey, half / 20) << "grey asphalt";
    EXPECT_GT(green, half / 50) << "green meadow beside the road";

    // The trees and bushes along the road: the same view without them changes much of the picture.
    for (int32_t i = 0; i < gNumObjectPlacements; ++i) {
        const char* name = gObjectTypes[gObjectPlacements[i].type].name;
        if (std::strcmp(name, "Eiche") == 0 || std::strcmp(name, "Busch") == 0) gObjectPlacements[i].skip = 1;
    }
    DrawFrame(w, h);
    const std::vector<uint8_t> bare = DrawFrame(w, h);
    for (int32_t i = 0; i < gNumObjectPlacements; ++i) gObjectPlacements[i].skip = 0;
    int32_t changed = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t a = At(picture, w, x, y), b = At(bare, w, x, y);
            int32_t delta = 0;
            for (int k = 0; k < 24; k += 8) delta += std::abs(static_cast<int32_t>((a >> k) & 255) - static_cast<int32_t>((b >> k) & 255));
            changed += delta > 30;  // green trees before a green hill
        }
    EXPECT_GT(changed, static_cast<int32_t>(w * h / 50)) << "no trees beside the road";
}

TEST_F(WorldDrawGlTest, TheCratesByTheRoadAreDrawnFromTheSharedBuffers) {
    ASSERT_TRUE(loaded);
    const int32_t crate = NearestOfType("Kiste", Vec3{2150.0f, 0.0f, 230.0f});
    ASSERT_GE(crate, 0);
    const Vec3 at = gObjectPlacements[crate].position;
    LookAt(at + Vec3{-60.0f, 15.0f, 0.0f}, at + Vec3{0.0f, 5.0f, 0.0f});
    uint32_t w = 0, h = 0;
    DrawFrame(w, h);
    const std::vector<uint8_t> with = DrawFrame(w, h);
    KeepPicture(with, w, h, "world-shots", "crates");
    std::vector<int32_t> crates;
    for (int32_t i = 0; i < gNumObjectPlacements; ++i)
        if (std::strcmp(gObjectTypes[gObjectPlacements[i].type].name, "Kiste") == 0) crates.push_back(i);
    for (int32_t i : crates) gObjectPlacements[i].skip = 1;
    DrawFrame(w, h);
    const std::vector<uint8_t> without = DrawFrame(w, h);
    for (int32_t i : crates) gObjectPlacements[i].skip = 0;
    int32_t changed = 0;
    for (uint32_t y = h / 4; y < h * 3 / 4; ++y)
        for (uint32_t x = w / 4; x < w * 3 / 4; ++x) {
            const uint32_t a = At(with, w, x, y), b = At(without, w, x, y);
            int32_t delta = 0;
            for (int k = 0; k < 24; k += 8) delta += std::abs(static_cast<int32_t>((a >> k) & 255) - static_cast<int32_t>((b >> k) & 255));
            changed += delta > 40;
        }
    EXPECT_GT(changed, static_cast<int32_t>(w * h / 40)) << "no crate in the middle of the picture";
}

// Summed difference of the three colour channels of two pixels.
int32_t ColourDistance(uint32_t a, uint32_t b) {
    int32_t d = 0;
    for (int k = 0; k < 24; k += 8) d += std::abs(static_cast<int32_t>((a >> k) & 255) - static_cast<int32_t>((b >> k) & 255));
    return d;
}

int32_t Brightness(uint32_t c) { return static_cast<int32_t>((c & 255) + ((c >> 8) & 255) + ((c >> 16) & 255)); }

// A car drives into a crate: over the next quarter second the crate darkens where it stands, in front
// of the ground behind it, and then it is gone. So does a crate left out of the shared buffers of the
// merged ones (their indices are 16-bit), which keeps its own model.
Vec3 gKnockedAt;
TEST_F(WorldDrawGlTest, AKnockedCrateDarkensOverAQuarterSecondAndIsGone) {
    ASSERT_TRUE(loaded);
    const int32_t crate = NearestOfType("Kiste", Vec3{2150.0f, 0.0f, 230.0f});
    ASSERT_GE(crate, 0);
    ObjectPlacement& o = gObjectPlacements[crate];
    ObjectType& type = gObjectTypes[o.type];
    const Vec3 at = o.position;
    LookAt(at + Vec3{-60.0f, 15.0f, 0.0f}, at + Vec3{0.0f, 5.0f, 0.0f});
    gCameraRecords[0].followedCar = 0;
    const SceneryCarHooks kept = gSceneryCarHooks;
    gSceneryCarHooks.isCar = [](int32_t car) { return car == 0; };
    gSceneryCarHooks.carTouches = [](const Vec3& point) { return Length(point - gKnockedAt) < 0.01f; };
    gRaceMode = 0;
    // The exposure stays where it is, so that the pictures differ by the crate alone.
    const float frameTime = gFrameTime;
    gFrameTime = 0.0f;
    for (const bool merged : {true, false}) {
        SCOPED_TRACE(merged ? "merged" : "left out of the shared buffers");
        const std::string tag = merged ? "crate_" : "crate_unmerged_";
        const MergedObjectRecord record = gMergedObjects[crate];
        if (!merged) {
            type.model = static_cast<int16_t>(LoadModel("Scenarios\\DemoTown\\V1\\Objects\\Kiste.mox",
                                                        "Scenarios\\DemoTown\\V1\\Objects\\Textures"));
            ASSERT_GE(type.model, 0);
            gMergedObjects[crate].firstTriangle = -1;  // as the merge leaves an object past the buffers' reach
        }
        const float start = merged ? 100.0f : 200.0f;
        auto frameAt = [&](float clock, const char* name) {
            gGameTime = clock;
            uint32_t w = 0, h = 0;
            DrawFrame(w, h);  // the eye adapts over two frames of the same picture
            std::vector<uint8_t> px = DrawFrame(w, h);
            KeepPicture(px, w, h, "world-shots", (tag + name).c_str());
            return px;
        };
        gKnockedAt = Vec3{1e9f, 0.0f, 0.0f};  // nothing touched yet
        o.reserved = -1.0f;
        const std::vector<uint8_t> whole = frameAt(start, "whole");
        gKnockedAt = at;
        const std::vector<uint8_t> touched = frameAt(start, "touched");
        const std::vector<uint8_t> darker = frameAt(start + 0.1f, "darker");
        const std::vector<uint8_t> darkest = frameAt(start + 0.2f, "darkest");
        const std::vector<uint8_t> after = frameAt(start + 0.3f, "after");
        o.skip = 1;
        const std::vector<uint8_t> bare = frameAt(start + 0.3f, "bare");
        o.skip = 0;
        if (!merged) {
            gMergedObjects[crate] = record;
            FreeModel(type.model, true);
            type.model = -1;
        }
        EXPECT_GE(o.reserved, start) << "the touch time is the clock of the first frame that saw the touch";

        const uint32_t w = 640, h = 480;
        int64_t sum[4] = {}, pixels = 0, stillThere = 0, leftOver = 0;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                if (ColourDistance(At(whole, w, x, y), At(bare, w, x, y)) <= 40) continue;  // not the crate
                ++pixels;
                const std::vector<uint8_t>* frames[4] = {&touched, &darker, &darkest, &after};
                for (int k = 0; k < 4; ++k) sum[k] += Brightness(At(*frames[k], w, x, y));
                stillThere += ColourDistance(At(darkest, w, x, y), At(bare, w, x, y)) > 20;
                leftOver += At(after, w, x, y) != At(bare, w, x, y);
            }
        o.reserved = -1.0f;
        ASSERT_GT(pixels, static_cast<int64_t>(w * h / 100)) << "no crate in the middle of the picture";
        EXPECT_GT(sum[0], sum[1] * 11 / 10) << "a tenth of a second in, the crate is darker";
        EXPECT_GT(sum[1], sum[2] * 5 / 4) << "and darker still a tenth later";
        EXPECT_GT(stillThere, pixels / 2) << "it darkens where it stands rather than letting the ground through";
        EXPECT_LT(leftOver, pixels / 50) << "a quarter second after the touch the crate is gone";
    }
    gSceneryCarHooks = kept;
    gFrameTime = frameTime;
}

// A merged crate's light without the sun is the colour its vertices carry (the scenario's ambient
// colour): the brighter that colour, the brighter the crate, on its sunny side and in its shade alike.
TEST_F(WorldDrawGlTest, AMergedCrateTakesItsAmbientLightFromItsVertices) {
    ASSERT_TRUE(loaded);
    const int32_t crate = NearestOfType("Kiste", Vec3{2150.0f, 0.0f, 230.0f});
    ASSERT_GE(crate, 0);
    const MergedObjectRecord& rec = gMergedObjects[crate];
    ASSERT_GE(rec.firstTriangle, 0);
    ASSERT_NE(gMergedObjectVertices, nullptr);
    const Vec3 at = gObjectPlacements[crate].position;
    LookAt(at + Vec3{-60.0f, 15.0f, 0.0f}, at + Vec3{0.0f, 5.0f, 0.0f});
    const float frameTime = gFrameTime;
    gFrameTime = 0.0f;  // the exposure stays, so that the pictures differ by the crate's light alone
    const uint32_t offset = static_cast<uint32_t>(rec.firstVertex) * kMergedVertexSize;
    const uint32_t size = static_cast<uint32_t>(rec.vertexCount) * kMergedVertexSize;
    uint32_t kept = 0;
    std::memcpy(&kept, gMergedObjectVertices->data() + offset + 44, sizeof kept);
    const auto frameWith = [&](uint32_t colour, const char* name) {
        void* p = nullptr;
        EXPECT_EQ(gMergedObjectVertices->Lock(offset, size, &p, 0), Gfx::kOk);
        for (int32_t v = 0; v < rec.vertexCount; ++v)
            std::memcpy(static_cast<uint8_t*>(p) + static_cast<size_t>(v) * kMergedVertexSize + 44, &colour, sizeof colour);
        gMergedObjectVertices->Unlock();
        uint32_t w = 0, h = 0;
        DrawFrame(w, h);
        std::vector<uint8_t> px = DrawFrame(w, h);
        KeepPicture(px, w, h, "world-shots", name);
        return px;
    };
    const std::vector<uint8_t> dark = frameWith(0x00000000u, "crate_ambient_black");
    const std::vector<uint8_t> bright = frameWith(0x00FFFFFFu, "crate_ambient_white");
    frameWith(kept, "crate_ambient_kept");
    gFrameTime = frameTime;
    const uint32_t w = 640, h = 480;
    int64_t changed = 0, brighter = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t a = At(dark, w, x, y), b = At(bright, w, x, y);
            if (a == b) continue;
            ++changed;
            brighter += Brightness(b) > Brightness(a) + 20;
        }
    ASSERT_GT(changed, static_cast<int64_t>(w * h / 100)) << "the vertex colour changes nothing in the picture";
    EXPECT_GT(brighter, changed * 9 / 10);
}

// At the longest view distance the scenery reaches beyond the sky dome: a large house whose middle
// stands just inside the dome's radius, seen from above, shows all of its roof, the far part beyond the
// dome included, as much of it as with no dome at all.
TEST_F(WorldDrawGlTest, AFarHouseAtTheLongestViewDistanceStandsOverTheSky) {
    ASSERT_TRUE(loaded);
    const int32_t house = NearestOfType("Haus", Vec3{0, 0, 0});
    ASSERT_GE(house, 0);
    ObjectPlacement& o = gObjectPlacements[house];
    const ObjectPlacement kept = o;
    gViewDistance = 0;
    // The house's cell ten cells out on both axes from the eye's, well inside the radius of the view;
    // the house itself moved out along the same line to 15,300 units and made large.
    int32_t cell = -1;
    for (int32_t i = 0; i < gNumScenarioCells && cell < 0; ++i)
        if (house >= gScenarioCells[i].firstPlacement && house < gScenarioCells[i].firstPlacement + gScenarioCells[i].placementCount)
            cell = i;
    ASSERT_GE(cell, 0);
    const Vec3 centre = gScenarioCells[cell].centre;
    const Vec3 eye = Vec3{centre.x - 10.0f * 1024.0f, o.position.y + 2500.0f, centre.z - 10.0f * 1024.0f};
    Vec3 along = Vec3{centre.x, eye.y, centre.z} - eye;
    along = along * (1.0f / Length(along));
    o.position = eye + along * std::sqrt(15300.0f * 15300.0f - 2500.0f * 2500.0f);
    o.position.y = kept.position.y;
    ASSERT_LT(Length(o.position - eye), kSkyDomeRadius);
    o.scale = kept.scale * 60.0f;
    const float fog = gFogParams.density;
    gFogParams.density = 0.0f;  // the house shows in its own colours, not the fog's
    LookAt(eye, o.position);
    Gfx::VertexBuffer* const dome = gSkyVertexBuffer;
    ASSERT_NE(dome, nullptr);
    // The pixels the house changes, with the dome drawn or with none.
    auto houseArea = [&](bool withDome, const char* name) {
        gSkyVertexBuffer = withDome ? dome : nullptr;
        uint32_t w = 0, h = 0;
        o.skip = 0;
        DrawFrame(w, h);
        const std::vector<uint8_t> with = DrawFrame(w, h);
        KeepPicture(with, w, h, "world-shots", name);
        o.skip = 1;
        DrawFrame(w, h);
        const std::vector<uint8_t> without = DrawFrame(w, h);
        int32_t changed = 0;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) changed += ColourDistance(At(with, w, x, y), At(without, w, x, y)) > 30;
        return changed;
    };
    const int32_t underSky = houseArea(true, "far_house"), alone = houseArea(false, "far_house_no_sky");
    gSkyVertexBuffer = dome;
    o = kept;
    gFogParams.density = fog;
    ASSERT_GT(alone, 400) << "the house is in view";
    EXPECT_GE(underSky, alone * 95 / 100) << "the dome hides the part of the house beyond it";
}

// The ground's light without the sun is the scenario's ambient colour at its level ("AmbLevel"): a
// higher level lightens the ground, none leaves only the sunlit part.
TEST_F(WorldDrawGlTest, TheAmbientLevelLightensTheGround) {
    ASSERT_TRUE(loaded);
    PlaceAtStartGate();
    const float kept = gLightValues.ambLevel;
    auto groundBrightness = [&](float level) {
        gLightValues.ambLevel = level;
        uint32_t w = 0, h = 0;
        DrawFrame(w, h);  // the eye adapts over two frames of the same picture
        const std::vector<uint8_t> px = DrawFrame(w, h);
        int64_t sum = 0;
        for (uint32_t y = h - 40; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) sum += Brightness(At(px, w, x, y));
        return sum;
    };
    const int64_t none = groundBrightness(0.0f), normal = groundBrightness(2.0f), high = groundBrightness(6.0f);
    gLightValues.ambLevel = kept;
    EXPECT_LT(none, normal);
    EXPECT_LT(normal, high);
}

TEST_F(WorldDrawGlTest, FogTurnsADistantHouseTowardsTheFogColour) {
    ASSERT_TRUE(loaded);
    const int32_t house = NearestOfType("Haus", Vec3{0, 0, 0});
    ASSERT_GE(house, 0);
    // High above and far off, looking down at the house through the fog; a narrow view makes it large.
    const Vec3 at = gObjectPlacements[house].position + Vec3{0.0f, 25.0f, 0.0f};
    LookAt(at + Vec3{0.0f, 1600.0f, -1600.0f}, at);
    const float kept = gFogParams.density;
    constexpr float kNormalFog = 0.000175f;  // the middle view distance
    auto houseColour = [&](float density, const char* name) {
        gFogParams.density = density;
        uint32_t w = 0, h = 0;
        DrawFrame(w, h);  // the eye adapts over two frames of the same picture
        const std::vector<uint8_t> px = DrawFrame(w, h);
        KeepPicture(px, w, h, "world-shots", name);
        return At(px, w, w / 2, h / 2);
    };
    const uint32_t clear = houseColour(0.0f, "fog_none");
    const uint32_t foggy = houseColour(kNormalFog, "fog_normal");
    const uint32_t full = houseColour(1.0f, "fog_full");
    gFogParams.density = kept;
    auto distance = [](uint32_t a, uint32_t b) {
        int32_t d = 0;
        for (int k = 0; k < 24; k += 8) d += std::abs(static_cast<int32_t>((a >> k) & 255) - static_cast<int32_t>((b >> k) & 255));
        return d;
    };
    EXPECT_GT(distance(clear, full), 30) << std::hex << clear << " " << full << ": the house shows against the fog";
    EXPECT_LT(distance(foggy, full), distance(clear, full)) << std::hex << clear << " " << foggy << " " << full;
    EXPECT_GT(distance(foggy, clear), 10) << "the normal fog changes the distant house";
}

// The ground's texture coordinates go through the texture matrices of its material's animated material
// (the material's h value): a record that moves them along u changes the ground on screen;
// a material naming record 0, whose matrices stay as they are, draws the ground unchanged.
TEST_F(WorldDrawGlTest, AnAnimatedMaterialMovesTheGroundsPictures) {
    ASSERT_TRUE(loaded);
    PlaceAtStartGate();
    gViewDistance = 0;
    gGrassDetail = 0;
    // The exposure stays where it is, so that the pictures differ by the ground alone.
    const float frameTime = gFrameTime;
    gFrameTime = 0.0f;
    // A bright sky light on the ground, so that its pictures' detail shows in the shade as in the sun.
    const float ambLevel = gLightValues.ambLevel;
    gLightValues.ambLevel = 3.0f;
    for (int32_t i = 0; i < gNumTerrainMaterials; ++i) gTerrainMaterials[i].carriedH = 0;
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> still = DrawFrame(w, h);
    ASSERT_EQ(w, 640u);

    const AnimMaterial kept = gAnimMaterials[7];
    AnimMaterial& a = gAnimMaterials[7];
    InitAnimMaterial(a);
    a.mode = kAnimScrollU;
    a.flags = kAnimWritesMatrixA | kAnimWritesMatrixB;
    a.periodMs = 1000;
    UpdateAnimMaterial(a, 0.37f);  // a part of a picture that no tiling of it repeats
    ASSERT_FLOAT_EQ(a.matrixA[0][2], 0.37f);
    for (int32_t i = 0; i < gNumTerrainMaterials; ++i) gTerrainMaterials[i].carriedH = 7;
    const std::vector<uint8_t> moved = DrawFrame(w, h);
    for (int32_t i = 0; i < gNumTerrainMaterials; ++i) gTerrainMaterials[i].carriedH = 0;
    const std::vector<uint8_t> again = DrawFrame(w, h);
    gAnimMaterials[7] = kept;
    gFrameTime = frameTime;
    gLightValues.ambLevel = ambLevel;
    KeepPicture(moved, w, h, "world-shots", "ground_scrolled");

    // A pixel counts as changed when a channel moves by more than the filtering's rounding.
    const auto differs = [&](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, uint32_t x, uint32_t y) {
        const uint32_t p = At(a, w, x, y), q = At(b, w, x, y);
        for (int s = 0; s < 24; s += 8)
            if (std::abs(static_cast<int>((p >> s) & 0xFF) - static_cast<int>((q >> s) & 0xFF)) > 6) return true;
        return false;
    };
    int32_t changed = 0, unchanged = 0;
    for (uint32_t y = h * 3 / 4; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            changed += differs(still, moved, x, y);
            unchanged += !differs(still, again, x, y);
        }
    const int32_t rows = static_cast<int32_t>(w * (h - h * 3 / 4));
    EXPECT_GT(changed, rows / 4) << "the ground below the eye does not move with its material";
    EXPECT_GT(unchanged, rows * 99 / 100) << "record 0 leaves the ground as stored";
}

// A turning object (kind 7) is drawn only when its model has exactly two nodes: the demo houses, of
// one node each, leave the picture as turning objects as they do when hidden.
TEST_F(WorldDrawGlTest, ATurningObjectNeedsAModelOfTwoNodes) {
    ASSERT_TRUE(loaded);
    PlaceAtStartGate();
    gViewDistance = 0;
    const float frameTime = gFrameTime;
    gFrameTime = 0.0f;
    ObjectType* house = nullptr;
    for (int32_t t = 0; t < gNumObjectTypes; ++t)
        if (std::strcmp(gObjectTypes[t].name, "Haus") == 0) house = &gObjectTypes[t];
    ASSERT_NE(house, nullptr);
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> plain = DrawFrame(w, h);
    const int16_t kind = house->kind;
    house->kind = kObjectKindTurning;
    const std::vector<uint8_t> turning = DrawFrame(w, h);
    house->kind = kind;
    for (int32_t i = 0; i < gNumObjectPlacements; ++i)
        if (IsHouse(gObjectPlacements[i])) gObjectPlacements[i].skip = 1;
    const std::vector<uint8_t> hidden = DrawFrame(w, h);
    for (int32_t i = 0; i < gNumObjectPlacements; ++i)
        if (IsHouse(gObjectPlacements[i])) gObjectPlacements[i].skip = 0;
    gFrameTime = frameTime;
    int32_t housesShown = 0, turningShown = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            housesShown += At(plain, w, x, y) != At(hidden, w, x, y);
            turningShown += At(turning, w, x, y) != At(hidden, w, x, y);
        }
    EXPECT_GT(housesShown, static_cast<int32_t>(w * h / 200)) << "no house in view";
    EXPECT_LT(turningShown, housesShown / 20);
}

// The practice (game type 2) lays the racing line's green arrows on the road ahead of the car; with the
// aid off, or in another game type, the road is bare.
TEST_F(WorldDrawGlTest, ThePracticeLaysRacingLineArrowsOnTheRoadAhead) {
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(RaceTrackLoaded());
    const int32_t model = LoadModel("stdstuff\\idealobp.mox", "stdstuff\\Textures");
    ASSERT_GE(model, 0);
    gStdModels[kStdModelRacingLineArrow] = model;
    const SceneryCarHooks saved = gSceneryCarHooks;
    static int32_t carPoint = 0;
    carPoint = std::max(gStartGatePoint, 0);
    gSceneryCarHooks.isCar = [](int32_t car) { return car == 0; };
    gSceneryCarHooks.trackPoint = [](int32_t) { return carPoint; };
    gViewCar = 0;
    // From above and behind the car's point, looking down the road at the arrows 10 points ahead.
    const TrackPoint& here = gRaceTrack.points[carPoint];
    const TrackPoint& ahead = gRaceTrack.points[(carPoint + 10) % gRaceTrack.count];
    LookAt(here.position - Mat3Column(here.orientation, 2) * 40.0f + Vec3{0.0f, 80.0f, 0.0f},
           ahead.position + Mat3Column(ahead.orientation, 0) * ahead.lineOffset);
    gViewDistance = 0;
    uint32_t w = 0, h = 0;
    const auto greenPixels = [&](int32_t gameType, uint8_t option, const char* name) {
        gGameType = gameType;
        gOptionFlag508 = option;
        const std::vector<uint8_t> picture = DrawFrame(w, h);
        if (name) KeepPicture(picture, w, h, "world-shots", name);
        int32_t n = 0;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const uint32_t c = At(picture, w, x, y);
                const int32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
                n += g > 120 && g > r + 60 && g > b + 60;  // the arrows' bright green
            }
        return n;
    };
    const int32_t practice = greenPixels(2, 1, "racing_line_arrows");
    const int32_t aidOff = greenPixels(2, 0, nullptr);
    const int32_t lapRace = greenPixels(1, 1, nullptr);
    gGameType = 0;
    gOptionFlag508 = 0;
    gSceneryCarHooks = saved;
    FreeModel(model);
    gStdModels[kStdModelRacingLineArrow] = -1;
    EXPECT_GT(practice - aidOff, static_cast<int32_t>(w * h / 1000)) << practice << " against " << aidOff;
    EXPECT_EQ(lapRace, aidOff);
}

// A career place stands in the town with its arrow floating over it; the gate race's arrow turns over
// the next gate. Each changes the picture against the same view without it.
TEST_F(WorldDrawGlTest, ACareerPlaceAndTheGateRacesArrowShowInTheTown) {
    ASSERT_TRUE(loaded);
    const int32_t location = LoadModel("stdstuff\\WP_Location.mox", "stdstuff\\Textures");
    const int32_t arrow = LoadModel("stdstuff\\Pfeil2.mox", "stdstuff\\Textures");
    ASSERT_GE(location, 0);
    ASSERT_GE(arrow, 0);
    gWaypointModels[kWaypointModelLocation] = location;
    gStdModels[kStdModelWaypointArrow] = arrow;
    const WorldMarkerHooks saved = gWorldMarkerHooks;
    static float placeOpacity = 1.0f;
    gWorldMarkerHooks.location = [](int32_t i, LocationMarker& out) {
        out = LocationMarker{0, 0, placeOpacity, true};
        return i == 0;
    };
    gWorldMarkerHooks.nextWaypoint = [](int32_t) { return 1; };
    Vec3 place;
    ASSERT_TRUE(RouteStartPosition(0, place));
    gViewDistance = 0;
    uint32_t w = 0, h = 0;
    const auto changed = [&](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        int32_t n = 0;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) n += At(a, w, x, y) != At(b, w, x, y);
        return n;
    };

    // The place from 1500 units away, a little above it.
    gRaceInfo.CareerRace = 1;
    LookAt(place + Vec3{-1200.0f, 500.0f, -800.0f}, place + Vec3{0.0f, 150.0f, 0.0f});
    placeOpacity = 1.0f;
    const std::vector<uint8_t> shown = DrawFrame(w, h);
    KeepPicture(shown, w, h, "world-shots", "career_place");
    placeOpacity = 0.0f;
    const std::vector<uint8_t> hidden = DrawFrame(w, h);
    gRaceInfo.CareerRace = 0;
    EXPECT_GT(changed(shown, hidden), static_cast<int32_t>(w * h / 2000)) << "the place's marker and arrow";

    // The gate race: the arrow over waypoint 1 of the first route.
    ASSERT_TRUE(SelectWaypointRoute(0, 0));
    ASSERT_GT(gWaypointCount, 1);
    gWaypoints[1].marked = 1;
    gCameraRecords[0].followedCar = 0;
    const Vec3 gate = gWaypoints[1].pos;
    LookAt(gate + Vec3{-50.0f, 60.0f, -50.0f}, gate + Vec3{0.0f, 55.0f, 0.0f});
    gGameType = 5;
    const std::vector<uint8_t> gateRace = DrawFrame(w, h);
    KeepPicture(gateRace, w, h, "world-shots", "gate_race_arrow");
    gGameType = 1;
    const std::vector<uint8_t> lapRace = DrawFrame(w, h);
    gGameType = 0;
    EXPECT_GT(changed(gateRace, lapRace), static_cast<int32_t>(w * h / 2000)) << "the arrow over the next gate";

    FreeSelectedWaypoints();
    gWorldMarkerHooks = saved;
    FreeModel(location);
    FreeModel(arrow);
    gWaypointModels[kWaypointModelLocation] = -1;
    gStdModels[kStdModelWaypointArrow] = -1;
}

// A mission's waypoint objective marks its checkpoints: the next point shows its marker (the plain
// one with the arrow over it), and the picture changes against the same view with the marker faded out.
TEST_F(WorldDrawGlTest, AWaypointMissionsCheckpointShowsItsMarker) {
    ASSERT_TRUE(loaded);
    const int32_t plain = LoadModel("stdstuff\\waypoint1.mox", "stdstuff\\Textures");
    const int32_t arrow = LoadModel("stdstuff\\waypoint1_pf.mox", "stdstuff\\Textures");
    const int32_t stop = LoadModel("stdstuff\\waypoint2.mox", "stdstuff\\Textures");
    ASSERT_GE(plain, 0);
    ASSERT_GE(arrow, 0);
    ASSERT_GE(stop, 0);
    gWaypointModels[kWaypointModelPlain] = plain;
    gWaypointModels[1] = arrow;
    gWaypointModels[kWaypointModelStop] = stop;
    gGameType = 20;
    auto* run = new MissObj_WayPoint(1, 0.0f, 0.0f, 0, 0);
    ASSERT_GT(gWaypointCount, 1);
    ASSERT_EQ(gWaypoints[0].markerModel, plain);
    gViewDistance = 0;
    uint32_t w = 0, h = 0;
    const Vec3 point = gWaypoints[0].pos;
    LookAt(point + Vec3{-150.0f, 80.0f, -150.0f}, point + Vec3{0.0f, 80.0f, 0.0f});
    const std::vector<uint8_t> shown = DrawFrame(w, h);
    KeepPicture(shown, w, h, "world-shots", "waypoint_marker");
    gWaypoints[0].display = 0.0f;
    const std::vector<uint8_t> hidden = DrawFrame(w, h);
    int32_t changed = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) changed += At(shown, w, x, y) != At(hidden, w, x, y);
    EXPECT_GT(changed, static_cast<int32_t>(w * h / 200)) << "no marker at the checkpoint";
    delete run;
    gGameType = 0;
    FreeModel(plain);
    FreeModel(arrow);
    FreeModel(stop);
    gWaypointModels[kWaypointModelPlain] = gWaypointModels[1] = gWaypointModels[kWaypointModelStop] = -1;
}

}  // namespace

extern "C" int __lsan_is_turned_off() { return 1; }
