// The frame's model draw queue, the view set-up of the world shaders and the preloading of a loaded
// scene's resources. Owners of moving models (cars, wheels, trailers, loose bodies, gates, markers)
// queue an instance here instead of drawing it; the world drawing sorts the queue with the scenery by
// distance and draws it from far to near, then empties it. The queue is a fixed array filled without
// allocation: a full queue refuses further entries for the rest of the frame.
#pragma once

#include <cstdint>

#include "Platform/gfx/Gfx.h"
#include "core/MathLib.h"
#include "world/ModelDraw.h"

struct BodyWheel;

struct CameraRecord;

struct DrawQueueEntry {
    Vec3 position;
    float scale;
    float morphWeight;
    int32_t model;
    int32_t node;       // -1 the whole model
    Mat3 rotation;      // row-major, the model's axes in the rows
    int32_t sortDistance;
    ModelTint tint;     // all 0 when the caller gives none
    const NodePose* nodeOffsets;
    int16_t kind;       // above 2 with lights: glow list 3; 4: the extra (knocked-loose) model
    uint8_t flag;       // broken glass
    float shade;        // 0 in the sun .. 1 in the scenario's shadow (the sun's light it loses)
};

constexpr int32_t kDrawQueueSize = 512;
constexpr int16_t kQueueKindExtraModel = 4;
extern DrawQueueEntry gDrawQueue[kDrawQueueSize];
extern int32_t gDrawQueueCount;

// The view-projection of the current view (row vectors, 16 floats) and the same without the view's
// translation (for the sky).
extern float gViewProjectionMatrix[16];
extern float gSkyViewProjectionMatrix[16];

// The entry's index, or -1 when the queue is full, the id is negative or the slot is empty.
int32_t QueueModelDraw(const Mat3& rotation, int32_t model, const ModelTint* tint, float x, float y, float z, float scale,
                       float morphWeight, const NodePose* nodeOffsets, int32_t node, int16_t kind, uint8_t flag,
                       float shade = 0.0f);
// A body's wheel where the physics world left it (suspension travel, steering and spin), the model
// turned round for a wheel of the right-hand side, lit like its body.
int32_t QueueWheelDraw(const BodyWheel& wheel, int32_t model, bool mirrored, const ModelTint* tint = nullptr);
// Draws one entry the way the world drawing does (between the model-pass brackets).
void DrawQueuedModel(const DrawQueueEntry& entry, bool withLights);
// Every queued entry, far to near, in one pass pair; the queue is emptied afterwards.
void DrawModelQueue(bool withLights);

void SetupViewMatrices(CameraRecord& camera);

void PreloadTexture(Gfx::BaseTexture* texture);
void PreloadVertexBuffer(Gfx::VertexBuffer* buffer, uint32_t stride, Gfx::VertexShader* shader);

// Uploads a loaded scene's resources (after a load and after a device reset).
void PreloadSceneResources();
// Set by the HUD: clears the render targets of the views' gadgets (mirror, minimap) once the scene's
// resources are up after a load.
extern void (*gClearHudTargetsHook)();
