// The lane driver of a traffic car: a look-ahead point on the path steers, the speed horizon of the
// lanes ahead, the car ahead and the obstacles give the target speed and the room to reach it, and the
// pedal laws turn them into throttle and brake. Also the driver's activation with its per-vehicle
// values, its start speed, parking and the stop for good.
#include <algorithm>
#include <cmath>

#include "ai/AiStep.h"
#include "ai/TrafficDrive.h"
#include "core/Random.h"

namespace {

constexpr uint32_t kDebugWhite = 0xFFFFFFFFu;
constexpr float kFlag4PauseBase = 0.3f;
constexpr float kOvertakeReach = 300.0f;  // a slower car this close ahead may be passed
constexpr float kKeepRightGap = 400.0f;   // back to the right only with this much room ahead

Vec3 Forward(const TrafficCar& c) { return Mat3Row(c.rotation, 2); }

void SetIndicators(TrafficCar& car, int32_t left, int32_t right) {
    car.SetControlFlag(0, left);
    car.SetControlFlag(1, right);
}

void SetScan(SlotTable<TrafficMain::ObstacleRecord>& records, int32_t slot, uint8_t on) {
    if (records.Used(slot)) records[static_cast<size_t>(slot)].scan = on;
}

}  // namespace

float UpdateControlFilter(ControlFilter& f, float x, float dt) {
    if (f.index >= static_cast<int32_t>(f.samples.size())) f.index = 0;
    float& sample = f.samples[static_cast<size_t>(f.index++)];
    f.sum += x * dt - sample;
    sample = x * dt;
    float out = f.gainP * x;
    if (f.gainI != 0.0f) out += f.gainI * f.sum;
    if (f.gainD != 0.0f && dt != 0.0f) out += f.gainD * (x - f.previous) / dt;
    f.previous = x;
    return out;
}

int32_t TrafficMain::DriverRand() {
    driverRandState = driverRandState * 214013u + 2531011u;
    return static_cast<int32_t>((driverRandState >> 16) & 0x7FFFu);
}

float TrafficMain::LaneLength(const TrafficLane& lane) const {
    return std::fabs(lane.tEnd - lane.tStart) * lane.section->curve->arcLength;
}

float TrafficMain::FrontExtent(const TrafficDriver& d) const {
    float front, rear;
    gTrafficCars[d.car].GetLengthExtents(front, rear);
    return front + (d.inJunction ? 10.0f : 0.0f);
}

float TrafficMain::RearExtent(const TrafficDriver& d) const {
    float front, rear;
    gTrafficCars[d.car].GetLengthExtents(front, rear);
    return rear;
}

float TrafficMain::SignedSpeed(const TrafficDriver& d) const {
    const TrafficCar& c = gTrafficCars[d.car];
    const float s = c.GetSpeed();
    return Dot(c.velocity, Forward(c)) < 0.0f ? -s : s;
}

// ---- lifecycle ----------------------------------------------------------------------------------

void TrafficMain::ActivateTrafficDriver(TrafficDriver& d, TrafficLane& lane, float t) {
    TrafficCar& car = gTrafficCars[d.car];
    // A car moved on from a wait (re-spawned out of range) gives up its wait.
    if (d.active && d.waitTimer > 0.0f) ++stats.waitsAbandoned;
    car.ClearControls();
    d.throttleRamp = d.throttleBase = 0.0f;
    d.active = 1;
    d.stopped = d.hold = 0;
    ++d.placements;
    if (!d.steerFilter) d.steerFilter = std::make_unique<ControlFilter>(1.0f, 0.0f, 0.02f);
    if (!d.throttleFilter) d.throttleFilter = std::make_unique<ControlFilter>(1.0f, 0.0f, 0.0f);
    if (!d.brakeFilter) d.brakeFilter = std::make_unique<ControlFilter>(1.0f, 0.0f, 0.0f);
    d.t = d.lookT = t;
    d.lateral = d.lookLateral = 0.0f;
    d.movedLeft = d.movedRight = 0;
    d.passing = -1;
    d.passingObstacle = nullptr;
    // The per-vehicle values by the vehicle's length (its trailer's end included).
    const float length = RearExtent(d);
    const bool trailer = car.HasTrailer();
    const float r = static_cast<float>(DriverRand() % 100);
    d.speedFactor = 0.85f + 0.001f * r;
    if (length > 80.0f) {
        d.brakeRamp = 3.5f;
        d.curveFactor = trailer ? 0.55f : 0.63f;
        d.massFactor = 2.0f;
        d.headway = 10.0f + 0.002f * r;
    } else if (length > 30.0f) {
        d.brakeRamp = 3.0f;
        d.curveFactor = trailer ? 0.65f : 0.7f;
        if (!trailer) d.massFactor = 2.0f;
        d.headway = 8.0f + 0.002f * r;
    } else {
        d.brakeRamp = 2.0f;
        d.curveFactor = 0.75f;
        d.massFactor = 2.0f;
        d.headway = 3.0f + 0.002f * r;
    }
    d.lookDistance = 12.0f;
    if (!d.path) {
        d.path = std::make_unique<TrafficPath>();
        d.path->driver = &d;
    }
    ResetPath(*d.path, &lane);
    d.lane = d.path->lanes.empty() ? nullptr : d.path->lanes.front();
    d.nextLane = d.lastNextLane = nullptr;
    d.junctionNode = -1;
    d.inJunction = d.laneChanging = d.changeWish = 0;
    d.offLaneTimer = d.afterChange = d.waitTimer = 0.0f;
    d.flag3Timer = d.flag4Hold = d.flag4Pause = 0.0f;
    d.flag3State = d.flag4State = d.flag4Suppress = 0;
    d.personalOffset = static_cast<float>(DriverRand() % 1000 - 500) * 0.01f;
    d.slowFollowGap = static_cast<float>(DriverRand() % 800 + 20) * 0.01f;
    d.changeProbability = 0.1f;
    // Driving, the car is met through the lane lists; a trailer broken off is an obstacle.
    SetScan(GetTrafficPool().obstacles, d.ownObstacle, 0);
    SetScan(GetTrafficPool().obstacles, d.trailerObstacle, car.trailerCoupled ? 0 : 1);
}

void TrafficMain::SpawnDriverCar(TrafficDriver& d, TrafficLane& lane, float t) {
    ActivateTrafficDriver(d, lane, t);
    const Vec3 point = TrafficLanePoint(lane, t);
    const float speed = InitialDriverSpeed(d, point);
    TrafficCar& car = gTrafficCars[d.car];
    car.Spawn();
    // On a reversed lane the curve is turned round, with the parameter and the offset.
    const HermiteSegment& c = lane.section->curve->seg;
    if (lane.reversed) car.PlaceOnRoad(HermiteSegment{c.p1, c.p0, -c.t1, -c.t0}, 1.0f - t, -lane.offset, speed);
    else car.PlaceOnRoad(c, t, lane.offset, speed);
}

float TrafficMain::InitialDriverSpeed(TrafficDriver& d, Vec3 position) {
    if (!d.path || d.path->lanes.empty()) return 0.0f;
    TrafficPath& path = *d.path;
    const float dist = ComputeSpeedHorizon(path);
    const float u = std::min(path.lanes.front()->speedLimit, 27.7f);
    const float w = std::min(path.limitSpeed, u);
    d.carAhead = FindCarAhead(path, position);
    float s = w, room = dist;
    if (FollowCarAhead(position, d, u, s, room)) return SignedSpeed(*d.carAhead);
    if (dist > TrafficBrakeDistance(u - w) && path.routeLength > TrafficBrakeDistance(u)) return d.speedFactor * u;
    if (w == 0.0f) return d.speedFactor * (1.04f + std::sqrt(1.0816f + 0.625f * dist));
    return d.speedFactor * w;
}

void TrafficMain::DeactivateDriver(TrafficDriver& d) {
    if (d.active && d.waitTimer > 0.0f) ++stats.waitsAbandoned;
    d.waitTimer = 0.0f;
    if (d.path) ResetPath(*d.path, nullptr);
    KeepOnlyLaneRegistration(d, nullptr);
    d.active = 0;
    d.lane = nullptr;
    d.hold = 0;
    d.nextLane = nullptr;
    d.junctionNode = -1;
    d.inJunction = 0;
    d.nearPlayerTimer = 0.0f;
    SetScan(GetTrafficPool().obstacles, d.ownObstacle, 0);
}

int32_t TrafficMain::AddTrafficDriver(int32_t car) {
    TrafficDriver& d = GetTrafficPool().drivers.emplace_back();
    d.car = car;
    return static_cast<int32_t>(GetTrafficPool().drivers.size()) - 1;
}

void TrafficMain::ResetTrafficDrivers() {
    for (TrafficDriver& d : GetTrafficPool().drivers) DeactivateDriver(d);
}

void TrafficMain::DestroyTrafficDriver(TrafficDriver& d) {
    DeactivateDriver(d);
    d.path.reset();
    d.steerFilter.reset();
    d.throttleFilter.reset();
    d.brakeFilter.reset();
    d.registered.clear();
}

void TrafficMain::DeactivateTrafficDriver(int32_t car) {
    TrafficDriver& d = GetTrafficPool().drivers[static_cast<size_t>(car)];
    if (d.active) ++stats.parks;
    DeactivateDriver(d);
    gTrafficCars[car].Despawn(false);
    if (std::find(parked.begin(), parked.end(), car) == parked.end()) parked.push_back(car);
}

void TrafficMain::StopTrafficDriver(TrafficDriver& d) {
    if (d.stopped) return;
    d.stopped = 1;
    if (d.waitTimer > 0.0f) ++stats.waitsAbandoned;
    d.waitTimer = 0.0f;
    gTrafficCars[d.car].SetControlFlag(2, 1);
    d.hold = 1;
    // The others no longer meet it on their lanes: they see it with their obstacle scan.
    SetScan(GetTrafficPool().obstacles, d.ownObstacle, 1);
    SetScan(GetTrafficPool().obstacles, d.trailerObstacle, 1);
    if (d.path) ResetPath(*d.path, nullptr);
    d.lane = nullptr;
    d.nextLane = nullptr;
}

void TrafficMain::WreckTrafficDriver(int32_t car) {
    if (car < 0 || car >= static_cast<int32_t>(GetTrafficPool().drivers.size())) return;
    gTrafficCars[car].SetControlFlag(4, 0);
    StopTrafficDriver(GetTrafficPool().drivers[static_cast<size_t>(car)]);
}

void TrafficMain::UpdateTrafficCars(float dt) {
    for (TrafficDriver& d : GetTrafficPool().drivers) {
        if (!d.active) continue;
        DriveTrafficCar(d, dt);
        // Without a physics world (tools, lane tests) the car moves by its controls itself.
        TrafficCar& car = gTrafficCars[d.car];
        if (!car.HasBody()) StepTrafficCarWithoutBody(car, dt);
    }
}

// ---- the drive ----------------------------------------------------------------------------------

void TrafficMain::DriveTrafficCar(TrafficDriver& d, float dt) {
    TrafficCar& car = gTrafficCars[d.car];
    d.debugColour = kDebugWhite;
    UpdateOffLaneTimer(d, dt);
    if (d.hold || !d.path || d.path->lanes.empty()) {
        car.SetThrottle(0.0f);
        car.SetBrake(1.0f);
        return;
    }
    TrafficPath& path = *d.path;
    d.lane = path.lanes.front();
    const float v = SignedSpeed(d);
    const float Dv = TrafficBrakeDistance(v);
    // The look-ahead distance grows at once with the speed and shrinks only gradually.
    float x = std::min(0.4f * Dv, path.routeLength);
    x = std::max(x, FrontExtent(d) + 20.0f);
    if (d.laneChanging) x = std::max(x, 100.0f);
    x = std::min(x, 150.0f);
    if (d.lookDistance > x) d.lookDistance -= std::fabs(x - d.lookDistance) * dt;
    else d.lookDistance = x;
    const float L = std::max(d.lookDistance, 1.0f);
    Vec3 dir = Forward(car) + car.velocity;
    const float dl = Length(dir);
    dir = dl > 1e-6f ? dir * (1.0f / dl) : Forward(car);
    const Vec3 position = car.position;
    UpdateLaneProgress(path, position, position + dir * L, v);
    d.lane = path.lanes.front();
    TrafficLane& lane = *d.lane;
    float lambda = d.lookLateral;
    if (RearExtent(d) > 80.0f && path.routeLength >= 100.0f && !lane.junctionLane && d.nextLane == nullptr)
        lambda += d.personalOffset;
    lambda += LaneShiftTarget(d);
    if (d.nearPlayerTimer > 0.0f) d.nearPlayerTimer -= dt;

    float distance = ComputeSpeedHorizon(path);
    float speed = path.limitSpeed;
    d.carAhead = FindCarAhead(path);
    // The next lane at the decision point; refused for five seconds, again among the free ones.
    if ((d.nextLane == nullptr || d.waitTimer > 5.0f) && path.routeLength < 400.0f && !RouteEndShared(path))
        d.nextLane = PlanNextLane(path, d.waitTimer > 5.0f);
    if (d.waitTimer > 5.0f) SetIndicators(car, 0, 0);
    if (d.nextLane) {
        d.lastNextLane = d.nextLane;
        const int32_t k = d.nextLane->kind;
        if (k == kTurnRightPriority || k == kTurnRight) SetIndicators(car, 0, 1);
        else if (k == kTurnLeftPriority || k == kTurnLeft) SetIndicators(car, 1, 0);
        else SetIndicators(car, 0, 0);
    } else if (!PathContainsLane(path, d.lastNextLane) && !d.laneChanging) {
        SetIndicators(car, 0, 0);
    }
    if (d.nextLane) {
        if (CommitNextLane(path, d.nextLane) == 0) {
            if (d.waitTimer > 0.0f) ++stats.giveWayStarts;
            distance = ComputeSpeedHorizon(path);
            speed = path.limitSpeed;
            d.carAhead = FindCarAhead(path);
            d.nextLane = nullptr;
            d.waitTimer = 0.0f;
        } else if (v < 1.0f) {
            if (d.waitTimer == 0.0f) ++stats.giveWayStops;
            d.waitTimer += dt;
        }
    }
    UpdateJunctionFlag(d);
    // A lane change ends when its shift has run down to the new lane.
    if (path.lateralShift != 0.0f && std::fabs(d.lateral) < 10.0f) {
        if (path.lateralShift > 10.0f) {
            path.lateralShift -= 10.0f;
        } else if (path.lateralShift < -10.0f) {
            path.lateralShift += 10.0f;
        } else {
            path.lateralShift = 0.0f;
            SetIndicators(car, 0, 0);
            KeepOnlyLaneRegistration(d, d.lane);
            d.afterChange = 5.0f;
            d.movedLeft = d.movedRight = d.laneChanging = 0;
        }
    }
    if (FollowCarAhead(position, d, v, speed, distance) && distance < 0.0f) distance = speed = 0.0f;
    if (DeadEndWithin(path, 2.0f * Dv + 100.0f)) {
        if (NextRandom() % 100 >= 50) {
            if (!ChangeLaneLeft(d)) ChangeLaneRight(d);
        } else if (!ChangeLaneRight(d)) {
            ChangeLaneLeft(d);
        }
    }
    // Past a slower car on the left, back to the right with the way clear: when the driver wishes to
    // change, a while after its last change, on a straight lane and not in a junction.
    d.afterChange = std::max(d.afterChange - dt, 0.0f);
    if (d.changeWish && !d.laneChanging && d.afterChange <= 0.0f && d.nextLane == nullptr && !d.inJunction &&
        d.lane == &lane && !lane.junctionLane && RearExtent(d) <= 30.0f && path.routeLength > 300.0f) {
        const float cruise = DesiredLaneSpeed(path);
        const TrafficDriver* a = d.carAhead;
        const float gap = a ? Length(gTrafficCars[a->car].position - position) : 1e9f;
        if (a && gap < kOvertakeReach && SignedSpeed(*a) < cruise - 1.5f) ChangeLaneLeft(d);
        else if (gap > kKeepRightGap) ChangeLaneRight(d);
    }
    if (d.path->lanes.empty()) return;
    // Obstacles: round them where the lane lets the car, and no faster than they allow.
    const bool lookReversed = path.look < path.lanes.size() && path.lanes[path.look]->reversed;
    float obstacleSpeed = speed, obstacleDistance = distance;
    const float e = ScanObstaclesAhead(d, obstacleSpeed, obstacleDistance);
    const bool constrains = e != 0.0f && (distance > obstacleDistance || speed > obstacleSpeed);
    if (constrains && d.scanBest >= 0 && e != 0.01f) NotePassing(d, d.scanBest);
    if (!constrains && !d.inJunction && PassingAlongside(d)) {
        // Clear of the obstacle it steered round but not yet by it (the scan sees nothing behind the
        // car's middle): the car keeps the line it has until its rear is past, else the rear swings
        // into the obstacle as the car turns back to its lane.
        lambda = d.lookLateral - d.lateral;
    }
    if (constrains) {
        if (!d.inJunction) {
            // e is right of the driving direction; lambda is kept across the lane's curve, and a larger
            // lambda steers the car to the left of the curve.
            const float side = lookReversed ? -1.0f : 1.0f;
            // The car's offset as its own lane is driven, the side e is counted on.
            const float y = d.lateral * (lane.reversed ? -1.0f : 1.0f) + e;
            // A neighbour the other way is no lane to keep off: kept off it, a car would crawl into a
            // wreck that stands a little into its lane.
            const TrafficLane* left = lane.left && lane.left->reversed == lane.reversed ? lane.left : nullptr;
            const TrafficLane* right = lane.right && lane.right->reversed == lane.reversed ? lane.right : nullptr;
            if (e < 0.0f && left == nullptr) {
                lambda += y < -12.0f ? 12.0f * side : L * (e - 1.0f) * -0.25f * side;
            } else if (e >= 0.0f && right == nullptr) {
                lambda += y > 12.0f ? -12.0f * side : L * (e + 1.0f) * -0.25f * side;
            }
        }
        // A speed belongs to its distance: nearer, the obstacle's pair replaces the horizon's (whose
        // limit may be the stop at the end of the path, far beyond the obstacle).
        speed = obstacleDistance < distance ? obstacleSpeed : std::min(speed, obstacleSpeed);
        distance = std::min(distance, obstacleDistance);
    }
    UpdateFlag3Timer(d, dt);
    UpdateFlag4Timer(d, dt);
    // Steering towards the look-ahead point's lane.
    const float q = 2.0f * (lookReversed ? lambda : -lambda) / L;
    float steer = UpdateControlFilter(*d.steerFilter, q * std::fabs(q), dt);
    if (v < 0.3f) steer = 0.0f;
    float demand = 0.0f, brake = 0.0f;
    ComputePedals(d, demand, brake, v, speed, distance, Dv, dt);
    float& r = d.throttleRamp;
    if (demand <= 0.0f) r = 0.0f;
    else if (std::fabs(demand - r) < 0.1f) r = demand;
    else if (r > demand) r = 0.0f;
    else r += dt;
    r = std::min(r, 1.0f);
    float throttle = v < 2.7f && demand > 0.0f ? 1.0f : r;
    if (v < 0.3f && speed < 0.3f && 2.0f * FrontExtent(d) >= distance) brake = 1.0f;
    d.debug[0] = d.lateral;
    d.debug[1] = distance;
    d.debug[2] = e;
    if (Length(car.body.angularVelocity) > 0.2f) throttle = 0.1f;
    car.SetSteer(steer);
    car.SetThrottle(throttle);
    car.SetBrake(brake);
}

void TrafficMain::UpdateLaneProgress(TrafficPath& path, Vec3 position, Vec3 lookPosition, float v) {
    TrafficDriver& d = *path.driver;
    TrafficLane* lane = path.lanes.front();
    const float tOld = d.t;
    d.lateral = ProjectOntoLaneSpline(position, d.t, *path.cursor) - path.lateralShift;
    float travelled = std::fabs(tOld - d.t) * lane->section->curve->arcLength;
    auto passed = [](const TrafficLane& l, float t) { return l.reversed ? t < l.tEnd : t > l.tEnd; };
    if (passed(*lane, d.t) && path.lanes.size() < 2) {
        if (v > 0.0f) AdvancePendingJunctions(path, travelled);
        return;
    }
    // Over the lane end: the way to it from where the car stood, then from the next lane's start. One
    // end a step: a car that also passed the next lane's end crosses that one in the next step, and the
    // way to that end is then negative (the step before counted the car's overshoot).
    float from = tOld, crossed = 0.0f;
    const bool hop = passed(*lane, d.t) && path.lanes.size() >= 2;
    if (hop) {
        crossed = (lane->reversed ? from - lane->tEnd : lane->tEnd - from) * lane->section->curve->arcLength;
        KeepOnlyLaneRegistration(d, nullptr);
        path.lanes.erase(path.lanes.begin());
        if (path.look > 0) {
            --path.look;
        } else {
            TrafficLane& next = *path.lanes.front();
            *path.lookCursor = SplineCursor{1.0f, next.slot, next.offset, next.section->curve.get()};
            d.lookT = next.tStart;
        }
        TrafficLane* now = path.lanes.front();
        if (now->reversed != lane->reversed) path.lateralShift = -path.lateralShift;
        if (now->junctionLane) path.lastJunctionLane = now;
        d.t = now->tStart;
        if (d.movedLeft && now->right) {
            RegisterDriverOnLane(*now->right, d);
        } else if (d.movedRight && now->left) {
            RegisterDriverOnLane(*now->left, d);
        } else if (d.movedLeft || d.movedRight) {
            d.movedLeft = d.movedRight = d.laneChanging = 0;
        }
        RegisterDriverOnLane(*now, d);
        *path.cursor = SplineCursor{1.0f, now->slot, now->offset, now->section->curve.get()};
        d.lateral = ProjectOntoLaneSpline(position, d.t, *path.cursor) - path.lateralShift;
        from = now->tStart;
        lane = now;
        d.lane = now;
    }
    if (hop) travelled = crossed + std::fabs(d.t - from) * lane->section->curve->arcLength;
    if (v > 0.0f) AdvancePendingJunctions(path, travelled);
    if (path.lanes.empty()) return;
    path.routeLength -= travelled;
    // The look-ahead point, on along the path while it lies beyond its lane's end.
    if (path.look >= path.lanes.size()) path.look = 0;
    TrafficLane* look = path.lanes[path.look];
    d.lookLateral = ProjectOntoLaneSpline(lookPosition, d.lookT, *path.lookCursor) - path.lateralShift;
    while (passed(*look, d.lookT)) {
        if (path.look + 1 >= path.lanes.size()) {
            // The path ends before the point: the car keeps its line on the lane it is on. The point
            // goes back to that lane, so the steering reads the car's offset by that lane's direction.
            TrafficLane& first = *path.lanes.front();
            path.look = 0;
            *path.lookCursor = SplineCursor{1.0f, first.slot, first.offset, first.section->curve.get()};
            d.lookT = d.t;
            d.lookLateral = d.lateral;
            break;
        }
        look = path.lanes[++path.look];
        path.limitSpeed = std::min(path.limitSpeed, look->speedLimit);
        *path.lookCursor = SplineCursor{1.0f, look->slot, look->offset, look->section->curve.get()};
        d.lookT = look->tStart;
        d.lookLateral = ProjectOntoLaneSpline(lookPosition, d.lookT, *path.lookCursor) - path.lateralShift;
    }
}

float TrafficMain::ComputeSpeedHorizon(TrafficPath& path) const {
    const TrafficDriver& d = *path.driver;
    float w = 0.0f, sum = 0.0f, route = 0.0f;
    for (size_t k = path.lanes.size(); k-- > 1;) {
        const TrafficLane& l = *path.lanes[k];
        const float len = LaneLength(l);
        route += len;
        sum += len;
        const float u = l.speedLimit * (l.straight ? 1.0f : d.curveFactor);
        if (u < w || (u > w && sum > TrafficBrakeDistance(u) - TrafficBrakeDistance(w))) {
            w = u;
            sum = 0.0f;
        }
    }
    float rest = 0.0f;
    if (!path.lanes.empty()) {
        const TrafficLane& first = *path.lanes.front();
        rest = LaneLength(first) * std::fabs(first.tEnd - d.t);
    }
    path.routeLength = route + rest;
    path.limitSpeed = w;
    return rest + sum;
}

TrafficDriver* TrafficMain::FindCarAhead(TrafficPath& path) const {
    return FindCarAhead(path, gTrafficCars[path.driver->car].position);
}

TrafficDriver* TrafficMain::FindCarAhead(TrafficPath& path, Vec3 here) const {
    TrafficDriver& d = *path.driver;
    if (path.lanes.empty()) return nullptr;
    const TrafficLane& lane = *path.lanes.front();
    TrafficDriver* best = nullptr;
    float bestDist = 0.0f;
    auto consider = [&](TrafficDriver* o) {
        if (o == nullptr || o == &d) return;
        const float dist = LengthSq(gTrafficCars[o->car].position - here);
        if (best == nullptr || dist < bestDist) best = o, bestDist = dist;
    };
    consider(FirstCarAhead(lane, d.t, false));
    if (d.laneChanging) {
        const TrafficLane* behind = d.movedLeft ? lane.right : (d.movedRight ? lane.left : nullptr);
        if (behind) consider(FirstCarAhead(*behind, d.t, false));
    }
    // The first car of every later lane: a lane further on can hold a car nearer than the next lane's
    // (a junction lane that comes back alongside, a lane whose first car has driven on to its end).
    for (size_t k = 1; k < path.lanes.size(); ++k)
        for (TrafficDriver* o : path.lanes[k]->cars)
            if (o != &d) {
                consider(o);
                break;
            }
    return best;
}

bool TrafficMain::FollowCarAhead(Vec3 position, TrafficDriver& d, float v, float& speed, float& distance) const {
    const TrafficDriver* a = d.carAhead;
    if (a == nullptr || !d.path) return false;
    const float g = v > 2.7f ? 20.0f : d.slowFollowGap;
    const float gap = Length(position - gTrafficCars[a->car].position) - FrontExtent(d) - RearExtent(*a) - g;
    const float c = SignedSpeed(*a);
    const float h = gap - std::max(0.0f, d.headway * std::fabs(v) + TrafficBrakeDistance(v) - TrafficBrakeDistance(c));
    if (h < distance && h < d.path->routeLength && (v > c || h < 0.0f)) {
        speed = c;
        distance = h;
        return true;
    }
    return false;
}

void TrafficMain::ComputePedals(TrafficDriver& d, float& throttle, float& brake, float v, float target, float distance,
                                float brakeDistance, float dt) const {
    const TrafficCar& car = gTrafficCars[d.car];
    // Downhill the car aims lower.
    if (Forward(car).y < -0.01f) target *= car.HasTrailer() ? 0.7f : 0.8f;
    if (std::fabs(v) > target) {
        if (FrontExtent(d) > distance) {
            throttle = 0.0f;
            brake = 1.0f;
            return;
        }
        if (d.brakeRamp * brakeDistance > distance) {
            throttle = 0.0f;
            if (brakeDistance < 0.0f) {
                brake = 1.0f;
                return;
            }
            const float k = distance <= brakeDistance
                                ? 1.0f
                                : 1.0f - (distance - brakeDistance) / ((d.brakeRamp - 1.0f) * brakeDistance);
            brake = UpdateControlFilter(*d.brakeFilter, k, dt);
            return;
        }
    }
    brake = 0.0f;
    const float desired = DesiredLaneSpeed(*d.path);
    throttle = UpdateControlFilter(*d.throttleFilter, 2.0f * (v < 0.0f ? desired + v : desired - v), dt);
}

float TrafficMain::DesiredLaneSpeed(const TrafficPath& path) const {
    const TrafficDriver& d = *path.driver;
    if (path.lanes.empty()) return 0.0f;
    const TrafficLane& l = *path.lanes.front();
    return std::min(l.speedLimit * d.speedFactor * (l.straight ? 1.0f : d.curveFactor),
                    gTrafficCars[d.car].GetCruiseSpeed());
}

void TrafficMain::UpdateOffLaneTimer(TrafficDriver& d, float dt) {
    if (d.hold || d.lane == nullptr) return;
    bool off;
    if (d.laneChanging) off = !d.lane->reversed && d.lateral < -100.0f;
    else off = std::fabs(d.lateral) >= (d.lane->junctionLane ? 50.0f : 30.0f);
    d.offLaneTimer = off ? d.offLaneTimer + dt : std::max(d.offLaneTimer - dt, 0.0f);
    if (d.offLaneTimer > 0.2f) {
        gTrafficCars[d.car].SetControlFlag(4, 0);
        StopTrafficDriver(d);
    }
}

void TrafficMain::UpdateJunctionFlag(TrafficDriver& d) {
    if (d.ownObstacle < 0 || d.lane == nullptr) return;
    if (d.lane->junctionLane && d.junctionNode < 0) {
        // Inside the junction the others meet the car with their obstacle scan too.
        SetScan(GetTrafficPool().obstacles, d.ownObstacle, 1);
        SetScan(GetTrafficPool().obstacles, d.trailerObstacle, 1);
        d.junctionNode = d.lane->exitNode->slot;
        d.inJunction = 1;
    } else if (d.junctionNode >= 0 && !IsPendingJunction(*d.path, d.junctionNode)) {
        SetScan(GetTrafficPool().obstacles, d.ownObstacle, 0);
        SetScan(GetTrafficPool().obstacles, d.trailerObstacle, gTrafficCars[d.car].trailerCoupled ? 0 : 1);
        d.junctionNode = -1;
        d.inJunction = 0;
    }
}

void TrafficMain::UpdateFlag3Timer(TrafficDriver& d, float dt) {
    d.flag3Timer = std::max(d.flag3Timer - dt, -0.5f);
    const uint8_t lights = d.flag3Timer > 0.0f ? 1 : 0;
    if (lights != d.flag3State) gTrafficCars[d.car].SetControlFlag(3, lights);
    d.flag3State = lights;
}

void TrafficMain::UpdateFlag4Timer(TrafficDriver& d, float dt) {
    TrafficCar& car = gTrafficCars[d.car];
    if (d.flag4Pause > 0.0f) {
        d.flag4Pause -= dt;
        return;
    }
    if (d.flag4Hold > 0.0f) {
        d.flag4Hold -= dt;
        if (!d.flag4State) car.SetControlFlag(4, 1);
        d.flag4State = 1;
        if (d.flag4Hold <= 0.0f) {
            car.SetControlFlag(4, 0);
            d.flag4State = 0;
            d.flag4Pause = kFlag4PauseBase + static_cast<float>(NextRandom() % 100) * 0.005f;
        }
    }
}
