// The GUI's demo content: the table database "FrontEnd2\FrontEnd.ds", built from the readable
// sources that the subsystems register (the menu texts are in frontend_tables.txt).
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "MkData.h"
#include "MkDataSet.h"
#include "gui/dataset/DataSetSource.h"
#include "gui/dataset/NDDataSet.h"

namespace mkdata {
namespace {

// Gathers data set texts in one registry and turns them into a single table file. Each
// DataSetSource constructor adds a name and a text; WriteGuiContent later parses them all into one
// data set, serializes it and writes the bytes. Only the pointers are kept, so both strings must
// outlive the write.
struct Source {
    const char* name;
    const char* text;
};

// A function-local static is built on first call, so constructors running during static
// initialization in other source files find the list ready.
std::vector<Source>& Sources() {
    static std::vector<Source> sources;
    return sources;
}

constexpr const char kFrontEndTables[] =
#include "frontend_tables.txt"
    ;

MKDATA_DATASET(frontend, kFrontEndTables);

bool WriteGuiContent(const std::string& dir) {
    auto sources = Sources();
    // Initialization order across source files is unspecified; sorting by name fixes the parse
    // order, and equal names keep their registration order.
    std::stable_sort(sources.begin(), sources.end(),
                     [](const Source& a, const Source& b) { return std::string(a.name) < b.name; });
    TFC::CF_NDDataSet dataSet;
    for (const auto& s : sources) {
        std::string error;
        if (!TFC::ParseDataSetSource(s.text, dataSet, error)) {
            std::fprintf(stderr, "mirvalo-mkdata: data set source %s: %s\n", s.name, error.c_str());
            return false;
        }
    }
    std::string bytes;
    if (!dataSet.Serialize(bytes)) {
        std::fprintf(stderr, "mirvalo-mkdata: a data set text is too long for its field\n");
        return false;
    }
    return WriteBytes(dir, "FrontEnd2\\FrontEnd.ds", bytes.data(), bytes.size());
}

}  // namespace

DataSetSource::DataSetSource(const char* name, const char* text) { Sources().push_back({name, text}); }

}  // namespace mkdata

MKDATA_WRITER(gui, mkdata::WriteGuiContent);
