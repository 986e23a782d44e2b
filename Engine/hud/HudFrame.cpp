/*
 * Draws a race view's overlays: driving hint, centre message, timer panel, captions, full-view
 * fades, the jump-zone marker and the developer pages. DrawPlayerHudOverlays serves the viewed car
 * and brackets its drawing with SetOverlayMapping and ResetOverlayMapping, so what runs in between
 * finds a valid scale and centre. Timers live in the car, hint fade and centre text in its
 * PlayerOverlayState, and several are advanced by gFrameTime while drawing, so a second call in
 * one frame ages them twice. DrawRaceInfoOverlay follows gPlayerCar instead and lays out its pages
 * in view pixels, opened by the flags that HandleDeveloperKey toggles.
 */
#include "hud/HudFrame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cctype>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "ai/RoadDriver.h"
#include "ai/SpeedPlanner.h"
#include "ai/Traffic.h"
#include "cars/AutoStruct.h"
#include "cars/CarData.h"
#include "cars/CarReset.h"
#include "cars/Drivetrain.h"
#include "cars/explosions/Explosions.h"
#include "cars/loosebodies/SinglePylons.h"
#include "cars/visuals/CarDraw.h"
#include "core/GameLoop.h"
#include "core/GameOptions.h"
#include "hud/HudGadgets.h"
#include "hud/HudMessages.h"
#include "hud/HudMirror.h"
#include "race/ProfileData.h"
#include "core/RaceInfo.h"
#include "core/RaceSettings.h"
#include "core/RaceState.h"
#include "render/Camera.h"
#include "render/Overlay2D.h"
#include "render/OverlayFonts.h"
#include "core/ViewState.h"
#include "gui/dataset/GuiDataSet.h"
#include "gui/dataset/NDDataSet.h"
#include "race/CarRace.h"
#include "race/MissionObjective.h"
#include "race/RaceRules.h"
#include "physics/PhysicsWorld.h"
#include "render/Renderer.h"
#include "core/ReplayState.h"
#include "world/ModelDraw.h"
#include "world/ModelStore.h"
#include "world/RaceTrack.h"
#include "world/StdModels.h"
#include "world/scenario/LightParams.h"
#include "sound/SoundSys.h"

// Indexed by car number. OverlayOf and ShowCentreMessage turn away indices from 16 up, so such a
// car gets no overlays and no centre message.
PlayerOverlayState gPlayerOverlays[16];
HudDeveloperPages gHudDeveloperPages = {};
uint8_t gHudVisible = 1;
// While set, DrawIntroFade holds back gHudEndFlyover. It starts set and is cleared there once the
// viewed car's fade has run out.
uint8_t gFlyoverEndGuard = 1;
// Optional hook, tested for null before use. It can be called on several frames in a row during
// the last second of a fade, so it has to bear repeated calls.
void (*gHudEndFlyover)() = nullptr;

namespace {

constexpr int32_t kHudModeReduced = 2;    // only the wrong-way sign
constexpr int32_t kHudModeSpeedPlan = 3;  // turn signs coloured by the speed plan
constexpr int32_t kOptionHints = 4;       // the option byte that turns the turn signs on
constexpr float kTurnSignMinReach = 1000.0f;   // track units
constexpr float kTurnSignFadeReach = 300.0f;   // a sign already shown holds this much longer

AutoStruct* ViewCar() { return gViewCar >= 0 && gViewCar < kMaxCars ? &gCars[gViewCar] : nullptr; }

// The index comes from pointer subtraction, so a non-null car must be an element of gCars and not
// a copy.
PlayerOverlayState* OverlayOf(const AutoStruct* car) {
    if (!car) return nullptr;
    const std::ptrdiff_t i = car - gCars;
    return i >= 0 && i < 16 ? &gPlayerOverlays[i] : nullptr;
}

// The overlays place things on an 800 x 600 screen scaled about the view's top centre.
void SetOverlayMapping() {
    if (!gCurrentCamera) return;
    const CameraRecord& r = *gCurrentCamera;
    // Both axes take the vertical scale, so shapes keep their proportions on a wide screen: a back
    // buffer 1200 high gives 2.0 for x and y. The scale comes from the whole back buffer, while
    // the centre below comes from the view's clip rectangle, so each half of a split screen has
    // its own centre.
    gHudScale[1] = r.backBufferHeight > 0.0f ? r.backBufferHeight / 600.0f : 1.0f;
    gHudScale[0] = gHudScale[1];
    gHudCentre[0] = (static_cast<float>(r.clipRect.left) + static_cast<float>(r.clipRect.right)) * 0.5f;
    gHudCentre[1] = static_cast<float>(r.clipRect.top);
    gHudViewportSet = 1;
}

void ResetOverlayMapping() {
    // gHudCentre keeps its last value. DrawStatusCaption and DrawTimerPie test gHudViewportSet and
    // fall back to a scale of 1.
    gHudViewportSet = 0;
    gHudScale[0] = gHudScale[1] = 1.0f;
}

// No stop and no reset flash is timed: the timer panel, drawn where the single view's hint sits, is off.
bool StopTimerIdle(const AutoStruct& car) {
    const std::ptrdiff_t index = &car - gCars;
    const float stop = index >= 0 && index < kRaceMaxCars ? gCarRace[index].StopTimer : 0.0f;
    return stop <= 0.0f && car.resetTimer <= 0.0f;
}

// The driving hint: the red wrong-way sign while the car drives against the track, else the turn sign
// of the corner ahead once it comes into reach. Off the track's rules (no track, a route of its own,
// finished or held at the start) the hint stands as it is and shows nothing.
void DrawDrivingHint(AutoStruct& car, PlayerOverlayState& o) {
    const int32_t p = car.trackPosition.pointIndex;
    // A car driving a waypoint route of its own follows that route, not the track's signs.
    const bool ownRoute = AiRoadModuleOf(car).WaypointRouteIndex >= 0;
    // Leaves before the fade is touched, so a hint frozen here resumes with the strength it had.
    if (!RaceTrackLoaded() || p < 0 || p >= gRaceTrack.storedCount || ownRoute ||
        (car.body.carFlags & (kCarFlagFinished | kCarFlagSpecialRole)))
        return;
    const Mat3& t = gRaceTrack.points[p].orientation;
    const Mat3& c = car.body.orientation;
    // The third column of an orientation is its forward axis, for the track point as for the car.
    const float tf[3] = {t(0, 2), t(1, 2), t(2, 2)};
    const float cf[3] = {c(0, 2), c(1, 2), c(2, 2)};
    const float v[3] = {car.body.worldVelocity.x, car.body.worldVelocity.y, car.body.worldVelocity.z};
    const bool wrongWay = DrivingWrongWay(tf, cf, v);
    // The wrong-way sign takes precedence and the corner is not looked up then. The current fade
    // goes in so that a sign already showing is kept a little beyond its normal reach.
    const int32_t sign = wrongWay ? 0 : TurnSignAhead(gRaceTrack, p, car.body.speed, o.hintFade);
    if (wrongWay) {
        o.hintKind = kHintWrongWay;
        o.hintFade = std::min(1.0f, o.hintFade + 2.0f * gFrameTime);
    } else if (sign != 0) {
        o.hintKind = sign;
        // Fading in at 2 per second takes half a second, fading out below at 0.5 per second takes
        // two. hintKind is left alone during the fade-out, so the old sign stays on screen until
        // it is gone.
        o.hintFade = std::min(1.0f, o.hintFade + 2.0f * gFrameTime);
        // Happens before the display options are looked at, so the sign counts as seen even where
        // its quad is not drawn.
        MarkTurnSignSeen(gRaceTrack.points[p].nextBigApex, static_cast<int32_t>(&car - gCars));
    } else {
        o.hintFade = std::max(0.0f, o.hintFade - 0.5f * gFrameTime);
    }
    // The fade has been advanced by now, so it keeps running while the hint is hidden by the
    // options below.
    if (o.hintFade <= 0.0f || o.hintKind == 0 || !gCurrentCamera) return;
    // The reduced display and a player who turned the hints off keep only the wrong-way sign.
    const bool turnSigns = gHudMode != kHudModeReduced && gOptionFlags[kOptionHints] != 0;
    if (o.hintKind != kHintWrongWay && !turnSigns) return;
    uint32_t rgb = 0xFF0000u;
    if (o.hintKind != kHintWrongWay)
        rgb = gHudMode == kHudModeSpeedPlan ? SpeedPlanColour(PlanRaceLineSpeed(&car, 1)) & 0xFFFFFFu : 0xFFFF00u;
    // The magnitude picks the cell, column by column with three rows each, and the sign goes to
    // DrawScreenQuad as a flag. For a hintKind of -5, q is 4, so the cell is column 1, row 1, at u
    // 256 and v 170.
    const int32_t q = std::abs(o.hintKind) - 1;
    // The sign's cell of 256 x 170 texels (the quad takes texel coordinates).
    const float u0 = static_cast<float>(q / 3) * 256.0f, v0 = static_cast<float>(q % 3) * 170.0f;
    const float u1 = u0 + 256.0f, v1 = v0 + 170.0f;
    // The fade becomes the top byte: 0.5 gives alpha 127. rgb has to have its own top byte clear,
    // which is why the speed plan's colour is masked above.
    const uint32_t colour = static_cast<uint32_t>(o.hintFade * 255.0f) << 24 | rgb;
    const CameraRecord& r = *gCurrentCamera;
    const float cx = (static_cast<float>(r.clipRect.left) + static_cast<float>(r.clipRect.right)) * 0.5f;
    const float top = static_cast<float>(r.clipRect.top);
    // A split view gets a half-size sign at its top and does not look at the stop timer. A single
    // view puts the sign below the mirror and drops it while a stop or reset flash is timed, since
    // the timer panel needs that place.
    if (gRaceInfo.SplitScreen) {
        DrawScreenQuad(colour, cx - 40.0f, top + 4.0f, 80.0f, 52.0f, u0, v0, u1, v1, o.hintKind < 0,
                       gStdTextures[kTexPfeile]);
    } else if (StopTimerIdle(car)) {
        const float y = top + 15.0f + gMirrorHeight;
        // Changes the shared mapping, not a local: the centre stays here for what is drawn later
        // in this pass, until SetOverlayMapping sets it anew.
        gHudCentre[1] = y - 4.0f;
        DrawScreenQuad(colour, cx - 80.0f, y, 160.0f, 104.0f, u0, v0, u1, v1, o.hintKind < 0, gStdTextures[kTexPfeile]);
    }
}

std::string DataSetText(int32_t id);

constexpr int32_t kTextHullContact = 586;

// "Hull contact": while the race rules find the car touching another's hull, unless it is being
// destroyed or has finished.
void DrawLocalizedHint(const AutoStruct& car) {
    if (!gRaceModeFlag453[0] || car.destructionStage != 0 || (car.body.carFlags & kCarFlagFinished) || !gCurrentCamera)
        return;
    const std::string text = DataSetText(kTextHullContact);
    if (text.empty()) return;
    const CameraRecord& r = *gCurrentCamera;
    const float cx = (static_cast<float>(r.clipRect.left) + static_cast<float>(r.clipRect.right)) * 0.5f;
    const float cy = (static_cast<float>(r.clipRect.top) + static_cast<float>(r.clipRect.bottom)) * 0.5f;
    // In the view's own pixels.
    Overlay2D::SetPixelProjection();
    // The height is a third of the view's middle plus 15, not the middle itself: with a clip
    // rectangle from 0 to 600 and the viewport at 0, it is 300 / 3 + 15 = 115.
    Overlay2D::DrawText(gVecFontBold, text.c_str(), cx - static_cast<float>(r.viewport.x),
                        (cy - static_cast<float>(r.viewport.y)) / 3.0f + 15.0f, 50.0f, 0xFFFFFFFFu, 0.0f,
                        kTextCentre | kTextMiddle, false);
}

// The hull hint comes first and does not depend on a message running. The message itself is driven
// by the car's centreMessageTimer, which is counted down here and nowhere else in these functions.
void DrawCenterMessage(AutoStruct& car, PlayerOverlayState& o) {
    DrawLocalizedHint(car);
    // A suppressed message also stops ageing, so it goes on from the same point once the flag is
    // cleared.
    if (o.centreSuppressed || !gCurrentCamera) return;
    float& t = car.centreMessageTimer;
    if (t <= 0.0f) {
        o.centreText[0] = '\0';
        return;
    }
    // Aged before the look is computed and clamped at 0, so the last frame comes out with alpha 0
    // and size 0. The text is emptied on the call after that.
    t = std::max(0.0f, t - gFrameTime);
    float a, scale;
    CentreMessageLook(t, a, scale);
    const CameraRecord& r = *gCurrentCamera;
    const float left = static_cast<float>(r.clipRect.left), right = static_cast<float>(r.clipRect.right);
    const float top = static_cast<float>(r.clipRect.top), bottom = static_cast<float>(r.clipRect.bottom);
    float size = 24.0f * scale;
    const float w = Overlay2D::MeasureText(o.centreText, gVecFontBold, size);
    // Shrinks a line that is too wide in proportion: 1600 wide in a view of 800 halves the size.
    // The second test keeps a zero width out of the division.
    if (w > right - left && w > 0.0f) size *= (right - left) / w;
    // Both forms put the line a third of the way down. The split form allows for a view that does
    // not start at 0: from 300 to 600 it gives (600 + 600) / 3 = 400.
    const float y = gRaceInfo.SplitScreen ? (2.0f * top + bottom) / 3.0f : (top + bottom) / 3.0f;
    // The clamp matters, because CentreMessageLook returns a negative alpha for timers above 3 and
    // converting that to an unsigned value would be undefined.
    const uint32_t colour = static_cast<uint32_t>(std::clamp(a, 0.0f, 255.0f)) << 24 | (o.centreColour & 0xFFFFFFu);
    Overlay2D::SetPixelProjection();
    Overlay2D::DrawText(gVecFontBold, o.centreText, (left + right) * 0.5f - static_cast<float>(r.viewport.x),
                        y - static_cast<float>(r.viewport.y), size, colour, 0.0f, kTextCentre | kTextMiddle, false);
}

constexpr int32_t kTextStopHere = 582;
constexpr int32_t kTextTimeUp = 583, kTextHoldOn = 584, kTextResetting = 585;
constexpr int32_t kTextBlockerPassed = 580, kTextBlockerBehind = 581;
constexpr int16_t kMode8Blocker = 1;  // game type 8: the grid entry of the car the others must get past
constexpr uint32_t kStatusYellow = 0xFFFFFF00u;
constexpr float kStatusTextSize = 30.0f;

// The caption size that fits the view's clip width.
float FittedSize(const std::string& text, const VecFont& font, float size) {
    if (!gCurrentCamera) return size;
    const float width = static_cast<float>(gCurrentCamera->clipRect.right - gCurrentCamera->clipRect.left);
    const float w = Overlay2D::MeasureText(text.c_str(), font, size);
    // Width is taken to grow in proportion to size: a text 1000 wide at size 30 in a view of 800
    // comes down to 24. Without a camera the wanted size is returned unchanged.
    return w > width && w > 0.0f ? size * width / w : size;
}

std::string DataSetText(int32_t id) {
    TFC::CF_NDDataSet* ds = GetGameDataSet();
    // Without a data set the text is empty. The two prompt functions then draw nothing, while the
    // timer panel goes on without its caption.
    return ds ? ds->GetText(TFC::CF_NDReference{0, 1, id}) : std::string();
}

// A y of the 800 x 600 overlay space in viewport pixels (x needs none: things stand on the centre).
float OverlayY(float y) {
    float x = 0.0f;
    MapHud(x, y);
    return y;
}

// The caption of the timer panel (and the stop prompt, which stands in its place): yellow, centred in the
// view, below the mirror in a single view, in the overlay's scale. Its top in screen pixels.
float DrawStatusCaption(const CameraRecord& r, const std::string& text, float size) {
    const float cx = (static_cast<float>(r.clipRect.left) + static_cast<float>(r.clipRect.right)) * 0.5f;
    const float s = gHudViewportSet ? gHudScale[1] : 1.0f;
    // The mirror's height is divided by the scale to bring it into overlay units, since OverlayY
    // maps the sum afterwards: at a scale of 2, a height of 120 counts as 60.
    const float y = static_cast<float>(r.clipRect.top) + 8.0f + (gRaceInfo.SplitScreen ? 0.0f : gMirrorHeight / s);
    Overlay2D::SetPixelProjection();
    // An empty caption skips just the text. The position is still returned, so the stopwatch and
    // pie below keep their place.
    if (!text.empty())
        Overlay2D::DrawText(gVecFontBold, text.c_str(), cx - static_cast<float>(r.viewport.x),
                            OverlayY(y + 0.75f * size) - static_cast<float>(r.viewport.y), size * s, kStatusYellow, 0.0f,
                            kTextCentre, false);
    // This is the value before OverlayY. DrawTimerPanel stacks the stopwatch and the pie on it in
    // the same units, so returning the mapped one would scale them twice.
    return y;
}

// The running timer of the view's car: a stop at a route point, the reset flash, or the current
// objective's timer; a caption, a stopwatch and the pie of the time gone with the seconds left.
void DrawTimerPanel(AutoStruct& car, PlayerOverlayState& o) {
    const std::ptrdiff_t index = &car - gCars;
    if (index < 0 || index >= kRaceMaxCars || !gCurrentCamera) return;
    // One of several sources is chosen below: the car's stop time or, in game type 8, the
    // blocker's clock, then the reset flash, then the objective. What wins ends up in elapsed and
    // limit, and a caption left at -1 is filled in from the game type.
    float elapsed = gCarRace[index].StopTimer, limit = gRaceInfo.StopTime;
    if (gGameType == 8) {
        // The blocking car's clock: it runs while that car is out of first place, and the race is
        // decided one second after it reaches the stop limit.
        elapsed = 0.0f;
        for (int32_t k = 0; k < std::min(RaceCarCount(), kRaceMaxCars); ++k)
            if (gRaceInfo.Grid[k].GridPosition == kMode8Blocker) {
                // Taking off a second keeps the panel hidden at first: a clock of 1.0 gives 0,
                // which counts as not running. With no blocking car in the grid elapsed stays 0,
                // so the car's own stop time is not shown in this game type.
                elapsed = gMode8Timer - 1.0f;
                break;
            }
    }
    int32_t caption = -1;
    bool reset = false;
    // The reset flash is taken when nothing else is running, and it shuts out the objective. An
    // objective whose GetTimer succeeds does replace a stop that is running. The negated
    // comparison lets a NaN count as not running.
    if (!(elapsed > 0.0f) && car.resetTimer > 0.0f) {
        // resetTimer counts down from 2, the panel counts up: 1.5 left on it reads as 0.5 gone of
        // 2. At 2 or above the result is not positive and the panel stays hidden.
        elapsed = 2.0f - car.resetTimer;
        limit = 2.0f;
        reset = true;
    } else if (gCurrentObjective) {
        float e = 0.0f, l = 0.0f;
        int32_t id = -1;
        if (gCurrentObjective->GetTimer(e, l, id)) elapsed = e, limit = l, caption = id;
    }
    if (!(elapsed > 0.0f) || !std::isfinite(elapsed) || !std::isfinite(limit)) return;
    const float left = limit - elapsed;
    if (caption < 0) {
        if (reset)
            caption = kTextResetting;
        else if (gGameType == 8)
            caption = gRaceInfo.Grid[index].GridPosition == kMode8Blocker ? kTextBlockerPassed : kTextBlockerBehind;
        else
            caption = gGameType == 3 ? (left > 0.0f ? kTextStopHere : kTextTimeUp) : kTextHoldOn;
    }
    const std::string text = DataSetText(caption);
    // Once the time is up the panel disappears. In game type 3 its text moves to the centre
    // message, which DrawCenterMessage shows from the next frame, having already run in this one.
    if (!(left > 0.0f)) {
        if (gGameType == 3 && !(car.body.carFlags & kCarFlagFinished)) {
            std::snprintf(o.centreText, sizeof o.centreText, "%s", text.c_str());
            // Set again on each frame the condition holds, so the message stays near the start of
            // its animation and plays on when the stop ends or the car finishes.
            car.centreMessageTimer = 2.75f;
            o.centreColour = 0xFFFFFFFFu;
            o.centreSuppressed = 0;
        }
        return;
    }
    const CameraRecord& r = *gCurrentCamera;
    const float cx = (static_cast<float>(r.clipRect.left) + static_cast<float>(r.clipRect.right)) * 0.5f;
    const float s = gHudViewportSet ? gHudScale[1] : 1.0f;
    const float size = FittedSize(text, gVecFontBold, kStatusTextSize);
    const float y = DrawStatusCaption(r, text, size);
    DrawScreenQuad(0xFFFFFFFFu, cx - 34.0f, y + size, 68.0f, 88.0f, 428.0f, 401.0f, 511.0f, 510.0f, false,
                   gStdTextures[kTexElemente]);
    // Placed 56 units below the top of the 88-unit stopwatch, so that the pie and the seconds lie
    // on its face.
    const float pieY = y + size + 56.0f;
    DrawTimerPie(cx, pieY, limit > 0.0f ? elapsed / limit : 1.0f);
    char seconds[32];
    // Shows the time left, not the time gone, to a tenth of a second.
    std::snprintf(seconds, sizeof seconds, "%.1f", left);
    Overlay2D::SetPixelProjection();
    // The number shrinks with its caption.
    Overlay2D::DrawText(gHudFontBold, seconds, cx - static_cast<float>(r.viewport.x), OverlayY(pieY) - static_cast<float>(r.viewport.y),
                        size * s, 0xFFFFFFFFu, 0.0f, kTextCentre | kTextMiddle, false);
}

// "Stop here": the car is at a place of the career town that serves it once it stands still. The
// text stands where the timer panel's caption stands, below the mirror in a single view.
void DrawPlayerStatusText(const AutoStruct& car) {
    const std::ptrdiff_t index = &car - gCars;
    if (index < 0 || index >= kRaceMaxCars || !gCarRace[index].StopHint || !gCurrentCamera) return;
    const std::string text = DataSetText(kTextStopHere);
    if (text.empty()) return;
    DrawStatusCaption(*gCurrentCamera, text, FittedSize(text, gVecFontBold, kStatusTextSize));
}

AutoStruct* FadeCar() { return ViewCar(); }

constexpr int32_t kCameraKindMounted = 5;
constexpr float kCheatExplosionStrength = 10.0f;
constexpr float kCheatShockWaveStrength = 75.0f, kCheatShockWaveRange = 55.0f;
constexpr int32_t kJumpZoneLift = 2;
constexpr int32_t kSignSeenReach = 5;  // track points either side of the sign's point
constexpr int32_t kModelDrawMode = 3;

}  // namespace

// Both indices must be valid, as nothing is checked here. A negative difference means the target
// lies past the start line: from 4900 to 100 on a track 5000 long gives -4800 + 5000 = 200.
float TrackDistanceAhead(const RaceTrack& t, int32_t from, int32_t to) {
    const float d = t.points[to].distance - t.points[from].distance;
    return d < 0.0f ? d + t.length : d;
}

// Returns the signed cornerSign of the corner ahead, or 0 for no sign, which is also the answer
// for bad indices and for a point with no corner or apex.
int32_t TurnSignAhead(const RaceTrack& t, int32_t b, float speed, float fade) {
    if (!t.points || b < 0 || b >= t.storedCount) return 0;
    const TrackPoint& here = t.points[b];
    const int32_t apex = here.nextBigApex;
    if (here.cornerSign == 0 || apex < 0 || apex >= t.storedCount) return 0;
    // Ten track units make a metre, so ten times the speed in metres per second is the way covered
    // in one second. The floor of 1000 units, or 100 metres, holds until the speed passes 100.
    const float reach = std::max(10.0f * speed, kTurnSignMinReach);
    // A showing sign is held longer so it cannot flicker at the edge. With a reach of 1000 and the
    // apex 1200 away, a fade of 0 gives no sign, but a fade of 1 makes it 1200 - 300 = 900 and the
    // sign stays. A NaN fails the comparison and gives no sign.
    if (!(reach >= TrackDistanceAhead(t, b, apex) - kTurnSignFadeReach * fade)) return 0;
    return here.cornerSign;
}

bool DrivingWrongWay(const float tf[3], const float cf[3], const float v[3]) {
    const float facing = tf[0] * cf[0] + tf[1] * cf[1] + tf[2] * cf[2];
    const float moving = v[0] * tf[0] + v[1] * tf[1] + v[2] * tf[2];
    // Both conditions are needed. Reversing while facing along the track is not the wrong way, nor
    // is a spun car still sliding forwards, and the limit of -1 ignores a car that is nearly
    // standing.
    return facing < 0.0f && moving < -1.0f;
}

uint32_t SpeedPlanColour(float ratio) {
    // Maps the ratio onto -1 to 1 around 1.0, reaching the ends at 0.6 and 1.4: green at or below
    // 0.6, yellow at 1.0, red at or above 1.4. At 1.2, v is 0.5, so red is 255 and green 128. A
    // ratio that is not finite falls back to yellow.
    const float v = std::isfinite(ratio) ? std::clamp((ratio - 1.0f) * 2.5f, -1.0f, 1.0f) : 0.0f;
    const auto byte = [](float x) { return static_cast<uint32_t>(std::clamp(x, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return 0xFF000000u | byte(1.0f + v) << 16 | byte(1.0f - v) << 8;
}

// The timer runs down, so the branches play from top to bottom except that the hold comes last in
// the code. From 3 to 2.5 the text grows from 0 to scale 2 and turns opaque, it rests until 2,
// then shrinks and fades together: at 1, alpha is 127.5 and scale 1. Above 3 both results are
// negative.
void CentreMessageLook(float t, float& alpha, float& scale) {
    if (t > 2.5f) {
        alpha = (3.0f - t) * 510.0f;
        scale = (3.0f - t) * 4.0f;
    } else if (t < 2.0f) {
        alpha = t * 127.5f;
        scale = t;
    } else {
        alpha = 255.0f;
        scale = 2.0f;
    }
}

// Replaces a message still showing on that car. Starting with 3 seconds plays the whole animation,
// a smaller value enters it part-way, and text longer than the buffer is cut off. A null text or
// an index outside either array is ignored.
void ShowCentreMessage(int32_t car, const char* text, float seconds, uint32_t colour) {
    if (car < 0 || car >= kMaxCars || car >= 16 || !text) return;
    PlayerOverlayState& o = gPlayerOverlays[car];
    std::snprintf(o.centreText, sizeof o.centreText, "%s", text);
    o.centreColour = colour;
    // Without this a message set while the flag stood would neither show nor age.
    o.centreSuppressed = 0;
    gCars[car].centreMessageTimer = seconds;
}

void DrawPlayerHudOverlays() {
    // Leaving here also stops the timers that are advanced while drawing, so a message picks up
    // where it was when the dialog closes.
    if (RaceFrozenByDialog() || gRaceFinished) return;
    AutoStruct* car = ViewCar();
    PlayerOverlayState* o = OverlayOf(car);
    if (!car || !o) return;
    // During a flyover the centre message is the one overlay left. It works in view pixels, so it
    // needs no mapping.
    if (gFlyoverActive) {
        DrawCenterMessage(*car, *o);
        return;
    }
    DrawCarNameTags();
    // Done ahead of the mounted-view exit, so that leaving there does not keep an earlier mapping
    // in force.
    ResetOverlayMapping();
    // The fixed car-mounted view shows the bare picture.
    const int32_t slot = RaceCarControllerSlot(static_cast<int32_t>(car - gCars));
    // A slot outside the camera table skips this test, and the car gets the full overlays.
    if (slot >= 0 && slot < kPlayerCameraKinds && gPlayerCameraKind[slot] == kCameraKindMounted) return;
    SetOverlayMapping();
    if (gHudVisible && !DeveloperPageOpen() && gRaceOptionFlag) DrawDrivingHint(*car, *o);
    DrawCenterMessage(*car, *o);
    DrawTimerPanel(*car, *o);
    DrawPlayerStatusText(*car);
    ShowCarStatusMessage();
    ApplyRaceCheats();
    // In a split screen the fades are drawn as part of this view's pass, after the texts so that
    // they cover them. A single view gets none from here.
    if (gRaceInfo.SplitScreen) {
        DrawIntroFade();
        DrawPlayerFlash();
        DrawPlayerFade();
    }
    ResetOverlayMapping();
}

// screenFade runs down to 0 in stages: above 2 it waits and nothing is drawn, from 2 to 1 the
// picture goes to black, from 1 to 0 it comes back. At 1.5 the alpha is 0.5 * 255 = 127.
void DrawIntroFade() {
    AutoStruct* car = FadeCar();
    if (!car) return;
    float& t = car->screenFade;
    if (t <= 0.0f) {
        t = 0.0f;
        gFlyoverEndGuard = 0;
        return;
    }
    const bool frozen = RaceFrozenByDialog();
    if (t > 2.0f) {
        if (!frozen) t -= gFrameTime;
        return;
    }
    const float a = t > 1.0f ? (2.0f - t) * 255.0f : t * 255.0f;
    // The last second of a fade from black ends a flyover that is still running behind it, also while
    // a dialog holds the race.
    if (t <= 1.0f && !gFlyoverEndGuard && gHudEndFlyover) gHudEndFlyover();
    // A dialog cuts short the stage that brings the picture back, and holds the darkening stage
    // where it is. Neither is drawn meanwhile.
    if (frozen) {
        if (t <= 1.0f) t = 0.0f;
        return;
    }
    t -= gFrameTime;
    FillViewport(static_cast<uint32_t>(std::clamp(a, 0.0f, 255.0f)) << 24);
}

void MarkTurnSignSeen(int32_t signPoint, int32_t car) {
    const int32_t n = gRaceTrack.storedCount;
    if (!gTrackObjects || gNumTrackObjects <= 0 || n <= 0 || signPoint < 0 || signPoint >= n || car < 0 || car >= 8) return;
    // Each car owns four bits of the mask and this sets the lowest of them: car 0 gives 0x1, car 1
    // gives 0x10. Eight cars fill the 32 bits, hence the limit on car above.
    const uint32_t bit = 1u << (4 * car);
    for (int32_t i = 0; i < gNumTrackObjects; ++i) {
        TrackObject& a = gTrackObjects[i];
        if (a.trackPoint < 0 || a.trackPoint >= n) continue;
        int32_t d = std::abs(a.trackPoint - signPoint);
        // On a loop the shorter way round counts. With 500 points, an object at 498 and a sign at
        // 2 are 496 apart directly but 4 across the start line, which is within reach.
        if (gTrackIsLoop) d = std::min(d, n - d);
        if (d <= kSignSeenReach) a.seenMask |= bit;
    }
}

// A flag of 1 is a request and 2 means carried out. Since this runs from the drawing pass, moving
// the flag on is what keeps an effect from being applied again on the next frame.
void ApplyRaceCheats() {
    uint8_t* const flags = gRaceCheatFlags;
    if (flags[0] == 1) flags[0] = 2;
    if (flags[1] == 1) {
        gExplosionStrength = kCheatExplosionStrength;
        gShockWave = {kCheatShockWaveStrength, kCheatShockWaveRange};
        flags[1] = 2;
    }
    if (flags[2] == 1) {
        gRaceInfo.BoostEnabled = 1;
        gRaceInfo.BoostBudget = 1.0f;
        // Cars out of play are passed over. The budget is set first, so that it is in place when
        // the reset runs.
        for (int32_t i = 0; i < RaceCarCount(); ++i)
            if (!(gCars[i].body.carFlags & kCarFlagOutOfPlay)) ResetCarBoostState(&gCars[i]);
        flags[2] = 2;
    }
    if (gCheatMode == 1) gCheatMode = 2;
}

// Gives the marker's place and scaled axes at the race's target point, sized to the given car. On
// false neither rows nor at has been written.
bool JumpZoneMarkerPose(const AutoStruct& car, const Vec3& extent, Mat3& rows, Vec3& at) {
    const int32_t point = gRaceInfo.TargetTrackPoint;
    if (!RaceTrackLoaded() || point < 0 || point >= gRaceTrack.storedCount) return false;
    // The extents are divisors below. Written as negated comparisons, the tests turn away NaN as
    // well as zero and negative sizes.
    if (!(extent.x > 0.0f) || !(extent.y > 0.0f) || !(extent.z > 0.0f)) return false;
    const TrackPoint& p = gRaceTrack.points[point];
    const Vec3 side = Mat3Column(p.orientation, 0);
    at = p.position + side * p.lineOffset + Vec3{0.0f, static_cast<float>(kJumpZoneLift), 0.0f};
    // The car's width, height and half length over the marker's extents, times the race's scale.
    const float* b = car.obstacleBounds;
    const float scale = gRaceInfo.TargetScale;
    // For example, a width of 9 over an extent of 3 at a target scale of 1 stretches the marker
    // three times. Length uses half the distance between two bounds, while width and height take a
    // single bound.
    const float s[3] = {b[3] / extent.x * scale, b[4] / extent.y * scale, (b[5] - b[2]) * 0.5f / extent.z * scale};
    for (int32_t r = 0; r < 3; ++r) {
        // The result is transposed: axis r is a column of the track point's orientation and
        // becomes row r here, multiplied by its own scale.
        const Vec3 axis = Mat3Column(p.orientation, r) * s[r];
        rows(r, 0) = axis.x;
        rows(r, 1) = axis.y;
        rows(r, 2) = axis.z;
    }
    return true;
}

void DrawJumpZoneMarker() {
    const AutoStruct* car = ViewCar();
    if (!car || car->statusActive || car->statusHandled) return;
    const ModelRecord* m = GetModel(gTargetMarkerModel);
    Mat3 rows{};
    Vec3 at{};
    // The model and pose are settled before BeginModelPass, so no exit can leave a pass open.
    if (!m || !JumpZoneMarkerPose(*car, m->boundsMax, rows, at)) return;
    BeginModelPass();
    DrawModel(gTargetMarkerModel, rows, at, 1.0f, 0.0f, nullptr, nullptr, -1, kModelDrawMode, false, 1.0f, false, false);
    EndModelPass();
}

// Draws the flash from resetTimer without counting it down. From 2 to 1.25 the view goes black,
// from 1.25 to 0.75 it stays covered and brightens to mid grey, and below that the grey clears. At
// 1.0 the grey is 0.5 * 128 = 64, which makes 0xFF404040.
void DrawPlayerFlash() {
    AutoStruct* car = FadeCar();
    if (!car) return;
    const float t = car->resetTimer;
    if (!(t > 0.0f && t < 2.0f)) return;
    // A dialog ends the clearing stage at once by zeroing the timer. In the earlier stages the
    // timer is left alone and the picture stays uncovered.
    if (RaceFrozenByDialog()) {
        if (t <= 0.75f) car->resetTimer = 0.0f;
        return;
    }
    uint32_t colour;
    if (t > 1.25f) {
        colour = static_cast<uint32_t>(std::clamp((2.0f - t) * 340.0f, 0.0f, 255.0f)) << 24;
    } else if (t > 0.75f) {
        const uint32_t c = static_cast<uint32_t>(std::clamp((1.0f - (t - 0.75f) * 2.0f) * 128.0f, 0.0f, 255.0f));
        colour = 0xFF000000u | c << 16 | c << 8 | c;
    } else {
        colour = static_cast<uint32_t>(std::clamp(t * 340.0f, 0.0f, 255.0f)) << 24 | 0x7F7F7Fu;
    }
    FillViewport(colour);
}

// Follows gPlayerCar, unlike the intro fade and the flash, which follow the viewed car. flashPulse
// is the strength itself, so 0.5 gives grey at alpha 127, and a value above 1 draws nothing. It is
// not counted down here.
void DrawPlayerFade() {
    if (gPlayerCar < 0 || gPlayerCar >= kMaxCars) return;
    AutoStruct& car = gCars[gPlayerCar];
    const float t = car.flashPulse;
    if (!(t > 0.0f && t <= 1.0f)) return;
    if (RaceFrozenByDialog()) {
        car.flashPulse = 0.0f;
        return;
    }
    FillViewport(static_cast<uint32_t>(t * 255.0f) << 24 | 0x7F7F7Fu);
}

namespace {

constexpr int32_t kVkF2 = 0x71, kVkF3 = 0x72, kVkF4 = 0x73, kVkF6 = 0x75, kVkF7 = 0x76, kVkF8 = 0x77, kVkF9 = 0x78, kVkF10 = 0x79,
                  kVkF12 = 0x7B, kVkScrollLock = 0x91;
constexpr int32_t kSuspensionStates = 4;
constexpr int32_t kMirrorGameOption = 8;
constexpr int32_t kLineStep = 14;
constexpr int32_t kSetupLineStep = 12;
constexpr int32_t kSetupColumnStep = 256;
constexpr uint32_t kSetupSelected = 0xFF00FF00u;
constexpr uint32_t kSetupOther = 0xFF808080u;

// The acceleration page's stopwatch: it starts when the car pulls away from standstill and notes
// when 100, 200 and 300 km/h are reached and the speed after 40 seconds.
struct AccelerationWatch {
    float time = 0;
    float reached[3] = {};
    float speedAt40 = 0;
    float countdown = 0;
    int32_t car = -1;
};
// Written by RunAccelerationWatch and read by AccelerationPageLines. The car index of -1 makes the
// first run start afresh, and 0 in reached means that speed has not been reached yet.
AccelerationWatch gAcceleration;

void RunAccelerationWatch(const AutoStruct& car, int32_t index) {
    AccelerationWatch& w = gAcceleration;
    const float kmh = car.body.speed * 3.6f;
    // Dropping below 1 km/h or switching cars wipes the results, so they can be read as long as
    // the same car keeps rolling.
    if (w.car != index || kmh < 1.0f) {
        w = AccelerationWatch{};
        w.car = index;
        return;
    }
    const float before = w.time;
    w.time += gFrameTime;
    for (int k = 0; k < 3; ++k)
        if (w.reached[k] == 0.0f && kmh >= 100.0f * static_cast<float>(k + 1)) w.reached[k] = w.time;
    // Comparing the time before and after this frame catches the 40-second mark once, whatever the
    // frame length.
    if (before < 40.0f && w.time >= 40.0f) w.speedAt40 = kmh;
    w.countdown = std::max(0.0f, 40.0f - w.time);
}

const AutoStruct* PlayerCar() { return gPlayerCar >= 0 && gPlayerCar < kMaxCars ? &gCars[gPlayerCar] : nullptr; }

void DrawLinesDown(const std::vector<std::string>& lines, int32_t x, int32_t y) {
    for (const std::string& text : lines) {
        DrawBitmapTextShadowed(text.c_str(), x, y);
        y += kLineStep;
    }
}

// A format with three conversions may leave out d, as printf ignores surplus arguments. The values
// are doubles, so the format must hold floating-point conversions.
void DrawOneLine(int32_t x, int32_t y, const char* format, double a, double b, double c, double d = 0.0) {
    char line[96];
    std::snprintf(line, sizeof line, format, a, b, c, d);
    DrawBitmapTextShadowed(line, x, y);
}

// The car-setup readout in columns: a line that would reach the bottom starts the next column.
void DrawCarSetupPage(AutoStruct& car, int32_t L, int32_t T, int32_t B) {
    char line[96];
    std::snprintf(line, sizeof line, "Model: %i (%s)", car.carData.carId, car.carData.displayName);
    DrawFixedWidthText(kSetupOther, line, L, T);
    int32_t x = L, y = T + kSetupLineStep;
    for (int32_t i = 0; i < kCarSetupLines; ++i) {
        // The first column starts a line lower because the model heading stands above it, later
        // ones start at the top. Testing y > T keeps a column from being skipped while still
        // empty, in a view too low for one line.
        if (y + kSetupLineStep > B && y > T) {
            x += kSetupColumnStep;
            y = T;
        }
        // Copied into a local buffer because the next line changes it in place. The cast to
        // unsigned char there is required, as toupper is undefined for negative character values.
        std::snprintf(line, sizeof line, "%s", FormatCarSetupLine(&car, i));
        for (char* c = line; *c; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
        DrawFixedWidthText(i == gHudDeveloperPages.carSetupLine ? kSetupSelected : kSetupOther, line, x, y);
        y += kSetupLineStep;
    }
}

}  // namespace

// Returns true when the key was used here. The page flags changed are read at the next drawing
// pass, nothing is drawn from here.
bool HandleDeveloperKey(int32_t key) {
    HudDeveloperPages& p = gHudDeveloperPages;
    switch (key) {
    case kVkF2: gNoRespawn = gNoRespawn ? 0 : 1; return true;
    case kVkF3: p.statistics = p.statistics ? 0 : 1; return true;
    case kVkF4: {
        // Off, acceleration, head, steering, coordinates, off.
        uint8_t* pages[] = {&p.acceleration, &p.head, &p.steering, &p.coordinates};
        // Finds the open page, closes the four and opens the next. Steering is number 2, so number
        // 3, the coordinates, follows, and from there 4 opens nothing. If several were open, the
        // last one counts.
        int open = -1;
        for (int i = 0; i < 4; ++i)
            if (*pages[i]) open = i;
        for (uint8_t* page : pages) *page = 0;
        if (open + 1 < 4) *pages[open + 1] = 1;
        return true;
    }
    case kVkF6:
        // The mirror's key: the player's mirror option, kept in the profile like the options screen's.
        gControlOptionA = gControlOptionA ? 0 : 1;
        // Without a profile the option still changes, but is not stored there.
        if (gHudProfile) gHudProfile->gameOptions[kMirrorGameOption] = gControlOptionA;
        return true;
    // 0 is closed and 1 the plain heading. From 2 on, a value v shows torque entry v - 1, and the
    // last value before the wrap gives the speed heading without an entry.
    case kVkF7: p.engineTable = (p.engineTable + 1) % (kCarTorqueTable + 2); return true;
    case kVkF8: p.carSetup = p.carSetup ? 0 : 1; return true;
    case kVkF9: p.lightParams = p.lightParams ? 0 : 1; return true;
    case kVkF10: p.trafficLabels = p.trafficLabels ? 0 : 1; return true;
    case kVkScrollLock: gHudVisible = gHudVisible ? 0 : 1; return true;
    // The clamp brings a stray value into range before stepping: 7 becomes 3 and wraps to 0, and
    // -1 becomes 0 and steps to 1.
    case kVkF12: gSuspensionOverride = (std::clamp(gSuspensionOverride, 0, kSuspensionStates - 1) + 1) % kSuspensionStates; return true;
    default: return false;
    }
}

// Null stands for the normal state, and the caller draws no line then.
const char* SuspensionStateLine() {
    switch (gSuspensionOverride) {
    case 1: return "FEDERUNG AUS !";
    case 2: return "FEDERUNG MAX !";
    case 3: return "FEDERUNG MIN !";
    default: return nullptr;
    }
}

bool DeveloperPageOpen() {
    const HudDeveloperPages& p = gHudDeveloperPages;
    // While this holds, DrawPlayerHudOverlays leaves out the driving hint. The setup, light and
    // traffic label pages are not counted, so the hint stays beside them.
    return gNoRespawn || p.statistics || p.acceleration || p.head || p.steering || p.coordinates || p.engineTable > 0;
}

void DrawRaceInfoOverlay() {
    if (!gHudVisible || !gCurrentCamera) return;
    const CameraRecord& r = *gCurrentCamera;
    const HudLayer& layer = r.hud;
    const HudDeveloperPages& pages = gHudDeveloperPages;
    AutoStruct* car = gPlayerCar >= 0 && gPlayerCar < kMaxCars ? &gCars[gPlayerCar] : nullptr;
    // Runs whether or not the acceleration page is open, so the times are ready when it is. It
    // stands still while the HUD is hidden, because of the exit above.
    if (car) RunAccelerationWatch(*car, gPlayerCar);
    if (gNoRespawn && gRaceMode != 1 && car) {
        // The upper clamp keeps the hundredths within 32 bits: a million seconds make 100 million.
        // As an example, 75.5 seconds give 7550, printed as 1:15.50.
        const float seconds = std::clamp(car->RaceTime, 0.0f, 1.0e6f);
        const int32_t t = static_cast<int32_t>(seconds * 100.0f);
        char text[32];
        std::snprintf(text, sizeof text, "%i:%02i.%02i", t / 6000, (t / 100) % 60, t % 100);
        Overlay2D::SetPixelProjection();
        Overlay2D::DrawText(gHudFontBold, text, 160.0f * layer.unitScaleX,
                            (layer.virtualHeight - 30.0f) * layer.unitScaleY, 20.0f * layer.unitScaleY, 0xFFFFFFFFu,
                            0.0f, kTextLeft, false);
    }
    if (!car) return;
    // The pages are laid out in the view's own pixels, not on the overlays' scaled 800 x 600 screen.
    ResetOverlayMapping();
    const int32_t L = r.clipRect.left, T = r.clipRect.top, B = r.clipRect.bottom;
    Overlay2D::SetPixelProjection();
    if (pages.trafficLabels && gTrafficMain) gTrafficMain->DrawDebugLabels();
    if (pages.statistics) {
        // These lines grow upwards from the bottom, so the first one stands lowest, while the car
        // page grows downwards from the top.
        int32_t y = B - 16;
        for (const std::string& text : StatisticsPageLines()) {
            DrawBitmapTextShadowed(text.c_str(), L, y);
            y -= kLineStep;
        }
        DrawLinesDown(CarPageLines(), L, T);
    }
    if (const char* suspension = SuspensionStateLine()) DrawBitmapTextShadowed(suspension, L, B - 14);
    if (pages.acceleration) DrawLinesDown(AccelerationPageLines(), L, T);
    if (pages.head)
        DrawOneLine(L, T, "HEAD: %.2f/%.2f/%.2f", car->headOffset.x, car->headOffset.y, car->headOffset.z);
    if (pages.steering)
        DrawOneLine(L, T, "LENK: %.2f/%.2f/%.2f / %.2f", car->body.steeringTarget, car->body.steeringAngle,
                    car->body.steeringOutput, car->body.selfAligning);
    if (pages.coordinates) {
        const bool freeCamera = gHudMirrorScene.cameraFrozen && gHudMirrorScene.cameraFrozen();
        // With the camera frozen the page shows where the eye is, otherwise where the car is.
        const Vec3 at = freeCamera ? r.eye : car->body.worldPosition;
        DrawOneLine(L, T, "KOORD: %.1f/%.1f/%.1f", at.x, at.y, at.z);
    }
    if (pages.engineTable > 0) {
        char line[96];
        if (pages.engineTable == 1) std::snprintf(line, sizeof line, "TACHO:");
        else std::snprintf(line, sizeof line, "RPM: (%i)", static_cast<int32_t>(car->body.engineSpeed));
        DrawBitmapTextShadowed(line, L, T);
        const int32_t i = pages.engineTable - 1;
        // Entry 0 has no line of its own, and the upper bound keeps the page's last value from
        // reading past the table.
        if (i >= 1 && i < kCarTorqueTable) {
            // The entry: its engine speed, its torque and the torque at full and no throttle there.
            const float rpm = car->body.torqueStep * static_cast<float>(i);
            std::snprintf(line, sizeof line, "-> [%i] %.2f/%.2f/%.2f", i, static_cast<double>(rpm),
                          static_cast<double>(car->body.torqueCurve[i]),
                          static_cast<double>(LookupEngineTorque(car, rpm, 1.0f)));
            DrawBitmapTextShadowed(line, L, T + kLineStep);
            std::snprintf(line, sizeof line, "-> %.2f/%.2f/%.2f", static_cast<double>(LookupEngineTorque(car, rpm, 0.0f)),
                          static_cast<double>(car->body.maxTorque), static_cast<double>(car->body.maxEngineSpeed));
            DrawBitmapTextShadowed(line, L, T + 2 * kLineStep);
        }
    }
    if (pages.carSetup) DrawCarSetupPage(*car, L, T, B);
    if (pages.lightParams) DrawLightParamList();
}

std::vector<std::string> AccelerationPageLines() {
    std::vector<std::string> lines;
    const AutoStruct* car = PlayerCar();
    if (!car) return lines;
    const AccelerationWatch& w = gAcceleration;
    char line[96];
    // Copies the shared buffer, so each line must be put before the next one is formatted. The
    // other page builders work the same way.
    auto put = [&] { lines.emplace_back(line); };
    std::snprintf(line, sizeof line, "TIME: %.2f", static_cast<double>(w.time));
    put();
    for (int k = 0; k < 3; ++k) {
        std::snprintf(line, sizeof line, "0-%i: %.2f SEK", 100 * (k + 1), static_cast<double>(w.reached[k]));
        put();
    }
    std::snprintf(line, sizeof line, "SPD40S: %.2f KM/H", static_cast<double>(w.speedAt40));
    put();
    std::snprintf(line, sizeof line, "PROJ: %.2f", static_cast<double>(gCurrentCamera ? gCurrentCamera->projDistance : 0.0f));
    put();
    std::snprintf(line, sizeof line, "CDWN: %.2f (%.3f)", static_cast<double>(w.countdown),
                  static_cast<double>(w.countdown / 40.0f));
    put();
    return lines;
}

std::vector<std::string> CarPageLines() {
    std::vector<std::string> lines;
    const AutoStruct* player = PlayerCar();
    if (!player) return lines;
    const AutoStruct& car = *player;
    const CarPhysic& b = car.body;
    char line[128];
    auto put = [&] { lines.emplace_back(line); };
    auto d = [](float v) { return static_cast<double>(v); };
    std::snprintf(line, sizeof line, "RI %03d RZ: %.2f RP: %.2f RX: %.2f IX: %.2f %.2f", car.respawnTrackIndex,
                  d(car.lastResetTime), d(car.respawnBlink), d(car.respawnPosition.x), d(car.drivenDistance),
                  d(car.RaceTime));
    put();
    std::snprintf(line, sizeof line, "SizeL: %.2f BlockM: %.2f SizeR: %.2f", d(car.boxMinZ), d(car.boxMaxX),
                  d(car.boxMaxZ));
    put();
    if (RaceTrackLoaded()) {
        // Track units become metres at 0.1 and metres per second become km/h at 3.6.
        std::snprintf(line, sizeof line, "KR: %.2f/%.2f M MV: %.2f KM/H SI: %i", d(car.drivenDistance * 0.1f),
                      d(gRaceTrack.length * 0.1f), d(b.topSpeed * 3.6f), car.Position);
        put();
    }
    std::snprintf(line, sizeof line, "TS: %.2f %.2f KM/H", d(b.speed * 3.6f), d(b.topSpeed * 3.6f));
    put();
    std::snprintf(line, sizeof line, "G: %.2f B: %.2f BP: %.2f GD:%.2f", d(b.throttle), d(b.brake), d(b.handbrake),
                  d(b.effectiveThrottle));
    put();
    std::snprintf(line, sizeof line, "IOVR: %i %.2f HX: %.2f %.2f %.1f (VS:%.2f)", static_cast<int>(b.gear),
                  d(b.shiftTimer), d(b.frontSlip), d(b.rearSlip), d(b.slipAngle), d(b.governedSpeed * 3.6f));
    put();
    std::snprintf(line, sizeof line, "GEGPERF: %.2f (%.2f) S:%i M:%i Grip: %.2f NM:%.2f", d(gRaceInfo.OpponentLevelLive),
                  d(gRaceInfo.OpponentPerformance), gRaceInfo.TrafficLevel, gRaceInfo.ArcadeLevel, d(b.grip),
                  d(b.engineTorque));
    put();
    std::snprintf(line, sizeof line, "CFC: %i (%i) %i", b.carFlags, static_cast<int>(car.carState),
                  static_cast<int>(car.carStateWord));
    put();
    std::snprintf(line, sizeof line, "VDIMP: %f (%f) %f", d(b.localAcceleration.x), d(b.localAcceleration.z),
                  d(b.localAcceleration.y));
    put();
    std::snprintf(line, sizeof line, "QB: %.2f LB: %.2f %.2f", d(b.localAccelX), d(b.localAccelZ), d(b.frontWeightShare));
    put();
    std::snprintf(line, sizeof line, "LENK: %.6f %.6f", d(b.steeringAngle), d(b.steeringOutput));
    put();
    std::snprintf(line, sizeof line, "KUP: %.1f", d(b.clutch));
    put();
    std::snprintf(line, sizeof line, "ChkPtRI: %i (%i)", car.Lap, car.raceCounter);
    put();
    std::snprintf(line, sizeof line, "MotNM: %.1f KuppNM: %.1f RPM2: %.2f", d(b.engineTorque), d(b.clutchTorque),
                  d(b.lookupEngineSpeed));
    put();
    std::snprintf(line, sizeof line, "TSX: %.5f %.5f %.5f %.5f", d(b.wheelForwardSpeed[0]), d(b.wheelForwardSpeed[1]),
                  d(b.wheelForwardSpeed[2]), d(b.wheelForwardSpeed[3]));
    put();
    std::snprintf(line, sizeof line, "WDF: %.5f %.5f %.5f %.5f", d(b.suspensionCompression[0]),
                  d(b.suspensionCompression[1]), d(b.suspensionCompression[2]), d(b.suspensionCompression[3]));
    put();
    std::snprintf(line, sizeof line, "WXF: %.1f WZF: %.1f", d(b.lateralForce[0] + b.lateralForce[1]),
                  d(b.longitudinalForce[0] + b.longitudinalForce[1]));
    put();
    std::snprintf(line, sizeof line, "WNY: %.4f %i", d(b.orientation(1, 1)), static_cast<int>(b.wheelSkid[0]));
    put();
    std::snprintf(line, sizeof line, "PS: %i VS: %i", gPlayerCar, gViewCar);
    put();
    return lines;
}

// Building the lines has a side effect: the counters are compared with those of the previous call,
// which are then replaced. A second call in one frame would therefore show differences near zero.
std::vector<std::string> StatisticsPageLines() {
    std::vector<std::string> lines;
    if (gPlayerCar < 0 || gPlayerCar >= kMaxCars) return lines;
    const AutoStruct& car = gCars[gPlayerCar];
    char line[128];
    auto put = [&] { lines.emplace_back(line); };
    std::snprintf(line, sizeof line, "Time: %.1f", static_cast<double>(gRaceTime));
    put();
    std::snprintf(line, sizeof line, "G %i (%i)", car.body.gear, static_cast<int32_t>(car.body.engineSpeed));
    put();
    std::snprintf(line, sizeof line, "FPS %i", gFrameTime > 0.0f ? static_cast<int32_t>(1.0f / gFrameTime) : 0);
    put();
    // The device's counters since the page was last drawn (a frame while it stays open).
    static Gfx::Counters last{};
    const Gfx::Counters now = gRenderDevice ? gRenderDevice->counters() : Gfx::Counters{};
    // A counter lower than before is taken to have restarted, so its whole value counts: from 900
    // to 120 gives 120. The result is capped to fit the signed format.
    auto delta = [](uint64_t a, uint64_t b) { return static_cast<int32_t>(std::min<uint64_t>(a >= b ? a - b : a, INT32_MAX)); };
    std::snprintf(line, sizeof line, "P: %02d S: %i D: %02d W: %02d T: %i,%i C: %i S: %i (%i/%i,%i,%i+%i)",
                  delta(now.presents, last.presents), delta(now.stateSets, last.stateSets), delta(now.draws, last.draws),
                  delta(now.locks, last.locks), delta(now.stretchRects, last.stretchRects),
                  delta(now.evictions, last.evictions), delta(now.clears, last.clears), gActiveVoiceCount,
                  delta(now.stateChanges, last.stateChanges), delta(now.nativeStateSends, last.nativeStateSends),
                  delta(now.beginScenes, last.beginScenes), delta(now.flushes, last.flushes),
                  delta(now.resets, last.resets));
    put();
    std::snprintf(line, sizeof line, "BS: %02d ES: %02d PT: %02d", static_cast<int32_t>(gFrameStats.beginSceneMs),
                  static_cast<int32_t>(gFrameStats.endSceneMs), static_cast<int32_t>(gFrameStats.presentMs));
    put();
    const int32_t triangles = delta(now.primitives, last.primitives);
    // Thousands of triangles per second at this frame's rate: 20000 in 0.02 seconds make 1000. The
    // cap at 2e9 below keeps the conversion to int32_t in range.
    const double perSecond = gFrameTime > 0.0f ? static_cast<double>(triangles) / gFrameTime / 1000.0 : 0.0;
    std::snprintf(line, sizeof line, "TRIS: %i %i KPS", triangles, static_cast<int32_t>(std::min(perSecond, 2.0e9)));
    put();
    // Must follow the last use of delta, or the differences would come out as zero.
    last = now;
    std::snprintf(line, sizeof line, "CHKS: %i (%i) %i Trx: %i", car.Lap, car.raceCounter, car.Position,
                  gTrafficCarCountHook ? gTrafficCarCountHook() : 0);
    put();
    // The loose bodies awake of those kicked, and the physics step's time they share.
    std::snprintf(line, sizeof line, "PYL: %i/%i %iMS", gNumAwakePylons, gPylonSerial,
                  gPhysicsWorld ? static_cast<int32_t>(gPhysicsWorld->stepTime) : 0);
    put();
    if (gPhysicsWorld) {
        const PhysicsWorld& w = *gPhysicsWorld;
        std::snprintf(line, sizeof line, "PHYS: %.3f/%.1f/%.1f MS", static_cast<double>(w.broadphaseTime),
                      static_cast<double>(w.stepTime), static_cast<double>(w.solveTime));
        put();
    }
    return lines;
}

void DrawTimerPie(float x, float y, float fraction) {
    if (!gCurrentCamera || !std::isfinite(fraction)) return;
    MapHud(x, y);
    const float scale = gHudViewportSet ? gHudScale[1] : 1.0f;
    // The pie shows the share still left, in wedges of 10 degrees. With a quarter gone, 0.75 * 36
    // + 0.5 rounds down to 27 wedges. Less than half a wedge left draws nothing.
    const int32_t n = static_cast<int32_t>(std::floor((1.0f - std::clamp(fraction, 0.0f, 1.0f)) * 36.0f + 0.5f));
    if (n < 1) return;
    // The mapping gives screen positions, while the pixel projection counts from the view's
    // corner, so the viewport is taken off after MapHud.
    x -= static_cast<float>(gCurrentCamera->viewport.x);
    y -= static_cast<float>(gCurrentCamera->viewport.y);
    const float radius = 26.4f * scale;
    constexpr uint32_t kPieColour = 0xFFAA0000u;
    // The centre, then per rim point a solid vertex and a clear one the batcher pushes a pixel outwards.
    OverlayVertex v[2 * 36 + 3];
    uint16_t idx[9 * 36];
    v[0] = OverlayVertex{x, y, 0.0f, kPieColour, 0.0f, 0.0f, 0.0f, 0.0f};
    // One rim point more than there are wedges. For a full circle the last one lies on the first,
    // which closes the shape without wrapping any index.
    for (int32_t k = 0; k <= n; ++k) {
        // From straight up, turning counter-clockwise on the screen (y grows downwards).
        const float a = static_cast<float>(k) * 0.17453292f;
        const float dx = -std::sin(a), dy = -std::cos(a);
        const float px = x + dx * radius, py = y + dy * radius;
        v[1 + 2 * k] = OverlayVertex{px, py, 0.0f, kPieColour, 0.0f, 0.0f, 0.0f, 0.0f};
        v[2 + 2 * k] = OverlayVertex{px, py, 0.0f, kPieColour & 0x00FFFFFFu, 0.0f, 0.0f, dx, -dy};
    }
    uint32_t ni = 0;
    for (int32_t k = 0; k < n; ++k) {
        // a and b are the solid vertices at the wedge's two edges, with their clear twins one
        // index higher. Wedge 0 gives 0,3,1 for the filled slice, then 1,3,2 and 3,4,2 for the
        // soft rim.
        const uint16_t a = static_cast<uint16_t>(1 + 2 * k), b = static_cast<uint16_t>(3 + 2 * k);
        // Wound clockwise on the screen, as the batcher's own shapes are.
        const uint16_t tri[9] = {0, b, a, a, b, static_cast<uint16_t>(a + 1), b, static_cast<uint16_t>(b + 1),
                                 static_cast<uint16_t>(a + 1)};
        for (uint16_t i : tri) idx[ni++] = i;
    }
    Overlay2D::SetPixelProjection();
    Overlay2D::DrawVertices(v, nullptr, idx, static_cast<uint32_t>(2 * n + 3), ni, false);
}
