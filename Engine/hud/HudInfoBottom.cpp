/*
 * Runs the stack of mission goal boxes at the bottom of the HUD, from its config file to the drawn
 * quads and text. ReadInfoBottomConfig fills the global InfoBottomConfig, which the element's
 * methods then read. OnInsert and Update both call Refresh, which copies race state into the
 * element, and then Layout, which turns the visibilities into positions and fades. Draw2D works
 * from these stored members alone, so it shows whatever the last Refresh and Layout left. Layout
 * must follow Refresh, because it places each box by the visible flags that Refresh has just set.
 */
#include "hud/HudInfoBottom.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cars/AutoStruct.h"
#include "hud/HudCombi.h"
#include "hud/HudConfig.h"
#include "hud/HudGadgets.h"
#include "hud/HudSounds.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "race/CarRace.h"
#include "race/MissionGoals.h"
#include "race/MissionObjective.h"
#include "render/Overlay2D.h"
#include "render/OverlayFonts.h"
#include "render/Renderer.h"
#include "world/roads/Waypoints.h"

namespace {
constexpr const char* kInfoBottomFile = "stdstuff\\info_btm.lua";
// Stands for "no bound on this axis" in Layout. A zero offset direction gives this huge step, so
// the minimum picks the other axis. If both directions are zero, the step is multiplied by zero
// and the box lands on its predecessor.
constexpr float kFarStep = 1000000.0f;

// These kinds share the counts styles and the counters array. Reading, refreshing and drawing all
// branch on this test, so a kind added here also needs a count style and values in Refresh.
bool IsCounter(int k) { return k == kBoxWaypoints || k == kBoxRamps || k == kBoxCollisions || k == kBoxTankBooms; }

// Fields not set here stay zero from the braces. These colours hold only while the box's config
// section is absent, since ReadDamageStyle reseeds both from the limit's colour.
InfoDamageStyle DefaultDamageStyle() {
    InfoDamageStyle d{};
    d.maxAlign = kHudAlignRight;
    d.maxSize = 20.0f;
    d.maxColour = 0xFFFFFFFFu;
    d.damOffset[1] = 5.0f;
    d.damSize = 30.0f;
    d.damColour1 = 0xFF00FF00u;
    d.damColour2 = 0xFFFF0000u;
    return d;
}

// Each colour is seeded from the one before it just ahead of its own key, so the order of the
// lines matters: DamColor1 falls back on the limit's colour, and DamColor2 on DamColor1.
void ReadDamageStyle(HudConfigReader& r, InfoDamageStyle& d) {
    ReadHudTextKeys(r, "Max", d.maxPosition, d.maxAlign, d.maxSize, d.maxColour);
    r.Numbers("DamOffset", d.damOffset, 2);
    r.Number("DamSize", d.damSize);
    d.damColour1 = d.maxColour;
    r.Colour("DamColor1", d.damColour1);
    d.damColour2 = d.damColour1;
    r.Colour("DamColor2", d.damColour2);
}

}  // namespace

// Section names in the config file, indexed by InfoBoxKind. The order must match the enum, or a
// box would take another box's layout.
const char* const kInfoBoxNames[kInfoBoxKinds] = {"Damage",     "Waypoints", "Time",        "Ramps",
                                                  "Collisions", "TankBooms", "DamageCaused"};

// Box layouts and count styles stay zeroed. A box whose section is not read therefore has an empty
// reference rectangle, and Draw2D leaves it out.
InfoBottomConfigData DefaultInfoBottomConfig() {
    InfoBottomConfigData c{};
    c.damage = c.damageCaused = DefaultDamageStyle();
    InfoTimeStyle& t = c.time;
    t.timeAlign = kHudAlignRight;
    t.timeSize = 20.0f;
    t.timeColour[0] = 0xFF00FF00u;
    t.timeColour[1] = 0xFFFFFF00u;
    t.timeColour[2] = 0xFFFF0000u;
    t.timeColour[3] = 0x80FF0000u;
    t.threshold2 = 20.0f;
    t.blendTime2 = 3.0f;
    t.threshold3 = 10.0f;
    t.blendTime3 = 1.0f;
    t.threshold4 = 5.0f;
    c.timerSoundSeconds = 5.0f;
    return c;
}

InfoBottomConfigData InfoBottomConfig = DefaultInfoBottomConfig();
HudSound* gInfoBottomTimerSound = nullptr;

// Writes over the current InfoBottomConfig without resetting it first, so without the file the
// defaults stay, and a second read starts from the values of the first.
void ReadInfoBottomConfig() {
    InfoBottomConfigData& c = InfoBottomConfig;
    HudConfigReader r(kInfoBottomFile);
    if (!r.Found()) return;
    r.Numbers("Offset", c.offset, 2);
    for (int k = 0; k < kInfoBoxKinds; ++k) {
        // A missing section leaves that box as it was. The continue also skips LeaveSection, which
        // belongs only to a section that was entered.
        if (!r.EnterSection(kInfoBoxNames[k])) continue;
        InfoBoxLayout& b = c.boxes[k];
        r.Numbers("ReferenceRect", b.referenceRect, 4);
        const bool w = r.Number("ElementWidth", b.elementWidth);
        const bool h = r.Number("ElementHeight", b.elementHeight);
        // The two flags pass on which of the sizes the file gave, so the helper can tell a given
        // size from one left over.
        CompleteElementSize(b.referenceRect, w, h, b.elementWidth, b.elementHeight);
        r.Numbers("OffsetDir", b.offsetDir, 2);
        r.Numbers("BgCoords", b.bgCoords, 4);
        r.Numbers("BgPosition", b.bgPosition, 4);
        r.Numbers("IconCoords", b.iconCoords, 4);
        r.Numbers("IconPosition", b.iconPosition, 4);
        if (IsCounter(k)) {
            InfoCountStyle& s = c.counts[k];
            ReadHudTextKeys(r, "Count", s.countPosition, s.countAlign, s.countSize, s.countColour);
            r.Number("NumBlendTime", s.numBlendTime);
            r.Numbers("NumOffset", s.numOffset, 2);
            r.Number("NumSize1", s.numSize1);
            // Without NumSize2 the number keeps one size, and the pop then shows only as a colour
            // change, if the colours differ.
            s.numSize2 = s.numSize1;
            r.Number("NumSize2", s.numSize2);
            s.numColour1 = s.countColour;
            r.Colour("NumColor1", s.numColour1);
            s.numColour2 = s.numColour1;
            r.Colour("NumColor2", s.numColour2);
        } else if (k == kBoxTime) {
            InfoTimeStyle& t = c.time;
            r.Numbers("TimePosition", t.timePosition, 2);
            r.Align("TimeAlign", t.timeAlign);
            r.Number("TimeSize", t.timeSize);
            r.Colour("TimeColor1", t.timeColour[0]);
            // Each stage's colour falls back on the stage before. With only TimeColor1 and
            // TimeColor3 in the file, the stages use colours 1, 1, 3 and 3.
            for (int i = 1; i < 4; ++i) {
                char key[16];
                std::snprintf(key, sizeof key, "TimeColor%d", i + 1);
                t.timeColour[i] = t.timeColour[i - 1];
                r.Colour(key, t.timeColour[i]);
            }
            r.Number("TimeThreshold2", t.threshold2);
            r.Number("TimeBlendTime2", t.blendTime2);
            r.Number("TimeThreshold3", t.threshold3);
            r.Number("TimeBlendTime3", t.blendTime3);
            r.Number("TimeThreshold4", t.threshold4);
        } else {
            // Only the two damage kinds reach this branch, and they share one set of keys but keep
            // separate styles.
            ReadDamageStyle(r, k == kBoxDamage ? c.damage : c.damageCaused);
        }
        r.LeaveSection();
    }
    if (r.EnterSection("Sounds")) {
        r.Text("SoundTimer", c.timerSound, sizeof c.timerSound);
        r.Number("TimerSoundNumSeconds", c.timerSoundSeconds);
        r.LeaveSection();
    }
}

// The tests are nested, so the thresholds must descend: threshold3 is looked at only once the
// blend below threshold2 is over. With the defaults, 18.5 seconds lies between 17 and 20 and gives
// (20 - 18.5) / 3, an even mix of the first two colours. A blend time of zero cannot divide,
// because no time is both below the threshold and above it.
uint32_t InfoTimeColour(const InfoTimeStyle& s, float t) {
    uint32_t c = s.timeColour[0];
    if (t < s.threshold2) {
        if (t > s.threshold2 - s.blendTime2)
            return HudBlendColour(s.timeColour[0], s.timeColour[1], (s.threshold2 - t) / s.blendTime2);
        c = s.timeColour[1];
        if (t < s.threshold3) {
            if (t > s.threshold3 - s.blendTime3)
                return HudBlendColour(s.timeColour[1], s.timeColour[2], (s.threshold3 - t) / s.blendTime3);
            c = s.timeColour[2];
            // At exactly zero the pulse is left out, so a clock that has run out shows the steady
            // third colour.
            if (t > 0.0f && t < s.threshold4) {
                // Rounding the threshold up gives a whole number of cycles, so p is 0 where the
                // pulse begins and the colour does not jump. With a threshold of 5 the pulse lasts
                // one second: p is 0 at 5.0 seconds, 1 at 4.5 and 0 again at 4.0.
                const float p = 0.5f - 0.5f * std::cos(t / s.threshold4 * std::ceil(s.threshold4) * kTwoPi);
                c = HudBlendColour(s.timeColour[2], s.timeColour[3], p);
            }
        }
    }
    return c;
}

float HUDElement_Info2::Refresh(bool inserting, float dt) {
    const RaceInfo& ri = gRaceInfo;
    const AutoStruct* car = HudViewCar();
    const float before = time;
    bool vis[kInfoBoxKinds] = {};
    int32_t values[kInfoBoxKinds] = {}, totals[kInfoBoxKinds] = {};
    vis[kBoxDamage] = ri.GoalLimit[kGoalMaxDamage] > 0 || (gGameType == 16 && ri.OpponentDamageLimit > 0.0f);
    // The clamp comes before the cast because converting a float outside the integer's range is
    // undefined in C++. Without a car the last damage stays.
    if (car) damage = static_cast<int32_t>(std::clamp(std::floor(car->Damage), -1.0e9f, 1.0e9f));
    // Game type 16: once the player has switched cars, the car driven is held to the opponents' limit.
    damageLimit = gGameType == 16 && gCarSwitched
                      ? static_cast<int32_t>(std::clamp(std::floor(ri.OpponentDamageLimit), 0.0f, 1.0e9f))
                      : ri.GoalLimit[kGoalMaxDamage];
    // The index comes from the car's place in gCars. It is -1 without a car, so each use below
    // checks the range before it reads gCarRace.
    const std::ptrdiff_t carIndex = car ? car - gCars : -1;
    // The waypoint race's route, or the route of a waypoint objective, counted from its first point.
    const MissObj_WayPoint* route = nullptr;
    if (gCurrentObjective && gCurrentObjective->GetType() == kObjWaypoint)
        route = static_cast<const MissObj_WayPoint*>(gCurrentObjective);
    const MissObj_HitCount* hits = nullptr;
    if (gCurrentObjective && gCurrentObjective->GetType() == kObjHitCount)
        hits = static_cast<const MissObj_HitCount*>(gCurrentObjective);
    // A waypoint objective's rows stay from its creation until it goes, decided or not.
    vis[kBoxWaypoints] = gGameType == 3 || gRaceStateExtraB != 0;
    // Counts from the route's first point: with FirstIndex 2, Index 5 and 10 waypoints the box
    // reads 3/8. The total is kept at 1 or more, and the clamp keeps the value from passing it.
    if (route && gRaceStateExtraB != 0) {
        totals[kBoxWaypoints] = std::max(1, gWaypointCount - route->FirstIndex);
        values[kBoxWaypoints] = std::clamp(route->Index - route->FirstIndex, 0, totals[kBoxWaypoints]);
    } else {
        // The waypoint race counts from the route's start index (the start point is no point to pass):
        // the car's last passed point against the points after the start.
        const int32_t start = gWaypointNextIndex;
        // Starting from -1 means nothing passed yet. With a start index of 1 and 6 waypoints the
        // total is 5, and a last passed index of 3 gives 3 - 1 + 1 = 3.
        const int32_t passed = carIndex >= 0 && carIndex < kRaceMaxCars ? gCarRace[carIndex].CheckpointIndex : -1;
        totals[kBoxWaypoints] = std::max(1, gWaypointCount - start);
        // A finished car shows the full count, whatever its checkpoint index says.
        values[kBoxWaypoints] = car && (car->body.carFlags & kCarFlagFinished) ? totals[kBoxWaypoints]
                                                                               : std::max(0, passed - start + 1);
    }
    const bool routeClock = gRaceStateExtraB == 2;
    // The countdown of the view's car: it starts from the race's per-car countdown, or a timed route
    // objective writes it. Without either, the race's own time limit counts down from the first lap.
    const float countdown = carIndex >= 0 && carIndex < kRaceMaxCars ? gCarRace[carIndex].TimeLeft : 0.0f;
    vis[kBoxTime] = ri.TimeLimit > 0 || routeClock || ri.RaceTimeLimit > 0.0f;
    // A per-car limit wins over the race's own limit when both are set. The countdown is also
    // taken when neither is set, which covers a box shown only for the route clock.
    if (ri.TimeLimit > 0 || ri.RaceTimeLimit <= 0.0f) {
        time = std::max(0.0f, countdown);
    } else {
        float t = ri.RaceTimeLimit;
        // Until the first lap begins the full limit stands. After that, a limit of 120 with 45.5
        // seconds raced leaves 74.5.
        if (car && car->Lap > 0) t -= car->RaceTime;
        time = std::max(0.0f, t);
    }
    vis[kBoxRamps] = ri.NumRamps > 0;
    totals[kBoxRamps] = ri.NumRamps;
    values[kBoxRamps] = ri.GoalValue[kGoalRamps];
    // The hits are the player's on the objective's target car.
    if (hits) {
        // These are copied into members, so the collision box still has its numbers while it fades
        // out after the objective is gone.
        hittingCar = gPlayerCar;
        targetCar = hits->Target;
        requiredHits = hits->RequiredHits;
    }
    vis[kBoxCollisions] = ri.HitCountMode != 0;
    totals[kBoxCollisions] = requiredHits;
    // Both indices are checked before they go into the hit table, and a pair out of range counts
    // as no hits.
    const bool pair = hittingCar >= 0 && hittingCar < kRaceMaxCars && targetCar >= 0 && targetCar < kRaceMaxCars;
    values[kBoxCollisions] = pair ? gCarHits[hittingCar][targetCar] : 0;
    vis[kBoxTankBooms] = ri.TankBoomTarget > 0;
    totals[kBoxTankBooms] = ri.TankBoomTarget;
    values[kBoxTankBooms] = ri.GoalValue[kGoalTankBooms];
    vis[kBoxDamageCaused] = ri.DamageCausedLimit > 0;
    damageCaused = ri.DamageCaused;
    damageCausedLimit = ri.DamageCausedLimit;
    for (int k = 0; k < kInfoBoxKinds; ++k) {
        boxes[k].visible = vis[k] ? 1 : 0;
        if (!IsCounter(k)) continue;
        Counter& c = counters[k];
        c.total = totals[k];
        // On insertion the values are taken over without a pop, since nothing has changed for the
        // player yet.
        if (inserting) {
            c.value = values[k];
            c.blend = 0.0f;
        } else if (c.value != values[k]) {
            // A change in either direction restarts the pop at full length, even if one is still
            // running. A change of the total alone does not start one.
            c.value = values[k];
            c.blend = InfoBottomConfig.counts[k].numBlendTime;
        } else {
            c.blend = std::max(0.0f, c.blend - dt);
        }
    }
    // Update compares this with the new time to find a second boundary. On insertion both are
    // equal, so no boundary is seen.
    return inserting ? time : before;
}

// Works in two steps: first it chains the boxes from an origin of zero, then it shifts the whole
// chain so that its visible extent sits at the lower left. Hidden boxes get targets too, but
// neither move the chain nor count in its extent.
void HUDElement_Info2::Layout(float dt, float f) {
    const InfoBottomConfigData& c = InfoBottomConfig;
    float tx[kInfoBoxKinds], ty[kInfoBoxKinds];
    int last = -1;
    float left = 0.0f, bottom = 0.0f;
    for (int k = 0; k < kInfoBoxKinds; ++k) {
        const InfoBoxLayout& b = c.boxes[k];
        tx[k] = ty[k] = 0.0f;
        if (last >= 0) {
            const InfoBoxLayout& p = c.boxes[last];
            const float dx = b.offsetDir[0], dy = b.offsetDir[1];
            // Finds the shortest step along the offset direction that clears the previous visible
            // box on one axis. Going in the positive direction the predecessor's size must be
            // cleared, going in the negative one the box's own. With direction (0, -1) and a box
            // 40 high, the step is 40 and the box sits directly above.
            const float sx = dx > 0.0f ? p.elementWidth / dx : (dx < 0.0f ? b.elementWidth / -dx : kFarStep);
            const float sy = dy > 0.0f ? p.elementHeight / dy : (dy < 0.0f ? b.elementHeight / -dy : kFarStep);
            const float s = std::min(sx, sy);
            tx[k] = tx[last] + dx * s;
            ty[k] = ty[last] + dy * s;
        }
        if (boxes[k].visible) {
            // Alpha changes by dt, so a full fade takes one second.
            boxes[k].alpha = std::min(1.0f, boxes[k].alpha + dt);
            left = last >= 0 ? std::min(left, tx[k]) : std::min(0.0f, tx[k]);
            bottom = std::max(bottom, ty[k] + b.elementHeight);
            last = k;
        } else {
            boxes[k].alpha = std::max(0.0f, boxes[k].alpha - dt);
            // A hidden box heads one box width to the left while it fades. As it does not become
            // the last box, the ones after it close the gap.
            tx[k] -= b.elementWidth;
        }
    }
    const float h = rect[3] - rect[1];
    for (int k = 0; k < kInfoBoxKinds; ++k) {
        // Puts the leftmost visible box at offset[0] and the lowest bottom edge at the element's
        // height plus offset[1]. With a height of 480, no offset and a single box 40 high, y is
        // 440.
        const float x = tx[k] + c.offset[0] - left, y = ty[k] + h + c.offset[1] - bottom;
        // f is the share of the remaining distance that is kept, so 0 jumps straight to the
        // target.
        boxes[k].x = x + (boxes[k].x - x) * f;
        boxes[k].y = y + (boxes[k].y - y) * f;
    }
}

// The car pair must be reset before Refresh, which replaces it when a hit objective is running.
// The alphas are set to their end values before Layout, and the zero smoothing factor then puts
// the boxes in place without a slide.
void HUDElement_Info2::OnInsert() {
    HUDElement::OnInsert();
    hittingCar = 0;
    targetCar = 1;
    Refresh(true, 0.0f);
    for (Box& b : boxes) b.alpha = b.visible ? 1.0f : 0.0f;
    Layout(0.0f, 0.0f);
}

void HUDElement_Info2::Update(float dt) {
    if (FadeStep(dt)) {
        // The element frees itself once its fade has ended, so it must have been created with new,
        // and no member may be touched after this.
        delete this;
        return;
    }
    const float before = Refresh(false, dt);
    // Plays once for each update in which the time falls past a whole second: from 4.02 to 3.98
    // the floors are 4 and 3. A time that stands still or rises makes no sound.
    if (boxes[kBoxTime].visible && time < InfoBottomConfig.timerSoundSeconds && std::floor(before) > std::floor(time))
        PlayHudSound(gInfoBottomTimerSound);
    // The power makes the slide independent of frame rate. One percent of the distance is left
    // after a second, and two half-second steps give the same, 0.1 times 0.1.
    Layout(dt, std::pow(0.01f, dt));
}

namespace {

// Maps coordinates of a box's reference rectangle to the layer: sx and sy scale, ox and oy shift.
struct BoxFrame {
    float sx, sy, ox, oy;
    float X(float x) const { return ox + x * sx; }
    float Y(float y) const { return oy + y * sy; }
};

// A number and its rest ("/total") laid out by a count style's rules.
void DrawPair(const BoxFrame& f, const char* number, const char* rest, const float pos[2], int32_t align,
              float restSize, uint32_t restColour, const float offset[2], float size1, float size, uint32_t colour,
              uint32_t k) {
    const VecFont& font = gVecFontBoldItalic;
    // The number is measured in reference units and scaled by sx later, while the rest is measured
    // at its scaled size. Measuring with size1 and not the popping size keeps the rest from moving
    // during a pop.
    const float n = Overlay2D::MeasureText(number, font, size1);
    const float wr = Overlay2D::MeasureText(rest, font, restSize * f.sy);
    const float Px = f.X(pos[0]), Py = f.Y(pos[1]);
    float x = Px;
    // x is where the rest begins. Left alignment puts the number's left edge on the point,
    // centring splits the joined width around it, and right alignment ends the rest there.
    if (align == kHudAlignLeft) x = Px + (n - offset[0]) * f.sx;
    else if (align == kHudAlignCenter) x = Px + (n - offset[0]) * f.sx * 0.5f - wr * 0.5f;
    else if (align == kHudAlignRight) x = Px - wr;
    DrawVecTextShadowed(font, kTextLeft, rest, x, Py, restSize * f.sy, HudScaleAlpha(restColour, k), true);
    // Anchored by its middle, so a popping number swells in place.
    DrawVecTextShadowed(font, kTextCentre | kTextMiddle, number, x + (offset[0] - n * 0.5f) * f.sx,
                        Py + (offset[1] - size1 * 0.5f) * f.sy, size * f.sy, HudScaleAlpha(colour, k), true);
}

}  // namespace

void HUDElement_Info2::Draw2D() {
    if (alpha <= 0.0f || !layer) return;
    // The slide is applied to a copy, so rect keeps the resting place that Layout measures from.
    float r[4] = {rect[0], rect[1], rect[2], rect[3]};
    HudSlideAway(r, alpha, layer->virtualWidth, layer->virtualHeight);
    const InfoBottomConfigData& c = InfoBottomConfig;
    BoxFrame frames[kInfoBoxKinds];
    bool drawn[kInfoBoxKinds] = {};
    for (int k = 0; k < kInfoBoxKinds; ++k) {
        const InfoBoxLayout& b = c.boxes[k];
        const float rw = b.referenceRect[2] - b.referenceRect[0], rh = b.referenceRect[3] - b.referenceRect[1];
        // A kind without a reference rectangle (its table missing) has no frame to draw in.
        if (boxes[k].alpha <= 0.0f || rw == 0.0f || rh == 0.0f) continue;
        drawn[k] = true;
        BoxFrame& f = frames[k];
        f.sx = b.elementWidth / rw;
        f.sy = b.elementHeight / rh;
        // Subtracting the scaled corner makes the reference rectangle's top left land exactly on
        // the box's position.
        f.ox = boxes[k].x + r[0] - b.referenceRect[0] * f.sx;
        f.oy = boxes[k].y + r[1] - b.referenceRect[1] * f.sy;
    }
    Gfx::BaseTexture* tex = gStdTextures[kTexInfoBtm];
    // All backgrounds go down before the first icon, so the background of a neighbouring box
    // cannot cover an icon.
    for (int pass = 0; pass < 2; ++pass) {
        for (int k = 0; k < kInfoBoxKinds; ++k) {
            if (!drawn[k]) continue;
            const InfoBoxLayout& b = c.boxes[k];
            const BoxFrame& f = frames[k];
            // White with the rounded alpha in the top byte: 0.5 gives 128, or 0x80FFFFFF.
            const uint32_t A =
                static_cast<uint32_t>(std::floor(boxes[k].alpha * alpha * 255.0f + 0.5f)) << 24 | 0xFFFFFFu;
            const float* pos = pass == 0 ? b.bgPosition : b.iconPosition;
            const float* uv = pass == 0 ? b.bgCoords : b.iconCoords;
            Overlay2D::DrawQuad(A, tex, f.X(pos[0]), f.Y(pos[1]), f.X(pos[2]), f.Y(pos[3]), uv[0], uv[1], uv[2], uv[3],
                                true);
        }
    }
    char a[32], b[32];
    for (int k = 0; k < kInfoBoxKinds; ++k) {
        if (!drawn[k]) continue;
        const BoxFrame& f = frames[k];
        const uint32_t kk = HudAlpha256(boxes[k].alpha * alpha);
        if (IsCounter(k)) {
            const InfoCountStyle& s = c.counts[k];
            const Counter& n = counters[k];
            // Runs from 1 just after a change down to 0, moving size and colour from the second
            // style back to the first.
            const float t = s.numBlendTime > 0.0f ? n.blend / s.numBlendTime : 0.0f;
            std::snprintf(a, sizeof a, "%i", n.value);
            std::snprintf(b, sizeof b, "/%i", n.total);
            DrawPair(f, a, b, s.countPosition, s.countAlign, s.countSize, s.countColour, s.numOffset, s.numSize1,
                     s.numSize2 * t + s.numSize1 * (1.0f - t), HudBlendColour(s.numColour1, s.numColour2, t), kk);
        } else if (k == kBoxTime) {
            const InfoTimeStyle& s = c.time;
            // The cap keeps the minutes within an int. A time of 83.456 becomes 8345 hundredths
            // and reads 1:23.45.
            const float hundredths = std::floor(std::min(time, 1.0e7f) * 100.0f);
            const int64_t cs = static_cast<int64_t>(hundredths);
            std::snprintf(a, sizeof a, "%i:%02i.%02i", static_cast<int>(cs / 6000), static_cast<int>((cs / 100) % 60),
                          static_cast<int>(cs % 100));
            DrawVecTextShadowed(gVecFontBoldItalic, static_cast<uint32_t>(s.timeAlign), a, f.X(s.timePosition[0]),
                                f.Y(s.timePosition[1]), s.timeSize * f.sy, HudScaleAlpha(InfoTimeColour(s, time), kk),
                                true);
        } else {
            const bool caused = k == kBoxDamageCaused;
            const InfoDamageStyle& s = caused ? c.damageCaused : c.damage;
            // Damage caused is rounded up to thousands, so 12001 shows as 13. The sum is done in
            // 64 bits because adding 999 could overflow a large 32-bit value.
            const int32_t value =
                caused ? static_cast<int32_t>((static_cast<int64_t>(damageCaused) + 999) / 1000) : damage;
            const int32_t limit = caused ? damageCausedLimit : damageLimit;
            std::snprintf(a, sizeof a, "%i", value);
            if (caused) std::snprintf(b, sizeof b, "/%iK", limit / 1000);
            else std::snprintf(b, sizeof b, "/%i%%", limit);
            // Compares the exact values, not the rounded ones. With a limit of 20000 the colour
            // changes at 20001, where the text reads 21/20K.
            const bool over = caused ? damageCaused > damageCausedLimit : damage > damageLimit;
            DrawPair(f, a, b, s.maxPosition, s.maxAlign, s.maxSize, s.maxColour, s.damOffset, s.damSize, s.damSize,
                     over ? s.damColour2 : s.damColour1, kk);
        }
    }
    Overlay2D::Flush();
}
