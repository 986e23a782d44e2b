// Lookups, cell conversions and the expansion of bracket references inside cell texts.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/NumberConvert.h"
#include "gui/dataset/NDDataSet.h"

namespace TFC {
namespace {

// Ample for both formats: the largest float prints as 39 digits plus ".0".
constexpr size_t kConversionBufferSize = 2000;

// One buffer per thread: the data set is also read by the loading thread, and a shared buffer would
// let one thread's number overwrite the other's text mid-read.
thread_local char tConversionBuffer[kConversionBufferSize];

// Bounds on the total work of one expansion. Depth alone does not bound it: a text holding several
// references to itself doubles the work with every level, so a damaged data set could otherwise
// stall the game or exhaust memory. Real texts stay far below both limits.
constexpr int32_t kExpandCallBudget = 20000;
// 1 << 20 is 1048576 bytes.
constexpr size_t kExpandByteBudget = 1 << 20;

// For "7:1:1" with no table 7 the result is "<<Referenzfehler:[7:1:1](Tabellen-ID nicht
// gefunden)>>".
std::string RefError(const std::string& x, const char* why) { return "<<Referenzfehler:[" + x + "](" + why + ")>>"; }

}  // namespace

// One budget is passed by reference through the whole recursion of a single ExpandReferences()
// call, so neighbouring references draw on the same pool. Text counts again at each level that
// appends it.
struct CF_NDDataSet::ExpandBudget {
    int32_t calls = 0;
    size_t bytes = 0;
};

// Parsing stops at the first character that is no digit: "12abc" gives 12 and "abc" gives 0.
// Values beyond int32 are clamped, so "3000000000" gives 2147483647.
int32_t ParseIntClamped(const char* text) {
    if (!text) return 0;
    errno = 0;
    long long v = std::strtoll(text, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

float CF_NDCell::ToFloat() const {
    switch (type_) {
    case kCellFloat: return value_.f;
    case kCellInt: return static_cast<float>(value_.i);
    case kCellText: return value_.text ? static_cast<float>(std::strtod(value_.text, nullptr)) : 0.0f;
    default: return 0.0f;
    }
}

int32_t CF_NDCell::ToInt() const {
    switch (type_) {
    case kCellInt: return value_.i;
    case kCellFloat: {
        return ToInt32Saturated(value_.f);
    }
    // Text is parsed as an integer and not by way of ToFloat(): "3.9" gives 3 here and 3.9 there.
    case kCellText: return ParseIntClamped(value_.text);
    default: return 0;
    }
}

const char* CF_NDCell::ToText() const {
    switch (type_) {
    case kCellText: return value_.text ? value_.text : "";
    case kCellInt: std::snprintf(tConversionBuffer, sizeof tConversionBuffer, "%d", value_.i); return tConversionBuffer;
    case kCellFloat:
        // One decimal is always printed, so 2 becomes "2.0" and 3.14 becomes "3.1".
        std::snprintf(tConversionBuffer, sizeof tConversionBuffer, "%1.1f", static_cast<double>(value_.f));
        return tConversionBuffer;
    default: return "";
    }
}

CF_NDRow& CF_NDTabelle::GetRow(int32_t rowId) {
    if (IsNull()) return CF_NDRow::Null();
    auto it = rows.find(rowId);
    return it == rows.end() ? CF_NDRow::Null() : it->second;
}

CF_NDCell& CF_NDTabelle::GetCell(int32_t rowId, int32_t column) {
    CF_NDRow& row = GetRow(rowId);
    // Columns count from 0, so a row of three cells accepts 0 to 2.
    if (row.IsNull() || column < 0 || column >= row.CellCount()) return CF_NDCell::Null();
    return row.cells[static_cast<size_t>(column)];
}

CF_NDTabelle& CF_NDDataSet::GetTable(int32_t tableId) {
    auto it = tables.find(tableId);
    return it == tables.end() ? CF_NDTabelle::Null() : it->second;
}

CF_NDCell& CF_NDDataSet::GetCellAt(int32_t tableId, int32_t rowId, int32_t column) {
    // No test is needed between the steps: a missing table yields the empty table, that yields the
    // empty row, and that yields the empty cell.
    return GetTable(tableId).GetCell(rowId, column);
}

std::string CF_NDDataSet::GetText(const CF_NDReference& ref) {
    // A missing cell is not an empty text; it reads as ">>LEER<<", and that is what the caller
    // gets.
    const char* text = GetCell(ref).ToText();
    if (!*text) return std::string();
    // The pointer is copied into a std::string for this call, so later conversions may overwrite
    // the thread's buffer during the expansion.
    return ExpandReferences(text, ref, 1);
}

std::string CF_NDDataSet::ExpandReferences(const std::string& text, const CF_NDReference& ref, int32_t depth) {
    ExpandBudget budget;
    return Expand(text, ref, depth, budget);
}

// Checks only the outer form. "-1:2:3" passes here, but ParseCellReference() takes digits alone
// and returns -1, -1, -1, which Expand() then reports as a missing table.
bool IsCellReference(const std::string& text) {
    int groups = 1;
    size_t groupLen = 0;
    for (char c : text) {
        if (c == ':') {
            if (groupLen == 0) return false;
            ++groups;
            groupLen = 0;
        } else if ((c >= '0' && c <= '9') || c == '-') {
            ++groupLen;
        } else {
            return false;
        }
    }
    return groups == 3 && groupLen > 0;
}

CF_NDReference ParseCellReference(const std::string& text) {
    CF_NDReference bad;
    int32_t values[3];
    size_t pos = 0;
    for (int g = 0; g < 3; ++g) {
        size_t start = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
        if (pos == start) return bad;
        values[g] = ParseIntClamped(text.substr(start, pos - start).c_str());
        if (g < 2) {
            if (pos >= text.size() || text[pos] != ':') return bad;
            ++pos;
        }
    }
    // Anything after the third group rejects the whole text: "2:15:3" gives table 2, row 15,
    // column 3, while "2:15:3x" gives the bad reference.
    if (pos != text.size()) return bad;
    return CF_NDReference{values[0], values[1], values[2]};
}

std::string CF_NDDataSet::Expand(const std::string& text, const CF_NDReference& ref, int32_t depth,
                                 ExpandBudget& budget) {
    const std::string full = errorTexts ? "<<Stack voll>>" : "";
    // Compared as unsigned, so a negative depth becomes a huge number and is refused. With the
    // limit at 50, depth 50 still expands and 51 does not.
    if (static_cast<uint32_t>(depth) > static_cast<uint32_t>(refDepthLimit)) return full;
    if (++budget.calls > kExpandCallBudget || budget.bytes > kExpandByteBudget) return full;

    std::string out;
    auto append = [&](const std::string& piece) {
        if (budget.bytes + piece.size() > kExpandByteBudget) {
            // Pushing the count past the limit makes the exhaustion permanent: later pieces are
            // dropped and later Expand() calls return at once, so the recursion unwinds quickly.
            budget.bytes = kExpandByteBudget + 1;
            return;
        }
        budget.bytes += piece.size();
        out += piece;
    };
    // With errorTexts at 0, a bad reference vanishes from the result without a trace.
    auto error = [&](const std::string& msg) {
        if (errorTexts) append(msg);
    };

    // Starting at depth 1 with a limit of 50, the first plain reference is expanded at depth 2 and
    // the 49th at 50; the 50th gets 51 and yields the overflow text.
    int32_t counter = depth;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        if (text[i] != '[') {
            size_t j = text.find('[', i);
            if (j == std::string::npos) j = n;
            append(text.substr(i, j - i));
            i = j;
            continue;
        }
        // Finds the bracket matching the one at i: in "a[b[c]]d" the content is "b[c]". Without a
        // closing bracket, the rest of the text is the content.
        int level = 1;
        size_t j = i + 1;
        for (; j < n; ++j) {
            if (text[j] == '[') {
                ++level;
            } else if (text[j] == ']' && --level == 0) {
                break;
            }
        }
        std::string x = text.substr(i + 1, j - (i + 1));
        i = j < n ? j + 1 : n;
        // The counter grows with every resolved reference, not only with nesting, so the depth
        // limit also ends reference cycles and long reference chains.
        if (x.find('[') != std::string::npos) {
            ++counter;
            // Inner references are resolved first, so they can supply parts of the outer one. If
            // cell 2:3:4 holds "7", then "[1:[2:3:4]:5]" becomes the reference 1:7:5.
            x = Expand(x, ref, counter, budget);
        }
        size_t colons = static_cast<size_t>(std::count(x.begin(), x.end(), ':'));
        if (colons >= 3) {
            error(RefError(x, "zu viele ':'"));
        } else if (IsCellReference(x)) {
            CF_NDReference p = ParseCellReference(x);
            // Only a missing table is an error here. A missing row or column in an existing table
            // puts ">>LEER<<" into the text.
            if (!GetTable(p.table).IsNull()) {
                ++counter;
                append(Expand(GetCell(p).ToText(), p, counter, budget));
            } else {
                error(RefError(x, "Tabellen-ID nicht gefunden"));
            }
        } else if (colons > 0) {
            size_t c = x.find(':');
            std::string left = x.substr(0, c), right = x.substr(c + 1);
            // An empty side keeps the default: "5:" is row 5 with the default column, and ":7" is
            // column 7 of the default row. The split is at the first colon, so "a:4:5" also lands
            // here, as row 0 and column 4.
            CF_NDReference r = defaultRef;
            if (!left.empty()) r.row = ParseIntClamped(left.c_str());
            if (!right.empty()) r.column = ParseIntClamped(right.c_str());
            CF_NDCell& cell = GetCell(r);
            if (cell.IsNull()) {
                error(RefError(x, "Tabellenname nicht gefunden"));
            } else {
                ++counter;
                append(Expand(cell.ToText(), r, counter, budget));
            }
        } else {
            // A bare number is a column of the default row: with the default reference (0, 3, 1),
            // "[12]" reads cell 0:3:12. Words parse as 0 and so end in the unclear-reference
            // message, as do 0 and negative numbers.
            int32_t column = ParseIntClamped(x.c_str());
            if (column > 0) {
                CF_NDReference r{defaultRef.table, defaultRef.row, column};
                CF_NDCell& cell = GetCell(r);
                if (!cell.IsNull()) {
                    ++counter;
                    append(Expand(cell.ToText(), r, counter, budget));
                } else {
                    error(RefError(x, "Zelle nicht gefunden"));
                }
            } else {
                error("<<Unklare Referenz:[" + x + "]>>");
            }
        }
    }
    return out;
}

}  // namespace TFC
