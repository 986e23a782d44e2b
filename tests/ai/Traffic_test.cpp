// Road traffic on the demo town: the demo street list and vehicle files, the lane graph of the town's
// roads, and five simulated minutes of twenty traffic cars around a player driving the circuit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../track/TrackTestUtil.h"
#include "Platform/gfx/Gfx.h"
#include "render/Renderer.h"
#include "AiTestUtil.h"
#include "TestSupport.h"
#include "ai/AiStep.h"
#include "ai/TrafficDrive.h"
#include "ai/TrafficFiles.h"
#include "ai/TrafficLoading.h"
#include "core/RaceInfo.h"
#include "core/GameLoop.h"
#include "core/Random.h"
#include "physics/PhysicsWorld.h"
#include "world/ModelStore.h"
#include "world/RaceTrack.h"
#include "world/roads/RoadNet.h"

namespace {

constexpr float kDt = 1.0f / 30.0f;
constexpr int32_t kCars = 20;

class DemoTraffic : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(tracktest::DemoFolder().empty());
        cwd_ = std::make_unique<testsupport::ScopedCwd>(tracktest::DemoFolder());
        ASSERT_TRUE(LoadRoadNet("Scenarios\\DemoTown\\V1\\Tracks\\Roads.net"));
        ASSERT_TRUE(LoadRaceTrack("DemoTown", 1));
    }
    void TearDown() override {
        aitest::FreeTestTraffic();
        FreeRaceTrack();
        cwd_.reset();
    }

    // The demo street list's vehicle types on kCars cars (vehicle files only: no models are needed
    // to drive), the manager reset and its drivers registered.
    TrafficMain& Load(int32_t seed) {
        gRandomSeed = seed;
        EXPECT_EQ(ReadStreetList("DemoTown", false), 4);
        gTrafficCapacity = kCars;
        gTrafficVehicleTypes.assign(kCars, TrafficVehicleType{});
        delete[] gTrafficCars;
        gTrafficCars = new TrafficCar[kCars];
        gNumTrafficTypes = 0;
        for (int32_t i = 0; i < kCars; ++i) {
            const StreetListEntry& e = gStreetList[static_cast<size_t>(i % 3)];
            TrafficVehicleType& t = gTrafficVehicleTypes[static_cast<size_t>(i)];
            EXPECT_TRUE(ReadTrafficVehicleFile(e.typeName, t)) << e.typeName;
            t.speedFactor = e.speedFactor;
            t.boundsMin = {-9, 0, -24};
            t.boundsMax = {9, 14, 24};
            ++gNumTrafficTypes;
            InitTrafficCar(i, i, true);
        }
        gNumTrafficCars = gNumTrafficCarsLoaded = kCars;
        CreateTrafficMain();
        auto& m = *static_cast<TrafficMain*>(gTrafficMain);
        m.Reset();
        m.RegisterTrafficCars();
        m.Enable();
        m.logSpawns = 1;
        return m;
    }

    // The player drives the circuit at 20 m/s.
    void MovePlayer(TrafficMain& m, float time) {
        const float speed = 200.0f;  // script units per second
        const float along = std::fmod(time * speed, gRaceTrack.length);
        int32_t k = 0;
        while (k + 1 < gRaceTrack.count && gRaceTrack.points[k + 1].distance < along) ++k;
        const Vec3 a = gRaceTrack.points[k].position;
        const Vec3 b = gRaceTrack.points[(k + 1) % gRaceTrack.count].position;
        const float seg = std::max(Length(b - a), 1e-3f);
        const float f = std::clamp((along - gRaceTrack.points[k].distance) / seg, 0.0f, 1.0f);
        m.playerPosition = a + (b - a) * f;
        m.playerVelocity = (b - a) * (20.0f / seg);
    }

    // A null device holds the models' buffers, with the renderer's standard scratch and dirt pictures,
    // which the types' bodies take as their damage layer. Null when it cannot be made.
    static Gfx::System* OpenNullDevice() {
        Gfx::SetNullAdapterConfig(Gfx::NullAdapterConfig{});
        Gfx::System* system = Gfx::CreateSystem(32, Gfx::Backend::Null);
        Gfx::PresentParams pp{};
        pp.backBufferWidth = 640;
        pp.backBufferHeight = 480;
        pp.windowed = 1;
        if (system->CreateDevice(0, 1, nullptr, Gfx::kCreateMultithreaded, pp, &gRenderDevice) != Gfx::kOk)
            return nullptr;
        for (int32_t k : {kTexDirt, kTexScratch})
            if (gRenderDevice->CreateTexture(8, 8, 1, 0, Gfx::kFmtA8R8G8B8, Gfx::kPoolManaged, &gStdTextures[k]) !=
                Gfx::kOk)
                return nullptr;
        return system;
    }
    static void CloseNullDevice(Gfx::System* system) {
        for (int32_t k : {kTexDirt, kTexScratch}) {
            gStdTextures[k]->Release();
            gStdTextures[k] = nullptr;
        }
        gRenderDevice->Release();
        gRenderDevice = nullptr;
        system->Release();
    }

    std::unique_ptr<testsupport::ScopedCwd> cwd_;
};

TEST_F(DemoTraffic, TheTownsRoadsGiveLanesAndJunctions) {
    Load(7);
    ASSERT_FALSE(GetTrafficPool().lanes.empty());
    int32_t junctionLanes = 0, giveWay = 0, checks = 0;
    for (const auto& l : GetTrafficPool().lanes) {
        junctionLanes += l->section->classByte == 3;
        giveWay += l->kind >= kTurnStraight;
        checks += l->needsCheck;
        EXPECT_FALSE(l->next == nullptr && !l->needsCheck) << "a lane without a unique successor ends in a check";
    }
    EXPECT_GT(junctionLanes, 6);
    EXPECT_GT(checks, 3);
    int32_t nodesWithConflicts = 0;
    for (const auto& n : GetTrafficPool().nodes) {
        bool any = false;
        for (const auto& [from, links] : n->successors)
            for (const LaneLink& l : links) any = any || !l.conflicts.empty();
        nodesWithConflicts += any;
    }
    EXPECT_GE(nodesWithConflicts, 2) << "the crossing and the T-junction have movements that cross";
    (void)giveWay;
}

struct RunResult {
    TrafficStats stats;
    double poseSum = 0;
    float worstLaneError = 0;
    float closest = 1e9f;
    float worstJump = 0;
    int32_t overLimit = 0;
    int32_t junctionClashes = 0;
    int32_t spawnsInside = 0;
    size_t spawnCount = 0;
    float longestWait = 0;
    int32_t maxActive = 0;
    int64_t waitingAtEnd = 0;
};

RunResult Simulate(TrafficMain& m, float seconds, void (*move)(TrafficMain&, float, void*), void* self) {
    RunResult r;
    std::vector<float> waited(kCars, 0.0f);
    std::vector<Vec3> last(kCars);
    std::vector<uint8_t> wasActive(kCars, 0);
    std::vector<uint32_t> placements(kCars, 0);
    std::vector<const TrafficLane*> lanes(kCars, nullptr);
    gFrameTime = kDt;
    const int32_t steps = static_cast<int32_t>(seconds / kDt);
    for (int32_t s = 0; s < steps; ++s) {
        const float time = static_cast<float>(s) * kDt;
        move(m, time, self);
        m.DriveCars(kDt);
        m.UpdateSpawning(kDt);
        const int32_t active = m.CountActiveTrafficDrivers();
        r.maxActive = std::max(r.maxActive, active);
        if (active > m.Limit() + 1 || active > kCars) ++r.overLimit;
        for (int32_t i = 0; i < kCars; ++i) {
            const TrafficDriver& d = GetTrafficPool().drivers[static_cast<size_t>(i)];
            const TrafficCar& c = gTrafficCars[i];
            if (!d.active) {
                wasActive[static_cast<size_t>(i)] = 0;
                continue;
            }
            // On its lane: the driver's own measure of the body's offset from its lane (a lane change
            // shifts it on purpose until it is done).
            if (!d.laneChanging && d.lane && !d.lane->junctionLane)
                r.worstLaneError = std::max(r.worstLaneError, std::fabs(d.lateral));
            // Moving on: never further in a step than its speed allows (spawns excepted).
            if (wasActive[static_cast<size_t>(i)] && placements[static_cast<size_t>(i)] == d.placements)
                r.worstJump = std::max(r.worstJump, Length(c.position - last[static_cast<size_t>(i)]) - c.speed * kDt * 10.0f);
            lanes[static_cast<size_t>(i)] = d.lane;
            last[static_cast<size_t>(i)] = c.position;
            placements[static_cast<size_t>(i)] = d.placements;
            wasActive[static_cast<size_t>(i)] = 1;
            waited[static_cast<size_t>(i)] = d.waitTimer > 0.0f ? waited[static_cast<size_t>(i)] + kDt : 0.0f;
            r.longestWait = std::max(r.longestWait, waited[static_cast<size_t>(i)]);
            r.poseSum += c.position.x * 0.001 + c.position.z * 0.002 + i;
            for (int32_t j = i + 1; j < kCars; ++j) {
                const TrafficDriver& o = GetTrafficPool().drivers[static_cast<size_t>(j)];
                if (!o.active) continue;
                const float dist = Length(gTrafficCars[j].position - c.position);
                r.closest = std::min(r.closest, dist);
                // Two cars on movements that cross inside one junction at the same time.
                if (d.lane->junctionLane && o.lane->junctionLane && d.lane->entryNode == o.lane->entryNode &&
                    d.lane->prev && o.lane->prev) {
                    const auto* succ = m.graph.Successors(*d.lane->prev);
                    for (const LaneLink& l : succ ? *succ : std::vector<LaneLink>{})
                        if (l.target == d.lane->slot &&
                            std::count(l.conflicts.begin(), l.conflicts.end(), o.lane->slot) != 0)
                            ++r.junctionClashes;
                }
            }
        }
    }
    r.stats = m.stats;
    for (const TrafficDriver& d : GetTrafficPool().drivers) r.waitingAtEnd += d.active && d.waitTimer > 0.0f;
    r.spawnCount = m.spawnLog.size();
    for (const TrafficSpawnRecord& sp : m.spawnLog) r.spawnsInside += sp.focalSum < sp.inner;
    return r;
}

}  // namespace

// Gives the free mover access to the fixture's helper.
class DemoTrafficRun : public DemoTraffic {
public:
    void MovePlayerPublic(TrafficMain& m, float time) { MovePlayer(m, time); }
};

TEST_F(DemoTrafficRun, FiveMinutesOfTwentyCarsKeepLanesGiveWayAndStayOutOfView) {
    TrafficMain& m = Load(7);
    const RunResult r = Simulate(
        m, 300.0f, [](TrafficMain& mm, float t, void* self) { static_cast<DemoTrafficRun*>(self)->MovePlayerPublic(mm, t); },
        this);
    std::printf("spawns %lld parks %lld lane changes %lld give-way stops %lld starts %lld max active %d closest %.1f lane error %.3f\n",
                static_cast<long long>(r.stats.spawns), static_cast<long long>(r.stats.parks),
                static_cast<long long>(r.stats.laneChanges),
                static_cast<long long>(r.stats.giveWayStops), static_cast<long long>(r.stats.giveWayStarts), r.maxActive,
                r.closest, r.worstLaneError);
    EXPECT_GT(r.stats.spawns, 10) << "traffic comes and goes around the moving player";
    EXPECT_GT(r.stats.parks, 0);
    EXPECT_GE(r.maxActive, 5);
    EXPECT_EQ(r.overLimit, 0);
    EXPECT_LT(r.worstLaneError, 30.0f) << "script units off the lane";
    EXPECT_LT(r.worstJump, 1.0f) << "a car moved further than its speed";
    EXPECT_EQ(r.junctionClashes, 0);
    EXPECT_GT(r.closest, 20.0f) << "two cars' centres came this close";
    EXPECT_EQ(r.spawnsInside, 0) << "spawned inside the player's near zone";
    EXPECT_EQ(r.spawnCount, static_cast<size_t>(r.stats.spawns));
    EXPECT_GT(r.stats.giveWayStops, 0) << "somebody had to give way in five minutes";
    // Every stop ends in a start, unless the car was parked or stopped for good while it waited, or
    // waits now.
    EXPECT_LE(r.stats.giveWayStops - r.stats.giveWayStarts - r.stats.waitsAbandoned, r.waitingAtEnd);
    EXPECT_LT(r.longestWait, 60.0f) << "a car waited at a give-way line for good";
}

TEST_F(DemoTrafficRun, TheSameSeedGivesTheSameTraffic) {
    auto mover = [](TrafficMain& mm, float t, void* self) { static_cast<DemoTrafficRun*>(self)->MovePlayerPublic(mm, t); };
    TrafficMain& a = Load(1234);
    const RunResult ra = Simulate(a, 60.0f, mover, this);
    TrafficMain& b = Load(1234);
    const RunResult rb = Simulate(b, 60.0f, mover, this);
    EXPECT_EQ(ra.poseSum, rb.poseSum);
    EXPECT_EQ(ra.stats.spawns, rb.stats.spawns);
    EXPECT_EQ(ra.stats.giveWayStops, rb.stats.giveWayStops);
    EXPECT_EQ(ra.stats.laneChanges, rb.stats.laneChanges);
}

// A race AI car comes up behind a slow traffic car on the circuit: it follows or passes, and the two
// bodies never overlap.
TEST_F(DemoTraffic, ARaceCarBehindTrafficPassesOrFollowsNeverThrough) {
    Load(7);
    delete gTrafficMain;  // the traffic car is moved by hand here
    gTrafficMain = nullptr;
    for (float trafficSpeed : {0.0f, 5.0f, 9.0f}) {
        aitest::ResetCars();
        gGameType = 1;
        aitest::PlaceCar(0, 10, 0.0f, 20.0f);
        gNumCars = 1;
        gRaceInfo.TotalLaps = 3;
        TrafficCar& t = gTrafficCars[0];
        t.active = 1;
        for (int32_t i = 1; i < kCars; ++i) gTrafficCars[i].active = 0;
        // The traffic car drives the racing line's middle 150 m ahead.
        float along = gCars[0].trackPosition.distance + 1500.0f;
        aitest::BikeRace race;
        float closest = 1e9f;
        bool passed = false;
        for (int32_t s = 0; s < 40 * 50; ++s) {
            along += trafficSpeed * 0.02f * 10.0f;
            const float wrapped = std::fmod(along, gRaceTrack.length);
            int32_t k = 0;
            while (k + 1 < gRaceTrack.count && gRaceTrack.points[k + 1].distance < wrapped) ++k;
            const TrackPoint& p = gRaceTrack.points[k];
            const Vec3 fwd = Mat3Column(p.orientation, 2);
            t.position = p.position + fwd * (wrapped - p.distance);
            Mat3FromDirectionRef(fwd, Vec3{0, 1, 0}, t.rotation);
            t.velocity = fwd * trafficSpeed;
            t.speed = trafficSpeed;
            race.Step(0.02f);
            const Vec3 rel = t.position - gCars[0].body.position * 10.0f;
            // Box test in the traffic car's frame: 9 x 24 for the traffic car, 9 x 22 for the race car.
            const float lon = std::fabs(Dot(rel, fwd));
            const float lat = std::fabs(Dot(rel, Mat3Column(p.orientation, 0)));
            if (lon < 46.0f) closest = std::min(closest, lat);
            passed = passed || Dot(rel, fwd) < -60.0f;
        }
        EXPECT_GT(closest, 18.0f) << "traffic at " << trafficSpeed << " m/s: the cars' sides met";
        if (trafficSpeed < 1.0f) EXPECT_TRUE(passed) << "a standing traffic car is passed";
        std::printf("traffic %.0f m/s: passed %d closest side distance %.1f\n", trafficSpeed, passed ? 1 : 0, closest);
    }
    aitest::ResetCars();
    gGameType = 0;
}

// The game's own load: the demo street list draws 24 cars of the three types with their models,
// keeps the van within its limit of 6, and the race's traffic level picks how many take part.
TEST_F(DemoTraffic, InitTrafficLoadsTheDemoTypesWithTheirModels) {
    Gfx::System* system = OpenNullDevice();
    ASSERT_NE(system, nullptr);
    RaceInfo race{};
    std::snprintf(race.ScenarioName, sizeof race.ScenarioName, "DemoTown");
    race.TrafficLevel = 50;
    InitTraffic(race);
    ASSERT_NE(gTrafficMain, nullptr);
    EXPECT_EQ(gTrafficCapacity, 24);
    EXPECT_EQ(gNumTrafficCarsLoaded, 24);
    EXPECT_EQ(gNumTrafficCars, 12);
    int32_t vans = 0;
    for (int32_t i = 0; i < gNumTrafficTypes; ++i) {
        const TrafficVehicleType& t = gTrafficVehicleTypes[static_cast<size_t>(i)];
        EXPECT_GE(t.model, 0) << t.typeName;
        EXPECT_GE(t.modelWheelFront, 0) << t.typeName;
        EXPECT_NE(t.collision, nullptr) << t.typeName;
        EXPECT_LT(t.boundsMin.z, -15.0f) << t.typeName;
        EXPECT_GT(t.topSpeed * t.speedFactor, 0.0f) << t.typeName;
        vans += std::strcmp(t.typeName, "lieferwagen") == 0;
        // A body that dents also scratches: it has the damage layer, clean and with no pass pending.
        const ModelRecord* body = GetModel(t.model);
        ASSERT_NE(body, nullptr) << t.typeName;
        EXPECT_EQ(body->hasDamageLayer, 1) << t.typeName;
        EXPECT_NE(body->damageBuffer, nullptr) << t.typeName;
        EXPECT_EQ(body->scratchTexture, gStdTextures[kTexScratch]) << t.typeName;
        EXPECT_EQ(body->dirtTexture, gStdTextures[kTexDirt]) << t.typeName;
        EXPECT_EQ(body->damagePass, 0) << t.typeName;
        EXPECT_EQ(body->damageAmount, 0.0f) << t.typeName;
    }
    EXPECT_LE(vans, 6);
    EXPECT_GT(vans, 0);
    // Trucks and cars alike stand on their type's mass: each wheel springs and damps with its share of
    // it, the body turns with the type's inertia, and the wheels are as large as the wheel model.
    int32_t trucks = 0, cars = 0;
    for (int32_t i = 0; i < gNumTrafficCarsLoaded; ++i) {
        const TrafficCar& c = gTrafficCars[i];
        ASSERT_GE(c.typeIndex, 0);
        const TrafficVehicleType& t = gTrafficVehicleTypes[static_cast<size_t>(c.typeIndex)];
        SCOPED_TRACE(t.typeName);
        ++(std::strncmp(t.typeName, "lkw_", 4) == 0 ? trucks : cars);
        EXPECT_NEAR(c.body.mass, t.mass, t.mass * 1e-5f);
        const Vec3 size = (t.boundsMax - t.boundsMin) * 0.1f;
        EXPECT_NEAR(c.body.localInertia(1, 1), (size.x * size.x + size.z * size.z) / 9.0f * t.mass, t.inertia * 1e-4f);
        const ModelRecord* wheelModel = GetModel(t.modelWheelFront);
        ASSERT_NE(wheelModel, nullptr);
        ASSERT_EQ(c.body.wheelCount, t.wheelCount);
        const float share = gPhysicsGravity * t.mass * 2.0f / static_cast<float>(t.wheelCount);
        for (int32_t w = 0; w < c.body.wheelCount; ++w) {
            EXPECT_NEAR(c.wheels[w].spring, share, share * 1e-5f) << "wheel " << w;
            EXPECT_NEAR(c.wheels[w].damper, share * 0.5f, share * 1e-5f) << "wheel " << w;
            EXPECT_NEAR(c.wheels[w].radius, wheelModel->radius * 0.098f, 1e-5f) << "wheel " << w;
        }
    }
    EXPECT_GT(trucks, 0);
    EXPECT_GT(cars, 0);
    EXPECT_EQ(gTrafficCars[3].typeIndex, 3);
    EXPECT_GT(gTrafficCars[3].GetCruiseSpeed(), 5.0f);
    ReassignTrafficCars();
    EXPECT_EQ(GetTrafficPool().drivers.size(), 12u);
    EXPECT_FALSE(GetTrafficPool().lanes.empty());
    FreeTrafficTypes();
    FreeTrafficTables();
    EXPECT_EQ(gTrafficMain, nullptr);
    EXPECT_EQ(gTrafficCars, nullptr);
    CloseNullDevice(system);
}

// A body that draws one of its colour sets at random wears it at every level of detail: the medium and
// low models are loaded with the body's set, so a car keeps its paint as it draws away.
TEST_F(DemoTraffic, TheCoarserModelsWearTheColourSetTheBodyDrew) {
    testsupport::TempDir data;
    ASSERT_TRUE(testsupport::WriteDemoContent(data.path()));
    testsupport::ScopedCwd here(data.path());
    // The saloon's paint in four sets, one colour a set, the same list in all three models.
    const std::string folder = data.path() + "/Traffic/pkw_rot/";
    for (const char* model : {"pkw_rot", "pkw_rot_med", "pkw_rot_low"}) {
        const std::string path = folder + model + ".MTL";
        std::string text = testsupport::ReadFile(path);
        const size_t at = text.find("Diffuse 0xB02020");
        ASSERT_NE(at, std::string::npos) << model;
        text.replace(at, std::strlen("Diffuse 0xB02020"), "Diffuse 0x000001 0x000002 0x000003 0x000004");
        if (std::strcmp(model, "pkw_rot") == 0) text = "ColSetInf a b c d\n" + text;
        testsupport::WriteFile(path, text);
    }
    Gfx::System* system = OpenNullDevice();
    ASSERT_NE(system, nullptr);
    // The paint's set of a model: its colour, 1 to 4.
    auto paintSet = [](int32_t id) {
        const ModelRecord* m = GetModel(id);
        for (int32_t i = 0; m && i < m->materialCount; ++i)
            if (m->materials[i].diffuse >= 1 && m->materials[i].diffuse <= 4) return m->materials[i].diffuse;
        return 0;
    };
    std::vector<int32_t> drawn;
    for (int32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        gRandomSeed = seed;
        gTrafficCapacity = 1;
        gTrafficVehicleTypes.assign(1, TrafficVehicleType{});
        gNumTrafficTypes = 0;
        ASSERT_TRUE(LoadTrafficType("pkw_rot"));
        const TrafficVehicleType& t = gTrafficVehicleTypes[0];
        const int32_t body = paintSet(t.model);
        ASSERT_GE(body, 1);
        EXPECT_EQ(paintSet(t.modelMed), body);
        EXPECT_EQ(paintSet(t.modelLow), body);
        drawn.push_back(body);
        FreeTrafficTypes();
    }
    std::sort(drawn.begin(), drawn.end());
    EXPECT_GT(std::unique(drawn.begin(), drawn.end()) - drawn.begin(), 1) << "the body always drew the same set";
    CloseNullDevice(system);
}

// A quick reload clears the manager while cars drive, resets it and registers the cars again (the
// synchronous reload re-initialises every car first): the traffic fills the band again afterwards.
TEST_F(DemoTrafficRun, AResetWhileDrivingStartsAgainCleanly) {
    TrafficMain& m = Load(7);
    for (int32_t s = 0; s < 900; ++s) {
        MovePlayerPublic(m, static_cast<float>(s) * kDt);
        m.DriveCars(kDt);
        m.UpdateSpawning(kDt);
    }
    ASSERT_GT(m.CountActiveTrafficDrivers(), 0);
    m.Clear();
    EXPECT_EQ(m.CountActiveTrafficDrivers(), 0);
    m.Reset();
    ReassignTrafficCars();
    m.Enable();
    for (int32_t s = 0; s < 900; ++s) {
        MovePlayerPublic(m, static_cast<float>(s) * kDt);
        m.DriveCars(kDt);
        m.UpdateSpawning(kDt);
    }
    EXPECT_GT(m.CountActiveTrafficDrivers(), 0);
    for (const auto& l : GetTrafficPool().lanes)
        for (const TrafficDriver* d : l->cars) EXPECT_TRUE(d->lane == l.get() || (d->laneChanging && d->prevLane == l.get()));
}

namespace {

// What a built graph and its drivers are, by slot: enough to tell a rebuilt graph from another.
std::vector<float> PoolShape(const TrafficPool& p) {
    std::vector<float> v;
    auto slot = [](const auto* r) { return r ? static_cast<float>(r->slot) : -1.0f; };
    v.push_back(static_cast<float>(p.sections.size()));
    for (const auto& e : p.sections) {
        v.insert(v.end(), {slot(e->start), slot(e->end), static_cast<float>(e->lanes.size()),
                           static_cast<float>(e->oneWay), static_cast<float>(e->noSpawn), e->curve->arcLength});
    }
    v.push_back(static_cast<float>(p.lanes.size()));
    for (const auto& l : p.lanes) {
        v.insert(v.end(),
                 {slot(l->section), static_cast<float>(l->reversed), l->offset, l->tStart, l->tEnd, slot(l->entryNode),
                  slot(l->exitNode), slot(l->next), slot(l->prev), slot(l->left), slot(l->right),
                  static_cast<float>(l->kind), static_cast<float>(l->needsCheck), static_cast<float>(l->junctionLane)});
    }
    v.push_back(static_cast<float>(p.nodes.size()));
    for (const auto& n : p.nodes) {
        v.insert(v.end(), {static_cast<float>(n->successors.size()), static_cast<float>(n->sections.size()),
                           static_cast<float>(n->plain)});
    }
    v.push_back(static_cast<float>(p.points.entries.size()));
    for (const TrafficPointIndex::Entry& e : p.points.entries)
        v.insert(v.end(), {e.position.x, e.position.z, slot(e.section), static_cast<float>(e.id)});
    v.push_back(static_cast<float>(p.drivers.size()));
    for (const TrafficDriver& d : p.drivers)
        v.insert(v.end(), {static_cast<float>(d.car), static_cast<float>(d.active)});
    return v;
}

}  // namespace

// The pool lives from its first use to the manager's Clear; a reload (Clear, Reset, registration)
// builds the same graph and drivers into a fresh one, and the manager's end takes the pool with it.
TEST_F(DemoTrafficRun, ClearDestroysThePoolAndAReloadRebuildsTheSameGraph) {
    TrafficMain& m = Load(7);
    ASSERT_NE(gTrafficPool, nullptr);
    EXPECT_EQ(gTrafficPool->manager, &m);
    const std::vector<float> built = PoolShape(*gTrafficPool);
    // Every curve point of a section that may receive traffic is indexed, and only those.
    size_t spawnable = 0;
    for (const auto& e : gTrafficPool->sections) spawnable += e->noSpawn ? 0 : e->polyline.size();
    EXPECT_EQ(gTrafficPool->points.entries.size(), spawnable);
    for (const TrafficPointIndex::Entry& e : gTrafficPool->points.entries) EXPECT_EQ(e.section->noSpawn, 0);

    for (int32_t s = 0; s < 600; ++s) {
        MovePlayerPublic(m, static_cast<float>(s) * kDt);
        m.DriveCars(kDt);
        m.UpdateSpawning(kDt);
    }
    ASSERT_GT(m.CountActiveTrafficDrivers(), 0);
    m.RegisterObstacle(&gTrafficCars[0], (kObstacleTrafficCar << 16) + 0);
    ASSERT_EQ(gTrafficPool->obstacles.usedCount, 1);
    // A reset alone (the quick reload's first step) rebuilds the graph in the same pool, with its
    // cars parked and nothing left of the old graph's points.
    m.Reset();
    EXPECT_EQ(PoolShape(*gTrafficPool), built);

    m.Clear();
    EXPECT_EQ(gTrafficPool, nullptr);
    EXPECT_TRUE(m.obstacleById.empty());
    const TrafficPool& fresh = GetTrafficPool();
    EXPECT_EQ(gTrafficPool, &fresh);
    EXPECT_TRUE(fresh.sections.empty() && fresh.lanes.empty() && fresh.drivers.empty() && fresh.nodes.empty());
    EXPECT_EQ(fresh.obstacles.usedCount, 0);
    EXPECT_TRUE(fresh.points.entries.empty());
    EXPECT_EQ(fresh.manager, nullptr);
    EXPECT_EQ(fresh.scanCursor, 0u);

    m.Reset();
    m.RegisterTrafficCars();
    ASSERT_NE(gTrafficPool, nullptr);
    EXPECT_EQ(gTrafficPool->manager, &m);
    EXPECT_EQ(PoolShape(*gTrafficPool), built);
    EXPECT_EQ(gTrafficPool->drivers[0].ownObstacle, -1) << "the old obstacle record went with the old pool";

    // A race with traffic turned down to none builds no graph, though the cars are loaded.
    m.Clear();
    gNumTrafficCars = 0;
    m.Reset();
    EXPECT_TRUE(GetTrafficPool().sections.empty() && GetTrafficPool().nodes.empty());
    EXPECT_EQ(GetTrafficPool().manager, nullptr);
    gNumTrafficCars = gNumTrafficCarsLoaded;

    CreateTrafficMain();
    EXPECT_EQ(gTrafficPool, nullptr) << "a new manager does not inherit the old one's records";
}
