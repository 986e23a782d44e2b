// The frame rate a race ran at, for the log line written when it is unloaded ("race: N frames, ...",
// MIRVALO_LOG=info): what a player got, measured as the game presents its frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class RaceFrameRate {
public:
    // The start of a race frame at stampMs (a steady clock in milliseconds). live: the race ran in it
    // (no dialog held it). A frame's length is the time to the start of the next one, so it includes
    // drawing, the HUD and presenting; frames next to a held one or a replay are not counted, nor the
    // one that starts the race under the loading screen (live false).
    void NoteFrame(double stampMs, bool live);
    // Anything other than a race frame ran in between (a replay, the map view, a load).
    void Break() { lastStampMs_ = -1.0; }
    int32_t Frames() const { return static_cast<int32_t>(lengthsMs_.size()); }
    // The length of the frame the last NoteFrame ended; negative when it was not counted.
    double LastLengthMs() const { return lastLengthMs_; }
    // "N frames, A fps on average, slowest tenth B fps, longest frame C ms, first frame D ms";
    // empty without a counted frame.
    std::string Summary() const;
    void Clear();

private:
    std::vector<float> lengthsMs_;
    double lastStampMs_ = -1.0;
    bool lastLive_ = false;
    double firstMs_ = -1.0;
    double lastLengthMs_ = -1.0;
};

// The race now running; the frame driver feeds it and logs it when the race goes.
extern RaceFrameRate gRaceFrameRate;
