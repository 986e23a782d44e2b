// The recorder and the rewind without a loaded race: the window from the settings, frames written
// per multiple of 0.04 s of game time, the packed values, a stream of another kind of object joining
// the recording and coming back in playback, and the crash watch's speed rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/win/Paths.h"
#include "ai/RailObjects.h"
#include "ai/Trains.h"
#include "Platform/win/Profile.h"
#include "cars/AutoStruct.h"
#include "core/GameLoop.h"
#include "core/GameOptions.h"
#include "core/RaceState.h"
#include "core/ReplayState.h"
#include "race/RaceRules.h"
#include "race/RaceSetup.h"
#include "race/replay/Replay.h"

namespace {

std::string ConfigPath() {
    std::string folder = Platform::GetDataFolder();
    if (folder.empty()) folder = Platform::GetCurrentFolder();
    return folder + "\\Config.ini";
}

void SetReplaySetting(const char* key, const char* value) {
    ASSERT_TRUE(Platform::ProfileWriteString("Replay", key, value, ConfigPath().c_str()));
}

class Recorder : public ::testing::Test {
protected:
    void SetUp() override {
        gNumCars = 2;
        gPlayerCar = 0;
        gRaceMode = 0;
        for (int i = 0; i < 2; ++i) {
            AutoStruct& car = gCars[i];
            car.wheelCount = 4;
            car.partStates = PartStateList{};  // bodies without parts: the records are 92 bytes each
            car.body.orientation = Mat3Identity();
            car.body.worldPosition = Vec3{100.0f * static_cast<float>(i), 0, 0};
            for (int w = 0; w < 4; ++w) {
                car.body.wheels[w].minTravel = -2.0f;
                car.body.wheels[w].maxTravel = 2.0f;
                car.body.wheels[w].baseOrientation = Quat{0, 0, 0, 1};
            }
        }
        SetReplaySetting("Rewind", "");
        SetReplaySetting("RewMax", "");
    }
    void TearDown() override {
        gRaceMode = 0;
        gNumCars = 0;
        FreeRewindBuffer();
        UnregisterReplayStream("test");
        SetReplaySetting("Rewind", "");
        SetReplaySetting("RewMax", "");
    }
    static void Frame(float dt) {
        gFrameTime = dt;
        gCars[0].body.worldPosition.z += 10.0f * dt;
        RecordReplayFrame();
    }
};

TEST_F(Recorder, TheWindowComesFromTheSettings) {
    struct Case {
        const char* rewind;
        const char* rewMax;
        int32_t frames;
    } cases[] = {
        {"", "", 500},       // unset: 20 s
        {"5", "", 500},      // below 20: the ring still holds 20 s
        {"30", "60", 1500},  // "RewMax" sets the ring
        {"30", "", 750},     // "RewMax" defaults to "Rewind"
        {"30", "10", 250},   // shorter than the rewind window is allowed
        // Hand-edited ends of int32: held to the recorder's limit of 30 minutes and to a second.
        {"2147483647", "", 45000},
        {"-2147483648", "", 500},
        {"30", "2147483647", 45000},
        {"30", "-2147483648", 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rewind) + "/" + c.rewMax);
        SetReplaySetting("Rewind", c.rewind);
        SetReplaySetting("RewMax", c.rewMax);
        StartReplayRecording();
        EXPECT_EQ(gReplayRingFrames, c.frames);
        EXPECT_EQ(gRewindBufferSize, c.frames * (kReplayHeaderBytes + 2 * kReplayCarBytes));
        EXPECT_EQ(gRewindAvailable, 1);
    }
}

TEST_F(Recorder, EveryPassedMultipleOfTheFrameTimeIsOneRecord) {
    StartReplayRecording();
    Frame(0.13f);  // the first frame writes frame 0 and the multiples it passed
    EXPECT_EQ(gReplayFrameCount, 4);
    Frame(0.13f);
    EXPECT_EQ(gReplayFrameCount, 7);  // 0.26 s: frames up to 0.24
    int32_t written = 0;
    for (int i = 0; i < 40; ++i) {
        const int32_t before = gReplayFrameCount;
        Frame(0.01f);
        written += gReplayFrameCount - before;
        EXPECT_LE(gReplayFrameCount - before, 1);
    }
    EXPECT_EQ(written, 10);  // one record every fourth short frame
    // Nothing is recorded while a replay plays, and the clock stands still.
    const float clock = gGameTime;
    gRaceMode = 1;
    Frame(0.5f);
    EXPECT_EQ(gGameTime, clock);
    gRaceMode = 0;
}

TEST_F(Recorder, PackedFramesReadBackWithinTheirSteps) {
    ReplaySnapshot s;
    s.numCars = 2;
    s.camera.eye = Vec3{1, 2, 3};
    s.camera.zoom = 2.0f;
    s.camera.inside = 1;
    s.cars[0].position = Vec3{123.456f, -7.0f, 1e4f};
    Mat3FromDirection(Vec3{0.6f, 0.0f, 0.8f}, s.cars[0].orientation);
    s.cars[0].steering = 0.3f;
    s.cars[0].throttle = 1.0f;
    s.cars[0].wheels[0].quat = Quat{-1.0f, 0, 0, 1.0f};
    s.cars[0].wheels[0].travel = 1.0f;
    s.cars[0].wheels[1].spinAngle = 3.0f;
    s.cars[0].sway[0] = -0.5f;
    s.cars[0].flags = 0x25;
    std::vector<uint8_t> bytes(kReplayHeaderBytes + 2 * kReplayCarBytes + 16, 0xEE);
    EXPECT_EQ(PackReplayFrame(s, 70000, bytes.data()), kReplayHeaderBytes + 2 * kReplayCarBytes);
    // A quaternion component of -1 is stored as 0, +1 as 254.
    const size_t wheel0 = kReplayHeaderBytes + 38;
    EXPECT_EQ(bytes[wheel0 + 3], 0);
    EXPECT_EQ(bytes[wheel0 + 6], 254);

    ReplaySnapshot r;
    ASSERT_TRUE(UnpackReplayFrame(bytes.data(), static_cast<int32_t>(bytes.size()), 2, r));
    EXPECT_EQ(r.frame, 70000 & 0xFFFF);
    EXPECT_EQ(r.camera.inside, 1);
    EXPECT_FLOAT_EQ(r.camera.zoom, 2.0f);
    EXPECT_EQ(r.cars[0].position.x, 123.456f);
    EXPECT_EQ(r.cars[0].position.z, 1e4f);
    for (int e = 0; e < 9; ++e) EXPECT_NEAR(r.cars[0].orientation.m[e], s.cars[0].orientation.m[e], 2e-4f) << e;
    EXPECT_NEAR(r.cars[0].steering, 0.3f, 1e-4f);
    EXPECT_EQ(r.cars[0].throttle, 1.0f);
    EXPECT_NEAR(r.cars[0].wheels[0].travel, 1.0f, 4.0f / 255.0f);
    EXPECT_NEAR(r.cars[0].wheels[1].spinAngle, 3.0f, 6.2831853f / 1024.0f);
    EXPECT_NEAR(r.cars[0].sway[0], -7.0f / 15.0f, 1e-6f);  // 5 bits, truncated
    EXPECT_EQ(r.cars[0].flags, 0x25);
    // A record cut short fails instead of reading past its end.
    EXPECT_FALSE(UnpackReplayFrame(bytes.data(), 50, 2, r));
}

// A kind of object other than the cars: one float per frame.
float gStreamValue = 0.0f;
float gShownValue = -1.0f;
int gRestored = 0;

TEST_F(Recorder, AStreamJoinsTheRecordingAndComesBackInPlaybackAndAfter) {
    ReplayStream stream;
    stream.name = "test";
    stream.frameBytes = [] { return 4; };
    stream.capture = [](uint8_t* out) { std::memcpy(out, &gStreamValue, 4); };
    stream.show = [](const uint8_t* a, const uint8_t* b, float t) {
        float va, vb;
        std::memcpy(&va, a, 4);
        std::memcpy(&vb, b, 4);
        gShownValue = va + (vb - va) * t;
    };
    stream.saveLive = [] { gRestored = 0; };
    stream.restoreLive = [] { gRestored = 1; };
    ASSERT_TRUE(RegisterReplayStream(stream));
    StartReplayRecording();
    EXPECT_EQ(gReplayFrameBytes, kReplayHeaderBytes + 2 * kReplayCarBytes + 4);
    for (int i = 0; i < 250; ++i) {  // 10 s, one frame each
        gStreamValue = static_cast<float>(i);
        Frame(kReplayFrameTime);
    }
    // Frame 0 is the first race frame; frame k holds the state at k x 0.04 s (the summed clock may
    // fall a rounding short of the last multiple).
    ASSERT_GE(gReplayFrameCount, 250);
    ASSERT_LE(gReplayFrameCount, 251);
    gRewindFromTime = 0.0001f;
    ASSERT_TRUE(StartRewindPlayback());
    for (int32_t k : {1, 100, 247}) {
        gReplayTime = static_cast<float>(k) * kReplayFrameTime;
        FetchReplayStreams();
        EXPECT_NEAR(gShownValue, static_cast<float>(k - 1), 1e-3f) << k;
        EXPECT_NEAR(gCars[0].body.worldPosition.z, 10.0f * kReplayFrameTime * static_cast<float>(k), 1e-3f) << k;
    }
    gReplayTime = 100.5f * kReplayFrameTime;
    FetchReplayStreams();
    EXPECT_NEAR(gShownValue, 99.5f, 1e-3f);
    FinishReplayPlayback();
    EXPECT_EQ(gRestored, 1);
    EXPECT_EQ(gRaceMode, 0);
    EXPECT_NEAR(gCars[0].body.worldPosition.z, 10.0f * kReplayFrameTime * 250.0f, 1e-3f);
}

TEST_F(Recorder, TrainsAndRailObjectsComeBackInPlaybackAndAfter) {
    // A train car whose axles run along their rail and a helicopter that runs along its own, speeding up,
    // and appears after 4 s. The record keeps where each stands on its rail (placing the body from the
    // rail is the orientation's work, shown with the trains).
    gNumTrains = 1;
    gNumAniXBodies = 1;
    TrainBody& tram = gTrains[0];
    AniXBody& heli = gAniXBodies[0];
    tram.enabled = 1;
    heli.enabled = 0;
    auto run = [&](int i) {
        const float f = static_cast<float>(i);
        tram.rearAxle = 0.01f + 0.004f * f;
        tram.frontAxle = tram.rearAxle + 0.5f;
        heli.railPosition = 0.002f * f;
        heli.smoothedAcceleration = 0.01f * f;
        heli.smoothedBank = -0.02f * f;
        heli.speed = 0.1f * f;
        heli.enabled = i >= 100 ? 1 : 0;
    };
    run(0);
    StartReplayRecording();
    EXPECT_EQ(gReplayFrameBytes, kReplayHeaderBytes + 2 * kReplayCarBytes + 2 * 20) << "two bodies of 20 bytes";
    for (int i = 0; i < 250; ++i) {
        run(i);
        Frame(kReplayFrameTime);
    }
    const float liveAxle = tram.rearAxle, livePosition = heli.railPosition;
    gRewindFromTime = 0.0001f;
    ASSERT_TRUE(StartRewindPlayback());
    for (int32_t k : {50, 150}) {
        gReplayTime = static_cast<float>(k) * kReplayFrameTime;
        FetchReplayStreams();
        const float f = static_cast<float>(k - 1);
        EXPECT_NEAR(tram.rearAxle, 0.01f + 0.004f * f, 1e-5f) << k;
        EXPECT_NEAR(tram.frontAxle, tram.rearAxle + 0.5f, 1e-5f) << k;
        EXPECT_NEAR(heli.railPosition, 0.002f * f, 1e-5f) << k;
        EXPECT_NEAR(heli.smoothedAcceleration, 0.01f * f, 1e-4f) << k;
        EXPECT_NEAR(heli.smoothedBank, -0.02f * f, 1e-4f) << k;
        EXPECT_NEAR(heli.speed, 0.1f * f, 1e-3f) << k;
        EXPECT_EQ(heli.enabled, k > 100 ? 1 : 0) << k;
    }
    FinishReplayPlayback();
    EXPECT_EQ(tram.rearAxle, liveAxle) << "the live train is back";
    EXPECT_EQ(heli.railPosition, livePosition);
    EXPECT_EQ(heli.enabled, 1);
    gNumTrains = 0;
    gNumAniXBodies = 0;
    tram.enabled = heli.enabled = 0;
    tram.frontAxle = tram.rearAxle = 0.0f;
    heli.railPosition = heli.smoothedAcceleration = heli.smoothedBank = heli.speed = 0.0f;
}

// The player's rewind goes back "Rewind" seconds: at the end of int32 (which overflowed the frame
// count) it goes back to the oldest frame the ring holds, below zero not at all.
TEST_F(Recorder, AHandEditedRewindGoesBackNoFurtherThanTheRing) {
    const struct {
        const char* rewind;
        int32_t back;  // frames back from the last one; -1 back to the first
    } cases[] = {{"2", 50}, {"2147483647", -1}, {"-2147483648", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rewind);
        SetReplaySetting("Rewind", c.rewind);
        StartReplayRecording();
        for (int i = 0; i < 100; ++i) Frame(kReplayFrameTime);
        const int32_t n = gReplayFrameCount;
        ASSERT_TRUE(StartRewindPlayback());
        EXPECT_FLOAT_EQ(gReplayTime, static_cast<float>(c.back < 0 ? 0 : n - c.back) * kReplayFrameTime);
        FinishReplayPlayback();
    }
}

TEST_F(Recorder, FewFramesOrACancelHandlerRefuseTheRewind) {
    StartReplayRecording();
    for (int i = 0; i < 5; ++i) Frame(kReplayFrameTime);
    EXPECT_FALSE(StartRewindPlayback());
    for (int i = 0; i < 20; ++i) Frame(kReplayFrameTime);
    gLevelScriptHasCancelHandler = [] { return true; };
    EXPECT_FALSE(StartRewindPlayback());
    RequestAutoRewind(0, 0.0f, 0.0f);
    EXPECT_EQ(gRewindPending, 0);
    gLevelScriptHasCancelHandler = nullptr;
    EXPECT_TRUE(StartRewindPlayback());
    FinishReplayPlayback();
}

TEST_F(Recorder, TheCrashWatchStartsOnASuddenChangeOfSpeed) {
    struct Case {
        float from, to;  // km/h over one step
        bool crash;
    } cases[] = {{150, 60, true}, {100, 15, true}, {90, 15, false}, {19, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        StartReplayRecording();
        gGameOption9Set = 1;
        ResetRewind();
        // The car drives along z; its trail is what the crash camera's flight follows.
        gCars[0].trail.count = 0;
        // The speeds of this step and the one before, as the car's update after the physics keeps them.
        auto drive = [](float kmh) {
            gCars[0].body.previousSpeed = gCars[0].body.speed;
            gCars[0].body.speed = kmh / 3.6f;
            gCars[0].body.worldPosition.z += kmh / 3.6f * kReplayFrameTime * 10.0f;
            PushPositionTrail(gCars[0].trail, gCars[0].body.worldPosition);
            Frame(kReplayFrameTime);
            UpdateRewind();
        };
        for (int i = 0; i < 20; ++i) drive(c.from);
        // 2.5 s of watching, then the crash is replayed.
        for (int i = 0; i < 80 && gRaceMode == 0; ++i) drive(c.to);
        EXPECT_EQ(gRaceMode == 1, c.crash);
        if (gRaceMode == 1) {
            EXPECT_EQ(gReplayCameraMode, kReplayCamCrashFlight);  // the crash camera flight
            FinishReplayPlayback();
        }
    }
}

}  // namespace
