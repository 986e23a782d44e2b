/*
 * Keeps one global grid with two entry buffers of equal capacity, one being filled and one holding
 * the previous set. BuildCellGrid allocates them, AddCellGridEntry fills the current one, and
 * SwapCellGridBuffers exchanges them. Until a build succeeds the buffers are null and adding
 * returns false.
 */
#include "core/CellGrid.h"

#include <cmath>
#include <new>

namespace {
// Keeps a grid that a broken scenario size would make absurd within reach of memory.
constexpr int64_t kMaxCells = 1 << 22;
constexpr int32_t kMaxEntries = 1 << 20;
}  // namespace

void BuildCellGrid(int32_t capacity, float minX, float minZ, float maxX, float maxZ) {
    FreeCellGrid();
    CellGrid& g = gCellGrid;
    g.originX = minX;
    g.originZ = minZ;
    g.cellSize = kCellGridCellSize;
    g.inverseCellSize = 1.0f / kCellGridCellSize;
    // A width of 1300 gives floor(2.54 + 0.5) = 3 columns; a width of 255 gives 0 and so an empty
    // grid.
    const double cols = std::floor((static_cast<double>(maxX) - minX) / kCellGridCellSize + 0.5);
    const double rows = std::floor((static_cast<double>(maxZ) - minZ) / kCellGridCellSize + 0.5);
    // The negated test also catches NaN extents, and the product is formed in double, so oversized
    // grids are refused before the 32-bit casts.
    if (!(cols >= 1 && rows >= 1) || cols * rows > kMaxCells || capacity < 1 || capacity > kMaxEntries) {
        g.columns = g.rows = 0;
        return;
    }
    g.columns = static_cast<int32_t>(cols);
    g.rows = static_cast<int32_t>(rows);
    g.cellCount = g.columns * g.rows;
    g.cellHeads = new (std::nothrow) CellGridEntry*[g.cellCount]();
    g.current = new (std::nothrow) CellGridEntry[capacity]();
    g.previous = new (std::nothrow) CellGridEntry[capacity]();
    if (!g.cellHeads || !g.current || !g.previous) {
        FreeCellGrid();
        return;
    }
    g.capacity = capacity;
    g.currentCount = g.previousCount = 0;
    SwapCellGridBuffers();
}

void SwapCellGridBuffers() {
    CellGrid& g = gCellGrid;
    CellGridEntry* t = g.current;
    g.current = g.previous;
    g.previous = t;
    // Must come before currentCount is reset, or the previous buffer would look empty.
    g.previousCount = g.currentCount;
    for (int32_t i = 0; i < g.cellCount && g.cellHeads; ++i) g.cellHeads[i] = nullptr;
    g.currentCount = 0;
}

void FreeCellGrid() {
    CellGrid& g = gCellGrid;
    delete[] g.cellHeads;
    delete[] g.current;
    delete[] g.previous;
    g.cellHeads = nullptr;
    g.current = g.previous = nullptr;
    g.currentCount = g.previousCount = g.capacity = 0;
    g.cellCount = g.columns = g.rows = 0;
}

bool AddCellGridEntry(const CellGridEntry& entry) {
    CellGrid& g = gCellGrid;
    if (!g.current || g.currentCount >= g.capacity) return false;
    g.current[g.currentCount++] = entry;
    return true;
}

CellGrid gCellGrid{};
