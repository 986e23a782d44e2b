// A race on a device nobody sees (the null device of a headless run) leaves the scene out of every
// frame, and the race itself runs exactly as it does when the frames are drawn: the demo race with
// four computer-driven cars, frame by frame through the frame driver on a fixed clock, then a second of
// the rewind replay of its last seconds; once with the null device passing for a visible one and once
// as a headless run, each in a child process of its own.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/audio/Audio.h"
#include "Platform/gfx/Gfx.h"
#include "Platform/win/Time.h"
#include "ChildProcess.h"
#include "DemoField.h"
#include "TestSupport.h"
#include "cars/AutoStruct.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "race/RaceData.h"
#include "race/replay/Replay.h"
#include "core/ReplayState.h"
#include "render/Camera.h"
#include "render/Renderer.h"
#include "scene/RaceViews.h"
#include "shell/ConfigIni.h"
#include "shell/FrameDriver.h"
#include "shell/FrontEndInterface.h"
#include "shell/LoadingThreads.h"
#include "sound/SoundSys.h"

namespace {

constexpr int32_t kCars = 4;
constexpr int kFrames = 360;  // six seconds of race time: the countdown and the start
constexpr int kReplayFrames = 60;

uint32_t gClock = 1000;

struct RaceRun {
    std::vector<Vec3> positions;     // every car's position at every 30th frame
    std::vector<float> speeds;
    float raceTime = 0.0f;
    uint64_t raceFrameDraws = 0;     // draw calls of the device during the race frames
    uint64_t raceFrameClears = 0;
    // The rewind replay of the race's last seconds that follows.
    bool replayStarted = false;
    float replayTime = 0.0f;
    Vec3 replayEye{};
    uint64_t replayFrameDraws = 0;
};

class HeadlessRace : public ::testing::Test {
protected:
    void SetUp() override {
        data_ = std::make_unique<testsupport::TempDir>();
        ASSERT_TRUE(testsupport::WriteDemoContent(data_->path()));
        cwd_ = std::make_unique<testsupport::ScopedCwd>(data_->path());
        savedConfig_ = Gfx::GetNullAdapterConfig();
    }
    void TearDown() override {
        Gfx::SetNullAdapterConfig(savedConfig_);
        Gfx::SetDefaultBackend(Gfx::Backend::GL);
        RestoreBuiltInSettings();
        cwd_.reset();
    }

    // Loads the demo race on a null device that shows its frames or not, and runs it for kFrames.
    void Run(bool shown, RaceRun& out) {
        Gfx::NullAdapterConfig config = savedConfig_;
        config.showsFrames = shown;
        Gfx::SetNullAdapterConfig(config);
        Gfx::SetDefaultBackend(Gfx::Backend::Null);
        Platform::Audio::SetBackend(Platform::Audio::Backend::Null);
        RestoreBuiltInSettings();
        gScreenWidth = 640;
        gScreenHeight = 480;
        gWindowedMode = 1;
        ASSERT_TRUE(InitRenderer(nullptr, CurrentDisplayMode()));
        ASSERT_EQ(gRenderDevice->showsFrames(), shown);
        ASSERT_TRUE(SoundSys::Init());
        gFrontEnd = new FE_Interface();
        gLoadingClock = DefaultLoadingClock();
        gLoadingClock.padMinimum = false;
        gFrameDriverCalls = DefaultFrameDriverCalls();
        gClock = 1000;
        gFrameDriverCalls.clock = [] { return gClock += 16 + (gClock % 3 == 0 ? 1 : 0); };

        ASSERT_TRUE(testsupport::LoadDemoFieldAndTakeRace(kCars));

        const Gfx::Counters before = gRenderDevice->counters();
        for (int frame = 0; frame < kFrames; ++frame) {
            RunGameFrame();
            if (frame % 30 != 29) continue;
            for (int32_t i = 0; i < kCars; ++i) {
                out.positions.push_back(gCars[i].body.worldPosition);
                out.speeds.push_back(gCars[i].body.speed);
            }
        }
        out.raceTime = gRaceTime;
        out.raceFrameDraws = gRenderDevice->counters().draws - before.draws;
        out.raceFrameClears = gRenderDevice->counters().clears - before.clears;

        out.replayStarted = StartRewindPlayback();
        const Gfx::Counters replayBefore = gRenderDevice->counters();
        for (int frame = 0; frame < kReplayFrames && out.replayStarted; ++frame) RunGameFrame();
        out.replayTime = gReplayTime;
        out.replayEye = gCameraRecords[0].eye;
        out.replayFrameDraws = gRenderDevice->counters().draws - replayBefore.draws;

        WaitAndUnloadRace(false);
        CloseLoadingThread();
        gRaceFinished = 0;
        gRaceState = 0;
        for (AutoStruct& car : gCars) car.body.carFlags = 0;
        gFrameDriverCalls = DefaultFrameDriverCalls();
        gLoadingClock = DefaultLoadingClock();
        delete gFrontEnd;
        gFrontEnd = nullptr;
        SoundSys::Shutdown();
        ShutdownRenderer();
    }

    // Runs the race in a child process, so that both races start from the same state of the program
    // (a race leaves traces in the next one); true when the child ran it whole.
    bool RunInChild(bool shown, RaceRun& out) {
        std::string bytes;
        const bool ran = testsupport::RunInChildProcess(
            [&](std::string& result) {
                RaceRun run;
                Run(shown, run);
                const uint64_t head[5] = {run.positions.size(), run.raceFrameDraws, run.raceFrameClears,
                                          run.replayStarted ? 1u : 0u, run.replayFrameDraws};
                const float values[5] = {run.raceTime, run.replayTime, run.replayEye.x, run.replayEye.y,
                                         run.replayEye.z};
                result.append(reinterpret_cast<const char*>(head), sizeof head);
                result.append(reinterpret_cast<const char*>(values), sizeof values);
                result.append(reinterpret_cast<const char*>(run.positions.data()), run.positions.size() * sizeof(Vec3));
                result.append(reinterpret_cast<const char*>(run.speeds.data()), run.speeds.size() * sizeof(float));
                return !::testing::Test::HasFailure();
            },
            bytes);
        if (!ran) return false;
        testsupport::ChildBytesReader reader(bytes);
        uint64_t head[5] = {};
        float values[5] = {};
        if (!reader.Read(head, sizeof head) || head[0] >= 100000 || !reader.Read(values, sizeof values)) return false;
        out.raceTime = values[0];
        out.replayTime = values[1];
        out.replayEye = Vec3{values[2], values[3], values[4]};
        out.raceFrameDraws = head[1];
        out.raceFrameClears = head[2];
        out.replayStarted = head[3] != 0;
        out.replayFrameDraws = head[4];
        out.positions.resize(head[0]);
        out.speeds.resize(head[0]);
        return reader.Read(out.positions.data(), head[0] * sizeof(Vec3)) &&
               reader.Read(out.speeds.data(), head[0] * sizeof(float)) && reader.AtEnd();
    }

    std::unique_ptr<testsupport::TempDir> data_;
    std::unique_ptr<testsupport::ScopedCwd> cwd_;
    Gfx::NullAdapterConfig savedConfig_;
};

TEST_F(HeadlessRace, LeavesTheSceneOutAndRunsTheSameRace) {
    RaceRun drawn, headless;
    ASSERT_TRUE(RunInChild(true, drawn));
    ASSERT_TRUE(RunInChild(false, headless));

    EXPECT_GT(drawn.raceFrameDraws, static_cast<uint64_t>(kFrames) * 10) << "the drawn race draws its scene";
    EXPECT_LT(headless.raceFrameDraws * 20, drawn.raceFrameDraws) << "the headless race draws next to nothing";

    EXPECT_GT(drawn.raceTime, 1.0f) << "the race started";
    EXPECT_EQ(headless.raceTime, drawn.raceTime);
    ASSERT_EQ(headless.positions.size(), drawn.positions.size());
    bool moved = false;
    for (size_t k = 0; k < drawn.positions.size(); ++k) {
        SCOPED_TRACE("sample " + std::to_string(k / kCars) + ", car " + std::to_string(k % kCars));
        EXPECT_EQ(headless.positions[k].x, drawn.positions[k].x);
        EXPECT_EQ(headless.positions[k].y, drawn.positions[k].y);
        EXPECT_EQ(headless.positions[k].z, drawn.positions[k].z);
        EXPECT_EQ(headless.speeds[k], drawn.speeds[k]);
        moved = moved || drawn.speeds[k] > 1.0f;
    }
    EXPECT_TRUE(moved) << "the cars drove off the grid";

    ASSERT_TRUE(drawn.replayStarted);
    ASSERT_TRUE(headless.replayStarted);
    EXPECT_GT(drawn.replayFrameDraws, static_cast<uint64_t>(kReplayFrames) * 10) << "the drawn replay draws its scene";
    EXPECT_LT(headless.replayFrameDraws * 20, drawn.replayFrameDraws) << "the headless replay draws next to nothing";
    EXPECT_EQ(headless.replayTime, drawn.replayTime);
    EXPECT_EQ(headless.replayEye.x, drawn.replayEye.x) << "the replay camera follows the same cars";
    EXPECT_EQ(headless.replayEye.y, drawn.replayEye.y);
    EXPECT_EQ(headless.replayEye.z, drawn.replayEye.z);
}

}  // namespace
