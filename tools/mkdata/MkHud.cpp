// The HUD's demo content: the configuration chunks of the Combi, the event banner and the top info box
// (stored under their ".lc" names, the only names the game reads) with every key they know, and the
// three atlases they cut their pictures from. The Combi atlas follows the built-in rectangles: a dark
// panel, white scale pieces with tick marks, red needles, seven-segment digits and the E, F, N and R
// glyphs, and opaque mask areas, so a drawn Combi shows its dials in a screenshot.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "MkData.h"
#include "render/Ptx.h"

namespace {

// Paints the pictures of the HUD in memory, pixel by pixel, and writes them out together with the
// Lua texts that say where each picture lies. Every atlas function fills an Image with rectangles
// and the ellipses and triangles built on them, then hands the pixels to BuildPtxFromArgb and
// returns the encoded bytes as a string. WriteHudContent makes the folders, calls all the atlas
// functions and then writes texts and atlases one after another. The Lua rectangles and the C++
// drawing coordinates are separate copies of the same numbers, so moving a picture means changing
// both.
struct Image {
    uint32_t w, h;
    // Row-major 0xAARRGGBB pixels, w to a row, row 0 at the top. They start as 0, so whatever no
    // call paints stays fully transparent.
    std::vector<uint32_t> px;
    // One factor is widened to size_t before the multiplication, so the product is not computed in
    // 32 bits where size_t is wider. The member order matters too, as w and h are set from the
    // arguments and px is sized from the same two.
    Image(uint32_t width, uint32_t height) : w(width), h(height), px(static_cast<size_t>(width) * height, 0) {}
    // Paints the half-open box: x1 and y1 are the first column and row left alone, so neighbouring
    // boxes can share an edge number. The colour replaces what was there, alpha included, with no
    // blending, so a later call wins and a translucent colour over an opaque one leaves
    // translucent pixels.
    void Fill(int x0, int y0, int x1, int y1, uint32_t c) {
        // Clipping is tested per pixel, so boxes that hang over an edge or have negative corners
        // are cut off, and a box with x1 <= x0 or y1 <= y0 paints nothing. Without the test a
        // column past the right edge would land in the next row.
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (x >= 0 && y >= 0 && x < static_cast<int>(w) && y < static_cast<int>(h))
                    px[static_cast<size_t>(y) * w + static_cast<size_t>(x)] = c;
    }
    // A filled ellipse inside the box (x0, y0)-(x1, y1), optionally only its ring of the given width
    // (in fractions of the radii).
    void Ellipse(int x0, int y0, int x1, int y1, uint32_t c, float ring = 1.0f) {
        // An empty box gives a radius of 0, but then the loops below do not run and the division
        // by it is not reached.
        const float cx = (x0 + x1) * 0.5f, cy = (y0 + y1) * 0.5f, rx = (x1 - x0) * 0.5f, ry = (y1 - y0) * 0.5f;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                // The half pixel moves the test point to the pixel's centre, which keeps the shape
                // symmetric in its box.
                const float dx = (x + 0.5f - cx) / rx, dy = (y + 0.5f - cy) / ry;
                const float r = dx * dx + dy * dy;
                // r is a squared distance, so the inner limit is squared as well. The default ring
                // of 1 makes that limit 0 and fills the whole ellipse; a ring of 0.35 leaves out
                // everything nearer than 0.65 of the radius, where r is below 0.4225.
                if (r <= 1.0f && r >= (1.0f - ring) * (1.0f - ring)) Fill(x, y, x + 1, y + 1, c);
            }
    }
    // A triangle pointing up inside the box.
    void Arrow(int x0, int y0, int x1, int y1, uint32_t c) {
        // Each row is one centred strip that widens downwards from a single pixel at the tip. For
        // the box (379, 150)-(389, 164) mid is 384; the last row, 163, has t = 13/14 and half = 4,
        // so it covers columns 380 to 388.
        for (int y = y0; y < y1; ++y) {
            const float t = static_cast<float>(y - y0) / static_cast<float>(y1 - y0);
            const int half = static_cast<int>(t * (x1 - x0) * 0.5f);
            const int mid = (x0 + x1) / 2;
            Fill(mid - half, y, mid + half + 1, y + 1, c);
        }
    }
    // Encodes with the same last argument, 1, as the atlas functions that call BuildPtxFromArgb
    // themselves, so both ways give the same encoding.
    std::string Ptx() const { return BuildPtxFromArgb(w, h, px, 1); }
};

// Besides being a plain colour, white is what masks and tinted pictures are painted in, since
// multiplying by white leaves the other factor unchanged.
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// Seven segments a..g of the digits 0..9.
constexpr uint8_t kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

// The stroke follows the glyph's height, so that a narrow glyph (the "1") has the strokes of the
// others: a stroke thinner than the texels one screen pixel spans when the dial is drawn small is
// missed by every pixel and the glyph vanishes.
void SevenSegment(Image& img, int x0, int y0, int x1, int y1, uint8_t segs, uint32_t c) {
    // A 35 pixel high digit gets strokes of 5 pixels and a 22 pixel high one strokes of 3; the
    // floor of 2 holds for anything lower than 21. Taken from the width, the 16 pixel wide "1"
    // would end up with 2.
    const int t = std::max(2, (y1 - y0) / 7);
    // The upper and lower verticals meet at this row without a gap: for rows 295 to 330 it is 312,
    // where b and f stop and c and e begin.
    const int ym = (y0 + y1) / 2;
    if (segs & 0x01) img.Fill(x0, y0, x1, y0 + t, c);           // a
    // The right-hand strokes hug x1, so a "1", which has only b and c, stands at the right edge of
    // its box: in the box 66..82 its ink covers 77..81. That is why its box is cut narrower than
    // those of the other digits.
    if (segs & 0x02) img.Fill(x1 - t, y0, x1, ym, c);           // b
    if (segs & 0x04) img.Fill(x1 - t, ym, x1, y1, c);           // c
    if (segs & 0x08) img.Fill(x0, y1 - t, x1, y1, c);           // d
    if (segs & 0x10) img.Fill(x0, ym, x0 + t, y1, c);           // e
    if (segs & 0x20) img.Fill(x0, y0, x0 + t, ym, c);           // f
    // The bar is centred on ym, and the added 1 makes up for the halving of an odd t: t = 5 gives
    // ym - 2 up to ym + 2, five rows. An even t comes out one row thicker.
    if (segs & 0x40) img.Fill(x0, ym - t / 2, x1, ym + t / 2 + 1, c);  // g
}

std::string CombiAtlas() {
    // The size has to stay equal to the divisors in the px() helper of kCombiLua, which turns
    // pixels into fractions of 768 and 512. With another size every rectangle there would cut the
    // wrong place.
    Image img(768, 512);
    // Background panel with a light rim.
    img.Fill(8, 29, 760, 159, 0xFF404858u);
    // Replaces the inside of the frame painted just before, leaving 4 pixels of the opaque rim all
    // round. Because Fill does not blend, the panel itself keeps alpha 0xE0 and is slightly
    // see-through; in the other order the rim colour would cover it.
    img.Fill(12, 33, 756, 155, 0xE0182028u);
    // Masks: opaque where the scales may show.
    img.Fill(142, 207, 337, 278, kWhite);
    // The nitro dial's MaskCoords; the box before it serves both Speed and SpeedMarker.
    img.Fill(8, 216, 134, 278, kWhite);
    // The rev counter's MaskCoords in the Touring table.
    img.Fill(346, 216, 472, 278, kWhite);
    // Scale pieces (rows 288..336, the outer rim on top): step pieces get a long tick at their start
    // and short ticks at every eighth; leading and trailing pieces only the rim.
    auto rim = [&](int x0, int x1) { img.Fill(x0, 288, x1, 294, kWhite); };
    // Draws one scale step. The ticks sit at the start of each part and none at x1, so a following
    // step piece can begin there with its own long tick.
    auto step = [&](int x0, int x1, int ticks) {
        rim(x0, x1);
        for (int i = 0; i < ticks; ++i) {
            // Multiplying before dividing keeps rounding errors from adding up. The piece 432..528
            // with 8 ticks has one every 12 pixels, at 432, 444 and so on to 516; the nitro piece
            // 240..336 with 3 has them at 240, 272 and 304.
            const int x = x0 + (x1 - x0) * i / ticks;
            // The first tick reaches 42 rows down from the rim's top, the others 22, both within
            // the 48 rows that ScaleCoords cuts out. It starts at row 288 again, so it joins the
            // rim without a gap.
            img.Fill(x, 288, x + 3, i == 0 ? 330 : 310, kWhite);
        }
    };
    // Speed scale: leading, step and trailing piece lie side by side in the order of its
    // ScaleCoords. The tick count of the step equals the table's Segments, 8.
    rim(408, 432);
    step(432, 528, 8);
    rim(528, 552);
    // Nitro scale, three pieces in the same order, with 3 ticks to match Segments = 3 in the Nitro
    // table.
    rim(216, 240);
    step(240, 336, 3);
    rim(336, 360);
    // Rev counter scale, with 8 ticks as in the Touring table's Segments.
    rim(600, 624);
    step(624, 720, 8);
    rim(720, 744);
    // Needles, the tip at the higher u: red bars with a bright tip.
    for (int x0 : {410, 218, 602}) {
        // The bar fills only rows 376 to 391 of the 348..420 that NeedleCoords cuts, centred on
        // row 384; the rest stays transparent and gives the needle its slim shape. The Lua
        // rectangles name the higher u first, for example px(550, 348, 410, 420), so the bright
        // end drawn here comes first in them.
        img.Fill(x0, 376, x0 + 140, 392, 0xFFE02020u);
        // Has to follow the red bar, whose last 20 columns it paints over; one red row is left
        // above and below.
        img.Fill(x0 + 120, 378, x0 + 140, 390, 0xFFFFFFFFu);
    }
    // Digits at the built-in glyph rectangles.
    const int boxes[10][4] = {{12, 295, 40, 330},  {66, 295, 82, 330},  {109, 295, 137, 330}, {156, 295, 185, 330},
                              {11, 343, 39, 378},  {61, 343, 89, 378},  {109, 343, 137, 378}, {157, 343, 183, 378},
                              {13, 391, 41, 426},  {60, 391, 89, 426}};
    // The position in boxes is the digit's value and also picks its segments. The boxes repeat
    // those of digits() in kCombiLua number for number and in the same order, so a swapped pair in
    // one of them would show wrong digits on the dials.
    for (int d = 0; d < 10; ++d) SevenSegment(img, boxes[d][0], boxes[d][1], boxes[d][2], boxes[d][3], kSegments[d], kWhite);
    // 0x79 lights a, d, e, f and g. The box is the Nitro table's Char_E_Coords.
    SevenSegment(img, 14, 439, 40, 474, 0x79, kWhite);    // E
    // The segments of E without the bottom one, d: 0x71 lights a, e, f and g. The box is
    // Char_F_Coords.
    SevenSegment(img, 63, 439, 87, 474, 0x71, kWhite);    // F
    // Seven segments have no diagonal, so N is drawn as an arch: 0x37 lights a, b, c, e and f, all
    // but the bottom and the middle.
    SevenSegment(img, 158, 391, 185, 426, 0x37, kWhite);  // N
    // 0x31 lights a, e and f only, a corner in the shape of a small r that cannot be taken for one
    // of the digits. The box lies in the same row as the digits 8 and 9 and is the Gear table's
    // Char_R_Coords.
    SevenSegment(img, 109, 391, 136, 426, 0x31, kWhite);  // R
    // Overlays of the nitro dial (a bottle) and the rev counter (its unit, "x1000"), and the speed
    // marker's pointer.
    img.Fill(230, 443, 254, 451, 0xFFB0C8E0u);
    // Body of the bottle, directly under its neck at row 451. Neck, body and highlight all stay
    // inside the Nitro table's OverlayCoords, 202..283 by 441..501.
    img.Fill(222, 451, 262, 499, 0xFF3070D0u);
    img.Fill(226, 457, 232, 493, 0xFF80B0F0u);
    // Two diagonals of 2 by 2 blocks, each moving one pixel per step so that the blocks overlap
    // into a closed stroke. One runs down and the other up, and both cover 303..313 by 455..465,
    // so they cross in the middle.
    for (int k = 0; k < 10; ++k) {  // the x
        img.Fill(303 + k, 455 + k, 305 + k, 457 + k, kWhite);
        img.Fill(303 + k, 464 - k, 305 + k, 466 - k, kWhite);
    }
    // These digits are 22 rows high and so get 3 pixel strokes. They are drawn small inside the
    // overlay picture and have nothing to do with the digit boxes above.
    SevenSegment(img, 317, 446, 327, 468, kSegments[1], kWhite);
    // Zeros 10 pixels wide every 13, starting at 331, 344 and 357. The last ends at 367, inside
    // the overlay's right edge of 372; a fourth would not fit.
    for (int d = 0; d < 3; ++d) SevenSegment(img, 331 + d * 13, 446, 341 + d * 13, 468, kSegments[0], kWhite);
    // A plain opaque block over the whole of MarkerCoords, so the marker shows as a solid bar.
    img.Fill(400, 440, 440, 500, 0xFFFFC020u);
    return BuildPtxFromArgb(img.w, img.h, img.px, 1);
}

std::string EventAtlas() {
    Image img(256, 128);
    // The upper half is the banner's background, which kEventLua cuts as { 0, 0, 1, 0.5 }; the
    // lower half holds the icon frames.
    img.Fill(0, 0, 256, 64, 0xC0102040u);
    img.Fill(0, 0, 256, 4, kWhite);
    // Four animation frames in cells of 32 by 32 pixels from row 64 on, the cells that IconCoords
    // lists. The block keeps its foot at row 92 while its top sinks by 4 rows per frame, so its
    // height goes 24, 20, 16, 12 and the loop looks like a pulse. The 4 pixel margin separates it
    // from the next frame.
    for (int f = 0; f < 4; ++f) img.Fill(f * 32 + 4, 68 + f * 4, f * 32 + 28, 92, 0xFFFFD020u);
    return BuildPtxFromArgb(img.w, img.h, img.px, 1);
}

std::string InfoTopAtlas() {
    Image img(256, 128);
    // One tint per box of kInfoTopLua, in the order Position, LapDist, LapTime, Damage. All share
    // alpha 0xD0, so the scene shows through a little.
    const uint32_t colours[4] = {0xD0203050u, 0xD0205030u, 0xD0503020u, 0xD0404040u};
    for (int i = 0; i < 4; ++i) {
        // The remainder gives the column and the quotient the row of a 2 by 2 grid: i = 2 starts
        // at (0, 64), the quarter that LapTime cuts as { 0, 0.5, 0.5, 1 }.
        const int x0 = (i % 2) * 128, y0 = (i / 2) * 64;
        img.Fill(x0, y0, x0 + 128, y0 + 64, colours[i]);
        img.Fill(x0, y0, x0 + 128, y0 + 3, kWhite);
    }
    return BuildPtxFromArgb(img.w, img.h, img.px, 1);
}

// The minimap's road and icon atlas: road pattern columns at the built-in rectangles (pale edges, a
// darker surface; rail with sleepers, river blue), the orange track line, and white icons that the
// styles tint.
std::string MapAtlas() {
    Image img(256, 256);
    for (int i = 0; i < 8; ++i) {
        // The same formula as road() in kMapLua, so i is the index used there: road(3, 10) cuts
        // columns 62 to 78. Four transparent columns separate neighbouring patterns.
        const int x0 = 2 + 20 * i, x1 = 18 + 20 * i;
        // Index 5 has to stay the rail and 6 the river, as SplineDefs picks them by these numbers;
        // the Street list leaves both out.
        if (i == 5) {  // rail
            img.Fill(x0 + 3, 0, x1 - 3, 256, 0xFF6A5038u);
            // A sleeper takes 3 rows of every 8. As 256 is a multiple of 8, the last row joins the
            // first without a break when the column is repeated along v.
            for (int y = 0; y < 256; y += 8) img.Fill(x0, y, x1, y + 3, 0xFF8A7050u);
        } else if (i == 6) {  // river
            img.Fill(x0, 0, x1, 256, 0xFF3070C0u);
            img.Fill(x0 + 2, 0, x1 - 2, 256, 0xFF4890E0u);
        } else {
            // Multiplying by 0x010101 copies one byte into red, green and blue. Each index is 8
            // darker: i = 0 gives 0xFF909090 and i = 7 gives 0xFF585858, so no byte runs into its
            // neighbour.
            const uint32_t grey = 0xFF000000u | (0x90u - 8u * static_cast<uint32_t>(i)) * 0x010101u;
            img.Fill(x0, 0, x1, 256, 0xFFE0E0E0u);
            // Two pale columns remain on each side as the road's edges, so this fill has to come
            // second.
            img.Fill(x0 + 2, 0, x1 - 2, 256, grey);
        }
    }
    // Used by both TrackMarker and PathHint in kMapLua. It takes the place a ninth road column
    // would have.
    img.Fill(162, 0, 178, 256, 0xFFFF9A20u);
    // Dashes of 16 rows in every 32, centred on column 170; eight whole periods fit into the
    // height, so the pattern also closes on itself.
    for (int y = 0; y < 256; y += 32) img.Fill(168, y, 172, y + 16, 0xFFFFE080u);
    auto car = [&](int x0, int y0, int x1, int y1) {
        // The two overlapping boxes leave the four corners out, one column wide and two rows high,
        // which rounds the car off.
        img.Fill(x0 + 1, y0, x1 - 1, y1, kWhite);
        img.Fill(x0, y0 + 2, x1, y1 - 2, kWhite);
        // Lies between one and two fifths of the length, so the front is at the smaller y, the way
        // Arrow points too. The first car, rows 2 to 21, gets it in rows 5 to 8.
        img.Fill(x0 + 2, y0 + (y1 - y0) / 5, x1 - 2, y0 + (y1 - y0) * 2 / 5, 0xFF606060u);  // windscreen
    };
    // The four boxes equal the tex() rectangles of the small car, the big car and the two trucks.
    // Player, opponent, traffic and train items share them and differ in size and colour.
    car(219, 2, 230, 21);
    car(218, 25, 231, 50);
    car(237, 2, 254, 47);
    car(239, 51, 252, 74);
    // The trailer, with no windscreen. It is smaller than its rectangle tex(237, 78, 254, 122) by
    // a column at each side and two rows at each end.
    img.Fill(238, 80, 253, 120, kWhite);
    img.Fill(223, 103, 226, 120, kWhite);  // helicopter: tail and rotor cross
    img.Fill(216, 109, 233, 112, kWhite);
    img.Ellipse(219, 103, 230, 114, kWhite);
    // Outer radius 20 and a ring of 0.35 leave a hole of radius 13. The dot drawn next has radius
    // 8, so 5 transparent pixels remain between the two.
    img.Ellipse(180, 214, 220, 254, kWhite, 0.35f);
    img.Ellipse(192, 226, 208, 242, kWhite);
    // Shared by WaypointArrow and ObjectiveArrow, which give it different colours.
    img.Arrow(181, 1, 210, 30, kWhite);
    for (int y = 126; y < 254; y += 16)
        for (int x = 222; x < 254; x += 16) {
            // Counts cells of 16 pixels from the flag's own corner, so the field is 2 cells wide
            // and 8 high, starting with white. Neighbouring cells differ in parity and therefore
            // in colour.
            const bool dark = ((x - 222) / 16 + (y - 126) / 16) % 2 != 0;
            img.Fill(x, y, x + 16, y + 16, dark ? 0xFF202020u : kWhite);
        }
    return img.Ptx();
}

// The minimap's frame atlas: the panel behind the map, the overlay rim, the rounded mask and the
// progress box.
std::string Map2Atlas() {
    Image img(512, 512);
    img.Fill(0, 0, 256, 220, 0xFF5A6878u);
    // The inside keeps a 3 pixel rim of the opaque colour and is itself translucent.
    img.Fill(3, 3, 253, 217, 0xD0141C24u);
    // Four bars form a frame in the overlay's half, which starts at x = 256; their outer edge is
    // the panel's inner edge, 3..253, moved by 256. At the corners the bars overlap, but as Fill
    // replaces instead of blending, the alpha stays 0xA0 there.
    img.Fill(259, 3, 509, 5, 0xA0FFFFFFu);
    img.Fill(259, 215, 509, 217, 0xA0FFFFFFu);
    img.Fill(259, 3, 261, 217, 0xA0FFFFFFu);
    img.Fill(507, 3, 509, 217, 0xA0FFFFFFu);
    // Placed to fit CarPosInMap = { 0.5, 0.72 }. Half way across the mask's 6..250 is 128, and 256
    // more for the overlay's half gives 384, the middle of this box. 0.72 of the mask's 208 rows
    // plus 6 is about 156, within the arrow's rows. Changing one calls for changing the other.
    img.Arrow(379, 150, 389, 164, 0x60FFFFFFu);  // the car's place, under its icon
    for (int y = 256; y < 384; ++y)
        for (int x = 0; x < 128; ++x) {
            // Distances beyond the straight part of the shape: 0 along the middle, growing to 12
            // at the outermost pixel on either side. The limits 12 and 115, and 268 and 371, are
            // the centres of the four corner arcs.
            const int dx = std::max({0, 12 - x, x - 115}), dy = std::max({0, 268 - y, y - 371});
            // Only in the corners are both distances above 0, so only there does the circle of
            // radius 12 cut. Pixel (4, 260) has 8 and 8, sum 128, and is kept; pixel (3, 260) has
            // 9 and 8, sum 145, and stays transparent.
            if (dx * dx + dy * dy <= 144) img.Fill(x, y, x + 1, y + 1, kWhite);
        }
    // InfoMap's BgCoords, right beside the mask, which ends at column 128.
    img.Fill(128, 256, 256, 304, 0xC0000000u);
    img.Fill(128, 256, 256, 258, 0xFFFF9A20u);
    return img.Ptx();
}

// The bottom info box atlas: the box, seven goal icons and the speed sign of the split-screen marker.
std::string InfoBottomAtlas() {
    Image img(256, 256);
    img.Fill(0, 0, 128, 48, 0xC0101418u);
    img.Fill(0, 0, 4, 48, 0xFFFF9A20u);
    // The index is the icon number passed to box(), counter() and damage() in kInfoBottomLua: 0
    // damage, 1 waypoints, 2 time, 3 ramps, 4 collisions, 5 tank booms, 6 damage caused.
    const uint32_t icons[7] = {0xFFE04040u, 0xFFFFD020u, 0xFF60C0FFu, 0xFF80E080u,
                               0xFFFF8040u, 0xFFC060FFu, 0xFFFF4080u};
    for (int i = 0; i < 7; ++i) {
        // Cells are 32 by 32 pixels below the box, rows 48 to 80, as IconCoords computes them from
        // the same index.
        const int x = i * 32;
        // A clock: a thin ring round (x + 16, 64) with one hand upwards and one to the right,
        // meeting at the centre.
        if (i == 2) {
            img.Ellipse(x + 2, 50, x + 30, 78, icons[i], 0.25f);
            img.Fill(x + 15, 56, x + 17, 65, icons[i]);
            img.Fill(x + 15, 63, x + 23, 65, icons[i]);
        } else if (i == 1) {
            // A flag: the pole over the full height and the cloth beside its upper part.
            img.Fill(x + 6, 50, x + 9, 78, icons[i]);
            img.Fill(x + 9, 50, x + 27, 62, icons[i]);
        } else if (i == 3) {
            // A ramp made of 24 columns, each starting one row higher than the one before: the
            // first is 2 rows high, the last 25. The bottom stays at row 78.
            for (int k = 0; k < 24; ++k) img.Fill(x + 4 + k, 76 - k, x + 5 + k, 78, icons[i]);
        } else {
            img.Ellipse(x + 4, 52, x + 28, 76, icons[i]);
            // The hole is painted in the box's own colour but opaque, since an overwrite is the
            // only way to clear the disc's middle here.
            img.Ellipse(x + 10, 58, x + 22, 70, 0xFF101418u);
        }
    }
    img.Ellipse(128, 128, 160, 256, 0xFFD02020u);
    // The sign is four times as high as it is wide. Its red rim takes 4 of 32 columns and 16 of
    // 128 rows, an eighth each way, so it becomes an even circle when drawn into a square.
    img.Ellipse(132, 144, 156, 240, kWhite);
    return img.Ptx();
}

// The distance bar atlas: the panel, the bar and the two car icons.
std::string DistInfoAtlas() {
    Image img(128, 512);
    img.Fill(0, 0, 64, 512, 0xFF5A6878u);
    img.Fill(2, 2, 62, 510, 0xB0141C24u);
    for (int y = 0; y < 512; ++y) {
        // Rises from 80 in the top row to 229 in the last, so it fits the byte it is shifted into.
        // The integer division only makes some neighbouring rows equal.
        const uint32_t g = static_cast<uint32_t>(80 + y * 150 / 512);
        // Red falls while green rises: the top row is 0xFFD75040 and the bottom row 0xFF8DE540.
        // The shifts bind tighter than the ors, so each channel goes to its own byte. Car2 slides
        // towards the top as the distance grows, so far is the red end.
        img.Fill(64, y, 80, y + 1, 0xFF000000u | (0xFFu - g / 2) << 16 | g << 8 | 0x40u);
    }
    // Sixteen dark scale marks, painted after the gradient because it would cover them.
    for (int y = 0; y < 512; y += 32) img.Fill(64, y, 80, y + 2, 0xFF101010u);
    // The icons of Car1 and Car2 are two equal pictures in separate places, each matching its own
    // CarCoords; CarColor1 to CarColor3 are given in the Lua text.
    img.Fill(82, 2, 110, 30, kWhite);
    img.Fill(86, 6, 106, 12, 0xFF606060u);
    img.Fill(82, 34, 110, 62, kWhite);
    img.Fill(86, 38, 106, 44, 0xFF606060u);
    return img.Ptx();
}

// The split-screen nitro bar: the empty bar (left half) and the full one (right half), bright at its
// far end.
std::string NitroAtlas() {
    Image img(64, 64);
    img.Fill(0, 0, 32, 64, 0xFF304050u);
    img.Fill(2, 2, 30, 62, 0xFF1A2430u);
    for (int y = 0; y < 64; ++y) {
        // Falls from 255 in row 0 to 129 in row 63. The atlas must not grow beyond 128 rows with
        // this formula, as row 128 would give -1, which wraps round in the unsigned cast.
        const uint32_t b = static_cast<uint32_t>(255 - y * 2);
        // Green follows b and red a third of it while blue stays full, from 0xFF55FFFF at the top
        // to 0xFF2B81FF at the bottom.
        img.Fill(32, y, 64, y + 1, 0xFF000000u | (b / 3) << 16 | b << 8 | 0xFFu);
    }
    return img.Ptx();
}

// The map view's info icons: pins and dots in the fixed cells, and the route column.
std::string MapInfosAtlas() {
    Image img(256, 128);
    // The map view's route band (u 0.09375 .. 0.125, repeating along v): translucent blue with darker
    // edges and a dashed white centre line.
    img.Fill(24, 0, 32, 128, 0xA03CB4FFu);
    // The edges are single columns that replace the band's colour, so they have their own alpha of
    // 0xE0 instead of one mixed with it.
    img.Fill(24, 0, 25, 128, 0xE01E6EC8u);
    img.Fill(31, 0, 32, 128, 0xE01E6EC8u);
    // The dash covers half of each 32 rows, and 128 rows hold four whole periods, so the line runs
    // on evenly where the band repeats.
    for (int y = 0; y < 128; y += 32) img.Fill(27, y, 29, y + 16, 0xE0FFFFFFu);
    // Draws one icon into a cell of 32 by 64 pixels. The eight calls below fill columns 1 to 4 in
    // both rows; column 0 is left to the route band.
    auto pin = [&](int col, int row, uint32_t c, bool dot) {
        const int x = col * 32, y = row * 64;
        if (dot) {
            // Twice as high as wide, like the cell, so the dot is round when the cell is drawn as
            // a square.
            img.Ellipse(x + 4, y + 8, x + 28, y + 56, c);
            img.Ellipse(x + 10, y + 20, x + 22, y + 44, kWhite);
        } else {
            img.Ellipse(x + 2, y + 2, x + 30, y + 40, c);
            img.Ellipse(x + 10, y + 12, x + 22, y + 30, kWhite);
            // The pin's point: 22 rows that narrow from both sides, from 20 pixels in the first to
            // 2 in the last, where k * 10 / 22 is 9. It starts at row 34, inside the head's lower
            // end and below the white eye, so head and point join and the eye stays whole.
            for (int k = 0; k < 22; ++k) img.Fill(x + 6 + k * 10 / 22, y + 34 + k, x + 26 - k * 10 / 22, y + 35 + k, c);
        }
    };
    pin(4, 1, 0xFF808080u, false);  // closed start location
    pin(3, 0, 0xFFE02020u, false);  // waypoint, objective target
    pin(3, 1, 0xFF20C040u, false);  // selected or open location
    pin(2, 1, 0xFF2060E0u, false);  // location of kind 1
    pin(1, 0, 0xFF909090u, true);   // car out of play
    pin(4, 0, 0xFFA040E0u, false);  // location of kind 2
    pin(2, 0, 0xFFFF6000u, false);  // stop waypoint
    pin(1, 1, 0xFFFFD020u, true);   // car
    return img.Ptx();
}

// Texture rectangles of the combi atlas are normalised: pixel / (768, 512).
const char kCombiLua[] = R"(-- Combi instrument: speedometer, nitro dial, rev counter, gear and speed marker.
local function px(l, t, r, b) return { l / 768, t / 512, r / 768, b / 512 } end
local function digits()
  return { px(12, 295, 40, 330), px(66, 295, 82, 330), px(109, 295, 137, 330), px(156, 295, 185, 330),
           px(11, 343, 39, 378), px(61, 343, 89, 378), px(109, 343, 137, 378), px(157, 343, 183, 378),
           px(13, 391, 41, 426), px(60, 391, 89, 426) }
end

ReferenceRect = { 8, 29, 760, 159 }
ElementWidth = 500
ElementHeight = 86.436172
BgCoords = px(8, 29, 760, 159)
BgPosition = { 8, 29, 760, 159 }

Speed = {
  CenterPosition = { 370, 239 }, ErrorMul = 0.01,
  MinAngle = -50, MaxAngle = 50, MinAngleDraw = -55, MaxAngleDraw = 55,
  StepSize = 20, StepAngle = 25, BlendSize = 20, Segments = 8,
  NeedleOuterRadius = 180, NeedleInnerRadius = 150, ScaleOuterRadius = 195, ScaleInnerRadius = 180,
  TextOuterRadius = 180, TextOuterRadius2 = 185,
  TextSize = 22, TextSpacing = 2, TextColor = { 255, 255, 255, 255 },
  TextSubSteps = 1, TextSize2 = 16, TextSpacing2 = 1, TextColor2 = { 224, 224, 224, 255 },
  MaskCoords = px(142, 207, 337, 278), MaskPosition = { 200, 35, 540, 158 },
  NeedleCoords = px(550, 348, 410, 420),
  ScaleCoords = { px(408, 288, 432, 336), px(432, 288, 528, 336), px(528, 288, 552, 336) },
  DigitsCoords = digits(), DigitsCoords2 = digits(),
}

SpeedMarker = {
  ElementPosRel = { 0.5, 0.8 }, ElementWidth = 640, ElementHeight = 110.65,
  MinAngleDraw = -80, MaxAngleDraw = 80,
  BgAlphaPercentage = 90, NeedleAlphaPercentage = 100, ScaleAlphaPercentage = 100, TextAlphaPercentage = 100,
  MarkerSpeed = 40, MarkerTurnSpeed = 180, MarkerTurnBlendArea = 30,
  MarkerMinAngle = -60, MarkerMaxAngle = 60, MarkerOuterRadius = 200, MarkerInnerRadius = 170,
  MarkerFadeInTime = 0.5, MarkerFadeOutTime = 0.5,
  SplineBaseFadeInOffset = 1, SplineBaseMaxDist = 15, MarkerInterval = 0.5,
  MarkerColor1 = { 255, 192, 32, 255 }, MarkerColor2 = { 255, 64, 32, 255 },
  TextSize = 22, TextSpacing = 2, TextColor = { 255, 255, 255, 255 },
  BgCoords = px(8, 29, 760, 159), BgPosition = { 8, 29, 760, 159 },
  MaskCoords = px(142, 207, 337, 278), MaskPosition = { 191, 35, 577, 158 },
  MarkerCoords = px(400, 440, 440, 500),
  DigitsCoords = digits(),
}

Nitro = {
  CenterPosition = { 170, 229 }, ErrorMul = 0.1, MinAngle = -45, MaxAngle = 10, NumSteps = 5, Segments = 3,
  NeedleOuterRadius = 150, NeedleInnerRadius = 120, ScaleOuterRadius = 160, ScaleInnerRadius = 150,
  TextOuterRadius = 150, TextSize = 20, TextColor = { 255, 255, 255, 255 },
  MaskCoords = px(8, 216, 134, 278), MaskPosition = { 15, 52, 205, 158 },
  NeedleCoords = px(358, 348, 218, 420),
  ScaleCoords = { px(216, 288, 240, 336), px(240, 288, 336, 336), px(336, 288, 360, 336) },
  Char_E_Coords = px(14, 439, 40, 474), Char_F_Coords = px(63, 439, 87, 474),
  OverlayCoords = px(202, 441, 283, 501), OverlayPosition = { 150, 108, 190, 138 },
}

Touring = {
  CenterPosition = { 615, 229 }, NeedleErrMul = 0.01, ScaleErrMul = 0.7,
  MinAngle = -15, MaxAngle = 42, MinAngleDraw = -30, MaxAngleDraw = 44,
  StepSize = 1000, StepAngle = 20, Segments = 8,
  NeedleOuterRadius = 140, NeedleInnerRadius = 115, ScaleOuterRadius = 150, ScaleInnerRadius = 140,
  ScaleColor = { 255, 255, 255, 255 }, ScaleColor2 = { 255, 255, 32, 255 }, ScaleColor3 = { 255, 32, 32, 255 },
  YelloLineRelative = 80, YelloLineRoundTo = 500, YelloLineOffset = 10,
  RedLineRelative = 90, RedLineRoundTo = 500, RedLineOffset = 10,
  TextOuterRadius = 140, TextSize = 20, TextSpacing = 2,
  TextColor = { 255, 255, 255, 255 }, TextColor2 = { 255, 255, 32, 255 }, TextColor3 = { 255, 32, 32, 255 },
  MaskCoords = px(346, 216, 472, 278), MaskPosition = { 540, 52, 755, 158 },
  NeedleCoords = px(742, 348, 602, 420),
  ScaleCoords = { px(600, 288, 624, 336), px(624, 288, 720, 336), px(720, 288, 744, 336) },
  DigitsCoords = digits(),
  OverlayCoords = px(301, 443, 372, 471), OverlayPosition = { 585, 140, 645, 156 },
}

Gear = {
  CenterPosition = { 615, 124 }, BlendTime = 0.5, BlendTimeHint = 0.1, TextSize = 32, TextSize2 = 48,
  TextColor = { 255, 255, 255, 255 }, TextColorN = { 208, 168, 56, 255 },
  TextColorHint = { 255, 50, 50, 255 }, TextColorR = { 255, 255, 255, 255 },
  DigitsCoords = digits(), Char_N_Coords = px(158, 391, 185, 426), Char_R_Coords = px(109, 391, 136, 426),
}

Sounds = {
  SoundBlendIn = "Sounds\\MenuStep.wav", SoundBlendOut = "Sounds\\MenuScroll.wav",
  SoundBlendInStart = 0.1, SoundBlendOutStart = 0.1,
}
)";

// The minimap: a 256 x 220 frame with the map behind a rounded mask and the progress box at its lower
// left; every item and road style given, at the built-in atlas rectangles.
const char kMapLua[] = R"(-- Minimap: roads, track line, cars and targets around the view's car.
local function px2(l, t, r, b) return { l / 512, t / 512, r / 512, b / 512 } end
local function tex(l, t, r, b) return { l / 256, t / 256, r / 256, b / 256 } end
local function road(i, width) return { (2 + 20 * i) / 256, (18 + 20 * i) / 256, width } end

ReferenceRect = { 0, 0, 256, 220 }
ElementWidth = 230
BgCoords = px2(0, 0, 256, 220)
BgPosition = { 0, 0, 256, 220 }

RenderMap = {
  Background = { 38, 58, 46, 235 },
  MinZoom = 125, MaxZoom = 450, MinZoomSpeed = 50, MaxZoomSpeed = 200,
  ZoomErrMul = 0.1, AngleErrMul = 0.05, CarPosInMap = { 0.5, 0.72 },
  DrawMargin = 10, Segments = 12,
  RoadFadeIn = 50, RoadDrawBehind = 40, RoadDrawDist = 350, RoadFadeOut = 60,
  TrackMarker = { 162 / 256, 178 / 256, 9 },
  PathHint = { 162 / 256, 178 / 256, 12 },
  SplineDefs = {
    Street = { road(0, 20), road(1, 16), road(2, 12), road(3, 10), road(4, 8), road(7, 8) },
    Tram = road(4, 6),
    Rail = road(5, 8),
    River = road(6, 24),
  },
  Items = {
    PlayerCar = { 1.8, 3.3, { 0, 255, 0, 255 }, true, 0, tex(219, 2, 230, 21) },
    PlayerDrone = { 3.6, 6.6, { 0, 255, 0, 255 }, true, 0, tex(219, 2, 230, 21) },
    PlayerBigCar = { 1.8, 3.3, { 0, 255, 0, 255 }, true, 0, tex(218, 25, 231, 50) },
    PlayerTruck1 = { 1.8, 3.3, { 0, 255, 0, 255 }, true, 0, tex(237, 2, 254, 47) },
    PlayerTruck2 = { 1.8, 3.3, { 0, 255, 0, 255 }, true, 0, tex(239, 51, 252, 74) },
    PlayerTrailer = { 1.8, 3.3, { 0, 255, 0, 255 }, true, 0, tex(237, 78, 254, 122) },
    OpponentCar = { 1.65, 3.025, { 255, 40, 40, 255 }, true, 0, tex(219, 2, 230, 21) },
    OpponentDrone = { 3.3, 6.05, { 255, 40, 40, 255 }, true, 0, tex(219, 2, 230, 21) },
    OpponentBigCar = { 1.65, 3.025, { 255, 40, 40, 255 }, true, 0, tex(218, 25, 231, 50) },
    OpponentTruck1 = { 1.65, 3.025, { 255, 40, 40, 255 }, true, 0, tex(237, 2, 254, 47) },
    OpponentTruck2 = { 1.65, 3.025, { 255, 40, 40, 255 }, true, 0, tex(239, 51, 252, 74) },
    OpponentTrailer = { 1.65, 3.025, { 255, 40, 40, 255 }, true, 0, tex(237, 78, 254, 122) },
    TrafficCar = { 1.5, 2.75, { 209, 182, 73, 255 }, true, 0, tex(219, 2, 230, 21) },
    TrafficBigCar = { 1.5, 2.75, { 209, 182, 73, 255 }, true, 0, tex(218, 25, 231, 50) },
    TrafficTruck1 = { 1.5, 2.75, { 209, 182, 73, 255 }, true, 0, tex(237, 2, 254, 47) },
    TrafficTruck2 = { 1.5, 2.75, { 209, 182, 73, 255 }, true, 0, tex(239, 51, 252, 74) },
    TrafficTrailer = { 1.5, 2.75, { 209, 182, 73, 255 }, true, 0, tex(237, 78, 254, 122) },
    TrainStart = { 1.5, 2.75, { 209, 182, 73, 255 }, true, 0, tex(219, 2, 230, 21) },
    TrainMiddle = { 1.5, 2.75, { 209, 182, 73, 255 }, true, 0, tex(219, 2, 230, 21) },
    TrainEnd = { 1.5, 2.75, { 209, 182, 73, 255 }, true, 0, tex(219, 2, 230, 21) },
    Helicopter = { 1.5, 2.75, { 209, 182, 73, 255 }, true, 0, tex(216, 103, 233, 120) },
    WaypointMarker = { 1.0, 3.0, { 255, 60, 60, 255 }, false, 20, tex(180, 214, 220, 254) },
    WaypointArrow = { 1.0, 3.0, { 255, 60, 60, 255 }, true, 10, tex(181, 1, 210, 30) },
    ObjectiveMarker = { 1.0, 3.0, { 255, 200, 40, 255 }, false, 20, tex(180, 214, 220, 254) },
    ObjectiveArrow = { 1.0, 3.0, { 255, 200, 40, 255 }, true, 15, tex(181, 1, 210, 30) },
    StartFinish = { 1.0, 1.0, { 255, 255, 255, 255 }, true, 16, tex(254, 126, 222, 254) },
  },
}

DrawMap = {
  MaskCoords = px2(0, 256, 128, 384), MaskPosition = { 6, 6, 250, 214 },
  OverlayCoords = px2(256, 0, 512, 220), OverlayPosition = { 0, 0, 256, 220 },
}

InfoMap = {
  BgCoords = px2(128, 256, 256, 304), BgPosition = { 10, 168, 112, 210 },
  TextPosition = { 16, 182 }, TextAlign = "left", TextSize = 12, TextColor = { 255, 200, 120, 255 },
  PercentPosition = { 106, 205 }, PercentAlign = "right", PercentSize = 20, PercentColor = { 255, 255, 255, 255 },
  LapCountPosition = { 106, 205 }, LapCountAlign = "right", LapCountSize = 16, LapCountColor = { 255, 255, 255, 255 },
  LapBlendTime = 0.5, LapOffset = { -4, 0 }, LapSize1 = 22, LapSize2 = 30,
  LapColor1 = { 255, 255, 255, 255 }, LapColor2 = { 255, 200, 60, 255 },
}
)";

// The bottom info box: boxes of 128 x 48 stacked upwards, each with its icon and numbers.
const char kInfoBottomLua[] = R"(-- Bottom info box: the goals of a mission race.
local function px(l, t, r, b) return { l / 256, t / 256, r / 256, b / 256 } end
local function box(icon)
  return {
    ReferenceRect = { 0, 0, 128, 48 }, ElementWidth = 120, OffsetDir = { 0, -1 },
    BgCoords = px(0, 0, 128, 48), BgPosition = { 0, 0, 128, 48 },
    IconCoords = px(icon * 32, 48, icon * 32 + 32, 80), IconPosition = { 8, 8, 40, 40 },
  }
end
local function counter(icon)
  local t = box(icon)
  t.CountPosition = { 120, 36 }; t.CountAlign = "right"; t.CountSize = 16; t.CountColor = { 200, 200, 200, 255 }
  t.NumBlendTime = 0.5; t.NumOffset = { -4, 0 }; t.NumSize1 = 24; t.NumSize2 = 34
  t.NumColor1 = { 255, 255, 255, 255 }; t.NumColor2 = { 255, 200, 60, 255 }
  return t
end
local function damage(icon)
  local t = box(icon)
  t.MaxPosition = { 120, 36 }; t.MaxAlign = "right"; t.MaxSize = 16; t.MaxColor = { 200, 200, 200, 255 }
  t.DamOffset = { -4, 0 }; t.DamSize = 24; t.DamColor1 = { 120, 255, 120, 255 }; t.DamColor2 = { 255, 60, 60, 255 }
  return t
end

Offset = { 6, -6 }
Damage = damage(0)
Waypoints = counter(1)
Time = box(2)
Time.TimePosition = { 120, 34 }; Time.TimeAlign = "right"; Time.TimeSize = 22
Time.TimeColor1 = { 0, 255, 0, 255 }; Time.TimeColor2 = { 255, 255, 0, 255 }
Time.TimeColor3 = { 255, 0, 0, 255 }; Time.TimeColor4 = { 255, 0, 0, 128 }
Time.TimeThreshold2 = 20; Time.TimeBlendTime2 = 3; Time.TimeThreshold3 = 10; Time.TimeBlendTime3 = 1
Time.TimeThreshold4 = 5
Ramps = counter(3)
Collisions = counter(4)
TankBooms = counter(5)
DamageCaused = damage(6)

Sounds = { SoundTimer = "Sounds\\MenuStep.wav", TimerSoundNumSeconds = 5 }
)";

// The distance bar: a 160 x 512 frame, the bar at its left, car A's icon at the bottom and car B's
// sliding from just above it (near) to the top (far), the damage and distance texts beside them.
const char kDistInfoLua[] = R"(-- Distance bar: the distance between two cars of an objective.
local function px(l, t, r, b) return { l / 128, t / 512, r / 128, b / 512 } end

ReferenceRect = { 0, 0, 160, 512 }
ElementWidth = 100
BgCoords = px(0, 0, 64, 512)
BgPosition = { 0, 0, 160, 512 }

local function car(coords, near, far, dist)
  return {
    CarCoords = coords, CarPosMin = near, CarPosMax = far,
    -- The damage beside the icon, the distance on top of it: the two never share a line.
    DamOut = true, DamRelTo = 1, DamOffset = { 4, 28 }, DamAlign = "left", DamSize = 22,
    DamColor = { 255, 255, 255, 255 },
    DamLimited = {
      MaxRelTo = 1, MaxOffset = { 74, 28 }, MaxAlign = "right", MaxSize = 16, MaxColor = { 200, 200, 200, 255 },
      DamOffset = { -2, 0 }, DamSize = 22, DamColor1 = { 120, 255, 120, 255 }, DamColor2 = { 255, 60, 60, 255 },
    },
    DistOut = dist, DistRelTo = 1, DistOffset = { 4, 0 }, DistAlign = "left", DistSize = 18,
    DistColor = { 255, 220, 120, 255 },
    CarColor1 = { 255, 255, 255, 255 }, CarColor2 = { 255, 200, 40, 255 }, CarColor3 = { 255, 40, 40, 255 },
    Threshold = 20, Interval = 0.5,
  }
end
local function bar()
  return {
    BarCoords = px(64, 0, 80, 512), BarPosition = { 14, 48, 30, 464 },
    MinTextPosition = { 80, 500 }, MinTextAlign = "center", MinTextSize = 20, MinTextColor = { 255, 255, 255, 255 },
    MaxTextPosition = { 80, 28 }, MaxTextAlign = "center", MaxTextSize = 20, MaxTextColor = { 255, 255, 255, 255 },
    Car1 = car(px(82, 2, 110, 30), { 36, 424, 76, 464 }, { 36, 424, 76, 464 }, false),
    Car2 = car(px(82, 34, 110, 62), { 36, 380, 76, 420 }, { 36, 48, 76, 88 }, true),
  }
end
FreeBar = bar()
MinBar = bar()
MaxBar = bar()
MinMaxBar = bar()
EscapeBar = bar()
ApproachBar = bar()
)";

const char kEventLua[] = R"(-- Event banner: single texts and counting score banners.
ReferenceRect = { 0, 0, 512, 128 }
ElementPosRel = { { 0.5, 0.28 }, { 0.5, 0.28 }, { 0.5, 0.22 }, { 0.5, 0.35 } }
ElementWidth = 400
ElementHeight = 100
DefaultHoldTime = 3.0
OnChangeHoldTime = 2.0
MinimumHoldTime = 0.5
BlendOutStartNext = 0.25

Background = {
  BgCoords = { 0, 0, 1, 0.5 }, BgPosition = { 0, 16, 512, 112 },
  BgBlendInPos = { 256, 64, 256, 64 }, BgBlendInStart = 0, BgBlendInTime = 0.3,
  BgBlendOutPos = { 0, 64, 512, 64 }, BgBlendOutStart = 0.1, BgBlendOutTime = 0.3,
}

Icon = {
  IconCoords = { { 0, 0.5, 0.125, 0.75 }, { 0.125, 0.5, 0.25, 0.75 }, { 0.25, 0.5, 0.375, 0.75 }, { 0.375, 0.5, 0.5, 0.75 } },
  IconPosition = { 16, 32, 80, 96 }, IconLoopAnimation = true, IconAniCycleLength = 0.8,
  IconBlendInPos = { 48, 64, 48, 64 }, IconBlendInStart = 0.1, IconBlendInTime = 0.2,
  IconBlendOutPos = { 48, 64, 48, 64 }, IconBlendOutStart = 0, IconBlendOutTime = 0.2,
}

SingleText = {
  TextPosition = { 280, 76 }, TextAlign = "center", TextSize = 36, TextColor = { 255, 255, 255, 255 },
  TextBlendInPos = { 280, 76 }, TextBlendInSize = 8, TextBlendInColor = { 255, 255, 255, 0 },
  TextBlendInStart = 0.15, TextBlendInTime = 0.25,
  TextBlendOutPos = { 280, 76 }, TextBlendOutSize = 60, TextBlendOutColor = { 255, 255, 255, 0 },
  TextBlendOutStart = 0, TextBlendOutTime = 0.3,
}

TitleAndValue = {
  TextPosition = { 280, 56 }, TextAlign = "center", TextSize = 28, TextColor = { 255, 255, 255, 255 },
  TextBlendInPos = { 280, 56 }, TextBlendInSize = 8, TextBlendInColor = { 255, 255, 255, 0 },
  TextBlendInStart = 0.15, TextBlendInTime = 0.25,
  TextBlendOutPos = { 280, 20 }, TextBlendOutSize = 20, TextBlendOutColor = { 255, 255, 255, 0 },
  TextBlendOutStart = 0, TextBlendOutTime = 0.3,
  UnitPosition = { 280, 100 }, UnitAlign = "center", UnitSize = 24, UnitColor = { 255, 255, 255, 255 },
  ValueBlendTime = 0.5, ValueOffset = { -8, 0 },
  ValueSize1 = 32, ValueSize2 = 44, ValueSize3 = 44,
  ValueColor1 = { 255, 255, 255, 255 }, ValueColor2 = { 64, 255, 64, 255 }, ValueColor3 = { 255, 64, 64, 255 },
  UnitBlendInPos = { 280, 100 }, UnitBlendInSize = 8, UnitBlendInColor = { 255, 255, 255, 0 },
  UnitBlendInStart = 0.2, UnitBlendInTime = 0.25,
  UnitBlendOutPos = { 280, 100 }, UnitBlendOutSize = 8, UnitBlendOutColor = { 255, 255, 255, 0 },
  UnitBlendOutStart = 0, UnitBlendOutTime = 0.3,
  TextBlendOutObjPos = { 100, 20 }, TextBlendOutObjSize = 16,
  UnitBlendOutObjPos = { 100, 40 }, UnitBlendOutObjSize = 16,
  ValueColor1In = { 255, 255, 255, 0 }, ValueColor2In = { 64, 255, 64, 0 }, ValueColor3In = { 255, 64, 64, 0 },
  ValueColor1Out = { 255, 255, 255, 0 }, ValueColor2Out = { 64, 255, 64, 0 }, ValueColor3Out = { 255, 64, 64, 0 },
}

Sounds = {
  SoundBlendIn = "Sounds\\MenuStep.wav", SoundBlendOut = "Sounds\\MenuScroll.wav",
  SoundCountUp = "Sounds\\MenuStep.wav", SoundSuccess = "Sounds\\MenuClick.wav",
  SoundFailure = "Sounds\\MenuCancel.wav",
  SoundBlendInStart = 0, SoundBlendOutStart = 0,
  CountUpMinDiff = 10, CountUpMinDiffTime = 0.25, CountUpMaxDiff = 1000, CountUpMaxDiffTime = 0.05,
}
)";

// Each box cuts one quarter of InfoTopAtlas, and its ReferenceRect of 128 by 64 is that quarter's
// size in pixels, so positions inside a box can be read as atlas pixels. LapTime alone names an
// ElementHeight; 140 by 70 keeps the 2 to 1 shape of the others.
const char kInfoTopLua[] = R"(-- Top info box: position, laps or progress, lap time and damage.
Offset = { 4, 4 }

Position = {
  ReferenceRect = { 0, 0, 128, 64 }, ElementWidth = 110, OffsetDir = { 1, 0 },
  BgCoords = { 0, 0, 0.5, 0.5 }, BgPosition = { 0, 0, 128, 64 },
  TextPosition = { 8, 18 }, TextAlign = "left", TextSize = 14, TextColor = { 200, 220, 255, 255 },
  NumCarsPosition = { 120, 54 }, NumCarsAlign = "right", NumCarsSize = 20, NumCarsColor = { 255, 255, 255, 255 },
  PosBlendTime = 0.5, PosOffset = { -2, 0 }, PosSize1 = 30, PosSize2 = 40, PosSize3 = 40,
  PosColor1 = { 255, 255, 255, 255 }, PosColor2 = { 0, 255, 0, 255 }, PosColor3 = { 255, 0, 0, 255 },
}

LapDist = {
  ReferenceRect = { 0, 0, 128, 64 }, ElementWidth = 110, OffsetDir = { 1, 0 },
  BgCoords = { 0.5, 0, 1, 0.5 }, BgPosition = { 0, 0, 128, 64 },
  TextPosition = { 8, 18 }, TextAlign = "left", TextSize = 14, TextColor = { 200, 255, 220, 255 },
  PercentPosition = { 120, 54 }, PercentAlign = "right", PercentSize = 26, PercentColor = { 255, 255, 255, 255 },
  LapCountPosition = { 120, 54 }, LapCountAlign = "right", LapCountSize = 20, LapCountColor = { 255, 255, 255, 255 },
  LapBlendTime = 0.5, LapOffset = { -2, 0 }, LapSize1 = 30, LapSize2 = 40,
  LapColor1 = { 255, 255, 255, 255 }, LapColor2 = { 255, 255, 0, 255 },
}

LapTime = {
  ReferenceRect = { 0, 0, 128, 64 }, ElementWidth = 140, ElementHeight = 70, OffsetDir = { 1, 0 },
  BgCoords = { 0, 0.5, 0.5, 1 }, BgPosition = { 0, 0, 128, 64 },
  TextPosition = { 8, 18 }, TextAlign = "left", TextSize = 14, TextColor = { 255, 220, 200, 255 },
  TimePosition = { 120, 52 }, TimeAlign = "right", TimeSize = 24,
  TimeColor = { 255, 255, 255, 255 }, TimeColorBest = { 0, 255, 0, 255 },
  TimeHoldTime = 3, TimeHoldBestTime = 5, TimeBlendTime = 0.5,
}

Damage = {
  ReferenceRect = { 0, 0, 128, 64 }, ElementWidth = 90, OffsetDir = { 1, 0 },
  BgCoords = { 0.5, 0.5, 1, 1 }, BgPosition = { 0, 0, 128, 64 },
  TextPosition = { 8, 18 }, TextAlign = "left", TextSize = 14, TextColor = { 255, 255, 255, 255 },
  DamPosition = { 120, 54 }, DamAlign = "right", DamSize = 26, DamColor = { 255, 255, 255, 255 },
}
)";

// Returns true only when both folders and all the files were dealt with successfully. Files
// written before a failure stay on disk, so a false result can leave a partial set behind.
bool WriteHudContent(const std::string& dir) {
    // The parent folder has to come first, as the second one lies inside it; the short circuit
    // skips the second call when the first fails.
    if (!mkdata::MakeDir(dir, "stdstuff") || !mkdata::MakeDir(dir, "stdstuff\\tachos")) return false;
    // All atlases are built before the first write, and the strings live until the function
    // returns, so the data() pointers below stay valid.
    const std::string combi = CombiAtlas(), event = EventAtlas(), infoTop = InfoTopAtlas();
    const std::string map = MapAtlas(), map2 = Map2Atlas(), infoBottom = InfoBottomAtlas(), dist = DistInfoAtlas(),
                      nitro = NitroAtlas(), mapInfos = MapInfosAtlas();
    // The chain stops at the first write that fails. Atlases go through WriteBytes with an
    // explicit size because encoded pictures can contain zero bytes, while the Lua texts are plain
    // strings ended by one.
    return mkdata::WriteText(dir, "stdstuff\\map.lc", kMapLua) &&
           mkdata::WriteText(dir, "stdstuff\\info_btm.lc", kInfoBottomLua) &&
           mkdata::WriteText(dir, "stdstuff\\distinfo.lc", kDistInfoLua) &&
           mkdata::WriteBytes(dir, "stdstuff\\map.PTX", map.data(), map.size()) &&
           mkdata::WriteBytes(dir, "stdstuff\\map2.PTX", map2.data(), map2.size()) &&
           mkdata::WriteBytes(dir, "stdstuff\\info_btm.PTX", infoBottom.data(), infoBottom.size()) &&
           mkdata::WriteBytes(dir, "stdstuff\\distinfo.PTX", dist.data(), dist.size()) &&
           mkdata::WriteBytes(dir, "stdstuff\\nitro.PTX", nitro.data(), nitro.size()) &&
           mkdata::WriteBytes(dir, "stdstuff\\mapinfos.PTX", mapInfos.data(), mapInfos.size()) &&
           mkdata::WriteText(dir, "stdstuff\\tachos\\combi.lc", kCombiLua) &&
           mkdata::WriteText(dir, "stdstuff\\event.lc", kEventLua) &&
           mkdata::WriteText(dir, "stdstuff\\info_top.lc", kInfoTopLua) &&
           mkdata::WriteBytes(dir, "stdstuff\\tachos\\combi.PTX", combi.data(), combi.size()) &&
           mkdata::WriteBytes(dir, "stdstuff\\event.PTX", event.data(), event.size()) &&
           mkdata::WriteBytes(dir, "stdstuff\\info_top.PTX", infoTop.data(), infoTop.size());
}

}  // namespace

// WriteHudContent lives in the unnamed namespace and cannot be named from another translation
// unit, so this line is what hands it on, under the name hud.
MKDATA_WRITER(hud, WriteHudContent);
