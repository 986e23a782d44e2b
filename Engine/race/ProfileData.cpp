/*
 * Gives a profile block its starting values, brings stored values back into usable ranges, and
 * adds to its running totals. The constructor runs Reset, so a block is complete before anything
 * is loaded into it; the two check methods then correct it in place and leave valid values alone.
 * The adding methods ignore amounts that are not positive and stop at a ceiling.
 */
#include "race/ProfileData.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace {
// Defaults and ranges are matched by position, so an option that is added or moved must change in
// both tables.
constexpr int32_t kRaceOptionDefaults[kProfileRaceOptions] = {0, 1, 0, 0, 3, 1, 0, 1, 0, 0, 1, 1, 1, 1, 0, 1};
constexpr int32_t kGameOptionDefaults[kProfileGameOptions] = {0, 0, 0, 1, 1, 1, 1, 0, 0, 1, 80, 20, 80, 100, 1, 0};
struct OptionRange {
    int32_t minimum, maximum;
};
// Spans the whole int32_t range, so CheckRanges leaves such an option as it is.
constexpr OptionRange kAny = {INT32_MIN, INT32_MAX};
// The values the option screens offer; the controller slot is -1 (none) or one of four; the win count
// only grows.
constexpr OptionRange kRaceOptionRanges[kProfileRaceOptions] = {
    {0, 1}, {0, 1}, {0, 3}, {0, 1}, {1, 30}, {1, 7}, {0, 1}, {0, 2},
    {-1, 3}, {0, 1}, kAny, kAny, kAny, {0, INT32_MAX}, kAny, {0, 1},
};
constexpr OptionRange kGameOptionRanges[kProfileGameOptions] = {
    {0, 1}, kAny, {0, 1}, {0, 4}, kAny, {0, 1}, {0, 1}, {0, 1},
    {0, 1}, {0, 1}, {0, 100}, {0, 100}, {0, 100}, {0, 100}, {0, 1}, kAny,
};

// A stored value outside its range becomes the nearest value in it, which is also the label its
// option row shows for it (a volume of 250 plays at 100, not at the default).
void CheckRanges(int32_t* values, const OptionRange* ranges, int count) {
    for (int i = 0; i < count; ++i) {
        if (values[i] < ranges[i].minimum) values[i] = ranges[i].minimum;
        if (values[i] > ranges[i].maximum) values[i] = ranges[i].maximum;
    }
}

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

void ProfileData::CheckOptions() {
    CheckRanges(raceOptions, kRaceOptionRanges, kProfileRaceOptions);
    CheckRanges(gameOptions, kGameOptionRanges, kProfileGameOptions);
}

void ProfileData::CheckStatistics() {
    // The isfinite test is needed for NaN, which the comparison with 0 would let through.
    for (float& v : floatStats)
        if (!std::isfinite(v) || v < 0.0f) v = 0.0f;
}

void ProfileData::AddToStat(int index, int64_t amount) {
    if (index < 0 || index >= kProfileStatCount || amount <= 0) return;
    int32_t& v = playerStats[index];
    // The sum is formed in 64 bits and then capped: 2147483600 plus 100 is stored as 2147483647.
    v = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(v) + amount, INT32_MAX));
}

void ProfileData::AddToScoreTotal(int64_t amount) {
    if (amount <= 0) return;
    // Compares against the room left instead of adding first, because the sum itself could
    // overflow.
    scoreTotal = scoreTotal > INT64_MAX - amount ? INT64_MAX : scoreTotal + amount;
}

void ProfileData::AddToDistance(int index, float metres) {
    // Written as a negated comparison so that NaN is refused too.
    if (index < 0 || index >= kProfileFloatStatCount || !(metres > 0.0f) || !std::isfinite(metres)) return;
    // A sum too large for a float becomes infinity; the cap stores FLT_MAX instead, since
    // CheckStatistics would set an infinite distance back to 0.
    floatStats[index] = std::min(floatStats[index] + metres, FLT_MAX);
}
