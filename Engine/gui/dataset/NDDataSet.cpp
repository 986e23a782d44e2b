/*
 * Loads the binary table database into nested maps of tables, rows and cells, and writes the same
 * layout back. A data set pulls in its tables, a table its rows and a row its cells, all consuming
 * one stream strictly in order, so reader and writer have to agree field by field. Loading merges
 * into the tables already held, so a caller who wants a fresh set calls Clear() first. Cells own
 * their text on the heap. The methods that change a cell, row or table first test for the shared
 * empty object and leave it alone.
 */
#include "gui/dataset/NDDataSet.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Platform/win/Paths.h"
#include "core/Log.h"

namespace TFC {
namespace {

// Texts of any length are read in pieces of this size, so a length field that names more than the
// file holds never turns into one huge allocation.
constexpr size_t kTextChunk = 65536;

// The end-of-file flag is set only once a read has tried to pass the last byte, so a stream
// standing exactly at the end still passes this test.
bool Failed(std::FILE* f) { return std::ferror(f) || std::feof(f); }

// A field that the file does not hold keeps the value it had (an id stays -1, a count 0).
uint32_t ReadU32(std::FILE* f, uint32_t keep = 0) {
    uint8_t b[4] = {};
    if (std::fread(b, 1, 4, f) != 4) return keep;
    // Assembled low byte first, whatever the host's byte order: 01 02 00 00 gives 1 + 2 * 256 =
    // 513. The widening to uint32_t comes before the shift because a byte shifted by 24 as a plain
    // int could reach the sign bit.
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

uint8_t ReadU8(std::FILE* f, uint8_t keep) {
    uint8_t b = 0;
    if (std::fread(&b, 1, 1, f) != 1) return keep;
    return b;
}

// A name, condition or row text: length L, then (only when L > 0) L+1 bytes of which at most the
// first 500 are taken. The length is widened before adding 1 so that 0xFFFFFFFF cannot wrap to 0.
// Returns false for length 0, leaving dst as it was.
bool ReadShortText(std::FILE* f, std::string& dst) {
    uint32_t len = ReadU32(f);
    if (len == 0) return false;
    size_t want = static_cast<size_t>(std::min<uint64_t>(uint64_t(len) + 1, kShortTextBuffer));
    char buf[kShortTextBuffer];
    size_t got = std::fread(buf, 1, want, f);
    // The search for the zero covers only the bytes that really arrived, at most 499, so neither a
    // missing terminator nor the unfilled rest of buf matters.
    dst.assign(buf, strnlen(buf, std::min<size_t>(got, kShortTextMax)));
    return true;
}

}  // namespace

// ---- cells ----

CF_NDCell::CF_NDCell(const CF_NDCell& other) : type_(other.type_) {
    // Each cell deletes its own text, so a copy needs its own allocation. A text cell with a null
    // pointer takes the other branch and stays a text cell without text.
    if ((type_ & kCellText) && other.value_.text) {
        size_t n = std::strlen(other.value_.text);
        value_.text = new char[n + 1];
        std::memcpy(value_.text, other.value_.text, n + 1);
    } else {
        value_ = other.value_;
    }
}

// The source becomes the int 0, so its destructor does not free the text that now belongs here.
CF_NDCell::CF_NDCell(CF_NDCell&& other) noexcept : value_(other.value_), type_(other.type_) {
    other.value_.i = 0;
    other.type_ = kCellInt;
}

CF_NDCell& CF_NDCell::operator=(const CF_NDCell& other) {
    if (this == &other || IsNull()) return *this;
    // The copy is made before the old text is freed, so a failed allocation leaves this cell as it
    // was. The copy is then emptied, because its destructor would otherwise free the pointer just
    // taken over.
    CF_NDCell copy(other);
    FreeText();
    value_ = copy.value_;
    type_ = copy.type_;
    copy.value_.i = 0;
    copy.type_ = kCellInt;
    return *this;
}

CF_NDCell& CF_NDCell::operator=(CF_NDCell&& other) noexcept {
    // Without the self test, FreeText() would destroy the very text about to be taken.
    if (this == &other || IsNull()) return *this;
    FreeText();
    value_ = other.value_;
    type_ = other.type_;
    other.value_.i = 0;
    other.type_ = kCellInt;
    return *this;
}

CF_NDCell::~CF_NDCell() { FreeText(); }

// Leaves an int cell holding 0, so a second call finds nothing to free. The bit is tested rather
// than the exact type, just as Read() decides whether a text follows.
void CF_NDCell::FreeText() {
    if ((type_ & kCellText) && value_.text) delete[] value_.text;
    value_.i = 0;
    type_ = kCellInt;
}

// Writes the members directly. SetString() would call IsNull(), which enters Null() again while
// its static is still being initialised.
void CF_NDCell::InitNull() {
    FreeText();
    size_t n = std::strlen(kEmptyCellText);
    value_.text = new char[n + 1];
    std::memcpy(value_.text, kEmptyCellText, n + 1);
    type_ = kCellText;
}

CF_NDCell& CF_NDCell::Null() {
    static CF_NDCell cell;
    // The second static exists only for its initialiser, which fills the cell exactly once, even
    // when several threads arrive together.
    static const bool initialised = (cell.InitNull(), true);
    (void)initialised;
    return cell;
}

void CF_NDCell::SetInt(int32_t value) {
    // A write through a failed lookup is dropped silently; otherwise it would change what later
    // failed lookups return.
    if (IsNull()) return;
    FreeText();
    value_.i = value;
    type_ = kCellInt;
}

void CF_NDCell::SetFloat(float value) {
    if (IsNull()) return;
    FreeText();
    value_.f = value;
    type_ = kCellFloat;
}

void CF_NDCell::SetString(const char* text) {
    if (IsNull()) return;
    // The new text is copied before the old one is freed, because the argument may point into this
    // cell's own text, as in cell.SetString(cell.ToText()). A null argument gives a text cell
    // without text, which reads as "".
    char* copy = nullptr;
    if (text) {
        size_t n = std::strlen(text);
        copy = new char[n + 1];
        std::memcpy(copy, text, n + 1);
    }
    FreeText();
    value_.text = copy;
    type_ = kCellText;
}

// A record is a type byte followed by either four value bytes or a length and a text. An int cell
// therefore takes 5 bytes, and the text "abc" takes 1 + 4 + 4 = 9 with its zero byte.
bool CF_NDCell::Read(std::FILE* f, CF_NDCell& cell) {
    if (cell.IsNull() || !f || Failed(f)) return false;
    cell.FreeText();
    cell.type_ = ReadU8(f, kCellInt);
    if (!(cell.type_ & kCellText)) {
        // Int and float share this path because the bytes are stored uninterpreted. Bytes that the
        // file no longer holds stay 0, and the cell still counts as read.
        uint8_t b[4] = {};
        std::fread(b, 1, 4, f);
        std::memcpy(&cell.value_, b, 4);
        return true;
    }
    uint32_t len = ReadU32(f);
    // FreeText() zeroed only the int member, which can be narrower than a pointer, so the text
    // pointer is cleared explicitly before the early return below.
    cell.value_.text = nullptr;
    if (len == 0) return true;
    // The stored zero byte is read with the text; the text ends at the first zero actually present
    // and is terminated here whatever the file holds.
    uint64_t want = uint64_t(len) + 1;
    // A stated length of 70000 means 70001 bytes, taken as one piece of 65536 and one of 4465.
    std::string buf;
    bool terminated = false;
    char scratch[4096];
    while (want > 0) {
        size_t step = static_cast<size_t>(std::min<uint64_t>(want, terminated ? sizeof scratch : kTextChunk));
        size_t got;
        if (terminated) {
            // Past the terminator nothing more is text; the stated length is still consumed.
            got = std::fread(scratch, 1, step, f);
        } else {
            // The buffer grows by one piece and is then cut to what arrived, so its size follows
            // the file's real content and not the stated length.
            size_t old = buf.size();
            buf.resize(old + step);
            got = std::fread(buf.data() + old, 1, step, f);
            buf.resize(old + got);
            if (std::memchr(buf.data() + old, 0, got)) terminated = true;
        }
        want -= got;
        // A short read means that the stream is exhausted or has failed. The text collected so far
        // is kept and the cell is still reported as read.
        if (got < step) break;
    }
    size_t n = strnlen(buf.data(), buf.size());
    cell.value_.text = new char[n + 1];
    std::memcpy(cell.value_.text, buf.data(), n);
    cell.value_.text[n] = 0;
    return true;
}

// ---- rows ----

CF_NDRow& CF_NDRow::Null() {
    // A default row without cells and with id -1. A copy of it is no longer IsNull(), since that
    // compares addresses, but its negative id still keeps it out of AddRow().
    static CF_NDRow row;
    return row;
}

// The words read without being stored are placeholders in the layout and have to be consumed to
// stay aligned; the writer puts 0 there. Cells are replaced, while id, flag and texts keep their
// old values where the file gives none, so the table reader starts each row from a fresh object.
bool CF_NDRow::Read(std::FILE* f) {
    if (IsNull() || !f || Failed(f)) return false;
    ReadU32(f);
    ReadU32(f);
    uint32_t count = ReadU32(f);
    cells.clear();
    ReadU32(f);
    id = static_cast<int32_t>(ReadU32(f, static_cast<uint32_t>(id)));
    ReadU32(f);
    ReadShortText(f, texts[0]);
    ReadU32(f);
    flag = ReadU8(f, flag);
    for (int k = 1; k < kTextCount; ++k) {
        ReadU32(f);
        ReadShortText(f, texts[k]);
    }
    // Cells are appended as they arrive: a count larger than the file fails at the first cell that
    // starts on an exhausted stream, without reserving memory for the count first.
    cells.reserve(std::min<uint32_t>(count, 4096));
    for (uint32_t i = 0; i < count; ++i) {
        CF_NDCell cell;
        // The failure travels up through the table and the data set. The table reader drops the
        // partly filled row.
        if (!CF_NDCell::Read(f, cell)) return false;
        cells.push_back(std::move(cell));
    }
    return true;
}

// ---- tables ----

CF_NDTabelle& CF_NDTabelle::Null() {
    static CF_NDTabelle table;
    return table;
}

void CF_NDTabelle::Clear() {
    if (IsNull()) return;
    rows.clear();
    id = -1;
}

bool CF_NDTabelle::AddRow(const CF_NDRow& row) {
    if (IsNull() || row.IsNull() || row.id < 0) return false;
    rows[row.id] = row;
    return true;
}

bool CF_NDTabelle::Read(std::FILE* f, CF_NDTabelle& table) {
    if (table.IsNull() || !f || Failed(f)) return false;
    table.Clear();
    ReadU32(f);
    ReadU32(f);
    uint32_t rowCount = ReadU32(f);
    ReadU32(f);
    table.id = static_cast<int32_t>(ReadU32(f, static_cast<uint32_t>(table.id)));
    ReadU32(f);
    table.flag = ReadU8(f, table.flag);
    ReadU32(f);
    ReadShortText(f, table.name);

    // Nothing announces the condition block, so four bytes are read on trial. Fewer than four is
    // no error here: a last table without rows or conditions simply ends the file.
    char tag[4] = {};
    size_t got = std::fread(tag, 1, 4, f);
    if (got == 4 && std::memcmp(tag, "Cond", 4) == 0) {
        uint32_t count = ReadU32(f);
        // Stop at the end of the file instead of spinning through a count that the file cannot hold.
        for (uint32_t i = 0; i < count && !Failed(f); ++i) {
            std::string text;
            if (ReadShortText(f, text)) table.conditions.insert(text);
        }
    } else if (got == 4) {
        // The four bytes belong to the next record and are given back, which needs a seekable
        // stream. The writer begins rows and tables with a zero word, which cannot be mistaken for
        // the tag.
        std::fseek(f, -4, SEEK_CUR);
    }

    for (uint32_t i = 0; i < rowCount; ++i) {
        CF_NDRow row;
        if (!row.Read(f)) return false;
        // A row with a negative id has been consumed, so the stream stays aligned, but it is not
        // stored. Of two rows with the same id the later one wins.
        if (row.id >= 0) table.rows[row.id] = std::move(row);
    }
    return true;
}

// ---- the data set ----

void CF_NDDataSet::Clear() {
    // Destroys the rows and cells, so references, row pointers and cell texts obtained earlier
    // must not be used afterwards.
    tables.clear();
    defaultRef = CF_NDReference{};
    headerFlag = 0;
    refDepthLimit = kRefDepthLimit;
    errorTexts = 1;
}

bool CF_NDDataSet::AddTable(const CF_NDTabelle& table) {
    if (table.IsNull() || table.id < 0) return false;
    auto it = tables.find(table.id);
    if (it == tables.end()) {
        tables.emplace(table.id, table);
        return true;
    }
    // Only rows are taken over; name, flag and conditions of the stored table stay. Merging rows 2
    // and 3 into a table with rows 1 and 2 leaves the old 1, the new 2 and the new 3.
    for (const auto& [rowId, row] : table.rows)
        if (rowId >= 0) it->second.rows[rowId] = row;
    return true;
}

bool CF_NDDataSet::LoadFile(const std::string& path) {
    std::string host = Platform::ResolvePath(path);
    std::FILE* f = Platform::OpenRegularFileStream(host.c_str());
    if (!f) {
        LogError("dataset", "%s: cannot open the data set (%s)", path.c_str(), std::strerror(errno));
        return false;
    }
    // The result is kept so that the file is closed on success and failure alike. After a failure
    // the tables read before the damage remain in the data set.
    bool ok = Read(f);
    std::fclose(f);
    if (!ok) LogError("dataset", "%s: the data set is cut short or its tables are malformed", path.c_str());
    return ok;
}

// The header is 33 bytes: four words, the three parts of the default reference, one more word and
// the flag byte.
bool CF_NDDataSet::Read(std::FILE* f) {
    if (!f || Failed(f)) return false;
    ReadU32(f);
    ReadU32(f);
    uint32_t tableCount = ReadU32(f);
    ReadU32(f);
    defaultRef.table = static_cast<int32_t>(ReadU32(f, static_cast<uint32_t>(defaultRef.table)));
    defaultRef.row = static_cast<int32_t>(ReadU32(f, static_cast<uint32_t>(defaultRef.row)));
    defaultRef.column = static_cast<int32_t>(ReadU32(f, static_cast<uint32_t>(defaultRef.column)));
    ReadU32(f);
    headerFlag = ReadU8(f, headerFlag);
    for (uint32_t i = 0; i < tableCount; ++i) {
        // Each table is read completely into a local object first, so a damaged one adds none of
        // its rows to the data set.
        CF_NDTabelle table;
        if (!CF_NDTabelle::Read(f, table)) return false;
        if (table.id < 0) continue;
        auto it = tables.find(table.id);
        if (it == tables.end()) {
            tables.emplace(table.id, std::move(table));
        } else {
            for (auto& [rowId, row] : table.rows) it->second.rows[rowId] = std::move(row);
        }
    }
    return true;
}

// ---- the writer ----

namespace DataSetWriter {

// The inverse of ReadU32: 513 becomes 01 02 00 00.
void U32(std::string& out, uint32_t v) {
    char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
    out.append(b, 4);
}

namespace {
void I32(std::string& out, int32_t v) { U32(out, static_cast<uint32_t>(v)); }
void U8(std::string& out, uint8_t v) { out.push_back(static_cast<char>(v)); }

// The reader takes at most 499 characters back; longer texts would shift every field after them.
bool ShortText(std::string& out, const std::string& text) {
    // Counts up to the first zero inside the string, since the reader would stop there too. An
    // empty text is written as its length alone, because the reader takes no terminator after a 0.
    size_t n = strnlen(text.c_str(), text.size());
    if (n > kShortTextMax) return false;
    U32(out, static_cast<uint32_t>(n));
    if (n > 0) out.append(text.c_str(), n + 1);
    return true;
}
}  // namespace

// tableCount has to equal the number of table records that follow, as the reader relies on it and
// there is no end mark.
void Header(std::string& out, uint32_t tableCount, const CF_NDReference& ref, uint8_t headerFlag) {
    U32(out, 0);
    U32(out, 0);
    U32(out, tableCount);
    U32(out, 0);
    I32(out, ref.table);
    I32(out, ref.row);
    I32(out, ref.column);
    U32(out, 0);
    U8(out, headerFlag);
}

void Cell(std::string& out, const CF_NDCell& cell) {
    U8(out, cell.Type());
    if (!(cell.Type() & kCellText)) {
        U32(out, cell.RawBits());
        return;
    }
    const char* text = cell.ToText();
    // A missing text and an empty one are both written as length 0. Either reads back as a text
    // cell whose ToText() is "".
    size_t n = text ? std::strlen(text) : 0;
    U32(out, static_cast<uint32_t>(n));
    if (n > 0) out.append(text, n + 1);
}

bool Row(std::string& out, const CF_NDRow& row) {
    U32(out, 0);
    U32(out, 0);
    U32(out, static_cast<uint32_t>(row.cells.size()));
    U32(out, 0);
    I32(out, row.id);
    U32(out, 0);
    // A refusal leaves the part already written in the output, so the caller has to discard the
    // string when false comes back.
    if (!ShortText(out, row.texts[0])) return false;
    U32(out, 0);
    U8(out, row.flag);
    for (int k = 1; k < CF_NDRow::kTextCount; ++k) {
        U32(out, 0);
        if (!ShortText(out, row.texts[k])) return false;
    }
    for (const auto& cell : row.cells) Cell(out, cell);
    return true;
}

bool Table(std::string& out, const CF_NDTabelle& table) {
    U32(out, 0);
    U32(out, 0);
    U32(out, static_cast<uint32_t>(table.rows.size()));
    U32(out, 0);
    I32(out, table.id);
    U32(out, 0);
    U8(out, table.flag);
    U32(out, 0);
    if (!ShortText(out, table.name)) return false;
    if (!table.conditions.empty()) {
        out.append("Cond", 4);
        U32(out, static_cast<uint32_t>(table.conditions.size()));
        for (const auto& c : table.conditions)
            if (!ShortText(out, c)) return false;
    }
    // The record carries the row's own id and not the map key. The two agree for rows stored
    // through AddRow() or the reader.
    for (const auto& [id, row] : table.rows)
        if (!Row(out, row)) return false;
    return true;
}

}  // namespace DataSetWriter

bool CF_NDDataSet::Serialize(std::string& out) const {
    DataSetWriter::Header(out, static_cast<uint32_t>(tables.size()), defaultRef, headerFlag);
    // Maps and sets iterate in sorted order, so equal contents give equal bytes whatever the order
    // in which they were added.
    for (const auto& [id, table] : tables)
        if (!DataSetWriter::Table(out, table)) return false;
    return true;
}

}  // namespace TFC
