// Textures of the game's own data (PTX files), the size limit of the texture-quality setting, solid
// and blank cube textures, the procedural lighting cubes and the environment cross image.
#pragma once

#include <cstdint>

#include "Platform/gfx/Gfx.h"

constexpr int32_t kDefaultTextureSizeLimit = 8192;
constexpr int32_t kLightCubeCount = 6;
constexpr uint32_t kLightCubeEdge = 64;

extern int32_t gTextureSizeLimit;               // largest width and height a loaded texture may have
extern Gfx::CubeTexture* gLightCubes[kLightCubeCount];
extern Gfx::CubeTexture* gEnvCrossCube;

// path = folder + "\" + name (or the name alone) with the extension replaced by "PTX"; then LoadPtx.
Gfx::Texture* LoadTexture(const char* name, const char* folder, uint32_t* outValue);
// A managed texture from a PTX file, or null; outValue receives the header's 24-bit caller value.
Gfx::Texture* LoadPtx(const char* path, uint32_t* outValue);
// Releases the texture, empties the reference and keeps gLiveTextureCount.
void ReleaseTexture(Gfx::BaseTexture*& texture);
// Size from the 16-byte header only; false (0 x 0) when the file is missing or shorter.
bool ReadPtxSize(const char* path, int32_t& width, int32_t& height);
bool ProbeMirrorTexture(const char* folder, int32_t& width, int32_t& height);
Gfx::Texture* CreateSolidTexture(uint32_t argb);
Gfx::CubeTexture* CreateBlankCubeTexture();
// mode 0..3; see the lighting cubes of the scenario loader.
void FillCubeTexture(Gfx::CubeTexture* cube, int32_t mode, bool addAmbient);
void LoadCubeCrossTga(const char* path);
int32_t NextPowerOfTwo(int32_t n);
