// The stunt camera: a keyframed camera flight. A level script describes its keys in a table
// (Engine.StuntCamera.Create) and plays it; the race-start flyover fills the same playing list. Every
// key may give a world pose, a pose relative to a car, blends between them, a car to look at, a zoom
// and a time factor; the path builder fills what a key lacks from its neighbours, positions follow
// Hermite curves with Catmull-Rom tangents and orientations spherical quadrangle interpolation.
// Positions are in the units of the camera and the cars' world positions.
#pragma once

#include <cstdint>
#include <vector>

#include "core/MathLib.h"

struct lua_State;
struct LuaMemberRow;

// Flags of the values a key gives.
constexpr int32_t kKeyPosition = 0x1;
constexpr int32_t kKeyOrientation = 0x2;
constexpr int32_t kKeyStop = 0x4;
constexpr int32_t kKeyRelPosition = 0x8;
constexpr int32_t kKeyRelOrientation = 0x10;
constexpr int32_t kKeyRelBlend = 0x20;
constexpr int32_t kKeyRelCar = 0x40;
constexpr int32_t kKeyLookBlend = 0x80;
constexpr int32_t kKeyLookCar = 0x100;
constexpr int32_t kKeyZoom = 0x200;
constexpr int32_t kKeyTimeFactor = 0x400;

struct StuntCameraKey {
    Vec3 position{0, 0, 0};
    Vec3 tangent{0, 0, 0};  // units per second
    Quat orientation{0, 0, 0, 1};
    Quat controlIn{0, 0, 0, 1}, controlOut{0, 0, 0, 1};
    Vec3 relPosition{0, 15, -50};  // in the frame of car relCar
    Vec3 relTangent{0, 0, 0};
    Quat relOrientation{0, 0, 0, 1};
    Quat relControlIn{0, 0, 0, 1}, relControlOut{0, 0, 0, 1};
    float relBlend = 1.0f;   // 0 world pose only, 1 car-relative pose only
    int32_t relCar = 0;
    float lookBlend = 0.0f;  // 1 looks at car lookCar only
    int32_t lookCar = 0;
    float zoom = 1.0f;
    float timeFactor = 1.0f;
    float time = 0.0f;       // seconds from the start of the flight
    int32_t flags = 0;
};

struct StuntCameraKeyList {
    std::vector<StuntCameraKey> keys;
    float startTime = 0.0f, endTime = 0.0f;
};

// The flight the camera plays.
extern StuntCameraKeyList gCameraKeys;
extern float gCameraKeyTime;        // game time at which the flight started
extern uint8_t gCameraKeyFlagByte;  // no successor: fade to black in the last second and back after

// Drops zero-flag keys and fills every channel of every key; start and end time from the keys.
void BuildStuntCameraPath(StuntCameraKeyList& list);
// The key at flight time t (clamped to the first and last key).
StuntCameraKey EvaluateStuntCamera(const StuntCameraKeyList& list, float t);
// The camera's position and orientation of a key: blended with the car-relative pose, turned toward
// the look-at car. The orientation's rotation matrix (column form) is the camera basis.
void GetCarRelativeCameraPose(const StuntCameraKey& key, Vec3& position, Quat& orientation);
// Ends the flight; with the event the level script's "OnStuntCameraDone" gets the flight's value.
void FinishStuntCamera(bool callEvent);
// Starts the playing list as it stands (built) at the game time given.
void StartCameraKeyFlight(float startTime);
// The race frame's countdown ran out: the flight ends, with its event when it has reached its end.
void StuntCameraTimerRanOut();
// The camera of a view during a flight: pose, zoom and time factor; ends the flight at its end.
// False when no flight runs.
bool UpdateStuntCameraView(Vec3& eye, Mat3& basis, float& zoom, int32_t followedCar);

// "Engine.StuntCamera" (Create, Stop) into a level state.
void OpenStuntCameraLibrary(lua_State* L);
extern LuaMemberRow gStuntCameraMembers[];
