// The vehicle pass and the cockpit views: which cars a view pass draws (the followed car is hidden
// in its own mirrors and in the bumper, rear and cockpit views, but keeps casting shadows in the
// first two), the cockpit view's set-up and the rear-view mirror picture drawn backwards from the
// car into the cockpit model's mirror texture.
#pragma once

#include <cstdint>

// What decides whether one car is drawn in the current pass.
struct CarPassInputs {
    bool mirrorOrReflection;  // the record is reversed or draws the reflection pass
    bool shadowPass;
    bool own;                 // the car is the one the current view follows
    bool finished;            // car flag 0x1000
    bool idleCameraCycling;
    bool cameraFrozen;
    int32_t viewSlot;         // the view of the car's player, -1 none
    int32_t cameraKind;       // that view's camera kind
    bool lookBack;
    bool countdownRunning;    // either of the car's two countdown values is positive
    bool raceFinished;
    bool setBackOrExploding;  // scripted set-back or explosion state non-zero
    bool stuntFlight;         // a camera-key flight runs
    bool replayPlaying;
};
bool IsCarDrawnInPass(const CarPassInputs& in);

// The swayed values a car model is drawn with from the car's five motion inputs.
void CarSwayValues(const float inputs[5], float out[3]);

// The game loop's state the passes read; the race frame copies it here before drawing.
struct RaceViewState {
    uint8_t cameraFrozen;
    uint8_t idleCameraCycling;
    uint8_t replayPlaying;
    int32_t idleCameraCar = -1;  // the car the idle camera circles; -1: the view's own car
};
extern RaceViewState gRaceViewState;

// DrawVehicles, MarkVisibleTrackSections, UpdateCockpitView and RenderCockpitMirror are declared
// with the other race passes in RaceViews.h.
