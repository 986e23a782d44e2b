// The one body record of the physics world. Cars embed it, trailers, loose bodies, traffic cars, trains
// and rail objects derive from it, and the world owns the static world body and the walls. The owner
// allocates and keeps the body; the world only holds a pointer while it is registered.
//
// Conventions every physics routine keeps:
// - Lengths are engine units (a tenth of file and script units); velocities per second; angles radians.
// - `rotation` is in row form: its rows are the body's local x, y, z axes in world space, so a local
//   vector v maps to the world as v.x*row0 + v.y*row1 + v.z*row2 (RowMap below). This is the transpose
//   of the shell's column form and of the car record's world orientation.
// - Angular velocity w has one sense: a point at lever r from the centre of mass moves with v + r x w,
//   and a force F applied at lever r adds the torque F x r.
#pragma once

#include <cstdint>

#include "core/MathLib.h"

class CollBase;
class RigidBody;

enum BodyType : int32_t {
    kBodyNone = 0,
    kBodyCar = 1,
    kBodyTrafficCar = 2,
    kBodyStaticWorld = 3,  // the world body and the walls
    kBodyLoose = 4,        // pylon, kicked scenery object, detached car part
    kBodyTrailer = 5,
    kBodyTrain = 6,        // train or rail object
};

enum MotionType : int32_t {
    kMotionStatic = 0,
    kMotionKinematic = 1,  // moved by its owner (trains, rail objects); contacts see its velocity
    kMotionDynamic = 2,
};

enum SleepState : int32_t {
    kAwake = 0,
    kResting = 1,
    kAsleep = 2,               // this and above count as asleep everywhere
    kAsleepWithDriveTorque = 3,
};

// Collision group bits of the owners.
enum CollisionGroup : int32_t {
    kGroupCar = 0x01,
    kGroupTrafficCar = 0x02,
    kGroupStaticWorld = 0x04,
    kGroupLooseBody = 0x08,
    kGroupTrailer = 0x10,
    kGroupTrain = 0x40,
};
constexpr int32_t kMaskAllGroups = 0x7F;
constexpr int32_t kMaskTrafficAtCreation = 0x04;

// Rest detection: squared travel and turn sums below which a body counts as still, the time after
// which a still body rests, and the depth below which a body counts as still whatever it does.
constexpr float kRestTravelSq = 0.15f;
constexpr float kRestTurnSq = 0.01f;
constexpr float kRestTime = 1.5f;
constexpr float kRestBelowY = -2048.0f;

// 2 pi as the float that keeps wheel spin angles in range.
constexpr float kTwoPi = 6.2831855f;

// v.x*row0 + v.y*row1 + v.z*row2 of a row-form matrix.
inline Vec3 RowMap(const Mat3& m, Vec3 v) { return Mat3TransposeMulVec(m, v); }

// The body matrix of a quaternion, row form as above: row0 = (1-2(y²+z²), 2(xy-wz), 2(xz+wy)) ...
// The shell's Mat3FromQuat gives the transpose of this, which is the inverse rotation.
void BodyMatrixFromQuat(const Quat& q, Mat3& rotation, Mat3& inverseRotation);

// One entry of a body's world-space shape cache, one per shape of its chain in chain order.
struct ShapeCacheEntry {
    Mat3 worldRotation;         // shape rotation times body rotation (row form)
    Mat3 inverseWorldRotation;  // its transpose
    Vec3 worldPosition;
    float scratch[3];           // left to the narrow phase
    CollBase* shape;
    float radiusOrScale;        // a ball's radius times the body scale, else the body scale
    RigidBody* body;
};

// One suspension wheel: the owner fills the set-up fields, the physics world the rest.
// The last turn of a wheel and what it was built from (the bits of each input): the physics step
// rebuilds every wheel's turn three times, mostly from unchanged inputs. The turn is built in three
// stages (spin, steering, body), and the stages before the body's are kept on their own: the start of
// a step renormalises the body's orientation without turning the wheels, and the steering of a wheel
// that is not steered, or of a car that holds its wheel, stays the same from one step to the next.
struct WheelTurnCache {
    Quat base;
    float axleY;
    float axleZ;
    float spinAngle;
    Quat body;
    Quat orientation;
    Mat3 matrix;
    uint8_t valid;
    // The steering turn of axleY and axleZ.
    float steerAxleY;
    float steerAxleZ;
    Quat steer;
    uint8_t steerValid;
    // The turn before the body's, of base, spinAngle, axleY and axleZ (the valid flag above covers it).
    Quat wheel;
};

// The derived matrices of a body and what they were built from: a body that has not turned since
// (a static, kinematic or switched-off body, the refresh at the start of a step) gets the same numbers
// again. Every field is compared by its bits, the results as well, so that a matrix set by hand is never
// taken for one already built.
struct BodyMatrixMemo {
    Quat orientation;
    Vec3 centreOfMass;
    int32_t motionType;
    Mat3 localInertia;
    Mat3 rotation;
    Mat3 inverseRotation;
    Vec3 worldCentreOfMassOffset;
    Mat3 worldInertia;
    Mat3 worldInverseInertia;
};
static_assert(sizeof(BodyMatrixMemo) == sizeof(Quat) + 2 * sizeof(Vec3) + sizeof(int32_t) + 5 * sizeof(Mat3),
              "compared by its bytes: no padding");

struct BodyWheel {
    Vec3 mount;                 // local point where the suspension starts
    Vec3 axle;                  // local axle direction, rewritten by the owner's steering
    Vec3 suspensionDirection;   // local unit vector from the extended wheel towards the body
    Quat baseOrientation;
    uint8_t detached;
    float radius;
    float minTravel;
    float maxTravel;
    float springZero;
    float spring;
    float damper;
    float antiRoll;
    float driveTorque;
    float brakeTorque;
    float slipStiffness;
    float grip;
    float wheelInertia;
    float rollingResistance;
    float aligningFactor;
    uint8_t groundContact;
    uint8_t bottomedOut;
    float bumpImpulse;
    int32_t contactIndex;       // -1 none
    float spinSpeed;
    float spinAngle;            // [0, 2 pi)
    float travel;
    float load;
    float suspensionForce;
    float axisSpeed;
    float normalSpeed;
    float unclampedTravel;
    Vec3 tyreForce;
    float lateralMass;
    float normalMass;
    float longitudinalMass;
    Vec3 contactVelocity;
    float spinMass;
    float brakeReserve;
    Vec3 lateralDirection;
    Vec3 contactNormal;
    Vec3 rollingDirection;
    Vec3 contactPoint;
    float surfaceU;
    float surfaceV;
    int32_t surfaceIndex;
    float lateralSlip[2];       // square root of the ratio, then the ratio
    float longitudinalSlip;
    Vec3 worldPosition;
    Quat worldOrientation;
    Mat3 worldMatrix;           // row form
    WheelTurnCache turnCache;   // UpdateWheel's own
    // What hard hits near the wheel did to it (the contact code adds them, AddWheelHitDamage); a traffic
    // vehicle's damaged wheel wobbles in its base orientation and then comes off.
    float damage = 0.0f;
};

// How fast the tyre's contact patch slides over the ground (m/s): the ground's speed under the wheel
// against the tyre's rolling speed, both ways at once.
inline float WheelSlipSpeed(const BodyWheel& w) {
    return Length(w.contactVelocity + w.rollingDirection * (w.spinSpeed * w.radius));
}

struct ProbePoint {
    Vec3 origin;     // local
    Vec3 direction;  // local
    float length;
    Vec3 hitPoint;   // world
    uint8_t hit;
};

class RigidBody {
public:
    // Leaves the fields unset: owners run Reset before use.
    RigidBody() {}
    // Nothing to release: the world frees the shape cache when the body leaves it.
    virtual ~RigidBody() {}
    void DeleteThis(bool freeMemory);

    static void Reset(RigidBody* body);
    static void SetMassFromShape(RigidBody* body, float density, float inertiaFactor);
    static void SetMass(RigidBody* body, float mass);
    static void Integrate(RigidBody* body, float dt);
    static void UpdateWheel(BodyWheel* wheel, RigidBody* body, float dt);
    // UpdateWheel's spin and suspension part alone (no pose): a refresh of no time for a wheel whose
    // body's integration refreshes it in full right after (an enabled dynamic body), which gives the
    // numbers the full refresh of no time would have left.
    static void SettleWheel(BodyWheel* wheel, const RigidBody* body, float dt);
    // Derived data, always refreshed in this order.
    static void UpdateMatrices(RigidBody* body);
    static void UpdateShapeCache(RigidBody* body);
    static void UpdateBounds(RigidBody* body);
    // Frees the shape cache (the world calls it when the body leaves).
    static void FreeShapeCache(RigidBody* body);

    int32_t bodyType;
    uint8_t enabled;
    int32_t registryIndex;          // -1 while not registered
    Vec3 boundsMin;
    Vec3 boundsMax;
    Vec3 position;                  // reference point, not the centre of mass
    Quat orientation;
    Mat3 rotation;                  // row form: rows are the local axes in world space
    Mat3 inverseRotation;           // transpose of rotation
    Vec3 linearVelocity;
    Vec3 angularVelocity;           // world space, sense as above
    int32_t motionType;
    uint8_t worldProxy;
    Vec3 centreOfMass;              // local, relative to position
    Vec3 worldCentreOfMassOffset;   // RowMap(rotation, centreOfMass)
    float mass;
    float inverseMass;
    Mat3 localInertia;              // about the centre of mass, local axes
    Mat3 worldInverseInertia;
    Mat3 worldInertia;              // transpose(R) * localInertia * R
    float friction;
    float airDrag;
    float restitution;
    Vec3 force;
    Vec3 torque;
    Vec3 restTravel;
    Vec3 restTurn;
    float restTimer;
    float islandTimer = 0.0f;       // kept by Reset
    int32_t sleepState;
    uint8_t wheelRayTarget;
    uint8_t carBody;
    uint8_t noResponse;
    uint8_t noResponseTouched;
    int32_t noResponseMask;
    float scale;
    CollBase* shapes;               // not owned
    int32_t collisionSkipId;
    int32_t group;
    int32_t mask;
    int32_t wheelCount;
    int32_t wheelsOnGround;
    int32_t attachedWheels;
    BodyWheel* wheels;              // owned by the owner
    int32_t probeCount;
    ProbePoint* probes;             // owned by the owner
    float blastSum;
    int32_t contactPairCounter;
    int32_t shapeCacheCount = 0;
    ShapeCacheEntry* shapeCache = nullptr;  // owned by the body
    BodyMatrixMemo matrixMemo;              // UpdateMatrices' own
    uint8_t matrixMemoValid = 0;
};
