// Full-screen videos (the attract video of the title screen, the closing video of the career): the
// picture fills the screen with bars keeping its aspect, the sound track plays on the sound device,
// and any key or controller button released during playback skips it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Platform::Media {
class MediaFile;
}
namespace Platform::Audio {
class SoundBuffer;
}

// Plays the video at the game path (its extension is replaced: ".wmv" first, then the formats a Linux
// build ships). True when it ran to its end or the program was asked to quit during it; false when
// videos are off, the video could not be set up, the player skipped it or the device was lost.
bool PlayVideoFile(const char* path);

// The clock the playback runs by, in milliseconds; tests put their own in place (null restores the
// system clock).
using VideoClock = uint32_t (*)();
void SetVideoClock(VideoClock clock);

// The host file PlayVideoFile opens for a game path; empty when none of the candidates exists.
std::string FindVideoFile(const char* gamePath);

// The aspect the playback gives a w x h picture: 16:9 when (w/2 + 16h) / w is 9 in integers, else 4:3.
float VideoAspect(int32_t width, int32_t height);
// Where the picture goes on a view of aspect viewAspect, as fractions of the view: x0, y0, x1, y1.
void VideoPlacement(float videoAspect, float viewAspect, float out[4]);

// The decoding side of one playback: pictures decoded by the clock, sound written ahead of it.
class FullScreenVideo {
public:
    FullScreenVideo();
    ~FullScreenVideo();
    bool Open(const std::string& hostPath);
    // Decodes up to the picture due at `seconds`: 1 a picture is current, 0 the video has ended, -1 it
    // could not be decoded.
    int32_t Advance(double seconds);
    // Writes sound up to half a second ahead of `seconds` (nothing without a sound device).
    void FeedSound(double seconds);

    int32_t width = 0, height = 0;
    double frameRate = 0.0;
    std::vector<uint8_t> pixels;  // the current picture, B, G, R, X rows of width * 4 bytes
    int32_t picturesDecoded = 0;
    int32_t currentIndex = -1;    // index of the current picture in the file
    double currentTime = -1.0;
    bool pictureChanged = false;  // a new picture since the last Advance

private:
    std::unique_ptr<Platform::Media::MediaFile> media_;
    std::vector<uint8_t> next_;
    double nextTime_ = -1.0;
    bool nextValid_ = false;
    bool ended_ = false;
    Platform::Audio::SoundBuffer* sound_ = nullptr;
    int64_t soundWritten_ = 0;  // frames
    uint32_t soundRingFrames_ = 0;
    uint32_t soundAlign_ = 0;
    bool soundEnded_ = false;
};
