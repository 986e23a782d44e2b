// Videos and music of the demo content, encoded with FFmpeg's encoders through the media layer: the
// attract video (Ogg Theora with Vorbis sound; as a menu video the GUI decodes it with libogg, libtheora
// and libvorbis), the closing video (MPEG-4 with MPEG audio in Matroska) and two soundtrack tracks
// (Windows Media Audio, the one format the game looks for its soundtrack in) of about 40 s. The videos are small: a few seconds at a low resolution and rate.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "MkData.h"
#include "Platform/media/Media.h"

namespace mkdata {
namespace {

constexpr int32_t kVideoW = 160, kVideoH = 96, kVideoFps = 15;
constexpr int32_t kRate = 22050;
constexpr double kPi = 3.14159265358979323846;

void Put(uint8_t* row, int x, uint8_t r, uint8_t g, uint8_t b) {
    row[x * 4 + 0] = b;
    row[x * 4 + 1] = g;
    row[x * 4 + 2] = r;
    row[x * 4 + 3] = 255;
}

// Dusk sky over a road; a red car drives from left to right, with lane marks streaming past.
void AttractPicture(int32_t index, uint8_t* px, int32_t pitch) {
    const int horizon = kVideoH * 11 / 20;
    const int carX = -40 + index * (kVideoW + 60) / 45;
    for (int y = 0; y < kVideoH; ++y) {
        uint8_t* row = px + static_cast<size_t>(y) * pitch;
        for (int x = 0; x < kVideoW; ++x) {
            if (y < horizon) {
                const int t = y * 255 / horizon;
                Put(row, x, static_cast<uint8_t>(40 + t * 3 / 4), static_cast<uint8_t>(30 + t / 3), static_cast<uint8_t>(90 - t / 4));
            } else {
                const bool mark = y > kVideoH * 3 / 4 && y < kVideoH * 3 / 4 + 3 && ((x + index * 6) / 12) % 2 == 0;
                const uint8_t g = static_cast<uint8_t>(60 + (y - horizon) / 2);
                if (mark) Put(row, x, 230, 230, 210);
                else Put(row, x, g, g, static_cast<uint8_t>(g + 6));
            }
            const bool body = x >= carX && x < carX + 36 && y >= kVideoH * 5 / 8 && y < kVideoH * 5 / 8 + 10;
            const bool roof = x >= carX + 8 && x < carX + 26 && y >= kVideoH * 5 / 8 - 7 && y < kVideoH * 5 / 8;
            const bool wheel = (x - carX - 8) * (x - carX - 8) + (y - kVideoH * 5 / 8 - 11) * (y - kVideoH * 5 / 8 - 11) < 14 ||
                               (x - carX - 28) * (x - carX - 28) + (y - kVideoH * 5 / 8 - 11) * (y - kVideoH * 5 / 8 - 11) < 14;
            if (wheel) Put(row, x, 20, 20, 20);
            else if (body) Put(row, x, 200, 30, 30);
            else if (roof) Put(row, x, 120, 170, 220);
        }
    }
}

// A chequered flag waving over a podium glow.
void ClosingPicture(int32_t index, uint8_t* px, int32_t pitch) {
    for (int y = 0; y < kVideoH; ++y) {
        uint8_t* row = px + static_cast<size_t>(y) * pitch;
        for (int x = 0; x < kVideoW; ++x) {
            const double wave = 4.0 * std::sin((x * 0.08) + index * 0.4);
            const int fy = static_cast<int>(y + wave);
            const bool flag = x > 30 && x < 130 && fy > 16 && fy < 76;
            if (flag) {
                const bool dark = (((x - 30) / 10) + ((fy - 16) / 10)) % 2 == 0;
                const uint8_t shade = static_cast<uint8_t>(200 + 40 * std::sin(x * 0.08 + index * 0.4));
                if (dark) Put(row, x, 15, 15, 15);
                else Put(row, x, shade, shade, shade);
            } else {
                const uint8_t glow = static_cast<uint8_t>(30 + y * 150 / kVideoH);
                Put(row, x, glow, static_cast<uint8_t>(glow * 3 / 4), 20);
            }
        }
    }
}

int16_t Clip(double v) {
    if (v > 1.0) v = 1.0;
    if (v < -1.0) v = -1.0;
    return static_cast<int16_t>(v * 32000.0);
}

// An engine passing by: a rising, then falling buzz with a stereo pan.
void AttractSound(int64_t first, int16_t* out, int32_t frames) {
    for (int32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(first + i) / kRate;
        const double f = 70.0 + 50.0 * std::sin(t * 1.1);
        const double env = std::exp(-std::pow((t - 1.5) / 0.9, 2.0));
        const double s = 0.5 * env * (std::sin(2 * kPi * f * t) + 0.5 * std::sin(4 * kPi * f * t));
        const double pan = std::min(std::max(t / 3.0, 0.0), 1.0);
        out[i * 2] = Clip(s * (1.0 - pan));
        out[i * 2 + 1] = Clip(s * pan);
    }
}

// A three-note fanfare.
void ClosingSound(int64_t first, int16_t* out, int32_t frames) {
    static const double notes[] = {392.0, 523.25, 659.25, 783.99};
    for (int32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(first + i) / kRate;
        const int n = std::min(static_cast<int>(t / 0.6), 3);
        const double local = t - n * 0.6;
        const double s = 0.35 * std::exp(-local * 1.5) * std::sin(2 * kPi * notes[n] * t);
        out[i * 2] = out[i * 2 + 1] = Clip(s);
    }
}

// A song in bars of four beats: a chord progression that turns every bar, a drum kit (kick, snare,
// hi-hat), a bass on the chord roots, a pad and a lead that comes in after the intro and plays its
// phrase over the chords, an octave up in the second half. The track's length is a whole number of
// bars, so the player's loop joins without a jump.
struct Song {
    double tempo;
    double root;           // Hz of the key's tonic
    const int* chords;     // semitones above the tonic, one chord per bar, 4 bars
    const int* third;      // the chord's third (3 minor, 4 major), per bar
    const int* melody;     // 16 eighth notes over two bars: steps of the chord (0 root, 1 third, 2 fifth, 3 octave), -1 rest
    int bars;
};
const int kChordsA[4] = {0, 9, 5, 7};      // I vi IV V
const int kThirdA[4] = {4, 3, 4, 4};
const int kChordsB[4] = {0, 8, 3, 10};     // i VI III VII
const int kThirdB[4] = {3, 4, 4, 4};
const int kMelodyA[16] = {0, 1, 2, 3, 2, 1, -1, 1, 2, 3, 2, 1, 0, -1, 2, -1};
const int kMelodyB[16] = {2, -1, 3, 2, 1, 2, -1, 0, 1, -1, 2, 3, 2, -1, 1, 0};
constexpr int kSongBars = 24;
Song gSong;

double Semitones(double f, int n) { return f * std::pow(2.0, n / 12.0); }

// White noise that is the same on every run.
double Noise(int64_t n) {
    uint32_t x = static_cast<uint32_t>(n) * 747796405u + 2891336453u;
    x = ((x >> ((x >> 28) + 4)) ^ x) * 277803737u;
    x = (x >> 22) ^ x;
    return static_cast<double>(x) / 2147483648.0 - 1.0;
}

int32_t SongFrames(const Song& song) {
    return static_cast<int32_t>(std::lround(song.bars * 4 * 60.0 / song.tempo * kRate));
}

void SongSound(int64_t first, int16_t* out, int32_t frames) {
    const Song& g = gSong;
    const double beat = 60.0 / g.tempo;
    const double eighth = beat / 2;
    for (int32_t i = 0; i < frames; ++i) {
        const int64_t n = first + i;
        const double t = static_cast<double>(n) / kRate;
        const int b = static_cast<int>(t / beat);
        const int bar = b / 4;
        const int inBar = b % 4;
        const double inBeat = t - b * beat;
        const int slot = bar % 4;
        const double chordRoot = Semitones(g.root, g.chords[slot]);
        const int section = bar * 4 / std::max(1, g.bars);  // 0 intro, 1 and 2 lead, 3 lead an octave up

        // Drums: kick on 1 and 3 (a falling sine), snare on 2 and 4 (noise with a tone), hats on the eighths.
        double drums = 0.0;
        if (inBar % 2 == 0) {
            const double f = 50.0 + 90.0 * std::exp(-inBeat * 30.0);
            drums += 0.38 * std::exp(-inBeat * 9.0) * std::sin(2 * kPi * f * inBeat);
        } else {
            drums += 0.16 * std::exp(-inBeat * 18.0) * (Noise(n) + 0.5 * std::sin(2 * kPi * 190.0 * inBeat));
        }
        const double inEighth = std::fmod(inBeat, eighth);
        drums += 0.05 * std::exp(-inEighth * 60.0) * (Noise(n) - Noise(n - 1));

        // Bass: the chord's root, on every beat, the fifth on the last.
        const double bassF = inBar == 3 ? Semitones(chordRoot, 7) / 2 : chordRoot / 2;
        const double bass = 0.22 * std::exp(-inBeat * 4.0) *
                            (std::sin(2 * kPi * bassF * t) + 0.25 * std::sin(4 * kPi * bassF * t));

        // Pad: the chord's triad, swelling in over the bar.
        const double swell = 0.5 + 0.5 * std::min(1.0, (t - bar * 4 * beat) / beat);
        const double pad = 0.045 * swell *
                           (std::sin(2 * kPi * chordRoot * t) + std::sin(2 * kPi * Semitones(chordRoot, g.third[slot]) * t) +
                            std::sin(2 * kPi * Semitones(chordRoot, 7) * t));

        // Lead from the second section on.
        double lead = 0.0;
        if (section >= 1) {
            const int e = (bar % 2) * 8 + static_cast<int>((t - bar * 4 * beat) / eighth) % 8;
            const int step = g.melody[e];
            if (step >= 0) {
                const int degrees[4] = {0, g.third[slot], 7, 12};
                const double f = Semitones(chordRoot * (section == 3 ? 4 : 2), degrees[step]);
                lead = 0.16 * std::exp(-inEighth * 4.0) * (std::sin(2 * kPi * f * t) + 0.3 * std::sin(4 * kPi * f * t));
            }
        }
        out[i * 2] = Clip(drums + bass + lead * 0.8 + pad);
        out[i * 2 + 1] = Clip(drums + bass + lead + pad * 0.8);
    }
}

bool Encode(const std::string& dir, const std::string& folder, const std::string& file,
            const Platform::Media::EncodeSpec& spec, const Platform::Media::PictureSource& pictures,
            const Platform::Media::SoundSource& sound) {
    if (!MakeDir(dir, folder)) return false;
    std::string error;
    const std::string path = dir + "/" + folder + "/" + file;
    if (!Platform::Media::EncodeFile(path, spec, pictures, sound, &error)) {
        std::fprintf(stderr, "mirvalo-mkdata: %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

bool WriteMediaContent(const std::string& dir) {
    bool ok = true;
    Platform::Media::EncodeSpec video;
    video.width = kVideoW;
    video.height = kVideoH;
    video.fps = kVideoFps;
    video.frames = kVideoFps * 3;
    video.videoBitRate = 200000;
    video.rate = kRate;
    video.channels = 2;
    video.audioFrames = kRate * 3;
    video.audioBitRate = 48000;

    video.container = "ogg";
    video.videoCodec = "libtheora";
    video.audioCodec = "libvorbis";
    ok &= Encode(dir, "Videos", "AttractMode.ogv", video, AttractPicture, AttractSound);
    // The same pictures as a menu video of the front end (the title screen shows it in a frame).
    ok &= Encode(dir, "FrontEnd2/Videos", "AttractMode.ogv", video, AttractPicture, AttractSound);

    video.container = "matroska";
    video.videoCodec = "mpeg4";
    video.audioCodec = "mp2";
    video.videoBitRate = 100000;
    video.audioBitRate = 64000;
    ok &= Encode(dir, "Videos", "SpielZiel.mkv", video, ClosingPicture, ClosingSound);

    Platform::Media::EncodeSpec music;
    music.rate = kRate;
    music.channels = 2;
    music.audioBitRate = 64000;
    music.container = "asf";
    music.audioCodec = "wmav2";
    gSong = Song{132.0, 220.0, kChordsA, kThirdA, kMelodyA, kSongBars};
    music.audioFrames = SongFrames(gSong);
    ok &= Encode(dir, "Music", "Track01.wma", music, nullptr, SongSound);
    gSong = Song{110.0, 196.0, kChordsB, kThirdB, kMelodyB, kSongBars - 4};
    music.audioFrames = SongFrames(gSong);
    ok &= Encode(dir, "Music", "Track02.wma", music, nullptr, SongSound);
    return ok;
}

}  // namespace

MKDATA_WRITER(media, WriteMediaContent);


}  // namespace mkdata
