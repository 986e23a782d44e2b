// Drawing of the models of the model store: the node hierarchy with its world matrices, opaque and
// translucent parts in separate passes, the material constants, morph blending, the damage layer and
// the glows of a model's light points. Every draw happens between BeginModelPass and EndModelPass,
// which set the shared constants and invalidate the cached states (shader, texture flags, material,
// blend class) that the draws below compare against.
#pragma once

#include <cstdint>

#include "core/MathLib.h"

struct CameraRecord;
#include "world/ModelStore.h"

// Per node of a model instance; applies only to nodes whose pose switch is set.
struct NodePose {
    float a, b, c;  // rotation angles, radians
    int32_t flags;
};
// A pose list holds the poses of a model's first 64 nodes; later nodes of a larger model keep their
// rest pose.
constexpr int32_t kNodePoseCount = 64;
constexpr int32_t kPoseHidden = 1;      // the node and its subtree are not drawn
constexpr int32_t kPoseSecondForm = 2;  // Euler (a, 0, c) with the second row scaled by b

// A caller's colour tint: three floats (pixel c30) and a colour 0xAARRGGBB (pixel c29).
struct ModelTint {
    float values[3];
    uint32_t colour;
};

// 0 all parts, 1 opaque parts only, 2 translucent parts only (set by the world drawing).
extern int32_t gModelPassKind;
// Triangles handed to the device by model draws since the last reset (the frame statistics).
extern uint32_t gModelTrianglesDrawn;
constexpr float kModelDrawDistance = 15360.0f;

// The glow queue of the renderer's light glows: set by the owner of the glows; without it lit points
// queue nothing.
using QueueLightGlowFn = void (*)(const Vec3& position, const Vec3& facing, float size, uint32_t colour, int32_t list);
extern QueueLightGlowFn gQueueLightGlow;
constexpr int32_t kGlowKindModel = 1024;

void BeginModelPass();
void EndModelPass();
// Forgets the bound shader, texture modes and blend class, after drawing with other shaders
// (trees, .trx objects) inside a model pass.
void InvalidateModelDrawCache();
// A glowing curtain standing on a track line's gate: across from `width` to `length` along the
// basis's side axis, 40 units up, its picture flowing upwards with the race clock, fainter close up.
void DrawFlowQuad(const Mat3& basis, const Vec3& position, float width, float length);
// c0-c2 the world rows, c3-c5 their normalised rows, c20-c23 the world-view-projection.
void UploadObjectMatrices(const Mat4& world);

// node < 0 draws the whole model; node >= 0 that node and its subtree. rotation holds the model's
// axes in its rows.
void DrawModel(int32_t model, const Mat3& rotation, const Vec3& position, float scale, float morphWeight,
               const ModelTint* tint, const NodePose* poses, int32_t node, int32_t glowList, bool swing, float opacity,
               bool brokenGlass, bool useExtra);
void DrawModelAt(int32_t model, const Mat3& rotation, const Vec3& position, float scale, float opacity);
// The whole model solid, its materials darkened to brightness (1 as it is, 0 black).
void DrawModelDarkened(int32_t model, const Mat3& rotation, const Vec3& position, float scale, float brightness,
                       int32_t glowList);
// Queues the glows of the model's lit points (types 7 always, 8 blinking, 9 rotating beacon).
void DrawModelBlinking(int32_t model, const Mat3& rotation, const Vec3& position, float scale, int32_t glowList);

void UpdateNodeMatrices(ModelRecord* model, const Mat4& root, int32_t node, const NodePose* poses);
void UpdateModelPose(const Mat3& rotation, int32_t model, float scale, const Vec3& position, const NodePose* poses,
                     bool useExtra);

// Node to model space for the given node poses (null: the rest pose), whatever last posed the model's
// stored node matrices; false when the model has no such node or the node is outside its tree.
bool ModelNodeMatrix(int32_t model, int32_t node, const NodePose* poses, Mat4& out);
// A node of a loaded model, null for a bad handle or index.
const ModelNode* GetModelNode(int32_t model, int32_t node);

// The material constant block of pixel c0-c9 (40 floats).
void BuildMaterialConstants(const ModelMaterial& m, bool brokenGlass, float opacity, float out[40]);
// Scales the lit colours of a material block (diffuse, specular, metal) by brightness: an object
// darkening away stays solid, cut out and depth written, where a fading one would turn see-through.
void DarkenMaterialConstants(float block[40], float brightness);
// Whether a material block adds the environment's reflection (its reflection colour, c4, is not black):
// the shader is then the one with the cube-map lookup, else the one without (the same picture).
bool ReflectsEnvironment(const float block[40]);
// The blend class a material draws with: class 1 without a texture becomes 2, a fading draw turns
// the opaque classes into 1.
int32_t DrawBlendClass(const ModelMaterial& m, float opacity);
// Sets the render states of a blend class (also used by the debris models).
void SetModelBlendState(int32_t blendClass);
// The address modes of samplers 0-2 from the material's texture flags (kept while they stay the same).
void SetMaterialAddressModes(const ModelMaterial& m);
// Uploads the two object-ambient light constants (pixel c10, c11): the light table's low and high
// object colours times the level, the level in w; marks them valid. Without a level: the models' level
// ("AmbLObj"); the trees and the placed objects pass theirs ("AmbLTrx").
void UploadLightConstants(float level);
void UploadLightConstants();
// Uploads them when they count as invalid or were uploaded with another level.
void EnsureLightConstants(float level);
// How much of the object-ambient light a draw takes (pixel c15.x, 0 or 1); c15.y carries the shade of
// the model being drawn.
void SetObjectLightWeight(float weight);
// How much of the sun's light the models drawn next lose (0..1): a train or rail object standing in
// the scenario's shadow, which the shadow cascades may not reach.
void SetModelShade(float shade);
extern bool gLightConstantsValid;

// Row-vector matrix helpers of the model code: a then b, a matrix from 16 floats, rotation x scale
// with a translation, and the upload of a matrix's first columns as vertex constant rows.
Mat4 Mat4Then(const Mat4& a, const Mat4& b);
Mat4 Mat4FromFloats(const float* f);
Mat4 Mat4FromRotation(const Mat3& rotation, float scale, const Vec3& translation);
Vec3 Mat4TransformPoint(const Mat4& m, const float* p);
void UploadTransposedRows(uint32_t startRegister, const Mat4& m, uint32_t rows);

// Whether the sphere (world centre, radius) passes the current camera's planes and draw distance.
bool ModelSphereVisible(const Vec3& centre, float radius);
// Whether the sphere lies in the window of a shadow cascade (the camera's alternate eye and extents).
bool CascadeSphereVisible(const CameraRecord& cam, const Vec3& centre, float radius);
