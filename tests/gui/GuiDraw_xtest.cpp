// A dialog with a box, an image, a text and a list drawn on the GL back-end; the picture read back
// shows each in its place.
#include <cstdlib>
#include <string>
#include <vector>

#include "GuiDrawFixture.h"
#include "gfx/GfxTestWindow.h"
#include "gui/GuiManager.h"
#include "gui/GuiRenderer.h"
#include "gui/Widgets.h"

using namespace TalGui;
using gfxtest::ColorNear;

namespace {

// The picture is read back row after row with the top row first, so pixel (x, y) is px[y * kW +
// x].
constexpr uint32_t kW = 256, kH = 128;

class BoxRows : public Elem_List1::Dlg_Params {
public:
    Element* CreateRow(Elem_List1* list, Point position, Point size, int32_t row) override {
        Elem_Box* b = NewElemBox(list);
        b->x = position.x;
        b->y = position.y;
        b->w = size.x;
        // Two pixels of the row height stay unpainted, so a 20 pixel row shows an 18 pixel box and
        // then a gap.
        b->h = size.y - 2;
        // The row index counts from the start of the whole list, not from the first visible row,
        // so blue marks the last of the five rows.
        b->colour = row == 4 ? 0xFF0000FF : 0xFF00FFFF;
        return b;
    }
};

// Counts pixels with all three colour channels above 160; x1 and y1 are exclusive. White text
// passes, while the pure red, cyan and blue of the boxes fail on at least one channel.
int CountBright(const std::vector<uint32_t>& px, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint32_t c = px[y * kW + x];
            if (((c >> 16) & 0xFF) > 160 && ((c >> 8) & 0xFF) > 160 && (c & 0xFF) > 160) ++n;
        }
    return n;
}

}  // namespace

TEST(GuiDrawGl, DialogShowsBoxImageTextAndList) {
    gfxtest::GlWindow w;
    if (!w.Open(kW, kH)) GTEST_SKIP() << "no OpenGL 3.3 context here";
    guidraw::DemoGui demo(w.device);
    ASSERT_TRUE(demo.written);
    std::vector<uint32_t> green(16, 0xFF00C000);
    // The file must exist before the image element asks for it. One flat colour survives the
    // stretch from 4 to 40 pixels, so a single sample is enough.
    guidraw::WriteData(demo.data, "FrontEnd2/Test/Green.tga", BuildTgaImage(4, 4, 32, green.data()));
    GuiManager& gui = demo.gui;
    {
        auto* dialog = new Dialog(nullptr, &gui);
        dialog->w = kW;
        dialog->h = kH;
        Elem_Box* box = NewElemBox(dialog);
        box->x = 8, box->y = 8, box->w = 40, box->h = 40, box->colour = 0xFFFF0000;
        NewElemImage(dialog, {56, 8}, {40, 40}, "Test\\Green.tga");
        Elem_Text* text = NewElemText(dialog, {104, 8}, {140, 40}, "Fonts\\VecFont.vtf", "HWM", 0xFFFFFFFF);
        text->textFlags = 0x10;
        BoxRows rows;
        // Selecting row 4 with two visible rows makes the list start at row 4 - 2 + 1 = 3, with
        // the rows at y 64 and 84.
        rows.rowCount = 5, rows.visibleRows = 2, rows.initialSelection = 4, rows.rowWidth = 100, rows.rowHeight = 20;
        Elem_List1* list = NewElemList1(dialog, &rows);
        list->x = 8, list->y = 64;

        w.device->Clear(0, nullptr, Gfx::kClearTarget, 0xFF000000, 1.0f, 0);
        w.device->BeginScene();
        gui.Draw();
        w.device->EndScene();
        const std::vector<uint32_t> px = w.Read();

        EXPECT_TRUE(ColorNear(px[28 * kW + 28], 0xFF0000, 2)) << "box";
        EXPECT_TRUE(ColorNear(px[4 * kW + 28], 0x000000, 2)) << "above the box";
        EXPECT_TRUE(ColorNear(px[28 * kW + 76], 0x00C000, 4)) << "image";
        // Column 100 lies between the image's right edge at 96 and the text's left edge at 104.
        EXPECT_TRUE(ColorNear(px[28 * kW + 100], 0x000000, 2)) << "between image and text";
        EXPECT_GT(CountBright(px, 104, 8, 244, 48), 150) << "text";
        EXPECT_EQ(CountBright(px, 104, 56, 244, 64), 0) << "below the text";
        // Rows 3 and 4 are shown: cyan, then the blue selected row; row 2 is not drawn.
        EXPECT_TRUE(ColorNear(px[(64 + 9) * kW + 40], 0x00FFFF, 2)) << "first visible row";
        EXPECT_TRUE(ColorNear(px[(64 + 29) * kW + 40], 0x0000FF, 2)) << "second visible row";
        EXPECT_TRUE(ColorNear(px[(64 + 49) * kW + 40], 0x000000, 2)) << "below the window";
    }
}
