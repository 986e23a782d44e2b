/*
 * Gives HUD gadgets shared steps for placement, colour, race progress, configuration and drawing
 * into their own surfaces. The progress helper reads the loaded track and race globals, and its
 * return value tells the caller which result fields were written. The target scope is a bracket: a
 * gadget's off-screen drawing belongs between its construction and destruction.
 */
#include "hud/HudGadgets.h"

#include <cmath>

#include <algorithm>
#include <string>

#include "cars/AutoStruct.h"
#include "core/GameOptions.h"
#include "hud/HudConfig.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "world/RaceTrack.h"

uint8_t gShowMinimap = 1;
uint8_t gMirrorEnabled = 0;
float gMirrorHeight = 0.0f;

void HudSlideAway(float r[4], float a, float W, float H, float distance) {
    if (a >= 1.0f) return;
    const float dx = (r[0] + r[2] - W) * 0.5f, dy = (r[1] + r[3] - H) * 0.5f;
    const float d = std::sqrt(dx * dx + dy * dy);
    if (d <= 0.000001f) return;
    // Dividing by d makes the offset a unit direction, so at distance 50 and a = 0.5 the rectangle
    // shifts 12.5 units; opposite edges move equally, keeping its size.
    const float k = distance * (1.0f - a) * (1.0f - a) / d;
    r[0] += dx * k;
    r[2] += dx * k;
    r[1] += dy * k;
    r[3] += dy * k;
}

// Full opacity gives alpha 115 (0x73000000); a is expected within 0..1.
uint32_t HudPanelColour(float a) { return static_cast<uint32_t>(std::floor(a * 115.2f + 0.5f)) << 24; }

const char* HudSpeedUnitText() { return gSpeedUnitMph ? "mph" : "km/h"; }

int32_t ComputeHudRaceProgress(const AutoStruct& car, HudRaceProgress& out) {
    if (!RaceTrackLoaded()) return 0;
    const int32_t laps = gRaceInfo.TotalLaps;
    if (gTrackIsLoop && laps > 1) {
        out.laps = laps;
        // The lap shown stops at the total even if the car's count runs past it.
        out.lap = std::min(car.Lap, laps);
        return 1;
    }
    if (gTrackIsLoop) {
        if (car.Lap == 1) {
            const float len = gRaceTrack.length;
            const float p = len > 0.0f ? std::floor(car.LapDistance / len * 100.0f) : 0.0f;
            out.percent = static_cast<int32_t>(std::clamp(p, 0.0f, 100.0f));
        } else {
            out.percent = car.Lap < 1 ? 0 : 100;
        }
        return 2;
    }
    const int32_t n = gRaceTrack.storedCount;
    const int32_t sp = gStartGatePoint, fp = gFinishGatePoint;
    float p = 0.0f;
    if (sp >= 0 && sp < n && fp >= 0 && fp < n) {
        const float d0 = gRaceTrack.points[sp].distance, d1 = gRaceTrack.points[fp].distance;
        // Gates at 200 and 1200 with the car at 700 give 50; equal distances leave 0 instead of
        // dividing by zero.
        if (d1 != d0) p = std::floor((car.TrackDistance - d0) * 100.0f / (d1 - d0));
    }
    out.percent = static_cast<int32_t>(std::clamp(p, 0.0f, 100.0f));
    return 3;
}

void ReadHudTextKeys(HudConfigReader& r, const char* prefix, float position[2], int32_t& align, float& size,
                     uint32_t& colour) {
    const std::string p = prefix;
    r.Numbers((p + "Position").c_str(), position, 2);
    r.Align((p + "Align").c_str(), align);
    r.Number((p + "Size").c_str(), size);
    r.Colour((p + "Color").c_str(), colour);
}

HudTargetScope::HudTargetScope(Gfx::Device* device, Gfx::Surface* target, Gfx::Surface* depth) : device_(device) {
    if (!device_) return;
    device_->GetRenderTarget(0, &keptTarget_);
    device_->GetDepthStencilSurface(&keptDepth_);
    keptViewport_ = device_->viewport();
    device_->SetRenderTarget(0, target);
    device_->SetDepthStencilSurface(depth);
}

HudTargetScope::~HudTargetScope() {
    if (!device_) return;
    // A null target is not rebound, whereas a null depth surface is, which unbinds the gadget's
    // own.
    if (keptTarget_) {
        device_->SetRenderTarget(0, keptTarget_);
        keptTarget_->Release();
    }
    device_->SetDepthStencilSurface(keptDepth_);
    if (keptDepth_) keptDepth_->Release();
    device_->SetViewport(keptViewport_);
}
