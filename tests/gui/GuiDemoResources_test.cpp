// The GUI resources written by mirvalo-mkdata load through the resource manager, and the fonts show
// the characters of the three menu languages.
#include <cstdlib>
#include <cstring>
#include <string>

#include "GuiDrawFixture.h"
#include "gui/TextLayout.h"
#include "gui/Widgets.h"

using namespace TalGui;

TEST(GuiDemoResources, EverySharedMenuResourceLoads) {
    testsupport::TempDir data;
    ASSERT_TRUE(testsupport::WriteDemoContent(data.path()));

    // The Null backends let the real loading code run without a window, which is why CreateDevice
    // gets a null handle.
    Gfx::System* sys = Gfx::CreateSystem(32, Gfx::Backend::Null);
    Gfx::PresentParams pp{};
    pp.backBufferWidth = 640;
    pp.backBufferHeight = 360;
    pp.backBufferFormat = Gfx::kFmtX8R8G8B8;
    pp.windowed = 1;
    Gfx::Device* device = nullptr;
    ASSERT_EQ(sys->CreateDevice(0, 1, nullptr, 0, pp, &device), Gfx::kOk);
    Platform::Audio::SetBackend(Platform::Audio::Backend::Null);
    Platform::Audio::SoundDevice* sound = Platform::Audio::CreateSoundDevice();
    {
        // The inner block ends the manager's life before the sound and graphics devices it was
        // given are released.
        RscManager_DX9 manager(device, sound);
        manager.SetRootFolder(data.path().c_str());
        manager.SetBasePath("FrontEnd2\\");
        std::vector<Resource*> held;
        for (const char* file : Elem_Cache1::kCachedFiles) {
            held.push_back(manager.Load(file, nullptr));
            // EXPECT lets the loop go on, so one run names every file that fails to load.
            EXPECT_NE(held.back(), nullptr) << file;
        }
        for (const char* file : {"BGrounds\\HTG.tga", "BGrounds\\Kreuze2.tga", "Icons\\Arrows.tga",
                                 "BGrounds\\Ecke_LO.tga", "BGrounds\\Ecke_RU.tga"}) {
            held.push_back(manager.Load(file, nullptr));
            EXPECT_NE(held.back(), nullptr) << file;
        }
        // These indices follow the order of kCachedFiles; reordering that list means changing them
        // here too.
        auto* vec = static_cast<Rsc_Font*>(held[3]);
        auto* bmp = static_cast<Rsc_Font*>(held[5]);
        auto* glyphs = static_cast<Rsc_Font*>(held[6]);
        ASSERT_TRUE(vec && bmp && glyphs);
        // German, French and the Windows-1252 extras, in encodings 1 and 4.
        for (const Rsc_Font* f : {vec, bmp}) {
            const char* latin = "Gr\xF6\xDF" "e \xDC" "berma\xDF Cr\xE8me br\xFBl\xE9" "e \x9C" "uvre \xAB \xBB \x80 \x96 \x85";
            for (const char* p = latin; *p; ++p) EXPECT_TRUE(TextLayout::HasGlyph(f, *p)) << std::hex << (*p & 0xFF);
            const float box[4] = {0, 0, 1000, 100};
            TextLayout l;
            // This text is UTF-8, so the multi-byte characters count once each: two letters, a
            // blank, the euro sign, a blank and the inline button make six glyphs.
            TextLayout::Begin(&l, f, glyphs, 20, 0xFFFFFFFF, 0, 4, box, "\xC3\xA7\xC3\xA0 \xE2\x82\xAC ${AButton}");
            LayoutGlyph g[16];
            const int32_t n = TextLayout::Next(&l, g, 16);
            ASSERT_EQ(n, 6);
            for (int i = 0; i < 5; ++i) EXPECT_NE(g[i].glyph, f->defaultGlyph()) << i;
            // The button comes from the glyph font and is told apart from ordinary characters by
            // an index at or above kInlineGlyphBase.
            EXPECT_GE(g[5].glyph, kInlineGlyphBase);
        }
        // Every glyph the screens put into their texts is in the glyph font; a missing one shows as its name.
        for (const char* name : {"Pin", "FChen", "HChen", "Schloss", "Tastchen", "Start", "Back"})
            EXPECT_GE(TextLayout::FindGlyphName(glyphs, name, std::strlen(name)), 0) << name;
        // Each successful Load is paired with one Release; the count of zero after it shows that
        // no resource is left registered.
        for (Resource* r : held) Resource::Release(r);
        EXPECT_EQ(manager.CountRegistered(), 0);
    }
    // Creating the sound device is not asserted above, so it may be null here.
    if (sound) sound->Release();
    device->Release();
    sys->Release();
}
