// The interface through which every GUI element draws, and its device implementation, which turns
// boxes, images, quads, vertex lists, video frames and text into triangles in two double-buffered
// dynamic buffer pairs and submits them in as few draw calls as the textures allow.
#pragma once

#include <cstdint>

#include "gui/GuiTypes.h"

class GuiManager;

namespace Gfx {
class Device;
class BaseTexture;
class Buffer;
class VertexDeclaration;
class Shader;
}  // namespace Gfx

namespace TalGui {

class Rsc_Image;
class Rsc_Font;
class Rsc_Video;

struct Rect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
struct TexRect {
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
};

// The vertex of every GUI triangle, 32 bytes.
struct GuiVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
    float offsetX, offsetY;  // whole screen pixels added after projection (vector-font outlines)
};
static_assert(sizeof(GuiVertex) == 32, "GuiVertex is one 32-byte stream");

// Edge bits of DrawBox.
constexpr uint32_t kEdgeLeft = 1, kEdgeTop = 2, kEdgeRight = 4, kEdgeBottom = 8, kEdgeAll = 15;

class IRenderer {
public:
    virtual ~IRenderer() = default;
    virtual void CreateDeviceObjects() {}
    virtual void ReleaseDeviceObjects() {}
    virtual void BeginFrame() {}
    virtual void Flush() {}
    // A width or height of exactly 0 means that of the viewport.
    virtual void SetVirtualScreen(float width, float height) {}
    virtual void SetTextureWrap(bool wrap) {}
    virtual Point GetOrigin() const { return origin; }
    virtual void SetOrigin(const Point& p) { origin = p; }
    virtual void DrawBox(const Rect& rect, uint32_t edges, float radius, float feather, int32_t segments,
                         uint32_t colour) {}
    virtual void DrawMultiplyBox(const Rect& rect, uint32_t colour) {}
    virtual void DrawImage(const Rect& rect, const TexRect& tex, uint32_t colour, Rsc_Image* image, Rsc_Image* mask) {}
    virtual void DrawQuad(const Point points[4], const Point uvs[4], uint32_t colour, Rsc_Image* image) {}
    virtual void DrawIndexed(const GuiVertex* vertices, const uint16_t* indices, int32_t vertexCount,
                             int32_t indexCount, Rsc_Image* image) {}
    virtual void DrawVideoFrame(const Rect& rect, const TexRect& tex, uint32_t colour, Rsc_Video* video) {}
    virtual void DrawText(Rsc_Font* font, Rsc_Font* glyphFont, const void* text, const Rect& rect, float size,
                          uint32_t colour, uint32_t flags, int32_t encoding) {}
    virtual void DrawGlyph(Rsc_Font* font, int32_t glyphIndex, const Point& point, float size, uint32_t colour,
                           uint32_t flags) {}

    GuiManager* owner = nullptr;
    Point origin;
};

class Renderer_DX9 : public IRenderer {
public:
    static constexpr uint32_t kMaxVertices = 32768;
    static constexpr uint32_t kMaxIndices = 65536;
    static constexpr uint32_t kVertexBufferBytes = kMaxVertices * sizeof(GuiVertex);
    static constexpr uint32_t kIndexBufferBytes = kMaxIndices * 2;
    static constexpr int kMaxBoxSegments = 64;
    static constexpr int kGlyphChunk = 64;
    static constexpr int kDeferredGlyphs = 256;

    // Takes a reference to the device and makes the device objects; also answers the rendering
    // core's device-reset hooks while it lives.
    explicit Renderer_DX9(Gfx::Device* device);
    Renderer_DX9(const Renderer_DX9&) = delete;
    Renderer_DX9& operator=(const Renderer_DX9&) = delete;
    ~Renderer_DX9() override;

    void CreateDeviceObjects() override;
    void ReleaseDeviceObjects() override;
    void BeginFrame() override;
    void Flush() override;
    void SetVirtualScreen(float width, float height) override;
    void SetTextureWrap(bool wrap) override;
    void DrawBox(const Rect& rect, uint32_t edges, float radius, float feather, int32_t segments,
                 uint32_t colour) override;
    void DrawMultiplyBox(const Rect& rect, uint32_t colour) override;
    void DrawImage(const Rect& rect, const TexRect& tex, uint32_t colour, Rsc_Image* image, Rsc_Image* mask) override;
    void DrawQuad(const Point points[4], const Point uvs[4], uint32_t colour, Rsc_Image* image) override;
    void DrawIndexed(const GuiVertex* vertices, const uint16_t* indices, int32_t vertexCount, int32_t indexCount,
                     Rsc_Image* image) override;
    void DrawVideoFrame(const Rect& rect, const TexRect& tex, uint32_t colour, Rsc_Video* video) override;
    void DrawText(Rsc_Font* font, Rsc_Font* glyphFont, const void* text, const Rect& rect, float size, uint32_t colour,
                  uint32_t flags, int32_t encoding) override;
    void DrawGlyph(Rsc_Font* font, int32_t glyphIndex, const Point& point, float size, uint32_t colour,
                   uint32_t flags) override;

    bool HasDeviceObjects() const { return vertexBuffer != nullptr; }

    Gfx::Device* device = nullptr;
    Gfx::VertexDeclaration* vertexDeclaration = nullptr;
    Gfx::Shader* vertexShader = nullptr;
    Gfx::Shader* texturedShader = nullptr;
    Gfx::Shader* alphaTextureShader = nullptr;
    Gfx::Shader* colourShader = nullptr;
    Gfx::Shader* videoShader = nullptr;
    Gfx::Shader* maskedTintShader = nullptr;
    Gfx::Buffer* vertexBuffer = nullptr;
    Gfx::Buffer* spareVertexBuffer = nullptr;
    Gfx::Buffer* indexBuffer = nullptr;
    Gfx::Buffer* spareIndexBuffer = nullptr;
    Gfx::BaseTexture* boundImageTexture = nullptr;
    Gfx::BaseTexture* boundMaskTexture = nullptr;
    GuiVertex* lockedVertices = nullptr;
    uint16_t* lockedIndices = nullptr;
    uint32_t batchFirstVertex = 0;
    uint32_t vertexCount = 0;
    uint32_t batchFirstIndex = 0;
    uint32_t indexCount = 0;
    bool locked = false;
    bool stateSet = false;

    // Vertices and indices written by the last DrawBox (tests read them).
    uint32_t lastBoxVertices = 0, lastBoxIndices = 0;

private:
    void ReserveBatch(uint32_t vertices, uint32_t indices);
    bool LockBatch();
    void DrawPending();
    void SubmitBatch();
    bool BindTextures(Rsc_Image* image, Rsc_Image* mask);
    void SetBatchStates(Gfx::Shader* pixelShader);
    // Reserves, locks and hands out write positions; false when nothing can be written.
    bool Begin(uint32_t vertices, uint32_t indices, GuiVertex*& v, uint16_t*& i, uint16_t& base);
    void WriteQuad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, uint32_t colour);
    void WriteOrderedQuad(const Rect& rect, const TexRect& tex, uint32_t colour);
    void WriteVectorGlyph(const Rsc_Font* font, int32_t glyph, float penX, float penY, float size, uint32_t colour);
    void WriteBitmapGlyph(const Rsc_Font* font, int32_t glyph, float penX, float penY, float size, uint32_t colour);
    float viewportW = 0, viewportH = 0;
};

}  // namespace TalGui
