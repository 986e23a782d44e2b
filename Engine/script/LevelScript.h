// The level script: the race's one Lua state with its triggers, timers and cell grids, the trigger
// obstacles and the marker triggers that the race frame draws.
#pragma once

#include <cstdint>

#include "physics/Obstacle.h"
#include "core/MathLib.h"

struct lua_State;

constexpr int32_t kMaxTriggerObstacles = 32;
constexpr int32_t kMaxMarkerTriggers = 32;

// Trigger flag bits.
constexpr uint32_t kTriggerLoaded = 0x80000000u;
constexpr uint32_t kTriggerActive = 0x40000000u;

struct Trigger {
    Vec3 centre;
    uint32_t flags;
};

struct MarkerTrigger {
    Trigger* trigger;  // null ends the list
    int32_t kind;
    float fade;        // 0..1, owned by the race frame
};

class LevelScript {
public:
    // The constructed state: no Lua state, empty buffers.
    void Init();
    // Releases triggers, timers, cell grids and the node pool; keepScriptState keeps the Lua state
    // for the next race, otherwise it is closed.
    void Clear(bool keepScriptState);
    // At exit: the Lua state closed when there is one, the work buffers freed.
    void Shutdown();

    lua_State* L = nullptr;
    void* buffers[4] = {};
    // The pending cancel handler: its delay and the time run so far.
    uint8_t cancelHandlerPending = 0;
    float cancelDelay = 0;
    float cancelElapsed = 0;
};

class TriggerObstacle : public IObstacleBase {
public:
    int32_t GetKind() override { return kObstacleTrigger; }
    Vec3* GetPosition(Vec3* out) override;
    Vec3* GetVelocity(Vec3* out) override;
    Mat3* GetRotation() override { return &rotation; }
    float GetMass() override { return 0.0f; }
    ObstacleBox* GetBounds(ObstacleBox* out) override;

    Trigger* trigger = nullptr;
    Mat3 rotation = Mat3Identity();
};

extern LevelScript gLevelScript;
extern TriggerObstacle gTriggerObstacles[kMaxTriggerObstacles];
extern MarkerTrigger gMarkerTriggers[kMaxMarkerTriggers];

// Creates, in the level's script state, the global tables of the race objects.
void RegisterScenarioObjects();
// Reads the level's triggers and runs its script chunk.
bool LoadTriggerFile(const char* path);
