// Overlay vector fonts (".vtf") from arbitrary bytes: the overlay font loader and the format's
// reader and writer must refuse what does not hold together, and whatever loads must lay out and
// draw text without reading past its tables.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "Platform/gfx/Gfx.h"
#include "render/Camera.h"
#include "render/Overlay2D.h"
#include "render/OverlayFonts.h"
#include "render/Renderer.h"
#include "render/VecFontFile.h"

namespace {

bool Setup() {
    if (fuzzsupport::TempFolder().empty() || chdir(fuzzsupport::TempFolderName()) != 0) return false;
    gD3D = Gfx::CreateSystem(32, Gfx::Backend::Null);
    Gfx::PresentParams pp{};
    pp.backBufferWidth = 64;
    pp.backBufferHeight = 64;
    pp.windowed = 1;
    if (gD3D->CreateDevice(0, 1, nullptr, Gfx::kCreateMultithreaded, pp, &gRenderDevice) != Gfx::kOk) return false;
    Overlay2D::CreateBuffers();
    gCurrentCamera = &gCameraRecords[0];
    gCurrentCamera->hud.pixelWidth = gCurrentCamera->hud.virtualWidth = 64;
    gCurrentCamera->hud.pixelHeight = gCurrentCamera->hud.virtualHeight = 64;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = Setup();
    if (!ready) return 0;
    VecFontFile::Font file;
    if (VecFontFile::Read(data, size, file)) (void)VecFontFile::Write(file);
    if (!fuzzsupport::WriteAll("input.vtf", data, size)) return 0;
    VecFont font;
    if (LoadVecFont("input.vtf", font)) {
        MakeTabularDigits(font);
        static const char kText[] = "Mirvalo 0123456789\n\xC4\xE9\xDF\x81\x9C\xFF";
        for (uint32_t flags : {0u, 1u | 4u, 2u | 8u | 0x10u, 12u | 0x10u}) {
            Overlay2D::DrawText(font, kText, 10, 20, 12, 0xFFFFFFFFu, 0.5f, flags, true);
            (void)Overlay2D::MeasureText(kText, font, 12);
        }
        for (uint32_t code : {0u, 0x41u, 0xFFFFu, 0x10000u, 0x10FFFFu, 0x110000u}) (void)GlyphIndex(code, font);
        Overlay2D::SwapBuffers();
    }
    return 0;
}
