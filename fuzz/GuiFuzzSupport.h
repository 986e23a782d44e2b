// A null graphics device and resource manager for the GUI fuzz targets, made once per process, and a
// pass that lays out and draws texts in every encoding with a font.
#pragma once

#include <cstdlib>

#include "Platform/audio/Audio.h"
#include "Platform/gfx/Gfx.h"
#include "gui/Font.h"
#include "gui/GuiRenderer.h"
#include "gui/ResourceManager.h"
#include "gui/TextLayout.h"

namespace guifuzz {

// Get builds the null graphics system, its device, a null sound device, the manager and the
// renderer on its first call, and later calls return that same Env. Exercise fetches it, draws a
// set of texts and then single glyphs with the font it is given, and flushes the renderer. Failure
// to create the graphics system or device aborts, since nothing could be drawn without them.
// Nothing here releases the objects, so they last as long as the process.
struct Env {
    Gfx::System* system = nullptr;
    Gfx::Device* device = nullptr;
    Platform::Audio::SoundDevice* sound = nullptr;
    TalGui::RscManager_DX9* manager = nullptr;
    TalGui::Renderer_DX9* renderer = nullptr;
};

inline Env& Get() {
    static Env env = [] {
        Env e;
        Gfx::System* sys = Gfx::CreateSystem(32, Gfx::Backend::Null);
        if (!sys) std::abort();
        e.system = sys;
        Gfx::PresentParams pp{};
        pp.backBufferWidth = 640;
        pp.backBufferHeight = 480;
        pp.backBufferFormat = Gfx::kFmtX8R8G8B8;
        pp.windowed = 1;
        if (sys->CreateDevice(0, 1, nullptr, Gfx::kCreateMultithreaded, pp, &e.device) != Gfx::kOk) std::abort();
        Platform::Audio::SetBackend(Platform::Audio::Backend::Null);
        e.sound = Platform::Audio::CreateSoundDevice();
        e.manager = new TalGui::RscManager_DX9(e.device, e.sound);
        e.renderer = new TalGui::Renderer_DX9(e.device);
        e.renderer->SetVirtualScreen(1280, 720);
        return e;
    }();
    return env;
}

inline void Exercise(TalGui::Rsc_Font* font) {
    Env& e = Get();
    // Besides plain text these hold line breaks, bytes that are not valid UTF-8, and a "${" that
    // is never closed.
    static const char* const kTexts[] = {"Hello ${AButton} W\x81\xE9\n line two  wraps here", "\xC3\xA9\xF0\x9F\x98\x80\xFF\xC0",
                                         "${Start}${", ""};
    // 0xD83D is a high surrogate with no low one after it, and the final 0 ends the text.
    static const uint16_t kWide[] = {'A', 0x263A, 0xD83D, '$', '{', 'x', '}', 0};
    for (int enc = 1; enc <= 5; ++enc) {
        for (uint32_t flags : {0x000u, 0x321u, 0x132u, 0x112u}) {
            // Encoding 5 reads 16-bit units, so it needs the wide text. The others rotate through
            // the four: enc 1 with flags 0x321 (801) gives 802 % 4 = 2, the third text.
            const void* text = enc == 5 ? static_cast<const void*>(kWide) : kTexts[(enc + flags) % 4];
            e.renderer->DrawText(font, font, text, {10, 10, 300, 200}, 12.0f, 0xFFFFFFFF, flags, enc);
        }
    }
    // Starts one below the first glyph to try an index out of range, and stops at 300 so that a
    // huge glyph count cannot stall a run.
    for (int32_t g = -1; g < font->glyphCount && g < 300; ++g)
        e.renderer->DrawGlyph(font, g, {50, 50}, 8.0f, 0xFF000000, static_cast<uint32_t>(g) & 0x33);
    TalGui::TextLayout::HasGlyph(font, 'A');
    e.renderer->Flush();
}

}  // namespace guifuzz
