/*
 * Draws the grass near the current camera as textured quads written into dynamic vertex buffers.
 * RenderGrass gets its data from CurrentGrass, its item limit from GrassBudget and the visible
 * cells, nearest first, from SelectGrassCells; it then writes four vertices per item and sets the
 * shader constants for wind, fading, tuft shapes and bending around one car. The two buffers are
 * filled in turn, and their index and fill level persist between calls, so successive views append
 * to the same buffer. Static objects at the end of the file register the drawing functions and the
 * buffers' handling across a device reset.
 */
#include "scene/Grass.h"
#include "scene/WaypointMarkers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cars/AutoStruct.h"
#include "cars/explosions/Explosions.h"
#include "core/Random.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "core/ReplayState.h"
#include "hud/HudFrame.h"
#include "render/Camera.h"
#include "render/RenderSettings.h"
#include "render/Renderer.h"
#include "render/ShaderTables.h"
#include "scene/DrivingLine.h"
#include "scene/RaceViews.h"
#include "world/DrawQueue.h"
#include "world/ModelDraw.h"
#include "world/WorldFrame.h"
#include "world/scenario/LightParams.h"
#include "world/scenario/Terrain.h"

// Takes precedence over the scenario's grass whenever its cells are set.
GrassData gGrassData;
Gfx::VertexBuffer* gGrassVertexBuffers[2] = {};
// The capacity of each buffer in grass items, not a number of grid cells; the buffers are created
// again from it after a device reset.
int32_t gGrassCellCount = 0;
int32_t gGrassBuffer = 0;
// Items already written to the current buffer; the next draw appends behind them.
uint32_t gGrassFill = 0;

namespace {

constexpr int32_t kGrassDecl = 24;
constexpr int32_t kGrassVs = 27;
constexpr int32_t kGrassPs = 39;
// A sixteenth of a full turn, so the 16 wind rows spread evenly round the circle.
constexpr float kWindStep = 0.39269909f;
constexpr float kGrassTuftWidth = 30.0f, kGrassTuftHeight = 24.0f;  // file units

// The scenario grass seen through GrassData, rebuilt when another grass table is loaded.
std::vector<GrassCell> gScenarioGrassCells;
GrassData gScenarioGrass;
const void* gScenarioGrassSource = nullptr;

const GrassData* CurrentGrass() {
    if (gGrassData.cells) return &gGrassData;
    if (gGrass.records != gScenarioGrassSource) {
        // Remembered before the conversion, so a table that fails to convert isn't tried again at
        // each call; only a different records pointer starts another attempt.
        gScenarioGrassSource = gGrass.records;
        if (!GrassFromScenario(gScenarioGrass, gScenarioGrassCells)) gScenarioGrass = GrassData{};
    }
    return gScenarioGrass.cells ? &gScenarioGrass : nullptr;
}

struct Dir2 {
    float x, z;
};

// Drops the height and normalises what is left. A nearly vertical vector has no usable ground
// direction and returns false, which also avoids dividing by almost nothing.
bool GroundDirection(Vec3 v, Dir2& out) {
    const float l = std::sqrt(v.x * v.x + v.z * v.z);
    if (l <= 0.001f) return false;
    out = {v.x / l, v.z / l};
    return true;
}

// The corner of the cell (relative to the eye) furthest along t, measured along t.
float FurthestCornerAlong(const GrassData& g, int32_t col, int32_t row, const Vec3& eye, Dir2 t) {
    const float x0 = static_cast<float>(col - g.width / 2) * kGrassCellSize;
    const float z0 = static_cast<float>(row - g.height / 2) * kGrassCellSize;
    // Each axis picks the side that t points towards, which gives the largest projection of the
    // four corners. If even that one is not positive, the whole cell lies behind the line through
    // the eye, and the callers can drop it.
    const float x = (t.x > 0.0f ? x0 + kGrassCellSize : x0) - eye.x;
    const float z = (t.z > 0.0f ? z0 + kGrassCellSize : z0) - eye.z;
    return x * t.x + z * t.z;
}

// Widens a 5-bit channel by shifting, so the brightest value is 248 rather than 255.
uint32_t Channel8(uint16_t c, int shift) { return ((c >> shift) & 31u) << 3; }

}  // namespace

// Accepts the tables only if the grid size matches the number of records exactly; the product is
// taken in 64 bits so it can't overflow. On failure out is left empty. On success out.cells points
// into store, which must outlive out and must not be resized while out is in use.
bool GrassFromScenario(GrassData& out, std::vector<GrassCell>& store) {
    out = GrassData{};
    const GrassTables& g = gGrass;
    const int64_t cells = static_cast<int64_t>(g.value1) * g.value2;
    if (g.value1 <= 0 || g.value2 <= 0 || !g.records || !g.instances || cells != g.recordCount || g.instanceCount <= 0)
        return false;
    store.resize(static_cast<size_t>(cells));
    std::memcpy(store.data(), g.records, store.size() * sizeof(GrassCell));
    out.width = g.value1;
    out.height = g.value2;
    out.cells = store.data();
    out.items = g.instances;
    out.itemCount = static_cast<uint32_t>(g.instanceCount);
    out.atlas = g.textures[0];
    out.typeCount = std::clamp(g.nameCount, 1, kMaxGrassTypes);
    for (int32_t k = 0; k < out.typeCount; ++k) {
        // The types sit side by side in the atlas as equal columns of full height: with four
        // types, type 1 spans u from 0.25 to 0.5.
        const float u0 = static_cast<float>(k) / static_cast<float>(out.typeCount);
        const float u1 = static_cast<float>(k + 1) / static_cast<float>(out.typeCount);
        out.types[k] = GrassType{u0, 0.0f, u1, 1.0f, kGrassTuftWidth, kGrassTuftHeight};
    }
    return true;
}

// Reorders the caller's list as well as returning the table: items off the grid are removed and
// the rest sorted by cell. The ranges in the table are valid only for that changed list.
std::vector<uint8_t> BuildGrassCellTable(int32_t width, int32_t height, std::vector<GrassItem>& items) {
    std::vector<uint8_t> out;
    if (width <= 0 || height <= 0) return out;
    auto cellOf = [&](const GrassItem& it) -> int64_t {
        // floor rather than a plain cast, because a cast rounds towards zero and would put a small
        // negative x into the cell right of the middle instead of the one left of it.
        const int64_t c = static_cast<int64_t>(std::floor(it.x / kGrassCellSize)) + width / 2;
        const int64_t r = static_cast<int64_t>(std::floor(it.z / kGrassCellSize)) + height / 2;
        return c < 0 || c >= width || r < 0 || r >= height ? -1 : r * width + c;
    };
    // Must come before the counting, where a cell number of -1 would become a huge index.
    std::erase_if(items, [&](const GrassItem& it) { return cellOf(it) < 0; });
    std::stable_sort(items.begin(), items.end(), [&](const GrassItem& a, const GrassItem& b) { return cellOf(a) < cellOf(b); });
    std::vector<GrassCell> cells(static_cast<size_t>(width) * static_cast<size_t>(height), GrassCell{0, 0});
    for (size_t i = 0; i < items.size(); ++i) {
        GrassCell& c = cells[static_cast<size_t>(cellOf(items[i]))];
        // After the sort each cell's items are contiguous, so the first one met marks the start of
        // the range. Empty cells keep 0, 0.
        if (c.itemCount == 0) c.firstItem = static_cast<uint32_t>(i);
        ++c.itemCount;
    }
    out.resize(cells.size() * sizeof(GrassCell));
    std::memcpy(out.data(), cells.data(), out.size());
    return out;
}

void GrassGridCorner(const GrassData& g, float eyeX, float eyeZ, int32_t& column, int32_t& row) {
    column = static_cast<int32_t>(std::floor(eyeX / kGrassCellSize + static_cast<float>(g.width / 2) + 0.5f));
    row = static_cast<int32_t>(std::floor(eyeZ / kGrassCellSize + static_cast<float>(g.height / 2) + 0.5f));
}

// The reductions multiply. From a capacity of 16000, a reversed view gets 4000, a split screen
// with two cars 3000, and both together 750.
uint32_t GrassBudget(uint32_t capacity, bool reversed, bool splitScreen, int32_t numCars) {
    uint32_t budget = capacity;
    if (reversed) budget >>= 2;
    if (splitScreen) budget = numCars > 2 ? budget / 2 : budget * 3 / 16;
    return budget;
}

// Runs from 0.5 to 2.0 with more than four types, otherwise from 0.75 to 1.5. The steps must stay
// equal, because RenderGrass sends only the first value and the step to the shader.
void GrassScaleTable(int32_t typeCount, float out[16]) {
    for (int32_t k = 0; k < 16; ++k)
        out[k] = typeCount > 4 ? 0.5f + 0.1f * static_cast<float>(k) : 0.75f + 0.05f * static_cast<float>(k);
}

// Unpacks two 5-5-5 colours whose spare top bits together form a shade level s from 0 to 3.
// Without realtime shadows the first colour is scaled by (3 - s) / 3: a channel of 120 becomes 80
// at level 1 and 0 at level 3. The second colour is never darkened and carries no alpha.
void GrassColours(uint16_t c1, uint16_t c2, bool realtimeShadows, uint32_t& out1, uint32_t& out2) {
    uint32_t r = Channel8(c1, 10), g = Channel8(c1, 5), b = Channel8(c1, 0);
    if (!realtimeShadows) {
        const uint32_t s = 2u * (c1 >> 15) + (c2 >> 15);
        auto dark = [s](uint32_t c) { return (c * (3u - s) * 2u + 3u) / 6u; };  // round(c * (3 - s) / 3)
        r = dark(r), g = dark(g), b = dark(b);
    }
    out1 = 0xFF000000u | (r << 16) | (g << 8) | b;
    out2 = (Channel8(c2, 10) << 16) | (Channel8(c2, 5) << 8) | Channel8(c2, 0);
}

// Collects the filled cells around the eye, drops those outside the view's wedge, sorts the rest
// by distance and keeps them while the budget lasts. With no camera or no grid the selection stays
// empty.
void SelectGrassCells(const GrassData& g, uint32_t budget, GrassSelection& out) {
    out.count = 0;
    out.items = 0;
    out.fadeStart = out.fadeEnd = 0.0f;
    if (!gCurrentCamera || !g.cells || g.width <= 0 || g.height <= 0) return;
    const CameraRecord& c = *gCurrentCamera;
    const Vec3 eye = c.eye;

    int32_t r;
    // The reach r in cells and the fade distances belong together: fadeEnd has to lie within the
    // reach, or tufts would vanish at the grid's edge before they have faded.
    if (c.reversed) r = 2, out.fadeStart = 256.0f, out.fadeEnd = 383.5f;
    else if (gGrassDetail > 4) r = 6, out.fadeStart = 940.0f, out.fadeEnd = 1280.0f;
    else r = 4, out.fadeStart = 640.0f, out.fadeEnd = 895.0f;

    int32_t column, row;
    GrassGridCorner(g, eye.x, eye.z, column, row);

    // The view's wedge on the ground, from the frustum's four corner edges.
    bool cull = false;
    Dir2 f{}, dMin{}, dMax{};
    const Vec3 fwd = Mat3Column(c.basis, 2);
    if (GroundDirection(fwd, f)) {
        // The cross product of two neighbouring plane normals runs along the line where the planes
        // meet, which is a corner edge of the view.
        const Vec3 edges[4] = {Cross(c.topPlane, c.leftPlane), Cross(c.rightPlane, c.topPlane),
                               Cross(c.bottomPlane, c.rightPlane), Cross(c.leftPlane, c.bottomPlane)};
        bool all = true, haveMin = false, haveMax = false;
        float sMin = 0.0f, sMax = 0.0f;
        for (const Vec3& e : edges) {
            Dir2 d;
            if (!GroundDirection(e, d)) {
                all = false;
                break;
            }
            // The sine of the angle from the forward direction to the edge on the ground, negative
            // to the left and positive to the right. The extremes give the wedge's two sides; the
            // overlap of 0.1 lets an edge almost straight ahead count for either side.
            const float s = f.z * d.x - f.x * d.z;
            if (s < 0.1f && (!haveMin || s < sMin)) haveMin = true, sMin = s, dMin = d;
            if (s > -0.1f && (!haveMax || s > sMax)) haveMax = true, sMax = s, dMax = d;
        }
        // The sine orders edges correctly only within 90 degrees of forward. If an edge falls
        // outside that, or is nearly vertical as when looking steeply down, culling is off and the
        // cells in reach are all kept.
        cull = all && haveMin && haveMax && dMin.x * f.x + dMin.z * f.z > 0.0f && dMax.x * f.x + dMax.z * f.z > 0.0f;
    }

    SortPairInt pairs[kMaxGrassCellsPerView];
    int32_t n = 0;
    // The upper bounds are exclusive, so the block holds at most 2r by 2r cells, 144 at the
    // largest reach, and clamping keeps it on the grid.
    const int32_t c0 = std::max(column - r, 0), c1 = std::min(column + r, g.width);
    const int32_t r0 = std::max(row - r, 0), r1 = std::min(row + r, g.height);
    for (int32_t rr = r0; rr < r1; ++rr)
        for (int32_t cc = c0; cc < c1; ++cc) {
            const GrassCell& cell = g.cells[rr * g.width + cc];
            if (cell.itemCount == 0) continue;
            // A cell whose range runs past the items is damaged data: it is skipped, never read.
            if (cell.firstItem > g.itemCount || cell.itemCount > g.itemCount - cell.firstItem) continue;
            if (cull) {
                // Drops cells with no corner beyond the projection distance along the view
                // direction.
                if (FurthestCornerAlong(g, cc, rr, eye, f) <= c.projDistance) continue;
                // The left side turned a quarter turn to the right, and below it the right side
                // turned to the left, so both directions point into the wedge. A cell with no
                // corner on the inner side of one of them can't be seen.
                if (FurthestCornerAlong(g, cc, rr, eye, Dir2{dMin.z, -dMin.x}) <= 0.0f) continue;
                if (FurthestCornerAlong(g, cc, rr, eye, Dir2{-dMax.z, dMax.x}) <= 0.0f) continue;
            }
            const float cx = (static_cast<float>(cc - g.width / 2) + 0.5f) * kGrassCellSize - eye.x;
            const float cz = (static_cast<float>(rr - g.height / 2) + 0.5f) * kGrassCellSize - eye.z;
            // The squared distance of the cell's centre is enough for sorting. It is capped before
            // the conversion, since a larger float would not fit the integer key.
            const float d2 = cx * cx + cz * cz;
            if (n < kMaxGrassCellsPerView)
                pairs[n++] = SortPairInt{d2 < 2.0e9f ? static_cast<int32_t>(d2) : INT32_MAX, rr * g.width + cc};
        }
    HeapSortPairs(pairs, n);
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t items = g.cells[pairs[i].value].itemCount;
        // Compared as a subtraction so the sum can't overflow. It stops at the first cell that
        // doesn't fit instead of looking for smaller ones further out, which would leave a bare
        // patch in front of them: with a budget of 100, cells of 60, 50 and 10 give only the
        // first.
        if (items > budget - out.items) break;
        out.items += items;
        out.cells[out.count++] = pairs[i].value;
    }
}

void GrassBendingBox(const AutoStruct& car, Vec3& centre, Vec3& half) {
    // The car's own-frame box placed with its pose: the pose is what a replay shows, while the body's
    // world box is only brought up to date by the physics step. Along the car's own axes its half
    // sizes do not grow as the car turns (its world box would, out to half its length across a car
    // heading east).
    const CarPhysic& b = car.body;
    const float* box = car.obstacleBounds;
    // A box without extent across or along the car counts as unset, and the world bounds serve
    // instead.
    if (box[3] > box[0] && box[5] > box[2]) {
        const Vec3 own = Vec3{box[0] + box[3], box[1] + box[4], box[2] + box[5]} * 0.5f;
        centre = b.worldPosition + Mat3MulVec(b.orientation, own);
        half = Vec3{box[3] - box[0], box[4] - box[1], box[5] - box[2]} * 0.5f;
        return;
    }
    centre = b.worldPosition;
    half = (b.boundsMax - b.boundsMin) * 5.0f;  // engine bounds to file units, halved
}

void RenderGrass() {
    Gfx::Device* dev = gRenderDevice;
    const GrassData* current = CurrentGrass();
    if (!dev || !gCurrentCamera || !current || !current->items) return;
    const GrassData& g = *current;
    // The scenario loader's buffers, or the renderer's own that a device reset makes again.
    const bool own = !gGrass.instanceBuffers[0];
    Gfx::VertexBuffer* const* buffers = own ? gGrassVertexBuffers : gGrass.instanceBuffers;
    const int32_t maxItems = own ? gGrassCellCount : gGrass.maxInstances;
    if (!buffers[0] || !buffers[1] || maxItems <= 0) return;
    const CameraRecord& c = *gCurrentCamera;

    // Bending car: the followed car, or any car nearer to the eye than it.
    int32_t bend = c.followedCar < 0 ? 0 : std::min(c.followedCar, kMaxCars - 1);
    // Favours the followed car: another must be more than 50 units nearer to the eye to replace
    // it. With the followed car 400 away the limit is 350. Below 200 the limit is 0, which no
    // distance can undercut, and beyond 550 it stays at 500.
    float t = Length(gCars[bend].body.worldPosition - c.eye) - 50.0f;
    t = t < 150.0f ? 0.0f : std::min(t, 500.0f);
    for (int32_t i = 0; i < RaceCarCount(); ++i) {
        if (i == bend) continue;
        const float d = Length(gCars[i].body.worldPosition - c.eye);
        // Lowering the limit with each hit leaves the nearest candidate at the end.
        if (d < t) bend = i, t = d;
    }

    uint32_t capacity = static_cast<uint32_t>(std::min<int64_t>(maxItems, kMaxGrassItems));
    // The buffers' real sizes limit the count too, so the writes below can't run past either of
    // them.
    for (int32_t k = 0; k < 2; ++k) capacity = std::min(capacity, buffers[k]->size() / kGrassCellBytes);
    const uint32_t budget =
        GrassBudget(capacity, c.reversed != 0, gRaceInfo.SplitScreen != 0, gRaceInfo.NumCars);
    GrassSelection sel;
    SelectGrassCells(g, budget, sel);
    // A single draw has its own limit. What exceeds it comes off the end of the selection, which
    // holds the furthest cells.
    const uint32_t items = std::min(sel.items, kGrassItemsPerDraw);
    if (items == 0) return;

    // Uses the replay's clock in race mode 1, so the wind moves with the replay.
    const float clock = gRaceMode == 1 ? gReplayTime : gRaceTime;
    float wind[16][4];
    for (int32_t k = 0; k < 16; ++k) {
        // Each row is a small vector of length 0.05 turning with the clock, offset by its share of
        // the circle.
        const float a = static_cast<float>(k) * kWindStep + clock;
        wind[k][0] = 0.05f * std::sin(a), wind[k][1] = 0.05f * std::cos(a), wind[k][2] = wind[k][3] = 0.0f;
    }

    // Switches buffers when the items no longer fit: with a capacity of 1000 and 900 used, another
    // 200 start at the beginning of the other buffer. They fit there because the budget never
    // exceeds the capacity.
    if (gGrassFill + items > capacity) {
        gGrassBuffer ^= 1;
        gGrassFill = 0;
    }
    Gfx::VertexBuffer* vb = buffers[gGrassBuffer & 1];
    void* mem = nullptr;
    // Discarding at the start of a buffer gives fresh memory without waiting for the graphics
    // card. Later appends promise not to touch vertices already written, which earlier draws may
    // still be reading.
    if (vb->Lock(0, 0, &mem, gGrassFill == 0 ? Gfx::kLockDiscard : Gfx::kLockNoOverwrite) != Gfx::kOk || !mem) return;

    float scales[16];
    GrassScaleTable(g.typeCount, scales);
    const bool shadows = dev->pixelBools()[kShadowsFlagRegister] != 0;
    GrassVertex* out = static_cast<GrassVertex*>(mem) + gGrassFill * 4;
    uint32_t written = 0;
    // The limit is tested in both loops because it can fall in the middle of a cell.
    for (int32_t i = 0; i < sel.count && written < items; ++i) {
        const GrassCell& cell = g.cells[sel.cells[i]];
        for (uint32_t k = 0; k < cell.itemCount && written < items; ++k, ++written) {
            const GrassItem& it = g.items[cell.firstItem + k];
            uint32_t col1, col2;
            GrassColours(it.c, it.d, shadows, col1, col2);
            for (uint8_t corner = 0; corner < 4; ++corner) {
                GrassVertex& v = *out++;
                v = GrassVertex{};
                v.x = it.x, v.y = it.y, v.z = it.z;
                // Type times four plus corner, the row number in the corner table uploaded below:
                // type 3, corner 2 gives 14. The largest value, 63 * 4 + 3 = 255, just fits the
                // byte.
                v.packed[0] = static_cast<uint8_t>((it.a & 63) * 4 + corner);
                // Selects one of the 16 sizes of the scale table.
                v.packed[1] = static_cast<uint8_t>(it.b & 15);
                v.packed[2] = it.phase;
                v.colour1 = col1;
                v.colour2 = col2;
            }
        }
    }
    constexpr uint32_t kItemBytes = 4 * sizeof(GrassVertex);
    vb->Unlock(gGrassFill * kItemBytes, written * kItemBytes);
    if (written * 4 < 3) return;

    dev->SetStreamSource(0, vb, 0, kGrassVertexSize);
    dev->SetVertexDeclaration(VertexDeclOf(kGrassDecl));
    dev->SetVertexShader(VertexShaderOf(kGrassVs));
    dev->SetPixelShader(PixelShaderOf(kGrassPs));
    UploadTransposedRows(20, Mat4FromFloats(gViewProjectionMatrix), 4);
    const Vec3 fwd = Mat3Column(c.basis, 2);
    const float c24[8] = {c.eye.x, c.eye.y, c.eye.z, 0.0f,
                          100.0f * fwd.x - c.eye.x, 100.0f * fwd.y - c.eye.y, 100.0f * fwd.z - c.eye.z, 0.0f};
    dev->SetVertexShaderConstantF(24, c24, 2);

    // The bending car's inverse transform maps its box centre to the origin.
    const Mat3& m = gCars[bend].body.orientation;  // columns: the car's axes
    Vec3 centre, half;
    GrassBendingBox(gCars[bend], centre, half);
    float inv[3][4];
    for (int32_t a = 0; a < 3; ++a) {
        const Vec3 axis = Mat3Column(m, a);
        // The axes are perpendicular unit vectors, so using them as rows undoes the rotation. Each
        // row then yields a point's distance from the box centre along one car axis.
        inv[a][0] = axis.x, inv[a][1] = axis.y, inv[a][2] = axis.z, inv[a][3] = -Dot(axis, centre);
    }
    dev->SetVertexShaderConstantF(64, &inv[0][0], 3);
    // The margins added to the half sizes extend the box slightly beyond the car on every side.
    const float c67[4] = {half.x + 4.0f, half.y + 10.0f, half.z + 2.0f, -0.2f};
    dev->SetVertexShaderConstantF(67, c67, 1);
    const float span = sel.fadeStart - sel.fadeEnd;
    // The first two values form a line over distance that is 1 at fadeStart and 0 at fadeEnd; for
    // 640 and 895 the span is -255. The last two rebuild the scale table as start plus index times
    // step, 0.06666667 being 1 / 15 for the 15 steps between 16 entries.
    const float c68[4] = {1.0f / span, -sel.fadeEnd / span, (scales[15] - scales[0]) * 0.06666667f, scales[0]};
    dev->SetVertexShaderConstantF(68, c68, 1);
    float corners[kMaxGrassTypes * 4][4] = {};
    for (int32_t k = 0; k < std::clamp(g.typeCount, 0, kMaxGrassTypes); ++k) {
        const GrassType& ty = g.types[k];
        const float hw = ty.width * 0.5f;
        // The row order must match the corner numbers 0 to 3 packed into the vertices. Each row
        // holds the sideways offset, the height and the texture coordinates, with the foot of the
        // tuft at height 0.
        const float rows[4][4] = {{-hw, 0.0f, ty.uLeft, ty.vBottom},
                                  {-hw, ty.height, ty.uLeft, ty.vTop},
                                  {hw, ty.height, ty.uRight, ty.vTop},
                                  {hw, 0.0f, ty.uRight, ty.vBottom}};
        std::memcpy(corners[k * 4], rows, sizeof rows);
    }
    dev->SetVertexShaderConstantF(80, &corners[0][0], kMaxGrassTypes * 4);
    dev->SetVertexShaderConstantF(144, &wind[0][0], 16);

    const LightValues& lv = gLightValues;
    // Each light colour is multiplied by its strength, which is also passed on its own in the
    // fourth component.
    const float p10[8] = {lv.grassAmbCol[0] * lv.grassAmb, lv.grassAmbCol[1] * lv.grassAmb,
                          lv.grassAmbCol[2] * lv.grassAmb, lv.grassAmb,
                          lv.grassSunCol[0] * lv.grassSun, lv.grassSunCol[1] * lv.grassSun,
                          lv.grassSunCol[2] * lv.grassSun, lv.grassSun};
    dev->SetPixelShaderConstantF(10, p10, 2);

    // Keeps filtering at the atlas border from picking up the opposite edge; wrapping is set again
    // after the draw.
    for (Gfx::SamplerState s : {Gfx::kSampAddressU, Gfx::kSampAddressV, Gfx::kSampAddressW})
        dev->SetSamplerState(0, s, Gfx::kAddressClamp);
    dev->SetSamplerState(0, Gfx::kSampMagFilter, Gfx::kFilterLinear);
    dev->SetSamplerState(0, Gfx::kSampMinFilter, Gfx::kFilterLinear);
    dev->SetSamplerState(0, Gfx::kSampMipFilter, Gfx::kFilterPoint);
    // Texels are either kept or rejected, with no blending, so the tufts can write depth and need
    // no sorting from back to front.
    dev->SetRenderState(Gfx::kRsAlphaTestEnable, 1);
    dev->SetRenderState(Gfx::kRsAlphaRef, 128);
    dev->SetRenderState(Gfx::kRsAlphaFunc, Gfx::kCmpGreaterEqual);
    dev->SetRenderState(Gfx::kRsAlphaBlendEnable, 0);
    dev->SetRenderState(Gfx::kRsZWriteEnable, 1);
    // Adds sampler 0, which reads the atlas, to the sRGB mask; the previous mask returns after the
    // draw.
    const uint32_t keptMask = SetSrgbSamplerMask(gSrgbSamplerMask | 1u);
    dev->SetTexture(0, g.atlas);
    dev->SetIndices(gQuadIndexBuffer);
    // The base vertex skips the items drawn earlier from this buffer, so the shared quad indices
    // can start at 0 each time. Each item takes four vertices and two triangles.
    dev->DrawIndexedPrimitive(Gfx::kPrimTriangleList, static_cast<int32_t>(gGrassFill * 4), 0, written * 4, 0,
                              written * 2);
    // Advanced only now, because the lock offset, the unlocked range and the base vertex above all
    // need the old value.
    gGrassFill += written;
    SetSrgbSamplerMask(keptMask);
    for (Gfx::SamplerState s : {Gfx::kSampAddressU, Gfx::kSampAddressV, Gfx::kSampAddressW})
        dev->SetSamplerState(0, s, Gfx::kAddressWrap);
}

// Every program that links the engine links this file's hooks (Engine/CMakeLists.txt names it to the linker).
extern "C" void mirvalo_scene_hand_offs() {}

namespace {
// The world drawing runs the grass and the driving line in its pass order (world/WorldFrame.h).
struct ScenePasses {
    // Runs during static initialisation, when the object below is constructed, so the hooks are in
    // place before main starts.
    ScenePasses() {
        gWorldScenePasses.grass = RenderGrass;
        gWorldScenePasses.debris = DrawDebrisInstances;
        gWorldScenePasses.drivingLine = RenderDrivingLine;
        InstallWorldMarkerHooks();
        gHudEndFlyover = EndFlyover;  // the intro fade ends the start flyover
    }
};
[[maybe_unused]] const ScenePasses kScenePasses;

// The grass buffers are in the device's default pool: the renderer drops them with its dynamic buffers and,
// across a device reset, they are recreated at their capacity when they existed (render/Renderer.h's hooks).
bool gGrassHeldAtReset = false;
struct GrassDeviceHooks {
    GrassDeviceHooks() {
        // Has to run before the release hook, which clears the pointers this test reads.
        gGrassDeviceLostHook = [] { gGrassHeldAtReset = gGrassVertexBuffers[0] && gGrassCellCount > 0; };
        gGrassBuffersReleaseHook = [] {
            for (Gfx::VertexBuffer*& b : gGrassVertexBuffers)
                if (b) {
                    b->Release();
                    // A cleared pointer makes RenderGrass return early until buffers exist again.
                    b = nullptr;
                }
        };
        gGrassDeviceResetHook = [] {
            if (!gGrassHeldAtReset) return;
            // The capacity outlives the release because gGrassCellCount isn't cleared with the
            // buffers.
            uint32_t bytes = static_cast<uint32_t>(gGrassCellCount) * kGrassCellBytes;
            for (Gfx::VertexBuffer*& b : gGrassVertexBuffers)
                if (gRenderDevice->CreateVertexBuffer(bytes, Gfx::kUsageDynamic | Gfx::kUsageWriteOnly, 0,
                                                      Gfx::kPoolDefault, &b) != Gfx::kOk)
                    b = nullptr;
        };
    }
};
// Never read; its construction is what installs the three hooks.
[[maybe_unused]] const GrassDeviceHooks kGrassDeviceHooks;
}  // namespace
