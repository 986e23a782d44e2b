#include "cars/loosebodies/SinglePylons.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "cars/AutoStruct.h"
#include "cars/CarContacts.h"
#include "core/ReplayState.h"
#include "core/RaceState.h"
#include "physics/CollShapes.h"
#include "physics/KickObjects.h"
#include "physics/PhysicsWorld.h"
#include "render/Camera.h"
#include "world/ScenarioMesh.h"
#include "world/DrawQueue.h"
#include "world/ModelDraw.h"
#include "world/ModelStore.h"
#include "world/RaceTrack.h"
#include "world/scenario/LoadedScenario.h"
#include "world/scenario/NamedObject.h"
#include "world/scenario/QuadFile.h"
#include "world/scenario/ScenarioObjects.h"

KickRequest gKickRequests[kKickerKinds][kMaxKickRequests];
int32_t gNumKickRequests[kKickerKinds] = {};
KickHistoryRecord gKickHistory[kMaxKickHistory];
int32_t gNumKickHistory = 0;
uint32_t gPendingKickedObjects[kMaxPendingKicked];
int32_t gNumPendingKicked = 0;
int32_t gNumAwakePylons = 0;
int32_t gPylonSerial = 0;
int32_t gPylonBodyHitSample = -1, gPylonWorldHitSample = -1, gPylonBoxHitSample = -1;
void (*gLooseBodyScore)(AutoStruct* car, int32_t points) = nullptr;
void (*gLooseBodyKnockedOver)(AutoStruct* car) = nullptr;

namespace {

constexpr float kLightLooseMass = 25.0f;
constexpr float kWheelRayTargetMass = 40.0f;
constexpr float kPylonDrawRangeSq = 16000000.0f;
constexpr float kReappearDistanceSq = 40000.0f;  // engine units squared

// One scenery object of the three lists, seen through the fields the kicking needs.
struct SceneryObject {
    int16_t type = -1;
    Vec3 position{};
    Quat rotation{0, 0, 0, 1};
    float scale = 1.0f;
    int16_t inShadow = 0;
    Vec3 boundsMin{}, boundsMax{};
    bool hidden = false;
    bool valid = false;
};

SceneryObject GetObject(int32_t list, int32_t index) {
    SceneryObject o;
    auto fill = [&](int16_t type, const Vec3& p, const float* q, float s, int16_t shadow, const Vec3& bmin,
                    const Vec3& bmax, bool hidden) {
        o.type = type;
        o.position = p;
        o.rotation = Quat{q[0], q[1], q[2], q[3]};
        o.scale = s;
        o.inShadow = shadow;
        o.boundsMin = bmin;
        o.boundsMax = bmax;
        o.hidden = hidden;
        o.valid = type >= 0 && type < gNumObjectTypes && gObjectTypes;
    };
    if (list == 0 && gTrackObjects && index >= 0 && index < gNumTrackObjects) {
        const TrackObject& t = gTrackObjects[index];
        fill(t.typeIndex, t.position, t.rotation, t.scale, t.inShadow, t.boundsMin, t.boundsMax, t.state != 0);
    } else if (list == 1 && gObjectPlacements && index >= 0 && index < gNumObjectPlacements) {
        const ObjectPlacement& p = gObjectPlacements[index];
        fill(p.type, p.position, p.rotation, p.scale, 0, p.boundsMin, p.boundsMax, p.skip != 0);
    } else if (list == 2 && gDynamicObjects && index >= 0 && index < gNumDynamicObjects) {
        const DynamicObject& d = gDynamicObjects[index];
        fill(d.typeIndex, d.position, d.rotation, d.scale, d.inShadow, d.boundsMin, d.boundsMax, d.zero != 0);
    }
    return o;
}

// What the nearness test of an object reads, pointing into its record: the type, the hidden word and
// the world bounds. False for an object that is not there; the rest of the record is not read.
struct ObjectBounds {
    const Vec3* boundsMin;
    const Vec3* boundsMax;
    int16_t type;
    bool hidden;
};

bool GetObjectBounds(int32_t list, int32_t index, ObjectBounds& out) {
    if (list == 0 && gTrackObjects && index >= 0 && index < gNumTrackObjects) {
        const TrackObject& t = gTrackObjects[index];
        out = ObjectBounds{&t.boundsMin, &t.boundsMax, t.typeIndex, t.state != 0};
    } else if (list == 1 && gObjectPlacements && index >= 0 && index < gNumObjectPlacements) {
        const ObjectPlacement& p = gObjectPlacements[index];
        out = ObjectBounds{&p.boundsMin, &p.boundsMax, p.type, p.skip != 0};
    } else if (list == 2 && gDynamicObjects && index >= 0 && index < gNumDynamicObjects) {
        const DynamicObject& d = gDynamicObjects[index];
        out = ObjectBounds{&d.boundsMin, &d.boundsMax, d.typeIndex, d.zero != 0};
    } else {
        return false;
    }
    return out.type >= 0 && out.type < gNumObjectTypes && gObjectTypes;
}

void SetObjectHidden(int32_t list, int32_t index, bool hidden) {
    if (list == 0 && gTrackObjects && index >= 0 && index < gNumTrackObjects)
        gTrackObjects[index].state = hidden ? 1 : 0;
    else if (list == 1 && gObjectPlacements && index >= 0 && index < gNumObjectPlacements)
        gObjectPlacements[index].skip = hidden ? 1 : 0;
    else if (list == 2 && gDynamicObjects && index >= 0 && index < gNumDynamicObjects)
        gDynamicObjects[index].zero = hidden ? 1 : 0;
}

uint32_t ItemOf(int32_t list, int32_t index) {
    return (static_cast<uint32_t>(list) << 24) | (static_cast<uint32_t>(index) & 0xFFFFFFu);
}
void ItemParts(uint32_t item, int32_t& list, int32_t& index) {
    list = static_cast<int32_t>((item >> 24) & 0x7F);
    index = static_cast<int32_t>(item & 0xFFFFFFu);
}

void AppendHistory(uint32_t item) {
    if (gNumKickHistory < kMaxKickHistory) gKickHistory[gNumKickHistory++] = KickHistoryRecord{gGameTime, item};
}

bool HoldsScenery(const SinglePylon& p) {
    return (p.node == -1 || p.node == 0) && p.sourceList >= 0 && p.sourceList <= 2;
}

ModelRecord* ModelOf(int32_t model, bool preferExtra) {
    if (model < 0 || model >= kMaxModels) return nullptr;
    if (preferExtra && gModelExtras[model]) return gModelExtras[model];
    return gModels[model];
}

void ReleaseBody(SinglePylon& p) {
    RemoveFromPhysicsWorld(&p);
    if (p.boxShape) {
        p.boxShape->DeleteThis(true);
        p.boxShape = nullptr;
    }
    p.shapes = nullptr;
    RigidBody::FreeShapeCache(&p);
}

SinglePylon* TakeEntry() {
    for (SinglePylon& p : gPylons)
        if (!p.active) {
            ++gNumPylons;
            return &p;
        }
    SinglePylon* oldest = nullptr;
    for (SinglePylon& p : gPylons)
        if (!oldest || p.serial < oldest->serial) oldest = &p;
    ReleaseBody(*oldest);
    if (HoldsScenery(*oldest)) {
        const uint32_t item = ItemOf(oldest->sourceList, oldest->objectIndex);
        if (gNumPendingKicked < kMaxPendingKicked) gPendingKickedObjects[gNumPendingKicked++] = item;
        AppendHistory(item | kKickHiddenBit);
    }
    return oldest;
}

void ClearEntry(SinglePylon& p) {
    p.active = 0;
    p.asleep = 0;
    p.kind = 0;
    p.sourceList = 3;
    p.inShadow = 0;
    p.shade = 0;
    p.pylonScale = 1.0f;
    p.storedPosition = p.previousStoredPosition = p.storedVelocity = p.storedAngularVelocity = Vec3{};
    p.storedOrientation = Mat3Identity();
    p.massCentre = Vec3{};
    p.drag = 1.5f;
    p.waterLevel = kWaterLevelNone;
    p.splashClock = 0;
    p.soundRange = 0;
    p.boxShape = nullptr;
    p.objectIndex = -1;
    p.model = p.node = -1;
    p.serial = 0;
    p.bodyHitSample = p.worldHitSample = -1;
    p.creditedCar = -1;
    p.basePoints = p.remainingPoints = 0;
    RigidBody::Reset(&p);
}

SinglePylon* Spawn(int32_t model, int32_t node, float scale, int16_t kind) {
    SinglePylon* p = TakeEntry();
    ClearEntry(*p);
    p->restitution = 0.33f;
    p->friction = 0.66f;
    p->bodyHitSample = gPylonBodyHitSample;
    p->worldHitSample = gPylonWorldHitSample;
    p->serial = gPylonSerial++;
    p->pylonScale = scale;
    p->active = 1;
    p->kind = kind;
    p->model = static_cast<int16_t>(model);
    p->node = static_cast<int16_t>(node);
    p->drag = 1.5f;
    return p;
}

void Register(SinglePylon& p) {
    if (gPhysicsWorld && p.registryIndex < 0) gPhysicsWorld->AddBody(&p);
}

// The local box of the body's node (node 0 for the whole model) or the model's bounds.
bool NodeBox(const SinglePylon& p, bool wholeModelBounds, Vec3& lo, Vec3& hi) {
    const ModelRecord* m = ModelOf(p.model, true);
    if (!m) return false;
    if (p.node >= 0 && p.node < m->nodeCount && m->nodes) {
        lo = m->nodes[p.node].boxMin;
        hi = m->nodes[p.node].boxMax;
    } else if (wholeModelBounds || p.node < 0) {
        lo = m->boundsMin;
        hi = m->boundsMax;
    } else {
        return false;
    }
    return true;
}

int32_t CarIndexOfBody(const RigidBody* b) {
    if (!b) return -1;
    if (b->bodyType == kBodyCar) {
        for (int32_t i = 0; i < kMaxCars; ++i)
            if (&gCars[i].body == b) return i;
        return -1;
    }
    if (b->bodyType == kBodyLoose) return static_cast<const SinglePylon*>(b)->creditedCar;
    // A traffic car passes on the credit of the race car that pushed it.
    if (b->bodyType == kBodyTrafficCar && gTrafficContactHooks.hitRecord) {
        const TrafficHitRecord* hit = gTrafficContactHooks.hitRecord(b);
        return hit ? hit->creditedCar : -1;
    }
    return -1;
}

int32_t KickerKind(const RigidBody* b, float& nearD, float& farD, float& half) {
    switch (b->bodyType) {
        case kBodyCar:
            nearD = 40;
            farD = 200;
            half = 160;
            return 3;
        case kBodyTrafficCar:
            nearD = 40;
            farD = 150;
            half = 130;
            return 2;
        case kBodyTrailer:
            nearD = 40;
            farD = 150;
            half = 130;
            return 1;
        case kBodyLoose:
            if (b->mass > kLightLooseMass) {
                nearD = 30;
                farD = 100;
                half = 90;
                return 0;
            }
            return -2;  // never kicks
        default:
            return -1;
    }
}

bool InSomeView(const RigidBody* b, float nearD, float farD, float half) {
    const int32_t n = std::clamp(gViewCount, 1, kCameraRecordCount - 1);
    const float v = 1.1666666f - static_cast<float>(n) * 0.16666667f;
    nearD *= v;
    farD *= v;
    half *= v;
    const int32_t first = n == 1 ? 0 : 1;
    for (int32_t k = first; k < first + n && k < kCameraRecordCount; ++k) {
        const CameraRecord& c = gCameraRecords[k];
        const Vec3 e = b->position - c.eye * 0.1f;
        const float x = Dot(Mat3Column(c.basis, 0), e);
        const float y = Dot(Mat3Column(c.basis, 1), e);
        const float f = Dot(Mat3Column(c.basis, 2), e);
        const float h = nearD + (half - nearD) * f / farD;
        if (f < farD && f >= -nearD && -h <= x && x < h && -h <= y && y < h) return true;
    }
    return false;
}

bool Overlaps(const Vec3& aMin, const Vec3& aMax, const Vec3& bMin, const Vec3& bMax) {
    return aMin.x < bMax.x && bMin.x < aMax.x && aMin.y < bMax.y && bMin.y < aMax.y && aMin.z < bMax.z &&
           bMin.z < aMax.z;
}

// A kickable type's pylon shape exists (probe build at scale 1).
bool HasPylonShape(int32_t type) {
    const ObjectType& t = gObjectTypes[type];
    if (t.model < 0 || t.kind == kObjectKindTree || t.kind == kObjectKindTrx) return false;
    const ModelRecord* m = ModelOf(t.model, true);
    return m != nullptr;
}

bool CellRange(float cx, float cz, float reach, int32_t& c0, int32_t& c1, int32_t& r0, int32_t& r1) {
    const int32_t gw = gScenarioGridWidth, gh = gScenarioGridHeight;
    if (gw <= 0 || gh <= 0 || !gScenarioCells) return false;
    // A body flung far away (or one whose position is not a number) lies in no cell; the cell numbers
    // are only converted once they are known to fit.
    auto cell = [](float v) { return std::floor(v * 10.0f / 1024.0f); };
    const float limit = 1.0e6f;
    const float fc0 = cell(cx - reach), fc1 = cell(cx + reach), fr0 = cell(cz - reach), fr1 = cell(cz + reach);
    if (!(std::fabs(fc0) < limit && std::fabs(fc1) < limit && std::fabs(fr0) < limit && std::fabs(fr1) < limit))
        return false;
    c0 = static_cast<int32_t>(fc0) + gw / 2;
    c1 = static_cast<int32_t>(fc1) + gw / 2;
    r0 = static_cast<int32_t>(fr0) + gh / 2;
    r1 = static_cast<int32_t>(fr1) + gh / 2;
    if (c1 < 0 || r1 < 0 || c0 >= gw || r0 >= gh) return false;
    c0 = std::max(c0, 0);
    r0 = std::max(r0, 0);
    c1 = std::min(c1, gw - 1);
    r1 = std::min(r1, gh - 1);
    return true;
}

// Calls visit(list, index) for the objects of a cell: placed, track, then dynamic objects.
template <typename Visit>
bool VisitCell(int32_t cell, Visit&& visit) {
    const ScenarioCell& sc = gScenarioCells[cell];
    for (int32_t k = 0; k < sc.placementCount; ++k)
        if (!visit(1, sc.firstPlacement + k)) return false;
    if (gTrackObjectCells && cell < gNumTrackObjectCells) {
        const TrackObjectCell& tc = gTrackObjectCells[cell];
        for (int32_t k = 0; k < tc.count; ++k)
            if (!visit(0, tc.first + k)) return false;
    }
    int32_t guard = 0;
    for (int32_t d = sc.firstDynamic; d >= 0 && gDynamicObjects && d < gNumDynamicObjects && guard < gNumDynamicObjects;
         d = gDynamicObjects[d].next, ++guard)
        if (!visit(2, d)) return false;
    return true;
}

// Visits the objects of the cells under a circle of the given reach (engine units) around (x, z).
template <typename Visit>
void VisitObjectsNear(float x, float z, float reach, Visit&& visit) {
    int32_t c0, c1, r0, r1;
    if (!CellRange(x, z, reach, c0, c1, r0, r1)) return;
    for (int32_t row = r0; row <= r1; ++row)
        for (int32_t col = c0; col <= c1; ++col) VisitCell(row * gScenarioGridWidth + col, visit);
}

// Overlaps for the bounds of an object record, which keep boundsMax right behind boundsMin: the same
// six strict comparisons, four lanes at a time (a body's bounds are tested against every object of
// the cells it is in, each physics step).
class BoundsTest {
public:
    BoundsTest(const Vec3& lo, const Vec3& hi) : loX_(lo.x), hiX_(hi.x) {
#if !defined(__SSE__)
        lo_ = lo;
        hi_ = hi;
#else
        const float inf = std::numeric_limits<float>::infinity();
        below_ = _mm_setr_ps(hi.x, hi.y, hi.z, inf);   // minimum.x, .y, .z below hi
        above1_ = _mm_setr_ps(-inf, -inf, -inf, lo.x);  // maximum.x above lo.x
        above2_ = _mm_setr_ps(-inf, -inf, lo.y, lo.z);  // maximum.y, .z above lo
#endif
    }
    template <typename Record>
    bool Overlap(const Record& r) const {
        static_assert(offsetof(Record, boundsMax) == offsetof(Record, boundsMin) + sizeof(Vec3));
        // Most objects of the cells lie beside the body along x: two of the six comparisons turn them
        // away before the rest are made (a bound that is not a number fails them as it fails all six).
        if (!(r.boundsMin.x < hiX_ && r.boundsMax.x > loX_)) return false;
#if defined(__SSE__)
        // Lanes of the first load: minimum x, y, z and maximum x; of the second (from minimum z on):
        // minimum z and maximum x, y, z. Both stay inside the record.
        const __m128 a = _mm_loadu_ps(&r.boundsMin.x);
        const __m128 b = _mm_loadu_ps(&r.boundsMin.z);
        const int below = _mm_movemask_ps(_mm_cmplt_ps(a, below_)) & 7;
        const int aboveX = _mm_movemask_ps(_mm_cmpgt_ps(a, above1_)) & 8;
        const int aboveYZ = _mm_movemask_ps(_mm_cmpgt_ps(b, above2_)) & 12;
        return below == 7 && aboveX == 8 && aboveYZ == 12;
#else
        return Overlaps(r.boundsMin, r.boundsMax, lo_, hi_);
#endif
    }

private:
    float loX_, hiX_;
#if defined(__SSE__)
    __m128 below_, above1_, above2_;
#else
    Vec3 lo_, hi_;
#endif
};

// The part of first..first+count that indexes a table of n records.
void ClampRange(int32_t first, int32_t count, int32_t n, int32_t& begin, int32_t& end) {
    const int64_t b = std::max<int64_t>(first, 0), e = std::min<int64_t>(int64_t{first} + count, n);
    begin = static_cast<int32_t>(b);
    end = static_cast<int32_t>(std::max(b, e));
}

// Visits, in the order VisitObjectsNear has, only the objects whose world bounds overlap lo..hi
// (strictly, on all three axes): most objects of the cells lie beside a body, and their bounds are read
// in place, list by list, before anything else of them. Stops when visit returns false.
template <typename Visit>
void VisitObjectsOverlapping(float x, float z, float reach, const Vec3& lo, const Vec3& hi, Visit&& visit) {
    int32_t c0, c1, r0, r1;
    if (!CellRange(x, z, reach, c0, c1, r0, r1)) return;
    const BoundsTest test(lo, hi);
    for (int32_t row = r0; row <= r1; ++row)
        for (int32_t col = c0; col <= c1; ++col) {
            const int32_t cell = row * gScenarioGridWidth + col;
            const ScenarioCell& sc = gScenarioCells[cell];
            int32_t begin, end;
            if (gObjectPlacements) {
                ClampRange(sc.firstPlacement, sc.placementCount, gNumObjectPlacements, begin, end);
                for (int32_t index = begin; index < end; ++index)
                    if (test.Overlap(gObjectPlacements[index]) && !visit(1, index)) return;
            }
            if (gTrackObjects && gTrackObjectCells && cell < gNumTrackObjectCells) {
                const TrackObjectCell& tc = gTrackObjectCells[cell];
                ClampRange(tc.first, tc.count, gNumTrackObjects, begin, end);
                for (int32_t index = begin; index < end; ++index)
                    if (test.Overlap(gTrackObjects[index]) && !visit(0, index)) return;
            }
            int32_t guard = 0;
            for (int32_t d = sc.firstDynamic; d >= 0 && gDynamicObjects && d < gNumDynamicObjects && guard < gNumDynamicObjects;
                 d = gDynamicObjects[d].next, ++guard) {
                if (test.Overlap(gDynamicObjects[d]) && !visit(2, d)) return;
            }
        }
}

void QueueKick(int32_t kind, RigidBody* kicker, int32_t list, int32_t index) {
    if (kind < 0 || kind >= kKickerKinds || gNumKickRequests[kind] >= kMaxKickRequests) return;
    gKickRequests[kind][gNumKickRequests[kind]++] = KickRequest{kicker, list, index};
}

void CreditKnock(int32_t car, int32_t pieces) {
    if (car < 0 || car >= kMaxCars || pieces <= 0) return;
    AutoStruct& c = gCars[car];
    if (c.knockCount == 0) c.knockStartTime = gGameTime;
    c.knockCount += pieces;
    c.knockTimer = 1.0f;
}

void Pay(int32_t car, int32_t points) {
    if (car >= 0 && car < kMaxCars && points != 0 && gLooseBodyScore) gLooseBodyScore(&gCars[car], points);
}

// The rows the scenery drawing turns an object's model by: the body knocked out of it starts with them,
// so the object keeps the pose it stood in.
Mat3 ObjectRows(const SceneryObject& o) {
    Mat3 rows;
    Mat3FromQuat(o.rotation, rows);
    return rows;
}

void PoseProbe(SinglePylon& probe, const SceneryObject& o) {
    probe.storedPosition = probe.previousStoredPosition = o.position;
    probe.pylonScale = o.scale;
    probe.storedOrientation = Mat3Transposed(ObjectRows(o));
    RestoreBodyFromState(probe);
}

// Poses the model the pieces come from (the slot's extra model when it has one) at the object
// (rotation: the body's row form) so that its nodes hold their world matrices; false when the slot
// holds no model.
bool PoseSourceModel(const SceneryObject& o, const ObjectType& T, const Mat3& rot) {
    if (T.model < 0 || T.model >= kMaxModels || !gModels[T.model]) return false;
    ModelRecord* model = ModelOf(T.model, true);
    if (!model) return false;
    Mat4 root = Mat4Identity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) root(i, j) = rot(i, j) * o.scale;
    root(3, 0) = o.position.x;
    root(3, 1) = o.position.y;
    root(3, 2) = o.position.z;
    UpdateNodeMatrices(model, root, 0, nullptr);
    return true;
}

// A posed node's orientation in the pool's stored form, without the object's scale.
Mat3 NodeStoredOrientation(const ModelNode& nd, float scale) {
    Mat3 w;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) w(b, a) = nd.worldMatrix(a, b) / scale;
    return w;
}

void HandleKick(const KickRequest& req) {
    const KickRequest& q = req;
    RigidBody* B = q.kicker;
    const int32_t K = CarIndexOfBody(B);
    const SceneryObject o = GetObject(q.list, q.index);
    if (!o.valid || o.hidden) return;
    const ObjectType& T = gObjectTypes[o.type];
    if (T.model < 0) return;
    SinglePylon probe;
    probe.model = T.model;
    probe.node = -1;
    probe.kind = T.kickMode;
    BuildPylonCollision(probe, o.scale, true);
    const ModelRecord* G = ModelOf(T.model, true);
    if (!G) return;
    const float r = G->radius * o.scale;
    float F = 0.5f;
    PoseProbe(probe, o);
    if (B) {
        const Vec3 d = o.position - B->position * 10.0f;
        float rho = 0.0f;
        if (B->shapes) rho = B->shapes->next ? B->shapes->outerRadius * B->scale : B->shapes->GetRadius(B->scale);
        const float reach = (B->wheelCount > 0 ? rho + 1.0f : rho) * 10.0f + r;
        if (!(reach * reach > LengthSq(d))) return;
        if (!TestBodiesConvexOverlap(&probe, B)) return;
        F = std::min(Length(B->linearVelocity) * B->mass * 0.000018f, 1.0f);
    }
    const int32_t V = G->objectValue;
    if (K >= 0 && K < kMaxCars && gLooseBodyKnockedOver) gLooseBodyKnockedOver(&gCars[K]);
    if (G->nodeCount <= 1 || T.kickMode == 4) {
        SinglePylon* N = SpawnKickedPylon(o.type, o.scale);
        if (!N) return;
        SetObjectHidden(q.list, q.index, true);
        N->objectIndex = static_cast<int16_t>(q.index);
        N->sourceList = static_cast<int16_t>(q.list);
        N->storedPosition = N->previousStoredPosition = o.position;
        N->storedOrientation = probe.storedOrientation;
        N->creditedCar = K;
        N->basePoints = N->remainingPoints = V;
        if (V > 0) {
            N->remainingPoints = static_cast<int32_t>(std::floor((1.0f - F) * static_cast<float>(V)));
            Pay(K, V - N->remainingPoints);
        }
        N->inShadow = o.inShadow;
        N->shade = o.inShadow;
        RestoreBodyFromState(*N);
        if (K >= 0) CreditKnock(K, 1);
    } else {
        if (!PoseSourceModel(o, T, probe.rotation)) return;
        int32_t n = 0, R = 0;
        for (int32_t j = 0; j < G->nodeCount; ++j) {
            const ModelNode& nd = G->nodes[j];
            const Mat3 w = NodeStoredOrientation(nd, o.scale);
            SinglePylon* P = SpawnSinglePylon(o.type, T.model, j, nd.worldPosition.x, nd.worldPosition.y,
                                              nd.worldPosition.z, w, o.scale);
            if (!P) continue;
            P->objectIndex = static_cast<int16_t>(q.index);
            P->sourceList = static_cast<int16_t>(q.list);
            P->creditedCar = K;
            P->basePoints = P->remainingPoints = nd.valueShare;
            if (nd.valueShare > 0)
                P->remainingPoints = static_cast<int32_t>(std::floor((1.0f - F) * static_cast<float>(nd.valueShare)));
            R += P->remainingPoints;
            P->inShadow = o.inShadow;
            P->shade = o.inShadow;
            RestoreBodyFromState(*P);
            ++n;
        }
        if (n > 0) {
            SetObjectHidden(q.list, q.index, true);
            if (K >= 0) {
                CreditKnock(K, std::min(n, 3));
                Pay(K, V - R);
            }
        }
    }
}

[[maybe_unused]] const bool kHooksSet = [] {
    gKickTouchedHook = KickSceneryTouchedBy;
    gKickBlastHook = KickSceneryInBlast;
    return true;
}();

}  // namespace

SinglePylon* SpawnSinglePylon(int32_t objectType, int32_t model, int32_t node, float x, float y, float z,
                              const Mat3& orientation, float scale) {
    SinglePylon* p = Spawn(model, node, scale, 2);
    p->sourceList = 3;
    BuildPylonCollision(*p, scale, false);
    p->storedPosition = p->previousStoredPosition = Vec3{x, y, z};
    p->storedOrientation = orientation;
    Register(*p);
    if (objectType >= 0 && gObjectTypes && objectType < gNumObjectTypes) {
        const ObjectType& t = gObjectTypes[objectType];
        // -1 is a type without that sound; 0 keeps the default.
        if (t.sample1 != 0) p->bodyHitSample = t.sample1;
        if (t.sample2 != 0) p->worldHitSample = t.sample2;
    }
    return p;
}

SinglePylon* SpawnKickedPylon(int32_t objectType, float scale) {
    if (!gObjectTypes || objectType < 0 || objectType >= gNumObjectTypes) return nullptr;
    const ObjectType& t = gObjectTypes[objectType];
    if (t.kickMode < 0) return nullptr;
    SinglePylon* p = Spawn(t.model, -1, scale, t.kickMode);
    BuildPylonCollision(*p, scale, false);
    p->bodyHitSample = t.sample1;
    p->worldHitSample = t.sample2;
    Register(*p);
    return p;
}

bool PylonBoxCorners(const SinglePylon& b, float s, Vec3& lo, Vec3& hi, float& radius) {
    const ModelRecord* m = ModelOf(b.model, true);
    if (!m) return false;
    lo = m->boundsMin, hi = m->boundsMax;
    radius = m->radius;
    if (b.node >= 0 && m->nodes && b.node < m->nodeCount) {
        lo = m->nodes[b.node].boxMin;
        hi = m->nodes[b.node].boxMax;
        radius = m->nodes[b.node].radius;
    }
    const float minExtent = s > 0.0f ? 1.0f / s : 1.0f;
    float* los[3] = {&lo.x, &lo.y, &lo.z};
    float* his[3] = {&hi.x, &hi.y, &hi.z};
    for (int k = 0; k < 3; ++k)
        if (*his[k] - *los[k] < minExtent) {
            const float mid = 0.5f * (*his[k] + *los[k]);
            *los[k] = mid - 0.5f * minExtent;
            *his[k] = mid + 0.5f * minExtent;
        }
    if (b.kind == 4) {
        const float height = hi.y - lo.y;
        lo.y = std::min(lo.y + std::min(0.1f * height, 2.0f * minExtent), hi.y - 0.75f);
        lo.y = std::max(lo.y, std::min(lo.y, hi.y));
    }
    return true;
}

bool KickableObjectBox(int32_t model, int32_t kickMode, Convex& box) {
    SinglePylon probe;
    probe.model = model;
    probe.node = -1;
    probe.kind = kickMode;
    Vec3 lo, hi;
    float radius = 0.0f;
    if (!PylonBoxCorners(probe, 1.0f, lo, hi, radius)) return false;
    MakeBoxShape(Vec3{1, 1, 1}, &box);
    box.SetBoxFromCorners(hi * 0.1f, lo * 0.1f);
    return true;
}

void BuildPylonCollision(SinglePylon& b, float s, bool probe) {
    b.shapes = nullptr;
    const ModelRecord* m = ModelOf(b.model, true);
    if (!m) return;
    if (Convex* hull = b.model >= 0 ? gModelHulls[b.model] : nullptr) {
        CollBase* shape = nullptr;
        if (b.node < 0) {
            shape = hull;
        } else if (m->nodes && b.node < m->nodeCount) {
            const int32_t g = m->nodes[b.node].collisionGroup;
            if (g >= 0 && hull->children) {
                int32_t k = 0;
                while (hull->children[k] && k < g) ++k;
                shape = hull->children[k];
            }
        }
        if (shape) {
            b.shapes = shape;
            b.massCentre = shape->chainCentre * 10.0f;
            return;
        }
    }
    Vec3 lo, hi;
    float radius = 0.0f;
    PylonBoxCorners(b, s, lo, hi, radius);
    b.massCentre = (lo + hi) * 0.5f;
    b.soundRange = radius * s;
    b.bodyHitSample = gPylonBoxHitSample;
    if (probe) {
        // A probe is posed and tested at once: the scenario's one unit box serves every probe (there are
        // no kickable objects without the scenario's object types, which come with it).
        if (gUnitBoxShape) {
            gUnitBoxShape->SetBoxFromCorners(hi * 0.1f, lo * 0.1f);
            b.shapes = gUnitBoxShape;
        }
        return;
    }
    Convex* box = new Convex();
    MakeBoxShape(Vec3{1, 1, 1}, box);
    box->SetBoxFromCorners(hi * 0.1f, lo * 0.1f);
    b.boxShape = box;
    b.shapes = box;
}

void RestoreBodyFromState(SinglePylon& b) {
    b.position = b.storedPosition * 0.1f;
    b.scale = b.pylonScale;
    b.linearVelocity = b.storedVelocity;
    Mat3Transpose(b.storedOrientation, b.rotation);
    const Vec3 a = b.storedAngularVelocity;
    b.angularVelocity = RowMap(b.rotation, Vec3{-a.x, -a.y, a.z});
    b.centreOfMass = b.massCentre * (b.pylonScale * 0.1f);
    QuatFromMat3(b.rotation, b.orientation);
    b.bodyType = kBodyLoose;
    b.group = 0x08;
    b.mask = 0x7F;
    b.airDrag = b.drag;
    if (b.shapes) RigidBody::SetMassFromShape(&b, 100.0f, 0.5f);
    b.wheelRayTarget = b.mass >= kWheelRayTargetMass ? 1 : 0;
    Vec3 lo, hi;
    if (b.wheelRayTarget && NodeBox(b, true, lo, hi)) {
        const float smallest = std::min({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z}) * b.pylonScale;
        if (smallest < 1.0f) b.wheelRayTarget = 0;
    }
    RigidBody::UpdateMatrices(&b);
    // The world sorts its bodies by their bounds: a body registered at its spawn is moved to its pose now.
    if (b.shapes && b.registryIndex >= 0) {
        RigidBody::UpdateShapeCache(&b);
        RigidBody::UpdateBounds(&b);
    }
}

void StoreBodyState(SinglePylon& b) {
    b.previousStoredPosition = b.storedPosition;
    b.storedPosition = b.position * 10.0f;
    Mat3Transpose(b.rotation, b.storedOrientation);
    b.storedVelocity = b.linearVelocity;
    const Vec3& w = b.angularVelocity;
    b.storedAngularVelocity =
        Vec3{-Dot(w, Mat3Row(b.rotation, 0)), -Dot(w, Mat3Row(b.rotation, 1)), Dot(w, Mat3Row(b.rotation, 2))};
}

void UpdateSinglePylons() {
    gNumAwakePylons = 0;
    for (int32_t k = 0; k < kKickerKinds; ++k) {
        int32_t kept = 0;
        for (int32_t i = 0; i < gNumKickRequests[k]; ++i) {
            const KickRequest& r = gKickRequests[k][i];
            if (r.kicker && r.kicker->bodyType == kBodyLoose && !static_cast<SinglePylon*>(r.kicker)->active) continue;
            gKickRequests[k][kept++] = r;
        }
        gNumKickRequests[k] = kept;
    }
    for (int32_t k = 0; k < kKickerKinds; ++k) {
        for (int32_t i = 0; i < gNumKickRequests[k]; ++i) HandleKick(gKickRequests[k][i]);
        gNumKickRequests[k] = 0;
    }
    int32_t awake = 0;
    for (SinglePylon& p : gPylons) {
        if (!p.active) continue;
        StoreBodyState(p);
        p.asleep = p.sleepState >= 2 ? 1 : 0;
        if (p.sleepState == 0) ++awake;
        else p.creditedCar = -1;
    }
    gNumAwakePylons = awake;
}

void UpdateKickedObjectHistory(bool restoreAll) {
    const float t0 = gGameTime - 30.0f;
    static uint8_t cancelled[kMaxKickHistory];
    std::memset(cancelled, 0, sizeof(cancelled));
    for (int32_t i = 0; i < gNumKickHistory && gKickHistory[i].time <= t0; ++i) {
        const uint32_t item = gKickHistory[i].item;
        if (item & kKickHiddenBit) continue;
        for (int32_t j = i - 1; j >= 0; --j)
            if (!cancelled[j] && gKickHistory[j].item == (item | kKickHiddenBit)) {
                cancelled[j] = 1;
                break;
            }
        cancelled[i] = 1;
    }
    int32_t kept = 0;
    for (int32_t i = 0; i < gNumKickHistory; ++i)
        if (!cancelled[i]) gKickHistory[kept++] = gKickHistory[i];
    gNumKickHistory = kept;

    int32_t keep = 0;
    for (int32_t i = 0; i < gNumPendingKicked; ++i) {
        const uint32_t item = gPendingKickedObjects[i];
        int32_t list, index;
        ItemParts(item, list, index);
        bool show = restoreAll;
        if (!show) {
            const SceneryObject o = GetObject(list, index);
            const Vec3 eye = gCurrentCamera ? gCurrentCamera->eye : Vec3{};
            show = !o.valid || LengthSq((o.position - eye) * 0.1f) > kReappearDistanceSq;
        }
        if (show) {
            SetObjectHidden(list, index, false);
            AppendHistory(item);
        } else {
            gPendingKickedObjects[keep++] = item;
        }
    }
    gNumPendingKicked = keep;
}

void ClearKickedObjectHistory() {
    gNumKickHistory = 0;
    gNumPendingKicked = 0;
    for (int32_t& n : gNumKickRequests) n = 0;
}

void ResetPylons() {
    if (gRaceMode == 0) {
        UpdateKickedObjectHistory(true);
    } else {
        for (int32_t i = 0; i < gNumKickHistory; ++i) {
            int32_t list, index;
            ItemParts(gKickHistory[i].item, list, index);
            SetObjectHidden(list, index, false);
        }
        for (int32_t i = 0; i < gNumKickHistory && gKickHistory[i].time <= gReplayTime; ++i) {
            int32_t list, index;
            ItemParts(gKickHistory[i].item, list, index);
            SetObjectHidden(list, index, (gKickHistory[i].item & kKickHiddenBit) != 0);
        }
    }
    for (SinglePylon& p : gPylons) {
        if (p.active && HoldsScenery(p)) SetObjectHidden(p.sourceList, p.objectIndex, false);
        ReleaseBody(p);
        p.active = 0;
    }
    gNumPylons = 0;
    gNumAwakePylons = 0;
}

void UpdatePylonBodies() {
    int32_t n = 0;
    for (SinglePylon& p : gPylons) {
        if (!p.active) continue;
        ++n;
        if (!p.boxShape && !p.shapes) BuildPylonCollision(p, p.pylonScale, false);
        Register(p);
    }
    gNumPylons = n;
}

void DrawPylons() {
    const Vec3 eye = gCurrentCamera ? gCurrentCamera->eye : Vec3{};
    for (const SinglePylon& p : gPylons) {
        if (!p.active || LengthSq(p.storedPosition - eye) >= kPylonDrawRangeSq) continue;
        // The draw queue takes the model's axes in its rows, as a car hands it a wheel's world matrix:
        // the body's rotation, which the stored form holds transposed.
        const Mat3 rows = Mat3Transposed(p.storedOrientation);
        QueueModelDraw(rows, p.model, nullptr, p.storedPosition.x, p.storedPosition.y, p.storedPosition.z, p.pylonScale,
                       0.0f, nullptr, p.node, kQueueKindExtraModel, 0);
    }
}

// The body a script moves named object i with; null when it has none (kickable types and trees get
// none) or the body got no shape.
static RigidBody* NamedBodyOf(int32_t i) {
    if (!gObjectBodies || !gNamedObjects || i < 0 || i >= gNumNamedObjects || !gObjectBodies[i].shapes) return nullptr;
    return &gObjectBodies[i];
}

// The list of the walks that holds a named object's record.
static int32_t ListOfNamed(const NamedObj& o) {
    switch (o.kind) {
        case kNamedObjPlaced: return 1;
        case kNamedObjTrack: return 0;
        case kNamedObjDynamic: return 2;
        default: return -1;
    }
}

// The body a script moves the record's object with: null when it has none.
static RigidBody* LinkedBodyOf(int32_t list, int32_t index) {
    if (gNumNamedObjects <= 0) return nullptr;
    if (list == 1) return NamedBodyOf(gObjectPlacements[index].body);
    for (int32_t i = 0; i < gNumNamedObjects; ++i)
        if (gNamedObjects[i].placement == index && ListOfNamed(gNamedObjects[i]) == list) return NamedBodyOf(i);
    return nullptr;
}

// The scenery cell (column, row) of a place in file units.
static void CellOfPlace(const Vec3& p, int64_t& col, int64_t& row) {
    col = static_cast<int64_t>(std::floor(static_cast<double>(p.x) / 1024.0));
    row = static_cast<int64_t>(std::floor(static_cast<double>(p.z) / 1024.0));
}

// Whether a script has carried a placed or track object out of the cell its record is filed under (the
// cell of the place it was loaded at); a dynamic object is filed again wherever it is moved.
static bool MovedOutOfItsCell(const NamedObj& o) {
    if (o.kind == kNamedObjDynamic || !std::isfinite(o.position.x) || !std::isfinite(o.position.z)) return false;
    int64_t c0, r0, c1, r1;
    CellOfPlace(o.initialPosition, c0, r0);
    CellOfPlace(o.position, c1, r1);
    return c0 != c1 || r0 != r1;
}

static void AddProxy(TriMesh* mesh, RigidBody* body) { mesh->proxies[mesh->proxyCount++] = body; }

void KickSceneryTouchedBy(TriMesh* mesh, RigidBody* B, float r) {
    if (!mesh || !B || !gObjectTypes) return;
    mesh->proxyCount = 0;
    float nearD = 0, farD = 0, half = 0;
    const int32_t kind = KickerKind(B, nearD, farD, half);
    if (kind == -1) return;
    const bool viewFlag = kind >= 0 && InSomeView(B, nearD, farD, half);
    VisitObjectsOverlapping(B->position.x, B->position.z, r + 25.0f, B->boundsMin, B->boundsMax, [&](int32_t list, int32_t index) {
        ObjectBounds near;
        if (!GetObjectBounds(list, index, near) || near.hidden) return true;
        const ObjectType& t = gObjectTypes[near.type];
        if (t.model < 0 || t.kickMode < kKickSolid || (t.kickMode >= 0 && !viewFlag)) return true;
        if (t.kickMode >= 0) {
            if (HasPylonShape(near.type)) QueueKick(kind, B, list, index);
            return true;
        }
        CollBase* shape = ObjectTypeShape(t);
        if (!shape) return true;
        // An object a script moves meets B as its own body, posed and moving as the script has it.
        if (RigidBody* linked = LinkedBodyOf(list, index)) {
            AddProxy(mesh, linked);
            return mesh->proxyCount < kTriMeshMaxProxies;
        }
        const SceneryObject o = GetObject(list, index);
        // A solid object stands in the world mesh as a static proxy body for this step.
        RigidBody& proxy = mesh->proxyBodies[mesh->proxyCount];
        // The proxy keeps its shape cache from step to step (the mesh frees it); Reset would drop it.
        ShapeCacheEntry* const cache = proxy.shapeCache;
        const int32_t cacheCount = proxy.shapeCacheCount;
        RigidBody::Reset(&proxy);
        proxy.shapeCache = cache;
        proxy.shapeCacheCount = cacheCount;
        proxy.shapes = shape;
        proxy.position = o.position * 0.1f;
        proxy.orientation = o.rotation;
        proxy.scale = o.scale;
        proxy.bodyType = kBodyStaticWorld;
        proxy.motionType = kMotionStatic;
        proxy.group = kGroupStaticWorld;
        proxy.mask = 0x7F;
        proxy.wheelRayTarget = 1;
        proxy.worldProxy = 1;
        RigidBody::UpdateMatrices(&proxy);
        RigidBody::UpdateShapeCache(&proxy);
        AddProxy(mesh, &proxy);
        return mesh->proxyCount < kTriMeshMaxProxies;
    });
    // A placed object stays filed under the cell it was loaded in: one a script has carried out of it is
    // out of the walk's reach where it is now, and a car would drive through it. Such objects are met here.
    for (int32_t i = 0; i < gNumNamedObjects && mesh->proxyCount < kTriMeshMaxProxies; ++i) {
        RigidBody* body = NamedBodyOf(i);
        const NamedObj& o = gNamedObjects[i];
        if (!body || !MovedOutOfItsCell(o)) continue;
        ObjectBounds record;
        if (!GetObjectBounds(ListOfNamed(o), o.placement, record) || record.hidden) continue;
        const ObjectType& t = gObjectTypes[record.type];
        if (t.model < 0 || t.kickMode != kKickSolid || !ObjectTypeShape(t)) continue;
        if (!Overlaps(*record.boundsMin, *record.boundsMax, B->boundsMin, B->boundsMax)) continue;
        // The walk met it when it reached the cell it is filed under.
        if (std::find(mesh->proxies, mesh->proxies + mesh->proxyCount, body) != mesh->proxies + mesh->proxyCount) continue;
        AddProxy(mesh, body);
    }
}

void KickSceneryInBlast(Vec3 c, float r) {
    if (!gObjectTypes) return;
    const Vec3 lo = c - Vec3{r, r, r}, hi = c + Vec3{r, r, r};
    VisitObjectsNear(c.x, c.z, r + 25.0f, [&](int32_t list, int32_t index) {
        ObjectBounds near;
        if (!GetObjectBounds(list, index, near) || near.hidden) return true;
        const ObjectType& t = gObjectTypes[near.type];
        if (t.model < 0 || t.kickMode < 0 || !HasPylonShape(near.type)) return true;
        if (Overlaps(*near.boundsMin, *near.boundsMax, lo, hi)) QueueKick(2, nullptr, list, index);
        return true;
    });
}

// ---- The replay

bool LooseBodySourcePose(int32_t list, int32_t index, int32_t node, Vec3& position, Mat3& stored, float& scale) {
    const SceneryObject o = GetObject(list, index);
    if (!o.valid) return false;
    const ObjectType& T = gObjectTypes[o.type];
    // The body a kick makes of the whole object, or of one of its pieces: posed as the kick poses it.
    const Mat3 rotation = ObjectRows(o);
    scale = o.scale;
    const ModelRecord* G = ModelOf(T.model, true);
    if (node >= 0 && G && G->nodes && node < G->nodeCount && PoseSourceModel(o, T, rotation)) {
        position = G->nodes[node].worldPosition;
        stored = NodeStoredOrientation(G->nodes[node], o.scale);
        return true;
    }
    position = o.position;
    stored = Mat3Transposed(rotation);
    return true;
}

bool PlaceReplayPylon(int32_t slot, int32_t sourceKind, int32_t source, int32_t node, const Vec3& position,
                      const Mat3& stored, float scale) {
    if (slot < 0 || slot >= kMaxPylons) return false;
    SinglePylon& p = gPylons[slot];
    ReleaseBody(p);
    ClearEntry(p);
    int32_t model = -1;
    if (sourceKind >= 0 && sourceKind <= 2) {
        const SceneryObject o = GetObject(sourceKind, source);
        if (!o.valid) return false;
        model = gObjectTypes[o.type].model;
        p.objectIndex = static_cast<int16_t>(source);
        p.inShadow = o.inShadow;
        p.shade = o.inShadow;
        if (!(scale > 0.0f)) scale = o.scale;
    } else if (sourceKind == 3) {
        model = source;
        if (!(scale > 0.0f)) scale = 1.0f;
    } else {
        return false;
    }
    const ModelRecord* m = ModelOf(model, true);
    if (!m || node < -1 || (node >= 0 && (!m->nodes || node >= m->nodeCount))) return false;
    // The scenery object is knocked over while the body that is the whole of it lives.
    if (sourceKind <= 2 && node < 1) SetObjectHidden(sourceKind, source, true);
    p.active = 1;
    p.kind = 2;
    p.sourceList = static_cast<int16_t>(sourceKind);
    p.model = static_cast<int16_t>(model);
    p.node = static_cast<int16_t>(node);
    p.pylonScale = scale;
    p.storedPosition = p.previousStoredPosition = position;
    p.storedOrientation = stored;
    return true;
}

namespace {

// A live body as the replay found it: the entry's own values and the motion of its body.
struct KeptPylon {
    int16_t active = 0, asleep = 0, kind = 0, sourceList = 3, inShadow = 0;
    float shade = 0, pylonScale = 1.0f;
    Vec3 storedPosition{}, previousStoredPosition{}, storedVelocity{}, storedAngularVelocity{};
    Mat3 storedOrientation{};
    Vec3 massCentre{};
    float drag = 1.5f, waterLevel = kWaterLevelNone, splashClock = 0, soundRange = 0;
    int16_t objectIndex = -1, model = -1, node = -1;
    int32_t serial = 0, bodyHitSample = -1, worldHitSample = -1, creditedCar = -1, basePoints = 0, remainingPoints = 0;
    Vec3 position{}, linearVelocity{}, angularVelocity{};
    Quat orientation{0, 0, 0, 1};
    int32_t sleepState = 0;
    float restTimer = 0, islandTimer = 0;
    Vec3 restTravel{}, restTurn{};
};
KeptPylon gKeptPylons[kMaxPylons];

// The one list of what is kept, in groups that the give-back restores at their own time: what the
// collision is built from, the stored state, the body, and its rest state. move(live, kept).
enum : uint32_t { kKeptIdentity = 1, kKeptStored = 2, kKeptBody = 4, kKeptRest = 8, kKeptAll = 15 };
template <typename Live, typename Kept, typename Move>
void PylonFields(Live& p, Kept& k, uint32_t groups, Move move) {
    if (groups & kKeptIdentity) {
        move(p.active, k.active); move(p.asleep, k.asleep); move(p.kind, k.kind); move(p.sourceList, k.sourceList);
        move(p.inShadow, k.inShadow); move(p.shade, k.shade); move(p.pylonScale, k.pylonScale);
        move(p.objectIndex, k.objectIndex); move(p.model, k.model); move(p.node, k.node);
    }
    if (groups & kKeptStored) {
        move(p.storedPosition, k.storedPosition); move(p.previousStoredPosition, k.previousStoredPosition);
        move(p.storedVelocity, k.storedVelocity); move(p.storedAngularVelocity, k.storedAngularVelocity);
        move(p.storedOrientation, k.storedOrientation); move(p.massCentre, k.massCentre);
        move(p.drag, k.drag); move(p.waterLevel, k.waterLevel); move(p.splashClock, k.splashClock);
        move(p.soundRange, k.soundRange); move(p.serial, k.serial); move(p.bodyHitSample, k.bodyHitSample);
        move(p.worldHitSample, k.worldHitSample); move(p.creditedCar, k.creditedCar);
        move(p.basePoints, k.basePoints); move(p.remainingPoints, k.remainingPoints);
    }
    if (groups & kKeptBody) {
        move(p.position, k.position); move(p.linearVelocity, k.linearVelocity);
        move(p.angularVelocity, k.angularVelocity); move(p.orientation, k.orientation);
    }
    if (groups & kKeptRest) {
        move(p.sleepState, k.sleepState); move(p.restTimer, k.restTimer); move(p.islandTimer, k.islandTimer);
        move(p.restTravel, k.restTravel); move(p.restTurn, k.restTurn);
    }
}

bool gPylonsKept = false;

}  // namespace

void KeepPylonsForReplay() {
    for (int32_t i = 0; i < kMaxPylons; ++i) {
        const SinglePylon& p = gPylons[i];
        KeptPylon& k = gKeptPylons[i];
        k = KeptPylon{};
        if (!p.active) continue;
        PylonFields(p, k, kKeptAll, [](auto& live, auto& kept) { kept = live; });
    }
    gPylonsKept = true;
}

void GiveBackKeptPylons() {
    if (!gPylonsKept) return;
    gPylonsKept = false;
    // Empty the pool and hide the scenery as the kick history has it now (every entry is not later
    // than the game clock).
    const float clock = gReplayTime;
    const int32_t mode = gRaceMode;
    gRaceMode = 1;
    gReplayTime = std::numeric_limits<float>::max();
    // The first pass empties the pool (showing the objects its bodies came from), the second hides
    // what the history says is knocked over.
    ResetPylons();
    ResetPylons();
    gReplayTime = clock;
    gRaceMode = mode;
    int32_t n = 0;
    for (int32_t i = 0; i < kMaxPylons; ++i) {
        const KeptPylon& k = gKeptPylons[i];
        if (!k.active) continue;
        SinglePylon& p = gPylons[i];
        ClearEntry(p);
        const auto back = [](auto& live, const auto& kept) { live = kept; };
        PylonFields(p, k, kKeptIdentity, back);
        p.restitution = 0.33f;
        p.friction = 0.66f;
        BuildPylonCollision(p, p.pylonScale, false);
        PylonFields(p, k, kKeptStored, back);
        RestoreBodyFromState(p);
        // The body goes on exactly as it was, not as its stored (rounded) copy.
        PylonFields(p, k, kKeptBody, back);
        RigidBody::UpdateMatrices(&p);
        Register(p);
        if (p.registryIndex >= 0) {
            RigidBody::UpdateShapeCache(&p);
            RigidBody::UpdateBounds(&p);
        }
        PylonFields(p, k, kKeptRest, back);
        // The kick history hides only what lies pending; what a live body is made of stays knocked over.
        if (HoldsScenery(p)) SetObjectHidden(p.sourceList, p.objectIndex, true);
        ++n;
    }
    gNumPylons = n;
}
