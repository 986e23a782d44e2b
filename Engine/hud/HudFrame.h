// The HUD's per-frame work outside the gadget layers: the cars' HUD state, the player's overlays
// (driving hints, centre messages, the car status text), the full-view fades and flashes, the
// countdown beeps and the race clock with the developer pages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/MathLib.h"

class AutoStruct;
struct RaceTrack;

constexpr int32_t kCentreMessageSize = 68;
constexpr int32_t kHintWrongWay = 4;

// What the overlays keep per car.
struct PlayerOverlayState {
    int32_t hintKind = 0;  // the last sign shown, or the wrong-way sign
    float hintFade = 0;
    char centreText[kCentreMessageSize] = {};
    uint32_t centreColour = 0xFFFFFFFFu;
    uint8_t centreSuppressed = 0;
};
extern PlayerOverlayState gPlayerOverlays[16];

// The developer pages the debug keys switch. The race clock's switch is gNoRespawn (the clock shows
// while respawns are off).
struct HudDeveloperPages {
    uint8_t statistics;    // the statistics lines (frame rate among them) and the car page
    uint8_t acceleration;
    uint8_t head;
    uint8_t steering;
    uint8_t coordinates;
    int32_t engineTable;   // 0 off, 1 the header only, n > 1 entry n - 1 of the torque curve
    uint8_t carSetup;
    uint8_t lightParams;
    int32_t carSetupLine;  // the car-setup line drawn highlighted
    uint8_t trafficLabels; // the traffic drivers' labels over their cars
};
extern HudDeveloperPages gHudDeveloperPages;
// The race's function keys, by Windows virtual-key code: F2 race clock (and no respawns), F3
// statistics with the frame rate and the car page, F4 the next of the acceleration, head, steering
// and coordinates pages, F6 the rear-view mirror, F7 the next engine-table entry, F8 the car set-up,
// F9 the light parameters, F10 the traffic drivers' labels, F12 the next suspension state (drawn as
// it is, without compression, at full and at no compression), Scroll Lock the whole HUD on or off.
// True when the key was one of them.
bool HandleDeveloperKey(int32_t virtualKey);
// The overlay's line for the suspension state the cars are drawn with; null while they show their own.
const char* SuspensionStateLine();
// True while a page that hides the driving hint is open.
bool DeveloperPageOpen();
// The lines of the developer pages as drawn, top first (the statistics page bottom first).
std::vector<std::string> AccelerationPageLines();
std::vector<std::string> CarPageLines();
extern uint8_t gHudVisible;

void FinishScoreBanner(AutoStruct* car);
// Shows text in the middle of the car's view for seconds (a 3-second message grows in, holds and
// shrinks out).
void ShowCentreMessage(int32_t car, const char* text, float seconds, uint32_t colour);
// Per view, after its gadgets: the driving hint, the centre message, the car status text; in split
// screen also the view's fades.
void DrawPlayerHudOverlays();
// The timer's pie at (x, y) of the overlay space: the share of the time left, from straight up.
void DrawTimerPie(float x, float y, float fraction);
void DrawIntroFade();
void DrawPlayerFlash();
void DrawPlayerFade();
void UpdateStartCountdownBeeps();
// Once per frame after all views: the race clock and the developer pages.
void DrawRaceInfoOverlay();
// The statistics page of the developer pages, bottom line first: race time, gear, frame rate, the
// renderer's scene and present times, the triangles drawn and the physics world's times.
std::vector<std::string> StatisticsPageLines();
// The wrong-way rule: facing against the track direction and moving against it faster than 1 unit
// per second.
bool DrivingWrongWay(const float trackForward[3], const float carForward[3], const float velocity[3]);
// The track distance from point `from` ahead to point `to`, across the start of a loop.
float TrackDistanceAhead(const RaceTrack& track, int32_t from, int32_t to);
// The turn sign a car at track point b sees (the corner sign of b, negative for a left-hand one), or 0:
// a point with a sign refers to the apex of its corner, and the sign comes when that apex lies within
// ten times the speed (m/s) in track units, at least 1000; a sign already shown (fade 0..1) holds up
// to 300 units longer.
int32_t TurnSignAhead(const RaceTrack& track, int32_t b, float speed, float fade);
// The colour of the speed plan for a car at ratio (its speed over the planned speed): green up to the
// plan, through yellow to red at 40 % above it; opaque.
uint32_t SpeedPlanColour(float ratio);
// The centre message's alpha (0..255) and size factor at t seconds left.
void CentreMessageLook(float t, float& alpha, float& scale);
// Sets the car's bit (4 x car) in the seen mask of the direction arrows placed within 5 track points of
// the sign's point `signPoint` (across the start of a loop).
void MarkTurnSignSeen(int32_t signPoint, int32_t car);
// The race cheats that ask to be applied (flag 1): each takes effect once and its flag becomes 2.
void ApplyRaceCheats();
// Game type 17: the race's marker model over the jump zone's track point, sized by the view car.
void DrawJumpZoneMarker();
// Where the jump-zone marker stands (rows: the model's axes) for a marker model of these extents: on the
// racing line at the zone's point, 2 units up, the point's axes scaled by the car's width, height and
// half length over the extents, times the race's scale. False without a zone or with flat extents.
bool JumpZoneMarkerPose(const AutoStruct& car, const Vec3& extent, Mat3& rows, Vec3& at);
// The intro fade ends the start flyover in its last second unless this guard is set (it is from the
// race set-up until the first fade has run out).
extern uint8_t gFlyoverEndGuard;
// Ends the start flyover (set by the race views, which own it).
extern void (*gHudEndFlyover)();
