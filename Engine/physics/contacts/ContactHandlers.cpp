/*
 * Passes contacts on to the car code through hooks that may be unset, in which case nothing is
 * called. Separate helpers turn a report round, classify a body and add wheel damage from a hit.
 */
#include "physics/contacts/ContactHandlers.h"

CarContactHooks gCarContactHooks;
void (*gTrafficCarImpactHook)(RigidBody*, const ContactReport&, float) = nullptr;

void OnContact(ContactReport* report) {
    if (report && gCarContactHooks.react) gCarContactHooks.react(report);
}

// The contact point reads the same from both sides, so it stays; a second call restores the
// report.
void FlipContactReport(ContactReport* r) {
    r->impulse = -r->impulse;
    r->velocityChange = -r->velocityChange;
    r->normal = -r->normal;
    r->relativeVelocity = -r->relativeVelocity;
}

int32_t ObstacleCodeOfBody(int32_t bodyType, const RigidBody* body) {
    switch (bodyType) {
        case kBodyCar:
            // With the hook unset, a car gets 1, the same code as a traffic car.
            return gCarContactHooks.isComputerCar && gCarContactHooks.isComputerCar(body) ? 3 : 1;
        case kBodyTrafficCar:
            return 1;
        case kBodyLoose:
            return 4;
        case kBodyTrailer:
            return 5;
        case kBodyTrain:
            return 6;
        default:
            return 0;
    }
}

void RaiseOwnerWaterLevel(RigidBody* body, float level) {
    if (gCarContactHooks.raiseWaterLevel) gCarContactHooks.raiseWaterLevel(body, level);
}

namespace {

constexpr float kWheelHitSpeed = 2.0f;            // m/s of velocity change that makes a hit hard
constexpr float kWheelHitReach = 1.0f;            // engine units from the contact point to the wheel
constexpr float kWheelDamagePerImpulse = 0.0001f;

}  // namespace

void AddWheelHitDamage(RigidBody& body, const ContactReport& r) {
    // Written as a negated test so that a NaN mass is rejected too, before the division below.
    if (body.wheelCount <= 0 || body.wheels == nullptr || !(body.mass > 0.0f)) return;
    const float impulse = Length(r.impulse);
    // With mass 1000, an impulse of 3000 gives 3, which passes, and adds 0.3 damage to each wheel
    // in reach.
    if (!(impulse / body.mass > kWheelHitSpeed)) return;
    const Vec3 up = Mat3Row(body.rotation, 1);
    for (int32_t i = 0; i < body.wheelCount; ++i) {
        BodyWheel& w = body.wheels[i];
        if (w.detached) continue;
        Vec3 d = r.point - w.worldPosition;
        // Drops the height difference, so a blow well above a wheel still counts.
        d = d - up * Dot(d, up);
        if (LengthSq(d) <= kWheelHitReach * kWheelHitReach) w.damage += impulse * kWheelDamagePerImpulse;
    }
}
