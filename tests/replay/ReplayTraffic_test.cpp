// The road traffic, the trucks' trailers and the loose bodies in the replay, on a headless demo race
// with heavy traffic: recorded while the race runs, played back at the poses they had (within what
// the frame records keep), and given back their live state when the rewind ends so that the race goes
// on where it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "HeadlessRace.h"
#include "ai/AiStep.h"
#include "ai/Traffic.h"
#include "cars/AutoStruct.h"
#include "cars/damage/PartStates.h"
#include "cars/loosebodies/SinglePylons.h"
#include "cars/trailers/Trailers.h"
#include "core/RaceState.h"
#include "core/ReplayState.h"
#include "race/RaceRules.h"
#include "race/replay/Replay.h"
#include "shell/RaceFrame.h"
#include "shell/SimulationStep.h"
#include "world/scenario/QuadFile.h"

namespace {

// The live pose of every traffic car and recorded trailer after one race frame.
struct LiveFrame {
    float time;
    std::vector<Vec3> carPosition;
    std::vector<Mat3> carRotation;  // row form
    std::vector<uint8_t> carActive;
    std::vector<uint32_t> carWheelsOff;  // bit w: wheel w has come off
    std::vector<Vec3> trailerPosition;  // engine units
    std::vector<Mat3> trailerRotation;
};

LiveFrame TakeLive() {
    LiveFrame f;
    f.time = gGameTime;
    for (int32_t i = 0; i < ReplayRecordedTraffic(); ++i) {
        const TrafficCar& c = gTrafficCars[i];
        f.carPosition.push_back(c.position);
        f.carRotation.push_back(c.rotation);
        f.carActive.push_back(c.active);
        uint32_t off = 0;
        for (int32_t w = 0; w < c.body.wheelCount && w < kTrafficMaxWheels; ++w) off |= c.wheels[w].detached ? 1u << w : 0u;
        f.carWheelsOff.push_back(off);
    }
    for (int32_t k = 0; k < ReplayRecordedTrailers(); ++k) {
        const Haenger& t = gTrailers[ReplayTrailerIndex(k)];
        f.trailerPosition.push_back(t.body.position);
        f.trailerRotation.push_back(t.body.rotation);
    }
    return f;
}

Vec3 Lerp(const Vec3& a, const Vec3& b, float t) { return a + (b - a) * t; }

class ReplayTraffic : public testsupport::HeadlessRace {
protected:
    void SetUp() override {
        HeadlessRace::SetUp();
        gFrontEnd->profile->raceOptions[2] = 3;  // traffic: heavy
        StartRace(1);
        ASSERT_NE(gTrafficMain, nullptr);
        ASSERT_GT(gNumTrafficCars, 0);
    }
    void TearDown() override {
        gRaceMode = 0;
        HeadlessRace::TearDown();
    }

    // One race frame without drawing: the simulation step, then the recorder.
    static void RaceFrame() {
        gFrameTime = kStep;
        StepSimulation(kStep);
        RecordReplayFrame();
    }

    // Runs the race for the given time, keeping the live poses after every frame.
    void Run(float seconds, std::vector<LiveFrame>* live) {
        for (float t = 0.0f; t < seconds; t += kStep) {
            RaceFrame();
            if (live) live->push_back(TakeLive());
        }
    }
};

// The frame record of the race: header, cars, then a traffic-car record per traffic car and a trailer
// record per trailer, each with its part words rounded up to an even count, then the joined streams.
TEST_F(ReplayTraffic, TheFrameRecordHoldsEveryTrafficCarAndTrailer) {
    ASSERT_EQ(ReplayRecordedTraffic(), std::min(gNumTrafficCars, kReplayMaxTraffic));
    int32_t trailers = 0;
    for (const Haenger& t : gTrailers) trailers += t.inUse ? 1 : 0;
    ASSERT_EQ(ReplayRecordedTrailers(), trailers);
    ASSERT_GT(trailers, 0) << "the demo's box trucks tow trailers";
    // The swinging and breakable parts of each model: hinges, ball joints and loads, at most 32.
    auto parts = [](const PartStateList& list) {
        int32_t n = 0;
        for (int32_t i = 0; i < std::clamp(list.nodeCount, 0, kMaxPartStateNodes); ++i) {
            const int32_t kind = list.states[i].poseSwitch;
            n += (kind == 1 || kind == 3 || kind == 6) ? 1 : 0;
        }
        return std::min(n, 32);
    };
    auto words = [&](const PartStateList& list) { return (parts(list) + 1) / 2 * 2; };
    int32_t vehicles = 0;
    for (int32_t i = 0; i < ReplayRecordedTraffic(); ++i) vehicles += 84 + 2 * words(gTrafficCars[i].partStates);
    for (int32_t k = 0; k < ReplayRecordedTrailers(); ++k) vehicles += 88 + 2 * words(gTrailers[ReplayTrailerIndex(k)].partStates);
    int32_t carParts = 0;
    for (int32_t i = 0; i < gNumCars; ++i) carParts += 2 * words(gCars[i].partStates);
    const int32_t beforeStreams = 28 + 92 * gNumCars + carParts + vehicles;
    Run(1.0f, nullptr);
    ASSERT_GT(gReplayFrameCount, 0);
    const uint8_t* record = ReplayFrameRecord(gReplayFrameCount - 1);
    ASSERT_NE(record, nullptr);
    const uint8_t* firstStream = nullptr;
    for (int32_t i = 0; i < kReplayMaxStreams && !firstStream; ++i) firstStream = ReplayStreamBytes(record, i);
    // Header, cars, traffic and trailers, then the joined streams (trains, rail objects, scripted motion).
    std::vector<uint8_t> bytes(static_cast<size_t>(gReplayFrameBytes) + 64, 0);
    const int32_t written = PackReplayFrame(LastRecordedSnapshot(), 0, bytes.data());
    struct Row {
        const char* what;
        int64_t got, want;
    } rows[] = {
        {"traffic and trailer records", ReplayVehicleBytes(), vehicles},
        {"a packed record without the streams", written, beforeStreams},
        {"the streams' offset", firstStream ? firstStream - record : beforeStreams, beforeStreams},
        {"the ring's records hold the streams after them", gReplayFrameBytes >= beforeStreams, 1},
    };
    for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.what;
    // Read back, the traffic and trailers stand where they were packed.
    ReplaySnapshot* back = new ReplaySnapshot;
    ASSERT_TRUE(UnpackReplayFrame(bytes.data(), written, gNumCars, *back));
    const ReplaySnapshot& s = LastRecordedSnapshot();
    ASSERT_EQ(back->numTraffic, s.numTraffic);
    ASSERT_EQ(back->numTrailers, s.numTrailers);
    for (int32_t i = 0; i < s.numTraffic; ++i) {
        EXPECT_EQ(back->traffic[i].position.x, s.traffic[i].position.x) << i;
        EXPECT_EQ(back->traffic[i].flags, s.traffic[i].flags & 0x503F) << i;
        EXPECT_NEAR(back->traffic[i].steering, s.traffic[i].steering, 1.0f / 16384.0f) << i;
        EXPECT_NEAR(back->traffic[i].indicator, s.traffic[i].indicator, 1.0f / 255.0f) << i;
        EXPECT_NEAR(back->traffic[i].throttle, s.traffic[i].throttle, 1.0f / 255.0f) << i;
        EXPECT_EQ(back->traffic[i].lights, s.traffic[i].lights) << i;
        EXPECT_EQ(back->traffic[i].numParts, parts(gTrafficCars[i].partStates)) << i;
        for (int32_t p = 0; p < back->traffic[i].numParts; ++p) {
            EXPECT_EQ(back->traffic[i].parts[p].flag, s.traffic[i].parts[p].flag) << i;
            for (int f = 0; f < 3; ++f)
                EXPECT_NEAR(back->traffic[i].parts[p].values[f], std::clamp(s.traffic[i].parts[p].values[f], -16.0f / 15.0f, 1.0f),
                            1.0f / 15.0f);
        }
    }
    for (int32_t k = 0; k < s.numTrailers; ++k) {
        EXPECT_EQ(back->trailers[k].position.z, s.trailers[k].position.z) << k;
        for (int e = 0; e < 9; ++e) EXPECT_NEAR(back->trailers[k].orientation.m[e], s.trailers[k].orientation.m[e], 2e-4f);
        for (int p = 0; p < kReplayTrailerProbes; ++p) EXPECT_NEAR(back->trailers[k].probes[p], s.trailers[k].probes[p], 1.0f / 255.0f);
    }
    // The light word of a played-back car: its light flags, the hazard lights (bit 2) and the beacons
    // (the level above the flags); the end of the playback gives the live ones back.
    TrafficCar& car = gTrafficCars[0];
    const uint8_t hazard = car.controlFlags[2], beacons = car.controlFlags[5];
    const uint16_t lights = car.lightFlags;
    ReplayCar shown = back->traffic[0];
    shown.flags |= kReplayTrafficActive;
    shown.lights = 0x04 | 0x08 | (20 << 6);
    SaveLiveVehicles();
    gReplayTrafficHooks.show(0, shown, true);
    EXPECT_EQ(car.lightFlags, 0x08);
    EXPECT_EQ(car.controlFlags[2], 1);
    EXPECT_EQ(car.controlFlags[5], 1);
    EXPECT_EQ(car.active, 1);
    RestoreLiveVehicles();
    EXPECT_EQ(car.lightFlags, lights);
    EXPECT_EQ(car.controlFlags[2], hazard);
    EXPECT_EQ(car.controlFlags[5], beacons);
    // A record cut short fails instead of reading past its end.
    EXPECT_FALSE(UnpackReplayFrame(bytes.data(), written - 1, gNumCars, *back));
    delete back;
}

// Twenty seconds of heavy traffic played back: at every tenth frame each traffic car is shown where it
// was (the recorder's blend of the two race frames around the frame's time) or hidden when it was
// parked or placed anew, and each trailer stands where it was.
TEST_F(ReplayTraffic, PlaybackShowsTrafficAndTrailersWhereTheyWere) {
    std::vector<LiveFrame> live;
    Run(10.0f, &live);
    // Some cars lose a wheel half way: playback shows it gone from then on.
    for (int32_t i = 0; i < ReplayRecordedTraffic(); i += 3)
        if (gTrafficCars[i].active && gTrafficCars[i].HasBody() && gTrafficCars[i].body.wheelCount > 3)
            gTrafficCars[i].wheels[3].detached = 1;
    Run(10.0f, &live);
    gRewindFromTime = 0.0001f;  // as far back as the ring goes
    ASSERT_TRUE(StartRewindPlayback());
    const int32_t first = static_cast<int32_t>(std::lround(gReplayStart * 25.0f));
    const int32_t last = static_cast<int32_t>(std::lround(gReplayEnd * 25.0f));
    int32_t shown = 0, hidden = 0, trailersSeen = 0, wheelsOff = 0;
    for (int32_t n = first; n <= last; n += 10) {
        const float clock = static_cast<float>(n) * kReplayFrameTime;
        gReplayTime = clock;
        FetchReplayStreams();
        // The two race frames the recorder blended for this frame.
        size_t j = 1;
        while (j + 1 < live.size() && live[j].time < clock) ++j;
        const LiveFrame& a = live[j - 1];
        const LiveFrame& b = live[j];
        const float t = std::clamp((clock - a.time) / (b.time - a.time), 0.0f, 1.0f);
        for (int32_t i = 0; i < ReplayRecordedTraffic(); ++i) {
            const TrafficCar& c = gTrafficCars[i];
            const bool wasShown = a.carActive[static_cast<size_t>(i)] && b.carActive[static_cast<size_t>(i)] &&
                                  Length(b.carPosition[static_cast<size_t>(i)] - a.carPosition[static_cast<size_t>(i)]) < 50.0f;
            // Playback blends its two frames too: a car placed anew within them stays hidden.
            if (!wasShown || !c.active) {
                if (!wasShown) EXPECT_FALSE(c.active) << "frame " << n << " car " << i;
                ++hidden;
                continue;
            }
            ++shown;
            const Vec3 want = Lerp(a.carPosition[static_cast<size_t>(i)], b.carPosition[static_cast<size_t>(i)], t);
            ASSERT_LT(Length(c.position - want), 0.05f) << "frame " << n << " car " << i;
            const Mat3& ra = a.carRotation[static_cast<size_t>(i)];
            for (int e = 0; e < 9; ++e) ASSERT_NEAR(c.rotation.m[e], ra.m[e] + (b.carRotation[static_cast<size_t>(i)].m[e] - ra.m[e]) * t, 0.02f);
            // The wheels stand on the recorded body; a lost one is gone.
            if (c.HasBody() && c.body.wheelCount > 0) {
                const LiveFrame& nearer = t < 0.5f ? a : b;
                const uint32_t off = nearer.carWheelsOff[static_cast<size_t>(i)];
                for (int32_t w = 0; w < c.body.wheelCount && w < kReplayWheels; ++w)
                    ASSERT_EQ(c.wheels[w].detached != 0, ((off >> w) & 1) != 0) << "frame " << n << " car " << i << " wheel " << w;
                wheelsOff += off != 0 ? 1 : 0;
                ASSERT_LT(Length(c.wheels[0].worldPosition * 10.0f - c.position), 30.0f) << "frame " << n << " car " << i;
                // Where a wheel touches the ground: under the recorded body (its ground shadow is drawn there).
                if (c.wheels[0].groundContact)
                    ASSERT_LT(Length(c.wheels[0].contactPoint * 10.0f - c.position), 30.0f) << "frame " << n << " car " << i;
            }
        }
        for (int32_t k = 0; k < ReplayRecordedTrailers(); ++k) {
            const Haenger& tr = gTrailers[ReplayTrailerIndex(k)];
            if (!tr.body.enabled) continue;
            ++trailersSeen;
            const Vec3 want = Lerp(a.trailerPosition[static_cast<size_t>(k)], b.trailerPosition[static_cast<size_t>(k)], t);
            ASSERT_LT(Length(tr.body.position - want), 0.005f) << "frame " << n << " trailer " << k;
            const Mat3& ra = a.trailerRotation[static_cast<size_t>(k)];
            for (int e = 0; e < 9; ++e)
                ASSERT_NEAR(tr.body.rotation.m[e], ra.m[e] + (b.trailerRotation[static_cast<size_t>(k)].m[e] - ra.m[e]) * t, 0.02f);
        }
    }
    std::printf("traffic shown %d times, hidden %d times; trailers seen %d times\n", shown, hidden, trailersSeen);
    EXPECT_GT(shown, 50) << "the traffic was not played back";
    EXPECT_GT(trailersSeen, 3) << "no truck's trailer was played back";
    EXPECT_GT(wheelsOff, 3) << "no car was played back without its lost wheel";
    FinishReplayPlayback();
    EXPECT_EQ(gRaceMode, 0);
}

}  // namespace

namespace {

// The loose bodies of the pool after one race frame.
struct LivePylons {
    float time;
    PylonRecord slots[kMaxPylons];
};

LivePylons TakePylons() {
    LivePylons f{};
    f.time = gGameTime;
    PylonSnapshot s;
    CapturePylonSnapshot(s);
    std::copy(std::begin(s.slots), std::end(s.slots), std::begin(f.slots));
    return f;
}

// Knocks over up to `count` of the town's kickable placed objects (pylons and crates) with small
// blasts and throws the bodies up and sideways; the indices of the objects.
std::vector<int32_t> KnockPylonsOver(int32_t count) {
    std::vector<int32_t> knocked;
    for (int32_t i = 0; i < gNumObjectPlacements && static_cast<int32_t>(knocked.size()) < count; ++i) {
        const ObjectPlacement& o = gObjectPlacements[i];
        if (o.skip || o.type < 0 || o.type >= gNumObjectTypes || gObjectTypes[o.type].kickMode < 0 ||
            gObjectTypes[o.type].model < 0)
            continue;
        KickSceneryInBlast(o.position * 0.1f, 0.5f);
        knocked.push_back(i);
    }
    return knocked;
}

void ThrowLooseBodies() {
    int32_t k = 0;
    for (SinglePylon& p : gPylons) {
        if (!p.active) continue;
        p.linearVelocity = Vec3{1.0f + 0.5f * static_cast<float>(k % 3), 4.0f, -1.0f};
        p.angularVelocity = Vec3{2.0f, 0.5f * static_cast<float>(k % 4), 1.0f};
        p.sleepState = kAwake;
        ++k;
    }
}

struct LiveState {
    std::vector<Vec3> carPosition;
    std::vector<uint8_t> carActive;
    std::vector<Vec3> trailerPosition;
    std::vector<Quat> trailerOrientation;
    std::vector<uint8_t> trailerEnabled;
    std::vector<float> trailerTravel;
    Vec3 pylonPosition[kMaxPylons];
    Vec3 pylonVelocity[kMaxPylons];
    Quat pylonOrientation[kMaxPylons];
    int16_t pylonActive[kMaxPylons];
    int32_t pylonSleep[kMaxPylons];
    std::vector<uint16_t> hidden;
};

LiveState TakeState() {
    LiveState s{};
    for (int32_t i = 0; i < ReplayRecordedTraffic(); ++i) {
        s.carPosition.push_back(gTrafficCars[i].position);
        s.carActive.push_back(gTrafficCars[i].active);
    }
    for (int32_t k = 0; k < ReplayRecordedTrailers(); ++k) {
        const Haenger& t = gTrailers[ReplayTrailerIndex(k)];
        s.trailerPosition.push_back(t.body.position);
        s.trailerOrientation.push_back(t.body.orientation);
        s.trailerEnabled.push_back(t.body.enabled);
        s.trailerTravel.push_back(t.body.wheelCount > 0 ? t.wheels[0].travel : 0.0f);
    }
    for (int32_t i = 0; i < kMaxPylons; ++i) {
        const SinglePylon& p = gPylons[i];
        s.pylonActive[i] = p.active;
        s.pylonPosition[i] = p.position;
        s.pylonVelocity[i] = p.linearVelocity;
        s.pylonOrientation[i] = p.orientation;
        s.pylonSleep[i] = p.sleepState;
    }
    for (int32_t i = 0; i < gNumObjectPlacements; ++i) s.hidden.push_back(gObjectPlacements[i].skip);
    return s;
}

// Pylons knocked over in the middle of the recording: playback shows the pool as it was at each
// time (empty and the pylons standing before the blast, the bodies flying after it), and the end of
// the rewind gives the traffic, the trailers and the loose bodies back as they were when it began;
// the race then goes on with them.
TEST_F(ReplayTraffic, KnockedPylonsPlayBackAndTheRewindGivesEverythingBack) {
    Run(3.0f, nullptr);
    const float kickTime = gGameTime;
    const std::vector<int32_t> knocked = KnockPylonsOver(6);
    ASSERT_FALSE(knocked.empty()) << "the demo town has pylons and crates";
    std::vector<LivePylons> live;
    RaceFrame();
    ThrowLooseBodies();
    live.push_back(TakePylons());
    int32_t bodies = 0;
    for (const SinglePylon& p : gPylons) bodies += p.active ? 1 : 0;
    ASSERT_GT(bodies, 0) << "nothing was knocked over";
    for (float t = 0.0f; t < 5.0f; t += kStep) {
        RaceFrame();
        live.push_back(TakePylons());
    }
    for (int32_t i : knocked) EXPECT_NE(gObjectPlacements[i].skip, 0) << "a knocked-over object is hidden while its body lives";

    const LiveState before = TakeState();
    gRewindFromTime = kickTime - 1.0f;
    ASSERT_TRUE(StartRewindPlayback());
    ASSERT_LE(gReplayStart, kickTime - 1.0f);

    // Before the blast: no loose body, every object standing.
    gReplayTime = kickTime - 0.5f;
    FetchReplayStreams();
    for (const SinglePylon& p : gPylons) EXPECT_FALSE(p.active);
    for (int32_t i : knocked) EXPECT_EQ(gObjectPlacements[i].skip, 0) << "object " << i;

    // After it: every body in its slot where it was, within the records' precision.
    int32_t compared = 0, moving = 0;
    for (size_t j = 5; j + 1 < live.size(); j += 9) {
        const float clock = std::ceil(live[j].time * 25.0f) * kReplayFrameTime;
        if (clock > gReplayEnd || clock >= live[j + 1].time) continue;
        gReplayTime = clock;
        FetchReplayStreams();
        const LivePylons& a = live[j];
        const LivePylons& b = live[j + 1];
        const float t = (clock - a.time) / (b.time - a.time);
        for (int32_t i = 0; i < kMaxPylons; ++i) {
            const PylonRecord& ra = a.slots[i];
            const PylonRecord& rb = b.slots[i];
            if (ra.state == 0 || rb.state == 0 || ra.source != rb.source || ra.node != rb.node || ra.kind != rb.kind) continue;
            const SinglePylon& p = gPylons[i];
            ASSERT_TRUE(p.active) << "slot " << i << " at " << clock;
            EXPECT_EQ(p.objectIndex, ra.kind <= 2 ? ra.source : -1);
            EXPECT_EQ(p.node, ra.node);
            const Vec3 want = ra.state == 2 && rb.state == 2 ? ra.position : Lerp(ra.position, rb.position, t);
            ASSERT_LT(Length(p.storedPosition - want), 0.05f) << "slot " << i << " at " << clock;
            for (int e = 0; e < 9; ++e) {
                const float w = ra.state == 2 && rb.state == 2
                                    ? ra.orientation.m[e]
                                    : ra.orientation.m[e] + (rb.orientation.m[e] - ra.orientation.m[e]) * t;
                ASSERT_NEAR(p.storedOrientation.m[e], w, 0.02f) << "slot " << i << " at " << clock;
            }
            ++compared;
            moving += Length(rb.position - ra.position) > 0.01f ? 1 : 0;
        }
        for (int32_t i : knocked) EXPECT_NE(gObjectPlacements[i].skip, 0) << "object " << i << " at " << clock;
    }
    std::printf("loose bodies compared %d times, %d of them moving\n", compared, moving);
    EXPECT_GT(compared, 20);
    EXPECT_GT(moving, 5) << "the thrown bodies did not fly in the replay";

    // The replay runs to its end as the game runs it, and everything is back.
    gReplayTime = gReplayStart;
    int32_t frames = 0;
    while (gRaceMode == 1 && frames < 3000) {
        gFrameTime = kStep;
        RunReplayFrame();
        ++frames;
    }
    ASSERT_EQ(gRaceMode, 0) << "the replay never ended";
    const LiveState after = TakeState();
    for (size_t i = 0; i < before.carPosition.size(); ++i) {
        EXPECT_EQ(after.carActive[i], before.carActive[i]) << "traffic car " << i;
        EXPECT_EQ(after.carPosition[i].x, before.carPosition[i].x) << "traffic car " << i;
        EXPECT_EQ(after.carPosition[i].z, before.carPosition[i].z) << "traffic car " << i;
    }
    for (size_t k = 0; k < before.trailerPosition.size(); ++k) {
        EXPECT_EQ(after.trailerEnabled[k], before.trailerEnabled[k]) << "trailer " << k;
        EXPECT_EQ(after.trailerPosition[k].x, before.trailerPosition[k].x) << "trailer " << k;
        EXPECT_EQ(after.trailerPosition[k].y, before.trailerPosition[k].y) << "trailer " << k;
        EXPECT_EQ(after.trailerOrientation[k].w, before.trailerOrientation[k].w) << "trailer " << k;
        EXPECT_EQ(after.trailerTravel[k], before.trailerTravel[k]) << "trailer " << k;
    }
    for (int32_t i = 0; i < kMaxPylons; ++i) {
        ASSERT_EQ(after.pylonActive[i], before.pylonActive[i]) << "slot " << i;
        if (!before.pylonActive[i]) continue;
        EXPECT_EQ(after.pylonPosition[i].x, before.pylonPosition[i].x) << "slot " << i;
        EXPECT_EQ(after.pylonPosition[i].y, before.pylonPosition[i].y) << "slot " << i;
        EXPECT_EQ(after.pylonVelocity[i].y, before.pylonVelocity[i].y) << "slot " << i;
        EXPECT_EQ(after.pylonOrientation[i].x, before.pylonOrientation[i].x) << "slot " << i;
        EXPECT_EQ(after.pylonSleep[i], before.pylonSleep[i]) << "slot " << i;
        EXPECT_GE(gPylons[i].registryIndex, 0) << "slot " << i << " is back in the physics world";
    }
    EXPECT_EQ(after.hidden, before.hidden) << "the scenery is hidden as it was";

    // The race goes on: the bodies keep falling and come to rest on the ground.
    for (float t = 0.0f; t < 2.0f; t += kStep) {
        RaceFrame();
        if (gRaceMode == 1) FinishReplayPlayback();
    }
    for (const SinglePylon& p : gPylons)
        if (p.active) EXPECT_TRUE(std::isfinite(p.storedPosition.y));
}

// A damaged pylon ring: counts, slots and positions that make no sense are never followed; every
// decoded slot stays a slot of the pool.
TEST_F(ReplayTraffic, ADamagedPylonRingIsNeverReadOutOfBounds) {
    KnockPylonsOver(4);
    Run(4.0f, nullptr);
    ASSERT_GT(gReplayFrameCount, 50);
    uint8_t* ring = PylonRingData();
    const int64_t written = PylonRingWritten();
    ASSERT_GT(written, 0);
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int round = 0; round < 8; ++round) {
        for (int32_t k = 0; k < 64; ++k) ring[next() % static_cast<uint32_t>(std::min<int64_t>(written, kPylonRingBytes))] = static_cast<uint8_t>(next() >> 16);
        if (round == 4)  // every count the largest
            for (int64_t p = PylonRingOldest(); p + 4 <= written; p += 4) ring[(p + 3) % kPylonRingBytes] = 0x7F;
        PylonSnapshot* s = new PylonSnapshot;
        for (int32_t n = 0; n < gReplayFrameCount; n += 7) {
            s->frame = -1;
            if (!DecodePylonFrame(*s, n)) continue;
            for (const PylonRecord& r : s->slots) {
                EXPECT_GE(r.state, 0);
                EXPECT_GE(r.node, -1);
            }
            ShowPylonSnapshot(*s);  // and the pool takes only what names a scenery object or model
        }
        EXPECT_GE(OldestPylonKeyFrame(), -1);
        delete s;
    }
    ResetPylons();
}

}  // namespace
