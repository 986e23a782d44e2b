// A race repeats: the demo race with three opponents, twenty traffic cars and the loose bodies a crash
// throws, run frame by frame through the frame driver on a fixed clock from the generators' state at
// program start, gives the same race to the bit a second time in the same program (after the first
// race was unloaded, as the main menu unloads it) and in another process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "HeadlessRace.h"
#include "TestSupport.h"
#include "ai/AiStep.h"
#include "ai/Traffic.h"
#include "cars/AutoStruct.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "core/Random.h"
#include "core/ReplayState.h"
#include "physics/RigidBody.h"
#include "race/CarRace.h"
#include "race/RaceData.h"
#include "render/Camera.h"
#include "scene/RaceViews.h"
#include "shell/FrameDriver.h"
#include "world/scenario/QuadFile.h"

namespace {

constexpr int32_t kOpponents = 3;
constexpr int32_t kTrafficCars = 20;
constexpr float kRaceSeconds = 45.0f;    // simulated, after the start
constexpr float kSampleSeconds = 0.5f;   // between two samples of the record
constexpr const char* kRecordVariable = "MIRVALO_RACE_RECORD";
constexpr unsigned kChildDeadlineMs = 600000;

// Every value a race is compared by, in the order taken, as bit patterns: two races are the same when
// their records are equal. The names say what each value is, for the message when they are not.
struct RaceRecord {
    std::vector<uint32_t> bits;
    std::vector<std::string> names;
    int32_t activePylons = 0;  // the most loose bodies at one sample
    int32_t activeTraffic = 0;
    int32_t lapTimes = 0;      // cars with a lap time at the end
    int32_t boostFrames = 0;   // frames in which an opponent burned its nitro

    void Add(const std::string& name, float value) {
        bits.push_back(std::bit_cast<uint32_t>(value));
        names.push_back(name);
    }
    void Add(const std::string& name, Vec3 v) {
        Add(name + ".x", v.x);
        Add(name + ".y", v.y);
        Add(name + ".z", v.z);
    }
    void AddInt(const std::string& name, int32_t value) {
        bits.push_back(static_cast<uint32_t>(value));
        names.push_back(name);
    }
};

// The first value in which two records differ, "" when none does.
std::string FirstDifference(const RaceRecord& a, const RaceRecord& b) {
    if (a.bits.size() != b.bits.size())
        return "the records differ in length: " + std::to_string(a.bits.size()) + " and " + std::to_string(b.bits.size());
    for (size_t i = 0; i < a.bits.size(); ++i) {
        if (a.bits[i] == b.bits[i]) continue;
        char text[160];
        std::snprintf(text, sizeof text, "%s: %.9g and %.9g (bits %08x and %08x)", a.names[i].c_str(),
                      std::bit_cast<float>(a.bits[i]), std::bit_cast<float>(b.bits[i]), a.bits[i], b.bits[i]);
        return text;
    }
    return "";
}

void Sample(RaceRecord& r) {
    const std::string at = "t=" + std::to_string(gRaceTime) + " ";
    r.Add(at + "race time", gRaceTime);
    r.AddInt(at + "shared generator", gRandomSeed);
    r.AddInt(at + "street-list generator", gStreetListSeed);
    for (int32_t i = 0; i < gNumCars; ++i) {
        const std::string car = at + "car " + std::to_string(i) + " ";
        const CarPhysic& b = gCars[i].body;
        r.Add(car + "position", b.position);
        r.Add(car + "orientation.x", b.RigidBody::orientation.x);
        r.Add(car + "orientation.y", b.RigidBody::orientation.y);
        r.Add(car + "orientation.z", b.RigidBody::orientation.z);
        r.Add(car + "orientation.w", b.RigidBody::orientation.w);
        r.Add(car + "velocity", b.linearVelocity);
        r.Add(car + "spin", b.angularVelocity);
        r.AddInt(car + "lap", gCarRace[i].Lap);
        r.AddInt(car + "nitro burning", gCars[i].BoostActive);
        r.Add(car + "last lap time", gCarRace[i].LastLapTime);
        r.Add(car + "best lap time", gCarRace[i].BestLapTime);
        r.Add(car + "damage", gCarRace[i].Damage);
        for (int32_t w = 0; w < 4; ++w) {
            const std::string wheel = car + "wheel " + std::to_string(w) + " ";
            r.Add(wheel + "travel", b.wheels[w].travel);
            r.Add(wheel + "load", b.wheels[w].load);
            r.Add(wheel + "spin", b.wheels[w].spinSpeed);
        }
    }
    int32_t traffic = 0;
    for (int32_t i = 0; i < gNumTrafficCars; ++i) {
        const TrafficCar& c = gTrafficCars[i];
        const std::string car = at + "traffic car " + std::to_string(i) + " ";
        r.AddInt(car + "active", c.active);
        r.Add(car + "position", c.position);
        r.Add(car + "velocity", c.velocity);
        traffic += c.active;
    }
    int32_t pylons = 0;
    for (int32_t i = 0; i < kMaxPylons; ++i) {
        const SinglePylon& p = gPylons[i];
        const std::string body = at + "loose body " + std::to_string(i) + " ";
        r.AddInt(body + "active", p.active);
        if (!p.active) continue;
        r.Add(body + "position", p.position);
        r.Add(body + "velocity", p.linearVelocity);
        ++pylons;
    }
    r.activePylons = std::max(r.activePylons, pylons);
    r.activeTraffic = std::max(r.activeTraffic, traffic);
}

// The frame driver's clock: a frame of 16 or 17 ms after the last one, whatever the wall clock says.
int32_t gFrameCount = 0;
uint32_t SteadyClock() { return gLastFrameMs + 16 + (++gFrameCount % 3 == 0 ? 1 : 0); }

class RaceRepeat : public testsupport::HeadlessRace {
protected:
    // The race: heavy traffic thinned to twenty cars, the player's car driven by the computer; soon
    // after the start it is put on a run at the pylons beside the start straight, so that loose bodies
    // fly; then the race runs on for kRaceSeconds.
    RaceRecord RunRace() {
        RaceRecord r;
        gFrontEnd->profile->raceOptions[2] = 3;  // traffic: heavy
        LoadRace(kOpponents, 3, 1, [](RaceData& d) {
            d.trafficDensity = 84;
            d.boostBudget = 1.0f;  // nitro in play
        });
        if (HasFatalFailure()) return r;
        EXPECT_EQ(gNumTrafficCars, kTrafficCars);
        SkipScriptCamera();  // the demo script's camera tour: the countdown starts at once
        gRaceInfo.Controller[gPlayerCar] = kControllerComputer;
        gFrameCount = 0;
        gFrameDriverCalls.clock = SteadyClock;
        Sample(r);  // the first frame
        for (int frame = 0; gRaceState != kRaceRunning && frame < 2000; ++frame) RunGameFrame();
        EXPECT_EQ(gRaceState, kRaceRunning);

        // The pylon at file (200, -90) beside the start straight, hit square on at 50 km/h from 15 m.
        CarPhysic& car = gCars[gPlayerCar].body;
        const ObjectPlacement* pylon = nullptr;
        for (int32_t i = 0; i < gNumObjectPlacements; ++i)
            if (std::fabs(gObjectPlacements[i].position.x - 200.0f) < 1 && std::fabs(gObjectPlacements[i].position.z + 90.0f) < 1)
                pylon = &gObjectPlacements[i];
        EXPECT_NE(pylon, nullptr);
        if (pylon == nullptr) return r;
        QuatFromRotationVector(Vec3{0, -1.5707964f, 0}, car.RigidBody::orientation);
        RigidBody::UpdateMatrices(&car);
        const Vec3 at = pylon->position * 0.1f - Mat3Row(car.rotation, 2) * 15.0f;
        car.position = Vec3{at.x, car.position.y + 0.05f, at.z};
        RigidBody::UpdateMatrices(&car);
        car.angularVelocity = Vec3{};
        car.sleepState = 0;
        const Quat heading = car.RigidBody::orientation;

        float nextSample = 0.0f;
        const float start = gRaceTime;
        for (int frame = 0; gRaceTime - start < kRaceSeconds && frame < 10000; ++frame) {
            // The run at the pylon, held straight on; then the computer drives the player's car on.
            if (gRaceTime - start < 1.5f) {
                car.RigidBody::orientation = heading;
                RigidBody::UpdateMatrices(&car);
                car.linearVelocity = Mat3Row(car.rotation, 2) * (50.0f / 3.6f);
                car.angularVelocity = Vec3{};
            }
            RunGameFrame();
            for (int32_t i = 0; i < gNumCars; ++i) r.boostFrames += i != gPlayerCar && gCars[i].BoostActive;
            if (gRaceTime - start >= nextSample) {
                Sample(r);
                nextSample += kSampleSeconds;
            }
        }
        EXPECT_GE(gRaceTime - start, kRaceSeconds);
        for (int32_t i = 0; i < gNumCars; ++i) r.lapTimes += gCarRace[i].LastLapTime > 0.0f;
        gFrameDriverCalls.clock = DefaultFrameDriverCalls().clock;
        return r;
    }

    // The race run by this test program started again in a process of its own; false when it did not
    // hand a record back.
    bool RunRaceInAnotherProcess(RaceRecord& out) {
        char self[4096];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0) return false;
        self[n] = '\0';
        const std::string record = data_->path() + "/race.record";
        const std::string err = data_->path() + "/child.err";
        // The child runs the one case whole: a shard's share of this program's cases, which it would
        // take over with the environment, leaves it nothing to run.
        int pid = testsupport::SpawnProgram(self, data_->path(),
                                            {{"GTEST_FILTER", "RaceRepeat.RunsTheRaceForAnotherProcess"},
                                             {"GTEST_TOTAL_SHARDS", ""},
                                             {"GTEST_SHARD_INDEX", ""},
                                             {kRecordVariable, record}},
                                            err);
        if (pid < 0) return false;
        const int status = testsupport::WaitForChild(pid, kChildDeadlineMs);
        if (status != 0) {
            ADD_FAILURE() << "the other process ended with " << status << ":\n" << testsupport::ReadFile(err);
            return false;
        }
        const std::string bytes = testsupport::ReadFile(record);
        if (bytes.empty() || bytes.size() % sizeof(uint32_t) != 0) return false;
        out.bits.resize(bytes.size() / sizeof(uint32_t));
        std::memcpy(out.bits.data(), bytes.data(), bytes.size());
        return true;
    }
};

TEST_F(RaceRepeat, TheSameSeedGivesTheSameRaceTwiceInOneProgram) {
    const RaceRecord first = RunRace();
    ASSERT_FALSE(HasFatalFailure());
    std::printf("most loose bodies at once %d, most traffic cars driving %d, cars with a lap time %d\n",
                first.activePylons, first.activeTraffic, first.lapTimes);
    EXPECT_GE(first.activePylons, 1) << "the crash threw no loose body";
    EXPECT_GE(first.activeTraffic, 5) << "hardly any traffic drove";
    EXPECT_GE(first.lapTimes, 1) << "nobody completed a lap";
    EXPECT_GE(first.boostFrames, 1) << "no opponent burned its nitro";

    // The second race after the first was unloaded, as the main menu unloads it, from the same state
    // of the generators.
    TearDown();
    SetUp();
    ASSERT_FALSE(HasFatalFailure());
    const RaceRecord second = RunRace();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(FirstDifference(first, second), "");
}

TEST_F(RaceRepeat, TheSameSeedGivesTheSameRaceInAnotherProcess) {
    const RaceRecord here = RunRace();
    ASSERT_FALSE(HasFatalFailure());
    RaceRecord there;
    ASSERT_TRUE(RunRaceInAnotherProcess(there)) << "no record came back";
    there.names = here.names;
    EXPECT_EQ(FirstDifference(here, there), "");
}

// The other process's side of the test above: it runs only when that test starts it.
TEST_F(RaceRepeat, RunsTheRaceForAnotherProcess) {
    const char* path = std::getenv(kRecordVariable);
    if (path == nullptr) GTEST_SKIP() << "started by TheSameSeedGivesTheSameRaceInAnotherProcess only";
    const RaceRecord r = RunRace();
    ASSERT_FALSE(HasFatalFailure());
    testsupport::WriteFile(path, std::string(reinterpret_cast<const char*>(r.bits.data()), r.bits.size() * sizeof(uint32_t)));
}

}  // namespace
