/*
 * Looks up race messages in the game's data set and fills in a number, falling back to an empty
 * text when a lookup step fails.
 */
#include "race/RaceTexts.h"

#include <cstring>

#include "gui/dataset/GuiDataSet.h"

const char* RaceText(int32_t id) {
    auto* dataSet = dynamic_cast<TalGui::IDataSet*>(GetGameDataSet());
    if (!dataSet || !dataSet->languageRow || dataSet->languageRow->IsNull()) return "";
    if (id < 0 || id >= dataSet->languageRow->CellCount()) return "";
    const char* text = dataSet->GetText(id);
    return text ? text : "";
}

std::string FormatRaceText(int32_t id, int32_t number) {
    std::string text = RaceText(id);
    size_t at = text.find("%i");
    if (at == std::string::npos) at = text.find("%d");
    // Both markers are two characters long; a text with neither comes back unchanged.
    if (at != std::string::npos) text.replace(at, 2, std::to_string(number));
    return text;
}
