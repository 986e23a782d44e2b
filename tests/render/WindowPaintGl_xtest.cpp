// A paint message on the game window once the GL device presents into it: the window keeps the
// device's picture (the black fill is only for a window nothing draws into yet).
#include "render/GlWindowFixture.h"
// After the test headers: the X11 headers behind it define None, Bool and Status as macros.
#include <SDL_syswm.h>
#undef None
#undef Bool
#undef Status

namespace {

class WindowPaintGlTest : public GlWindowFixture {
protected:
    void TearDown() override {
        ShutdownRenderer();
        CloseDemoWindow();
    }
    // The window's pixels as the X server holds them, B, G, R, A; empty when they cannot be read.
    std::vector<uint8_t> WindowPixels(uint32_t& w, uint32_t& h) {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        std::vector<uint8_t> px;
        if (!SDL_GetWindowWMInfo(Platform::GetSdlWindow(gMainWindow), &info) || info.subsystem != SDL_SYSWM_X11) return px;
        const std::string shot = data->path() + "/window.png";
        const std::string command = "import -window " + std::to_string(static_cast<unsigned long>(info.info.x11.window)) +
                                    " png:" + shot + " 2> /dev/null";
        if (std::system(command.c_str()) != 0) return px;
        EXPECT_TRUE(Platform::DecodeImage(testsupport::ReadFile(shot), w, h, px));
        return px;
    }
    void PresentRed() {
        ASSERT_TRUE(HandleDeviceLost());
        gRenderDevice->Clear(0, nullptr, Gfx::kClearTarget, 0xFFFF0000u, 1.0f, 0);
        PresentFrame();
        SDL_Delay(50);
    }
};

TEST_F(WindowPaintGlTest, APaintMessageLeavesTheDevicesPictureInTheWindow) {
    if (!OpenDemoWindow("PaintTestWindowClass", "paint test")) GTEST_SKIP() << "no window with OpenGL here";
    if (!InitRenderer(gMainWindow, CurrentDisplayMode())) GTEST_SKIP() << "no OpenGL 3.3 device here";
    Platform::ShowAppWindow(gMainWindow, Platform::ShowCommand::Normal);
    SDL_PumpEvents();
    PresentRed();
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> before = WindowPixels(w, h);
    if (before.empty()) GTEST_SKIP() << "the window's pixels cannot be read here (no X11 or no ImageMagick)";
    const size_t middle = (static_cast<size_t>(h / 2) * w + w / 2) * 4;
    ASSERT_GT(before[middle + 2], 200) << "the presented clear colour is red";
    Platform::PaintWindowBlack(gMainWindow);
    SDL_Delay(50);
    std::vector<uint8_t> after = WindowPixels(w, h);
    ASSERT_FALSE(after.empty());
    EXPECT_GT(after[middle + 2], 200) << "the paint message filled the device's window black";
}

}  // namespace
