// Feeds arbitrary bytes to the collision-model loader, then uses whatever it returns the way the game
// does: node binding, chain bounds and mass, a body's shape cache and bounds.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "FuzzSupport.h"
#include "physics/CollisionModel.h"
#include "world/ModelCollision.h"
#include "physics/RigidBody.h"
#include "world/ModelStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string file = fuzzsupport::WriteInput("model.cpo", data, size);
    if (file.empty()) return 0;
    CollBase* head = LoadCollisionModel(file.c_str());
    if (head == nullptr) return 0;

    // Names the seeds use, so that binding is reached.
    ModelNode nodes[4];
    InitModelNode(nodes[0], "Body");
    InitModelNode(nodes[1], "Door");
    InitModelNode(nodes[2], "a");
    InitModelNode(nodes[3], "b");
    nodes[0].firstChild = 1;
    nodes[1].parent = 0;
    nodes[3].parent = 2;
    nodes[2].firstChild = 3;
    nodes[1].worldMatrix(3, 0) = 5.0f;
    ModelRecord model;
    model.nodes = nodes;
    model.nodeCount = 4;
    BindCollisionGroupsToNodes(head, &model);

    Vec3 lo{0, 0, 0}, hi{0, 0, 0};
    GetShapeChainBounds(head, lo, hi);
    RigidBody body;
    RigidBody::Reset(&body);
    body.shapes = head;
    RigidBody::SetMassFromShape(&body, 1.0f, 1.0f);
    RigidBody::Integrate(&body, 0.01f);
    if (head->children)
        for (CollBase** c = head->children; *c; ++c) {
            body.shapes = *c;
            RigidBody::Integrate(&body, 0.0f);
        }
    RigidBody::FreeShapeCache(&body);
    head->DeleteThis(true);
    return 0;
}
