/*
 * Turns race events into banners placed in the HUD layer of a camera record that follows the car
 * concerned. Points first raise the scores and race totals, then feed one counting banner per
 * layer, which stays open until FinishScoreBanner gives it a result; scoreBannerFlag on the car
 * and its partner connects the two steps. Objective texts and names each get a banner of their
 * own. The status message also runs a timer on each call, and when that is over it moves the race
 * to its next state.
 */
#include "hud/HudMessages.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>

#include "cars/AutoStruct.h"
#include "core/GameLoop.h"
#include "race/MissionGoals.h"
#include "race/ProfileData.h"
#include "gui/dataset/GuiDataSet.h"
#include "gui/dataset/NDDataSet.h"
#include "hud/HudEvent.h"
#include "hud/HudFrame.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "render/Camera.h"
#include "core/ViewState.h"

ProfileData* gHudProfile = nullptr;

namespace {

constexpr int32_t kTextScoreTitle = 550;
constexpr int32_t kTextScoreUnit = 551;
constexpr float kStatusHoldSeconds = 4.0f;
constexpr float kStatusHoldSecondsStatus3 = 5.0f;
constexpr float kSplitStatusWaitSeconds = 8.0f;
// Indexed by statusIndex 1 to 6; entry 0 serves any other value.
constexpr int32_t kStatusTextIds[7] = {533, 541, 539, 537, 569, 579, 578};

std::string LanguageText(int32_t id) {
    TFC::CF_NDDataSet* ds = GetGameDataSet();
    if (!ds) return {};
    return ds->GetText(TFC::CF_NDReference{0, 1, id});
}

// Gives null for an index outside the array, so a negative "no car" index can be passed straight
// in.
AutoStruct* CarAt(int32_t index) { return index >= 0 && index < kMaxCars ? &gCars[index] : nullptr; }

// A drone and the car that launched it are partners.
int32_t PartnerOf(const AutoStruct& car) { return car.droneCar >= 0 ? car.droneCar : car.carrierCar; }

// The first open counting banner of the layer: kind 1, no result, not blending out.
HUDElement_Event* OpenCountingBanner(HudLayer& layer) {
    for (HUDElement* e = layer.head; e; e = e->next) {
        if (e->param != kHudParamEvent) continue;
        auto* banner = static_cast<HUDElement_Event*>(e);
        if (banner->kind == 1 && banner->result == 0 && banner->phase != 3) return banner;
    }
    return nullptr;
}

void InsertOrDelete(HudLayer& layer, HUDElement_Event* banner) {
    // A refused banner still belongs to the caller and is freed here, so the pointer must not be
    // used after this call.
    if (!InsertEventBanner(layer, banner)) delete banner;
}

}  // namespace

int32_t FindCarView(const AutoStruct* car, int32_t partner) {
    const int32_t index = CarIndexOf(car);
    if (index < 0) return -1;
    // With several views the search runs from gViewCount down to 0, so the highest matching record
    // wins: a count of 2 tries 2, 1, 0. With a single view only record 0 is tried.
    for (int32_t v = gViewCount > 1 ? gViewCount : 0; v >= 0; --v) {
        if (v >= kCameraRecordCount) continue;
        const int32_t followed = gCameraRecords[v].followedCar;
        if (followed == index || (partner >= 0 && followed == partner)) return v;
    }
    return -1;
}

void PostScorePoints(AutoStruct* car, int32_t points) {
    if (!car || CarIndexOf(car) < 0 || points <= 0 || (car->body.carFlags & kCarFlagFinished)) return;
    AutoStruct* partner = CarAt(PartnerOf(*car));
    // Room is measured from the higher score of the pair, and both receive the same amount, so the
    // gap between them stays. With 100 and 2147483600, posting 100 adds only 47 to each. As the
    // cap is the largest int32, the amount also fits the signed casts below.
    uint32_t room = kMaxScore - (car->score < kMaxScore ? car->score : kMaxScore);
    if (partner && partner->score > car->score) room = kMaxScore - (partner->score < kMaxScore ? partner->score : kMaxScore);
    if (room == 0) return;
    const uint32_t add = static_cast<uint32_t>(points) < room ? static_cast<uint32_t>(points) : room;
    auto raise = [add](AutoStruct* c) {
        const uint64_t s = static_cast<uint64_t>(c->score) + add;
        c->score = s > kMaxScore ? kMaxScore : static_cast<uint32_t>(s);
    };
    raise(car);
    if (partner) raise(partner);
    // While the mission limits the damage caused, every point counts toward it.
    if (gRaceInfo.GoalEnabled[kGoalDamageCaused]) {
        gRaceInfo.GoalValue[kGoalDamageCaused] += static_cast<int32_t>(add);
        // FinishScoreBanner compares this copy with the limit.
        gRaceInfo.DamageCaused = gRaceInfo.GoalValue[kGoalDamageCaused];
    }
    // One of the pair still in play is enough for the points to reach the profile and the race
    // counter.
    const bool counts = !(car->body.carFlags & kCarFlagOutOfPlay) || (partner && !(partner->body.carFlags & kCarFlagOutOfPlay));
    if (!gRaceInfo.SplitScreen && counts) {
        if (gHudProfile) gHudProfile->AddToScoreTotal(add);
        // Summed in 64 bits, so the counter stops at its maximum instead of overflowing.
        if (gRaceInfo.ScoringEnabled)
            gRaceInfo.ScoreCounter = static_cast<int32_t>(std::min<int64_t>(int64_t{gRaceInfo.ScoreCounter} + add, INT32_MAX));
    }
    const int32_t view = FindCarView(car, partner ? CarIndexOf(partner) : -1);
    // Scores and totals are already raised here; a car no view follows just gets no banner.
    if (view < 0) return;
    car->scoreBannerFlag = 1;
    if (partner) partner->scoreBannerFlag = 1;
    HudLayer& layer = gCameraRecords[view].hud;
    // Later points join the open banner: 50 and then 30 show as 80 in one banner.
    if (HUDElement_Event* open = OpenCountingBanner(layer)) {
        open->value += static_cast<int32_t>(add);
        return;
    }
    auto* banner = new HUDElement_Event();
    banner->kind = 1;
    banner->waitForResult = 1;
    banner->SetText(LanguageText(kTextScoreTitle).c_str());
    banner->SetUnitText(LanguageText(kTextScoreUnit).c_str());
    banner->holdTime = EventConfig.onChangeHoldTime;
    banner->value = 0;
    if (InsertEventBanner(layer, banner)) banner->value += static_cast<int32_t>(add);
    else delete banner;
}

void CreateObjectiveEventMessage(AutoStruct* car, const char* text) {
    // No partner is passed, so the text appears only where the camera follows this very car;
    // otherwise it is dropped.
    const int32_t view = FindCarView(car, -1);
    if (view < 0) return;
    auto* banner = new HUDElement_Event();
    banner->SetText(text);
    InsertOrDelete(gCameraRecords[view].hud, banner);
}

void SetCarDisplayName(AutoStruct* car, const char* name) {
    if (!name || !*name) return;
    std::string shown(name);
    // toupper is defined only for unsigned char values and EOF, so a negative char has to be
    // converted first.
    for (char& c : shown) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    CreateObjectiveEventMessage(car, shown.c_str());
}

void ShowCarStatusMessage() {
    AutoStruct* car = CarAt(gViewCar);
    if (!car || !car->statusActive || car->statusHandled) return;
    car->centreMessageTimer = 0.0f;
    // Must be read before the frame time is added: a timer still at 0 marks the first call, which
    // posts the banner.
    const bool first = car->statusTimer == 0.0f;
    car->statusTimer += gFrameTime;
    const float limit = car->statusIndex == 3 ? kStatusHoldSecondsStatus3 : kStatusHoldSeconds;
    if (car->statusTimer < limit) {
        if (first && gCurrentCamera) {
            const int32_t s = car->statusIndex >= 1 && car->statusIndex <= 6 ? car->statusIndex : 0;
            auto* banner = new HUDElement_Event();
            banner->SetText(LanguageText(kStatusTextIds[s]).c_str());
            InsertOrDelete(gCurrentCamera->hud, banner);
        }
        return;
    }
    if (gRaceInfo.SplitScreen) {
        // In split screen the race ends here only if gNumCarsAtStart is 0, and then waits until
        // each car has finished or its own status timer has reached 8 seconds.
        if (gNumCarsAtStart != 0) return;
        for (int32_t i = 0; i < RaceCarCount(); ++i) {
            const AutoStruct& c = gCars[i];
            if (!(c.body.carFlags & kCarFlagFinished) && c.statusTimer < kSplitStatusWaitSeconds) return;
        }
    }
    // This point is reached again on later calls, so a countdown already started must not be
    // reset.
    if (!(gCountdownStartTime > 0.0f)) {
        gRaceState = 2;
        gCountdownStartTime = 0.0f;
    }
}

void FinishScoreBanner(AutoStruct* car) {
    if (!car) return;
    AutoStruct* owner = CarAt(car->carrierCar);
    // For a launched car the flag on its carrier counts as well.
    if (!car->scoreBannerFlag && !(owner && owner->scoreBannerFlag)) return;
    const int32_t view = FindCarView(car, PartnerOf(*car));
    if (view < 0) return;
    HUDElement_Event* banner = OpenCountingBanner(gCameraRecords[view].hud);
    // The flags stay set on this return, so a later call can try again once the hold time has run
    // out.
    if (!banner || banner->phase != 2 || banner->holdTime > 0.0f) return;
    // A limit of 0 means none, and reaching it exactly still gives 1: with 500, damage 500 gives 1
    // and 501 gives 2. Either result closes the banner to further points, so the next ones open a
    // new one.
    banner->result = gRaceInfo.DamageCausedLimit != 0 && gRaceInfo.DamageCaused > gRaceInfo.DamageCausedLimit ? 2 : 1;
    // The banner's running sum is replaced by the car's total score.
    banner->value = static_cast<int32_t>(car->score);
    car->scoreBannerFlag = 0;
    if (owner) owner->scoreBannerFlag = 0;
    if (AutoStruct* partner = CarAt(car->droneCar)) partner->scoreBannerFlag = 0;
}
