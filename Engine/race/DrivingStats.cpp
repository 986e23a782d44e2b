/*
 * Turns the state of each car, read once per simulation step, into additions to the profile that
 * gStatsProfile points to. The two hooks are installed while the program's static objects are
 * built, so knocked-over scenery and reset requests arrive by callback, while
 * AccumulateDrivingStats works out the rest from wheel contact, positions and timers. The values
 * that must last from one step to the next live in the car's race record and its drive state. With
 * no profile set nothing is counted.
 */
#include "race/DrivingStats.h"

#include <algorithm>
#include <cmath>

#include "cars/AutoStruct.h"
#include "cars/CarControls.h"
#include "cars/loosebodies/SinglePylons.h"
#include "core/GameLoop.h"
#include "core/RaceInfo.h"
#include "race/CarRace.h"
#include "race/MissionGoals.h"
#include "race/ProfileData.h"

ProfileData* gStatsProfile = nullptr;

namespace {

constexpr float kJumpSeconds = 1.0f;
constexpr float kFileUnitsToMetres = 0.1f;
constexpr int kGameOptOptionDistance = 0;

void Store(float out[3], const Vec3& p) {
    out[0] = p.x;
    out[1] = p.y;
    out[2] = p.z;
}

// Scenery the player's own car knocks over counts in the profile, not in a split-screen race.
[[maybe_unused]] const bool kKickCountSet = [] {
    gLooseBodyKnockedOver = [](AutoStruct* car) {
        if (!car || !gStatsProfile || gRaceInfo.SplitScreen || (car->body.carFlags & kCarFlagAiDriven)) return;
        gStatsProfile->AddToStat(kStatKickedObjects, 1);
    };
    return true;
}();

[[maybe_unused]] const bool kResetCountSet = [] {
    gPlayerResetAskedHook = [](AutoStruct*) {
        if (gStatsProfile) gStatsProfile->AddToStat(kStatResetsAsked, 1);
    };
    return true;
}();

}  // namespace

void AccumulateDrivingStats(AutoStruct* car) {
    CarRaceProgress* race = car ? CarRaceOf(car) : nullptr;
    ProfileData* profile = gStatsProfile;
    if (!race || !profile || gRaceInfo.SplitScreen) return;
    CarPhysic& b = car->body;
    const float dt = gFrameTime;
    if (b.carFlags & kCarFlagAiDriven) {
        // An opponent the player hit that is wrecked before the hit is forgotten counts once.
        float& hit = b.drive.recentlyHit;
        if (hit <= 0.0f) return;
        hit = std::max(0.0f, hit - dt);
        // The wreck is tested after the countdown, so a wreck in the very step in which the timer
        // reaches zero still counts. Clearing the timer afterwards makes the next step return
        // early.
        const bool wrecked = race->WreckKind == kWreckWrecked || race->WreckKind == kWreckTargetRun;
        if (race->OutOfRace && wrecked) {
            profile->AddToStat(kStatOpponentsWrecked, 1);
            hit = 0.0f;
        }
        return;
    }
    const int32_t wheels = std::min(b.wheelCount, kCarWheels);
    int32_t onGround = 0;
    for (int32_t w = 0; w < wheels; ++w) onGround += b.wheels[w].groundContact ? 1 : 0;
    // Distance grows only in steps with every wheel on the ground. World positions are in tenths
    // of a metre: a move of 5 units adds 0.5 m.
    if (wheels > 0 && onGround == wheels) {
        const float d = Length(b.worldPosition - b.previousWorldPosition) * kFileUnitsToMetres;
        profile->AddToDistance(kFloatStatDistance, d);
        if (car->IsInCarPark) profile->AddToDistance(kFloatStatCarParkDistance, d);
        if (profile->gameOptions[kGameOptOptionDistance] != 0) profile->AddToDistance(kFloatStatOptionDistance, d);
        Store(race->StatsGroundPosition, b.worldPosition);
    }
    if (onGround == 0) {
        const float before = race->AirborneTime;
        race->AirborneTime += dt;
        // Only the step that crosses the limit counts, so a flight gives one jump however long it
        // lasts: 0.99 to 1.01 s counts, 1.01 to 1.03 s does not.
        if (before <= kJumpSeconds && race->AirborneTime > kJumpSeconds) profile->AddToStat(kStatJumps, 1);
    } else {
        Store(race->StatsTakeOffPosition, b.worldPosition);
        race->AirborneTime = 0.0f;
    }
    // The ramps the race counts for the player (the script's RampsDone) reach the profile once each.
    const int32_t ramps = gRaceInfo.GoalValue[kGoalRamps];
    // Only the difference is added: with 2 already counted and 4 now reported, the statistic grows
    // by 2.
    if (ramps > race->RampsCounted) {
        profile->AddToStat(kStatRampsJumped, static_cast<int64_t>(ramps) - race->RampsCounted);
        race->RampsCounted = ramps;
    }
}
