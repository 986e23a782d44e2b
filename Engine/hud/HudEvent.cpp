/*
 * Shows event banners: a background, an animated icon and either one line of text or a title with
 * a number and its unit. ReadEventConfig fills the shared EventConfig from a Lua file and works
 * out the blend lengths, and LoadEventSounds then loads the sounds named there, so it has to run
 * second. InsertEventBanner puts a banner in a layer, where OnInsert places it and hurries the
 * banner before it. Update then steps phase from 0 (waiting) through 1 (blend in) and 2 (hold) to
 * 3 (blend out), and deletes the banner at the end. Draw2D derives the picture from phase,
 * phaseTime and age without advancing them.
 */
#include "hud/HudEvent.h"

#include <lua.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cars/AutoStruct.h"
#include "core/GameOptions.h"
#include "hud/HudConfig.h"
#include "hud/HudSounds.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "render/Camera.h"
#include "render/Overlay2D.h"
#include "render/OverlayFonts.h"
#include "render/Renderer.h"
#include "core/ScriptLua.h"

EventConfigData EventConfig;
HudSound* gEventSounds[5] = {};

namespace {

constexpr const char* kEventConfigFile = "stdstuff\\event.lua";

// Needs q.pos to be final already: both blend positions start as copies of it, so a quad without
// BlendInPos or BlendOutPos keeps its place while it blends.
void ReadQuadTiming(HudConfigReader& r, EventQuadPart& q, const char* prefix) {
    char key[64];
    // The key is built in one shared buffer that the next call overwrites, so use the result
    // before calling k again.
    auto k = [&](const char* suffix) {
        std::snprintf(key, sizeof key, "%s%s", prefix, suffix);
        return key;
    };
    std::copy(q.pos, q.pos + 4, q.inPos);
    r.Numbers(k("BlendInPos"), q.inPos, 4);
    r.Number(k("BlendInStart"), q.inStart);
    r.Number(k("BlendInTime"), q.inTime);
    std::copy(q.pos, q.pos + 4, q.outPos);
    r.Numbers(k("BlendOutPos"), q.outPos, 4);
    r.Number(k("BlendOutStart"), q.outStart);
    r.Number(k("BlendOutTime"), q.outTime);
}

// Unlike the quads, the blend states get no copy of the resting state here; a key that is absent
// leaves the value already in the part.
void ReadText(HudConfigReader& r, EventTextPart& t, const char* prefix) {
    char key[64];
    auto k = [&](const char* suffix) {
        std::snprintf(key, sizeof key, "%s%s", prefix, suffix);
        return key;
    };
    r.Numbers(k("Position"), t.pos, 2);
    r.Align(k("Align"), t.align);
    r.Number(k("Size"), t.size);
    r.Colour(k("Color"), t.colour);
    r.Numbers(k("BlendInPos"), t.inPos, 2);
    r.Number(k("BlendInSize"), t.inSize);
    r.Colour(k("BlendInColor"), t.inColour);
    r.Number(k("BlendInStart"), t.inStart);
    r.Number(k("BlendInTime"), t.inTime);
    r.Numbers(k("BlendOutPos"), t.outPos, 2);
    r.Number(k("BlendOutSize"), t.outSize);
    r.Colour(k("BlendOutColor"), t.outColour);
    r.Number(k("BlendOutStart"), t.outStart);
    r.Number(k("BlendOutTime"), t.outTime);
}

float InEnd(float start, float time) { return start + time; }

}  // namespace

void ReadEventConfig() {
    EventConfigData& c = EventConfig;
    HudConfigReader r(kEventConfigFile);
    // Without the file EventConfig stays as it is, including the durations otherwise computed at
    // the end.
    if (!r.Found()) return;
    r.Numbers("ReferenceRect", c.referenceRect, 4);
    // Accepts one pair for all four views or a list of pairs. {0.5, 0.2} sets all four to (0.5,
    // 0.2), while {{0.5, 0.3}} sets the first and leaves the others at (0.5, 0.25), because a
    // table in a number's place keeps the default.
    if (r.SectionExists("ElementPosRel")) {
        r.EnterSection("ElementPosRel");
        float first[2] = {0.5f, 0.25f};
        lua_State* L = r.State();
        for (int i = 0; i < 2; ++i) {
            // Index -1 is the section table here, so each value must be popped before the next
            // lookup or the following rawgeti would index the wrong item.
            lua_rawgeti(L, -1, i + 1);
            if (lua_type(L, -1) == LUA_TNUMBER) first[i] = ScriptToFloat(L, -1);
            lua_pop(L, 1);
        }
        for (auto& pair : c.elementPosRel) {
            pair[0] = first[0];
            pair[1] = first[1];
        }
        for (int i = 0; i < 4; ++i) {
            lua_rawgeti(L, -1, i + 1);
            if (lua_istable(L, -1)) {
                float p[2] = {c.elementPosRel[i][0], c.elementPosRel[i][1]};
                bool both = true;
                for (int j = 0; j < 2; ++j) {
                    lua_rawgeti(L, -1, j + 1);
                    if (lua_type(L, -1) == LUA_TNUMBER) p[j] = ScriptToFloat(L, -1);
                    else both = false;
                    lua_pop(L, 1);
                }
                // A pair counts only when both entries are numbers; half a pair leaves the common
                // position in place.
                if (both) {
                    c.elementPosRel[i][0] = p[0];
                    c.elementPosRel[i][1] = p[1];
                }
            }
            lua_pop(L, 1);
        }
        r.LeaveSection();
    }
    const bool widthGiven = r.Number("ElementWidth", c.elementWidth);
    const bool heightGiven = r.Number("ElementHeight", c.elementHeight);
    CompleteElementSize(c.referenceRect, widthGiven, heightGiven, c.elementWidth, c.elementHeight);
    r.Number("DefaultHoldTime", c.defaultHoldTime);
    r.Number("OnChangeHoldTime", c.onChangeHoldTime);
    r.Number("MinimumHoldTime", c.minimumHoldTime);
    const bool nextGiven = r.Number("BlendOutStartNext", c.blendOutStartNext);

    if (r.EnterSection("Background")) {
        r.Numbers("BgCoords", c.background.coords, 4);
        // The background covers the whole reference rectangle unless told otherwise, so
        // ReferenceRect has to be read before this section.
        std::copy(c.referenceRect, c.referenceRect + 4, c.background.pos);
        r.Numbers("BgPosition", c.background.pos, 4);
        ReadQuadTiming(r, c.background, "Bg");
        r.LeaveSection();
    }
    if (r.EnterSection("Icon")) {
        // An Icon section without a usable IconCoords table leaves the count at 0, and Draw2D then
        // draws no icon.
        c.iconFrameCount = 0;
        lua_State* L = r.State();
        // A list of frames or one frame: the first entry tells. The table is looked at here and
        // let go before the reader's lookups, which go to the section (the top of the stack).
        ScriptGetField(L, -1, "IconCoords", "IconCoords");
        const bool table = lua_istable(L, -1);
        bool list = false;
        if (table) {
            lua_rawgeti(L, -1, 1);
            list = lua_istable(L, -1);
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        if (list) {
            c.iconFrameCount = r.NumberLists("IconCoords", &c.iconFrames[0][0], kEventIconFrames, 4);
        } else if (table) {
            r.Numbers("IconCoords", c.iconFrames[0], 4);
            c.iconFrameCount = 1;
        }
        r.Numbers("IconPosition", c.icon.pos, 4);
        r.Flag("IconLoopAnimation", c.iconLoop);
        r.Number("IconAniCycleLength", c.iconCycleLength);
        ReadQuadTiming(r, c.icon, "Icon");
        r.LeaveSection();
    }
    if (r.EnterSection("SingleText")) {
        ReadText(r, c.single, "Text");
        r.LeaveSection();
    }
    if (r.EnterSection("TitleAndValue")) {
        ReadText(r, c.title, "Text");
        EventTextPart& u = c.unit;
        r.Numbers("UnitPosition", u.pos, 2);
        r.Align("UnitAlign", u.align);
        r.Number("UnitSize", u.size);
        r.Colour("UnitColor", u.colour);
        r.Number("ValueBlendTime", c.valueBlendTime);
        r.Numbers("ValueOffset", c.valueOffset, 2);
        // The defaults chain in order: the first size falls back to the unit's, and the other two
        // fall back to the first after its own key was read. With UnitSize 20 and ValueSize1 30, a
        // missing ValueSize2 gives 30, not 20. The colours below work the same way.
        c.valueSize[0] = u.size;
        r.Number("ValueSize1", c.valueSize[0]);
        c.valueSize[1] = c.valueSize[2] = c.valueSize[0];
        r.Number("ValueSize2", c.valueSize[1]);
        r.Number("ValueSize3", c.valueSize[2]);
        c.valueColour[0] = u.colour;
        r.Colour("ValueColor1", c.valueColour[0]);
        c.valueColour[1] = c.valueColour[2] = c.valueColour[0];
        r.Colour("ValueColor2", c.valueColour[1]);
        r.Colour("ValueColor3", c.valueColour[2]);
        r.Numbers("UnitBlendInPos", u.inPos, 2);
        r.Number("UnitBlendInSize", u.inSize);
        r.Colour("UnitBlendInColor", u.inColour);
        r.Number("UnitBlendInStart", u.inStart);
        r.Number("UnitBlendInTime", u.inTime);
        r.Numbers("UnitBlendOutPos", u.outPos, 2);
        r.Number("UnitBlendOutSize", u.outSize);
        r.Colour("UnitBlendOutColor", u.outColour);
        r.Number("UnitBlendOutStart", u.outStart);
        r.Number("UnitBlendOutTime", u.outTime);
        // These ends replace the normal ones when the mission has a damage target. They start as
        // copies of the normal ends, so they must follow the reading of both title and unit.
        std::copy(c.title.outPos, c.title.outPos + 2, c.titleOutObjPos);
        c.titleOutObjSize = c.title.outSize;
        r.Numbers("TextBlendOutObjPos", c.titleOutObjPos, 2);
        r.Number("TextBlendOutObjSize", c.titleOutObjSize);
        std::copy(u.outPos, u.outPos + 2, c.unitOutObjPos);
        c.unitOutObjSize = u.outSize;
        r.Numbers("UnitBlendOutObjPos", c.unitOutObjPos, 2);
        r.Number("UnitBlendOutObjSize", c.unitOutObjSize);
        static const char* const kIn[3] = {"ValueColor1In", "ValueColor2In", "ValueColor3In"};
        static const char* const kOut[3] = {"ValueColor1Out", "ValueColor2Out", "ValueColor3Out"};
        for (int i = 0; i < 3; ++i) {
            c.valueColourIn[i] = c.valueColour[i];
            r.Colour(kIn[i], c.valueColourIn[i]);
            r.Colour(kOut[i], c.valueColourOut[i]);
        }
        r.LeaveSection();
    }
    if (r.EnterSection("Sounds")) {
        static const char* const kNames[5] = {"SoundBlendIn", "SoundBlendOut", "SoundCountUp", "SoundSuccess",
                                              "SoundFailure"};
        for (int i = 0; i < 5; ++i) r.Text(kNames[i], c.soundNames[i], sizeof c.soundNames[i]);
        r.Number("SoundBlendInStart", c.soundBlendInStart);
        r.Number("SoundBlendOutStart", c.soundBlendOutStart);
        r.Number("CountUpMinDiff", c.countUpMinDiff);
        r.Number("CountUpMinDiffTime", c.countUpMinDiffTime);
        r.Number("CountUpMaxDiff", c.countUpMaxDiff);
        r.Number("CountUpMaxDiffTime", c.countUpMaxDiffTime);
        r.LeaveSection();
    }

    // A blend lasts until its slowest part is done. With the background ending at 0.3, the icon at
    // 0.5 and the text at 0.7, it takes 0.7. The sound's start is included so that a late sound
    // still plays before the phase ends. Index 0 is for single text, index 1 for title and value.
    const float bgIn = InEnd(c.background.inStart, c.background.inTime);
    const float iconIn = InEnd(c.icon.inStart, c.icon.inTime);
    const float bgOut = InEnd(c.background.outStart, c.background.outTime);
    const float iconOut = InEnd(c.icon.outStart, c.icon.outTime);
    c.blendInDuration[0] = std::max({c.soundBlendInStart, bgIn, iconIn, InEnd(c.single.inStart, c.single.inTime)});
    c.blendInDuration[1] = std::max({c.soundBlendInStart, bgIn, iconIn, InEnd(c.title.inStart, c.title.inTime),
                                     InEnd(c.unit.inStart, c.unit.inTime)});
    c.blendOutDuration[0] =
        std::max({c.soundBlendOutStart, bgOut, iconOut, InEnd(c.single.outStart, c.single.outTime)});
    c.blendOutDuration[1] = std::max({c.soundBlendOutStart, bgOut, iconOut, InEnd(c.title.outStart, c.title.outTime),
                                      InEnd(c.unit.outStart, c.unit.outTime)});
    // By default the next banner may start once both the background and the icon of this one have
    // begun to leave.
    if (!nextGiven) c.blendOutStartNext = std::max(c.background.outStart, c.icon.outStart);
}

// The sound objects are allocated once and reused, so a repeated call loads into the same five
// objects.
void LoadEventSounds() {
    for (int i = 0; i < 5; ++i) {
        if (!gEventSounds[i]) gEventSounds[i] = new HudSound;
        LoadHudSound(EventConfig.soundNames[i], gEventSounds[i]);
    }
}

void FreeEventSounds() {
    for (HudSound*& s : gEventSounds) FreeHudSound(s);
}

// The unplaced mark in all four corners asks OnInsert to compute the rectangle; a rectangle set
// before insertion is kept. The hold time is copied now, so later changes to the config do not
// reach this banner.
HUDElement_Event::HUDElement_Event() {
    rect[0] = rect[1] = rect[2] = rect[3] = kEventUnplaced;
    param = kHudParamEvent;
    holdTime = EventConfig.defaultHoldTime;
}

// Null becomes an empty text, and a text longer than the buffer is cut with its terminator kept.
void HUDElement_Event::SetText(const char* s) {
    std::snprintf(text, sizeof text, "%s", s ? s : "");
}

void HUDElement_Event::SetUnitText(const char* s) {
    std::snprintf(unitText, sizeof unitText, "%s", s ? s : "");
}

// Anchors on the last event banner in the layer, or else on the first countdown. The loop
// deliberately runs on after a match to find the last one: OnInsert and Update look at prev to
// queue banners one behind another.
bool InsertEventBanner(HudLayer& layer, HUDElement_Event* banner) {
    HUDElement* anchor = nullptr;
    for (HUDElement* e = layer.head; e; e = e->next)
        if (e->param == kHudParamEvent) anchor = e;
    if (!anchor)
        for (HUDElement* e = layer.head; e; e = e->next)
            if (e->param == kHudParamCountdown) {
                anchor = e;
                break;
            }
    return layer.Insert(banner, anchor);
}

namespace {

// The camera record whose layer this is, or null.
CameraRecord* RecordOfLayer(const HudLayer* layer) {
    for (CameraRecord& r : gCameraRecords)
        if (&r.hud == layer) return &r;
    return nullptr;
}

// Anchor pairs by camera view kind 0..4.
constexpr int kPairOfViewKind[5] = {3, 0, 1, 2, 2};

// Goes from the layer to its camera's followed car, then to that car's controller slot and the
// view kind chosen there. A layer without a record, or a slot or kind out of range, gets pair 0.
int AnchorPair(const HudLayer* layer) {
    const CameraRecord* rec = RecordOfLayer(layer);
    if (!rec) return 0;
    const int32_t slot = RaceCarControllerSlot(rec->followedCar);
    if (slot < 0 || slot >= kPlayerCameraKinds) return 0;
    const int32_t kind = gPlayerCameraKind[slot];
    return kind >= 0 && kind < 5 ? kPairOfViewKind[kind] : 0;
}

}  // namespace

void HUDElement_Event::OnInsert() {
    alpha = layer && layer->visible ? 1.0f : 0.0f;
    dying = 0;
    if (rect[0] == kEventUnplaced && rect[1] == kEventUnplaced && rect[2] == kEventUnplaced &&
        rect[3] == kEventUnplaced && layer) {
        const float* pair = EventConfig.elementPosRel[AnchorPair(layer)];
        const float x0 = 0.0f, y0 = 0.0f, x1 = layer->virtualWidth, y1 = layer->virtualHeight;
        const float cx = x0 + (x1 - x0) * pair[0];
        const float cy = y0 + (y1 - y0) * pair[1];
        // s is half the scale: 0.5 gives the full element size and 0.35 gives 70 percent of it.
        float s = 0.5f;
        if (gRaceInfo.SplitScreen) s = gViewCount <= 2 && gSplitScreenLayout ? 0.425f : 0.35f;
        const float w = EventConfig.elementWidth, h = EventConfig.elementHeight;
        // Moves the centre up so that a smaller banner keeps the top edge of the full one. With h
        // 100 and cy 200, s 0.5 spans 150 to 250; s 0.35 moves the centre to 185 and spans 150 to
        // 220.
        const float cy2 = cy - (0.5f - s) * h;
        rect[0] = cx - w * s;
        rect[2] = cx + w * s;
        rect[1] = cy2 - h * s;
        rect[3] = cy2 + h * s;
    }
    // Starting from the current value and result keeps the banner from counting or playing a
    // result sound for what was already set at insertion.
    lastValue = value;
    shownResult = result;
    countDiff = valueBlendTimer = tickTimer = age = 0.0f;
    phaseSoundDone = 0;
    // A banner directly before this one is told to finish early; Update cuts its hold to what is
    // left of the minimum.
    if (prev && prev->param == param) prev->dying = 1;
}

void HUDElement_Event::Update(float dt) {
    const EventConfigData& c = EventConfig;
    alpha = layer ? layer->alpha : 0.0f;
    // A dying banner still gets its minimum hold, less the time already held. With a minimum of
    // 1.0 and 0.4 spent in phase 2, at most 0.6 remains. Before phase 2 the whole minimum applies.
    if (dying) {
        float m = c.minimumHoldTime - (phase == 2 ? phaseTime : 0.0f);
        if (m < 0.0f) m = 0.0f;
        holdTime = std::min(holdTime, m);
    }
    if (kind == 1) {
        // countDiff is what must be added to the value to get the number on screen. A change from
        // 100 to 150 makes it -50, so 100 is still shown and then runs up as countDiff shrinks to
        // zero. The 64-bit subtraction avoids integer overflow.
        countDiff += static_cast<float>(static_cast<int64_t>(lastValue) - value);
        lastValue = value;
        // The count waits until the unit text starts to appear, so that the change can be seen.
        if (phase != 0 && (phase != 1 || phaseTime >= c.unit.inStart)) {
            if (countDiff != 0.0f && result == shownResult) {
                const float lo = c.countUpMinDiff, hi = c.countUpMaxDiff;
                // The upper bound is at least lo because clamp requires ordered bounds.
                const float d = std::clamp(std::fabs(countDiff), lo, std::max(lo, hi));
                float f = 0.0f;
                // Places the difference on a logarithmic scale between the limits. With limits 1
                // and 100, a difference of 10 gives f = 0.5 and an interval halfway between the
                // two times. Limits that allow no logarithm or no range leave f at 0, the interval
                // for the smallest difference.
                if (lo > 0.0f && hi > lo) f = (std::log(d) - std::log(lo)) / (std::log(hi) - std::log(lo));
                const float interval = (1.0f - f) * c.countUpMinDiffTime + f * c.countUpMaxDiffTime;
                tickTimer += dt;
                if (tickTimer >= interval) {
                    PlayHudSound(gEventSounds[kEventSoundCountUp]);
                    tickTimer = 0.0f;
                }
            } else {
                // Preloads the timer while nothing counts, so the next count ticks at once if its
                // interval is no longer than this.
                tickTimer = c.countUpMinDiffTime;
            }
            // Large differences shrink to a hundredth per second, whatever the frame rate; the
            // last 10 go at 20 per second. A difference of 1000 thus takes about one second to
            // reach 10 and half a second more to reach 0. The max and min below stop the linear
            // part from overshooting zero.
            if (std::fabs(countDiff) > 10.0f) {
                countDiff *= std::pow(0.01f, dt);
            } else if (countDiff > 0.0f) {
                countDiff = std::max(0.0f, countDiff - 20.0f * dt);
            } else if (countDiff < 0.0f) {
                countDiff = std::min(0.0f, countDiff + 20.0f * dt);
            }
        }
        // Counting keeps the banner up. Resetting phaseTime in the hold also restarts the minimum
        // hold that a dying banner is measured against.
        if (result == 0 && countDiff != 0.0f) {
            holdTime = std::max(holdTime, c.onChangeHoldTime);
            if (phase == 2) phaseTime = 0.0f;
        }
        // A new result ends the count at once, shows the true value and starts the size pulse that
        // Draw2D takes from valueBlendTimer. The hold is raised to cover that pulse. A change back
        // to 0 plays no sound.
        if (result != shownResult) {
            holdTime = std::max({holdTime, c.onChangeHoldTime, c.valueBlendTime});
            shownResult = result;
            if (phase == 2) phaseTime = 0.0f;
            valueBlendTimer = c.valueBlendTime;
            countDiff = 0.0f;
            if (result == 1) PlayHudSound(gEventSounds[kEventSoundSuccess]);
            else if (result == 2) PlayHudSound(gEventSounds[kEventSoundFailure]);
        } else {
            valueBlendTimer = std::max(0.0f, valueBlendTimer - dt);
        }
    }

    float t = dt;
    if (phase == 0) {
        // In phase 0 phaseTime is a delay that runs down, while in the other phases it counts up.
        phaseTime -= t;
        if (phaseTime > 0.0f) return;
        const HUDElement* before = prev;
        if (!before || before->param < kHudParamCountdown) {
            // The time past the end of the delay goes into the blend in. With 0.01 left and a dt
            // of 0.03, the blend starts 0.02 in.
            t = -phaseTime;
        } else if (before->param == kHudParamEvent && static_cast<const HUDElement_Event*>(before)->phase == 3 &&
                   static_cast<const HUDElement_Event*>(before)->phaseTime >= c.blendOutStartNext) {
            // The banner before is far enough into its blend out, so this one starts with the time
            // since that point, but no more than one frame.
            t = std::min(dt, static_cast<const HUDElement_Event*>(before)->phaseTime - c.blendOutStartNext);
        } else {
            // Something ahead still blocks the way. Holding the delay at 0 stops the wait from
            // building up and being credited to the blend later.
            phaseTime = 0.0f;
            return;
        }
        phase = 1;
        phaseTime = 0.0f;
    }
    age += t;
    if (phase == 1) {
        phaseTime += t;
        // Tested before the end of the phase, so a long frame that passes both points still plays
        // the sound.
        if (!phaseSoundDone && phaseTime >= c.soundBlendInStart) {
            PlayHudSound(gEventSounds[kEventSoundBlendIn]);
            phaseSoundDone = 1;
        }
        const float duration = c.blendInDuration[kind == 1 ? 1 : 0];
        if (phaseTime >= duration) {
            // Time beyond the blend in is taken from the hold, so long frames do not lengthen the
            // banner's life.
            holdTime -= phaseTime - duration;
            phase = 2;
            phaseTime = 0.0f;
            phaseSoundDone = 0;
        }
        return;
    }
    if (phase == 2) {
        holdTime -= t;
        phaseTime += t;
        if (holdTime <= 0.0f) {
            // The hold time goes on below zero while the result is awaited, even for a dying
            // banner. The result's arrival raises it again above, so the outcome gets its own
            // hold.
            if (waitForResult && kind == 1 && result == 0) return;
            phase = 3;
            // The overshoot of the hold becomes the first part of the blend out. From here on a
            // raised hold time has no effect, as phase 3 does not look at it.
            phaseTime = -holdTime;
            holdTime = 0.0f;
            phaseSoundDone = 0;
        }
        return;
    }
    if (phase == 3) {
        phaseTime += t;
        if (!phaseSoundDone && phaseTime >= c.soundBlendOutStart) {
            PlayHudSound(gEventSounds[kEventSoundBlendOut]);
            phaseSoundDone = 1;
        }
        // The object is gone after this, so no member may be touched afterwards, and a caller
        // walking the list must have taken the next element beforehand.
        if (phaseTime >= c.blendOutDuration[kind == 1 ? 1 : 0]) delete this;
    }
}

namespace {

struct Blend {
    bool visible;
    float f;     // 0: the first state, 1: the second
    int which;   // 0 in (I -> R), 1 rest, 2 out (R -> O)
};

Blend PhaseBlend(int phase, float tau, float inStart, float inTime, float outStart, float outTime) {
    if (phase == 1) {
        if (tau < inStart) return {false, 0, 0};
        if (tau < inStart + inTime) return {true, inTime > 0.0f ? (tau - inStart) / inTime : 1.0f, 0};
        return {true, 0, 1};
    }
    if (phase == 3) {
        if (tau <= outStart) return {true, 0, 1};
        if (tau <= outStart + outTime) return {true, outTime > 0.0f ? (tau - outStart) / outTime : 1.0f, 2};
        return {false, 0, 2};
    }
    return {true, 0, 1};
}

float Lerp(float a, float b, float f) { return a * (1.0f - f) + b * f; }

struct TextState {
    float x, y, size;
    uint32_t colour;
};

TextState BlendText(const Blend& b, const float* inPos, float inSize, uint32_t inColour, const float* pos, float size,
                    uint32_t colour, const float* outPos, float outSize, uint32_t outColour) {
    if (b.which == 0)
        return {Lerp(inPos[0], pos[0], b.f), Lerp(inPos[1], pos[1], b.f), Lerp(inSize, size, b.f),
                HudBlendColour(inColour, colour, b.f)};
    if (b.which == 2)
        return {Lerp(pos[0], outPos[0], b.f), Lerp(pos[1], outPos[1], b.f), Lerp(size, outSize, b.f),
                HudBlendColour(colour, outColour, b.f)};
    return {pos[0], pos[1], size, colour};
}

}  // namespace

void HUDElement_Event::Draw2D() {
    if (alpha == 0.0f || phase == 0) return;
    const EventConfigData& c = EventConfig;
    // Drawing a banner in race state 2 moves gEngineExitTime to at least half a second after the
    // countdown start, and max keeps a later time.
    if (gRaceState == 2) gEngineExitTime = std::max(gEngineExitTime, gCountdownStartTime + 0.5f);
    const float rw = c.referenceRect[2] - c.referenceRect[0], rh = c.referenceRect[3] - c.referenceRect[1];
    // An empty reference rectangle would divide by zero in the scales below.
    if (rw == 0.0f || rh == 0.0f) return;
    // Maps reference units onto the placed rectangle. With a reference from 0 to 400 and a
    // rectangle from 100 to 300, sx is 0.5 and ox 100, so x 200 lands at 200.
    const float sx = (rect[2] - rect[0]) / rw, sy = (rect[3] - rect[1]) / rh;
    const float ox = rect[0] - c.referenceRect[0] * sx, oy = rect[1] - c.referenceRect[1] * sy;
    const uint32_t quadColour = HudWhite(alpha);
    const uint32_t k = HudAlpha256(alpha);
    Gfx::Texture* tex = gStdTextures[kTexEvent];
    const float tau = phaseTime;

    auto drawQuad = [&](const EventQuadPart& q, const float* coords) {
        const Blend b = PhaseBlend(phase, tau, q.inStart, q.inTime, q.outStart, q.outTime);
        if (!b.visible) return;
        float p[4];
        for (int i = 0; i < 4; ++i)
            p[i] = b.which == 0 ? Lerp(q.inPos[i], q.pos[i], b.f) : b.which == 2 ? Lerp(q.pos[i], q.outPos[i], b.f) : q.pos[i];
        Overlay2D::DrawQuad(quadColour, tex, p[0] * sx + ox, p[1] * sy + oy, p[2] * sx + ox, p[3] * sy + oy, coords[0],
                            coords[1], coords[2], coords[3], true);
    };
    drawQuad(c.background, c.background.coords);
    if (c.iconFrameCount > 0) {
        int n = 0;
        if (c.iconCycleLength > 0.0f) {
            // The cycle length covers all frames together: with 4 frames, a cycle of 2 and age
            // 1.2, frame 2 is shown.
            const float fn = std::floor(age / c.iconCycleLength * static_cast<float>(c.iconFrameCount));
            // Limited before the cast, since converting a float outside the range of int is
            // undefined.
            n = fn > 1.0e6f ? 1000000 : (fn < 0.0f ? 0 : static_cast<int>(fn));
        }
        // Without looping the animation stays on its last frame.
        n = c.iconLoop ? n % c.iconFrameCount : std::min(n, c.iconFrameCount - 1);
        drawQuad(c.icon, c.iconFrames[n]);
    }

    const VecFont& font = gVecFontBoldItalic;
    // Text size follows the vertical scale alone, so unequal scales move the text without
    // stretching its letters.
    auto drawText = [&](const char* s, const TextState& st, int32_t align, uint32_t flags) {
        DrawVecTextShadowed(font, static_cast<uint32_t>(align) | flags, s, st.x * sx + ox, st.y * sy + oy, st.size * sy,
                            HudScaleAlpha(st.colour, k), true);
    };
    const bool objectiveTargets = gRaceInfo.Mission && gRaceInfo.DamageCausedLimit > 0;
    if (kind == 0) {
        const EventTextPart& t = c.single;
        const Blend b = PhaseBlend(phase, tau, t.inStart, t.inTime, t.outStart, t.outTime);
        if (b.visible)
            drawText(text, BlendText(b, t.inPos, t.inSize, t.inColour, t.pos, t.size, t.colour, t.outPos, t.outSize,
                                     t.outColour),
                     t.align, 0);
    } else {
        const EventTextPart& t = c.title;
        const Blend bt = PhaseBlend(phase, tau, t.inStart, t.inTime, t.outStart, t.outTime);
        if (bt.visible)
            drawText(text,
                     BlendText(bt, t.inPos, t.inSize, t.inColour, t.pos, t.size, t.colour,
                               objectiveTargets ? c.titleOutObjPos : t.outPos,
                               objectiveTargets ? c.titleOutObjSize : t.outSize, t.outColour),
                     t.align, 0);
        const EventTextPart& u = c.unit;
        const Blend bu = PhaseBlend(phase, tau, u.inStart, u.inTime, u.outStart, u.outTime);
        // The size test also guards the division by u.size below.
        if (bu.visible && u.size != 0.0f) {
            // An unknown result is drawn like 0, which keeps the index within the three sizes and
            // colours.
            const int r = result >= 0 && result <= 2 ? result : 0;
            const TextState us = BlendText(bu, u.inPos, u.inSize, u.inColour, u.pos, u.size, u.colour,
                                           objectiveTargets ? c.unitOutObjPos : u.outPos,
                                           objectiveTargets ? c.unitOutObjSize : u.outSize, u.outColour);
            uint32_t numberColour = c.valueColour[r];
            if (bu.which == 0) numberColour = HudBlendColour(c.valueColourIn[r], c.valueColour[r], bu.f);
            else if (bu.which == 2) numberColour = HudBlendColour(c.valueColour[r], c.valueColourOut[r], bu.f);
            // After a result the number starts at that result's size and returns to the first one.
            // With sizes 20 and 40 it is 30 when half the time is left.
            float numberSize = c.valueSize[0];
            if (valueBlendTimer > 0.0f && c.valueBlendTime > 0.0f)
                numberSize = c.valueSize[0] + (c.valueSize[r] - c.valueSize[0]) * valueBlendTimer / c.valueBlendTime;
            char number[24];
            std::snprintf(number, sizeof number, "%lld",
                          static_cast<long long>(value) + static_cast<long long>(std::floor(countDiff + 0.5f)));
            // The unit's current size relative to its resting size; applying it to the number's
            // size and offsets makes both blend as one.
            const float kk = us.size / u.size;
            // Measured at the resting size, so the pulse does not push the unit text about.
            const float wv = Overlay2D::MeasureText(number, font, c.valueSize[0] * kk);
            const float wu = Overlay2D::MeasureText(unitText, font, us.size);
            float ux = us.x;
            // Number and unit are laid out as one piece, with us.x as its left edge, centre or
            // right edge. Left-aligned at 100 with a number 60 wide and an x offset of -10, the
            // number spans 100 to 160 and the unit starts at 170.
            if (u.align == kHudAlignLeft) ux = us.x + wv - c.valueOffset[0] * kk;
            else if (u.align == kHudAlignCenter) ux = us.x + (wv - c.valueOffset[0] * kk) * 0.5f - wu * 0.5f;
            else ux = us.x - wu;
            DrawVecTextShadowed(font, kTextLeft, unitText, ux * sx + ox, us.y * sy + oy, us.size * sy,
                                HudScaleAlpha(us.colour, k), true);
            // The number is anchored at the middle of its resting size, so that a pulse grows
            // evenly to all sides.
            const float nx = ux + c.valueOffset[0] * kk - wv * 0.5f;
            const float ny = us.y + (c.valueOffset[1] - c.valueSize[0] * 0.5f) * kk;
            DrawVecTextShadowed(font, kTextCentre | kTextMiddle, number, nx * sx + ox, ny * sy + oy, numberSize * kk * sy,
                                HudScaleAlpha(numberColour, k), true);
        }
    }
    Overlay2D::Flush();
}
