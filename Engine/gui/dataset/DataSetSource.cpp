/*
 * Reads the line-based source of a data set and stores its statements as tables, rows and cells in
 * the caller's data set. ParseDataSetSource cuts a line into head words and '|' values, then
 * branches on the keyword. `row`, `cell` and `cond` need an earlier `table` line, whose table
 * stays current until the next one; `header` and `text` do not. Cell values pass through
 * SplitValues and ToCell, which converts texts to Windows-1252. Parsing stops at the first fault,
 * and what earlier statements stored stays in the data set.
 */
#include "gui/dataset/DataSetSource.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace TFC {
namespace {

constexpr int32_t kLanguageTable = 0;
constexpr int32_t kRedirectRow = 1;
// Follows the value order of a `text` line, since value k is stored in row kLanguageRows[k];
// reordering one without the other would swap languages.
constexpr int32_t kLanguageRows[] = {2, 3, 4};
// Column ids beyond this are surely typing errors, and a row is stored dense up to its last column.
constexpr int32_t kMaxColumn = 100000;

struct Cp1252Extra {
    uint32_t codePoint;
    uint8_t byte;
};
// Characters whose Windows-1252 byte lies in 0x80 to 0x9F, such as U+20AC stored as 0x80. Bytes
// 0x81, 0x8D, 0x8F, 0x90 and 0x9D have no entry, so nothing converts to them.
constexpr Cp1252Extra kCp1252Extras[] = {
    {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85}, {0x2020, 0x86},
    {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A}, {0x2039, 0x8B}, {0x0152, 0x8C},
    {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95},
    {0x2013, 0x96}, {0x2014, 0x97}, {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B},
    {0x0153, 0x9C}, {0x017E, 0x9E}, {0x0178, 0x9F},
};

// The casts to unsigned char are needed because isspace is undefined for negative values, which
// UTF-8 bytes from 0x80 up become where char is signed. Blank input gives an empty string.
std::string Trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

struct Value {
    // Makes ToCell keep "12" as a text, where a bare 12 becomes an int cell.
    bool quoted = false;
    std::string text;
};

// Splits "a | "b|c" | d" into values; quotes keep '|' and spaces.
bool SplitValues(const std::string& s, std::vector<Value>& out, std::string& error) {
    size_t i = 0;
    while (true) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        Value v;
        // Only a quote at the start of a value opens a quoted one; later in a bare value it is an
        // ordinary character.
        if (i < s.size() && s[i] == '"') {
            v.quoted = true;
            ++i;
            bool closed = false;
            while (i < s.size()) {
                char c = s[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // An escaped quote is consumed here and so cannot end the value. Escaped
                // characters other than n stand for themselves.
                if (c == '\\' && i < s.size()) {
                    char e = s[i++];
                    v.text.push_back(e == 'n' ? '\n' : e);
                } else {
                    v.text.push_back(c);
                }
            }
            if (!closed) {
                error = "unterminated quote";
                return false;
            }
            while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
            if (i < s.size() && s[i] != '|') {
                error = "text after a quoted value";
                return false;
            }
        } else {
            size_t j = s.find('|', i);
            if (j == std::string::npos) j = s.size();
            v.text = Trim(s.substr(i, j - i));
            i = j;
        }
        out.push_back(std::move(v));
        // The value is stored before this test, so empty input yields one empty value and "a |"
        // yields two, the second empty.
        if (i >= s.size()) return true;
        ++i;  // the '|'
    }
}

bool ParseInt(const std::string& s, int32_t& v) {
    if (s.empty()) return false;
    char* end = nullptr;
    long long x = std::strtoll(s.c_str(), &end, 10);
    // Rejects trailing characters, as in 12a. strtoll clamps on overflow, so numbers too long even
    // for long long fail the range test as well. v is unchanged on failure.
    if (*end || x < INT32_MIN || x > INT32_MAX) return false;
    v = static_cast<int32_t>(x);
    return true;
}

// Tries int, then float, then text: 12 is an int, 1e3 a float of 1000, and 1.2.3 a text because
// strtof stops at the second point.
bool ToCell(const Value& v, bool alwaysText, CF_NDCell& cell, std::string& error) {
    if (!alwaysText && !v.quoted && !v.text.empty()) {
        int32_t i;
        if (ParseInt(v.text, i)) {
            cell.SetInt(i);
            return true;
        }
        char* end = nullptr;
        float f = std::strtof(v.text.c_str(), &end);
        // Asking for a '.' or an exponent letter keeps 3000000000, too large for an int cell, a
        // text instead of turning it into a float.
        if (!*end && v.text.find_first_of(".eE") != std::string::npos) {
            cell.SetFloat(f);
            return true;
        }
    }
    std::string text;
    if (!Utf8ToWindows1252(v.text, text)) {
        error = "text not representable in Windows-1252: " + v.text;
        return false;
    }
    cell.SetString(text.c_str());
    return true;
}

// Creates the row on first use and otherwise returns the existing one, so `cell` and `text` lines
// can add to a row that earlier lines started.
CF_NDRow& RowOf(CF_NDTabelle& table, int32_t rowId) {
    CF_NDRow& row = table.rows[rowId];
    row.id = rowId;
    return row;
}

// Pads with empty texts up to the column before assigning, so writing column 3 of a one-cell row
// adds three cells and then replaces the last. The column must be 0 or more; callers also hold it
// to kMaxColumn, which limits the padding.
void SetCell(CF_NDRow& row, int32_t column, CF_NDCell cell) {
    while (row.CellCount() <= column) {
        CF_NDCell empty;
        empty.SetString("");
        row.cells.push_back(std::move(empty));
    }
    row.cells[static_cast<size_t>(column)] = std::move(cell);
}

}  // namespace

// Decodes one character at a time, then finds its byte. out is cleared first, so it must not be
// the same string as in; on failure it holds what was converted so far. The bytes E2 82 AC build
// up 0x02, 0x82 and then 0x20AC, which the table turns into 0x80.
bool Utf8ToWindows1252(const std::string& in, std::string& out) {
    out.clear();
    for (size_t i = 0; i < in.size();) {
        unsigned char c = static_cast<unsigned char>(in[i]);
        uint32_t cp;
        int extra;
        if (c < 0x80) {
            cp = c;
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            return false;
        }
        // Refuses a sequence cut off by the end of the string before the loop below reads its
        // continuation bytes.
        if (i + static_cast<size_t>(extra) >= in.size() && extra > 0) return false;
        for (int k = 1; k <= extra; ++k) {
            unsigned char d = static_cast<unsigned char>(in[i + static_cast<size_t>(k)]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        i += static_cast<size_t>(extra) + 1;
        // These code points equal their Windows-1252 byte. 0x80 to 0x9F are left out, since
        // control codes there must not pass for the printable characters of those bytes.
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out.push_back(static_cast<char>(cp));
            continue;
        }
        bool found = false;
        for (const auto& e : kCp1252Extras) {
            if (e.codePoint == cp) {
                out.push_back(static_cast<char>(e.byte));
                found = true;
                break;
            }
        }
        if (!found) return false;
    }
    return true;
}

bool ParseDataSetSource(const std::string& source, CF_NDDataSet& out, std::string& error) {
    // Points into out.tables while `text` lines may add table 0, so that container has to keep
    // element addresses when it grows.
    CF_NDTabelle* table = nullptr;
    int lineNo = 0;
    size_t pos = 0;
    auto fail = [&](const std::string& what) {
        error = "line " + std::to_string(lineNo) + ": " + what;
        return false;
    };
    while (pos <= source.size()) {
        size_t end = source.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = source.size();
        std::string line = Trim(source.substr(pos, end - pos));
        ++lineNo;
        pos = end + 1;
        // Takes CR LF as one line end, so the line numbers in errors stay right; a lone CR or LF
        // also ends a line.
        if (end < source.size() && source[end] == '\r' && pos < source.size() && source[pos] == '\n') ++pos;
        if (line.empty() || line[0] == '#') {
            if (end >= source.size()) break;
            continue;
        }
        size_t bar = line.find('|');
        std::string head = Trim(line.substr(0, bar));
        std::string rest = bar == std::string::npos ? std::string() : line.substr(bar + 1);
        std::vector<std::string> words;
        for (size_t i = 0; i < head.size();) {
            while (i < head.size() && std::isspace(static_cast<unsigned char>(head[i]))) ++i;
            size_t j = i;
            while (j < head.size() && !std::isspace(static_cast<unsigned char>(head[j]))) ++j;
            if (j > i) words.push_back(head.substr(i, j - i));
            i = j;
        }
        // A line that starts with '|' has no words, so kw is the empty head and matches no
        // statement.
        const std::string& kw = words.empty() ? head : words[0];
        std::vector<Value> values;
        if (bar != std::string::npos) {
            std::string why;
            // Runs before the keyword is looked at, so a `cond` text with a '|' must pass the
            // quote checks too, although its values are not used.
            if (!SplitValues(rest, values, why)) return fail(why);
        }

        if (kw == "header") {
            int32_t v[4] = {0, 0, 0, 0};
            if (words.size() < 4 || words.size() > 5) return fail("header <table> <row> <column> [flag]");
            for (size_t k = 1; k < words.size(); ++k)
                if (!ParseInt(words[k], v[k - 1])) return fail("bad number " + words[k]);
            out.defaultRef = CF_NDReference{v[0], v[1], v[2]};
            out.headerFlag = static_cast<uint8_t>(v[3]);
        } else if (kw == "table") {
            int32_t id;
            if (words.size() < 2 || !ParseInt(words[1], id) || id < 0) return fail("table <id> [name]");
            // Cuts after the id instead of joining words, so the spacing inside a name survives.
            // The keyword has no digits, so the search cannot hit it by mistake.
            std::string name = Trim(head.substr(head.find(words[1]) + words[1].size()));
            CF_NDTabelle& t = out.tables[id];
            t.id = id;
            // The first statement that names the table gives the name (a `text` line may have made it).
            if (t.name.empty() && !Utf8ToWindows1252(name, t.name)) return fail("bad table name");
            table = &t;
        } else if (kw == "cond") {
            if (!table) return fail("cond outside a table");
            std::string text;
            // Skips the four letters of the keyword but reads the whole line, so a '|' stays part
            // of the condition. The length limit counts converted bytes, not UTF-8 ones.
            if (!Utf8ToWindows1252(Trim(line.substr(4)), text) || text.empty() || text.size() > kShortTextMax)
                return fail("bad condition");
            table->conditions.insert(text);
        } else if (kw == "row") {
            int32_t id;
            if (!table) return fail("row outside a table");
            if (words.size() != 2 || !ParseInt(words[1], id) || id < 0) return fail("row <id> | cells");
            CF_NDRow& row = RowOf(*table, id);
            // A repeated `row` replaces the cells of that row, including those set by `cell`
            // lines; without a '|' the row ends up empty.
            row.cells.clear();
            for (size_t k = 0; k < values.size(); ++k) {
                CF_NDCell cell;
                std::string why;
                if (!ToCell(values[k], false, cell, why)) return fail(why);
                row.cells.push_back(std::move(cell));
            }
        } else if (kw == "cell") {
            int32_t rowId, column;
            if (!table) return fail("cell outside a table");
            if (words.size() != 3 || !ParseInt(words[1], rowId) || !ParseInt(words[2], column) || rowId < 0 ||
                column < 0 || column > kMaxColumn || values.size() != 1)
                return fail("cell <row> <column> | value");
            CF_NDCell cell;
            std::string why;
            if (!ToCell(values[0], false, cell, why)) return fail(why);
            SetCell(RowOf(*table, rowId), column, std::move(cell));
        } else if (kw == "text") {
            int32_t id;
            // The id serves as a column, hence the kMaxColumn limit.
            if (words.size() != 2 || !ParseInt(words[1], id) || id < 0 || id > kMaxColumn)
                return fail("text <id> | German | English | French");
            if (values.size() != 3) return fail("text needs three languages");
            CF_NDTabelle& lang = out.tables[kLanguageTable];
            lang.id = kLanguageTable;
            for (int k = 0; k < 3; ++k) {
                CF_NDCell cell;
                std::string why;
                // alwaysText keeps a bare 2024 a string cell. A failure in a later language leaves
                // the earlier ones stored.
                if (!ToCell(values[static_cast<size_t>(k)], true, cell, why)) return fail(why);
                SetCell(RowOf(lang, kLanguageRows[k]), id, std::move(cell));
            }
            // Text 7 puts "[7]" in column 7, the form that IDataSet::Translate turns into
            // GetText(7).
            CF_NDCell redirect;
            redirect.SetString(("[" + std::to_string(id) + "]").c_str());
            SetCell(RowOf(lang, kRedirectRow), id, std::move(redirect));
        } else {
            return fail("unknown statement " + kw);
        }
        if (end >= source.size()) break;
    }
    return true;
}

}  // namespace TFC
