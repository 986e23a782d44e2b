// The data set loader on arbitrary bytes, followed by the lookups the game makes on what it loaded.
#include <cstdint>
#include <cstdio>
#include <string>

#include "gui/dataset/GuiDataSet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::FILE* f = bytes.empty() ? std::tmpfile() : fmemopen(bytes.data(), bytes.size(), "rb");
    if (!f) return 0;
    TalGui::IDataSet ds;
    ds.Read(f);
    std::fclose(f);

    ds.SelectLanguage(TalGui::kLanguageEnglish);
    int budget = 2000;  // bound the lookups on large inputs
    for (auto& [tableId, table] : ds.tables) {
        for (auto& [rowId, row] : table.rows) {
            for (int32_t col = 0; col < row.CellCount() && budget > 0; ++col, --budget) {
                TFC::CF_NDReference ref{tableId, rowId, col};
                std::string text = ds.GetText(ref);
                (void)ds.GetCell(ref).ToInt();
                (void)ds.GetCell(ref).ToFloat();
                (void)ds.Translate(ds.GetCell(ref).ToText());
                if (tableId == 0) (void)ds.GetText(col);
            }
        }
    }
    (void)ds.GetText(-1);
    (void)ds.GetText(1 << 30);
    return 0;
}
