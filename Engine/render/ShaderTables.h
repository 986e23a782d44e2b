// The shader and vertex-declaration tables: every declaration, vertex shader and pixel shader the
// game draws with, created once after the device and bound by the passes straight from the globals.
// A pixel-shader row makes a pair from one source: the first is bound while shadows are on, the
// second while they are off (the shaders themselves branch on the boolean b1).
#pragma once

#include <cstdint>
#include <string>

#include "Platform/gfx/Gfx.h"

constexpr int32_t kVertexDeclCount = 28;
constexpr int32_t kVertexShaderCount = 43;
constexpr int32_t kPixelShaderCount = 96;
constexpr int32_t kShaderTablesFailed = static_cast<int32_t>(0x80004005u);  // E_FAIL

struct VertexDeclRow {
    const Gfx::VertexElement* source;  // null ends the table
    Gfx::VertexDeclaration** target;
    uint8_t required;
};
// A shader row's source is one embedded GLSL file plus a prefix of defines that picks the row's
// variant of it.
struct ShaderSource {
    const char* file;  // below Engine/; null ends the table
    const char* prefix;
};
struct VertexShaderRow {
    ShaderSource source;
    Gfx::VertexShader** target;
    uint8_t required;
};
struct PixelShaderRow {
    ShaderSource source;
    Gfx::PixelShader** target;  // two globals: shadows on, shadows off
    uint8_t required;
};

extern VertexDeclRow gVertexDecls[kVertexDeclCount + 1];
extern VertexShaderRow gVertexShaders[kVertexShaderCount + 1];
extern PixelShaderRow gPixelShaders[kPixelShaderCount + 1];

extern Gfx::VertexDeclaration* gVertexDeclObjects[kVertexDeclCount];
extern Gfx::VertexShader* gVertexShaderObjects[kVertexShaderCount];
extern Gfx::PixelShader* gPixelShaderObjects[kPixelShaderCount][2];
// Rows with a lookup whose result a constant can make unused have a second pair built without it:
// the model rows that add the environment's reflection (BODY with ENVMAP; NO_REFLECTION, for
// materials whose reflection colour is black) and the sky (SKY with TEX0; NO_CLOUDS, while there is
// no cloud picture). The same picture without a lookup that a software rasteriser would run on every
// pixel only to multiply it by zero. Null for the other rows.
extern Gfx::PixelShader* gLeanPixelShaders[kPixelShaderCount][2];

// Which of a pixel-shader pair the passes bind; the frame code also sets b1 to it.
extern uint8_t gShadowsEnabled;
constexpr uint32_t kShadowsFlagRegister = 1;

// The shader of pixel-shader row `row` for the current shadow setting (null for a bad row).
Gfx::PixelShader* PixelShaderOf(int32_t row);
// The same, without the row's optional lookup when `lookupUsed` is false and the row has such a
// variant (a model material that reflects nothing, a sky without clouds).
Gfx::PixelShader* PixelShaderOf(int32_t row, bool lookupUsed);
// The define that builds a row's variant without its optional lookup; null for rows without one.
const char* LeanVariantDefine(const ShaderSource& source);
Gfx::VertexShader* VertexShaderOf(int32_t row);
Gfx::VertexDeclaration* VertexDeclOf(int32_t row);
// The low-end renderer's exposure and tone curve (the scene shaders' DirectOut): a constant register
// (exposure factor, whether the curve is on, final factor, contrast), set from the light values
// "Exposure", "ExpLevel", "Contrast", "ExpoFin" and "Compress" with every view. Nothing without the
// low-end renderer.
constexpr uint32_t kDirectOutRegister = 48;
void SetDirectOutCurve(float exposure, float expLevel, float contrast, float expoFin, bool compress);
// Sets gShadowsEnabled and the boolean b1 the shaders read.
void SetShadowsEnabled(bool on);

// The full GLSL text of a row (prefix + file); empty when the file is not embedded.
std::string ShaderRowText(const ShaderSource& source);

// 0 on success, kShaderTablesFailed without a device or when a required row fails (every later
// row is then left empty).
int32_t CreateShaderTables();
void ReleaseShaderTables();

// The plain and instanced sources of the rows the instancing swap replaces.
constexpr int32_t kInstancedDeclFirst = 18, kInstancedDeclLast = 21;
constexpr int32_t kInstancedShaderFirst = 22, kInstancedShaderLast = 26;
// Puts the plain (false) or instanced (true) sources into the tables.
void ApplyInstancingSwap(bool instanced);
