// The obstacle cell grid over the whole scenario: 512-unit cells with the obstacle registry's
// entries of this frame and of the previous one, so the registry can report what moved.
#pragma once

#include <cstdint>

constexpr float kCellGridCellSize = 512.0f;

// One registered object in one cell: the sort key (cell and object), the object's registry index and
// its change stamp at registration.
struct CellGridEntry {
    uint32_t key;
    int32_t object;
    int32_t stamp;
};

struct CellGrid {
    float originX, originZ;
    float cellSize;
    float inverseCellSize;
    int32_t columns, rows;
    int32_t cellCount;
    CellGridEntry** cellHeads;
    CellGridEntry* current;
    CellGridEntry* previous;
    int32_t currentCount, previousCount;
    int32_t capacity;
};

extern CellGrid gCellGrid;

// Allocates the grid over the rectangle; columns and rows are the extents / 512 rounded to the
// nearest whole number. A rectangle without area or a capacity below 1 leaves an empty grid.
void BuildCellGrid(int32_t capacity, float minX, float minZ, float maxX, float maxZ);
// Makes the current entries the previous ones and empties the current buffer and the cells.
void SwapCellGridBuffers();
// Frees the arrays and zeroes every count; harmless on an empty grid.
void FreeCellGrid();
// Appends an entry to the current buffer; false when the buffer is full.
bool AddCellGridEntry(const CellGridEntry& entry);
