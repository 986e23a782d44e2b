// The level script of DemoTown: its trigger file with two boxes of one gate trigger, a garage box that
// is an obstacle with a marker, and the level chunk as Lua source with a repeating timer.
#include <cstdio>
#include <string>
#include <vector>

#include "MkData.h"
#include "MkRails.h"
#include "MkTownTypes.h"
#include "script/LevelScript.h"

namespace {

// The chunk runs after "OnLoadingDone" of its own load, and every race starts with a fresh Lua
// state, so the script sets itself up at top level rather than in an event.
const char* kDemoTownScript = R"(-- DemoTown level script
GatePasses = 0
GateHolds = 0
Ticks = 0

Gate = { Marker = 1 }

-- Every car's passes count; the banner is the player's own (a traffic car has no IsPlayer).
function Gate.OnEnter(gate, car, direction)
    GatePasses = GatePasses + 1
    local ok, player = pcall(function() return car:IsPlayer() end)
    if ok and player then Engine.TextOut("Gate " .. GatePasses, 2) end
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

-- The level crossing: the barriers stand up while the line is clear and come down while a tram is
-- near (its head and its tail each count while inside the crossing box).
Crossing = {}
TramsAtCrossing = 0

function SetBarriers(down)
    local k = down and 0 or 1
    for _, b in ipairs(Barriers) do
        if b.object then b.object:MoveToOrient(k * b.x, k * b.y, k * b.z, 45, 90) end
    end
end

function Crossing.OnEnter(box, train)
    TramsAtCrossing = TramsAtCrossing + 1
    if TramsAtCrossing == 1 then SetBarriers(true) end
end

function Crossing.OnLeave(box, train)
    TramsAtCrossing = math.max(TramsAtCrossing - 1, 0)
    if TramsAtCrossing == 0 then SetBarriers(false) end
end

SetBarriers(false)

-- At the start the camera tours the town: over the level crossing, across the roofs, down
-- behind the player's car; the countdown waits for it, and the helicopter joins when it ends.
TourLength = 8
function OnStuntCameraDone(value)
    if value == "tour" and Helis and Helis[0] then Helis[0]:SetVisible(true) end
end

Tour = Engine.StuntCamera.Create({
    { time = 0, pos = { x = CrossingX + 200, y = CrossingY + 300, z = CrossingZ + 400 },
      blend_rel = 0, blend_orient = 1, orient_car = 0, zoom = 0.8 },
    { time = 3, pos = { x = CrossingX + 60, y = CrossingY + 90, z = CrossingZ + 480 } },
    { time = 5.5, pos = { x = 700, y = 260, z = 600 } },
    { time = TourLength, rel_index = 0, pos_rel = { x = 0, y = 15, z = -50 }, blend_rel = 1, zoom = 1, stop = true },
})
if Tour then
    Tour:Play("tour")
    if RaceInfos then RaceInfos:SetCountdown(4 + TourLength) end
end

-- Whoever drives by the computer may burn nitro on the straights (a player's own car ignores it).
if Cars then
    for _, car in pairs(Cars) do car.NitroAllowed = true end
end

-- The dispatcher of the open town: a patrol that stops at the market square is offered an open case
-- of the career, the next one in turn at each stop. A case is first started here: "Yes" ends the
-- patrol in the career hub, whose case list then carries the case on.
DispatchRow = 1
DispatchCases = { { 2, "the town tour" }, { 3, "the harbour run" }, { 4, "the race school" }, { 5, "the practice" } }
DispatchNext = 1
function OnLocation(car, row)
    if not MissionsCasesData then return end
    if row == DispatchRow then
        for n = 0, #DispatchCases - 1 do
            local i = (DispatchNext + n - 1) % #DispatchCases + 1
            local id, name = DispatchCases[i][1], DispatchCases[i][2]
            if MissionsCasesData:IsCaseOpen(id) then
                DispatchNext = i % #DispatchCases + 1
                MissionsCasesData:DialogText("Dispatch: " .. name .. " starts at the market square.", 1, 4)
                MissionsCasesData:Requester({ "Start " .. name .. " now?", "Yes", "No" }, 1, function(button)
                    if button == 1 then
                        MissionsCasesData:StartCase(id, 2, true)
                    end
                end)
                return
            end
        end
    end
    MissionsCasesData:DialogText("Dispatch: all quiet here.", 1, 3)
end

-- A balloon the script brings in by its name: it drifts east over the town and back, again and again.
if Engine.AddObjects("Ballon") and DriftingBalloon then
    BalloonAway = true
    DriftingBalloon:MoveToPos(BalloonDrift, 0, 0, 4, 1)
    BalloonTimer = Engine.CreateTimer(function()
        BalloonAway = not BalloonAway
        DriftingBalloon:MoveToPos(BalloonAway and BalloonDrift or 0, 0, 0, 4, 1)
        return true
    end, 45)
end

-- The saloon's drone (in a race with mixed cars): the town hears when it goes out, when it is asked for
-- its action (the drone key once more after its start blink) and when it is back.
function OnDroneLaunched()
    Engine.TextOut("Drone away", 2)
end

function OnDroneAction(car)
    Engine.TextOut("Drone " .. car:Index() .. ": marker set", 2)
end

function OnDroneReset()
    Engine.TextOut("Drone back", 2)
end

-- A mission brings its own triggers and script, in a file named after it beside the town's.
if RaceInfos and RaceInfos.Mission and RaceInfos.MissionID > 0 then
    Engine.AddTrigger("Mission" .. RaceInfos.MissionID)
end

-- Counts seconds for as long as the race runs.
TickTimer = Engine.CreateTimer(function()
    Ticks = Ticks + 1
    return true
end, 1.0)
)";

// The missions of DemoTown, each a trigger file of its own (Mission<id>.trg) that the town's script
// adds when the race is that mission: what a modder writes to make a mission of a town.
const char* kCheckpointRunScript = R"(-- DemoTown mission 1: the checkpoint run.
-- Six checkpoints round the circuit (waypoint route 2) against the clock; stop at the last one.
CheckpointRoute = 2
TimeAllowed = 75
CheckpointsDone = 0
-- CheckpointCount, the number of points on the route, is set above by the writer of this file:
-- WaypointsNum counts a car's own route, and the player drives none here.

RaceInfos:SetObjective("Waypoint", CheckpointRoute, TimeAllowed, 0)

function OnWaypointDone(car, index)
    CheckpointsDone = index + 1
    Engine.TextOut("Checkpoint " .. CheckpointsDone .. " of " .. CheckpointCount, 2)
end

function OnStateChanged(state, reason)
    if state == 2 then
        Engine.TextOut("Checkpoint run done!", 3)
        RaceInfos:FinishRace()
    elseif state == 3 then
        Engine.TextOut("Out of time", 3)
        RaceInfos:FinishRace()
    end
end
)";

// The chunk has two phases, and Stopping is the latch between them. It starts false with a
// temporary Follow objective; when car 1 enters ChaseStart it turns true, the van's driving mode
// changes and the Stop objective takes over with the same 150 metres and 20 seconds.
// OnStateChanged returns early until then, so a state reported in the follow phase does not end
// the race through it. OnFailure only stores the name and shows a text; FinishRace is left to
// OnStateChanged. As in the other scripts here, a closing parenthesis directly followed by a
// double quote would end the raw string.
const char* kStopTheVanScript = R"(-- DemoTown mission 2: stop the van.
-- The van (car 1) sets off round the circuit; past the box across the start straight it leaves the
-- circuit and roams the town's streets. Push it into a spin: once spun round its driver gives up for a
-- few seconds, and you stand next to it for two. Lose it for twenty seconds, or wreck your own car,
-- and it is over.
Van = 1
MaxDistance = 150    -- metres
TimeTooFar = 20      -- seconds
StopTime = 2
DriverTime = 6       -- seconds the van's driver stands still once spun round
VanTopSpeed = 70     -- km/h in town
MaxPlayerDamage = 60
Failure = nil

-- First follow the van; from the box across the start straight on, stop it.
RaceInfos:SetObjectiveTemp("Follow", Van, 0, 0, MaxDistance, TimeTooFar)
Stopping = false

-- ChaseStart is this file's trigger, made before this chunk runs: its events are set on it.
function ChaseStart.OnEnter(box, car)
    if Stopping or car:Index() ~= Van then return end
    Stopping = true
    Cars[Van]:SetKiModule("Cruising")
    Cars[Van]:SetKiModule("MaxSpeed", VanTopSpeed)
    RaceInfos:SetObjective("Stop", Van, MaxDistance, TimeTooFar, DriverTime, StopTime, 0, MaxPlayerDamage)
    Engine.TextOut("Stop the van!", 3)
end

function OnFailure(name)
    Failure = name
    if name == "MaxDamagePlayer" then
        Engine.TextOut("Your car is wrecked", 3)
    else
        Engine.TextOut("Mission failed: " .. name, 3)
    end
end

function OnStateChanged(state, reason)
    if not Stopping then return end
    if state == 2 then
        Engine.TextOut("The van is stopped!", 3)
        RaceInfos:FinishRace()
    elseif state == 3 then
        Engine.TextOut("The van got away", 3)
        RaceInfos:FinishRace()
    end
end
)";

// The gate boxes lie across the circuit's west leg and the road south of the start; the garage stands
// beside the start straight, off the road: an obstacle box that holds track points would keep the
// opponents from driving past it.
bool WriteScriptContent(const std::string& dir) {
    // Both gate boxes react to player, computer and traffic cars, so GatePasses counts them all
    // and Gate.OnEnter has to ask for the player before it shows its banner. The garage box names
    // only player cars, so computer and traffic cars do not switch group 2.
    const uint32_t carsAndTraffic = kTriggerActive | kTriggerPlayerCars | kTriggerAiCars | kTriggerTrafficCars;
    // The last field ties a box to the global Lua table of that name, whose OnEnter, OnHold and
    // OnLeave serve it. The name has to be the same here and in kDemoTownScript. Both gate entries
    // say "Gate", so passes through either one add to the same counters.
    std::vector<TriggerFileBox> boxes = {
        {Vec3{0, 0, 300}, {Vec3{120, 0, 0}, Vec3{0, 60, 0}, Vec3{0, 0, 20}}, carsAndTraffic, "Gate"},
        {Vec3{0, 0, -300}, {Vec3{120, 0, 0}, Vec3{0, 60, 0}, Vec3{0, 0, 20}}, carsAndTraffic, "Gate"},
        {Vec3{600, 0, -200}, {Vec3{80, 0, 0}, Vec3{0, 40, 0}, Vec3{0, 0, 80}}, kTriggerActive | kTriggerPlayerCars,
         "Garage"},
    };
    // The crossing box along the railway round the road; only the trams' heads and tails count.
    const Vec3 crossing = mkdata::DemoLevelCrossing();
    // The x and z come from the rail layout, so the box follows the crossing when the line is
    // moved; y stays at 0. Head and tail are both needed for the count in the script: a tram
    // shorter than the box takes TramsAtCrossing from 0 to 1, 2, 1 and back to 0, so the barriers
    // rise only once the tail is out. With the head alone they would rise while the rest of the
    // tram was still inside.
    boxes.push_back({Vec3{crossing.x, 0, crossing.z}, {Vec3{260, 0, 0}, Vec3{0, 60, 0}, Vec3{0, 0, 30}},
                     kTriggerActive | kTriggerTrainHead | kTriggerTrainTail, "Crossing"});
    // The barriers by name, with the turn (degrees) that raises each.
    std::string barriers = "Barriers = {\n";
    // Each place becomes one row of a Lua table. The name is written without quotes, so Lua reads
    // it as a global variable when the chunk loads; where no such object exists the field is nil
    // and SetBarriers passes over the row. The angles are those of the raised barrier: SetBarriers
    // multiplies them by 1 to raise it and by 0 to lower it.
    for (const mkdata::BarrierPlace& b : mkdata::DemoBarriers()) {
        char line[160];
        // At most 159 characters fit, and snprintf cuts off the rest. A cut row would lose its
        // closing brace and the whole chunk would no longer parse, so much longer object names
        // need a larger buffer.
        std::snprintf(line, sizeof line, "    { object = %s, x = %.3f, y = %.3f, z = %.3f },\n", b.name, b.raise.x,
                      b.raise.y, b.raise.z);
        barriers += line;
    }
    // Lua allows the comma after the last row, so that row needs no special case. With no barriers
    // at all the result is an empty table, over which SetBarriers loops zero times.
    barriers += "}\n";
    char crossingLine[160];
    // One Lua assignment sets all three globals, from which the camera tour works out its first
    // two positions, for example CrossingX + 200. The numbers need a decimal point: under a locale
    // that prints a comma, Lua would see more than three values and assign the wrong ones.
    std::snprintf(crossingLine, sizeof crossingLine, "CrossingX, CrossingY, CrossingZ = %.1f, %.1f, %.1f\n", crossing.x,
                  crossing.y, crossing.z);
    barriers += crossingLine;
    // The cast drops any fraction, so the script gets a whole number. It is the x the balloon
    // moves to on the way out; on the way back the timer function passes 0 instead.
    barriers += "BalloonDrift = " + std::to_string(static_cast<int>(mkdata::kDemoBalloonDrift)) + "\n";
    // The generated lines must come before the script, because it uses them while it loads:
    // SetBarriers(false) at top level walks Barriers, and ipairs on nil would raise an error that
    // stops the chunk before the tour, the dispatcher and the timers are set up.
    const std::string bytes = BuildTriggerFile(8, 8, boxes, barriers + kDemoTownScript);
    // The first write that fails ends the function with false: later files are not attempted, and
    // those already written stay on disk.
    if (!mkdata::WriteBytes(dir, "Scenarios\\DemoTown\\V1\\DemoTown.trg", bytes.data(), bytes.size())) return false;
    // The count comes from the constant that the route's point count also follows, so the banner
    // and the route agree. With 6 points the line reads "CheckpointCount = 6", and the first
    // waypoint, index 0, shows "Checkpoint 1 of 6".
    const std::string checkpointCount = "CheckpointCount = " + std::to_string(mkdata::kDemoCheckpointRunPoints) + "\n";
    const std::string runScript = checkpointCount + kCheckpointRunScript;
    // The box list is empty because this mission needs no trigger: its progress comes from the
    // Waypoint objective through OnWaypointDone and OnStateChanged.
    const std::string run = BuildTriggerFile(8, 8, {}, runScript.c_str());
    // The number in the file name is the mission's id. The town script builds the same name from
    // "Mission" and RaceInfos.MissionID, so the two must stay in step.
    if (!mkdata::WriteBytes(dir, "Scenarios\\DemoTown\\V1\\Mission1.trg", run.data(), run.size())) return false;
    // The chase proper starts where the van crosses the start straight, 60 m on from the grid.
    const std::vector<TriggerFileBox> chaseBoxes = {
        {Vec3{600, 0, 0}, {Vec3{20, 0, 0}, Vec3{0, 60, 0}, Vec3{0, 0, 80}}, kTriggerActive | kTriggerAiCars, "ChaseStart"},
    };
    // Box and script belong in one file, since the script sets OnEnter on ChaseStart as it loads
    // and would fail on a nil global without the box. The flags let computer cars set it off but
    // not the player; the script then picks out the van by its index.
    const std::string chase = BuildTriggerFile(8, 8, chaseBoxes, kStopTheVanScript);
    if (!mkdata::WriteBytes(dir, "Scenarios\\DemoTown\\V1\\Mission2.trg", chase.data(), chase.size())) return false;
    // The second case of the career drives both again, harder: the checkpoint run on a shorter clock
    // and the chase as before.
    std::string sprintScript = runScript;
    // This has to match the assignment in kCheckpointRunScript character for character, spaces
    // included, so a new time there must be repeated here.
    const std::string relaxed = "TimeAllowed = 75";
    // Replacing the first match is enough, because SetObjective reads the variable and not the
    // number. If the text is not found the copy keeps the time of mission 1.
    if (const size_t at = sprintScript.find(relaxed); at != std::string::npos)
        sprintScript.replace(at, relaxed.size(), "TimeAllowed = 65");
    const std::string sprint = BuildTriggerFile(8, 8, {}, sprintScript.c_str());
    if (!mkdata::WriteBytes(dir, "Scenarios\\DemoTown\\V1\\Mission3.trg", sprint.data(), sprint.size())) return false;
    // Mission 4 gets the very bytes of mission 2, so a change to the van's script or its box
    // reaches both.
    return mkdata::WriteBytes(dir, "Scenarios\\DemoTown\\V1\\Mission4.trg", chase.data(), chase.size());
}

}  // namespace

MKDATA_WRITER(script, WriteScriptContent);
