// A wheel on grass, gravel and asphalt: the ground it samples (colour, surface, dust value), the
// rolling resistance it feels, and the rolling sound of that ground the race sounds play for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "cars/AutoStruct.h"
#include "cars/CarStep.h"
#include "cars/trailers/Trailers.h"
#include "core/GameLoop.h"
#include "core/GameOptions.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "core/Settings.h"
#include "core/ViewState.h"
#include "physics/PhysicsWorld.h"
#include "physics/TerrainMesh.h"
#include "race/RaceSetup.h"
#include "scene/RaceSounds.h"
#include "scene/VehiclePass.h"
#include "sound/SoundFixture.h"
#include "world/ScenarioMesh.h"
#include "world/scenario/QuadFile.h"

namespace {

enum { kGrass, kAsphalt, kGravel, kMud, kSurfaces };

struct Ground {
    const char* name;
    uint32_t colour;
    int16_t surfaceValue, wheelFactor, grip;
    uint8_t soundKind;
};
constexpr Ground kGround[kSurfaces] = {
    {"Gras", 0x4C7A32, 40, 15, 80, 1},
    {"Asphalt", 0x46484C, 0, 0, 100, 0},
    {"Kies", 0x8C806C, 70, 10, 75, 2},
    {"Schlamm", 0x5A4632, 60, 85, 50, 2},
};

class WheelGroundTest : public soundtest::SoundFixture {
protected:
    void SetUp() override {
        SoundFixture::SetUp();
        Start();
        // One 1024-unit cell of three triangles side by side, one per surface.
        WorldMeshDesc d;
        d.gridWidth = d.gridHeight = 2;
        for (int s = 0; s < kSurfaces; ++s) {
            const float x = 100.0f * static_cast<float>(s);
            const int32_t base = static_cast<int32_t>(d.vertices.size());
            d.vertices.push_back({x, 0, 0});
            d.vertices.push_back({x, 0, 50});
            d.vertices.push_back({x + 50, 0, 0});
            d.triangles.insert(d.triangles.end(), {base, base + 1, base + 2});
            d.triangleSurface.push_back(s);
        }
        d.surfaces.resize(kSurfaces);
        ASSERT_TRUE(BuildWorldMesh(d));
        for (int s = 0; s < kSurfaces; ++s) {
            SurfaceType& t = gSurfaceTypes[s];
            t.surfaceValue = kGround[s].surfaceValue;
            t.wheelFactor = kGround[s].wheelFactor;
            t.frontGrip = t.rearGrip = kGround[s].grip;
            t.byte76 = kGround[s].soundKind;
        }
        gTextureColours = new uint32_t[kSurfaces];
        for (int s = 0; s < kSurfaces; ++s) gTextureColours[s] = kGround[s].colour;
        gNumScenarioTextures = kSurfaces;

        for (int k = 0; k < kGroundKinds; ++k) {
            rolling_[k] = LoadSamples("roll.wav", std::vector<int16_t>(4800, 1000), 1);
            gRaceSoundSamples.rolling[k] = rolling_[k];
        }
        gSoundVolumes[kVolumeEffects] = 1.0f;
        gNumCars = 1;
        gViewCar = gPlayerCar = 0;
        gFrameTime = 0.02f;
        AutoStruct& car = gCars[0];
        car.carIndex = 0;
        car.inRace = 1;
        car.sound.Clear();
        car.body.drive = CarDriving{};
        car.body.wheelCount = 4;
        car.body.RigidBody::wheelCount = 4;
        car.body.maxEngineSpeed = 7000.0f;
        car.body.engineSpeed = 1000.0f;
        for (int w = 0; w < 4; ++w) car.body.wheelGripCopy[w] = 1.0f;
    }
    void TearDown() override {
        gCars[0].inRace = 0;
        gCars[0].sound.Clear();
        gNumCars = 0;
        for (int32_t& s : gRaceSoundSamples.rolling) s = -1;
        delete[] gTextureColours;
        gTextureColours = nullptr;
        gNumScenarioTextures = 0;
        FreeWorldMesh();
        SoundFixture::TearDown();
    }

    // Every wheel of the car rolls at 15 m/s on the triangle of the surface.
    void StandOn(int surface) {
        CarPhysic& b = gCars[0].body;
        int32_t chunk = -1;
        for (int32_t c = 0; c < gNumQuadChunks; ++c)
            if (gTerrainMaterials[gQuadChunks[c].material].textures[0] == surface) chunk = c;
        ASSERT_GE(chunk, 0);
        for (int w = 0; w < 4; ++w) {
            BodyWheel& wh = b.wheels[w];
            wh.groundContact = 1;
            wh.surfaceIndex = chunk << 16;
            wh.surfaceU = wh.surfaceV = 0.25f;
            wh.rollingDirection = Vec3{0, 0, -1};
            wh.lateralDirection = Vec3{1, 0, 0};
            wh.contactVelocity = Vec3{0, 0, 15};
            wh.contactNormal = Vec3{0, 1, 0};
        }
        b.position = Vec3{10.0f * static_cast<float>(surface), 0, 1};
        UpdateCarAfterPhysics(&b);
    }

    int32_t rolling_[kGroundKinds] = {-1, -1, -1};
};

}  // namespace

TEST_F(WheelGroundTest, EachSurfaceGivesItsColourDustResistanceAndRollingSound) {
    for (int s = 0; s < kSurfaces; ++s) {
        SCOPED_TRACE(kGround[s].name);
        StandOn(s);
        const CarPhysic& b = gCars[0].body;
        const WheelGround& g = b.drive.ground[0];
        EXPECT_EQ(g.valid, 1);
        EXPECT_EQ(g.surfaceType, s);
        EXPECT_EQ(g.colour, kGround[s].colour);
        EXPECT_FLOAT_EQ(g.surfaceValue, kGround[s].surfaceValue * 0.01f);
        // Dust needs a surface value above 0: grass and gravel, not asphalt.
        EXPECT_EQ(g.surfaceValue > 0.0f, s != kAsphalt);
        EXPECT_FLOAT_EQ(b.wheels[0].rollingResistance, kGround[s].wheelFactor * 0.01f);

        // The rolling level eases in over frames; only this ground's loop plays.
        for (int f = 0; f < 60; ++f) UpdateCarSounds();
        const CarSoundBlock& sound = gCars[0].sound;
        for (int k = 0; k < kGroundKinds; ++k) {
            const bool heard = sound.rollingVoices[k] >= 0 && gSoundVoices[sound.rollingVoices[k]].active;
            EXPECT_EQ(heard, k == kGround[s].soundKind) << "ground kind " << k;
        }
        // Off to the next surface from silence.
        SilenceCarSounds(&gCars[0]);
        for (float& level : gCars[0].sound.rollingLevels) level = 0.0f;
    }
}

// Off the terrain, in the air or on a placed object's surface, a wheel samples no ground and feels no
// resistance, and keeps the grip of the last ground it stood on.
TEST_F(WheelGroundTest, AWheelOffTheTerrainSamplesNoGroundFeelsNoResistanceAndKeepsItsGrip) {
    const struct {
        const char* name;
        uint8_t contact;
        int32_t surfaceIndex;
    } cases[] = {{"in the air", 0, 0}, {"on an object", 1, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandOn(kGravel);
        CarPhysic& b = gCars[0].body;
        const float gravelGrip = 0.75f * 0.75f;
        ASSERT_FLOAT_EQ(b.wheels[2].grip, gravelGrip);
        b.wheels[2].groundContact = c.contact;
        if (c.contact) b.wheels[2].surfaceIndex = c.surfaceIndex;
        UpdateCarAfterPhysics(&b);
        EXPECT_EQ(b.drive.ground[2].valid, 0);
        EXPECT_EQ(b.drive.ground[2].colour, 0x808080u);
        EXPECT_EQ(b.wheels[2].rollingResistance, 0.0f);
        EXPECT_FLOAT_EQ(b.wheels[2].grip, gravelGrip) << "the gravel's grip, not a full one";
        EXPECT_EQ(b.drive.ground[0].valid, 1);
        StandOn(kAsphalt);
        EXPECT_FLOAT_EQ(b.wheels[2].grip, 1.0f) << "back on the terrain the ground's grip again";
    }
}

// A landing that bottoms the suspension out jolts the car as an impact does, in the car's one jolt
// value; a towed trailer's mass lands with the car and softens the jolt, whether or not the car's
// hitch stands far ahead of its rear.
TEST_F(WheelGroundTest, ALandingJoltsTheCarAndATowedTrailerSoftensIt) {
    AutoStruct& car = gCars[0];
    CarPhysic& b = car.body;
    Haenger& trailer = gTrailers[0];
    const float savedGravity = gPhysicsGravity, savedMass = b.mass;
    gPhysicsGravity = 10.0f;
    b.mass = 1000.0f;
    const float impulse = 100.0f + gPhysicsGravity * gFrameTime;  // √(bump − g·dt) = 10
    const struct {
        const char* name;
        bool towing;
        uint8_t hitch;
        float jolt;
    } cases[] = {
        {"alone", false, 0, 10.0f / (1000.0f * 0.022f) - 0.2f},
        {"towing, hitch near the rear", true, 0, 10.0f / (2000.0f * 0.022f) - 0.2f},
        {"towing, hitch far ahead", true, 1, 10.0f / (2000.0f * 0.022f) - 0.2f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandOn(kAsphalt);
        trailer.inUse = c.towing ? 1 : 0;
        trailer.body.mass = 1000.0f;
        car.trailerIndex = c.towing ? 0 : -1;
        car.hitch = c.hitch;
        car.jolt = 0.0f;
        b.wheels[1].bottomedOut = 1;
        b.wheels[1].bumpImpulse = impulse;
        UpdateCarAfterPhysics(&b);
        b.wheels[1].bottomedOut = 0;
        EXPECT_NEAR(car.jolt, c.jolt, 1e-5f);
        UpdateCarAfterPhysics(&b);
        EXPECT_NEAR(car.jolt, c.jolt, 1e-5f) << "a step without landing adds nothing";
    }
    trailer.inUse = 0;
    trailer.body.mass = 0.0f;
    car.trailerIndex = -1;
    car.hitch = 0;
    b.mass = savedMass;
    gPhysicsGravity = savedGravity;
}

// The ground under a touching wheel moves against the wheel's contact motion: along the rolling
// direction it runs at the wheel's forward speed, across it at the side speed. A wheel in the air has
// no ground under it, however it last touched.
TEST_F(WheelGroundTest, TheGroundMovesUnderTouchingWheelsOnly) {
    StandOn(kAsphalt);
    CarPhysic& b = gCars[0].body;
    b.wheels[1].contactVelocity = Vec3{3, 0, 12};
    b.wheels[2].groundContact = 0;
    UpdateCarAfterPhysics(&b);
    const struct {
        int wheel;
        Vec3 ground;
    } cases[] = {{0, {0, 0, -15}}, {1, {-3, 0, -12}}, {2, {0, 0, 0}}, {3, {0, 0, -15}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wheel);
        const BodyWheel& wh = b.wheels[c.wheel];
        const Vec3 g = b.wheelGroundVelocity[c.wheel];
        EXPECT_FLOAT_EQ(g.x, c.ground.x);
        EXPECT_FLOAT_EQ(g.y, c.ground.y);
        EXPECT_FLOAT_EQ(g.z, c.ground.z);
        if (wh.groundContact) {
            EXPECT_FLOAT_EQ(Dot(g, wh.rollingDirection), b.wheelForwardSpeed[c.wheel]);
            EXPECT_FLOAT_EQ(Dot(g, wh.lateralDirection), b.wheelSideSpeed[c.wheel]);
        }
    }
}

// The race set-up decides how the ground grips: a checkpoint race (modes 3 and 4) takes each surface's
// grip as it stands and brakes the wheels only on ground of 80 % or more; a circuit race squares the
// grip and every surface brakes.
TEST_F(WheelGroundTest, ACheckpointRaceTakesTheGripsLinearlyAndOnlyHeavyGroundBrakes) {
    const RaceInfo saved = gRaceInfoSaved, live = gRaceInfo;
    const struct {
        int32_t mode;
        bool checkpoint;
    } races[] = {{1, false}, {3, true}, {4, true}, {2, false}};
    for (const auto& race : races) {
        SCOPED_TRACE(race.mode);
        RaceInfo& r = gRaceInfoSaved;
        r = RaceInfo{};
        r.RaceMode = race.mode;
        r.NumCars = 1;
        r.PlayerIndex = 0;
        r.Grid[0].GridPosition = 1;
        r.Grid[0].RouteIndex = -1;
        r.Controller[0] = 0;
        SetupRace();
        CarPhysic& b = gCars[0].body;
        for (int w = 0; w < 4; ++w) b.wheelGripCopy[w] = 1.0f;
        for (int s = 0; s < kSurfaces; ++s) {
            SCOPED_TRACE(kGround[s].name);
            StandOn(s);
            const float g = kGround[s].grip * 0.01f;
            EXPECT_FLOAT_EQ(b.wheels[0].grip, race.checkpoint ? g : g * g);
            const bool brakes = !race.checkpoint || kGround[s].wheelFactor >= 80;
            EXPECT_FLOAT_EQ(b.wheels[0].rollingResistance, brakes ? kGround[s].wheelFactor * 0.01f : 0.0f);
        }
    }
    gRaceInfoSaved = saved;
    gRaceInfo = live;
    std::fill(std::begin(gRaceDebugFlags), std::end(gRaceDebugFlags), uint8_t{0});
    gGameType = 0;
}

TEST_F(WheelGroundTest, TheFreeCameraPauseSilencesTheTyres) {
    StandOn(kGrass);
    gRaceViewState.cameraFrozen = 1;
    for (int f = 0; f < 60; ++f) UpdateCarSounds();
    gRaceViewState.cameraFrozen = 0;
    for (int k = 0; k < kGroundKinds; ++k) EXPECT_LT(gCars[0].sound.rollingVoices[k], 0) << k;
    UpdateCarSounds();
    EXPECT_GT(gCars[0].sound.rollingLevels[1], 0.0f) << "back under way, the grass is heard again";
}
