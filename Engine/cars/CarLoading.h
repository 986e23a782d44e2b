// Building the cars of a race from the car tables of the data set and the car folders below "Autos"
// (or "AddOns\Autos"): body, wheels or rims, vinyl, driver, cockpit, collision model and trailer; and
// the car-side pieces of loading and unloading: the effect templates, trailers and loose bodies.
#pragma once

#include <cstdint>

#include "cars/CarData.h"
#include "cars/CarSetup.h"
#include "cars/damage/DeformKeyframes.h"
#include "cars/trailers/Trailers.h"

class AutoStruct;
struct ModelRecord;
struct RaceGridEntry;

// The paints a car without a chosen paint draws from: flag (metallic style) and c1, c2, c3 of the
// colour c1 + c2 x 256 + c3 x 65536.
struct PaintColour {
    uint8_t style;
    uint8_t c1, c2, c3;
    const char* name;
};
constexpr int32_t kPaintColours = 28;
extern const PaintColour gCarPaintColours[kPaintColours];

// The paint the player chose in the front end (set by the front end before a race load).
extern uint32_t gCarPaintChoice;
extern uint8_t gCarPaintChoiceStyle;
// Whether cars and cockpits are painted at all.
extern uint8_t gCarPaintEnabled;
// Set in a split-screen race with the number of players (the chosen paint follows from them).
extern uint8_t gSplitScreen;
extern int32_t gSplitScreenPlayers;
// Whether car `index` wears the paint the player chose (else one of its own).
bool ChosenPaintFor(int32_t index);

// Builds car `index` of gCars from its grid entry and registers its body with the physics world.
// A negative index loads a preview car (index 0, no random vinyl, no trailer, no racing line).
// False, with the record left without a body, when the car's folder name is refused or the folder
// holds no collision model (a body without shapes would be a static body of mass 0).
// The AI's per-car racing line is the AI's own record (ai/Traffic.h): the car loader creates it with a
// loaded road network and frees it with the car through these, which the AI sets at program start
// (ai/AiHandOffs.cpp). Unset, a car gets no racing line.
class DynRaceLine;
struct DynRaceLineHooks {
    DynRaceLine* (*create)() = nullptr;
    void (*destroy)(DynRaceLine* line) = nullptr;
};
extern DynRaceLineHooks gDynRaceLineHooks;

bool InitCar(int32_t index, const RaceGridEntry* entry);
bool InitCar(AutoStruct* car, int32_t index, const RaceGridEntry* entry);
// Loads the car's files; a missing model leaves its id -1. False without a collision model.
bool LoadCarModel(AutoStruct* car, bool preview, bool chosenPaint);
// The tyre size a wheel model is scaled to: width, rim radius and outer radius from the table's
// width, tyre radius and rim radius (a rim within 0.05 of the tyre becomes 0.8 of it).
void WheelTyreSize(float width, float tyre, float rim, float out[3]);
// Loads the cockpit and arms models once per car.
void LoadCockpit(AutoStruct* car);
// Binds the four axle links to the body model's axle nodes; all four stay unbound unless every one binds.
void BindAxleParts(AutoStruct* car);
// The first child of the node whose name begins with the letter, -1 none.
int32_t FindChildNodeByLetter(const ModelRecord* model, int32_t node, char letter);
// The model-dependent set-up again after a scenario reload (clearAll) or a repair.
void ResetupCarAfterLoad(AutoStruct* car, bool clearAll);
// The brake lights' fade starts afresh, a little later for each car index so that the field's lamps do
// not pulse in step; a car without light parts has none.
void RestartBrakeLightFade(AutoStruct& car);
// Frees the car's models, hull, shadow, keyframes and trailer; the record stays.
void FreeCarModels(AutoStruct* car);
// The effect templates (InitEffectTemplates) and the loose-body pool (ResetPylons, UpdatePylonBodies)
// that the race load calls with the cars:
#include "cars/explosions/Explosions.h"
#include "cars/loosebodies/SinglePylons.h"
