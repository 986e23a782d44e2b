// Everything a race draws from: the game's shared generator and the traffic street list's. A race
// built from the same state with the same inputs and the same frame times runs the same, to the bit,
// so tests set it before they build one.
#pragma once

#include <cstdint>

#include "core/Random.h"

namespace testsupport {

struct RandomState {
    int32_t shared;
    int32_t streetList;
};
// Both generators as they stand at program start.
constexpr RandomState kProgramStartRandomState{7, 7};

inline RandomState GetRandomState() { return RandomState{gRandomSeed, gStreetListSeed}; }

inline void SetRandomState(const RandomState& state) {
    gRandomSeed = state.shared;
    gStreetListSeed = state.streetList;
}

}  // namespace testsupport
