/*
 * Checks the picture and sound loaders on files built in memory, then the resource manager that
 * turns such files into counted resources. The small builders at the top assemble TGA and RIFF
 * bytes field by field, so a case can spoil just the part it is about. The loader tests read those
 * bytes directly, while most fixture tests store files with Put and go through the manager's Load.
 * The cache tests pair Load with Release and watch the reference and registered counts.
 */
#include <cmath>
#include <cstring>
#include <vector>

#include "GuiDrawFixture.h"
#include "gui/GuiManager.h"
#include "sound/WavLoader.h"

using namespace TalGui;
using guidraw::GuiDrawTest;

namespace {

// Width and height go into their low bytes only, so sizes stay below 256 and a larger one has to
// be patched into bytes 12 to 15. Descriptor 0x20 marks a file whose top row comes first.
std::string Tga(int type, int w, int h, int depth, int descriptor, const std::string& pixels, int idLength = 0) {
    std::string s(18, '\0');
    s[0] = static_cast<char>(idLength);
    s[2] = static_cast<char>(type);
    s[12] = static_cast<char>(w);
    s[14] = static_cast<char>(h);
    s[16] = static_cast<char>(depth);
    s[17] = static_cast<char>(descriptor);
    return s + std::string(idLength, 'i') + pixels;
}

std::string Le16(uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

std::string Chunk(const char* id, const std::string& body) {
    std::string s = std::string(id, 4) + Le32(static_cast<uint32_t>(body.size())) + body;
    // RIFF chunks start at even offsets; the pad byte is not counted in the size field.
    if (body.size() & 1) s.push_back('\0');
    return s;
}
// Without extra the whole chunk takes 24 bytes, 8 of header and 16 of body, and the RIFF size
// cases below rely on that.
std::string Fmt(uint16_t tag, uint16_t ch, uint32_t rate, uint16_t bits, const std::string& extra = {}) {
    const uint16_t align = static_cast<uint16_t>(ch * bits / 8);
    return Chunk("fmt ", Le16(tag) + Le16(ch) + Le32(rate) + Le32(rate * align) + Le16(align) + Le16(bits) + extra);
}
std::string Riff(const std::string& chunks) {
    return "RIFF" + Le32(static_cast<uint32_t>(chunks.size() + 4)) + "WAVE" + chunks;
}

}  // namespace

TEST(GuiTga, DecodesTheAcceptedVariantsTopRowFirst) {
    // 24-bit bottom-up 2 x 2: file rows bottom (blue, green), then top (red, white).
    const std::string px24 = std::string("\xFF\x00\x00\x00\xFF\x00", 6) + std::string("\x00\x00\xFF\xFF\xFF\xFF", 6);
    const std::string file = Tga(2, 2, 2, 24, 0, px24, 3);
    MemoryReader r(file.data(), file.size());
    TgaLoader tga(&r);
    ASSERT_EQ(tga.format, ImageLoader::kX8R8G8B8);
    ASSERT_EQ(tga.pitch, 8);
    // Each pixel is blue, green, red, alpha. The file's second row comes first, and the alpha a
    // 24-bit file lacks is filled with 255.
    const uint8_t want[16] = {0, 0, 255, 255, 255, 255, 255, 255, 255, 0, 0, 255, 0, 255, 0, 255};
    EXPECT_EQ(std::memcmp(tga.pixels, want, 16), 0);

    for (int type : {2, 3}) {  // an 8-bit picture of either type is alpha only
        const std::string grey = Tga(type, 2, 1, 8, 0x20, "\x10\x20");
        MemoryReader g(grey.data(), grey.size());
        TgaLoader a8(&g);
        EXPECT_EQ(a8.format, ImageLoader::kA8);
        EXPECT_EQ(a8.pixels[1], 0x20);
    }
    const std::string file16 = Tga(2, 1, 1, 16, 0x20, std::string("\x1F\x00", 2));
    MemoryReader r16(file16.data(), file16.size());
    TgaLoader x1(&r16);
    ASSERT_EQ(x1.format, ImageLoader::kX1R5G5B5);
    EXPECT_EQ(x1.pixels[1], 0x80);  // top bit set
}

TEST(GuiTga, RefusesWhatItCannotRead) {
    // The short rows case needs 2 x 2 x 4 = 16 bytes of pixels and has 8. Such a file fails after
    // its header was accepted, so the check below takes either a zero format or null pixels as a
    // refusal.
    struct Case {
        const char* what;
        std::string file;
    } cases[] = {
        {"run-length", Tga(10, 1, 1, 32, 0, "abcd")},
        {"right to left", Tga(2, 1, 1, 32, 0x10, "abcd")},
        {"interleaved", Tga(2, 1, 1, 32, 0x40, "abcd")},
        {"depth 15", Tga(2, 1, 1, 15, 0, "ab")},
        {"short rows", Tga(2, 2, 2, 32, 0, "abcdefgh")},
        {"short header", std::string(10, '\0')},
        // 65535 x 65535 x 4 bytes claimed by a tiny file: counted in size_t, refused at the first row.
        {"huge", Tga(2, 0, 0, 32, 0, "abcd").replace(12, 4, "\xFF\xFF\xFF\xFF")},
    };
    for (const Case& c : cases) {
        MemoryReader r(c.file.data(), c.file.size());
        TgaLoader tga(&r);
        EXPECT_TRUE(tga.format == 0 || tga.pixels == nullptr) << c.what;
    }
}

TEST(GuiWave, AcceptsPcmAndRefusesTheRest) {
    const std::string pcm1001(1001, '\x11');
    // The loader walks the chunks until it reaches data, so a fmt chunk after it is ignored, while
    // a second one before it is refused. Frames are data bytes divided by the frame size: 1001 / 2
    // gives 500 and the odd byte is dropped. The RIFF size has to cover the header of the data
    // chunk but not its body: 4 + 24 + 8 = 36 passes and 35 does not. With a LIST chunk in
    // between, 4 + 24 + 12 = 40 ends just where data begins.
    struct Case {
        const char* what;
        std::string file;
        uint32_t frames;  // 0: refused
    } cases[] = {
        {"odd data with pad", Riff(Fmt(1, 1, 22050, 16) + Chunk("data", pcm1001) + Chunk("LIST", "x")), 500},
        {"18-byte fmt", Riff(Fmt(1, 2, 8000, 8, Le16(0)) + Chunk("data", std::string(8, 'a'))), 4},
        {"data before fmt", Riff(Chunk("data", std::string(8, 'a')) + Fmt(1, 1, 8000, 8)), 0},
        {"24 bits", Riff(Fmt(1, 1, 8000, 24) + Chunk("data", std::string(6, 'a'))), 0},
        {"4 channels", Riff(Fmt(1, 4, 8000, 16) + Chunk("data", std::string(16, 'a'))), 0},
        {"rate 0", Riff(Fmt(1, 1, 0, 16) + Chunk("data", std::string(4, 'a'))), 0},
        {"not PCM", Riff(Fmt(3, 1, 8000, 16) + Chunk("data", std::string(4, 'a'))), 0},
        {"data cut short", Riff(Fmt(1, 1, 8000, 16)) + "data" + Le32(400) + "abcd", 0},
        {"not RIFF", "RIFX" + Le32(4) + "WAVE", 0},
        {"second fmt", Riff(Fmt(1, 1, 8000, 16) + Fmt(1, 2, 8000, 16) + Chunk("data", std::string(8, 'a'))), 0},
        {"fmt after data", Riff(Fmt(1, 1, 8000, 16) + Chunk("data", std::string(8, 'a')) + Fmt(1, 2, 8000, 8)), 4},
        // The RIFF size bounds the chunk walk: 8 bytes of it must remain for the next chunk header.
        {"RIFF size reaches data", "RIFF" + Le32(4 + 24 + 8) + "WAVE" + Fmt(1, 1, 8000, 16) + Chunk("data", "abcdefgh"), 4},
        {"RIFF size 7 short of data", "RIFF" + Le32(4 + 24 + 7) + "WAVE" + Fmt(1, 1, 8000, 16) + Chunk("data", "abcdefgh"), 0},
        {"RIFF size ends at fmt", "RIFF" + Le32(4 + 24) + "WAVE" + Fmt(1, 1, 8000, 16) + Chunk("data", "abcdefgh"), 0},
        {"RIFF size 0", "RIFF" + Le32(0) + "WAVE" + Fmt(1, 1, 8000, 16) + Chunk("data", "abcdefgh"), 0},
        {"RIFF size inside a skipped chunk",
         "RIFF" + Le32(4 + 24 + 12) + "WAVE" + Fmt(1, 1, 8000, 16) + Chunk("LIST", "abcd") + Chunk("data", "abcdefgh"), 0},
    };
    for (const Case& c : cases) {
        MemoryReader r(c.file.data(), c.file.size());
        WaveLoader w(&r);
        EXPECT_EQ(w.samples ? w.frames : 0u, c.frames) << c.what;
    }
}

TEST(GuiSoundVolume, HundredthsOfADecibel) {
    // The level is 2000 x log10(v), rounded down and held between -10000 and 0: 0.5 gives -602.06,
    // hence -603. Values above 1 are stored as 1, and NaN counts as silence. 0.0000005 is stored
    // as 0, while 0.00001 keeps its value although both give -10000.
    struct Case {
        float v;
        int32_t db;
        float stored;
    } cases[] = {{0.5f, -603, 0.5f}, {0.0f, -10000, 0.0f}, {0.0000005f, -10000, 0.0f}, {2.0f, 0, 1.0f},
                 {NAN, -10000, 0.0f}, {0.001f, -6000, 0.001f}, {1e-5f, -10000, 1e-5f}};
    for (const Case& c : cases) {
        float stored = -1.0f;
        EXPECT_EQ(VolumeToHundredthsDb(c.v, &stored), c.db) << c.v;
        EXPECT_FLOAT_EQ(stored, c.stored) << c.v;
    }
}

TEST_F(GuiDrawTest, SoundResourcePlaysSeeksAndJoinsThePlayingListOnce) {
    // 2 seconds of 8 kHz mono 16-bit.
    const std::string wav = Riff(Fmt(1, 1, 8000, 16) + Chunk("data", std::string(32000, '\0')));
    Put("Sounds/Beep.wav", wav);
    GuiManager gui;
    gui.SetResourceManager(manager);
    auto* s = static_cast<Rsc_Sound_DX9*>(manager->Load("Sounds\\Beep.wav", nullptr));
    ASSERT_NE(s, nullptr);
    EXPECT_FLOAT_EQ(s->length, 2.0f);
    // A negative position counts back from the end: 2.0 - 0.5 = 1.5 seconds, which is byte 1.5 x
    // 8000 x 2 = 24000 of the buffer.
    s->SetPosition(-0.5f);
    EXPECT_FLOAT_EQ(s->position, 1.5f);
    uint32_t play = 0, write = 0;
    s->buffer->GetCurrentPosition(&play, &write);
    EXPECT_EQ(play, 24000u);

    // The first Play puts the sound on the list, which takes its own reference. The second must
    // not add it again, or the count would reach 3 and the sound could link to itself.
    s->Play(true);
    s->Play(true);
    EXPECT_EQ(s->referenceCount, 2);
    EXPECT_EQ(gui.soundsHead, s);
    EXPECT_EQ(s->nextPlaying, nullptr);
    EXPECT_EQ(s->state, 2);
    s->Stop();
    gui.ReapSounds();  // the list lets go of the stopped sound
    EXPECT_EQ(s->referenceCount, 1);
    Resource::Release(s);
    EXPECT_EQ(manager->CountRegistered(), 0);
    // The manager belongs to the fixture and outlives the local gui, so the two are separated
    // first.
    gui.SetResourceManager(nullptr);
}

TEST_F(GuiDrawTest, CacheSharesByBaseNameAndReleasesByCount) {
    uint8_t px[16] = {};
    const std::string tga = BuildTgaImage(2, 2, 32, px);
    Put("Icons/Arrows.tga", tga);
    Put("A/Pic.tga", tga);
    Put("B/pic.TGA", tga);
    Put("Data/Pic.dat", tga);

    Resource* a = manager->Load("Icons\\Arrows.tga", nullptr);
    Resource* b = manager->Load("Icons\\Arrows.tga", nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->referenceCount, 2);
    EXPECT_STREQ(a->key, "RscImage::Arrows.tga");
    Resource::Release(a);
    EXPECT_EQ(manager->CountRegistered(), 1);
    Resource::Release(b);
    EXPECT_EQ(manager->CountRegistered(), 0);
    EXPECT_EQ(manager->oldest, nullptr);

    // These are two files, but the second Load returns the picture from A because the base names
    // match. Pictures in use at the same time therefore need distinct base names.
    Resource* first = manager->Load("A\\Pic.tga", nullptr);
    Resource* second = manager->Load("B\\pic.TGA", nullptr);  // base name only, any case
    EXPECT_EQ(first, second);
    Resource::Release(first);
    Resource::Release(second);

    // The extension selects the loader. This one selects none, and the second argument of the next
    // call takes its place.
    EXPECT_EQ(manager->Load("Data\\Pic.dat", nullptr), nullptr);
    Resource* forced = manager->Load("Data\\Pic.dat", "tga");
    ASSERT_NE(forced, nullptr);
    EXPECT_STREQ(forced->TypeName(), "RscImage");
    Resource::Release(forced);

    // None of these may yield a resource: no extension, a path that climbs or starts at a root or
    // drive, a type that Load does not handle, and a file that is absent.
    for (const char* bad : {"NoExtension", "..\\FrontEnd2\\Icons\\Arrows.tga", "/etc/passwd.tga",
                            "C:\\Arrows.tga", "Videos\\Intro.ogv", "Icons\\Missing.tga"})
        EXPECT_EQ(manager->Load(bad, nullptr), nullptr) << bad;
}

TEST_F(GuiDrawTest, MemoryResourcesAreNeverShared) {
    ImageLoader loader;
    ASSERT_TRUE(loader.Allocate(4, 4, ImageLoader::kA8));
    std::memset(loader.pixels, 0x7F, 16);
    // The loader's pixels stay usable after the call, so one loader can feed several resources.
    // Each call makes its own object, though the keys are equal.
    Resource* a = manager->CreateFromMemory(&loader);
    Resource* b = manager->CreateFromMemory(&loader);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_STREQ(a->key, "RscImage::<mem>");
    EXPECT_STREQ(b->key, a->key);
    EXPECT_FALSE(static_cast<Rsc_Image_DX9*>(a)->hasColour);

    ImageLoader empty;
    EXPECT_EQ(manager->CreateFromMemory(&empty), nullptr);
    EXPECT_EQ(manager->CreateFromMemory(nullptr), nullptr);
    EXPECT_EQ(manager->CountRegistered(), 2);
    // The manager deletes what is still registered, counts above 0 included (the fixture's
    // TearDown does so; ASan reports any leak).
    Resource::AddRef(a);
}

TEST_F(GuiDrawTest, TextureHoldsTheDecodedRows) {
    uint8_t px[2 * 2 * 4];
    for (int i = 0; i < 16; ++i) px[i] = static_cast<uint8_t>(i * 10);
    Put("P.tga", BuildTgaImage(2, 2, 24, px));
    auto* image = static_cast<Rsc_Image_DX9*>(manager->Load("P.tga", nullptr));
    ASSERT_NE(image, nullptr);
    ASSERT_NE(image->texture, nullptr);
    EXPECT_EQ(image->texture->format(), Gfx::kFmtX8R8G8B8);
    const uint8_t* level = image->texture->LevelMemory(0, 0);
    ASSERT_NE(level, nullptr);
    // px[4] is 4 x 10 = 40. Byte 7 would be 70 had the source alpha been kept, but a 24-bit file
    // does not store it.
    EXPECT_EQ(level[4], 40);   // second pixel's blue
    EXPECT_EQ(level[7], 255);  // alpha byte of a 24-bit picture
    Resource::Release(image);
}

TEST_F(GuiDrawTest, OverlongNamesLoadButAreNotShared) {
    uint8_t px[4] = {};
    // With the 10-character prefix RscImage:: the 64-character file name would need a key of 74,
    // which is cut to 63. Different long names could end in the same cut key, so it cannot serve
    // for sharing.
    const std::string name(60, 'n');
    Put(name + ".tga", BuildTgaImage(1, 1, 32, px));
    Resource* a = manager->Load((name + ".tga").c_str(), nullptr);
    Resource* b = manager->Load((name + ".tga").c_str(), nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(std::strlen(a->key), 63u);
    Resource::Release(a);
    Resource::Release(b);
}
