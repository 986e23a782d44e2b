// Arbitrary bytes as the HUD configuration files (the Combi's, the event banner's and the top info
// box's): read in their private Lua states, then the gadgets are inserted, updated and drawn with
// whatever the chunk set, so every count, step and size that reaches a loop or an array is exercised.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "cars/AutoStruct.h"
#include "core/GameLoop.h"
#include "core/Log.h"
#include "hud/HudCombi.h"
#include "hud/HudEvent.h"
#include "hud/HudDistBar.h"
#include "hud/HudInfoBottom.h"
#include "hud/HudInfoTop.h"
#include "hud/HudMap.h"
#include "core/RaceInfo.h"
#include "race/MissionGoals.h"
#include "render/Camera.h"

namespace {

// Ready prepares a private working folder once, and its result decides whether any run goes ahead.
// Each run writes the same bytes to six configuration files, resets the settings to their
// defaults, reads the files and checks the limits that later loops and arrays rely on. It then
// sets up one camera view following one car, inserts the gadgets into that view's layer, and
// updates and draws them for four frames. The layer is emptied at the end, so no gadget outlives
// its run.
bool Ready() {
    static const bool ready = [] {
        LogSetStderrLevel(LogLevel::Off);
        const std::string root = fuzzsupport::TempFolder();
        if (root.empty() || chdir(root.c_str()) != 0) return false;
        // Folders that already exist are no error here. The parent stdstuff is created too, and
        // the other files go there.
        std::error_code ec;
        std::filesystem::create_directories("stdstuff/tachos", ec);
        return !ec;
    }();
    return ready;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!Ready()) return 0;
    // One input serves all six readers, and each takes from it the settings it knows.
    for (const char* path : {"stdstuff/tachos/combi.lc", "stdstuff/event.lc", "stdstuff/info_top.lc", "stdstuff/map.lc",
                             "stdstuff/info_btm.lc", "stdstuff/distinfo.lc"})
        if (!fuzzsupport::WriteAll(path, data, size)) return 0;
    // Defaults go in before reading, since a setting the file leaves out would otherwise keep the
    // value of an earlier input.
    CombiSettings = DefaultCombiSettings();
    EventConfig = EventConfigData{};
    InfoTopConfig = DefaultInfoTopConfig();
    MapConfig = DefaultMapConfig();
    InfoBottomConfig = DefaultInfoBottomConfig();
    DistInfoConfig = DefaultDistInfoConfig();
    ReadCombiConfig();
    ReadEventConfig();
    ReadInfoTopConfig();
    ReadMapConfig();
    ReadInfoBottomConfig();
    ReadDistInfoConfig();
    if (MapConfig.segments < 1 || MapConfig.segments > kMapMaxSegments) abort();
    // A slot is an index below kMapLineStyles; -1 is the only value outside that range that
    // passes.
    for (const auto& kind : MapConfig.roadIndex)
        for (int32_t slot : kind)
            if (slot < -1 || slot >= kMapLineStyles) abort();
    // A zero in the last byte guarantees that the text ends inside its array, however long the
    // file's string was.
    if (InfoBottomConfig.timerSound[sizeof InfoBottomConfig.timerSound - 1] != 0) abort();
    if (EventConfig.iconFrameCount < 0 || EventConfig.iconFrameCount > kEventIconFrames) abort();
    if (CombiSettings.soundBlendIn[sizeof CombiSettings.soundBlendIn - 1] != 0) abort();

    CameraRecord& view = gCameraRecords[0];
    HudLayer& layer = view.hud;
    layer.DeleteAll();
    layer.visible = 1;
    layer.alpha = 1.0f;
    // Equal virtual and pixel sizes make the scale one to one, which is why a single clip
    // rectangle, 4 units in from each edge, serves for both.
    layer.virtualWidth = layer.pixelWidth = 800;
    layer.virtualHeight = layer.pixelHeight = 600;
    const float clip[4] = {4, 4, 796, 596};
    for (int i = 0; i < 4; ++i) layer.clipVirtual[i] = layer.clipPixels[i] = clip[i];
    // Car 0 is the one filled in below, so gadgets that look up the followed car find usable
    // values.
    view.followedCar = 0;
    gCurrentCamera = &view;
    gFrameTime = 0.05f;
    gNumCarsAtStart = 2;
    AutoStruct& car = gCars[0];
    // The speed of 87 lies above the marker speed of 60 set below, while the engine runs at about
    // 58 percent of its maximum.
    car.body.drive.displaySpeed = 87.0f;
    car.body.engineSpeed = 4321.0f;
    car.body.maxEngineSpeed = 7500.0f;
    car.body.gear = 3;
    car.body.gearCount = 5;
    car.speedMarkerFlag = 1;
    car.speedMarkerSpeed = 60.0f;

    auto* combi = new HUDElement_Combi();
    combi->rect[0] = 150;
    combi->rect[1] = 500;
    combi->rect[2] = 650;
    combi->rect[3] = 596;
    // An inserted gadget belongs to the layer, which deletes it in DeleteAll. A refused one still
    // belongs to this function and must be deleted here; the same holds for the gadgets below.
    if (!layer.Insert(combi, nullptr)) delete combi;
    auto* info = new HUDElement_Info1();
    // Left equals right and top equals bottom, so this gadget starts with an empty rectangle at
    // the corner of the clip area.
    info->rect[0] = info->rect[2] = 4;
    info->rect[1] = info->rect[3] = 4;
    if (!layer.Insert(info, nullptr)) delete info;
    auto* banner = new HUDElement_Event();
    banner->kind = 1;
    banner->value = 1234;
    banner->SetText("fuzz");
    banner->SetUnitText("pts");
    if (!InsertEventBanner(layer, banner)) delete banner;
    // The gadgets that read the other files, drawn with what the fuzzed files left.
    gRaceInfo.GoalLimit[kGoalMaxDamage] = 80;
    gRaceInfo.TimeLimit = 300;
    auto* bottom = new HUDElement_Info2();
    bottom->rect[0] = 4;
    bottom->rect[1] = 496;
    bottom->rect[2] = 104;
    bottom->rect[3] = 596;
    if (!layer.Insert(bottom, nullptr)) delete bottom;
    auto* map = new HUDElement_Map2();
    map->rect[0] = 526;
    map->rect[1] = 4;
    map->rect[2] = 796;
    map->rect[3] = 226;
    // The zoom limits come straight from the file just read, so the map is drawn with whatever it
    // set.
    map->zoomNear = MapConfig.minZoom;
    map->zoomFar = MapConfig.maxZoom;
    if (!layer.Insert(map, nullptr)) delete map;
    ShowDistanceBar(0, 1, 30.0f, 250.0f, 0);
    // Four frames of 0.05 make 0.2 of game time, enough for values that change over time to move.
    // The list is walked afresh from its tail after each update, so drawing follows any change the
    // update made to it.
    for (int frame = 0; frame < 4; ++frame) {
        layer.Update();
        for (HUDElement* e = layer.tail; e; e = e->prev) e->Draw2D();
    }
    layer.DeleteAll();
    return 0;
}
