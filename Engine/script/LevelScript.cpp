/*
 * Places oriented trigger boxes in a cell grid, binds them by name to Lua objects and turns
 * movement through them into script events. Loading goes from LoadTriggerFile to LoadTriggerData,
 * which adds the records, runs the file's chunk and then lets CreateTriggerTables read the
 * settings that the chunk left in its globals; that order matters, since the chunk expects its
 * triggers to exist. In play, a mover's path goes to FindTriggersOnSegment, and the resulting
 * states go to FireTriggerEvents. The free functions share gLevelScript, which owns the Lua state,
 * the records and the grid.
 */
#include "script/LevelScript.h"
#include "script/ScriptStep.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "Platform/win/Paths.h"
#include "ai/RailMovers.h"
#include "cars/AutoStruct.h"
#include "cars/CarControls.h"
#include "cars/explosions/ThrownBodies.h"
#include "core/NumberConvert.h"
#include "core/Log.h"
#include "script/CareerScript.h"
#include "script/EngineLibrary.h"
#include "script/LuaObject.h"
#include "script/ScriptCall.h"
#include "world/scenario/NamedObject.h"
#include "core/ScriptLua.h"
#include "core/FileLayer.h"
#include "world/ScenarioMesh.h"
#include "world/scenario/LoadedScenario.h"
#include "world/scenario/ScenarioLoader.h"
#include "world/scenario/ScenarioObjects.h"

namespace {

constexpr uint32_t kTriggerFileMagic = 0x54524947u;  // "GIRT"
constexpr uint32_t kTriggerFileVersion = 0x00010001u;
// Magic, version, two 16-bit grid sizes, three 32-bit counts and 8 zero bytes: 4 + 4 + 4 + 12 + 8
// = 32.
constexpr size_t kTriggerHeaderSize = 32;
// Centre (12 bytes), three axes (36), flags (4) and the name from offset 52 on. The writer pads
// the name to kTriggerNameSize, so that constant has to be 76 for the records to line up.
constexpr size_t kTriggerRecordSize = 128;
constexpr size_t kTriggerNameOffset = 52;
constexpr int32_t kMaxTriggerFileBytes = 64 << 20;
// Both bits must be set before a segment test sees a box.
constexpr uint32_t kTriggerUsedActive = kTriggerLoaded | kTriggerActive;
// FireTriggerEvents passes a TriggerState's state as the index here, so enter, hold and leave must
// keep the values 0, 1 and 2.
const char* const kEventNames[3] = {"OnEnter", "OnHold", "OnLeave"};

// Assembled byte by byte, low byte first, so neither the pointer's alignment nor the host's byte
// order matters.
uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
float ReadF32(const uint8_t* p) {
    const uint32_t bits = ReadU32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutF32(std::string& out, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    PutU32(out, bits);
}

// The grid is centred on the origin: with n = 64, a coordinate just below zero floors to -1 and
// lands in cell 31, while zero lands in cell 32. Positions off the grid fall into the border
// cells, so every result is a usable index when n is positive. The sum is 64-bit because a
// saturated value plus n / 2 could overflow.
int32_t CellOf(float v, int32_t n) {
    if (n <= 0) return 0;
    const int64_t c = static_cast<int64_t>(ToInt32Saturated(std::floor(static_cast<double>(v) / kTriggerCellSize))) + n / 2;
    return static_cast<int32_t>(std::clamp<int64_t>(c, 0, n - 1));
}

// The global of that name without metamethods: the engine must not run script code unprotected.
void RawGetGlobal(lua_State* L, const char* name) {
    // The lookup replaces the name by its value, so exactly one value is left on the stack, nil
    // when the global is missing.
    lua_pushstring(L, name);
    lua_rawget(L, LUA_GLOBALSINDEX);
}
// Sets the global to the value on top and pops it.
void RawSetGlobal(lua_State* L, const char* name) {
    lua_pushstring(L, name);
    // lua_rawset wants the key below the value, so the name is moved under it.
    lua_insert(L, -2);
    lua_rawset(L, LUA_GLOBALSINDEX);
}

// Writes the caller's own "nothing here" value back, because a reference released twice would let
// the registry hand the same slot to two owners. Timers, events and extra tables each use a
// different empty value.
void ReleaseRef(lua_State* L, int32_t& ref, int32_t empty) {
    if (L && ref >= 0) luaL_unref(L, LUA_REGISTRYINDEX, ref);
    ref = empty;
}

// Replaces a LuaObject on top of the stack by its extra table (nil when it has none).
void ObjectToExtraTable(lua_State* L) {
    LuaObject* o = ToLuaObject(L, -1);
    if (!o) return;
    // Copied before the pop, since nothing on the stack keeps the object alive afterwards.
    const int32_t ref = o->extraRef;
    lua_pop(L, 1);
    if (ref >= 0) lua_rawgeti(L, LUA_REGISTRYINDEX, ref); else lua_pushnil(L);
}

// The trigger object of a method call, or null when its record was released.
Trigger* MethodTrigger(lua_State* L) {
    Trigger* t = static_cast<Trigger*>(CheckLuaObject(L, 1, gTriggerMembers));
    return t && (t->flags & kTriggerLoaded) ? t : nullptr;
}

int TriggerActivate(lua_State* L) {
    Trigger* t = MethodTrigger(L);
    // Argument 1 is the object itself. Activate() switches on, while Activate(false) and
    // Activate(nil) switch off.
    const bool on = lua_gettop(L) < 2 || lua_toboolean(L, 2);
    // The shared index is passed, so every box of the same name is switched, not only the record
    // behind the object.
    if (t) SetTriggerActive(t->index, on);
    return 0;
}

int TriggerDeactivate(lua_State* L) {
    Trigger* t = MethodTrigger(L);
    if (t) SetTriggerActive(t->index, false);
    return 0;
}

// Explode([strength [, flag]]): a blast at the trigger's centre, turned with its box; debris when the
// flag is given and false, sparks otherwise.
int TriggerExplode(lua_State* L) {
    Trigger* t = MethodTrigger(L);
    const float strength = lua_gettop(L) >= 2 ? ScriptCheckFloat(L, 2) : 0.0f;
    const bool debris = lua_gettop(L) >= 3 && !lua_toboolean(L, 3);
    if (!t) return 0;
    // The rows are the box axes, whose lengths are its half sizes; only their directions are
    // wanted, and the transpose moves them from rows to columns.
    Mat3 box;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) box(r, c) = (&t->axes[r].x)[c];
    Mat3Orthonormalize(box);
    Mat3 orientation;
    Mat3Transpose(box, orientation);
    // A flat box has an axis of length zero, which can yield non-finite numbers; the blast then
    // goes unrotated.
    bool finite = true;
    for (float v : orientation.m) finite = finite && std::isfinite(v);
    if (!finite) orientation = Mat3Identity();
    AddThrownBody(orientation, debris ? &gDebrisEmitter : &gSparkEmitter, t->centre, strength, 5.0f);
    return 0;
}

// Pushes a Trigger object over the record with the value on top of the stack (popped) as extra table.
bool PushTriggerObject(lua_State* L, Trigger* record) {
    const bool isTable = lua_type(L, -1) == LUA_TTABLE;
    // A value that is neither nil nor a table cannot serve as extra table; a fresh one is made on the
    // first store instead.
    const int32_t extra = isTable ? luaL_ref(L, LUA_REGISTRYINDEX) : (lua_pop(L, 1), kLuaExtraOnStore);
    // Callers take false to mean that nothing was pushed. The value was already consumed, so its
    // reference is released here or it would stay in the registry.
    if (!PushLuaObject(gTriggerMembers, L, record)) {
        if (extra >= 0) luaL_unref(L, LUA_REGISTRYINDEX, extra);
        return false;
    }
    ToLuaObject(L, -1)->extraRef = extra;
    return true;
}

// Gram-Schmidt over the three axes, with a fallback for each one that is too short or not finite.
// The result is a pure rotation without the box's sizes; row i holds axis i.
void Orthonormalize(const Vec3 axes[3], Mat3& out) {
    Vec3 r[3];
    for (int i = 0; i < 3; ++i) r[i] = axes[i];
    auto normalise = [](Vec3 v, Vec3 fallback) {
        const float len = Length(v);
        return len > 1e-8f && std::isfinite(len) ? v * (1.0f / len) : fallback;
    };
    r[0] = normalise(r[0], Vec3{1, 0, 0});
    // The fallback must not be parallel to the first axis: for (0, 1, 0) it is (1, 0, 0),
    // otherwise (0, 1, 0).
    r[1] = normalise(r[1] - r[0] * Dot(r[1], r[0]), std::fabs(r[0].y) < 0.9f ? Vec3{0, 1, 0} : Vec3{1, 0, 0});
    // Projected a second time because a fallback taken above is not yet perpendicular to the first
    // axis.
    r[1] = normalise(r[1] - r[0] * Dot(r[1], r[0]), Vec3{0, 0, 1});
    // Taken from the cross product, so the result is right-handed whatever way the given third
    // axis pointed.
    r[2] = normalise(Cross(r[0], r[1]), Vec3{0, 0, 1});
    for (int i = 0; i < 3; ++i) {
        out(i, 0) = r[i].x;
        out(i, 1) = r[i].y;
        out(i, 2) = r[i].z;
    }
}

// Every dynamic scenery object inside a trigger box with a group takes the box's group, so that the
// script's ShowGroup and ShowMarker switch it with the box. The trigger grid and the scenario grid share
// their cells and numbering: an object is tested only against the boxes listed in its own cell.
void AssignTriggerGroupsToScenery() {
    const LevelScript& s = gLevelScript;
    if (!gScenarioCells || !gDynamicObjects || !s.cellHeads || !s.nodes) return;
    const int64_t triggerCells = static_cast<int64_t>(s.gridWidth) * s.gridHeight;
    // The two grids may differ in size; only cell numbers present in both are visited.
    const int32_t cells = static_cast<int32_t>(std::min<int64_t>(gNumScenarioCells, triggerCells));
    for (int32_t c = 0; c < cells; ++c) {
        const int32_t firstObject = gScenarioCells[c].firstDynamic;
        if (firstObject < 0) continue;
        for (int32_t n = s.cellHeads[c]; n >= 0 && n < s.nodeCount; n = s.nodes[n].next) {
            const Trigger* box = s.TriggerAt(s.nodes[n].record);
            if (!box || !(box->flags & kTriggerLoaded) || box->group < 0) continue;
            // Counts the steps so that a list linked into a loop still ends.
            int32_t guard = 0;
            for (int32_t d = firstObject; d >= 0 && d < gDynamicObjectCapacity && guard < gDynamicObjectCapacity;
                 d = gDynamicObjects[d].next, ++guard) {
                // Boxes are visited in load order, so where several with a group overlap, the last
                // one wins. An object outside them all keeps the group it had.
                if (IsPointInBox(*box, gDynamicObjects[d].position)) gDynamicObjects[d].group = box->group;
            }
        }
    }
}

}  // namespace

// The first row carries the class name and object size, and the null row ends the list.
// MethodTrigger passes this same table to check that a method was called on a trigger.
LuaMemberRow gTriggerMembers[] = {
    {"Trigger", static_cast<int32_t>(sizeof(Trigger)), kLuaHeader, nullptr, nullptr, 0, 0},
    {"Activate", 0, kLuaMethod, TriggerActivate, nullptr, 0, 0},
    {"Deactivate", 0, kLuaMethod, TriggerDeactivate, nullptr, 0, 0},
    {"Explode", 0, kLuaMethod, TriggerExplode, nullptr, 0, 0},
    {nullptr, 0, 0, nullptr, nullptr, 0, 0},
};

// Overwrites the pointers without freeing what they hold, so it is for a fresh object or one that
// has been through Shutdown.
void LevelScript::Init() {
    L = nullptr;
    for (int i = 0; i < 4; ++i) {
        buffers[i] = nullptr;
        bufferSizes[i] = 0;
    }
    gridWidth = gridHeight = 0;
    cellHeads = cellTails = nullptr;
    for (Trigger*& b : blocks) b = nullptr;
    blockCount = triggerCount = 0;
    nodes = nullptr;
    nodeCount = nodeCapacity = 0;
    names.clear();
    timers.clear();
    nextTimerId = 0;
    cancelHandlerPending = 0;
    cancelRef = -1;
    cancelArgCount = 0;
    cancelDelay = cancelElapsed = 0;
}

// Event references must be released before this, because resetting or deleting the records forgets
// them.
void LevelScript::FreeArrays(bool keepBlocks) {
    std::free(cellHeads);
    // cellTails points into the same allocation as cellHeads and is not freed on its own.
    cellHeads = cellTails = nullptr;
    gridWidth = gridHeight = 0;
    std::free(nodes);
    nodes = nullptr;
    nodeCount = nodeCapacity = 0;
    if (keepBlocks) {
        // The blocks are reset in place and blockCount stays, so old pointers still reach a blank
        // record and Reserve uses the memory again.
        for (int32_t b = 0; b < blockCount; ++b)
            for (int32_t i = 0; i < kTriggerBlockSize; ++i) blocks[b][i] = Trigger{};
    } else {
        for (int32_t b = 0; b < blockCount; ++b) {
            delete[] blocks[b];
            blocks[b] = nullptr;
        }
        blockCount = 0;
    }
    triggerCount = 0;
    names.clear();
    // The track-point cache stays: the next rebuild reports the obstacles gone and unblocks the
    // points they blocked.
    for (TriggerObstacle& o : gTriggerObstacles) o.trigger = nullptr;
    for (MarkerTrigger& m : gMarkerTriggers) m = MarkerTrigger{nullptr, 0, 0.0f};
}

void LevelScript::Clear(bool keepScriptState) {
    // A request to keep the state when there is none takes the full path below, which also frees
    // the record blocks.
    if (keepScriptState && L) {
        for (int32_t i = 0; i < triggerCount; ++i) {
            Trigger& t = *TriggerAt(i);
            // Later boxes of a shared name have no global of their own, and FireTriggerEvent never
            // caches handlers on them, so there is nothing to release.
            if (t.index != i) continue;
            if (IsValidScriptName(t.name)) {
                RawGetGlobal(L, t.name);
                LuaObject* o = ToLuaObject(L, -1);
                // The script may have given the name another value since; only a global that is
                // still this record's object is replaced.
                if (o && o->data == &t) {
                    // The global goes back to the plain extra table, so the script's own fields
                    // survive the clear. When a trigger of that name is loaded again, AddTrigger
                    // wraps the table anew.
                    if (o->extraRef >= 0) lua_rawgeti(L, LUA_REGISTRYINDEX, o->extraRef); else lua_pushnil(L);
                    RawSetGlobal(L, t.name);
                    // Released only after the global holds the table, which would otherwise have
                    // nothing left to keep it alive.
                    ReleaseRef(L, o->extraRef, kLuaNoExtra);
                }
                lua_pop(L, 1);
            }
            for (int32_t& ref : t.eventRefs) ReleaseRef(L, ref, kTriggerEventUnknown);
        }
        for (ScriptTimer& timer : timers) ReleaseRef(L, timer.functionRef, -1);
    } else {
        // A flight's script value dies with the state: the flight ends first.
        if (this == &gLevelScript) FinishStuntCamera(false);
        DropScriptRequests(L);
        CloseScriptState(L);
        L = nullptr;
        // Closing the state dropped the handler's function with everything else.
        cancelHandlerPending = 0;
        cancelRef = -1;
        cancelElapsed = 0;
    }
    timers.clear();
    nextTimerId = 0;
    // With the state kept, scripts may still hold trigger objects: their records stay allocated.
    FreeArrays(keepScriptState && L);
}

// The state is closed while the records still exist, since its trigger objects point into them.
// Unlike Clear, this also frees the file buffers.
void LevelScript::Shutdown() {
    DropScriptRequests(L);
    CloseScriptState(L);
    L = nullptr;
    timers.clear();
    FreeArrays(false);
    for (int i = 0; i < 4; ++i) {
        std::free(buffers[i]);
        buffers[i] = nullptr;
        bufferSizes[i] = 0;
    }
}

// Needs gridWidth and gridHeight set. On failure both return to 0 and cellHeads stays null, so a
// later load can choose the size again.
bool LevelScript::AllocateGrid() {
    const int64_t cells = static_cast<int64_t>(gridWidth) * gridHeight;
    if (gridWidth < 1 || gridHeight < 1 || cells > kMaxTriggerCells) {
        LogWarning("script", "trigger grid of %d x %d cells refused", gridWidth, gridHeight);
        gridWidth = gridHeight = 0;
        return false;
    }
    // One allocation holds heads and tails: a 4 x 4 grid takes 32 entries, with the tails starting
    // at entry 16. The value -1 marks an empty cell.
    cellHeads = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * 2 * static_cast<size_t>(cells)));
    if (!cellHeads) {
        gridWidth = gridHeight = 0;
        return false;
    }
    cellTails = cellHeads + cells;
    std::fill(cellHeads, cellHeads + 2 * cells, -1);
    return true;
}

// Does nothing when a state is already open, so Reserve can call it each time.
bool LevelScript::OpenState() {
    if (L) return true;
    L = NewScriptState();
    if (!L) return false;
    OpenEngineLibrary(L);
    RegisterLuaObjectMetatable(L);
    // The race objects are there before the first chunk runs.
    if (this == &gLevelScript) RegisterScenarioObjects();
    return true;
}

// Takes totals, not increments, and never shrinks anything. Records live in blocks that do not
// move, because Lua objects and obstacles keep pointers to them; the nodes may move when they grow
// and are therefore linked by index. A failure can leave part of the new room in place, which the
// next call makes use of.
bool LevelScript::Reserve(int32_t triggerTotal, int32_t nodeTotal) {
    if (!OpenState()) return false;
    if (!cellHeads && !AllocateGrid()) return false;
    if (triggerTotal > blockCount * kTriggerBlockSize) {
        // Rounded up: with blocks of 100, 101 triggers need (101 + 99) / 100 = 2 blocks.
        const int32_t needed = (triggerTotal + kTriggerBlockSize - 1) / kTriggerBlockSize;
        if (needed > kMaxTriggerBlocks) return false;
        while (blockCount < needed) {
            Trigger* block = new (std::nothrow) Trigger[kTriggerBlockSize];
            if (!block) return false;
            blocks[blockCount++] = block;
        }
    }
    if (nodeTotal > nodeCapacity) {
        if (nodeTotal > kMaxTriggerNodes) return false;
        const int32_t steps = (nodeTotal - nodeCapacity + kTriggerNodeStep - 1) / kTriggerNodeStep;
        const int32_t capacity = nodeCapacity + steps * kTriggerNodeStep;
        // Kept apart from nodes until it is known to be non-null, so a failed growth does not lose
        // the old array.
        void* grown = std::realloc(nodes, sizeof(TriggerNode) * static_cast<size_t>(capacity));
        if (!grown) return false;
        nodes = static_cast<TriggerNode*>(grown);
        nodeCapacity = capacity;
    }
    return true;
}

// Checks against the triggers in use, not the room allocated, so a reserved but unused slot gives
// null.
Trigger* LevelScript::TriggerAt(int32_t index) const {
    if (index < 0 || index >= triggerCount) return nullptr;
    return &blocks[index / kTriggerBlockSize][index % kTriggerBlockSize];
}

int32_t LevelScript::CellX(float x) const { return CellOf(x, gridWidth); }
int32_t LevelScript::CellZ(float z) const { return CellOf(z, gridHeight); }

// Returns the new record's own index, or -1 with no trigger added. The axes are half extents, from
// the centre to the faces.
int32_t LevelScript::AddTrigger(const Vec3& centre, uint32_t flags, const char* name, const Vec3 axes[3]) {
    // This first call makes sure the grid exists, since CellX and CellZ need its size; the nodes
    // are reserved further down, once their number is known.
    if (!Reserve(triggerCount + 1, nodeCount)) return -1;
    // Half width of the upright rectangle around the turned box. Axes (3, 0, 4), (0, 2, 0) and
    // (-4, 0, 3) give 3 + 0 + 4 = 7 along x and 4 + 0 + 3 = 7 along z.
    const float extentX = std::fabs(axes[0].x) + std::fabs(axes[1].x) + std::fabs(axes[2].x);
    const float extentZ = std::fabs(axes[0].z) + std::fabs(axes[1].z) + std::fabs(axes[2].z);
    const int32_t x0 = CellX(centre.x - extentX), x1 = CellX(centre.x + extentX);
    const int32_t z0 = CellZ(centre.z - extentZ), z1 = CellZ(centre.z + extentZ);
    // A box over cells 2 to 4 by 5 to 6 needs 3 * 2 = 6 nodes. The limit is checked before the
    // count is narrowed to 32 bits, and the room is reserved before triggerCount changes.
    const int64_t cells = static_cast<int64_t>(x1 - x0 + 1) * (z1 - z0 + 1);
    if (cells > kMaxTriggerNodes - nodeCount || !Reserve(triggerCount + 1, nodeCount + static_cast<int32_t>(cells)))
        return -1;

    // Counted first, because TriggerAt refuses an index that is not below triggerCount.
    const int32_t index = triggerCount++;
    Trigger& t = *TriggerAt(index);
    t = Trigger{};
    t.centre = centre;
    for (int i = 0; i < 3; ++i) t.axes[i] = axes[i];
    t.flags = flags | kTriggerLoaded;
    t.index = index;
    if (name) {
        std::strncpy(t.name, name, kTriggerNameSize - 1);
        t.name[kTriggerNameSize - 1] = 0;
    }

    if (IsValidScriptName(t.name)) {
        auto found = names.find(t.name);
        if (found != names.end()) {
            // Boxes with the same name act as one trigger under the index of the first. If records
            // 0 and 3 are both "Gate", record 3 gets index 0, and both take the flags of record 3.
            // No second global is made.
            t.index = found->second;
            for (int32_t i = 0; i < triggerCount; ++i) {
                Trigger& other = *TriggerAt(i);
                if (other.index == t.index) other.flags = t.flags;
            }
        } else {
            names.emplace(t.name, index);
            if (L) {
                // Whatever the script already stored under the name is picked up here; a table
                // becomes the new object's extra table.
                RawGetGlobal(L, t.name);
                if (PushTriggerObject(L, &t)) RawSetGlobal(L, t.name);
            }
        }
    }

    for (int32_t z = z0; z <= z1; ++z) {
        for (int32_t x = x0; x <= x1; ++x) {
            const int32_t cell = x + z * gridWidth;
            const int32_t n = nodeCount++;
            // Holds the record's own index, not the shared one, because each box of a name has its
            // own shape to test.
            nodes[n] = TriggerNode{index, -1};
            // Appended at the tail, so a cell lists its boxes in load order.
            if (cellTails[cell] >= 0) nodes[cellTails[cell]].next = n; else cellHeads[cell] = n;
            cellTails[cell] = n;
        }
    }
    return index;
}

// Takes the shared index and scans all records, so every box of the name changes. Returns the
// earlier state, false for an unknown index. A box switched off while something is inside is no
// longer found, so the next segment test reports it as left.
bool SetTriggerActive(int32_t triggerIndex, bool active) {
    bool previous = false;
    for (int32_t i = 0; i < gLevelScript.triggerCount; ++i) {
        Trigger& t = *gLevelScript.TriggerAt(i);
        if (!(t.flags & kTriggerLoaded) || t.index != triggerIndex) continue;
        previous = (t.flags & kTriggerActive) != 0;
        if (active) t.flags |= kTriggerActive; else t.flags &= ~kTriggerActive;
    }
    return previous;
}

// Accepts ASCII letters, digits and underscores, at most kTriggerNameSize - 1 of them, and no
// leading digit: "Gate_2" passes, "2Gate" and "Gate 2" do not. Triggers whose names fail get no
// global.
bool IsValidScriptName(const char* name) {
    if (!name || !*name || (*name >= '0' && *name <= '9')) return false;
    size_t n = 0;
    for (const char* p = name; *p; ++p, ++n) {
        const char c = *p;
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok || n >= kTriggerNameSize - 1) return false;
    }
    return true;
}

// Run after the chunk, as it reads what the chunk stored. The obstacle and marker lists are
// rebuilt from nothing, so it can be called again after more files are loaded.
void CreateTriggerTables() {
    LevelScript& s = gLevelScript;
    lua_State* L = s.L;
    int32_t obstacles = 0, markers = 0;
    for (TriggerObstacle& o : gTriggerObstacles) o.trigger = nullptr;
    for (MarkerTrigger& m : gMarkerTriggers) m = MarkerTrigger{nullptr, 0, 0.0f};
    for (int32_t i = 0; i < s.triggerCount; ++i) {
        Trigger& t = *s.TriggerAt(i);
        if (!(t.flags & kTriggerLoaded)) continue;
        // The first box of a name has a lower index, so its settings have already been read when
        // they are copied here.
        if (t.index != i) {
            const Trigger* first = s.TriggerAt(t.index);
            if (first) {
                t.group = first->group;
                t.obstacle = first->obstacle;
                t.marker = first->marker;
            }
        } else if (L) {
            RawGetGlobal(L, t.name);
            if (ToLuaObject(L, -1)) {
                ObjectToExtraTable(L);
            } else if (IsValidScriptName(t.name) && lua_type(L, -1) == LUA_TTABLE) {
                // The chunk defined the trigger as a plain table: it becomes the object's extra table.
                lua_pushvalue(L, -1);
                if (PushTriggerObject(L, &t)) RawSetGlobal(L, t.name);
                // Cached handlers came from the earlier table, so they are looked up again at the
                // next event.
                for (int32_t& ref : t.eventRefs) ReleaseRef(L, ref, kTriggerEventUnknown);
            }
            // Raw reads: a metamethod of the script's table must not run outside a protected call.
            if (lua_type(L, -1) == LUA_TTABLE) {
                int32_t value = 0;
                lua_pushstring(L, "Group");
                lua_rawget(L, -2);
                // Only a number from 0 to 255 counts as a group; 256, a numeric string or a
                // missing field gives -1, no group.
                t.group = lua_type(L, -1) == LUA_TNUMBER && ScriptToInteger(L, -1, &value) && value >= 0 && value < 256
                              ? value : -1;
                lua_pop(L, 1);
                lua_pushstring(L, "Obstacle");
                lua_rawget(L, -2);
                if (lua_type(L, -1) == LUA_TBOOLEAN) t.obstacle = lua_toboolean(L, -1) ? 1 : 0;
                lua_pop(L, 1);
                lua_pushstring(L, "Marker");
                lua_rawget(L, -2);
                if (lua_type(L, -1) == LUA_TNUMBER) {
                    // Out-of-range numbers are pulled in, 9 to 5 and -2 to 0. A field that is not
                    // a number leaves the record's marker as it was.
                    t.marker = std::clamp(ToInt32Saturated(lua_tonumber(L, -1)), 0, 5);
                }
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
        }
        // Boxes past the limit are left out of the list but still work as triggers.
        if (t.obstacle && obstacles < kMaxTriggerObstacles) {
            TriggerObstacle& o = gTriggerObstacles[obstacles++];
            o.trigger = &t;
            // Bounds are in the box's own frame, so axis (3, 0, 4) gives a half size of 5, and the
            // direction goes into the rotation.
            o.boundsMax = Vec3{Length(t.axes[0]), Length(t.axes[1]), Length(t.axes[2])};
            o.boundsMin = -o.boundsMax;
            Orthonormalize(t.axes, o.rotation);
            o.trackPoint = -1;
        }
        // Zero is a real marker value; a negative one means none.
        if (t.marker >= 0 && markers < kMaxMarkerTriggers) gMarkerTriggers[markers++] = MarkerTrigger{&t, t.marker, 0.0f};
    }
    // Waits for the loop to end, because boxes of a shared name receive their group there.
    AssignTriggerGroupsToScenery();
}

// Adds to the triggers already loaded. A false result does not undo anything: records added before
// the failure stay.
bool LoadTriggerData(const uint8_t* bytes, size_t size, const char* chunkName, bool createTables) {
    LevelScript& s = gLevelScript;
    const char* name = chunkName ? chunkName : "trigger file";
    if (!bytes || size < kTriggerHeaderSize || ReadU32(bytes) != kTriggerFileMagic ||
        ReadU32(bytes + 4) != kTriggerFileVersion) {
        LogError("script", "%s: not a trigger file", name);
        return false;
    }
    int32_t width = ReadU16(bytes + 8);
    int32_t height = ReadU16(bytes + 10);
    const uint32_t count = ReadU32(bytes + 12);
    const uint32_t cellRefs = ReadU32(bytes + 16);
    const uint32_t chunkSize = ReadU32(bytes + 20);
    // A file cut short keeps the whole records it holds (as a reader that stops at the short read
    // does) and still fails.
    const uint64_t wholeRecords = (size - kTriggerHeaderSize) / kTriggerRecordSize;
    const uint32_t present = static_cast<uint32_t>(std::min<uint64_t>(count, wholeRecords));
    // Computed in 64 bits: 33,554,432 records of 128 bytes would wrap to 0 in 32 bits and pass the
    // size check.
    const uint64_t needed = kTriggerHeaderSize + static_cast<uint64_t>(count) * kTriggerRecordSize + chunkSize;
    // The sizes may change only before the grid is allocated. A zero in the file means the size of
    // the scenario's grid.
    if (!s.cellHeads) {
        s.gridWidth = width > 0 ? width : gScenarioGridWidth;
        s.gridHeight = height > 0 ? height : gScenarioGridHeight;
    }
    // A later file with other dimensions is placed on the grid as it was allocated.
    const int32_t nodeRequest = static_cast<int32_t>(std::min<uint32_t>(cellRefs, kMaxTriggerNodes));
    if (count > static_cast<uint32_t>(kMaxTriggerBlocks * kTriggerBlockSize) ||
        !s.Reserve(static_cast<int32_t>(count), nodeRequest)) {
        LogError("script", "%s: cannot hold %u triggers", name, count);
        return false;
    }
    const uint8_t* record = bytes + kTriggerHeaderSize;
    for (uint32_t i = 0; i < present; ++i, record += kTriggerRecordSize) {
        const Vec3 centre{ReadF32(record), ReadF32(record + 4), ReadF32(record + 8)};
        Vec3 axes[3];
        for (int a = 0; a < 3; ++a)
            axes[a] = Vec3{ReadF32(record + 12 + 12 * a), ReadF32(record + 16 + 12 * a), ReadF32(record + 20 + 12 * a)};
        char triggerName[kTriggerNameSize];
        std::memcpy(triggerName, record + kTriggerNameOffset, kTriggerNameSize);
        // The file need not end the name with a zero, so the last byte is forced.
        triggerName[kTriggerNameSize - 1] = 0;
        if (s.AddTrigger(centre, ReadU32(record + 48), triggerName, axes) < 0) {
            LogError("script", "%s: trigger %u could not be added", name, i);
            return false;
        }
    }
    // Past this check all records were present, so the record pointer now stands at the first byte
    // of the chunk.
    if (needed > size) {
        LogError("script", "%s: %u records and a chunk of %u bytes do not fit in %zu bytes", name, count, chunkSize,
                 size);
        return false;
    }
    if (chunkSize > 0) {
        if (!s.L) return false;
        // The leading "@" tells Lua that the chunk name is a file name, which is how its error
        // messages then show it.
        const std::string chunkLabel = std::string("@") + name;
        if (!LoadScriptChunk(s.L, reinterpret_cast<const char*>(record), chunkSize, chunkLabel.c_str()) ||
            !ScriptPCall(s.L, 0, 0, name))
            return false;
    }
    // Without this, groups, obstacles and markers stay unread until CreateTriggerTables is called.
    if (createTables) CreateTriggerTables();
    return true;
}

bool LoadTriggerFile(const char* path, bool createTables) {
    LevelScript& s = gLevelScript;
    std::string host;
    if (!path || !Platform::SafeGamePath("", path, host)) {
        LogError("script", "%s: trigger file path refused", path ? path : "(null)");
        return false;
    }
    FileReader* reader = FileReader::Open(host.c_str());
    if (!reader) {
        LogInfo("script", "%s: no trigger file", path);
        return false;
    }
    const int32_t size = reader->fileSize;
    if (size < 0 || size > kMaxTriggerFileBytes) {
        FileReader::Close(reader);
        LogError("script", "%s: trigger file of %d bytes refused", path, size);
        return false;
    }
    // Buffer 0 is kept between loads and only grows. The extra byte keeps the request above zero
    // for an empty file and is not counted in bufferSizes.
    if (s.bufferSizes[0] < static_cast<size_t>(size) || !s.buffers[0]) {
        void* grown = std::realloc(s.buffers[0], static_cast<size_t>(size) + 1);
        if (!grown) {
            FileReader::Close(reader);
            LogError("script", "%s: out of memory", path);
            return false;
        }
        s.buffers[0] = grown;
        s.bufferSizes[0] = static_cast<size_t>(size);
    }
    const int32_t got = FileReader::Read(s.buffers[0], reader, size);
    FileReader::Close(reader);
    if (got != size) {
        LogError("script", "%s: short read", path);
        return false;
    }
    return LoadTriggerData(static_cast<const uint8_t*>(s.buffers[0]), static_cast<size_t>(size), path, createTables);
}

// Writes the layout LoadTriggerData reads. Two boxes and a chunk of 10 bytes give 32 + 2 * 128 +
// 10 = 298 bytes. Grid sizes keep their low 16 bits.
std::string BuildTriggerFile(int32_t gridWidth, int32_t gridHeight, const std::vector<TriggerFileBox>& boxes,
                             const std::string& chunk) {
    std::string out;
    PutU32(out, kTriggerFileMagic);
    PutU32(out, kTriggerFileVersion);
    out.push_back(static_cast<char>(gridWidth & 0xFF));
    out.push_back(static_cast<char>((gridWidth >> 8) & 0xFF));
    out.push_back(static_cast<char>(gridHeight & 0xFF));
    out.push_back(static_cast<char>((gridHeight >> 8) & 0xFF));
    PutU32(out, static_cast<uint32_t>(boxes.size()));
    // The cell references only size the first reservation; one per box is a fair start.
    PutU32(out, static_cast<uint32_t>(boxes.size()));
    PutU32(out, static_cast<uint32_t>(chunk.size()));
    out.append(8, '\0');
    for (const TriggerFileBox& b : boxes) {
        PutF32(out, b.centre.x);
        PutF32(out, b.centre.y);
        PutF32(out, b.centre.z);
        for (const Vec3& a : b.axes) {
            PutF32(out, a.x);
            PutF32(out, a.y);
            PutF32(out, a.z);
        }
        // The loaded bit describes a record in memory; AddTrigger sets it when the file is read.
        PutU32(out, b.flags & ~kTriggerLoaded);
        char name[kTriggerNameSize] = {};
        // Long names are cut so that a final zero always remains; short ones are padded with
        // zeros.
        std::memcpy(name, b.name.data(), std::min<size_t>(b.name.size(), kTriggerNameSize - 1));
        out.append(name, kTriggerNameSize);
    }
    out += chunk;
    return out;
}

// ---- trigger tests ----------------------------------------------------------------------------

bool IsPointInBox(const Trigger& box, const Vec3& point) {
    const Vec3 d = point - box.centre;
    for (const Vec3& a : box.axes) {
        // Dividing by the squared length puts the faces at -1 and 1: on axis (4, 0, 0), an offset
        // of 3 gives 12 / 16 = 0.75, inside, and 5 gives 1.25, outside.
        const float u = Dot(d, a) / Dot(a, a);
        // Written as a negated range so that the NaN from a zero-length axis counts as outside.
        if (!(u >= -1.0f && u <= 1.0f)) return false;
    }
    return true;
}

// Clips the segment against the three pairs of faces and hits when some part of it, from t0 to t1,
// lies between all of them. Going from -3 to 1 along one axis gives enter 0.5 and leave 1.
bool SegmentHitsBox(const Vec3& from, const Vec3& to, const Trigger& box) {
    const Vec3 delta = to - from;
    // Below a length of 0.01 the segment is treated as a point, its middle.
    if (LengthSq(delta) < 1e-4f) return IsPointInBox(box, from + delta * 0.5f);
    float t0 = 0.0f, t1 = 1.0f;
    for (const Vec3& a : box.axes) {
        const float aa = Dot(a, a);
        const float ua = Dot(from - box.centre, a) / aa;
        const float ub = Dot(to - box.centre, a) / aa;
        if (!std::isfinite(ua) || !std::isfinite(ub)) return false;
        const float du = ub - ua;
        // Parallel to this pair of faces: the segment is between them for its whole length or not
        // at all.
        if (du == 0.0f) {
            if (ua < -1.0f || ua > 1.0f) return false;
            continue;
        }
        float enter = (-1.0f - ua) / du, leave = (1.0f - ua) / du;
        // Moving against the axis meets the far face first, so the two are swapped.
        if (enter > leave) std::swap(enter, leave);
        t0 = std::max(t0, enter);
        t1 = std::min(t1, leave);
        if (t0 > t1) return false;
    }
    return true;
}

// The list is the mover's memory between steps: pass it back unchanged, as the merge relies on its
// rising trigger order. If it holds 2 and 5 and the segment now hits 5 and 9, the result is 2
// leave, 5 hold, 9 enter; one step later 2 is gone.
int32_t LevelScript::FindTriggersOnSegment(const Vec3& from, const Vec3& to, uint32_t classMask, TriggerState* list,
                                           int32_t count, int32_t capacity) {
    if (!list || capacity <= 0) return 0;
    count = std::clamp(count, 0, capacity);
    int32_t found[kMaxTriggersPerSegment];
    int32_t foundCount = 0;
    // Without a grid nothing is found, so whatever the mover was inside turns to leave.
    if (cellHeads) {
        const int32_t x0 = CellX(std::min(from.x, to.x)), x1 = CellX(std::max(from.x, to.x));
        const int32_t z0 = CellZ(std::min(from.z, to.z)), z1 = CellZ(std::max(from.z, to.z));
        for (int32_t z = z0; z <= z1 && foundCount < kMaxTriggersPerSegment; ++z) {
            for (int32_t x = x0; x <= x1 && foundCount < kMaxTriggersPerSegment; ++x) {
                for (int32_t n = cellHeads[x + z * gridWidth]; n >= 0 && foundCount < kMaxTriggersPerSegment;
                     n = nodes[n].next) {
                    const Trigger* t = TriggerAt(nodes[n].record);
                    if (!t || (t->flags & kTriggerUsedActive) != kTriggerUsedActive || !(t->flags & classMask)) continue;
                    if (!SegmentHitsBox(from, to, *t)) continue;
                    // Keeps the found indices sorted and unique; a box spanning several cells, or
                    // several boxes of one name, would otherwise be reported more than once.
                    int32_t* at = std::lower_bound(found, found + foundCount, t->index);
                    if (at != found + foundCount && *at == t->index) continue;
                    std::move_backward(at, found + foundCount, found + foundCount + 1);
                    *at = t->index;
                    ++foundCount;
                }
            }
        }
    }

    // Entries that left in the previous step go; the rest are merged with what was found now.
    int32_t kept = 0;
    // Since a left entry is dropped before the merge, going straight back in gives a new enter,
    // not a hold.
    for (int32_t i = 0; i < count; ++i)
        if (list[i].state != kTriggerLeave) list[kept++] = list[i];
    std::vector<TriggerState> merged;
    merged.reserve(static_cast<size_t>(kept + foundCount));
    int32_t i = 0, j = 0;
    while (i < kept || j < foundCount) {
        // INT32_MAX stands for a side that has run out, so the other side's entries are always
        // taken.
        const int32_t oldIndex = i < kept ? list[i].trigger : INT32_MAX;
        const int32_t newIndex = j < foundCount ? found[j] : INT32_MAX;
        if (oldIndex == newIndex) {
            merged.push_back({oldIndex, kTriggerHold});
            ++i, ++j;
        } else if (oldIndex < newIndex) {
            merged.push_back({oldIndex, kTriggerLeave});
            ++i;
        } else {
            // Room is kept for every old entry still to come.
            if (static_cast<int32_t>(merged.size()) + (kept - i) < capacity) merged.push_back({newIndex, kTriggerEnter});
            // A new trigger that found no room is not remembered, so it can still be reported as
            // an enter in a later step.
            ++j;
        }
    }
    const int32_t n = std::min<int32_t>(static_cast<int32_t>(merged.size()), capacity);
    std::copy(merged.begin(), merged.begin() + n, list);
    return n;
}

void LevelScript::FireTriggerEvent(int32_t triggerIndex, int32_t event, const char* tag, int32_t objectIndex,
                                   const Vec3& direction) {
    Trigger* t = TriggerAt(triggerIndex);
    // Only the first record of a name is accepted, which is the index the segment test reports.
    if (!L || !t || t->index != triggerIndex || !(t->flags & kTriggerLoaded) || event < 0 || event > 2) return;
    int32_t& ref = t->eventRefs[event];
    // The handler is looked up at the first event and then cached, so one the script assigns later
    // is not seen until the reference is reset. Marking it as none beforehand spares a repeated
    // search when there is no handler.
    if (ref == kTriggerEventUnknown) {
        ref = kTriggerEventNone;
        RawGetGlobal(L, t->name);
        ObjectToExtraTable(L);
        if (lua_type(L, -1) == LUA_TTABLE) {
            lua_pushstring(L, kEventNames[event]);
            lua_rawget(L, -2);
            // luaL_ref pops the function it stores; any other value has to be popped by hand to
            // keep the stack level.
            if (lua_type(L, -1) == LUA_TFUNCTION) ref = luaL_ref(L, LUA_REGISTRYINDEX); else lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    if (ref < 0) return;
    // The handler receives the trigger, the object that touched it and a number for the direction.
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    RawGetGlobal(L, t->name);
    if (tag) {
        RawGetGlobal(L, tag);
        // With tag "Cars" and index 2 the argument is Cars[2]; with a negative index, or a global
        // that is not a table, it is the global itself.
        if (lua_type(L, -1) == LUA_TTABLE && objectIndex >= 0) {
            lua_rawgeti(L, -1, objectIndex);
            lua_remove(L, -2);
        }
    } else {
        lua_pushnil(L);
    }
    // Share of the direction along the box's third axis, whose sign tells which way it was
    // crossed: axis (0, 0, 4) and direction (0, 0, -1) give -1. An axis without length gives 0.
    const float axisLength = Length(t->axes[2]);
    ScriptPushFloat(L, axisLength > 0.0f ? Dot(direction, t->axes[2]) / axisLength : 0.0f);
    ScriptPCall(L, 3, 0, kEventNames[event]);
}

// Handlers run in the list's order, by rising trigger index.
void LevelScript::FireTriggerEvents(const TriggerState* list, int32_t count, const char* tag, int32_t objectIndex,
                                    const Vec3& direction) {
    for (int32_t i = 0; i < count; ++i) FireTriggerEvent(list[i].trigger, list[i].state, tag, objectIndex, direction);
}

Vec3* TriggerObstacle::GetPosition(Vec3* out) {
    *out = trigger ? trigger->centre : Vec3{0, 0, 0};
    return out;
}

Vec3* TriggerObstacle::GetVelocity(Vec3* out) {
    *out = {0, 0, 0};
    return out;
}

// The box is in the obstacle's own frame, centred on its position and not yet turned by its
// rotation.
ObstacleBox* TriggerObstacle::GetBounds(ObstacleBox* out) {
    out->a = boundsMin;
    out->b = boundsMax;
    return out;
}


// Every program that links the engine links this file's hooks (Engine/CMakeLists.txt names it to the linker).
extern "C" void mirvalo_script_hand_offs() {}

namespace {
// "OnSirenChanged"(car, siren on, lights on): the cars tell the level script of a siren change through
// cars/CarControls.h's hook.
void CallScriptOnSirenChanged(AutoStruct* car) {
    lua_State* L = gLevelScript.L;
    if (!L || !car) return;
    const int top = lua_gettop(L);
    // Raw lookups and a budgeted call: a trap on the script's globals or a handler that never ends
    // fails this event only.
    lua_pushstring(L, "OnSirenChanged");
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, top);
        return;
    }
    PushScriptCar(L, CarIndexOf(car));
    // The two flags come from separate fields, and the first is true for state 1 alone, not for
    // every non-zero state.
    lua_pushboolean(L, car->sirenState == 1);
    lua_pushboolean(L, car->sirenOn != 0);
    ScriptPCall(L, 3, 0, "OnSirenChanged");  // logged and dropped
    lua_settop(L, top);
}
// Trains and rail objects test their path against the trigger volumes through ai/RailMovers.h's hook.
static_assert(kTriggerMaskRailObject == kTriggerRailObjects && kTriggerMaskTrafficCar == kTriggerTrafficCars && kTriggerMaskTrainLead == kTriggerTrainHead &&
              kTriggerMaskTrainTail == kTriggerTrainTail);
// Bridges the rail movers' own state type to the level script's. The states are copied back before
// any handler runs, so the mover's memory is already up to date during the events.
void FireRailTriggers(const Vec3& from, const Vec3& to, uint32_t mask, RailTriggerState* states, int32_t& count,
                      const char* tag, int32_t index, const Vec3& direction) {
    TriggerState list[kRailTriggerStates];
    count = std::clamp(count, 0, kRailTriggerStates);
    for (int32_t i = 0; i < count; ++i) list[i] = TriggerState{states[i].trigger, states[i].state};
    count = gLevelScript.FindTriggersOnSegment(from, to, mask, list, count, kRailTriggerStates);
    count = std::clamp(count, 0, kRailTriggerStates);
    for (int32_t i = 0; i < count; ++i) states[i] = RailTriggerState{list[i].trigger, list[i].state};
    gLevelScript.FireTriggerEvents(list, count, tag, index, direction);
}

// Exists for its constructor, which installs the hooks during static initialisation. The hook
// variables must have constant initialisers, or their own later initialisation could overwrite
// what is set here.
struct CarScriptHooks {
    CarScriptHooks() {
        gSirenChangedHook = CallScriptOnSirenChanged;
        gRailTriggerHook = FireRailTriggers;
        gLevelScriptClearHook = [](bool keepScriptState) { gLevelScript.Clear(keepScriptState); };
        gNamedObjectScriptInit = InitScriptedObject;
    }
};
[[maybe_unused]] const CarScriptHooks kCarScriptHooks;
}  // namespace
