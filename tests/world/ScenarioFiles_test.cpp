// The scenario's file formats, written by their encoders (or by hand where a layout detail matters)
// and read back, with the edge cases of each reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/GameLoop.h"
#include "core/RaceInfo.h"
#include "world/scenario/NamedObject.h"
#include "world/WorldFrame.h"
#include "render/Camera.h"
#include "world/ScenarioMesh.h"
#include "render/SceneServices.h"
#include "world/SceneryObjects.h"
#include "world/scenario/LightParams.h"
#include "world/scenario/LoadedScenario.h"
#include "world/scenario/PathScenery.h"
#include "world/scenario/QuadFile.h"
#include "world/scenario/ScenarioBytes.h"
#include "world/scenario/ScenarioObjects.h"
#include "world/scenario/ShadowMap.h"
#include "world/scenario/Terrain.h"
#include "world/scenario/Trees.h"
#include "world/scenario/TrxObjects.h"

namespace {


// ---- terrain, level, sky ----

TEST(TerrainFile, FlatTerrainAtHundredSpansHundredTo2600) {
    TerrainFileData t;
    for (int i = 0; i < 3; ++i) AppendTerrainVertex(t.groups[5], {100.0f * i, 100.0f, 50.0f * (i % 2)}, {0, 1, 0}, 0, 0);
    t.indices = {0, 1, 2};
    std::vector<uint8_t> bytes;
    EncodeTerrainFile(t, bytes);
    TerrainFileData back;
    ASSERT_TRUE(DecodeTerrainFile(bytes.data(), bytes.size(), back, "flat.geo"));
    ASSERT_TRUE(InstallTerrain(back, "flat.geo"));
    EXPECT_FLOAT_EQ(gWorldMinCoord, 100.0f);
    // The bounds are the terrain's height, 100, and that height plus 2500. The vertices' x and z,
    // which start at 0, do not set them.
    EXPECT_FLOAT_EQ(gWorldMaxCoord, 2600.0f);
    EXPECT_EQ(gTerrainVertexCount[5], 3);
    EXPECT_EQ(gNumTerrainTriangles, 1);
    Vec3 v;
    // Vertices are addressed by group and by index inside that group: the third one appended to
    // group 5 has x = 200.
    ASSERT_TRUE(GetTerrainVertex(5, 2, v));
    EXPECT_FLOAT_EQ(v.x, 200.0f);
    // The installed terrain lives in globals, so it is released before another test runs.
    FreeWorldMesh();
}

TEST(TerrainFile, BadHeadersAndShortFilesFail) {
    TerrainFileData t;
    AppendTerrainVertex(t.groups[0], {0, 0, 0}, {0, 1, 0}, 0, 0);
    // One vertex used three times makes a triangle without area. The reader accepts it, which
    // keeps the file as small as possible.
    t.indices = {0, 0, 0};
    t.format = 1;  // with the 32 extra bytes per vertex that the reader skips
    std::vector<uint8_t> good;
    EncodeTerrainFile(t, good);
    TerrainFileData back;
    ASSERT_TRUE(DecodeTerrainFile(good.data(), good.size(), back, "one.geo"));
    EXPECT_EQ(back.indices.size(), 3u);
    struct Case {
        const char* what;
        size_t offset;
        int32_t value;
    };
    const Case cases[] = {{"magic", 0, 0x12345678}, {"format 3", 8, 3}, {"63 groups", 12, 63}, {"negative count", 32, -1},
                          {"more vertices than the file", 32, 1000}};
    // Each case changes one field in a fresh copy of the good file, so a refusal can only come
    // from that field.
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        StoreAt(bad.data(), c.offset, c.value);
        EXPECT_FALSE(DecodeTerrainFile(bad.data(), bad.size(), back, c.what)) << c.what;
    }
    for (size_t cut : {size_t{10}, size_t{287}, good.size() - 1})
        EXPECT_FALSE(DecodeTerrainFile(good.data(), cut, back, "short")) << cut;
}

TEST(LevelFile, OneBlockSetsThePoseAndSunButLeavesTheLightRows) {
    // The light values are global and may have been changed by an earlier test, so the comparison
    // starts from the defaults and they are put back at the end.
    RestoreLightParamDefaults();
    const float sunBefore = gLightValues.sunCol[0];
    LevelFileDesc l;
    l.startPosition = {10, 20, 30};
    l.sunDirection = {0, 0, 2};  // stored x, z, y: straight up
    std::vector<uint8_t> bytes;
    EncodeLevelFile(l, bytes);
    ASSERT_EQ(bytes.size(), 64u);
    ASSERT_TRUE(DecodeLevelFile(bytes.data(), bytes.size(), "one.lvl"));
    EXPECT_FLOAT_EQ(gScenarioStartPose.position.z, 30.0f);
    // The direction was written with length 2 and comes back with length 1, so the reader
    // normalizes it as well as swapping the axes.
    EXPECT_FLOAT_EQ(gSunDirection.y, 1.0f);
    EXPECT_FLOAT_EQ(gLightValues.sunCol[0], sunBefore);

    l.secondBlock = true;
    l.sunColour = 0xFF8000;
    EncodeLevelFile(l, bytes);
    ASSERT_TRUE(DecodeLevelFile(bytes.data(), bytes.size(), "two.lvl"));
    EXPECT_FLOAT_EQ(gLightValues.sunCol[0], 1.0f);
    // The colour is 0xRRGGBB and is raised to the power 2.2: red 255 gives 1, green 128 gives (128
    // / 255)^2.2, about 0.22. The grass sun colour receives the same result.
    EXPECT_NEAR(gLightValues.sunCol[1], std::pow(128 / 255.0, 2.2), 1e-6);
    EXPECT_FLOAT_EQ(gLightValues.grassSunCol[1], gLightValues.sunCol[1]);
    EXPECT_FALSE(DecodeLevelFile(bytes.data(), 63, "short.lvl"));
    // The cut falls inside the second block. Such a file is refused as a whole and not read as a
    // file of one block.
    EXPECT_FALSE(DecodeLevelFile(bytes.data(), 100, "partial.lvl"));
    RestoreLightParamDefaults();
}

TEST(SkyFile, SectionsApplyByTheRandomChoice) {
    testsupport::TempDir dir;
    testsupport::ScopedCwd cwd(dir.path());
    // A comma, a space or both may separate name and value, and values are hexadecimal without a
    // prefix. The text covers all three forms.
    testsupport::WriteFile(dir.file("a.sky"),
                           "; comment\r\nFogCol, 000001\r\n#0\r\nSunCol 000002\r\n#1\r\nAmbCol,000003\r\n"
                           "#2\r\nAmbCol,000004\r\nWlkAmb,000005\r\n");
    struct Case {
        int32_t choice;
        uint32_t amb, wlkAmb;
    };
    // The choice is taken modulo the three sections: 4 picks #1, 5 picks #2 and 3 picks #0. Lines
    // before the first section and those of #0 apply in all three cases, which is why fogCol and
    // sunCol do not vary.
    for (const Case c : {Case{4, 3, kDefaultWlkAmb}, Case{5, 4, 5}, Case{3, kDefaultAmbCol, kDefaultWlkAmb}}) {
        // Loading sets just the colours it finds lines for, so without this reset the last case
        // would still see the ambient colour of the case before it.
        SetDefaultSkyColours();
        ASSERT_TRUE(LoadSkyFile("a.sky", c.choice));
        EXPECT_EQ(gSkyColours.fogCol, 1u) << c.choice;
        EXPECT_EQ(gSkyColours.sunCol, 2u) << c.choice;
        EXPECT_EQ(gSkyColours.ambCol, c.amb) << c.choice;
        EXPECT_EQ(gSkyColours.wlkAmb, c.wlkAmb) << c.choice;
    }
    // One section: every line applies.
    testsupport::WriteFile(dir.file("b.sky"), "#only\r\nCarShd, 80000000\r\n");
    SetDefaultSkyColours();
    // The choice 7 makes no difference with a single section, whatever its label says. The value
    // has its top bit set, so it must be read as unsigned.
    ASSERT_TRUE(LoadSkyFile("b.sky", 7));
    EXPECT_EQ(gSkyColours.carShd, 0x80000000u);
    SetDefaultSkyColours();
    EXPECT_FALSE(LoadSkyFile("none.sky", 0));
}

// ---- shadow ----

ShadowHeightMapHeader FlatMapHeader(int32_t w, int32_t h) {
    ShadowHeightMapHeader s{};
    s.width = w, s.height = h;
    // A cell is 10 units wide, so x = 5 lies halfway between two samples. With dw = 1 the bias du
    // / dw is 10 units of height.
    s.du = s.dv = 10.0f;
    s.dw = 1.0f;
    const float m[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};  // u = x, v = z, w = -y
    std::memcpy(s.matrix, m, sizeof m);
    return s;
}

TEST(ShadowHeightMap, PointsBelowTheBlendedSurfaceAreInShadow) {
    // Occluder tops (as depths -y) rising along x: 0, -100 (top 100 units high).
    std::vector<float> heights = {0, -100, 0, -100};
    std::vector<uint8_t> bytes;
    EncodeShadowHeightMap(FlatMapHeader(2, 2), heights, bytes);
    ASSERT_TRUE(DecodeShadowHeightMap(bytes.data(), bytes.size(), "a.smp"));
    // Halfway across the top is 50 high; the bias is du/dw = 10.
    EXPECT_TRUE(IsPointInShadow(5, 39, 5));
    // The blended top of 50 less the bias of 10 puts the shadow's edge at 40: a point at 39 is
    // dark, one at 41 is lit.
    EXPECT_FALSE(IsPointInShadow(5, 41, 5));
    // Outside the map the border cells answer, with the fraction of the unclamped coordinate.
    // u = -1.5: cell 0 with the fraction -0.5, which extrapolates the top down to -50.
    EXPECT_FALSE(IsPointInShadow(-15, -20, 5));
    // Here the edge is -50 - 10 = -60, so -20 is lit and -70 is dark. Clamping the fraction as
    // well as the cell would put the top at 0 and darken both points.
    EXPECT_TRUE(IsPointInShadow(-15, -70, 5));
    FreeShadowHeightMap();
    // Without a map nothing is in shadow, not even a point far below every former surface.
    EXPECT_FALSE(IsPointInShadow(5, -1000, 5));
}

TEST(ShadowHeightMap, DegenerateMapsAreRefused) {
    std::vector<uint8_t> bytes;
    // Blending needs two samples in each direction, so a single row or column is as useless as an
    // empty map.
    for (auto [w, h] : {std::pair{1, 5}, std::pair{5, 1}, std::pair{0, 0}}) {
        EncodeShadowHeightMap(FlatMapHeader(w, h), std::vector<float>(static_cast<size_t>(w * h)), bytes);
        EXPECT_FALSE(DecodeShadowHeightMap(bytes.data(), bytes.size(), "thin.smp")) << w << "x" << h;
        // A refused map must also not answer queries, however low the point is.
        EXPECT_FALSE(IsPointInShadow(0, -1000, 0));
    }
    ShadowHeightMapHeader zero = FlatMapHeader(2, 2);
    // dw is the divisor of the bias du / dw, so zero has to be refused on loading.
    zero.dw = 0.0f;
    EncodeShadowHeightMap(zero, std::vector<float>(4), bytes);
    EXPECT_FALSE(DecodeShadowHeightMap(bytes.data(), bytes.size(), "flat.smp"));
    // The header promises 16 samples and only 10 follow.
    EncodeShadowHeightMap(FlatMapHeader(4, 4), std::vector<float>(10), bytes);
    EXPECT_FALSE(DecodeShadowHeightMap(bytes.data(), bytes.size(), "short.smp"));
    EXPECT_EQ(gShadowHeightMap.header.width, 4) << "the header stays when the samples are short";
}

TEST(ShadowMesh, BadMeshesClearEverythingAndKeepTheIdentityBasis) {
    ShadowMeshDesc m;
    m.gridWidth = m.gridHeight = 1;
    // The basis is deliberately not the identity, so the checks below can tell a reset basis from
    // one taken out of the refused file.
    m.basis = Mat3{{2, 0, 0, 0, 2, 0, 0, 0, 2}};
    m.cells = {{0, 0, 3, 0, 1, {0, 0, 0, 0}}};
    std::vector<uint8_t> v(3 * kShadowMeshVertexSize);
    m.vertexBuffers = {v};
    // 100 indices are 33 triangles with one index left over.
    m.indices = std::vector<uint16_t>(100, 0);  // not a multiple of 3
    std::vector<uint8_t> bytes;
    EncodeShadowMesh(m, bytes);
    EXPECT_FALSE(DecodeShadowMesh(bytes.data(), bytes.size(), "a.shg"));
    EXPECT_FLOAT_EQ(gShadowMeshBasis.m[0], 1.0f);
    EXPECT_EQ(gShadowMesh.cellCount, 0);
    m.indices = {0, 1, 2};
    m.cells[0].vertexCount = 4;  // beyond its buffer
    // Encoded again with good indices, so the vertex count is now the only fault: the cell claims
    // 4 vertices and the buffer holds 3.
    EncodeShadowMesh(m, bytes);
    EXPECT_FALSE(DecodeShadowMesh(bytes.data(), bytes.size(), "b.shg"));
    // The pointer is cleared along with the count, so code that tests either one finds no mesh.
    EXPECT_EQ(gShadowMesh.cells, nullptr);
}

// ---- grass ----

TEST(GrassFile, InstanceCapacityRoundsUpAndDoublesAtDetailFive) {
    // 5000 is rounded up to 5120, which is 5 x 1024, and detail 5 doubles that to 10240. A count
    // of 0 gives the full 32768, and a larger count such as 40000 is cut to the same number.
    EXPECT_EQ(GrassMaxInstances(5000, 4), 5120);
    EXPECT_EQ(GrassMaxInstances(5000, 5), 10240);
    EXPECT_EQ(GrassMaxInstances(0, 1), 32768);
    EXPECT_EQ(GrassMaxInstances(40000, 1), 32768);
    // The phase is one of 16 steps, 0 to 15. Positions can be negative, and a plain remainder
    // would then be negative too; -1 has to come out as 15.
    for (float s : {-12345.0f, -1.0f, 0.0f, 777.0f, 99999.0f}) EXPECT_LT(GrassPhase(s, 0.3f * s), 16) << s;
    EXPECT_EQ(GrassPhase(-1.0f, 0.0f), 15) << "negative sums wrap like positive ones";
}

TEST(GrassFile, ReadsInstancesAndRefusesBadCounts) {
    GrassFileDesc g;
    g.textures = {"Halme"};
    g.secondNames = {"x"};
    // 16 bytes make the two records expected below, at 8 bytes each.
    g.records.assign(16, 7);
    g.maxInstances = 5000;
    g.instances = {{1, 2, 3, 4, 5, 0, 0, 6, 7}, {-100, 0, 0, 0, 0, 0, 0, 0, 0}};
    std::vector<uint8_t> bytes;
    EncodeGrassFile(g, bytes);
    std::vector<std::string> names;
    ASSERT_TRUE(DecodeGrassFile(bytes.data(), bytes.size(), 5, names, "g.ro4"));
    EXPECT_EQ(names, std::vector<std::string>{"Halme"});
    EXPECT_EQ(gGrass.instanceCount, 2);
    EXPECT_EQ(gGrass.recordCount, 2);
    EXPECT_EQ(gGrass.instances[0].d, 7);
    // The file's 5000 went through GrassMaxInstances with detail 5, the third argument's value in
    // the successful load.
    EXPECT_EQ(gGrass.maxInstances, 10240);
    // Puts 17 into one count field at a time. A refused file also has to drop the instances of the
    // good load before it, hence the zero count.
    for (size_t off : {size_t{4}, size_t{8}, size_t{24}}) {
        std::vector<uint8_t> bad = bytes;
        StoreAt(bad.data(), off, int32_t{17});
        EXPECT_FALSE(DecodeGrassFile(bad.data(), bad.size(), 1, names, "bad")) << off;
        EXPECT_EQ(gGrass.instanceCount, 0);
    }
    EXPECT_FALSE(DecodeGrassFile(bytes.data(), bytes.size() - 1, 1, names, "short"));
    FreeGrass();
}

// ---- quad file ----

QuadFileData SmallQuad() {
    // The smallest consistent file: a 2 x 2 grid whose cell 0 owns the only chunk, of one
    // triangle, and the only placement. Other tests copy it and break one reference, so counts and
    // tables must be changed together here.
    QuadFileData q;
    q.gridWidth = 2;
    q.gridHeight = 2;
    q.cells.resize(4);
    // -1 is an empty list. Zero would name dynamic object 0.
    for (ScenarioCell& c : q.cells) c.firstDynamic = c.lastDynamic = -1;
    q.cells[0].chunkCount = 1;
    q.triangleCount = 1;
    q.chunks = {{0, 1, 0, 0}};
    q.materials.resize(1);
    q.materials[0].textures[0] = 1;
    q.materials[0].value = 300;
    q.textureNames = {"Wald1", "Leitplanke"};
    q.typeNames = {"Haus", "zusZaun"};
    q.types.resize(2);
    for (ObjectType& t : q.types) t.model = -1;
    q.types[0].kickMode = 3;
    std::snprintf(q.types[0].soundName1, sizeof q.types[0].soundName1, "knock");
    ObjectPlacement p{};
    p.type = 0;
    p.position = {10, 20, 30};
    // Only w is set, which makes the identity rotation.
    p.rotation[3] = 1;
    p.scale = 1;
    q.placements = {p};
    q.cells[0].placementCount = 1;
    return q;
}

TEST(QuadFile, RoundTripsInBothPrefixForms) {
    // A nonzero version is written behind a prefix that starts with kQuadMagic. With version 0 the
    // file has no magic, and the reader must recognize that form and report version 0.
    for (int32_t version : {0x10000, 0}) {
        QuadFileData q = SmallQuad();
        q.version = version;
        std::vector<uint8_t> bytes;
        EncodeQuadFile(q, 0x10003, bytes);
        EXPECT_EQ(LoadAt<int32_t>(bytes.data(), 0) == kQuadMagic, version != 0);
        QuadFileData back;
        // The data version is not found in the file: it is handed to encoder and decoder
        // separately, and both must be given the same one because record layouts depend on it.
        ASSERT_TRUE(DecodeQuadFile(bytes.data(), bytes.size(), 0x10003, back, "q.qad")) << version;
        EXPECT_EQ(back.version, version);
        EXPECT_EQ(back.gridWidth, 2);
        ASSERT_EQ(back.types.size(), 2u);
        EXPECT_EQ(back.types[0].kickMode, 3);
        EXPECT_STREQ(back.types[0].soundName1, "knock");
        // Samples and bodies are indices, where 0 is a valid entry; -1 marks that none is attached
        // after decoding.
        EXPECT_EQ(back.types[0].sample1, -1);
        EXPECT_EQ(back.placements[0].body, -1);
        EXPECT_FLOAT_EQ(back.placements[0].reserved, -1.0f);
        EXPECT_EQ(back.materials[0].value, 300);
        // SmallQuad sets no animated materials, yet 16 come back at this data version. Files of
        // version 0x10001 give an empty table.
        ASSERT_EQ(back.animMaterials.size(), 16u);
        // No surface types in the file: one "Default" with full grip and skid marks.
        ASSERT_EQ(back.surfaces.size(), 1u);
        EXPECT_STREQ(back.surfaces[0].name, "Default");
        EXPECT_EQ(back.surfaces[0].frontGrip, 100);
        EXPECT_EQ(back.surfaces[0].rearGrip, 100);
        EXPECT_EQ(back.surfaces[0].flags, 1);
    }
}

TEST(QuadFile, InconsistentFilesFail) {
    std::vector<uint8_t> good;
    EncodeQuadFile(SmallQuad(), 0x10003, good);
    QuadFileData back;
    // Header fields after the 8-byte prefix: grid width +16, cell count +24, chunk count +28.
    struct Case {
        const char* what;
        size_t offset;
        int32_t value;
    };
    // A 2 x 2 grid needs exactly 4 cells, so 5 is refused. The huge type count would overflow a
    // 32-bit size once multiplied by a record size. Overwriting the magic makes the reader take
    // the file for the form without a prefix, and the header then read is nonsense.
    const Case cases[] = {{"grid not filled by the cells", 24, 5}, {"zero grid", 16, 0},   {"negative chunks", 28, -1},
                          {"huge type count", 36, 0x7FFFFFFF},      {"no DAUQ: a junk header", 0, 0x11111111}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        StoreAt(bad.data(), c.offset, c.value);
        EXPECT_FALSE(DecodeQuadFile(bad.data(), bad.size(), 0x10003, back, c.what)) << c.what;
    }
    // A step of 37 bytes is not a multiple of 4, so the cuts fall at varying places within fields
    // as well as in different tables. The first one is an empty file.
    for (size_t cut = 0; cut < good.size(); cut += 37)
        EXPECT_FALSE(DecodeQuadFile(good.data(), cut, 0x10003, back, "short")) << cut;

    // These three files have the right size, but an index in them points outside its table. The
    // first chunk wants 2 triangles where the file has 1, and the next names material 1 where only
    // material 0 exists.
    QuadFileData chunkOutside = SmallQuad();
    chunkOutside.chunks[0].triangleCount = 2;
    EncodeQuadFile(chunkOutside, 0x10003, good);
    EXPECT_FALSE(DecodeQuadFile(good.data(), good.size(), 0x10003, back, "chunk"));
    QuadFileData badMaterial = SmallQuad();
    badMaterial.chunks[0].material = 1;
    EncodeQuadFile(badMaterial, 0x10003, good);
    EXPECT_FALSE(DecodeQuadFile(good.data(), good.size(), 0x10003, back, "material"));
    QuadFileData badPlacements = SmallQuad();
    // Cell 3 claims placement 1, but the only placement is number 0.
    badPlacements.cells[3].firstPlacement = 1;
    badPlacements.cells[3].placementCount = 1;
    EncodeQuadFile(badPlacements, 0x10003, good);
    EXPECT_FALSE(DecodeQuadFile(good.data(), good.size(), 0x10003, back, "placements"));
}

TEST(QuadFile, OldPlacementsTurnByTheirYawAndNegativeScalesDrop) {
    QuadFileData q = SmallQuad();
    Quat r;
    // A quarter turn about y in the negative direction. Version 0x10001 keeps only a yaw angle, so
    // a turn about y alone can survive the round trip.
    QuatFromRotationVector(Vec3{0, -1.5708f, 0}, r);
    q.placements[0].rotation[0] = r.x, q.placements[0].rotation[1] = r.y;
    q.placements[0].rotation[2] = r.z, q.placements[0].rotation[3] = r.w;
    q.placements[0].scale = -2.0f;
    std::vector<uint8_t> bytes;
    EncodeQuadFile(q, 0x10001, bytes);  // 100-byte placements with a yaw angle, 56-byte materials
    QuadFileData back;
    ASSERT_TRUE(DecodeQuadFile(bytes.data(), bytes.size(), 0x10001, back, "old.qad"));
    const ObjectPlacement& p = back.placements[0];
    // A quaternion holds half the angle: sin(-45 degrees) = -0.7071 in y and cos(-45 degrees) =
    // 0.7071 in w. The tolerance covers the way through the yaw angle.
    EXPECT_NEAR(p.rotation[1], -std::sqrt(0.5f), 1e-4f);
    EXPECT_NEAR(p.rotation[3], std::sqrt(0.5f), 1e-4f);
    EXPECT_FLOAT_EQ(p.scale, 2.0f);
    // The encoded height of 20 comes back as -50, so y read from an old placement differs from the
    // y in the file.
    EXPECT_FLOAT_EQ(p.position.y, 20.0f - 70.0f);
    EXPECT_TRUE(back.animMaterials.empty());
    // Before data version 0x10001 material values from 224 on move up by 16.
    q.materials[0].value = 230;
    q.placements[0].scale = 1.0f;
    EncodeQuadFile(q, 0x10000, bytes);
    ASSERT_TRUE(DecodeQuadFile(bytes.data(), bytes.size(), 0x10000, back, "older.qad"));
    // 230 is not below 224, so it becomes 230 + 16 = 246. At 0x10003 the value 300 comes back
    // unchanged, as the round-trip test shows.
    EXPECT_EQ(back.materials[0].value, 246);
}

TEST(QuadFile, TextureFlagsByName) {
    struct Case {
        const char* name;
        uint8_t flags;
    };
    // Case does not matter, and text after the known part of a name is allowed. The match is
    // otherwise strict: Wald3 is not in the list, and Leit is too short to count as LEITPLANKE.
    const Case cases[] = {{"wald1", kTextureVegetation},     {"WALD_BAUM07", kTextureVegetation},
                          {"Wald3", 0},                      {"LEITPLANKE_2", kTextureGuardRail},
                          {"bsteig_nord", kTexturePlatform}, {"feld_bremse", kTextureBrakeField},
                          {"Leit", 0}};
    for (const Case& c : cases) EXPECT_EQ(TextureFlagsOfName(c.name), c.flags) << c.name;
}

TEST(QuadFile, ObjectBodiesLinkPlacementsToNamedObjects) {
    QuadFileData q = SmallQuad();
    q.bodyData = {1, 2, 3, 4, 5, 6, 7, 8};
    // A link is a placement index and an offset into bodyData. The first leads to byte 4, whose
    // value is 5. The second asks for placement 5 of a table with one entry; it is dropped without
    // failing the load.
    q.bodyLinks = {{0, 4}, {5, 0}};  // the second names no placement and is dropped
    std::vector<uint8_t> bytes;
    EncodeQuadFile(q, 0x10003, bytes);
    QuadFileData back;
    ASSERT_TRUE(DecodeQuadFile(bytes.data(), bytes.size(), 0x10003, back, "bodies.qad"));
    ASSERT_EQ(back.bodyLinks.size(), 1u);
    // No terrain is loaded here, so the count is set by hand to agree with the quad file's single
    // triangle.
    gNumTerrainTriangles = 1;
    ASSERT_TRUE(InstallQuadFile(back, "bodies.qad"));
    ASSERT_EQ(gNumNamedObjects, 1);
    // The link works in both directions of lookup: the placement holds the index of its named
    // object, and the named object holds the offset of its data in the blob.
    EXPECT_EQ(gObjectPlacements[0].body, 0);
    EXPECT_EQ(gObjectBodyBlob[gNamedObjects[0].dataOffset], 5);
    // Both tables grow by whole granules, so a capacity says nothing about the number of entries
    // in use.
    EXPECT_EQ(gObjectBodyBlobCapacity % kObjectBodyBlobGranule, 0);
    EXPECT_EQ(gObjectBodyCapacity, kObjectBodyGranule);
    FreeQuadTables();
    EXPECT_EQ(gNumNamedObjects, 0);
}

// ---- light parameters and lamps ----

// A scenario's value is taken as it stands, beyond the row's edit range too; only a float that is not
// a finite number (it would spread through every shaded pixel) leaves the row as it was.
TEST(LightParams, RecordsSetRowsByNameAsTheyStand) {
    // Takes the present values as the saved defaults, so that the restore at the end brings back
    // exactly these. A row is a float or an int in the same 4 bytes, which is why the bytes are
    // copied and not converted.
    for (LightParamRow& r : gLightParams) std::memcpy(&r.savedDefault, r.value, 4);
    gLightDefaultsSaved = 1;
    const float exposureBefore = gLightValues.exposure;
    const float fogLevelBefore = gLightValues.fogLevel, skyLevelBefore = gLightValues.skyLevel;
    std::vector<uint8_t> bytes;
    // A record carries 32 raw bits, so a float goes in by its bit pattern. The int row further
    // down passes its number directly.
    auto put = [&](const char* name, float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        EncodeLightParamRecord(name, bits, bytes);
    };
    put("exposure", 2.5f);
    put("ExpoFin", 0.0f);      // the row is " ExpoFin": no match
    put("SunLevel", 1000.0f);  // beyond the edit range of 10
    put("FogLevel", std::nanf(""));
    put("SkyLevel", -INFINITY);
    uint32_t seven = 7;
    EncodeLightParamRecord("texdecol", 500, bytes);  // an int row, beyond its range of 100
    // 30 bytes are too few for a record. The complete records in front of them must still take
    // effect.
    bytes.insert(bytes.end(), 30, 'x');              // a cut record ends the list
    ApplyLightParamRecords(bytes.data(), bytes.size());
    EXPECT_FLOAT_EQ(gLightValues.exposure, 2.5f);
    EXPECT_FLOAT_EQ(gLightValues.expoFin, 1.0f);
    EXPECT_FLOAT_EQ(gLightValues.sunLevel, 1000.0f);
    EXPECT_FLOAT_EQ(gLightValues.fogLevel, fogLevelBefore);
    EXPECT_FLOAT_EQ(gLightValues.skyLevel, skyLevelBefore);
    EXPECT_EQ(gLightValues.texDeCol, 500);
    (void)seven;
    RestoreLightParamDefaults();
    EXPECT_FLOAT_EQ(gLightValues.exposure, exposureBefore);
}

// Installs its own cells and lamps as the global scenario grid for as long as it lives, so that
// lamp lookups need no scenario file. The globals point into the members: lamps_ must not be
// resized afterwards, only one such grid may exist at a time, and the destructor clears the
// pointers before the members go away.
struct LampGrid {
    LampGrid(std::vector<LampObject> lamps) : lamps_(std::move(lamps)) {
        gScenarioGridWidth = gScenarioGridHeight = 2;
        gNumScenarioCells = 4;
        gScenarioCells = cells_;
        for (ScenarioCell& c : cells_) c = ScenarioCell{};
        // Cells are numbered row by row, z x width + x, so cell (1, 1) is 1 x 2 + 1 = 3. All lamps
        // are listed there, and a test lamp therefore has to lie inside that cell to be found.
        cells_[3].lampCount = static_cast<uint16_t>(lamps_.size());  // cell (1, 1): x, z in 0..1024
        gLampObjects = lamps_.data();
        gNumLampObjects = static_cast<int32_t>(lamps_.size());
    }
    ~LampGrid() {
        gScenarioCells = nullptr;
        gNumScenarioCells = 0;
        gLampObjects = nullptr;
        gNumLampObjects = 0;
        gScenarioGridWidth = gScenarioGridHeight = 0;
    }
    ScenarioCell cells_[4];
    std::vector<LampObject> lamps_;
};

LampObject Lamp(Vec3 p, uint32_t colour = 0xFFFFFFFF) {
    LampObject l{};
    l.kind = kLampLight;
    l.position = p;
    l.colour = colour;
    return l;
}

TEST(LampLight, LampsBelowThePointCountFartherAndTenBelowAreIgnored) {
    {
        // The z offset is sqrt(100 x 100 - 5 x 5), so together with the 5 units of height the true
        // distance is exactly 100.
        LampGrid g({Lamp({500, 95, std::sqrt(100.0f * 100.0f - 25.0f) + 500}, 0xFF112233)});
        LampLight out;
        ASSERT_TRUE(GetNearestLampLight(out, 500, 100, 500));
        // d = 100 grows to 1.5 x 100 for a lamp 5 below.
        const float d = 150.0f;
        // The weight is 300 / 22800 x 20 = 0.263. The offset of length 100 is divided by the grown
        // distance of 150, so the result has length 0.667 x 0.263 = 0.175 and is not a unit
        // vector.
        const float w = std::min(1.0f, 300.0f / (d * d + 300.0f) * 20.0f);
        EXPECT_NEAR(Length(out.direction), 100.0f / d * w, 1e-4f);
        EXPECT_EQ(out.colour, 0xFF112233u);
    }
    {
        // This lamp is 11 below the point, past the limit of 10, and is ignored although it is
        // only about 23 units away. The output direction is then zero.
        LampGrid g({Lamp({500, 89, 520})});
        LampLight out;
        EXPECT_FALSE(GetNearestLampLight(out, 500, 100, 500));
        EXPECT_FLOAT_EQ(Length(out.direction), 0.0f);
    }
    {
        // The nearer lamp wins; one exactly at the point gives no direction and is passed over.
        LampGrid g({Lamp({500, 100, 500}, 1), Lamp({600, 100, 500}, 2), Lamp({520, 100, 500}, 3)});
        LampLight out;
        ASSERT_TRUE(GetNearestLampLight(out, 500, 100, 500));
        EXPECT_EQ(out.colour, 3u);
        EXPECT_FALSE(GetNearestLampLight(out, -5000, 100, -5000)) << "window wholly off the grid";
    }
}

TEST(ViewDistances, SplitScreenWithThreeViewsHalvesTheTable) {
    testsupport::TempDir dir;
    testsupport::ScopedCwd cwd(dir.path());
    testsupport::WriteFile(dir.file("stdstuff/ObjViewDists.lc"),
                           "Baum = {300, 100}\nBusch = {0, 50}\nLeer = {0, 0}\nWeit = {200, 900}\n");
    // Drops a table that may be left from earlier, so that the distances come from the file just
    // written in the temporary directory.
    FreeObjViewDists();
    ObjectType types[5] = {};
    const char* names[5] = {"BAUM", "Busch", "Leer", "Weit", "Unbekannt"};
    for (int i = 0; i < 5; ++i) std::snprintf(types[i].name, sizeof types[i].name, "%s", names[i]);
    // The globals point at a local array and must be cleared before the test returns.
    gObjectTypes = types;
    gNumObjectTypes = 5;
    gRaceInfo.SplitScreen = 1;
    gViewCount = 3;
    ApplyObjViewDists();
    // A table value of 300 stands for 3000 units: three views halve it to 1500, and two views keep
    // three quarters, 2250.
    EXPECT_FLOAT_EQ(types[0].viewDist1, 1500.0f);
    EXPECT_FLOAT_EQ(types[0].viewDist2, 500.0f);
    EXPECT_FLOAT_EQ(types[1].viewDist1, kViewDistanceUnlimited * 0.5f) << "D1 = 0 is unlimited";
    // The halving reaches types that have an entry, even an unlimited one. A type with no entry,
    // or with both values zero, keeps the full unlimited distance.
    EXPECT_FLOAT_EQ(types[2].viewDist1, kViewDistanceUnlimited) << "both zero: no entry";
    EXPECT_FLOAT_EQ(types[3].viewDist2, types[3].viewDist1) << "D2 above D1 becomes D1";
    EXPECT_FLOAT_EQ(types[4].viewDist1, kViewDistanceUnlimited);
    gViewCount = 2;
    // Applying again starts from the table and not from the distances already set; otherwise 1500
    // would shrink further instead of rising to 2250.
    ApplyObjViewDists();
    EXPECT_FLOAT_EQ(types[0].viewDist1, 2250.0f);
    gRaceInfo.SplitScreen = 0;
    gViewCount = 1;
    gObjectTypes = nullptr;
    gNumObjectTypes = 0;
    FreeObjViewDists();
}

// ---- dynamic objects and the grid ----

struct DynGrid {
    // Installs an empty 2 x 2 grid and a single object type as the scenario's globals. They point
    // into this object, so only one may be alive at a time.
    DynGrid() {
        gScenarioGridWidth = gScenarioGridHeight = 2;
        gNumScenarioCells = 4;
        gScenarioCells = cells;
        for (ScenarioCell& c : cells) {
            c = ScenarioCell{};
            c.firstDynamic = c.lastDynamic = -1;
        }
        std::snprintf(type.name, sizeof type.name, "Kiste");
        type.model = -1;
        type.kickMode = kKickSolid;
        gObjectTypes = &type;
        gNumObjectTypes = 1;
    }
    ~DynGrid() {
        // Has to come first: clearing the objects also resets the list heads in the cells, which
        // must still be installed.
        ClearDynamicObjects();
        gScenarioCells = nullptr;
        gNumScenarioCells = 0;
        gObjectTypes = nullptr;
        gNumObjectTypes = 0;
        gScenarioGridWidth = gScenarioGridHeight = 0;
    }
    std::vector<int32_t> List(int32_t cell) const {
        std::vector<int32_t> out;
        // Walks the chain through next until a negative index. The cap of 1000 ends the walk if
        // broken links ever form a loop, so the test fails instead of hanging.
        for (int32_t i = cells[cell].firstDynamic; i >= 0 && out.size() < 1000; i = gDynamicObjects[i].next) out.push_back(i);
        return out;
    }
    ScenarioCell cells[4];
    ObjectType type{};
};

TEST(DynamicObjects, AddingThreeHundredGivesCapacity512AndUnknownNamesAreSkipped) {
    DynGrid g;
    std::vector<DynFileObject> objects;
    // x runs from 100 to 399 and z is 100, so all of them fall into cell 3.
    for (int i = 0; i < 300; ++i) objects.push_back({0, {100.0f + i, 0, 100}, {0, 0, 0, 1}, 1.0f});
    // Index 1 is Fass, a name in the file for which no object type is installed. This object is
    // skipped just like the one after it, leaving 300 of 302.
    objects.push_back({1, {100, 0, 100}, {0, 0, 0, 1}, 1.0f});
    objects.push_back({7, {100, 0, 100}, {0, 0, 0, 1}, 1.0f});  // no such name
    std::vector<uint8_t> bytes;
    EncodeDynFile({"kiste", "Fass"}, objects, bytes);
    // The file says kiste and the type is called Kiste, so names have to match without regard to
    // case.
    ASSERT_TRUE(DecodeDynObjects(bytes.data(), bytes.size(), "a.dyn"));
    EXPECT_EQ(gNumDynamicObjects, 300);
    // Capacity is rounded up beyond the objects in use; only gNumDynamicObjects tells how many
    // entries are valid.
    EXPECT_EQ(gDynamicObjectCapacity, 512);
    EXPECT_EQ(g.cells[3].dynamicCount, 300);
    EXPECT_EQ(g.List(3).size(), 300u);
    // A second file keeps the first file's objects.
    ASSERT_TRUE(DecodeDynObjects(bytes.data(), bytes.size(), "b.dyn"));
    EXPECT_EQ(gNumDynamicObjects, 600);
    EXPECT_EQ(g.List(3).size(), 600u);
    // One flipped bit in the first byte is enough for the file to be refused.
    bytes[0] ^= 1;
    EXPECT_FALSE(DecodeDynObjects(bytes.data(), bytes.size(), "bad.dyn"));
    EXPECT_FALSE(DecodeDynObjects(bytes.data(), 20, "short.dyn"));
}

TEST(DynamicObjects, MovingOutOfACellKeepsTheOthersInOrder) {
    DynGrid g;
    std::vector<DynFileObject> objects;
    for (int i = 0; i < 3; ++i) objects.push_back({0, {100.0f + 100.0f * i, 0, 100}, {0, 0, 0, 1}, 1.0f});
    std::vector<uint8_t> bytes;
    EncodeDynFile({"Kiste"}, objects, bytes);
    ASSERT_TRUE(DecodeDynObjects(bytes.data(), bytes.size(), "a.dyn"));
    ASSERT_EQ(g.List(3), (std::vector<int32_t>{0, 1, 2}));
    MoveObjectInGrid(1, {150, 0, 900});  // same cell: only the position changes
    EXPECT_EQ(g.List(3), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_FLOAT_EQ(gDynamicObjects[1].position.z, 900.0f);
    // x = -100 is in column 0 and z = 100 in row 1, which gives cell 1 x 2 + 0 = 2. Object 1 sits
    // between two others, so its neighbours have to be joined to each other.
    MoveObjectInGrid(1, {-100, 0, 100});  // into cell (0, 1)
    EXPECT_EQ(g.List(3), (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(g.List(2), (std::vector<int32_t>{1}));
    EXPECT_EQ(g.cells[3].dynamicCount, 2);
    // Object 2 is the tail of cell 3. It is appended behind object 1 in the new cell, and the old
    // cell's lastDynamic must fall back to object 0, or the next object added there would be
    // chained to one that has left.
    MoveObjectInGrid(2, {-100, 0, 100});
    EXPECT_EQ(g.List(2), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(g.cells[3].lastDynamic, 0);
    MoveObjectInGrid(99, {0, 0, 0});  // no such object: nothing happens
    ClearDynamicObjects();
    // Clearing resets the cells too. A head left behind would point to an object that no longer
    // exists.
    EXPECT_EQ(g.cells[3].firstDynamic, -1);
    EXPECT_EQ(g.cells[2].dynamicCount, 0);
}

// ---- trees and trx ----

TreeFileData OneCardTree() {
    TreeFileData t;
    t.barkTexture = "rinde";
    // Vertices 0 to 3 are the leaf card. They share one position at height 10, and the corner
    // offsets, of length 5, carry the card's size.
    for (int i = 0; i < 4; ++i) {
        TreeVertex v{};
        v.position[1] = 10;
        t.vertices.push_back(v);
        TreeCorner c{};
        c.offset[0] = 3, c.offset[1] = 4;  // corner 5 from the card centre
        t.corners.push_back(c);
    }
    for (int i = 0; i < 3; ++i) {
        TreeVertex v{};
        v.position[0] = i == 1 ? 2.0f : 0.0f;
        v.position[1] = i == 2 ? 40.0f : 0.0f;
        t.vertices.push_back(v);
    }
    // The first three indices are the trunk's triangle over vertices 4 to 6, the other six are the
    // card's two triangles over vertices 0 to 3.
    t.indices = {4, 5, 6, 0, 1, 2, 0, 2, 3};
    // All three detail levels use the same ranges. A trunk level is 3 vertices from vertex 4 on
    // and 1 triangle from index 0 on.
    for (int k = 0; k < 3; ++k) {
        t.trunk[k] = {4, 3, 0, 1};
        t.leaves[k] = {0, 4, 3, 1, 0};
    }
    return t;
}

TEST(TreeFile, DecodesChecksRangesAndPicksLevelsByScaledDistance) {
    std::vector<uint8_t> bytes;
    EncodeTreeFile(OneCardTree(), bytes);
    TreeFileData back;
    ASSERT_TRUE(DecodeTreeFile(bytes.data(), bytes.size(), back, "t.tree"));
    EXPECT_EQ(back.barkTexture, "rinde");
    TreeRecord rec;
    rec.vertices = back.vertices;
    rec.corners = back.corners;
    rec.vertexCount = 7;
    rec.cornerCount = 4;
    std::memcpy(rec.trunk, back.trunk, sizeof rec.trunk);
    ComputeTreeBounds(rec);
    EXPECT_FLOAT_EQ(rec.radius, 40.0f) << "the trunk top is farther out than a card's reach of 5";
    TreeBatchEntry e{};
    e.lodDistances[0] = 10 * rec.radius;
    e.lodDistances[1] = 20 * rec.radius;
    // The level limits are 10 and 20 radii, so 25 radii falls beyond both, into level 2. A scale
    // of 2 divides the distance to 12.5 radii and gives level 1. The last argument asks for one
    // level coarser, turning 1 into 2 and, close up, 0 into 1.
    EXPECT_EQ(TreeDetailLevel(e, 25 * rec.radius, 1.0f, false), 2);
    EXPECT_EQ(TreeDetailLevel(e, 25 * rec.radius, 2.0f, false), 1);
    EXPECT_EQ(TreeDetailLevel(e, 25 * rec.radius, 2.0f, true), 2);
    EXPECT_EQ(TreeDetailLevel(e, 1.0f, 1.0f, true), 1);

    TreeFileData bad = OneCardTree();
    // Vertex 2 exists in the file, but the trunk's own range is 4 to 6. The check therefore has to
    // be made per level and not against the whole vertex table.
    bad.indices[0] = 2;  // a trunk index outside its level's vertices
    EncodeTreeFile(bad, bytes);
    EXPECT_FALSE(DecodeTreeFile(bytes.data(), bytes.size(), back, "bad.tree"));
    bad = OneCardTree();
    // 5 triangles need 15 indices and the file has 9. The fault is in the last level, so checking
    // the first one alone would miss it.
    bad.trunk[2].triangleCount = 5;  // beyond the index block
    EncodeTreeFile(bad, bytes);
    EXPECT_FALSE(DecodeTreeFile(bytes.data(), bytes.size(), back, "bad.tree"));
    EncodeTreeFile(OneCardTree(), bytes);
    for (size_t cut : {size_t{3}, size_t{100}, bytes.size() - 1})
        EXPECT_FALSE(DecodeTreeFile(bytes.data(), cut, back, "short.tree")) << cut;
}

TrxFileData TwoLevelTrx(bool shareLevel2) {
    TrxFileData t;
    t.radius = 10;
    t.solidVertices.resize(3);
    t.solidTriangles = {0, 1, 2};
    t.solidParts = {{0, 0, 0, 3, 0, 1}};
    // The last two numbers of a level record are a range of detail levels with the end excluded:
    // {1, 3} serves levels 1 and 2, {1, 2} only level 1. In the second form another record is
    // added for level 2.
    t.solidLevels = {{0, 1, 0, 1}, {0, 1, 1, shareLevel2 ? int16_t{3} : int16_t{2}}};
    if (!shareLevel2) t.solidLevels.push_back({0, 1, 2, 3});
    t.materialIds = {5};
    return t;
}

TEST(TrxFile, LevelsShareBatchesAndDistancesPickTheBand) {
    std::vector<uint8_t> bytes;
    EncodeTrxFile(TwoLevelTrx(true), bytes);
    TrxFileData back;
    ASSERT_TRUE(DecodeTrxFile(bytes.data(), bytes.size(), back, "a.trx"));
    TrxRecord r;
    r.solidLevels = back.solidLevels;
    ComputeTrxLevels(r);
    EXPECT_EQ(r.effectiveLevel[2], 1) << "level 2 uses level 1's records";
    EXPECT_EQ(TrxLevelForDistanceSq(r, 2000.0f * 2000.0f), 1);
    // -1 means that the object is too far away for any level; callers must test for it before
    // using the result as an index.
    EXPECT_EQ(TrxLevelForDistanceSq(r, 16000.0f * 16000.0f), -1);
    // The function takes the squared distance, so 100 stands for 10 units.
    EXPECT_EQ(TrxLevelForDistanceSq(r, 100.0f), 0);
    EncodeTrxFile(TwoLevelTrx(false), bytes);
    ASSERT_TRUE(DecodeTrxFile(bytes.data(), bytes.size(), back, "b.trx"));
    r.solidLevels = back.solidLevels;
    // The effective levels are derived from solidLevels and must be computed again after the
    // records are replaced.
    ComputeTrxLevels(r);
    EXPECT_EQ(r.effectiveLevel[2], 2);

    std::vector<uint8_t> bad = bytes;
    StoreAt(bad.data(), 4, int32_t{0x00010002});
    EXPECT_FALSE(DecodeTrxFile(bad.data(), bad.size(), back, "version.trx"));
    TrxFileData noParts = TwoLevelTrx(true);
    noParts.solidParts.clear();
    noParts.solidLevels.clear();
    EncodeTrxFile(noParts, bad);
    EXPECT_FALSE(DecodeTrxFile(bad.data(), bad.size(), back, "empty.trx"));
    TrxFileData badPart = TwoLevelTrx(true);
    // The part claims 4 vertices and the file holds 3.
    badPart.solidParts[0].vertexCount = 4;
    EncodeTrxFile(badPart, bad);
    EXPECT_FALSE(DecodeTrxFile(bad.data(), bad.size(), back, "part.trx"));
    for (size_t cut : {size_t{59}, bytes.size() - 1}) EXPECT_FALSE(DecodeTrxFile(bytes.data(), cut, back, "short")) << cut;
}

// ---- path scenery ----

PathSceneryDesc Square(float speed, float spin) {
    PathSceneryDesc d;
    d.orientationMode = 3;
    // The corners of a square with sides of 100, in loop order. The same speed and spin at each
    // point keep the expected values simple.
    for (Vec3 p : {Vec3{0, 0, 0}, Vec3{100, 0, 0}, Vec3{100, 0, 100}, Vec3{0, 0, 100}}) d.points.push_back({p, speed, spin});
    return d;
}

TEST(PathScenery, StandingRecordsSpinAndMovingOnesFollowTheLoop) {
    std::vector<uint8_t> bytes;
    EncodePathScenery({Square(0.0f, 10.0f), Square(20.0f, 0.0f)}, bytes);
    ASSERT_TRUE(DecodePathScenery(bytes.data(), bytes.size(), "a.sni"));
    ASSERT_EQ(gNumPathScenery, 2);
    const float saved = gFrameTime;
    gFrameTime = 0.1f;
    // Ten steps of 0.1 make one second of movement.
    for (int i = 0; i < 10; ++i) UpdatePathScenery();
    EXPECT_FLOAT_EQ(gPathScenery[0].t, 0.0f);
    // Spin 10 turns by 10 x 0.06283186 = 0.628 radians in one second, a tenth of a full turn. The
    // record has speed 0, so t must stay at the first point meanwhile.
    EXPECT_NEAR(gPathScenery[0].spinAngle, 10.0f * 0.06283186f, 1e-4f);
    // t counts in points, with the fraction giving the way to the next one. One second covers
    // about 55.6 units of a first side 100 long, so t is past 0.5. The distance check below
    // measures in a straight line from the start, hence its wide tolerance.
    EXPECT_GT(gPathScenery[1].t, 0.5f);
    // Travelled distance matches speed x 2.7777 x time along the curve.
    EXPECT_NEAR(Length(gPathScenery[1].position - Vec3{0, 0, 0}), 20.0f * 2.7777f * 1.0f, 8.0f);
    gFrameTime = saved;
    // Between the last point (0, 0, 100) and point 0 the curve closes the loop, bulging out of the
    // square: tangents 1.170686 x 100 / 141.42 x (-100, 0, -100) and (100, 0, -100) give x = -20.695.
    const Vec3 closing = SamplePathPosition(gPathScenery[1], 3.5f);
    // Halfway along, the curve is the mean of its ends plus an eighth of the difference of the
    // tangents. In x that is 0 + (-82.78 - 82.78) / 8 = -20.695. In z the tangents are equal and
    // cancel, leaving the mean, 50.
    EXPECT_NEAR(closing.x, -20.695f, 0.01f);
    EXPECT_NEAR(closing.z, 50.0f, 1.0f);
    FreePathScenery();
    // The records were freed just before, so a refused file must leave the count at zero.
    EXPECT_FALSE(DecodePathScenery(bytes.data(), 20, "short.sni"));
    EXPECT_EQ(gNumPathScenery, 0);
}

}  // namespace
