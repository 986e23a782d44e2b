// Every "[id]" text reference in the front-end sources has a text in German, English and French in
// the demo data set, so no screen of the demo shows a placeholder.
#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "FrontendFixture.h"
#include "gui/dataset/GuiDataSet.h"

namespace {

class DemoTexts : public fetest::FrontendTest {};

TEST_F(DemoTexts, EveryReferenceOfTheScreensHasThreeLanguages) {
    std::set<int> ids;
    const std::regex reference("\"\\[([0-9]+)\\]\"");
    for (const auto& entry : std::filesystem::directory_iterator(std::string(MIRVALO_SOURCE_DIR) + "/Engine/frontend")) {
        if (entry.path().extension() != ".cpp") continue;
        const std::string text = testsupport::ReadFile(entry.path().string());
        for (auto it = std::sregex_iterator(text.begin(), text.end(), reference); it != std::sregex_iterator(); ++it)
            ids.insert(std::stoi((*it)[1].str()));
    }
    ASSERT_GT(ids.size(), 40u);
    for (int language : {2, 3, 4}) {
        gFrontEnd->SelectLanguage(language);
        for (int id : ids) {
            const std::string text = gFrontEnd->dataSet->GetText(id);
            EXPECT_FALSE(text.empty() || text == TFC::kEmptyCellText) << "text " << id << " in language " << language;
        }
    }
}

}  // namespace
