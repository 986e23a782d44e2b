// The HUD's demo content: the configuration chunks of the Combi, the event banner and the top info box
// (stored under their ".lc" names, the only names the game reads) with every key they know, and the
// three atlases they cut their pictures from. The Combi atlas follows the built-in rectangles: a dark
// panel, white scale pieces with tick marks, red needles, seven-segment digits and the E, F, N and R
// glyphs, and opaque mask areas, so a drawn Combi shows its dials in a screenshot.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "MkData.h"
#include "render/Ptx.h"

namespace {

struct Image {
    uint32_t w, h;
    std::vector<uint32_t> px;
    Image(uint32_t width, uint32_t height) : w(width), h(height), px(static_cast<size_t>(width) * height, 0) {}
    void Fill(int x0, int y0, int x1, int y1, uint32_t c) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (x >= 0 && y >= 0 && x < static_cast<int>(w) && y < static_cast<int>(h))
                    px[static_cast<size_t>(y) * w + static_cast<size_t>(x)] = c;
    }
};

constexpr uint32_t kWhite = 0xFFFFFFFFu;

// Seven segments a..g of the digits 0..9.
constexpr uint8_t kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

void SevenSegment(Image& img, int x0, int y0, int x1, int y1, uint8_t segs, uint32_t c) {
    const int t = std::max(2, (x1 - x0) / 6);
    const int ym = (y0 + y1) / 2;
    if (segs & 0x01) img.Fill(x0, y0, x1, y0 + t, c);           // a
    if (segs & 0x02) img.Fill(x1 - t, y0, x1, ym, c);           // b
    if (segs & 0x04) img.Fill(x1 - t, ym, x1, y1, c);           // c
    if (segs & 0x08) img.Fill(x0, y1 - t, x1, y1, c);           // d
    if (segs & 0x10) img.Fill(x0, ym, x0 + t, y1, c);           // e
    if (segs & 0x20) img.Fill(x0, y0, x0 + t, ym, c);           // f
    if (segs & 0x40) img.Fill(x0, ym - t / 2, x1, ym + t / 2 + 1, c);  // g
}

std::string CombiAtlas() {
    Image img(768, 512);
    // Background panel with a light rim.
    img.Fill(8, 29, 760, 159, 0xFF404858u);
    img.Fill(12, 33, 756, 155, 0xE0182028u);
    // Masks: opaque where the scales may show.
    img.Fill(142, 207, 337, 278, kWhite);
    img.Fill(8, 216, 134, 278, kWhite);
    img.Fill(346, 216, 472, 278, kWhite);
    // Scale pieces (rows 288..336, the outer rim on top): step pieces get a long tick at their start
    // and short ticks at every eighth; leading and trailing pieces only the rim.
    auto rim = [&](int x0, int x1) { img.Fill(x0, 288, x1, 294, kWhite); };
    auto step = [&](int x0, int x1, int ticks) {
        rim(x0, x1);
        for (int i = 0; i < ticks; ++i) {
            const int x = x0 + (x1 - x0) * i / ticks;
            img.Fill(x, 288, x + 3, i == 0 ? 330 : 310, kWhite);
        }
    };
    rim(408, 432);
    step(432, 528, 8);
    rim(528, 552);
    rim(216, 240);
    step(240, 336, 3);
    rim(336, 360);
    rim(600, 624);
    step(624, 720, 8);
    rim(720, 744);
    // Needles, the tip at the higher u: red bars with a bright tip.
    for (int x0 : {410, 218, 602}) {
        img.Fill(x0, 376, x0 + 140, 392, 0xFFE02020u);
        img.Fill(x0 + 120, 378, x0 + 140, 390, 0xFFFFFFFFu);
    }
    // Digits at the built-in glyph rectangles.
    const int boxes[10][4] = {{12, 295, 40, 330},  {66, 295, 82, 330},  {109, 295, 137, 330}, {156, 295, 185, 330},
                              {11, 343, 39, 378},  {61, 343, 89, 378},  {109, 343, 137, 378}, {157, 343, 183, 378},
                              {13, 391, 41, 426},  {60, 391, 89, 426}};
    for (int d = 0; d < 10; ++d) SevenSegment(img, boxes[d][0], boxes[d][1], boxes[d][2], boxes[d][3], kSegments[d], kWhite);
    SevenSegment(img, 14, 439, 40, 474, 0x79, kWhite);    // E
    SevenSegment(img, 63, 439, 87, 474, 0x71, kWhite);    // F
    SevenSegment(img, 158, 391, 185, 426, 0x37, kWhite);  // N
    SevenSegment(img, 109, 391, 136, 426, 0x31, kWhite);  // R
    // Overlays of the nitro and rev dials, and the speed marker's pointer.
    img.Fill(202, 441, 283, 501, 0xC0FFFFFFu);
    img.Fill(301, 443, 372, 471, 0xC0FFFFFFu);
    img.Fill(400, 440, 440, 500, 0xFFFFC020u);
    return BuildPtxFromArgb(img.w, img.h, img.px, 1);
}

std::string EventAtlas() {
    Image img(256, 128);
    img.Fill(0, 0, 256, 64, 0xC0102040u);
    img.Fill(0, 0, 256, 4, kWhite);
    for (int f = 0; f < 4; ++f) img.Fill(f * 32 + 4, 68 + f * 4, f * 32 + 28, 92, 0xFFFFD020u);
    return BuildPtxFromArgb(img.w, img.h, img.px, 1);
}

std::string InfoTopAtlas() {
    Image img(256, 128);
    const uint32_t colours[4] = {0xD0203050u, 0xD0205030u, 0xD0503020u, 0xD0404040u};
    for (int i = 0; i < 4; ++i) {
        const int x0 = (i % 2) * 128, y0 = (i / 2) * 64;
        img.Fill(x0, y0, x0 + 128, y0 + 64, colours[i]);
        img.Fill(x0, y0, x0 + 128, y0 + 3, kWhite);
    }
    return BuildPtxFromArgb(img.w, img.h, img.px, 1);
}

// Texture rectangles of the combi atlas are normalised: pixel / (768, 512).
const char kCombiLua[] = R"(-- Combi instrument: speedometer, nitro dial, rev counter, gear and speed marker.
local function px(l, t, r, b) return { l / 768, t / 512, r / 768, b / 512 } end
local function digits()
  return { px(12, 295, 40, 330), px(66, 295, 82, 330), px(109, 295, 137, 330), px(156, 295, 185, 330),
           px(11, 343, 39, 378), px(61, 343, 89, 378), px(109, 343, 137, 378), px(157, 343, 183, 378),
           px(13, 391, 41, 426), px(60, 391, 89, 426) }
end

ReferenceRect = { 8, 29, 760, 159 }
ElementWidth = 500
ElementHeight = 86.436172
BgCoords = px(8, 29, 760, 159)
BgPosition = { 8, 29, 760, 159 }

Speed = {
  CenterPosition = { 384, 239 }, ErrorMul = 0.01,
  MinAngle = -50, MaxAngle = 50, MinAngleDraw = -70, MaxAngleDraw = 70,
  StepSize = 20, StepAngle = 25, BlendSize = 20, Segments = 8,
  NeedleOuterRadius = 180, NeedleInnerRadius = 150, ScaleOuterRadius = 195, ScaleInnerRadius = 180,
  TextOuterRadius = 180, TextOuterRadius2 = 185,
  TextSize = 22, TextSpacing = 2, TextColor = { 255, 255, 255, 255 },
  TextSubSteps = 1, TextSize2 = 16, TextSpacing2 = 1, TextColor2 = { 224, 224, 224, 255 },
  MaskCoords = px(142, 207, 337, 278), MaskPosition = { 191, 35, 577, 158 },
  NeedleCoords = px(550, 348, 410, 420),
  ScaleCoords = { px(408, 288, 432, 336), px(432, 288, 528, 336), px(528, 288, 552, 336) },
  DigitsCoords = digits(), DigitsCoords2 = digits(),
}

SpeedMarker = {
  ElementPosRel = { 0.5, 0.8 }, ElementWidth = 640, ElementHeight = 110.65,
  MinAngleDraw = -80, MaxAngleDraw = 80,
  BgAlphaPercentage = 90, NeedleAlphaPercentage = 100, ScaleAlphaPercentage = 100, TextAlphaPercentage = 100,
  MarkerSpeed = 40, MarkerTurnSpeed = 180, MarkerTurnBlendArea = 30,
  MarkerMinAngle = -60, MarkerMaxAngle = 60, MarkerOuterRadius = 200, MarkerInnerRadius = 170,
  MarkerFadeInTime = 0.5, MarkerFadeOutTime = 0.5,
  SplineBaseFadeInOffset = 1, SplineBaseMaxDist = 15, MarkerInterval = 0.5,
  MarkerColor1 = { 255, 192, 32, 255 }, MarkerColor2 = { 255, 64, 32, 255 },
  TextSize = 22, TextSpacing = 2, TextColor = { 255, 255, 255, 255 },
  BgCoords = px(8, 29, 760, 159), BgPosition = { 8, 29, 760, 159 },
  MaskCoords = px(142, 207, 337, 278), MaskPosition = { 191, 35, 577, 158 },
  MarkerCoords = px(400, 440, 440, 500),
  DigitsCoords = digits(),
}

Nitro = {
  CenterPosition = { 183, 229 }, ErrorMul = 0.1, MinAngle = -45, MaxAngle = 10, NumSteps = 5, Segments = 3,
  NeedleOuterRadius = 160, NeedleInnerRadius = 130, ScaleOuterRadius = 170, ScaleInnerRadius = 160,
  TextOuterRadius = 160, TextSize = 20, TextColor = { 255, 255, 255, 255 },
  MaskCoords = px(8, 216, 134, 278), MaskPosition = { 15, 52, 266, 158 },
  NeedleCoords = px(358, 348, 218, 420),
  ScaleCoords = { px(216, 288, 240, 336), px(240, 288, 336, 336), px(336, 288, 360, 336) },
  Char_E_Coords = px(14, 439, 40, 474), Char_F_Coords = px(63, 439, 87, 474),
  OverlayCoords = px(202, 441, 283, 501), OverlayPosition = { 99, 89, 131, 113 },
}

Touring = {
  CenterPosition = { 585, 229 }, NeedleErrMul = 0.01, ScaleErrMul = 0.7,
  MinAngle = -15, MaxAngle = 50, MinAngleDraw = -30, MaxAngleDraw = 68,
  StepSize = 1000, StepAngle = 20, Segments = 8,
  NeedleOuterRadius = 160, NeedleInnerRadius = 130, ScaleOuterRadius = 170, ScaleInnerRadius = 160,
  ScaleColor = { 255, 255, 255, 255 }, ScaleColor2 = { 255, 255, 32, 255 }, ScaleColor3 = { 255, 32, 32, 255 },
  YelloLineRelative = 80, YelloLineRoundTo = 500, YelloLineOffset = 10,
  RedLineRelative = 90, RedLineRoundTo = 500, RedLineOffset = 10,
  TextOuterRadius = 160, TextSize = 20, TextSpacing = 2,
  TextColor = { 255, 255, 255, 255 }, TextColor2 = { 255, 255, 32, 255 }, TextColor3 = { 255, 32, 32, 255 },
  MaskCoords = px(346, 216, 472, 278), MaskPosition = { 502, 52, 753, 158 },
  NeedleCoords = px(742, 348, 602, 420),
  ScaleCoords = { px(600, 288, 624, 336), px(624, 288, 720, 336), px(720, 288, 744, 336) },
  DigitsCoords = digits(),
  OverlayCoords = px(301, 443, 372, 471), OverlayPosition = { 641, 122, 676, 136 },
}

Gear = {
  CenterPosition = { 590, 129 }, BlendTime = 0.5, BlendTimeHint = 0.1, TextSize = 32, TextSize2 = 48,
  TextColor = { 255, 255, 255, 255 }, TextColorN = { 208, 168, 56, 255 },
  TextColorHint = { 255, 50, 50, 255 }, TextColorR = { 255, 255, 255, 255 },
  DigitsCoords = digits(), Char_N_Coords = px(158, 391, 185, 426), Char_R_Coords = px(109, 391, 136, 426),
}

Sounds = {
  SoundBlendIn = "Sounds\\MenuStep.wav", SoundBlendOut = "Sounds\\MenuScroll.wav",
  SoundBlendInStart = 0.1, SoundBlendOutStart = 0.1,
}
)";

const char kEventLua[] = R"(-- Event banner: single texts and counting score banners.
ReferenceRect = { 0, 0, 512, 128 }
ElementPosRel = { { 0.5, 0.28 }, { 0.5, 0.28 }, { 0.5, 0.22 }, { 0.5, 0.35 } }
ElementWidth = 400
ElementHeight = 100
DefaultHoldTime = 3.0
OnChangeHoldTime = 2.0
MinimumHoldTime = 0.5
BlendOutStartNext = 0.25

Background = {
  BgCoords = { 0, 0, 1, 0.5 }, BgPosition = { 0, 16, 512, 112 },
  BgBlendInPos = { 256, 64, 256, 64 }, BgBlendInStart = 0, BgBlendInTime = 0.3,
  BgBlendOutPos = { 0, 64, 512, 64 }, BgBlendOutStart = 0.1, BgBlendOutTime = 0.3,
}

Icon = {
  IconCoords = { { 0, 0.5, 0.125, 0.75 }, { 0.125, 0.5, 0.25, 0.75 }, { 0.25, 0.5, 0.375, 0.75 }, { 0.375, 0.5, 0.5, 0.75 } },
  IconPosition = { 16, 32, 80, 96 }, IconLoopAnimation = true, IconAniCycleLength = 0.8,
  IconBlendInPos = { 48, 64, 48, 64 }, IconBlendInStart = 0.1, IconBlendInTime = 0.2,
  IconBlendOutPos = { 48, 64, 48, 64 }, IconBlendOutStart = 0, IconBlendOutTime = 0.2,
}

SingleText = {
  TextPosition = { 280, 76 }, TextAlign = "center", TextSize = 36, TextColor = { 255, 255, 255, 255 },
  TextBlendInPos = { 280, 76 }, TextBlendInSize = 8, TextBlendInColor = { 255, 255, 255, 0 },
  TextBlendInStart = 0.15, TextBlendInTime = 0.25,
  TextBlendOutPos = { 280, 76 }, TextBlendOutSize = 60, TextBlendOutColor = { 255, 255, 255, 0 },
  TextBlendOutStart = 0, TextBlendOutTime = 0.3,
}

TitleAndValue = {
  TextPosition = { 280, 56 }, TextAlign = "center", TextSize = 28, TextColor = { 255, 255, 255, 255 },
  TextBlendInPos = { 280, 56 }, TextBlendInSize = 8, TextBlendInColor = { 255, 255, 255, 0 },
  TextBlendInStart = 0.15, TextBlendInTime = 0.25,
  TextBlendOutPos = { 280, 20 }, TextBlendOutSize = 20, TextBlendOutColor = { 255, 255, 255, 0 },
  TextBlendOutStart = 0, TextBlendOutTime = 0.3,
  UnitPosition = { 280, 100 }, UnitAlign = "center", UnitSize = 24, UnitColor = { 255, 255, 255, 255 },
  ValueBlendTime = 0.5, ValueOffset = { -8, 0 },
  ValueSize1 = 32, ValueSize2 = 44, ValueSize3 = 44,
  ValueColor1 = { 255, 255, 255, 255 }, ValueColor2 = { 64, 255, 64, 255 }, ValueColor3 = { 255, 64, 64, 255 },
  UnitBlendInPos = { 280, 100 }, UnitBlendInSize = 8, UnitBlendInColor = { 255, 255, 255, 0 },
  UnitBlendInStart = 0.2, UnitBlendInTime = 0.25,
  UnitBlendOutPos = { 280, 100 }, UnitBlendOutSize = 8, UnitBlendOutColor = { 255, 255, 255, 0 },
  UnitBlendOutStart = 0, UnitBlendOutTime = 0.3,
  TextBlendOutObjPos = { 100, 20 }, TextBlendOutObjSize = 16,
  UnitBlendOutObjPos = { 100, 40 }, UnitBlendOutObjSize = 16,
  ValueColor1In = { 255, 255, 255, 0 }, ValueColor2In = { 64, 255, 64, 0 }, ValueColor3In = { 255, 64, 64, 0 },
  ValueColor1Out = { 255, 255, 255, 0 }, ValueColor2Out = { 64, 255, 64, 0 }, ValueColor3Out = { 255, 64, 64, 0 },
}

Sounds = {
  SoundBlendIn = "Sounds\\MenuStep.wav", SoundBlendOut = "Sounds\\MenuScroll.wav",
  SoundCountUp = "Sounds\\MenuStep.wav", SoundSuccess = "Sounds\\MenuClick.wav",
  SoundFailure = "Sounds\\MenuCancel.wav",
  SoundBlendInStart = 0, SoundBlendOutStart = 0,
  CountUpMinDiff = 10, CountUpMinDiffTime = 0.25, CountUpMaxDiff = 1000, CountUpMaxDiffTime = 0.05,
}
)";

const char kInfoTopLua[] = R"(-- Top info box: position, laps or progress, lap time and damage.
Offset = { 4, 4 }

Position = {
  ReferenceRect = { 0, 0, 128, 64 }, ElementWidth = 110, OffsetDir = { 1, 0 },
  BgCoords = { 0, 0, 0.5, 0.5 }, BgPosition = { 0, 0, 128, 64 },
  TextPosition = { 8, 18 }, TextAlign = "left", TextSize = 14, TextColor = { 200, 220, 255, 255 },
  NumCarsPosition = { 120, 54 }, NumCarsAlign = "right", NumCarsSize = 20, NumCarsColor = { 255, 255, 255, 255 },
  PosBlendTime = 0.5, PosOffset = { -2, 0 }, PosSize1 = 30, PosSize2 = 40, PosSize3 = 40,
  PosColor1 = { 255, 255, 255, 255 }, PosColor2 = { 0, 255, 0, 255 }, PosColor3 = { 255, 0, 0, 255 },
}

LapDist = {
  ReferenceRect = { 0, 0, 128, 64 }, ElementWidth = 110, OffsetDir = { 1, 0 },
  BgCoords = { 0.5, 0, 1, 0.5 }, BgPosition = { 0, 0, 128, 64 },
  TextPosition = { 8, 18 }, TextAlign = "left", TextSize = 14, TextColor = { 200, 255, 220, 255 },
  PercentPosition = { 120, 54 }, PercentAlign = "right", PercentSize = 26, PercentColor = { 255, 255, 255, 255 },
  LapCountPosition = { 120, 54 }, LapCountAlign = "right", LapCountSize = 20, LapCountColor = { 255, 255, 255, 255 },
  LapBlendTime = 0.5, LapOffset = { -2, 0 }, LapSize1 = 30, LapSize2 = 40,
  LapColor1 = { 255, 255, 255, 255 }, LapColor2 = { 255, 255, 0, 255 },
}

LapTime = {
  ReferenceRect = { 0, 0, 128, 64 }, ElementWidth = 140, ElementHeight = 70, OffsetDir = { 1, 0 },
  BgCoords = { 0, 0.5, 0.5, 1 }, BgPosition = { 0, 0, 128, 64 },
  TextPosition = { 8, 18 }, TextAlign = "left", TextSize = 14, TextColor = { 255, 220, 200, 255 },
  TimePosition = { 120, 52 }, TimeAlign = "right", TimeSize = 24,
  TimeColor = { 255, 255, 255, 255 }, TimeColorBest = { 0, 255, 0, 255 },
  TimeHoldTime = 3, TimeHoldBestTime = 5, TimeBlendTime = 0.5,
}

Damage = {
  ReferenceRect = { 0, 0, 128, 64 }, ElementWidth = 90, OffsetDir = { 1, 0 },
  BgCoords = { 0.5, 0.5, 1, 1 }, BgPosition = { 0, 0, 128, 64 },
  TextPosition = { 8, 18 }, TextAlign = "left", TextSize = 14, TextColor = { 255, 255, 255, 255 },
  DamPosition = { 120, 54 }, DamAlign = "right", DamSize = 26, DamColor = { 255, 255, 255, 255 },
}
)";

bool WriteHudContent(const std::string& dir) {
    if (!mkdata::MakeDir(dir, "stdstuff") || !mkdata::MakeDir(dir, "stdstuff\\tachos")) return false;
    const std::string combi = CombiAtlas(), event = EventAtlas(), infoTop = InfoTopAtlas();
    return mkdata::WriteText(dir, "stdstuff\\tachos\\combi.lc", kCombiLua) &&
           mkdata::WriteText(dir, "stdstuff\\event.lc", kEventLua) &&
           mkdata::WriteText(dir, "stdstuff\\info_top.lc", kInfoTopLua) &&
           mkdata::WriteBytes(dir, "stdstuff\\tachos\\combi.PTX", combi.data(), combi.size()) &&
           mkdata::WriteBytes(dir, "stdstuff\\event.PTX", event.data(), event.size()) &&
           mkdata::WriteBytes(dir, "stdstuff\\info_top.PTX", infoTop.data(), infoTop.size());
}

}  // namespace

MKDATA_WRITER(hud, WriteHudContent);
