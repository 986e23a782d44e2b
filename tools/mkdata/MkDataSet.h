// Contributions to the demo "FrontEnd2\FrontEnd.ds": each subsystem's mkdata source registers the
// tables and texts it reads, in the readable form of Engine/gui/dataset/DataSetSource.h:
//
//   MKDATA_DATASET(cars, R"(
//   table 23 Autos
//   row 1 | 0 | 1 | 2
//   )");
//
// The GUI writer merges all sources in name order (a table named twice collects the rows of both) and
// writes one file.
#pragma once

namespace mkdata {

struct DataSetSource {
    DataSetSource(const char* name, const char* text);
};

}  // namespace mkdata

#define MKDATA_DATASET(name, text) static ::mkdata::DataSetSource mkdataDataSet_##name(#name, text)
