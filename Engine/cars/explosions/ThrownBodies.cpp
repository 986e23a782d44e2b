/*
 * Holds blast requests in a fixed array until UpdateThrownBodies turns each into an explosion plus
 * its emitter's sparks and empties the array. AddThrownBody filters out requests with no template
 * or a non-finite position and settles the scale, so the update uses the entries unchecked. Both
 * the explosion and the sparks take that one scale.
 */
#include "cars/explosions/ThrownBodies.h"

#include <algorithm>
#include <cmath>

#include "core/Random.h"
#include "render/Sparks.h"

const ThrownBodyEmitter gDebrisEmitter{gLargeExplosion, 0};
const ThrownBodyEmitter gSparkEmitter{gSmallExplosion, 40};

namespace {

struct ThrownBody {
    Mat3 orientation;
    const ThrownBodyEmitter* emitter;
    Vec3 position;
    float scale;
};
ThrownBody gWaiting[kMaxThrownBodies];
int32_t gWaitingCount = 0;

float Unit() { return static_cast<float>(NextRandom() & 1023) / 1023.0f; }

// Sparks fly out in every direction, mostly upwards, hot white to orange.
void ThrowSparks(const Vec3& position, int32_t count, float scale) {
    for (int32_t i = 0; i < count; ++i) {
        SparkDesc s{};
        s.kind = kSparkMetal;
        s.life = static_cast<int16_t>(600 + (NextRandom() & 511));
        s.position = position;
        const float a = Unit() * 6.2831853f, up = 0.2f + 0.8f * Unit();
        const float speed = (4.0f + 8.0f * Unit()) * scale;
        // Completes a unit vector, so speed is the full length: up 0.6 gives side 0.8. The max
        // guards the root against rounding below zero.
        const float side = std::sqrt(std::max(0.0f, 1.0f - up * up));
        s.velocity = Vec3{std::cos(a) * side, up, std::sin(a) * side} * speed;
        s.size = 0.5f + 0.5f * Unit();
        s.colour = (NextRandom() & 1) ? 0xFFFFF0C0u : 0xFFFFA040u;
        SpawnSpark(s);
    }
}

}  // namespace

void AddThrownBody(const Mat3& orientation, const ThrownBodyEmitter* emitter, const Vec3& position, float value,
                   float strength) {
    if (!emitter || !emitter->steps || gWaitingCount >= kMaxThrownBodies) return;
    if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z)) return;
    const float size = std::isfinite(strength) && strength > 0.0f ? strength / 5.0f : 1.0f;
    // Only enlarges: a value of 10 doubles the size, anything up to 5 leaves it, and 20 or more
    // gives four times. With the clamp below, the scale stays between 0.2 and 16.
    const float extra = std::isfinite(value) ? std::clamp(value / 5.0f, 1.0f, 4.0f) : 1.0f;
    gWaiting[gWaitingCount++] = ThrownBody{orientation, emitter, position, std::clamp(size, 0.2f, 4.0f) * extra};
}

void UpdateThrownBodies() {
    for (int32_t i = 0; i < gWaitingCount; ++i) {
        const ThrownBody& b = gWaiting[i];
        AddExplosion(b.emitter->steps, b.position, b.orientation, 0.0f, b.scale);
        ThrowSparks(b.position, b.emitter->sparks, b.scale);
    }
    gWaitingCount = 0;
}

void ClearThrownBodies() { gWaitingCount = 0; }

int32_t ThrownBodiesWaiting() { return gWaitingCount; }
