/*
 * Loads the ground and its surroundings: sky colours from a text file, start pose, sun and light
 * colours from the level file, the terrain mesh, and the grass. Terrain is decoded into a separate
 * structure first and then installed into the globals and the device, whereas grass is decoded
 * straight into its global tables and completed with textures and buffers by its loader. A sky
 * file changes just the colours it names, so the defaults have to be set before it is loaded. The
 * encoders write the layouts that the decoders read.
 */
#include "world/scenario/Terrain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <strings.h>

#include "core/FileLayer.h"
#include "core/Log.h"
#include "core/Random.h"
#include "render/Renderer.h"
#include "render/Texture.h"
#include "render/SceneServices.h"
#include "world/scenario/LightParams.h"
#include "world/scenario/LoadedScenario.h"
#include "world/scenario/ScenarioBytes.h"

int32_t gSkyChoiceRandom = 0;
Gfx::VertexBuffer* gTerrainVertexBuffers[kTerrainVertexGroups] = {};
Gfx::IndexBuffer* gTerrainIndexBuffer = nullptr;
int32_t gTerrainIndexCount = 0;
GrassTables gGrass;

namespace {

constexpr size_t kMaxTerrainFileBytes = size_t{1} << 30;
constexpr size_t kMaxGrassFileBytes = size_t{256} << 20;
// Deliberately inverted: the minimum starts high and the maximum low, so the first finite height
// replaces both.
constexpr float kWorldCoordStartMin = 100000.0f, kWorldCoordStartMax = -100000.0f;
// Turns x + z into turns of the grass phase: one full turn takes about 628.3 units, so each of the
// 16 phases covers about 39.3.
constexpr float kPhaseScale = 0.0015915494f;
constexpr int32_t kGrassPhases = 16;
constexpr int32_t kGrassRoundTo = 1024;

// ---- sky ----

struct SkyKey {
    const char* name;
    uint32_t SkyColours::*field;
};
// Keywords of the sky file, matched without regard to case, with the colour each one sets. A
// further colour needs only a row here.
constexpr SkyKey kSkyKeys[] = {{"FogCol", &SkyColours::fogCol}, {"SunCol", &SkyColours::sunCol},
                               {"AmbCol", &SkyColours::ambCol}, {"WlkAmb", &SkyColours::wlkAmb},
                               {"WlkSun", &SkyColours::wlkSun}, {"CarShd", &SkyColours::carShd}};

}  // namespace

void SetDefaultSkyColours() {
    // Filled by position, so the values must follow the order in which SkyColours declares its
    // members.
    gSkyColours = {kDefaultFogCol, kDefaultSunCol, kDefaultAmbCol, kDefaultWlkAmb, kDefaultWlkSun, kDefaultCarShd};
}

// Runs through the file twice: once to count the sections, which start with a '#' line, and once
// to apply the colours. Lines before the first '#' and those of section 0 apply in any case; the
// chosen section comes later and overrides them. If an open fails, no colour has been touched.
bool LoadSkyFile(const char* path, int32_t choice) {
    if (!GameFileReadable(path)) return false;
    TextReader text;
    if (!TextReader::Open(&text, path)) return false;
    int32_t sections = 0;
    while (TextReader::NextLine(&text))
        if (TextReader::NextToken(&text) && text.token[0] == '#') ++sections;
    TextReader::Close(&text);
    // The unsigned remainder keeps the index in range for a negative choice too. With 3 sections,
    // choice 7 takes section 1; with fewer than two there is nothing to choose.
    const int32_t chosen = sections >= 2 ? static_cast<int32_t>(static_cast<uint32_t>(choice) % static_cast<uint32_t>(sections)) : 0;
    if (!TextReader::Open(&text, path)) return false;
    bool use = true;
    int32_t section = -1;
    while (TextReader::NextLine(&text)) {
        if (!TextReader::NextToken(&text)) continue;
        if (text.token[0] == '#') {
            ++section;
            use = section == chosen || section == 0;
            continue;
        }
        if (!use) continue;
        for (const SkyKey& k : kSkyKeys) {
            if (strcasecmp(text.token, k.name) != 0) continue;
            // A keyword without a value leaves its colour alone. The value is hexadecimal, so
            // "FF8000" gives 0x00FF8000, and text that is not hexadecimal gives 0.
            if (TextReader::NextToken(&text))
                gSkyColours.*(k.field) = static_cast<uint32_t>(std::strtoul(text.token, nullptr, 16));
            break;
        }
    }
    TextReader::Close(&text);
    return true;
}

// ---- level ----

namespace {

// Needs three rows in a run, red, green, blue. The top byte of the colour is dropped: 0x00FF8040
// sets 255, 128 and 64.
void SetColourRows(int32_t firstRow, uint32_t rgb) {
    SetLightParamFromByte(firstRow, static_cast<uint8_t>(rgb >> 16));
    SetLightParamFromByte(firstRow + 1, static_cast<uint8_t>(rgb >> 8));
    SetLightParamFromByte(firstRow + 2, static_cast<uint8_t>(rgb));
}

}  // namespace

// Accepts one block or at least two. The first holds the start pose and the sun direction; the
// colours come with the second, and without it the light parameters keep their values.
bool DecodeLevelFile(const uint8_t* data, size_t size, const char* name) {
    if (size < static_cast<size_t>(kLevelBlockSize)) {
        LogError("world", "%s: level file shorter than %d bytes", name, kLevelBlockSize);
        return false;
    }
    if (size > static_cast<size_t>(kLevelBlockSize) && size < static_cast<size_t>(2 * kLevelBlockSize)) {
        LogError("world", "%s: level file has a partial second block", name);
        return false;
    }
    gScenarioStartPose.position = LoadAt<Vec3>(data, 0);
    std::memcpy(gScenarioStartPose.orientation.m, data + 12, sizeof gScenarioStartPose.orientation.m);
    const Vec3 sun = LoadAt<Vec3>(data, 48);
    const float len = Length(sun);
    // The length is tested before the division, so a zero or broken vector cannot spread NaN into
    // the sun direction.
    const Vec3 n = len > 0.0f && std::isfinite(len) ? sun * (1.0f / len) : Vec3{0, 1, 0};
    // Stored as x, z, y.
    gSunDirection = {n.x, n.z, n.y};
    if (size > static_cast<size_t>(kLevelBlockSize)) {
        SetColourRows(kLightRowSunColR, LoadAt<uint32_t>(data, 68));
        SetColourRows(kLightRowSkyCol1R, LoadAt<uint32_t>(data, 72));
        SetColourRows(kLightRowSkyCol2R, LoadAt<uint32_t>(data, 76));
        SetColourRows(kLightRowFogColR, LoadAt<uint32_t>(data, 80));
        // Has to follow the sun colour rows above, because it copies their converted values into
        // the grass rows. The level copied after it is the current sun level, which the file does
        // not set.
        for (int32_t k = 0; k < 3; ++k)
            *static_cast<float*>(gLightParams[kLightRowGrassSunR + k].value) = *static_cast<float*>(gLightParams[kLightRowSunColR + k].value);
        *static_cast<float*>(gLightParams[kLightRowGrassSun].value) = *static_cast<float*>(gLightParams[kLightRowSunLevel].value);
    }
    return true;
}

bool LoadLevelFile(const char* path) {
    std::vector<uint8_t> bytes;
    // Only the first two blocks are read; anything behind them is not looked at.
    if (!ReadScenarioFile(path, bytes, size_t{1} << 20, false)) return false;
    // A file of between one and two blocks is not shortened, so the decoder still sees the partial
    // block and refuses it.
    if (bytes.size() > static_cast<size_t>(2 * kLevelBlockSize)) bytes.resize(2 * kLevelBlockSize);
    return DecodeLevelFile(bytes.data(), bytes.size(), path);
}

void EncodeLevelFile(const LevelFileDesc& l, std::vector<uint8_t>& out) {
    // Bytes that get no store below stay zero. The size decides what the decoder reads, so the
    // colours are lost unless secondBlock is set.
    out.assign(static_cast<size_t>(l.secondBlock ? 2 * kLevelBlockSize : kLevelBlockSize), 0);
    StoreAt(out.data(), 0, l.startPosition);
    std::memcpy(out.data() + 12, l.startOrientation, sizeof l.startOrientation);
    StoreAt(out.data(), 48, l.sunDirection);
    if (!l.secondBlock) return;
    StoreAt(out.data(), 68, l.sunColour);
    StoreAt(out.data(), 72, l.skyColour1);
    StoreAt(out.data(), 76, l.skyColour2);
    StoreAt(out.data(), 80, l.fogColour);
}

// ---- terrain ----

bool DecodeTerrainFile(const uint8_t* data, size_t size, TerrainFileData& out, const char* name) {
    out = TerrainFileData{};
    ByteCursor in(data, size);
    uint8_t h[kTerrainHeaderSize];
    if (!in.Take(h, sizeof h)) {
        LogError("world", "%s: terrain file shorter than its header", name);
        return false;
    }
    const int32_t version = LoadAt<int32_t>(h, 4), format = LoadAt<int32_t>(h, 8);
    const int32_t groups = LoadAt<int32_t>(h, 12), indexCount = LoadAt<int32_t>(h, 16);
    if (LoadAt<int32_t>(h, 0) != kTerrainMagic || (format != 1 && format != 2) || groups != kTerrainVertexGroups ||
        indexCount < 0) {
        LogError("world", "%s: not a terrain file of this game (format %d, %d groups)", name, format, groups);
        return false;
    }
    out.dataVersion = version;
    out.format = format;
    uint64_t total = 0;
    for (int32_t g = 0; g < kTerrainVertexGroups; ++g) {
        // The vertex counts stand in the header from byte 32, four bytes each: group 2 has its
        // count at byte 40.
        const int32_t n = LoadAt<int32_t>(h, 32 + static_cast<size_t>(g) * 4);
        // The triangle indices are 16-bit: a group holds at most 65536 vertices.
        if (n < 0 || n > 65536) {
            LogError("world", "%s: vertex group %d has %d vertices", name, g, n);
            return false;
        }
        const uint8_t* v = in.Span(static_cast<uint64_t>(n) * kTerrainVertexSize);
        if (!v) {
            LogError("world", "%s: terrain file short in vertex group %d", name, g);
            return false;
        }
        out.groups[g].assign(v, v + static_cast<size_t>(n) * kTerrainVertexSize);
        total += static_cast<uint64_t>(n);
    }
    // Format 1 puts extra bytes for each vertex of all groups between the vertices and the
    // indices. Unless they are skipped, they would be read as indices.
    if (format == 1 && !in.Skip(total * kTerrainExtraVertexBytes)) {
        LogError("world", "%s: terrain file short in its extra vertex data", name);
        return false;
    }
    // Tested before the resize, so the allocation cannot exceed what the file really holds.
    if (!in.Has(static_cast<uint64_t>(indexCount) * 2)) {
        LogError("world", "%s: terrain file short in its indices", name);
        return false;
    }
    out.indices.resize(static_cast<size_t>(indexCount));
    in.Take(out.indices.data(), static_cast<uint64_t>(indexCount) * 2);
    return true;
}

void EncodeTerrainFile(const TerrainFileData& t, std::vector<uint8_t>& out) {
    out.assign(kTerrainHeaderSize, 0);
    StoreAt(out.data(), 0, kTerrainMagic);
    StoreAt(out.data(), 4, t.dataVersion);
    StoreAt(out.data(), 8, t.format);
    StoreAt(out.data(), 12, kTerrainVertexGroups);
    StoreAt(out.data(), 16, static_cast<int32_t>(t.indices.size()));
    size_t total = 0;
    for (int32_t g = 0; g < kTerrainVertexGroups; ++g) {
        // Each group must be a whole number of vertices, because the count is rounded down while
        // all bytes are written.
        const int32_t n = static_cast<int32_t>(t.groups[g].size() / kTerrainVertexSize);
        StoreAt(out.data(), 32 + static_cast<size_t>(g) * 4, n);
        total += static_cast<size_t>(n);
    }
    for (int32_t g = 0; g < kTerrainVertexGroups; ++g) AppendBytes(out, t.groups[g].data(), t.groups[g].size());
    // The extra data is not kept by the decoder, so zeros take its place to put the indices where
    // format 1 expects them.
    if (t.format == 1) out.resize(out.size() + total * kTerrainExtraVertexBytes, 0);
    AppendBytes(out, t.indices.data(), t.indices.size() * 2);
}

// Replaces the terrain group by group, then the indices and normals. A false return can come after
// some groups are already in place, so the result is usable only on true.
bool InstallTerrain(TerrainFileData& t, const char* name) {
    // Raised before the first old array is freed, and so also for an install that fails later.
    ++gCollisionMeshGeneration;
    // Leaves the buffer pointers null, so the creations below do not overwrite a buffer that is
    // still held.
    ReleaseTerrainBuffers();
    gWorldMinCoord = kWorldCoordStartMin;
    gWorldMaxCoord = kWorldCoordStartMax;
    for (int32_t g = 0; g < kTerrainVertexGroups; ++g) {
        delete[] gTerrainVertexData[g];
        gTerrainVertexData[g] = nullptr;
        gTerrainVertexCount[g] = 0;
        const size_t bytes = t.groups[g].size();
        // An empty group ends with null data and a count of 0.
        if (bytes == 0) continue;
        // Without any device (tools, headless physics) the terrain is still ground to drive on.
        if (gRenderDevice) {
            void* p = nullptr;
            if (gRenderDevice->CreateVertexBuffer(static_cast<uint32_t>(bytes), 0, 0, Gfx::kPoolManaged,
                                                  &gTerrainVertexBuffers[g]) != Gfx::kOk ||
                gTerrainVertexBuffers[g]->Lock(0, 0, &p, 0) != Gfx::kOk) {
                LogError("world", "%s: cannot create the vertex buffer of group %d", name, g);
                return false;
            }
            std::memcpy(p, t.groups[g].data(), bytes);
            gTerrainVertexBuffers[g]->Unlock();
        }
        // The queries keep their own copy so that they never depend on a device buffer's memory.
        gTerrainVertexData[g] = new (std::nothrow) uint8_t[bytes];
        if (!gTerrainVertexData[g]) return false;
        std::memcpy(gTerrainVertexData[g], t.groups[g].data(), bytes);
        gTerrainVertexCount[g] = static_cast<int32_t>(bytes / kTerrainVertexSize);
        for (int32_t v = 0; v < gTerrainVertexCount[g]; ++v) {
            // The height is the second float of the position, 4 bytes into the vertex. Heights
            // that are not finite are left out of the world range.
            const float y = LoadAt<float>(gTerrainVertexData[g], static_cast<size_t>(v) * kTerrainVertexSize + 4);
            if (!std::isfinite(y)) continue;
            gWorldMinCoord = std::min(gWorldMinCoord, y);
            gWorldMaxCoord = std::max(gWorldMaxCoord, y);
        }
    }
    // Keeps the top between the least and the greatest span above the bottom. Without any finite
    // height the start values 100000 and -100000 are still there, and the top becomes 100000 plus
    // the least span.
    gWorldMaxCoord = std::clamp(gWorldMaxCoord, gWorldMinCoord + kWorldCoordSpanMin, gWorldMinCoord + kWorldCoordSpanMax);
    gScenarioDataVersion = t.dataVersion;

    delete[] gTerrainIndices;
    // Left-over indices that make no whole triangle are dropped: 7 indices give 2 triangles, 6
    // indices copied and 9 slots allocated, the last three zero.
    const size_t triangles = t.indices.size() / 3;
    gTerrainIndices = new (std::nothrow) uint16_t[triangles * 3 + 3]();
    if (!gTerrainIndices) return false;
    if (triangles > 0) std::memcpy(gTerrainIndices, t.indices.data(), triangles * 3 * 2);
    gNumTerrainTriangles = static_cast<int32_t>(triangles);
    gTerrainIndexCount = static_cast<int32_t>(triangles * 3);
    delete[] gTerrainNormals;
    // The normals start as zero vectors; they are not computed here.
    gTerrainNormals = new (std::nothrow) Vec3[triangles + 1]();
    if (!gTerrainNormals) return false;
    if (triangles > 0 && gRenderDevice) {
        // Three 16-bit indices make 6 bytes per triangle.
        if (gRenderDevice->CreateIndexBuffer(static_cast<uint32_t>(triangles * 6), Gfx::kUsageWriteOnly, Gfx::kFmtIndex16,
                                             Gfx::kPoolManaged, &gTerrainIndexBuffer) != Gfx::kOk) {
            LogError("world", "%s: cannot create the terrain index buffer", name);
            return false;
        }
        void* p = nullptr;
        if (gTerrainIndexBuffer->Lock(0, 0, &p, 0) != Gfx::kOk) return false;
        std::memcpy(p, gTerrainIndices, triangles * 6);
        gTerrainIndexBuffer->Unlock();
    }
    return true;
}

bool LoadTerrainFile(const char* path) {
    std::vector<uint8_t> bytes;
    if (!ReadScenarioFile(path, bytes, kMaxTerrainFileBytes, false)) return false;
    TerrainFileData t;
    if (!DecodeTerrainFile(bytes.data(), bytes.size(), t, path)) return false;
    return InstallTerrain(t, path);
}

// Lets go of the device buffers only. The copies of vertices and indices in plain memory and the
// triangle count stay, so ground queries do not depend on these buffers. Calling it twice does no
// harm, as the pointers are set to null.
void ReleaseTerrainBuffers() {
    for (Gfx::VertexBuffer*& b : gTerrainVertexBuffers) {
        if (b) b->Release();
        b = nullptr;
    }
    if (gTerrainIndexBuffer) gTerrainIndexBuffer->Release();
    gTerrainIndexBuffer = nullptr;
    gTerrainIndexCount = 0;
}

void AppendTerrainVertex(std::vector<uint8_t>& group, const Vec3& p, const Vec3& n, float u, float v) {
    // The layout of the terrain vertex declaration: position, the normal packed as a colour (x in red,
    // y in green, z in blue), two texture coordinate pairs, the layer weights (four bytes) and the
    // second colour. Full weights and a second colour without alpha draw the first layer alone.
    auto pack = [](float c) { return static_cast<uint32_t>(std::clamp(c * 0.5f + 0.5f, 0.0f, 1.0f) * 255.0f + 0.5f); };
    const uint32_t normal = 0xFF000000u | (pack(n.x) << 16) | (pack(n.y) << 8) | pack(n.z);
    uint8_t r[kTerrainVertexSize] = {};
    StoreAt(r, 0, p);
    StoreAt(r, 12, normal);
    StoreAt(r, 16, u);
    StoreAt(r, 20, v);
    // The second coordinates run at a quarter of the rate: a texture on them repeats once where
    // one on the first pair repeats four times.
    StoreAt(r, 24, u * 0.25f);
    StoreAt(r, 28, v * 0.25f);
    StoreAt(r, 32, 0xFFFFFFFFu);
    StoreAt(r, 36, 0x00FFFFFFu);
    AppendBytes(group, r, sizeof r);
}

// ---- grass ----

int32_t GrassMaxInstances(int32_t headerValue, int32_t grassDetail) {
    int64_t n = headerValue < 1 ? kGrassMaxInstancesCap : headerValue;
    n = (n + kGrassRoundTo - 1) / kGrassRoundTo * kGrassRoundTo;
    n = std::min<int64_t>(n, kGrassMaxInstancesCap);
    if (grassDetail > 4) n *= 2;
    return static_cast<int32_t>(n);
}

// Derives the phase from the place alone, so the same instance gets the same phase on each load.
// For x + z = 100, s is about 0.159, times 16 is 2.55, phase 2.
uint8_t GrassPhase(float x, float z) {
    const double s = (static_cast<double>(x) + z) * kPhaseScale;
    if (!std::isfinite(s)) return 0;
    // The floor keeps the fraction positive for negative places: x + z = -100 gives about 0.841
    // and phase 13. For a tiny negative s the difference rounds to 1.0, which would be phase 16,
    // hence the clamp below.
    const double frac = s - std::floor(s);
    const int32_t phase = static_cast<int32_t>(std::floor(frac * kGrassPhases));
    return static_cast<uint8_t>(std::clamp(phase, 0, kGrassPhases - 1));
}

// Null entries are skipped, so it can clean up after a load that stopped at any stage. The reset
// comes last because it forgets the pointers.
void FreeGrass() {
    for (Gfx::Texture*& t : gGrass.textures) {
        Gfx::BaseTexture* b = t;
        if (b) ReleaseTexture(b);
        t = nullptr;
    }
    for (Gfx::VertexBuffer*& b : gGrass.instanceBuffers) {
        if (b) b->Release();
        b = nullptr;
    }
    delete[] gGrass.records;
    delete[] gGrass.instances;
    gGrass = GrassTables{};
}

// Fills the tables of gGrass and returns the texture names, leaving textures and instance buffers
// to LoadGrassFile; decoding therefore needs no device. The old grass is freed before the checks,
// so a refused file means no grass at all.
bool DecodeGrassFile(const uint8_t* data, size_t size, int32_t detail, std::vector<std::string>& textureNames,
                     const char* name) {
    FreeGrass();
    textureNames.clear();
    ByteCursor in(data, size);
    int32_t h[8];
    if (!in.Take(h, sizeof h) || h[0] != kGrassVersion || h[1] < 1 || h[1] > kMaxGrassTextures || h[2] < 1 ||
        h[2] > kMaxGrassTextures || h[5] <= 0 || h[6] <= 0) {
        LogWarning("world", "%s: not a grass file of this game; no grass", name);
        return false;
    }
    const int32_t a = h[1], b = h[2], c = h[5], d = h[6];
    // One test covers the names, records and instances together, in 64 bits, so none of the reads
    // below can run short.
    if (!in.Has(static_cast<uint64_t>(a + b) * kGrassNameSize + static_cast<uint64_t>(c) * 8 +
                static_cast<uint64_t>(d) * kGrassInstanceFileSize)) {
        LogWarning("world", "%s: grass file is short; no grass", name);
        return false;
    }
    for (int32_t i = 0; i < a; ++i) {
        char text[kGrassNameSize];
        CopyFileName(text, sizeof text, in.Span(kGrassNameSize), kGrassNameSize);
        textureNames.emplace_back(text);
    }
    for (int32_t i = 0; i < b; ++i) CopyFileName(gGrass.names[i], kGrassNameSize, in.Span(kGrassNameSize), kGrassNameSize);
    gGrass.nameCount = b;
    gGrass.value1 = h[3];
    gGrass.value2 = h[4];
    gGrass.records = new (std::nothrow) uint8_t[static_cast<size_t>(c) * 8];
    gGrass.instances = new (std::nothrow) GrassInstance[static_cast<size_t>(d)];
    // Both arrays are tested together; if one was allocated and the other not, FreeGrass releases
    // the one.
    if (!gGrass.records || !gGrass.instances) {
        FreeGrass();
        return false;
    }
    in.Take(gGrass.records, static_cast<uint64_t>(c) * 8);
    gGrass.recordCount = c;
    for (int32_t i = 0; i < d; ++i) {
        // The file's instance has no phase: three floats, two bytes and two 16-bit values, read at
        // fixed offsets and spread into the wider structure in memory.
        const uint8_t* r = in.Span(kGrassInstanceFileSize);
        GrassInstance& g = gGrass.instances[i];
        g.x = LoadAt<float>(r, 0);
        g.y = LoadAt<float>(r, 4);
        g.z = LoadAt<float>(r, 8);
        g.a = r[12];
        g.b = r[13];
        g.phase = GrassPhase(g.x, g.z);
        g.zero = 0;
        g.c = LoadAt<uint16_t>(r, 14);
        g.d = LoadAt<uint16_t>(r, 16);
    }
    gGrass.instanceCount = d;
    gGrass.maxInstances = GrassMaxInstances(h[7], detail);
    return true;
}

// All or nothing: a missing texture or a buffer that cannot be made frees the whole grass, so what
// it leaves is either complete or empty.
bool LoadGrassFile(const char* path, int32_t detail) {
    std::vector<uint8_t> bytes;
    std::vector<std::string> textures;
    if (!GameFileReadable(path) || !ReadScenarioFile(path, bytes, kMaxGrassFileBytes, true) ||
        !DecodeGrassFile(bytes.data(), bytes.size(), detail, textures, path))
        return false;
    char folder[260];
    // Textures are looked up in the folder of the current scenario, so its name and variant must
    // be set before the grass is loaded.
    std::snprintf(folder, sizeof folder, "Scenarios\\%s\\V%i\\Extra", gScenarioName, gScenarioVariant);
    for (size_t i = 0; i < textures.size(); ++i) {
        char tex[260];
        std::snprintf(tex, sizeof tex, "%s\\%s.tga", folder, textures[i].c_str());
        // The name is built with one extension and switched to the other; the file tested and
        // loaded is the PTX.
        SetFileExtension(tex, "PTX");
        gGrass.textures[i] = GameFileReadable(tex) ? LoadPtx(tex, nullptr) : nullptr;
        if (!gGrass.textures[i]) {
            LogWarning("world", "%s: grass texture %s missing; no grass", path, tex);
            FreeGrass();
            return false;
        }
        gGrass.textureCount = static_cast<int32_t>(i + 1);
    }
    // Sized by the instance limit, not by the number of instances in the file. Unlike the terrain,
    // grass without a device is given up.
    const uint32_t bytesPerBuffer = static_cast<uint32_t>(gGrass.maxInstances) * kGrassInstanceBytes;
    for (Gfx::VertexBuffer*& b : gGrass.instanceBuffers)
        if (!gRenderDevice || gRenderDevice->CreateVertexBuffer(bytesPerBuffer, Gfx::kUsageDynamic | Gfx::kUsageWriteOnly, 0,
                                                                Gfx::kPoolDefault, &b) != Gfx::kOk) {
            LogWarning("world", "%s: cannot create the grass buffers; no grass", path);
            FreeGrass();
            return false;
        }
    return true;
}

// The decoder reads this back only with at least one texture, second name, record and instance.
// The records must be a multiple of 8 bytes, as their count is rounded down.
void EncodeGrassFile(const GrassFileDesc& g, std::vector<uint8_t>& out) {
    out.clear();
    const int32_t h[8] = {kGrassVersion,
                          static_cast<int32_t>(g.textures.size()),
                          static_cast<int32_t>(g.secondNames.size()),
                          g.value1,
                          g.value2,
                          static_cast<int32_t>(g.records.size() / 8),
                          static_cast<int32_t>(g.instances.size()),
                          g.maxInstances};
    AppendBytes(out, h, sizeof h);
    for (const std::string& n : g.textures) AppendName(out, n.c_str(), kGrassNameSize);
    for (const std::string& n : g.secondNames) AppendName(out, n.c_str(), kGrassNameSize);
    AppendBytes(out, g.records.data(), g.records.size());
    for (const GrassInstance& i : g.instances) {
        // The phase is not written, since the decoder works it out again from x and z.
        uint8_t r[kGrassInstanceFileSize] = {};
        StoreAt(r, 0, i.x);
        StoreAt(r, 4, i.y);
        StoreAt(r, 8, i.z);
        r[12] = i.a;
        r[13] = i.b;
        StoreAt(r, 14, i.c);
        StoreAt(r, 16, i.d);
        AppendBytes(out, r, sizeof r);
    }
}
