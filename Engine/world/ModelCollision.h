// The binding of a collision model's named child chains (physics/CollisionModel.h) to the nodes of a
// model by their dotted node path: the world builds the bodies of its models with it.
#pragma once

#include <cstdint>

#include "physics/CollShapes.h"

struct ModelRecord;

// Node paths longer than this, or deeper than this many levels, bind to no child chain.
constexpr int32_t kNodePathSize = 240;
constexpr int32_t kNodePathLevels = 32;

// Sets every node's collision group (-1, or the index of the child chain bound to it) and moves the
// bound child chains into their node's frame. Names are compared with the node paths ignoring case;
// a chain binds to at most one node.
void BindCollisionGroupsToNodes(CollBase* head, ModelRecord* model);
