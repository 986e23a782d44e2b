// The race rules' running state that the frame, the simulation step and the loaders share, and the
// race-wide phase of the race: start phase with countdown, running, finish phase.
#pragma once

#include <cstdint>

extern uint8_t gRaceFinished;          // the race has ended; cleared by the race set-up
extern float gRaceTime;                // race clock, seconds
extern float gReplayTime;              // replay playback clock, seconds
extern int32_t gRaceEventFlags;        // race events the mission objectives read
extern uint8_t gRaceDebugFlags[4];      // [0] no speed advice, [1] checkpoint race, [2] crash damage without the option
extern uint8_t gScenarioFlags[4];
extern uint8_t gRaceModeFlag453[4];   // [0]: the race rules find the player's car in hull contact with another
extern uint8_t gRaceOptionFlag;        // race-track lights blink and the hint icon shows while set
extern int32_t gStartGatePoint;        // track point of the start gate, written by the track loader
extern int32_t gFinishGatePoint;       // -1 on a loop
extern float gRaceTimerC;              // hand-over timer of game type 16, -1 off (= gSwitchCountdown)
extern uint8_t gStartCameraSkippable;  // the start flyover may be skipped: the race frame shows the cancel icon
extern int32_t gRaceStateExtra;
extern int32_t gRaceStateExtraB;       // the waypoint objective's route: 0 none, 1 a route, 2 a route against the clock
extern uint8_t gCaptureMode;           // every race frame is saved as a picture
extern int32_t gCaptureFrameNumber;    // 1 at program start, never reset
extern int32_t gCaptureCutNumber;      // always 0

constexpr int32_t kGameTypeCareer = 2;
extern int32_t gGameType;              // the game type of the race being set up or run

// Phases of gRaceState.
constexpr int32_t kRaceFreeDrive = -1;
constexpr int32_t kRaceStartPhase = 0;
constexpr int32_t kRaceRunning = 1;
constexpr int32_t kRaceFinishPhase = 2;

extern int32_t gRaceState;             // kRaceFreeDrive .. kRaceFinishPhase
extern float gCountdownStartTime;      // phase clock: time in the start or finish phase; negative = a later start
extern float gRaceStartTime;           // time since the set-up, also in free drive
extern uint8_t gRaceStartFlag;         // the first car has been released
extern uint8_t gLapFinishActive;       // laps decide the finish
extern uint8_t gCountdownAligned;      // the flying-start alignment of the countdown is done
extern int32_t gRacePhase;             // 1 before the countdown, 2 finish phase, 0 otherwise (key handler)
extern uint8_t gCarSwitched;           // game type 16: the player has handed over
extern float& gSwitchCountdown;        // game type 16's hand-over countdown, -1 none
extern float gSwitchedDamage;          // the player's Damage at the hand-over
extern float gEngineExitTime;          // finish-phase length the script set, -1 none
extern float gTrafficStartTime;        // traffic starts once this reaches 0
extern uint8_t gLeaderFinished;        // some car has finished: every car finishes at its next line
extern uint8_t gPlayerWon;             // a race-mode rule decided the race for the player
extern uint8_t gPlayerOut;             // the player's car (split screen: every car) is out
extern uint8_t gMode8Decided;          // game type 8 is decided: every opponent stops
extern int32_t gMode8Position;         // the player's position when it was decided
extern float gMode8Timer;              // how long the blocking car has been out of first place
extern uint8_t gTargetHit;             // game type 17: the player touches the target box
extern float gRewindOfferTime;         // a rewind is offered while positive
extern uint8_t gRewindPending;         // the offered rewind starts with the next recorded frame
