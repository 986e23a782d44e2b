// The 40-byte vertex of particles, glows and skid marks: position, colour (ARGB), material colour,
// texture coordinates and the corner normal.
#pragma once

#include <cstdint>

struct ParticleVertex {
    float x, y, z;
    uint32_t colour;
    uint32_t material;
    float u, v;
    float nx, ny, nz;
};
static_assert(sizeof(ParticleVertex) == 40, "vertex layout");
