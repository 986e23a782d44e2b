// The material of a model and its text file ("MTL", beside every MOX file): the record the model
// store keeps per material, the reader that fills it and the writer of the demo content. A line
// "#... id" selects the material with that id; the keyword lines after it set its fields. Colours
// are lists with one value per colour set; a shorter list falls back to its last value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/gfx/Gfx.h"

constexpr int32_t kMaterialTextureSlots = 4;
constexpr int32_t kMaterialNameSize = 32;     // texture names, NUL included
constexpr int32_t kMaterialFolderSize = 64;   // texture folder, NUL included
constexpr int32_t kMaxColourSet = 6;          // colour sets 15 and above fall back to this one
constexpr int32_t kColourSetFallbackFrom = 15;

// Blend classes: 0 and 4 draw with the opaque parts, the rest with the translucent ones.
enum BlendClass : uint8_t { kBlendOpaque = 0, kBlendBlended = 1, kBlendPremultiplied = 2, kBlendAdditive = 3, kBlendAlphaTest = 4 };
inline bool BlendClassIsOpaque(int32_t c) { return c == kBlendOpaque || c == kBlendAlphaTest; }

// Material flag bits.
constexpr uint8_t kMatFlagVinyl = 0x01;
constexpr uint8_t kMatFlagPainted = 0x03;
constexpr uint8_t kMatFlagDamageLayer = 0x04;
constexpr uint8_t kMatFlagReflectPercent = 0x08;
constexpr int16_t kGlassShattered = 0x01;

struct ModelMaterial {
    int32_t id;
    int32_t ambient, diffuse, specular, specular2, xDiffuse, xSpecular, reflect2;  // 0xRRGGBB
    uint8_t materialClass;
    uint8_t shaderByte;   // pixel-shader selector 0..7, 0 untextured
    uint8_t blendClass;
    uint8_t flagBits;
    float transparency;
    float texOffsetU, texOffsetV, texScaleU, texScaleV, texAngle;
    int16_t alpha;  // percent
    int16_t specularValues[3];
    int16_t falloff[2];
    int16_t fresnel[3];
    int16_t glassFlags;
    uint8_t texFlags[4];  // [0]: address modes, bits 0-1 u and 4-5 v
    char textureNames[kMaterialTextureSlots][kMaterialNameSize];
    Gfx::Texture* textures[kMaterialTextureSlots];
    char textureFolder[kMaterialFolderSize];
    uint32_t flags;  // engine markers set after loading
};

// A zeroed material with the file defaults: the id, fresnel 97, 50, 80, specular 79, 10, 50.
void InitModelMaterial(ModelMaterial& m, int32_t id, const char* folder);

// What the reader needs besides the materials: the colour set to read (clamped as the loader
// wants it) and whether a "ColSetInf" line may pick one at random.
struct MaterialReadOptions {
    int32_t colourSet = 0;
    bool randomColourSet = false;
};

// Reads the MTL file at path into the materials (matched by id). False, with the materials untouched,
// when the file is missing. colourSetUsed receives the set actually used.
bool ReadMaterialFile(const char* path, ModelMaterial* materials, int32_t count, const MaterialReadOptions& options,
                      int32_t* colourSetUsed);

// The colour set of the load option: negative values read as 0, 15 and above as 6.
int32_t ClampColourSet(int32_t wanted);

// Demo-content writer: one entry per material; diffuseSets, when not empty, replaces the diffuse
// line with one value per colour set.
struct MaterialFileEntry {
    ModelMaterial material;
    std::vector<int32_t> diffuseSets;
};
// colourSets > 0 writes a leading "ColSetInf" line naming that many sets.
std::string WriteMaterialFile(const std::vector<MaterialFileEntry>& entries, int32_t colourSets = 0);
