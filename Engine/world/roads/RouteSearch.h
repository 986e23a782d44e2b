// A* route search over the road network. All working memory is one fixed block on the caller's
// stack; nothing is allocated.
#pragma once

#include <cstdint>

#include "world/roads/RoadNet.h"

// Node capacity of the work block; bigger networks get no route.
constexpr int32_t kRouteMaxNodes = 2048;
// Result buffers: up to kRouteMaxNodes-sized searches, but routes of at most this many links.
constexpr int32_t kMaxRouteLinks = 253;
constexpr int32_t kMaxRouteNodes = kMaxRouteLinks + 1;

constexpr int16_t kRouteNeverSeen = -1;
constexpr int16_t kRouteClosed = -2;

struct RouteNodeRecord {
    float key;          // g + h
    int16_t predLink;   // link through which the node was reached
    int16_t heapPos;    // kRouteNeverSeen, kRouteClosed or the index in the open list
};

struct RouteWorkBlock {
    int32_t openCount;
    int16_t open[kRouteMaxNodes];  // binary min-heap of node indices by key
    RouteNodeRecord nodes[kRouteMaxNodes];
};

// Moves the entry at heapIndex up while its parent's key is larger.
void RouteHeapPush(RouteWorkBlock& work, int32_t heapIndex);
// Removes the top entry, marks its node closed and restores the order downwards.
void RouteHeapPop(RouteWorkBlock& work);
