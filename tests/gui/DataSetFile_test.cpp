// The data set file: writer-to-reader round trips, merges, damaged and truncated files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "TestSupport.h"
#include "gui/dataset/NDDataSet.h"

using namespace TFC;

namespace {

// Reads bytes through the same stdio path the game uses.
bool ReadBytes(CF_NDDataSet& ds, const std::string& bytes) {
    if (bytes.empty()) {
        std::FILE* f = std::tmpfile();
        bool ok = ds.Read(f);
        std::fclose(f);
        return ok;
    }
    std::FILE* f = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
    EXPECT_NE(f, nullptr);
    bool ok = ds.Read(f);
    std::fclose(f);
    return ok;
}

CF_NDCell IntCell(int32_t v) {
    CF_NDCell c;
    c.SetInt(v);
    return c;
}
CF_NDCell FloatCell(float v) {
    CF_NDCell c;
    c.SetFloat(v);
    return c;
}
CF_NDCell TextCell(const char* t) {
    CF_NDCell c;
    c.SetString(t);
    return c;
}

CF_NDRow MakeRow(int32_t id, std::vector<CF_NDCell> cells) {
    CF_NDRow r;
    r.id = id;
    r.cells = std::move(cells);
    return r;
}

// Two tables, one with a condition block and row texts, one without, all three cell types, an
// empty text cell and a cell text longer than the 500-byte buffer of names.
CF_NDDataSet MakeSample() {
    CF_NDDataSet ds;
    ds.defaultRef = {0, 3, 1};
    ds.headerFlag = 7;
    CF_NDTabelle t0;
    t0.id = 0;
    t0.name = "Sprachen";
    t0.flag = 2;
    t0.conditions = {"Demo", "Vollversion"};
    CF_NDRow r = MakeRow(3, {TextCell("English"), TextCell("Continue"), IntCell(-5), FloatCell(2.5f), TextCell("")});
    r.texts[0] = "first";
    r.texts[4] = "fifth";
    r.flag = 9;
    t0.rows[3] = r;
    t0.rows[2] = MakeRow(2, {TextCell("Deutsch"), TextCell("Weiter")});
    ds.tables[0] = t0;
    CF_NDTabelle t23;
    t23.id = 23;  // no name, no conditions: the rows follow the name length directly
    t23.rows[1] = MakeRow(1, {IntCell(0), IntCell(1), IntCell(2)});
    t23.rows[56] = MakeRow(56, {TextCell(""), TextCell(std::string(1200, 'x').c_str()), TextCell("MOCOD2")});
    t23.rows[57] = MakeRow(57, {});
    ds.tables[23] = t23;
    return ds;
}

void ExpectCellEq(const CF_NDCell& a, const CF_NDCell& b) {
    ASSERT_EQ(a.Type(), b.Type());
    if (a.Type() == kCellFloat)
        EXPECT_EQ(a.ToFloat(), b.ToFloat());
    else
        EXPECT_STREQ(a.ToText(), b.ToText());
}

void ExpectTableEq(const CF_NDTabelle& a, const CF_NDTabelle& b) {
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.flag, b.flag);
    EXPECT_EQ(a.conditions, b.conditions);
    ASSERT_EQ(a.rows.size(), b.rows.size());
    for (const auto& [id, row] : a.rows) {
        const CF_NDRow& other = b.rows.at(id);
        EXPECT_EQ(row.id, other.id);
        EXPECT_EQ(row.flag, other.flag);
        for (int k = 0; k < CF_NDRow::kTextCount; ++k) EXPECT_EQ(row.texts[k], other.texts[k]);
        ASSERT_EQ(row.cells.size(), other.cells.size()) << "row " << id;
        for (size_t c = 0; c < row.cells.size(); ++c) ExpectCellEq(row.cells[c], other.cells[c]);
    }
}

std::string Serialized(const CF_NDDataSet& ds) {
    std::string bytes;
    EXPECT_TRUE(ds.Serialize(bytes));
    return bytes;
}

}  // namespace

TEST(DataSetFile, RoundTripKeepsEveryField) {
    CF_NDDataSet src = MakeSample();
    CF_NDDataSet back;
    ASSERT_TRUE(ReadBytes(back, Serialized(src)));
    EXPECT_EQ(back.defaultRef.table, 0);
    EXPECT_EQ(back.defaultRef.row, 3);
    EXPECT_EQ(back.defaultRef.column, 1);
    EXPECT_EQ(back.headerFlag, 7);
    ASSERT_EQ(back.tables.size(), 2u);
    ExpectTableEq(src.tables[0], back.tables[0]);
    ExpectTableEq(src.tables[23], back.tables[23]);
    // An empty cell text stores nothing and reads as the empty text.
    EXPECT_STREQ(back.GetCellAt(0, 3, 4).ToText(), "");
    EXPECT_EQ(back.GetCellAt(0, 3, 4).Type(), kCellText);
}

TEST(DataSetFile, UnknownCellTypesKeepTheirBytes) {
    // Type 5 has no text bit: four value bytes follow; type 0x30 has it: a text follows.
    std::string bytes;
    DataSetWriter::Header(bytes, 1, {-1, -1, -1}, 0);
    CF_NDTabelle t;
    t.id = 1;
    t.rows[1] = MakeRow(1, {IntCell(0), IntCell(0)});
    ASSERT_TRUE(DataSetWriter::Table(bytes, t));
    bytes.resize(bytes.size() - 10);
    bytes += std::string("\x05\x78\x56\x34\x12", 5);
    bytes += std::string("\x30\x02\x00\x00\x00hi\x00", 8);
    CF_NDDataSet ds;
    ASSERT_TRUE(ReadBytes(ds, bytes));
    const CF_NDCell& odd = ds.GetCellAt(1, 1, 0);
    EXPECT_EQ(odd.Type(), 5);
    EXPECT_EQ(odd.ToInt(), 0);
    EXPECT_EQ(odd.ToFloat(), 0.0f);
    EXPECT_STREQ(odd.ToText(), "");
    EXPECT_EQ(ds.GetCellAt(1, 1, 1).Type(), 0x30);
    EXPECT_STREQ(ds.GetCellAt(1, 1, 1).ToText(), "");
    std::string again;
    ASSERT_TRUE(ds.Serialize(again));
    EXPECT_NE(again.find(std::string("\x05\x78\x56\x34\x12", 5)), std::string::npos);
}

TEST(DataSetFile, WriterRefusesShortTextsTheReaderCannotTakeBack) {
    CF_NDDataSet ds;
    CF_NDTabelle t;
    t.id = 1;
    t.name = std::string(499, 'n');
    ds.tables[1] = t;
    std::string bytes;
    EXPECT_TRUE(ds.Serialize(bytes));
    ds.tables[1].name += "n";
    bytes.clear();
    EXPECT_FALSE(ds.Serialize(bytes));
}

TEST(DataSetFile, TablesWithTheSameIdMergeRows) {
    std::string bytes;
    DataSetWriter::Header(bytes, 4, {-1, -1, -1}, 0);
    CF_NDTabelle first;
    first.id = 5;
    first.name = "First";
    first.conditions = {"A"};
    first.rows[1] = MakeRow(1, {TextCell("old one")});
    first.rows[2] = MakeRow(2, {TextCell("old two")});
    ASSERT_TRUE(DataSetWriter::Table(bytes, first));
    CF_NDTabelle negative;  // dropped with its rows
    negative.id = -3;
    negative.rows[1] = MakeRow(1, {IntCell(1)});
    ASSERT_TRUE(DataSetWriter::Table(bytes, negative));
    CF_NDTabelle second;
    second.id = 5;
    second.name = "Second";
    second.conditions = {"B"};
    second.rows[2] = MakeRow(2, {TextCell("new two")});
    second.rows[3] = MakeRow(3, {TextCell("new three")});
    second.rows[-1] = MakeRow(-1, {TextCell("dropped")});
    ASSERT_TRUE(DataSetWriter::Table(bytes, second));
    CF_NDTabelle other;
    other.id = 6;
    ASSERT_TRUE(DataSetWriter::Table(bytes, other));

    CF_NDDataSet ds;
    ASSERT_TRUE(ReadBytes(ds, bytes));
    ASSERT_EQ(ds.tables.size(), 2u);
    CF_NDTabelle& t = ds.GetTable(5);
    EXPECT_EQ(t.name, "First");
    EXPECT_EQ(t.conditions, std::set<std::string>{"A"});
    ASSERT_EQ(t.rows.size(), 3u);
    EXPECT_STREQ(t.GetCell(1, 0).ToText(), "old one");
    EXPECT_STREQ(t.GetCell(2, 0).ToText(), "new two");
    EXPECT_STREQ(t.GetCell(3, 0).ToText(), "new three");
    EXPECT_TRUE(t.GetRow(-1).IsNull());
    EXPECT_TRUE(ds.GetTable(-3).IsNull());
}

TEST(DataSetFile, DuplicateRowIdsInOneTableKeepTheLast) {
    std::string bytes;
    DataSetWriter::Header(bytes, 1, {-1, -1, -1}, 0);
    CF_NDTabelle t;
    t.id = 1;
    std::string table;
    ASSERT_TRUE(DataSetWriter::Table(table, t));
    // Patch the row count to 2 and append two rows with id 4.
    table[8] = 2;
    ASSERT_TRUE(DataSetWriter::Row(table, MakeRow(4, {IntCell(1)})));
    ASSERT_TRUE(DataSetWriter::Row(table, MakeRow(4, {IntCell(2)})));
    bytes += table;
    CF_NDDataSet ds;
    ASSERT_TRUE(ReadBytes(ds, bytes));
    EXPECT_EQ(ds.GetCellAt(1, 4, 0).ToInt(), 2);
}

TEST(DataSetFile, TruncatedFilesKeepTheCompleteTablesBefore) {
    CF_NDDataSet src;
    CF_NDTabelle a;
    a.id = 1;
    a.rows[1] = MakeRow(1, {IntCell(11), TextCell("a")});
    CF_NDTabelle b;
    b.id = 2;
    b.rows[1] = MakeRow(1, {IntCell(21), IntCell(22)});
    b.rows[2] = MakeRow(2, {IntCell(31), TextCell("last text")});
    src.tables[1] = a;
    src.tables[2] = b;
    std::string full = Serialized(src);

    std::string headerAndA;
    DataSetWriter::Header(headerAndA, 2, {-1, -1, -1}, 0);
    ASSERT_TRUE(DataSetWriter::Table(headerAndA, a));
    std::string tableBHead;
    CF_NDTabelle bEmpty = b;
    bEmpty.rows.clear();
    ASSERT_TRUE(DataSetWriter::Table(tableBHead, bEmpty));
    std::string row1;
    ASSERT_TRUE(DataSetWriter::Row(row1, b.rows[1]));
    const size_t rowOneStart = headerAndA.size() + tableBHead.size();
    const size_t rowTwoStart = rowOneStart + row1.size();

    // A cut inside the last cell ("last text") still reads as a success, with the text cut and
    // terminated by the reader.
    {
        CF_NDDataSet ds;
        ASSERT_TRUE(ReadBytes(ds, full.substr(0, full.size() - 4)));
        ASSERT_EQ(ds.tables.size(), 2u);
        EXPECT_STREQ(ds.GetCellAt(2, 2, 1).ToText(), "last t");
    }
    // A cut in the middle of the first row of the second table fails and keeps table 1 only.
    for (size_t cut = rowOneStart + 1; cut < rowTwoStart - 5; ++cut) {
        CF_NDDataSet ds;
        EXPECT_FALSE(ReadBytes(ds, full.substr(0, cut))) << cut;
        ASSERT_EQ(ds.tables.size(), 1u) << cut;
        ExpectTableEq(ds.GetTable(1), src.tables[1]);
    }
    // No cut anywhere crashes, and whatever is kept is a table of the source.
    for (size_t cut = 0; cut <= full.size(); ++cut) {
        CF_NDDataSet ds;
        ReadBytes(ds, full.substr(0, cut));
        for (const auto& [id, t] : ds.tables) EXPECT_TRUE(id == 1 || id == 2) << cut;
    }
}

TEST(DataSetFile, HugeLengthsAndCountsDoNotWrapOrAllocate) {
    // A cell text of length 0xFFFFFFFF at the end of the file: the reader takes what is there and
    // terminates it.
    std::string bytes;
    DataSetWriter::Header(bytes, 1, {-1, -1, -1}, 0);
    CF_NDTabelle t;
    t.id = 1;
    t.rows[1] = MakeRow(1, {TextCell("abc")});
    ASSERT_TRUE(DataSetWriter::Table(bytes, t));
    std::string good = bytes;
    size_t lenAt = bytes.size() - 4 - 4;  // "abc\0" and the length before it
    DataSetWriter::U32(bytes, 0);         // keep something after the text
    bytes.replace(lenAt, 4, std::string("\xFF\xFF\xFF\xFF", 4));
    {
        CF_NDDataSet ds;
        EXPECT_TRUE(ReadBytes(ds, bytes));
        EXPECT_STREQ(ds.GetCellAt(1, 1, 0).ToText(), "abc");
    }
    // A name length of 0xFFFFFFFF: 499 characters are taken (not 0 through a wrap of length + 1).
    {
        std::string b;
        DataSetWriter::Header(b, 1, {-1, -1, -1}, 0);
        CF_NDTabelle n;
        n.id = 4;
        ASSERT_TRUE(DataSetWriter::Table(b, n));
        const size_t nameLenAt = 33 + 29;
        ASSERT_EQ(b.size(), nameLenAt + 4);
        b.replace(nameLenAt, 4, std::string("\xFF\xFF\xFF\xFF", 4));
        b += std::string(600, 'q');
        CF_NDDataSet ds;
        ReadBytes(ds, b);
        EXPECT_EQ(ds.GetTable(4).name, std::string(499, 'q'));
    }
    // Counts far beyond the file: table count, row count and cell count fail without reserving.
    CF_NDTabelle bare = t;
    bare.rows.clear();
    std::string tableHead;
    ASSERT_TRUE(DataSetWriter::Table(tableHead, bare));
    const size_t rowCountAt = 33 + 8, cellCountAt = 33 + tableHead.size() + 8;
    for (size_t at : {size_t(8), rowCountAt, cellCountAt}) {
        std::string b = good;
        b.replace(at, 4, std::string("\xFF\xFF\xFF\x7F", 4));
        CF_NDDataSet ds;
        EXPECT_FALSE(ReadBytes(ds, b)) << at;
        EXPECT_TRUE(ds.GetTable(1).IsNull() || at == 8) << at;
    }
    // A condition count beyond the file ends at the end of the file instead of spinning.
    {
        std::string b;
        DataSetWriter::Header(b, 1, {-1, -1, -1}, 0);
        CF_NDTabelle c;
        c.id = 2;
        c.conditions = {"x"};
        ASSERT_TRUE(DataSetWriter::Table(b, c));
        b.replace(b.size() - 6 - 4, 4, std::string("\xFF\xFF\xFF\xFF", 4));
        CF_NDDataSet ds;
        ReadBytes(ds, b);
        EXPECT_EQ(ds.GetTable(2).conditions, std::set<std::string>{"x"});
    }
}

TEST(DataSetFile, MissingFileLeavesAnEmptyDataSet) {
    testsupport::TempDir dir;
    testsupport::ScopedCwd cwd(dir.path());
    CF_NDDataSet ds;
    EXPECT_FALSE(ds.LoadFile("FrontEnd2\\FrontEnd.ds"));
    EXPECT_TRUE(ds.tables.empty());
    EXPECT_TRUE(ds.GetTable(0).IsNull());
    EXPECT_STREQ(ds.GetCellAt(0, 1, 1).ToText(), ">>LEER<<");
}

TEST(DataSetFile, LoadFileFindsTheGamePathInAnyCase) {
    testsupport::TempDir dir;
    testsupport::ScopedCwd cwd(dir.path());
    testsupport::WriteFile(dir.file("frontend2/frontend.DS"), Serialized(MakeSample()));
    CF_NDDataSet ds;
    EXPECT_TRUE(ds.LoadFile("FrontEnd2\\FrontEnd.ds"));
    EXPECT_STREQ(ds.GetCellAt(0, 3, 1).ToText(), "Continue");
}

TEST(DataSetFile, EmptyObjectsNeverChange) {
    CF_NDCell::Null().SetString("changed");
    CF_NDCell::Null().SetInt(1);
    CF_NDCell::Null() = IntCell(3);
    EXPECT_STREQ(CF_NDCell::Null().ToText(), ">>LEER<<");
    EXPECT_EQ(CF_NDCell::Null().ToInt(), 0);

    std::string bytes;
    DataSetWriter::Cell(bytes, IntCell(5));
    std::FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
    EXPECT_FALSE(CF_NDCell::Read(f, CF_NDCell::Null()));
    EXPECT_FALSE(CF_NDTabelle::Read(f, CF_NDTabelle::Null()));
    EXPECT_FALSE(CF_NDRow::Null().Read(f));
    std::fclose(f);

    EXPECT_FALSE(CF_NDTabelle::Null().AddRow(MakeRow(1, {})));
    EXPECT_TRUE(CF_NDTabelle::Null().rows.empty());
    CF_NDDataSet ds;
    EXPECT_FALSE(ds.AddTable(CF_NDTabelle::Null()));
}

TEST(DataSetFile, ClearResetsEverything) {
    CF_NDDataSet ds = MakeSample();
    ds.refDepthLimit = 3;
    ds.errorTexts = 0;
    ds.Clear();
    EXPECT_TRUE(ds.tables.empty());
    EXPECT_EQ(ds.defaultRef.table, -1);
    EXPECT_EQ(ds.headerFlag, 0);
    EXPECT_EQ(ds.refDepthLimit, 50);
    EXPECT_EQ(ds.errorTexts, 1);
}
