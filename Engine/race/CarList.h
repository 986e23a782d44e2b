// The car list of the car screens: the cars of data-set table 23 that a race may use, grouped into
// car classes (groups), with the current class and, per class, the current car. Locked cars stay in
// the list unless the caller asks for released cars only; the screens refuse them on confirm.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "race/RaceData.h"

namespace TFC {
class CF_NDDataSet;
}

struct CarEntry {
    int32_t id = 0;            // column of table 23
    int32_t classValue = 0;    // row 4
    int32_t releaseLevel = 0;  // row 6
    int32_t group = 0;         // row 7: the car class
    int32_t available = 0;     // listed: present, with a class, allowed by the filter
    int32_t released = 0;      // row 5
    std::string name;          // row 3
    std::string className;     // row 52
    std::string picture;       // row 53: "folder\file" of the list picture
    std::string viewName;      // table 30 row 2 at the car's physics column: base name of the view images
};

struct CarGroup {
    int32_t group = 0;
    int32_t count = 0;
    int32_t first = 0;     // index of the group's first entry
    int32_t selected = 0;  // the current car within the group
};

class CarList {
public:
    // Rebuilds the list from table 23. The current class and car are the wanted car's when it is
    // listed and released, else those of the first released listed car, else the first listed car.
    void Build(TFC::CF_NDDataSet* dataSet, const IdList* filter, int32_t wantedCar, bool releasedOnly);
    void Clear();
    // Step the current car within its class, wrapping; nothing with fewer than two cars.
    void PreviousCar();
    void NextCar();
    int32_t GroupCount() const { return static_cast<int32_t>(groups.size()); }
    // Null when the list has no class.
    const CarGroup* CurrentGroup() const;
    CarGroup* CurrentGroup();
    const CarEntry* CurrentCar() const;
    // The entry of row r of the current class; null outside it.
    const CarEntry* GroupEntry(int32_t row) const;

    std::vector<CarEntry> entries;
    int32_t currentGroup = 0;
    std::vector<CarGroup> groups;
};
