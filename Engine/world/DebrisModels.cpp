/*
 * Loads the debris model into a table slot and draws it as a burst of flying pieces. Loading
 * decodes the model and its material, stamps each vertex with the number of its piece and turns
 * every node's matrix into a velocity and a spin. Drawing works out one matrix per piece from
 * these and the time passed in, uploads them together and draws the whole burst with a single
 * indexed call, so no piece has state that changes between frames. The slot owns its buffers and
 * its texture references until FreePartModel gives them back.
 */
#include "world/DebrisModels.h"

#include <strings.h>

#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Platform/win/Paths.h"
#include "core/Log.h"
#include "physics/PhysicsWorld.h"
#include "render/Camera.h"
#include "render/Renderer.h"
#include "render/ShaderTables.h"
#include "render/Texture.h"
#include "core/FileLayer.h"
#include "world/DrawQueue.h"
#include "world/ModelDraw.h"
#include "world/scenario/LightParams.h"

const char* const kDebrisModelPath = "stdstuff\\truemmer.mox";
// Slots may be empty in the middle. gNumPartModels is one past the last slot in use, not the
// number of models.
PartModelRecord* gPartModels[kMaxPartModels] = {};
int32_t gNumPartModels = 0;

namespace {

constexpr const char* kDebrisTextureFolder = "stdstuff\\Textures";
constexpr int32_t kDebrisDecl = 9;
constexpr int32_t kDebrisVs = 15;
constexpr int32_t kBodyPsFirst = 53;
// The first register of the piece matrices. At three registers each, 64 pieces take registers 64
// to 255.
constexpr uint32_t kPieceConstants = 64;

// Takes the slot by reference so that it ends up null. The buffers are tested because a load can
// fail before they exist.
void DestroyPartModel(PartModelRecord*& r) {
    if (!r) return;
    for (Gfx::Texture*& t : r->material.textures) ReleaseTexture(t);
    if (r->vertexBuffer) r->vertexBuffer->Release();
    if (r->indexBuffer) r->indexBuffer->Release();
    delete r;
    r = nullptr;
}

// self: the record being loaded, already in the table; its own names must not count as another
// model's, or every slot would come back as its own empty texture.
Gfx::Texture* SharedOrLoaded(const PartModelRecord* self, const ModelMaterial& m, const char* name) {
    for (int32_t i = 0; i < gNumPartModels; ++i) {
        PartModelRecord* other = gPartModels[i];
        if (!other || other == self) continue;
        const ModelMaterial& o = other->material;
        // Texture names carry no folder, so equal names mean the same image only within the same
        // folder.
        if (strcasecmp(o.textureFolder, m.textureFolder) != 0) continue;
        for (int s = 0; s < 3; ++s)
            if (o.textureNames[s][0] && strcasecmp(o.textureNames[s], name) == 0) {
                // Each record holds a reference of its own, which DestroyPartModel later gives
                // back.
                if (o.textures[s]) o.textures[s]->AddRef();
                if (!o.textures[s] && s == 0) other->material.shaderByte = 0;
                return o.textures[s];
            }
    }
    // The name is compared with its leading '~' but checked and loaded without it.
    const char* file = name[0] == '~' ? name + 1 : name;
    std::string host;
    // Only the verdict matters here; the load below uses the game path, not host. A refused name
    // costs the texture, not the model.
    if (!Platform::SafeGamePath("", file, host)) {
        LogWarning("world", "%s: texture name \"%s\" refused", kDebrisModelPath, name);
        return nullptr;
    }
    return LoadTexture(file, kDebrisTextureFolder, nullptr);
}

}  // namespace

// The node's translation is read as motion, not as a resting place: an offset of 0.1 becomes a
// velocity of 5.
Vec3 DebrisVelocity(const Mat4& local) { return Vec3{local(3, 0), local(3, 1), local(3, 2)} * 50.0f; }

// Turns the rotation part into its axis times its angle in radians, times 5. A quarter turn about
// z has t = 2, s = 2.83 and w = 0.707, so the angle is 1.571 and the spin about 7.85 in size.
Vec3 DebrisSpin(const Mat4& m) {
    const float t = 1.0f + m(0, 0) + m(1, 1) + m(2, 2);
    // Close to a half turn t nears zero and the divisions by s break down, so the piece gets no
    // spin. Written with a negation so that NaN ends here as well.
    if (!(t > 1e-6f)) return {0, 0, 0};
    const float s = 2.0f * std::sqrt(t);
    const Vec3 v{(m(2, 1) - m(1, 2)) / s, (m(0, 2) - m(2, 0)) / s, (m(1, 0) - m(0, 1)) / s};
    // s is four times w. Rounding could push w just above 1, where acos gives NaN.
    const float w = std::fmin(1.0f, s / 4.0f);
    const float angle = 2.0f * std::acos(w);
    float sh = std::sin(angle * 0.5f);
    // With almost no rotation the sine is near zero; dividing by 1 instead leaves a spin close to
    // zero.
    if (std::fabs(sh) < 0.0005f) sh = 1.0f;
    return v * (1.0f / sh) * angle * 5.0f;
}

// Returns the slot, or -1. The file is fully checked before a slot is taken, and from then on each
// failure goes through fail, which empties the slot again.
int32_t LoadDebrisModels() {
    const char* path = kDebrisModelPath;
    FileReader* f = GameFileReadable(path) ? FileReader::Open(path) : nullptr;
    if (!f) {
        LogError("world", "%s: cannot open the debris model", path);
        return -1;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(f->fileSize));
    const int32_t got = bytes.empty() ? 0 : FileReader::Read(bytes.data(), f, f->fileSize);
    FileReader::Close(f);
    MoxFile mox;
    if (got != static_cast<int32_t>(bytes.size()) || !DecodeMox(bytes.data(), bytes.size(), mox, path)) return -1;
    const MoxLayout layout = DecodeMoxVersion(mox.version);
    // Later steps rely on these limits: indices are narrowed to 16 bits, one material serves the
    // whole draw, and the velocities and spins are indexed by node.
    if (layout.major < kMoxMajorLongParts || layout.indices32 || mox.materialIds.size() != 1 || mox.nodes.empty() ||
        mox.nodes.size() > static_cast<size_t>(kMaxDebrisPieces)) {
        LogError("world", "%s: debris models need version 0x200 or later, 16-bit indices, one material and 1 to 64 nodes",
                 path);
        return -1;
    }
    int32_t slot = 0;
    while (slot < gNumPartModels && gPartModels[slot]) ++slot;
    if (slot >= kMaxPartModels) {
        LogError("world", "%s: the part-model table is full", path);
        return -1;
    }
    PartModelRecord* r = new (std::nothrow) PartModelRecord();
    if (!r) return -1;
    // Entered before it is filled, so FreePartModel can clean up a half-loaded record.
    gPartModels[slot] = r;
    if (slot >= gNumPartModels) gNumPartModels = slot + 1;
    auto fail = [&]() {
        FreePartModel(slot);
        return -1;
    };

    ModelMaterial& m = r->material;
    InitModelMaterial(m, mox.materialIds[0], kDebrisTextureFolder);
    char mtl[260];
    std::snprintf(mtl, sizeof mtl, "%s", path);
    SetFileExtension(mtl, "MTL", sizeof mtl);
    MaterialReadOptions options;
    options.colourSet = ClampColourSet(gModelLoadParam);
    ReadMaterialFile(mtl, &m, 1, options, &gModelColourSetUsed);
    for (int s = 0; s < 3; ++s) {
        if (!m.textureNames[s][0] || (s == 0 && m.shaderByte == 0)) continue;
        m.textures[s] = SharedOrLoaded(r, m, m.textureNames[s]);
        // A model without its first texture falls back to shader byte 0, the value that also skips
        // loading that texture.
        if (s == 0 && !m.textures[0]) m.shaderByte = 0;
    }

    r->vertexCount = static_cast<int32_t>(mox.vertices.size());
    r->triangleCount = static_cast<int32_t>(mox.indices.size() / 3);
    r->pieceCount = static_cast<int32_t>(mox.nodes.size());
    Gfx::Device* d = gRenderDevice;
    if (!d ||
        d->CreateVertexBuffer(static_cast<uint32_t>(r->vertexCount) * kMoxVertexSize, Gfx::kUsageWriteOnly, 0, Gfx::kPoolManaged,
                              &r->vertexBuffer) != Gfx::kOk ||
        d->CreateIndexBuffer(static_cast<uint32_t>(r->triangleCount) * 6, Gfx::kUsageWriteOnly, Gfx::kFmtIndex16,
                             Gfx::kPoolManaged, &r->indexBuffer) != Gfx::kOk) {
        LogError("world", "%s: cannot create the debris buffers", path);
        return fail();
    }
    std::vector<MoxVertex> verts = mox.vertices;
    // Clears the field that will carry the piece number. All zero bits also read as integer 0, so
    // a vertex outside every part belongs to piece 0.
    for (MoxVertex& v : verts) v.uv2[0] = v.uv2[1] = 0.0f;
    for (int32_t n = 0; n < r->pieceCount; ++n) {
        const MoxNode& node = mox.nodes[static_cast<size_t>(n)];
        for (int32_t k = 0; k < node.partCount; ++k) {
            const MoxPart& part = mox.parts[static_cast<size_t>(node.firstPart + k)];
            for (int32_t v = part.firstVertex; v <= part.lastVertex; ++v) {
                const int32_t piece = n;
                // The integer's bits are copied, not its value as a float, so piece 1 is not
                // stored as 1.0f. The vertex declaration and shader must read the field that way.
                std::memcpy(&verts[static_cast<size_t>(v)].uv2[0], &piece, 4);
            }
        }
        const Mat4 local = Mat4FromFloats(node.matrix);
        r->velocities[n] = DebrisVelocity(local);
        r->spins[n] = DebrisSpin(local);
    }
    void* p = nullptr;
    if (r->vertexBuffer->Lock(0, 0, &p, 0) != Gfx::kOk) return fail();
    std::memcpy(p, verts.data(), verts.size() * sizeof(MoxVertex));
    r->vertexBuffer->Unlock();
    if (r->indexBuffer->Lock(0, 0, &p, 0) != Gfx::kOk) return fail();
    auto* idx = static_cast<uint16_t*>(p);
    for (size_t i = 0; i < mox.indices.size(); ++i) idx[i] = static_cast<uint16_t>(mox.indices[i]);
    r->indexBuffer->Unlock();
    return slot;
}

// An empty slot is harmless. Trailing empty slots are trimmed but no model moves, so other indices
// stay valid: with slots 0 to 2 in use, freeing 1 keeps the count at 3, and freeing 2 after it
// drops the count to 1.
void FreePartModel(int32_t index) {
    if (index < 0 || index >= kMaxPartModels) return;
    DestroyPartModel(gPartModels[index]);
    while (gNumPartModels > 0 && !gPartModels[gNumPartModels - 1]) --gNumPartModels;
}

// The pose depends on time alone, so any moment can be computed without the frames before it.
Mat4 DebrisPieceMatrix(const PartModelRecord& r, int32_t n, const Mat3& base, const Vec3& position, float scale, float time) {
    Quat q;
    QuatFromRotationVector(r.spins[n] * time, q);
    Mat3 spin, rot;
    Mat3FromQuat(q, spin);
    // Row vectors: the piece turns in its own frame first, then the burst's base rotation applies.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) rot(i, j) = (spin(i, 0) * base(0, j) + spin(i, 1) * base(1, j) + spin(i, 2) * base(2, j)) * scale;
    Mat4 m = Mat4Identity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m(i, j) = rot(i, j);
    // The transpose times a column equals the row vector times base, so the flight direction turns
    // the same way as the piece.
    const Vec3 v = Mat3TransposeMulVec(base, r.velocities[n]);
    const Vec3 t = position + v * (scale * time);
    m(3, 0) = t.x;
    // The fall grows with the square of time and ignores scale, unlike the flight distance: at
    // time 2 it is 10 times gravity.
    m(3, 1) = t.y - 2.5f * gPhysicsGravity * time * time;
    m(3, 2) = t.z;
    return m;
}

void DrawPartModel(int32_t index, const Mat3& base, float x, float y, float z, float scale, float time, float opacity) {
    Gfx::Device* d = gRenderDevice;
    if (!d || index < 0 || index >= kMaxPartModels || !gPartModels[index]) return;
    // The cube faces leave the shards out. A shadow cascade draws them like any view: it writes depth
    // alone, so their material's shaders cost it nothing but the depth they leave.
    if (gCurrentCamera && gCurrentCamera->reflectionPass) return;
    const PartModelRecord& r = *gPartModels[index];
    d->SetIndices(r.indexBuffer);
    d->SetStreamSource(0, r.vertexBuffer, 0, kMoxVertexSize);
    d->SetVertexDeclaration(VertexDeclOf(kDebrisDecl));
    d->SetVertexShader(VertexShaderOf(kDebrisVs));
    const float zero[8] = {};
    d->SetPixelShaderConstantF(29, zero, 2);
    // Twelve floats per piece: the shader gets the matrix transposed, as three rows of four. The
    // fourth column is always 0, 0, 0, 1 and is left out.
    std::vector<float> rows(static_cast<size_t>(r.pieceCount) * 12);
    for (int32_t n = 0; n < r.pieceCount; ++n) {
        const Mat4 m = DebrisPieceMatrix(r, n, base, Vec3{x, y, z}, scale, time);
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 4; ++k) rows[static_cast<size_t>(n) * 12 + i * 4 + k] = m(k, i);
    }
    d->SetVertexShaderConstantF(kPieceConstants, rows.data(), static_cast<uint32_t>(r.pieceCount) * 3);
    UploadTransposedRows(16, Mat4FromFloats(gViewProjectionMatrix), 4);
    const ModelMaterial& m = r.material;
    for (uint32_t s = 0; s < 3; ++s) d->SetTexture(s, m.textures[s] ? m.textures[s] : (s == 1 ? gSlot1Texture : gWhiteTexture));
    SetMaterialAddressModes(m);
    float block[40];
    BuildMaterialConstants(m, false, opacity, block);
    // Shader bytes below 8 are added to 53, so 3 picks 56; higher ones use 53. The constants must
    // be built first, because the choice of variant reads them.
    d->SetPixelShader(PixelShaderOf(kBodyPsFirst + (m.shaderByte < 8 ? m.shaderByte : 0), ReflectsEnvironment(block)));
    d->SetPixelShaderConstantF(0, block, 10);
    SetModelBlendState(DrawBlendClass(m, opacity));
    EnsureLightConstants(gLightValues.ambLObj);
    d->DrawIndexedPrimitive(Gfx::kPrimTriangleList, 0, 0, static_cast<uint32_t>(r.vertexCount), 0,
                            static_cast<uint32_t>(r.triangleCount));
    gModelTrianglesDrawn += static_cast<uint32_t>(r.triangleCount);
}
