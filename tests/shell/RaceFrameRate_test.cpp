// The race's frame-rate line: frame lengths from one frame's start to the next, held frames and
// breaks left out, the slowest tenth and the first frame.
#include <gtest/gtest.h>

#include "shell/RaceFrameRate.h"

TEST(RaceFrameRate, CountsTheLengthsBetweenLiveFramesOnly) {
    RaceFrameRate r;
    EXPECT_EQ(r.Summary(), "");
    // 40 ms first frame, then 19 frames of 10 ms; a held frame (pause menu) and a replay break in
    // between add nothing.
    double t = 0.0;
    r.NoteFrame(t, true);
    t += 40.0;
    for (int i = 0; i < 19; ++i) {
        r.NoteFrame(t, true);
        t += 10.0;
    }
    r.NoteFrame(t, false);  // held: the 10 ms before it count, the 500 ms after it do not
    t += 500.0;
    r.NoteFrame(t, true);
    t += 10.0;
    r.Break();
    t += 300.0;
    r.NoteFrame(t, true);
    EXPECT_EQ(r.Frames(), 20);
    // 20 frames in 230 ms; the slowest tenth is the 40 ms frame and one of 10 ms.
    EXPECT_EQ(r.Summary(),
              "20 frames, 87.0 fps on average, slowest tenth 40.0 fps, longest frame 40 ms, first frame 40 ms");
    r.Clear();
    EXPECT_EQ(r.Frames(), 0);
    EXPECT_EQ(r.Summary(), "");
}

TEST(RaceFrameRate, AClockThatGoesBackCountsNothing) {
    RaceFrameRate r;
    r.NoteFrame(100.0, true);
    r.NoteFrame(50.0, true);
    EXPECT_EQ(r.Frames(), 0);
    r.NoteFrame(66.0, true);
    EXPECT_EQ(r.Frames(), 1);
}
