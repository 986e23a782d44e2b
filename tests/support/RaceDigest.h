// A fingerprint of the race as it stands: FNV-1a over the bits of every car body's pose and
// velocities, so that two runs (or two builds) with the same digest after the same frames drove the
// same race to the bit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cars/AutoStruct.h"

namespace testsupport {

inline uint64_t CarBodiesDigest() {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const void* p, size_t n) {
        const auto* c = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ c[i]) * 1099511628211ull;
    };
    for (int32_t i = 0; i < gNumCars; ++i) {
        const RigidBody& b = gCars[i].body;
        mix(&b.position, sizeof b.position);
        mix(&b.orientation, sizeof b.orientation);
        mix(&b.linearVelocity, sizeof b.linearVelocity);
        mix(&b.angularVelocity, sizeof b.angularVelocity);
    }
    return h;
}

}  // namespace testsupport
