// A physics world with its five static bodies, a few helpers that build bodies the way their owners
// do, and the clean-up of everything the scene made.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "physics/CollShapes.h"
#include "physics/PhysicsWorld.h"
#include "physics/RigidBody.h"
#include "shell/FrameDriver.h"
#include "world/ScenarioMesh.h"

struct WorldScene {
    struct Owned {
        RigidBody body;
        std::vector<BodyWheel> wheels;
        CollBase* shape = nullptr;
    };
    std::vector<std::unique_ptr<Owned>> bodies;

    explicit WorldScene(int32_t grid = 4) {
        gScenarioGridWidth = gScenarioGridHeight = grid;
        CreatePhysicsWorld();
        ResetPhysicsWorld();
        PlaceWorldWalls(grid * 512 * 0.1f, grid * 512 * 0.1f);
        gFrameTime = 1.0f / 60.0f;
    }
    ~WorldScene() {
        DestroyPhysicsWorld();
        for (auto& o : bodies) {
            RigidBody::FreeShapeCache(&o->body);
            if (o->shape) o->shape->DeleteThis(true);
        }
        FreeWorldMesh();
    }

    PhysicsWorld& World() { return *gPhysicsWorld; }

    RigidBody* Register(std::unique_ptr<Owned> o, Vec3 position) {
        RigidBody* b = &o->body;
        b->position = position;
        RigidBody::Integrate(b, 0.0f);
        bodies.push_back(std::move(o));
        gPhysicsWorld->AddBody(b);
        return b;
    }

    // A static plane whose normal is the local y axis turned by the rotation vector.
    RigidBody* AddPlane(Vec3 position, Vec3 turn = {0, 0, 0}) {
        auto o = std::make_unique<Owned>();
        RigidBody::Reset(&o->body);
        o->shape = new Plane;
        o->body.shapes = o->shape;
        o->body.bodyType = kBodyStaticWorld;
        o->body.group = kGroupStaticWorld;
        o->body.mask = kMaskAllGroups;
        QuatFromRotationVector(turn, o->body.orientation);
        return Register(std::move(o), position);
    }

    RigidBody* AddBox(Vec3 size, Vec3 position, float density = 100.0f, float restitution = 0.0f) {
        auto o = std::make_unique<Owned>();
        RigidBody::Reset(&o->body);
        Convex* c = new Convex;
        MakeBoxShape(size, c);
        o->shape = c;
        o->body.shapes = c;
        o->body.bodyType = kBodyLoose;
        o->body.group = kGroupLooseBody;
        o->body.mask = kMaskAllGroups;
        o->body.restitution = restitution;
        RigidBody::SetMassFromShape(&o->body, density, 1.0f);
        return Register(std::move(o), position);
    }

    RigidBody* AddBall(float radius, Vec3 position, float density = 100.0f) {
        auto o = std::make_unique<Owned>();
        RigidBody::Reset(&o->body);
        Ball* s = new Ball;
        s->radius = radius;
        o->shape = s;
        o->body.shapes = s;
        o->body.bodyType = kBodyLoose;
        o->body.group = kGroupLooseBody;
        o->body.mask = kMaskAllGroups;
        RigidBody::SetMassFromShape(&o->body, density, 1.0f);
        return Register(std::move(o), position);
    }

    // A car-like body: a 1.8 x 1.0 x 4.0 box of 1000 kg on four wheels (pairs left/right).
    static constexpr float kSpring = 40000.0f;
    static constexpr float kMinTravel = -0.3f;
    static constexpr float kMaxTravel = 0.1f;
    RigidBody* AddCar(Vec3 position, float mass = 1000.0f) {
        auto o = std::make_unique<Owned>();
        RigidBody::Reset(&o->body);
        Convex* c = new Convex;
        MakeBoxShape({1.8f, 1.0f, 4.0f}, c);
        o->shape = c;
        o->body.shapes = c;
        o->body.bodyType = kBodyCar;
        o->body.group = kGroupCar;
        o->body.mask = kMaskAllGroups;
        o->body.carBody = 1;
        RigidBody::SetMassFromShape(&o->body, 100.0f, 1.0f);
        RigidBody::SetMass(&o->body, mass);
        o->wheels.assign(4, BodyWheel{});
        for (int w = 0; w < 4; ++w) {
            BodyWheel& wh = o->wheels[static_cast<size_t>(w)];
            wh.mount = {(w & 1) ? 0.8f : -0.8f, -0.3f, (w & 2) ? -1.4f : 1.4f};
            wh.axle = {1, 0, 0};
            wh.suspensionDirection = {0, 1, 0};
            wh.baseOrientation = {0, 0, 0, 1};
            wh.radius = 0.35f;
            wh.minTravel = kMinTravel;
            wh.maxTravel = kMaxTravel;
            wh.springZero = kMinTravel;
            wh.spring = kSpring;
            wh.damper = 3000.0f;
            wh.slipStiffness = 1.0f;
            wh.grip = 1.0f;
            wh.wheelInertia = 1.0f;
            wh.contactIndex = -1;
            wh.surfaceIndex = -1;
            wh.travel = kMinTravel;
        }
        o->body.wheels = o->wheels.data();
        o->body.wheelCount = 4;
        return Register(std::move(o), position);
    }

    void Run(int32_t steps) {
        for (int32_t i = 0; i < steps; ++i) gPhysicsWorld->Update(gFrameTime);
    }

    // The bits of what a step leaves: every body's pose and velocities, its wheels' state as the contact
    // passes leave it and the impulse of every contact, appended to `out` (to compare two runs).
    void AppendStepState(std::vector<unsigned char>& out) {
        auto add = [&out](const auto& v) {
            const auto* p = reinterpret_cast<const unsigned char*>(&v);
            out.insert(out.end(), p, p + sizeof v);
        };
        for (const auto& o : bodies) {
            add(o->body.position);
            add(o->body.orientation);
            add(o->body.linearVelocity);
            add(o->body.angularVelocity);
            for (const BodyWheel& w : o->wheels) {
                add(w.spinSpeed);
                add(w.tyreForce);
                add(w.lateralSlip);
                add(w.longitudinalSlip);
                add(w.brakeReserve);
                add(w.bumpImpulse);
                add(w.contactVelocity);
            }
        }
        for (int32_t c = 0; c < World().contactCount; ++c) add(World().contacts[c].accumulatedImpulse);
    }
};

// A square of world mesh split into quads (corners (n + 1)² of them, n = 2 halfSize / quad), each corner
// placed by corner(i, j), its column and row; two triangles a quad, counter-clockwise seen from above so
// that the normals of a level square point up.
template <class Corner>
WorldMeshDesc QuadGridMesh(int32_t grid, float quad, float halfSize, Corner corner) {
    WorldMeshDesc d;
    d.gridWidth = d.gridHeight = grid;
    const int32_t n = static_cast<int32_t>(2 * halfSize / quad);
    for (int32_t j = 0; j <= n; ++j)
        for (int32_t i = 0; i <= n; ++i) d.vertices.push_back(corner(i, j));
    for (int32_t j = 0; j < n; ++j)
        for (int32_t i = 0; i < n; ++i) {
            const int32_t a = j * (n + 1) + i, b = a + 1, c = a + n + 1, e = c + 1;
            d.triangles.insert(d.triangles.end(), {a, c, b, b, c, e});
        }
    return d;
}

// A flat square of world mesh at height y (file units), split into quads of the given size.
inline WorldMeshDesc FlatMesh(int32_t grid, float y, float quad, float halfSize) {
    return QuadGridMesh(grid, quad, halfSize,
                        [&](int32_t i, int32_t j) { return Vec3{-halfSize + i * quad, y, -halfSize + j * quad}; });
}
