// Menu videos through the resource manager on the null device, with the demo content's attract video
// (Ogg Theora with Vorbis sound): the first picture is in the planes before playback, picture N shows at
// its time, the sound ring's play cursor is the clock, sound is decoded only when the lead runs short,
// the end of the file stops the video, files without a usable Theora stream give no resource and a
// broken Vorbis header leaves the pictures without sound.
#include <gtest/gtest.h>

#include <ogg/ogg.h>
#include <theora/theora.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Platform/audio/Audio.h"
#include "Platform/gfx/Gfx.h"
#include "Platform/media/Media.h"
#include "TestSupport.h"
#include "support/LogCapture.h"
#include "gui/GuiManager.h"
#include "gui/GuiRenderer.h"
#include "gui/ResourceManager.h"
#include "gui/VideoResource.h"
#include "render/Renderer.h"

using namespace TalGui;

namespace {

constexpr double kFps = 15.0;  // the demo video's rate
uint64_t gTicks = 0;           // the fake counter, in microseconds
uint64_t FakeCounter() { return gTicks; }
void SetClock(double seconds) { gTicks = 1000000 + static_cast<uint64_t>(std::llround(seconds * 1e6)); }

struct VideoEnv {
    VideoEnv() {
        ok = testsupport::WriteDemoContent(data.path());
        sys = Gfx::CreateSystem(32, Gfx::Backend::Null);
        Gfx::PresentParams pp{};
        pp.backBufferWidth = 640;
        pp.backBufferHeight = 360;
        pp.backBufferFormat = Gfx::kFmtX8R8G8B8;
        pp.windowed = 1;
        ok = ok && sys && sys->CreateDevice(0, 1, nullptr, 0, pp, &device) == Gfx::kOk;
        Platform::Audio::SetBackend(Platform::Audio::Backend::Null);
        Platform::Audio::NullDeviceConfig config;
        config.keepPlayed = true;  // what the videos' sound rings gave the output
        Platform::Audio::SetNullDeviceConfig(config);
        sound = Platform::Audio::CreateSoundDevice();
    }
    ~VideoEnv() {
        if (sound) sound->Release();
        if (device) device->Release();
        if (sys) sys->Release();
    }
    testsupport::TempDir data;
    Gfx::System* sys = nullptr;
    Gfx::Device* device = nullptr;
    Platform::Audio::SoundDevice* sound = nullptr;
    bool ok = false;
};

VideoEnv& Env() {
    static VideoEnv env;
    return env;
}

// The demo video with the first byte of "vorbis" in its Vorbis comment header changed (the page's
// checksum made right again, so the page itself is sound).
std::string WithBrokenVorbisHeader(const std::string& file) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(file.size()));
    std::memcpy(buffer, file.data(), file.size());
    ogg_sync_wrote(&sync, static_cast<long>(file.size()));
    std::string out;
    ogg_page page;
    long vorbisSerial = -1;
    bool broken = false;
    while (ogg_sync_pageout(&sync, &page) > 0) {
        if (ogg_page_bos(&page) && page.body_len > 7 && std::memcmp(page.body, "\x01vorbis", 7) == 0)
            vorbisSerial = ogg_page_serialno(&page);
        else if (!broken && ogg_page_serialno(&page) == vorbisSerial && page.body_len > 7 && page.body[0] == 3) {
            page.body[1] = 'x';
            ogg_page_checksum_set(&page);
            broken = true;
        }
        out.append(reinterpret_cast<const char*>(page.header), static_cast<size_t>(page.header_len));
        out.append(reinterpret_cast<const char*>(page.body), static_cast<size_t>(page.body_len));
    }
    ogg_sync_clear(&sync);
    return broken ? out : std::string();
}

// A Theora stream (serial 7) of `frames` 4:2:0 pictures at 15 per second, coded `width` x `height` with a
// key picture every `keyEvery`; `fill` paints picture i into the planes (rows of the coded width).
std::string TheoraFile(uint32_t width, uint32_t height, int frames, uint32_t keyEvery,
                       const std::function<void(theora_info&)>& adjust,
                       const std::function<void(int, std::vector<unsigned char>&, std::vector<unsigned char>&,
                                                std::vector<unsigned char>&)>& fill) {
    theora_info ti;
    theora_info_init(&ti);
    ti.width = ti.frame_width = width;
    ti.height = ti.frame_height = height;
    ti.offset_x = ti.offset_y = 0;
    ti.fps_numerator = 15;
    ti.fps_denominator = 1;
    ti.aspect_numerator = ti.aspect_denominator = 1;
    ti.colorspace = OC_CS_UNSPECIFIED;
    ti.pixelformat = OC_PF_420;
    ti.quality = 63;
    ti.target_bitrate = 0;
    ti.keyframe_auto_p = 0;
    ti.keyframe_frequency = ti.keyframe_frequency_force = keyEvery;
    ti.keyframe_mindistance = 1;
    ti.keyframe_auto_threshold = 80;
    ti.noise_sensitivity = 1;
    adjust(ti);
    theora_state enc;
    std::string out;
    if (theora_encode_init(&enc, &ti) != 0) {
        theora_info_clear(&ti);
        return out;
    }
    ogg_stream_state os;
    ogg_stream_init(&os, 7);
    ogg_page page;
    const auto flush = [&] {
        while (ogg_stream_flush(&os, &page) > 0) {
            out.append(reinterpret_cast<const char*>(page.header), static_cast<size_t>(page.header_len));
            out.append(reinterpret_cast<const char*>(page.body), static_cast<size_t>(page.body_len));
        }
    };
    ogg_packet packet;
    theora_encode_header(&enc, &packet);
    ogg_stream_packetin(&os, &packet);
    flush();
    theora_comment tc;
    theora_comment_init(&tc);
    theora_encode_comment(&tc, &packet);
    ogg_stream_packetin(&os, &packet);
    _ogg_free(packet.packet);
    theora_comment_clear(&tc);
    theora_encode_tables(&enc, &packet);
    ogg_stream_packetin(&os, &packet);
    flush();
    const int w = static_cast<int>(ti.width), h = static_cast<int>(ti.height);
    std::vector<unsigned char> y(static_cast<size_t>(w) * h), u(static_cast<size_t>(w / 2) * (h / 2)), v(u.size());
    for (int i = 0; i < frames && !out.empty(); ++i) {
        fill(i, y, u, v);
        yuv_buffer yuv{w, h, w, w / 2, h / 2, w / 2, y.data(), u.data(), v.data()};
        if (theora_encode_YUVin(&enc, &yuv) != 0 || theora_encode_packetout(&enc, i + 1 == frames, &packet) <= 0) {
            out.clear();
            break;
        }
        ogg_stream_packetin(&os, &packet);
        flush();
    }
    ogg_stream_clear(&os);
    theora_clear(&enc);
    theora_info_clear(&ti);
    return out;
}

// One 4:2:0 picture, 32 x 32 coded with a 32 x 20 picture 2 rows down: every row of each plane has its
// own brightness (Y 40 + 5 per row, U 60 + 8 per row, V 200 - 8 per row), encoded at the best quality.
std::string OffsetPictureVideo() {
    return TheoraFile(
        32, 32, 1, 64,
        [](theora_info& ti) {
            ti.frame_height = 20;
            ti.offset_y = 2;
        },
        [](int, std::vector<unsigned char>& y, std::vector<unsigned char>& u, std::vector<unsigned char>& v) {
            for (int r = 0; r < 32; ++r) std::memset(y.data() + r * 32, 40 + r * 5, 32);
            for (int r = 0; r < 16; ++r) {
                std::memset(u.data() + r * 16, 60 + r * 8, 16);
                std::memset(v.data() + r * 16, 200 - r * 8, 16);
            }
        });
}

// Which of four successive pictures the Y plane holds: the demo video's lane marks (rows 73 and 74,
// bright 12-pixel dashes with a 24-pixel period) move 6 pixels per picture. -1 when no pattern fits.
int ShownPhase(Gfx::BaseTexture* y) {
    const uint8_t* px = y ? y->LevelMemory(0, 0) : nullptr;
    if (!px) return -1;
    const uint32_t pitch = Gfx::LevelPitch(y->format(), y->width());
    int best = -1, bestScore = 0;
    for (int phase = 0; phase < 4; ++phase) {
        int score = 0;
        for (int x = 0; x < 160; ++x) {
            const bool mark = ((x + phase * 6) / 12) % 2 == 0;
            const bool bright = px[73 * pitch + x] > 150;
            score += mark == bright ? 1 : 0;
        }
        if (score > bestScore) best = phase, bestScore = score;
    }
    return bestScore >= 140 ? best : -1;
}

// The pages of an Ogg file, each as its bytes.
std::vector<std::string> SplitPages(const std::string& file) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(file.size()));
    std::memcpy(buffer, file.data(), file.size());
    ogg_sync_wrote(&sync, static_cast<long>(file.size()));
    std::vector<std::string> pages;
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) > 0)
        pages.push_back(std::string(reinterpret_cast<const char*>(page.header), static_cast<size_t>(page.header_len)) +
                        std::string(reinterpret_cast<const char*>(page.body), static_cast<size_t>(page.body_len)));
    ogg_sync_clear(&sync);
    return pages;
}

uint32_t PageSerial(const std::string& p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(p[14 + i]);
    return v;
}

// A page of one stream as written by hand: the sequence number, the segment table and the checksum are
// set here.
std::string MakePage(uint32_t serial, uint32_t sequence, uint8_t flags, const std::vector<uint8_t>& lacing,
                     const std::string& body) {
    std::string header = "OggS";
    header += '\0';
    header += static_cast<char>(flags);
    for (int i = 0; i < 8; ++i) header += static_cast<char>(0xFF);  // no granule position
    for (uint32_t v : {serial, sequence, 0u})
        for (int i = 0; i < 4; ++i) header += static_cast<char>(v >> (8 * i) & 0xFF);
    header += static_cast<char>(lacing.size());
    for (uint8_t l : lacing) header += static_cast<char>(l);
    std::string bodyCopy = body;
    ogg_page page{reinterpret_cast<unsigned char*>(header.data()), static_cast<long>(header.size()),
                  reinterpret_cast<unsigned char*>(bodyCopy.data()), static_cast<long>(bodyCopy.size())};
    ogg_page_checksum_set(&page);
    return header + bodyCopy;
}

// The same page with another sequence number.
std::string Renumbered(const std::string& p, uint32_t sequence) {
    std::string h = p.substr(0, 27 + static_cast<uint8_t>(p[26])), b = p.substr(h.size());
    for (int i = 0; i < 4; ++i) h[18 + i] = static_cast<char>(sequence >> (8 * i) & 0xFF);
    ogg_page page{reinterpret_cast<unsigned char*>(h.data()), static_cast<long>(h.size()),
                  reinterpret_cast<unsigned char*>(b.data()), static_cast<long>(b.size())};
    ogg_page_checksum_set(&page);
    return h + b;
}

// A page full of one packet that goes on past it (255 segments of 255 bytes).
std::string ContinuingPage(uint32_t serial, uint32_t sequence, bool first) {
    return MakePage(serial, sequence, first ? 0 : 1, std::vector<uint8_t>(255, 255), std::string(255 * 255, '\x5A'));
}

// A file read as the game reads it: the head, then pages made on demand until `limit` bytes (a file
// still being written, or a huge one that is never held in memory). Counts what it gave out.
class GrowingReader : public IFileReader {
public:
    GrowingReader(std::string head, std::function<std::string(uint32_t)> nextPage, uint64_t limit)
        : pending_(std::move(head)), next_(std::move(nextPage)), limit_(limit) {}
    int Open(const char*) override { return 0; }
    bool IsOpen() const override { return true; }
    uint32_t Read(void* buffer, uint32_t count) override {
        while (pending_.size() < count && served + pending_.size() < limit_) pending_ += next_(pages_++);
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>({count, pending_.size(), limit_ - served}));
        std::memcpy(buffer, pending_.data(), n);
        pending_.erase(0, n);
        served += n;
        return n;
    }
    int32_t Skip(int32_t) override { return -1; }
    void Close() override {}
    uint64_t served = 0;

private:
    std::string pending_;
    std::function<std::string(uint32_t)> next_;
    uint64_t limit_;
    uint32_t pages_ = 0;
};

bool AllSilent(const std::vector<int16_t>& samples) {
    for (int16_t s : samples)
        if (s != 0) return false;
    return true;
}

class GuiVideo : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Env().ok);
        SetClock(0.0);
        SetGuiVideoCounter(FakeCounter, 1000000);
    }
    void TearDown() override { SetGuiVideoCounter(nullptr, 0); }
    Rsc_TheoraVideo_DX9* Load(RscManager_DX9& m, const char* file = "Videos\\AttractMode.ogv") {
        m.SetRootFolder(Env().data.path().c_str());
        m.SetBasePath("");
        Resource* r = m.Load(file, nullptr);
        return r ? dynamic_cast<Rsc_TheoraVideo_DX9*>(r) : nullptr;
    }
};

TEST_F(GuiVideo, PictureNShowsAtItsTimeAndTheEndStopsTheVideo) {
    RscManager_DX9 m(Env().device, nullptr);  // silent: the counter runs the clock
    GuiManager gui;
    gui.SetResourceManager(&m);
    Rsc_TheoraVideo_DX9* v = Load(m);
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v->TypeName(), "RscVideo");
    EXPECT_EQ(v->width, 160);
    EXPECT_EQ(v->height, 96);
    EXPECT_EQ(v->hasVideo, 1);
    EXPECT_TRUE(v->theoraPresent);
    EXPECT_TRUE(v->vorbisPresent) << "the stream is decoded even without a sound device";
    EXPECT_EQ(v->hasAudio, 0) << "no ring without a sound device";
    ASSERT_NE(v->uTexture, nullptr);
    EXPECT_EQ(v->uTexture->width(), 80u);
    EXPECT_EQ(v->uTexture->height(), 48u);
    EXPECT_EQ(ShownPhase(v->yTexture), 0) << "the first picture is there before playback";

    v->Play();
    v->Play();
    EXPECT_EQ(v->referenceCount, 2) << "playing twice holds one list entry";
    ASSERT_EQ(gui.videosHead, static_cast<PlayingResource*>(v));
    // Passes at 60 per second, half a pass off the picture times: each picture shows at the first
    // pass at or after its time.
    for (int k = 0; k < 150; ++k) {
        const double t = (k + 0.5) / 60.0;
        SetClock(t);
        gui.ReapVideos();
        ASSERT_EQ(gui.videosHead, static_cast<PlayingResource*>(v)) << t;
        EXPECT_NEAR(v->clock, t, 1e-4);
        ASSERT_EQ(ShownPhase(v->yTexture), static_cast<int>(std::floor(t * kFps)) % 4) << "at " << t << " s";
    }
    SetClock(10.0);
    for (int k = 0; k < 3 && gui.videosHead; ++k) gui.ReapVideos();
    EXPECT_EQ(v->playing, 0) << "the end of the file stops the video";
    EXPECT_EQ(gui.videosHead, nullptr) << "and it left the playing list";
    EXPECT_EQ(v->referenceCount, 1);
    EXPECT_GE(v->frameTime, 2.5f) << "decoded to the end";
    EXPECT_NE(ShownPhase(v->yTexture), -1) << "the last shown picture stays";
    v->Play();
    EXPECT_FALSE(v->UpdateStatus()) << "an ended video stays at its end";
    Resource::Release(v);
    gui.SetResourceManager(nullptr);
}

TEST_F(GuiVideo, WithSoundThePlayCursorIsTheClockAndTheSoundPlays) {
    Platform::Audio::NullSoundDevice* dev = Platform::Audio::AsNull(Env().sound);
    ASSERT_NE(dev, nullptr);
    RscManager_DX9 m(Env().device, Env().sound);
    Rsc_TheoraVideo_DX9* v = Load(m);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->hasAudio, 1);
    EXPECT_EQ(v->bitsPerSample, 16);
    EXPECT_EQ(v->channels, 2);
    EXPECT_EQ(v->sampleRate, 22050);
    EXPECT_EQ(v->bytesPerSecond, 22050u * 4);
    EXPECT_EQ(v->ringBytes % 4, 0u) << "whole frames in the ring";
    EXPECT_NEAR(v->ringBytes, 22050 * 4 / 4, 4);
    dev->ClearPlayed();
    v->Play();
    for (int i = 0; i < 10; ++i) {
        dev->AdvanceMilliseconds(100);
        SetClock(5.0 + i);  // the counter must not matter
        ASSERT_TRUE(v->UpdateStatus());
    }
    EXPECT_NEAR(v->clock, 1.0f, 0.03f);
    EXPECT_EQ(ShownPhase(v->yTexture), static_cast<int>(std::floor(v->clock * kFps)) % 4);
    EXPECT_FALSE(AllSilent(dev->Played())) << "the sound track reached the output";
    v->SetVolume(0.5f);
    EXPECT_FLOAT_EQ(v->volume, 0.5f);
    v->Stop();
    Resource::Release(v);
}

TEST_F(GuiVideo, SoundIsDecodedOnlyWhenLessThanTwoPicturesAreBufferedAhead) {
    Platform::Audio::NullSoundDevice* dev = Platform::Audio::AsNull(Env().sound);
    RscManager_DX9 m(Env().device, Env().sound);
    Rsc_TheoraVideo_DX9* v = Load(m);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->hasAudio, 1);
    // The load filled the ring until the next batch no longer fitted.
    const uint32_t atLoad = v->audioFramesWritten;
    EXPECT_GT(atLoad * 4u, v->ringBytes / 2);
    EXPECT_LT(atLoad * 4u, v->ringBytes);
    v->Play();
    // 0.25 s buffered less 0.05 s played: more than 2/15 s ahead, nothing is decoded.
    dev->AdvanceMilliseconds(50);
    v->Decode();
    EXPECT_EQ(v->audioFramesWritten, atLoad);
    // Less than 2/15 s ahead: the ring is filled again.
    dev->AdvanceMilliseconds(100);
    v->Decode();
    const double ahead = v->audioFramesWritten / 22050.0 - v->clock;
    EXPECT_GT(v->audioFramesWritten, atLoad);
    EXPECT_GT(ahead, 2.0 / kFps);
    EXPECT_EQ(v->bytesWritten, v->audioFramesWritten * 4u);
    v->Stop();
    Resource::Release(v);
}

TEST_F(GuiVideo, ABrokenVorbisHeaderLeavesPicturesWithoutSound) {
    const std::string good = testsupport::ReadFile(Env().data.path() + "/Videos/AttractMode.ogv");
    const std::string broken = WithBrokenVorbisHeader(good);
    ASSERT_FALSE(broken.empty());
    ASSERT_EQ(broken.size(), good.size());
    testsupport::WriteFile(Env().data.path() + "/Videos/Mute.ogv", broken);
    Platform::Audio::NullSoundDevice* dev = Platform::Audio::AsNull(Env().sound);
    RscManager_DX9 m(Env().device, Env().sound);
    Rsc_TheoraVideo_DX9* v = Load(m, "Videos\\Mute.ogv");
    ASSERT_NE(v, nullptr) << "the pictures still play";
    EXPECT_EQ(v->hasVideo, 1);
    EXPECT_FALSE(v->vorbisPresent);
    EXPECT_EQ(v->hasAudio, 0);
    EXPECT_EQ(v->soundBuffer, nullptr);
    dev->ClearPlayed();
    v->Play();
    for (int k = 1; k <= 20; ++k) {
        SetClock(k * 0.05 + 0.01);
        dev->AdvanceMilliseconds(50);
        ASSERT_TRUE(v->UpdateStatus());
    }
    EXPECT_EQ(ShownPhase(v->yTexture), static_cast<int>(std::floor(1.01 * kFps)) % 4) << "on the counter clock";
    ASSERT_GT(dev->Played().size(), 22050u * 2 / 2) << "the output ran for a second";
    EXPECT_TRUE(AllSilent(dev->Played()));
    v->SetVolume(0.5f);
    EXPECT_FLOAT_EQ(v->volume, 1.0f) << "a silent video keeps its volume";
    Resource::Release(v);
}

TEST_F(GuiVideo, APictureOffsetCopiesThePlanesFromItsRows) {
    const std::string file = OffsetPictureVideo();
    ASSERT_FALSE(file.empty());
    testsupport::WriteFile(Env().data.path() + "/Videos/Offset.ogv", file);
    RscManager_DX9 m(Env().device, nullptr);
    Rsc_TheoraVideo_DX9* v = Load(m, "Videos\\Offset.ogv");
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->width, 32);
    ASSERT_EQ(v->height, 20);
    ASSERT_EQ(v->uTexture->height(), 10u);
    const uint8_t* planes[3] = {v->yTexture->LevelMemory(0, 0), v->uTexture->LevelMemory(0, 0),
                                v->vTexture->LevelMemory(0, 0)};
    const uint32_t pitches[3] = {Gfx::LevelPitch(Gfx::kFmtL8, 32), Gfx::LevelPitch(Gfx::kFmtL8, 16),
                                 Gfx::LevelPitch(Gfx::kFmtL8, 16)};
    ASSERT_TRUE(planes[0] && planes[1] && planes[2]);
    // Y from row 2 of its plane, U and V from row 1 of theirs.
    for (int r = 0; r < 20; ++r) EXPECT_NEAR(planes[0][r * pitches[0] + 16], 40 + (r + 2) * 5, 4) << "Y row " << r;
    for (int r = 0; r < 10; ++r) {
        EXPECT_NEAR(planes[1][r * pitches[1] + 8], 60 + (r + 1) * 8, 4) << "U row " << r;
        EXPECT_NEAR(planes[2][r * pitches[2] + 8], 200 - (r + 1) * 8, 4) << "V row " << r;
    }
    Resource::Release(v);
}

TEST_F(GuiVideo, ThePlanesMakeWayForADeviceResetAndComeBackAfterIt) {
    RscManager_DX9 m(Env().device, nullptr);
    Renderer_DX9 renderer(Env().device);
    GuiManager gui;
    gui.SetResourceManager(&m);
    gui.SetRenderer(&renderer);
    Rsc_TheoraVideo_DX9* v = Load(m);
    ASSERT_NE(v, nullptr);
    v->Play();
    Gfx::PresentParams pp{};
    pp.backBufferWidth = 640;
    pp.backBufferHeight = 360;
    pp.backBufferFormat = Gfx::kFmtX8R8G8B8;
    pp.windowed = 1;
    ASSERT_NE(gGuiDeviceLostHook, nullptr);
    gGuiDeviceLostHook();
    EXPECT_EQ(v->yTexture, nullptr);
    EXPECT_EQ(v->uTexture, nullptr);
    SetClock(0.55);
    gui.ReapVideos();  // decoding goes on without planes: picture 9 (0.6 s) waits
    ASSERT_EQ(Env().device->Reset(pp), Gfx::kOk) << "no default-pool object of the GUI is left";
    gGuiDeviceResetHook();
    ASSERT_NE(v->uTexture, nullptr);
    EXPECT_EQ(ShownPhase(v->yTexture), -1) << "black until the next picture";
    SetClock(0.61);
    gui.ReapVideos();
    EXPECT_EQ(ShownPhase(v->yTexture), 9 % 4) << "the next picture fills the new planes";
    gui.SetRenderer(nullptr);
    Resource::Release(v);
}

// A video frame goes to the driver at once and leaves no blending or batch states behind: the
// next draw sets them all again for itself.
TEST_F(GuiVideo, AVideoFrameIsDrawnAtOnceAndLeavesNoStatesBehind) {
    RscManager_DX9 m(Env().device, nullptr);
    Renderer_DX9 renderer(Env().device);
    Rsc_TheoraVideo_DX9* v = Load(m);
    ASSERT_NE(v, nullptr);
    renderer.BeginFrame();
    renderer.SetVirtualScreen(0, 0);
    renderer.DrawBox({0, 0, 10, 10}, TalGui::kEdgeAll, 2, 1, 2, 0xFFFFFFFF);
    Env().device->ResetCounters();
    renderer.DrawVideoFrame({0, 0, 160, 96}, {0, 0, 1, 1}, 0xFFFFFFFF, v);
    EXPECT_EQ(Env().device->counters().draws, 2u) << "the box before it, then the frame";
    EXPECT_FALSE(renderer.stateSet);
    EXPECT_EQ(Env().device->GetRenderState(Gfx::kRsAlphaBlendEnable), 0u);
    for (uint32_t s = 0; s < 3; ++s) EXPECT_EQ(Env().device->GetTexture(s), nullptr) << s;
    renderer.DrawBox({0, 0, 10, 10}, TalGui::kEdgeAll, 2, 1, 2, 0x80FFFFFF);
    EXPECT_TRUE(renderer.stateSet) << "the next draw sets its states again";
    EXPECT_EQ(Env().device->GetRenderState(Gfx::kRsAlphaBlendEnable), 1u);
    renderer.Flush();
    Resource::Release(v);
}

TEST_F(GuiVideo, EachLoadIsANewRegisteredVideoWithItsSides) {
    RscManager_DX9 m(Env().device, nullptr);
    const int32_t before = m.CountRegistered();
    Rsc_TheoraVideo_DX9* a = Load(m);
    Rsc_TheoraVideo_DX9* b = Load(m);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b) << "the same file twice gives two videos";
    EXPECT_EQ(m.CountRegistered(), before + 2) << "both are the manager's";
    const struct {
        int32_t kind;
        void* expected;
    } sides[] = {{Rsc_Video::kInterfaceVideo, static_cast<Rsc_Video*>(a)},
                 {Rsc_Video::kInterfaceDecoder, static_cast<Rsc_TheoraVideo*>(a)},
                 {Rsc_Video::kInterfaceOutput, static_cast<Rsc_Video_DX9*>(a)},
                 {Rsc_Video::kInterfaceWhole, a}};
    Rsc_Video* shared = a;
    for (const auto& s : sides) {
        void* side = nullptr;
        EXPECT_TRUE(shared->GetInterface(s.kind, &side)) << s.kind;
        EXPECT_EQ(side, s.expected) << s.kind;
    }
    void* side = &side;
    EXPECT_FALSE(shared->GetInterface(4, &side));
    EXPECT_EQ(side, nullptr);
    EXPECT_FALSE(shared->GetInterface(0, nullptr));
    Resource::Release(a);
    EXPECT_EQ(m.CountRegistered(), before + 1);
    // b is still held: the manager frees it when it goes.
}

TEST_F(GuiVideo, FilesWithoutAUsableTheoraStreamGiveNoResource) {
    const std::string& dir = Env().data.path();
    const std::string good = testsupport::ReadFile(dir + "/Videos/AttractMode.ogv");
    Platform::Media::EncodeSpec vorbis;
    vorbis.container = "ogg";
    vorbis.audioCodec = "libvorbis";
    vorbis.audioFrames = 22050;
    std::string error;
    ASSERT_TRUE(Platform::Media::EncodeFile(dir + "/Videos/Vorbis.ogg", vorbis, nullptr,
                                            [](int64_t first, int16_t* out, int32_t frames) {
                                                for (int32_t i = 0; i < frames * 2; ++i)
                                                    out[i] = static_cast<int16_t>((first * 2 + i) % 200 * 40);
                                            },
                                            &error))
        << error;
    const std::string music = testsupport::ReadFile(dir + "/Videos/Vorbis.ogg");
    ASSERT_GT(good.size(), 4000u);
    ASSERT_GT(music.size(), 4000u);
    const struct {
        const char* name;
        std::string bytes;
    } files[] = {
        {"SoundOnly.ogv", music},                 // Vorbis alone
        {"Head.ogv", good.substr(0, 300)},         // ends inside the headers
        {"Noise.ogv", std::string(70000, 'x')},   // no Ogg page at all
        {"Empty.ogv", std::string()},
    };
    RscManager_DX9 m(Env().device, Env().sound);
    for (const auto& f : files) {
        testsupport::WriteFile(dir + "/Videos/" + f.name, f.bytes);
        EXPECT_EQ(Load(m, (std::string("Videos\\") + f.name).c_str()), nullptr) << f.name;
    }
    for (const char* f : {"Videos\\Missing.ogv", "..\\x.ogv"}) EXPECT_EQ(Load(m, f), nullptr) << f;
    // A file cut in the middle plays up to the cut and then stops.
    testsupport::WriteFile(dir + "/Videos/Half.ogv", good.substr(0, good.size() / 2));
    RscManager_DX9 silent(Env().device, nullptr);
    Rsc_TheoraVideo_DX9* half = Load(silent, "Videos\\Half.ogv");
    ASSERT_NE(half, nullptr);
    half->Play();
    SetClock(20.0);
    for (int k = 0; k < 3; ++k) half->UpdateStatus();
    EXPECT_EQ(half->playing, 0);
    Resource::Release(half);
}

// Files whose next picture never comes: one picture packet that runs on for 28 MB, and a file that goes
// on growing after the video's last picture. Each pass reads a bounded amount; the first is refused at
// load, the second plays its pictures and then gives up and stops, both with a log line.
TEST_F(GuiVideo, APictureThatNeverArrivesIsGivenUpWithBoundedReadsPerPass) {
    const std::vector<std::string> small = SplitPages(OffsetPictureVideo());
    ASSERT_GE(small.size(), 3u);
    const std::string demo = testsupport::ReadFile(Env().data.path() + "/Videos/AttractMode.ogv");
    ASSERT_GT(demo.size(), 4000u);
    const uint32_t maxPerPass = (Rsc_TheoraVideo::kReadsPerPass + 1) * Rsc_TheoraVideo::kReadBytes;
    const struct {
        const char* name;
        std::string head;
        std::function<std::string(uint32_t)> tail;
        uint64_t size;
        bool opens;
    } files[] = {
        {"one 28 MB picture packet", small[0] + small[1], [](uint32_t k) { return ContinuingPage(7, 2 + k, k == 0); },
         28ull << 20, false},
        {"growing past its last picture", demo, [](uint32_t k) { return ContinuingPage(0x5EED, k, k == 0); },
         256ull << 20, true},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        testsupport::LogCapture log;
        SetClock(0.0);
        auto* reader = new GrowingReader(f.head, f.tail, f.size);
        auto* v = new Rsc_TheoraVideo_DX9(reader, Env().device, nullptr);
        EXPECT_LE(reader->served, f.head.size() + maxPerPass) << "the load reads a bounded amount";
        EXPECT_EQ(v->uTexture != nullptr, f.opens);
        if (v->uTexture) {
            EXPECT_EQ(ShownPhase(v->yTexture), 0) << "the first picture is there";
            v->Play();
            int passes = 0;
            for (; passes < 1000 && v->playing; ++passes) {
                SetClock(passes / 60.0);
                const uint64_t before = reader->served;
                v->Decode();
                ASSERT_LE(reader->served - before, maxPerPass) << "pass " << passes;
            }
            EXPECT_EQ(v->playing, 0) << "given up after " << passes << " passes";
            EXPECT_NE(ShownPhase(v->yTexture), -1) << "the last picture stays";
            v->Play();
            v->Decode();
            EXPECT_EQ(v->playing, 0) << "a video given up stays stopped";
        }
        EXPECT_TRUE(v->gaveUp);
        EXPECT_LT(reader->served, 32ull << 20);
        EXPECT_TRUE(log.Mentions("the video stops"));
        Resource::Release(v);
    }
}

// The sound of a file lies far ahead of its pictures: 1.5 MB of sound pages come before the first
// picture. While the ring is full that sound piles up; beyond a bound it is dropped, and the picture
// arrives a few passes later.
TEST_F(GuiVideo, SoundReadAheadWhileTheRingIsFullIsBoundedAndThePictureStillComes) {
    const std::vector<std::string> pages =
        SplitPages(testsupport::ReadFile(Env().data.path() + "/Videos/AttractMode.ogv"));
    ASSERT_GT(pages.size(), 4u);
    // A stream's first three packets are its headers; they stay first.
    std::string head, sound, pictures;
    uint32_t theoraSerial = 0;
    std::map<uint32_t, int> packetsBefore;
    for (const std::string& p : pages) {
        const uint32_t serial = PageSerial(p);
        const long headerBytes = 27 + static_cast<uint8_t>(p[26]);
        if ((p[5] & 2) != 0 && p.compare(static_cast<size_t>(headerBytes), 7, "\x80theora") == 0) theoraSerial = serial;
        auto* bytes = reinterpret_cast<unsigned char*>(const_cast<char*>(p.data()));
        ogg_page page{bytes, headerBytes, bytes + headerBytes, static_cast<long>(p.size()) - headerBytes};
        if (packetsBefore[serial] < 3) head += p;
        else if (serial == theoraSerial) pictures += p;
        else sound += p;
        packetsBefore[serial] += ogg_page_packets(&page);
    }
    ASSERT_NE(theoraSerial, 0u);
    ASSERT_FALSE(sound.empty());
    std::string file = head;
    const std::vector<std::string> soundPages = SplitPages(sound);
    for (uint32_t k = 0; file.size() < head.size() + (3u << 19); ++k)
        file += Renumbered(soundPages[k % soundPages.size()], 100 + k);
    file += pictures;

    testsupport::LogCapture log;
    auto* reader = new MemoryReader(file.data(), file.size());
    auto* v = new Rsc_TheoraVideo_DX9(reader, Env().device, Env().sound);
    ASSERT_NE(v->uTexture, nullptr);
    ASSERT_EQ(v->hasAudio, 1);
    const long bound = Rsc_TheoraVideo::kMaxPendingSoundBytes;
    int passes = 0;
    for (; passes < 40 && ShownPhase(v->yTexture) != 0; ++passes) {
        EXPECT_LE(v->vorbisStream.body_fill - v->vorbisStream.body_returned, bound) << "pass " << passes;
        v->Decode();  // not playing: the clock stays at 0, the ring stays full
    }
    EXPECT_EQ(ShownPhase(v->yTexture), 0) << "the first picture came after " << passes << " passes";
    EXPECT_GT(passes, 1) << "spread over passes";
    EXPECT_GT(v->soundPacketsDropped, 0u);
    EXPECT_FALSE(v->gaveUp);
    EXPECT_TRUE(log.Mentions("the oldest sound is dropped"));
    Resource::Release(v);
}

// A picture packet just under the limit with many small packets queued behind it on its last page is
// taken; only the packet itself counts. One just over the limit is refused as before.
TEST_F(GuiVideo, OnlyThePacketItselfCountsTowardsThePicturePacketLimit) {
    const std::vector<std::string> small = SplitPages(OffsetPictureVideo());
    ASSERT_GE(small.size(), 3u);
    const uint32_t limit = Rsc_TheoraVideo::kPicturePacketFactor * 3 * 32 * 20 + Rsc_TheoraVideo::kReadBytes;
    for (const int32_t over : {-16, 16}) {
        SCOPED_TRACE(over);
        const uint32_t packet = limit + static_cast<uint32_t>(over);
        const uint32_t tail = packet - 255 * 255;  // on the second page
        std::vector<uint8_t> lacing(tail / 255, 255);
        lacing.push_back(static_cast<uint8_t>(tail % 255));
        std::string body(tail, '\x5A');
        for (int k = 0; k < 100; ++k) {  // the small packets behind it
            lacing.push_back(200);
            body += std::string(200, '\x5A');
        }
        const std::string file = small[0] + small[1] + small[2] + ContinuingPage(7, 3, true) +
                                 MakePage(7, 4, 1, lacing, body);
        testsupport::LogCapture log;
        SetClock(0.0);
        auto* v = new Rsc_TheoraVideo_DX9(new MemoryReader(file.data(), file.size()), Env().device, nullptr);
        ASSERT_NE(v->uTexture, nullptr);
        v->Play();
        for (int pass = 0; pass < 20 && v->playing; ++pass) {
            SetClock(pass / 15.0);
            v->Decode();
        }
        EXPECT_EQ(v->gaveUp, over > 0);
        EXPECT_EQ(log.Mentions("a picture packet outgrows any picture of its size"), over > 0);
        Resource::Release(v);
    }
}

// A video of 4096 x 4096 pictures at 15 per second, a key picture every fourth: far more than one pass
// can decode in time. Each pass decodes one picture at most, the late ones up to the next key picture
// are dropped, and the video still runs to its end while the passes go on at the menu's pace (here as
// if each pass took a quarter of a second).
TEST_F(GuiVideo, PicturesTooLargeForThePassAreDroppedAndEachPassDecodesAFewAtMost) {
    const int kFrames = 8;
    const std::string file = TheoraFile(
        4096, 4096, kFrames, 4, [](theora_info& ti) { ti.quality = 8; },
        [](int i, std::vector<unsigned char>& y, std::vector<unsigned char>& u, std::vector<unsigned char>& v) {
            for (size_t k = 0; k < y.size(); ++k) y[k] = static_cast<unsigned char>((k / 4096 + k % 4096 + i * 16) / 64);
            std::fill(u.begin(), u.end(), static_cast<unsigned char>(100 + i));
            std::fill(v.begin(), v.end(), 140);
        });
    ASSERT_FALSE(file.empty());
    SetClock(0.0);
    auto* v = new Rsc_TheoraVideo_DX9(new MemoryReader(file.data(), file.size()), Env().device, nullptr);
    ASSERT_NE(v->uTexture, nullptr);
    EXPECT_EQ(v->PicturesPerPass(), 1);
    EXPECT_EQ(v->picturesDecoded, 1u) << "the first picture at load";
    v->Play();
    int passes = 0;
    for (; passes < 100 && v->playing; ++passes) {
        SetClock((passes + 1) * 0.25);
        const uint32_t before = v->picturesDecoded;
        v->Decode();
        ASSERT_LE(v->picturesDecoded - before, 1u) << "pass " << passes;
    }
    EXPECT_EQ(v->playing, 0) << "the video reached its end";
    EXPECT_GT(v->picturesDropped, 0u);
    EXPECT_EQ(v->picturesDecoded + v->picturesDropped, static_cast<uint32_t>(kFrames));
    EXPECT_LT(passes, kFrames) << "it keeps to its own time, one picture a pass would take longer";
    Resource::Release(v);
}

// Passes of 0.1 s (1.5 pictures at 15 per second): each shows the picture whose time it is, and none is
// dropped while the pass's share keeps up.
TEST_F(GuiVideo, AVideoThePassesKeepUpWithShowsThePictureOfItsTimeAndDropsNothing) {
    RscManager_DX9 m(Env().device, nullptr);
    Rsc_TheoraVideo_DX9* v = Load(m);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->PicturesPerPass(), Rsc_TheoraVideo::kMaxPicturesPerPass);
    v->Play();
    for (int k = 1; k <= 20; ++k) {
        const double t = k * 0.1 + 0.01;
        SetClock(t);
        v->Decode();
        ASSERT_EQ(ShownPhase(v->yTexture), static_cast<int>(std::floor(t * kFps)) % 4) << "at " << t << " s";
    }
    EXPECT_EQ(v->picturesDropped, 0u);
    Resource::Release(v);
}

}  // namespace
