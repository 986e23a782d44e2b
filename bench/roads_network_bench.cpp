// Route search on a 2,000-node town grid and nearest-segment queries on the same network.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "world/roads/Rails.h"
#include "world/roads/RoadNet.h"
#include "world/roads/RouteSearch.h"

namespace {

// Times route searches and nearest-segment and projection queries on one synthetic town. The first
// benchmark to run builds the network through Town() and the others reuse it, so they share the
// same read-only roads. Each generator has a fixed seed, which repeats the same network and query
// sequence in every run. Node, segment and link numbers are stored in 16 bits: this grid gives
// 3,910 segments and 7,820 links, and a larger one must keep its links below 32,768.
constexpr int kGridW = 40, kGridH = 50;  // 2,000 nodes
constexpr float kBlock = 800.0f;

// A grid of blocks, every street both ways, each street slightly bent so segments are true curves.
const RoadNet& Town() {
    // Built once; a non-zero node count marks it as ready.
    static RoadNet net;
    if (net.nodeCount) return net;
    RoadNetData d;
    auto id = [](int x, int z) { return z * kGridW + x; };
    for (int z = 0; z < kGridH; ++z)
        for (int x = 0; x < kGridW; ++x) {
            RoadNode n{};
            n.pos = {x * kBlock, float((x * 7 + z * 3) % 11), z * kBlock};
            d.nodes.push_back(n);
        }
    std::vector<std::vector<std::pair<int, int>>> out(d.nodes.size());  // (to, segment, reversed later)
    auto street = [&](int a, int b) {
        RoadSegment s;
        std::memset(&s, 0, sizeof s);
        s.startNode = static_cast<int16_t>(a);
        s.endNode = static_cast<int16_t>(b);
        const Vec3 c = d.nodes[b].pos - d.nodes[a].pos;
        // A fifth of the street's direction turned sideways: for c = (800, h, 0) the end tangents
        // become (800, h, -160) and (800, h, 160), so the street bows to one side.
        const Vec3 bend = {c.z * 0.2f, 0, -c.x * 0.2f};
        s.curve = {d.nodes[a].pos, d.nodes[b].pos, c + bend, c - bend};
        s.length = RailSegmentLength(s.curve, 32);
        // The segment is appended only afterwards, so the current size is already its index.
        out[a].push_back({b, static_cast<int>(d.segments.size())});
        out[b].push_back({a, static_cast<int>(d.segments.size())});
        d.segments.push_back(s);
    };
    for (int z = 0; z < kGridH; ++z)
        for (int x = 0; x < kGridW; ++x) {
            // Streets go only towards higher x and z, so each neighbouring pair is joined once.
            if (x + 1 < kGridW) street(id(x, z), id(x + 1, z));
            if (z + 1 < kGridH) street(id(x, z), id(x, z + 1));
        }
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> slow(1.0f, 1.6f);
    for (size_t n = 0; n < d.nodes.size(); ++n) {
        // A node's links lie in one run, so its start is taken before they are appended: node 0
        // has 2 links from 0, node 1 has 3 from 2.
        d.nodes[n].firstLink = static_cast<int16_t>(d.links.size());
        d.nodes[n].linkCount = static_cast<int16_t>(out[n].size());
        for (auto [to, seg] : out[n]) {
            RoadLink l;
            std::memset(&l, 0, sizeof l);
            l.fromNode = static_cast<int16_t>(n);
            l.toNode = static_cast<int16_t>(to);
            l.segment = static_cast<int16_t>(seg);
            // Both directions share one segment; the link leaving its end node is the reversed
            // one.
            l.reversed = d.segments[seg].startNode == static_cast<int>(n) ? 0 : 1;
            l.width = 10.0f;
            // The factor is drawn per link, so the two directions of a street usually differ in
            // cost, and neither costs less than its length.
            l.cost = d.segments[seg].length * slow(rng);
            d.links.push_back(l);
        }
    }
    net.Assign(d);
    return net;
}

// Starts lie in rows 0 to 12 and goals in rows 37 to 49, so every route crosses at least 25 rows.
void BM_FindRouteAcrossTown(benchmark::State& state) {
    const RoadNet& net = Town();
    std::mt19937 rng(1);
    int16_t nodes[kMaxRouteNodes], links[kMaxRouteLinks];
    int64_t found = 0;
    for (auto _ : state) {
        // Opposite corners of random halves: long routes through most of the grid.
        const int a = rng() % (net.nodeCount / 4), b = net.nodeCount - 1 - rng() % (net.nodeCount / 4);
        found += net.FindRoute(a, b, nodes, links) > 0;
        benchmark::DoNotOptimize(nodes);
    }
    state.counters["routes/s"] = benchmark::Counter(double(found), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FindRouteAcrossTown);

void BM_FindRouteNearby(benchmark::State& state) {
    const RoadNet& net = Town();
    std::mt19937 rng(2);
    int16_t nodes[kMaxRouteNodes], links[kMaxRouteLinks];
    for (auto _ : state) {
        const int a = rng() % net.nodeCount;
        // Usually two rows on and three columns across: node 0 leads to 83. Near a row's end the
        // sum wraps into the next row, and from node 1,916 on the goal is the last node.
        const int b = std::min(net.nodeCount - 1, a + 3 + kGridW * 2);
        benchmark::DoNotOptimize(net.FindRoute(a, b, nodes, links));
    }
}
BENCHMARK(BM_FindRouteNearby);

void BM_NearestSegmentWholeNetwork(benchmark::State& state) {
    const RoadNet& net = Town();
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> x(0, (kGridW - 1) * kBlock), z(0, (kGridH - 1) * kBlock);
    for (auto _ : state) {
        float t;
        benchmark::DoNotOptimize(net.FindNearestSegment(&t, nullptr, 0, Vec3{x(rng), 0, z(rng)}));
    }
    state.counters["queries/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NearestSegmentWholeNetwork);

void BM_NearestSegmentOnRoute(benchmark::State& state) {
    const RoadNet& net = Town();
    int16_t nodes[kMaxRouteNodes], links[kMaxRouteLinks];
    // The goal, node 820, is column 20 of row 20. The search runs once, outside the timing; n
    // nodes are joined by n - 1 links.
    const int n = net.FindRoute(0, kGridW * 20 + 20, nodes, links);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> x(0, 20 * kBlock), z(0, 20 * kBlock);
    for (auto _ : state) {
        float t;
        benchmark::DoNotOptimize(net.FindNearestSegment(&t, links, n - 1, Vec3{x(rng), 0, z(rng)}));
    }
    state.counters["queries/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NearestSegmentOnRoute);

void BM_ProjectOnSegment(benchmark::State& state) {
    const RoadNet& net = Town();
    std::mt19937 rng(6);
    std::uniform_real_distribution<float> u(0, 1), side(-60, 60);
    for (auto _ : state) {
        RoadPosition tr;
        tr.segment = rng() % net.segmentCount;
        Vec3 c;
        HermitePosition(net.segments[tr.segment].curve, u(rng), c);
        // The projection is handed the middle of the segment, not the drawn u, so it doesn't start
        // from the answer.
        tr.t = 0.5f;
        net.ProjectOnSegment(tr, c + Vec3{side(rng), 0, side(rng)});
        benchmark::DoNotOptimize(tr.distance);
    }
}
BENCHMARK(BM_ProjectOnSegment);

}  // namespace
