// Arbitrary bytes as a ".trg" trigger file. A file that loads is driven through: segments are tested
// against its triggers and their events sent to a fixed level script, the obstacle and marker lists
// are checked, and the level script is cleared both ways. The file's own chunk is not run (the Lua
// compiler is not what is tested here, and a chunk may legitimately run for a long time): a file
// whose chunk fits is loaded with its chunk size set to 0.
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "core/Log.h"
#include "script/LevelScript.h"

namespace {

// Run after the file: every trigger object gets the three event functions (the race objects refuse them).
const char* kEventScript = R"(
Count = 0
local function count(trigger, car, direction) Count = Count + 1 end
local function hook(value) value.OnEnter = count value.OnHold = count value.OnLeave = count end
for name, value in pairs(_G) do
    -- The race objects are userdata too and refuse members they do not have.
    if type(value) == "userdata" then pcall(hook, value) end
end
)";

uint32_t ReadU32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        LogSetStderrLevel(LogLevel::Off);
        return true;
    }();
    (void)once;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (size >= 32) {
        const uint64_t records = ReadU32(data + 12);
        const uint64_t chunk = ReadU32(data + 20);
        if (chunk > 0 && 32 + records * 128 + chunk <= size) {
            std::memset(&bytes[20], 0, 4);
            bytes.resize(32 + records * 128);
        }
    }
    const bool keep = size > 0 && (data[0] & 1);
    gLevelScript.Clear(false);
    gLevelScript.gridWidth = gLevelScript.gridHeight = 16;
    if (!gLevelScript.Reserve(0, 0)) return 0;
    static const std::string events = BuildTriggerFile(16, 16, {}, kEventScript);
    if (LoadTriggerData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "fuzz.trg", true)) {
        if (!LoadTriggerData(reinterpret_cast<const uint8_t*>(events.data()), events.size(), "events", false)) abort();
        TriggerState states[8] = {};
        int32_t count = 0;
        const Vec3 path[] = {{-9000, 0, -9000}, {0, 0, 0}, {0.001f, 0, 0}, {3000, 50, -2000}, {9000, 0, 9000}};
        for (size_t i = 1; i < sizeof path / sizeof path[0]; ++i) {
            count = gLevelScript.FindTriggersOnSegment(path[i - 1], path[i], 0xFF000000u, states, count, 8);
            if (count < 0 || count > 8) abort();
            for (int32_t k = 0; k < count; ++k)
                if (!gLevelScript.TriggerAt(states[k].trigger) || states[k].state < 0 || states[k].state > 2) abort();
            gLevelScript.FireTriggerEvents(states, count, "Cars", 0, Vec3{1, 0, 0});
        }
        for (const TriggerObstacle& o : gTriggerObstacles)
            if (o.trigger && !(o.trigger->flags & kTriggerLoaded)) abort();
        for (const MarkerTrigger& m : gMarkerTriggers)
            if (m.trigger && (m.kind < 0 || m.kind > 5)) abort();
    }
    gLevelScript.Clear(keep);
    gLevelScript.Clear(false);
    return 0;
}
