// Trailer types and instances. Everything that comes from a trailer's folder below "Haenger" is
// loaded into a shared TrailerType; any number of Haenger instances (gTrailers) can use one type.
// A car or a traffic vehicle spawns its trailer at its own hitch point; the trailer then hangs on a
// ball joint that the instance owns.
#pragma once

#include <cstdint>

#include "core/MathLib.h"

class Convex;
class Haenger;
class RigidBody;

constexpr int32_t kMaxTrailerTypes = 64;
constexpr int32_t kTrailerTypeWheels = 8;
constexpr int32_t kHitchPointType = 24;     // model point type of the hitch
constexpr int32_t kTrailerAxlePointType = 20;
constexpr int32_t kLoadNodePoseSwitch = 6;  // model nodes that carry the load

struct TrailerType {
    char name[64];
    int32_t mainModel = -1, mediumModel = -1, lowModel = -1, wheelModel = -1;
    void* shadowTexture = nullptr;  // a texture reference; the shared car shadow when sharedShadow
    uint8_t sharedShadow = 0;
    int32_t wheelCount = 0;
    Vec3 wheelMounts[kTrailerTypeWheels]{};  // engine units
    Convex* hull = nullptr;
    Convex* loadFreeHull = nullptr;
    int32_t spare = 0;
    Vec3 hitchPoint{};              // engine units
    Vec3 boundsMin{}, boundsMax{};  // model units
    uint8_t hasLoad = 0;
    float wheelRadius = 0;          // engine units
    uint8_t free = 1;               // no loaded type in the slot
};

extern TrailerType gTrailerTypes[kMaxTrailerTypes];
extern int32_t gNumTrailerTypes;
extern int32_t gNumTrailers;  // high-water count of gTrailers slots in use

// Loads the named type into a free slot; every call loads anew. -1 when the name is "kein", the
// load fails or every slot is taken.
int32_t FindOrLoadTrailerType(const char* name);
bool LoadTrailerType(const char* name, int32_t slot);
// A new instance of the type hitched to the tow body at its hitch point (engine units, body frame);
// the trailer index or -1.
int32_t SpawnTrailer(int32_t type, RigidBody* towBody, const Vec3& hitchPoint);
void InitTrailer(Haenger& trailer, int32_t type, RigidBody* towBody, const Vec3& hitchPoint);
// Puts the trailer behind its tow body turned by yaw (radians) so that both hitch points coincide.
void PlaceTrailerAtHitch(Haenger& trailer, float yaw);
void ReleaseTrailerType(int32_t type);
// Takes one trailer out of the world and frees what it holds, with its type when no other trailer
// uses it; its slot becomes free.
void FreeTrailer(Haenger& trailer);
void FreeAllTrailers();
// The loaded type of a trailer in use; null for a free slot or a type that is not loaded.
const TrailerType* LoadedTrailerType(const Haenger& trailer);
// Bounds of a trailer's type as its obstacle box (model units); zero for a trailer without a type.
void GetTrailerBounds(const Haenger& trailer, Vec3& outMin, Vec3& outMax);
// The trailer's mass (0 without a trailer); the car set-up stiffens the towing car's rear springs.
float TrailerMass(int32_t trailerIndex);
