#include "render/ShaderTables.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "render/EmbeddedShaders.h"
#include "render/RenderSettings.h"
#include "render/Renderer.h"

using namespace Gfx;

Gfx::VertexDeclaration* gVertexDeclObjects[kVertexDeclCount] = {};
Gfx::VertexShader* gVertexShaderObjects[kVertexShaderCount] = {};
Gfx::PixelShader* gPixelShaderObjects[kPixelShaderCount][2] = {};
Gfx::PixelShader* gLeanPixelShaders[kPixelShaderCount][2] = {};
uint8_t gShadowsEnabled = 0;

namespace {

constexpr uint8_t P = kUsagePosition, N = kUsageNormal, C = kUsageColor, T = kUsageTexCoord, PS = kUsagePSize,
                  BI = kUsageBlendIndices, BW = kUsageBlendWeight;
constexpr uint8_t F1 = kDeclFloat1, F2 = kDeclFloat2, F3 = kDeclFloat3, F4 = kDeclFloat4, CO = kDeclColor,
                  U4 = kDeclUByte4, U4N = kDeclUByte4N;

#define EL(stream, offset, type, usage, index) VertexElement{stream, offset, type, 0, usage, index}
#define INST EL(2, 0, F4, T, 5), EL(2, 16, F4, T, 6), EL(2, 32, F4, T, 7)

const VertexElement kDecl0[] = {EL(0, 0, F4, P, 0), EL(0, 16, CO, C, 0), EL(0, 20, F2, T, 0), kDeclEnd};
const VertexElement kDecl1[] = {EL(0, 0, F3, P, 0), EL(0, 12, CO, C, 0), EL(0, 16, F2, T, 0), kDeclEnd};
const VertexElement kDecl2[] = {EL(0, 0, F3, P, 0), EL(0, 12, CO, C, 0), kDeclEnd};
const VertexElement kDeclTerrain[] = {EL(0, 0, F3, P, 0),  EL(0, 12, CO, N, 0),  EL(0, 16, F2, T, 0),
                                      EL(0, 24, F2, T, 1), EL(0, 32, U4N, C, 0), EL(0, 36, CO, C, 1), kDeclEnd};
const VertexElement kDecl5[] = {EL(0, 0, F3, P, 0), EL(0, 12, F1, T, 0), kDeclEnd};
const VertexElement kDecl6[] = {EL(0, 0, F3, P, 0), EL(0, 12, F2, T, 0), kDeclEnd};
const VertexElement kDecl7[] = {EL(0, 0, F3, P, 0), EL(0, 12, F3, N, 0), EL(0, 24, F2, T, 0), EL(0, 32, F2, T, 1),
                                kDeclEnd};
const VertexElement kDecl8[] = {EL(0, 0, F3, P, 0), EL(0, 12, F3, N, 0), EL(0, 24, F2, T, 0), kDeclEnd};
const VertexElement kDecl9[] = {EL(0, 0, F3, P, 0),   EL(0, 12, F3, N, 0),   EL(0, 24, F2, T, 0),
                                EL(0, 32, U4, BI, 0), EL(0, 36, U4N, BW, 0), kDeclEnd};
const VertexElement kDecl10[] = {EL(0, 0, F3, P, 0), EL(0, 12, F2, T, 0), EL(0, 20, F2, T, 1), EL(0, 28, CO, C, 0),
                                 kDeclEnd};
const VertexElement kDecl11[] = {EL(0, 0, F3, P, 0), EL(0, 12, F1, PS, 0), EL(0, 16, CO, C, 0), kDeclEnd};
const VertexElement kDecl12[] = {EL(0, 0, F3, P, 0), EL(0, 12, F1, PS, 0), EL(0, 16, CO, C, 0), EL(0, 20, CO, C, 1),
                                 kDeclEnd};
const VertexElement kDecl13[] = {EL(0, 0, F3, P, 0), EL(0, 12, F3, N, 0), EL(0, 32, F2, T, 0), EL(1, 0, F1, T, 1),
                                 kDeclEnd};
const VertexElement kDecl14[] = {EL(0, 0, F3, P, 0), EL(0, 12, F3, N, 0), EL(0, 24, F2, T, 0), EL(2, 0, F3, P, 1),
                                 EL(2, 12, F3, N, 1), kDeclEnd};
const VertexElement kDecl15[] = {EL(0, 0, F3, P, 0),  EL(0, 12, F3, P, 1), EL(0, 24, F3, N, 0),
                                 EL(0, 36, F2, T, 0), EL(0, 44, CO, C, 0), kDeclEnd};
// The 48-byte leaf vertex: the card's corner offset (trees) or its centre (.trx leaves) as texcoord 3.
const VertexElement kDecl17[] = {EL(0, 0, F3, P, 0),  EL(0, 12, F3, N, 0), EL(0, 24, F2, T, 0),
                                 EL(0, 32, F3, T, 3), EL(0, 44, CO, C, 0), kDeclEnd};
const VertexElement kDecl7Inst[] = {EL(0, 0, F3, P, 0), EL(0, 12, F3, N, 0), EL(0, 24, F2, T, 0), EL(0, 32, F2, T, 1),
                                    INST, kDeclEnd};
const VertexElement kDecl8Inst[] = {EL(0, 0, F3, P, 0), EL(0, 12, F3, N, 0), EL(0, 24, F2, T, 0), INST, kDeclEnd};
const VertexElement kDecl17Inst[] = {EL(0, 0, F3, P, 0),  EL(0, 12, F3, N, 0), EL(0, 24, F2, T, 0),
                                     EL(0, 32, F3, T, 3), EL(0, 44, CO, C, 0), INST, kDeclEnd};
const VertexElement kDecl22[] = {EL(0, 0, F3, P, 0),  EL(0, 12, CO, C, 0), EL(0, 16, CO, C, 1),
                                 EL(0, 20, F2, T, 0), EL(0, 28, F3, T, 1), kDeclEnd};
const VertexElement kDecl23[] = {EL(0, 0, F3, P, 0), EL(0, 12, CO, C, 0), EL(0, 20, F2, T, 0), kDeclEnd};
const VertexElement kDecl24[] = {EL(0, 0, F3, P, 0), EL(0, 12, U4, T, 0), EL(0, 16, CO, C, 0), EL(0, 20, CO, C, 1),
                                 kDeclEnd};
const VertexElement kDecl25[] = {EL(0, 0, F2, P, 0), kDeclEnd};
const VertexElement kDeclScreen[] = {EL(0, 0, F3, P, 0), EL(0, 12, CO, C, 0), EL(0, 16, F2, T, 0),
                                     EL(0, 24, F2, T, 1), kDeclEnd};
#undef INST
#undef EL

const VertexElement* const kPlainDecls[4] = {kDecl7, kDecl8, kDecl17, kDecl17};
const VertexElement* const kInstancedDecls[4] = {kDecl7Inst, kDecl8Inst, kDecl17Inst, kDecl17Inst};

#define D(n) &gVertexDeclObjects[n]
}  // namespace

VertexDeclRow gVertexDecls[kVertexDeclCount + 1] = {
    {kDecl0, D(0), 1},        {kDecl1, D(1), 1},        {kDecl2, D(2), 1},         {kDeclTerrain, D(3), 1},
    {kDeclTerrain, D(4), 1},  {kDecl5, D(5), 1},        {kDecl6, D(6), 1},         {kDecl7, D(7), 1},
    {kDecl8, D(8), 1},        {kDecl9, D(9), 1},        {kDecl10, D(10), 1},       {kDecl11, D(11), 1},
    {kDecl12, D(12), 1},      {kDecl13, D(13), 1},      {kDecl14, D(14), 1},       {kDecl15, D(15), 1},
    {kDecl8, D(16), 1},       {kDecl17, D(17), 1},      {kDecl7, D(18), 1},        {kDecl8, D(19), 1},
    {kDecl17, D(20), 1},      {kDecl17, D(21), 1},      {kDecl22, D(22), 1},       {kDecl23, D(23), 1},
    {kDecl24, D(24), 1},      {kDecl25, D(25), 1},      {kDeclScreen, D(26), 1},   {kDeclScreen, D(27), 1},
    {nullptr, nullptr, 0},
};
#undef D

namespace {
constexpr const char* kWorldVs = "render/shaders/world.vs.glsl";
#define DEF(x) "#define " #x "\n"
#define VS(n, defs) {{kWorldVs, defs}, &gVertexShaderObjects[n], 1}
#define WORLD_SET DEF(XF_WVP) DEF(FOG) DEF(SHADOW_COORDS)
// Rows 22-26; row 23 draws the .trx leaf cards.
const char* const kPlainInstPrefix[5] = {
    DEF(XF_INST) DEF(FOG) DEF(SHADOW_COORDS), DEF(XF_INST) DEF(LEAF_LIGHT) DEF(FOG) DEF(SHADOW_COORDS), DEF(XF_INST),
    DEF(XF_INST), DEF(XF_INST)};
const char* const kInstancedPrefix[5] = {
    DEF(XF_INST) DEF(INSTANCED) DEF(FOG) DEF(SHADOW_COORDS),
    DEF(XF_INST) DEF(INSTANCED) DEF(LEAF_LIGHT) DEF(FOG) DEF(SHADOW_COORDS), DEF(XF_INST) DEF(INSTANCED),
    DEF(XF_INST) DEF(INSTANCED), DEF(XF_INST) DEF(INSTANCED)};
}  // namespace

VertexShaderRow gVertexShaders[kVertexShaderCount + 1] = {
    VS(0, DEF(XF_RHW)),
    VS(1, DEF(XF_MATS)),
    VS(2, DEF(XF_MATS)),
    VS(3, DEF(XF_WVP)),
    VS(4, WORLD_SET),
    VS(5, WORLD_SET),
    VS(6, WORLD_SET),
    VS(7, DEF(XF_WORLD_VP)),
    VS(8, DEF(XF_WORLD_VP)),
    VS(9, DEF(XF_TERRAIN) DEF(FOG) DEF(SHADOW_COORDS) DEF(TEXMAT)),
    VS(10, DEF(XF_TERRAIN) DEF(FOG) DEF(SHADOW_COORDS) DEF(TEXMAT)),
    VS(11, DEF(XF_TERRAIN)),
    VS(12, DEF(XF_TERRAIN)),
    VS(13, DEF(XF_WVP)),
    VS(14, DEF(XF_SKY)),
    VS(15, DEF(XF_DEBRIS) DEF(FOG) DEF(SHADOW_COORDS)),
    VS(16, DEF(XF_VIEWPROJ) DEF(FOG)),
    VS(17, DEF(XF_WVP) DEF(LEAF_CORNER) DEF(LEAF_LIGHT) DEF(COLOR_CONST) DEF(FOG) DEF(SHADOW_COORDS)),
    VS(18, DEF(XF_WVP) DEF(COLOR_CONST) DEF(FOG)),
    VS(19, DEF(XF_WORLD_VP) DEF(COLOR_CONST) DEF(FOG)),
    VS(20, DEF(XF_WVP) DEF(SHADOW_COORDS)),
    VS(21, DEF(XF_WORLD_VP) DEF(SHADOW_COORDS)),
    VS(22, DEF(XF_INST) DEF(FOG) DEF(SHADOW_COORDS)),
    VS(23, DEF(XF_INST) DEF(LEAF_LIGHT) DEF(FOG) DEF(SHADOW_COORDS)),
    VS(24, DEF(XF_INST)),
    VS(25, DEF(XF_INST)),
    VS(26, DEF(XF_INST)),
    VS(27, DEF(XF_GRASS) DEF(FOG) DEF(SHADOW_COORDS)),
    VS(28, DEF(XF_WVP) DEF(COLOR_CONST) DEF(FOG)),
    VS(29, DEF(XF_WVP) DEF(NO_VERTEX_COLOUR) DEF(COLOR_CONST) DEF(FOG)),
    VS(30, DEF(XF_TERRAIN) DEF(FOG) DEF(SHADOW_COORDS)),
    VS(31, DEF(XF_VIEWPROJ) DEF(FOG) DEF(SHADOW_COORDS)),
    VS(32, DEF(XF_WVP) DEF(POINT_SIZE) DEF(FOG)),
    VS(33, DEF(XF_VIEWPROJ) DEF(FOG) DEF(LINEAR_COLOURS)),
    VS(34, DEF(XF_VIEWPROJ) DEF(FOG)),
    VS(35, DEF(XF_VIEWPROJ) DEF(FOG) DEF(SHADOW_COORDS)),
    VS(36, DEF(XF_SPLITVIEW) DEF(FOG) DEF(SHADOW_COORDS)),
    VS(37, DEF(XF_TRANS20) DEF(FOG)),
    VS(38, DEF(XF_TRANS25)),
    VS(39, DEF(XF_WVP) DEF(POINT_SIZE) DEF(FOG)),
    {{"render/shaders/overlay.vs.glsl", ""}, &gVertexShaderObjects[40], 1},
    {{"render/shaders/post.vs.glsl", ""}, &gVertexShaderObjects[41], 1},
    VS(42, WORLD_SET DEF(ARMS_STEER)),
    {{nullptr, nullptr}, nullptr, 0},
};
#undef VS
#undef WORLD_SET

namespace {
constexpr const char* kWorldPs = "render/shaders/world.ps.glsl";
#define T3 DEF(TEX0) DEF(LAYER2) DEF(LAYER3) DEF(LIGHT) DEF(SHADOW) DEF(FOG)
#define T2 DEF(TEX0) DEF(LAYER2) DEF(LIGHT) DEF(SHADOW) DEF(FOG)
#define T13 DEF(TEX0) DEF(LAYER3) DEF(LIGHT) DEF(SHADOW) DEF(FOG)
#define T1 DEF(TEX0) DEF(LIGHT) DEF(SHADOW) DEF(FOG)
#define BODY DEF(BODY) DEF(LIGHT) DEF(ENVMAP) DEF(SHADOW) DEF(FOG)
#define WP(n, defs) {{kWorldPs, defs}, gPixelShaderObjects[n], 1}
#define PP(n, file, defs) {{"render/shaders/" file ".ps.glsl", defs}, gPixelShaderObjects[n], 1}
#define PPO(n, file, defs) {{"render/shaders/" file ".ps.glsl", defs}, gPixelShaderObjects[n], 0}
// The device keeps Direct3D 9's pixel centres: on a full-target quad a pixel's texture coordinate is
// that of its top-left corner. The chain's passes sample from the pixel's centre instead, so that
// every level lines up with the scene and the glow stays on its light.
#define CENTRE "vec2 PixelCentre(vec2 t) { return t + 0.5 * vec2(dFdx(t.x), dFdy(t.y)); }\n"
// Reads of a small bloom level packed with others into one target: t the level's own texture
// coordinate, r its (width, height, left, top) in texels, c13 (1/W, 1/H) of the packed target.
// Clamping to the centres of the level's edge texels reads what a clamping sampler would of a texture
// of its own; InBorder fades the edge texels as a border of black would.
#define PACKED_READ                                                                                         \
    "vec4 PackedLevel(sampler2D s, vec2 t, vec4 r) {\n"                                                     \
    "    return texture(s, (r.zw + clamp(t * r.xy, vec2(0.5), r.xy - vec2(0.5))) * pc[13].xy);\n"           \
    "}\n"                                                                                                    \
    "vec4 PackedLevelInBorder(sampler2D s, vec2 t, vec4 r) {\n"                                             \
    "    vec2 u = t * r.xy, f = clamp(u + vec2(0.5), 0.0, 1.0) * clamp(r.xy + vec2(0.5) - u, 0.0, 1.0);\n"  \
    "    return PackedLevel(s, t, r) * (f.x * f.y);\n"                                                      \
    "}\n"
}  // namespace

PixelShaderRow gPixelShaders[kPixelShaderCount + 1] = {
    WP(0, ""),
    WP(1, DEF(TEX0)),
    WP(2, DEF(TEX0)),
    WP(3, DEF(TEX0)),
    WP(4, DEF(TEX0)),
    WP(5, T3),
    WP(6, T3),
    WP(7, T2),
    WP(8, T13),
    WP(9, T1),
    WP(10, T1),
    WP(11, T1),
    WP(12, T1),
    WP(13, T2),
    WP(14, T2),
    WP(15, T2 DEF(ENVMAP)),
    WP(16, T13),
    WP(17, T2),
    WP(18, T13),
    WP(19, T3),
    WP(20, T3),
    WP(21, T3),
    {{kWorldPs, T3}, gPixelShaderObjects[22], 0},
    WP(23, T2),
    WP(24, T2),
    WP(25, DEF(TEX0) DEF(ENVMAP) DEF(LIGHT) DEF(SHADOW)),
    WP(26, T2),
    WP(27, T2 DEF(ENVMAP)),
    WP(28, T2),
    WP(29, T2 DEF(ENVMAP)),
    WP(30, ""),
    WP(31, DEF(TEX0)),
    WP(32, ""),
    WP(33, DEF(TEX0) DEF(SKY)),
    WP(34, DEF(LIGHT)),
    PP(35, "effects", DEF(GLOW)),
    PP(36, "effects", DEF(PARTICLE) DEF(SHADOW)),
    WP(37, DEF(TEX0) DEF(LIGHT) DEF(FOG)),
    WP(38, DEF(TEX0) BODY),
    WP(39, DEF(TEX0) DEF(SHADOW) DEF(FOG)),
    WP(40, DEF(TEX0)),
    WP(41, DEF(FOG)),
    WP(42, DEF(TEX0)),
    WP(43, DEF(TEX0) DEF(FOG)),
    WP(44, T1),
    WP(45, DEF(TEX0)),
    PP(46, "effects", DEF(SKID) DEF(SHADOW)),
    WP(47, DEF(TEX0) DEF(FOG)),
    WP(48, DEF(TEX0) DEF(SHADOW) DEF(FOG)),
    WP(49, DEF(TEX0)),
    PP(50, "overlay", ""),
    PP(51, "overlay", DEF(TEXTURED)),
    PP(52, "overlay", DEF(MASKED)),
    WP(53, BODY),
    WP(54, DEF(TEX0) BODY),
    WP(55, DEF(TEX0) BODY),
    WP(56, DEF(TEX0) BODY),
    WP(57, DEF(TEX0) BODY),
    WP(58, DEF(TEX0) BODY),
    WP(59, DEF(TEX0) DEF(LAYER2) BODY),
    WP(60, DEF(TEX0) DEF(LAYER2) BODY),
    WP(61, DEF(TEX0) DEF(DETAIL1) DEF(DAMAGE) DEF(LIGHT) DEF(SHADOW) DEF(FOG)),
    PP(62, "effects", DEF(SPARK)),
    PP(63, "post_copy", ""),
    PP(64, "post_downsample", CENTRE DEF(BRIGHT_PASS) DEF(MOTION_BLUR)),
    PP(65, "post_tonemap", CENTRE DEF(MOTION_BLUR)),
    PP(66, "post_tonemap", CENTRE DEF(COLOUR_MASK) DEF(MOTION_BLUR)),
    PP(67, "post_copy", ""),
    PP(68, "post_luminance", ""),
    PP(69, "post_luminance", DEF(FROM_ALPHA)),
    PP(70, "post_adapt", DEF(MEASURE)),
    PP(71, "post_blur", CENTRE DEF(PACKED)),
    PP(72, "post_motionblur", ""),
    PP(73, "post_blur", CENTRE DEF(TWO_KERNELS)),
    PP(74, "post_downsample", CENTRE DEF(PACKED)),
    PP(75, "post_blur", CENTRE DEF(TWO_KERNELS) DEF(FROM_ABOVE)),
    PP(76, "post_tonemap", CENTRE),
    PP(77, "post_blur", CENTRE DEF(FIVE_TAPS)),
    PPO(78, "post_downsample", CENTRE),
    PPO(79, "post_downsample", CENTRE DEF(BRIGHT_PASS)),
    PPO(80, "post_tonemap", CENTRE DEF(COLOUR_MASK)),
    PPO(81, "post_blur", CENTRE),
    PPO(82, "post_streak", CENTRE),
    PPO(83, "post_combine", CENTRE),
    PPO(84, "post_ghosts", CENTRE PACKED_READ),
    PPO(85, "post_flare", CENTRE PACKED_READ),
    PPO(86, "post_halo", CENTRE),
    PPO(87, "post_streak", CENTRE DEF(FOUR_TARGETS)),
    PPO(88, "post_adapt", ""),
    PPO(89, "post_value", ""),
    PPO(90, "post_downsample", CENTRE DEF(BRIGHT_PASS) DEF(ONE_TAP)),
    PPO(91, "post_blur", CENTRE DEF(FIFTEEN_TAPS)),
    PPO(92, "post_streak", CENTRE DEF(ONE_DIRECTION)),
    PPO(93, "post_ghosts", CENTRE PACKED_READ DEF(FROM_LEVELS)),
    PPO(94, "post_flare", CENTRE PACKED_READ DEF(MIRROR_ONLY)),
    PPO(95, "post_tonemap", CENTRE DEF(COLOUR_MASK) DEF(FULL_GLOW)),
    {{nullptr, nullptr}, nullptr, 0},
};

void ApplyInstancingSwap(bool instanced) {
    for (int32_t i = kInstancedDeclFirst; i <= kInstancedDeclLast; ++i)
        gVertexDecls[i].source = (instanced ? kInstancedDecls : kPlainDecls)[i - kInstancedDeclFirst];
    for (int32_t i = kInstancedShaderFirst; i <= kInstancedShaderLast; ++i)
        gVertexShaders[i].source.prefix = (instanced ? kInstancedPrefix : kPlainInstPrefix)[i - kInstancedShaderFirst];
}

std::string ShaderRowText(const ShaderSource& source) {
    const char* body = source.file ? FindEmbeddedShader(source.file) : nullptr;
    if (!body) return {};
    std::string text = source.prefix ? source.prefix : "";
    // The pixel shaders that take the sun's shadows share one cascade lookup.
    if (source.prefix && std::strstr(source.prefix, "#define SHADOW\n"))
        if (const char* lookup = FindEmbeddedShader("render/shaders/cascade_shadow.ps.glsl")) text += lookup;
    text += body;
    return text;
}

namespace {
template <typename T>
void Drop(T*& p) {
    if (p) p->Release();
    p = nullptr;
}
}  // namespace

namespace {

// The 3D shaders write the scene's colour: linear and unbounded for the post-processing chain, or
// with the low-end renderer straight into the back buffer, exposed and encoded by DirectOut as the
// chain's composite would (without the glow and the screen colour mask): the colour c, times the
// exposure k, becomes sqrt(E (1 - 2^-(k c)^p)) with the "Compress" curve ("Contrast" p, "ExpoFin" E),
// else sqrt(E k c). A software rasteriser runs this on every pixel it shades, hidden ones included, so
// the powers are short polynomials on the float's bits instead of the driver's general functions or a
// table lookup (each lookup goes through its whole texture path): log2 from the exponent and a cubic
// of the mantissa, 2^y from the exponent and a cubic (for (k c)^p) or a quintic (for 2^-(k c)^p, whose
// difference from 1 must hold for small powers) of the fraction. In single precision the result is
// within an eighth of an 8-bit step of the formula for every contrast 1-5 and final factor 0-2.
constexpr const char* kDirectOutput =
    "#define DIRECT_OUT\n"
    "vec3 DirectOutPow2(vec3 y, out vec3 fraction) {\n"
    "    y = clamp(y, -126.0, 126.0);\n"
    "    vec3 whole = floor(y);\n"
    "    fraction = y - whole;\n"
    "    return intBitsToFloat((ivec3(whole) + 127) << 23);\n"
    "}\n"
    "vec3 DirectOut(vec3 c) {\n"
    "    c = max(c * pc[48].x, vec3(0.0));\n"
    "    ivec3 bits = floatBitsToInt(c);\n"
    "    vec3 m = intBitsToFloat((bits & 0x007FFFFF) | 0x3F800000) - 1.0;\n"
    "    vec3 lg = vec3((bits >> 23) - 127) + m * (1.4385479 + m * (-0.67808946 + m * (0.32364631 + m * -0.084294656)));\n"
    "    vec3 f;\n"
    "    vec3 u = DirectOutPow2(lg * pc[48].w, f) * (0.99986369 + f * (0.69617211 + f * (0.22586841 + f * 0.077823135)));\n"
    "    vec3 v = DirectOutPow2(-u, f) * (0.99999983 + f * (0.69315474 + f * (0.24014650 + f * (0.055835966 +\n"
    "             f * (0.0089872592 + f * 0.0018753766)))));\n"
    "    vec3 curve = sqrt(max(pc[48].z * (1.0 - v), vec3(0.0)));\n"
    "    return pc[48].y > 0.0 ? curve : sqrt(c * pc[48].z);\n"
    "}\n";
static_assert(kDirectOutRegister == 48, "the register DirectOut reads");

bool WritesSceneColour(const ShaderSource& source) {
    return std::strcmp(source.file, kWorldPs) == 0 || std::strcmp(source.file, "render/shaders/effects.ps.glsl") == 0;
}


// Builds the shadows-on and shadows-off objects of one text; false (both left null) when either fails.
bool BuildPixelPair(Device* d, const std::string& text, Gfx::PixelShader* pair[2]) {
    for (int k = 0; k < 2; ++k) {
        Drop(pair[k]);
        // The second object serves while shadows are off: it reads no shadow map. A software
        // rasteriser would run the lookup on every pixel behind the flag that turns it off.
        const std::string variant = k == 1 ? "#define NO_SHADOW_MAP\n" + text : text;
        if (d->CreatePixelShader(variant.c_str(), &pair[k]) != kOk || d->CompileShaders(nullptr, pair[k]) != kOk) {
            Drop(pair[0]);
            Drop(pair[1]);
            return false;
        }
    }
    return true;
}

}  // namespace

int32_t CreateShaderTables() {
    if (!gRenderDevice) return kShaderTablesFailed;
    ApplyInstancingSwap(gRendererFlags.instancing != 0);
    Device* d = gRenderDevice;
    for (VertexDeclRow* r = gVertexDecls; r->source; ++r) {
        if (!r->target) continue;
        Drop(*r->target);
        if (d->CreateVertexDeclaration(r->source, r->target) != kOk) {
            *r->target = nullptr;
            if (r->required) return kShaderTablesFailed;
        }
    }
    for (VertexShaderRow* r = gVertexShaders; r->source.file; ++r) {
        if (!r->target) continue;
        Drop(*r->target);
        std::string text = ShaderRowText(r->source);
        if (text.empty() || d->CreateVertexShader(text.c_str(), r->target) != kOk ||
            d->CompileShaders(*r->target, nullptr) != kOk) {
            Drop(*r->target);
            if (r->required) return kShaderTablesFailed;
        }
    }
    for (PixelShaderRow* r = gPixelShaders; r->source.file; ++r) {
        if (!r->target) continue;
        std::string text = ShaderRowText(r->source);
        if (gRendererFlags.lowEnd && !text.empty() && WritesSceneColour(r->source)) text = kDirectOutput + text;
        const std::ptrdiff_t row = (r->target - gPixelShaderObjects[0]) / 2;
        Gfx::PixelShader** plain = row >= 0 && row < kPixelShaderCount ? gLeanPixelShaders[row] : nullptr;
        if (plain) {
            Drop(plain[0]);
            Drop(plain[1]);
        }
        if (text.empty() || !BuildPixelPair(d, text, r->target)) {
            if (r->required) return kShaderTablesFailed;
            continue;
        }
        // When the variant fails, the full pair serves in its place.
        if (const char* lean = LeanVariantDefine(r->source); plain && lean) BuildPixelPair(d, lean + text, plain);
    }
    return 0;
}

void SetDirectOutCurve(float exposure, float expLevel, float contrast, float expoFin, bool compress) {
    if (!gRenderDevice || !gRendererFlags.lowEnd) return;
    // The chain adapts to the scene's measured mean luminance times 2^"ExpLevel"; here the mean is
    // taken as 0.8, what the chain settles on over a sunlit race course, so that both renderers show
    // the course alike.
    const float values[4] = {exposure * std::exp2(-expLevel) / 0.8f, compress ? 1.0f : 0.0f, std::max(expoFin, 0.0f),
                             contrast};
    gRenderDevice->SetPixelShaderConstantF(kDirectOutRegister, values, 1);
}

void ReleaseShaderTables() {
    for (auto& p : gVertexDeclObjects) Drop(p);
    for (auto& p : gVertexShaderObjects) Drop(p);
    for (auto& pair : gPixelShaderObjects) {
        Drop(pair[0]);
        Drop(pair[1]);
    }
    for (auto& pair : gLeanPixelShaders) {
        Drop(pair[0]);
        Drop(pair[1]);
    }
}

Gfx::PixelShader* PixelShaderOf(int32_t row) {
    if (row < 0 || row >= kPixelShaderCount) return nullptr;
    return gPixelShaderObjects[row][gShadowsEnabled ? 0 : 1];
}
const char* LeanVariantDefine(const ShaderSource& source) {
    if (!source.file || std::strcmp(source.file, kWorldPs) != 0 || !source.prefix) return nullptr;
    const auto has = [&](const char* define) { return std::strstr(source.prefix, define) != nullptr; };
    if (has("#define BODY\n") && has("#define ENVMAP\n")) return "#define NO_REFLECTION\n";
    if (has("#define SKY\n") && has("#define TEX0\n")) return "#define NO_CLOUDS\n";
    return nullptr;
}

Gfx::PixelShader* PixelShaderOf(int32_t row, bool lookupUsed) {
    if (!lookupUsed && row >= 0 && row < kPixelShaderCount) {
        if (Gfx::PixelShader* plain = gLeanPixelShaders[row][gShadowsEnabled ? 0 : 1]) return plain;
    }
    return PixelShaderOf(row);
}
Gfx::VertexShader* VertexShaderOf(int32_t row) {
    return row >= 0 && row < kVertexShaderCount ? gVertexShaderObjects[row] : nullptr;
}
Gfx::VertexDeclaration* VertexDeclOf(int32_t row) {
    return row >= 0 && row < kVertexDeclCount ? gVertexDeclObjects[row] : nullptr;
}

void SetShadowsEnabled(bool on) {
    if (gRendererFlags.lowEnd) on = false;  // no shadow maps to read
    gShadowsEnabled = on ? 1 : 0;
    if (!gRenderDevice) return;
    const int32_t v = on ? 1 : 0;
    gRenderDevice->SetPixelShaderConstantB(kShadowsFlagRegister, &v, 1);
}
