// Which scenario variant is in memory; the scenario loader sets these, and the loaders of the
// scenario's own files build their paths "Scenarios\%s\V%i\..." from them.
#pragma once

#include <cstdint>

constexpr int32_t kScenarioNameSize = 64;

extern char gScenarioName[kScenarioNameSize];  // "nix" while nothing is loaded
extern int32_t gScenarioVariant;               // 1..3
