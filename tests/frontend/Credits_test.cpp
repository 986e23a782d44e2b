// The credits text: markup tags, line layout and centring with fonts of known measures, and the roll's
// answer for a missing file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "FrontendFixture.h"
#include "frontend/Credits.h"
#include "render/OverlayFonts.h"

namespace {

// Every character is half the size wide; bold ones a whole size. Ascent 0.8 and descent 0.2 of the
// size, 0.9 and 0.3 in italics.
class FakeFonts : public CreditsFonts {
public:
    float Ascent(uint32_t style) const override { return style & kCreditsItalic ? 0.9f : 0.8f; }
    float Descent(uint32_t style) const override { return style & kCreditsItalic ? 0.3f : 0.2f; }
    float Measure(const char* text, uint32_t style, float size) const override {
        // At size 20, "ab" is 20 wide and bold "cd" is 40; the expected positions below rest on
        // these widths.
        return static_cast<float>(std::strlen(text)) * size * (style & kCreditsBold ? 1.0f : 0.5f);
    }
};

CreditsLayout Layout(const std::string& text, float width = 800.0f) {
    FakeFonts fonts;
    CreditsLayout out;
    LayoutCredits(text.data(), text.size(), width, fonts, out);
    return out;
}

// A size is read up to the first non-digit ("12px" gives 12), and one without leading digits goes
// back to 20. A colour is read as hex in the same way: "80g0" stops at the g and gives 0x80, with
// full alpha added. An empty colour means white, and an unknown tag such as "[blink]" changes
// nothing.
TEST(CreditsLayout, TagsSetSizeColourAndStyle) {
    const struct {
        const char* text;
        float size;
        uint32_t colour;
        uint32_t style;
    } cases[] = {
        {"a\n", 20.0f, 0xFFFFFFFF, 0},
        {"[size=30]a\n", 30.0f, 0xFFFFFFFF, 0},
        {"[SIZE=30][size=x1]a\n", 20.0f, 0xFFFFFFFF, 0},
        {"[size=12px]a\n", 12.0f, 0xFFFFFFFF, 0},
        {"[color=ff8000]a\n", 20.0f, 0xFFFF8000, 0},
        {"[Color=80g0]a\n", 20.0f, 0xFF000080, 0},
        {"[color=123456][color=]a\n", 20.0f, 0xFFFFFFFF, 0},
        {"[b][i][u]a\n", 20.0f, 0xFFFFFFFF, kCreditsBold | kCreditsItalic | kCreditsUnderline},
        {"[b][i][/b]a\n", 20.0f, 0xFFFFFFFF, kCreditsItalic},
        {"[blink]a\n", 20.0f, 0xFFFFFFFF, 0},
        {"[size=99999999999999]a\n", kCreditsMaxSize, 0xFFFFFFFF, 0},
    };
    for (const auto& c : cases) {
        const CreditsLayout l = Layout(c.text);
        // Tags make no runs of their own; the assert also guards the runs[0] accesses below.
        ASSERT_EQ(l.runs.size(), 1u) << c.text;
        EXPECT_EQ(l.runs[0].text, "a") << c.text;
        EXPECT_FLOAT_EQ(l.runs[0].size, c.size) << c.text;
        EXPECT_EQ(l.runs[0].colour, c.colour) << c.text;
        EXPECT_EQ(l.runs[0].style, c.style) << c.text;
    }
}

TEST(CreditsLayout, LinesAreCentredWithTheirLargestAscentAndDescent) {
    const CreditsLayout l = Layout("ab[b]cd[/b]]e\r\n[size=40]x\n", 800.0f);
    ASSERT_EQ(l.runs.size(), 4u);
    // First line: "ab" 20 wide, "cd" bold 40 wide, "e" 10 wide: 70 in all.
    const float shift = (800.0f - 70.0f) / 2.0f;
    EXPECT_FLOAT_EQ(l.runs[0].x, shift);
    EXPECT_FLOAT_EQ(l.runs[1].x, shift + 20.0f);
    EXPECT_EQ(l.runs[2].text, "e") << "a ']' outside a tag ends the run and is dropped";
    EXPECT_FLOAT_EQ(l.runs[2].x, shift + 60.0f);
    // y is the baseline: 0.8 * 20 = 16 below the top of the line.
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(l.runs[i].y, 16.0f);
    // The first line is 16 + 4 = 20 high, and the second adds its own ascent of 0.8 * 40 = 32.
    EXPECT_FLOAT_EQ(l.runs[3].y, 20.0f + 32.0f);
    EXPECT_FLOAT_EQ(l.runs[3].x, (800.0f - 20.0f) / 2.0f);
    EXPECT_FLOAT_EQ(l.totalHeight, 20.0f + 40.0f);
}

TEST(CreditsLayout, AnEmptyLineAdvancesByTheCurrentSize) {
    const CreditsLayout l = Layout("a\n[size=50]\n\nb\n");
    ASSERT_EQ(l.runs.size(), 2u);
    // The line holding only the size tag already counts as 50, the blank one adds another 50, and
    // b's baseline lies 40 below them: 160.
    EXPECT_FLOAT_EQ(l.runs[1].y, 20.0f + 50.0f + 50.0f + 40.0f);
}

// Centring and the move to the common baseline happen at the line's end. Without a newline x still
// counts from 0, y is the line's top plus the run's own size (20 + 20 and 20 + 30), and the line
// adds nothing to totalHeight.
TEST(CreditsLayout, ALastLineWithoutItsEndStaysWhereItWasRecorded) {
    const CreditsLayout l = Layout("a\nxy[size=30]z");
    ASSERT_EQ(l.runs.size(), 3u);
    EXPECT_FLOAT_EQ(l.runs[1].x, 0.0f);
    EXPECT_FLOAT_EQ(l.runs[1].y, 20.0f + 20.0f);
    EXPECT_FLOAT_EQ(l.runs[2].x, 20.0f);
    EXPECT_FLOAT_EQ(l.runs[2].y, 20.0f + 30.0f);
    EXPECT_FLOAT_EQ(l.totalHeight, 20.0f);
}

TEST(CreditsLayout, AnUnclosedTagSwallowsTheRestAndLongTagsAreCut) {
    EXPECT_TRUE(Layout("[size=30 never closed\nabc\n").runs.empty());
    // A tag of 500 u's must not be taken for the underline tag "[u]".
    const CreditsLayout l = Layout("[" + std::string(500, 'u') + "]a\n");
    ASSERT_EQ(l.runs.size(), 1u);
    EXPECT_EQ(l.runs[0].style, 0u);
}

class CreditsRoll : public fetest::FrontendTest {};

TEST_F(CreditsRoll, AMissingFileReturnsFalseAtOnce) {
    testsupport::TempDir empty;
    // The folder is declared first and so destroyed last, after the ScopedCwd that points into it.
    testsupport::ScopedCwd cwd(empty.path());
    EXPECT_FALSE(RunCreditsRoll());
}

TEST_F(CreditsRoll, TheQuitRequestEndsTheRollAsRunToItsEnd) {
    // Set before the call, so the roll meets the request from its start. The result is still true,
    // since false is the answer for a missing file.
    gQuitRequested = 1;
    EXPECT_TRUE(RunCreditsRoll());
    EXPECT_EQ(gHudViewportSet, 0);
}

}  // namespace
