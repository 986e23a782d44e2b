// The replay on a real race of the demo content, headless: four cars driven by the AI, recorded for
// 30 s and played back frame by frame; the logged sounds come back at their frames; a crash of the
// player's car is rewound and the race goes on to its finish from the state it had; frame capture
// asked for by the level script writes numbered pictures in the user's folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ai/RailObjects.h"
#include "ai/Trains.h"
#include "core/Random.h"
#include "Platform/audio/Audio.h"
#include "Platform/gfx/Gfx.h"
#include "Platform/win/Paths.h"
#include "Platform/win/Profile.h"
#include "Platform/win/Time.h"
#include "RaceFixture.h"
#include "TestSupport.h"
#include "cars/AutoStruct.h"
#include "cars/visuals/CarShadows.h"
#include "core/ReplayState.h"
#include "core/RaceInfo.h"
#include "core/GameOptions.h"
#include "core/RaceState.h"
#include "frontend/Profiles.h"
#include "gui/Element.h"
#include "render/SceneServices.h"
#include "input/Input.h"
#include "hud/HudFrame.h"
#include "race/CarRace.h"
#include "race/ProfileData.h"
#include "race/RaceData.h"
#include "race/RaceRules.h"
#include "race/RaceSetup.h"
#include "race/replay/Replay.h"
#include "render/Renderer.h"
#include "render/Screenshot.h"
#include "scene/Grass.h"
#include "scene/RaceViews.h"
#include "scene/VehiclePass.h"
#include "world/DrawQueue.h"
#include "world/ModelDraw.h"
#include "render/Camera.h"
#include "script/LevelScript.h"
#include "script/StuntCamera.h"
#include "shell/ConfigIni.h"
#include "shell/FrameDriver.h"
#include "shell/FrontEndInterface.h"
#include "shell/LoadingThreads.h"
#include "shell/RaceFrame.h"
#include "shell/SimulationStep.h"
#include "shell/WinMain.h"
#include "sound/SoundSys.h"

namespace {

std::vector<std::string> gShots;

class Replay : public testsupport::RaceFixture {
protected:
    // The races are the menus' races, with the player's car driven by the AI too.
    void SetUp() override {
        RaceFixture::SetUp();
        aiDrivesPlayer_ = true;
        gShots.clear();
        gRaceFrameCalls.saveScreenshot = [](char* path) { gShots.emplace_back(path); };
    }

    // Sets the replay window in the user's settings and starts the recording again, as a quick
    // reload does.
    static void RecordWindow(int seconds) {
        std::string folder = Platform::GetDataFolder();
        if (folder.empty()) folder = Platform::GetCurrentFolder();
        const std::string ini = folder + "\\Config.ini";
        ASSERT_TRUE(Platform::ProfileWriteString("Replay", "RewMax", std::to_string(seconds).c_str(), ini.c_str()));
        StartReplayRecording();
        ASSERT_EQ(gReplayRingFrames, seconds * 25);
    }

    // One race frame without drawing: the simulation step, then the recorder.
    static void RaceFrame() {
        gFrameTime = kStep;
        StepSimulation(kStep);
        RecordReplayFrame();
    }

};

struct Pose {
    Vec3 position;
    Mat3 orientation;
};

int32_t AnySample() {
    for (int32_t i = 0; i < gSoundBankCount; ++i)
        if (gSoundBank[i].used) return i;
    return -1;
}

TEST_F(Replay, ThirtySecondsOfFourCarsPlayBackAsRecordedWithTheirSounds) {
    LoadRace(3, 3);
    RecordWindow(30);
    const int32_t n = gNumCars;
    const int32_t sample = AnySample();
    ASSERT_GE(sample, 0) << "the race loads sounds";

    // Every recorded frame as the recorder packed it, and the times of three one-shot sounds.
    std::vector<std::vector<Pose>> recorded;
    std::vector<float> soundTimes;
    const float soundAt[3] = {5.0f, 12.5f, 21.0f};
    int32_t nextSound = 0;
    while (gGameTime < 30.0f) {
        RaceFrame();
        if (nextSound < 3 && gGameTime >= soundAt[nextSound]) {
            const int32_t voice = SoundSys::PlaySample(sample, 0, 2);
            ASSERT_GE(voice, 0);
            SoundSys::SetVoicePosition(voice, 1.0f, 2.0f, 3.0f);
            soundTimes.push_back(gGameTime);
            ++nextSound;
        }
        while (static_cast<int32_t>(recorded.size()) < gReplayFrameCount) {
            // A race frame of 1/60 s writes at most one frame.
            const ReplaySnapshot& s = LastRecordedSnapshot();
            ASSERT_EQ(s.frame, static_cast<int32_t>(recorded.size()));
            std::vector<Pose> poses;
            for (int32_t i = 0; i < n; ++i) poses.push_back({s.cars[i].position, s.cars[i].orientation});
            recorded.push_back(poses);
        }
    }
    // The three asked for, and any crash or scenery one-shots the race itself played.
    std::vector<float> logged;
    for (int32_t i = 0; i < gSoundEventLog.count; ++i)
        logged.push_back(gSoundEventLog.events[(gSoundEventLog.start + i) % kSoundEventLogSize].time);
    for (float t : soundTimes) EXPECT_NE(std::find(logged.begin(), logged.end(), t), logged.end()) << t;
    soundTimes = logged;

    std::vector<Pose> live;
    for (int32_t i = 0; i < n; ++i) live.push_back({gCars[i].body.worldPosition, gCars[i].body.orientation});
    gRewindFromTime = 0.0001f;  // as far back as the ring goes
    ASSERT_TRUE(StartRewindPlayback());
    ASSERT_EQ(gRaceMode, 1);
    const int32_t first = static_cast<int32_t>(std::lround(gReplayStart * 25.0f));
    const int32_t last = static_cast<int32_t>(std::lround(gReplayEnd * 25.0f));
    EXPECT_EQ(first, gReplayFrameCount - gReplayRingFrames + 1);
    EXPECT_EQ(last, gReplayFrameCount - 2);
    EXPECT_NEAR(gReplayEnd - gReplayStart, 30.0f, 0.2f);

    // Every frame of the window: each car stands where it was recorded. Positions are stored as
    // floats; orientations as 1/16384 steps of their elements.
    for (int32_t k = first; k <= last; ++k) {
        gReplayTime = static_cast<float>(k) * kReplayFrameTime;
        FetchReplayStreams();
        for (int32_t i = 0; i < n; ++i) {
            const Pose& want = recorded[static_cast<size_t>(k)][static_cast<size_t>(i)];
            const CarPhysic& p = gCars[i].body;
            const float scale = std::max(1.0f, std::fabs(want.position.x) + std::fabs(want.position.z));
            ASSERT_NEAR(p.worldPosition.x, want.position.x, 1e-5f * scale) << "frame " << k << " car " << i;
            ASSERT_NEAR(p.worldPosition.y, want.position.y, 1e-5f * scale) << "frame " << k << " car " << i;
            ASSERT_NEAR(p.worldPosition.z, want.position.z, 1e-5f * scale) << "frame " << k << " car " << i;
            for (int e = 0; e < 9; ++e)
                ASSERT_NEAR(p.orientation.m[e], want.orientation.m[e], 1e-3f) << "frame " << k << " car " << i;
        }
    }

    // Played forward at normal speed from the start, every logged sound starts in the frame whose
    // clock passes its time, once.
    gReplayTime = gReplayStart;
    gReplaySpeedFactor = 1.0f;
    gReplayPaused = 0;
    std::vector<int32_t> started(soundTimes.size(), 0);
    int32_t frames = 0;
    while (gRaceMode == 1 && frames < 5000) {
        const float from = gReplayTime - gReplaySpeedFactor * kStep;
        const int32_t got = SoundSys::ReplaySoundEvents(from);
        int32_t want = 0;
        for (size_t s = 0; s < soundTimes.size(); ++s)
            if (soundTimes[s] >= from && soundTimes[s] < gReplayTime) ++want, ++started[s];
        ASSERT_EQ(got, want) << "at " << gReplayTime;
        for (SoundVoice& voice : gSoundVoices) voice.active = 0;  // the one-shots have ended
        if (!gRewindOutro) {
            FetchReplayStreams();
            AdvanceReplayClock(kStep);
        } else {
            break;
        }
        ++frames;
    }
    for (int32_t s : started) EXPECT_EQ(s, 1);

    FinishReplayPlayback();
    EXPECT_EQ(gRaceMode, 0);
    for (int32_t i = 0; i < n; ++i) {
        EXPECT_EQ(gCars[i].body.worldPosition.x, live[static_cast<size_t>(i)].position.x);
        EXPECT_EQ(gCars[i].body.worldPosition.z, live[static_cast<size_t>(i)].position.z);
    }
}

// The lean the vehicle pass works out for each car while the race runs is recorded (blended to the
// frame's time like the poses), comes back at its frame in playback (five bits a value, truncated), and is not worked out afresh while the replay plays.
TEST_F(Replay, TheBodySwayIsRecordedAndPlayedBack) {
    LoadRace(3, 3);
    RecordWindow(10);
    const int32_t n = gNumCars;
    gCurrentCamera = &gCameraRecords[0];
    std::vector<std::vector<std::array<float, 3>>> recorded;
    float most = 0.0f;
    while (gGameTime < 10.0f) {
        gFrameTime = kStep;
        StepSimulation(kStep);
        gDrawQueueCount = 0;
        DrawVehicles();
        RecordReplayFrame();
        while (static_cast<int32_t>(recorded.size()) < gReplayFrameCount) {
            const ReplaySnapshot& s = LastRecordedSnapshot();
            std::vector<std::array<float, 3>> sway;
            for (int32_t i = 0; i < n; ++i) {
                sway.push_back({s.cars[i].sway[0], s.cars[i].sway[1], s.cars[i].sway[2]});
                for (int32_t k = 0; k < 3; ++k) most = std::max(most, std::fabs(s.cars[i].sway[k]));
            }
            recorded.push_back(sway);
        }
    }
    gDrawQueueCount = 0;
    EXPECT_GE(most, 2.0f / 15.0f) << "the cars lean as they start and take the bends";

    gRewindFromTime = 0.0001f;
    ASSERT_TRUE(StartRewindPlayback());
    const int32_t first = static_cast<int32_t>(std::lround(gReplayStart * 25.0f));
    const int32_t last = static_cast<int32_t>(std::lround(gReplayEnd * 25.0f));
    ASSERT_LT(first, last);
    int32_t leaning = 0;
    for (int32_t f = first; f <= last; ++f) {
        gReplayTime = static_cast<float>(f) * kReplayFrameTime;
        FetchReplayStreams();
        gDrawQueueCount = 0;
        DrawVehicles();
        for (int32_t i = 0; i < n; ++i)
            for (int32_t k = 0; k < 3; ++k) {
                const float want = std::trunc(recorded[static_cast<size_t>(f)][static_cast<size_t>(i)][k] * 15.0f) / 15.0f;
                ASSERT_NEAR(gCars[i].bodySway[k], want, 1e-5f) << "frame " << f << " car " << i << " value " << k;
                leaning += want != 0.0f;
            }
    }
    gDrawQueueCount = 0;
    EXPECT_GT(leaning, 0);
    FinishReplayPlayback();
    gCurrentCamera = nullptr;
}

// In a replay each car's blob shadow lies under the car as the replay shows it, on its wheels' ground
// contacts, and the grass bends round the car's box where the car is shown: neither stays where the
// race left the car.
TEST_F(Replay, TheBlobShadowAndTheBentGrassFollowTheCarInAReplay) {
    LoadRace(3, 3);
    RecordWindow(10);
    const int32_t n = gNumCars;
    // The blob's height over each car's position along its up axis, as the race lays it.
    float lowest = 1e9f, highest = -1e9f;
    while (gGameTime < 20.0f) {
        RaceFrame();
        for (int32_t i = 0; i < n; ++i) {
            const CarPhysic& b = gCars[i].body;
            Vec3 p[5];
            if (!CarBlobShadowCorners(gCars[i], p)) continue;
            const float h = Dot(p[4] - b.worldPosition, Mat3Column(b.orientation, 1));
            lowest = std::min(lowest, h);
            highest = std::max(highest, h);
        }
    }
    ASSERT_LE(lowest, highest) << "no car laid a blob";
    std::vector<Vec3> leftAt;
    for (int32_t i = 0; i < n; ++i) leftAt.push_back(gCars[i].body.worldPosition);

    gRewindFromTime = 0.0001f;
    ASSERT_TRUE(StartRewindPlayback());
    const int32_t first = static_cast<int32_t>(std::lround(gReplayStart * 25.0f));
    const int32_t last = static_cast<int32_t>(std::lround(gReplayEnd * 25.0f));
    int32_t away = 0;
    for (int32_t f = first; f <= last; ++f) {
        gReplayTime = static_cast<float>(f) * kReplayFrameTime;
        FetchReplayStreams();
        for (int32_t i = 0; i < n; ++i) {
            const CarPhysic& b = gCars[i].body;
            // Only where the replay shows the car away from where the race left it.
            if (Length(b.worldPosition - leftAt[static_cast<size_t>(i)]) < 100.0f) continue;
            ++away;
            Vec3 centre, half;
            GrassBendingBox(gCars[i], centre, half);
            ASSERT_LT(Length(centre - b.worldPosition), Length(half)) << "grass, frame " << f << " car " << i;
            Vec3 p[5];
            if (!CarBlobShadowCorners(gCars[i], p)) continue;
            const Vec3 up = Mat3Column(b.orientation, 1);
            const float h = Dot(p[4] - b.worldPosition, up);
            ASSERT_GE(h, lowest - 1.0f) << "blob, frame " << f << " car " << i;
            ASSERT_LE(h, highest + 1.0f) << "blob, frame " << f << " car " << i;
            ASSERT_LT(Length(p[4] - b.worldPosition - up * h), Length(half)) << "blob, frame " << f << " car " << i;
        }
    }
    EXPECT_GT(away, 0) << "no car was shown away from where the race left it";
    FinishReplayPlayback();
}

// The saloon's bonnet comes loose in a knock and swings, then tears off in a harder one: the replay
// shows it swinging where it swung and gone from the frame it was lost, and the race gets it back as
// it left it (gone). The frame record carries the car's part words, two bytes per recorded part.
TEST_F(Replay, ACarsSwingingAndLostPartsArePlayedBackAndGivenBack) {
    StartRace(1, 3, 1);
    if (HasFatalFailure()) return;
    RecordWindow(10);
    AutoStruct& car = gCars[gPlayerCar];
    const int32_t bonnet = NodeNamed(car, "Bonnet");
    ASSERT_GE(bonnet, 1) << "the demo saloon has a bonnet on hinges";
    int32_t recorded = 0, slot = -1;
    for (int32_t n = 0; n < std::clamp(car.partStates.nodeCount, 0, kMaxPartStateNodes); ++n) {
        const int32_t kind = car.partStates.states[n].poseSwitch;
        if (kind != 1 && kind != 3 && kind != 6) continue;
        if (n == bonnet) slot = recorded;
        ++recorded;
    }
    ASSERT_GE(slot, 0);
    int32_t partBytes = 0;
    for (int32_t i = 0; i < gNumCars; ++i) {
        int32_t words = 0;
        for (int32_t n = 0; n < std::clamp(gCars[i].partStates.nodeCount, 0, kMaxPartStateNodes); ++n) {
            const int32_t kind = gCars[i].partStates.states[n].poseSwitch;
            words += kind == 1 || kind == 3 || kind == 6;
        }
        partBytes += 2 * ((std::min(words, 32) + 1) / 2 * 2);
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(gReplayFrameBytes) + 64, 0);

    // Loose after 1 s (jolted backwards, so it swings), torn off after 3 s.
    struct Frame {
        float a;
        bool lost;
    };
    std::vector<Frame> live;
    float swing = 0.0f;
    for (float t = 0.0f; t < 5.0f; t += kStep) {
        if (std::fabs(t - 1.0f) < 0.5f * kStep) {
            car.partStates.states[bonnet].crashDamage = 1.0f;
            car.body.linearVelocity = car.body.linearVelocity - Mat3Row(car.body.rotation, 1) * 6.0f;
        }
        if (std::fabs(t - 3.0f) < 0.5f * kStep) car.partStates.states[bonnet].crashDamage = 3.0f;
        RaceFrame();
        while (static_cast<int32_t>(live.size()) < gReplayFrameCount) {
            const ReplayCar& r = LastRecordedSnapshot().cars[gPlayerCar];
            ASSERT_EQ(r.numParts, std::min(recorded, 32));
            live.push_back({r.parts[slot].values[0], r.parts[slot].flag < 0});
            swing = std::max(swing, std::fabs(r.parts[slot].values[0]));
        }
    }
    ASSERT_TRUE(live.back().lost) << "the bonnet never tore off";
    ASSERT_FALSE(live.front().lost);
    EXPECT_GT(swing, 2.0f / 15.0f) << "the loose bonnet swings";
    EXPECT_EQ(PackReplayFrame(LastRecordedSnapshot(), 0, bytes.data()),
              28 + 92 * gNumCars + partBytes + ReplayVehicleBytes());

    gRewindFromTime = 0.0001f;
    ASSERT_TRUE(StartRewindPlayback());
    const int32_t first = static_cast<int32_t>(std::lround(gReplayStart * 25.0f));
    const int32_t last = static_cast<int32_t>(std::lround(gReplayEnd * 25.0f));
    int32_t shownOn = 0, shownLost = 0;
    // A quarter of the way from frame f to f + 1: the angles blend, whether the part is on comes from
    // the later frame.
    auto stored = [](float a) { return std::trunc(std::clamp(a * 15.0f, -16.0f, 15.0f)) / 15.0f; };
    for (int32_t f = first; f < last; ++f) {
        gReplayTime = (static_cast<float>(f) + 0.25f) * kReplayFrameTime;
        FetchReplayStreams();
        const Frame& a = live[static_cast<size_t>(f)];
        const Frame& b = live[static_cast<size_t>(f + 1)];
        const NodePose& pose = car.partStates.poses[bonnet];
        ASSERT_EQ((pose.flags & kPoseHidden) != 0, b.lost) << "frame " << f;
        EXPECT_NEAR(pose.a, stored(a.a) + (stored(b.a) - stored(a.a)) * 0.25f, 1e-4f) << "frame " << f;
        (b.lost ? shownLost : shownOn) += 1;
    }
    EXPECT_GT(shownOn, 0);
    EXPECT_GT(shownLost, 0);
    FinishReplayPlayback();
    EXPECT_NE(car.partStates.poses[bonnet].flags & kPoseHidden, 0) << "the race goes on without its bonnet";
    EXPECT_LT(car.partStates.states[bonnet].state, 0);
}

// The replay frame, as the game runs it headless: the scenery's own clock runs with the replay clock
// (backwards too) and stands while it is paused, the water moves on, the shadows, trailer shades and
// traffic lights are updated every frame, and the motion blur follows the orbiting replay camera only
// while the replay plays forwards. A HUD hidden with Scroll Lock keeps the replay's panel usable and
// comes back hidden after the frame.
TEST_F(Replay, TheReplayFrameRunsTheSceneAndTheBlurOnTheReplayClock) {
    LoadRace(1, 1);
    for (float t = 0.0f; t < 6.0f; t += kStep) RaceFrame();
    gRewindFromTime = gGameTime - 4.0f;
    ASSERT_TRUE(StartRewindPlayback());
    gReplayFreeCamera = 0;
    gReplayCameraMode = 7;  // the orbit moves the eye every frame
    gRewindTouched = 1;     // waits at its end instead of closing

    static int32_t visuals = 0, lights = 0;
    static void (*trailerShade)() = nullptr;
    static void (*trafficLights)(int32_t) = nullptr;
    trailerShade = gRaceFrameCalls.updateTrailerVisibilityFade;
    trafficLights = gRaceFrameCalls.updateTrafficCarLights;
    visuals = lights = 0;
    gRaceFrameCalls.updateTrailerVisibilityFade = [] { ++visuals, trailerShade(); };
    gRaceFrameCalls.updateTrafficCarLights = [](int32_t i) { ++lights, trafficLights(i); };

    const struct {
        const char* what;
        float speed;
        bool paused;
        bool blurred;
    } cases[] = {
        {"forwards", 1.0f, false, true},
        {"slow motion", 0.2f, false, true},
        {"backwards", -1.0f, false, false},
        {"paused", 1.0f, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gReplaySpeedFactor = c.speed;
        gReplayPaused = c.paused ? 1 : 0;
        gFrameTime = kStep;
        RunReplayFrame();  // the clock's moving flag is set by this frame's end
        ASSERT_EQ(gRaceMode, 1);
        const float clock = gRaceClockUnscaled, water = gWaterPhaseC;
        const int32_t shaded = visuals;
        const Vec3 eye = gCameraRecords[0].eye;
        RunReplayFrame();
        EXPECT_NEAR(gRaceClockUnscaled - clock, c.paused ? 0.0f : c.speed * kStep, 1e-5f);
        EXPECT_NEAR(gWaterPhaseC - water, 0.1f * kStep, 1e-6f);
        EXPECT_EQ(visuals, shaded + 1);
        EXPECT_GT(Length(gCameraRecords[0].eye - eye), 0.0f) << "the orbit moves";
        EXPECT_EQ(Length(gCameraRecords[0].motionAverage) > 0.0f, c.blurred);
    }
    if (gNumTrafficCars > 0) EXPECT_GT(lights, 0);

    // Scroll Lock hid the race's HUD: Enter still opens the replay's panel, and the race finds its HUD
    // hidden again.
    gHudVisible = 0;
    gReplayPanelShown = 0;
    gPollKey.keyEvent = 1;
    gPollKey.lastKey = 0x0D;
    gPollKey.typedChar = 0;
    RunReplayFrame();
    EXPECT_EQ(gReplayPanelShown, gStdTextures[kTexReplayUI] ? 1 : 0);
    EXPECT_EQ(gHudVisible, 0);
    gHudVisible = 1;
    FinishReplayPlayback();
}

struct RaceState {
    Vec3 position[kMaxCars];
    Vec3 velocity[kMaxCars];
    float damage[kMaxCars];
    float raceClock[kMaxCars];
    float raceTime;
    float gameTime;
};

RaceState Take() {
    RaceState s{};
    for (int32_t i = 0; i < gNumCars; ++i) {
        s.position[i] = gCars[i].body.position;
        s.velocity[i] = gCars[i].body.linearVelocity;
        s.damage[i] = gCars[i].Damage;
        s.raceClock[i] = gCarRace[i].RaceClock;
    }
    s.raceTime = gRaceTime;
    s.gameTime = gGameTime;
    return s;
}

TEST_F(Replay, ACrashIsRewoundAndTheRaceGoesOnFromWhereItWasToItsFinish) {
    LoadRace(3, 1);
    FinishStuntCamera(false);  // the start's camera tour, which holds rewinds off, is not drawn here
    gGameOption9Set = 1;
    // The race runs until the player's car is fast.
    for (float t = 0.0f; t < 60.0f && gCars[gPlayerCar].body.speed * 3.6f < 90.0f; t += kStep) {
        RaceFrame();
        // A knock in the pack on the way may start a rewind of its own: it plays to its end first.
        for (int32_t frames = 0; gRaceMode == 1 && frames < 2000; ++frames) {
            gFrameTime = kStep;
            RunReplayFrame();
        }
    }
    ASSERT_GE(gCars[gPlayerCar].body.speed * 3.6f, 90.0f);
    // A sudden stop, as against a wall: the next step measures the car at a standstill.
    gCars[gPlayerCar].body.linearVelocity = Vec3{0, 0, 0};
    gCars[gPlayerCar].body.worldVelocity = Vec3{0, 0, 0};
    float waited = 0.0f;
    while (gRaceMode == 0 && waited < 5.0f) {
        RaceFrame();
        waited += kStep;
    }
    ASSERT_EQ(gRaceMode, 1) << "the crash was not rewound";
    EXPECT_GT(waited, 2.5f);  // the crash watch looks for 2.5 s first
    EXPECT_LE(gReplayTime, gGameTime - 3.0f) << "the rewind starts before the crash";
    const RaceState before = Take();

    // The replay runs as the game runs it, drawing with the null device, to its end.
    int32_t frames = 0;
    while (gRaceMode == 1 && frames < 2000) {
        gFrameTime = kStep;
        RunReplayFrame();
        ++frames;
    }
    ASSERT_EQ(gRaceMode, 0) << "the replay never ended";
    const RaceState after = Take();
    for (int32_t i = 0; i < gNumCars; ++i) {
        EXPECT_EQ(after.position[i].x, before.position[i].x) << i;
        EXPECT_EQ(after.position[i].z, before.position[i].z) << i;
        EXPECT_EQ(after.velocity[i].x, before.velocity[i].x) << i;
        EXPECT_EQ(after.velocity[i].z, before.velocity[i].z) << i;
        EXPECT_EQ(after.damage[i], before.damage[i]) << i;
        EXPECT_EQ(after.raceClock[i], before.raceClock[i]) << i;
    }
    EXPECT_EQ(after.raceTime, before.raceTime);
    EXPECT_EQ(after.gameTime, before.gameTime);

    // The race goes on to its finish.
    for (float t = 0.0f; t < 600.0f && !AllCarsFinished(); t += kStep) {
        RaceFrame();
        if (gRaceMode == 1) FinishReplayPlayback();  // a later crash is not what is tested
    }
    EXPECT_TRUE(AllCarsFinished());
}

TEST_F(Replay, TheLevelScriptCapturesNumberedFramesOfAReplayInTheUsersFolder) {
    LoadRace(1, 1);
    for (float t = 0.0f; t < 4.0f; t += kStep) RaceFrame();
    gRewindFromTime = gGameTime - 1.0f;
    ASSERT_TRUE(StartRewindPlayback());
    gReplayPaused = 1;
    ASSERT_NE(gLevelScript.L, nullptr);
    ASSERT_TRUE(RunLua("Engine.StartRecording()"));
    ASSERT_EQ(gCaptureMode, 1);
    const int32_t firstNumber = gCaptureFrameNumber;
    // The frame the replay paused on is drawn still paused; capture resumes the replay after saving it.
    static std::vector<int> pausedWhileDrawn;
    pausedWhileDrawn.clear();
    const RaceFrameCalls saved = gRaceFrameCalls;
    gRaceFrameCalls.drawRaceInfoOverlay = [] { pausedWhileDrawn.push_back(gReplayPaused); };
    const float pausedAt = gReplayTime;
    RunReplayFrame();
    gRaceFrameCalls = saved;
    EXPECT_EQ(pausedWhileDrawn, (std::vector<int>{1}));
    EXPECT_EQ(gShots.size(), 1u);
    EXPECT_EQ(gReplayPaused, 0);
    EXPECT_GT(gReplayTime, pausedAt) << "the replay runs on from the next frame";
    int32_t frames = 1;
    while (gRaceMode == 1 && frames < 500) {
        gFrameTime = 0.5f;  // slow drawing does not change the captured timing
        RunReplayFrame();
        ++frames;
    }
    EXPECT_EQ(gCaptureMode, 0) << "capture stops at the end of the replay";
    // A second of replay (less the two frames kept back) at 25 pictures a second, then the outro.
    ASSERT_GE(gShots.size(), 20u);
    const std::string folder = ScreenshotFolder();
    for (size_t i = 0; i < gShots.size(); ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "\\Cut00_%04d.tga", firstNumber + static_cast<int32_t>(i));
        EXPECT_EQ(gShots[i], folder + name) << i;
    }
    EXPECT_EQ(gShots.front().rfind(folder, 0), 0u);
    char data[kScreenshotPathSize];
    GetUserDataFolder(sizeof data, data);
    EXPECT_EQ(folder.rfind(data, 0), 0u) << "inside the user's folder";
}

TEST_F(Replay, PausedStepsAndSlowMotionStayInTheWindow) {
    LoadRace(1, 1);
    for (float t = 0.0f; t < 12.0f; t += kStep) RaceFrame();
    gRewindFromTime = gGameTime - 5.0f;
    ASSERT_TRUE(StartRewindPlayback());
    const float start = gReplayTime;
    // From the keyboard alone: the first Enter only shows the panel.
    HandleReplayKeys(0, 0x0D);
    EXPECT_EQ(gReplayPanelShown, 1);
    EXPECT_EQ(gReplayPaused, 0);
    EXPECT_EQ(gRewindTouched, 0);
    // Untouched, the character and camera keys do nothing (a key held from the race repeats as
    // characters).
    HandleReplayKeys(' ', 0);
    HandleReplayKeys('k', 0);
    HandleReplayKeys(0, 0x70);  // F1
    EXPECT_EQ(gReplayPaused, 0);
    EXPECT_EQ(gRewindTouched, 0);
    // The second Enter presses the panel's middle button: pause.
    HandleReplayKeys(0, 0x0D);
    EXPECT_EQ(gReplayPaused, 1);
    EXPECT_EQ(gRewindTouched, 1);
    EXPECT_NEAR(gReplayTime, start, 1e-6f);
    for (int i = 0; i < 5; ++i) HandleReplayKeys('4', 0);
    EXPECT_NEAR(gReplayTime, start + 0.2f, 1e-4f);
    HandleReplayKeys('3', 0);
    EXPECT_NEAR(gReplayTime, start + 0.16f, 1e-4f);
    HandleReplayKeys(' ', 0);
    HandleReplayKeys('1', 0);  // backwards five times as fast, stops at the window's start
    EXPECT_EQ(gReplaySpeedFactor, -5.0f);
    for (int i = 0; i < 600; ++i) AdvanceReplayClock(kStep);
    EXPECT_EQ(gReplayTime, gReplayStart);
    EXPECT_EQ(gRaceMode, 1);
    HandleReplayKeys('4', 0);
    HandleReplayKeys('4', 0);  // slow motion forward
    EXPECT_NEAR(gReplaySpeedFactor, 0.2f, 1e-6f);
    AdvanceReplayClock(1.0f);
    EXPECT_NEAR(gReplayTime, gReplayStart + 0.2f, 1e-4f);
    FinishReplayPlayback();
    EXPECT_EQ(gRaceMode, 0);
}

TEST_F(Replay, AFailedLoadInReplayUnloadsTheRaceAndASecondUnloadFindsNothing) {
    LoadRace(1, 1);
    const int32_t trains = gNumTrains, railObjects = gNumAniXBodies;
    ASSERT_GT(trains + railObjects, 0) << "the demo town has a tram and a barrier";
    for (float t = 0.0f; t < 2.0f; t += kStep) RaceFrame();
    ASSERT_TRUE(StartRewindPlayback());
    const int32_t ring = gRewindBufferSize;
    const int32_t cars = gNumCars;
    int32_t lines = 0;
    for (int32_t i = 0; i < cars; ++i) lines += gCars[i].raceLine ? 1 : 0;
    ASSERT_GT(lines, 0) << "the demo town's roads give the cars racing lines";
    UnloadRace();
    EXPECT_EQ(gNumCars, 0);
    // The racing lines ran along the roads that went with the race.
    for (int32_t i = 0; i < cars; ++i) EXPECT_EQ(gCars[i].raceLine, nullptr) << i;
    EXPECT_EQ(gRaceUnloaded.load(), 1);
    EXPECT_EQ(gRaceReady.load(), 0);
    EXPECT_EQ(gRaceTexture, nullptr);
    for (int32_t i = 0; i < gSoundBankCount; ++i) EXPECT_FALSE(gSoundBank[i].used) << i;
    EXPECT_EQ(gRewindBufferSize, ring) << "the ring stays for the next load";
    UnloadRace();
    EXPECT_EQ(gNumCars, 0);
    // The rails went with the scenario: the trains and rail objects on them go too, and the next load
    // has its own, not theirs as well.
    EXPECT_EQ(gNumTrains, 0);
    EXPECT_EQ(gNumAniXBodies, 0);
    gRaceMode = 0;
    LoadRace(1, 1);
    EXPECT_EQ(gNumTrains, trains);
    EXPECT_EQ(gNumAniXBodies, railObjects);
    for (float t = 0.0f; t < 1.0f; t += kStep) RaceFrame();
}

}  // namespace
