/*
 * Puts a profile back to its starting state: statistics, preview values and collectables become
 * zero, while options and split-screen settings take the fixed values below.
 */
#include "frontend/ProfileData.h"

namespace {
// The position is the option index, so entry 4, the laps, starts at 3.
constexpr int32_t kRaceOptionDefaults[kProfileRaceOptions] = {0, 1, 0, 0, 3, 1, 0, 1, 0, 0, 1, 1, 1, 1, 0, 1};
constexpr int32_t kGameOptionDefaults[kProfileGameOptions] = {0, 0, 0, 1, 1, 1, 1, 0, 0, 1, 80, 20, 80, 100, 1, 0};
constexpr SplitPlayerRecord kSplitPlayerDefault = {0, 1, 0, 10};
constexpr int32_t kSplitSelectionDefault = 2;
}  // namespace

void ProfileData::Reset() {
    for (int64_t& v : preview) v = 0;
    for (int i = 0; i < kProfileRaceOptions; ++i) raceOptions[i] = kRaceOptionDefaults[i];
    for (int i = 0; i < kProfileGameOptions; ++i) gameOptions[i] = kGameOptionDefaults[i];
    for (int32_t& v : playerStats) v = 0;
    scoreTotal = 0;
    for (float& v : floatStats) v = 0.0f;
    for (SplitPlayerRecord& r : splitPlayers) r = kSplitPlayerDefault;
    for (int32_t& v : collectables) v = 0;
    for (int32_t& v : splitSelections) v = kSplitSelectionDefault;
}
