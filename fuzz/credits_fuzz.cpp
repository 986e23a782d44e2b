// The credits text: any bytes lay out into runs inside the text, with sizes the markup allows.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/Log.h"
#include "frontend/Credits.h"

namespace {

// Fixed metrics stand in for real fonts, so the layout depends only on the text and its markup.
// Each run lays the input out in a width of 800 and then checks every run of text and the total
// height.
class Fonts : public CreditsFonts {
public:
    float Ascent(uint32_t style) const override { return style & 1 ? 0.9f : 0.8f; }
    float Descent(uint32_t) const override { return 0.25f; }
    float Measure(const char* text, uint32_t, float size) const override {
        // Every byte is half the size wide: four bytes at size 20 measure 40.
        return static_cast<float>(std::strlen(text)) * size * 0.5f;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        LogSetStderrLevel(LogLevel::Off);
        return true;
    }();
    (void)quiet;
    Fonts fonts;
    CreditsLayout layout;
    LayoutCredits(reinterpret_cast<const char*>(data), size, 800.0f, fonts, layout);
    size_t characters = 0;
    for (const CreditsRun& r : layout.runs) {
        characters += r.text.size();
        if (r.text.empty() || r.size < 0.0f || r.size > kCreditsMaxSize || !std::isfinite(r.y) || r.style > 7)
            std::abort();
    }
    // Runs hold text taken from the input, so together they cannot be longer than it.
    if (characters > size || !std::isfinite(layout.totalHeight)) std::abort();
    return 0;
}
