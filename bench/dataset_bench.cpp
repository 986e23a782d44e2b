// Loading a data set of realistic size (dozens of tables, thousands of texts in three languages) and
// looking texts up.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "gui/dataset/GuiDataSet.h"

namespace {

// These sizes give 4 x 3000 = 12,000 text cells in table 0 and 40 x 60 x 40 = 96,000 cells in the
// game tables.
constexpr int kTexts = 3000;
constexpr int kGameTables = 40;
constexpr int kRowsPerTable = 60;
constexpr int kItemsPerRow = 40;

TFC::CF_NDCell Text(const std::string& s) {
    TFC::CF_NDCell c;
    c.SetString(s.c_str());
    return c;
}

// Table 0 with rows 1 to 4 (the redirect row and three languages) and game tables of items in
// columns, attributes in rows, mixing numbers, names and references.
const std::string& SampleFile() {
    // Built on the first call and kept, so that every benchmark reads the same bytes.
    static const std::string bytes = [] {
        TFC::CF_NDDataSet ds;
        TFC::CF_NDTabelle lang;
        lang.id = 0;
        lang.name = "Sprachen";
        for (int row = 1; row <= 4; ++row) {
            TFC::CF_NDRow r;
            r.id = row;
            for (int t = 0; t < kTexts; ++t) {
                // Cell t of row 1 holds just its own number in brackets, such as "[57]". In the
                // language rows every 50th text, 60 per language, carries a {{...}} reference.
                if (row == 1)
                    r.cells.push_back(Text("[" + std::to_string(t) + "]"));
                else if (t % 50 == 0)
                    r.cells.push_back(Text("Press {{2431::A_Button}} to continue, text " + std::to_string(t)));
                else
                    r.cells.push_back(Text("Menu text number " + std::to_string(t) + " in language " + std::to_string(row)));
            }
            lang.rows[row] = r;
        }
        ds.tables[0] = lang;
        for (int t = 1; t <= kGameTables; ++t) {
            TFC::CF_NDTabelle table;
            // Ids run 5, 10, up to 200, leaving gaps between them; BM_CellLookup uses the same
            // formula.
            table.id = t * 5;
            table.name = "Table" + std::to_string(t);
            for (int row = 1; row <= kRowsPerTable; ++row) {
                TFC::CF_NDRow r;
                r.id = row;
                for (int item = 0; item < kItemsPerRow; ++item) {
                    TFC::CF_NDCell c;
                    // Twenty rows of each kind: row 3 holds floats, row 1 integers, and row 2
                    // strings such as "[1] item 0" for item 0.
                    if (row % 3 == 0)
                        c.SetFloat(item * 1.5f);
                    else if (row % 3 == 1)
                        c.SetInt(item * row);
                    else
                        c.SetString(("[" + std::to_string(item + 1) + "] item " + std::to_string(item)).c_str());
                    r.cells.push_back(c);
                }
                table.rows[row] = r;
            }
            ds.tables[table.id] = table;
        }
        std::string out;
        ds.Serialize(out);
        return out;
    }();
    return bytes;
}

void Load(TalGui::IDataSet& ds) {
    const std::string& bytes = SampleFile();
    // Reading from memory keeps the disk out of the figures. The const_cast only satisfies
    // fmemopen's signature, as mode "rb" does not write to the buffer.
    std::FILE* f = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
    ds.Read(f);
    std::fclose(f);
}

void BM_LoadDataSet(benchmark::State& state) {
    for (auto _ : state) {
        // A new data set per iteration makes each read start from an empty one; its destruction is
        // timed as well.
        TalGui::IDataSet ds;
        Load(ds);
        benchmark::DoNotOptimize(ds.tables.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(SampleFile().size()));
}
BENCHMARK(BM_LoadDataSet)->Unit(benchmark::kMillisecond);

void BM_LanguageText(benchmark::State& state) {
    TalGui::IDataSet ds;
    Load(ds);
    ds.SelectLanguage(TalGui::kLanguageEnglish);
    int id = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ds.GetText(id));
        // 7 and 3000 share no factor, so the steps reach all 3000 ids before one repeats: after
        // 2996 comes 3.
        id = (id + 7) % kTexts;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LanguageText);

void BM_TranslateCaption(benchmark::State& state) {
    TalGui::IDataSet ds;
    Load(ds);
    ds.SelectLanguage(TalGui::kLanguageGerman);
    // Three bracketed numbers, all below kTexts, and one caption without brackets.
    const char* captions[] = {"[57]", "[850]", "[1234]", "plain caption"};
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ds.Translate(captions[i]));
        // The mask works as a wrap-around because there are exactly four captions; another count
        // needs a different wrap.
        i = (i + 1) & 3;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TranslateCaption);

// The HUD's path: the redirect row of table 0 expanded through the default reference.
void BM_ExpandedText(benchmark::State& state) {
    TalGui::IDataSet ds;
    Load(ds);
    ds.SelectLanguage(TalGui::kLanguageFrench);
    int id = 0;
    for (auto _ : state) {
        // Table 0, row 1, item id: for id 7 the cell read holds "[7]".
        benchmark::DoNotOptimize(ds.GetText(TFC::CF_NDReference{0, 1, id}));
        id = (id + 7) % kTexts;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExpandedText);

void BM_CellLookup(benchmark::State& state) {
    TalGui::IDataSet ds;
    Load(ds);
    int n = 0;
    for (auto _ : state) {
        // For n = 45 this is table 30, row 46, item 5, an integer cell of 5 x 46 = 230. Rows of
        // all three kinds come up, and the sequence repeats after 120 lookups.
        benchmark::DoNotOptimize(ds.GetCellAt((n % kGameTables + 1) * 5, n % kRowsPerTable + 1, n % kItemsPerRow).ToInt());
        ++n;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CellLookup);

}  // namespace
