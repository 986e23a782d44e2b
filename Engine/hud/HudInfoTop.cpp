/*
 * Drives the top HUD box with its four sections: race position, lap or distance, lap time and
 * damage. ReadInfoTopConfig fills the global InfoTopConfig with the looks. On each update Evaluate
 * takes values and visibilities from the race, a small state machine picks which time to show, and
 * PlaceTargets gives the places the sections slide towards. Draw2D then draws from the stored
 * members, turning the remaining timers into pulses and fades. Evaluate must run before
 * PlaceTargets, which chains the sections by their shown flags.
 */
#include "hud/HudInfoTop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "cars/AutoStruct.h"
#include "core/GameOptions.h"
#include "gui/dataset/GuiDataSet.h"
#include "gui/dataset/NDDataSet.h"
#include "hud/HudCombi.h"
#include "hud/HudConfig.h"
#include "hud/HudGadgets.h"
#include "hud/HudState.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "race/MissionGoals.h"
#include "render/Overlay2D.h"
#include "render/OverlayFonts.h"
#include "render/Renderer.h"
#include "world/RaceTrack.h"

namespace {
// Text ids of the captions, in section order. The percentage caption has its own id and goes into
// the extra slot after the sections' captions.
constexpr int32_t kCaptionIds[kInfoTopSections] = {545, 542, 546, 570};
constexpr int32_t kCaptionPercent = 543;  // the progress caption in the percentage modes
constexpr const char* kInfoTopFile = "stdstuff\\info_top.lua";
// Indexed by section, so the order must match the section constants that ReadInfoTopConfig
// compares with.
constexpr const char* const kSectionNames[kInfoTopSections] = {"Position", "LapDist", "LapTime", "Damage"};
// The step for an axis with a zero offset direction, large enough that the other axis decides in
// PlaceTargets.
constexpr float kFarStep = 1000000.0f;
}  // namespace

// In posSize and posColour, entry 0 is the resting look, 1 the pulse after gaining a place and 2
// the pulse after losing one. The sections stay zeroed, and Draw2D skips a section whose reference
// rectangle is empty.
InfoTopConfigData DefaultInfoTopConfig() {
    InfoTopConfigData c{};
    c.numCarsAlign = c.percentAlign = c.lapCountAlign = c.timeAlign = c.damAlign = kHudAlignRight;
    c.numCarsSize = c.percentSize = c.lapCountSize = c.timeSize = c.damSize = 20;
    c.numCarsColour = c.percentColour = c.lapCountColour = c.timeColour = c.damColour = 0xFFFFFFFFu;
    c.posBlendTime = c.lapBlendTime = c.timeBlendTime = 0.5f;
    c.posSize[0] = 30;
    c.posSize[1] = c.posSize[2] = 40;
    c.posColour[0] = 0xFFFFFFFFu;
    c.posColour[1] = 0xFF00FF00u;
    c.posColour[2] = 0xFFFF0000u;
    c.lapSize[0] = 30;
    c.lapSize[1] = 40;
    c.lapColour[0] = c.lapColour[1] = 0xFFFFFFFFu;
    c.timeColourBest = 0xFF00FF00u;
    c.timeHoldTime = 3;
    c.timeHoldBestTime = 5;
    return c;
}

InfoTopConfigData InfoTopConfig = DefaultInfoTopConfig();

// Overwrites the current values in place, so whatever the file does not give keeps its default or
// falls back on a related key read before it.
void ReadInfoTopConfig() {
    InfoTopConfigData& c = InfoTopConfig;
    HudConfigReader r(kInfoTopFile);
    if (!r.Found()) return;
    r.Numbers("Offset", c.offset, 2);
    for (int i = 0; i < kInfoTopSections; ++i) {
        if (!r.EnterSection(kSectionNames[i])) continue;
        InfoTopSection& s = c.sections[i];
        r.Numbers("ReferenceRect", s.referenceRect, 4);
        const bool w = r.Number("ElementWidth", s.elementWidth);
        const bool h = r.Number("ElementHeight", s.elementHeight);
        // Completes the size only when exactly one of the two was given. Two given sizes stand as
        // they are, and with neither the old sizes stay.
        if (w != h) CompleteElementSize(s.referenceRect, w, h, s.elementWidth, s.elementHeight);
        r.Numbers("OffsetDir", s.offsetDir, 2);
        r.Numbers("BgCoords", s.bgCoords, 4);
        r.Numbers("BgPosition", s.bgPosition, 4);
        r.Numbers("TextPosition", s.textPosition, 2);
        r.Align("TextAlign", s.textAlign);
        r.Number("TextSize", s.textSize);
        r.Colour("TextColor", s.textColour);
        if (i == kInfoPosition) {
            r.Numbers("NumCarsPosition", c.numCarsPosition, 2);
            r.Align("NumCarsAlign", c.numCarsAlign);
            r.Number("NumCarsSize", c.numCarsSize);
            r.Colour("NumCarsColor", c.numCarsColour);
            r.Number("PosBlendTime", c.posBlendTime);
            r.Numbers("PosOffset", c.posOffset, 2);
            r.Number("PosSize1", c.posSize[0]);
            // The pulse sizes are seeded after PosSize1 is read and before their own keys, so a
            // file with PosSize1 alone gets a number that does not change size.
            c.posSize[1] = c.posSize[2] = c.posSize[0];
            r.Number("PosSize2", c.posSize[1]);
            r.Number("PosSize3", c.posSize[2]);
            // The colours form a chain: PosColor1 falls back on the car count's colour, and the
            // two pulse colours on PosColor1.
            c.posColour[0] = c.numCarsColour;
            r.Colour("PosColor1", c.posColour[0]);
            c.posColour[1] = c.posColour[2] = c.posColour[0];
            r.Colour("PosColor2", c.posColour[1]);
            r.Colour("PosColor3", c.posColour[2]);
        } else if (i == kInfoLapDist) {
            r.Numbers("PercentPosition", c.percentPosition, 2);
            r.Align("PercentAlign", c.percentAlign);
            r.Number("PercentSize", c.percentSize);
            r.Colour("PercentColor", c.percentColour);
            r.Numbers("LapCountPosition", c.lapCountPosition, 2);
            r.Align("LapCountAlign", c.lapCountAlign);
            r.Number("LapCountSize", c.lapCountSize);
            r.Colour("LapCountColor", c.lapCountColour);
            r.Number("LapBlendTime", c.lapBlendTime);
            r.Numbers("LapOffset", c.lapOffset, 2);
            r.Number("LapSize1", c.lapSize[0]);
            c.lapSize[1] = c.lapSize[0];
            r.Number("LapSize2", c.lapSize[1]);
            // The same chain as for the position: the lap count's colour, then LapColor1, then
            // LapColor2.
            c.lapColour[0] = c.lapCountColour;
            r.Colour("LapColor1", c.lapColour[0]);
            c.lapColour[1] = c.lapColour[0];
            r.Colour("LapColor2", c.lapColour[1]);
        } else if (i == kInfoLapTime) {
            r.Numbers("TimePosition", c.timePosition, 2);
            r.Align("TimeAlign", c.timeAlign);
            r.Number("TimeSize", c.timeSize);
            r.Colour("TimeColor", c.timeColour);
            c.timeColourBest = c.timeColour;
            r.Colour("TimeColorBest", c.timeColourBest);
            r.Number("TimeHoldTime", c.timeHoldTime);
            // Without a hold time of its own, a record lap is held as long as any other.
            c.timeHoldBestTime = c.timeHoldTime;
            r.Number("TimeHoldBestTime", c.timeHoldBestTime);
            r.Number("TimeBlendTime", c.timeBlendTime);
        } else {
            r.Numbers("DamPosition", c.damPosition, 2);
            r.Align("DamAlign", c.damAlign);
            r.Number("DamSize", c.damSize);
            r.Colour("DamColor", c.damColour);
        }
        r.LeaveSection();
    }
}

namespace {

// Decides from race state alone whether a section belongs on screen. Evaluate asks again on each
// update, so a section can come and go during a race.
bool SectionShown(int i) {
    const RaceInfo& ri = gRaceInfo;
    switch (i) {
        // A position means nothing with a single car at the start. Missions show it only in race
        // modes 1 and 7.
        case kInfoPosition: return (!ri.Mission || ri.RaceMode == 1 || ri.RaceMode == 7) && gNumCarsAtStart > 1;
        // The minimap takes the place of this section unless the flag asks for both.
        case kInfoLapDist: return RaceTrackLoaded() && (!gShowMinimap || gHudFlags2[1] != 0);
        case kInfoLapTime: return RaceTrackLoaded() && gTrackIsLoop && ri.TotalLaps > 1;
        // The bottom box shows the damage against a limit; this one only when no limit applies.
        default:
            return !ri.Mission ||
                   (ri.GoalLimit[kGoalMaxDamage] == 0 && (gGameType != 16 || ri.GoalLimit[kGoalOpponentDamage] == 0));
    }
}

// The clock shows the current lap's time while gLapFinishActive is set, and otherwise the time of
// the whole race.
float RunningTime(const AutoStruct& car) { return gLapFinishActive ? car.CurrentLapTime : car.RaceTime; }

}  // namespace

// Chains the sections from an origin of zero, each starting from the last shown one, then shifts
// them all so that the leftmost and topmost shown edges sit at the configured offset. It only
// computes targets; the callers decide whether to jump or slide there.
void HUDElement_Info1::PlaceTargets(float tx[kInfoTopSections], float ty[kInfoTopSections]) const {
    const InfoTopConfigData& c = InfoTopConfig;
    bool havePrev = false;
    float px = 0, py = 0, pW = 0, pH = 0, mx = 0, my = 0;
    for (int i = 0; i < kInfoTopSections; ++i) {
        const InfoTopSection& s = c.sections[i];
        float x = 0, y = 0;
        if (havePrev) {
            const float dx = s.offsetDir[0], dy = s.offsetDir[1];
            // Gives the step along the offset direction that clears the previous section on this
            // axis: its width when moving right, this section's own width when moving left. With
            // direction (0, 1) and a predecessor 40 high, the smaller step is 40 and the section
            // sits right below it.
            const float txs = dx > 0 ? pW / dx : (dx < 0 ? -s.elementWidth / dx : kFarStep);
            const float tys = dy > 0 ? pH / dy : (dy < 0 ? -s.elementHeight / dy : kFarStep);
            const float t = std::min(txs, tys);
            x = px + dx * t;
            y = py + dy * t;
        }
        // Only shown sections become the start for the next one and count in the extent, so a
        // hidden one leaves no gap.
        if (sections[i].shown) {
            havePrev = true;
            px = x;
            py = y;
            pW = s.elementWidth;
            pH = s.elementHeight;
            mx = std::min(mx, x);
            my = std::min(my, y);
        } else {
            // A hidden section aims one width to the left of its place, so it slides out sideways
            // while it fades.
            x -= s.elementWidth;
        }
        tx[i] = x;
        ty[i] = y;
    }
    for (int i = 0; i < kInfoTopSections; ++i) {
        tx[i] += c.offset[0] - mx;
        ty[i] += c.offset[1] - my;
    }
}

// With inserting set, values are taken over without starting a pulse. The shown flags are updated
// even when there is no car; all else then keeps its last value.
void HUDElement_Info1::Evaluate(float dt, bool inserting) {
    const AutoStruct* car = HudViewCar();
    const InfoTopConfigData& c = InfoTopConfig;
    for (int i = 0; i < kInfoTopSections; ++i) sections[i].shown = SectionShown(i) ? 1 : 0;
    if (!car) return;
    if (!inserting) {
        if (car->Position != position) {
            // The old place is kept because Draw2D compares the two to choose between the gain and
            // the loss pulse.
            previousPosition = position;
            position = car->Position;
            positionBlendTimer = c.posBlendTime;
        } else {
            positionBlendTimer = std::max(0.0f, positionBlendTimer - dt);
        }
        // Runs down before the lap check below, so a pulse that starts in this update keeps its
        // full length.
        lapBlendTimer = std::max(0.0f, lapBlendTimer - dt);
    }
    carCount = gNumCarsAtStart;
    // Once the leader has finished, the progress stays frozen at its last value. An element
    // inserted after that still reads it once, so that it has something to show.
    if (RaceTrackLoaded() && (inserting || !gLeaderFinished)) {
        HudRaceProgress progress;
        progressMode = ComputeHudRaceProgress(*car, progress);
        // Mode 1 counts laps; the other modes fill the percentage instead. Draw2D branches on the
        // same mode.
        if (progressMode == 1) {
            totalLaps = progress.laps;
            if (progress.lap != lapShown) {
                lapShown = progress.lap;
                if (!inserting) lapBlendTimer = c.lapBlendTime;
            }
        } else {
            percent = progress.percent;
        }
    }
    // Rounds down, so 99.9 shows as 99, and the clamp keeps the display between 0 and 100.
    damagePercent = static_cast<int32_t>(std::clamp(std::floor(car->Damage), 0.0f, 100.0f));
}

void HUDElement_Info1::OnInsert() {
    alpha = 0.0f;
    dying = 0;
    TFC::CF_NDDataSet* ds = GetGameDataSet();
    // Runs one past the sections to load the percentage caption into the last slot. The texts are
    // copied, cut to the slot's size if too long, so drawing does not need the data set.
    for (int i = 0; i <= kInfoTopSections; ++i) {
        const int32_t id = i < kInfoTopSections ? kCaptionIds[i] : kCaptionPercent;
        const std::string text = ds ? ds->GetText(TFC::CF_NDReference{0, 1, id}) : std::string();
        std::snprintf(captions_[i], kCaptionSize, "%s", text.c_str());
    }
    const AutoStruct* car = HudViewCar();
    // Both places start equal and the timers at zero, so no pulse is seen on insertion. Evaluate
    // does not set the position while inserting, so it has to be done here.
    position = previousPosition = car ? car->Position : 0;
    positionBlendTimer = lapBlendTimer = timeShown = timeTimer = 0.0f;
    timeState = 0;
    lapSeen = car ? car->Lap : 0;
    Evaluate(0.0f, true);
    float tx[kInfoTopSections], ty[kInfoTopSections];
    PlaceTargets(tx, ty);
    for (int i = 0; i < kInfoTopSections; ++i) {
        // Sections start at their targets with their fade already at its end value, so only the
        // element as a whole fades in.
        sections[i].x = tx[i];
        sections[i].y = ty[i];
        sections[i].fade = sections[i].shown ? 1.0f : 0.0f;
        if (!sections[i].shown) continue;
        const InfoTopSection& s = InfoTopConfig.sections[i];
        // Grows the rectangle to cover the shown sections. Draw2D uses its centre to choose the
        // direction in which the element slides away.
        rect[2] = std::max(rect[2], rect[0] + sections[i].x + s.elementWidth);
        rect[3] = std::max(rect[3], rect[1] + sections[i].y + s.elementHeight);
    }
}

void HUDElement_Info1::Update(float dt) {
    if (FadeStep(dt)) {
        // The element frees itself when its fade is over, so the return must follow at once, and
        // the caller must not use it again.
        delete this;
        return;
    }
    Evaluate(dt, false);
    const AutoStruct* car = HudViewCar();
    const InfoTopConfigData& c = InfoTopConfig;
    if (car) {
        const int32_t lap = car->Lap;
        const int32_t laps = gRaceInfo.TotalLaps;
        const float best = gRaceInfo.TrackRecordTime;
        // A new lap number starts the time display's cycle. State 0 runs the clock, 1 and 3 hold a
        // lap time, 2 and 4 fade it out, and 5 fades the running clock in. States 3 and 4 are the
        // record lap's versions of 1 and 2.
        if (lap != lapSeen) {
            lapSeen = lap;
            timeShown = car->LastLapTime;
            // bestLapSeen is the record as of the last update, because the current one may already
            // include this lap. With an old record of 62.0, a lap of 61.5 passes whether the
            // record now reads 62.0 or 61.5. A lap of exactly 62.0 fails the second test and is
            // held as an ordinary one. Zero means no record yet.
            if (lap > 1 && c.timeHoldBestTime > 0.0f && (best == 0.0f || best >= car->LastLapTime) &&
                (bestLapSeen == 0.0f || bestLapSeen > car->LastLapTime)) {
                timeState = 3;
                timeTimer = c.timeHoldBestTime;
            } else if (lap > laps || (lap > 1 && c.timeHoldTime > 0.0f)) {
                timeState = 1;
                timeTimer = c.timeHoldTime;
            } else {
                timeShown = RunningTime(*car);
            }
        } else if (timeState == 0) {
            timeShown = lap > 0 ? RunningTime(*car) : 0.0f;
        } else if (timeState == 1 || timeState == 3) {
            // After the last lap the timer no longer runs, so the final lap time stays on show.
            if (lap <= laps) {
                timeTimer -= dt;
                if (timeTimer <= 0.0f) {
                    // A negative blend time goes straight back to the running clock. With zero,
                    // the two fade states are still passed through, one update each.
                    if (c.timeBlendTime < 0.0f) {
                        timeState = 0;
                    } else {
                        timeState = timeState == 1 ? 2 : 4;
                        timeTimer = c.timeBlendTime;
                    }
                }
            }
        } else if (timeState == 2 || timeState == 4) {
            timeTimer -= dt;
            if (timeTimer <= 0.0f) {
                // The shown time changes over to the running clock only in state 5, when the old
                // one has faded out, so the digits do not jump in view.
                timeState = 5;
                timeTimer = c.timeBlendTime;
            }
        } else if (timeState == 5) {
            timeShown = lap > 0 ? RunningTime(*car) : 0.0f;
            timeTimer -= dt;
            if (timeTimer <= 0.0f) {
                timeState = 0;
                timeTimer = 0.0f;
            }
        }
        // Must come after the comparison above, which needs the record from before this lap.
        bestLapSeen = best;
    }
    float tx[kInfoTopSections], ty[kInfoTopSections];
    PlaceTargets(tx, ty);
    // The share of the distance left after this update: one percent per second, whatever the frame
    // rate.
    const float keep = std::pow(0.01f, dt);
    for (int i = 0; i < kInfoTopSections; ++i) {
        Section& s = sections[i];
        // A section fades in or out over one second.
        s.fade = std::clamp(s.fade + (s.shown ? dt : -dt), 0.0f, 1.0f);
        s.x = tx[i] + (s.x - tx[i]) * keep;
        s.y = ty[i] + (s.y - ty[i]) * keep;
    }
}


void HUDElement_Info1::Draw2D() {
    if (alpha <= 0.0f || !layer) return;
    const InfoTopConfigData& c = InfoTopConfig;
    float X0 = rect[0], Y0 = rect[1];
    // While fading, the element is pushed away from the middle of the layer by 50 units times the
    // square of the missing alpha. At alpha 0.5 that is 12.5 units.
    if (alpha < 1.0f) {
        const float cx = (rect[0] + rect[2]) * 0.5f - layer->virtualWidth * 0.5f;
        const float cy = (rect[1] + rect[3]) * 0.5f - layer->virtualHeight * 0.5f;
        const float d = std::sqrt(cx * cx + cy * cy);
        // An element centred on the layer has no direction to move in, and dividing by its
        // distance would fail.
        if (d > 1e-6f) {
            const float m = 50.0f * (1.0f - alpha) * (1.0f - alpha) / d;
            X0 += cx * m;
            Y0 += cy * m;
        }
    }
    // Maps a section's reference coordinates to the layer, so positions in the config file are
    // independent of the size drawn.
    struct Frame {
        float sx, sy, ox, oy;
        float X(float x) const { return x * sx + ox; }
        float Y(float y) const { return y * sy + oy; }
    };
    Frame frames[kInfoTopSections];
    bool usable[kInfoTopSections];
    for (int i = 0; i < kInfoTopSections; ++i) {
        const InfoTopSection& s = c.sections[i];
        const float rw = s.referenceRect[2] - s.referenceRect[0], rh = s.referenceRect[3] - s.referenceRect[1];
        // A reference rectangle without width or height would be a zero divisor in the scales
        // below.
        usable[i] = sections[i].fade > 0.0f && rw != 0.0f && rh != 0.0f;
        if (!usable[i]) continue;
        Frame& f = frames[i];
        f.sx = s.elementWidth * scale / rw;
        f.sy = s.elementHeight * scale / rh;
        // The section's offset is scaled along with its size, so the sections keep touching at any
        // element scale.
        f.ox = X0 + sections[i].x * scale - s.referenceRect[0] * f.sx;
        f.oy = Y0 + sections[i].y * scale - s.referenceRect[1] * f.sy;
    }
    Gfx::Texture* tex = gStdTextures[kTexInfoTop];
    // Backgrounds go first for all sections, so none of them can cover a neighbour's text.
    for (int i = 0; i < kInfoTopSections; ++i) {
        if (!usable[i]) continue;
        const InfoTopSection& s = c.sections[i];
        const Frame& f = frames[i];
        Overlay2D::DrawQuad(HudWhite(sections[i].fade * alpha), tex, f.X(s.bgPosition[0]), f.Y(s.bgPosition[1]),
                            f.X(s.bgPosition[2]), f.Y(s.bgPosition[3]), s.bgCoords[0], s.bgCoords[1], s.bgCoords[2],
                            s.bgCoords[3], true);
    }
    const VecFont& font = gVecFontBoldItalic;
    char a[32], b[32];
    for (int i = 0; i < kInfoTopSections; ++i) {
        if (!usable[i]) continue;
        const InfoTopSection& s = c.sections[i];
        const Frame& f = frames[i];
        const uint32_t k = HudAlpha256(sections[i].fade * alpha);
        auto text = [&](const char* t, const float* p, int32_t align, float size, uint32_t colour, uint32_t flags = 0) {
            DrawVecTextShadowed(font, static_cast<uint32_t>(align) | flags, t, f.X(p[0]), f.Y(p[1]), size * f.sy,
                                HudScaleAlpha(colour, k), true);
        };
        // In the percentage modes this section takes the extra caption loaded after the regular
        // ones.
        const char* caption = i == kInfoLapDist && progressMode >= 2 ? captions_[kInfoTopSections] : captions_[i];
        text(caption, s.textPosition, s.textAlign, s.textSize, s.textColour);
        // A number with its "/n" total, the number pulsing after a change.
        auto pair = [&](int32_t value, int32_t total, const float* point, int32_t align, float totalSize,
                        uint32_t totalColour, const float* offset, float size1, float pulseSize, uint32_t colour1,
                        uint32_t pulseColour, float timer, float blendTime) {
            std::snprintf(a, sizeof a, "%i", value);
            std::snprintf(b, sizeof b, "/%i", total);
            // The number's width is taken at its resting size and in reference units, so the total
            // does not shift while the number pulses. The total's width is already scaled.
            const float wp = Overlay2D::MeasureText(a, font, size1);
            const float wc = Overlay2D::MeasureText(b, font, totalSize * f.sy);
            const float Px = f.X(point[0]), Py = f.Y(point[1]);
            float cx;
            // cx is the left edge of the total. The number's left edge, the middle of the pair or
            // the total's right edge falls on the point, depending on the alignment.
            if (align == kHudAlignLeft) cx = Px + (wp - offset[0]) * f.sx;
            else if (align == kHudAlignCenter) cx = Px + (wp - offset[0]) * f.sx * 0.5f - wc * 0.5f;
            else cx = Px - wc;
            DrawVecTextShadowed(font, kTextLeft, b, cx, Py, totalSize * f.sy, HudScaleAlpha(totalColour, k), true);
            float size = size1;
            uint32_t colour = colour1;
            // q falls from 1 to 0 after a change. Without a blend time the number keeps its
            // resting look, and the division is avoided.
            if (blendTime > 0.0f) {
                const float q = timer / blendTime;
                size = q * pulseSize + (1.0f - q) * size1;
                colour = HudBlendColour(colour1, pulseColour, q);
            }
            DrawVecTextShadowed(font, kTextCentre | kTextMiddle, a, cx + (offset[0] - wp * 0.5f) * f.sx,
                                Py + (offset[1] - size1 * 0.5f) * f.sy, size * f.sy, HudScaleAlpha(colour, k), true);
        };
        if (i == kInfoPosition) {
            // A smaller number is a better place: going from 4 to 3 picks the gain pulse, entry 1,
            // and from 3 to 4 the loss pulse, entry 2.
            const int pulse = position < previousPosition ? 1 : 2;
            pair(position, carCount, c.numCarsPosition, c.numCarsAlign, c.numCarsSize, c.numCarsColour, c.posOffset,
                 c.posSize[0], c.posSize[pulse], c.posColour[0], c.posColour[pulse], positionBlendTimer, c.posBlendTime);
        } else if (i == kInfoLapDist) {
            if (progressMode == 1) {
                pair(lapShown, totalLaps, c.lapCountPosition, c.lapCountAlign, c.lapCountSize, c.lapCountColour,
                     c.lapOffset, c.lapSize[0], c.lapSize[1], c.lapColour[0], c.lapColour[1], lapBlendTimer,
                     c.lapBlendTime);
            } else if (progressMode >= 2) {
                std::snprintf(a, sizeof a, "%i%%", percent);
                text(a, c.percentPosition, c.percentAlign, c.percentSize, c.percentColour);
            }
        } else if (i == kInfoLapTime) {
            // Negative times show as zero, and so do values too large for the conversion. A time
            // of 65.437 becomes 6543 hundredths and reads 1:05.43.
            const float hundredths = std::floor(std::max(0.0f, timeShown) * 100.0f);
            const int64_t cs = hundredths < 1.0e12f ? static_cast<int64_t>(hundredths) : 0;
            std::snprintf(a, sizeof a, "%i:%02i.%02i", static_cast<int>(cs / 6000), static_cast<int>((cs / 100) % 60),
                          static_cast<int>(cs % 100));
            float g = 1.0f;
            if (c.timeBlendTime > 0.0f) {
                // Opacity of the time text: it falls with the timer while a held time fades out
                // and rises as the running clock fades in. In the other states it is full.
                if (timeState == 2 || timeState == 4) g = timeTimer / c.timeBlendTime;
                else if (timeState == 5) g = 1.0f - timeTimer / c.timeBlendTime;
            }
            // The time text gets its own alpha, so it can fade while the caption and background
            // stay.
            const uint32_t kt = HudAlpha256(sections[i].fade * alpha * std::clamp(g, 0.0f, 1.0f));
            const uint32_t colour = timeState == 3 || timeState == 4 ? c.timeColourBest : c.timeColour;
            DrawVecTextShadowed(font, static_cast<uint32_t>(c.timeAlign), a, f.X(c.timePosition[0]),
                                f.Y(c.timePosition[1]), c.timeSize * f.sy, HudScaleAlpha(colour, kt), true);
        } else {
            std::snprintf(a, sizeof a, "%i%%", damagePercent);
            text(a, c.damPosition, c.damAlign, c.damSize, c.damColour);
        }
    }
    Overlay2D::Flush();
}
