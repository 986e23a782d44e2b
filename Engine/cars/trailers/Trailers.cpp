/*
 * Loads trailer types from their folders and creates, places and frees the trailers that use them.
 * FindOrLoadTrailerType fills a slot of gTrailerTypes, SpawnTrailer takes a slot of gTrailers, and
 * InitTrailer builds the body, hitch joint, wheels, probes and part states from the type before
 * PlaceTrailerAtHitch puts it behind the tow body. A type owns its models, hulls and shadow
 * texture, while trailer bodies only point to the hull, so a type must outlive its trailers.
 * FreeTrailer keeps that order and releases the type with its last user.
 */
#include "cars/trailers/Trailers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>

#include "cars/AutoStruct.h"
#include "cars/CarData.h"
#include "core/Log.h"
#include "physics/CollShapes.h"
#include "physics/CollisionModel.h"
#include "world/ModelCollision.h"
#include "physics/PhysicsWorld.h"
#include "render/Renderer.h"
#include "render/Texture.h"
#include "world/ModelStore.h"
#include "world/scenario/ShadowMap.h"

TrailerType gTrailerTypes[kMaxTrailerTypes];
// One past the highest slot handed out; slots below it may be free and are reused before it grows.
int32_t gNumTrailerTypes = 0;
// Counts slots in the same way: released trailers below it have inUse 0, and it returns to 0 only
// in FreeAllTrailers.
int32_t gNumTrailers = 0;

namespace {

constexpr float kTrailerFriction = 0.75f;
// Suspension travel in body units, to either side of the wheel mount.
constexpr float kWheelTravel = 0.2f;
// Upper limit for the height of the centre of mass in body space, which makes tall trailers less
// likely to tip over.
constexpr float kMaxCentreHeight = 0.2f;
constexpr uint32_t kTrailerBodyColour = 0x202020;
constexpr float kTrailerImpactScale = 12.0f;

// A missing file gives null without a message here, so the caller decides whether that is an
// error. A shape of another type is deleted at once, because the cast below would be invalid for
// it.
Convex* LoadHull(const char* path) {
    CollBase* chain = LoadCollisionModel(path);
    if (chain && chain->type != kShapeConvex) {
        LogError("cars", "%s: the trailer hull is not a convex shape", path);
        chain->DeleteThis(true);
        return nullptr;
    }
    return static_cast<Convex*>(chain);
}

void DeleteHull(Convex*& hull) {
    if (hull) hull->DeleteThis(true);
    hull = nullptr;
}

// A shared texture is the standard one, on which the type holds just an added reference, so that
// reference alone is dropped; a texture of its own goes back through ReleaseTexture. Both fields
// are cleared, so a second call does nothing.
void ReleaseShadow(void*& texture, uint8_t& shared) {
    auto* t = static_cast<Gfx::BaseTexture*>(texture);
    if (t) {
        if (shared) t->Release();
        else ReleaseTexture(t);
    }
    texture = nullptr;
    shared = 0;
}

void FreeTypeModels(TrailerType& t) {
    FreeModel(t.mainModel);
    FreeModel(t.mediumModel);
    FreeModel(t.lowModel);
    FreeModel(t.wheelModel);
    // Cleared so that the type cannot name a model slot that may be given to another model later.
    t.mainModel = t.mediumModel = t.lowModel = t.wheelModel = -1;
}

}  // namespace

// Needs the main model, its hitch point and a convex hull; without one of them it frees what it
// has loaded and returns false. The other models, the load-free hull and the shadow are optional.
// The slot must not hold a loaded type, since its record is overwritten without releasing
// anything.
bool LoadTrailerType(const char* name, int32_t slot) {
    if (slot < 0 || slot >= kMaxTrailerTypes || !name) return false;
    // This name, in any letter case, means that there is no trailer, so it fails without a log
    // entry.
    if (strcasecmp(name, "kein") == 0) return false;
    // The name becomes part of file paths and is stored in a fixed field, so it must fit with its
    // terminating zero and pass the name check.
    if (std::strlen(name) >= sizeof(TrailerType::name) || !PlainDataName(name)) {
        LogError("cars", "trailer \"%.64s\": refused as a folder name", name);
        return false;
    }
    TrailerType& t = gTrailerTypes[slot];
    t = TrailerType{};
    std::snprintf(t.name, sizeof t.name, "%s", name);
    char textures[260], path[260];
    std::snprintf(textures, sizeof textures, "Haenger\\%s\\Textures", name);
    t.spare = 0;
    gModelLoadFlag = 1;
    std::snprintf(path, sizeof path, "Haenger\\%s\\%s.mox", name, name);
    t.mainModel = LoadModel(path, textures, true);
    ModelRecord* m = GetModel(t.mainModel);
    if (!m) {
        LogError("cars", "%s: trailer model missing or bad", path);
        t.mainModel = -1;
        return false;
    }
    t.boundsMin = m->boundsMin;
    t.boundsMax = m->boundsMax;
    const ModelPoint* hitch = nullptr;
    // The first point of the hitch type wins; later ones are ignored.
    for (int32_t i = 0; i < m->pointCount && m->points; ++i)
        if (m->points[i].type == kHitchPointType) {
            hitch = &m->points[i];
            break;
        }
    if (!hitch) {
        LogError("cars", "%s: the trailer model has no hitch point", path);
        FreeTypeModels(t);
        return false;
    }
    // Model points are in file units and the joint works in body units, hence the tenth.
    t.hitchPoint = hitch->position * 0.1f;
    bool loadNodes = false;
    for (int32_t i = 0; i < m->nodeCount && m->nodes; ++i)
        if (m->nodes[i].fileValues[3] == kLoadNodePoseSwitch) {
            m->nodes[i].nodeFlags &= ~2;  // the load may fall off
            loadNodes = true;
        }

    std::snprintf(path, sizeof path, "Haenger\\%s\\%s_colli.cpo", name, name);
    t.hull = LoadHull(path);
    if (t.hull) {
        BindCollisionGroupsToNodes(t.hull, m);
        // Registers the hull under the model's slot as well; the type remains the owner, and the
        // entry has to be cleared before the hull is deleted.
        gModelHulls[t.mainModel] = t.hull;
    }
    if (loadNodes) {
        std::snprintf(path, sizeof path, "Haenger\\%s\\%s_colli2.cpo", name, name);
        t.loadFreeHull = LoadHull(path);
    }
    // A type counts as loaded only with both parts: nodes that can fall off and a hull to use
    // afterwards.
    t.hasLoad = loadNodes && t.loadFreeHull;

    std::snprintf(path, sizeof path, "Haenger\\%s\\%s_low.mox", name, name);
    gModelLoadParam = gModelColourSetUsed;
    t.lowModel = LoadModel(path, textures);
    std::snprintf(path, sizeof path, "Haenger\\%s\\%s_med.mox", name, name);
    gModelLoadParam = gModelColourSetUsed;
    t.mediumModel = LoadModel(path, textures);

    // Tested after the detail models are loaded, so the clean-up has to cover those, the load-free
    // hull and the hull entry too.
    if (!t.hull) {
        LogError("cars", "Haenger\\%s\\%s_colli.cpo: trailer collision model missing or bad", name, name);
        DeleteHull(t.loadFreeHull);
        gModelHulls[t.mainModel] = nullptr;
        FreeTypeModels(t);
        return false;
    }
    SetModelDamageTextures(t.mainModel, nullptr, false);

    std::snprintf(path, sizeof path, "Haenger\\%s\\%s_r.mox", name, name);
    t.wheelModel = LoadModel(path, textures);
    // The second file name is a fallback. If neither loads, the type is still valid but gets no
    // wheel mounts.
    if (t.wheelModel < 0) {
        std::snprintf(path, sizeof path, "Haenger\\%s\\%s_r_l.mox", name, name);
        t.wheelModel = LoadModel(path, textures);
    }
    if (const ModelRecord* wheel = GetModel(t.wheelModel)) {
        for (int32_t i = 0; i < m->pointCount && m->points && t.wheelCount < kTrailerTypeWheels; ++i) {
            const ModelPoint& p = m->points[i];
            // Only axle points on the positive x side count, and each yields a mirrored pair. A
            // point at (8, -3, -20) gives mounts at (-0.8, -0.3, -2) and (0.8, -0.3, -2); using
            // the other side too would double the wheels.
            if (p.type != kTrailerAxlePointType || p.position.x <= 0.0f) continue;
            t.wheelMounts[t.wheelCount++] = Vec3{-p.position.x, p.position.y, p.position.z} * 0.1f;
            t.wheelMounts[t.wheelCount++] = p.position * 0.1f;
        }
        // The unit factor of 0.1 less two percent: a wheel model reaching 5 file units up gets a
        // radius of 0.49.
        t.wheelRadius = wheel->boundsMax.y * 0.098f;
    }

    Gfx::Texture* shadow = LoadTexture("Shadow.tga", textures, nullptr);
    if (shadow) {
        t.shadowTexture = shadow;
    } else if (gStdTextures[kTexCarShadow]) {
        // The standard texture is used elsewhere as well, so the type takes its own reference and
        // marks it shared for ReleaseShadow.
        gStdTextures[kTexCarShadow]->AddRef();
        t.shadowTexture = gStdTextures[kTexCarShadow];
        t.sharedShadow = 1;
    }
    return true;
}

// Does not compare names: each call loads the type into the first free slot, or into a new one at
// the end. Returns -1 when the table is full or loading fails.
int32_t FindOrLoadTrailerType(const char* name) {
    int32_t slot = -1;
    for (int32_t i = 0; i < gNumTrailerTypes; ++i)
        if (gTrailerTypes[i].free) {
            slot = i;
            break;
        }
    if (slot < 0) {
        if (gNumTrailerTypes >= kMaxTrailerTypes) return -1;
        slot = gNumTrailerTypes++;
    }
    if (!LoadTrailerType(name, slot)) {
        // A failed slot is marked free, so the next call uses it again and the table does not fill
        // up with failures.
        gTrailerTypes[slot].free = 1;
        return -1;
    }
    gTrailerTypes[slot].free = 0;
    return slot;
}

// Returns the index in gTrailers, or -1 for an unknown or free type or a full pool. hitchPoint is
// in the tow body's space, in body units.
int32_t SpawnTrailer(int32_t type, RigidBody* towBody, const Vec3& hitchPoint) {
    if (type < 0 || type >= gNumTrailerTypes || gTrailerTypes[type].free) return -1;
    int32_t index = -1;
    for (int32_t i = 0; i < gNumTrailers; ++i)
        if (!gTrailers[i].inUse) {
            index = i;
            break;
        }
    if (index < 0) {
        if (gNumTrailers >= kMaxTrailers) return -1;
        index = gNumTrailers++;
    }
    gTrailers[index].inUse = 1;
    InitTrailer(gTrailers[index], type, towBody, hitchPoint);
    return index;
}

// Also works on a slot that was used before, so the old body and joint leave the physics world
// before they are reset or deleted. The type index is not checked here; SpawnTrailer does that.
void InitTrailer(Haenger& trailer, int32_t type, RigidBody* towBody, const Vec3& hitchPoint) {
    TrailerType& t = gTrailerTypes[type];
    trailer.type = type;
    trailer.trail.count = 0;
    RigidBody& b = trailer.body;
    RemoveFromPhysicsWorld(&b);
    RigidBody::Reset(&b);
    b.bodyType = kBodyTrailer;
    b.group = kGroupTrailer;
    b.mask = kMaskAllGroups;
    b.friction = kTrailerFriction;
    if (gPhysicsWorld) gPhysicsWorld->AddBody(&b);

    // The world must let go of the joint before it is deleted. If the new allocation fails, the
    // trailer stays without a joint and PlaceTrailerAtHitch leaves it unplaced.
    if (trailer.hitchJoint && gPhysicsWorld) gPhysicsWorld->RemoveJoint(trailer.hitchJoint);
    delete trailer.hitchJoint;
    trailer.hitchJoint = new (std::nothrow) BodyJoint{};
    if (trailer.hitchJoint) {
        trailer.hitchJoint->bodyA = towBody;
        trailer.hitchJoint->bodyB = &b;
        trailer.hitchJoint->anchorA = hitchPoint;
        trailer.hitchJoint->anchorB = t.hitchPoint;
        if (gPhysicsWorld) gPhysicsWorld->AddJoint(trailer.hitchJoint);
    }

    b.shapes = t.hull;
    RigidBody::SetMassFromShape(&b, 100.0f, 1.0f);
    if (t.hull) {
        b.centreOfMass = t.hull->chainCentre;
        b.centreOfMass.y = std::min(b.centreOfMass.y, kMaxCentreHeight);
    }

    const int32_t wheels = std::clamp(t.wheelCount, 0, kTrailerWheels);
    b.wheelCount = wheels;
    // The body points into the trailer for its wheels and probes, as the deform state does for its
    // body and parts, so an initialised Haenger must not be copied or moved in memory.
    b.wheels = trailer.wheels;
    for (int32_t i = 0; i < wheels; ++i) {
        BodyWheel& w = trailer.wheels[i];
        w = BodyWheel{};
        w.mount = t.wheelMounts[i];
        w.axle = {1, 0, 0};
        w.suspensionDirection = {0, 1, 0};
        w.baseOrientation = {0, 0, 0, 1};
        w.detached = 0;
        w.radius = t.wheelRadius;
        w.minTravel = -kWheelTravel;
        w.maxTravel = kWheelTravel;
        w.springZero = -kWheelTravel;
        w.travel = -kWheelTravel;
        // Each spring is sized by its wheel's share of the weight. The division runs only inside
        // the loop, so a type without wheels causes no division by zero.
        w.spring = gPhysicsGravity * b.mass / static_cast<float>(wheels);
        w.damper = w.spring * 0.5f;
        w.antiRoll = 0.5f;
        w.slipStiffness = 5.0f;
        w.grip = 1.0f;
        w.wheelInertia = w.radius * 10.0f;
        w.contactIndex = -1;
        RigidBody::UpdateWheel(&w, &b, 0.0f);
    }

    // Finds the lowest and highest reach of the wheels over their full travel. With a mount at
    // height 0, travel 0.2 and radius 0.3 this is -0.5 to 0.5; without wheels both stay 0.
    float low = 0.0f, high = 0.0f;
    for (int32_t i = 0; i < wheels; ++i) {
        const BodyWheel& w = trailer.wheels[i];
        const float bottom = w.mount.y + w.minTravel * w.suspensionDirection.y - w.radius;
        const float top = w.mount.y + w.maxTravel * w.suspensionDirection.y + w.radius;
        low = i == 0 ? bottom : std::min(low, bottom);
        high = i == 0 ? top : std::max(high, top);
    }
    // The corner order is front left, front right, rear left, rear right, and TrailerShadowCorners
    // relies on it.
    const float xs[4] = {t.boundsMin.x, t.boundsMax.x, t.boundsMin.x, t.boundsMax.x};
    const float zs[4] = {t.boundsMax.z, t.boundsMax.z, t.boundsMin.z, t.boundsMin.z};
    for (int32_t i = 0; i < kTrailerProbes; ++i) {
        ProbePoint& p = trailer.probes[i];
        p = ProbePoint{};
        // The unit factor of 0.1 is reduced to pull the probes inside the bounds: 85 percent of
        // the width and 75 percent of the length. They start at the wheels' highest reach and look
        // one unit below the lowest.
        p.origin = {xs[i] * 0.085f, high, zs[i] * 0.075f};
        p.direction = {0, -1, 0};
        p.length = high - low + 1.0f;
        p.hit = 0;
    }
    b.probeCount = kTrailerProbes;
    b.probes = trailer.probes;

    // Comes after the wheel loop on purpose: the springs keep the strength set for the full mass,
    // so they are twice as stiff for the halved body.
    if (wheels <= 2 && b.mass > 0.0f) RigidBody::SetMass(&b, b.mass * 0.5f);

    trailer.partStates = PartStateList{};
    // The model must be set before InitPartStateList, which gets it through this list.
    trailer.partStates.model = t.mainModel;
    InitPartStateList(&b, trailer.partStates);

    trailer.brakeFactor = 0.0f;
    // Has to come before the state is overwritten, or the keyframes it refers to could no longer
    // be released.
    ClearDeformKeyframes(trailer.deform);
    trailer.deform = DeformState{};
    trailer.deform.factor = gDeformTrailer;
    trailer.deform.impactScale = kTrailerImpactScale;
    trailer.deform.model = t.mainModel;
    trailer.deform.partStates = &trailer.partStates;
    trailer.deform.body = &b;
    trailer.deform.bodyColour = kTrailerBodyColour;

    // Needs the joint, both anchors and the wheels set up above.
    PlaceTrailerAtHitch(trailer, 0.0f);

    // The z of the trailer's rear end in the tow body's space when both stand in line. With the
    // tow hitch at -2, the trailer hitch at 3 and the rear at -4 it is -2 - (3 + 4) = -9;
    // UpdateTrailerFire spaces its fire points by it.
    trailer.lengthOffset = hitchPoint.z - (t.hitchPoint.z - t.boundsMin.z * 0.1f);
    trailer.drawDistance = 4000.0f;
    trailer.waterLevel = -5000.0f;
    // Height times width in body units times 0.2: a trailer 20 high and 25 wide in file units gets
    // 2 * 2.5 * 0.2 = 1.
    b.airDrag = (t.boundsMax.y - t.boundsMin.y) * 0.1f * (t.boundsMax.x - t.boundsMin.x) * 0.1f * 0.2f;
    trailer.splashClock = 0.0f;
    const ModelRecord* m = GetModel(t.mainModel);
    trailer.scoreValue = trailer.remainingScore = m ? m->objectValue : 0;
    trailer.empty = 0;
    trailer.reloadKeep = 0;
}

// Hitches the trailer again with the tow body's motion, turned by yaw about its vertical axis.
// Collision mask, response and joint are switched back on, so it also serves a trailer that had
// come off. Without a joint or tow body it changes nothing.
void PlaceTrailerAtHitch(Haenger& trailer, float yaw) {
    BodyJoint* j = trailer.hitchJoint;
    if (!j || !j->bodyA) return;
    RigidBody& b = trailer.body;
    const RigidBody& tow = *j->bodyA;
    b.mask = kMaskAllGroups;
    b.noResponse = 0;
    j->enabled = 1;
    b.position = tow.position;
    b.linearVelocity = tow.linearVelocity;
    b.angularVelocity = tow.angularVelocity;
    Quat turn;
    QuatFromRotationVector({0.0f, yaw, 0.0f}, turn);
    QuatMultiplyNormalized(tow.orientation, turn);
    b.orientation = turn;
    // The rotation matrix must match the new orientation before the anchors are mapped with it in
    // the next step.
    RigidBody::UpdateMatrices(&b);
    // Moves the trailer so that both anchors meet. With the tow body at z 0, anchors at -2 and 3
    // and no yaw, the trailer ends up at z -5.
    b.position += (tow.position + RowMap(tow.rotation, j->anchorA)) - (b.position + RowMap(b.rotation, j->anchorB));
    const TrailerType* t = trailer.type >= 0 && trailer.type < kMaxTrailerTypes ? &gTrailerTypes[trailer.type] : nullptr;
    const float middleY = t ? (t->boundsMin.y + t->boundsMax.y) * 0.5f : 0.0f;
    const Vec3 probe = b.position * 10.0f + Mat3Row(b.rotation, 1) * middleY;
    trailer.inShadow = IsPointInShadow(probe.x, probe.y, probe.z) ? 1 : 0;
    // Starts at the final value, so a newly placed trailer does not fade in or out of shade.
    trailer.shadeValue = static_cast<float>(trailer.inShadow);
    // Done last, because the wheels are placed from the body's final position.
    for (int32_t i = 0; i < b.wheelCount && i < kTrailerWheels; ++i) RigidBody::UpdateWheel(&trailer.wheels[i], &b, 0.0f);
}

// A slot already free is left alone, so a repeated call releases nothing twice.
void ReleaseTrailerType(int32_t slot) {
    if (slot < 0 || slot >= kMaxTrailerTypes) return;
    TrailerType& t = gTrailerTypes[slot];
    if (t.free) return;
    ReleaseShadow(t.shadowTexture, t.sharedShadow);
    // Must run before FreeTypeModels sets the model index to -1. The entry is cleared only while
    // it still names this hull.
    if (t.mainModel >= 0 && t.mainModel < kMaxModels && gModelHulls[t.mainModel] == t.hull) gModelHulls[t.mainModel] = nullptr;
    FreeTypeModels(t);
    DeleteHull(t.hull);
    DeleteHull(t.loadFreeHull);
    t.free = 1;
}

void FreeTrailer(Haenger& trailer) {
    RemoveFromPhysicsWorld(&trailer.body);
    if (trailer.hitchJoint) {
        if (gPhysicsWorld) gPhysicsWorld->RemoveJoint(trailer.hitchJoint);
        delete trailer.hitchJoint;
        trailer.hitchJoint = nullptr;
    }
    ClearDeformKeyframes(trailer.deform);
    // The hull may be deleted with the type below, so the body must stop pointing to it first.
    trailer.body.shapes = nullptr;
    trailer.inUse = 0;
    // Every spawn loads its own type; one that no other trailer uses goes with the trailer.
    const int32_t type = trailer.type;
    trailer.type = -1;
    bool shared = false;
    // inUse and type were cleared above, so the trailer does not count itself as a user of the
    // type.
    for (const Haenger& other : gTrailers) shared = shared || (other.inUse && other.type == type);
    if (type >= 0 && !shared) ReleaseTrailerType(type);
}

void FreeAllTrailers() {
    for (int32_t i = 0; i < kMaxTrailers; ++i)
        if (gTrailers[i].inUse) FreeTrailer(gTrailers[i]);
    gNumTrailers = 0;
    // Picks up types that no trailer was using; those released with their trailer are already
    // marked free and are skipped.
    for (int32_t i = 0; i < gNumTrailerTypes && i < kMaxTrailerTypes; ++i) ReleaseTrailerType(i);
    gNumTrailerTypes = 0;
}

// Stricter than a range check: the trailer must be in use and its type slot not free, so the hull
// and texture behind the result still exist.
const TrailerType* LoadedTrailerType(const Haenger& trailer) {
    const int32_t t = trailer.type;
    if (!trailer.inUse || t < 0 || t >= kMaxTrailerTypes || gTrailerTypes[t].free) return nullptr;
    return &gTrailerTypes[t];
}

// The bounds are in file units, and both corners are zero when the type index is out of range.
void GetTrailerBounds(const Haenger& trailer, Vec3& outMin, Vec3& outMax) {
    if (trailer.type < 0 || trailer.type >= kMaxTrailerTypes) {
        outMin = outMax = {0, 0, 0};
        return;
    }
    outMin = gTrailerTypes[trailer.type].boundsMin;
    outMax = gTrailerTypes[trailer.type].boundsMax;
}

// Gives 0 for a bad index or an unused slot, so callers can pass -1 for no trailer.
float TrailerMass(int32_t trailerIndex) {
    if (trailerIndex < 0 || trailerIndex >= kMaxTrailers || !gTrailers[trailerIndex].inUse) return 0.0f;
    return gTrailers[trailerIndex].body.mass;
}
