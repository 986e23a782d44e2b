// The GUI's data set: the table database plus the current language row (a row of table 0 whose
// column n holds text n) and the buffer in which controller-button placeholders are replaced.
#pragma once

#include <cstdint>

#include "gui/dataset/NDDataSet.h"

namespace TalGui {

// Language rows of table 0, as the front end numbers them.
constexpr int32_t kLanguageGerman = 2;
constexpr int32_t kLanguageEnglish = 3;
constexpr int32_t kLanguageFrench = 4;

class IDataSet : public TFC::CF_NDDataSet {
public:
    static constexpr int kTextBufferSize = 512;
    static constexpr int kTextMax = 510;
    static constexpr int kPlaceholderNameMax = 78;

    IDataSet() = default;
    IDataSet(const IDataSet&) = delete;
    IDataSet& operator=(const IDataSet&) = delete;
    ~IDataSet() override = default;
    IDataSet* Self() override { return this; }
    // Also forgets the language row when it pointed into the tables being removed.
    void Clear() override;

    // Makes row `language` of table 0 the language row and (0, language, 1) the default reference.
    void SelectLanguage(int32_t language);

    // Text `id` of the current language with the button placeholders replaced; "<<NODB>>" without
    // a language. The result is the cell's own text or textBuffer, valid until the next call.
    const char* GetText(int32_t id);
    using TFC::CF_NDDataSet::GetText;
    // "[digits]" becomes GetText(digits); every other string comes back unchanged.
    const char* Translate(const char* text);

    TFC::CF_NDRow* languageRow = nullptr;
    char textBuffer[kTextBufferSize] = {};
};

}  // namespace TalGui

// The data set the front end has loaded; null while there is no front end.
TFC::CF_NDDataSet* GetGameDataSet();
