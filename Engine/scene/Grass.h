// Grass: tufts and small ground objects around the camera from the scenario's grass file. Each view
// pass takes the grid cells it can see, nearest first and within an item budget, writes one point
// record per item (four copies, one per quad corner) into one of two dynamic vertex buffers, and
// lets the vertex shader build, sway, fade and bend each billboard. The buffers are appended to across
// the passes of a frame and discarded only when full.
#pragma once

#include <cstdint>

#include <vector>

#include "Platform/gfx/Gfx.h"
#include "core/MathLib.h"
#include "world/scenario/Terrain.h"  // GrassInstance

constexpr float kGrassCellSize = 256.0f;
constexpr int32_t kMaxGrassTypes = 16;
constexpr uint32_t kMaxGrassItems = 32768;        // buffer capacity in items at most
constexpr uint32_t kGrassItemsPerDraw = 16000;    // one draw call at most
constexpr uint32_t kGrassVertexSize = 32;
constexpr uint32_t kGrassCellBytes = 4 * kGrassVertexSize;  // one item: four corner vertices

class AutoStruct;

struct GrassCell {
    uint32_t firstItem;
    uint32_t itemCount;
};

// One grass item as the scenario loader keeps it: a the type (0..63), b the size class (low 4 bits),
// the phase handed to the shader, c and d the two 5-5-5 colours whose top bits form the baked shadow.
using GrassItem = GrassInstance;

struct GrassType {
    float uLeft, vTop, uRight, vBottom, width, height;
};

struct GrassVertex {
    float x, y, z;
    uint8_t packed[4];  // type * 4 + corner, size class, third byte, 0
    uint32_t colour1;   // 0xFFRRGGBB
    uint32_t colour2;   // 0x00RRGGBB
    uint8_t unused[8];
};
static_assert(sizeof(GrassVertex) == kGrassVertexSize, "vertex declaration 24");

// The renderer's view of the grass: the cell table, the items, the billboard types and the atlas.
struct GrassData {
    int32_t width = 0, height = 0;       // cells of 256 units, centred on the origin
    const GrassCell* cells = nullptr;    // width x height, row-major
    const GrassItem* items = nullptr;
    uint32_t itemCount = 0;
    int32_t typeCount = 0;
    GrassType types[kMaxGrassTypes] = {};
    Gfx::Texture* atlas = nullptr;
};
// Tests set it directly; while it has no cells the grass of the loaded scenario (gGrass) is drawn.
extern GrassData gGrassData;
// The grass of the loaded scenario: header values 1 and 2 are the grid's width and height, the 8-byte
// records its cell table, the names one billboard type each across the first texture (the atlas).
// False (no grass) when the tables do not fit together.
bool GrassFromScenario(GrassData& out, std::vector<GrassCell>& cellStore);
// The writer's side: sorts the items by their cell of a width x height grid (items outside it are
// dropped) and returns the 8-byte cell records GrassFromScenario reads.
std::vector<uint8_t> BuildGrassCellTable(int32_t width, int32_t height, std::vector<GrassItem>& items);

extern Gfx::VertexBuffer* gGrassVertexBuffers[2];
extern int32_t gGrassCellCount;  // the buffers' capacity in items (maximum instance count)
extern int32_t gGrassBuffer;     // the buffer being appended to
extern uint32_t gGrassFill;      // items already in it

// Cells a view takes, nearest first, within the budget.
constexpr int32_t kMaxGrassCellsPerView = 144;  // a 12 x 12 block
struct GrassSelection {
    int32_t cells[kMaxGrassCellsPerView];
    int32_t count;
    uint32_t items;
    float fadeStart, fadeEnd;
};

// Where the grass lies down round a car: the world centre of the car's own box and the box's half
// sizes along the car's axes (file units).
void GrassBendingBox(const AutoStruct& car, Vec3& centre, Vec3& half);

// The grid corner nearest to the eye (the block's centre): column and row.
void GrassGridCorner(const GrassData& grass, float eyeX, float eyeZ, int32_t& column, int32_t& row);
// The item budget of a pass: the capacity, a quarter for mirrors, less in split screen.
uint32_t GrassBudget(uint32_t capacity, bool reversed, bool splitScreen, int32_t numCars);
// The sixteen billboard scales for the scenario's type count.
void GrassScaleTable(int32_t typeCount, float out[16]);
// The two vertex colours of an item; with real-time shadows off the first is darkened by the item's
// baked shadow level.
void GrassColours(uint16_t colour1, uint16_t colour2, bool realtimeShadows, uint32_t& out1, uint32_t& out2);
// Picks, culls, sorts and budgets the cells for gCurrentCamera.
void SelectGrassCells(const GrassData& grass, uint32_t budget, GrassSelection& out);

// Draws the grass for gCurrentCamera; nothing without grass or buffers.
void RenderGrass();
