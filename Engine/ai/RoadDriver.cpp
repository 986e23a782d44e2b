// Route upkeep of cars that drive on the road network, and the player's path hint built on it.
#include "ai/RoadDriver.h"

#include <algorithm>
#include <cmath>

#include "ai/AiCarValues.h"
#include "ai/DynRaceLine.h"
#include "cars/AutoStruct.h"
#include "cars/CarReset.h"
#include "core/RaceInfo.h"
#include "race/CarRace.h"
#include "race/MissionObjective.h"
#include "race/MissionsCasesData.h"
#include "world/roads/RoadNet.h"
#include "world/roads/RouteSearch.h"
#include "world/roads/Waypoints.h"

int16_t gPathHint[kPathHintCapacity] = {};
int32_t gPathHintCount = 0;

namespace {

constexpr float kLineSearchLateral = 1000.0f;  // dm: farther off its line the car is searched for anew

AiRoadModule gRoadModules[kMaxCars];
AiRoadModule gScratchModule;

// A route target on the road network: a segment and a curve parameter.
struct RoadTarget {
    int32_t segment = -1;
    float t = 0.0f;
};

// The link that runs along segment s from its start to its end (forward) or back; -1 when the network
// has none.
int32_t LinkAlongSegment(const RoadNet& net, int32_t s, bool forward) {
    if (!net.ValidSegment(s)) return -1;
    const RoadSegment& seg = net.segments[s];
    const int32_t from = forward ? seg.startNode : seg.endNode;
    if (from < 0 || from >= net.nodeCount) return -1;
    const RoadNode& node = net.nodes[from];
    for (int32_t k = 0; k < node.linkCount; ++k) {
        const int32_t l = node.firstLink + k;
        if (l < 0 || l >= net.linkCount) break;
        const RoadLink& link = net.links[l];
        if (link.segment == s && (link.reversed != 0) != forward) return l;
    }
    return -1;
}

bool LinkOnSegment(const RoadNet& net, int32_t l, int32_t s) {
    return l >= 0 && l < net.linkCount && net.links[l].segment == s;
}

// The route from the car's place to target into m's route lists; count 0 when there is none.
void RouteTo(const AutoStruct& car, AiRoadModule& m, const RoadTarget& target, bool tangentTest) {
    RoadNet& net = gRoadNet;
    m.RouteLinkCount = 0;
    m.RouteNodeCount = 0;
    const int32_t s = car.roadPosition.segment;
    if (!net.ValidSegment(s) || !net.ValidSegment(target.segment)) return;
    const RoadSegment& seg = net.segments[s];
    Vec3 tangent;
    HermiteTangent(seg.curve, std::clamp(car.roadPosition.t, 0.0f, 1.0f), tangent);
    const bool forward = Dot(Mat3Row(car.body.rotation, 2), tangent) >= 0.0f;
    const int32_t ahead = forward ? seg.endNode : seg.startNode;
    const int32_t behind = forward ? seg.startNode : seg.endNode;

    if (target.segment == s) {
        // Same segment: the one link towards the target (or the way the car faces).
        const bool towardsEnd = tangentTest ? forward : target.t >= car.roadPosition.t;
        const int32_t l = LinkAlongSegment(net, s, towardsEnd);
        if (l < 0) return;
        const RoadLink& link = net.links[l];
        m.RouteLinks[0] = static_cast<int16_t>(l);
        m.RouteLinkCount = 1;
        m.RouteNodes[0] = link.fromNode;
        m.RouteNodes[1] = link.toNode;
        m.RouteNodeCount = 2;
        return;
    }
    const RoadSegment& ts = net.segments[target.segment];
    const int32_t goal = target.t >= 0.5f ? ts.endNode : ts.startNode;

    // Turning back over the own segment costs a quarter more, or is shut with NoUTurn.
    const int32_t back = LinkAlongSegment(net, s, !forward);
    float savedCost = 0.0f;
    if (back >= 0) {
        savedCost = net.links[back].cost;
        if (savedCost >= 0.0f)
            net.links[back].cost = m.NoUTurn && RoadLinkLaneCode(back) <= 1 ? -1.0f : savedCost * 1.25f;
    }
    const float savedWidth = net.widthLimit;
    net.widthLimit = AiCarWidthValue(car);
    int16_t nodes[kMaxRouteNodes];
    int16_t links[kMaxRouteLinks];
    const int32_t count = net.FindRoute(ahead, goal, nodes, links);
    net.widthLimit = savedWidth;
    if (back >= 0) net.links[back].cost = savedCost;
    if (count <= 0) return;

    int32_t n = 0, k = 0;
    const int32_t under = LinkAlongSegment(net, s, forward);
    if (under >= 0 && !(count > 1 && LinkOnSegment(net, links[0], s))) {
        m.RouteLinks[n++] = static_cast<int16_t>(under);
        m.RouteNodes[k++] = static_cast<int16_t>(behind);
    }
    for (int32_t i = 0; i + 1 < count && n + 2 < kAiRouteCapacity; ++i) m.RouteLinks[n++] = links[i];
    for (int32_t i = 0; i < count && k + 2 < kAiRouteCapacity; ++i) m.RouteNodes[k++] = nodes[i];
    if (n == 0 || !LinkOnSegment(net, m.RouteLinks[n - 1], target.segment)) {
        // Onto the target segment towards its far end.
        const int32_t onto = LinkAlongSegment(net, target.segment, goal == ts.startNode);
        if (onto >= 0) {
            m.RouteLinks[n++] = static_cast<int16_t>(onto);
            m.RouteNodes[k++] = net.links[onto].toNode;
        }
    }
    m.RouteNodeCount = static_cast<int16_t>(k);
    m.RouteLinkCount = static_cast<int16_t>(n);
}

// A car put down again starts its racing line afresh from where it now stands: blend 0.5, the
// look-ahead and clearance of a new line, no route, and its place on the roads found anew.
void ResetRaceLineAfterCarReset(AutoStruct* car) {
    car->raceLine->Reset();
    UpdateRaceLineCursor(car);
}

[[maybe_unused]] const bool kResetHookSet = [] {
    gResetRaceLineHook = ResetRaceLineAfterCarReset;
    return true;
}();

}  // namespace

AiRoadModule& AiRoadModuleOf(const AutoStruct& car) {
    const int32_t i = CarIndexOf(&car);
    if (i >= 0 && i < kMaxCars) return gRoadModules[i];
    gScratchModule = AiRoadModule{};
    return gScratchModule;
}

void ResetAiRoadModules() {
    for (AiRoadModule& m : gRoadModules) m = AiRoadModule{};
    gPathHintCount = 0;
}

bool AdvanceWaypointTarget(AutoStruct* car) {
    if (!car) return false;
    AiRoadModule& m = AiRoadModuleOf(*car);
    const WaypointRouteTable& table = gWaypointRoutes;
    if (m.WaypointRouteIndex < 0 || m.WaypointRouteIndex >= table.routeCount || !table.routes) return false;
    const WaypointRoute& r = table.routes[m.WaypointRouteIndex];
    if (r.pointCount <= 0 || r.firstPoint < 0 || r.firstPoint + r.pointCount > table.pointCount) return false;
    const int32_t last = r.pointCount - 1;
    const bool inside = m.WaypointPosition >= 0 && m.WaypointPosition <= last;
    m.WaypointPosition = std::clamp(m.WaypointPosition, 0, last);
    m.ModuleTarget = r.firstPoint + m.WaypointPosition;
    m.LastWaypoint = (m.WaypointPosition == last && !m.WaypointCruise) || m.WaypointStopTime > 0.0f;
    return inside;
}

void PlanAiRoute(AutoStruct* car) {
    if (!car) return;
    AiRoadModule& m = AiRoadModuleOf(*car);
    RoadTarget target;
    if (m.ModuleKind == kAiModuleHunt) {
        if (m.ModuleTarget < 0 || m.ModuleTarget >= kMaxCars || m.ModuleTarget == CarIndexOf(car)) return;
        const AutoStruct& other = gCars[m.ModuleTarget];
        if (!other.active) return;
        target = {other.roadPosition.segment, other.roadPosition.t};
    } else if (m.ModuleKind == kAiModuleWaypoint) {
        if (m.ModuleTarget < 0 || m.ModuleTarget >= gWaypointRoutes.pointCount || !gWaypointRoutes.points) return;
        const WaypointRecord& w = gWaypointRoutes.points[m.ModuleTarget];
        target = {w.segment, w.t};
    } else {
        return;
    }
    if (!gRoadNet.ValidSegment(target.segment)) {
        m.RouteLinkCount = 0;
        return;
    }
    RouteTo(*car, m, target, false);
}

void UpdateAiRoute(AutoStruct* car, AiRouteRequest& request) {
    if (!car || request.kind < 1) return;
    AiRoadModule& m = AiRoadModuleOf(*car);
    request.carSegment = car->roadPosition.segment;
    request.carT = car->roadPosition.t;
    if (!gRoadNet.ValidSegment(request.targetSegment)) {
        m.RouteLinkCount = 0;
        m.RouteNodeCount = 0;
        return;
    }
    RouteTo(*car, m, {request.targetSegment, request.targetT}, request.tangentTest != 0);
}

int32_t RoadLinkAlongSegment(int32_t segment, bool forward) { return LinkAlongSegment(gRoadNet, segment, forward); }

// The road records keep the lane code in the link's speed word (0: the segment's speed values hold),
// the maximum speed in the segment's marker speed and the minimum in its second speed, the segment type
// in its kind; a shut link has a negative cost.
int32_t RoadLinkLaneCode(int32_t link) {
    return link >= 0 && link < gRoadNet.linkCount ? gRoadNet.links[link].speedOverride : 0;
}
float RoadSegmentMinSpeed(int32_t segment) {
    return gRoadNet.ValidSegment(segment) ? std::max(0.0f, gRoadNet.segments[segment].secondSpeed) : 0.0f;
}
float RoadSegmentMaxSpeed(int32_t segment) {
    return gRoadNet.ValidSegment(segment) ? std::max(0.0f, gRoadNet.segments[segment].markerSpeed) : 0.0f;
}
int32_t RoadSegmentType(int32_t segment) {
    return gRoadNet.ValidSegment(segment) ? gRoadNet.segments[segment].kind : 0;
}
bool RoadLinkBlocked(int32_t link) {
    return link < 0 || link >= gRoadNet.linkCount || gRoadNet.links[link].cost < 0.0f;
}

void UpdateRaceLineCursor(AutoStruct* car) {
    if (!car || gRoadNet.segmentCount <= 0 || !car->raceLine) return;
    AutoStruct& c = *car;
    if (!c.active && c.roadPosition.segment >= 0) return;
    AiRoadModule& m = AiRoadModuleOf(c);
    // A car not driven by the computer, or one whose place is not known yet (a new race, a new
    // network), keeps no route.
    if (!AiIsAiDriven(c) || c.roadPosition.segment < 0) {
        m.RouteLinkCount = 0;
        m.RouteNodeCount = 0;
        if (!AiIsAiDriven(c)) c.raceLine->resultCount = 0;
    }
    c.roadPosition.routeLinks = m.RouteLinks;
    c.roadPosition.routeLength = &m.RouteLinkCount;
    // On the car's own racing line first: that knows which road of a junction the car is taking.
    if (c.raceLine->resultCount >= 2) {
        DynProjection rec;
        rec.position = c.body.worldPosition;
        if (c.raceLine->ProjectPoint(rec) && std::fabs(rec.lateral) <= kLineSearchLateral) {
            c.roadPosition.segment = rec.segment;
            c.roadPosition.t = rec.t;
            return;
        }
    }
    const Vec3 v = c.body.worldVelocity;
    const float speed = Length(v);
    const Vec3 heading = speed > 1e-3f ? v * (1.0f / speed) : Mat3Row(c.body.rotation, 2);
    UpdateRoadPosition(c.roadPosition, c.body.worldPosition, heading);
}

void ComputePlayerPathHint(AutoStruct* car) {
    gPathHintCount = 0;
    if (!car) return;
    AiRoadModule& m = AiRoadModuleOf(*car);
    const AiRoadModule saved = m;
    m.ModuleActive = 0;

    bool goal = false;
    // A waypoint goal: the point `position` of waypoint route `route`.
    const auto waypointGoal = [&](int32_t route, int32_t position) {
        m.WaypointRouteIndex = route;
        m.WaypointPosition = position;
        m.ModuleActive = 1;
        m.WaypointCruise = 0;
        m.WaypointStopTime = 0.0f;
        m.ModuleTarget = -1;
        AdvanceWaypointTarget(car);
        m.ModuleKind = kAiModuleWaypoint;
        return m.ModuleTarget >= 0;
    };
    const WaypointRouteTable& table = gWaypointRoutes;
    const bool routeLoaded = gWaypointRouteIndex >= 0 && gWaypointRouteIndex < table.routeCount && table.routes &&
                             table.routes[gWaypointRouteIndex].pointCount > 0;
    const MissionsCasesData* career = gCareer;
    const bool careerLocationChosen = career && career->selectedLocation >= 0 &&
                                  career->selectedLocation < static_cast<int32_t>(career->locations.size());
    if (routeLoaded) {
        // The next waypoint the player has not reached yet.
        const CarRaceProgress* race = CarRaceOf(car);
        goal = waypointGoal(gWaypointRouteIndex,
                            race ? (gRaceInfo.CheckpointVariant ? race->NextCheckpointIndex : race->CheckpointIndex + 1) : 0);
    } else if (careerLocationChosen) {
        // The start of the career location the player is heading for: its route's first point.
        goal = waypointGoal(career->locations[static_cast<size_t>(career->selectedLocation)].startPoint, 0);
    } else {
        int32_t target = -1, valid = 0;
        if (gCurrentObjective && gCurrentObjective->GetTargetCar(target, valid) && valid && target >= 0) {
            m.ModuleKind = kAiModuleHunt;
            m.ModuleTarget = target;
            goal = true;
        }
    }
    if (goal && car->raceLine) PlanAiRoute(car);
    const int32_t n = goal && car->raceLine ? std::clamp<int32_t>(m.RouteLinkCount, 0, kPathHintCapacity) : 0;
    std::copy(m.RouteLinks, m.RouteLinks + n, gPathHint);
    gPathHintCount = n;

    // Only the module fields are put back: the route stays for the road position to follow.
    m.ModuleActive = saved.ModuleActive;
    m.ModuleKind = saved.ModuleKind;
    m.ModuleTarget = saved.ModuleTarget;
    m.WaypointRouteIndex = saved.WaypointRouteIndex;
    m.WaypointPosition = saved.WaypointPosition;
    m.LastWaypoint = saved.LastWaypoint;
    m.WaypointCruise = saved.WaypointCruise;
    m.WaypointStopTime = saved.WaypointStopTime;
}
