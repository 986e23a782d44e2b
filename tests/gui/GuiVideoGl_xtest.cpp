// The demo content's menu video drawn by the GUI on the GL back-end: the Ogg Theora file opens, its
// first picture is in the plane textures at once, and the video shader turns the planes into the
// picture's colours (dusk sky, grey road, pale lane marks). The picture is written to /tmp for looking at.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "GuiDrawFixture.h"
#include "Platform/image/Image.h"
#include "gfx/GfxTestWindow.h"
#include "gui/Element.h"
#include "gui/GuiManager.h"
#include "gui/VideoResource.h"

using namespace TalGui;

namespace {

constexpr int kW = 640, kH = 360;
constexpr int kScale = 3;  // the 160 x 96 video drawn at three times its size from (0, 0)

struct Rgb {
    int r, g, b;
};

Rgb At(const std::vector<uint32_t>& px, int videoX, int videoY) {
    const uint32_t c = px[static_cast<size_t>(videoY * kScale + 1) * kW + videoX * kScale + 1];
    return {static_cast<int>((c >> 16) & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>(c & 0xFF)};
}

}  // namespace

TEST(GuiVideoGl, TheMenuVideosFirstPictureShowsInItsColours) {
    gfxtest::GlWindow w;
    if (!w.Open(kW, kH)) GTEST_SKIP() << "no OpenGL 3.3 context here";
    guidraw::DemoGui demo(w.device);
    ASSERT_TRUE(demo.written);
    std::vector<uint32_t> px;
    {
        auto* dialog = new Dialog(nullptr, &demo.gui);
        dialog->w = kW;
        dialog->h = kH;
        Elem_Video* video = NewElemVideo(dialog, {0, 0}, {160 * kScale, 96 * kScale}, "Videos\\AttractMode.ogv");
        ASSERT_NE(video, nullptr) << "the demo's menu video opens";
        auto* theora = dynamic_cast<Rsc_TheoraVideo_DX9*>(video->video);
        ASSERT_NE(theora, nullptr);
        EXPECT_EQ(theora->playing, 1);
        EXPECT_EQ(demo.gui.videosHead, static_cast<PlayingResource*>(video->video));

        w.device->Clear(0, nullptr, Gfx::kClearTarget, 0xFF000000, 1.0f, 0);
        w.device->BeginScene();
        demo.gui.Draw();
        w.device->EndScene();
        px = w.Read();
        std::vector<uint8_t> bgra(px.size() * 4);
        for (size_t i = 0; i < px.size(); ++i)
            for (int k = 0; k < 4; ++k) bgra[i * 4 + k] = static_cast<uint8_t>(px[i] >> (8 * k));
        const std::string png = Platform::EncodePng(kW, kH, bgra.data(), kW * 4);
        if (FILE* f = std::fopen("/tmp/mirvalo_gui_video.png", "wb")) {
            std::fwrite(png.data(), 1, png.size(), f);
            std::fclose(f);
        }
    }
    ASSERT_EQ(px.size(), static_cast<size_t>(kW) * kH);

    // The first picture as the demo writer paints it (the car is still left of the frame): the sky's
    // gradient above row 52, the road's grey below it, and a lane mark over x 0..11 and 24..35 in rows
    // 73 and 74. Theora's compression and the halved chroma leave some slack.
    const struct {
        int x, y;
        Rgb colour;
        int tolerance;
    } spots[] = {
        {80, 6, {40 + (6 * 255 / 52) * 3 / 4, 30 + (6 * 255 / 52) / 3, 90 - (6 * 255 / 52) / 4}, 20},
        {80, 40, {40 + (40 * 255 / 52) * 3 / 4, 30 + (40 * 255 / 52) / 3, 90 - (40 * 255 / 52) / 4}, 20},
        {120, 62, {65, 65, 71}, 20},
        {120, 90, {79, 79, 85}, 20},
        {30, 73, {230, 230, 210}, 40},
        {42, 73, {70, 70, 76}, 40},
    };
    for (const auto& s : spots) {
        const Rgb c = At(px, s.x, s.y);
        EXPECT_NEAR(c.r, s.colour.r, s.tolerance) << "red at " << s.x << "," << s.y;
        EXPECT_NEAR(c.g, s.colour.g, s.tolerance) << "green at " << s.x << "," << s.y;
        EXPECT_NEAR(c.b, s.colour.b, s.tolerance) << "blue at " << s.x << "," << s.y;
    }
    // Outside the video's rectangle the screen stays clear.
    const uint32_t outside = px[static_cast<size_t>(320) * kW + 600];
    EXPECT_EQ(outside & 0xFFFFFF, 0u);
}
