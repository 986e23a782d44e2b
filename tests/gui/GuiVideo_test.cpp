// Menu videos through the resource manager on the null device, with the demo content's attract video
// (Ogg Theora with Vorbis): the first picture is in the planes before playback, picture N shows at
// time t, the sound ring's play cursor is the clock, the end stops the video, damaged files give no
// resource.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Platform/audio/Audio.h"
#include "Platform/gfx/Gfx.h"
#include "TestSupport.h"
#include "gui/ResourceManager.h"
#include "gui/VideoResource.h"

using namespace TalGui;

namespace {

uint32_t gMs = 0;
uint32_t FakeMs() { return gMs; }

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

class GuiVideo : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Env().ok);
        gMs = 1000;
        SetGuiVideoClock(FakeMs);
    }
    void TearDown() override { SetGuiVideoClock(nullptr); }
    Rsc_TheoraVideo_DX9* Load(RscManager_DX9& m, const char* file = "Videos\\AttractMode.ogv") {
        m.SetRootFolder(Env().data.path().c_str());
        m.SetBasePath("");
        Resource* r = m.Load(file, nullptr);
        return r ? dynamic_cast<Rsc_TheoraVideo_DX9*>(r) : nullptr;
    }
};

TEST_F(GuiVideo, PictureNShowsAtTimeTAndTheEndStopsTheVideo) {
    RscManager_DX9 m(Env().device, nullptr);  // silent: the millisecond clock runs it
    Rsc_TheoraVideo_DX9* v = Load(m);
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v->TypeName(), "RscVideo");
    EXPECT_EQ(v->width, 160);
    EXPECT_EQ(v->height, 96);
    EXPECT_EQ(v->picturesShown, 1) << "the first picture is there before playback";
    Gfx::BaseTexture* planes[3] = {};
    ASSERT_TRUE(v->GetFramePlanes(planes));
    EXPECT_EQ(planes[1]->width(), 80u);
    v->Play();
    for (double t : {0.03, 0.1, 0.5, 0.51, 1.3, 2.05, 2.9}) {
        gMs = 1000 + static_cast<uint32_t>(std::lround(t * 1000.0));
        ASSERT_TRUE(v->UpdateStatus()) << t;
        const int n = static_cast<int>(std::floor(t * 15.0));
        EXPECT_NEAR(v->shownTime, n / 15.0, 1e-3) << t;
        EXPECT_EQ(v->picturesShown + v->picturesSkipped, n + 1) << t << ": every picture decoded once";
    }
    // From 0.1 s to 0.5 s the pictures of 0.133 .. 0.4 s were late: decoded, never copied.
    EXPECT_EQ(v->picturesShown, 6) << "one copy at the load and one at 0.1, 0.5, 1.3, 2.05 and 2.9 s";
    gMs = 1000 + 10000;
    EXPECT_FALSE(v->UpdateStatus()) << "the end of the file stops it";
    EXPECT_EQ(v->playing, 0);
    EXPECT_NEAR(v->shownTime, 44 / 15.0, 1e-3) << "the last picture stays";
    EXPECT_TRUE(v->GetFramePlanes(planes));
    Resource::Release(v);
}

TEST_F(GuiVideo, WithSoundThePlayCursorIsTheClock) {
    Platform::Audio::NullSoundDevice* dev = Platform::Audio::AsNull(Env().sound);
    ASSERT_NE(dev, nullptr);
    RscManager_DX9 m(Env().device, Env().sound);
    Rsc_TheoraVideo_DX9* v = Load(m);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->hasAudio, 1);
    v->Play();
    for (int i = 0; i < 10; ++i) {
        dev->AdvanceMilliseconds(100);
        gMs += 5000;  // the millisecond clock must not matter
        ASSERT_TRUE(v->UpdateStatus());
    }
    EXPECT_NEAR(v->clock, 1.0f, 0.05f);
    EXPECT_NEAR(v->shownTime, std::floor(v->clock * 15.0) / 15.0, 1e-3);
    v->Stop();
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
    void* side = nullptr;
    for (int32_t kind : {Rsc_Video::kInterfaceVideo, Rsc_Video::kInterfaceDecoder, Rsc_Video::kInterfaceOutput,
                         Rsc_Video::kInterfaceWhole}) {
        EXPECT_TRUE(a->GetInterface(kind, &side)) << kind;
        EXPECT_NE(side, nullptr) << kind;
    }
    EXPECT_FALSE(a->GetInterface(4, &side));
    EXPECT_EQ(side, nullptr);
    EXPECT_FALSE(a->GetInterface(0, nullptr));
    Resource::Release(a);
    EXPECT_EQ(m.CountRegistered(), before + 1);
    // b is still held: the manager frees it when it goes.
}

TEST_F(GuiVideo, DamagedOrMissingFilesGiveNoResource) {
    const std::string good = testsupport::ReadFile(Env().data.path() + "/Videos/AttractMode.ogv");
    testsupport::WriteFile(Env().data.path() + "/Videos/Head.ogv", good.substr(0, 300));
    testsupport::WriteFile(Env().data.path() + "/Videos/Noise.ogv", std::string(4000, 'x'));
    RscManager_DX9 m(Env().device, nullptr);
    for (const char* f : {"Videos\\Head.ogv", "Videos\\Noise.ogv", "Videos\\Missing.ogv", "..\\x.ogv"})
        EXPECT_EQ(Load(m, f), nullptr) << f;
}

}  // namespace
