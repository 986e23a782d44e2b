/*
 * Runs two passes over the opponents in each step. The first turns the gap to the player into a
 * target between a lower and an upper bound and moves PerfFactor towards it at a limited rate. The
 * second measures how strongly the field has driven and writes the result back to
 * gAiPerformance[0], the base that the next step's targets start from. The order matters, because
 * the second pass reads the factors the first has just set.
 */
#include "ai/RubberBand.h"

#include <algorithm>
#include <cmath>

#include "ai/AiCarValues.h"
#include "core/GameLoop.h"
#include "core/RaceInfo.h"
#include "world/RaceTrack.h"

namespace {

constexpr int32_t kModeStation = 4;
constexpr float kLowerShare = 0.6f;
constexpr float kLowest = 0.4f;
constexpr float kFarBehind = 150.0f;        // m
constexpr float kLastStretch = 5000.0f;     // track units
constexpr float kPerPosition = 25.0f;       // m of gap each car between allows
constexpr float kPull = 0.02f / 300.0f;
constexpr float kRate = 0.05f;              // per second
constexpr float kFastRate = 0.5f;
constexpr float kAdaptAfter = 10.0f;        // seconds per opponent

// Opponents the rubber band acts on: driven along the track line by the race AI.
bool OnTrackLine(const AutoStruct& c) { return c.active && !AiScriptModuleActive(c) && AiOnTrackLine(c); }

}  // namespace

void UpdateAiRubberBand() {
    if (!RaceTrackLoaded() || gRaceInfo.SplitScreen || gRaceInfo.OpponentMaxSpeed > 0.0f || gNumCarsAtStart < 2) return;
    const int32_t cars = RaceCarCount();
    const int32_t p = gRaceInfo.PlayerIndex;
    if (p < 0 || p >= cars) return;
    const AutoStruct& player = gCars[p];
    if (AiIsFinished(player) || AiIsHeldAtStart(player)) return;
    const int32_t playerPosition = AiRacePosition(player);
    if (gHeadStartActive) {
        // Nothing is adjusted or accumulated until the player has climbed to HeadStartPosition;
        // the flag is then cleared, so falling back later does not bring the pause back.
        if (playerPosition > gRaceInfo.HeadStartPosition) return;
        gHeadStartActive = 0;
    }

    const float dt = gFrameTime;
    const float base = gAiPerformance[0];
    const float lower = std::max(kLowest, kLowerShare * gAiPerformance[1]);
    const float playerDistance = AiRaceDistance(player);
    const float left = static_cast<float>(gRaceInfo.TotalLaps + 1) * gRaceTrack.length - playerDistance;
    const bool lastStretch = left <= kLastStretch;

    for (int32_t i = 0; i < cars; ++i) {
        if (i == p) continue;
        AutoStruct& c = gCars[i];
        // Stands before the filters below so that it also reaches cars they skip, and it cuts at
        // once instead of at a rate.
        if (lastStretch && c.active && c.PerfFactor > base) c.PerfFactor = base;
        if (!OnTrackLine(c) || c.aiMode == kModeStation || AiIsFinished(c) || AiIsHeldAtStart(c)) continue;
        const int32_t position = AiRacePosition(c);
        if (position == playerPosition) continue;

        float upper = lastStretch ? base : gAiPerformance[1];
        float target = base;
        // A car with another opponent as its obstacle copies that car's factor, whatever its own
        // gap to the player.
        if (c.ObstacleCar >= 0 && c.ObstacleCar < cars && c.ObstacleCar != p) {
            target = gCars[c.ObstacleCar].PerfFactor;
        } else if (position > playerPosition) {
            const int32_t between = position - playerPosition - (gRaceInfo.RubberBandMode < 2 ? 1 : 0);
            // Three places behind and 800 units back in a mode below 2: 80 m - 2 * 25 m = 30 m,
            // which adds 900 * kPull = 0.06 to base.
            const float gap = (playerDistance - AiRaceDistance(c)) * 0.1f - kPerPosition * static_cast<float>(between);
            if (gap > 0.0f) {
                target = base + gap * gap * kPull;
                if (gap > kFarBehind && !lastStretch) upper = 1.0f;
            }
        } else {
            const int32_t between = playerPosition - position - 1;
            const float gap = (AiRaceDistance(c) - playerDistance) * 0.1f - kPerPosition * static_cast<float>(between);
            if (gap > 0.0f) target = base - gap * gap * kPull;
        }
        // The inner max keeps the bounds in order, as std::clamp requires, when base has sunk
        // below lower on the last stretch.
        target = std::clamp(target, lower, std::max(lower, upper));
        if (c.PerfFactor < target) {
            c.PerfFactor = std::min(target, c.PerfFactor + kRate * dt);
        } else {
            const float rate = c.PerfFactor > upper ? kFastRate : kRate;
            c.PerfFactor = std::max(target, c.PerfFactor - rate * dt);
        }
    }

    float integral = 0.0f, time = 0.0f, squares = 0.0f;
    int32_t counted = 0;
    for (int32_t i = 0; i < cars; ++i) {
        if (i == p) continue;
        AutoStruct& c = gCars[i];
        if (!OnTrackLine(c)) continue;
        if (!AiIsFinished(c) && !AiIsHeldAtStart(c)) {
            AiPerfIntegral(c) += c.PerfFactor * c.PerfFactor * dt;
            AiPerfTime(c) += dt;
        }
        // Cars in this mode still add to their own totals above but do not count towards the
        // field's.
        if (c.aiMode == kModeStation) continue;
        integral += AiPerfIntegral(c);
        time += AiPerfTime(c);
        squares += c.PerfFactor * c.PerfFactor;
        ++counted;
    }
    if (counted == 0 || time <= 0.0f) return;
    const float a = std::min(1.0f, std::sqrt(integral / time));
    const float b = std::min(1.0f, std::sqrt(squares / static_cast<float>(counted)));
    // With six starters the summed driving time must pass 50 s, so early values do not shift the
    // base.
    if (time > static_cast<float>(gNumCarsAtStart - 1) * kAdaptAfter) gAiPerformance[0] = 0.5f * (a + b);
}
