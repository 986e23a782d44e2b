#include "world/ModelStore.h"

#include <cstring>

void InitModelNode(ModelNode& node, const char* name) {
    std::memset(&node, 0, sizeof(node));
    if (name) std::strncpy(node.name, name, kModelNodeNameSize - 1);
    node.localMatrix = Mat4Identity();
    node.worldMatrix = Mat4Identity();
    node.pointHead = -1;
    node.parent = node.firstChild = node.unusedLink = node.nextSibling = -1;
    for (int i = 0; i < 3; ++i) {
        node.angleLimits[2 * i] = 0.0f;
        node.angleLimits[2 * i + 1] = 6.2831855f;
    }
    node.collisionGroup = -1;
}
