// Lookups, conversions, language texts, "[id]" captions and reference expansion; the readable source
// form; and the demo data set as mirvalo-mkdata writes it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "TestSupport.h"
#include "gui/dataset/DataSetSource.h"
#include "gui/dataset/GuiDataSet.h"

using namespace TFC;

namespace {

// A small language table in source form: texts 1, 7, 12 and a few with references.
const char* kSource = R"(
header 0 3 1
table 0 Sprachen
text 1  | eins | one | un
text 7  | [12] | [12] | [12]
text 12 | zwölf | twelve | douze
text 13 | Drücke {{2431::A_Button}} jetzt | Press {{2431::A_Button}} now | Appuyez {{2431::A_Button}}
text 14 | a{{2432::B_Button}}b{{2433::X_Button}}c{{2434::Y_Button}}d | x{{Unknown}}y | z{{2434::Y_Button}}q{{2431::A_Button}b
text 15 | {{2431::A_Button | b | c
row 5 | "r5c0" | 42 | 2.5 | -7
table 23 Autos
row 4 | car | "[5:1]" | "[23:4:0]" | 0 | 0 | 0 | 0 | "seven"
)";

// Each test parses kSource into a data set of its own, so tests may overwrite cells freely. No
// language is selected yet; a test that reads texts has to call SelectLanguage first.
class DataSetTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // A fatal failure here makes gtest skip the test body, so no test runs on a half-filled
        // data set.
        ASSERT_TRUE(ParseDataSetSource(kSource, ds, error)) << error;
    }
    TalGui::IDataSet ds;
};

}  // namespace

TEST_F(DataSetTextTest, MissingTablesRowsAndCellsGiveTheEmptyObjects) {
    EXPECT_TRUE(ds.GetTable(99).IsNull());
    EXPECT_TRUE(ds.GetTable(0).GetRow(99).IsNull());
    EXPECT_TRUE(ds.GetTable(99).GetRow(1).IsNull());
    // One miss for each stage of the lookup: no such table, no such row, then columns on both
    // sides of row 5, whose four cells are 0 to 3. The huge column shows that the index is checked
    // before it is used.
    struct Case {
        int32_t table, row, column;
    } misses[] = {{99, 1, 1}, {0, 99, 1}, {0, 5, -1}, {0, 5, 4}, {0, 5, 1 << 30}};
    for (const auto& c : misses) {
        EXPECT_TRUE(ds.GetCellAt(c.table, c.row, c.column).IsNull()) << c.table << " " << c.row << " " << c.column;
        // A missing cell reads as a visible marker when taken as text but as plain 0 when taken as
        // a number.
        EXPECT_STREQ(ds.GetCellAt(c.table, c.row, c.column).ToText(), ">>LEER<<");
        EXPECT_EQ(ds.GetCellAt(c.table, c.row, c.column).ToInt(), 0);
    }
    EXPECT_EQ(ds.GetText(CF_NDReference{0, 99, 1}), ">>LEER<<");
}

TEST_F(DataSetTextTest, CellConversions) {
    EXPECT_STREQ(ds.GetCellAt(0, 5, 1).ToText(), "42");
    EXPECT_STREQ(ds.GetCellAt(0, 5, 2).ToText(), "2.5");
    EXPECT_FLOAT_EQ(ds.GetCellAt(0, 5, 1).ToFloat(), 42.0f);
    EXPECT_EQ(ds.GetCellAt(0, 5, 3).ToInt(), -7);

    CF_NDCell c;
    c.SetFloat(-2.7f);
    // Conversion cuts toward zero instead of rounding, so -2.7 gives -2 and not -3.
    EXPECT_EQ(c.ToInt(), -2);
    c.SetFloat(1e30f);
    // A float beyond the int range has to be clamped before the cast, because casting it directly
    // is undefined behaviour in C++.
    EXPECT_EQ(c.ToInt(), INT32_MAX);
    c.SetString("12abc");
    // Leading digits count and the rest is ignored. A number too long for 32 bits, as below, stops
    // at INT32_MAX instead of wrapping.
    EXPECT_EQ(c.ToInt(), 12);
    c.SetString("99999999999999");
    EXPECT_EQ(c.ToInt(), INT32_MAX);
    c.SetString("3.25x");
    EXPECT_FLOAT_EQ(c.ToFloat(), 3.25f);
    c.SetString(nullptr);
    // A null string is stored as an empty text; it does not turn the cell into the missing one
    // that reads ">>LEER<<".
    EXPECT_STREQ(c.ToText(), "");
    EXPECT_EQ(c.ToInt(), 0);

    // Copies own their text.
    CF_NDCell a;
    a.SetString("copy me");
    CF_NDCell b = a;
    a.SetString("changed");
    EXPECT_STREQ(b.ToText(), "copy me");
}

TEST_F(DataSetTextTest, LanguageTexts) {
    // Before any SelectLanguage call there is no row to read from, which has its own marker,
    // distinct from the one for a missing text.
    EXPECT_STREQ(ds.GetText(1), "<<NODB>>");
    ds.SelectLanguage(TalGui::kLanguageEnglish);
    // Selecting a language also moves the default reference to that row; the "[id]" captions in
    // row 1 depend on it.
    EXPECT_EQ(ds.defaultRef.row, 3);
    EXPECT_STREQ(ds.GetText(1), "one");
    EXPECT_STREQ(ds.GetText(-1), ">>LEER<<");
    EXPECT_STREQ(ds.GetText(100000), ">>LEER<<");
    // Without a placeholder the cell's own text comes back.
    EXPECT_EQ(ds.GetText(12), ds.GetCellAt(0, 3, 12).ToText());

    EXPECT_STREQ(ds.GetText(13), "Press ${AButton} now");
    ds.SelectLanguage(TalGui::kLanguageGerman);
    // The UTF-8 source is stored as Windows-1252, so the umlaut is the single byte FC. The literal
    // is split because the following "c" would otherwise be read as another hex digit.
    EXPECT_STREQ(ds.GetText(13), "Dr\xFC"
                                 "cke ${AButton} jetzt");
    EXPECT_STREQ(ds.GetText(14), "a${BButton}b${XButton}c${YButton}d");
    ds.SelectLanguage(TalGui::kLanguageEnglish);
    EXPECT_STREQ(ds.GetText(14), "xy");  // an unknown placeholder leaves no trace
    ds.SelectLanguage(TalGui::kLanguageFrench);
    EXPECT_STREQ(ds.GetText(14), "z${YButton}q");  // an unclosed one swallows the rest
    ds.SelectLanguage(TalGui::kLanguageGerman);
    // EXPECT_EQ on two char pointers compares addresses, so this proves that the cell's text is
    // handed out directly and not through the placeholder buffer.
    EXPECT_EQ(ds.GetText(15), ds.GetCellAt(0, 2, 15).ToText());  // nothing closed: the cell's own text
    // A language row that does not exist reads as the empty row.
    ds.SelectLanguage(9);
    // Selecting a missing row still counts as a selection, hence the empty marker and not
    // "<<NODB>>".
    EXPECT_STREQ(ds.GetText(1), ">>LEER<<");
}

TEST_F(DataSetTextTest, PlaceholderBufferIsCutAt510Characters) {
    std::string longText = "{{2431::A_Button}}" + std::string(600, 'w') + "{{2431::A_Button}}";
    // Row 3 is the English row and the column is the text id, so this replaces text 1 in English
    // only.
    ds.GetTable(0).GetRow(3).cells[1].SetString(longText.c_str());
    ds.SelectLanguage(TalGui::kLanguageEnglish);
    const char* t = ds.GetText(1);
    // The limit applies to the expanded text: "${AButton}" takes 10 characters and 500 of the 600
    // w's fill the rest. The second placeholder no longer fits and leaves no fragment.
    EXPECT_EQ(std::strlen(t), 510u);
    EXPECT_EQ(std::string(t, 10), "${AButton}");
    EXPECT_EQ(std::string(t + 10), std::string(500, 'w'));
}

TEST_F(DataSetTextTest, TranslateOnlyTakesBracketedNumbers) {
    ds.SelectLanguage(TalGui::kLanguageEnglish);
    EXPECT_STREQ(ds.Translate("[12]"), "twelve");
    // The whole string must be "[", digits and "]". A sign, a letter, a trailing blank or a
    // missing number makes it an ordinary caption that comes back unchanged.
    for (const char* same : {"[7a]", "7", "[]", "", "[12] ", "x[12]", "[-1]"}) EXPECT_STREQ(ds.Translate(same), same);
    const char* s = "[7a]";
    // An ordinary caption comes back as the same pointer, not as a copy, so its lifetime remains
    // that of the caller's string.
    EXPECT_EQ(ds.Translate(s), s);
    EXPECT_EQ(ds.Translate(nullptr), nullptr);
    // An id too large for an int must end as a missing text, not wrap around to some existing one.
    EXPECT_STREQ(ds.Translate("[99999999999999]"), ">>LEER<<");
}

TEST_F(DataSetTextTest, ReferenceExpansion) {
    ds.SelectLanguage(TalGui::kLanguageEnglish);
    // The cell in which the expanded text is taken to stand. Parts that a reference leaves out are
    // filled in: "[12]" gives only a column and reads table 0, row 3, column 12.
    const CF_NDReference at{0, 3, 1};
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"plain", "plain"},
        {"[12]!", "twelve!"},
        {"<[5:0]>", "<r5c0>"},
        {"[5:1]", "42"},
        {"[:12]", "twelve"},
        {"[23:4:7]", "seven"},
        {"[23:4:1]", "42"},
        {"[[1]2]", "<<Unklare Referenz:[one2]>>"},
        {"[7]", "twelve"},
        {"[1:-2:3]", "<<Referenzfehler:[1:-2:3](Tabellen-ID nicht gefunden)>>"},
        {"[77:1:1]", "<<Referenzfehler:[77:1:1](Tabellen-ID nicht gefunden)>>"},
        {"[23:9:1]", ">>LEER<<"},
        {"[0]", "<<Unklare Referenz:[0]>>"},
        {"[abc]", "<<Unklare Referenz:[abc]>>"},
        {"[999]", "<<Referenzfehler:[999](Zelle nicht gefunden)>>"},
        {"[9:9]", "<<Referenzfehler:[9:9](Tabellenname nicht gefunden)>>"},
        {"[1:2:3:4]", "<<Referenzfehler:[1:2:3:4](zu viele ':')>>"},
        {"a[12", "atwelve"},
        {"a]b", "a]b"},
    };
    // Results are expanded again: "[7]" yields "[12]" and then "twelve". Inner brackets go first,
    // so "[[1]2]" becomes "[one2]", which is no reference. A bracket left open is closed by the
    // end of the text, while a stray "]" is kept.
    for (const auto& c : cases) EXPECT_EQ(ds.ExpandReferences(c.text, at, 1), c.expected) << c.text;
    // Only the three-part form counts here, and a negative part still passes this check. Parsing
    // then turns all three parts into -1, which surfaces as the table error in the cases above.
    EXPECT_TRUE(IsCellReference("1:-2:3"));
    EXPECT_FALSE(IsCellReference("1::3"));
    EXPECT_FALSE(IsCellReference("1:2"));
    CF_NDReference bad = ParseCellReference("1:-2:3");
    EXPECT_EQ(bad.table, -1);
    EXPECT_EQ(bad.row, -1);
    EXPECT_EQ(bad.column, -1);

    // Row 1 of the language table redirects to the current language through the default reference.
    EXPECT_EQ(ds.GetText(CF_NDReference{0, 1, 12}), "twelve");
    // The cell in row 1 holds "[12]" and never changes; moving the default row from 3 to 2 is
    // enough to switch its text to German.
    ds.SelectLanguage(TalGui::kLanguageGerman);
    EXPECT_EQ(ds.GetText(CF_NDReference{0, 1, 12}), "zw\xF6lf");
}

TEST_F(DataSetTextTest, ReferenceDepthIsBounded) {
    ds.SelectLanguage(TalGui::kLanguageEnglish);
    // A cell that refers to itself expands until the budget of 50 is spent.
    ds.GetTable(0).GetRow(5).cells[0].SetString("x[0:5:0]");
    std::string selfRef = ds.GetText(CF_NDReference{0, 5, 0});
    // Each level writes one x before it follows the reference again, so the 50 x's count the
    // levels passed before the marker ends the text.
    EXPECT_EQ(selfRef, std::string(50, 'x') + "<<Stack voll>>");

    // Fifty references in sequence: the 50th is already over the budget.
    std::string seq;
    // A finished reference does not give its share back, so references side by side use up the
    // budget just as nested ones do.
    for (int i = 0; i < 50; ++i) seq += "[1]";
    std::string out = ds.ExpandReferences(seq, CF_NDReference{0, 3, 1}, 1);
    std::string expected;
    for (int i = 0; i < 49; ++i) expected += "one";
    EXPECT_EQ(out, expected + "<<Stack voll>>");

    // With errorTexts off, the stack marker and the unclear-reference texts vanish, but the text
    // expanded up to that point remains.
    ds.errorTexts = 0;
    EXPECT_EQ(ds.GetText(CF_NDReference{0, 5, 0}), std::string(50, 'x'));
    EXPECT_EQ(ds.ExpandReferences("[0][abc]", CF_NDReference{0, 3, 1}, 1), "");
}

TEST_F(DataSetTextTest, SelfMultiplyingReferencesFinishQuickly) {
    // Each level refers to itself twice: without a work budget this doubles 50 times.
    ds.GetTable(0).GetRow(5).cells[0].SetString("[0:5:0][0:5:0]ab");
    auto start = std::chrono::steady_clock::now();
    std::string out = ds.GetText(CF_NDReference{0, 5, 0});
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The limit is generous on purpose of telling a bounded run from 2^50 expansions, not of
    // measuring speed. The size check caps the output at 2097152 characters.
    EXPECT_LT(seconds, 10.0);
    EXPECT_LE(out.size(), size_t(1) << 21);
}

TEST_F(DataSetTextTest, ClearForgetsTheLanguageRow) {
    ds.SelectLanguage(TalGui::kLanguageEnglish);
    // The selected row belongs to the data being cleared, so Clear has to drop the pointer to it
    // or the next GetText would read a dead row.
    ds.Clear();
    EXPECT_STREQ(ds.GetText(1), "<<NODB>>");
    // A language row that was the empty row stays valid across Clear.
    ds.SelectLanguage(3);
    EXPECT_TRUE(ds.languageRow->IsNull());
    ds.Clear();
    EXPECT_STREQ(ds.GetText(1), ">>LEER<<");
}

TEST(DataSetSource, StatementsAndErrors) {
    CF_NDDataSet ds;
    std::string error;
    // Unquoted cells get their type from their look: 1 is an int, 1.5 a float, word a text. Quotes
    // force text and protect the bar in "a|b". The second "table 7" has no name and continues the
    // first one, which keeps its name.
    ASSERT_TRUE(ParseDataSetSource("table 7 Teile\ncond Demo\nrow 2 | 1 | 1.5 | \"1\" | word | | \"a|b\"\ncell 3 4 | -2\n"
                                   "table 7\nrow 9 | x\n",
                                   ds, error))
        << error;
    CF_NDTabelle& t = ds.GetTable(7);
    EXPECT_EQ(t.name, "Teile");
    EXPECT_EQ(t.conditions.count("Demo"), 1u);
    EXPECT_EQ(t.GetCell(2, 0).Type(), kCellInt);
    EXPECT_EQ(t.GetCell(2, 1).Type(), kCellFloat);
    EXPECT_EQ(t.GetCell(2, 2).Type(), kCellText);
    EXPECT_STREQ(t.GetCell(2, 3).ToText(), "word");
    EXPECT_STREQ(t.GetCell(2, 4).ToText(), "");
    EXPECT_STREQ(t.GetCell(2, 5).ToText(), "a|b");
    // Writing column 4 of a new row creates columns 0 to 4, hence five cells.
    EXPECT_EQ(t.GetRow(3).CellCount(), 5);
    EXPECT_EQ(t.GetCell(3, 4).ToInt(), -2);
    EXPECT_STREQ(t.GetCell(9, 0).ToText(), "x");

    // Texts before the language table's own statement: the table still gets its name.
    CF_NDDataSet texts;
    ASSERT_TRUE(ParseDataSetSource("text 2 | a | b | c\ntable 0 Sprachen\n", texts, error)) << error;
    EXPECT_EQ(texts.GetTable(0).name, "Sprachen");
    // A text statement fills four rows at the column of its id: row 1 with the "[id]" caption and
    // rows 2 to 4 with the languages.
    EXPECT_EQ(texts.GetTable(0).GetRow(1).CellCount(), 3);
    EXPECT_STREQ(texts.GetCellAt(0, 1, 2).ToText(), "[2]");
    EXPECT_STREQ(texts.GetCellAt(0, 4, 2).ToText(), "c");

    // The two byte sequences fail for different reasons: the first is a UTF-8 character cut short,
    // the second is complete but has no counterpart in Windows-1252.
    const char* bad[] = {"row 1 | x", "table x", "text 1 | a | b", "frob 1", "table 1\nrow 1 | \"open",
                         "text 1 | \xE2\x82 | b | c", "text 1 | \xE4\xB8\xAD | b | c", "table 1\ncell 1 -1 | 2"};
    for (const char* b : bad) {
        CF_NDDataSet d;
        std::string e;
        EXPECT_FALSE(ParseDataSetSource(b, d, e)) << b;
        EXPECT_NE(e.find("line"), std::string::npos) << b;
    }
    std::string cp;
    ASSERT_TRUE(Utf8ToWindows1252("Fran\xC3\xA7" "ais \xE2\x82\xAC", cp));
    EXPECT_EQ(cp, "Fran\xE7" "ais \x80");
}

TEST(DemoDataSet, MkdataWritesTheLanguageTable) {
    testsupport::TempDir dir;
    ASSERT_TRUE(testsupport::WriteDemoContent(dir.path()));
    // The data set is loaded by a relative path, so the working directory must be the demo folder.
    // Declared after dir, this object is destroyed before it.
    testsupport::ScopedCwd cwd(dir.path());
    TalGui::IDataSet ds;
    ds.Clear();
    ASSERT_TRUE(ds.LoadFile("FrontEnd2\\FrontEnd.ds"));
    struct Case {
        int32_t language;
        const char* text57;
        const char* text850;
    } cases[] = {{2, "Einzelrennen", "Deutsch"}, {3, "Single race", "Deutsch"}, {4, "Course simple", "Deutsch"}};
    for (const auto& c : cases) {
        ds.SelectLanguage(c.language);
        EXPECT_STREQ(ds.Translate("[57]"), c.text57);
        EXPECT_STREQ(ds.GetText(850), c.text850);
        // Checks the "[57]" redirect in row 1 for each language as well, which needs the default
        // row to follow every SelectLanguage call.
        EXPECT_EQ(ds.GetText(CF_NDReference{0, 1, 57}), c.text57);
    }
    ds.SelectLanguage(TalGui::kLanguageFrench);
    EXPECT_STREQ(ds.GetText(849), "Fran\xE7" "ais");
    EXPECT_NE(std::strstr(ds.GetText(723), "${AButton}"), nullptr);
}
