// The hand-off from the race rules and the level script to the HUD above them: score points, objective
// messages, ticker lines, the clearing of a car's HUD values and the script's banners are posted here and
// passed on at once to the receivers the HUD sets (hud/HudMessages.cpp, hud/RaceMessages.cpp and
// hud/HudEvent.cpp fill them as their files are linked in). A receiver not set drops the message: a program
// without a HUD.
#pragma once

#include <cstdint>

class AutoStruct;

struct RaceMessageSink {
    void (*postScorePoints)(AutoStruct* car, int32_t points) = nullptr;
    void (*objectiveEventMessage)(AutoStruct* car, const char* text) = nullptr;
    void (*appendTickerText)(int32_t car, const char* text) = nullptr;
    void (*resetPlayerHudState)(int32_t car) = nullptr;
    // A banner in the full-screen view's layer; delayed: its start waits delay seconds.
    void (*scriptTextOut)(const char* text, bool delayed, float delay) = nullptr;
    // An objective's distance bar between two cars (mode 0 keep within the band, 1 chase); a new one
    // replaces the one shown before.
    void (*showDistanceBar)(int32_t carA, int32_t carB, float minimum, float maximum, uint8_t mode) = nullptr;
    void (*hideDistanceBars)() = nullptr;
    // The level script asks for the rear-view mirror (RaceInfos:ShowMirror).
    void (*showMirror)(bool on) = nullptr;
    // The ticking clock of a running-out time stops (time credited, or the player's car finished).
    void (*stopTickSound)() = nullptr;
};
extern RaceMessageSink gRaceMessageSink;

// The names the race rules call; a race source says `using RaceSink::PostScorePoints;` and so on.
namespace RaceSink {
inline void PostScorePoints(AutoStruct* car, int32_t points) {
    if (gRaceMessageSink.postScorePoints) gRaceMessageSink.postScorePoints(car, points);
}
inline void CreateObjectiveEventMessage(AutoStruct* car, const char* text) {
    if (gRaceMessageSink.objectiveEventMessage) gRaceMessageSink.objectiveEventMessage(car, text);
}
inline void AppendTickerText(int32_t car, const char* text) {
    if (gRaceMessageSink.appendTickerText) gRaceMessageSink.appendTickerText(car, text);
}
inline void ResetPlayerHudState(int32_t car) {
    if (gRaceMessageSink.resetPlayerHudState) gRaceMessageSink.resetPlayerHudState(car);
}
inline void ScriptTextOut(const char* text, bool delayed, float delay) {
    if (gRaceMessageSink.scriptTextOut) gRaceMessageSink.scriptTextOut(text, delayed, delay);
}
inline void ShowDistanceBar(int32_t carA, int32_t carB, float minimum, float maximum, uint8_t mode) {
    if (gRaceMessageSink.showDistanceBar) gRaceMessageSink.showDistanceBar(carA, carB, minimum, maximum, mode);
}
inline void HideDistanceBars() {
    if (gRaceMessageSink.hideDistanceBars) gRaceMessageSink.hideDistanceBars();
}
inline void ShowMirror(bool on) {
    if (gRaceMessageSink.showMirror) gRaceMessageSink.showMirror(on);
}
inline void StopTickSound() {
    if (gRaceMessageSink.stopTickSound) gRaceMessageSink.stopTickSound();
}
}  // namespace RaceSink
