// The paths of the traffic drivers: the lanes from the current one to the next decision point, the
// choice of the next lane at a junction (5 : 1 against left turns), right of way by the turn kinds,
// the junctions a path holds until the car has passed them, and lane changes.
#include <algorithm>
#include <cmath>

#include "ai/AiStep.h"
#include "ai/TrafficDrive.h"
#include "core/Random.h"

namespace {

// Upper limit for the loops that lengthen a path, so that lanes running in a ring without a
// decision point cannot keep them going for good. AppendLanes adds its first lane without this
// test.
constexpr size_t kMaxPathLanes = 64;
// Compared with the length of a lane that ends at a decision: below it, CommitNextLane claims that
// next junction together with the one before it.
constexpr float kCloseJunction = 20.0f;

// True when a lies further along the driving direction than b. On a reversed lane t falls while
// driving, so 0.2 is beyond 0.7 there. Equal values are beyond neither way.
bool Beyond(const TrafficLane& lane, float a, float b) { return lane.reversed ? a < b : a > b; }

}  // namespace

// ---- lane lists ---------------------------------------------------------------------------------

void TrafficMain::RegisterDriverOnLane(TrafficLane& lane, TrafficDriver& d) {
    // The driver's list and the lane's list mirror each other. Each is tested for itself, so a
    // repeated call adds no duplicates.
    if (std::find(d.registered.begin(), d.registered.end(), &lane) == d.registered.end()) d.registered.push_back(&lane);
    if (std::find(lane.cars.begin(), lane.cars.end(), &d) != lane.cars.end()) return;
    // The list runs in driving order with the rearmost car first, and a car with an equal t goes
    // behind those already in the list. FirstCarAhead and FirstCarBehind stop at their first match
    // and so depend on this order.
    auto it = lane.cars.begin();
    while (it != lane.cars.end() && !Beyond(lane, (*it)->t, d.t)) ++it;
    lane.cars.insert(it, &d);
}

void TrafficMain::UnregisterDriverFromLane(TrafficDriver& d, TrafficLane& lane) {
    lane.cars.remove(&d);
    d.registered.erase(std::remove(d.registered.begin(), d.registered.end(), &lane), d.registered.end());
    // Either neighbour may have been found through the lane just left, so both are forgotten
    // rather than kept stale.
    d.carAhead = d.secondCar = nullptr;
}

// With a null lane the driver leaves all its lanes. Only the lanes' own car lists change in the
// loop, as erasing from d.registered there would upset the iteration.
void TrafficMain::KeepOnlyLaneRegistration(TrafficDriver& d, TrafficLane* lane) {
    for (TrafficLane* l : d.registered)
        if (l != lane) l->cars.remove(&d);
    // Has to be found out before the clear. A driver already on the lane keeps its place in the
    // car list and only gets its own entry back; otherwise it is inserted by its t.
    const bool kept = lane && std::find(d.registered.begin(), d.registered.end(), lane) != d.registered.end();
    d.registered.clear();
    d.carAhead = d.secondCar = nullptr;
    if (lane) {
        if (kept) d.registered.push_back(lane);
        else RegisterDriverOnLane(*lane, d);
    }
}

// The comparison is strict, so a driver asking with its own t does not find itself. With follow
// the search goes one lane further at most, and only where the way on is fixed; the front of that
// lane's list is its rearmost car, hence the nearest.
TrafficDriver* TrafficMain::FirstCarAhead(const TrafficLane& lane, float t, bool follow) {
    for (TrafficDriver* o : lane.cars)
        if (Beyond(lane, o->t, t)) return o;
    if (follow && !lane.needsCheck && lane.next && !lane.next->cars.empty()) return lane.next->cars.front();
    return nullptr;
}

// Walks the list from its far end, so the first hit is the nearest car behind. The previous lane
// counts only if it leads here without a decision; its last car is the one closest to this lane.
TrafficDriver* TrafficMain::FirstCarBehind(const TrafficLane& lane, float t, bool follow) {
    for (auto it = lane.cars.rbegin(); it != lane.cars.rend(); ++it)
        if (Beyond(lane, t, (*it)->t)) return *it;
    if (follow && lane.prev && !lane.prev->needsCheck && !lane.prev->cars.empty()) return lane.prev->cars.back();
    return nullptr;
}

// Looks at up to 33 lanes, the given one included. The result is null when no decision or end
// turns up within them, as in a ring, and also when the final lane has no exit node.
const TrafficNode* TrafficMain::NextDecisionNode(const TrafficLane& lane) {
    const TrafficLane* l = &lane;
    for (int32_t depth = 0; depth <= 32 && l; ++depth) {
        if (l->needsCheck || l->next == nullptr) return l->exitNode;
        l = l->next;
    }
    return nullptr;
}

// ---- the path -----------------------------------------------------------------------------------

void TrafficMain::ResetPath(TrafficPath& path, TrafficLane* lane) {
    TrafficDriver& d = *path.driver;
    // Junctions are given back while the old lanes are still in the path, because
    // ReleasePassedJunctions searches them for the next decision.
    ReleasePassedJunctions(path);
    ReleaseAllJunctions(path);
    if (!path.lanes.empty()) UnregisterDriverFromLane(d, *path.lanes.front());
    KeepOnlyLaneRegistration(d, nullptr);
    path.lanes.clear();
    // A lane change sets its flags after calling this, or they would be wiped here. d.lane and
    // d.nextLane are left alone and are the caller's to update.
    d.movedLeft = d.movedRight = d.laneChanging = 0;
    path.look = 0;
    if (lane == nullptr) return;
    // The place in the lane's list comes from d.t, so d.t must already be valid on the new lane
    // when the path is reset.
    RegisterDriverOnLane(*lane, d);
    path.lanes.push_back(lane);
    const SplineCursor cursor{1.0f, lane->slot, lane->offset, lane->section->curve.get()};
    // The cursors are allocated on the first reset and reused afterwards; both start at the same
    // place on the lane.
    if (!path.cursor) path.cursor = std::make_unique<SplineCursor>();
    if (!path.lookCursor) path.lookCursor = std::make_unique<SplineCursor>();
    *path.cursor = *path.lookCursor = cursor;
    path.limitSpeed = lane->speedLimit;
    path.lateralShift = 0.0f;
    ExtendPathToDecision(path, nullptr);
}

// Follows the fixed successors up to the lane where a choice is due: with A to B to C and C
// needing a check, the path A becomes A, B, C. If the path already ends there, the loop adds
// nothing and only the given lane is appended.
void TrafficMain::ExtendPathToDecision(TrafficPath& path, TrafficLane* lane) {
    if (path.lanes.empty()) return;
    while (path.lanes.size() < kMaxPathLanes) {
        const TrafficLane* last = path.lanes.back();
        if (last->needsCheck || last->next == nullptr || last->next == path.lanes.front()) break;
        path.lanes.push_back(last->next);
    }
    if (lane) AppendLanes(path, lane);
}

void TrafficMain::AppendLanes(TrafficPath& path, TrafficLane* lane) {
    TrafficPool& pool = GetTrafficPool();
    path.lanes.push_back(lane);
    TrafficLane* last = lane;
    while (!last->needsCheck && last != path.lanes.front() && path.lanes.size() < kMaxPathLanes) {
        const std::vector<LaneLink>* succ = graph.Successors(*last);
        if (succ == nullptr || succ->empty()) break;
        // Several successors are drawn with equal odds here, without the weights of
        // ChooseNextLane, and no intent is left at the node.
        const LaneLink& link = succ->size() == 1 ? succ->front() : (*succ)[static_cast<size_t>(DriverRand()) % succ->size()];
        if (link.target < 0 || static_cast<size_t>(link.target) >= pool.lanes.size()) break;
        last = pool.lanes[static_cast<size_t>(link.target)].get();
        path.lanes.push_back(last);
    }
}

bool TrafficMain::PathContainsLane(const TrafficPath& path, const TrafficLane* lane) {
    return lane && std::find(path.lanes.begin(), path.lanes.end(), lane) != path.lanes.end();
}

bool TrafficMain::PathPassesNode(const TrafficPath& path, const TrafficNode* node) {
    if (node == nullptr) return false;
    // The last lane is left out, since its exit node is where the path stops, not one it passes.
    // Writing k + 1 also keeps an empty path from wrapping the unsigned size.
    for (size_t k = 0; k + 1 < path.lanes.size(); ++k)
        if (path.lanes[k]->exitNode == node) return true;
    return false;
}

bool TrafficMain::IsPendingJunction(const TrafficPath& path, int32_t node) {
    for (const PendingJunction& p : path.pending)
        if (p.node == node) return true;
    return false;
}

// Looks for a car further along this path whose own path ends at the same node, in other words one
// that will reach the same decision first.
bool TrafficMain::RouteEndShared(const TrafficPath& path) const {
    if (path.lanes.empty()) return false;
    const TrafficDriver& d = *path.driver;
    const TrafficNode* end = path.lanes.back()->exitNode;
    for (size_t k = 0; k < path.lanes.size(); ++k) {
        const TrafficLane& l = *path.lanes[k];
        // On the current lane only cars beyond the driver count; on the later lanes, those beyond
        // the lane's start.
        const float from = k == 0 ? d.t : l.tStart;
        for (const TrafficDriver* o : l.cars) {
            if (o == &d || !Beyond(l, o->t, from) || !o->path || o->path->lanes.empty()) continue;
            if (o->path->lanes.back()->exitNode == end) return true;
        }
    }
    return false;
}

bool TrafficMain::DeadEndWithin(const TrafficPath& path, float distance) const {
    if (path.lanes.empty()) return false;
    const TrafficLane& first = *path.lanes.front();
    // The rest of the current lane is its length times the share of t still to go. At t 0.75 of 1
    // on a lane 80 long that is 20; a dead-end lane of 40 behind it makes 60, which is within 100
    // but not within 50.
    float sum = LaneLength(first) * std::fabs(first.tEnd - path.driver->t);
    if (first.deadEnd) return sum < distance;
    for (size_t k = 1; k < path.lanes.size(); ++k) {
        sum += LaneLength(*path.lanes[k]);
        if (path.lanes[k]->deadEnd) return sum < distance;
    }
    return false;
}

// ---- junctions ----------------------------------------------------------------------------------

bool TrafficMain::LinkBlocked(const TrafficNode& node, const TrafficDriver& d, const LaneLink& link) const {
    // Cars already holding a conflicting lane block every turn kind, priority included.
    for (int32_t c : link.conflicts) {
        const auto it = node.occupancy.find(c);
        if (it != node.occupancy.end() && !it->second.empty()) return true;
    }
    if (link.turnKind == kTurnStraightPriority) return false;
    for (const auto& [driver, intent] : node.intents) {
        // Only intents of a lower turn kind are yielded to. Two drivers with equal kinds do not
        // block each other by intent, so they cannot wait for one another at this test.
        if (driver == d.car || intent.link == nullptr || intent.link->turnKind >= link.turnKind) continue;
        if (std::find(link.conflicts.begin(), link.conflicts.end(), intent.lane) != link.conflicts.end()) return true;
    }
    return false;
}

// Picks the way on and leaves the choice as an intent at the junction, which others may have to
// yield to. The lane itself is occupied only once RequestJunctionEntry grants it. A driver that is
// changing lanes takes the highest speed limit, whatever onlyFree says.
TrafficLane* TrafficMain::ChooseNextLane(TrafficDriver& d, const TrafficLane& lane, bool onlyFree) {
    TrafficPool& pool = GetTrafficPool();
    const std::vector<LaneLink>* succ = graph.Successors(lane);
    if (succ == nullptr || succ->empty() || lane.exitNode == nullptr) return nullptr;
    TrafficNode& node = *lane.exitNode;
    auto valid = [&](const LaneLink& l) { return l.target >= 0 && static_cast<size_t>(l.target) < pool.lanes.size(); };
    const LaneLink* chosen = nullptr;
    if (d.laneChanging) {
        // Changing lanes, the fastest way on.
        for (const LaneLink& l : *succ)
            if (valid(l) && (chosen == nullptr || pool.lanes[static_cast<size_t>(l.target)]->speedLimit >
                                                      pool.lanes[static_cast<size_t>(chosen->target)]->speedLimit))
                chosen = &l;
    } else {
        std::vector<const LaneLink*> entries;
        for (const LaneLink& l : *succ) {
            if (!valid(l)) continue;
            if (onlyFree) {
                if (!LinkBlocked(node, d, l)) entries.push_back(&l);
                continue;
            }
            // One left turn and one way straight on give 1 + 5 = 6 entries, so the left is drawn
            // once in six. In the onlyFree case above, each unblocked link has a single entry
            // instead.
            const int32_t copies = l.turnKind == kTurnLeftPriority || l.turnKind == kTurnLeft ? 1 : 5;
            for (int32_t c = 0; c < copies; ++c) entries.push_back(&l);
        }
        // Happens with onlyFree when each valid link is blocked; no new intent is stored then.
        if (entries.empty()) return nullptr;
        chosen = entries[static_cast<size_t>(NextRandom()) % entries.size()];
        if (!onlyFree) {
            size_t lefts = 0, ways = 0;
            for (const LaneLink& l : *succ) {
                ways += valid(l);
                lefts += valid(l) && (l.turnKind == kTurnLeftPriority || l.turnKind == kTurnLeft);
            }
            // Counted only where both a left and another way existed. Each left has exactly one
            // entry, so its expected share is lefts over entries.
            if (lefts > 0 && lefts < ways) {
                ++stats.turnChoices;
                stats.leftTurns += chosen->turnKind == kTurnLeftPriority || chosen->turnKind == kTurnLeft;
                stats.expectedLeftTurns += static_cast<double>(lefts) / static_cast<double>(entries.size());
            }
        }
    }
    if (chosen == nullptr) return nullptr;
    // One intent per car and node, a new choice replacing the old. It points into the graph's
    // successor list, so that list must stay in place while intents stand.
    node.intents[d.car] = NodeIntent{chosen, chosen->target};
    return pool.lanes[static_cast<size_t>(chosen->target)].get();
}

// Returns the lane that stands in the way, or -1 when entry is granted. Without an intent at the
// node it also returns -1, but then nothing is occupied, so ChooseNextLane has to come first.
int32_t TrafficMain::RequestJunctionEntry(TrafficNode& node, TrafficDriver& d) {
    const auto it = node.intents.find(d.car);
    if (it == node.intents.end() || it->second.link == nullptr) return -1;
    const LaneLink& link = *it->second.link;
    for (int32_t c : link.conflicts) {
        const auto occ = node.occupancy.find(c);
        if (occ != node.occupancy.end() && !occ->second.empty()) return c;
    }
    // Straight on from a priority lane ignores the others' intents; the other kinds yield to lower ones.
    if (link.turnKind != kTurnStraightPriority)
        for (const auto& [driver, intent] : node.intents) {
            if (driver == d.car || intent.link == nullptr || intent.link->turnKind >= link.turnKind) continue;
            if (std::find(link.conflicts.begin(), link.conflicts.end(), intent.lane) != link.conflicts.end())
                return intent.lane;
        }
    std::vector<int32_t>& occupants = node.occupancy[it->second.lane];
    // Asking again after a grant does not enter the car twice. Several cars may hold the same
    // lane, and it stays occupied until the last has been released.
    if (std::find(occupants.begin(), occupants.end(), d.car) == occupants.end()) occupants.push_back(d.car);
    return -1;
}

// The intent tells which lane the car may occupy, so it is read first and erased last. A car that
// was never granted entry simply loses its intent.
void TrafficMain::ReleaseJunction(TrafficNode& node, TrafficDriver& d) {
    const auto it = node.intents.find(d.car);
    if (it == node.intents.end()) return;
    const auto occ = node.occupancy.find(it->second.lane);
    if (occ != node.occupancy.end()) {
        occ->second.erase(std::remove(occ->second.begin(), occ->second.end(), d.car), occ->second.end());
        if (occ->second.empty()) node.occupancy.erase(occ);
    }
    node.intents.erase(it);
}

void TrafficMain::ReleasePassedJunctions(TrafficPath& path) {
    TrafficPool& pool = GetTrafficPool();
    const TrafficNode* decision = nullptr;
    for (const TrafficLane* l : path.lanes)
        if (l->needsCheck) {
            decision = l->exitNode;
            break;
        }
    if (decision == nullptr) return;
    // Entries stand in the order they were planned. With 4, 7 and 9 pending and the next decision
    // at node 7, junction 4 is released while 7 and 9 stay. If the decision node is not pending,
    // nothing is released.
    size_t upTo = 0;
    while (upTo < path.pending.size() && path.pending[upTo].node != decision->slot) ++upTo;
    if (upTo == path.pending.size()) return;
    for (size_t k = 0; k < upTo; ++k)
        if (static_cast<size_t>(path.pending[k].node) < pool.nodes.size())
            ReleaseJunction(*pool.nodes[static_cast<size_t>(path.pending[k].node)], *path.driver);
    path.pending.erase(path.pending.begin(), path.pending.begin() + static_cast<std::ptrdiff_t>(upTo));
}

void TrafficMain::ReleaseAllJunctions(TrafficPath& path) {
    TrafficPool& pool = GetTrafficPool();
    for (const PendingJunction& p : path.pending)
        if (p.node >= 0 && static_cast<size_t>(p.node) < pool.nodes.size())
            ReleaseJunction(*pool.nodes[static_cast<size_t>(p.node)], *path.driver);
    path.pending.clear();
}

void TrafficMain::AdvancePendingJunctions(TrafficPath& path, float distance) {
    TrafficPool& pool = GetTrafficPool();
    TrafficDriver& d = *path.driver;
    // The margin includes the car's rear, so a long vehicle holds the junction for longer.
    const float release = 50.0f + RearExtent(d);
    for (size_t k = 0; k < path.pending.size();) {
        PendingJunction& p = path.pending[k];
        p.counter += distance;
        if (p.counter <= release) {
            ++k;
            continue;
        }
        // Copied because p refers to the following entry, or to none, once this one is erased. For
        // the same reason k does not advance after an erase.
        const int32_t node = p.node;
        if (node >= 0 && static_cast<size_t>(node) < pool.nodes.size())
            ReleaseJunction(*pool.nodes[static_cast<size_t>(node)], d);
        path.pending.erase(path.pending.begin() + static_cast<std::ptrdiff_t>(k));
        // The planned lane rested on the intent just released, so a path still ending at this node
        // has to plan again.
        if (!path.lanes.empty() && path.lanes.back()->exitNode && path.lanes.back()->exitNode->slot == node) d.nextLane = nullptr;
    }
}

TrafficLane* TrafficMain::PlanNextLane(TrafficPath& path, bool onlyFree) {
    if (path.lanes.empty()) return nullptr;
    const TrafficLane& last = *path.lanes.back();
    if (last.deadEnd || last.exitNode == nullptr) return nullptr;
    TrafficLane* k = ChooseNextLane(*path.driver, last, onlyFree);
    // The counter starts below zero by the distance to the end of the chosen lane. A route of 120
    // and a lane of 30 give -150; with a release mark of 55 the junction is let go after more than
    // 205 travelled.
    if (k) path.pending.push_back({last.exitNode->slot, -(path.routeLength + LaneLength(*k))});
    return k;
}

// Returns 1 when the driver has to wait and 0 otherwise. A missing lane or a dead end gives 0 as
// well, so 0 alone does not prove that the path grew. The lane should come from PlanNextLane,
// whose intent the entry request relies on.
int32_t TrafficMain::CommitNextLane(TrafficPath& path, TrafficLane* next) {
    TrafficPool& pool = GetTrafficPool();
    if (path.lanes.empty() || next == nullptr) return 0;
    TrafficDriver& d = *path.driver;
    TrafficLane* last = path.lanes.back();
    if (last->deadEnd || last->exitNode == nullptr) return 0;
    const int32_t blocking = RequestJunctionEntry(*last->exitNode, d);
    if (blocking >= 0) {
        // The car behind that holds the blocking lane in its path gives it up.
        TrafficDriver* second = d.secondCar;
        if (second && second->path && static_cast<size_t>(blocking) < pool.lanes.size() &&
            PathContainsLane(*second->path, pool.lanes[static_cast<size_t>(blocking)].get()) && second->lane) {
            TrafficLane* own = second->lane;
            // Cuts that car's path back to its current lane and frees the junctions it held. This
            // driver still waits now and has to ask again.
            ResetPath(*second->path, own);
            second->nextLane = nullptr;
        }
        return 1;
    }
    TrafficLane* candidate = next;
    // A lane of 12 between next and the following decision makes a chain, one of 25 does not.
    const bool chain = next->next && next->next->needsCheck && LaneLength(*next->next) < kCloseJunction;
    if (chain) {
        // Remembered for the way back, since the failed case below has to restart from the lane
        // the car is on.
        TrafficLane* current = path.lanes.front();
        // Junctions too close to stop between are entered together or not at all.
        while (candidate->next && candidate->next->needsCheck && LaneLength(*candidate->next) < kCloseJunction &&
               path.lanes.size() < kMaxPathLanes) {
            ExtendPathToDecision(path, candidate);
            ComputeSpeedHorizon(path);
            // Only free links are asked for here, because waiting between the two junctions is
            // what the chain must avoid.
            TrafficLane* j = PlanNextLane(path, true);
            if (j == nullptr || RequestJunctionEntry(*path.lanes.back()->exitNode, d) >= 0) {
                // The reset releases each pending junction, including those already granted in
                // this call, so no half-entered chain is left behind.
                ResetPath(path, current);
                d.lane = current;
                d.nextLane = nullptr;
                return 1;
            }
            candidate = j;
        }
    }
    // Adds the last lane granted: next itself without a chain, otherwise the way out of the final
    // junction.
    ExtendPathToDecision(path, candidate);
    if (chain) ComputeSpeedHorizon(path);
    return 0;
}

// ---- lane changes -------------------------------------------------------------------------------

bool TrafficMain::TryLaneChange(TrafficDriver& d, TrafficLane& target) {
    if (d.lane == nullptr || !d.path) return false;
    TrafficLane& lane = *d.lane;
    // Once a lane beyond the junction is planned, the change is refused, as that plan belongs to
    // the present lane.
    if (d.nextLane || target.reversed != lane.reversed || (target.offset == 0.0f && lane.offset == 0.0f)) return false;
    const TrafficCar& car = gTrafficCars[d.car];
    // Neighbours through a junction have curves of their own: the car's place is found again there.
    float t = d.t;
    if (target.section != lane.section) {
        SplineCursor cursor{1.0f, target.slot, target.offset, target.section->curve.get()};
        t = target.tStart;
        ProjectOntoLaneSpline(car.position, t, cursor);
        // On a reversed lane the start may be the larger t, hence min and max. A car that projects
        // outside the target lane has no place on it.
        if (t < std::min(target.tStart, target.tEnd) || t > std::max(target.tStart, target.tEnd)) return false;
    }
    const float v = std::fabs(SignedSpeed(d));
    if (const TrafficDriver* a = FirstCarAhead(target, t, true)) {
        const float gap = Length(car.position - gTrafficCars[a->car].position);
        // The space ahead must be four times the sum, the space behind only once. With extents of
        // 2 each and headway times speed of 10, that means more than 56 ahead and more than 14
        // behind.
        if (gap <= 4.0f * (FrontExtent(d) + RearExtent(*a) + d.headway * v)) return false;
    }
    if (const TrafficDriver* b = FirstCarBehind(target, t, true)) {
        const float gap = Length(car.position - gTrafficCars[b->car].position);
        if (gap <= RearExtent(d) + d.headway * v + FrontExtent(*b)) return false;
    }
    // Keeps the car where it is sideways: from offset 3 to offset -1 the shift starts at 4. It is
    // stored after ResetPath, which sets it to zero.
    const float shift = lane.offset - target.offset;
    d.t = t;
    ResetPath(*d.path, &target);
    d.prevLane = &lane;
    d.lane = &target;
    d.path->lateralShift = shift;
    d.laneChanging = 1;
    ++stats.laneChanges;
    return true;
}

bool TrafficMain::ChangeLaneLeft(TrafficDriver& d) { return ChangeLaneTo(d, true); }
bool TrafficMain::ChangeLaneRight(TrafficDriver& d) { return ChangeLaneTo(d, false); }

bool TrafficMain::ChangeLaneTo(TrafficDriver& d, bool left) {
    TrafficLane* target = d.lane == nullptr ? nullptr : (left ? d.lane->left : d.lane->right);
    uint8_t& moved = left ? d.movedLeft : d.movedRight;
    if (target == nullptr || moved || !TryLaneChange(d, *target)) return false;
    // Set after TryLaneChange, whose reset clears both sides. A second move to the same side is
    // refused until the path is reset again, while the other side stays open.
    moved = 1;
    // Registered on the lane it leaves as well until the change is done.
    if (d.prevLane) RegisterDriverOnLane(*d.prevLane, d);
    gTrafficCars[d.car].SetControlFlag(left ? 1 : 0, 0);
    gTrafficCars[d.car].SetControlFlag(left ? 0 : 1, 1);
    return true;
}

// Near the player, with more than 15 of lane left, the result lies 15 to one side of the present
// lateral position, the sign turning with the lane's direction. In the rightmost of three lanes it
// is 0.
float TrafficMain::LaneShiftTarget(TrafficDriver& d) {
    const TrafficLane* lane = d.lane;
    if (lane && d.nearPlayerTimer > 0.0f && LaneRemainingLength(lane, d.t) > 15.0f) {
        const bool three = lane->section->threeLane != 0;
        if (lane->right == nullptr && three) return 0.0f;
        const float shift = lane->reversed ? 15.0f : -15.0f;
        const bool towardsLeft = three ? lane->left == nullptr : lane->right != nullptr;
        return towardsLeft ? d.lateral - shift : d.lateral + shift;
    }
    // The draw is compared in hundredths: a probability of 0.25 is met by draws from 0 to 25. The
    // branch above returns earlier and leaves the wish as it was.
    d.changeWish = d.changeProbability >= static_cast<float>(DriverRand() % 100) * 0.01f ? 1 : 0;
    return 0.0f;
}
