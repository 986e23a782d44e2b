#include "physics/contacts/ContactHandlers.h"

// The owners' records (cars, traffic, trailers, loose bodies) and their handlers join here as they
// are built; until then a report changes nothing.
void OnContact(ContactReport* report) { (void)report; }

void FlipContactReport(ContactReport* r) {
    r->impulse = -r->impulse;
    r->velocityChange = -r->velocityChange;
    r->normal = -r->normal;
    r->relativeVelocity = -r->relativeVelocity;
}

int32_t ObstacleCodeOfBody(int32_t bodyType, const RigidBody* body) {
    (void)body;
    switch (bodyType) {
        case kBodyCar:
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
    (void)body;
    (void)level;
}
