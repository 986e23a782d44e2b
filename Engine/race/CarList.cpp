/*
 * Builds the selectable car list from the data set and tracks the current class and the current
 * car in each class. Build reads one entry per table column, sorts the usable ones to the front by
 * class, then cuts that front part into groups that refer to entries by index. The accessors and
 * stepping methods rely on this layout, so entries must not be reordered without rebuilding the
 * groups.
 */
#include "race/CarList.h"

#include <algorithm>

#include "gui/dataset/NDDataSet.h"

namespace {

constexpr int32_t kCarTable = 23;
constexpr int32_t kCarViewTable = 30;
constexpr int32_t kPresentRow = 1;
constexpr int32_t kPhysicsRow = 2;
constexpr int32_t kNameRow = 3;
constexpr int32_t kClassValueRow = 4;
constexpr int32_t kReleasedRow = 5;
constexpr int32_t kReleaseLevelRow = 6;
constexpr int32_t kGroupRow = 7;
constexpr int32_t kClassNameRow = 52;
constexpr int32_t kPictureRow = 53;
constexpr int32_t kViewNameRow = 2;

int32_t Int(TFC::CF_NDDataSet& data, int32_t table, int32_t row, int32_t column) {
    const TFC::CF_NDCell& cell = data.GetCellAt(table, row, column);
    return cell.IsNull() ? 0 : cell.ToInt();
}

// A missing cell is no text (the empty cell's own text is a marker, not a name).
std::string Text(TFC::CF_NDDataSet& data, int32_t table, int32_t row, int32_t column) {
    const TFC::CF_NDCell& cell = data.GetCellAt(table, row, column);
    if (cell.IsNull()) return std::string();
    return data.GetText(TFC::CF_NDReference{table, row, column});
}

}  // namespace

void CarList::Clear() {
    entries.clear();
    groups.clear();
    currentGroup = 0;
}

// A null data set leaves the list empty, and a null filter lets every car through. Pointers handed
// out earlier by the accessors do not survive a rebuild.
void CarList::Build(TFC::CF_NDDataSet* data, const IdList* filter, int32_t wantedCar, bool releasedOnly) {
    Clear();
    if (!data) return;
    const int32_t columns = data->GetTable(kCarTable).GetRow(kPresentRow).CellCount();
    // Column 0 is skipped, so an entry's id is its column but not its index in the vector.
    for (int32_t c = 1; c < columns; ++c) {
        CarEntry e;
        e.id = c;
        e.classValue = Int(*data, kCarTable, kClassValueRow, c);
        e.releaseLevel = Int(*data, kCarTable, kReleaseLevelRow, c);
        e.group = Int(*data, kCarTable, kGroupRow, c);
        e.released = Int(*data, kCarTable, kReleasedRow, c);
        e.available = Int(*data, kCarTable, kPresentRow, c) >= 1 && e.group >= 1 ? 1 : 0;
        // Refused cars are only marked here; they stay in entries but never enter a group.
        if (filter && !filter->Contains(c)) e.available = 0;
        if (releasedOnly && e.released < 1) e.available = 0;
        e.name = Text(*data, kCarTable, kNameRow, c);
        e.className = Text(*data, kCarTable, kClassNameRow, c);
        e.picture = Text(*data, kCarTable, kPictureRow, c);
        const int32_t physics = Int(*data, kCarTable, kPhysicsRow, c);
        // The physics value is itself a column of the view table; below 1 the view name stays
        // empty.
        if (physics >= 1) e.viewName = Text(*data, kCarViewTable, kViewNameRow, physics);
        entries.push_back(std::move(e));
    }
    // Availability must come first and class second, since the grouping below needs both in
    // unbroken runs. As (available, group), the cars (1,2), (0,1), (1,1) become (1,1), (1,2),
    // (0,1). The id settles the remaining ties.
    std::stable_sort(entries.begin(), entries.end(), [](const CarEntry& a, const CarEntry& b) {
        if (a.available != b.available) return a.available > b.available;
        if (a.group != b.group) return a.group < b.group;
        if (a.releaseLevel != b.releaseLevel) return a.releaseLevel < b.releaseLevel;
        if (a.classValue != b.classValue) return a.classValue < b.classValue;
        return a.id < b.id;
    });
    // Stops at the first unavailable entry, as all after it are unavailable too. The example above
    // gives class 1 with first 0 and class 2 with first 1.
    for (int32_t i = 0; i < static_cast<int32_t>(entries.size()) && entries[static_cast<size_t>(i)].available; ++i) {
        const CarEntry& e = entries[static_cast<size_t>(i)];
        if (groups.empty() || groups.back().group != e.group) groups.push_back(CarGroup{e.group, 0, i, 0});
        ++groups.back().count;
    }
    // The wanted car when it may be driven, else the first released car, else the first listed one.
    int32_t firstReleased = -1, wanted = -1;
    for (int32_t g = 0; g < GroupCount(); ++g) {
        const CarGroup& group = groups[static_cast<size_t>(g)];
        for (int32_t r = 0; r < group.count; ++r) {
            const CarEntry& e = entries[static_cast<size_t>(group.first + r)];
            // A locked car is never preselected here, even when it is the wanted one.
            if (e.released < 1) continue;
            if (firstReleased < 0) firstReleased = group.first + r;
            if (e.id == wantedCar && wanted < 0) wanted = group.first + r;
        }
    }
    const int32_t pick = wanted >= 0 ? wanted : firstReleased;
    // With no released car, the zeros already in currentGroup and selected stand, which is the
    // first listed car.
    if (pick < 0) return;
    for (int32_t g = 0; g < GroupCount(); ++g) {
        CarGroup& group = groups[static_cast<size_t>(g)];
        if (pick >= group.first && pick < group.first + group.count) {
            currentGroup = g;
            // Only this class gets a new selection; the others start at their first car. Entry 5
            // in a group starting at 3 is stored as 2.
            group.selected = pick - group.first;
        }
    }
}

const CarGroup* CarList::CurrentGroup() const {
    if (currentGroup < 0 || currentGroup >= GroupCount()) return nullptr;
    return &groups[static_cast<size_t>(currentGroup)];
}

CarGroup* CarList::CurrentGroup() {
    if (currentGroup < 0 || currentGroup >= GroupCount()) return nullptr;
    return &groups[static_cast<size_t>(currentGroup)];
}

const CarEntry* CarList::GroupEntry(int32_t row) const {
    const CarGroup* group = CurrentGroup();
    if (!group || row < 0 || row >= group->count) return nullptr;
    // Rows count from the start of the class, so the group's first index is added.
    return &entries[static_cast<size_t>(group->first + row)];
}

const CarEntry* CarList::CurrentCar() const {
    const CarGroup* group = CurrentGroup();
    return group ? GroupEntry(group->selected) : nullptr;
}

void CarList::PreviousCar() {
    CarGroup* group = CurrentGroup();
    if (!group || group->count < 2) return;
    // Adding count before subtracting keeps the left side of the remainder from going negative:
    // with 3 cars, 0 steps to (0 + 3 - 1) % 3 = 2.
    group->selected = (group->selected + group->count - 1) % group->count;
}

void CarList::NextCar() {
    CarGroup* group = CurrentGroup();
    if (!group || group->count < 2) return;
    group->selected = (group->selected + 1) % group->count;
}
