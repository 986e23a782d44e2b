// The sky dome: a textured sphere of 221 vertices and 352 triangles around the eye, built when the
// scenario's sky file is read and drawn after the terrain. Its cloud picture is
// "Scenarios\<name>\V<variant>\Clouds\hemispherical_001.TGA"; without it the dome draws untextured.
#pragma once

#include <cstdint>

#include "Platform/gfx/Gfx.h"

constexpr int32_t kSkyDomeVertices = 221;
constexpr int32_t kSkyDomeTriangles = 352;
constexpr int32_t kSkyVertexSize = 20;
constexpr float kSkyDomeRadius = 15360.0f;

struct SkyVertex {
    float x, y, z, u, v;
};

extern Gfx::VertexBuffer* gSkyVertexBuffer;
extern Gfx::IndexBuffer* gSkyIndexBuffer;
extern Gfx::Texture* gSkyCloudTexture;
extern int32_t gSkyVertexCount;
extern int32_t gSkyTriangleCount;

// The dome's geometry (also what the buffers hold): 221 vertices and 352 triangles.
void BuildSkyDomeGeometry(SkyVertex* vertices, uint16_t* indices);

void CreateSkyDome();
void ReleaseSkyDome();
void DrawSkyDome();
