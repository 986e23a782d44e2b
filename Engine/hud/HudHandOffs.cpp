// What the HUD receives from the floors below it, set once at program start: the race rules' and the level
// script's messages (race/RaceMessageSink.h), the renderer's device-lost and device-reset hooks and its
// start-up call for the gadget textures' configurations (render/Renderer.h). Every program that links the
// engine links this file (Engine/CMakeLists.txt names mirvalo_hud_hand_offs to the linker), so the
// receivers are set wherever the race runs.
#include <cstdint>

#include "hud/HudDistBar.h"
#include "hud/HudEvent.h"
#include "hud/HudFrame.h"
#include "hud/HudGadgets.h"
#include "hud/HudMessages.h"
#include "hud/HudServices.h"
#include "hud/RaceMessages.h"
#include "race/RaceMessageSink.h"
#include "render/Camera.h"
#include "render/Renderer.h"
#include "world/DrawQueue.h"
#include "world/WorldFrame.h"

extern "C" void mirvalo_hud_hand_offs() {}

namespace {

// Engine.TextOut of the level script: a banner in the full-screen view's layer, its start delayed when the
// script gave a delay.
void ScriptTextOut(const char* text, bool delayed, float delay) {
    auto* banner = new HUDElement_Event();
    banner->SetText(text);
    if (delayed) banner->phaseTime = delay;
    if (!InsertEventBanner(gCameraRecords[0].hud, banner)) delete banner;
}

// The renderer loads the HUD's gadget textures at start-up; each has a configuration file beside it.
void ReadConfigOfTexture(int32_t index) {
    switch (index) {
        case kTexCombi: ReadCombiConfig(); break;
        case kTexMap2: ReadMapConfig(); break;
        case kTexInfoTop: ReadInfoTopConfig(); break;
        case kTexInfoBtm: ReadInfoBottomConfig(); break;
        case kTexDistInfo: ReadDistInfoConfig(); break;
        case kTexEvent: ReadEventConfig(); break;
        default: break;
    }
}

// After each load, the gadgets of the five views (not the map view's) clear their render targets, head
// to tail.
void ClearViewTargets() {
    for (CameraRecord& r : gCameraRecords)
        for (HUDElement* e = r.hud.head; e; e = e->next) e->ClearTargets();
}

struct HudReceivers {
    HudReceivers() {
        gRaceMessageSink.postScorePoints = PostScorePoints;
        gRaceMessageSink.objectiveEventMessage = CreateObjectiveEventMessage;
        gRaceMessageSink.appendTickerText = AppendTickerText;
        gRaceMessageSink.resetPlayerHudState = ResetPlayerHudState;
        gRaceMessageSink.scriptTextOut = ScriptTextOut;
        gRaceMessageSink.showDistanceBar = [](int32_t a, int32_t b, float lo, float hi, uint8_t mode) {
            ShowDistanceBar(a, b, lo, hi, mode);
        };
        gRaceMessageSink.hideDistanceBars = HideDistanceBars;
        gRaceMessageSink.showMirror = [](bool on) { gMirrorEnabled = on ? 1 : 0; };
        gHudDeviceLostHook = ReleaseHudDeviceObjects;
        gHudDeviceResetHook = CreateHudDeviceObjects;
        gStdTextureLoadedHook = ReadConfigOfTexture;
        gClearHudTargetsHook = ClearViewTargets;
        gWorldScenePasses.jumpZoneMarker = DrawJumpZoneMarker;
    }
};
[[maybe_unused]] const HudReceivers kHudReceivers;

}  // namespace
