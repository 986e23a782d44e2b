// The common reading rules of the HUD configuration files, through the reader itself and through the
// Combi's, the banner's and the top info box's readers on small chunks written for each case.
#include <cmath>

#include "HudFixture.h"
#include "hud/HudConfig.h"
#include "hud/HudSounds.h"

namespace {

using hudtest::HudFixture;

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class HudConfigTest : public HudFixture {};

constexpr const char* kPath = "stdstuff\\probe.lua";

TEST_F(HudConfigTest, ValueFormsFollowTheReadingRules) {
    // Apart from plain values, the chunk holds wrong types on purpose: a word among numbers, a
    // number where a flag or a section is expected, and a number where text is expected.
    WriteChunk(kPath,
               "Col2 = {255, 0}\n"
               "ColClamp = {300, -4, 127.9, 'x'}\n"
               "AlignCaps = 'RIGHT'\n"
               "AlignNumber = 2\n"
               "AlignOther = 'middle'\n"
               "Arr = {1, 2, 'three', 4}\n"
               "NumText = '12.5'\n"
               "Cnt = 7.9\n"
               "Flag = true\n"
               "NotFlag = 1\n"
               "Sound = 12\n"
               "Section = 5\n"
               "Tab = { Inner = 3 }\n");
    HudConfigReader r(kPath);
    ASSERT_TRUE(r.Found());
    struct ColourCase {
        const char* key;
        uint32_t expected;
    };
    // Components are red, green, blue, alpha, packed with alpha in the top byte. Missing or
    // non-numeric ones become 255, so {255, 0} gives FF FF 00 FF. In the second case 300 clamps to
    // FF, -4 to 00, and 127.9 is cut to 7F.
    for (const ColourCase& c : {ColourCase{"Col2", 0xFFFF00FFu}, ColourCase{"ColClamp", 0xFFFF007Fu}}) {
        uint32_t v = 0;
        EXPECT_TRUE(r.Colour(c.key, v)) << c.key;
        EXPECT_EQ(v, c.expected) << c.key;
    }
    int32_t align = kHudAlignLeft;
    EXPECT_TRUE(r.Align("AlignCaps", align));
    EXPECT_EQ(align, kHudAlignRight);
    // A known value goes in first, because a refused read must return false and also leave the
    // caller's variable as it was.
    align = kHudAlignCenter;
    EXPECT_FALSE(r.Align("AlignNumber", align));
    EXPECT_FALSE(r.Align("AlignOther", align));
    EXPECT_EQ(align, kHudAlignCenter) << "unknown words and numbers leave the alignment";

    // The preset values differ from those in the chunk, so each result shows its source: 1, 2 and
    // 4 were read, 30 was kept. The string does not end the read, since the element after it still
    // arrives.
    float arr[4] = {10, 20, 30, 40};
    EXPECT_TRUE(r.Numbers("Arr", arr, 4));
    EXPECT_FLOAT_EQ(arr[0], 1);
    EXPECT_FLOAT_EQ(arr[1], 2);
    EXPECT_FLOAT_EQ(arr[2], 30) << "a string element keeps the built-in element";
    EXPECT_FLOAT_EQ(arr[3], 4);

    float n = 0;
    EXPECT_TRUE(r.Number("NumText", n));
    EXPECT_FLOAT_EQ(n, 12.5f);
    int32_t count = 0;
    // Counts drop the fraction and do not round: 7.9 gives 7, not 8.
    EXPECT_TRUE(r.Count("Cnt", count));
    EXPECT_EQ(count, 7);
    uint8_t flag = 0;
    EXPECT_TRUE(r.Flag("Flag", flag));
    EXPECT_EQ(flag, 1);
    flag = 0;
    // Flags take Lua booleans only; the number 1 is refused although Lua itself would treat it as
    // true.
    EXPECT_FALSE(r.Flag("NotFlag", flag));
    char name[8] = "old";
    EXPECT_TRUE(r.Text("Sound", name, sizeof name));
    EXPECT_STREQ(name, "12");
    // The refused call opens nothing, so it needs no LeaveSection, and Tab is still found from the
    // top level below.
    EXPECT_FALSE(r.EnterSection("Section")) << "a number is no section";
    EXPECT_FALSE(r.Number("Missing", n));
    ASSERT_TRUE(r.EnterSection("Tab"));
    EXPECT_TRUE(r.Count("Inner", count));
    EXPECT_EQ(count, 3);
    EXPECT_FALSE(r.Count("Col2", count)) << "a section looks only at its own keys";
    // Returns lookups to the top level, where Cnt is visible again.
    r.LeaveSection();
    EXPECT_TRUE(r.Count("Cnt", count));
}

TEST_F(HudConfigTest, OnlyTheLcNameIsRead) {
    // Both halves use the same path and text, so the result depends only on the writer: the width
    // stays at the built-in 500 after this one and becomes 600 after WriteChunk.
    WriteGameFile("stdstuff\\tachos\\combi.lua", "ElementWidth = 600\n");
    ReadCombiConfig();
    EXPECT_FLOAT_EQ(CombiSettings.elementWidth, 500.0f) << "the .lua name is never read";
    WriteChunk("stdstuff\\tachos\\combi.lua", "ElementWidth = 600\n");
    ReadCombiConfig();
    EXPECT_FLOAT_EQ(CombiSettings.elementWidth, 600.0f);
    // The chunk sets no height; it follows from the width at a fixed 752 to 130 shape, here about
    // 103.7.
    EXPECT_NEAR(CombiSettings.elementHeight, 130.0f * 600.0f / 752.0f, 1e-3f);
}

TEST_F(HudConfigTest, RunTimeErrorKeepsEarlierAssignmentsAndSyntaxErrorKeepsNothing) {
    // 376 is half of 752, so the derived height is half of 130, which is 65. The error stops the
    // chunk before ElementHeight is assigned.
    WriteChunk("stdstuff\\tachos\\combi.lua", "ElementWidth = 376\nerror('stop')\nElementHeight = 1\n");
    ReadCombiConfig();
    EXPECT_FLOAT_EQ(CombiSettings.elementWidth, 376.0f);
    EXPECT_NEAR(CombiSettings.elementHeight, 65.0f, 1e-4f) << "the height follows the width, not the later line";

    // Back to the built-in 500, so that the 376 from the previous step cannot be mistaken for a
    // result of the next chunk.
    CombiSettings = DefaultCombiSettings();
    // The doubled equals sign fails at compile time, so not even the valid first line runs.
    WriteChunk("stdstuff\\tachos\\combi.lua", "ElementWidth = 376\nElementHeight = = 1\n");
    ReadCombiConfig();
    EXPECT_FLOAT_EQ(CombiSettings.elementWidth, 500.0f);

    CombiSettings = DefaultCombiSettings();
    // An escape byte followed by Lua is the signature of precompiled Lua. The hex escape ends
    // before the L, which is not a hex digit.
    WriteChunk("stdstuff\\tachos\\combi.lua", "\x1bLuaQ bytecode");
    ReadCombiConfig();
    EXPECT_FLOAT_EQ(CombiSettings.elementWidth, 500.0f) << "precompiled chunks are refused";

    CombiSettings = DefaultCombiSettings();
    // The loop never ends by itself, so this test returns only if the reader interrupts the chunk.
    // The width assigned before it stays, as with a run-time error.
    WriteChunk("stdstuff\\tachos\\combi.lua", "ElementWidth = 300\nwhile true do end\n");
    ReadCombiConfig();
    EXPECT_FLOAT_EQ(CombiSettings.elementWidth, 300.0f) << "a runaway chunk is stopped, its values kept";
}

TEST_F(HudConfigTest, ChunksHaveNoFileOrOsAccess) {
    // The chunk reports through the width: 111 if all four names are nil, 222 if one exists.
    // Neither equals the built-in 500, so a chunk that did not run would show as well.
    WriteChunk("stdstuff\\tachos\\combi.lua",
               "ElementWidth = (io == nil and os == nil and dofile == nil and loadfile == nil) and 111 or 222\n");
    ReadCombiConfig();
    EXPECT_FLOAT_EQ(CombiSettings.elementWidth, 111.0f);
}

TEST_F(HudConfigTest, CombiDefaultsFollowOtherKeys) {
    // Each table sets one key and leaves out those that take their default from it.
    WriteChunk("stdstuff\\tachos\\combi.lua",
               "BackgroundCoords = {0.1, 0.2, 0.3, 0.4}\n"
               "Speed = { TextSize = 30, MaxAngle = 50 }\n"
               "Touring = { StepAngle = 20, YelloLineRelative = 50 }\n"
               "Gear = { TextColor = {1, 2, 3, 4} }\n"
               "Sounds = { SoundBlendIn = 12 }\n");
    ReadCombiConfig();
    const CombiSettingsData& c = CombiSettings;
    EXPECT_FLOAT_EQ(c.bgCoords[1], 0.2f) << "BackgroundCoords stands in for a missing BgCoords";
    EXPECT_FLOAT_EQ(c.speed.textSize2, 30.0f) << "sub-step labels follow TextSize";
    // Angles are written in degrees and held in radians, so 50 becomes about 0.873.
    EXPECT_NEAR(c.speed.maxAngle, 50.0f * kDegreesToRadians, 1e-6f);
    EXPECT_NEAR(c.touring.stepAngle, -20.0f * kDegreesToRadians, 1e-6f) << "held negated";
    // The file gives a percentage and the setting holds a fraction: 50 becomes 0.5.
    EXPECT_FLOAT_EQ(c.touring.redRelative, 0.5f) << "the red line follows the yellow line";
    EXPECT_EQ(c.gear.textColourN, 0x04010203u);
    EXPECT_EQ(c.gear.textColourHint, 0x04010203u);
    EXPECT_STREQ(c.soundBlendIn, "12");

    CombiSettings = DefaultCombiSettings();
    EXPECT_FLOAT_EQ(CombiSettings.speed.textSize2, 16.0f) << "without the table sub-step labels stay 16 high";
    WriteChunk("stdstuff\\tachos\\combi.lua", "BgCoords = {0.5, 0.5, 0.6, 0.6}\nBackgroundCoords = {0.1, 0.2, 0.3, 0.4}\n");
    ReadCombiConfig();
    EXPECT_FLOAT_EQ(CombiSettings.bgCoords[0], 0.5f) << "BgCoords wins over BackgroundCoords";
}

TEST_F(HudConfigTest, EventConfigDerivesDurationsAndAnchors) {
    // The positions mix both forms: the leading numbers 0.3 and 0.4 fill every pair, then the
    // table in third place overrides the pair at index 2.
    WriteChunk("stdstuff\\event.lua",
               "ReferenceRect = {0, 0, 400, 100}\nElementWidth = 200\n"
               "ElementPosRel = {0.3, 0.4, {0.1, 0.2}}\n"
               "Background = { BgBlendInStart = 0.1, BgBlendInTime = 0.3, BgBlendOutStart = 0.4, BgBlendOutTime = 0.2 }\n"
               "Icon = { IconCoords = {0, 0, 1, 1}, IconBlendOutStart = 0.6 }\n"
               "TitleAndValue = { UnitBlendInStart = 0.5, UnitBlendInTime = 0.5, UnitSize = 20 }\n");
    ReadEventConfig();
    const EventConfigData& c = EventConfig;
    // Width times the reference shape: 200 * 100 / 400 = 50.
    EXPECT_FLOAT_EQ(c.elementHeight, 50.0f);
    EXPECT_FLOAT_EQ(c.elementPosRel[0][0], 0.3f);
    EXPECT_FLOAT_EQ(c.elementPosRel[2][0], 0.1f) << "a pair table replaces its own pair";
    EXPECT_FLOAT_EQ(c.elementPosRel[3][1], 0.4f);
    // A duration is start plus time: 0.1 + 0.3 for the background, 0.5 + 0.5 for the unit, and 0.4
    // + 0.2 for the background's blend-out.
    EXPECT_FLOAT_EQ(c.blendInDuration[0], 0.4f);
    EXPECT_FLOAT_EQ(c.blendInDuration[1], 1.0f);
    EXPECT_FLOAT_EQ(c.blendOutDuration[0], 0.6f);
    EXPECT_FLOAT_EQ(c.blendOutStartNext, 0.6f) << "the later of the two blend-out starts";
    // IconCoords holds a single flat rectangle here, which counts as one frame.
    EXPECT_EQ(c.iconFrameCount, 1);
    EXPECT_FLOAT_EQ(c.valueSize[2], 20.0f) << "value sizes follow UnitSize";
    EXPECT_FLOAT_EQ(c.background.pos[2], 400.0f) << "BgPosition follows ReferenceRect";
}

TEST_F(HudConfigTest, InfoTopSectionDefaultsFollowTheirKeys) {
    WriteChunk("stdstuff\\info_top.lua",
               "Position = { ReferenceRect = {0, 0, 100, 50}, ElementWidth = 80, PosSize1 = 25,"
               " NumCarsColor = {10, 20, 30, 40} }\n"
               "LapTime = { TimeHoldTime = 7 }\n");
    ReadInfoTopConfig();
    const InfoTopConfigData& c = InfoTopConfig;
    // Each section scales by its own reference rectangle: 80 * 50 / 100 = 40.
    EXPECT_FLOAT_EQ(c.sections[kInfoPosition].elementHeight, 40.0f);
    EXPECT_FLOAT_EQ(c.posSize[1], 25.0f);
    EXPECT_EQ(c.posColour[2], 0x280A141Eu);
    EXPECT_FLOAT_EQ(c.timeHoldBestTime, 7.0f);
    EXPECT_FLOAT_EQ(c.lapSize[1], 40.0f) << "a missing section keeps its built-in values";
}

TEST_F(HudConfigTest, SilentSoundsAreNotListed) {
    // Counts are compared with this starting value, so the test does not depend on sounds already
    // listed.
    const int32_t before = HudSoundListCount();
    HudSound empty, missing;
    LoadHudSound("", &empty);
    LoadHudSound("Sounds\\none.wav", &missing);
    EXPECT_EQ(empty.buffer, nullptr);
    EXPECT_EQ(missing.buffer, nullptr);
    EXPECT_EQ(HudSoundListCount(), before);
    // Unloading a sound that never entered the list must not lower the count.
    UnloadHudSound(&empty);
    EXPECT_EQ(HudSoundListCount(), before);
    PlayHudSound(&missing);
    HudSound* owned = new HudSound;
    // The call also clears the caller's pointer, so no dangling pointer is left behind.
    FreeHudSound(owned);
    EXPECT_EQ(owned, nullptr);
}

}  // namespace
