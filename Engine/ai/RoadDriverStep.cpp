// The road-network driver: one step of a car that a level script has put under an AI module. It keeps
// a route of road links for the module (cruising at random, hunting a car, driving waypoints), builds
// the car's dynamic racing line along it, plans the speed on the line, steers along it (turning round
// in legs when the line lies behind the car), keeps the road's speed limits and puts the car back on
// the road when it makes no progress.
#include <algorithm>
#include <cmath>

#include "ai/AiCarControl.h"
#include "ai/AiCarValues.h"
#include "ai/DynRaceLine.h"
#include "ai/RaceAiDriver.h"
#include "ai/RoadDriver.h"
#include "cars/CarReset.h"
#include "cars/CarSetup.h"
#include "core/GameLoop.h"
#include "core/Random.h"
#include "core/RaceInfo.h"
#include "physics/PhysicsWorld.h"
#include "race/MissionObjective.h"
#include "race/RaceRules.h"
#include "race/RaceSetup.h"
#include "race/ResetPoints.h"
#include "race/RaceScriptEvents.h"
#include "world/RaceTrack.h"
#include "world/roads/RoadNet.h"
#include "world/roads/Waypoints.h"

namespace {

// Stands for no cap at all. SpeedCap and PlanTargetSpeed start from it in each step and are then
// lowered with std::min, so it has to stay above any speed a car can plan.
constexpr float kNoLimit = 1000.0f;
constexpr float kCruiseMinRoute = 2000.0f;  // dm of route kept ahead while cruising
// Both link caps end a route by count where the links are so short that the wanted length is not
// reached first.
constexpr int32_t kCruiseMaxLinks = 63;
constexpr int32_t kHuntMaxLinks = 253;
constexpr float kSteerLock = 0.6f;
constexpr float kManoeuvreSpeed = 5.0f;
constexpr float kManoeuvreLookAhead = 200.0f;
// In dm, added to the planned distance so that the line still reaches past a standing car.
constexpr float kLookAheadExtra = 500.0f;
constexpr float kWaypointStopSpeed = 1.0f;
constexpr float kRouteEndSpeed = 3.0f;
constexpr float kDroneInertiaFactor = 1.6f;

float Clamp(float v, float lo, float hi) { return std::min(hi, std::max(lo, v)); }

Vec3 Unit(Vec3 v) {
    const float l = Length(v);
    // A vector too short to have a direction gives zero, so callers get dot products of 0 instead
    // of a division by zero.
    return l > 1e-8f ? v * (1.0f / l) : Vec3{0, 0, 0};
}

Vec3 Horizontal(Vec3 v) { return Unit(Vec3{v.x, 0.0f, v.z}); }

void StopCar(AutoStruct& c) { StopAiCar(&c, 1.0f); }

// A link's direction at its start and at its end (unit, in driving direction).
Vec3 LinkTangent(int32_t l, bool atEnd) {
    const RoadLink& link = gRoadNet.links[l];
    const RoadSegment& seg = gRoadNet.segments[link.segment];
    const bool rev = link.reversed != 0;
    Vec3 t;
    // A reversed link ends where its segment's curve starts. Asking for its end therefore samples
    // the curve at 0 and negates the tangent, while a link that is not reversed samples its end at
    // 1 and keeps the sign.
    HermiteTangent(seg.curve, (atEnd != rev) ? 1.0f : 0.0f, t);
    return Unit(rev ? t * -1.0f : t);
}

// The index is tested before links[l] is read, so any number may be passed in, including the -1
// that stands for no link.
bool ValidLink(int32_t l) { return l >= 0 && l < gRoadNet.linkCount && gRoadNet.ValidSegment(gRoadNet.links[l].segment); }

// Gives -1 for a bad link, which can never match the segment of a car that stands on the roads.
int32_t LinkSegment(int32_t l) { return ValidLink(l) ? gRoadNet.links[l].segment : -1; }

// Whether the car drives its segment from start to end.
bool DrivesForward(const AutoStruct& c) {
    return gRoadNet.IsAheadOnSegment(c.roadPosition, Mat3Row(c.body.rotation, 2));
}

// The node list mirrors the link list with one entry more: the first link's start, then the end of
// each link. It has to run after every change to RouteLinks, or the two lists disagree.
void RebuildNodes(AiRoadModule& m) {
    m.RouteNodeCount = 0;
    if (m.RouteLinkCount <= 0) return;
    m.RouteNodes[0] = gRoadNet.links[m.RouteLinks[0]].fromNode;
    int32_t k = 1;
    for (int32_t i = 0; i < m.RouteLinkCount && k < kAiRouteCapacity; ++i) m.RouteNodes[k++] = gRoadNet.links[m.RouteLinks[i]].toNode;
    m.RouteNodeCount = static_cast<int16_t>(k);
}

// Drops the route's links before the one on the car's segment; false when the segment is not on it.
bool DropPassedLinks(AiRoadModule& m, int32_t segment, bool remember) {
    int32_t at = -1;
    for (int32_t i = 0; i < m.RouteLinkCount; ++i)
        if (LinkSegment(m.RouteLinks[i]) == segment) {
            at = i;
            break;
        }
    // Nothing has been touched yet at this point, so a caller that gets false still holds its old
    // route and can decide itself whether to start a new one.
    if (at < 0) return false;
    for (int32_t i = 0; i < at; ++i) {
        // The segments left behind go into a ring buffer that overwrites its oldest entry.
        // ExtendCruisingRoute reads it to avoid driving the same roads again; the waypoint module
        // passes false because its route is not chosen by chance.
        if (remember) {
            m.RecentSegments[m.RecentIndex] = static_cast<int16_t>(LinkSegment(m.RouteLinks[i]));
            m.RecentIndex = (m.RecentIndex + 1) % kAiRecentSegments;
        }
    }
    if (at > 0) {
        std::copy(m.RouteLinks + at, m.RouteLinks + m.RouteLinkCount, m.RouteLinks);
        m.RouteLinkCount = static_cast<int16_t>(m.RouteLinkCount - at);
    }
    RebuildNodes(m);
    return true;
}

// The route's length ahead of the car (dm): the rest of its first link and the whole of the others.
float RouteLength(const AutoStruct& c, const AiRoadModule& m) {
    float sum = 0.0f;
    for (int32_t i = 0; i < m.RouteLinkCount; ++i) {
        const RoadLink& link = gRoadNet.links[m.RouteLinks[i]];
        float part = std::max(0.0f, gRoadNet.segments[link.segment].length);
        if (i == 0 && link.segment == c.roadPosition.segment) {
            const float t = Clamp(c.roadPosition.t, 0.0f, 1.0f);
            // On a reversed link the car drives towards t = 0, so t itself is the share still to
            // go. At t = 0.25 a quarter of the segment remains on a reversed link, three quarters
            // otherwise.
            part *= link.reversed ? t : 1.0f - t;
        }
        sum += part;
    }
    return sum;
}

void AppendLink(AiRoadModule& m, int32_t l) {
    // One place stays free because RouteNodes holds one entry more than there are links. A link
    // that does not fit is dropped silently, so loops that append need their own end condition.
    if (m.RouteLinkCount >= kAiRouteCapacity - 1) return;
    m.RouteLinks[m.RouteLinkCount++] = static_cast<int16_t>(l);
}

// The car stands still where it is: no throttle, brake while rolling, else the handbrake. It still
// wants to go somewhere, so the progress watch runs: a car that finds no way on from where it stands
// (off the roads, on a piece no link runs along) is put back on the road after a while.
void HoldStill(AutoStruct& c, AiRoadModule& m) {
    m.NoUTurn = 0;
    StopCar(c);
    // The targets are opened wide although the car stands, because CheckAiCarStuck clears its
    // timer whenever a target is 1 or less and would then never put this car back.
    c.EffTargetSpeed = c.SpeedCap = c.PlanTargetSpeed = kNoLimit;
    CheckAiCarStuck(&c);
}

void SetGear(AutoStruct& c, const AiRoadModule& m) {
    // Only a gear on the wrong side is changed: neutral or reverse becomes first when driving
    // forward. A higher forward gear is left alone, so this does not disturb the gearbox on every
    // step.
    if (!m.Reversing && c.body.gear < 1) {
        c.body.gear = 1;
        AiSetClutch(c, 0.0f);
    } else if (m.Reversing && c.body.gear != -1) {
        c.body.gear = -1;
        AiSetClutch(c, 0.0f);
    }
}

}  // namespace

// ---- route upkeep -------------------------------------------------------------------------------

void ExtendCruisingRoute(AutoStruct* car, AiRouteRequest& request) {
    if (!car) return;
    AutoStruct& c = *car;
    AiRoadModule& m = AiRoadModuleOf(c);
    const int32_t s = c.roadPosition.segment;
    request.kind = -1;
    if (!gRoadNet.ValidSegment(s)) return;
    if (!DropPassedLinks(m, s, true)) {
        // Off the route: start again with the link the car drives (the other way while it turns round).
        const bool forward = DrivesForward(c) != (m.Manoeuvre != 0);
        const int32_t l = RoadLinkAlongSegment(s, forward);
        m.RouteLinkCount = 0;
        if (l >= 0) AppendLink(m, l);
        RebuildNodes(m);
    }
    if (m.RouteLinkCount <= 0) return;
    // The look-ahead was set at the end of the previous step from the car's speed. A fast car thus
    // gets a longer route than the minimum, and the line does not run out of links.
    const float want = std::max(kCruiseMinRoute, c.raceLine ? c.raceLine->lookAhead : 0.0f);
    float length = RouteLength(c, m);
    while (length < want && m.RouteLinkCount < kCruiseMaxLinks) {
        const int32_t lastLink = m.RouteLinks[m.RouteLinkCount - 1];
        const int32_t lastSeg = LinkSegment(lastLink);
        const Vec3 endTangent = LinkTangent(lastLink, true);
        const int32_t node = gRoadNet.links[lastLink].toNode;
        if (node < 0 || node >= gRoadNet.nodeCount) break;
        const RoadNode& n = gRoadNet.nodes[node];
        int32_t candidates[8], weights[8], count = 0, total = 0;
        // The arrays hold eight candidates, so links beyond the eighth at a node are not
        // considered.
        for (int32_t k = 0; k < n.linkCount && k < 8; ++k) {
            const int32_t l = n.firstLink + k;
            if (!ValidLink(l)) continue;
            const int32_t seg = LinkSegment(l);
            const int32_t lane = RoadLinkLaneCode(l);
            const int32_t type = RoadSegmentType(seg);
            if (seg == lastSeg || lane >= 3 || (lane == 2 && n.linkCount >= 3) || RoadLinkBlocked(l) || type == 6 ||
                (type == 5 && !m.AllowBypass) || (gRoadNet.links[l].width > AiCarWidthValue(c) && lane == 0))
                continue;
            // Going straight on would give 2 but is capped at 1.1, a right-angled turn gives 1.0
            // and a hairpin back almost 0. Bends up to a right angle are thus nearly equally
            // likely, and only links that lead backwards are rare.
            float w = std::min(1.1f, 1.0f + Dot(endTangent, LinkTangent(l, false)));
            if (lane != 0) w *= 0.1f;
            if (type == 5) w *= 0.2f;
            // The penalty applies once for each entry in the buffer. A right-angled turn onto a
            // segment driven once drops from a weight of about 1000 to about 50, and one driven
            // twice to 2 or 3.
            for (int16_t r : m.RecentSegments)
                if (r == seg) w *= 0.05f;
            candidates[count] = l;
            // A weight is at least 1, so the total cannot be zero once there is a candidate. The
            // modulo below depends on that.
            weights[count] = std::max(1, static_cast<int32_t>(w * 1000.0f));
            total += weights[count];
            ++count;
        }
        // No usable way on: the route stays as it is, and the dead-end test after the loop decides
        // whether to turn back.
        if (count == 0) break;
        gRandomSeed = AdvanceRandomSeed(gRandomSeed);
        // The shift leaves out the seed's lowest eight bits and the mask keeps the result
        // positive, so r lies between 0 and total - 1.
        const int32_t r = ((static_cast<uint32_t>(gRandomSeed) >> 8) & 0xFFFFFF) % static_cast<uint32_t>(total);
        int32_t pick = candidates[count - 1], sum = 0;
        // Walks the running sum until it reaches r. With weights 1100 and 50, r runs from 0 to
        // 1149: up to 1100 takes the first candidate, 1101 to 1149 the second.
        for (int32_t k = 0; k < count; ++k) {
            sum += weights[k];
            if (sum >= r) {
                pick = candidates[k];
                break;
            }
        }
        AppendLink(m, pick);
        length += std::max(0.0f, gRoadNet.segments[LinkSegment(pick)].length);
    }
    if (length < 100.0f && m.RouteLinkCount < 2) {
        // A dead end: turn back and go straight on.
        const int32_t back = RoadLinkAlongSegment(s, gRoadNet.links[m.RouteLinks[0]].reversed != 0);
        if (back >= 0) {
            m.RouteLinks[0] = static_cast<int16_t>(back);
            m.RouteLinkCount = 1;
            // The route now has a single link, and this flag makes DriveScriptAiModule call
            // ExtendRouteAtEnd, which adds the straightest link behind the turned one.
            request.extend = 1;
        }
    }
    RebuildNodes(m);
}

// Adds one link, the one that bends least from the route's last link, so that the racing line can
// run on past the target. Unlike the cruising choice it uses no chance and does not look at recent
// segments.
void ExtendRouteAtEnd(AutoStruct* car) {
    if (!car) return;
    AiRoadModule& m = AiRoadModuleOf(*car);
    if (m.RouteLinkCount <= 0) return;
    const int32_t lastLink = m.RouteLinks[m.RouteLinkCount - 1];
    if (!ValidLink(lastLink)) return;
    const int32_t lastSeg = LinkSegment(lastLink);
    const Vec3 endTangent = LinkTangent(lastLink, true);
    const int32_t node = gRoadNet.links[lastLink].toNode;
    if (node < 0 || node >= gRoadNet.nodeCount) return;
    const RoadNode& n = gRoadNet.nodes[node];
    int32_t best = -1;
    // Lower than any dot product of unit vectors, so even a link that doubles back is taken when
    // it is the only one.
    float bestDot = -2.0f;
    for (int32_t k = 0; k < n.linkCount; ++k) {
        const int32_t l = n.firstLink + k;
        if (!ValidLink(l) || LinkSegment(l) == lastSeg || RoadLinkLaneCode(l) >= 3 || RoadLinkBlocked(l)) continue;
        const float d = Dot(endTangent, LinkTangent(l, false));
        if (d > bestDot) bestDot = d, best = l;
    }
    if (best >= 0) {
        AppendLink(m, best);
        RebuildNodes(m);
    }
}

// Turns the distance to the hunted car into a speed for the hunter. It expects a route that starts
// on the hunter's segment and ends on the target's, so it runs after UpdateAiRoute. The result
// goes out through the request's stop speed and offset, or as a direct hold in SpeedCap and
// MinBrake.
void UpdateHuntPursuit(AutoStruct* car, AiRouteRequest& request) {
    if (!car) return;
    AutoStruct& c = *car;
    AiRoadModule& m = AiRoadModuleOf(c);
    if (m.RouteLinkCount <= 0 || m.ModuleTarget < 0 || m.ModuleTarget >= kMaxCars) return;
    const AutoStruct& t = gCars[m.ModuleTarget];
    const int32_t first = m.RouteLinks[0], lastL = m.RouteLinks[m.RouteLinkCount - 1];
    if (!ValidLink(first) || !ValidLink(lastL)) return;
    const RoadLink& l1 = gRoadNet.links[first];
    const RoadLink& l2 = gRoadNet.links[lastL];
    const RoadSegment& s1 = gRoadNet.segments[l1.segment];
    const RoadSegment& s2 = gRoadNet.segments[l2.segment];
    const float p1 = Clamp(c.roadPosition.t, 0.0f, 1.0f), p2 = Clamp(t.roadPosition.t, 0.0f, 1.0f);
    Vec3 T1, T2;
    HermiteTangent(s1.curve, p1, T1);
    HermiteTangent(s2.curve, p2, T2);
    // The tangents are measured before they are made unit length: their length tells how many dm
    // the curve covers per unit of t, which the one-link case needs.
    const float len1 = Length(T1), len2 = Length(T2);
    const Vec3 d1 = Unit(l1.reversed ? T1 * -1.0f : T1);
    const Vec3 d2 = Unit(l2.reversed ? T2 * -1.0f : T2);
    const float facing = Dot(Mat3Row(c.body.rotation, 2), d1);
    const float vt = Dot(t.body.linearVelocity, d2);
    float dist;
    if (m.RouteLinkCount == 1) {
        // On a shared segment the mean tangent length turns the difference in t into dm. With both
        // lengths 1000, p1 = 0.2 and p2 = 0.5 the target is 300 dm ahead; on a reversed link the
        // same values mean 300 dm behind.
        dist = (len1 + len2) * 0.5f * (p2 - p1);
        if (l1.reversed) dist = -dist;
    } else {
        dist = std::max(0.0f, s1.length) * (l1.reversed ? p1 : 1.0f - p1);
        // The sum stops growing past 2000 dm. From there on the distance is only a lower bound,
        // which is enough to chase at speed.
        for (int32_t i = 1; i + 1 < m.RouteLinkCount && dist <= 2000.0f; ++i)
            dist += std::max(0.0f, gRoadNet.segments[LinkSegment(m.RouteLinks[i])].length);
        if (dist <= 2000.0f) dist += std::max(0.0f, s2.length) * (l2.reversed ? 1.0f - p2 : p2);
    }
    // Flips distance and speed when the car faces against the route, so that a positive value
    // below means driving nose first and a negative one means backing up.
    const float sigma = facing < 0.0f ? -1.0f : 1.0f;
    const float d = dist * 0.1f * sigma;
    float e = d - m.HuntDistance;
    // A dead zone of 2 m around the wanted gap, taken off the error as well, so the speed does not
    // jump at its edge. With HuntDistance 10 and the target 30 m ahead, 20 becomes 18.
    e = std::fabs(e) <= 2.0f ? 0.0f : e - (e > 0.0f ? 2.0f : -2.0f);
    e = Clamp(e, -20.0f, 500.0f);
    // Half the error on top of the target's own speed: an error of 18 m behind a car doing 15
    // gives 9 + 15 = 24. Once the gap is right the hunter simply matches the other car.
    float wanted = 0.5f * e + sigma * vt;
    if (std::fabs(wanted) < 1.0f) wanted = 0.0f;
    request.stopSpeed = std::max(0.0f, wanted);
    // Metres to dm. DriveScriptAiModule moves the stop point back along the line by this much, so
    // the speed applies at the wanted gap and not at the target itself.
    request.stopOffset = m.HuntDistance * 10.0f;
    request.extend = 1;
    bool held = false;
    // With a gap asked for, a hunter that faces along the route and has come too close waits with
    // the brake on instead of reversing away.
    if (wanted == 0.0f || (m.HuntDistance != 0.0f && wanted * facing < 0.0f)) {
        held = true;
    } else if (facing < 0.0f && d > -15.0f) {
        if (wanted < 0.0f) {
            // The target is less than 15 m behind the car, so it backs up to it rather than
            // turning round. The flag lasts for this step only, since DriveScriptAiModule clears
            // it before each pursuit.
            m.Reversing = 1;
            request.stopSpeed = -wanted;
        } else {
            held = true;
        }
    }
    if (held) {
        c.MinBrake = 1.0f;
        c.SpeedCap = 0.0f;
        if (facing < 0.0f) {
            // Turn back on the own segment.
            const int32_t back = RoadLinkAlongSegment(l1.segment, l1.reversed != 0);
            if (back >= 0) {
                m.RouteLinks[0] = static_cast<int16_t>(back);
                m.RouteLinkCount = 1;
                RebuildNodes(m);
            }
        }
        return;
    }
    if (d > 0.0f && d < 2000.0f) {
        // Follow the target's own route beyond where the hunter's ends.
        const AiRoadModule& tm = AiRoadModuleOf(t);
        // The target's route is joined only when it begins with the link the hunter's ends on;
        // otherwise the appended links would not connect. Copying starts at its second link, as
        // the first is already there.
        if (tm.RouteLinkCount > 1 && tm.RouteLinks[0] == lastL) {
            float added = 0.0f;
            for (int32_t i = 1; i < tm.RouteLinkCount && added < 500.0f && m.RouteLinkCount < kHuntMaxLinks; ++i) {
                if (!ValidLink(tm.RouteLinks[i])) break;
                AppendLink(m, tm.RouteLinks[i]);
                added += std::max(0.0f, gRoadNet.segments[LinkSegment(tm.RouteLinks[i])].length);
            }
            RebuildNodes(m);
        }
    }
}

// ---- steering -----------------------------------------------------------------------------------

void RunTurnManoeuvre(AutoStruct* car) {
    // Turns the car round in legs until its nose is within about 45 degrees of the line. State 1
    // picks the way in, 2 brakes, 3 lets a spun car roll on, 4 prepares the legs, 5 drives forward
    // and 7 backs up. A call runs one state, and a change takes effect in the next call.
    if (!car || !car->raceLine || car->raceLine->resultCount < 2) return;
    AutoStruct& c = *car;
    AiRoadModule& m = AiRoadModuleOf(c);
    const DynRaceLine& line = *c.raceLine;
    const DynLinePoint& p0 = line.result[0];
    const Vec3 d = Horizontal(line.result[1].Q - p0.Q);
    const Vec3 fwd = Mat3Row(c.body.rotation, 2);
    const Vec3 normal{d.z, 0.0f, -d.x};
    // Cosine and sine of the angle between nose and line. While the nose points roughly forward,
    // steering by -s turns it onto the line.
    const float h = Dot(fwd, d), s = Dot(fwd, normal);
    const Vec3 vel = c.body.linearVelocity;
    const float u = Dot(vel, d), f = Dot(vel, fwd);
    const float lateral = Dot(c.body.worldPosition - p0.P, p0.R);
    const bool leftHalf = lateral < 0.5f * (p0.boundMin + p0.boundMax);
    const CarDriving& drive = c.body.drive;
    auto hold = [&](float brake) {
        c.SpeedCap = 0.0f;
        c.PlanTargetSpeed = 0.0f;
        c.MinBrake = brake;
    };
    auto lock = [&]() { m.ManoeuvreLock = leftHalf ? -kSteerLock : kSteerLock; };
    float steer = AiSteeringTarget(c);
    // Done. The steering is left untouched, because FollowDynRaceLine sees the cleared state and
    // steers along the line in the same step.
    if (h > 0.707f) {
        m.Manoeuvre = 0;
        return;
    }
    switch (m.Manoeuvre) {
        case 1:
            // Here the nose points away from the line. Moving along the line all the same means
            // the car has spun, so it can roll round; moving fast against it calls for braking
            // first; anything slower goes straight to the legs.
            if (u > 5.0f) {
                m.Manoeuvre = 3;
                lock();
            } else if (u < -10.0f) {
                m.Manoeuvre = 2;
            } else {
                m.Manoeuvre = 4;
            }
            break;
        case 2:
            if (std::fabs(u) >= 5.0f) {
                hold(1.0f);
                steer = 0.0f;
            } else {
                m.Manoeuvre = 4;
            }
            break;
        case 3:
            if (u > 1.0f) {
                hold(0.0f);
                AiSetClutch(c, 0.0f);
                // Full lock until the nose is square to the line, then steering by the remaining
                // angle so the car does not swing past it.
                steer = h < 0.0f ? m.ManoeuvreLock : -s;
            } else {
                m.Manoeuvre = 4;
            }
            break;
        case 4:
            lock();
            // A leg ends by contact, not by distance: the mark is the front contact time so far
            // plus 0.2, and the leg is over once the count has passed it.
            m.ManoeuvreMark = drive.frontContactTime + 0.2f;
            m.ManoeuvreFirst = 1;
            m.Manoeuvre = 5;
            break;
        case 5: {
            // The car may still roll the other way from the leg before. It brakes until that is
            // nearly over, and only then is the flag cleared and the pull-away allowed.
            if (m.ManoeuvreFirst && f < -0.5f) {
                hold(1.0f);
            } else {
                m.ManoeuvreFirst = 0;
                c.SpeedCap = c.PlanTargetSpeed = kManoeuvreSpeed;
                c.MinBrake = 0.0f;
            }
            if (h > 0.0f) m.ManoeuvreLock = -s;
            steer = m.ManoeuvreLock;
            // Asks for longer contact the faster the car still moves. At a standstill 0.2 of
            // contact ends the leg, at 2 m/s it takes 0.2 + 0.4 = 0.6, so a glancing touch does
            // not turn the car back.
            const float bump = f >= 0.0f && f <= 5.0f ? 0.2f * f : 1.0f;
            if (!(m.SpinHoldTimer > 0.0f) && drive.frontContactTime > m.ManoeuvreMark + bump) {
                m.Manoeuvre = 7;
                m.ManoeuvreMark = drive.rearContactTime + 0.2f;
                m.ManoeuvreFirst = 1;
            }
            break;
        }
        case 7: {
            if (m.ManoeuvreFirst && f > 0.5f) {
                hold(1.0f);
            } else {
                m.ManoeuvreFirst = 0;
                // Set anew on each step of this leg, as the step clears it at its start. SetGear
                // later reads it to put in reverse.
                m.Reversing = 1;
                c.SpeedCap = c.PlanTargetSpeed = kManoeuvreSpeed;
                c.MinBrake = 0.0f;
            }
            if (h > 0.0f) m.ManoeuvreLock = -s;
            // Backing up with the wheels turned the other way keeps the nose swinging in the same
            // sense as the forward leg did.
            steer = -m.ManoeuvreLock;
            const float bump = -f >= 0.0f && -f <= 5.0f ? -0.2f * f : 1.0f;
            if (drive.rearContactTime > m.ManoeuvreMark + bump) {
                m.Manoeuvre = 5;
                m.ManoeuvreMark = drive.frontContactTime + 0.2f;
                m.ManoeuvreFirst = 1;
            }
            break;
        }
        default:
            m.Manoeuvre = 1;
            break;
    }
    AiSetSteeringTarget(c, Clamp(steer, -kSteerLock, kSteerLock));
    AiUpdateSteering(c);
}

void FollowDynRaceLine(AutoStruct* car) {
    if (!car || !car->raceLine) return;
    AutoStruct& c = *car;
    AiRoadModule& m = AiRoadModuleOf(c);
    if (m.Manoeuvre != 0) {
        RunTurnManoeuvre(car);
        if (m.Manoeuvre != 0) return;
    }
    const DynRaceLine& line = *c.raceLine;
    // The circle below needs three points, so without them the steering target stays as it was.
    if (line.resultCount < 3) return;
    const Vec3 fwd = Mat3Row(c.body.rotation, 2);
    const Vec3 side = Mat3Row(c.body.rotation, 0);
    const Vec3 pos = c.body.worldPosition;
    const float v = AiCarSpeed(c);
    const Vec3 a = line.result[0].Q, b = line.result[1].Q, e = line.result[2].Q;
    const Vec3 seg = Horizontal(b - a);
    // A car that backs up is measured by its tail, so a line behind the nose counts as ahead and
    // starts no manoeuvre.
    const float ahead = Dot(m.Reversing ? fwd * -1.0f : fwd, seg);
    float steer = 0.0f;
    if (line.result[0].clamped) {
        const float err = Dot(pos - a, Vec3{seg.z, 0.0f, -seg.x});
        // Steers back against the sideways error, in dm, over the way driven in one second plus 1
        // m. An error of 20 dm at 9 m/s gives atan(20 / 100), about 0.2 rad; at higher speed the
        // same error is corrected more gently.
        steer -= std::atan(err / ((v + 1.0f) * 10.0f));
    }
    if (ahead >= 0.0f) {
        // The circle through the first three points.
        const float ax = a.x, az = a.z, bx = b.x, bz = b.z, cx = e.x, cz = e.z;
        // Four times the signed area of the triangle of the three points. Near zero they lie in a
        // line, and the division for the centre would run off to infinity.
        const float dd = 2.0f * (ax * (bz - cz) + bx * (cz - az) + cx * (az - bz));
        const float wheelbase = std::max(1.0f, AiFrontAxle(c) - AiRearAxle(c));  // dm
        const Vec3 front = pos + fwd * AiFrontAxle(c);
        if (std::fabs(dd) > 1e-3f) {
            const float a2 = ax * ax + az * az, b2 = bx * bx + bz * bz, c2 = cx * cx + cz * cz;
            const Vec3 centre{(a2 * (bz - cz) + b2 * (cz - az) + c2 * (az - bz)) / dd, 0.0f,
                              (a2 * (cx - bx) + b2 * (ax - cx) + c2 * (bx - ax)) / dd};
            const float radiusDm = Length(Vec3{ax - centre.x, 0.0f, az - centre.z});
            const Vec3 out = Horizontal(front - centre);
            // Turning sense: left (positive) when the centre lies on the car's left.
            const float sense = Dot(centre - pos, side) < 0.0f ? 1.0f : -1.0f;
            // On the circle the nose would stand square to the line from the centre. The arcsine
            // measures how far it is off that, and the side test below gives the correction its
            // sign.
            float angle = std::asin(Clamp(Dot(out, fwd), -1.0f, 1.0f));
            if (Dot(out, side) > 0.0f) angle = -angle;
            const float R = radiusDm * 0.1f;  // m
            // The second term is the wheel angle that holds the circle itself: a wheelbase of 25
            // dm on a radius of 50 m needs atan(25 / 500), about 0.05 rad.
            steer += angle + sense * std::atan(wheelbase / (R * 10.0f));
            // Skid compensation as the race driver's.
            const float load = std::max(3.33f, AiWheelLoadSum(c) / AiCarMass(c));
            const float scale = AiGripFactor(c) * (c.BrakeScale > 0.0f ? c.BrakeScale : 1.0f) * load * load;
            // Sideways acceleration as a share of the grip. It enters squared, so the extra lock
            // is small in easy bends and grows quickly near the limit; the caps keep the arcsine's
            // argument at 1 or below.
            const float lat = std::min(1.5f, v * v / std::max(R, 0.1f) / std::max(scale, 1e-3f));
            const float s = std::min(1.0f, lat * lat * AiSkidCompensation(c) * 0.5f);
            steer += sense * std::asin(s);
        } else {
            // A straight line ahead: aim along it.
            const float angle = std::atan2(Dot(seg, side), std::max(Dot(seg, fwd), 1e-3f));
            steer += angle;
        }
        if (m.Reversing) steer = -steer;
        AiSetSteeringTarget(c, Clamp(steer, -kSteerLock, kSteerLock));
        AiUpdateSteering(c);
    } else if (m.Manoeuvre == 0) {
        // The line lies behind the car. The first state is run at once, so this step already
        // leaves state 1 and chooses how to turn.
        m.Manoeuvre = 1;
        RunTurnManoeuvre(car);
    }
}

// ---- watching the car ---------------------------------------------------------------------------

void CheckAiCarStuck(AutoStruct* car) {
    if (!car) return;
    AutoStruct& c = *car;
    AiRoadModule& m = AiRoadModuleOf(c);
    const int32_t index = CarIndexOf(&c);
    const bool stoppedNextTo = index >= 0 && index < kRaceMaxCars && gCarStoppedNextTo[index];
    const Vec3 pos = c.body.worldPosition;
    // A car that is meant to stand makes no progress either. Clearing timer and mark here keeps it
    // from being reset while it waits.
    if (c.EffTargetSpeed <= 1.0f || std::min(c.SpeedCap, c.PlanTargetSpeed) <= 1.0f || stoppedNextTo) {
        m.NoProgressTimer = 0.0f;
        m.NoProgressPos = pos;
        return;
    }
    const CarDriving& drive = c.body.drive;
    const float contact = drive.totalContactTime;
    float limit = contact > 0.5f ? 5.0f : 10.0f;
    float dt = gFrameTime;
    const int32_t bits = AiWheelContactBits(c);
    if (bits == 0xF) {
        // A car that moves freely on four wheels without touching anything gets 40 s instead of
        // 10, as it is likely to be driving in a small space.
        if (AiCarSpeed(c) > 3.0f && contact == 0.0f) limit *= 4.0f;
        // Turning in legs covers little ground, so time counts at a fifth and 10 s become 50.
        if (m.Manoeuvre != 0) dt *= 0.2f;
    } else {
        // With a wheel off the ground the patience is halved, to 5 s, or 2.5 s after longer
        // contact.
        limit *= 0.5f;
    }
    m.NoProgressTimer += dt;
    const float moved = Length(pos - m.NoProgressPos) * kAiTrackToEngine;  // m
    // Progress is the straight distance from the mark, so circling on the spot does not count.
    // With a cap of 5 or more the car must average 3.5 m/s: two seconds after the mark it has to
    // be over 7 m away.
    if (moved > m.NoProgressTimer * std::min(5.0f, c.SpeedCap) * 0.7f) {
        m.NoProgressPos = pos;
        m.NoProgressTimer = 0.0f;
    }
    const bool fell = bits == 0 && c.respawnPoseTaken && pos.y < c.respawnPosition.y - 750.0f;
    if (m.NoProgressTimer > limit || fell) {
        Vec3 at;
        Mat3 orientation;
        ComputeResetPlacement(c, at, orientation);
        ResetCar(&c, at.x, at.y, at.z, orientation, -1);
        m.NoProgressTimer = 0.0f;
        m.NoProgressPos = c.body.worldPosition;
        m.Manoeuvre = 0;
        m.SpinState = 0;
        m.SpinHoldTimer = 0.0f;
        // The route is dropped only after the car has been placed, so the gCarRouteFirstLink hook
        // can still name its first link during the reset. The next step then builds a new route
        // from the new place.
        m.RouteLinkCount = 0;
        m.RouteNodeCount = 0;
    }
}

// Returns true when the car may go on driving. On false the pedals have been set here, and the
// caller must end its step so that nothing overwrites them.
bool UpdateSpinOutHold(AutoStruct* car) {
    if (!car) return true;
    AutoStruct& c = *car;
    AiRoadModule& m = AiRoadModuleOf(c);
    const int32_t index = CarIndexOf(&c);
    const float driverTime = index >= 0 && index < kRaceMaxCars ? gCarStopDriverTime[index] : 0.0f;
    const float sinceHit = c.body.drive.sinceCarHit;
    const Vec3 vel = c.body.linearVelocity;
    const float speed = Length(vel);
    if (speed > 1.0f) {
        const float len = speed > 1e-8f ? speed : 1.0f;
        const float cosine = Dot(vel * (1.0f / len), Mat3Row(c.body.rotation, 2));
        if (cosine > 0.8f) {
            m.SpinState = 0;
        } else if (m.SpinState == 0) {
            // A spin is only suspected when the car starts to slide within half a second of a hit,
            // with all four wheels down. It counts as a spin once the car moves backwards, and is
            // forgotten when the nose follows the motion again.
            if (cosine > 0.5f && sinceHit < 0.5f && AiWheelContactBits(c) == 0xF) m.SpinState = 1;
        } else if (m.SpinState == 1 && cosine < 0.0f) {
            m.SpinState = 2;
        }
    } else {
        m.SpinState = 0;
    }
    // Renewed on each step for as long as the spin lasts, so the countdown starts when it is over.
    // The extra second is the tail in which the car may be let go.
    if (m.SpinState == 2) m.SpinHoldTimer = driverTime + 1.0f;
    if (!(m.SpinHoldTimer > 0.0f)) return true;
    m.SpinHoldTimer -= gFrameTime;
    bool held = true;
    if (m.SpinHoldTimer < 1.0f) {
        // With a driver time of 2 the timer starts at 3 and the car is held for two seconds. Below
        // 1 it may drive down to 0.66, and after that only if the last hit is over half a second
        // old; otherwise the final second repeats.
        if (m.SpinHoldTimer > 0.66f || sinceHit > 0.5f) {
            held = false;
        } else if (m.SpinHoldTimer < 0.0f) {
            m.SpinHoldTimer += 1.0f;
        }
    }
    if (!held) return true;
    AiSetPedals(c, 0.0f, 0.0f);
    c.body.handbrake = 0.5f;
    AiSetClutch(c, 0.0f);
    return false;
}

// ---- waypoints ----------------------------------------------------------------------------------

void UpdateScriptWaypoint(AutoStruct* car) {
    if (!car) return;
    AutoStruct& c = *car;
    AiRoadModule& m = AiRoadModuleOf(c);
    if (!m.ModuleActive || m.ModuleKind != kAiModuleWaypoint || c.aiMode != 0 || AiIsFinished(c) ||
        gRoadNet.segmentCount <= 0)
        return;
    if (m.ModuleTarget < 0 || m.ModuleTarget >= gWaypointRoutes.pointCount || !gWaypointRoutes.points) {
        c.aiMode = 7;
        return;
    }
    const WaypointRecord& w = gWaypointRoutes.points[m.ModuleTarget];
    // The waypoint only counts when its segment is the first link of the route, because that link
    // tells in which direction t is run through.
    if (w.segment != c.roadPosition.segment || m.RouteLinkCount <= 0 || !ValidLink(m.RouteLinks[0]) ||
        LinkSegment(m.RouteLinks[0]) != w.segment)
        return;
    const bool along = gRoadNet.links[m.RouteLinks[0]].reversed == 0;
    // On a reversed link t falls as the car drives, so a waypoint at 0.3 is passed once t is 0.3
    // or less.
    const bool passed = along ? c.roadPosition.t >= w.t : c.roadPosition.t <= w.t;
    if (!passed) return;
    // Kept before the position moves on, as the script is told the number of the point just
    // passed.
    const int32_t passedNumber = m.WaypointPosition;
    ++m.WaypointPosition;
    if (!AdvanceWaypointTarget(car)) {
        if (!m.WaypointCruise) {
            c.body.carFlags |= kCarFlagFinished;
            c.aiMode = 7;
        } else {
            SelectAiModuleCruising(car);
        }
        // The scripts are called after the module's state has been settled, so a new module chosen
        // from inside the call is not overwritten here.
        CallScriptOnWaypointDone(car, passedNumber);
        CallScriptOnRaceFinished(car);
        return;
    }
    // The pause is counted down in DriveScriptAiModule, which keeps the car stopped until it
    // reaches zero.
    m.WaypointWait = m.WaypointStopTime;
    CallScriptOnWaypointDone(car, passedNumber);
}

// ---- race set-up ----

void StartAiRaceRoutes() {
    ResetAiRoadModules();
    const RaceInfo& r = gRaceInfo;
    const int32_t n = std::clamp<int32_t>(r.NumCars, 0, std::min<int32_t>(kRaceMaxCars, kMaxCars));
    for (int32_t i = 0; i < n; ++i) {
        // StartRoute counts from one, so 0 becomes -1 and means no route. The other cars' grid
        // entries already hold an index.
        const int32_t route = i == r.PlayerIndex ? (RaceTrackLoaded() ? -1 : r.StartRoute - 1) : r.Grid[i].RouteIndex;
        if (route < 0 || route >= gWaypointRoutes.routeCount) continue;
        AiRoadModule& m = AiRoadModuleOf(gCars[i]);
        m.WaypointRouteIndex = route;
        // Only the route and its next point are noted here. No module is made active, so the car
        // does not follow the route until one is selected.
        m.WaypointPosition = 1;
        AdvanceWaypointTarget(&gCars[i]);
    }
}

// ---- module selection ---------------------------------------------------------------------------

namespace {

// Common start for all modules. The old route and line are thrown away because they belong to the
// module before, and the finished and out-of-race flags are cleared so that the car is driven
// again. Settings of the new module have to be written after this call.
void StartModule(AutoStruct& c, AiRoadModule& m, int32_t kind) {
    m.ModuleActive = 1;
    m.ModuleKind = kind;
    c.aiMode = 0;
    if (c.raceLine) c.raceLine->Reset();
    c.body.carFlags &= ~(kCarFlagFinished | kCarFlagOutOfRace);
    m.RouteLinkCount = 0;
    m.RouteNodeCount = 0;
    m.Manoeuvre = 0;
    m.WaypointWait = 0.0f;
}

}  // namespace

void SelectAiModuleCruising(AutoStruct* car) {
    if (!car) return;
    AiRoadModule& m = AiRoadModuleOf(*car);
    StartModule(*car, m, kAiModuleCruising);
    // No segment has the number -1, so a fresh cruise starts without any penalties.
    for (int16_t& r : m.RecentSegments) r = -1;
    m.RecentIndex = 0;
}

bool SelectAiModuleWaypoint(AutoStruct* car, bool cruiseAtEnd, float stopTime) {
    if (!car) return false;
    AiRoadModule& m = AiRoadModuleOf(*car);
    if (m.WaypointRouteIndex < 0) {
        car->aiMode = 7;
        return false;
    }
    // Has to be read before StartModule overwrites the kind. Coming from cruising, the car gets a
    // ban on U-turns that lasts until its route reaches the waypoint.
    const bool wasCruising = m.ModuleKind == kAiModuleCruising;
    StartModule(*car, m, kAiModuleWaypoint);
    m.WaypointCruise = cruiseAtEnd ? 1 : 0;
    m.NoUTurn = wasCruising ? 1 : 0;
    m.WaypointStopTime = stopTime;
    m.WaypointPosition = 0;
    AdvanceWaypointTarget(car);
    return true;
}

bool FollowRaceRouteOnRoads(AutoStruct* car) {
    if (!car || RaceTrackLoaded() || !car->raceLine) return false;
    const int32_t route = gWaypointRouteIndex;
    if (route < 0 || route >= gWaypointRoutes.routeCount) return false;
    AiRoadModule& m = AiRoadModuleOf(*car);
    // Makes repeated calls harmless: a car that already has a module keeps it, together with its
    // place on the route.
    if (m.ModuleActive) return false;
    m.WaypointRouteIndex = route;
    StartModule(*car, m, kAiModuleWaypoint);
    m.WaypointCruise = 0;
    m.WaypointStopTime = 0.0f;
    m.WaypointPosition = 0;
    return AdvanceWaypointTarget(car);
}

bool SelectAiModuleHunt(AutoStruct* car, int32_t target, float distance) {
    if (!car) return false;
    // Set first, so a refused target leaves the car stopped. StartModule puts the mode back to 0
    // when the target is accepted.
    car->aiMode = 7;
    const int32_t self = CarIndexOf(car);
    if (target < 0 || target >= RaceCarCount() || target == self) return false;
    AiRoadModule& m = AiRoadModuleOf(*car);
    StartModule(*car, m, kAiModuleHunt);
    m.ModuleTarget = target;
    m.HuntDistance = distance;
    return true;
}

namespace {
// The variable exists only so that the lambda runs while the program's static data is set up,
// which connects these functions to the hooks.
const bool kRaceHooksSet = [] {
    // Every race set-up starts without modules, with no U-turn ban and bypass roads allowed.
    gAiRaceSetupHook = StartAiRaceRoutes;
    gRaceLineCursorHook = UpdateRaceLineCursor;
    gScriptWaypointStep = UpdateScriptWaypoint;
    // A reset puts a car on a route back facing along its route.
    gCarRouteFirstLink = [](const AutoStruct& car) -> int32_t {
        const AiRoadModule& m = AiRoadModuleOf(car);
        return m.RouteLinkCount >= 1 ? m.RouteLinks[0] : -1;
    };
    return true;
}();
}  // namespace

// ---- the step -----------------------------------------------------------------------------------

void DriveScriptAiModule(AutoStruct* car) {
    // The order of the step matters: limits are opened, the route is brought up to date, the line
    // is built on it, stop speeds are written into the line's points, the car is steered, the
    // speed is planned from those points, and the pedals come last. Later parts rely on what the
    // earlier ones have stored in the car and its module.
    if (!car) return;
    AutoStruct& c = *car;
    AiRoadModule& m = AiRoadModuleOf(c);
    c.body.carFlags |= kAiDrivenFlag;
    if (m.SeenResetTime != c.lastResetTime) {
        // The car was put down again: no manoeuvre, no spin.
        m.SeenResetTime = c.lastResetTime;
        m.Manoeuvre = 0;
        m.SpinState = 0;
        m.SpinHoldTimer = 0.0f;
    }
    // A drone turns more lazily under a script module: its rotational inertia is raised once, and its
    // physics set-up derived again with it.
    if (c.Drone && c.data && c.data->DrehImpFa != kDroneInertiaFactor) {
        c.data->DrehImpFa = kDroneInertiaFactor;
        ApplyCarSetup(&c, true);
    }
    const float v = AiCarSpeed(c);
    if (!gRoadNet.ValidSegment(c.roadPosition.segment)) {
        HoldStill(c, m);
        return;
    }
    if (AiIsHeldAtStart(c)) {
        if (!gRaceInfo.RollingStart) {
            HoldParkedAiCar(car);
            return;
        }
        // In a rolling start the car already drives, with less of its grip and a speed held to
        // gAiDefaultMaxSpeed further down.
        c.GripUsage = 0.8f;
    } else {
        c.GripUsage = c.PerfFactor;
    }
    c.SpeedCap = c.PlanTargetSpeed = kNoLimit;
    c.MinBrake = 0.0f;
    c.BrakeNeed = 0.0f;
    m.Reversing = 0;
    // The module's own brake scale, before the line is followed: the skid compensation divides by it.
    c.BrakeScale = c.GripUsage > 0.9f ? (c.GripUsage - 0.9f) * 2.0f + 1.0f : 1.0f;

    // Mode 7 parks a hunting or waypoint car, while a cruising one drives on regardless.
    if (c.aiMode == 7 && m.ModuleKind != kAiModuleCruising) {
        StopAiCar(car, 1.0f);
        return;
    }

    AiRouteRequest request;
    DynRaceLine::FakeObstacle waypoint;
    bool useWaypoint = false;
    switch (m.ModuleActive ? m.ModuleKind : kAiModuleNone) {
        case kAiModuleNone:
            StopAiCar(car, 1.0f);
            return;
        case kAiModuleCruising:
            ExtendCruisingRoute(car, request);
            break;
        case kAiModuleHunt: {
            if (m.ModuleTarget < 0 || m.ModuleTarget >= kMaxCars) {
                StopAiCar(car, 1.0f);
                return;
            }
            const AutoStruct& t = gCars[m.ModuleTarget];
            request.kind = 1;
            request.targetSegment = t.roadPosition.segment;
            request.targetT = t.roadPosition.t;
            request.extend = request.stop = 1;
            break;
        }
        case kAiModuleWaypoint: {
            // A bad target and a running pause end the same way, with the car stopped. The pause
            // is counted down here and not below zero.
            if (m.ModuleTarget < 0 || m.ModuleTarget >= gWaypointRoutes.pointCount || !gWaypointRoutes.points ||
                m.WaypointWait > 0.0f) {
                m.WaypointWait = std::max(0.0f, m.WaypointWait - gFrameTime);
                StopAiCar(car, 1.0f);
                return;
            }
            const WaypointRecord& w = gWaypointRoutes.points[m.ModuleTarget];
            request.targetSegment = w.segment;
            request.targetT = w.t;
            // Only the last waypoint brings the car down to a crawl. At the others the route is
            // carried on past the point, so the car goes through them at speed.
            request.stop = m.LastWaypoint;
            request.extend = !m.LastWaypoint;
            request.stopSpeed = kWaypointStopSpeed;
            const bool endsOnTarget = m.RouteLinkCount > 0 && LinkSegment(m.RouteLinks[m.RouteLinkCount - 1]) == w.segment;
            // A route that still ends on the waypoint is kept and only shortened at the front. A
            // new one is asked for when it ends elsewhere or the car has left it.
            if (endsOnTarget && DropPassedLinks(m, c.roadPosition.segment, false)) {
                m.NoUTurn = 0;
            } else {
                request.kind = 1;
            }
            waypoint.kind = 6;
            waypoint.position = w.pos;
            waypoint.velocity = {0, 0, 0};
            std::copy(w.orient, w.orient + 9, waypoint.rotation.m);
            waypoint.mass = 1.0f;
            useWaypoint = true;
            break;
        }
        default:
            StopAiCar(car, 1.0f);
            return;
    }

    UpdateAiRoute(car, request);
    if (m.RouteLinkCount <= 0) {
        HoldStill(c, m);
        return;
    }
    // Runs after the route update, as it takes the last link for the target's segment. It may cut
    // the route to one link, which the next line then extends.
    if (m.ModuleKind == kAiModuleHunt) UpdateHuntPursuit(car, request);
    if (request.extend && m.RouteLinkCount == 1) ExtendRouteAtEnd(car);

    const int32_t index = CarIndexOf(car);
    if (index >= 0 && index < kRaceMaxCars && gCarBeingStopped[index] == 1 && !UpdateSpinOutHold(car)) return;

    if (!c.raceLine) {
        StopAiCar(car, 1.0f);
        return;
    }
    DynRaceLine& line = *c.raceLine;
    Vec3 lo, hi;
    AiCarLocalBox(c, lo, hi);
    line.margin = hi.x + 2.0f;
    line.excludedSelf = car;
    line.excludedTrailer = gDynObstacleSource.trailer ? gDynObstacleSource.trailer(c.trailerIndex) : nullptr;
    DynBuildParams params;
    params.links = m.RouteLinks;
    params.linkCount = m.RouteLinkCount;
    params.carPosition = c.body.worldPosition;
    params.carForward = Mat3Row(c.body.rotation, 2);
    params.carVelocity = c.body.linearVelocity;
    params.frameTime = gFrameTime;
    params.ignoreTriggers = c.IgnoreBlocking;
    params.target = useWaypoint ? &waypoint : nullptr;
    line.Build(params);

    if (line.resultCount < 3) {
        StopAiCar(car, 1.0f);
        return;
    }
    c.CornerRadius = line.result[1].radius;
    // These tests tell a real end of the route from a line that merely stops at its look-ahead
    // distance, where slowing down would be wrong.
    if (line.piecesSampled >= line.pieceCount && line.routeLinkCount == m.RouteLinkCount &&
        line.result[line.resultCount - 1].lengthQ < line.lookAhead) {
        // The line reaches the end of the route: the car comes to it at a crawl, not at speed.
        DynLinePoint& end = line.result[line.resultCount - 1];
        end.maxSpeed = std::min(end.maxSpeed, kRouteEndSpeed);
    }
    if (request.stop) {
        // A negative result means the line does not reach the stop yet, and the car is not slowed
        // for it.
        int32_t at = line.FindPointByKey(request.targetSegment, request.targetT);
        if (at >= 0) {
            // Moved back along the line by the stop offset.
            const float key = line.result[at].lengthQ - request.stopOffset;
            while (at > 0 && line.result[at].lengthQ > key) --at;
            line.result[at].maxSpeed = std::min(line.result[at].maxSpeed, request.stopSpeed);
        }
    }

    // Comes before the speed plan because it may begin a manoeuvre. That sets its own speeds, and
    // the plan has to be skipped then.
    FollowDynRaceLine(car);

    const float brakeDecel = AiBrakeDecelFactor(c) * AiGravityDivisor(gPhysicsGravity);
    if (m.Manoeuvre == 0) {
        DynSpeedRequest q;
        q.speed = v;
        q.verticalSpeed = c.body.linearVelocity.y;
        q.grip = AiGripFactor(c) * c.GripUsage * AiGravityDivisor(gPhysicsGravity);
        q.crest = 1;
        line.PlanSpeed(q);
        c.BrakeNeed = q.brakeNeed;
        // Boost only where the race lets this car use its nitro.
        c.BoostAllowed = c.NitroAllowed ? q.boostAllowed : 0;
        float target = q.target;
        if (AiIsHeldAtStart(c)) target = std::min(target, gAiDefaultMaxSpeed);
        // A held hunter has set the cap to 0 by now, and this is where that reaches the planned
        // speed.
        target = std::min(target, c.SpeedCap);
        c.PlanTargetSpeed = c.SpeedCap = target;
        // v * v / brakeDecel is twice the braking distance in metres, and the factor 10 makes it
        // dm. At 20 m/s with a deceleration of 10 that is 400, plus the extra 500 gives 900 dm for
        // the next step's line.
        line.lookAhead = std::max(v * v / brakeDecel * 10.0f, q.distance * 10.0f) + kLookAheadExtra;
    } else {
        line.lookAhead = kManoeuvreLookAhead;
    }
    // Only now is it settled whether the car backs up, since both the pursuit and the manoeuvre
    // can decide that.
    SetGear(c, m);
    c.SpeedCap = std::min(c.SpeedCap, m.ModuleMaxSpeed);
    c.PlanTargetSpeed = std::min(c.PlanTargetSpeed, m.ModuleMaxSpeed);

    // Targets of 2 or less are left out, so the road's minimum speed cannot lift a car that is
    // coming to a stop.
    if (c.PlanTargetSpeed > 2.0f && m.Manoeuvre == 0) {
        // The road's speed limits on the segment ahead.
        const int32_t s = c.roadPosition.segment;
        const int32_t l = RoadLinkAlongSegment(s, DrivesForward(c));
        if (l >= 0 && RoadLinkLaneCode(l) == 0) {
            const float lo = RoadSegmentMinSpeed(s), hiSpeed = RoadSegmentMaxSpeed(s);
            if (lo > 0.0f && lo > c.PlanTargetSpeed) {
                c.PlanTargetSpeed = c.SpeedCap = lo;
                // The braking was planned for the lower target that the minimum has just replaced.
                c.BrakeNeed = c.MinBrake = 0.0f;
            }
            // The maximum caps the target; it does not lift a lower one that a bend or a stop ahead
            // asks for.
            if (hiSpeed > 0.0f && hiSpeed < c.PlanTargetSpeed) {
                c.PlanTargetSpeed = c.SpeedCap = hiSpeed;
                c.BrakeNeed = c.MinBrake = 0.0f;
            }
            if (hiSpeed > 0.0f && lo > 0.0f && v < lo) c.BoostForced = c.BoostAllowed = 1;
        }
    }
    if (c.PlanTargetSpeed <= 0.0f && v < 0.5f) {
        AiSetPedals(c, 0.0f, 1.0f);
        c.BoostAllowed = c.BoostForced = 0;
        // A target of 0 makes CheckAiCarStuck clear its timer, so a car that has stopped on
        // purpose is not put back on the road.
        c.EffTargetSpeed = 0.0f;
        CheckAiCarStuck(car);
        return;
    }
    // Without being forced, boost needs full throttle. The throttle tested is the one set before
    // ComputeAiPedals runs in this step.
    if (!c.BoostForced && c.body.throttle < 1.0f) c.BoostAllowed = 0;
    ComputeAiPedals(car);
    CheckAiCarStuck(car);
}
