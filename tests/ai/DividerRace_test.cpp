// A headless race of the real game on the demo circuit, whose east bend has a kerbed traffic island
// down its middle (a central divider on the track line, the racing line passing it on the inside):
// the computer cars drive past the island on either side, never through it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "HeadlessRace.h"
#include "ai/AiCarValues.h"
#include "cars/AutoStruct.h"
#include "core/GameLoop.h"
#include "world/RaceTrack.h"
#include "world/TrackPosition.h"

namespace {

class DividerRace : public testsupport::HeadlessRace {};

// dm: how far a car's centre may stand on the island: its kerb, and at the island's nose a little
// more, where a car that kept to its own half only now has the island beside it (seen at 1.7 dm).
constexpr float kKerb = 2.5f;

TEST_F(DividerRace, NoComputerCarDrivesThroughTheIsland) {
    // The circuit carries the divider.
    int32_t dividerPoints = 0;
    StartRace(5);
    ASSERT_TRUE(RaceTrackLoaded());
    for (int32_t i = 0; i < gRaceTrack.count; ++i) dividerPoints += gRaceTrack.points[i].divider > 0 ? 1 : 0;
    ASSERT_GT(dividerPoints, 5) << "the demo circuit has a central divider";

    struct Pass {
        bool beside = false;
        float side = 0.0f;  // the half the car drives the pass on
    };
    Pass passes[kRaceMaxCars];
    int32_t completed = 0, onTheLineSide = 0;
    float closest = 1e9f;
    for (float t = 0.0f; t < 75.0f; t += kStep) {
        StepSimulation(kStep);
        for (int32_t i = 1; i < gNumCars; ++i) {
            const AutoStruct& c = gCars[i];
            if (!c.active || !AiIsAiDriven(c)) continue;
            const TrackPosition& tp = c.trackPosition;
            Pass& p = passes[i];
            if (tp.divider <= 0) {
                if (p.beside) ++completed;
                p.beside = false;
                continue;
            }
            const float w = static_cast<float>(tp.divider) * 0.1f;
            const float y = tp.lateral;
            closest = std::min(closest, std::fabs(y) - w);
            // The car's centre never on the island (a steering overshoot may graze its kerb), and the
            // car on the side it came by.
            EXPECT_GT(std::fabs(y), w - kKerb) << "car " << i << " on the island at " << t << " s";
            if (!p.beside) {
                p.beside = true;
                p.side = y < 0.0f ? -1.0f : 1.0f;
                if (p.side * tp.lineOffset > 0.0f) ++onTheLineSide;
            } else {
                EXPECT_EQ(y < 0.0f ? -1.0f : 1.0f, p.side) << "car " << i << " crossed the island at " << t << " s";
            }
        }
    }
    EXPECT_GE(completed, 5) << "passes of the island by the field";
    EXPECT_GE(onTheLineSide, 1) << "no car took the racing line's side of the island";
    if (std::getenv("MIRVALO_VERBOSE"))
        std::printf("passes %d, on the line's side %d, closest to the island %.1f dm\n", completed, onTheLineSide, closest);
}

}  // namespace
