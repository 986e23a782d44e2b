// The car preselection file: the name taken from the command line, reading and checking its texts,
// the paint row chosen for its colour, and the car table entry it names (on the demo content).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "LogCapture.h"
#include "TestSupport.h"
#include "frontend/Screens.h"
#include "gui/Element.h"
#include "gui/dataset/GuiDataSet.h"
#include "shell/FrontEndInterface.h"
#include "shell/ConfigIni.h"

namespace {

TEST(CarFileName, FromTheCommandLine) {
    const struct {
        const char* line;
        const char* name;
        bool direct;
    } cases[] = {
        {nullptr, "default.fcar", false},
        {"", "default.fcar", false},
        {"cars/red.fcar", "cars/red.fcar", true},
        {"\"my cars/red one.fcar\" -window extra", "my cars/red one.fcar", true},
        {"\"unterminated name", "unterminated name", true},
    };
    for (const auto& c : cases) {
        bool direct = !c.direct;
        EXPECT_EQ(CarFileNameFromCommandLine(c.line, direct), c.name) << (c.line ? c.line : "(null)");
        EXPECT_EQ(direct, c.direct);
    }
    // A quoted name is cut at 259 characters.
    const std::string longLine = "\"" + std::string(400, 'a') + "\"";
    bool direct = false;
    EXPECT_EQ(CarFileNameFromCommandLine(longLine.c_str(), direct).size(), 259u);
}

TEST(PaintRow, ExactThenColourThenFirst) {
    EXPECT_EQ(MatchPaintRow(0xB8000000), 12);      // exact value
    EXPECT_EQ(MatchPaintRow(0x00000001), 8);       // black, flag 1: row 8 exactly
    EXPECT_EQ(MatchPaintRow(0x00000000), 16);      // black, flag 0: row 16 exactly
    EXPECT_EQ(MatchPaintRow(0x000000FF), 16);      // black with a flag no row has: the last black row
    EXPECT_EQ(MatchPaintRow(0xC3C3C3FF), 0);       // silver by colour
    EXPECT_EQ(MatchPaintRow(0x12345600), 0);       // no row at all
}

std::string Car(const std::string& inner) { return "<?xml version=\"1.0\"?><car>" + inner + "</car>"; }

TEST(CarFile, ReadsItsValues) {
    CarFileValues v;
    ASSERT_TRUE(ReadCarFile(Car("<model>Coupe GT</model><mocod>demo01</mocod><exterior>B8000000</exterior>"
                                "<wheels>3</wheels><shield>2</shield>").c_str(),
                            true, v));
    EXPECT_STREQ(v.model, "Coupe GT");
    EXPECT_STREQ(v.mocod, "demo01");
    EXPECT_TRUE(v.hasExterior);
    EXPECT_EQ(v.exterior, 0xB8000000u);
    EXPECT_EQ(v.wheels, 3);
    EXPECT_EQ(v.shield, 2);
}

TEST(CarFile, RefusesUnsafeOrMalformedTexts) {
    const struct {
        const char* inner;
        const char* model;
        bool hasExterior;
        int32_t wheels;
    } cases[] = {
        {"<model>../../etc</model>", "", false, 0},
        {"<model>a/b</model>", "", false, 0},
        {"<model>a\\b</model>", "", false, 0},
        {"<model>C:car</model>", "", false, 0},
        {"<model>line&#10;break</model>", "", false, 0},
        {"<wheels>12abc</wheels>", "", false, 0},
        {"<wheels>99999999999</wheels>", "", false, 0},
        {"<model></model><wheels/>", "", false, 0},
    };
    for (const auto& c : cases) {
        CarFileValues v;
        ASSERT_TRUE(ReadCarFile(Car(c.inner).c_str(), true, v)) << c.inner;
        EXPECT_STREQ(v.model, c.model) << c.inner;
        EXPECT_EQ(v.hasExterior, c.hasExterior) << c.inner;
        EXPECT_EQ(v.wheels, c.wheels) << c.inner;
    }
    // A long model code is cut to its buffer.
    CarFileValues v;
    ASSERT_TRUE(ReadCarFile(Car("<mocod>" + std::string(100, 'x') + "</mocod>").c_str(), true, v));
    EXPECT_EQ(std::string(v.mocod), std::string(kCarTextSize - 1, 'x'));
    EXPECT_FALSE(ReadCarFile("<car><model>open", true, v));
}

// The paint is read as hexadecimal digits up to the first other character, the last eight counting;
// whatever the text, the paint table then picks a row for it.
TEST(CarFile, ThePaintTakesTheLeadingHexDigits) {
    const struct {
        const char* text;
        uint32_t exterior;
    } cases[] = {
        {"B8000000", 0xB8000000u}, {"84aec5", 0x84AEC5u}, {"123456789", 0x23456789u},
        {"0x10", 0u},              {"not hex", 0u},       {"12 34", 0x12u},
    };
    for (const auto& c : cases) {
        CarFileValues v;
        ASSERT_TRUE(ReadCarFile(Car(std::string("<exterior>") + c.text + "</exterior>").c_str(), true, v)) << c.text;
        EXPECT_TRUE(v.hasExterior) << c.text;
        EXPECT_EQ(v.exterior, c.exterior) << c.text;
    }
}

// Texts that end inside a multi-byte character once made the parser read past their end.
TEST(CarFile, TextsEndingInsideACharacterStayInBounds) {
    for (const char* tail : {"\xc2", "\xc2\xc2\xc2", "\xe2\x82", "\xf0\x9f\x98"}) {
        CarFileValues v;
        ReadCarFile((std::string("\xef\xbb\xbf<car><model>x") + tail).c_str(), true, v);
        ReadCarFile((std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><car a='") + tail).c_str(), true, v);
    }
}

// The player names the car file: in the game folder, by an absolute path or one that leaves the folder.
// What cannot be opened as a file, or is too large for a car file, is not read.
TEST(CarFile, TheNamedFileIsReadWhereverItIs) {
    testsupport::TempDir outer;
    const std::string game = outer.file("game");
    ASSERT_EQ(mkdir(game.c_str(), 0700), 0);
    testsupport::WriteFile(outer.file("outside.fcar"), Car("<model>Outside</model>"));
    testsupport::WriteFile(game + "/inside.fcar", Car("<model>Inside</model>"));
    testsupport::WriteFile(game + "/huge.fcar", Car("<model>Huge</model>") + std::string(size_t{1} << 20, ' '));
    ASSERT_EQ(mkfifo((game + "/pipe.fcar").c_str(), 0600), 0);
    testsupport::ScopedCwd cwd(game);
    const struct {
        std::string name;
        const char* model;  // null: not read
    } cases[] = {{"inside.fcar", "Inside"},
                 {"../outside.fcar", "Outside"},
                 {outer.file("outside.fcar"), "Outside"},
                 {game + "/inside.fcar", "Inside"},
                 {"missing.fcar", nullptr},
                 {"pipe.fcar", nullptr},
                 {"huge.fcar", nullptr},
                 {"", nullptr}};
    for (const auto& c : cases) {
        CarFileValues v;
        EXPECT_EQ(ReadCarFile(c.name.c_str(), false, v), c.model != nullptr) << c.name;
        if (c.model) EXPECT_STREQ(v.model, c.model) << c.name;
    }
}

// The demo content's default.fcar, as the game reads it at start.
class CarPreselection : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        data = new testsupport::TempDir();
        ASSERT_TRUE(testsupport::WriteDemoContent(data->path()));
    }
    static void TearDownTestSuite() {
        delete data;
        data = nullptr;
    }
    void SetUp() override {
        cwd = std::make_unique<testsupport::ScopedCwd>(data->path());
        gCarChoice[0] = gCarChoice[1] = 0;
        gCarChoiceFlags[0] = gCarChoiceFlags[1] = 0;
        gPaintPreset = 0;
        gFrontEndValue = 0;
        frontEnd = std::make_unique<FE_Interface>();
    }
    void TearDown() override {
        frontEnd.reset();
        cwd.reset();
    }
    static testsupport::TempDir* data;
    std::unique_ptr<testsupport::ScopedCwd> cwd;
    std::unique_ptr<FE_Interface> frontEnd;
};
testsupport::TempDir* CarPreselection::data = nullptr;

TEST_F(CarPreselection, TheDefaultFileChoosesPaintAndCarButNoDirectStart) {
    frontEnd->StartUp("");
    EXPECT_EQ(gCarChoiceFlags[1], 0);
    EXPECT_EQ(gCarChoice[1], 12u);
    EXPECT_EQ(gCarChoice[0], 0xB80000u);
    EXPECT_EQ(gCarChoiceFlags[0], 0);
    EXPECT_EQ(gPaintPreset, 1);
    EXPECT_EQ(gFrontEndValue, 1);
    EXPECT_STREQ(frontEnd->dataSet->GetCellAt(23, 3, 1).ToText(), "Demo Coupe");
    EXPECT_STREQ(frontEnd->dataSet->GetCellAt(23, 3, 2).ToText(), "Roadster");
}

TEST_F(CarPreselection, ANamedFileIsADirectStartAndItsCodeMatchesIgnoringCase) {
    testsupport::WriteFile(data->file("mine.fcar"),
                           Car("<model>My Roadster</model><mocod>demo02</mocod><exterior>84AEC5</exterior>"));
    frontEnd->StartUp("\"mine.fcar\" --more");
    EXPECT_EQ(gCarChoiceFlags[1], 1);
    EXPECT_EQ(gFrontEndValue, 2);
    EXPECT_STREQ(frontEnd->dataSet->GetCellAt(23, 3, 2).ToText(), "My Roadster");
    // 0x0084AEC5 agrees with no row in its top 24 bits: row 0.
    EXPECT_EQ(gCarChoice[1], 0u);
    EXPECT_EQ(gCarChoiceFlags[0], 1);
}

TEST_F(CarPreselection, AMissingFileClearsTheDirectStartOnly) {
    testsupport::LogCapture log;
    frontEnd->StartUp("absent.fcar");
    EXPECT_TRUE(log.Mentions("absent.fcar: no car file that can be read; the menus open instead"));
    EXPECT_EQ(gCarChoiceFlags[1], 0);
    EXPECT_EQ(gFrontEndValue, 0);
    // The colour stays 0, which is exactly the value of the plain black row.
    EXPECT_EQ(gCarChoice[1], 16u);
    EXPECT_EQ(gPaintPreset, 1);
    ASSERT_NE(frontEnd->root, nullptr);
    EXPECT_NE(dynamic_cast<FE_Startup*>(frontEnd->root->lastChild), nullptr);
}

}  // namespace
