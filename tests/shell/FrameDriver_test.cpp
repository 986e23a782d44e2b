// The frame driver: the frame-time table on an injected clock, the end of a load (failed or good)
// acted on exactly once, and the choice of the frame body.
#include <gtest/gtest.h>

#include "CallRecorder.h"
#include "gui/dataset/GuiDataSet.h"
#include "core/RaceState.h"
#include "core/ReplayState.h"
#include "render/Renderer.h"
#include "script/ScriptStep.h"
#include "script/StuntCamera.h"
#include "shell/FrameDriver.h"
#include "shell/FrontEndInterface.h"
#include "shell/LoadingThreads.h"
#include "shell/RaceFrameRate.h"

using calltest::CountOf;
using calltest::gCalls;
using calltest::Hook;

namespace {

uint32_t gFakeNow = 0;
bool gThreadOpen = false;

class FrameDriver : public ::testing::Test {
protected:
    void SetUp() override {
        gCalls.clear();
        gFrameDriverCalls = DefaultFrameDriverCalls();
        FrameDriverCalls& c = gFrameDriverCalls;
        c.clock = [] { return gFakeNow; };
        c.loadingThreadOpen = [] { return gThreadOpen; };
        c.closeLoadingThread = [] {
            gCalls.push_back("CloseLoadingThread");
            gThreadOpen = false;
        };
        Hook<"WaitAndUnloadRace">(c.waitAndUnloadRace);
        Hook<"UnloadReplay">(c.unloadReplay);
        Hook<"PostBadDisc">(c.postBadDisc);
        Hook<"PreloadScene">(c.preloadScene);
        Hook<"RestartSoundOutput">(c.restartSoundOutput);
        c.postNotification = [](const char* name, int32_t) { gCalls.push_back(std::string("Post ") + name); };
        Hook<"RunMapViewFrame">(c.runMapViewFrame);
        Hook<"RunRaceFrame">(c.runRaceFrame);
        Hook<"RunReplayFrame">(c.runReplayFrame);
        Hook<"EmptyObstacleGrid">(c.emptyObstacleGrid);

        gFrontEnd = new FE_Interface();
        TFC::CF_NDTabelle table;
        table.id = 3;
        TFC::CF_NDRow row;
        row.id = 2;
        row.cells.resize(2);
        table.AddRow(row);
        gFrontEnd->dataSet->AddTable(table);

        gFakeNow = 100000;
        gThreadOpen = false;
        gLoadingBusy.store(0);
        gLoadingFailed.store(0);
        gRaceReady.store(0);
        gRaceMode = 0;
        gCaptureMode = 0;
        gTimeScaleOnce = 1.0f;
        gLastFrameWasReplay = 0;
        // The loaders' start of timing: the first mean starts from 20 ms.
        gLastFrameMs = gFakeNow;
        gPrevIntervalMs = 20;
        gFrameTime = 0.0f;
        // A busy frame forgets any earlier load end.
        gLoadingBusy.store(1);
        RunGameFrame();
        gLoadingBusy.store(0);
    }
    void TearDown() override {
        delete gFrontEnd;
        gFrontEnd = nullptr;
        gFrameDriverCalls = DefaultFrameDriverCalls();
        gRaceReady.store(0);
        gLoadingFailed.store(0);
        gRaceMode = 0;
        gCaptureMode = 0;
        gAutopilotRace = 0;
    }
    float Frame(uint32_t intervalMs) {
        gFakeNow += intervalMs;
        RunGameFrame();
        return gFrameTime;
    }
    // A good load has ended; its first frame (interval 16 ms) has run.
    void ReadyAndPastTheFirstFrames() {
        gRaceReady.store(1);
        Frame(16);
        Frame(16);
        Frame(16);
        gCalls.clear();
    }
    std::string LoadCell() { return gFrontEnd->dataSet->GetCellAt(3, 2, 1).ToText(); }
};

TEST_F(FrameDriver, FrameTimeIsTheMeanOfTwoIntervalsScaledOnceAndCapped) {
    struct Case {
        const char* what;
        uint32_t intervals[2];
        float scaleBeforeLast;
        float expected;
    } cases[] = {
        {"16 ms then 50 ms", {16, 50}, 1.0f, 0.033f},
        {"a 2 s stall is capped", {16, 2000}, 1.0f, 0.2f},
        {"a one-frame scale of 0.5", {20, 20}, 0.5f, 0.01f},
        {"the scale before the cap", {1000, 1000}, 0.5f, 0.2f},
    };
    for (const Case& c : cases) {
        ReadyAndPastTheFirstFrames();
        Frame(c.intervals[0]);
        gTimeScaleOnce = c.scaleBeforeLast;
        EXPECT_NEAR(Frame(c.intervals[1]), c.expected, 1e-6f) << c.what;
        EXPECT_EQ(gTimeScaleOnce, 1.0f) << c.what;
    }
}

TEST_F(FrameDriver, FirstTwoFramesAfterALoadAreCappedAndALongFirstIntervalCountsAs30Ms) {
    gRaceReady.store(1);
    gThreadOpen = true;
    EXPECT_FLOAT_EQ(Frame(400), 0.03f);
    EXPECT_EQ(gPrevIntervalMs, 30u);
    EXPECT_NEAR(Frame(50), 0.03f, 1e-6f);  // (30 + 50) / 2 ms = 40 ms, still capped
    EXPECT_NEAR(Frame(50), 0.04f, 1e-6f);  // the second frame's 50 ms also entered as 30 ms
    EXPECT_NEAR(Frame(50), 0.05f, 1e-6f);
    EXPECT_EQ(gFramesSinceLoad, 2);
}

TEST_F(FrameDriver, CapturedFramesAdvanceByFixedSteps) {
    ReadyAndPastTheFirstFrames();
    gCaptureMode = 1;
    EXPECT_FLOAT_EQ(Frame(300), 0.04f);
    gTimeScaleOnce = 0.5f;
    EXPECT_FLOAT_EQ(Frame(5), 0.02f);
    EXPECT_FLOAT_EQ(gPrevFrameTime, 0.02f);
    EXPECT_FLOAT_EQ(Frame(70), 0.04f);
    // A camera flight's slow motion, left by its camera in the frame it flew, slows the next captured
    // frame as well, and only that one: a frame whose camera does not fly runs at full speed.
    gTimeScaleOnce = 0.25f;
    EXPECT_FLOAT_EQ(Frame(40), 0.01f);
    gCameraKeysActive = 1;
    EXPECT_FLOAT_EQ(Frame(40), 0.04f) << "a flight whose camera did not run";
    gCameraKeysActive = 0;
}

// A race the computer drives for the player takes at most 1/16 s a frame, however slow the frames;
// a race the player drives takes up to the usual 0.2 s.
TEST_F(FrameDriver, AnAutopilotRaceTakesShortFramesOnASlowMachine) {
    ReadyAndPastTheFirstFrames();
    gAutopilotRace = 1;
    Frame(150);
    EXPECT_FLOAT_EQ(Frame(150), kAutopilotMaxFrameTime);
    EXPECT_NEAR(Frame(40), kAutopilotMaxFrameTime, 1e-6f) << "(150 + 40) / 2 ms is still longer";
    EXPECT_NEAR(Frame(40), 0.04f, 1e-6f);
    gAutopilotRace = 0;
    Frame(150);
    EXPECT_NEAR(Frame(150), 0.15f, 1e-6f);
}

TEST_F(FrameDriver, AFailedLoadIsUnloadedAndReportedOnce) {
    for (bool handleOpen : {true, false}) {
        gCalls.clear();
        gThreadOpen = handleOpen;
        gLoadingFailed.store(1);
        for (int i = 0; i < 4; ++i) Frame(16);
        std::vector<std::string> expected;
        if (handleOpen) expected.push_back("CloseLoadingThread");
        expected.insert(expected.end(), {"WaitAndUnloadRace", "PostBadDisc"});
        EXPECT_EQ(gCalls, expected) << "handle open: " << handleOpen;
        EXPECT_FLOAT_EQ(gPortCheckDelay, 0.5f);

        // The next load starts (busy), fails again, and is reported again.
        gLoadingBusy.store(1);
        Frame(16);
        gLoadingBusy.store(0);
        gCalls.clear();
        Frame(16);
        EXPECT_EQ(CountOf("PostBadDisc"), 1) << "handle open: " << handleOpen;
        gLoadingFailed.store(0);
        gLoadingBusy.store(1);
        Frame(16);
        gLoadingBusy.store(0);
    }
}

TEST_F(FrameDriver, AFailedReplayLoadTearsTheReplayDown) {
    gRaceMode = 1;
    gLoadingFailed.store(1);
    Frame(16);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"UnloadReplay", "PostBadDisc"}));
}

TEST_F(FrameDriver, NothingRunsWhileLoadingOrWithoutARace) {
    gLoadingBusy.store(1);
    gRaceReady.store(1);
    Frame(16);
    gLoadingBusy.store(0);
    gRaceReady.store(0);
    Frame(16);
    EXPECT_TRUE(gCalls.empty());
}

TEST_F(FrameDriver, TheFirstReadyFrameStartsTheRaceOnce) {
    gThreadOpen = true;
    gRaceReady.store(1);
    Frame(16);
    Frame(16);
    Frame(16);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"CloseLoadingThread", "PreloadScene", "RestartSoundOutput",
                                                 "Post LoadReadyRace", "RunRaceFrame", "RunRaceFrame",
                                                 "RunRaceFrame"}));
    EXPECT_EQ(LoadCell(), "LoadReadyRace");
    EXPECT_FLOAT_EQ(gPortCheckDelay, 0.5f);
    EXPECT_EQ(gModeFlagA, 1);
    // The first frame is drawn under the loading screen: of three frames, only the second's length
    // (up to the third) is a race frame the player saw.
    EXPECT_EQ(gRaceFrameRate.Frames(), 1);
    Frame(16);
    EXPECT_EQ(gRaceFrameRate.Frames(), 2);
}

TEST_F(FrameDriver, AReplayLoadPostsNothing) {
    gRaceMode = 1;
    gRaceReady.store(1);
    Frame(16);
    EXPECT_EQ(CountOf("Post LoadReadyRace"), 0);
    EXPECT_EQ(LoadCell(), "LoadReadyReplay");
    EXPECT_EQ(CountOf("RunReplayFrame"), 1);
    EXPECT_EQ(gLastFrameWasReplay, 1);
}

TEST_F(FrameDriver, TheFrameBodyFollowsMapViewAndRaceMode) {
    ReadyAndPastTheFirstFrames();
    gFrontEnd->mapViewMode = 1;
    Frame(16);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"RunMapViewFrame"}));

    // A replay that starts while the map is shown empties the obstacle grid.
    gCalls.clear();
    gRaceMode = 1;
    gLastFrameWasReplay = 0;
    Frame(16);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"RunMapViewFrame", "EmptyObstacleGrid"}));

    gCalls.clear();
    gFrontEnd->mapViewMode = 0;
    gRaceMode = 0;
    gFrameDriverCalls.runRaceFrame = [] {
        gCalls.push_back("RunRaceFrame");
        gRaceMode = 1;  // rewind playback started during the frame
    };
    Frame(16);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"RunRaceFrame", "EmptyObstacleGrid"}));
    EXPECT_EQ(gLastFrameWasReplay, 0);
}

}  // namespace
