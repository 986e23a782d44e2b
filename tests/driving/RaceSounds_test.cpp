#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "DrivingScene.h"
#include "cars/AutoStruct.h"
#include "cars/CarSetup.h"
#include "core/GameLoop.h"
#include "core/GameOptions.h"
#include "core/Settings.h"
#include "core/RaceInfo.h"
#include "core/ViewState.h"
#include "core/ReplayState.h"
#include "race/RaceMessageSink.h"
#include "race/replay/Replay.h"
#include "scene/RaceSounds.h"
#include "scene/VehiclePass.h"
#include "sound/SoundFixture.h"
#include "sound/SoundSettings.h"

using soundtest::SoundFixture;

namespace {

class RaceSoundsTest : public SoundFixture {
protected:
    void SetUp() override {
        SoundFixture::SetUp();
        Start();
        loop_ = LoadSamples("loop.wav", std::vector<int16_t>(4800, 1000), 1);
        shot_ = LoadSamples("shot.wav", std::vector<int16_t>(4800, 1000), 0);
        gSoundVolumes[kVolumeEffects] = 1.0f;
        gNumCars = 1;
        gViewCar = 0;
        gPlayerCar = 0;
        AutoStruct& car = gCars[0];
        car.carIndex = 0;
        car.inRace = 1;
        car.sound.Clear();
        car.body.drive = CarDriving{};
        car.body.maxEngineSpeed = 7000.0f;
        car.body.maxTorque = 300.0f;
        car.body.soundVolume = 1.0f;
        car.body.engineSpeed = 1000.0f;
        car.body.speed = 0.0f;
        car.body.throttle = 0.0f;
        car.body.gear = 0;
        car.body.carFlags = 0;
        gRaceSoundSamples.shiftPop = shot_;
    }
    void TearDown() override {
        gCars[0].inRace = 0;
        gCars[0].sound.Clear();
        gNumCars = 0;
        gRaceSoundSamples.shiftPop = -1;
        SoundFixture::TearDown();
    }
    AutoStruct& Car() { return gCars[0]; }
    // Voices that play the sample.
    int32_t Playing(int32_t sample) const {
        int32_t n = 0;
        for (const SoundVoice& v : gSoundVoices) n += v.active && v.sampleIndex == sample;
        return n;
    }
    float Pitch(int32_t voice) const {
        const SoundVoice& v = gSoundVoices[voice];
        return v.pitchStep * static_cast<float>(gSampleRate) / static_cast<float>(v.sampleRate);
    }

    int32_t loop_ = -1;
    int32_t shot_ = -1;
};

}  // namespace

TEST(EngineCrossfade, TableOfSpeeds) {
    const int32_t speeds[3] = {1500, 3500, 6000};
    const struct {
        float rpm;
        float v0, v1, v2;
    } cases[] = {
        {1000.0f, 1.0f, 0.0f, 0.0f}, {1500.0f, 1.0f, 0.0f, 0.0f}, {2500.0f, 0.5f, 0.5f, 0.0f},
        {3500.0f, 0.0f, 1.0f, 0.0f}, {4750.0f, 0.0f, 0.5f, 0.5f}, {7000.0f, 0.0f, 0.0f, 1.0f},
    };
    for (const auto& c : cases) {
        const EngineLayerMix m = MixEngineRecordings(speeds, c.rpm, 1.0f, 1.0f);
        EXPECT_NEAR(m.volume[0], c.v0, 1e-5f) << c.rpm;
        EXPECT_NEAR(m.volume[1], c.v1, 1e-5f) << c.rpm;
        EXPECT_NEAR(m.volume[2], c.v2, 1e-5f) << c.rpm;
        for (int i = 0; i < 3; ++i)
            if (m.pitchSet[i]) EXPECT_NEAR(m.pitch[i], c.rpm / static_cast<float>(speeds[i]), 1e-5f);
    }
    // Exactly at A1: voice 1 at full volume and its own pitch (k), voice 0 silent.
    const EngineLayerMix a1 = MixEngineRecordings(speeds, 3500.0f, 0.8f, 1.25f);
    EXPECT_EQ(a1.volume[0], 0.0f);
    EXPECT_FLOAT_EQ(a1.volume[1], 0.8f);
    EXPECT_FLOAT_EQ(a1.pitch[1], 1.25f);
}

TEST_F(RaceSoundsTest, EngineVoicesCrossfadeAtRecordingSpeedA1) {
    AutoStruct& car = Car();
    const int32_t speeds[6] = {1500, 3500, 6000, 2000, 4000, 6500};
    std::copy(speeds, speeds + 6, car.carData.engineSpeeds);
    for (int k = 0; k < 3; ++k) {
        car.sound.engineVoicesA[k] = static_cast<int16_t>(SoundSys::PlaySample(loop_, 1, 2));
        car.sound.engineVoicesB[k] = static_cast<int16_t>(SoundSys::PlaySample(loop_, 1, 2));
    }
    car.body.engineSpeed = 3500.0f;
    car.body.throttle = 1.0f;
    UpdateCarSounds();
    const float V = gSampleVolumes.spielerMotor;  // throttle 1, engine volume 1, effects 1
    EXPECT_EQ(gSoundVoices[car.sound.engineVoicesA[0]].volume, 0.0f);
    EXPECT_FLOAT_EQ(gSoundVoices[car.sound.engineVoicesA[1]].volume, V);
    EXPECT_NEAR(Pitch(car.sound.engineVoicesA[1]), 1.0f, 1e-3f) << "k = 2000 / engine-sound scale 2000";
    EXPECT_EQ(gSoundVoices[car.sound.engineVoicesA[2]].volume, 0.0f);
    // Set B at 3500 lies between 2000 and 4000 and plays at ApVol.
    EXPECT_NEAR(gSoundVoices[car.sound.engineVoicesB[0]].volume, 0.25f * V * gSampleVolumes.lastGerApVol, 1e-5f);
    EXPECT_NEAR(gSoundVoices[car.sound.engineVoicesB[1]].volume, 0.75f * V * gSampleVolumes.lastGerApVol, 1e-5f);
}

TEST_F(RaceSoundsTest, AShiftWithTheTimerAt1Point2PopsTwiceThenPlaysTheGearSound) {
    AutoStruct& car = Car();
    car.sound.gearSamples[0] = car.sound.gearSamples[1] = car.sound.gearSamples[2] = static_cast<int16_t>(loop_);
    car.body.gear = 2;
    car.body.previousGear = 1;
    car.body.drive.shiftSoundTimer = 1.2f;
    UpdateCarSounds();
    EXPECT_EQ(car.sound.gearSoundsPending, 2) << "3 pending, one pop played";
    EXPECT_EQ(car.sound.gearSoundChoice, 0) << "up";
    EXPECT_EQ(Playing(shot_), 1);
    // The car code counts the timer down; each half second below the burst count lets one more go.
    int32_t pops = 1, gearSounds = 0;
    for (int i = 0; i < 200 && car.sound.gearSoundsPending > 0; ++i) {
        car.body.drive.shiftSoundTimer = std::max(0.0f, car.body.drive.shiftSoundTimer - 0.02f);
        const int32_t before = Playing(loop_);
        const int16_t pending = car.sound.gearSoundsPending;
        UpdateCarSounds();
        if (car.sound.gearSoundsPending < pending) {
            if (Playing(loop_) > before) ++gearSounds;
            else ++pops;
        }
    }
    EXPECT_EQ(pops, 2);
    EXPECT_EQ(gearSounds, 1);
    EXPECT_EQ(car.body.previousGear, 2);
}

namespace {

// A traffic manager that counts what it is told of the player's horn.
class HornListener : public driving::QuietTraffic {
public:
    void SetSubMode(bool on) override { ++(on ? started : stopped); }
    int32_t started = 0, stopped = 0;
};

}  // namespace

// The traffic hears the player's horn as it sounds: a tap on the button as one short honk, the horn
// the player's car sounds by itself when it is driven by the computer and held up, and nothing of a
// horn in split screen or of another car's.
TEST_F(RaceSoundsTest, TheTrafficHearsThePlayersHornAsItSounds) {
    const struct {
        const char* what;
        int32_t player;  // gPlayerCar
        uint8_t split, button, heldUp;
        int32_t honks;   // starts (and stops) the traffic is told of
    } cases[] = {
        {"button tapped", 0, 0, 1, 0, 1},   {"held up, computer-driven", 0, 0, 0, 1, 1},
        {"split screen", 0, 1, 1, 0, 0},    {"another car's horn", 1, 0, 1, 1, 0},
    };
    AutoStruct& car = Car();
    car.sound.hornSample = static_cast<int16_t>(loop_);
    HornListener traffic;
    ITrafficMain* const saved = gTrafficMain;
    gTrafficMain = &traffic;
    gFrameTime = 0.05f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        traffic.started = traffic.stopped = 0;
        car.sound.Clear();
        car.sound.hornSample = static_cast<int16_t>(loop_);
        gPlayerCar = c.player;
        gRaceInfo.SplitScreen = c.split;
        car.body.carFlags = c.heldUp ? kCarFlagOutOfPlay : 0;
        car.body.drive.blockedTime = c.heldUp ? 9.0f : 0.0f;  // the second half of its ten seconds
        car.horn = c.button;
        UpdateCarSounds();
        car.horn = 0;
        car.body.drive.blockedTime = 0.0f;
        for (int i = 0; i < 60; ++i) UpdateCarSounds();
        EXPECT_EQ(car.sound.hornVoice, -1) << "the horn stopped";
        EXPECT_EQ(traffic.started, c.honks);
        EXPECT_EQ(traffic.stopped, c.honks);
    }
    gTrafficMain = saved;
    gPlayerCar = 0;
    gRaceInfo.SplitScreen = 0;
    car.body.carFlags = 0;
    gFrameTime = 1.0f / 60.0f;
}

// Heard through the cockpit, a car with a single engine sample hears it from the front mounting point
// its set-up takes from the car's data (its third camera value), along the car's forward axis; from any
// other view the engine sounds at the car itself.
TEST_F(RaceSoundsTest, InTheCockpitTheSingleEngineSampleSoundsFromTheFrontMount) {
    AutoStruct& car = Car();
    car.carData.cameraValues[2] = 12.0f;
    ApplyCarSetup(&car, false);
    car.body.maxEngineSpeed = 7000.0f;
    car.body.soundVolume = 1.0f;
    car.body.engineSpeed = 1000.0f;
    car.body.worldPosition = Vec3{100.0f, 0.0f, 200.0f};
    car.body.orientation = Mat3{{0, 0, 1, 0, 1, 0, -1, 0, 0}};  // facing +x
    car.sound.engineVoice = static_cast<int16_t>(SoundSys::PlaySample(loop_, 1, 2));
    ASSERT_GE(car.sound.engineVoice, 0);
    const int32_t savedController = gRaceInfo.Controller[0], savedKind = gPlayerCameraKind[0];
    gRaceInfo.Controller[0] = 0;
    const struct {
        int32_t cameraKind;
        float x;  // of the voice, a tenth of the file units
    } cases[] = {{3, 11.2f}, {1, 10.0f}};
    for (const auto& c : cases) {
        gPlayerCameraKind[0] = c.cameraKind;
        UpdateCarSounds();
        const SoundVoice& v = gSoundVoices[car.sound.engineVoice];
        EXPECT_NEAR(v.x, c.x, 1e-4f) << c.cameraKind;
        EXPECT_NEAR(v.z, 20.0f, 1e-4f) << c.cameraKind;
    }
    gRaceInfo.Controller[0] = savedController;
    gPlayerCameraKind[0] = savedKind;
    car.carData.cameraValues[2] = 0.0f;
    car.body.orientation = Mat3Identity();
}

TEST_F(RaceSoundsTest, TheBlockedComputerCarHonksInBurstsInTheSecondHalfOfTenSeconds) {
    AutoStruct& car = Car();
    car.sound.hornSample = static_cast<int16_t>(loop_);
    car.body.carFlags |= kCarFlagOutOfPlay;
    gFrameTime = 0.05f;
    int32_t framesHonking = 0, framesHonkingEarly = 0;
    for (int i = 0; i < 400; ++i) {
        car.body.drive.blockedTime = 4.0f + i * gFrameTime;  // 4 .. 24 s
        UpdateCarSounds();
        const bool on = car.sound.hornVoice >= 0 && gSoundVoices[car.sound.hornVoice].active;
        framesHonking += on;
        const float phase = car.body.drive.blockedTime * 0.1f - std::floor(car.body.drive.blockedTime * 0.1f);
        // A burst lasts at most 1.3 s, so it may spill a little over the start of the next first half.
        if (on && phase > 0.13f && phase < 0.5f) ++framesHonkingEarly;
    }
    EXPECT_GT(framesHonking, 20);
    EXPECT_EQ(framesHonkingEarly, 0);
    car.body.drive.blockedTime = 2.0f;
    car.sound.hornTimer = 0.0f;
    UpdateCarSounds();
    EXPECT_EQ(car.sound.hornVoice, -1);
    car.body.carFlags = 0;
    gFrameTime = 1.0f / 60.0f;
}

TEST_F(RaceSoundsTest, ACarOutOfTheRaceKeepsItsWindButItsEnginesFallSilent) {
    AutoStruct& car = Car();
    car.sound.engineVoice = static_cast<int16_t>(SoundSys::PlaySample(loop_, 1, 2));
    car.sound.windVoice = static_cast<int16_t>(SoundSys::PlaySample(loop_, 1, 2));
    car.sound.hornVoice = static_cast<int16_t>(SoundSys::PlaySample(loop_, 1, 2));
    SoundSys::SetVoiceVolume(car.sound.windVoice, 0.4f);
    car.inRace = 0;
    UpdateCarSounds();
    EXPECT_EQ(car.sound.hornVoice, -1);
    EXPECT_TRUE(gSoundVoices[car.sound.engineVoice].active) << "silenced, not stopped";
    EXPECT_EQ(gSoundVoices[car.sound.engineVoice].volume, 0.0f);
    EXPECT_FLOAT_EQ(gSoundVoices[car.sound.windVoice].volume, 0.4f);
}

TEST_F(RaceSoundsTest, ANonNumberEngineSpeedNeverReachesAVoice) {
    AutoStruct& car = Car();
    car.sound.engineVoice = static_cast<int16_t>(SoundSys::PlaySample(loop_, 1, 2));
    car.body.engineSpeed = NAN;
    UpdateCarSounds();
    const SoundVoice& v = gSoundVoices[car.sound.engineVoice];
    EXPECT_TRUE(std::isfinite(v.pitchStep));
    EXPECT_TRUE(std::isfinite(v.volume));
    EXPECT_EQ(v.volume, 0.0f);
}

// The tyres' rolling noise: in a replay the recorded levels play (the replay player puts them into the
// car); under the free camera or the pause menu's camera tour the tyres fall silent.
TEST_F(RaceSoundsTest,
       TheTyresRollAtTheRecordedLevelsInAMovingReplayAndFallSilentWhenItStopsOrUnderTheTourOrTheFreeCamera) {
    for (int32_t& s : gRaceSoundSamples.rolling) s = loop_;
    AutoStruct& car = Car();
    const int32_t mode = gRaceMode;
    struct Case {
        const char* what;
        uint8_t replay, moving, frozen, tour;
        bool heard;
    };
    const Case cases[] = {
        {"replay", 1, 1, 0, 0, true},
        {"paused or ended replay", 1, 0, 0, 0, false},
        {"free camera", 0, 0, 1, 0, false},
        {"camera tour", 0, 0, 0, 1, false},
    };
    for (const Case& c : cases) {
        car.sound.Clear();
        gRaceMode = c.replay;
        gReplayMoving = c.moving;
        gRaceViewState.cameraFrozen = c.frozen;
        gRaceViewState.idleCameraCycling = c.tour;
        car.sound.rollingLevels[1] = 0.5f;  // grass, as a replay frame recorded it
        UpdateCarSounds();
        const int16_t v = car.sound.rollingVoices[1];
        if (c.heard) {
            ASSERT_GE(v, 0) << c.what;
            EXPECT_TRUE(gSoundVoices[v].active) << c.what;
            EXPECT_FLOAT_EQ(car.sound.rollingLevels[1], 0.5f) << c.what;
        } else {
            EXPECT_LT(v, 0) << c.what;
            EXPECT_EQ(car.sound.rollingLevels[1], 0.0f) << c.what;
        }
        EXPECT_LT(car.sound.rollingVoices[0], 0) << c.what << ": asphalt was not recorded";
    }
    gRaceMode = mode;
    gReplayMoving = 0;
    gRaceViewState.cameraFrozen = gRaceViewState.idleCameraCycling = 0;
    for (int32_t& s : gRaceSoundSamples.rolling) s = -1;
}

// The siren sounds at the car's own pitch, its light phase (each car a little lower than the one before
// it), which winds down after heavy hull damage; at 0 the siren is switched off.
TEST_F(RaceSoundsTest, TheSirenSoundsAtTheCarsOwnPitchAndStopsWhenItWindsDown) {
    AutoStruct& car = Car();
    gRaceSoundSamples.siren = loop_;
    const struct {
        float phase;
        bool heard;
    } cases[] = {{1.0f, true}, {1.0f - 3.0f * 0.0237f, true}, {0.3f, true}, {0.0f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phase);
        car.sirenState = 1;
        car.lightPhase = c.phase;
        UpdateCarSounds();
        if (c.heard) {
            ASSERT_GE(car.sound.sirenVoice, 0);
            EXPECT_NEAR(Pitch(car.sound.sirenVoice), c.phase, 1e-3f);
        } else {
            EXPECT_LT(car.sound.sirenVoice, 0);
            EXPECT_EQ(car.sirenState, 0);
        }
    }
    gRaceSoundSamples.siren = -1;
}

// The rev limiter's buzz plays at half the effects volume: at a volume of 0 it is silent like every
// other effect.
TEST_F(RaceSoundsTest, TheRevLimiterBuzzesAtHalfTheEffectsVolume) {
    const uint8_t savedEnabled = gSoundEnabled;
    gSoundEnabled = 1;
    for (const float effects : {0.8f, 0.0f}) {
        SCOPED_TRACE(effects);
        for (SoundVoice& v : gSoundVoices) v.active = v.sampleIndex == shot_ ? 0 : v.active;
        driving::DrivingScene scene;
        AutoStruct& car = scene.car;
        car.sound.dzbSample = static_cast<int16_t>(shot_);
        gSoundVolumes[kVolumeEffects] = effects;
        car.body.gear = 0;
        car.body.engineSpeed = driving::kGovernedSpeed + 500.0f;
        car.body.throttle = 1.0f;
        UpdateEngine(&car);
        ASSERT_NE(car.body.drive.revLimiter, 0.0f) << "the limiter cut in";
        int32_t buzz = -1;
        for (int32_t v = 0; v < kSoundVoiceCount; ++v)
            if (gSoundVoices[v].active && gSoundVoices[v].sampleIndex == shot_) buzz = v;
        ASSERT_GE(buzz, 0);
        EXPECT_FLOAT_EQ(gSoundVoices[buzz].volume, effects * 0.5f);
        car.sound.dzbSample = -1;
    }
    gSoundVolumes[kVolumeEffects] = 1.0f;
    gSoundEnabled = savedEnabled;
}

// The race rules stop the ticking clock through the race sounds.
TEST_F(RaceSoundsTest, TheRaceRulesStopTheTickingClock) {
    ASSERT_EQ(gRaceMessageSink.stopTickSound, &StopTickSound);
    gTickVoice = SoundSys::PlaySample(loop_, 1, 0);
    ASSERT_GE(gTickVoice, 0);
    const int32_t voice = gTickVoice;
    RaceSink::StopTickSound();
    EXPECT_EQ(gTickVoice, -1);
    EXPECT_FALSE(gSoundVoices[voice].active);
}
