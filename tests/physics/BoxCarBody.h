// A car-sized box body, posed off the axes and turned, that the physics tests drive wheels and
// integration steps on; it owns its shape and frees it with the body's shape cache.
#pragma once

#include "physics/CollShapes.h"
#include "physics/RigidBody.h"

namespace testsupport {

struct BoxCarBody {
    RigidBody body;
    Convex* shape = new Convex;
    BoxCarBody() {
        RigidBody::Reset(&body);
        MakeBoxShape({1.8f, 1.0f, 4.0f}, shape);
        body.shapes = shape;
        RigidBody::SetMassFromShape(&body, 100.0f, 1.0f);
        body.centreOfMass = {0.05f, -0.2f, 0.1f};
        body.position = {3.0f, 1.0f, -2.0f};
        QuatFromRotationVector({0.2f, -0.6f, 0.1f}, body.orientation);
        RigidBody::UpdateMatrices(&body);
    }
    ~BoxCarBody() {
        RigidBody::FreeShapeCache(&body);
        shape->DeleteThis(true);
    }
    BoxCarBody(const BoxCarBody&) = delete;
    BoxCarBody& operator=(const BoxCarBody&) = delete;
};

}  // namespace testsupport
