// OpenGL 3.3 core back-end. Every picture drawn into a framebuffer object lives there with row 0 at
// the top; vertex positions are flipped in y on the way out of each vertex shader, so the design's
// screen coordinates, viewports and scissor rectangles map to GL window coordinates as they are.
// The back buffer is drawn straight into the window where the window's format and the driver allow
// (the window's rows run upwards: the clip control's upper-left origin turns the picture over there,
// with viewports and scissor rectangles turned over to match), so that presenting costs no copy;
// elsewhere it is a renderbuffer that Present flips once onto the window. Native objects are made
// on the device thread when first used, so loader threads may create and fill resources at any time.
#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Platform/gfx/Gfx.h"

namespace Gfx {

extern bool gFullPostChain;  // Device.cpp

namespace {

struct GlFormat {
    GLenum internal, format, type;
    GLint swizzle[4];
    bool compressed;
};

constexpr GLint kSwzRGBA[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};

bool gHasSrgbDecode = false;
bool gHasAnisotropy = false;
bool gHasS3tc = false;
bool gHasGather = false;

GlFormat ToGl(Format f) {
    GlFormat g{0, 0, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, false};
    switch (f) {
        case kFmtA8R8G8B8: g = {GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_BYTE, {}, false}; break;
        case kFmtX8R8G8B8: g = {GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_BYTE, {}, false}; break;
        case kFmtA8B8G8R8: g = {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, {}, false}; break;
        case kFmtR5G6B5: g = {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, {}, false}; break;
        case kFmtX1R5G5B5: case kFmtA1R5G5B5: g = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {}, false}; break;
        case kFmtA4R4G4B4: g = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, {}, false}; break;
        case kFmtA8: g = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {}, false}; break;
        case kFmtL8: g = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {}, false}; break;
        case kFmtG16R16: g = {GL_RG16, GL_RG, GL_UNSIGNED_SHORT, {}, false}; break;
        case kFmtA16B16G16R16: g = {GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, {}, false}; break;
        case kFmtR16F: g = {GL_R16F, GL_RED, GL_HALF_FLOAT, {}, false}; break;
        case kFmtG16R16F: g = {GL_RG16F, GL_RG, GL_HALF_FLOAT, {}, false}; break;
        case kFmtA16B16G16R16F: g = {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, {}, false}; break;
        case kFmtR32F: g = {GL_R32F, GL_RED, GL_FLOAT, {}, false}; break;
        case kFmtG32R32F: g = {GL_RG32F, GL_RG, GL_FLOAT, {}, false}; break;
        case kFmtA32B32G32R32F: g = {GL_RGBA32F, GL_RGBA, GL_FLOAT, {}, false}; break;
        case kFmtDXT1: g = {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT, 0, 0, {}, true}; break;
        case kFmtDXT3: g = {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT, 0, 0, {}, true}; break;
        case kFmtDXT5: g = {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, 0, 0, {}, true}; break;
        case kFmtD16: g = {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, {}, false}; break;
        case kFmtD24X8: g = {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, {}, false}; break;
        case kFmtD32: g = {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, {}, false}; break;
        case kFmtD24S8: g = {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, {}, false}; break;
        default: break;
    }
    std::memcpy(g.swizzle, kSwzRGBA, sizeof(kSwzRGBA));
    if (!gHasSrgbDecode) {
        // Without per-sampler decode control sRGB storage would always decode; keep linear storage.
        if (g.internal == GL_SRGB8_ALPHA8) g.internal = GL_RGBA8;
        if (g.internal == GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT) g.internal = GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
        if (g.internal == GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT) g.internal = GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
        if (g.internal == GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT) g.internal = GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
    }
    // Channels a format lacks read as the design's device reads them.
    if (f == kFmtX8R8G8B8 || f == kFmtX1R5G5B5 || f == kFmtR5G6B5) g.swizzle[3] = GL_ONE;
    if (f == kFmtA8) { g.swizzle[0] = g.swizzle[1] = g.swizzle[2] = GL_ZERO; g.swizzle[3] = GL_RED; }
    if (f == kFmtL8) { g.swizzle[1] = g.swizzle[2] = GL_RED; g.swizzle[3] = GL_ONE; }
    if (f == kFmtR16F || f == kFmtR32F) { g.swizzle[1] = g.swizzle[2] = g.swizzle[3] = GL_ONE; }
    if (f == kFmtG16R16F || f == kFmtG32R32F || f == kFmtG16R16) { g.swizzle[2] = g.swizzle[3] = GL_ONE; }
    return g;
}

GLenum CmpToGl(uint32_t c) {
    static const GLenum t[] = {GL_ALWAYS, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return c <= 8 ? t[c] : GL_ALWAYS;
}
GLenum BlendToGl(uint32_t b) {
    switch (b) {
        case kBlendZero: return GL_ZERO;
        case kBlendOne: return GL_ONE;
        case kBlendSrcColor: return GL_SRC_COLOR;
        case kBlendInvSrcColor: return GL_ONE_MINUS_SRC_COLOR;
        case kBlendSrcAlpha: return GL_SRC_ALPHA;
        case kBlendInvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
        case kBlendDestAlpha: return GL_DST_ALPHA;
        case kBlendInvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
        case kBlendDestColor: return GL_DST_COLOR;
        case kBlendInvDestColor: return GL_ONE_MINUS_DST_COLOR;
        case kBlendSrcAlphaSat: return GL_SRC_ALPHA_SATURATE;
        case kBlendFactor: return GL_CONSTANT_COLOR;
        case kBlendInvFactor: return GL_ONE_MINUS_CONSTANT_COLOR;
        default: return GL_ONE;
    }
}
GLenum BlendOpToGl(uint32_t o) {
    switch (o) {
        case kBlendOpSubtract: return GL_FUNC_SUBTRACT;
        case kBlendOpRevSubtract: return GL_FUNC_REVERSE_SUBTRACT;
        case kBlendOpMin: return GL_MIN;
        case kBlendOpMax: return GL_MAX;
        default: return GL_FUNC_ADD;
    }
}
GLenum StencilOpToGl(uint32_t o) {
    static const GLenum t[] = {GL_KEEP, GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    return o <= 8 ? t[o] : GL_KEEP;
}
GLenum AddressToGl(uint32_t a) {
    switch (a) {
        case kAddressMirror: return GL_MIRRORED_REPEAT;
        case kAddressClamp: return GL_CLAMP_TO_EDGE;
        case kAddressBorder: return GL_CLAMP_TO_BORDER;
        default: return GL_REPEAT;
    }
}
GLenum PrimToGl(PrimitiveType t) {
    switch (t) {
        case kPrimPointList: return GL_POINTS;
        case kPrimLineList: return GL_LINES;
        case kPrimLineStrip: return GL_LINE_STRIP;
        case kPrimTriangleStrip: return GL_TRIANGLE_STRIP;
        case kPrimTriangleFan: return GL_TRIANGLE_FAN;
        default: return GL_TRIANGLES;
    }
}
void ColorToFloats(uint32_t c, float out[4]) {
    out[0] = ((c >> 16) & 0xFF) / 255.0f;
    out[1] = ((c >> 8) & 0xFF) / 255.0f;
    out[2] = (c & 0xFF) / 255.0f;
    out[3] = ((c >> 24) & 0xFF) / 255.0f;
}
float BitsToFloat(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

const char* kVertexPreamble =
    "#version 330 core\n"
    "uniform vec4 vc[256];\n"
    "uniform bool vb[16];\n"
    "uniform vec4 mvFix;\n"
    "#define main mvMain\n"
    "#line 1\n";
// Direct3D clip space to GL: half-pixel shift (pixel centres at integers), rows top-first, depth 0..1.
const char* kVertexPostamble =
    "\n#undef main\n"
    "void main() {\n"
    "  mvMain();\n"
    "  vec4 p = gl_Position;\n"
    "  p.x += mvFix.x * p.w;\n"
    "  p.y = -(p.y + mvFix.y * p.w);\n"
    "  p.z = 2.0 * p.z - p.w;\n"
    "  gl_Position = p;\n"
    "}\n";
const char* kPixelVersion = "#version 330 core\n";
// Where the driver gathers the 2 x 2 texels a linear filter would read in one lookup (textureGather),
// the pixel shaders are told by MV_GATHER.
const char* kPixelGather =
    "#extension GL_ARB_texture_gather : require\n"
    "#define MV_GATHER\n";
const char* kPixelPreamble =
    "uniform vec4 pc[224];\n"
    "uniform bool b[16];\n"
    "uniform ivec2 mvAlphaTest;\n"  // compare function (1..8), reference 0..255
    "uniform vec4 mvFogColor;\n"
    "uniform vec4 mvFog;\n"  // mode, start, end, density
    // Derivatives down the screen: rows run the other way in the window.
    "uniform float mvYSign;\n"
    "#define dFdy(v) (mvYSign * dFdy(v))\n"
    "layout(location = 0) out vec4 oC0;\n"
    "layout(location = 1) out vec4 oC1;\n"
    "layout(location = 2) out vec4 oC2;\n"
    "layout(location = 3) out vec4 oC3;\n"
    "#define main mvMain\n"
    "#line 1\n";
const char* kPixelPostamble =
    "\n#undef main\n"
    "#ifdef MV_ALPHA_FUNC\n"
    "bool mvAlphaPass(float a) {\n"
    "  int v = int(floor(clamp(a, 0.0, 1.0) * 255.0 + 0.5));\n"
    "  int r = mvAlphaTest.y;\n"
    "  switch (MV_ALPHA_FUNC) {\n"
    "    case 1: return false;\n"
    "    case 2: return v < r;\n"
    "    case 3: return v == r;\n"
    "    case 4: return v <= r;\n"
    "    case 5: return v > r;\n"
    "    case 6: return v != r;\n"
    "    case 7: return v >= r;\n"
    "    default: return true;\n"
    "  }\n"
    "}\n"
    "#endif\n"
    "void main() {\n"
    "  mvMain();\n"
    "#ifdef MV_ALPHA_FUNC\n"
    "  if (!mvAlphaPass(oC0.a)) discard;\n"
    "#endif\n"
    "#ifdef MV_FOG\n"
    "  if (mvFog.x > 0.5) {\n"
    "    float d = 1.0 / gl_FragCoord.w;\n"
    "    float f = mvFog.x < 1.5 ? exp(-mvFog.w * d) : mvFog.x < 2.5 ? exp(-(mvFog.w * d) * (mvFog.w * d))\n"
    "            : (mvFog.z - d) / max(mvFog.z - mvFog.y, 1e-6);\n"
    "    oC0.rgb = mix(mvFogColor.rgb, oC0.rgb, clamp(f, 0.0, 1.0));\n"
    "  }\n"
    "#endif\n"
    "}\n";

// The fixed-function formats and the two texture stages the game uses.
const char* kFixedVertex =
    "layout(location = 0) in vec4 inPos;\n"
    "layout(location = 2) in vec4 inDiffuse;\n"
    "layout(location = 3) in vec4 inSpecular;\n"
    "layout(location = 4) in vec2 inTex;\n"
    "uniform mat4 ffWvp;\n"
    "uniform vec4 ffViewport;\n"  // x, y, width, height of the viewport
    "uniform ivec2 ffInputs;\n"    // pre-transformed, has diffuse
    "out vec4 vDiffuse;\n"
    "out vec4 vSpecular;\n"
    "out vec2 vTex;\n"
    "void main() {\n"
    "  if (ffInputs.x != 0) {\n"
    "    float w = inPos.w != 0.0 ? 1.0 / inPos.w : 1.0;\n"
    "    vec2 ndc = vec2((inPos.x - ffViewport.x) / ffViewport.z * 2.0 - 1.0, 1.0 - (inPos.y - ffViewport.y) / ffViewport.w * 2.0);\n"
    "    gl_Position = vec4(ndc * w, inPos.z * w, w);\n"
    "  } else {\n"
    "    gl_Position = vec4(inPos.xyz, 1.0) * ffWvp;\n"
    "  }\n"
    "  vDiffuse = ffInputs.y != 0 ? inDiffuse : vec4(1.0);\n"
    "  vSpecular = inSpecular;\n"
    "  vTex = inTex;\n"
    "}\n";
const char* kFixedPixel =
    "in vec4 vDiffuse;\n"
    "in vec4 vSpecular;\n"
    "in vec2 vTex;\n"
    "uniform sampler2D s0;\n"
    "uniform sampler2D s1;\n"
    "uniform ivec4 ffStage0;\n"  // colour op, arg1, arg2, texture bound
    "uniform ivec4 ffStage0A;\n"
    "uniform ivec4 ffStage1;\n"
    "uniform ivec4 ffStage1A;\n"
    "uniform vec4 ffFactor;\n"
    "uniform int ffSprite;\n"
    "vec4 arg(int a, vec4 cur, vec4 tex) {\n"
    "  if (a == 0) return vDiffuse;\n"
    "  if (a == 1) return cur;\n"
    "  if (a == 2) return tex;\n"
    "  if (a == 3) return ffFactor;\n"
    "  if (a == 4) return vSpecular;\n"
    "  return cur;\n"
    "}\n"
    "vec4 stage(ivec4 c, ivec4 al, vec4 cur, vec4 tex) {\n"
    "  vec4 r = cur;\n"
    "  vec4 a1 = arg(c.y, cur, tex), a2 = arg(c.z, cur, tex);\n"
    "  if (c.x == 2) r.rgb = a1.rgb; else if (c.x == 3) r.rgb = a2.rgb; else if (c.x == 4) r.rgb = a1.rgb * a2.rgb;\n"
    "  vec4 b1 = arg(al.y, cur, tex), b2 = arg(al.z, cur, tex);\n"
    "  if (al.x == 2) r.a = b1.a; else if (al.x == 3) r.a = b2.a; else if (al.x == 4) r.a = b1.a * b2.a;\n"
    "  return r;\n"
    "}\n"
    "void main() {\n"
    "  vec2 uv = ffSprite != 0 ? gl_PointCoord : vTex;\n"
    "  vec4 cur = vDiffuse;\n"
    "  if (ffStage0.x != 1) {\n"
    "    vec4 t0 = ffStage0.w != 0 ? texture(s0, uv) : vec4(1.0);\n"
    "    cur = stage(ffStage0, ffStage0A, cur, t0);\n"
    "    if (ffStage1.x != 1) {\n"
    "      vec4 t1 = ffStage1.w != 0 ? texture(s1, uv) : vec4(1.0);\n"
    "      cur = stage(ffStage1, ffStage1A, cur, t1);\n"
    "    }\n"
    "  }\n"
    "  oC0 = cur;\n"
    "}\n";

// A uniform's last sent value, so that a draw sends only what changed since the program last saw it.
template <typename T, int N>
struct SentUniform {
    T value[N] = {};
    bool valid = false;
    bool Changed(const T* v) {
        if (valid && std::memcmp(value, v, sizeof(value)) == 0) return false;
        std::memcpy(value, v, sizeof(value));
        valid = true;
        return true;
    }
};

struct Program {
    GLuint name = 0;
    GLint vc = -1, vb = -1, pc = -1, b = -1, fix = -1, ySign = -1, alpha = -1, fogColor = -1, fog = -1;
    GLint ffWvp = -1, ffViewport = -1, ffInputs = -1, ffStage0 = -1, ffStage0A = -1, ffStage1 = -1, ffStage1A = -1,
          ffFactor = -1, ffSprite = -1;
    // Registers the linked program keeps of each constant file (the linker drops the unread tail),
    // and whether register i sits at location vc + i (else the file is always sent whole).
    GLint vcSize = 0, pcSize = 0;
    bool vcRanges = false, pcRanges = false;
    uint64_t vcVersion = ~0ull, pcVersion = ~0ull, boolVersion = ~0ull;
    bool fixed = false;
    bool pointSizeKnown = false;
    bool writesPointSize = false;  // the vertex shader sets gl_PointSize (else the render state does)
    SentUniform<float, 4> sentFix, sentFog, sentFogColor, sentViewport, sentFactor;
    SentUniform<GLint, 2> sentAlpha, sentInputs;
    SentUniform<GLint, 4> sentStage0, sentStage0A, sentStage1, sentStage1A;
    SentUniform<GLint, 1> sentSprite;
    SentUniform<float, 1> sentYSign;
};

// Which registers of a constant file changed at each of its recent versions: a program that last
// saw version v is sent the union of the ranges after v, or the whole file when v is too old.
class ConstantHistory {
public:
    static constexpr uint64_t kDepth = 64;
    uint64_t version() const { return version_; }
    // Compares the file with its copy as of the last version; a new version when registers differ.
    void Update(const float (*file)[4], uint32_t count) {
        uint32_t lo = 0;
        while (lo < count && std::memcmp(file[lo], copy_[lo], 16) == 0) ++lo;
        if (lo == count) return;
        uint32_t hi = count;
        while (hi > lo && std::memcmp(file[hi - 1], copy_[hi - 1], 16) == 0) --hi;
        std::memcpy(copy_[lo], file[lo], (hi - lo) * 16);
        ++version_;
        ranges_[version_ % kDepth] = {lo, hi};
    }
    // The registers [lo, hi) a program at version `seen` lacks; false when it must take them all.
    bool Missing(uint64_t seen, uint32_t& lo, uint32_t& hi) const {
        lo = hi = 0;
        if (seen > version_ || version_ - seen >= kDepth) return false;
        lo = ~0u;
        for (uint64_t v = seen + 1; v <= version_; ++v) {
            const Range& r = ranges_[v % kDepth];
            if (r.lo < lo) lo = r.lo;
            if (r.hi > hi) hi = r.hi;
        }
        if (lo > hi) lo = hi;
        return true;
    }

private:
    struct Range {
        uint32_t lo = 0, hi = 0;
    };
    alignas(16) float copy_[256][4] = {};
    Range ranges_[kDepth] = {};
    uint64_t version_ = 0;
};

class GlDevice;

GLuint CompileStage(GLenum kind, const std::string& src, std::string* log) {
    GLuint s = glCreateShader(kind);
    const char* p = src.c_str();
    glShaderSource(s, 1, &p, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char buf[2048];
        glGetShaderInfoLog(s, sizeof(buf), nullptr, buf);
        if (log) *log = buf;
        glDeleteShader(s);
        return 0;
    }
    return s;
}

// A software rasteriser filters 8-bit linear textures by a fixed-point path, several times faster
// than its float path for sRGB ones, which decodes every texel it reads. Where the driver draws on the
// processor, an 8-bit colour texture sampled with decoding is read from a copy decoded once, when its
// levels are sent (to the nearest of 256 linear steps; alpha as it is). MIRVALO_GL_SRGB_COPIES=0 or 1
// overrides the choice.
bool HasDecodedCopy(Format f) { return f == kFmtA8R8G8B8 || f == kFmtX8R8G8B8 || f == kFmtA8B8G8R8; }

// The sRGB byte's linear value in 8 bits, rounded to nearest.
const std::array<uint8_t, 256>& SrgbToLinearBytes() {
    static const std::array<uint8_t, 256> table = [] {
        std::array<uint8_t, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            const double l = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
            t[i] = static_cast<uint8_t>(std::lround(l * 255.0));
        }
        return t;
    }();
    return table;
}

// Decodes 8-bit sRGB texels (four bytes each, the fourth kept) to 8-bit linear ones.
void DecodeSrgbTexels(const uint8_t* in, uint8_t* out, size_t texels) {
    const std::array<uint8_t, 256>& lin = SrgbToLinearBytes();
    for (size_t i = 0; i < texels; ++i, in += 4, out += 4) {
        out[0] = lin[in[0]];
        out[1] = lin[in[1]];
        out[2] = lin[in[2]];
        out[3] = in[3];
    }
}

class GlDevice final : public Device {
public:
    GlDevice(const PresentParams& p, uint32_t flags, SDL_Window* window, SDL_GLContext ctx)
        : Device(p, flags), window_(window), ctx_(ctx), thread_(std::this_thread::get_id()) {
        GLint maxTex = 4096, maxAniso = 1;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTex);
        gHasSrgbDecode = epoxy_has_gl_extension("GL_EXT_texture_sRGB_decode");
        const bool anisotropyExt = epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
                                   epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic");
        gHasS3tc = epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc");
        // MIRVALO_GL_GATHER=0 leaves the gathering lookups out, as on a driver without them.
        gHasGather = epoxy_has_gl_extension("GL_ARB_texture_gather");
        if (const char* force = std::getenv("MIRVALO_GL_GATHER")) gHasGather = gHasGather && force[0] == '1';
        const bool software = IsSoftwareRendererName(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
        decodedCopies_ = gHasSrgbDecode && software;
        if (const char* force = std::getenv("MIRVALO_GL_SRGB_COPIES")) decodedCopies_ = gHasSrgbDecode && force[0] == '1';
        // Where the driver draws on the processor the device offers no anisotropy, so an anisotropic
        // sampler filters linearly, as on a card without it: such a rasteriser reads many texels a pixel
        // for it, and llvmpipe's anisotropic sampler now and then spends seconds in one tile of a frame
        // (races froze for 0.1 to 6 s, one rasteriser thread looping in its compiled sampler while the
        // others waited, always where the cars brake into a bend and lay skid marks, which are drawn
        // anisotropically). MIRVALO_GL_ANISOTROPY=0 or 1 overrides the choice.
        gHasAnisotropy = anisotropyExt && !software;
        // Every renderer draws the whole post chain. MIRVALO_GL_FULL_POST=0 picks the merged bloom
        // and the half-size motion blur instead, to compare the two on a software renderer.
        gFullPostChain = true;
        if (const char* force = std::getenv("MIRVALO_GL_FULL_POST")) gFullPostChain = force[0] == '1';
        if (const char* force = std::getenv("MIRVALO_GL_ANISOTROPY")) gHasAnisotropy = anisotropyExt && force[0] == '1';
        if (gHasAnisotropy) glGetIntegerv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxAniso);
        // A rasteriser on the processor starts drawing what it was given only when it is flushed (or
        // the target changes): handed the whole world pass at once, its threads wait while this thread
        // sends the draws, and this thread then waits while they draw. Handed over every so many draws,
        // the two overlap. Too short a run costs more in the driver's own setup than it gains; 80 draws
        // drew the race fastest (40 and 160 slower, 10 and 20 slower than not at all).
        // MIRVALO_GL_HANDOVER_DRAWS=n sets the run (0: only the frame's own flushes).
        drawsPerHandOver_ = software ? kSoftwareHandOverDraws : 0;
        if (const char* n = std::getenv("MIRVALO_GL_HANDOVER_DRAWS"))
            drawsPerHandOver_ = static_cast<uint32_t>(std::strtoul(n, nullptr, 10));
        glGetIntegerv(GL_MAX_SAMPLES, &maxSamples_);
        caps_.vertexShaderVersion = VertexShaderVersion(3, 0);
        caps_.pixelShaderVersion = PixelShaderVersion(3, 0);
        caps_.textureCaps = kTexCapsCubeMap | kTexCapsMipCubeMap;
        SetCommonCaps();
        caps_.maxTextureWidth = caps_.maxTextureHeight = static_cast<uint32_t>(maxTex > 8192 ? 8192 : maxTex);
        caps_.maxAnisotropy = static_cast<uint32_t>(maxAniso);
    }

    ~GlDevice() override {
        MakeCurrent();
        ReleaseSwapChainSurfaces();
        FlushDeletes();
        for (auto& [k, p] : programs_) glDeleteProgram(p.name);
        for (auto& [k, s] : shaders_) glDeleteShader(s);
        GLuint fbos[] = {renderFbo_, readFbo_, drawFbo_, frontFbo_};
        glDeleteFramebuffers(4, fbos);
        if (frontRb_) glDeleteRenderbuffers(1, &frontRb_);
        glDeleteBuffers(1, &upVbo_);
        glDeleteBuffers(1, &upIbo_);
        glDeleteVertexArrays(1, &vao_);
        glDeleteSamplers(kSamplerCount, samplers_);
        SDL_GL_MakeCurrent(window_, nullptr);
        SDL_GL_DeleteContext(ctx_);
    }

    bool Init() {
        std::memset(applied_, 0xFF, sizeof(applied_));
        glGenFramebuffers(1, &renderFbo_);
        glGenFramebuffers(1, &readFbo_);
        glGenFramebuffers(1, &drawFbo_);
        glGenFramebuffers(1, &frontFbo_);
        glGenBuffers(1, &upVbo_);
        glGenBuffers(1, &upIbo_);
        glGenVertexArrays(1, &vao_);
        glBindVertexArray(vao_);
        glGenSamplers(kSamplerCount, samplers_);
        // The third address mode reads nothing in a 2D or a cube texture (a cube face is addressed by s
        // and t), and this device has no other kind; it stays at the default. A software rasteriser
        // builds its compiled shader per sampler state, this mode included: taken over from the last
        // user of the unit (the post-processing chain clamps it), it would build every shader of the
        // scene again in the race's second frame: over half a second while Mesa's shader cache is empty.
        for (uint32_t i = 0; i < kSamplerCount; ++i) glBindSampler(i, samplers_[i]);
        glFrontFace(GL_CCW);
        glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        if (!CreateSwapChainSurfaces()) return false;
        DecideWindowDrawing();
        InitDefaultState();
        ApplySwapInterval();
        return glGetError() == GL_NO_ERROR;
    }

    const char* backendName() const override { return "gl"; }
    bool drawsInWindow() const override { return windowDrawing_; }

protected:
    // ---- object lifetime ----------------------------------------------------------------------
    void OnDestroy(Resource* r) override {
        std::lock_guard<std::recursive_mutex> g(mutex_);
        if (r == backBuffer_) backStale_ = false;
        if (auto* s = dynamic_cast<Surface*>(r)) {
            if (s->nativeName) pendingRenderbuffers_.push_back(s->nativeName);
        } else if (dynamic_cast<BaseTexture*>(r)) {
            if (r->nativeName) pendingTextures_.push_back(r->nativeName);
            if (r->nativeName2) pendingTextures_.push_back(r->nativeName2);
            r->nativeName2 = 0;
        } else if (dynamic_cast<Buffer*>(r)) {
            if (r->nativeName) pendingBuffers_.push_back(r->nativeName);
        } else if (auto* sh = dynamic_cast<Shader*>(r)) {
            pendingShaders_.push_back(sh->id());
        }
        r->nativeName = 0;
        if (std::this_thread::get_id() == thread_) FlushDeletes();
    }

    void FlushDeletes() {
        std::lock_guard<std::recursive_mutex> g(mutex_);
        if (!pendingTextures_.empty() || !pendingRenderbuffers_.empty()) {
            // Names are reused by GL: forget attachments that refer to them.
            for (auto& a : attached_) a = {};
            targetsDirty_ = true;
            for (auto& t : boundTex_) t = {};
        }
        if (!pendingTextures_.empty()) glDeleteTextures(static_cast<GLsizei>(pendingTextures_.size()), pendingTextures_.data());
        if (!pendingRenderbuffers_.empty())
            glDeleteRenderbuffers(static_cast<GLsizei>(pendingRenderbuffers_.size()), pendingRenderbuffers_.data());
        // A deleted buffer leaves the vertex array's pointers to it, and GL hands its name out again.
        if (!pendingBuffers_.empty()) for (auto& a : attribs_) a = {};
        if (!pendingBuffers_.empty()) glDeleteBuffers(static_cast<GLsizei>(pendingBuffers_.size()), pendingBuffers_.data());
        for (uint32_t id : pendingShaders_) {
            for (auto it = shaders_.begin(); it != shaders_.end();) {
                if (it->first == id || (it->first & kStageIdMask) == id) {
                    glDeleteShader(it->second);
                    it = shaders_.erase(it);
                } else {
                    ++it;
                }
            }
            for (auto p = programs_.begin(); p != programs_.end();) {
                if ((p->first >> 32) == id || (p->first & kStageIdMask) == id) {
                    if (currentProgram_ == &p->second) currentProgram_ = nullptr;
                    glDeleteProgram(p->second.name);
                    p = programs_.erase(p);
                } else {
                    ++p;
                }
            }
        }
        pendingTextures_.clear();
        pendingRenderbuffers_.clear();
        pendingBuffers_.clear();
        pendingShaders_.clear();
    }

    void MakeCurrent() {
        if (SDL_GL_GetCurrentContext() != ctx_) SDL_GL_MakeCurrent(window_, ctx_);
    }

    // ---- native objects -------------------------------------------------------------------------
    GLenum TextureTarget(const BaseTexture* t) const { return t->IsCube() ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D; }

    void UploadLevel(BaseTexture* t, uint32_t face, uint32_t level, const uint8_t* data) {
        GlFormat gf = ToGl(t->format());
        GLenum target = t->IsCube() ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
        GLsizei w = t->LevelWidth(level), h = t->LevelHeight(level);
        if (gf.compressed) {
            GLsizei size = LevelPitch(t->format(), w) * LevelRows(t->format(), h);
            glCompressedTexSubImage2D(target, level, 0, 0, w, h, gf.internal, size, data);
        } else {
            glTexSubImage2D(target, level, 0, 0, w, h, gf.format, gf.type, data);
            if (t->nativeName2 && data) {
                // The decoded copy follows the level; the texture goes back on the unit.
                glBindTexture(GL_TEXTURE_2D, t->nativeName2);
                SendDecodedLevel(t, level, data, false);
                glBindTexture(GL_TEXTURE_2D, t->nativeName);
            }
        }
    }

    // Whether unit `slot` reads its texture from the decoded copy.
    bool ReadsDecodedCopy(uint32_t slot, const BaseTexture* t) const {
        return decodedCopies_ && samplerStates_[slot][kSampSrgbTexture] && !t->IsCube() && HasDecodedCopy(t->format()) &&
               t->HasCpuCopy();
    }

    // Sends one level of the decoded copy (bound to the active unit) from the texture's bytes.
    void SendDecodedLevel(BaseTexture* t, uint32_t level, const uint8_t* data, bool allocate) {
        const GlFormat gf = ToGl(t->format());
        const GLsizei w = static_cast<GLsizei>(t->LevelWidth(level)), h = static_cast<GLsizei>(t->LevelHeight(level));
        const size_t texels = static_cast<size_t>(w) * static_cast<size_t>(h);
        std::vector<uint8_t> decoded(texels * 4);
        DecodeSrgbTexels(data, decoded.data(), texels);
        if (allocate)
            glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), GL_RGBA8, w, h, 0, gf.format, gf.type, decoded.data());
        else
            glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), 0, 0, w, h, gf.format, gf.type, decoded.data());
    }

    // Makes the decoded copy of a texture whose own object is up to date; leaves it bound to the
    // active unit. Later level changes reach it through UploadLevel.
    GLuint EnsureDecodedCopy(BaseTexture* t) {
        if (t->nativeName2) {
            glBindTexture(GL_TEXTURE_2D, t->nativeName2);
            return t->nativeName2;
        }
        glGenTextures(1, &t->nativeName2);
        glBindTexture(GL_TEXTURE_2D, t->nativeName2);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(t->GetLevelCount()) - 1);
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, ToGl(t->format()).swizzle);
        for (uint32_t l = 0; l < t->GetLevelCount(); ++l) SendDecodedLevel(t, l, t->LevelMemory(0, l), true);
        return t->nativeName2;
    }

    // Makes the texture's GL object and sends the levels changed on the CPU; leaves it bound to
    // the active unit.
    GLuint EnsureTexture(BaseTexture* t) {
        GLenum target = TextureTarget(t);
        if (!t->nativeName) {
            GlFormat gf = ToGl(t->format());
            if (gf.internal == 0) return 0;
            glGenTextures(1, &t->nativeName);
            glBindTexture(target, t->nativeName);
            glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
            glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(t->GetLevelCount()) - 1);
            glTexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, gf.swizzle);
            for (uint32_t f = 0; f < (t->IsCube() ? 6u : 1u); ++f)
                for (uint32_t l = 0; l < t->GetLevelCount(); ++l) {
                    GLenum tt = t->IsCube() ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + f : GL_TEXTURE_2D;
                    GLsizei w = t->LevelWidth(l), h = t->LevelHeight(l);
                    if (gf.compressed)
                        glCompressedTexImage2D(tt, l, gf.internal, w, h, 0,
                                               LevelPitch(t->format(), w) * LevelRows(t->format(), h),
                                               t->LevelMemory(f, l));
                    else
                        glTexImage2D(tt, l, gf.internal, w, h, 0, gf.format, gf.type, t->LevelMemory(f, l));
                }
            t->TakeDirtyLevels();
            return t->nativeName;
        }
        glBindTexture(target, t->nativeName);
        uint64_t dirty = t->HasCpuCopy() ? t->TakeDirtyLevels() : 0;
        if (dirty) {
            std::lock_guard<std::recursive_mutex> g(mutex_);
            for (uint32_t f = 0; f < (t->IsCube() ? 6u : 1u); ++f)
                for (uint32_t l = 0; l < t->GetLevelCount(); ++l)
                    if ((dirty & (1ull << l)) && (dirty & (1ull << (16 + f)))) UploadLevel(t, f, l, t->LevelMemory(f, l));
        }
        return t->nativeName;
    }

    GLuint EnsureSurface(Surface* s) {
        if (s->container()) {
            glActiveTexture(GL_TEXTURE0 + kScratchUnit);
            EnsureTexture(s->container());
            boundTex_[kScratchUnit] = {};
            return s->container()->nativeName;
        }
        if (s->nativeName) return s->nativeName;
        SurfaceDesc d = s->GetDesc();
        GlFormat gf = ToGl(d.format);
        glGenRenderbuffers(1, &s->nativeName);
        glBindRenderbuffer(GL_RENDERBUFFER, s->nativeName);
        GLsizei samples = static_cast<GLsizei>(d.multiSampleType);
        if (samples > maxSamples_) samples = maxSamples_;
        if (samples > 1)
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, gf.internal, d.width, d.height);
        else
            glRenderbufferStorage(GL_RENDERBUFFER, gf.internal, d.width, d.height);
        return s->nativeName;
    }

    // Attaches a surface as the given attachment of the bound framebuffer.
    void Attach(GLenum fb, GLenum attachment, Surface* s) {
        if (!s) {
            glFramebufferRenderbuffer(fb, attachment, GL_RENDERBUFFER, 0);
            return;
        }
        GLuint name = EnsureSurface(s);
        if (s->container()) {
            BaseTexture* t = s->container();
            GLenum target = t->IsCube() ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + s->face() : GL_TEXTURE_2D;
            glFramebufferTexture2D(fb, attachment, target, name, s->level());
        } else {
            glFramebufferRenderbuffer(fb, attachment, GL_RENDERBUFFER, name);
        }
    }

    struct Attachment {
        GLuint name;
        uint32_t face, level;
        bool operator==(const Attachment&) const = default;
    };
    Attachment Describe(Surface* s) {
        if (!s) return {};
        if (s->container()) return {EnsureSurface(s), s->face() + 1, s->level()};
        return {EnsureSurface(s), 0, 0};
    }

    // Whether the targets set now are drawn straight into the window: the back buffer alone, with
    // the automatic depth buffer or none, at the window's size, the window on the screen (a hidden
    // window's front buffer cannot be read back, and nobody sees what is drawn there).
    bool TargetsFitWindow() const {
        if (!windowDrawing_ || !windowShown_ || renderTargets_[0] != backBuffer_ || !backBuffer_) return false;
        for (int i = 1; i < 4; ++i)
            if (renderTargets_[i]) return false;
        if (depthStencil_ && depthStencil_ != autoDepth_) return false;
        return windowW_ == params_.backBufferWidth && windowH_ == params_.backBufferHeight;
    }

    void BindTargets() {
        if (!targetsDirty_) return;
        targetsDirty_ = false;
        const bool toWindow = TargetsFitWindow();
        if (toWindow) {
            MoveBackBufferToWindow();
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
        } else {
            bool usesBack = depthStencil_ && depthStencil_ == autoDepth_;
            for (Surface* t : renderTargets_) usesBack |= t && t == backBuffer_;
            if (usesBack) MoveBackBufferToRenderbuffers();
        }
        if (toWindow != drawingWindow_ || (toWindow && !depthStencil_) != windowWithoutDepth_) {
            drawingWindow_ = toWindow;
            windowWithoutDepth_ = toWindow && !depthStencil_;
            // Rows run upwards in the window: the picture turns over on its way there.
            glClipControl(toWindow ? GL_UPPER_LEFT : GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
            glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, toWindow ? GL_UPPER_LEFT : GL_LOWER_LEFT);
            applied_[kRsZEnable] = applied_[kRsStencilEnable] = 0xFFFFFFFFu;
            renderStateDirty_ = true;
            viewportDirty_ = scissorDirty_ = true;
        }
        if (toWindow) return;
        glBindFramebuffer(GL_FRAMEBUFFER, renderFbo_);
        GLenum bufs[4];
        int n = 0;
        for (int i = 0; i < 4; ++i) {
            Attachment a = Describe(renderTargets_[i]);
            if (!(a == attached_[i])) {
                Attach(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, renderTargets_[i]);
                attached_[i] = a;
                stats_.nativeStateSends++;
            }
            bufs[i] = renderTargets_[i] ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
            if (renderTargets_[i]) n = i + 1;
        }
        glDrawBuffers(n ? n : 1, bufs);
        Attachment d = Describe(depthStencil_);
        if (!(d == attached_[4])) {
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
            if (depthStencil_) {
                bool stencil = depthStencil_->GetDesc().format == kFmtD24S8;
                Attach(GL_FRAMEBUFFER, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT, depthStencil_);
            }
            attached_[4] = d;
            stats_.nativeStateSends++;
        }
        viewportDirty_ = true;
    }

    void ApplyViewport() {
        if (viewportDirty_) {
            viewportDirty_ = false;
            const GLint y = drawingWindow_ ? static_cast<GLint>(windowH_ - viewport_.y - viewport_.height)
                                           : static_cast<GLint>(viewport_.y);
            glViewport(viewport_.x, y, viewport_.width, viewport_.height);
            glDepthRange(viewport_.minZ, viewport_.maxZ);
            stats_.nativeStateSends++;
        }
        if (scissorDirty_) {
            scissorDirty_ = false;
            WindowScissor(scissor_);
            stats_.nativeStateSends++;
        }
    }

    // Sends the render states that differ from what GL holds.
    void ApplyRenderStates() {
        if (!renderStateDirty_) return;
        renderStateDirty_ = false;
        const uint32_t* rs = renderStates_;
        uint32_t* ap = applied_;
        auto changed = [&](std::initializer_list<uint32_t> states) {
            bool c = forceAll_;
            for (uint32_t s : states)
                if (ap[s] != rs[s]) {
                    c = true;
                    ap[s] = rs[s];
                }
            if (c) stats_.nativeStateSends++;
            return c;
        };
        auto enable = [](GLenum cap, bool on) { on ? glEnable(cap) : glDisable(cap); };
        // The window always has a depth and stencil buffer: drawn with none set, it takes no part.
        const bool noDepth = drawingWindow_ && !depthStencil_;
        if (changed({kRsZEnable})) enable(GL_DEPTH_TEST, rs[kRsZEnable] != 0 && !noDepth);
        if (changed({kRsZWriteEnable})) glDepthMask(rs[kRsZWriteEnable] ? GL_TRUE : GL_FALSE);
        if (changed({kRsZFunc})) glDepthFunc(CmpToGl(rs[kRsZFunc]));
        if (changed({kRsAlphaBlendEnable})) enable(GL_BLEND, rs[kRsAlphaBlendEnable] != 0);
        if (changed({kRsSrcBlend, kRsDestBlend, kRsSeparateAlphaBlendEnable, kRsSrcBlendAlpha, kRsDestBlendAlpha})) {
            bool sep = rs[kRsSeparateAlphaBlendEnable] != 0;
            glBlendFuncSeparate(BlendToGl(rs[kRsSrcBlend]), BlendToGl(rs[kRsDestBlend]),
                                BlendToGl(sep ? rs[kRsSrcBlendAlpha] : rs[kRsSrcBlend]),
                                BlendToGl(sep ? rs[kRsDestBlendAlpha] : rs[kRsDestBlend]));
        }
        if (changed({kRsBlendOp, kRsBlendOpAlpha, kRsSeparateAlphaBlendEnable})) {
            bool sep = rs[kRsSeparateAlphaBlendEnable] != 0;
            glBlendEquationSeparate(BlendOpToGl(rs[kRsBlendOp]), BlendOpToGl(sep ? rs[kRsBlendOpAlpha] : rs[kRsBlendOp]));
        }
        if (changed({kRsBlendFactor})) {
            float c[4];
            ColorToFloats(rs[kRsBlendFactor], c);
            glBlendColor(c[0], c[1], c[2], c[3]);
        }
        if (changed({kRsCullMode})) {
            // Clockwise on screen is GL's counter-clockwise here (rows run downwards).
            uint32_t c = rs[kRsCullMode];
            enable(GL_CULL_FACE, c == kCullCW || c == kCullCCW);
            if (c == kCullCCW) glCullFace(GL_BACK);
            if (c == kCullCW) glCullFace(GL_FRONT);
        }
        if (changed({kRsColorWriteEnable})) {
            uint32_t m = rs[kRsColorWriteEnable];
            glColorMaski(0, m & 1, (m >> 1) & 1, (m >> 2) & 1, (m >> 3) & 1);
        }
        for (uint32_t i = 1; i < 4; ++i)
            if (changed({kRsColorWriteEnable1 + i - 1})) {
                uint32_t m = rs[kRsColorWriteEnable1 + i - 1];
                glColorMaski(i, m & 1, (m >> 1) & 1, (m >> 2) & 1, (m >> 3) & 1);
            }
        if (changed({kRsStencilEnable})) enable(GL_STENCIL_TEST, rs[kRsStencilEnable] != 0 && !noDepth);
        if (changed({kRsStencilFunc, kRsStencilRef, kRsStencilMask, kRsCcwStencilFunc, kRsTwoSidedStencilMode})) {
            bool two = rs[kRsTwoSidedStencilMode] != 0;
            glStencilFuncSeparate(GL_FRONT, CmpToGl(rs[kRsStencilFunc]), rs[kRsStencilRef], rs[kRsStencilMask]);
            glStencilFuncSeparate(GL_BACK, CmpToGl(two ? rs[kRsCcwStencilFunc] : rs[kRsStencilFunc]), rs[kRsStencilRef],
                                  rs[kRsStencilMask]);
        }
        if (changed({kRsStencilFail, kRsStencilZFail, kRsStencilPass, kRsCcwStencilFail, kRsCcwStencilZFail,
                     kRsCcwStencilPass, kRsTwoSidedStencilMode})) {
            bool two = rs[kRsTwoSidedStencilMode] != 0;
            glStencilOpSeparate(GL_FRONT, StencilOpToGl(rs[kRsStencilFail]), StencilOpToGl(rs[kRsStencilZFail]),
                                StencilOpToGl(rs[kRsStencilPass]));
            glStencilOpSeparate(GL_BACK, StencilOpToGl(rs[two ? kRsCcwStencilFail : kRsStencilFail]),
                                StencilOpToGl(rs[two ? kRsCcwStencilZFail : kRsStencilZFail]),
                                StencilOpToGl(rs[two ? kRsCcwStencilPass : kRsStencilPass]));
        }
        if (changed({kRsStencilWriteMask})) glStencilMask(rs[kRsStencilWriteMask]);
        if (changed({kRsScissorTestEnable})) enable(GL_SCISSOR_TEST, rs[kRsScissorTestEnable] != 0);
        if (changed({kRsSrgbWriteEnable})) enable(GL_FRAMEBUFFER_SRGB, rs[kRsSrgbWriteEnable] != 0);
        if (changed({kRsFillMode}))
            glPolygonMode(GL_FRONT_AND_BACK, rs[kRsFillMode] == kFillPoint ? GL_POINT
                                             : rs[kRsFillMode] == kFillWireframe ? GL_LINE : GL_FILL);
        if (changed({kRsDepthBias, kRsSlopeScaleDepthBias})) {
            float bias = BitsToFloat(rs[kRsDepthBias]), slope = BitsToFloat(rs[kRsSlopeScaleDepthBias]);
            enable(GL_POLYGON_OFFSET_FILL, bias != 0.0f || slope != 0.0f);
            glPolygonOffset(slope, bias * 16777216.0f);
        }
        if (changed({kRsPointSize})) {
            float s = BitsToFloat(rs[kRsPointSize]);
            glPointSize(s > 0.0f ? s : 1.0f);
        }
        if (changed({kRsMultisampleAntialias})) enable(GL_MULTISAMPLE, rs[kRsMultisampleAntialias] != 0);
        forceAll_ = false;
    }

    void ApplySampler(uint32_t slot) {
        const uint32_t* s = samplerStates_[slot];
        GLuint smp = samplers_[slot];
        glSamplerParameteri(smp, GL_TEXTURE_WRAP_S, AddressToGl(s[kSampAddressU]));
        glSamplerParameteri(smp, GL_TEXTURE_WRAP_T, AddressToGl(s[kSampAddressV]));
        float border[4];
        ColorToFloats(s[kSampBorderColor], border);
        glSamplerParameterfv(smp, GL_TEXTURE_BORDER_COLOR, border);
        bool magLinear = s[kSampMagFilter] >= kFilterLinear;
        bool minLinear = s[kSampMinFilter] >= kFilterLinear;
        glSamplerParameteri(smp, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
        GLenum minf;
        switch (s[kSampMipFilter]) {
            case kFilterPoint: minf = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST; break;
            case kFilterLinear: case kFilterAnisotropic: minf = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR; break;
            default: minf = minLinear ? GL_LINEAR : GL_NEAREST; break;
        }
        glSamplerParameteri(smp, GL_TEXTURE_MIN_FILTER, minf);
        glSamplerParameterf(smp, GL_TEXTURE_LOD_BIAS, BitsToFloat(s[kSampMipMapLodBias]));
        glSamplerParameterf(smp, GL_TEXTURE_MIN_LOD, static_cast<float>(s[kSampMaxMipLevel]));
        if (gHasAnisotropy) {
            float a = s[kSampMinFilter] == kFilterAnisotropic ? static_cast<float>(s[kSampMaxAnisotropy] ? s[kSampMaxAnisotropy] : 1) : 1.0f;
            if (a > caps_.maxAnisotropy) a = static_cast<float>(caps_.maxAnisotropy);
            glSamplerParameterf(smp, GL_TEXTURE_MAX_ANISOTROPY_EXT, a);
        }
        if (gHasSrgbDecode)
            glSamplerParameteri(smp, GL_TEXTURE_SRGB_DECODE_EXT, s[kSampSrgbTexture] ? GL_DECODE_EXT : GL_SKIP_DECODE_EXT);
        stats_.nativeStateSends++;
    }

    void ApplyTextures() {
        uint32_t dirty = samplerDirty_;
        samplerDirty_ = 0;
        for (uint32_t i = 0; i < kSamplerCount; ++i) {
            BaseTexture* t = textures_[i];
            if (dirty & (1u << i)) ApplySampler(i);
            if (!t) {
                continue;  // an unbound unit keeps its old GL texture; shaders do not read it
            }
            const bool decoded = ReadsDecodedCopy(i, t);
            BoundTex want{decoded ? t->nativeName2 : t->nativeName, TextureTarget(t)};
            bool needUpload = !t->nativeName || (decoded && !t->nativeName2) || (t->HasCpuCopy() && t->HasDirtyLevels());
            if (needUpload || !(boundTex_[i] == want)) {
                glActiveTexture(GL_TEXTURE0 + i);
                EnsureTexture(t);
                if (decoded && t->nativeName) EnsureDecodedCopy(t);
                boundTex_[i] = {decoded && t->nativeName ? t->nativeName2 : t->nativeName, TextureTarget(t)};
                stats_.nativeStateSends++;
            }
        }
    }

    // A pixel stage is built per variant of the fixed states its end applies: the alpha test's compare
    // (none when the test is off) and the fixed fog (on or off). The compare and the fog are built in
    // only where they are on: a software rasteriser runs both sides of every branch and cannot write
    // depth before it shades a stage that may discard, and most draws neither test nor fog.
    // Key: the stage id in the low 27 bits, the compare function above it, the fog in bit 30.
    static constexpr uint32_t kStageIdMask = 0x07FFFFFFu;
    static constexpr uint32_t kFixedVertexStage = 0xFFFFFFF0u, kFixedPixelStage = 0x07FFFFF1u;
    // A draw that writes no colour to any target it has and whose stage cannot discard (no alpha
    // test) leaves only depth and stencil behind, which the rasteriser makes without the pixel stage:
    // it runs with an empty one (the shadow casters, drawn with colour writes off). A software
    // rasteriser would otherwise shade every covered pixel for nothing.
    static constexpr uint32_t kColourlessPixelStage = 0x07FFFFF2u;

    // alphaFunc: the draw's alpha test (0 none), as its pixel variant has it.
    bool WritesNoColour(uint32_t alphaFunc) const {
        const uint32_t* rs = renderStates_;
        if ((rs[kRsColorWriteEnable] & 0xFu) && renderTargets_[0]) return false;
        for (uint32_t i = 1; i < 4; ++i)
            if ((rs[kRsColorWriteEnable1 + i - 1] & 0xFu) && renderTargets_[i]) return false;
        return alphaFunc == 0;
    }

    struct PixelVariant {
        uint32_t alphaFunc;  // 0: no alpha test; else the compare function (never "always")
        bool fog;
    };

    PixelVariant CurrentPixelVariant() const {
        const uint32_t* rs = renderStates_;
        PixelVariant v{0, false};
        if (rs[kRsAlphaTestEnable] && rs[kRsAlphaFunc] >= kCmpNever && rs[kRsAlphaFunc] < kCmpAlways) v.alphaFunc = rs[kRsAlphaFunc];
        v.fog = rs[kRsFogEnable] && rs[kRsFogTableMode] != kFogNone;
        return v;
    }

    static uint32_t PixelStageKey(uint32_t id, PixelVariant v) {
        return (id & kStageIdMask) | (v.alphaFunc << 27) | (v.fog ? 1u << 30 : 0u);
    }

    static std::string PixelSource(const std::string& body, PixelVariant v) {
        std::string defines;
        if (v.alphaFunc) defines += "\n#define MV_ALPHA_FUNC " + std::to_string(v.alphaFunc);
        if (v.fog) defines += "\n#define MV_FOG";
        return std::string(kPixelVersion) + (gHasGather ? kPixelGather : "") + kPixelPreamble + body + defines +
               kPixelPostamble;
    }

    std::string StageSource(Shader* s, PixelVariant v = PixelVariant{0, false}) {
        if (!s->isPixel()) return std::string(kVertexPreamble) + s->source() + kVertexPostamble;
        return PixelSource(s->source(), v);
    }

    // The source is only put together when the stage is not compiled yet.
    template <typename MakeSource>
    GLuint ShaderObject(uint32_t id, GLenum kind, MakeSource makeSource) {
        auto it = shaders_.find(id);
        if (it != shaders_.end()) return it->second;
        std::string log;
        GLuint s = CompileStage(kind, makeSource(), &log);
        if (!s) std::fprintf(stderr, "gfx: shader %u does not compile:\n%s\n", id, log.c_str());
        shaders_[id] = s;
        return s;
    }

    Program* ProgramFor(uint64_t key, GLuint vs, GLuint ps, bool fixed) {
        auto it = programs_.find(key);
        if (it != programs_.end()) return it->second.name ? &it->second : nullptr;
        Program p;
        p.fixed = fixed;
        if (vs && ps) {
            p.name = glCreateProgram();
            glAttachShader(p.name, vs);
            glAttachShader(p.name, ps);
            glLinkProgram(p.name);
            GLint ok = 0;
            glGetProgramiv(p.name, GL_LINK_STATUS, &ok);
            if (!ok) {
                char buf[2048];
                glGetProgramInfoLog(p.name, sizeof(buf), nullptr, buf);
                std::fprintf(stderr, "gfx: program does not link:\n%s\n", buf);
                glDeleteProgram(p.name);
                p.name = 0;
            }
        }
        if (p.name) {
            glUseProgram(p.name);
            auto loc = [&](const char* n) { return glGetUniformLocation(p.name, n); };
            p.vc = loc("vc");
            p.vb = loc("vb");
            p.pc = loc("pc");
            p.b = loc("b");
            p.fix = loc("mvFix");
            p.ySign = loc("mvYSign");
            p.alpha = loc("mvAlphaTest");
            p.fogColor = loc("mvFogColor");
            p.fog = loc("mvFog");
            p.ffWvp = loc("ffWvp");
            p.ffViewport = loc("ffViewport");
            p.ffInputs = loc("ffInputs");
            p.ffStage0 = loc("ffStage0");
            p.ffStage0A = loc("ffStage0A");
            p.ffStage1 = loc("ffStage1");
            p.ffStage1A = loc("ffStage1A");
            p.ffFactor = loc("ffFactor");
            p.ffSprite = loc("ffSprite");
            ConstantFileLayout(p.name, "vc", p.vc, p.vcSize, p.vcRanges);
            ConstantFileLayout(p.name, "pc", p.pc, p.pcSize, p.pcRanges);
            char name[8];
            for (int i = 0; i < 16; ++i) {
                std::snprintf(name, sizeof(name), "s%d", i);
                GLint l = loc(name);
                if (l >= 0) glUniform1i(l, i);
            }
            for (int i = 0; i < 4; ++i) {
                std::snprintf(name, sizeof(name), "vs%d", i);
                GLint l = loc(name);
                if (l >= 0) glUniform1i(l, 16 + i);
            }
            currentProgramName_ = p.name;
        }
        auto& slot = programs_[key] = p;
        return slot.name ? &slot : nullptr;
    }

    // How many registers of a constant file the program keeps, and whether they sit at consecutive
    // locations from the first one.
    static void ConstantFileLayout(GLuint program, const char* file, GLint first, GLint& size, bool& ranges) {
        size = 0;
        ranges = false;
        if (first < 0) return;
        GLint count = 0;
        glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
        const std::string element = std::string(file) + "[0]";
        for (GLint i = 0; i < count; ++i) {
            char name[64];
            GLsizei length = 0;
            GLint n = 0;
            GLenum type = 0;
            glGetActiveUniform(program, static_cast<GLuint>(i), sizeof(name), &length, &n, &type, name);
            if (element == name || std::strcmp(name, file) == 0) {
                size = n;
                break;
            }
        }
        if (size <= 0) return;
        ranges = true;
        for (GLint r : {size / 2, size - 1}) {
            const std::string at = std::string(file) + "[" + std::to_string(r) + "]";
            if (glGetUniformLocation(program, at.c_str()) != first + r) ranges = false;
        }
    }

    // Sends the registers of a constant file the program has not seen yet.
    void SendConstants(GLint location, GLint size, bool ranges, uint64_t& seen, const ConstantHistory& history,
                       const float (*file)[4]) {
        if (location < 0 || seen == history.version()) {
            seen = history.version();
            return;
        }
        uint32_t lo = 0, hi = static_cast<uint32_t>(size);
        if (ranges && history.Missing(seen, lo, hi)) {
            if (hi > static_cast<uint32_t>(size)) hi = static_cast<uint32_t>(size);
        } else {
            lo = 0;
            hi = static_cast<uint32_t>(size);
        }
        if (hi > lo) {
            glUniform4fv(location + static_cast<GLint>(lo), static_cast<GLsizei>(hi - lo), file[lo]);
            stats_.nativeStateSends++;
        }
        seen = history.version();
    }

    Result CompileShaders(Shader* vs, Shader* ps) override {
        Result r = Device::CompileShaders(vs, ps);
        if (r != kOk) return r;
        std::lock_guard<std::recursive_mutex> g(mutex_);
        MakeCurrent();
        GLuint v = 0;
        if (vs && !(v = ShaderObject(vs->id(), GL_VERTEX_SHADER, [&] { return StageSource(vs); }))) return kErrInvalidCall;
        // Built ahead: the stage without alpha test and fog, and with the test of alpha-tested cut-outs.
        for (const PixelVariant variant : {PixelVariant{0, false}, PixelVariant{kCmpGreaterEqual, false}}) {
            GLuint f = 0;
            const uint32_t key = ps ? PixelStageKey(ps->id(), variant) : 0;
            if (ps && !(f = ShaderObject(key, GL_FRAGMENT_SHADER, [&] { return StageSource(ps, variant); })))
                return kErrInvalidCall;
            if (vs && ps && !ProgramFor((static_cast<uint64_t>(vs->id()) << 32) | key, v, f, false))
                return kErrInvalidCall;
        }
        return kOk;
    }

    Program* SelectProgram() {
        Program* p;
        if (vs_ && ps_) {
            const PixelVariant variant = CurrentPixelVariant();
            const bool colourless = WritesNoColour(variant.alphaFunc);
            const uint32_t key = colourless ? kColourlessPixelStage : PixelStageKey(ps_->id(), variant);
            GLuint v = ShaderObject(vs_->id(), GL_VERTEX_SHADER, [&] { return StageSource(vs_); });
            GLuint f = ShaderObject(key, GL_FRAGMENT_SHADER, [&] {
                return colourless ? PixelSource("void main() {}\n", PixelVariant{0, false}) : StageSource(ps_, variant);
            });
            p = ProgramFor((static_cast<uint64_t>(vs_->id()) << 32) | key, v, f, false);
            if (p && !p->pointSizeKnown) {
                p->writesPointSize = vs_->source().find("gl_PointSize") != std::string::npos;
                p->pointSizeKnown = true;
            }
        } else {
            // Fixed-function path (a shader bound only on one side draws with the fixed other side
            // in the design; the game always binds both or neither).
            const PixelVariant variant = CurrentPixelVariant();
            const uint32_t key = PixelStageKey(kFixedPixelStage, variant);
            GLuint v = ShaderObject(kFixedVertexStage, GL_VERTEX_SHADER, [] {
                return std::string(kVertexPreamble) + kFixedVertex + kVertexPostamble;
            });
            GLuint f = ShaderObject(key, GL_FRAGMENT_SHADER, [variant] { return PixelSource(kFixedPixel, variant); });
            p = ProgramFor((static_cast<uint64_t>(kFixedVertexStage) << 32) | key, v, f, true);
        }
        if (!p) return nullptr;
        if (p->name != currentProgramName_) {
            glUseProgram(p->name);
            currentProgramName_ = p->name;
            stats_.nativeStateSends++;
            if (p->writesPointSize != programPointSize_) {
                p->writesPointSize ? glEnable(GL_PROGRAM_POINT_SIZE) : glDisable(GL_PROGRAM_POINT_SIZE);
                programPointSize_ = p->writesPointSize;
            }
        }
        // Each program is sent the constant registers written since it last drew, and the fixed
        // states it reads only when they differ from what it holds.
        if (vsConstDirty_) { vcHistory_.Update(vsConstF_, kVertexConstCount); vsConstDirty_ = false; }
        if (psConstDirty_) { pcHistory_.Update(psConstF_, kPixelConstCount); psConstDirty_ = false; }
        if (boolDirty_) { boolVersion_++; boolDirty_ = false; }
        SendConstants(p->vc, p->vcSize, p->vcRanges, p->vcVersion, vcHistory_, vsConstF_);
        SendConstants(p->pc, p->pcSize, p->pcRanges, p->pcVersion, pcHistory_, psConstF_);
        if (p->boolVersion != boolVersion_) {
            if (p->vb >= 0) glUniform1iv(p->vb, kBoolConstCount, vsConstB_);
            if (p->b >= 0) glUniform1iv(p->b, kBoolConstCount, psConstB_);
        }
        p->boolVersion = boolVersion_;
        const float ySign = drawingWindow_ ? -1.0f : 1.0f;
        const float fix[4] = {1.0f / static_cast<float>(viewport_.width ? viewport_.width : 1),
                              -1.0f / static_cast<float>(viewport_.height ? viewport_.height : 1), 0, 0};
        if (p->fix >= 0 && p->sentFix.Changed(fix)) glUniform4fv(p->fix, 1, fix);
        if (p->ySign >= 0 && p->sentYSign.Changed(&ySign)) glUniform1f(p->ySign, ySign);
        const uint32_t* rs = renderStates_;
        const GLint alpha[2] = {rs[kRsAlphaTestEnable] ? static_cast<GLint>(rs[kRsAlphaFunc]) : 8,
                                static_cast<GLint>(rs[kRsAlphaRef] & 0xFF)};
        if (p->alpha >= 0 && p->sentAlpha.Changed(alpha)) glUniform2i(p->alpha, alpha[0], alpha[1]);
        bool fog = rs[kRsFogEnable] && rs[kRsFogTableMode] != kFogNone;
        const float fogv[4] = {fog ? static_cast<float>(rs[kRsFogTableMode]) : 0.0f, BitsToFloat(rs[kRsFogStart]),
                               BitsToFloat(rs[kRsFogEnd]), BitsToFloat(rs[kRsFogDensity])};
        if (p->fog >= 0 && p->sentFog.Changed(fogv)) glUniform4fv(p->fog, 1, fogv);
        if (fog && p->fogColor >= 0) {
            float c[4];
            ColorToFloats(rs[kRsFogColor], c);
            if (p->sentFogColor.Changed(c)) glUniform4fv(p->fogColor, 1, c);
        }
        if (p->fixed) ApplyFixedFunction(p);
        return p;
    }

    void ApplyFixedFunction(Program* p) {
        uint32_t fvf = fvf_;
        float vp[4] = {static_cast<float>(viewport_.x), static_cast<float>(viewport_.y),
                       static_cast<float>(viewport_.width ? viewport_.width : 1),
                       static_cast<float>(viewport_.height ? viewport_.height : 1)};
        if (p->sentViewport.Changed(vp)) glUniform4fv(p->ffViewport, 1, vp);
        const GLint inputs[2] = {(fvf & kFvfXyzRhw) ? 1 : 0, (fvf & kFvfDiffuse) || !fvf ? 1 : 0};
        if (p->sentInputs.Changed(inputs)) glUniform2i(p->ffInputs, inputs[0], inputs[1]);
        if (transformDirty_ || p != lastFixed_) {
            // world * view * projection in the row-vector form, handed over transposed.
            float wv[16], wvp[16];
            Mul(transforms_[2], transforms_[0], wv);
            Mul(wv, transforms_[1], wvp);
            glUniformMatrix4fv(p->ffWvp, 1, GL_TRUE, wvp);
            transformDirty_ = false;
            lastFixed_ = p;
        }
        const uint32_t* s0 = stageStates_[0];
        const uint32_t* s1 = stageStates_[1];
        auto stage = [](SentUniform<GLint, 4>& sent, GLint location, uint32_t op, uint32_t a1, uint32_t a2, bool tex) {
            const GLint v[4] = {static_cast<GLint>(op), static_cast<GLint>(a1 & 0xF), static_cast<GLint>(a2 & 0xF), tex ? 1 : 0};
            if (sent.Changed(v)) glUniform4iv(location, 1, v);
        };
        stage(p->sentStage0, p->ffStage0, s0[kTssColorOp], s0[kTssColorArg1], s0[kTssColorArg2], textures_[0] != nullptr);
        stage(p->sentStage0A, p->ffStage0A, s0[kTssAlphaOp], s0[kTssAlphaArg1], s0[kTssAlphaArg2], false);
        stage(p->sentStage1, p->ffStage1, s1[kTssColorOp], s1[kTssColorArg1], s1[kTssColorArg2], textures_[1] != nullptr);
        stage(p->sentStage1A, p->ffStage1A, s1[kTssAlphaOp], s1[kTssAlphaArg1], s1[kTssAlphaArg2], false);
        float tf[4];
        ColorToFloats(renderStates_[kRsTextureFactor], tf);
        if (p->sentFactor.Changed(tf)) glUniform4fv(p->ffFactor, 1, tf);
        const GLint sprite = renderStates_[kRsPointSpriteEnable] ? 1 : 0;
        if (p->sentSprite.Changed(&sprite)) glUniform1i(p->ffSprite, sprite);
    }

    static void Mul(const float* a, const float* b, float* out) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                float s = 0;
                for (int k = 0; k < 4; ++k) s += a[r * 4 + k] * b[k * 4 + c];
                out[r * 4 + c] = s;
            }
    }

    void EnsureBuffer(Buffer* b, GLenum target) {
        if (!b->nativeName) {
            glGenBuffers(1, &b->nativeName);
            glBindBuffer(target, b->nativeName);
            glBufferData(target, b->size(), b->data(), (b->usage() & kUsageDynamic) ? GL_STREAM_DRAW : GL_STATIC_DRAW);
            std::lock_guard<std::recursive_mutex> g(mutex_);
            b->dirtyBegin = b->dirtyEnd = 0;
            b->discardPending = false;
            return;
        }
        glBindBuffer(target, b->nativeName);
        if (b->dirtyEnd > b->dirtyBegin || b->discardPending) {
            std::lock_guard<std::recursive_mutex> g(mutex_);
            if (b->discardPending) {
                // A fresh store, so draws still queued on the old contents are not disturbed. A discarded
                // buffer's old contents are gone, so only what was written since is sent.
                glBufferData(target, b->size(), nullptr, GL_STREAM_DRAW);
                if (b->dirtyEnd > b->dirtyBegin)
                    glBufferSubData(target, b->dirtyBegin, b->dirtyEnd - b->dirtyBegin, b->data() + b->dirtyBegin);
            } else {
                glBufferSubData(target, b->dirtyBegin, b->dirtyEnd - b->dirtyBegin, b->data() + b->dirtyBegin);
            }
            b->dirtyBegin = b->dirtyEnd = 0;
            b->discardPending = false;
        }
    }

    // A vertex stream's store made current with its buffer (created, or given what was written since):
    // binds the buffer only when it had to send something. The attribute pointers bind their buffer
    // themselves when they change, so an unchanged stream costs the driver no bind per draw.
    void EnsureVertexBuffer(Buffer* b) {
        if (b->nativeName && b->dirtyEnd <= b->dirtyBegin && !b->discardPending) return;
        EnsureBuffer(b, GL_ARRAY_BUFFER);
    }

    struct AttribPointer {
        GLuint buffer = 0;
        uint32_t type = 0, stride = 0, offset = 0, divisor = 0;
        bool valid = false;
        bool operator==(const AttribPointer&) const = default;
    };

    struct Element {
        uint32_t stream, offset;
        uint8_t type, usage, index;
    };

    void FvfElements(uint32_t fvf, std::vector<Element>& out) {
        uint32_t off = 0;
        if (fvf & kFvfXyzRhw) { out.push_back({0, off, kDeclFloat4, kUsagePosition, 0}); off += 16; }
        else { out.push_back({0, off, kDeclFloat3, kUsagePosition, 0}); off += 12; }
        if (fvf & kFvfNormal) { out.push_back({0, off, kDeclFloat3, kUsageNormal, 0}); off += 12; }
        if (fvf & kFvfDiffuse) { out.push_back({0, off, kDeclColor, kUsageColor, 0}); off += 4; }
        if (fvf & kFvfSpecular) { out.push_back({0, off, kDeclColor, kUsageColor, 1}); off += 4; }
        if (fvf & kFvfTex1) { out.push_back({0, off, kDeclFloat2, kUsageTexCoord, 0}); off += 8; }
    }

    // Points every attribute of the declaration at its stream; upVbo replaces stream 0 for draws
    // from user memory.
    void SetupAttributes(int32_t baseVertex, GLuint upVbo, uint32_t upStride) {
        std::vector<Element>& els = elementScratch_;
        els.clear();
        if (decl_) {
            for (const VertexElement& e : decl_->elements())
                els.push_back({e.stream, e.offset, e.type, e.usage, e.usageIndex});
        } else if (fvf_) {
            FvfElements(fvf_, els);
        }
        uint32_t used = 0;
        for (const Element& e : els) {
            int loc = AttributeLocation(e.usage, e.index);
            if (loc < 0 || loc >= 16) continue;
            GLuint buf;
            uint32_t stride, base;
            bool instanced = false;
            if (upVbo && e.stream == 0) {
                buf = upVbo;
                stride = upStride;
                base = 0;
            } else {
                const StreamSource& st = streams_[e.stream];
                if (!st.buffer) continue;
                EnsureVertexBuffer(st.buffer);
                buf = st.buffer->nativeName;
                stride = st.stride;
                instanced = (st.frequency & kStreamInstanceData) != 0;
                base = st.offset + (instanced ? 0 : 0);
            }
            (void)baseVertex;
            used |= 1u << loc;
            // The vertex array keeps each pointer: sent again only when it changes.
            const AttribPointer want{buf, e.type, stride, base + e.offset, instanced ? 1u : 0u, true};
            if (attribs_[loc] == want) continue;
            glBindBuffer(GL_ARRAY_BUFFER, buf);
            const void* ptr = reinterpret_cast<const void*>(static_cast<uintptr_t>(base + e.offset));
            switch (e.type) {
                case kDeclFloat1: case kDeclFloat2: case kDeclFloat3: case kDeclFloat4:
                    glVertexAttribPointer(loc, e.type - kDeclFloat1 + 1, GL_FLOAT, GL_FALSE, stride, ptr); break;
                case kDeclColor: glVertexAttribPointer(loc, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, ptr); break;
                case kDeclUByte4: glVertexAttribPointer(loc, 4, GL_UNSIGNED_BYTE, GL_FALSE, stride, ptr); break;
                case kDeclUByte4N: glVertexAttribPointer(loc, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, ptr); break;
                case kDeclShort2: glVertexAttribPointer(loc, 2, GL_SHORT, GL_FALSE, stride, ptr); break;
                case kDeclShort4: glVertexAttribPointer(loc, 4, GL_SHORT, GL_FALSE, stride, ptr); break;
                case kDeclShort2N: glVertexAttribPointer(loc, 2, GL_SHORT, GL_TRUE, stride, ptr); break;
                case kDeclShort4N: glVertexAttribPointer(loc, 4, GL_SHORT, GL_TRUE, stride, ptr); break;
                case kDeclUShort2N: glVertexAttribPointer(loc, 2, GL_UNSIGNED_SHORT, GL_TRUE, stride, ptr); break;
                case kDeclUShort4N: glVertexAttribPointer(loc, 4, GL_UNSIGNED_SHORT, GL_TRUE, stride, ptr); break;
                case kDeclFloat16x2: glVertexAttribPointer(loc, 2, GL_HALF_FLOAT, GL_FALSE, stride, ptr); break;
                case kDeclFloat16x4: glVertexAttribPointer(loc, 4, GL_HALF_FLOAT, GL_FALSE, stride, ptr); break;
                default: used &= ~(1u << loc); continue;
            }
            if (attribs_[loc].divisor != want.divisor || !attribs_[loc].valid) glVertexAttribDivisor(loc, want.divisor);
            attribs_[loc] = want;
        }
        for (int i = 0; i < 16; ++i) {
            bool on = (used >> i) & 1;
            if (on != ((enabledAttribs_ >> i) & 1)) on ? glEnableVertexAttribArray(i) : glDisableVertexAttribArray(i);
        }
        enabledAttribs_ = used;
    }

    bool PrepareDraw() {
        MakeCurrent();
        FlushDeletes();
        BindTargets();
        KeepBackBufferForDrawing();
        ApplyViewport();
        ApplyRenderStates();
        ApplyTextures();
        if (vs_ && !ps_) return false;
        bool pointSize = renderStates_[kRsPointSpriteEnable] != 0;
        (void)pointSize;
        return SelectProgram() != nullptr;
    }

    void OnDraw(PrimitiveType type, uint32_t vertexStart, uint32_t vertexCount, int32_t baseVertex, uint32_t indexStart,
                uint32_t indexCount, uint32_t instances) override {
        if (!PrepareDraw()) return;
        SetupAttributes(baseVertex, 0, 0);
        GLenum mode = PrimToGl(type);
        if (indexCount) {
            EnsureBuffer(indices_, GL_ELEMENT_ARRAY_BUFFER);
            bool i32 = indices_->indexFormat() == kFmtIndex32;
            const void* off = reinterpret_cast<const void*>(static_cast<uintptr_t>(indexStart * (i32 ? 4 : 2)));
            GLenum it = i32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
            if (instances > 1)
                glDrawElementsInstancedBaseVertex(mode, indexCount, it, off, instances, baseVertex);
            else
                glDrawElementsBaseVertex(mode, indexCount, it, off, baseVertex);
        } else if (instances > 1) {
            glDrawArraysInstanced(mode, vertexStart, vertexCount, instances);
        } else {
            glDrawArrays(mode, vertexStart, vertexCount);
        }
        CountDrawForHandOver();
    }

    void CountDrawForHandOver() {
        if (drawsPerHandOver_ == 0 || ++drawsSinceHandOver_ < drawsPerHandOver_) return;
        glFlush();
        drawsSinceHandOver_ = 0;
        ++stats_.handOvers;
    }

    void OnDrawUP(PrimitiveType type, uint32_t vertexCount, const void* vertices, uint32_t stride, const void* indices,
                  uint32_t indexCount, Format indexFormat) override {
        if (!PrepareDraw()) return;
        glBindBuffer(GL_ARRAY_BUFFER, upVbo_);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertexCount) * stride, vertices, GL_STREAM_DRAW);
        SetupAttributes(0, upVbo_, stride);
        GLenum mode = PrimToGl(type);
        if (indices) {
            bool i32 = indexFormat == kFmtIndex32;
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, upIbo_);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indexCount) * (i32 ? 4 : 2), indices, GL_STREAM_DRAW);
            glDrawElements(mode, indexCount, i32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, nullptr);
        } else {
            glDrawArrays(mode, 0, vertexCount);
        }
        CountDrawForHandOver();
    }

    void OnClear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z, uint32_t stencil) override {
        MakeCurrent();
        FlushDeletes();
        BindTargets();
        if (backStale_ && (flags & kClearTarget)) KeepBackBufferForDrawing(ClearCoversBackBuffer(count, rects));
        ApplyViewport();
        // The design's Clear fills the viewport (and the given rectangles inside it) whatever the
        // write masks say.
        glEnable(GL_SCISSOR_TEST);
        glDisable(GL_FRAMEBUFFER_SRGB);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        glStencilMask(0xFFFFFFFFu);
        float c[4];
        ColorToFloats(color, c);
        glClearColor(c[0], c[1], c[2], c[3]);
        glClearDepth(z);
        glClearStencil(static_cast<GLint>(stencil));
        GLbitfield mask = ((flags & kClearTarget) ? GL_COLOR_BUFFER_BIT : 0) | ((flags & kClearZBuffer) ? GL_DEPTH_BUFFER_BIT : 0) |
                          ((flags & kClearStencil) ? GL_STENCIL_BUFFER_BIT : 0);
        Rect vp{static_cast<int32_t>(viewport_.x), static_cast<int32_t>(viewport_.y),
                static_cast<int32_t>(viewport_.x + viewport_.width), static_cast<int32_t>(viewport_.y + viewport_.height)};
        auto clearRect = [&](Rect r) {
            if (r.left < vp.left) r.left = vp.left;
            if (r.top < vp.top) r.top = vp.top;
            if (r.right > vp.right) r.right = vp.right;
            if (r.bottom > vp.bottom) r.bottom = vp.bottom;
            if (r.right <= r.left || r.bottom <= r.top) return;
            WindowScissor(r);
            glClear(mask);
        };
        if (count == 0) clearRect(vp);
        for (uint32_t i = 0; i < count; ++i) clearRect(rects[i]);
        // Put back what the clear disturbed, and only that: the native states now hold what the clear
        // set, and those that differ from the device's are sent again before the next draw.
        applied_[kRsScissorTestEnable] = 1;
        applied_[kRsSrgbWriteEnable] = 0;
        applied_[kRsColorWriteEnable] = 0xFu;
        for (uint32_t i = 1; i < 4; ++i) applied_[kRsColorWriteEnable1 + i - 1] = 0xFu;
        applied_[kRsZWriteEnable] = 1;
        applied_[kRsStencilWriteMask] = 0xFFFFFFFFu;
        renderStateDirty_ = true;
        scissorDirty_ = true;
        ApplyViewport();
        ApplyRenderStates();
    }

    // Whether a colour clear fills the whole back buffer (one of its rectangles, cut to the viewport).
    bool ClearCoversBackBuffer(uint32_t count, const Rect* rects) const {
        const int32_t w = static_cast<int32_t>(params_.backBufferWidth), h = static_cast<int32_t>(params_.backBufferHeight);
        const Rect vp{static_cast<int32_t>(viewport_.x), static_cast<int32_t>(viewport_.y),
                      static_cast<int32_t>(viewport_.x + viewport_.width), static_cast<int32_t>(viewport_.y + viewport_.height)};
        auto covers = [&](const Rect& r) {
            return std::max(r.left, vp.left) <= 0 && std::max(r.top, vp.top) <= 0 && std::min(r.right, vp.right) >= w &&
                   std::min(r.bottom, vp.bottom) >= h;
        };
        if (count == 0) return covers(vp);
        for (uint32_t i = 0; i < count; ++i)
            if (covers(rects[i])) return true;
        return false;
    }

    // A copy between a target and the back buffer drawn in the window (rows turned over there): made in
    // the window rather than moving the back buffer out with its depth and stencil and back again.
    bool StretchWithWindow(Surface* src, const Rect& s, Surface* dst, const Rect& d, TextureFilterType f) {
        if (src == dst || !backBuffer_ || backBuffer_->GetDesc().multiSampleType > 1) return false;
        const bool fromWindow = src == backBuffer_ && backHome_ == BackHome::kWindow && !backStale_;
        const bool toWindow = dst == backBuffer_ && backHome_ != BackHome::kRenderbuffers && windowDrawing_ &&
                              windowShown_ && windowW_ == params_.backBufferWidth && windowH_ == params_.backBufferHeight;
        if (!fromWindow && !toWindow) return false;
        Surface* target = fromWindow ? dst : src;
        if (target->GetDesc().multiSampleType > 1) return false;
        const GLint h = static_cast<GLint>(params_.backBufferHeight);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_FRAMEBUFFER_SRGB);
        glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        const GLenum filter = f == kTexfLinear ? GL_LINEAR : GL_NEAREST;
        if (fromWindow) {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            glReadBuffer(GL_BACK);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFbo_);
            Attach(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, dst);
            glDrawBuffer(GL_COLOR_ATTACHMENT0);
            glBlitFramebuffer(s.left, h - s.top, s.right, h - s.bottom, d.left, d.top, d.right, d.bottom, GL_COLOR_BUFFER_BIT,
                              filter);
            Attach(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, nullptr);
        } else {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
            Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, src);
            glReadBuffer(GL_COLOR_ATTACHMENT0);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            glDrawBuffer(GL_BACK);
            glBlitFramebuffer(s.left, s.top, s.right, s.bottom, d.left, h - d.top, d.right, h - d.bottom, GL_COLOR_BUFFER_BIT,
                              filter);
            Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, nullptr);
            backHome_ = BackHome::kWindow;
            backStale_ = false;
            targetsDirty_ = true;
        }
        RebindDrawFramebuffer();
        ForgetAppliedStates();
        return true;
    }

    Result OnStretchRect(Surface* src, const Rect& s, Surface* dst, const Rect& d, TextureFilterType f) override {
        MakeCurrent();
        FlushDeletes();
        if (StretchWithWindow(src, s, dst, d, f)) return glGetError() == GL_NO_ERROR ? kOk : kErrInvalidCall;
        if (src == backBuffer_ || dst == backBuffer_) MoveBackBufferToRenderbuffers();
        if (backStale_ && src == backBuffer_) RestoreBackBuffer();
        if (backStale_ && dst == backBuffer_) {
            if (params_.swapEffect == kSwapCopy) RestoreBackBuffer();
            backStale_ = false;
        }
        glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
        Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, src);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFbo_);
        Attach(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, dst);
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_FRAMEBUFFER_SRGB);
        glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        bool ms = src->GetDesc().multiSampleType > 1;
        GLenum filter = (f == kTexfLinear && !ms) ? GL_LINEAR : GL_NEAREST;
        glBlitFramebuffer(s.left, s.top, s.right, s.bottom, d.left, d.top, d.right, d.bottom, GL_COLOR_BUFFER_BIT, filter);
        Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, nullptr);
        Attach(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, nullptr);
        RebindDrawFramebuffer();
        ForgetAppliedStates();
        return glGetError() == GL_NO_ERROR ? kOk : kErrInvalidCall;
    }

    Result OnReadPixels(Surface* src, uint8_t* out, uint32_t pitch, uint32_t w, uint32_t h) override {
        MakeCurrent();
        FlushDeletes();
        if (src && src == backBuffer_) {
            MoveBackBufferToRenderbuffers();
            RestoreBackBuffer();
        }
        if (src) {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
            Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, src);
            glReadBuffer(GL_COLOR_ATTACHMENT0);
        } else if (frontInWindow_) {
            return kErrNotAvailable;  // presented from the window: no copy of it is kept
        } else {
            if (!frontRb_) return kErrNotAvailable;
            glBindFramebuffer(GL_READ_FRAMEBUFFER, frontFbo_);
            glReadBuffer(GL_COLOR_ATTACHMENT0);
        }
        glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(pitch / 4));
        glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, out);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        if (src) Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, nullptr);
        RebindDrawFramebuffer();
        return glGetError() == GL_NO_ERROR ? kOk : kErrInvalidCall;
    }

    void OnLockSurfaceRead(Surface* s) override {
        // A lockable render target hands out what was drawn into it.
        if (std::this_thread::get_id() != thread_ || !(s->GetDesc().usage & kUsageRenderTarget) || !s->nativeName) return;
        if (FormatBytesPerPixel(s->GetDesc().format) == 4) OnReadPixels(s, s->memory(), s->pitch(), s->GetDesc().width, s->GetDesc().height);
    }

    void OnUploadLevel(BaseTexture* t, uint32_t face, uint32_t level, const uint8_t* data) override {
        MakeCurrent();
        glActiveTexture(GL_TEXTURE0 + kScratchUnit);
        EnsureTexture(t);
        boundTex_[kScratchUnit] = {};
        UploadLevel(t, face, level, data);
    }

    void OnEvict() override {}

    Result OnFinish() override {
        MakeCurrent();
        glFinish();
        return kOk;
    }

    Result OnFlush() override {
        MakeCurrent();
        glFlush();
        drawsSinceHandOver_ = 0;
        return kOk;
    }

    // The presented picture stays readable (screenshots, frame capture) in the front renderbuffer.
    // Where the back buffer is a plain renderbuffer of the front's format the two trade places
    // instead of copying a whole frame: the front takes the back buffer's storage, the back buffer
    // the old front's. A discarding swap leaves the back buffer's contents undefined, yet reading it
    // (or, with the copying swap, drawing into it) before it is redrawn whole gets the presented
    // picture back first, so callers see what a copy would have left them.
    Result OnPresent() override {
        MakeCurrent();
        FlushDeletes();
        drawsSinceHandOver_ = 0;
        if (windowDrawing_ && backHome_ != BackHome::kRenderbuffers) {
            // Drawn in the window already: only the swap. The back buffer holds nothing after it;
            // with nothing drawn since the last present the window goes on showing that frame.
            if (backHome_ == BackHome::kNowhere && frontInWindow_) return kOk;
            SDL_GL_SwapWindow(window_);
            backHome_ = BackHome::kNowhere;
            frontInWindow_ = true;
            backStale_ = false;
            targetsDirty_ = true;  // the next draw takes the window again
            WindowChanged();
            return glGetError() == GL_NO_ERROR ? kOk : kErrDriverInternal;
        }
        frontInWindow_ = false;
        uint32_t w = params_.backBufferWidth, h = params_.backBufferHeight;
        const GLenum backFormat = ToGl(backBuffer_->GetDesc().format).internal;
        const bool trade = !backBuffer_->container() && backBuffer_->GetDesc().multiSampleType <= 1 && backFormat != 0;
        const GLenum frontFormat = trade ? backFormat : GL_SRGB8_ALPHA8;
        if (!frontRb_ || frontW_ != w || frontH_ != h || frontFormat_ != frontFormat) {
            if (frontRb_) glDeleteRenderbuffers(1, &frontRb_);
            glGenRenderbuffers(1, &frontRb_);
            glBindRenderbuffer(GL_RENDERBUFFER, frontRb_);
            glRenderbufferStorage(GL_RENDERBUFFER, frontFormat, w, h);
            frontW_ = w;
            frontH_ = h;
            frontFormat_ = frontFormat;
        }
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_FRAMEBUFFER_SRGB);
        glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        if (trade) {
            EnsureSurface(backBuffer_);
            RestoreBackBuffer();  // a back buffer never redrawn since the last present
            std::swap(backBuffer_->nativeName, frontRb_);
            targetsDirty_ = true;  // the render framebuffer still holds the traded name
            backStale_ = params_.swapEffect != kSwapFlip;
            glBindFramebuffer(GL_FRAMEBUFFER, frontFbo_);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, frontRb_);
        } else {
            glBindFramebuffer(GL_FRAMEBUFFER, frontFbo_);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, frontRb_);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
            Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, backBuffer_);
            glReadBuffer(GL_COLOR_ATTACHMENT0);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, frontFbo_);
            glDrawBuffer(GL_COLOR_ATTACHMENT0);
            glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, nullptr);
        }
        // Onto the window from the front picture: GL's window rows run upwards.
        int ww = 0, wh = 0;
        SDL_GL_GetDrawableSize(window_, &ww, &wh);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, frontFbo_);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glDrawBuffer(GL_BACK);
        glBlitFramebuffer(0, 0, w, h, 0, wh, ww, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        stats_.backBufferCopies++;
        SDL_GL_SwapWindow(window_);
        WindowChanged();
        RebindDrawFramebuffer();
        ForgetAppliedStates();
        return glGetError() == GL_NO_ERROR ? kOk : kErrDriverInternal;
    }

    // Puts the presented picture back into a back buffer that traded its storage away, before
    // anything reads it or draws onto part of it.
    void RestoreBackBuffer() {
        if (!backStale_) return;
        backStale_ = false;
        if (!backBuffer_ || !frontRb_) return;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, frontFbo_);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFbo_);
        Attach(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, backBuffer_);
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_FRAMEBUFFER_SRGB);
        glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glBlitFramebuffer(0, 0, frontW_, frontH_, 0, 0, frontW_, frontH_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        stats_.backBufferCopies++;
        Attach(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, nullptr);
        RebindDrawFramebuffer();
        ForgetAppliedStates();
    }

    // A window resized, shown or hidden since the last present: the targets are looked at again
    // before the next draw.
    void WindowChanged() {
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window_, &w, &h);
        const bool shown = !(SDL_GetWindowFlags(window_) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED));
        if (static_cast<uint32_t>(w) == windowW_ && static_cast<uint32_t>(h) == windowH_ && shown == windowShown_) return;
        windowW_ = static_cast<uint32_t>(std::max(w, 0));
        windowH_ = static_cast<uint32_t>(std::max(h, 0));
        windowShown_ = shown;
        targetsDirty_ = true;
    }

    void RebindDrawFramebuffer() { glBindFramebuffer(GL_FRAMEBUFFER, drawingWindow_ ? 0 : renderFbo_); }

    // A scissor rectangle in the design's rows (top-first), turned over where the window is drawn.
    void WindowScissor(const Rect& r) {
        const GLint y = drawingWindow_ ? static_cast<GLint>(windowH_) - r.bottom : r.top;
        glScissor(r.left, y, r.right - r.left, r.bottom - r.top);
    }

    // Decides once the window's buffers are known whether the back buffer can be drawn in the window:
    // nobody reads the presented picture back, the window double-buffered, single-sampled,
    // sRGB-capable where the back buffer's format is, with depth and stencil bits for the automatic
    // depth buffer, and a swap that need not keep the back buffer.
    void DecideWindowDrawing() {
        windowDrawing_ = false;
        windowW_ = windowH_ = 0;
        WindowChanged();
        if (const char* e = std::getenv("MIRVALO_GL_WINDOW_DRAWING"); e && e[0] == '0') return;
        if (epoxy_gl_version() < 45 && !epoxy_has_gl_extension("GL_ARB_clip_control")) return;
        if (!(params_.flags & kPresentFlagFrontUnread) || !backBuffer_ || backBuffer_->GetDesc().multiSampleType > 1 ||
            params_.swapEffect == kSwapCopy)
            return;
        while (glGetError() != GL_NO_ERROR) {
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        GLint doubled = 0, sampleBuffers = 0, type = 0, encoding = 0, depthBits = 0, stencilBits = 0;
        glGetIntegerv(GL_DOUBLEBUFFER, &doubled);
        glGetIntegerv(GL_SAMPLE_BUFFERS, &sampleBuffers);
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
        if (type != GL_NONE)
            glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING, &encoding);
        type = 0;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
        if (type != GL_NONE)
            glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, &depthBits);
        type = 0;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
        if (type != GL_NONE)
            glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE, &stencilBits);
        glBindFramebuffer(GL_FRAMEBUFFER, renderFbo_);
        const bool ok = glGetError() == GL_NO_ERROR;
        const GLenum backFormat = ToGl(backBuffer_->GetDesc().format).internal;
        const bool srgb = backFormat == GL_SRGB8_ALPHA8;
        if (!ok || !doubled || sampleBuffers != 0 || (srgb && encoding != GL_SRGB) || (!srgb && backFormat != GL_RGBA8))
            return;
        // The window's depth buffer stands for the automatic one: it must hold as much. Without one
        // the window's depth takes no part in drawing (see ApplyRenderStates).
        if (autoDepth_) {
            const Format f = autoDepth_->GetDesc().format;
            if (f != kFmtD24S8 && f != kFmtD24X8 && f != kFmtD16) return;
            if (depthBits < (f == kFmtD16 ? 16 : 24) || (f == kFmtD24S8 && stencilBits < 8)) return;
        }
        windowDrawing_ = true;
    }

    // Copies between the window and the back buffer's renderbuffers (the automatic depth buffer's
    // too), turning the rows over: the window's run upwards.
    void CopyBackBuffer(bool toWindow) {
        const uint32_t w = params_.backBufferWidth, h = params_.backBufferHeight;
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_FRAMEBUFFER_SRGB);
        glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        glStencilMask(0xFFFFFFFFu);
        const GLuint fbo = toWindow ? readFbo_ : drawFbo_;
        const GLenum side = toWindow ? GL_READ_FRAMEBUFFER : GL_DRAW_FRAMEBUFFER;
        glBindFramebuffer(side, fbo);
        Attach(side, GL_COLOR_ATTACHMENT0, backBuffer_);
        GLbitfield mask = GL_COLOR_BUFFER_BIT;
        if (autoDepth_) {
            const bool stencil = autoDepth_->GetDesc().format == kFmtD24S8;
            Attach(side, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT, autoDepth_);
            mask |= GL_DEPTH_BUFFER_BIT | (stencil ? GL_STENCIL_BUFFER_BIT : 0);
        }
        if (toWindow) {
            glReadBuffer(GL_COLOR_ATTACHMENT0);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            glDrawBuffer(GL_BACK);
        } else {
            glDrawBuffer(GL_COLOR_ATTACHMENT0);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            glReadBuffer(GL_BACK);
        }
        stats_.backBufferCopies++;
        // Colour first, then depth and stencil, which do not copy between formats that differ.
        glBlitFramebuffer(0, 0, w, h, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        if (mask != GL_COLOR_BUFFER_BIT) {
            glBlitFramebuffer(0, 0, w, h, 0, h, w, 0, mask & ~GL_COLOR_BUFFER_BIT, GL_NEAREST);
            glGetError();
        }
        glBindFramebuffer(side, fbo);
        Attach(side, GL_COLOR_ATTACHMENT0, nullptr);
        glFramebufferRenderbuffer(side, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
        RebindDrawFramebuffer();
        // Only what the copy set is sent again before the next draw.
        applied_[kRsScissorTestEnable] = 0;
        applied_[kRsSrgbWriteEnable] = 0;
        applied_[kRsColorWriteEnable] = 0xFu;
        applied_[kRsZWriteEnable] = 1;
        applied_[kRsStencilWriteMask] = 0xFFFFFFFFu;
        renderStateDirty_ = true;
    }

    // Before the back buffer is drawn in the window: what it holds in its renderbuffers goes over.
    void MoveBackBufferToWindow() {
        if (backHome_ == BackHome::kRenderbuffers && !backStale_) CopyBackBuffer(true);
        backStale_ = false;
        backHome_ = BackHome::kWindow;
    }

    // Before the back buffer is read or drawn as a renderbuffer: what the window holds of it comes
    // back (after a present it holds nothing).
    void MoveBackBufferToRenderbuffers() {
        if (backHome_ == BackHome::kRenderbuffers) return;
        if (backHome_ == BackHome::kWindow) CopyBackBuffer(false);
        backHome_ = BackHome::kRenderbuffers;
        if (drawingWindow_) targetsDirty_ = true;  // drawn in the window again, it goes back there first
    }

    // After raw GL work that changed states behind the tracked ones: the next draw sends them all.
    void ForgetAppliedStates() {
        std::memset(applied_, 0xFF, sizeof(applied_));
        forceAll_ = true;
        renderStateDirty_ = true;
        scissorDirty_ = true;
    }

    bool BackBufferBound() const {
        for (Surface* t : renderTargets_)
            if (t && t == backBuffer_) return true;
        return false;
    }

    // Before a draw into the back buffer: the copying swap keeps its contents; the others draw over
    // undefined contents. A clear that covers the whole back buffer needs nothing back.
    void KeepBackBufferForDrawing(bool coversAll = false) {
        if (!backStale_ || !BackBufferBound()) return;
        if (params_.swapEffect == kSwapCopy && !coversAll) RestoreBackBuffer();
        backStale_ = false;
    }

    Result OnReset() override {
        MakeCurrent();
        FlushDeletes();
        backStale_ = false;
        drawingWindow_ = windowWithoutDepth_ = frontInWindow_ = false;
        backHome_ = BackHome::kNowhere;
        glBindFramebuffer(GL_FRAMEBUFFER, renderFbo_);
        if (windowDrawing_) glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
        glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);
        DecideWindowDrawing();
        for (auto& a : attached_) a = {};
        for (auto& a : attribs_) a = {};
        for (auto& t : boundTex_) t = {};
        std::memset(applied_, 0xFF, sizeof(applied_));
        forceAll_ = true;
        currentProgramName_ = 0;
        glUseProgram(0);
        ApplySwapInterval();
        return kOk;
    }

    void ApplySwapInterval() {
        uint32_t i = params_.presentationInterval;
        SDL_GL_SetSwapInterval(i == kPresentIntervalImmediate ? 0 : 1);
    }

private:
    static constexpr uint32_t kScratchUnit = 31;
    struct BoundTex {
        GLuint name;
        GLenum target;
        bool operator==(const BoundTex&) const = default;
    };

    SDL_Window* window_;
    SDL_GLContext ctx_;
    std::thread::id thread_;
    GLint maxSamples_ = 4;
    bool decodedCopies_ = false;  // sRGB-sampled colour textures read from decoded copies
    static constexpr uint32_t kSoftwareHandOverDraws = 80;
    uint32_t drawsPerHandOver_ = 0;  // 0: draws reach the driver's rasteriser only at the frame's flushes
    uint32_t drawsSinceHandOver_ = 0;
    GLuint renderFbo_ = 0, readFbo_ = 0, drawFbo_ = 0, frontFbo_ = 0, frontRb_ = 0;
    uint32_t frontW_ = 0, frontH_ = 0;
    GLenum frontFormat_ = 0;
    bool backStale_ = false;  // the back buffer traded its storage at the last present
    // Drawing the back buffer in the window: whether the window allows it, whether the window is the
    // framebuffer bound now (and drawn with no depth buffer set), where the back buffer's (and the
    // automatic depth buffer's) contents are, and whether the last present left its picture in the
    // window's front buffer.
    enum class BackHome { kRenderbuffers, kWindow, kNowhere };
    bool windowDrawing_ = false, windowShown_ = false, drawingWindow_ = false, windowWithoutDepth_ = false,
         frontInWindow_ = false;
    BackHome backHome_ = BackHome::kNowhere;
    uint32_t windowW_ = 0, windowH_ = 0;
    GLuint upVbo_ = 0, upIbo_ = 0, vao_ = 0;
    GLuint samplers_[kSamplerCount] = {};
    Attachment attached_[5] = {};
    BoundTex boundTex_[32] = {};
    uint32_t applied_[kRenderStateCount];
    bool forceAll_ = true;
    uint32_t enabledAttribs_ = 0;
    AttribPointer attribs_[16] = {};
    GLuint currentProgramName_ = 0;
    bool programPointSize_ = false;
    Program* currentProgram_ = nullptr;
    Program* lastFixed_ = nullptr;
    ConstantHistory vcHistory_, pcHistory_;
    uint64_t boolVersion_ = 0;
    std::unordered_map<uint64_t, Program> programs_;
    std::unordered_map<uint32_t, GLuint> shaders_;
    std::vector<GLuint> pendingTextures_, pendingRenderbuffers_, pendingBuffers_;
    std::vector<uint32_t> pendingShaders_;
    std::vector<Element> elementScratch_;
};

class GlSystem final : public System {
public:
    const char* backendName() const override { return "gl"; }

    Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode& out) override {
        if (adapter != 0) return kErrInvalidCall;
        SDL_DisplayMode m;
        if (!SDL_WasInit(SDL_INIT_VIDEO) || SDL_GetDesktopDisplayMode(0, &m) != 0) return kErrNotAvailable;
        out = {static_cast<uint32_t>(m.w), static_cast<uint32_t>(m.h), static_cast<uint32_t>(m.refresh_rate), kFmtX8R8G8B8};
        return kOk;
    }
    uint32_t GetAdapterModeCount(uint32_t adapter, Format) override {
        if (adapter != 0 || !SDL_WasInit(SDL_INIT_VIDEO)) return 0;
        int n = SDL_GetNumDisplayModes(0);
        return n > 0 ? static_cast<uint32_t>(n) : 0;
    }
    Result EnumAdapterModes(uint32_t adapter, Format, uint32_t mode, DisplayMode& out) override {
        SDL_DisplayMode m;
        if (adapter != 0 || !SDL_WasInit(SDL_INIT_VIDEO) || SDL_GetDisplayMode(0, static_cast<int>(mode), &m) != 0)
            return kErrInvalidCall;
        out = {static_cast<uint32_t>(m.w), static_cast<uint32_t>(m.h), static_cast<uint32_t>(m.refresh_rate), kFmtX8R8G8B8};
        return kOk;
    }

    Result CreateDevice(uint32_t adapter, uint32_t, void* window, uint32_t flags, PresentParams& params, Device** out) override {
        if (!out) return kErrInvalidCall;
        *out = nullptr;
        auto* win = static_cast<SDL_Window*>(params.deviceWindow ? params.deviceWindow : window);
        if (adapter != 0 || !win || !(SDL_GetWindowFlags(win) & SDL_WINDOW_OPENGL)) return kErrInvalidCall;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GLContext ctx = SDL_GL_CreateContext(win);
        if (!ctx) return kErrNotAvailable;
        if (SDL_GL_MakeCurrent(win, ctx) != 0 || epoxy_gl_version() < 33) {
            SDL_GL_DeleteContext(ctx);
            return kErrNotAvailable;
        }
        if (params.windowed && (params.backBufferWidth == 0 || params.backBufferHeight == 0)) {
            int w = 0, h = 0;
            SDL_GL_GetDrawableSize(win, &w, &h);
            if (params.backBufferWidth == 0) params.backBufferWidth = static_cast<uint32_t>(w);
            if (params.backBufferHeight == 0) params.backBufferHeight = static_cast<uint32_t>(h);
        }
        params.deviceWindow = win;
        auto* d = new GlDevice(params, flags, win, ctx);
        if (!d->Init()) {
            delete d;
            return kErrNotAvailable;
        }
        params = d->presentParams();
        *out = d;
        return kOk;
    }
};

}  // namespace

System* CreateGlSystem() { return new GlSystem(); }

}  // namespace Gfx
