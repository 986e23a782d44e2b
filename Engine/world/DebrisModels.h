// Flying debris: "stdstuff\truemmer.mox", whose nodes are up to 64 pieces, loaded into the small
// part-model table. Every vertex carries its piece index; one draw animates all pieces of a burst
// in the vertex shader from a time value (each piece flies with its node's launch velocity and spin).
#pragma once

#include <cstdint>

#include "core/MathLib.h"
#include "world/ModelStore.h"

extern const char* const kDebrisModelPath;

// Piece velocity and spin of a node's local matrix (row vectors, translation in the last row).
Vec3 DebrisVelocity(const Mat4& local);
Vec3 DebrisSpin(const Mat4& local);

// The matrix of piece n at time t (rotation rows scaled, translation in the last row).
Mat4 DebrisPieceMatrix(const PartModelRecord& model, int32_t piece, const Mat3& baseRotation, const Vec3& position,
                       float scale, float time);

void DrawPartModel(int32_t index, const Mat3& baseRotation, float x, float y, float z, float scale, float time,
                   float opacity);
