// The table database: a read-only set of tables of rows of cells (int, float or text), loaded once
// from "FrontEnd2\FrontEnd.ds". Every lookup that finds nothing returns one of the static empty
// objects (CF_NDCell::Null(), CF_NDRow::Null(), CF_NDTabelle::Null()); callers compare addresses.
//
// This file holds the record layout in both directions: the reader the game uses and the writer the
// demo-content tool and the tests use.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace TFC {

// Cell types as stored in the file; bit 0x10 means a text follows.
constexpr uint8_t kCellInt = 1;
constexpr uint8_t kCellFloat = 2;
constexpr uint8_t kCellText = 16;

// Names, conditions and row texts pass through a buffer of this size: at most 499 characters.
constexpr uint32_t kShortTextBuffer = 500;
constexpr uint32_t kShortTextMax = kShortTextBuffer - 1;

// Text a missing cell reads as.
constexpr const char* kEmptyCellText = ">>LEER<<";

// One cell of the database: table id, row id and column.
struct CF_NDReference {
    int32_t table = -1;
    int32_t row = -1;
    int32_t column = -1;
};

class CF_NDCell {
public:
    CF_NDCell() = default;
    CF_NDCell(const CF_NDCell& other);
    CF_NDCell(CF_NDCell&& other) noexcept;
    CF_NDCell& operator=(const CF_NDCell& other);
    CF_NDCell& operator=(CF_NDCell&& other) noexcept;
    ~CF_NDCell();

    // The empty cell: a text cell holding ">>LEER<<"; it never changes.
    static CF_NDCell& Null();
    bool IsNull() const { return this == &Null(); }

    uint8_t Type() const { return type_; }
    // The four value bytes of a cell without text, whatever its type (for the writer).
    uint32_t RawBits() const {
        uint32_t bits = 0;
        if (!(type_ & kCellText)) std::memcpy(&bits, &value_, 4);
        return bits;
    }
    void SetInt(int32_t value);
    void SetFloat(float value);
    void SetString(const char* text);

    float ToFloat() const;
    int32_t ToInt() const;
    // Text cells give their own text (valid while the cell lives and is unchanged); int and float
    // cells are formatted into a per-thread conversion buffer that the next conversion overwrites.
    const char* ToText() const;

    // Reads one cell record; false when the cell is the empty cell or the stream has failed.
    static bool Read(std::FILE* stream, CF_NDCell& cell);

private:
    void InitNull();
    void FreeText();

    union {
        int32_t i;
        float f;
        char* text;
    } value_{0};
    uint8_t type_ = kCellInt;
};

class CF_NDRow {
public:
    static constexpr int kTextCount = 5;

    std::vector<CF_NDCell> cells;
    int32_t id = -1;
    std::string texts[kTextCount];
    uint8_t flag = 1;

    static CF_NDRow& Null();
    bool IsNull() const { return this == &Null(); }
    int32_t CellCount() const { return static_cast<int32_t>(cells.size()); }

    bool Read(std::FILE* stream);
};

class CF_NDTabelle {
public:
    CF_NDTabelle() = default;
    CF_NDTabelle(const CF_NDTabelle&) = default;
    CF_NDTabelle(CF_NDTabelle&&) = default;
    CF_NDTabelle& operator=(const CF_NDTabelle&) = default;
    CF_NDTabelle& operator=(CF_NDTabelle&&) = default;
    virtual ~CF_NDTabelle() = default;
    virtual CF_NDTabelle* Self() { return this; }
    // Removes the rows and sets the id to -1; name, flag and conditions stay.
    virtual void Clear();

    std::string name;
    std::map<int32_t, CF_NDRow> rows;
    int32_t id = -1;
    uint8_t flag = 1;
    std::set<std::string> conditions;

    static CF_NDTabelle& Null();
    bool IsNull() const { return this == &Null(); }

    CF_NDRow& GetRow(int32_t rowId);
    CF_NDCell& GetCell(int32_t rowId, int32_t column);
    // Stores a copy of the row under its id (replacing one with that id); false for the empty table,
    // the empty row or a negative id.
    bool AddRow(const CF_NDRow& row);

    static bool Read(std::FILE* stream, CF_NDTabelle& table);
};

class CF_NDDataSet {
public:
    static constexpr int32_t kRefDepthLimit = 50;

    CF_NDDataSet() = default;
    virtual ~CF_NDDataSet() = default;
    virtual CF_NDDataSet* Self() { return this; }
    virtual void Clear();

    std::map<int32_t, CF_NDTabelle> tables;
    CF_NDReference defaultRef;
    uint8_t headerFlag = 0;
    int32_t refDepthLimit = kRefDepthLimit;
    uint8_t errorTexts = 1;

    // Opens a game path ("FrontEnd2\FrontEnd.ds") below the current folder and reads it; does not
    // clear the data set first.
    bool LoadFile(const std::string& path);
    bool Read(std::FILE* stream);
    // Adds a table as the file reader does: a new id stores a copy, an existing id takes over the
    // new table's rows. False for a negative id or the empty table.
    bool AddTable(const CF_NDTabelle& table);

    CF_NDTabelle& GetTable(int32_t tableId);
    CF_NDCell& GetCellAt(int32_t tableId, int32_t rowId, int32_t column);
    CF_NDCell& GetCell(const CF_NDReference& ref) { return GetCellAt(ref.table, ref.row, ref.column); }

    // The referenced cell as text with every bracket reference inside it expanded.
    std::string GetText(const CF_NDReference& ref);
    std::string ExpandReferences(const std::string& text, const CF_NDReference& ref, int32_t depth);

    // Appends the file form of the whole data set; false when a name, condition or row text is
    // longer than the reader can take back.
    bool Serialize(std::string& out) const;

private:
    struct ExpandBudget;
    std::string Expand(const std::string& text, const CF_NDReference& ref, int32_t depth, ExpandBudget& budget);
};

// True when the whole text is three non-empty groups of '0'-'9' and '-' separated by two ':'.
bool IsCellReference(const std::string& text);
// Three groups of decimal digits separated by ':'; anything else gives -1, -1, -1.
CF_NDReference ParseCellReference(const std::string& text);
// The C library's integer parse, kept inside int32 instead of overflowing.
int32_t ParseIntClamped(const char* text);

// The record writers, for composing files record by record (tests build merges and damaged files).
namespace DataSetWriter {
void Header(std::string& out, uint32_t tableCount, const CF_NDReference& defaultRef, uint8_t headerFlag);
bool Table(std::string& out, const CF_NDTabelle& table);
bool Row(std::string& out, const CF_NDRow& row);
void Cell(std::string& out, const CF_NDCell& cell);
void U32(std::string& out, uint32_t value);
}  // namespace DataSetWriter

}  // namespace TFC
