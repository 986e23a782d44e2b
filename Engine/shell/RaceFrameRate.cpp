/*
 * Turns the times between race frame starts into one line of frame-rate statistics: NoteFrame
 * stores the lengths and Summary sorts a copy of them. A negative stamp or length stands for none.
 */
#include "shell/RaceFrameRate.h"

#include <algorithm>
#include <cstdio>
#include <functional>

RaceFrameRate gRaceFrameRate;

namespace {

// A race of an hour at 60 frames a second; beyond that the oldest half is dropped.
constexpr size_t kMaxFrames = 216000;

}  // namespace

void RaceFrameRate::NoteFrame(double stampMs, bool live) {
    lastLengthMs_ = -1.0;
    // The length belongs to the frame begun at the previous stamp, so that frame's live flag
    // decides, not the new one's.
    if (lastStampMs_ >= 0.0 && lastLive_ && stampMs >= lastStampMs_) {
        const double length = stampMs - lastStampMs_;
        // Kept apart from the list, so it outlasts the dropping of old lengths.
        if (firstMs_ < 0.0) firstMs_ = length;
        if (lengthsMs_.size() >= kMaxFrames) lengthsMs_.erase(lengthsMs_.begin(), lengthsMs_.begin() + kMaxFrames / 2);
        lengthsMs_.push_back(static_cast<float>(length));
        lastLengthMs_ = length;
    }
    lastStampMs_ = stampMs;
    lastLive_ = live;
}

std::string RaceFrameRate::Summary() const {
    if (lengthsMs_.empty()) return std::string();
    std::vector<float> sorted = lengthsMs_;
    std::sort(sorted.begin(), sorted.end(), std::greater<float>());
    double total = 0.0;
    for (float ms : sorted) total += ms;
    // At least one frame: 25 lengths give 2, 5 give 1.
    const size_t tenth = std::max<size_t>(1, sorted.size() / 10);
    double slowTotal = 0.0;
    for (size_t i = 0; i < tenth; ++i) slowTotal += sorted[i];
    // Frames over total time: 10 ms and 30 ms give 50 fps, not the 66.7 of averaged rates.
    auto fps = [](size_t frames, double ms) { return ms > 0.0 ? 1000.0 * static_cast<double>(frames) / ms : 0.0; };
    char line[160];
    std::snprintf(line, sizeof line,
                  "%zu frames, %.1f fps on average, slowest tenth %.1f fps, longest frame %.0f ms, first frame %.0f ms",
                  sorted.size(), fps(sorted.size(), total), fps(tenth, slowTotal), static_cast<double>(sorted.front()),
                  firstMs_);
    return line;
}

void RaceFrameRate::Clear() {
    lengthsMs_.clear();
    lastStampMs_ = -1.0;
    lastLive_ = false;
    firstMs_ = -1.0;
    lastLengthMs_ = -1.0;
}
