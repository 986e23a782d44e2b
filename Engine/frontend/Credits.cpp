/*
 * Loads a tagged text and scrolls it up the screen as centred, styled lines until it has passed or
 * a button stops it. LayoutCredits goes through the text once and cuts it into runs of one style
 * each, while ApplyTag changes the size, colour and style for the runs that follow. RunCreditsRoll
 * then leaves the run positions fixed and subtracts a growing scroll offset when drawing.
 * Measuring and drawing have to use the same code page, so it is switched before the layout and
 * restored after the loop.
 */
#include "frontend/Credits.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "Platform/win/Time.h"
#include "core/Log.h"
#include "frontend/Screens.h"
#include "hud/HudServices.h"
#include "render/Camera.h"
#include "render/Overlay2D.h"
#include "render/OverlayFonts.h"
#include "render/Renderer.h"
#include "core/FileLayer.h"
#include "input/InputDevices.h"
#include "core/GameLoop.h"

namespace {

constexpr const char* kCreditsFile = "Videos\\Credits";
// Limits the jump after a stalled frame to 0.2 * 55 = 11 units.
constexpr float kMaxFrameStep = 0.2f;
constexpr int32_t kCreditsMaxBytes = 1024 * 1024;
constexpr float kUnderlineTop = 0.08f, kUnderlineBottom = 0.14f;  // below the baseline, per unit of size

// The -1 for any other character is what ends the colour value in ApplyTag.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Carried through the whole text: a line break resets nothing, so a style holds until a tag
// changes it.
struct LayoutState {
    float size = kCreditsDefaultSize;
    uint32_t colour = kCreditsDefaultColour;
    uint32_t style = 0;
};

void ApplyTag(const std::string& tag, LayoutState& s) {
    const size_t eq = tag.find('=');
    // Without '=' the search gives npos and substr returns the whole tag as the name.
    const std::string name = tag.substr(0, eq);
    const std::string value = eq == std::string::npos ? std::string() : tag.substr(eq + 1);
    if (strcasecmp(name.c_str(), "size") == 0) {
        if (!value.empty() && std::isdigit(static_cast<unsigned char>(value[0]))) {
            float v = 0.0f;
            for (char c : value) {
                if (!std::isdigit(static_cast<unsigned char>(c))) break;
                // Held to the maximum at every digit, so a long number cannot overflow. "30px"
                // gives 30, since reading stops at the first character that is no digit.
                v = std::min(v * 10.0f + static_cast<float>(c - '0'), kCreditsMaxSize);
            }
            s.size = v;
        } else {
            s.size = kCreditsDefaultSize;
        }
    } else if (strcasecmp(name.c_str(), "color") == 0) {
        // "ff8000" gives 0xFFFF8000. Short values are not widened: "f80" gives 0xFF000F80. An
        // empty value restores the default, while one that starts with no hex digit gives opaque
        // black.
        uint32_t v = 0;
        for (char c : value) {
            const int h = HexValue(c);
            if (h < 0) break;
            v = (v << 4) | static_cast<uint32_t>(h);
        }
        s.colour = value.empty() ? kCreditsDefaultColour : 0xFF000000u + v;
    } else if (strcasecmp(name.c_str(), "b") == 0) {
        s.style |= kCreditsBold;
    } else if (strcasecmp(name.c_str(), "/b") == 0) {
        s.style &= ~kCreditsBold;
    } else if (strcasecmp(name.c_str(), "i") == 0) {
        s.style |= kCreditsItalic;
    } else if (strcasecmp(name.c_str(), "/i") == 0) {
        s.style &= ~kCreditsItalic;
    } else if (strcasecmp(name.c_str(), "u") == 0) {
        s.style |= kCreditsUnderline;
    } else if (strcasecmp(name.c_str(), "/u") == 0) {
        s.style &= ~kCreditsUnderline;
    }
}

// The overlay fonts of the four styles.
class OverlayCreditsFonts : public CreditsFonts {
public:
    const VecFont& Font(uint32_t style) const {
        // The mask drops the underline bit, which has no font of its own; RunCreditsRoll draws it
        // as a bar.
        switch (style & 3) {
            case kCreditsBold: return gVecFontBold;
            case kCreditsItalic: return gVecFontItalic;
            case kCreditsBold | kCreditsItalic: return gVecFontBoldItalic;
            default: return gVecFont;
        }
    }
    float Ascent(uint32_t style) const override { return Font(style).metrics.ascent; }
    float Descent(uint32_t style) const override {
        const VecFontMetrics& m = Font(style).metrics;
        // Ascent and descent together make up the font's line height; the limit keeps a font with
        // a larger ascent from giving a negative descent.
        return std::max(m.lineHeight - m.ascent, 0.0f);
    }
    float Measure(const char* text, uint32_t style, float size) const override {
        return Overlay2D::MeasureText(text, Font(style), size);
    }
};

// A button held in this poll and the one before, from any controller slot, that was not already held
// when the roll began (the confirm that started the roll must not end it at once).
bool ButtonPressed(uint32_t previous[kGuiButtonSlots], uint32_t ignored[kGuiButtonSlots]) {
    bool pressed = false;
    for (int s = 1; s < kGuiButtonSlots; ++s) {
        const uint32_t now = gGuiButtonMasks[s];
        // A button held at the start stays ignored until one poll sees it released; after that,
        // holding it for two polls counts as a press.
        ignored[s] &= now;
        if ((now & previous[s]) & ~ignored[s]) pressed = true;
        // Updated for every slot even after a press was found, so the next call compares with
        // complete data.
        previous[s] = now;
    }
    return pressed;
}

}  // namespace

// Runs are recorded with x measured from the left end of their line and no final y; both are
// settled in endLine, when the line's width and tallest run are known. On a screen 800 wide, runs
// of 100 and 60 start at 0 and 100 and are then shifted by 320 to 320 and 420.
void LayoutCredits(const char* text, size_t length, float screenWidth, const CreditsFonts& fonts,
                   CreditsLayout& out) {
    out.runs.clear();
    out.totalHeight = 0.0f;
    LayoutState s;
    float y = 0.0f, lineWidth = 0.0f;
    size_t lineStart = 0;  // first run of the current line
    bool runOpen = false, inTag = false;
    std::string tag;

    auto closeRun = [&] {
        if (!runOpen) return;
        CreditsRun& r = out.runs.back();
        // Measured only once the text is complete; the sum in lineWidth is where the next run of
        // the line begins.
        r.width = fonts.Measure(r.text.c_str(), r.style, r.size);
        lineWidth += r.width;
        runOpen = false;
    };
    auto endLine = [&] {
        closeRun();
        const size_t end = out.runs.size();
        if (lineStart == end) {
            y += s.size;  // an empty line advances by the current size
        } else {
            float ascent = 0.0f, descent = 0.0f, width = 0.0f;
            for (size_t i = lineStart; i < end; ++i) {
                const CreditsRun& r = out.runs[i];
                // The tallest run places the baseline for all runs of the line. With an ascent of
                // 0.8 and a descent of 0.2, sizes 20 and 40 at y 100 share the baseline 132, and
                // the next line starts at 140.
                ascent = std::max(ascent, fonts.Ascent(r.style) * r.size);
                descent = std::max(descent, fonts.Descent(r.style) * r.size);
                width += r.width;
            }
            y += ascent;
            const float shift = (screenWidth - width) * 0.5f;
            for (size_t i = lineStart; i < end; ++i) {
                out.runs[i].y = y;
                out.runs[i].x += shift;
            }
            y += descent;
        }
        lineStart = end;
        lineWidth = 0.0f;
    };

    for (size_t i = 0; i < length && text[i]; ++i) {
        const char c = text[i];
        // Everything up to ']' belongs to the tag, line breaks included, so an unclosed '[' takes
        // in the rest of the text.
        if (inTag) {
            if (c == ']') {
                inTag = false;
                ApplyTag(tag, s);
            } else if (static_cast<int>(tag.size()) < kCreditsTagMax) {
                tag.push_back(c);
            }
            continue;
        }
        if (c == '\r') continue;
        if (c == '\n') {
            endLine();
        } else if (c == '[') {
            // The open run ends before the tag can change the state, so text already collected
            // keeps its old style.
            closeRun();
            inTag = true;
            tag.clear();
        } else if (c == ']') {
            closeRun();
        } else {
            // A run takes the state at its first character, so tags with no text between them
            // leave no empty runs.
            if (!runOpen) {
                CreditsRun r;
                r.x = lineWidth;
                r.size = s.size;
                r.colour = s.colour;
                r.style = s.style;
                out.runs.push_back(std::move(r));
                runOpen = true;
            }
            out.runs.back().text.push_back(c);
        }
    }
    closeRun();
    // Runs of a last line without its end stay where they were recorded.
    for (size_t i = lineStart; i < out.runs.size(); ++i) out.runs[i].y = y + out.runs[i].size;
    // Counts finished lines only; text after the last line break adds nothing to the height.
    out.totalHeight = y;
}

// Returns true when the roll reached its end or the game is quitting, and false when a button
// stopped it or the text could not be read.
bool RunCreditsRoll() {
    gCurrentCamera = &gCameraRecords[0];
    const HudLayer& hud = gCurrentCamera->hud;
    const float viewW = hud.virtualWidth > 0.0f ? hud.virtualWidth : gCurrentCamera->viewWidth;
    const float viewH = hud.virtualHeight > 0.0f ? hud.virtualHeight : gCurrentCamera->viewHeight;

    std::string bytes;
    FileReader* reader = FileReader::Open(kCreditsFile);
    if (!reader) {
        LogWarning("frontend", "%s: cannot open the credits", kCreditsFile);
        return false;
    }
    const int32_t size = reader->fileSize;
    // Checked before the resize, where a negative size would turn into a huge unsigned one.
    if (size < 0 || size > kCreditsMaxBytes) {
        FileReader::Close(reader);
        LogWarning("frontend", "%s: unreadable size", kCreditsFile);
        return false;
    }
    bytes.resize(static_cast<size_t>(size));
    const int32_t got = size > 0 ? FileReader::Read(bytes.data(), reader, size) : 0;
    FileReader::Close(reader);
    if (got != size) {
        LogWarning("frontend", "%s: short read", kCreditsFile);
        return false;
    }

    // Switched only after the file has been read, so the early returns above have nothing to
    // restore.
    const uint32_t* savedCodePage = gOverlayCodePage;
    gOverlayCodePage = kCodePage1252;
    OverlayCreditsFonts fonts;
    CreditsLayout layout;
    LayoutCredits(bytes.data(), bytes.size(), viewW, fonts, layout);

    gScreenFade = ScreenFade{1.0f, 0xFF000000};
    // The scroll runs from -viewH, with the text just below the screen, to totalHeight. For a view
    // of 720 and a text of 1480 that is 2200 / 55 = 40 seconds.
    const float duration = (viewH + layout.totalHeight) / kCreditsScrollSpeed;
    float scroll = -viewH, elapsed = 0.0f;
    uint32_t previous[kGuiButtonSlots] = {}, ignored[kGuiButtonSlots] = {};
    for (int s = 1; s < kGuiButtonSlots; ++s) ignored[s] = previous[s] = gGuiButtonMasks[s];
    uint32_t last = Platform::GetMilliseconds();
    uint32_t intervals[2] = {0, 0};
    // Runs that have left the top never return, so this index only moves forward.
    size_t first = 0;
    bool result = true;
    while (!gQuitRequested) {
        const uint32_t now = Platform::GetMilliseconds();
        intervals[1] = intervals[0];
        intervals[0] = now - last;
        last = now;
        // Averages the last two frame times to even out the motion: 16 and 20 ms give 0.018 s.
        const float dt = std::min((intervals[0] + intervals[1]) * 0.5f * 0.001f, kMaxFrameStep);
        elapsed += dt;
        if (elapsed >= duration) break;
        scroll += kCreditsScrollSpeed * dt;

        BeginSceneOnce();
        if (gRenderDevice) gRenderDevice->Clear(0, nullptr, Gfx::kClearTarget, 0xFF000000, 1.0f, 0);
        Overlay2D::SetHudProjection();
        while (first < layout.runs.size()) {
            const CreditsRun& r = layout.runs[first];
            if (r.y + fonts.Descent(r.style) * r.size - scroll >= 0.0f) break;
            ++first;
        }
        for (size_t i = first; i < layout.runs.size(); ++i) {
            const CreditsRun& r = layout.runs[i];
            // Runs are stored from top to bottom, so the search stops at the first one below the
            // screen.
            if (r.y - fonts.Ascent(r.style) * r.size - scroll > viewH) break;
            Overlay2D::DrawText(fonts.Font(r.style), r.text.c_str(), r.x, r.y - scroll, r.size, r.colour, 0.0f,
                                kTextLeft | kTextBaseline, true);
            // For size 50 the bar lies 4 to 7 units below the baseline.
            if (r.style & kCreditsUnderline)
                Overlay2D::DrawRoundRect(r.x - 0.5f, r.y - scroll + kUnderlineTop * r.size, r.x + r.width + 0.5f,
                                         r.y - scroll + kUnderlineBottom * r.size, 0, 0.0f, 0.0f, 0, r.colour, true);
        }
        Overlay2D::Flush();
        PresentFrame();
        PollInput(false);
        if (ButtonPressed(previous, ignored)) {
            result = false;
            break;
        }
    }
    // Every way out of the loop passes here, so the code page is restored however the roll ended.
    gHudViewportSet = 0;
    gHudScale[0] = gHudScale[1] = 1.0f;
    gOverlayCodePage = savedCodePage;
    return result;
}
