/*
 * Gives the nodes of a model the collision chains named after them. BindCollisionGroupsToNodes
 * walks the node table with NodeWalk, builds each node's dotted path and looks for an unbound
 * chain of that name; a match stores the chain's index in the node and moves its shapes into the
 * node's frame. The nodes' world matrices must therefore be up to date before the call.
 */
#include "world/ModelCollision.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "world/ModelStore.h"

namespace {

// Scales the translation of the node matrix; the shape positions are used as they are.
constexpr float kFileToEngine = 0.1f;

struct NodeWalk {
    ModelNode* nodes;
    int32_t count;
    std::vector<uint8_t> visited;

    bool Valid(int32_t i) const { return i >= 0 && i < count; }
    bool Open(int32_t i) const { return Valid(i) && !visited[static_cast<size_t>(i)]; }

    // Depth first, pre-order. The links come from a model file, so a link that points outside the
    // table or back at a node already seen counts as no link, which also ends any cycle.
    int32_t Next(int32_t node) const {
        // Children come first, then the nearest open sibling on the way up, then the next
        // unvisited root with a higher index. The climb is counted because parent links could form
        // a loop too.
        if (Open(nodes[node].firstChild)) return nodes[node].firstChild;
        int32_t at = node;
        for (int32_t climbs = 0; climbs <= count; ++climbs) {
            if (Open(nodes[at].nextSibling)) return nodes[at].nextSibling;
            const int32_t parent = nodes[at].parent;
            if (!Valid(parent)) break;
            at = parent;
        }
        for (int32_t i = at + 1; i < count; ++i)
            if (!Valid(nodes[i].parent) && !visited[static_cast<size_t>(i)]) return i;
        return -1;
    }

    // The dotted path of the node's names from its root; false when it is too long or too deep.
    bool Path(int32_t node, char* out) const {
        // Collected from the node up to its root, then written backwards: "door" below "body"
        // gives "body.door". The level limit also ends a loop of parent links.
        int32_t chain[kNodePathLevels];
        int32_t depth = 0;
        for (int32_t at = node; Valid(at); at = nodes[at].parent) {
            if (depth == kNodePathLevels) return false;
            chain[depth++] = at;
        }
        size_t length = 0;
        for (int32_t i = depth - 1; i >= 0; --i) {
            const char* name = nodes[chain[i]].name;
            const size_t n = strnlen(name, kModelNodeNameSize - 1);
            const size_t need = n + (i == depth - 1 ? 0 : 1);
            if (length + need >= static_cast<size_t>(kNodePathSize)) return false;
            if (i != depth - 1) out[length++] = '.';
            std::memcpy(out + length, name, n);
            length += n;
        }
        out[length] = 0;
        return true;
    }
};

// Applies the inverse of the node's placement: subtract its origin, then turn by its axes. For an
// unrotated node at x = 20, a shape at x = 5 ends at 5 - 2 = 3. The mass data is computed again
// because the shapes have moved.
void MoveChainIntoNode(CollBase* chain, const ModelNode& node) {
    const Mat4& m = node.worldMatrix;
    const Mat3 r{{m(0, 0), m(0, 1), m(0, 2), m(1, 0), m(1, 1), m(1, 2), m(2, 0), m(2, 1), m(2, 2)}};
    const Vec3 t = Vec3{m(3, 0), m(3, 1), m(3, 2)} * kFileToEngine;
    for (CollBase* s = chain; s; s = s->next) {
        Mat3 rotated;
        Mat3MulMat4Rotation(m, s->rotation, rotated);  // shape rotation * transpose(node rotation)
        s->rotation = rotated;
        s->position = Mat3MulVec(r, s->position - t);
    }
    ComputeShapeChainMass(chain);
}

}  // namespace

void BindCollisionGroupsToNodes(CollBase* head, ModelRecord* model) {
    if (!model || !model->nodes || model->nodeCount <= 0) return;
    // Done before the collision model is checked, so a model without one still ends with -1 in its
    // nodes.
    for (int32_t i = 0; i < model->nodeCount; ++i) model->nodes[i].collisionGroup = -1;
    if (!head || !head->children) return;

    NodeWalk walk{model->nodes, model->nodeCount, std::vector<uint8_t>(static_cast<size_t>(model->nodeCount), 0)};
    char path[kNodePathSize];
    for (int32_t node = 0; node >= 0; node = walk.Next(node)) {
        walk.visited[static_cast<size_t>(node)] = 1;
        if (!walk.Path(node, path)) continue;
        for (int32_t i = 0; head->children[i]; ++i) {
            CollBase* chain = head->children[i];
            if (!chain->name || strcasecmp(chain->name, path) != 0) continue;
            model->nodes[node].collisionGroup = i;
            // A chain without a name is skipped from here on, which keeps it from binding to a
            // second node.
            std::free(chain->name);
            chain->name = nullptr;
            MoveChainIntoNode(chain, model->nodes[node]);
            break;
        }
    }
}
