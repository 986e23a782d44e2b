/*
 * Reads the two shadow files into globals: a grid of sun depths that a point query interpolates,
 * and a grid of mesh cells over shared vertex and index buffers on the device. For both, the
 * loader reads the file as a whole and hands its bytes to a decoder, which drops the previous data
 * first and checks sizes before it copies. The height map lives in plain memory and works without
 * a device, while the mesh is refused without one. The encoders write the same layouts from
 * memory.
 */
#include "world/scenario/ShadowMap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/Log.h"
#include "render/Renderer.h"
#include "world/scenario/ScenarioBytes.h"

ShadowHeightMap gShadowHeightMap;
ShadowMesh gShadowMesh;
Mat3 gShadowMeshBasis = Mat3Identity();
float gCascadeGridBounds[kShadowGridCascades][4] = {};

// Both intervals are closed, so boxes that only touch overlap: {0, 0, 10, 10} against {10, 0, 20,
// 10} gives true, since 10 >= 10. A NaN in either box makes its comparison false and the cell
// counts as outside.
bool ShadowCellInBounds(const float e[4], const float b[4]) {
    return e[0] <= b[2] && e[2] >= b[0] && e[1] <= b[3] && e[3] >= b[1];
}

namespace {

constexpr size_t kMaxShadowFileBytes = size_t{512} << 20;
constexpr int32_t kShadowMeshHeaderSize = 96;
// 2^26 samples take 256 MiB as floats; a map of 8192 x 8192 just reaches the limit.
constexpr int64_t kMaxShadowSamples = int64_t{1} << 26;

}  // namespace

// The header stays as it was, so whether a map is loaded must be read from the heights pointer.
void FreeShadowHeightMap() {
    delete[] gShadowHeightMap.heights;
    gShadowHeightMap.heights = nullptr;
}

bool DecodeShadowHeightMap(const uint8_t* data, size_t size, const char* name) {
    FreeShadowHeightMap();
    gShadowHeightMap.header = ShadowHeightMapHeader{};
    ByteCursor in(data, size);
    ShadowHeightMapHeader h{};
    if (!in.Get(h)) {
        LogWarning("world", "%s: shadow height map shorter than its header", name);
        return false;
    }
    // Stored before the checks: a map refused below keeps its header here, with null heights.
    gShadowHeightMap.header = h;
    // The query interpolates between neighbouring samples and divides by the spacings: a map of
    // fewer than 2 x 2 samples or with a zero or broken spacing answers nothing.
    const int64_t samples = static_cast<int64_t>(h.width) * h.height;
    if (h.width < 2 || h.height < 2 || samples > kMaxShadowSamples || !(h.du != 0.0f) || !(h.dv != 0.0f) ||
        !(h.dw != 0.0f) || !std::isfinite(h.du) || !std::isfinite(h.dv) || !std::isfinite(h.dw)) {
        LogWarning("world", "%s: shadow height map of %d x %d samples is not usable", name, h.width, h.height);
        return false;
    }
    // Tested before the allocation, so a header that promises more samples than the file holds
    // reserves no memory.
    if (!in.Has(static_cast<uint64_t>(samples) * 4)) {
        LogWarning("world", "%s: shadow height map short in its samples", name);
        return false;
    }
    gShadowHeightMap.heights = new (std::nothrow) float[static_cast<size_t>(samples)];
    if (!gShadowHeightMap.heights) return false;
    in.Take(gShadowHeightMap.heights, static_cast<uint64_t>(samples) * 4);
    return true;
}

bool LoadShadowHeightMap(const char* path) {
    std::vector<uint8_t> bytes;
    // Freed before the read, so that an unreadable file leaves no map from an earlier load behind.
    FreeShadowHeightMap();
    if (!ReadScenarioFile(path, bytes, kMaxShadowFileBytes, true)) return false;
    return DecodeShadowHeightMap(bytes.data(), bytes.size(), path);
}

// The caller passes width x height samples. The number is not compared with the header here; with
// fewer, the decoder finds the file short.
void EncodeShadowHeightMap(const ShadowHeightMapHeader& h, const std::vector<float>& heights, std::vector<uint8_t>& out) {
    out.clear();
    AppendValue(out, h);
    AppendBytes(out, heights.data(), heights.size() * 4);
}

// Projects the point onto the map axes, giving u and v in samples and w in depth steps, then
// compares w with the depth blended from the four samples around (u, v). With u0 = 0, du = 2 and a
// projection of 5, u is 2.5: samples 2 and 3 count half each.
bool IsPointInShadow(float x, float y, float z) {
    const float* s = gShadowHeightMap.heights;
    if (!s) return false;
    const ShadowHeightMapHeader& h = gShadowHeightMap.header;
    const float* m = h.matrix;
    const float u = (m[0] * x + m[3] * y + m[6] * z - h.u0) / h.du;
    const float v = (m[1] * x + m[4] * y + m[7] * z - h.v0) / h.dv;
    const float w = (m[2] * x + m[5] * y + m[8] * z - h.w0) * (1.0f / h.dw);
    // Decoding checks the spacings but not the origins or the matrix, and the point may be broken
    // too. A NaN would pass through the clamp, and converting it to an integer is undefined.
    if (!std::isfinite(u) || !std::isfinite(v)) return false;
    // Clamped in float first: a point far off the map must not overflow the conversion.
    const int32_t iu = static_cast<int32_t>(std::clamp(std::floor(u), 0.0f, static_cast<float>(h.width - 2)));
    const int32_t iv = static_cast<int32_t>(std::clamp(std::floor(v), 0.0f, static_cast<float>(h.height - 2)));
    const float fu = std::fmod(u, 1.0f), fv = std::fmod(v, 1.0f);
    const size_t row = static_cast<size_t>(h.width);
    // The clamps stop one short of the last column and row, so the neighbours at + 1 and at + row
    // + 1 exist. In a 2 x 2 map iu and iv are 0 and the furthest index is 3, the last sample.
    const size_t at = static_cast<size_t>(iv) * row + static_cast<size_t>(iu);
    const float height = s[at] * (1 - fu) * (1 - fv) + s[at + 1] * fu * (1 - fv) + s[at + row] * (1 - fu) * fv +
                         s[at + row + 1] * fu * fv;
    // The added du / dw is one sample spacing expressed in depth steps, a margin against a surface
    // shading itself through interpolation error. With du = 2 and dw = 0.5 a point must lie more
    // than 4 steps behind the surface.
    return w > height + h.du / h.dw;
}

void FreeShadowMesh() {
    // Goes over all slots instead of vertexBufferCount: a buffer that was created but could not be
    // locked is in its slot without being counted.
    for (int32_t i = 0; i < kShadowMeshMaxBuffers; ++i) {
        if (gShadowMesh.vertexBuffers[i]) gShadowMesh.vertexBuffers[i]->Release();
    }
    if (gShadowMesh.indexBuffer) gShadowMesh.indexBuffer->Release();
    delete[] gShadowMesh.cells;
    gShadowMesh = ShadowMesh{};
    gShadowMeshBasis = Mat3Identity();
}

bool DecodeShadowMesh(const uint8_t* data, size_t size, const char* name) {
    FreeShadowMesh();
    ByteCursor in(data, size);
    uint8_t h[kShadowMeshHeaderSize];
    // Cells and buffers go straight into the global mesh as they are made, so every failure after
    // the first free leaves through here to clear what exists so far.
    auto fail = [&](const char* what) {
        LogWarning("world", "%s: shadow mesh %s; no shadow mesh", name, what);
        FreeShadowMesh();
        return false;
    };
    if (!in.Take(h, sizeof h)) return fail("shorter than its header");
    const int32_t w = LoadAt<int32_t>(h, 12), hh = LoadAt<int32_t>(h, 16), cells = LoadAt<int32_t>(h, 20);
    const int32_t buffers = LoadAt<int32_t>(h, 24), indexCount = LoadAt<int32_t>(h, 32);
    // The 64-bit product must equal the cell count, which also rules out a negative count. A grid
    // of no cells passes, but at least one vertex buffer and one triangle are required.
    if (LoadAt<int32_t>(h, 0) != kShadowMeshMagic || LoadAt<int32_t>(h, 4) != kShadowMeshVersion || LoadAt<int32_t>(h, 8) != 0 ||
        w < 0 || hh < 0 || static_cast<int64_t>(w) * hh != cells || buffers < 1 || buffers > kShadowMeshMaxBuffers ||
        LoadAt<int32_t>(h, 28) < 3 || indexCount <= 0 || indexCount % 3 != 0)
        return fail("header is invalid");
    const uint8_t* cellBytes = in.Span(static_cast<uint64_t>(cells) * sizeof(ShadowMeshCell));
    if (!cellBytes) return fail("is short in its cells");
    gShadowMesh.cells = new (std::nothrow) ShadowMeshCell[static_cast<size_t>(cells) + 1];
    if (!gShadowMesh.cells) return fail("cells cannot be allocated");
    std::memcpy(gShadowMesh.cells, cellBytes, static_cast<size_t>(cells) * sizeof(ShadowMeshCell));
    gShadowMesh.gridWidth = w;
    gShadowMesh.gridHeight = hh;
    gShadowMesh.cellCount = cells;
    // All sizes are read and every cell checked before any buffer is made.
    const uint8_t* vertexBytes[kShadowMeshMaxBuffers] = {};
    int32_t counts[kShadowMeshMaxBuffers] = {};
    for (int32_t b = 0; b < buffers; ++b) {
        if (!in.Get(counts[b]) || counts[b] < 1 || counts[b] > kShadowMeshMaxVertices) return fail("has a bad vertex buffer size");
        vertexBytes[b] = in.Span(static_cast<uint64_t>(counts[b]) * kShadowMeshVertexSize);
        if (!vertexBytes[b]) return fail("is short in its vertices");
    }
    const uint8_t* idx = in.Span(static_cast<uint64_t>(indexCount) * 2);
    if (!idx) return fail("is short in its indices");
    for (int32_t c = 0; c < cells; ++c) {
        const ShadowMeshCell& cell = gShadowMesh.cells[c];
        // The other fields of an empty cell stay unchecked, so users must test triangleCount
        // before they use them.
        if (cell.triangleCount == 0) continue;
        // The sums are made in 64 bits so that huge starts cannot wrap into range. A cell with
        // firstIndex 6 and 2 triangles needs at least 12 indices in the file.
        if (cell.vertexBuffer < 0 || cell.vertexBuffer >= buffers || cell.firstVertex < 0 || cell.vertexCount < 0 ||
            static_cast<int64_t>(cell.firstVertex) + cell.vertexCount > counts[cell.vertexBuffer] ||
            cell.firstIndex < 0 || cell.triangleCount < 0 ||
            static_cast<int64_t>(cell.firstIndex) + int64_t{cell.triangleCount} * 3 > indexCount)
            return fail("has a cell outside its buffers");
        // The cell's triangles name vertices of its own range only: the drawing reads no further.
        for (int64_t k = cell.firstIndex; k < int64_t{cell.firstIndex} + int64_t{cell.triangleCount} * 3; ++k) {
            // Put together from two bytes, low byte first, which needs no alignment of the file
            // data: 0x34, 0x12 gives 0x1234.
            const int32_t v = idx[k * 2] | (idx[k * 2 + 1] << 8);
            if (v < cell.firstVertex || v >= cell.firstVertex + cell.vertexCount) return fail("has an index outside its cell");
        }
    }
    if (!gRenderDevice) return fail("has no device for its buffers");
    for (int32_t b = 0; b < buffers; ++b) {
        const uint32_t bytes = static_cast<uint32_t>(counts[b]) * kShadowMeshVertexSize;
        void* p = nullptr;
        if (gRenderDevice->CreateVertexBuffer(bytes, Gfx::kUsageWriteOnly, 0, Gfx::kPoolManaged, &gShadowMesh.vertexBuffers[b]) !=
                Gfx::kOk ||
            gShadowMesh.vertexBuffers[b]->Lock(0, 0, &p, 0) != Gfx::kOk)
            return fail("vertex buffer cannot be created");
        std::memcpy(p, vertexBytes[b], bytes);
        gShadowMesh.vertexBuffers[b]->Unlock();
        gShadowMesh.vertexCounts[b] = counts[b];
        // Counted only once it is filled, so the count covers finished buffers.
        gShadowMesh.vertexBufferCount = b + 1;
    }
    void* p = nullptr;
    if (gRenderDevice->CreateIndexBuffer(static_cast<uint32_t>(indexCount) * 2, Gfx::kUsageWriteOnly, Gfx::kFmtIndex16,
                                         Gfx::kPoolManaged, &gShadowMesh.indexBuffer) != Gfx::kOk ||
        gShadowMesh.indexBuffer->Lock(0, 0, &p, 0) != Gfx::kOk)
        return fail("index buffer cannot be created");
    std::memcpy(p, idx, static_cast<size_t>(indexCount) * 2);
    gShadowMesh.indexBuffer->Unlock();
    gShadowMesh.indexCount = indexCount;
    // Copied last, after nothing can fail any more; until here the basis is the identity set by
    // FreeShadowMesh.
    std::memcpy(gShadowMeshBasis.m, h + 36, sizeof gShadowMeshBasis.m);
    return true;
}

bool LoadShadowMesh(const char* path) {
    std::vector<uint8_t> bytes;
    if (!ReadScenarioFile(path, bytes, kMaxShadowFileBytes, true)) {
        // The decoder, which would clear the old mesh, is not reached on this path.
        FreeShadowMesh();
        return false;
    }
    return DecodeShadowMesh(bytes.data(), bytes.size(), path);
}

// Header bytes without a store stay zero, and the decoder insists on zero at offset 8. Each vertex
// buffer must hold whole 16-byte vertices: its count is a rounded-down quotient, but its bytes are
// appended in full.
void EncodeShadowMesh(const ShadowMeshDesc& m, std::vector<uint8_t>& out) {
    out.assign(kShadowMeshHeaderSize, 0);
    StoreAt(out.data(), 0, kShadowMeshMagic);
    StoreAt(out.data(), 4, kShadowMeshVersion);
    StoreAt(out.data(), 12, m.gridWidth);
    StoreAt(out.data(), 16, m.gridHeight);
    StoreAt(out.data(), 20, static_cast<int32_t>(m.cells.size()));
    StoreAt(out.data(), 24, static_cast<int32_t>(m.vertexBuffers.size()));
    StoreAt(out.data(), 28, int32_t{3});
    StoreAt(out.data(), 32, static_cast<int32_t>(m.indices.size()));
    std::memcpy(out.data() + 36, m.basis.m, sizeof m.basis.m);
    AppendBytes(out, m.cells.data(), m.cells.size() * sizeof(ShadowMeshCell));
    for (const std::vector<uint8_t>& b : m.vertexBuffers) {
        AppendValue(out, static_cast<int32_t>(b.size() / kShadowMeshVertexSize));
        AppendBytes(out, b.data(), b.size());
    }
    AppendBytes(out, m.indices.data(), m.indices.size() * 2);
}
