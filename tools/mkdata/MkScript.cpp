// The level script of DemoTown: its trigger file with two boxes of one gate trigger, a garage box that
// is an obstacle with a marker, and the level chunk as Lua source with a repeating timer.
#include <vector>

#include "MkData.h"
#include "script/LevelScript.h"

namespace {

// The chunk runs after "OnLoadingDone" of its own load, and every race starts with a fresh Lua
// state, so the script sets itself up at top level rather than in an event.
const char* kDemoTownScript = R"(-- DemoTown level script
GatePasses = 0
GateHolds = 0
Ticks = 0

Gate = { Marker = 1 }

function Gate.OnEnter(gate, car, direction)
    GatePasses = GatePasses + 1
    Engine.TextOut("Gate " .. GatePasses, 2)
end

function Gate.OnHold(gate, car, direction)
    GateHolds = GateHolds + 1
end

Garage = { Obstacle = true, Marker = 3, Group = 2 }

function Garage.OnEnter(garage, car)
    Engine.ShowGroup(2, false)
end

function Garage.OnLeave(garage, car)
    Engine.ShowGroup(2, true)
end

-- Counts seconds for as long as the race runs.
TickTimer = Engine.CreateTimer(function()
    Ticks = Ticks + 1
    return true
end, 1.0)
)";

// The gate boxes lie across the circuit's west leg and the road south of the start; the garage stands
// beside the start straight, off the road: an obstacle box that holds track points would keep the
// opponents from driving past it.
bool WriteScriptContent(const std::string& dir) {
    const uint32_t carsAndTraffic = kTriggerActive | kTriggerPlayerCars | kTriggerAiCars | kTriggerTrafficCars;
    std::vector<TriggerFileBox> boxes = {
        {Vec3{0, 0, 300}, {Vec3{120, 0, 0}, Vec3{0, 60, 0}, Vec3{0, 0, 20}}, carsAndTraffic, "Gate"},
        {Vec3{0, 0, -300}, {Vec3{120, 0, 0}, Vec3{0, 60, 0}, Vec3{0, 0, 20}}, carsAndTraffic, "Gate"},
        {Vec3{600, 0, -200}, {Vec3{80, 0, 0}, Vec3{0, 40, 0}, Vec3{0, 0, 80}}, kTriggerActive | kTriggerPlayerCars,
         "Garage"},
    };
    const std::string bytes = BuildTriggerFile(8, 8, boxes, kDemoTownScript);
    return mkdata::WriteBytes(dir, "Scenarios\\DemoTown\\V1\\DemoTown.trg", bytes.data(), bytes.size());
}

}  // namespace

MKDATA_WRITER(script, WriteScriptContent);
