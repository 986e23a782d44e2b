/*
 * Finds the cheapest route over the directed links with A*, using a binary min-heap of node
 * indices. FindRoute takes the open node with the lowest key, closes it and relaxes its outgoing
 * links, then follows predecessor links back from the goal. The heap array and the node records
 * share one work block, and each open node's heapPos must match its slot in the array.
 */
#include "world/roads/RouteSearch.h"

namespace {

// Both sides change together: for an open node n, w.open[w.nodes[n].heapPos] == n. FindRoute
// relies on this to find the entry whose key it has just lowered.
void SwapEntries(RouteWorkBlock& w, int32_t a, int32_t b) {
    const int16_t na = w.open[a], nb = w.open[b];
    w.open[a] = nb;
    w.open[b] = na;
    w.nodes[nb].heapPos = static_cast<int16_t>(a);
    w.nodes[na].heapPos = static_cast<int16_t>(b);
}

// Straight-line distance. Closed nodes are not reopened, so the route is sure to be cheapest only
// if no link costs less than the distance between its ends.
float Heuristic(const RoadNet& net, int32_t node, const Vec3& goal) {
    return Length(goal - net.nodes[node].pos);
}

}  // namespace

// Sifts entry i towards the root; the caller has already placed it and set its key. Equal keys
// stay put.
void RouteHeapPush(RouteWorkBlock& w, int32_t i) {
    while (i > 0) {
        const int32_t parent = (i - 1) / 2;
        if (!(w.nodes[w.open[parent]].key > w.nodes[w.open[i]].key)) break;
        SwapEntries(w, i, parent);
        i = parent;
    }
}

void RouteHeapPop(RouteWorkBlock& w) {
    if (w.openCount <= 0) return;
    w.nodes[w.open[0]].heapPos = kRouteClosed;
    --w.openCount;
    // Must return before the refill below, which would set the last node's heapPos back to 0 and
    // undo its closing.
    if (w.openCount == 0) return;
    w.open[0] = w.open[w.openCount];
    w.nodes[w.open[0]].heapPos = 0;
    int32_t i = 0;
    for (;;) {
        const int32_t left = 2 * i + 1, right = left + 1;
        int32_t chosen = -1;
        float smallest = w.nodes[w.open[i]].key;
        if (left < w.openCount && w.nodes[w.open[left]].key < smallest) {
            chosen = left;
            smallest = w.nodes[w.open[left]].key;
        }
        if (right < w.openCount && w.nodes[w.open[right]].key < smallest) chosen = right;
        if (chosen < 0) break;
        SwapEntries(w, i, chosen);
        i = chosen;
    }
}

int32_t RoadNet::FindRoute(int32_t start, int32_t goal, int16_t* outNodes, int16_t* outLinks) const {
    // The work block holds kRouteMaxNodes records: a bigger network, or an end point outside the
    // network, gets "no route" instead of writes past the block.
    if (nodeCount <= 0 || nodeCount > kRouteMaxNodes) return 0;
    if (start < 0 || start >= nodeCount || goal < 0 || goal >= nodeCount || !outNodes) return 0;

    RouteWorkBlock w;
    for (int32_t n = 0; n < nodeCount; ++n) {
        w.nodes[n].heapPos = kRouteNeverSeen;
        w.nodes[n].predLink = 0;
    }
    const Vec3 goalPos = nodes[goal].pos;
    w.nodes[start].key = 0.0f;
    w.nodes[start].predLink = 0;
    w.nodes[start].heapPos = 0;
    w.open[0] = static_cast<int16_t>(start);
    w.openCount = 1;

    bool found = false;
    while (w.openCount > 0) {
        const int32_t cur = w.open[0];
        RouteHeapPop(w);
        if (cur == goal) {
            found = true;
            break;
        }
        // The start's key is 0, not its distance to the goal, so each g and key is too low by that
        // same distance. With a start 100 from the goal, g begins at -100; the order of keys is
        // unaffected.
        const float g = w.nodes[cur].key - Heuristic(*this, cur, goalPos);
        const RoadNode& node = nodes[cur];
        for (int32_t k = 0; k < node.linkCount; ++k) {
            const int32_t l = node.firstLink + k;
            const RoadLink& link = links[l];
            const int32_t next = link.toNode;
            RouteNodeRecord& rec = w.nodes[next];
            if (rec.heapPos == kRouteClosed) continue;
            if (link.width > widthLimit || link.cost < 0.0f) continue;
            const float key = g + link.cost + Heuristic(*this, next, goalPos);
            if (rec.heapPos == kRouteNeverSeen) {
                // Each node enters the open list at most once, so it never exceeds the node count.
                rec.key = key;
                rec.predLink = static_cast<int16_t>(l);
                rec.heapPos = static_cast<int16_t>(w.openCount);
                w.open[w.openCount] = static_cast<int16_t>(next);
                ++w.openCount;
                RouteHeapPush(w, rec.heapPos);
            } else if (key < rec.key) {
                rec.key = key;
                rec.predLink = static_cast<int16_t>(l);
                // A key only gets lower here, so moving the entry up is enough.
                RouteHeapPush(w, rec.heapPos);
            }
        }
    }
    if (!found) return 0;

    // The walk back is bounded by the route limit, so a link listed under the wrong node cannot
    // make it circle.
    int32_t k = 0;
    // Counts the links first, so the arrays can be filled from the back; a route that is too long
    // leaves them untouched.
    for (int32_t n = goal; n != start; n = links[w.nodes[n].predLink].fromNode) {
        if (++k > kMaxRouteLinks) return 0;
    }
    // With k = 3 the goal goes to outNodes[3] and the links to outLinks[0..2], so outNodes needs
    // room for one more entry than outLinks.
    outNodes[k] = static_cast<int16_t>(goal);
    int32_t n = goal;
    for (int32_t i = k - 1; i >= 0; --i) {
        const int16_t l = w.nodes[n].predLink;
        n = links[l].fromNode;
        outNodes[i] = static_cast<int16_t>(n);
        if (outLinks) outLinks[i] = l;
    }
    return k + 1;
}
