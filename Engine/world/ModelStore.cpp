/*
 * Loads MOX models into a fixed table of slots, whose index is the handle callers keep, and frees
 * them again. LoadMox decodes a file, takes a slot, builds nodes, points and materials, edits the
 * vertices in memory and then copies them into device buffers; node matrices and bounds come last
 * because they need the finished data. Load options travel in globals that are set before a load
 * and cleared by LoadModel afterwards. Textures are reference counted and shared by folder and
 * name with other models, extras and trees, except for the mirror target, which is shown without a
 * reference.
 */
#include "world/ModelStore.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Platform/win/Paths.h"
#include "core/Log.h"
#include "physics/CollShapes.h"
#include "render/RenderTargets.h"
#include "render/Renderer.h"
#include "render/Texture.h"
#include "core/FileLayer.h"
#include "core/Random.h"
#include "world/ModelDraw.h"
#include "world/SceneryObjects.h"
#include "world/scenario/Trees.h"

// The three tables run in parallel: one index names a model, its extra and its collision hull. An
// extra may sit in a slot that has no main model.
ModelRecord* gModels[kMaxModels] = {};
ModelRecord* gModelExtras[kMaxModels] = {};
Convex* gModelHulls[kMaxModels] = {};
// One past the highest slot in use, not a count of models. With slots 0 to 2 filled, freeing 1
// leaves it at 3; freeing 2 as well drops it to 1.
int32_t gNumModels = 0;

// The colour set wanted for the next load. LoadMox clamps it before use, and LoadModel puts it
// back to 0.
int32_t gModelLoadParam = 0;
// Starts as the clamped request and is handed by address to the material reader.
int32_t gModelColourSetUsed = 0;
// Nonzero asks the material reader for a random colour set.
uint8_t gModelLoadFlag = 0;
// A vinyl is applied when this is above 0; the picture itself comes from the name and folder
// below, not from this number.
int32_t gModelVinylIndex = 0;
// Nonzero makes LoadMox treat its path as a base name: "_1.MOX" is the model, "_2.MOX" and
// "_3.MOX" are its morph targets.
uint8_t gModelLoadMorphs = 0;
char gModelVinylName[kVinylNameSize] = "nix";
char gModelVinylFolder[kVinylFolderSize] = "";
// Index of the first mirror material met since LoadModel last reset it, or -1. It is an index
// within that model, not a handle.
int32_t gMirrorMaterialIndex = -1;
// Nonzero folds the matrices of the top-level nodes into their vertices at load time.
uint8_t gBakeModelNodes = 1;

namespace {

constexpr int32_t kPathSize = 260;
// Larger files are refused before anything is allocated for them.
constexpr int32_t kMaxMoxFileBytes = 128 << 20;

// Whether a game path built from file text stays below the data folder.
bool PathAllowed(const char* gamePath) {
    // The resolved host path is not used here; what counts is whether the resolver accepts the
    // name. Null and empty names are refused beforehand.
    std::string host;
    return gamePath && *gamePath && Platform::SafeGamePath("", gamePath, host);
}

// Reads the whole file through the file layer; false (logged) when missing, too large or short.
bool ReadWholeFile(const char* path, std::vector<uint8_t>& out, bool quiet) {
    if (!PathAllowed(path)) {
        LogError("world", "%s: path refused", path ? path : "(null)");
        return false;
    }
    FileReader* f = FileReader::Open(path);
    if (!f) {
        // quiet silences just this message, for optional files. A refused path, an oversized file
        // and a short read are still logged.
        if (!quiet) LogError("world", "%s: cannot open model", path);
        return false;
    }
    if (f->fileSize > kMaxMoxFileBytes) {
        LogError("world", "%s: %d bytes is too large for a model", path, f->fileSize);
        FileReader::Close(f);
        return false;
    }
    out.resize(static_cast<size_t>(f->fileSize));
    // An empty file needs no read and counts as a success with no bytes, so callers have to check
    // the size or let the decoder do it.
    const int32_t got = out.empty() ? 0 : FileReader::Read(out.data(), f, f->fileSize);
    FileReader::Close(f);
    if (got != static_cast<int32_t>(out.size())) {
        LogError("world", "%s: read %d of %zu bytes", path, got, out.size());
        return false;
    }
    return true;
}

// Row vector times the upper 3x3 part, leaving out the translation row, as suits normals. The
// result is not normalised, so a scaling matrix changes its length.
Vec3 TransformVector(const Mat4& m, const float* p) {
    return {p[0] * m(0, 0) + p[1] * m(1, 0) + p[2] * m(2, 0), p[0] * m(0, 1) + p[1] * m(1, 1) + p[2] * m(2, 1),
            p[0] * m(0, 2) + p[1] * m(1, 2) + p[2] * m(2, 2)};
}

// Clears the pointer as well, so releasing twice does nothing the second time.
void ReleaseBuffer(Gfx::Buffer*& b) {
    if (b) b->Release();
    b = nullptr;
}

// Releases one texture reference unless it is the cockpit mirror, which materials show without one.
void ReleaseModelTexture(Gfx::Texture*& t) {
    if (t && t == gMirrorTexture) {
        t = nullptr;
        return;
    }
    ReleaseTexture(t);
}

void DestroyRecord(ModelRecord*& r) {
    if (!r) return;
    for (int32_t i = 0; i < r->materialCount; ++i)
        for (int s = 0; s < kMaterialTextureSlots; ++s) ReleaseModelTexture(r->materials[i].textures[s]);
    ReleaseModelTexture(r->dirtTexture);
    ReleaseModelTexture(r->scratchTexture);
    delete[] r->restPose;
    delete[] r->nodes;
    delete[] r->points;
    delete[] r->parts;
    delete[] r->materials;
    ReleaseBuffer(r->vertexBuffer);
    ReleaseBuffer(r->damageBuffer);
    ReleaseBuffer(r->morphBuffers[0]);
    ReleaseBuffer(r->morphBuffers[1]);
    ReleaseBuffer(r->indexBuffer);
    delete r;
    r = nullptr;
}

// Fills the lowest hole first, so a freed handle can come back for another model. The slot stays
// unclaimed until the caller stores a record in it; when a slot was added at the end and no record
// follows, the caller must lower gNumModels again.
int32_t TakeSlot() {
    for (int32_t i = 0; i < gNumModels; ++i)
        if (!gModels[i]) return i;
    if (gNumModels >= kMaxModels) return -1;
    return gNumModels++;
}

bool NameIs(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// The texture of another loaded material (or one visited before in this model) with the same folder
// and name: true when found, with the texture (may be null) and where it was found.
struct ShareHit {
    // A hit may lead to an empty texture slot: the name matched, but that material has no texture
    // there.
    ModelMaterial* material = nullptr;
    int slot = -1;
};
bool FindInMaterials(ModelMaterial* mats, int32_t count, const char* folder, const char* name, ShareHit& hit) {
    for (int32_t i = 0; i < count; ++i) {
        ModelMaterial& m = mats[i];
        if (!NameIs(m.textureFolder, folder)) continue;
        for (int s = 0; s < 3; ++s) {
            // With shaderByte 0 the material has no usable first texture, so its first name must
            // not count as a match. Slots 1 and 2 do not depend on it.
            if (s == 0 && m.shaderByte == 0) continue;
            if (m.textureNames[s][0] && NameIs(m.textureNames[s], name)) {
                hit = {&m, s};
                return true;
            }
        }
    }
    return false;
}

// Searches this model's finished materials first, then the other models and extras, then the
// trees, and stops at the first match. The caller takes its own reference.
bool FindSharedTexture(ModelRecord* self, const std::vector<int32_t>& visited, const char* folder, const char* name,
                       ShareHit& hit) {
    for (int32_t id : visited)
        if (FindInMaterials(&self->materials[id], 1, folder, name, hit)) return true;
    // "|" names are resolved in the vinyl folder, which can change between loads, so the same name
    // in another model may mean another picture. Within one load the folder is fixed and sharing
    // is right.
    if (name[0] == '|') return false;
    for (int32_t slot = 0; slot < gNumModels; ++slot) {
        for (ModelRecord* r : {gModels[slot], gModelExtras[slot]}) {
            // This model is already in the table, and its unvisited materials have names but no
            // textures yet. Matching one of them would look like a texture that could not be had.
            if (!r || r == self) continue;
            if (FindInMaterials(r->materials, r->materialCount, folder, name, hit)) return true;
        }
    }
    // A model standing among the trees often wears their bark or leaves.
    for (int32_t t = 0; t < std::min(gNumTrees, kMaxTrees); ++t) {
        TreeRecord* tree = gTrees[t];
        if (!tree) continue;
        for (ModelMaterial& m : tree->materials)
            if (m.textures[0] && NameIs(m.textureFolder, folder) && NameIs(m.textureNames[0], name)) {
                // The test above asks for a loaded texture, so a hit on a tree comes with one.
                hit = {&m, 0};
                return true;
            }
    }
    return false;
}

// Loads a texture named by a material: "|name" from the vinyl folder, else folder\name with a
// leading "~" dropped; the extension becomes PTX. Names that would climb out of the data folder or
// name an absolute path are refused.
Gfx::Texture* LoadMaterialTexture(const char* name, const char* folder, const char* modelPath) {
    char path[kPathSize];
    const char* base = folder;
    const char* rest = name;
    // With the vinyl folder "Skins", "|Flames.TGA" becomes "Skins\Flames.PTX". With the folder
    // "Cars", "~Vinyls\Flames.TGA" becomes "Cars\Vinyls\Flames.PTX".
    if (name[0] == '|') {
        base = gModelVinylFolder;
        rest = name + 1;
    } else if (name[0] == '~') {
        rest = name + 1;
    }
    int n = (base && *base) ? std::snprintf(path, sizeof path, "%s\\%s", base, rest) : std::snprintf(path, sizeof path, "%s", rest);
    if (n < 0 || n >= kPathSize) return nullptr;
    SetFileExtension(path, "PTX", kPathSize);
    // The name is checked by itself too, since an absolute path could hide behind the folder once
    // the two are joined.
    if (!PathAllowed(rest) || !PathAllowed(path)) {
        LogWarning("world", "%s: texture name \"%s\" refused", modelPath, name);
        return nullptr;
    }
    return LoadPtx(path, nullptr);
}

// The two texture names by which RescaleTyres tells tyre parts from the rest of the wheel.
bool IsTyreTexture(const char* name) { return NameIs(name, "reifen_seite1.tga") || NameIs(name, "profiel01.tga"); }

// Fits a wheel, whose axle is the x axis, to tyre = {width, rim radius, outer radius}. Tyre parts
// are stretched between rim and outer radius; the other parts are scaled evenly so that they still
// meet the rim. It needs the resolved textures, because shaderByte decides whether a part counts
// as a tyre.
void RescaleTyres(ModelRecord& r, std::vector<MoxVertex>& verts, const float* tyre) {
    std::vector<uint8_t> isTyre(static_cast<size_t>(r.partCount), 0);
    for (int32_t i = 0; i < r.partCount; ++i) {
        const ModelMaterial& m = r.materials[r.parts[i].material];
        isTyre[static_cast<size_t>(i)] = m.shaderByte != 0 && IsTyreTexture(m.textureNames[0]);
    }
    float minX = 0, maxX = 0, outerSq = 0, innerPosSq = 100000.0f, innerNegSq = 100000.0f;
    for (int32_t i = 0; i < r.partCount; ++i) {
        if (!isTyre[static_cast<size_t>(i)]) continue;
        for (int32_t v = r.parts[i].firstVertex; v <= r.parts[i].lastVertex; ++v) {
            const float* p = verts[static_cast<size_t>(v)].position;
            minX = std::min(minX, p[0]);
            maxX = std::max(maxX, p[0]);
            const float d = p[1] * p[1] + p[2] * p[2];
            outerSq = std::max(outerSq, d);
            // The inner radius is measured separately on the two sides of x = 0, as the tyre's
            // opening may differ between them.
            if (p[0] >= 0)
                innerPosSq = std::min(innerPosSq, d);
            else
                innerNegSq = std::min(innerNegSq, d);
        }
    }
    const float width = maxX - minX, outer = std::sqrt(outerSq);
    const float innerPos = std::sqrt(innerPosSq), innerNeg = std::sqrt(innerNegSq);
    // Without a tyre part the width stays 0 and the model is left as it is.
    if (!(width > 0 && outer > 0 && innerPos > 0 && innerNeg > 0)) return;
    const float w = tyre[0], rim = tyre[1], radius = tyre[2];
    // A vertex used by several parts must be scaled once. It gets the treatment of the first part
    // that reaches it.
    std::vector<uint8_t> done(verts.size(), 0);
    for (int32_t i = 0; i < r.partCount; ++i) {
        for (int32_t v = r.parts[i].firstVertex; v <= r.parts[i].lastVertex; ++v) {
            if (done[static_cast<size_t>(v)]) continue;
            done[static_cast<size_t>(v)] = 1;
            float* p = verts[static_cast<size_t>(v)].position;
            // The width factor applies to the whole wheel, tyre or not, so the rim keeps its place
            // within the tyre.
            p[0] = p[0] * w / width;
            const float inner = p[0] >= 0 ? innerPos : innerNeg;
            const float d = std::sqrt(p[1] * p[1] + p[2] * p[2]);
            float scale;
            if (isTyre[static_cast<size_t>(i)]) {
                const float range = outer - inner;
                // Maps the old inner..outer range linearly onto rim..radius. With inner 20, outer
                // 30, rim 25 and radius 40, a vertex at 25 goes to 15 * 5 / 10 + 25 = 32.5, a
                // scale of 1.3; the ends 20 and 30 go to 25 and 40.
                const float target = range != 0 ? (radius - rim) * (d - inner) / range + rim : rim;
                scale = d > 0 ? target / d : 1.0f;
            } else {
                // With rim 25 and inner 20 the inside of the wheel grows by 1.25, which puts what
                // touched the tyre's inner edge on the new rim.
                scale = rim / inner;
            }
            p[1] *= scale;
            p[2] *= scale;
        }
    }
}

// Copies the file's hierarchy. A file without nodes gets a single root that holds the parts,
// matching the minimum of one node that LoadMox allocates.
void BuildNodes(ModelRecord& r, const MoxFile& mox) {
    if (mox.nodes.empty()) {
        InitModelNode(r.nodes[0], "Root");
        r.nodes[0].firstPart = 0;
        r.nodes[0].partCount = static_cast<int16_t>(std::min<int32_t>(r.partCount, INT16_MAX));
        // A placeholder: ComputeNodeBoxes replaces the radius of this node, and of those read from
        // a file, with one measured from the vertices.
        r.nodes[0].radius = 1.0f;
        return;
    }
    for (int32_t i = 0; i < r.nodeCount; ++i) {
        const MoxNode& s = mox.nodes[static_cast<size_t>(i)];
        ModelNode& n = r.nodes[i];
        InitModelNode(n, nullptr);
        // The precision bounds the reading as well as the writing, so a name that fills its field
        // without a terminator is cut to fit.
        std::snprintf(n.name, sizeof n.name, "%.*s", kModelNodeNameSize - 1, s.name);
        n.localMatrix = Mat4FromFloats(s.matrix);
        n.parent = s.parent;
        n.firstChild = s.firstChild;
        n.unusedLink = s.linkB;
        n.nextSibling = s.nextSibling;
        n.firstPart = s.firstPart;
        n.partCount = s.partCount;
        for (int k = 0; k < 3; ++k) n.axis[k] = s.values[k];
        n.radius = s.radius;
        for (int k = 0; k < 4; ++k) n.fileValues[k] = s.fileValues[k];
        for (int k = 0; k < 6; ++k) n.angleLimits[k] = s.angleLimits[k];
        n.nodeFlags = s.flags;
        // Not taken from the file; -1 stands for no group until one is assigned.
        n.collisionGroup = -1;
    }
}

// Hangs the points on their nodes as linked lists of indices. Pushing at the head while walking
// backwards leaves the lists in file order: points 0, 2 and 5 of one node give head 0, then 2, 5
// and -1. BuildNodes must have run, since it sets the empty heads to -1.
void AttachPoints(ModelRecord& r, const MoxFile& mox) {
    for (int32_t i = r.pointCount - 1; i >= 0; --i) {
        const MoxPoint& s = mox.points[static_cast<size_t>(i)];
        ModelPoint& p = r.points[i];
        p.type = s.type;
        for (int k = 0; k < 3; ++k) p.values[k] = s.values[k];
        // A colour with zero alpha is taken as opaque, so 0x00FF8000 becomes 0xFFFF8000. A nonzero
        // alpha such as 0x80 is kept.
        p.colour = (s.colour & 0xFF000000u) ? s.colour : (s.colour | 0xFF000000u);
        p.flags = s.flags;
        p.matrix = Mat4FromFloats(s.matrix);
        p.position = {p.matrix(3, 0), p.matrix(3, 1), p.matrix(3, 2)};
        int16_t node = s.node;
        // An index past the last node is treated as unattached, so it cannot reach outside the
        // node array.
        if (node >= r.nodeCount) node = -1;
        if (node >= 0) {
            p.next = r.nodes[node].pointHead;
            r.nodes[node].pointHead = static_cast<int16_t>(i);
        } else {
            // An unattached point is on no list; its next keeps the negative node number.
            p.next = node;
        }
    }
}

// Moves the matrices of node 0 and its siblings into their vertices and leaves those nodes with
// the identity. It goes one level deep: the direct children take over the matrix, and deeper nodes
// follow through them.
void BakeTopNodes(ModelRecord& r, std::vector<MoxVertex>& verts) {
    for (int32_t n = 0; n >= 0; n = r.nodes[n].nextSibling) {
        ModelNode& node = r.nodes[n];
        const Mat4 m = node.localMatrix;
        for (int32_t k = 0; k < node.partCount; ++k) {
            const ModelPart& part = r.parts[node.firstPart + k];
            for (int32_t v = part.firstVertex; v <= part.lastVertex; ++v) {
                MoxVertex& vx = verts[static_cast<size_t>(v)];
                const Vec3 p = Mat4TransformPoint(m, vx.position), q = TransformVector(m, vx.normal);
                vx.position[0] = p.x, vx.position[1] = p.y, vx.position[2] = p.z;
                vx.normal[0] = q.x, vx.normal[1] = q.y, vx.normal[2] = q.z;
            }
        }
        // Row vectors apply the child's own matrix first and the parent's second. With the parent
        // then at identity, the product puts the child where it stood before.
        for (int32_t c = node.firstChild; c >= 0; c = r.nodes[c].nextSibling) r.nodes[c].localMatrix = Mat4Then(r.nodes[c].localMatrix, m);
        node.localMatrix = Mat4Identity();
    }
}

// Measures box and radius in each node's own space, so it has to run after the baking has moved
// vertices. The radius is taken from the node's origin, not from the middle of the box. A node
// without vertices gets zeros.
void ComputeNodeBoxes(ModelRecord& r, const std::vector<MoxVertex>& verts) {
    for (int32_t n = 0; n < r.nodeCount; ++n) {
        ModelNode& node = r.nodes[n];
        bool any = false;
        int64_t largest = 0;
        Vec3 lo{0, 0, 0}, hi{0, 0, 0};
        for (int32_t k = 0; k < node.partCount; ++k) {
            const ModelPart& part = r.parts[node.firstPart + k];
            for (int32_t v = part.firstVertex; v <= part.lastVertex; ++v) {
                const float* p = verts[static_cast<size_t>(v)].position;
                const Vec3 q{p[0], p[1], p[2]};
                if (!any) {
                    lo = hi = q;
                    any = true;
                }
                lo = {std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
                hi = {std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
                const double d = static_cast<double>(LengthSq(q));
                // The squared distance is truncated to an integer before the root.
                if (d > static_cast<double>(largest) && d < 9.0e18) largest = static_cast<int64_t>(d);
            }
        }
        node.boxMin = lo;
        node.boxMax = hi;
        node.radius = any ? std::sqrt(static_cast<float>(largest)) : 0.0f;
    }
}

// Puts the chosen vinyl in place of the picture of the first material flagged for it. It changes
// names and loads nothing, so it must come after the material file is read and before
// ResolveTextures.
void ApplyVinyl(ModelRecord& r) {
    if (gModelVinylIndex <= 0) return;
    ModelMaterial* vinyl = nullptr;
    for (int32_t i = 0; i < r.materialCount && !vinyl; ++i)
        if (r.materials[i].flagBits & kMatFlagVinyl) vinyl = &r.materials[i];
    if (!vinyl || vinyl->shaderByte == 0) return;
    const size_t len = std::strlen(vinyl->textureNames[0]);
    // Asks for at least one character before a three-letter extension: "a.tga", with five
    // characters, is the shortest name accepted.
    if (len < 5 || vinyl->textureNames[0][len - 4] != '.') return;
    // A copy is needed because the loop at the end overwrites the vinyl material's own name, and
    // materials after it must still be compared with the old one.
    char oldName[kMaterialNameSize];
    std::memcpy(oldName, vinyl->textureNames[0], sizeof oldName);
    char newName[kMaterialNameSize];
    // With a vinyl folder the "|" form points there; without one, the "~" form leads to the Vinyls
    // folder below the model's texture folder.
    const int n = gModelVinylFolder[0] ? std::snprintf(newName, sizeof newName, "|%s.TGA", gModelVinylName)
                                       : std::snprintf(newName, sizeof newName, "~Vinyls\\%s.TGA", gModelVinylName);
    if (n < 0 || n >= static_cast<int>(sizeof newName)) {
        LogWarning("world", "vinyl name \"%s\" does not fit a texture name", gModelVinylName);
        return;
    }
    // Other materials that showed the same picture change with it, so the body stays uniform.
    for (int32_t i = 0; i < r.materialCount; ++i)
        if (NameIs(r.materials[i].textureNames[0], oldName)) std::memcpy(r.materials[i].textureNames[0], newName, sizeof newName);
}

// Gives each named texture slot the mirror target, a shared texture or a newly loaded one. On
// return a nonzero shaderByte means that the first texture is there.
void ResolveTextures(ModelRecord& r, const char* folder, const char* path) {
    // The materials in the order of their first texture's name, so that each texture is loaded once.
    std::vector<NameEntry> order(static_cast<size_t>(r.materialCount));
    // The entries point into the materials' own name fields, so the names must not change while
    // the order is in use.
    for (int32_t i = 0; i < r.materialCount; ++i) order[static_cast<size_t>(i)] = {r.materials[i].textureNames[0], i};
    std::stable_sort(order.begin(), order.end(),
                     [](const NameEntry& a, const NameEntry& b) { return CompareNamesNoCase(&a, &b) < 0; });
    std::vector<int32_t> visited;
    for (const NameEntry& entry : order) {
        const int32_t id = entry.value;
        ModelMaterial& m = r.materials[id];
        if (NameIs(m.textureNames[0], "Shattglass.tga")) m.glassFlags |= kGlassShattered;
        const bool mirror = NameIs(m.textureNames[0], "__mirror.tga");
        // The first mirror material creates the target, sized after the picture in the texture
        // folder; later ones reuse it. If that fails, the material falls through to the ordinary
        // texture search below.
        if (mirror && !gMirrorTexture) {
            int32_t w = 0, h = 0;
            if (ProbeMirrorTexture(folder, w, h)) {
                gMirrorSize[0] = w;
                gMirrorSize[1] = h;
                CreateMirrorTarget();
            }
        }
        for (int s = 0; s < 3; ++s) {
            const char* name = m.textureNames[s];
            if (!name[0] || (s == 0 && m.shaderByte == 0)) continue;
            if (mirror && gMirrorTexture) {
                m.textures[s] = gMirrorTexture;
                // Equal names keep their material order in the stable sort, so this is the lowest
                // mirror index of the model.
                if (gMirrorMaterialIndex < 0) gMirrorMaterialIndex = id;
                continue;
            }
            ShareHit hit;
            if (FindSharedTexture(&r, visited, m.textureFolder, name, hit)) {
                Gfx::Texture* t = hit.material->textures[hit.slot];
                if (t) {
                    // Materials show the mirror target without holding a reference to it.
                    if (t != gMirrorTexture) t->AddRef();
                    m.textures[s] = t;
                } else if (hit.slot == 0) {
                    // The match has no first texture, so it loses its shaderByte as well and later
                    // searches skip that slot. This material's slot stays empty without another
                    // attempt to load.
                    hit.material->shaderByte = 0;
                }
            } else {
                m.textures[s] = LoadMaterialTexture(name, folder, path);
            }
            // Keeps the rule that a nonzero shaderByte goes with a present first texture;
            // RescaleTyres relies on it too.
            if (s == 0 && !m.textures[0]) m.shaderByte = 0;
        }
        // Added after its slots are done, so a material cannot find its own still empty slots.
        visited.push_back(id);
    }
}

// Works the material's rotation, scale and offset into the vertices, so the uploaded coordinates
// are final. It must run once per load, before CreateBuffers.
void TransformTextureCoordinates(ModelRecord& r, std::vector<MoxVertex>& verts) {
    for (int32_t i = 0; i < r.partCount; ++i) {
        const ModelPart& part = r.parts[i];
        ModelMaterial& m = r.materials[part.material];
        // A scale of 0 counts as not given; used as it is, it would collapse the picture to a
        // single line or point.
        if (m.texScaleU == 0.0f) m.texScaleU = 1.0f;
        if (m.texScaleV == 0.0f) m.texScaleV = 1.0f;
        const float c = std::cos(m.texAngle), s = std::sin(m.texAngle);
        for (int32_t v = part.firstVertex; v <= part.lastVertex; ++v) {
            float* uv = verts[static_cast<size_t>(v)].uv;
            const float u = uv[0], w = uv[1];
            // Rotation comes first, then scale, then offset. With a quarter turn, both scales 2
            // and both offsets 0.5, (1, 0) turns to (0, -1) and ends as (0.5, -1.5).
            uv[0] = m.texScaleU * (c * u + s * w) + m.texOffsetU;
            uv[1] = m.texScaleV * (c * w - s * u) + m.texOffsetV;
        }
    }
}

// Copies the finished vertices and indices to the device. On failure, buffers already made stay in
// the record, and the caller frees them with it.
bool CreateBuffers(ModelRecord& r, const MoxFile& mox, const std::vector<MoxVertex>& verts, const char* path) {
    Gfx::Device* d = gRenderDevice;
    if (!d) {
        LogError("world", "%s: no graphics device for the model buffers", path);
        return false;
    }
    const uint64_t vbytes = static_cast<uint64_t>(r.vertexCount) * kMoxVertexSize;
    // Three indices per triangle of 4 or 2 bytes. The sizes are worked out in 64 bits so that the
    // limit test below sees the true value before it is narrowed.
    const uint64_t ibytes = static_cast<uint64_t>(r.triangleCount) * (r.indices32 ? 12 : 6);
    if (vbytes > UINT32_MAX || ibytes > UINT32_MAX ||
        d->CreateVertexBuffer(static_cast<uint32_t>(vbytes), 0, 0, Gfx::kPoolManaged, &r.vertexBuffer) != Gfx::kOk ||
        d->CreateIndexBuffer(static_cast<uint32_t>(ibytes), 0, r.indices32 ? Gfx::kFmtIndex32 : Gfx::kFmtIndex16,
                             Gfx::kPoolManaged, &r.indexBuffer) != Gfx::kOk) {
        LogError("world", "%s: cannot create buffers for %d vertices and %d triangles", path, r.vertexCount, r.triangleCount);
        return false;
    }
    void* vp = nullptr;
    void* ip = nullptr;
    if (r.vertexBuffer->Lock(0, 0, &vp, 0) != Gfx::kOk) return false;
    std::memcpy(vp, verts.data(), static_cast<size_t>(vbytes));
    r.vertexBuffer->Unlock();
    // ComputeBounds reads the vertices through this address later, so the storage has to stay
    // readable after Unlock.
    r.vertexData = static_cast<MoxVertex*>(vp);
    if (r.restPose)
        for (int32_t v = 0; v < r.vertexCount; ++v) {
            const MoxVertex& x = verts[static_cast<size_t>(v)];
            // Taken from the final vertices, after baking and tyre scaling, so the rest pose
            // agrees with what was uploaded.
            r.restPose[v] = {{x.position[0], x.position[1], x.position[2]}, {x.normal[0], x.normal[1], x.normal[2]}};
        }
    if (r.indexBuffer->Lock(0, 0, &ip, 0) != Gfx::kOk) return false;
    if (r.indices32) {
        std::memcpy(ip, mox.indices.data(), mox.indices.size() * 4);
    } else {
        auto* out = static_cast<uint16_t*>(ip);
        for (size_t i = 0; i < mox.indices.size(); ++i) out[i] = static_cast<uint16_t>(mox.indices[i]);
    }
    r.indexBuffer->Unlock();
    r.indexData = ip;
    return true;
}

// Reads the two optional morph targets. One that is missing or does not fit is passed over without
// failing the model.
void LoadMorphs(ModelRecord& r, const char* basePath) {
    int used = 0;
    for (int k = 2; k <= 3; ++k) {
        char path[kPathSize];
        const int n = std::snprintf(path, sizeof path, "%s_%i.MOX", basePath, k);
        std::vector<uint8_t> bytes;
        MoxHeader h{};
        if (n < 0 || n >= kPathSize || !ReadWholeFile(path, bytes, true) || bytes.size() < kMoxHeaderSize ||
            !ParseMoxHeader(bytes.data(), h))
            continue;
        // Blending pairs vertices by index, so a target has to match the base model in these
        // counts.
        if (h.vertexCount != r.vertexCount || h.triangleCount != r.triangleCount || h.partCount != r.partCount ||
            h.materialCount != r.materialCount)
            continue;
        std::vector<MoxVertex> verts;
        if (!DecodeMoxVertices(bytes.data() + kMoxHeaderSize, bytes.size() - kMoxHeaderSize, h.vertexCount, verts)) continue;
        Gfx::VertexBuffer* vb = nullptr;
        if (gRenderDevice->CreateVertexBuffer(static_cast<uint32_t>(r.vertexCount) * kMorphVertexSize, 0, 0, Gfx::kPoolManaged,
                                              &vb) != Gfx::kOk)
            continue;
        void* p = nullptr;
        if (vb->Lock(0, 0, &p, 0) != Gfx::kOk) {
            vb->Release();
            continue;
        }
        auto* out = static_cast<float*>(p);
        // A target carries position and normal alone, six floats per vertex; the rest comes from
        // the base model.
        for (const MoxVertex& v : verts) {
            std::memcpy(out, v.position, 12);
            std::memcpy(out + 3, v.normal, 12);
            out += 6;
        }
        vb->Unlock();
        r.morphBuffers[k - 2] = vb;
        r.morphData[k - 2] = p;
        ++used;
    }
    // Both targets are needed. A single one stays in its slot and is released with the record, but
    // the model does not count as morphing.
    r.morphsPresent = used == 2;
}

// Finds the box around the model in its rest pose. It needs the vertices uploaded and the world
// matrices updated from an identity root, which make them node-to-model matrices.
void ComputeBounds(ModelRecord& r) {
    bool any = false;
    for (int32_t n = 0; n < r.nodeCount; ++n) {
        const ModelNode& node = r.nodes[n];
        if (node.partCount <= 0) continue;
        // Treats the node's parts as one run of vertices, from the first of the first part to the
        // last of the last part.
        const int32_t first = r.parts[node.firstPart].firstVertex;
        const int32_t last = r.parts[node.firstPart + node.partCount - 1].lastVertex;
        for (int32_t v = first; v <= last; ++v) {
            const Vec3 p = Mat4TransformPoint(node.worldMatrix, r.vertexData[v].position);
            if (!any) {
                r.boundsMin = r.boundsMax = p;
                any = true;
            }
            r.boundsMin = {std::min(r.boundsMin.x, p.x), std::min(r.boundsMin.y, p.y), std::min(r.boundsMin.z, p.z)};
            r.boundsMax = {std::max(r.boundsMax.x, p.x), std::max(r.boundsMax.y, p.y), std::max(r.boundsMax.z, p.z)};
        }
    }
    if (!any) r.boundsMin = r.boundsMax = {0, 0, 0};
}

}  // namespace

// Returns the slot, or -1 with nothing left in the table. keepRestPose keeps a copy of positions
// and normals; tyreSize, when given, resizes the wheel. The object value and the volumes are left
// to the callers.
int32_t LoadMox(const char* path, const char* textureFolder, bool keepRestPose, const float* tyreSize) {
    if (!path) return -1;
    if (!textureFolder) textureFolder = "";
    char fileName[kPathSize];
    const int fn = gModelLoadMorphs ? std::snprintf(fileName, sizeof fileName, "%s_%i.MOX", path, 1)
                                    : std::snprintf(fileName, sizeof fileName, "%s", path);
    if (fn < 0 || fn >= kPathSize) {
        LogError("world", "%s: model path too long", path);
        return -1;
    }
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(fileName, bytes, false)) return -1;
    MoxFile mox;
    if (!DecodeMox(bytes.data(), bytes.size(), mox, fileName)) return -1;
    // The decoded copy is enough from here on. Clearing alone would keep the memory, hence the
    // shrink.
    bytes.clear();
    bytes.shrink_to_fit();

    const int32_t slot = TakeSlot();
    if (slot < 0) {
        LogError("world", "%s: the model table is full (%d models)", fileName, kMaxModels);
        return -1;
    }
    ModelRecord* r = new (std::nothrow) ModelRecord();
    if (!r) {
        // Gives back a slot taken at the end of the table; a reused hole lies below the end and
        // needs no correction.
        if (slot == gNumModels - 1) --gNumModels;
        return -1;
    }
    // Entered before it is filled, so that a failure further on can clean up through FreeModel.
    gModels[slot] = r;
    gModelExtras[slot] = nullptr;
    auto fail = [&]() {
        FreeModel(slot, false);
        return -1;
    };

    const MoxLayout layout = DecodeMoxVersion(mox.version);
    r->vertexCount = static_cast<int32_t>(mox.vertices.size());
    r->triangleCount = static_cast<int32_t>(mox.indices.size() / 3);
    r->partCount = static_cast<int32_t>(mox.parts.size());
    r->materialCount = static_cast<int32_t>(mox.materialIds.size());
    r->nodeCount = std::max<int32_t>(static_cast<int32_t>(mox.nodes.size()), 1);
    r->pointCount = static_cast<int32_t>(mox.points.size());
    // The index width follows from the file's version, not from the number of vertices.
    r->indices32 = layout.indices32;
    r->vertexDataSize = r->vertexCount * kMoxVertexSize;
    r->parts = new (std::nothrow) ModelPart[static_cast<size_t>(std::max(r->partCount, 1))]();
    r->materials = new (std::nothrow) ModelMaterial[static_cast<size_t>(std::max(r->materialCount, 1))]();
    r->nodes = new (std::nothrow) ModelNode[static_cast<size_t>(r->nodeCount)]();
    if (r->pointCount > 0) r->points = new (std::nothrow) ModelPoint[static_cast<size_t>(r->pointCount)]();
    if (keepRestPose && r->vertexCount > 0) r->restPose = new (std::nothrow) RestPoseVertex[static_cast<size_t>(r->vertexCount)]();
    if (!r->parts || !r->materials || !r->nodes || (r->pointCount > 0 && !r->points) ||
        (keepRestPose && r->vertexCount > 0 && !r->restPose)) {
        LogError("world", "%s: out of memory", fileName);
        return fail();
    }
    for (int32_t i = 0; i < r->partCount; ++i) {
        const MoxPart& p = mox.parts[static_cast<size_t>(i)];
        r->parts[i] = {p.firstTriangle, p.triangleCount, p.firstVertex, p.lastVertex, p.material, p.spare};
    }
    for (int32_t i = 0; i < r->materialCount; ++i) InitModelMaterial(r->materials[i], mox.materialIds[static_cast<size_t>(i)], textureFolder);
    BuildNodes(*r, mox);
    AttachPoints(*r, mox);

    std::vector<MoxVertex>& verts = mox.vertices;
    if (gBakeModelNodes) BakeTopNodes(*r, verts);
    ComputeNodeBoxes(*r, verts);

    gModelColourSetUsed = ClampColourSet(gModelLoadParam);
    char mtl[kPathSize];
    std::snprintf(mtl, sizeof mtl, "%s", fileName);
    SetFileExtension(mtl, "MTL", kPathSize);
    MaterialReadOptions options;
    options.colourSet = gModelColourSetUsed;
    options.randomColourSet = gModelLoadFlag != 0;
    // A missing material file does not fail the load: the materials keep the defaults set by
    // InitModelMaterial.
    if (!ReadMaterialFile(mtl, r->materials, r->materialCount, options, &gModelColourSetUsed))
        LogInfo("world", "%s: no material file, default materials", mtl);

    // Counted after the material file is read, since that is where the blend classes can change.
    for (int32_t i = 0; i < r->partCount; ++i) {
        if (BlendClassIsOpaque(r->materials[r->parts[i].material].blendClass))
            ++r->opaqueParts;
        else
            ++r->translucentParts;
    }
    // The order matters: the vinyl changes names before textures are looked up, the tyres need the
    // lookup's result, and the buffers take the vertices once the edits are done.
    ApplyVinyl(*r);
    ResolveTextures(*r, textureFolder, fileName);
    if (tyreSize) RescaleTyres(*r, verts, tyreSize);
    TransformTextureCoordinates(*r, verts);
    if (!CreateBuffers(*r, mox, verts, fileName)) return fail();

    r->radius = r->nodes[0].radius;
    for (int32_t n = 1; n < r->nodeCount; ++n) {
        const ModelNode& node = r->nodes[n];
        const Vec3 t{node.localMatrix(3, 0), node.localMatrix(3, 1), node.localMatrix(3, 2)};
        // Takes a node as a sphere around its local translation: a translation of (3, 4, 0) and a
        // node radius of 2 reach 7 from the origin.
        r->radius = std::max(r->radius, Length(t) + node.radius);
    }
    if (gModelLoadMorphs) LoadMorphs(*r, path);
    // The identity root and the rest pose give ComputeBounds matrices that lead straight to model
    // space.
    UpdateNodeMatrices(r, Mat4Identity(), 0, nullptr);
    ComputeBounds(*r);
    for (int32_t n = 0; n < r->nodeCount; ++n) {
        ModelNode& node = r->nodes[n];
        node.contentFlags = 0;
        // Covers the node's own parts, not those of its children. A node with both kinds gets both
        // bits.
        for (int32_t k = 0; k < node.partCount; ++k)
            node.contentFlags |= BlendClassIsOpaque(r->materials[r->parts[node.firstPart + k].material].blendClass)
                                     ? kNodeHasOpaque
                                     : kNodeHasTranslucent;
    }
    // A new model starts without a hull, whatever the slot held before.
    gModelHulls[slot] = nullptr;
    return slot;
}

// Loads a model with the options now set in the globals, then clears them, also after a failure,
// so they cannot leak into the next load.
int32_t LoadModel(const char* path, const char* textureFolder, bool keepRestPose) {
    gMirrorMaterialIndex = -1;
    const int32_t slot = LoadMox(path, textureFolder, keepRestPose, nullptr);
    if (slot >= 0) {
        gModels[slot]->objectValue = GetObjValue(path);
        // Needs objectValue from the line above and the node boxes from LoadMox.
        ComputeModelVolumes(gModels[slot]);
    }
    // The vinyl name and folder are left standing; they have no effect while the index is 0.
    gModelLoadParam = 0;
    gModelLoadFlag = 0;
    gModelVinylIndex = 0;
    gModelLoadMorphs = 0;
    return slot;
}

// Loads a second model for a slot by way of a temporary slot. A failed load leaves the present
// extra in place. Unlike LoadModel, it does not clear the load options.
void LoadModelExtra(const char* path, int32_t slot, const char* textureFolder) {
    if (slot < 0 || slot >= kMaxModels) return;
    const int32_t before = gNumModels;
    const int32_t temp = LoadMox(path, textureFolder, false, nullptr);
    if (temp < 0) return;
    ModelRecord* extra = gModels[temp];
    gModels[temp] = nullptr;
    // Undoes the growth when the temporary slot was added at the end; if it filled a hole, the
    // number had not changed.
    gNumModels = before;
    if (gModelExtras[slot]) DestroyRecord(gModelExtras[slot]);
    gModelExtras[slot] = extra;
    // The extra takes the value of the slot's main model, so that model should be loaded first;
    // without one the value is 0.
    extra->objectValue = gModels[slot] ? gModels[slot]->objectValue : 0;
    ComputeModelVolumes(extra);
}

// Frees the main model and its extra and lets go of the hull. Bad handles and empty slots are
// ignored; an extra without a main model is freed as well.
void FreeModel(int32_t model, bool destroyHull) {
    if (model < 0 || model >= kMaxModels) return;
    if (!gModels[model] && !gModelExtras[model] && !gModelHulls[model]) return;
    DestroyRecord(gModels[model]);
    if (gModelExtras[model]) {
        gModels[model] = gModelExtras[model];
        gModelExtras[model] = nullptr;
        DestroyRecord(gModels[model]);
    }
    if (gModelHulls[model]) {
        // With destroyHull false the pointer is just dropped, and the hull stays alive for whoever
        // else holds it.
        if (destroyHull) gModelHulls[model]->DeleteThis(true);
        gModelHulls[model] = nullptr;
    }
    while (gNumModels > 0 && !gModels[gNumModels - 1]) --gNumModels;
}

// Swaps pointers without touching reference counts, which fits the mirror target, as materials
// hold it without a reference. For a counted texture the caller has to balance the counts.
void ReplaceMaterialTexture(const Gfx::Texture* from, Gfx::Texture* to) {
    if (!from) return;
    // Walks the full tables instead of stopping at gNumModels, because an extra can sit in a slot
    // beyond it.
    for (ModelRecord* const* table : {gModels, gModelExtras})
        for (int32_t i = 0; i < kMaxModels; ++i) {
            ModelRecord* r = table[i];
            if (!r || !r->materials) continue;
            for (int32_t m = 0; m < r->materialCount; ++m)
                for (Gfx::Texture*& t : r->materials[m].textures)
                    if (t == from) t = to;
        }
}

// Recolours the materials flagged as painted from a colour 0xRRGGBB; the top byte is ignored and
// other materials keep their colours.
void SetModelPaint(int32_t model, uint32_t colour, bool metallic) {
    ModelRecord* r = GetModel(model);
    if (!r) return;
    double c[3];
    for (int i = 0; i < 3; ++i) {
        const uint32_t byte = (colour >> (16 - 8 * i)) & 0xFF;
        // The exponent is 1 / 2.2, the usual gamma encoding, which lifts the middle tones: a byte
        // of 128 becomes about 0.731 instead of 0.502.
        c[i] = std::pow(byte / 255.0, static_cast<double>(0.45454543828964233f));
    }
    auto pack = [](const int32_t v[3]) {
        return (std::min(v[0], 255) << 16) | (std::min(v[1], 255) << 8) | std::min(v[2], 255);
    };
    for (int32_t i = 0; i < r->materialCount; ++i) {
        ModelMaterial& m = r->materials[i];
        if (!(m.flagBits & kMatFlagPainted)) continue;
        int32_t d[3], s[3];
        for (int k = 0; k < 3; ++k) {
            // Metallic paint has half the diffuse strength and gets its brightness from the
            // highlight. A full channel gives 76 metallic or 153 solid; the 0.731 above gives 55
            // or 111.
            d[k] = static_cast<int32_t>(c[k] * (metallic ? 76.5 : 153.0));
            s[k] = static_cast<int32_t>(c[k] * 153.0 + 0.1);
        }
        m.diffuse = pack(d);
        if (metallic) {
            m.specular2 = pack(s);
            m.specularValues[2] = 41;
        } else {
            // Solid paint removes the coloured highlight but leaves specularValues as they were.
            m.specular2 = 0;
        }
    }
}

// Sets or removes the dirt and scratch pictures of a model. The damage amount and the old textures
// go first, whichever way the call ends.
void SetModelDamageTextures(int32_t model, const char* folder, bool none) {
    ModelRecord* r = GetModel(model);
    if (!r) return;
    r->damageAmount = 0.0f;
    ReleaseModelTexture(r->dirtTexture);
    ReleaseModelTexture(r->scratchTexture);
    if (none) return;
    if (folder && *folder) {
        r->dirtTexture = LoadTexture("Dirt.tga", folder, nullptr);
        r->scratchTexture = LoadTexture("Scratch.tga", folder, nullptr);
    } else {
        r->dirtTexture = gStdTextures[kTexDirt];
        r->scratchTexture = gStdTextures[kTexScratch];
        // The standard textures are shared, so the model takes its own references to balance the
        // release in DestroyRecord or in the next call here.
        if (r->dirtTexture) r->dirtTexture->AddRef();
        if (r->scratchTexture) r->scratchTexture->AddRef();
    }
    auto dropBoth = [&]() {
        ReleaseModelTexture(r->dirtTexture);
        ReleaseModelTexture(r->scratchTexture);
    };
    // The scratch picture is required, the dirt picture is not. Without scratches the dirt is
    // given up too.
    if (!r->scratchTexture) {
        dropBoth();
        return;
    }
    if (!r->damageBuffer) {
        // Four bytes of damage per vertex. The buffer is made once and kept for later calls; if it
        // cannot be made, the textures are dropped again.
        if (!gRenderDevice || r->vertexCount <= 0 ||
            gRenderDevice->CreateVertexBuffer(static_cast<uint32_t>(r->vertexCount) * 4, 0, 0, Gfx::kPoolManaged,
                                              &r->damageBuffer) != Gfx::kOk) {
            r->damageBuffer = nullptr;
            dropBoth();
            return;
        }
    }
    r->hasDamageLayer = 1;
    void* p = nullptr;
    if (r->damageBuffer->Lock(0, 0, &p, 0) == Gfx::kOk) {
        // Cleared on a reused buffer too, so damage from before does not show through the new
        // textures.
        std::memset(p, 0, static_cast<size_t>(r->vertexCount) * 4);
        r->damageBuffer->Unlock();
    }
    r->damagePass = 0;
}

// Spreads the model's value over its nodes in proportion to the volume of their boxes. It needs
// the boxes from ComputeNodeBoxes.
void ComputeModelVolumes(ModelRecord* model) {
    if (!model || !model->nodes) return;
    const int32_t value = model->objectValue;
    if (value <= 0) {
        for (int32_t i = 0; i < model->nodeCount; ++i) model->nodes[i].valueShare = 0;
        return;
    }
    std::vector<double> volumes(static_cast<size_t>(model->nodeCount));
    double total = 0.0;
    for (int32_t i = 0; i < model->nodeCount; ++i) {
        const ModelNode& n = model->nodes[i];
        const float v = (n.boxMax.x - n.boxMin.x) * (n.boxMax.y - n.boxMin.y) * (n.boxMax.z - n.boxMin.z);
        volumes[static_cast<size_t>(i)] = v;
        total += v;
    }
    // Avoids a division by zero when the boxes are flat or empty.
    if (total < 1e-6) total = 1e-6;
    double k = value / total;
    // A model of several nodes hands out 80 percent of its value. With value 1000 and volumes 3
    // and 1, k is 250 * 0.8 = 200 and the shares are 600 and 200.
    if (model->nodeCount > 1) k *= 0.8;
    for (int32_t i = 0; i < model->nodeCount; ++i) {
        const double share = volumes[static_cast<size_t>(i)] * k;
        // The limit is tested before the conversion, since a share beyond the 32-bit range could
        // not be converted.
        model->nodes[i].valueShare = share < 2.0e9 ? static_cast<int32_t>(share) : INT32_MAX;
    }
}

// Looks a model up by its bare file name: "Cars\Wagon.mox" is searched as "Wagon". The table is
// loaded on first use. An unknown name, or an entry without numbers, gives 0.
int32_t GetObjValue(const char* name) {
    if (!gObjValues.loaded) LoadObjValues();
    if (!name) return 0;
    const char* base = std::strrchr(name, '\\');
    std::string key = base ? base + 1 : name;
    const size_t dot = key.rfind('.');
    if (dot != std::string::npos) key.resize(dot);
    const auto it = gObjValues.entries.find(ObjValueKey(key.c_str()));
    return it != gObjValues.entries.end() && !it->second.empty() ? static_cast<int32_t>(it->second[0]) : 0;
}

// Null for an index out of range and for an empty slot, so callers can pass a handle unchecked and
// test the result.
ModelRecord* GetModel(int32_t model) { return model >= 0 && model < kMaxModels ? gModels[model] : nullptr; }

void InitModelNode(ModelNode& node, const char* name) {
    std::memset(&node, 0, sizeof(node));
    // Copies at most one character less than the field holds; the clearing above supplies the
    // terminator.
    if (name) std::strncpy(node.name, name, kModelNodeNameSize - 1);
    node.localMatrix = Mat4Identity();
    node.worldMatrix = Mat4Identity();
    node.pointHead = -1;
    // 0 is a valid node and point index, so an absent link has to be -1 and not the cleared value.
    node.parent = node.firstChild = node.unusedLink = node.nextSibling = -1;
    for (int i = 0; i < 3; ++i) {
        // The limits are pairs of low and high, here a full turn from 0 to two pi for each of the
        // three angles.
        node.angleLimits[2 * i] = 0.0f;
        node.angleLimits[2 * i + 1] = kTwoPiF;
    }
    node.collisionGroup = -1;
}
