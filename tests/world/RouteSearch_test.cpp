/*
 * Checks RoadNet::FindRoute against a plain Dijkstra on random graphs, then pins its limits on
 * small hand-made networks. A network is built as RoadNetData by Graph or Chain and goes into a
 * RoadNet through Assign; FindRoute then fills the caller's node and link arrays and returns the
 * number of nodes, with 0 for no route. The last test needs no network: it drives the open-list
 * heap of a RouteWorkBlock directly, in the order the heap functions expect.
 */
#include "world/roads/RouteSearch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <queue>
#include <random>

#include "RoadTestUtil.h"

using roadtest::Edge;
using roadtest::Graph;

namespace {

// Plain Dijkstra over the same usable links, as the reference for the A* search.
float DijkstraCost(const RoadNet& net, int start, int goal) {
    // Sums are kept in double, so rounding over a long route stays far below the tolerance used in
    // the comparison.
    std::vector<double> dist(net.nodeCount, std::numeric_limits<double>::infinity());
    using Item = std::pair<double, int>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> q;
    dist[start] = 0;
    q.push({0, start});
    while (!q.empty()) {
        auto [d, n] = q.top();
        q.pop();
        // A node is pushed again whenever its distance drops, so older entries with larger
        // distances are still queued and must be skipped.
        if (d > dist[n]) continue;
        for (int k = 0; k < net.nodes[n].linkCount; ++k) {
            const RoadLink& l = net.links[net.nodes[n].firstLink + k];
            // A negative cost closes a link, and a width equal to the limit still passes. Keep
            // this in step with FindRoute, or the two searches run over different graphs.
            if (l.cost < 0 || l.width > net.widthLimit) continue;
            if (d + l.cost < dist[l.toNode]) {
                dist[l.toNode] = d + l.cost;
                q.push({dist[l.toNode], l.toNode});
            }
        }
    }
    // An unreachable goal is still infinite here; the caller tests for that with isinf.
    return static_cast<float>(dist[goal]);
}

// A chain 0 -> 1 -> ... -> n of unit steps along x.
RoadNetData Chain(int links) {
    std::vector<Vec3> pos;
    std::vector<Edge> edges;
    // Chain(3) has nodes 0 to 3 and links 0 to 2, with link i leaving node i.
    for (int i = 0; i <= links; ++i) pos.push_back({float(i) * 10.0f, 0, 0});
    for (int i = 0; i < links; ++i) edges.push_back({i, i + 1, 10.0f});
    return Graph(pos, edges);
}

}  // namespace

TEST(RouteSearch, MatchesDijkstraOnRandomGraphs) {
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> coord(0.0f, 1000.0f), extra(1.0f, 2.0f), unit(0.0f, 1.0f);
    int routesFound = 0, unreachable = 0;
    for (int graph = 0; graph < 40; ++graph) {
        const int n = 20 + graph * 5;
        std::vector<Vec3> pos;
        for (int i = 0; i < n; ++i) pos.push_back({coord(rng), coord(rng) * 0.1f, coord(rng)});
        std::vector<Edge> edges;
        for (int i = 0; i < n * 3; ++i) {
            const int a = rng() % n, b = rng() % n;
            if (a == b) continue;
            // Costs never below the straight distance, so the estimate stays a lower bound.
            float cost = Length(pos[b] - pos[a]) * extra(rng);
            if (unit(rng) < 0.1f) cost = -1.0f;  // closed
            edges.push_back({a, b, cost, unit(rng) < 0.1f ? 2000.0f : 10.0f});
        }
        RoadNet net;
        ASSERT_TRUE(net.Assign(Graph(pos, edges)));
        for (int q = 0; q < 20; ++q) {
            // Start and goal may be the same node; the reference is then 0 and the route is one
            // node without links.
            const int s = rng() % n, g = rng() % n;
            int16_t nodes[kMaxRouteNodes], links[kMaxRouteLinks];
            const int count = net.FindRoute(s, g, nodes, links);
            const float ref = DijkstraCost(net, s, g);
            if (std::isinf(ref)) {
                EXPECT_EQ(count, 0);
                ++unreachable;
                continue;
            }
            // Must stop the test on 0, as nodes[count - 1] below would otherwise read in front of
            // the array.
            ASSERT_GE(count, 1);
            ++routesFound;
            EXPECT_EQ(nodes[0], s);
            EXPECT_EQ(nodes[count - 1], g);
            double cost = 0;
            for (int k = 0; k + 1 < count; ++k) {
                const RoadLink& l = net.links[links[k]];
                EXPECT_EQ(l.fromNode, nodes[k]);
                EXPECT_EQ(l.toNode, nodes[k + 1]);
                EXPECT_GE(l.cost, 0.0f);
                EXPECT_LE(l.width, net.widthLimit);
                cost += l.cost;
            }
            // Only the cost is compared, because two different routes can tie. The tolerance grows
            // with it: a reference of 500 allows 0.501.
            EXPECT_NEAR(cost, ref, 1e-3 * (1.0 + ref));
        }
    }
    // Of 800 queries enough must end each way, or the checks above would pass without testing
    // much.
    EXPECT_GT(routesFound, 200);
    EXPECT_GT(unreachable, 0);
}

TEST(RouteSearch, RouteLengthLimitIs253Links) {
    int16_t nodes[kMaxRouteNodes + 8], links[kMaxRouteLinks + 8];
    RoadNet net;
    // Nodes 0 to 254. From 0 to 253 takes 253 links and just fits, one node further is refused,
    // and 1 to 254 is 253 links again, this time with no link array.
    ASSERT_TRUE(net.Assign(Chain(254)));
    EXPECT_EQ(net.FindRoute(0, 253, nodes, links), 254);
    EXPECT_EQ(nodes[253], 253);
    EXPECT_EQ(links[252], 252);
    EXPECT_EQ(net.FindRoute(0, 254, nodes, links), 0);
    EXPECT_EQ(net.FindRoute(1, 254, nodes, nullptr), 254);
}

TEST(RouteSearch, SmallCases) {
    int16_t nodes[kMaxRouteNodes], links[kMaxRouteLinks];
    const std::vector<Vec3> pos = {{0, 0, 0}, {100, 0, 0}, {100, 0, 100}, {0, 0, 100}};

    RoadNet net;
    // Two ways lead from 0 to 2, over node 1 and over node 3, each costing 200.
    ASSERT_TRUE(net.Assign(Graph(pos, {{0, 1, 100}, {1, 2, 100}, {0, 3, 100}, {3, 2, 100}})));
    links[0] = 77;
    EXPECT_EQ(net.FindRoute(2, 2, nodes, links), 1);
    EXPECT_EQ(nodes[0], 2);
    EXPECT_EQ(links[0], 77);  // no link written for the one-node route

    // Equal total costs: the route through the link found first stays.
    ASSERT_EQ(net.FindRoute(0, 2, nodes, links), 3);
    EXPECT_EQ(nodes[1], 1);

    ASSERT_TRUE(net.Assign(Graph(pos, {{0, 1, -1}, {0, 3, -1}, {1, 2, 1}, {3, 2, 1}})));
    EXPECT_EQ(net.FindRoute(0, 2, nodes, links), 0);

    // Width limit: equal is usable, any amount above is not.
    ASSERT_TRUE(net.Assign(Graph(pos, {{0, 1, 100, 30.0f}, {1, 2, 100, 30.0f}})));
    net.widthLimit = 30.0f;
    EXPECT_EQ(net.FindRoute(0, 2, nodes, links), 3);
    // The limit is read at search time: the next float below 30 shuts both links without another
    // Assign.
    net.widthLimit = std::nextafter(30.0f, 0.0f);
    EXPECT_EQ(net.FindRoute(0, 2, nodes, links), 0);
}

TEST(RouteSearch, RefusesWhatTheWorkBlockCannotHold) {
    int16_t nodes[kMaxRouteNodes], links[kMaxRouteLinks];
    RoadNet net;
    ASSERT_TRUE(net.Assign(Chain(3)));
    for (auto [s, g] : std::vector<std::pair<int, int>>{{-1, 2}, {0, 4}, {0, -5}, {4, 0}, {32767, 0}})
        EXPECT_EQ(net.FindRoute(s, g, nodes, links), 0) << s << " -> " << g;

    // Exactly the block's size works; one node more gives no route instead of an overrun.
    ASSERT_TRUE(net.Assign(Chain(kRouteMaxNodes - 1)));
    // 200 links is well under the route length limit, so the refusal below comes from the node
    // count alone.
    EXPECT_EQ(net.FindRoute(0, 200, nodes, links), 201);
    ASSERT_TRUE(net.Assign(Chain(kRouteMaxNodes)));
    EXPECT_EQ(net.FindRoute(0, 200, nodes, links), 0);

    RoadNet empty;
    EXPECT_EQ(empty.FindRoute(0, 0, nodes, links), 0);
}

TEST(RouteSearch, HeapKeepsOrderAndPositions) {
    RouteWorkBlock w;
    w.openCount = 0;
    std::mt19937 rng(7);
    const int n = 300;
    for (int i = 0; i < n; ++i) {
        w.nodes[i].key = float(rng() % 1000);
        // The caller appends the node and sets heapPos first; RouteHeapPush then moves it up from
        // that index.
        w.nodes[i].heapPos = static_cast<int16_t>(w.openCount);
        w.open[w.openCount++] = static_cast<int16_t>(i);
        RouteHeapPush(w, w.openCount - 1);
    }
    float last = -1;
    for (int i = 0; i < n; ++i) {
        // open and heapPos must stay inverse to each other after every pop, not just at the end.
        for (int k = 0; k < w.openCount; ++k) ASSERT_EQ(w.nodes[w.open[k]].heapPos, k);
        const int top = w.open[0];
        // Keys are drawn from 1000 values and can repeat, so equal neighbours are allowed.
        EXPECT_GE(w.nodes[top].key, last);
        last = w.nodes[top].key;
        RouteHeapPop(w);
        EXPECT_EQ(w.nodes[top].heapPos, kRouteClosed);
    }
    EXPECT_EQ(w.openCount, 0);
}
