/*
 * Turns a body's position, orientation and velocities into the derived data that contacts work
 * with: matrices, inertia, a world-space copy of its shapes, bounds and wheel poses. Integrate
 * drives a step; it moves a dynamic body that is not asleep, then refreshes matrices, shape cache
 * and bounds in that order, because each stage reads the one before it. For dynamic bodies the
 * wheels come last, placed from the finished body pose. Matrices and wheel turns are remembered
 * with the inputs they were built from, so unchanged inputs cost a comparison instead of a
 * rebuild.
 */
#include "physics/RigidBody.h"

#include <cmath>
#include <cstring>

#include "physics/CollShapes.h"

// By the row form, a quarter turn with z = w = 0.7071 gives row 0 = (0, -1, 0): local x points
// along world -y, which matches the r x w sense of angular velocity.
void BodyMatrixFromQuat(const Quat& q, Mat3& rotation, Mat3& inverseRotation) {
    // The shell builds the transposed reading; the body's row form is its transpose.
    Mat3FromQuat(q, inverseRotation);
    Mat3Transpose(inverseRotation, rotation);
}

// The destructor is virtual, so both branches run the derived class's. With false the storage
// stays with whoever provided it, as for a body embedded in another object.
void RigidBody::DeleteThis(bool freeMemory) {
    if (freeMemory)
        delete this;
    else
        this->~RigidBody();
}

void RigidBody::Reset(RigidBody* b) {
    const Vec3 zero{0, 0, 0};
    b->bodyType = kBodyNone;
    b->enabled = 1;
    b->registryIndex = -1;
    b->boundsMin = zero;
    b->boundsMax = zero;
    b->position = zero;
    b->orientation = {0, 0, 0, 1};
    b->rotation = Mat3Identity();
    b->inverseRotation = Mat3Identity();
    b->linearVelocity = zero;
    b->angularVelocity = zero;
    b->motionType = kMotionStatic;
    b->worldProxy = 0;
    b->centreOfMass = zero;
    b->worldCentreOfMassOffset = zero;
    b->mass = 0.0f;
    b->inverseMass = 0.0f;
    b->localInertia = Mat3Identity();
    // Stands only until the first UpdateMatrices, which stores zeros here for a body that is not
    // dynamic.
    b->worldInverseInertia = Mat3Identity();
    b->worldInertia = Mat3Identity();
    b->friction = 1.0f;
    b->airDrag = 0.0f;
    b->restitution = 0.0f;
    b->force = zero;
    b->torque = zero;
    b->restTravel = zero;
    b->restTurn = zero;
    b->restTimer = 0.0f;
    b->sleepState = kAwake;
    b->wheelRayTarget = 1;
    b->carBody = 0;
    b->noResponse = 0;
    b->noResponseTouched = 0;
    b->noResponseMask = 0;
    b->scale = 1.0f;
    b->shapes = nullptr;
    b->collisionSkipId = 0;
    b->group = 1;
    b->mask = -1;
    b->wheelCount = 0;
    b->wheelsOnGround = 0;
    b->attachedWheels = 0;
    b->wheels = nullptr;
    b->probeCount = 0;
    b->probes = nullptr;
    b->blastSum = 0.0f;
    b->contactPairCounter = 0;
    // The cache itself belongs to the world's bookkeeping (freed on removal), so it is only dropped here.
    b->shapeCacheCount = 0;
    b->shapeCache = nullptr;
    // Clearing the flag is enough: both readers of the memo test it before they look at the
    // contents.
    b->matrixMemoValid = 0;
}

// The resulting mass decides the motion type: without shapes, or with a mass that is not above
// zero, the body becomes static with inverse mass 0. World inertia is not touched here; the next
// UpdateMatrices sees the changed inputs and rebuilds it.
void RigidBody::SetMassFromShape(RigidBody* b, float density, float inertiaFactor) {
    float mass = 0.0f;
    if (b->shapes) b->shapes->GetMassProperties(b->localInertia, mass, b->scale, density, inertiaFactor);
    if (mass > 0.0f) {
        b->mass = mass;
        b->motionType = kMotionDynamic;
        b->inverseMass = 1.0f / mass;
    } else {
        b->localInertia = Mat3Identity();
        b->mass = 0.0f;
        b->motionType = kMotionStatic;
        b->inverseMass = 0.0f;
    }
}

// Rescales mass and inertia together by k, the new mass over the old, which keeps the mass
// distribution. From 1000 to 1500, k is 1.5, the inverse mass goes from 0.001 to 0.000667 and each
// inertia element grows by half. The mass must be above zero because k is a divisor; bodies that
// are not dynamic have inverse mass 0 and are left alone.
void RigidBody::SetMass(RigidBody* b, float mass) {
    if (b->motionType != kMotionDynamic) return;
    const float k = b->inverseMass * mass;
    b->inverseMass = b->inverseMass / k;
    b->mass = k * b->mass;
    for (float& e : b->localInertia.m) e *= k;
}

namespace {

BodyMatrixMemo MatrixMemoOf(const RigidBody* b) {
    // The values are matched to the memo's fields by position. Several neighbours are all Mat3, so
    // a changed field order would still compile and mix them up.
    return BodyMatrixMemo{b->orientation,      b->centreOfMass,    b->motionType,
                          b->localInertia,     b->rotation,        b->inverseRotation,
                          b->worldCentreOfMassOffset, b->worldInertia, b->worldInverseInertia};
}

// Whether two values have the same bits, word by word without a call.
template <class T>
inline bool SameBits(const T& x, const T& y) {
    static_assert(sizeof(T) % sizeof(uint32_t) == 0, "compared as 32-bit words");
    constexpr size_t n = sizeof(T) / sizeof(uint32_t);
    uint32_t a[n], b[n];
    std::memcpy(a, &x, sizeof a);
    std::memcpy(b, &y, sizeof b);
    uint32_t differ = 0;
    // Unlike ==, this tells +0 from -0 and finds a NaN equal to itself, so equal bits mean that a
    // rebuild would start from identical input.
    for (size_t i = 0; i < n; ++i) differ |= a[i] ^ b[i];
    return differ == 0;
}

// Whether the memo holds the body's numbers, every field by its bits (the orientation, which changes
// most, first).
bool MatrixMemoHolds(const RigidBody* b) {
    // Position is not part of the memo, since no matrix depends on it: a body that slides without
    // turning keeps its matrices.
    const BodyMatrixMemo& m = b->matrixMemo;
    return b->matrixMemoValid && SameBits(m.orientation, b->orientation) && SameBits(m.centreOfMass, b->centreOfMass) &&
           m.motionType == b->motionType && SameBits(m.rotation, b->rotation) &&
           SameBits(m.inverseRotation, b->inverseRotation) &&
           SameBits(m.worldCentreOfMassOffset, b->worldCentreOfMassOffset) && SameBits(m.localInertia, b->localInertia) &&
           SameBits(m.worldInertia, b->worldInertia) && SameBits(m.worldInverseInertia, b->worldInverseInertia);
}

// The body matrices of the body's orientation: those the memo holds where it was built from the same
// orientation, else built.
void BodyMatricesOf(const RigidBody* b, Mat3& rotation, Mat3& inverseRotation) {
    // Orientation is the only input of these two matrices, so a changed inertia or centre of mass
    // does not matter here. The copies come from the memo, not from the body's own fields, which
    // may have been set by hand.
    if (b->matrixMemoValid && SameBits(b->matrixMemo.orientation, b->orientation)) {
        rotation = b->matrixMemo.rotation;
        inverseRotation = b->matrixMemo.inverseRotation;
        return;
    }
    BodyMatrixFromQuat(b->orientation, rotation, inverseRotation);
}

// UpdateMatrices, where the caller has the body matrices of the orientation already (or null).
void UpdateMatricesWith(RigidBody* b, const Mat3* rotation, const Mat3* inverseRotation) {
    if (MatrixMemoHolds(b)) return;
    // The two pointers go together: with a rotation given, inverseRotation is read without a test
    // of its own.
    if (rotation) {
        b->rotation = *rotation;
        b->inverseRotation = *inverseRotation;
    } else {
        BodyMatrixFromQuat(b->orientation, b->rotation, b->inverseRotation);
    }
    b->worldCentreOfMassOffset = RowMap(b->rotation, b->centreOfMass);
    // A zero inverse inertia makes any torque or off-centre impulse produce no turn, as the zero
    // inverse mass does for linear motion.
    if (b->motionType != kMotionDynamic) {
        b->worldInertia = Mat3Identity();
        for (float& e : b->worldInverseInertia.m) e = 0.0f;
    } else {
        // transpose(R) * I * R; Mat3Multiply(a, b) forms b * a.
        Mat3 inertiaTimesR;
        // This first product is localInertia * R; the next call puts the transpose on its left.
        // Swapping the arguments would turn the inertia the wrong way.
        Mat3Multiply(b->rotation, b->localInertia, inertiaTimesR);
        Mat3Multiply(inertiaTimesR, b->inverseRotation, b->worldInertia);
        Mat3Inverse(b->worldInertia, b->worldInverseInertia);
    }
    // Taken after all results are written, because the memo is compared against the results as
    // well as the inputs.
    b->matrixMemo = MatrixMemoOf(b);
    b->matrixMemoValid = 1;
}

}  // namespace

void RigidBody::UpdateMatrices(RigidBody* b) { UpdateMatricesWith(b, nullptr, nullptr); }

// The count is cleared with the pointer so that UpdateBounds walks no entries and the next
// UpdateShapeCache allocates again. Repeating the call does nothing, since delete[] accepts null.
void RigidBody::FreeShapeCache(RigidBody* b) {
    delete[] b->shapeCache;
    b->shapeCache = nullptr;
    b->shapeCacheCount = 0;
}

// Reads the body's rotation and position, so UpdateMatrices has to come first.
void RigidBody::UpdateShapeCache(RigidBody* b) {
    int32_t count = 0;
    for (CollBase* s = b->shapes; s; s = s->next) ++count;
    // The array is replaced only when the number of shapes changes. Otherwise entries stay at
    // their addresses and keep their scratch values, which the loop below does not write.
    if (count != b->shapeCacheCount) {
        FreeShapeCache(b);
        if (count > 0) b->shapeCache = new ShapeCacheEntry[count]();
        b->shapeCacheCount = count;
    }
    ShapeCacheEntry* e = b->shapeCache;
    for (CollBase* s = b->shapes; s; s = s->next, ++e) {
        // The shape's rows are in body space; carry them into world space (shape rotation * body rotation).
        Mat3Multiply(b->rotation, s->rotation, e->worldRotation);
        Mat3Transpose(e->worldRotation, e->inverseWorldRotation);
        // The scale applies to the local offset before the turn: a shape at (1, 0, 0) on an
        // unturned body at (10, 0, 0) with scale 2 lands at (12, 0, 0).
        e->worldPosition = b->position + RowMap(b->rotation, s->position * b->scale);
        e->shape = s;
        // UpdateBounds multiplies each shape's local box by this number, so a ball can use a box
        // of plus and minus 1.
        e->radiusOrScale = s->type == kShapeBall ? s->GetRadius(b->scale) : b->scale;
        e->body = b;
    }
}

namespace {

// The first box replaces the old bounds and clears the flag; later ones only extend them.
void Widen(RigidBody* b, bool& first, Vec3 lo, Vec3 hi) {
    if (first) {
        b->boundsMin = lo;
        b->boundsMax = hi;
        first = false;
        return;
    }
    // One compare-and-pick each (a single min or max instruction); a new value that is not a number
    // leaves the bounds as they were, as fmin and fmax would.
    const auto less = [](float a, float b) { return a < b ? a : b; };
    const auto more = [](float a, float b) { return a > b ? a : b; };
    // The new value must be the first argument: a comparison with NaN is false and picks the
    // second.
    b->boundsMin = {less(lo.x, b->boundsMin.x), less(lo.y, b->boundsMin.y), less(lo.z, b->boundsMin.z)};
    b->boundsMax = {more(hi.x, b->boundsMax.x), more(hi.y, b->boundsMax.y), more(hi.z, b->boundsMax.z)};
}

}  // namespace

void RigidBody::UpdateBounds(RigidBody* b) {
    bool first = true;
    for (int32_t i = 0; i < b->shapeCacheCount; ++i) {
        const ShapeCacheEntry& e = b->shapeCache[i];
        // Right as it stands for a ball: radius 3 at x = 5 gives 2 to 8.
        Vec3 lo{-1, -1, -1}, hi{1, 1, 1};
        switch (e.shape->type) {
            case kShapeBall:
                break;
            case kShapePlane: {
                lo = {-1e8f, -1e8f, -1e8f};
                hi = {1e8f, 1e8f, 1e8f};
                // A wall along an axis bounds that axis at the wall; only the first matching axis is cut.
                const Vec3 n = Mat3Row(e.worldRotation, 1);
                // Row 1, the shape's local y axis in world space, serves as the normal, and the
                // side it points to is cut off. With n = (1, 0, 0) the box ends at the wall's own
                // x and runs far towards -x. The limit 0.9999 allows a tilt of about 0.8 degrees;
                // a plane tilted further stays huge on every side.
                if (n.x < -0.9999f) lo.x = 0;
                else if (n.x > 0.9999f) hi.x = 0;
                else if (n.z < -0.9999f) lo.z = 0;
                else if (n.z > 0.9999f) hi.z = 0;
                else if (n.y < -0.9999f) lo.y = 0;
                else if (n.y > 0.9999f) hi.y = 0;
                break;
            }
            case kShapeConvex:
                // The call takes hi before lo, the reverse of Widen.
                GetBoxHalfExtents(e, hi, lo, static_cast<const Convex*>(e.shape));
                break;
            case kShapeTriMesh:
                // No vertices are examined; a mesh simply gets a very large box.
                lo = {-1e6f, -1e6f, -1e6f};
                hi = {1e6f, 1e6f, 1e6f};
                break;
            default:
                break;
        }
        Widen(b, first, e.worldPosition + lo * e.radiusOrScale, e.worldPosition + hi * e.radiusOrScale);
    }
    // Without shapes the old bounds stay and only the wheels widen them.
    first = false;
    for (int32_t i = 0; i < b->wheelCount; ++i) {
        const BodyWheel& w = b->wheels[i];
        if (w.detached) continue;
        // The lowest tyre point with the suspension fully extended: with minTravel 0 and radius 3
        // it lies 3 units from the mount, against the suspension direction. Using full extension
        // keeps the bounds independent of the current travel.
        const Vec3 p =
            b->position + RowMap(b->rotation, w.mount + w.suspensionDirection * (w.minTravel - w.radius));
        Widen(b, first, p, p);
    }
}

void RigidBody::SettleWheel(BodyWheel* w, const RigidBody* b, float dt) {
    // fmod leaves an angle inside one turn as it is: only the others need the division.
    const float angle = w->spinSpeed * dt + w->spinAngle;
    // The result keeps the sign of the angle, so a wheel turning backwards holds a negative one.
    // For example 6.0 + 100 * 0.01 = 7.0 becomes about 0.717.
    w->spinAngle = std::fabs(angle) < kTwoPi ? angle : std::fmod(angle, kTwoPi);
    // A sleeping body keeps its suspension state, though the spin angle above still advances.
    if (b->sleepState < kAsleep) {
        if (!w->groundContact) {
            w->travel = w->minTravel;
            w->suspensionForce = 0.0f;
            w->axisSpeed = 0.0f;
        }
        // Saved before the clamp so that the overshoot is not lost: a travel of 1.3 with a maximum
        // of 1.0 leaves 1.3 here and 1.0 in travel.
        w->unclampedTravel = w->travel;
        if (w->travel > w->maxTravel) w->travel = w->maxTravel;
    }
}

// Places the wheel from the body's rotation and position, so those must be current. The turn is
// built as base, spin, steering, body, and work restarts at the earliest stage whose input
// changed.
void RigidBody::UpdateWheel(BodyWheel* w, RigidBody* b, float dt) {
    SettleWheel(w, b, dt);
    if (b->sleepState < kAsleep)
        w->worldPosition = b->position + RowMap(b->rotation, w->mount + w->suspensionDirection * w->travel);
    WheelTurnCache& cache = w->turnCache;
    const bool wheelKept = cache.valid && SameBits(cache.spinAngle, w->spinAngle) && SameBits(cache.axleY, w->axle.y) &&
                           SameBits(cache.axleZ, w->axle.z) && SameBits(cache.base, w->baseOrientation);
    if (wheelKept && SameBits(cache.body, b->orientation)) {
        w->worldOrientation = cache.orientation;
        w->worldMatrix = cache.matrix;
        return;
    }
    if (!wheelKept) {
        // Steering is checked apart from spin because a rolling wheel changes its spin angle every
        // step while its axle often stays put.
        if (!cache.steerValid || !SameBits(cache.steerAxleY, w->axle.y) || !SameBits(cache.steerAxleZ, w->axle.z)) {
            QuatFromRotationVector({0.0f, w->axle.z, -w->axle.y}, cache.steer);
            cache.steerAxleY = w->axle.y;
            cache.steerAxleZ = w->axle.z;
            cache.steerValid = 1;
        }
        Quat spin;
        QuatFromRotationVector({-w->spinAngle, 0.0f, 0.0f}, spin);
        Quat q = w->baseOrientation;
        // Each call turns q further in place, so the order counts: spin is applied about the
        // unsteered x axis, then steering turns the spun wheel.
        QuatMultiplyNormalized(spin, q);
        QuatMultiplyNormalized(cache.steer, q);
        cache.wheel = q;
        cache.base = w->baseOrientation;
        cache.axleY = w->axle.y;
        cache.axleZ = w->axle.z;
        cache.spinAngle = w->spinAngle;
    }
    // Reached with a fresh or a kept wheel stage; only the body's turn is still to be added.
    Quat q = cache.wheel;
    QuatMultiplyNormalized(b->orientation, q);
    w->worldOrientation = q;
    Mat3 inverse;
    BodyMatrixFromQuat(q, w->worldMatrix, inverse);
    cache.body = b->orientation;
    cache.orientation = q;
    cache.matrix = w->worldMatrix;
    cache.valid = 1;
}

void RigidBody::Integrate(RigidBody* b, float dt) {
    if (!b->enabled) {
        b->linearVelocity = {0, 0, 0};
        b->angularVelocity = {0, 0, 0};
        UpdateMatrices(b);
        UpdateShapeCache(b);
        UpdateBounds(b);
        return;
    }
    // Velocities are not integrated for these bodies. Their position is taken as the owner set it,
    // and this path, like the disabled one, leaves wheels and wheel counts alone.
    if (b->motionType != kMotionDynamic) {
        UpdateMatrices(b);
        UpdateShapeCache(b);
        UpdateBounds(b);
        return;
    }
    if (b->sleepState < kAsleep) {
        b->position += b->linearVelocity * dt;
        // Turn about the centre of mass, not about the reference point. The old matrix is taken from
        // the orientation itself so that a pose set without refreshing the matrices does not shift.
        Mat3 oldRotation, newRotation, inverse;
        // Has to be read before the orientation changes below.
        BodyMatricesOf(b, oldRotation, inverse);
        Quat dq;
        QuatFromRotationVector(b->angularVelocity * dt, dq);
        QuatMultiplyNormalized(dq, b->orientation);
        BodyMatricesOf(b, newRotation, inverse);
        // Shifts the reference point so that the centre of mass stays where the linear step put
        // it. With the centre at local (0, 1, 0), half a turn about z moves its offset from (0, 1,
        // 0) to (0, -1, 0), so the position gains (0, 2, 0). The shape cache needs this final
        // position.
        b->position += RowMap(oldRotation, b->centreOfMass) - RowMap(newRotation, b->centreOfMass);
        UpdateMatricesWith(b, &newRotation, &inverse);
        UpdateShapeCache(b);
        UpdateBounds(b);
        if (b->wheelCount == 0) {
            // The sums are signed, so rocking to and fro cancels out while steady drift adds up.
            // At 0.2 units per second the squared travel after 1.5 seconds is 0.09, under 0.15,
            // and the body rests; at 0.3 it passes the limit after about 1.3 seconds and the count
            // starts over.
            b->restTravel += b->linearVelocity * dt;
            b->restTurn += b->angularVelocity * dt;
            if ((LengthSq(b->restTravel) < kRestTravelSq && LengthSq(b->restTurn) < kRestTurnSq) ||
                b->position.y < kRestBelowY) {
                b->restTimer += dt;
                // Resting is below kAsleep, so the body is still integrated and its sums keep
                // growing; passing a limit later makes it awake again.
                if (b->restTimer > kRestTime) b->sleepState = kResting;
            } else {
                b->restTimer = 0.0f;
                b->restTravel = {0, 0, 0};
                b->restTurn = {0, 0, 0};
                b->sleepState = kAwake;
            }
        }
    }
    // Recounted even for a sleeping body, whose wheels still go through UpdateWheel.
    b->wheelsOnGround = 0;
    b->attachedWheels = 0;
    for (int32_t i = 0; i < b->wheelCount; ++i) {
        BodyWheel* w = &b->wheels[i];
        UpdateWheel(w, b, dt);
        if (!w->detached) ++b->attachedWheels;
        if (w->groundContact) ++b->wheelsOnGround;
    }
}
