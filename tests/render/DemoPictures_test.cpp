// The demo's standard pictures that the game reads in cells of its own, read back from the files
// mirvalo-mkdata writes: the ink lies where the cockpit, the replay and the map view sample it, and
// nowhere the neighbouring cell would bleed in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "render/Ptx.h"

namespace {

using testsupport::TempDir;

struct Picture {
    uint32_t w = 0, h = 0;
    std::vector<uint32_t> px;  // 0xAARRGGBB, top row first
    uint32_t At(uint32_t x, uint32_t y) const { return px[static_cast<size_t>(y) * w + x]; }
    uint32_t Alpha(uint32_t x, uint32_t y) const { return At(x, y) >> 24; }
    // The most alpha in the box [x0, x1) x [y0, y1).
    uint32_t MostAlpha(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) const {
        uint32_t a = 0;
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x) a = std::max(a, Alpha(x, y));
        return a;
    }
    bool SameBox(const Picture& o, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) const {
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x)
                if (At(x, y) != o.At(x, y)) return false;
        return true;
    }
    // Premultiplied: no colour channel above the alpha.
    bool Premultiplied() const {
        for (uint32_t p : px)
            for (int s = 0; s <= 16; s += 8)
                if (((p >> s) & 0xFF) > (p >> 24)) return false;
        return true;
    }
};

class DemoPictures : public ::testing::Test {
protected:
    static void SetUpTestSuite() { written = testsupport::WriteDemoContent(data.path()); }
    static Picture Load(const std::string& path) {
        Picture p;
        const std::string bytes = testsupport::ReadFile(data.file(path));
        if (bytes.size() < static_cast<size_t>(kPtxHeaderSize + kPtxLevelHeaderSize)) return p;
        const PtxHeader h = ParsePtxHeader(reinterpret_cast<const uint8_t*>(bytes.data()));
        const size_t n = static_cast<size_t>(h.width) * h.height;
        if (h.bitsPerPixel != 32 || bytes.size() < kPtxHeaderSize + kPtxLevelHeaderSize + n * 4) return p;
        p.w = h.width;
        p.h = h.height;
        p.px.resize(n);
        std::memcpy(p.px.data(), bytes.data() + kPtxHeaderSize + kPtxLevelHeaderSize, n * 4);
        return p;
    }
    static TempDir data;
    static bool written;
};
TempDir DemoPictures::data;
bool DemoPictures::written = false;

// Needles1: eight styles in bands of 16 rows; the needle runs along the band's middle row from the
// tip at the left to the pivot at column 48.
TEST_F(DemoPictures, EveryNeedleStyleLiesInItsBandAroundThePivot) {
    ASSERT_TRUE(written);
    const Picture p = Load("stdstuff/Needles1.PTX");
    ASSERT_EQ(p.w, 64u);
    ASSERT_EQ(p.h, 128u);
    EXPECT_TRUE(p.Premultiplied()) << "drawn with source factor one";
    for (uint32_t k = 0; k < 8; ++k) {
        SCOPED_TRACE("style " + std::to_string(k + 1));
        const uint32_t mid = 16 * k + 7;
        EXPECT_EQ(p.Alpha(48, mid), 255u) << "the hub at the pivot";
        EXPECT_GT(p.Alpha(12, mid), 128u) << "the pointer towards the tip";
        EXPECT_EQ(p.MostAlpha(0, 16 * k, 64, 16 * k + 1), 0u) << "the band's first row is clear";
        EXPECT_EQ(p.MostAlpha(0, 16 * k + 15, 64, 16 * k + 16), 0u) << "the band's last row is clear";
        EXPECT_EQ(p.MostAlpha(62, 16 * k, 64, 16 * k + 16), 0u) << "nothing beyond the tail";
    }
}

// Font1_big: the digital speed display reads digit d from the 23 x 32 texels at (23 d, 35); the arc
// gauge from the ring of radius 36 to 60 around (56.5, 234.5), angles 0.3386 to 2.3562.
TEST_F(DemoPictures, TheBigDigitsFillTheirCellsAndTheArcBarItsRing) {
    ASSERT_TRUE(written);
    const Picture p = Load("stdstuff/Font1_big.PTX");
    ASSERT_EQ(p.w, 256u);
    ASSERT_EQ(p.h, 256u);
    EXPECT_TRUE(p.Premultiplied()) << "drawn with source factor one";
    std::vector<uint32_t> ink(10, 0);
    for (uint32_t d = 0; d < 10; ++d) {
        SCOPED_TRACE("digit " + std::to_string(d));
        EXPECT_EQ(p.MostAlpha(23 * d, 30, 23 * d + 1, 72), 0u) << "the cell's first column is clear";
        EXPECT_EQ(p.MostAlpha(23 * d, 30, 23 * d + 23, 36), 0u) << "nothing above the cell";
        EXPECT_EQ(p.MostAlpha(23 * d, 67, 23 * d + 23, 72), 0u) << "nothing below the cell";
        for (uint32_t y = 35; y < 67; ++y)
            for (uint32_t x = 23 * d; x < 23 * d + 23; ++x) ink[d] += p.Alpha(x, y) > 128;
        EXPECT_GT(ink[d], 40u);
    }
    EXPECT_GT(ink[8], ink[1] * 2) << "an 8 lights all segments, a 1 two";
    EXPECT_EQ(p.MostAlpha(230, 30, 256, 72), 0u) << "nothing after the 9";
    for (int k = 0; k < 16; ++k) {
        const float a = 0.3386f + (static_cast<float>(k) + 0.5f) * 2.0176f / 16.0f;
        auto alphaAt = [&](float r) {
            return p.Alpha(static_cast<uint32_t>(56.5f - r * std::cos(a)), static_cast<uint32_t>(234.5f - r * std::sin(a)));
        };
        EXPECT_GT(alphaAt(48.0f), 200u) << "segment " << k << " of the arc bar";
        EXPECT_EQ(alphaAt(30.0f), 0u) << "inside the ring at segment " << k;
    }
}

// ReplayUI: 6 x 3 square cells; the panel shows row 0 and lays row 1 over the selected button.
TEST_F(DemoPictures, TheReplayPanelAtlasHasAnIconInEveryCell) {
    ASSERT_TRUE(written);
    const Picture p = Load("stdstuff/ReplayUI.PTX");
    ASSERT_EQ(p.w, 384u);
    ASSERT_EQ(p.h, 192u);
    for (uint32_t row = 0; row < 3; ++row)
        for (uint32_t col = 0; col < 6; ++col) {
            const uint32_t x = col * 64, y = row * 64;
            EXPECT_GT(p.MostAlpha(x + 24, y + 24, x + 40, y + 40), 200u) << "cell " << col << ", " << row;
            EXPECT_EQ(p.MostAlpha(x, y, x + 64, y + 1), 0u) << "the cell's top row is clear: " << col << ", " << row;
        }
    // Play (column 2) and pause (column 3) tell themselves apart.
    bool differ = false;
    for (uint32_t y = 0; y < 64 && !differ; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            if (p.At(128 + x, y) != p.At(192 + x, y)) differ = true;
    EXPECT_TRUE(differ);
}

// mapbuttons_*: 4 x 2 cells of 64 texels; the legend reads six of them. The arrow keys look the same
// on every keyboard, the named keys carry their names in the language of the picture.
TEST_F(DemoPictures, TheMapButtonsNameTheirKeysInEachLanguage) {
    ASSERT_TRUE(written);
    const Picture de = Load("stdstuff/mapbuttons_de.PTX"), en = Load("stdstuff/mapbuttons_en.PTX"),
                  fr = Load("stdstuff/mapbuttons_fr.PTX");
    for (const Picture* p : {&de, &en, &fr}) {
        ASSERT_EQ(p->w, 256u);
        ASSERT_EQ(p->h, 128u);
        for (uint32_t cell = 0; cell < 6; ++cell) {
            const uint32_t x = (cell % 3) * 64, y = (cell / 3) * 64;
            EXPECT_EQ(p->Alpha(x + 32, y + 32), 255u) << "a key cap in cell " << cell;
        }
    }
    EXPECT_TRUE(de.SameBox(en, 0, 0, 64, 64));
    EXPECT_TRUE(fr.SameBox(en, 0, 0, 64, 64));
    // The legend's key, Tab (row 1, column 0), is named alike; the info panel's, Insert (row 1, column 1),
    // and home (row 1, column 2) differently on each keyboard.
    EXPECT_TRUE(de.SameBox(en, 0, 64, 64, 128));
    EXPECT_TRUE(fr.SameBox(en, 0, 64, 64, 128));
    for (uint32_t x0 : {64u, 128u}) {
        EXPECT_FALSE(de.SameBox(en, x0, 64, x0 + 64, 128)) << x0;
        EXPECT_FALSE(fr.SameBox(en, x0, 64, x0 + 64, 128)) << x0;
        EXPECT_FALSE(fr.SameBox(de, x0, 64, x0 + 64, 128)) << x0;
    }
}

// Filmstreifen: repeated across the bar, its last row the bar's inner edge.
TEST_F(DemoPictures, TheFilmStripTilesAndClosesAtItsInnerEdge) {
    ASSERT_TRUE(written);
    const Picture p = Load("stdstuff/Filmstreifen.PTX");
    ASSERT_EQ(p.w, 128u);
    ASSERT_EQ(p.h, 128u);
    for (uint32_t x = 0; x < p.w; ++x) EXPECT_GT(p.Alpha(x, p.h - 1), 200u) << x;
    // Holes light against the film, near the screen's edge (the first rows).
    uint32_t light = 0, dark = 0;
    for (uint32_t x = 0; x < p.w; ++x) {
        const uint32_t g = p.At(x, 25) & 0xFF;
        light += g > 160;
        dark += g < 60;
    }
    EXPECT_GT(light, 20u);
    EXPECT_GT(dark, 20u);
}

// The motion-blur masks (alpha: how far the blur reaches over the screen) keep sharp what moves with the
// camera, and blur the screen's edges fully: the followed car of the chase views, the bonnet across the
// lower two fifths of the hood view, the road straight ahead of the bumper view.
TEST_F(DemoPictures, TheBlurMasksKeepWhatMovesWithTheCameraSharp) {
    ASSERT_TRUE(written);
    struct Box {
        uint32_t x0, y0, x1, y1;
    };
    const struct {
        const char* file;
        Box sharp;
    } masks[] = {
        {"stdstuff/BlurMask.PTX", {26, 32, 38, 46}},     // the car, just below the middle
        {"stdstuff/BlurMask_MH.PTX", {0, 38, 64, 64}},   // the bonnet, across the lower two fifths
        {"stdstuff/BlurMask_ST.PTX", {28, 28, 36, 36}},  // the road ahead
    };
    for (const auto& m : masks) {
        SCOPED_TRACE(m.file);
        const Picture p = Load(m.file);
        ASSERT_EQ(p.w, 64u);
        ASSERT_EQ(p.h, 64u);
        EXPECT_EQ(p.MostAlpha(m.sharp.x0, m.sharp.y0, m.sharp.x1, m.sharp.y1), 0u) << "blurred where it should be sharp";
        for (const auto& [x, y] : {std::pair{0u, 0u}, std::pair{63u, 0u}, std::pair{0u, 20u}, std::pair{63u, 20u}})
            EXPECT_EQ(p.Alpha(x, y), 255u) << "the edge at " << x << "," << y << " is not fully blurred";
    }
}

}  // namespace
