// Arbitrary bytes as a "Roads.net" file; whatever loads is then queried the way drivers query it,
// its lane and turn records are read and built into the traffic's lane graph, and a racing line is
// built along a route through its junction connectors.
#include <cstdint>

#include "RoadsFuzzSupport.h"
#include "ai/DynRaceLine.h"
#include "ai/LaneGraph.h"
#include "ai/TrafficDrive.h"
#include "core/Log.h"
#include "world/roads/RoadLanes.h"
#include "world/roads/RoadNet.h"
#include "world/roads/RouteSearch.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    LogSetStderrLevel(LogLevel::Off);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = roadsfuzz::WriteInput("Roads.net", data, size);
    if (path == nullptr || !LoadRoadNet(path)) return 0;

    const RoadNet& net = gRoadNet;
    int16_t nodes[kMaxRouteNodes], links[kMaxRouteLinks];
    const int32_t routeNodes = net.FindRoute(0, net.nodeCount - 1, nodes, links);
    for (const RoadConnector& c : net.connectors) {
        bool reversed = false;
        net.FindConnector(c.node, c.to, c.from, reversed);
    }
    if (routeNodes >= 2) {
        DynRaceLine line;
        line.Allocate(&net);
        DynBuildParams params;
        params.links = links;
        params.linkCount = routeNodes - 1;
        params.carPosition = net.nodes[0].pos;
        line.Build(params);
        DynSpeedRequest request;
        request.speed = 20.0f;
        request.grip = 9.0f;
        line.PlanSpeed(request);
    }
    net.FindLink(0, net.nodeCount - 1);
    uint32_t references = 0;
    for (int32_t n = 0; n < net.nodeCount; ++n) {
        int32_t count = 0;
        const RoadJunction* j = net.NodeJunctions(n, count);
        for (int32_t k = 0; k < count; ++k) references ^= j[k].reference;
    }
    (void)references;
    {
        LaneGraph graph;
        graph.BuildLaneGraph(LaneGraphInputFromRoadNet(net, 30.0f));
        for (const auto& lane : GetTrafficPool().lanes) LaneRemainingLength(lane.get(), -1.0f);
        // Each input builds into an empty pool, as a reload does.
        graph.Destroy(GetTrafficPool());
        DestroyTrafficPool();
    }
    const Vec3 probes[] = {{0, 0, 0}, net.nodes[0].pos, net.nodes[net.nodeCount - 1].pos};
    for (const Vec3& p : probes) {
        float t = 0;
        net.FindNearestSegment(&t, nullptr, 0, p);
        const int16_t list[] = {0, static_cast<int16_t>(net.linkCount - 1), -1, 32767};
        net.FindNearestSegment(&t, list, 4, p);
        RoadPosition tracker;
        const int16_t len = 4;
        tracker.routeLinks = list;
        tracker.routeLength = &len;
        UpdateRoadPosition(tracker, p, {1, 0, 0});
        UpdateRoadPosition(tracker, p + Vec3{500, 0, 500}, {0, 0, 1});
        net.IsAheadOnSegment(tracker, {1, 0, 0});
    }
    gRoadNet.Clear(0);
    return 0;
}
