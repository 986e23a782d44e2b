// The one small stroke font of the demo content, shared by the overlay fonts (MkFonts.cpp) and the
// GUI's menu fonts (MkGuiResources.cpp): strokes on a 5 x 7 grid, turned into vector-font meshes with a
// soft outline or rasterised into bitmap glyphs.
#pragma once

#include <cstdint>
#include <vector>

#include "render/VecFontFile.h"

namespace mkfonts {

struct Stroke {
    float x0, y0, x1, y1;  // grid units: x 0..4 left to right, y 0..6 top (cap height) to baseline
};

// The strokes of a character (Unicode), empty for a blank one; characters without a shape of their
// own get a box.
std::vector<Stroke> GlyphStrokes(uint32_t code);
// The box of unknown characters, used as the fonts' default glyph.
std::vector<Stroke> DefaultGlyphStrokes();

struct MeshStyle {
    float halfWidth;  // stroke half width in em
    float slant;      // x shift per em of height
    float scale;      // 1: the cap height is 0.7 em
};

// One glyph's triangle mesh in font units (y up, baseline at 0): every stroke a body quad plus an
// outline ring of the same corners pushed out one pixel. Indices start at 0 for the glyph.
void BuildGlyphMesh(const std::vector<Stroke>& strokes, const MeshStyle& style,
                    std::vector<VecFontFile::FileVertex>& vertices, std::vector<uint16_t>& indices);

// Where a glyph goes in an ARGB picture (rows top first): the cell, the pixel of grid point (0, 0)
// inside it, pixels per grid unit and the stroke half width in pixels. Soft edges blend the ink's
// alpha over the last pixel; hard ones are all or nothing.
struct RasterCell {
    int32_t x, y, w, h;
    float originX, originY;
    float unitX, unitY;
    float halfWidth;
    bool soft;
};
void RasterStrokes(std::vector<uint32_t>& px, uint32_t pitch, const RasterCell& cell,
                   const std::vector<Stroke>& strokes);

}  // namespace mkfonts
