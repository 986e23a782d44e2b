// PTX loading with the size limit, the mended level checks, solid and cube textures, the lighting
// cube filler and the environment cross image.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "render/Ptx.h"
#include "render/RenderFixture.h"
#include "render/Texture.h"
#include "render/SceneServices.h"

using namespace Gfx;

namespace {

// Level l of a test file: every byte is (level + 1), so the loaded level shows which file level it is.
std::vector<std::vector<uint8_t>> Levels(uint32_t w, uint32_t h, int count, Format f = kFmtA8R8G8B8) {
    std::vector<std::vector<uint8_t>> out;
    for (int l = 0; l < count; ++l) {
        // A side that has shrunk to nothing stays at 1, as in a mip chain: 8 x 2 gives 4 x 1, then
        // 2 x 1.
        uint32_t lw = w >> l ? w >> l : 1, lh = h >> l ? h >> l : 1;
        out.emplace_back(PtxLevelBytes(f, lw, lh), static_cast<uint8_t>(l + 1));
    }
    return out;
}

std::string File32(uint32_t w, uint32_t h, int levels, uint32_t caller = 0) {
    // Uncompressed 32-bit levels. `caller` is a header word that the loader hands back through its
    // second argument.
    return BuildPtxFile(PtxHeader{0, 32, w, h, static_cast<uint8_t>(levels), caller}, Levels(w, h, levels));
}

// Overwrites the level header of file level `level` (0 = largest).
void PatchLevelHeader(std::string& file, int level, uint32_t first, uint32_t second) {
    // Finds the level by following the byte counts of the levels before it, so those must still be
    // true: patch a later level before an earlier one whose first word is to be falsified.
    size_t off = kPtxHeaderSize;
    for (int l = 0; l < level; ++l) {
        uint32_t n;
        std::memcpy(&n, file.data() + off, 4);
        off += kPtxLevelHeaderSize + n;
    }
    std::memcpy(file.data() + off, &first, 4);
    std::memcpy(file.data() + off + 4, &second, 4);
}

class TextureTest : public rendertest::NullDeviceFixture {
protected:
    void TearDown() override {
        // The size limit is a global that several tests lower; left low, it would drop levels in
        // the next test.
        gTextureSizeLimit = kDefaultTextureSizeLimit;
        NullDeviceFixture::TearDown();
    }
    uint8_t FirstByte(Texture* t, uint32_t level) {
        LockedRect lr{};
        EXPECT_EQ(t->LockRect(level, lr, nullptr, kLockReadOnly), kOk);
        // With files filled by Levels this byte is the file level plus one, so it tells which
        // stored level ended up here.
        uint8_t b = *static_cast<uint8_t*>(lr.bits);
        t->UnlockRect(level);
        return b;
    }
};

TEST_F(TextureTest, SizeLimitDropsTheLargestLevelsAndSkipsThemInTheFile) {
    // 2048 down to 1 makes 12 levels. A limit of 512 drops the first two and leaves 10, so the
    // last, level 9, still holds file level 11 with bytes of 12.
    Write("big.PTX", File32(2048, 2048, 12, 0x123456));
    gTextureSizeLimit = 512;
    uint32_t value = 0;
    Texture* t = LoadPtx("big.PTX", &value);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width(), 512u);
    EXPECT_EQ(t->height(), 512u);
    EXPECT_EQ(t->GetLevelCount(), 10u);
    EXPECT_EQ(FirstByte(t, 0), 3) << "file level 2 becomes level 0";
    EXPECT_EQ(FirstByte(t, 9), 12);
    EXPECT_EQ(value, 0x123456u);
    EXPECT_EQ(gLiveTextureCount.load(), 1);
    // ReleaseTexture takes the pointer by reference, to null it and lower the live count, and so
    // needs a variable of the base type.
    BaseTexture* b = t;
    ReleaseTexture(b);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(gLiveTextureCount.load(), 0);
}

TEST_F(TextureTest, SingleLevelAboveTheLimitLoadsAtFullSize) {
    Write("one.PTX", File32(1024, 256, 1));
    // With one level there is no smaller one to fall back on, so the limit gives way instead of
    // the load failing.
    gTextureSizeLimit = 512;
    Texture* t = LoadPtx("one.PTX", nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width(), 1024u);
    EXPECT_EQ(t->GetLevelCount(), 1u);
    t->Release();
}

TEST_F(TextureTest, NamesGetThePtxExtension) {
    testsupport::WriteFile(dir->file("stdstuff/ziel.PTX"), File32(4, 4, 1));
    Write("plain.PTX", File32(4, 4, 1));
    // The .tga ending is replaced by .PTX, and the capital in the name still finds the lower-case
    // file. The second name has no ending and no folder.
    Texture* a = LoadTexture("Ziel.tga", "stdstuff", nullptr);
    Texture* b = LoadTexture("plain", nullptr, nullptr);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(LoadTexture("missing.tga", "stdstuff", nullptr), nullptr);
    // The checks above don't stop the test on a null, so the releases have to look first.
    if (a) a->Release();
    if (b) b->Release();
}

TEST_F(TextureTest, LevelWithSecondWordFailsWhenLoadedAndIsSkippedByItWhenAboveTheLimit) {
    std::string bad = File32(64, 64, 3);
    // The byte count is right for 32 x 32 texels; the non-zero second word alone makes the load
    // fail.
    PatchLevelHeader(bad, 1, 32 * 32 * 4, 5);
    Write("bad.PTX", bad);
    EXPECT_EQ(LoadPtx("bad.PTX", nullptr), nullptr);
    EXPECT_EQ(gLiveTextureCount.load(), 0) << "a failed load is not counted";

    // Level 0 stored in an encoding of its own: 100 bytes follow, named by the second word.
    PtxHeader h{0, 32, 64, 64, 3, 0};
    auto levels = Levels(64, 64, 3);
    levels[0].assign(100, 0xEE);
    std::string skipped = BuildPtxFile(h, levels);
    // The first word claims 16384 bytes, but 100 are stored. A skip by the first word would run
    // past the end of this file of little more than 5000 bytes, so the load succeeds only if the
    // second word is used.
    PatchLevelHeader(skipped, 0, 64 * 64 * 4, 100);
    Write("skip.PTX", skipped);
    gTextureSizeLimit = 32;
    Texture* t = LoadPtx("skip.PTX", nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width(), 32u);
    // Bytes of 2 are file level 1, so the skip landed exactly on the next level header.
    EXPECT_EQ(FirstByte(t, 0), 2);
    t->Release();
}

// A level is stored with the pitch it was locked with when written, which may be wider than its rows:
// a narrow 16-bit level, for one, is padded to 4-byte rows. The texels must land in place and the
// padding must be dropped; fewer bytes than the rows need still fail.
TEST_F(TextureTest, LevelsStoredWithAWiderPitchLoadRowByRow) {
    struct Case {
        const char* what;
        uint32_t bits, flags, width, height, levels, storedPitch;  // storedPitch 0: tight rows
    } cases[] = {
        {"1-texel-wide 16-bit, rows padded to 4 bytes", 16, 0, 1, 4, 3, 4},
        {"3-texel-wide 16-bit, rows padded to 8 bytes", 16, 0, 3, 2, 1, 8},
        {"32-bit with 16 spare bytes a row", 32, 0, 4, 4, 1, 32},
        {"DXT1 block rows padded to 16 bytes", 16, 1, 4, 8, 1, 16},
        {"tight rows", 16, 0, 2, 2, 2, 0},
    };
    for (const Case& c : cases) {
        const Format f = PtxFormat(static_cast<uint8_t>(c.flags), c.bits);
        std::vector<std::vector<uint8_t>> levels;
        for (uint32_t l = 0; l < c.levels; ++l) {
            const uint32_t lw = std::max(c.width >> l, 1u), lh = std::max(c.height >> l, 1u);
            const uint32_t row = LevelPitch(f, lw), rows = LevelRows(f, lh);
            // A stored pitch of 0 falls back to the tight row, and a level whose rows are wider
            // than the given pitch keeps its own width.
            const uint32_t pitch = std::max(c.storedPitch, row);
            // The texel values written below stay under 64, so a padding byte of 0xEE copied into
            // a row cannot pass for a texel.
            std::vector<uint8_t> bytes(static_cast<size_t>(pitch) * rows, 0xEE);  // padding
            for (uint32_t y = 0; y < rows; ++y)
                for (uint32_t x = 0; x < row; ++x) bytes[y * pitch + x] = static_cast<uint8_t>(16 * l + y * row + x);
            levels.push_back(bytes);
        }
        Write("pitch.PTX", BuildPtxFile(PtxHeader{static_cast<uint8_t>(c.flags), c.bits, c.width, c.height,
                                                  static_cast<uint8_t>(c.levels), 0},
                                        levels));
        Texture* t = LoadPtx("pitch.PTX", nullptr);
        ASSERT_NE(t, nullptr) << c.what;
        for (uint32_t l = 0; l < c.levels; ++l) {
            const SurfaceDesc d = t->GetLevelDesc(l);
            // Rows are texel rows or, for a compressed format, block rows: a 4 x 8 DXT1 level has
            // 2 rows of 8 bytes. The locked pitch is the texture's own and need not match the
            // file's.
            const uint32_t row = LevelPitch(f, d.width), rows = LevelRows(f, d.height);
            LockedRect lr{};
            ASSERT_EQ(t->LockRect(l, lr, nullptr, kLockReadOnly), kOk);
            // In the first case, level 1, row 1, byte 1 must read 16 + 2 + 1 = 19. It was stored
            // at offset 5 because of the 4-byte rows; reading the file as tight rows would give a
            // padding byte for row 1.
            for (uint32_t y = 0; y < rows; ++y)
                for (uint32_t x = 0; x < row; ++x)
                    EXPECT_EQ(static_cast<uint8_t*>(lr.bits)[y * lr.pitch + x], 16 * l + y * row + x)
                        << c.what << ", level " << l << ", row " << y << ", byte " << x;
            t->UnlockRect(l);
        }
        BaseTexture* b = t;
        ReleaseTexture(b);
    }

    // One level 1 texel wide and 4 high needs 4 rows of at least 2 bytes.
    for (uint32_t count : {6u, 7u, 2u, 0u}) {
        std::string file = BuildPtxFile(PtxHeader{0, 16, 1, 4, 1, 0}, {std::vector<uint8_t>(count, 1)});
        Write("short.PTX", file);
        EXPECT_EQ(LoadPtx("short.PTX", nullptr), nullptr) << count << " bytes";
    }
    EXPECT_EQ(gLiveTextureCount.load(), 0);
}

// Byte counts and sizes from the file are checked against the texture before anything is copied.
TEST_F(TextureTest, MalformedFilesLoadNothing) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    // 16 rows of 64 bytes: 1034 bytes are no whole number of rows, 1020 leave the last row short.
    std::string longLevel = File32(16, 16, 2);
    PatchLevelHeader(longLevel, 0, 16 * 16 * 4 + 10, 0);
    std::string shortLevel = File32(16, 16, 2);
    PatchLevelHeader(shortLevel, 0, 16 * 16 * 4 - 4, 0);
    std::string truncated = File32(16, 16, 2);
    // The cut falls inside the second level, after the first has been read in full, so the failure
    // comes when a texture already exists and has to be released.
    truncated.resize(truncated.size() - 10);
    std::string hugeSkip = File32(64, 64, 2);
    // A count close to the 32-bit limit: added to an offset in 32 bits it would wrap round to a
    // small number and look as if it lay inside the file.
    PatchLevelHeader(hugeSkip, 0, 0xFFFFFFF0u, 0);
    // A 4 x 4 texture has three levels (4, 2 and 1), so a header asking for four must be refused.
    // The short header is given with its length, as the zero bytes would otherwise end the string
    // at once.
    std::vector<Case> cases = {
        {"level not a whole number of rows", longLevel},
        {"level shorter than the locked level", shortLevel},
        {"file ends inside a level", truncated},
        {"more levels than the size has", BuildPtxFile(PtxHeader{0, 32, 4, 4, 4, 0}, Levels(4, 4, 3))},
        {"no levels", BuildPtxFile(PtxHeader{0, 32, 4, 4, 0, 0}, {})},
        {"zero width", BuildPtxFile(PtxHeader{0, 32, 0, 4, 1, 0}, {})},
        {"bits per pixel 8", BuildPtxFile(PtxHeader{0, 8, 4, 4, 1, 0}, {std::vector<uint8_t>(16)})},
        {"short header", std::string("\x00\x20\x00", 3)},
        {"skip beyond the end", hugeSkip},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        Write("case.PTX", cases[i].bytes);
        // The limit of 32 makes the 64 x 64 level one to be skipped; under the default limit its
        // count would be checked by the loading path instead. The std::string makes this a
        // comparison of text and not of pointers.
        gTextureSizeLimit = cases[i].what == std::string("skip beyond the end") ? 32 : kDefaultTextureSizeLimit;
        EXPECT_EQ(LoadPtx("case.PTX", nullptr), nullptr) << cases[i].what;
    }
    EXPECT_EQ(gLiveTextureCount.load(), 0);
    // One object is the count with no texture alive; the default pool cube test below expects two
    // while it holds one cube.
    EXPECT_EQ(gRenderDevice->liveObjects(), 1) << "every texture of a failed load is released";
}

TEST_F(TextureTest, FormatsFromFlagsAndBits) {
    // Bit 0 of the flags chooses compression and the bit depth chooses the format within it.
    // Compressed 16 and 24 bits both give DXT1, and a depth that is not known gives kFmtUnknown,
    // which the loader refuses.
    EXPECT_EQ(PtxFormat(0, 16), kFmtX1R5G5B5);
    EXPECT_EQ(PtxFormat(0, 24), kFmtX8R8G8B8);
    EXPECT_EQ(PtxFormat(0, 32), kFmtA8R8G8B8);
    EXPECT_EQ(PtxFormat(1, 16), kFmtDXT1);
    EXPECT_EQ(PtxFormat(1, 24), kFmtDXT1);
    EXPECT_EQ(PtxFormat(1, 32), kFmtDXT5);
    EXPECT_EQ(PtxFormat(0xFE, 32), kFmtA8R8G8B8) << "bits 1-7 of the flags are ignored";
    EXPECT_EQ(PtxFormat(0, 8), kFmtUnknown);
    // A compressed file loads with block rows.
    PtxHeader h{1, 32, 8, 8, 2, 0};
    // DXT5 stores 16 bytes for a 4 x 4 block, so the levels are 64 and 16 bytes; sizes worked out
    // per texel would not fit.
    Write("dxt.PTX", BuildPtxFile(h, Levels(8, 8, 2, kFmtDXT5)));
    Texture* t = LoadPtx("dxt.PTX", nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->format(), kFmtDXT5);
    t->Release();
}

TEST_F(TextureTest, ReadPtxSizeAndMirrorProbe) {
    // Starting at -1 shows that a failed read sets the size to 0 and doesn't leave the caller's
    // old values.
    int32_t w = -1, h = -1;
    EXPECT_FALSE(ReadPtxSize("none.PTX", w, h));
    EXPECT_EQ(w, 0);
    // The file exists but is too short for its size to be read, which must fail just as a file
    // that isn't there does.
    Write("short.PTX", std::string(15, '\0'));
    EXPECT_FALSE(ReadPtxSize("short.PTX", w, h));
    testsupport::WriteFile(dir->file("car/__mirror.PTX"), File32(256, 64, 1));
    EXPECT_TRUE(ProbeMirrorTexture("car", w, h));
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 64);
}

TEST_F(TextureTest, NextPowerOfTwo) {
    struct {
        int32_t in, out;
    } cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 4}, {640, 1024}, {1024, 1024}, {-5, 2}};
    // The result is at least 2, even for zero and negative input; exact powers stay as they are,
    // and 640 goes up to 1024.
    for (auto c : cases) EXPECT_EQ(NextPowerOfTwo(c.in), c.out) << c.in;
}

TEST_F(TextureTest, SolidAndBlankCubeTextures) {
    Texture* s = CreateSolidTexture(0x808080FF);
    ASSERT_NE(s, nullptr);
    LockedRect lr{};
    s->LockRect(0, lr, nullptr, kLockReadOnly);
    uint32_t px;
    // Reads texel (3, 3), 4 bytes a texel and rows by the locked pitch, so a fill that stopped
    // after the first texel or row would be caught.
    std::memcpy(&px, static_cast<uint8_t*>(lr.bits) + 3 * lr.pitch + 12, 4);
    EXPECT_EQ(px, 0x808080FFu);
    s->UnlockRect(0);
    EXPECT_EQ(gLiveTextureCount.load(), 1);
    gCubeMipsSupported = 1;
    CubeTexture* c = CreateBlankCubeTexture();
    ASSERT_NE(c, nullptr);
    // With mips the chain runs from 64 to 4 and stops there, five levels and not the seven that
    // would reach 1. Without the capability a single level is made.
    EXPECT_EQ(c->GetLevelCount(), 5u);
    c->Release();
    gCubeMipsSupported = 0;
    c = CreateBlankCubeTexture();
    EXPECT_EQ(c->GetLevelCount(), 1u);
    c->Release();
    s->Release();
}

uint32_t Texel(BaseTexture* c, uint32_t face, uint32_t level, uint32_t x, uint32_t y) {
    LockedRect lr{};
    EXPECT_EQ(c->LockFace(face, level, lr, nullptr, kLockReadOnly), kOk);
    uint32_t v;
    // The value reads as 0xAARRGGBB, so the tests get blue with & 0xFF, green after a shift by 8
    // and alpha after one by 24.
    std::memcpy(&v, static_cast<uint8_t*>(lr.bits) + y * lr.pitch + x * 4, 4);
    c->UnlockFace(face, level);
    return v;
}

TEST_F(TextureTest, LightCubeFollowsTheSun) {
    gSunDirection = Vec3{0, 1, 0};
    gSkyColours.sunCol = 0xFFFFFF;
    // With black ambient light, whatever is not zero in the cube comes from the sun.
    gSkyColours.ambCol = 0x000000;
    gModeSettingsApplied = 0;
    gCubeMipsSupported = 1;
    CubeTexture* c = CreateBlankCubeTexture();
    FillCubeTexture(c, 0, false);
    // +Y looks at the sun: 0.7 of the sun colour (178), alpha the mean of the channels.
    EXPECT_EQ(Texel(c, kFacePosY, 0, 32, 32), 0xB2B2B2B2u);
    // This face looks straight away from the sun; its negative cosine must be held at zero and not
    // wrap into a bright byte.
    EXPECT_EQ(Texel(c, kFaceNegY, 0, 32, 32), 0x00000000u);
    // The side faces see the sun at a grazing angle near their top edge (row 0 is +Y for them).
    uint32_t top = Texel(c, kFacePosX, 0, 32, 0), bottom = Texel(c, kFacePosX, 0, 32, 63);
    EXPECT_GT(top & 0xFF, 60u);
    EXPECT_EQ(bottom & 0xFF, 0u);
    // Level 4 is 4x4: texel (2, 2) looks along (0.25, 1, 0.25), 0.9428 of the way to the sun.
    EXPECT_EQ(Texel(c, kFacePosY, 4, 2, 2) & 0xFF, 168u) << "small levels are filled too";
    // Mode 3: a sun disc in alpha, (0.77 * 1)^2 at its centre.
    FillCubeTexture(c, 3, true);
    // 0.77 squared is 0.5929, and times 255 that is 151.2, cut to 151. The side face's centre lies
    // at a right angle to the sun and stays outside the disc.
    EXPECT_EQ(Texel(c, kFacePosY, 0, 32, 32) >> 24, 151u);
    EXPECT_EQ(Texel(c, kFacePosX, 0, 32, 32) >> 24, 0u);
    // The dimmed game modes scale everything by 0.33.
    gModeSettingsApplied = 1;
    FillCubeTexture(c, 0, false);
    // 0.7 * 0.33 * 255 = 58.9, cut to 58 and not rounded up.
    EXPECT_EQ(Texel(c, kFacePosY, 0, 32, 32) & 0xFF, 58u);
    // The mode is a global that this fixture's TearDown does not put back.
    gModeSettingsApplied = 0;
    c->Release();
}

TEST_F(TextureTest, DefaultPoolCubeIsFilledThroughASystemCopy) {
    gSunDirection = Vec3{0, 1, 0};
    gSkyColours.sunCol = 0xFF0000;
    CubeTexture* target = nullptr;
    // A render target in the default pool cannot be locked, so the texels have to be made in a
    // system memory cube and copied over.
    ASSERT_EQ(gRenderDevice->CreateCubeTexture(16, 1, kUsageRenderTarget, kFmtA8R8G8B8, kPoolDefault, &target), kOk);
    FillCubeTexture(target, 2, false);  // nothing to lock: must not fail or leak
    // The target and the one object that is there without textures: the temporary system copy must
    // already be gone.
    EXPECT_EQ(gRenderDevice->liveObjects(), 2);
    target->Release();
}

std::string CrossTga(bool topFirst) {
    // An uncompressed true-colour TGA: an 18-byte header with type 2, then the 16-bit sizes with
    // the low byte first, so bytes 14 and 15 give a height of 0 + 1 * 256. Bit 5 of byte 17 marks
    // the top row as stored first.
    std::string t(18, '\0');
    t[2] = 2;
    t[12] = static_cast<char>(192);
    t[14] = 0;
    t[15] = 1;  // 256
    t[16] = 24;
    t[17] = topFirst ? 0x20 : 0;
    std::vector<uint8_t> px(192 * 256 * 3);
    for (int row = 0; row < 256; ++row)  // row counted from the top of the picture
        for (int x = 0; x < 192; ++x) {
            // Without that bit the file starts with the bottom row, so picture row 0 goes to file
            // row 255. The picture itself is the same in both variants.
            int fileRow = topFirst ? row : 255 - row;
            uint8_t* p = &px[(fileRow * 192 + x) * 3];
            p[0] = static_cast<uint8_t>(x);        // blue: column
            p[1] = static_cast<uint8_t>(row);      // green: row from the top
            // The cross is 3 cells wide and 4 high, 64 pixels a cell. Pixel (130, 70) gets 2 * 64
            // + 1 = 129: column 2, row 1.
            p[2] = static_cast<uint8_t>(x / 64 * 64 + row / 64);  // red: cell
        }
    t.append(reinterpret_cast<const char*>(px.data()), px.size());
    return t;
}

TEST_F(TextureTest, CrossImageMapsEachCellOntoItsFace) {
    ASSERT_EQ(gRenderDevice->CreateCubeTexture(64, 1, 0, kFmtA8R8G8B8, kPoolManaged, &gEnvCrossCube), kOk);
    LockedRect lr{};
    for (uint32_t f = 0; f < 6; ++f) {
        gEnvCrossCube->LockFace(f, 0, lr, nullptr, 0);
        // A known value in all four channels, 64 texels of 4 bytes a row. The 24-bit image has no
        // alpha, so the 0x5A must still be in the top byte after the load.
        for (int y = 0; y < 64; ++y) std::memset(static_cast<uint8_t*>(lr.bits) + y * lr.pitch, 0x5A, 256);
        gEnvCrossCube->UnlockFace(f, 0);
    }
    // Both row orders must give the same cube, so one table of expected pixels serves for the two
    // files.
    for (bool topFirst : {false, true}) {
        Write("Env_Cube.TGA", CrossTga(topFirst));
        LoadCubeCrossTga("Env_Cube.TGA");
        // Five faces are plain copies of their cell: +Z starts at (64, 64), so its texel (10, 20)
        // is pixel (74, 84). -Z, the bottom cell, is turned by half a circle: its texel (0, 0)
        // comes from the cell's last pixel (127, 255), and (63, 63) from its first.
        struct {
            uint32_t face;
            int x, y;  // texel
            int col, row;  // image pixel, rows from the top
        } cases[] = {{kFacePosX, 0, 0, 128, 64}, {kFaceNegX, 5, 7, 5, 71},   {kFacePosY, 63, 0, 127, 0},
                     {kFaceNegY, 1, 2, 65, 130}, {kFacePosZ, 10, 20, 74, 84}, {kFaceNegZ, 0, 0, 127, 255},
                     {kFaceNegZ, 63, 63, 64, 192}};
        for (auto c : cases) {
            uint32_t t = Texel(gEnvCrossCube, c.face, 0, c.x, c.y);
            EXPECT_EQ(t & 0xFF, static_cast<uint32_t>(c.col)) << "face " << c.face << " top-first " << topFirst;
            EXPECT_EQ((t >> 8) & 0xFF, static_cast<uint32_t>(c.row)) << "face " << c.face;
            EXPECT_EQ(t >> 24, 0x5Au) << "the cube's alpha is kept";
        }
    }
    // Wrong size: nothing changes.
    std::string wrong = CrossTga(false);
    // Lowers the width in the header to 64 while the pixel data stays, so the size check alone
    // decides.
    wrong[12] = 64;
    Write("bad.TGA", wrong);
    uint32_t before = Texel(gEnvCrossCube, kFacePosX, 0, 3, 3);
    LoadCubeCrossTga("bad.TGA");
    EXPECT_EQ(Texel(gEnvCrossCube, kFacePosX, 0, 3, 3), before);
    gEnvCrossCube->Release();
    // The global must not go on pointing at the released cube.
    gEnvCrossCube = nullptr;
}

}  // namespace
