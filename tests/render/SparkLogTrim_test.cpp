// The spark log's trim to the rewind window, which the recorder runs every frame: whatever the order
// of the logged times (a rewind logs earlier times after later ones), it keeps exactly the entries at
// or after the window's start, in their order, however often it runs.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/ReplayState.h"
#include "render/Sparks.h"

namespace {

std::vector<float> LogTimes() {
    std::vector<float> t;
    for (int32_t i = 0; i < gSparkLogCount; ++i) t.push_back(gSparkLog[i].time);
    return t;
}

bool SameTimes(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i]) && !(std::isnan(a[i]) && std::isnan(b[i]))) return false;
    return true;
}

TEST(SparkLogTrim, KeepsWhatAPlainFilterKeepsInOrder) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<float> spawns;  // game times of the logged sparks, in logging order
        std::vector<float> trims;   // window starts handed to the trim, one after another
    } cases[] = {
        {"in time order", {1, 2, 3, 4, 5}, {0, 0.5f, 2, 2, 3.5f, 10}},
        {"a rewind logs earlier times", {5, 6, 7, 2, 3, 8}, {1, 2.5f, 4, 6.5f}},
        {"the earliest last", {9, 8, 7, 1}, {0.5f, 1.5f, 8}},
        {"a NaN time goes at the first trim", {1, nan, 2}, {0, 1}},
        {"a NaN window drops all", {1, 2}, {nan}},
        {"empty", {}, {1}},
    };
    const bool savedStream = gSparksWithoutStream;
    gSparksWithoutStream = true;
    const float savedTime = gGameTime;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InitSparks();
        std::vector<float> expected;
        for (float t : c.spawns) {
            gGameTime = t;
            SpawnSpark(SparkDesc{kSparkStone, 100, Vec3{}, Vec3{}, 0.5f, 0xFF808080u});
            expected.push_back(t);
        }
        ASSERT_EQ(gSparkLogCount, static_cast<int32_t>(c.spawns.size()));
        for (float window : c.trims) {
            std::vector<float> kept;
            for (float t : expected)
                if (t >= window) kept.push_back(t);
            expected = kept;
            CollectSparksForReplay(window);
            EXPECT_TRUE(SameTimes(LogTimes(), expected)) << "after the trim at " << window;
        }
        // Spawns after a trim are trimmed with the rest.
        gGameTime = 0.25f;
        SpawnSpark(SparkDesc{kSparkStone, 100, Vec3{}, Vec3{}, 0.5f, 0xFF808080u});
        CollectSparksForReplay(0.5f);
        std::vector<float> kept;
        for (float t : expected)
            if (t >= 0.5f) kept.push_back(t);
        EXPECT_TRUE(SameTimes(LogTimes(), kept)) << "a late early spawn";
    }
    InitSparks();
    gGameTime = savedTime;
    gSparksWithoutStream = savedStream;
}

}  // namespace
