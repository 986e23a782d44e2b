// The level script: the race's one Lua state with the level's trigger boxes, their cell grid, the
// script timers and the cancel handler, plus the trigger obstacles and marker triggers.
//
// The trigger file ("GIRT") holds the trigger records and the level's Lua chunk; every trigger whose
// name is a Lua identifier becomes a global "Trigger" object whose extra table holds the script's
// per-trigger data (OnEnter, OnHold, OnLeave, Group, Obstacle, Marker). Positions and sizes are in
// script units (engine units x 10).
//
// Trigger records live in blocks that never move while the level script exists, so a trigger object
// that a script keeps somewhere else never points at freed memory; after a clear it refers to an
// unused (or reused) record, and its methods check the record's used bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "physics/Obstacle.h"
#include "core/MathLib.h"

struct lua_State;
struct LuaMemberRow;

constexpr int32_t kMaxTriggerObstacles = 32;
constexpr int32_t kMaxMarkerTriggers = 32;

// Trigger flag bits.
constexpr uint32_t kTriggerLoaded = 0x80000000u;  // the record is in use
constexpr uint32_t kTriggerActive = 0x40000000u;
// Which moving objects a trigger reacts to.
constexpr uint32_t kTriggerPlayerCars = 1u << 29;  // cars without the computer-car flag
constexpr uint32_t kTriggerAiCars = 1u << 28;
constexpr uint32_t kTriggerTrafficCars = 1u << 27;
constexpr uint32_t kTriggerTrainHead = 1u << 26;
constexpr uint32_t kTriggerRailObjects = 1u << 25;
constexpr uint32_t kTriggerTrainTail = 1u << 24;

constexpr int32_t kTriggerNameSize = 76;   // 75 characters and the terminator
constexpr float kTriggerCellSize = 1024.0f;
constexpr int32_t kTriggerBlockSize = 128;  // records per allocation
constexpr int32_t kMaxTriggerBlocks = 512;  // at most 65536 trigger records
constexpr int32_t kTriggerNodeStep = 512;
constexpr int32_t kMaxTriggerNodes = 1 << 22;
constexpr int32_t kMaxTriggerCells = 1 << 20;
constexpr int32_t kMaxTriggersPerSegment = 256;

// Trigger events, also the index of the event reference.
constexpr int32_t kTriggerEnter = 0;
constexpr int32_t kTriggerHold = 1;
constexpr int32_t kTriggerLeave = 2;

// Event-reference values besides registry references.
constexpr int32_t kTriggerEventUnknown = -2;  // not looked up yet
constexpr int32_t kTriggerEventNone = -1;

// One box. Several boxes of the same name form one trigger; index names its first box.
struct Trigger {
    Vec3 centre;
    uint32_t flags = 0;
    Vec3 axes[3] = {};  // half axes; need not be orthogonal or of unit length
    char name[kTriggerNameSize] = {};
    int32_t eventRefs[3] = {kTriggerEventUnknown, kTriggerEventUnknown, kTriggerEventUnknown};
    int32_t index = -1;
    // Read from the script's table by CreateTriggerTables.
    int32_t group = -1;    // scenery group 0..255, -1 none
    uint8_t obstacle = 0;  // the box is an obstacle for the computer drivers
    int32_t marker = -1;   // marker kind 0..5, -1 none
};

struct MarkerTrigger {
    Trigger* trigger;  // null ends the list
    int32_t kind;
    float fade;        // 0..1, owned by the race frame
};

// One entry of a moving object's trigger list.
struct TriggerState {
    int32_t trigger;  // trigger index (its first record)
    int32_t state;    // kTriggerEnter, kTriggerHold, kTriggerLeave
};

struct TriggerNode {
    int32_t record;
    int32_t next;  // -1 end
};

// A script timer: calls its function every period seconds while the function returns a true value.
struct ScriptTimer {
    uint8_t active;
    int32_t id;
    int32_t functionRef;  // the function, or an argument table {func = f, [0] = first argument, ...}
    int32_t argCount;
    float period;
    float elapsed;
};
constexpr int32_t kScriptTimerStep = 64;
// A timer may catch up at most this many periods in one step; a tiny period must not hang the game.
constexpr int32_t kMaxTimerCallsPerStep = 64;
// Timer calls of all timers together in one step: timers that keep making new ones (a period of 0
// that re-creates itself) wait for the next step instead of holding this one for ever.
constexpr int32_t kMaxTimerRunsPerStep = 1024;

class LevelScript {
public:
    // The constructed state: no Lua state, no triggers.
    void Init();
    // Releases triggers, grid, nodes and timers; keepScriptState keeps the Lua state (the trigger
    // globals go back to plain tables so the next chunk finds them), otherwise it is closed.
    void Clear(bool keepScriptState);
    // At exit: the Lua state closed when there is one, everything freed.
    void Shutdown();

    // Creates the Lua state on first use, then the grid when there is none, and grows the record and
    // node arrays to at least the given totals. False when the grid cannot be made or memory runs out.
    bool Reserve(int32_t triggerTotal, int32_t nodeTotal);
    // Creates the Lua state with its libraries when there is none; false when it cannot be made.
    bool OpenState();
    // Adds one box; the record index or -1.
    int32_t AddTrigger(const Vec3& centre, uint32_t flags, const char* name, const Vec3 axes[3]);
    // Null for an index outside the used records.
    Trigger* TriggerAt(int32_t index) const;

    // The triggers whose boxes the segment meets (script units), merged into the caller's state list;
    // returns the new count. Entries are in ascending trigger index.
    int32_t FindTriggersOnSegment(const Vec3& from, const Vec3& to, uint32_t classMask, TriggerState* list,
                                  int32_t count, int32_t capacity);
    // Calls OnEnter/OnHold/OnLeave of the trigger with (trigger, tag[objectIndex], direction along
    // the trigger's third axis). tag names a global table ("Cars", "TrafficCars", ...) or is null.
    void FireTriggerEvent(int32_t triggerIndex, int32_t event, const char* tag, int32_t objectIndex,
                          const Vec3& direction);
    // Runs every event of the list in order.
    void FireTriggerEvents(const TriggerState* list, int32_t count, const char* tag, int32_t objectIndex,
                           const Vec3& direction);

    int32_t CellX(float x) const;
    int32_t CellZ(float z) const;

    lua_State* L = nullptr;
    // Scratch buffers of the loader (buffers[0] holds the last file read), freed at exit.
    void* buffers[4] = {};
    size_t bufferSizes[4] = {};

    int32_t gridWidth = 0, gridHeight = 0;
    int32_t* cellHeads = nullptr;  // width x height, then the tails
    int32_t* cellTails = nullptr;
    Trigger* blocks[kMaxTriggerBlocks] = {};
    int32_t blockCount = 0;
    int32_t triggerCount = 0;  // used records, always the first ones
    TriggerNode* nodes = nullptr;
    int32_t nodeCount = 0, nodeCapacity = 0;
    std::map<std::string, int32_t> names;  // first record of every named trigger

    std::vector<ScriptTimer> timers;
    int32_t nextTimerId = 0;

    // The pending cancel handler: its function, time-out and the time run so far.
    uint8_t cancelHandlerPending = 0;
    int32_t cancelRef = -1;
    int32_t cancelArgCount = 0;
    float cancelDelay = 0;
    float cancelElapsed = 0;

private:
    void FreeArrays(bool keepBlocks);
    bool AllocateGrid();
};

class TriggerObstacle : public IObstacleBase {
public:
    int32_t GetKind() override { return kObstacleTrigger; }
    Vec3* GetPosition(Vec3* out) override;
    Vec3* GetVelocity(Vec3* out) override;
    Mat3* GetRotation() override { return &rotation; }
    float GetMass() override { return kTriggerObstacleMass; }
    ObstacleBox* GetBounds(ObstacleBox* out) override;

    static constexpr float kTriggerObstacleMass = 50000.0f;
    int32_t registryId = -1;  // written by the obstacle registry
    Trigger* trigger = nullptr;  // null ends the used part of the array
    Vec3 boundsMin{}, boundsMax{};
    Mat3 rotation = Mat3Identity();
    int32_t trackPoint = -1;  // first blocked track point: -1 not searched, -2 none
};

extern LevelScript gLevelScript;
extern TriggerObstacle gTriggerObstacles[kMaxTriggerObstacles];
extern MarkerTrigger gMarkerTriggers[kMaxMarkerTriggers];
extern LuaMemberRow gTriggerMembers[];

// Creates, in the level's script state, the global tables of the race objects.
void RegisterScenarioObjects();
// Reads a trigger file (a game path, through the path gate), adds its triggers, runs its chunk and,
// with createTables, builds the trigger tables. False for a missing or malformed file or a chunk that
// fails; triggers added before the failure stay.
bool LoadTriggerFile(const char* path, bool createTables = true);
// The same on bytes in memory; chunkName names the chunk in error messages.
bool LoadTriggerData(const uint8_t* bytes, size_t size, const char* chunkName, bool createTables);
// Sets or clears the active bit on every box of the trigger; the previous bit of its last box.
bool SetTriggerActive(int32_t triggerIndex, bool active);
// Binds the trigger globals to their objects and reads Group, Obstacle and Marker.
void CreateTriggerTables();
// 1 to 75 characters of letters, digits and '_', not starting with a digit.
bool IsValidScriptName(const char* name);
bool IsPointInBox(const Trigger& box, const Vec3& point);
bool SegmentHitsBox(const Vec3& from, const Vec3& to, const Trigger& box);

// The trigger file as written by the tools: one record per box and the chunk (source text).
struct TriggerFileBox {
    Vec3 centre;
    Vec3 axes[3];
    uint32_t flags;  // kTriggerActive and the class bits
    std::string name;
};
// File bytes of the boxes and chunk; gridWidth/gridHeight 0 take the scenario's grid. Names longer
// than 75 characters are cut.
std::string BuildTriggerFile(int32_t gridWidth, int32_t gridHeight, const std::vector<TriggerFileBox>& boxes,
                             const std::string& chunk);
