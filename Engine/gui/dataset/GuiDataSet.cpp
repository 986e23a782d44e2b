/*
 * Looks up menu texts by number in the row of the chosen language and swaps button placeholders
 * for layout tokens. SelectLanguage has to run first, and again after Clear, because GetText reads
 * through the row pointer it sets. Translate hands texts of the form "[12]" to GetText and returns
 * others unchanged.
 */
#include "gui/dataset/GuiDataSet.h"

#include <cstring>

namespace TalGui {
namespace {

struct Placeholder {
    const char* name;
    const char* token;
};

// Button pictures that the text layout engine draws in place of the tokens.
constexpr Placeholder kPlaceholders[] = {
    {"2431::A_Button", "${AButton}"},
    {"2432::B_Button", "${BButton}"},
    {"2433::X_Button", "${XButton}"},
    {"2434::Y_Button", "${YButton}"},
};

}  // namespace

void IDataSet::Clear() {
    // Comes before the base Clear because IsNull() reads through the pointer, which SelectLanguage
    // took from table 0 of this data set.
    if (languageRow && !languageRow->IsNull()) languageRow = nullptr;
    CF_NDDataSet::Clear();
}

void IDataSet::SelectLanguage(int32_t language) {
    languageRow = &GetTable(0).GetRow(language);
    defaultRef = TFC::CF_NDReference{0, language, 1};
}

const char* IDataSet::GetText(int32_t id) {
    if (!languageRow) return "<<NODB>>";
    TFC::CF_NDCell* cell = &TFC::CF_NDCell::Null();
    if (!languageRow->IsNull() && id >= 0 && id < languageRow->CellCount())
        cell = &languageRow->cells[static_cast<size_t>(id)];
    const char* text = cell->ToText();

    int len = 0;
    bool inPlaceholder = false;
    bool replaced = false;
    char name[kPlaceholderNameMax + 1];
    int nameLen = 0;
    for (const char* p = text; *p;) {
        if (!inPlaceholder) {
            if (p[0] == '{' && p[1] == '{') {
                inPlaceholder = true;
                nameLen = 0;
                p += 2;
                continue;
            }
            // Characters past kTextMax are dropped. The closing zero comes on top, so textBuffer
            // must hold kTextMax + 1 bytes.
            if (len < kTextMax) textBuffer[len++] = *p;
            ++p;
            continue;
        }
        if (p[0] == '}' && p[1] == '}') {
            inPlaceholder = false;
            replaced = true;
            p += 2;
            name[nameLen] = 0;
            // {{2431::A_Button}} becomes ${AButton}; an unknown name matches nothing and
            // disappears from the result.
            for (const auto& ph : kPlaceholders) {
                if (std::strcmp(name, ph.name) != 0) continue;
                int tokenLen = static_cast<int>(std::strlen(ph.token));
                if (len + tokenLen < kTextMax) {
                    std::memcpy(textBuffer + len, ph.token, static_cast<size_t>(tokenLen));
                    len += tokenLen;
                }
                break;
            }
            continue;
        }
        if (nameLen < kPlaceholderNameMax) name[nameLen++] = *p;
        ++p;
    }
    textBuffer[len] = 0;
    // Without a closed placeholder the cell's own text is returned, uncut. Otherwise the result
    // lasts only until a later GetText call overwrites textBuffer.
    return replaced ? textBuffer : text;
}

const char* IDataSet::Translate(const char* text) {
    if (!text || text[0] != '[') return text;
    size_t n = std::strlen(text);
    if (n < 3 || text[n - 1] != ']') return text;
    for (size_t i = 1; i + 1 < n; ++i)
        if (text[i] < '0' || text[i] > '9') return text;
    return GetText(TFC::ParseIntClamped(text + 1));
}

}  // namespace TalGui
