#include "physics/contacts/ContactHandlers.h"

CarContactHooks gCarContactHooks;
void (*gTrafficCarImpactHook)(RigidBody*, const ContactReport&, float) = nullptr;

void OnContact(ContactReport* report) {
    if (report && gCarContactHooks.react) gCarContactHooks.react(report);
}

void FlipContactReport(ContactReport* r) {
    r->impulse = -r->impulse;
    r->velocityChange = -r->velocityChange;
    r->normal = -r->normal;
    r->relativeVelocity = -r->relativeVelocity;
}

int32_t ObstacleCodeOfBody(int32_t bodyType, const RigidBody* body) {
    switch (bodyType) {
        case kBodyCar:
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
