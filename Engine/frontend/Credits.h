// The credits text "Videos\Credits": lines of text with markup tags in square brackets ("[size=30]",
// "[color=ff8000]", "[b]", "[/b]", "[i]", "[/i]", "[u]", "[/u]"), laid out once as centred lines of
// styled runs and scrolled up the screen by RunCreditsRoll (Screens.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr float kCreditsDefaultSize = 20.0f;
constexpr float kCreditsMaxSize = 1000.0f;
constexpr uint32_t kCreditsDefaultColour = 0xFFFFFFFF;
constexpr uint32_t kCreditsBold = 1, kCreditsItalic = 2, kCreditsUnderline = 4;
constexpr int kCreditsTagMax = 64;  // longer tags are cut
constexpr float kCreditsScrollSpeed = 55.0f;

struct CreditsRun {
    std::string text;
    float x = 0.0f;
    float y = 0.0f;  // baseline
    float size = kCreditsDefaultSize;
    uint32_t colour = kCreditsDefaultColour;
    uint32_t style = 0;
    float width = 0.0f;
};

// What the layout needs of the four fonts (by the style's two low bits): per unit of size the ascent
// and descent, and the width of a text.
class CreditsFonts {
public:
    virtual ~CreditsFonts() = default;
    virtual float Ascent(uint32_t style) const = 0;
    virtual float Descent(uint32_t style) const = 0;
    virtual float Measure(const char* text, uint32_t style, float size) const = 0;
};

struct CreditsLayout {
    std::vector<CreditsRun> runs;
    float totalHeight = 0.0f;
};

// Lays the text out for a screen of that width. Never fails: unknown tags are ignored.
void LayoutCredits(const char* text, size_t length, float screenWidth, const CreditsFonts& fonts,
                   CreditsLayout& out);
