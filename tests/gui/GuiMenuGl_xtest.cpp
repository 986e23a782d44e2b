// A menu of the standard widgets drawn with the demo content's menu fonts on the GL back-end: the
// letters are real letter shapes, middle-aligned texts sit centred in their rows and buttons, and
// the edit field's text stands on its baseline. The picture is written to /tmp for looking at.
#include <cstdio>
#include <string>
#include <vector>

#include "GuiDrawFixture.h"
#include "Platform/image/Image.h"
#include "gfx/GfxTestWindow.h"
#include "gui/GuiManager.h"
#include "gui/GuiRenderer.h"
#include "gui/Widgets.h"

using namespace TalGui;

namespace {

constexpr int kW = 640, kH = 360;

// Ink: the light text colours on the dark boxes and background of the menu.
bool Ink(uint32_t c) { return ((c >> 16) & 0xFF) > 150 && ((c >> 8) & 0xFF) > 150; }

struct InkBox {
    int x0 = kW, y0 = kH, x1 = -1, y1 = -1, count = 0;
};
InkBox FindInk(const std::vector<uint32_t>& px, int x0, int y0, int x1, int y1) {
    InkBox b;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (Ink(px[static_cast<size_t>(y) * kW + x])) {
                b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y), b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
                ++b.count;
            }
    return b;
}

class Rows : public Elem_List1::Dlg_Params {
public:
    const char* const labels[4] = {"Einzelrennen", "Karriere", "Optionen", "Beenden"};
    Element* CreateRow(Elem_List1* list, Point position, Point size, int32_t row) override {
        Elem_Box* b = NewElemBox(list);
        b->x = position.x, b->y = position.y, b->w = size.x, b->h = size.y - 4;
        b->radius = 6, b->segments = 4, b->colour = 0xC0302818;
        Elem_Text* t = NewElemText(b, {0, 0}, {size.x, size.y - 4}, "Fonts\\VecFont.vtf", labels[row], 0xFFF0E0C0);
        t->textFlags = 0x21;  // centred, middle
        return b;
    }
};

}  // namespace

TEST(GuiMenuGl, StandardWidgetsShowReadableCentredText) {
    gfxtest::GlWindow w;
    if (!w.Open(kW, kH)) GTEST_SKIP() << "no OpenGL 3.3 context here";
    guidraw::DemoGui demo(w.device);
    ASSERT_TRUE(demo.written);
    std::vector<uint32_t> px;
    {
        auto* dialog = new Dialog(nullptr, &demo.gui);
        dialog->w = kW;
        dialog->h = kH;
        NewElemImage(dialog, {0, 0}, {kW, kH}, "BGrounds\\HTG.tga");
        Elem_Text* caption =
            NewElemText(dialog, {20, 10}, {600, 48}, "Fonts\\VecFont_B.vtf", "Hauptmen\xFC - Cr\xE8me", 0xFFFFFFFF);
        caption->textFlags = 0x10;  // first baseline one ascent below the top
        Rows rows;
        rows.rowCount = 4, rows.visibleRows = 4, rows.initialSelection = 0, rows.rowWidth = 260, rows.rowHeight = 40;
        Elem_List1* list = NewElemList1(dialog, &rows);
        list->x = 20, list->y = 80;
        // A button: a rounded box with a centred text and a controller glyph.
        Elem_Box* button = NewElemBox(dialog);
        button->x = 360, button->y = 80, button->w = 240, button->h = 44;
        button->radius = 10, button->segments = 6, button->colour = 0xFF204060;
        Elem_Text* label =
            NewElemText(button, {0, 0}, {240, 44}, "Fonts\\VecFont.vtf", "${AButton} Weiter", 0xFFFFFFFF);
        label->textFlags = 0x21;
        // Big single letters of both fonts: an O is hollow in the middle, an X is not.
        NewElemText(dialog, {360, 150}, {60, 80}, "Fonts\\VecFont.vtf", "O", 0xFFFFFFFF)->textFlags = 0x21;
        NewElemText(dialog, {430, 150}, {60, 80}, "Fonts\\VecFont.vtf", "X", 0xFFFFFFFF)->textFlags = 0x21;
        NewElemText(dialog, {500, 150}, {60, 80}, "Fonts\\BmpFont.btf", "O", 0xFFFFFFFF)->textFlags = 0x21;
        NewElemText(dialog, {570, 150}, {60, 80}, "Fonts\\BmpFont.btf", "X", 0xFFFFFFFF)->textFlags = 0x21;
        NewElemText(dialog, {20, 260}, {600, 30}, "Fonts\\BmpFont.btf", "Gr\xFC\xDF" "e aus \xC9toile, 1234567890!",
                    0xFFE0E0E0)
            ->textFlags = 0x20;
        // The edit field stands its text on its top edge; the screen frames it below that line.
        Elem_Box* frame = NewElemBox(dialog);
        frame->x = 360, frame->y = 340 - 30, frame->w = 240, frame->h = 40, frame->colour = 0xFF101010;
        Elem_EditText* edit = NewElemEditText(dialog, {370, 340}, {220, 40}, "Spieler");
        ASSERT_NE(edit, nullptr);

        w.device->Clear(0, nullptr, Gfx::kClearTarget, 0xFF000000, 1.0f, 0);
        w.device->BeginScene();
        demo.gui.Draw();
        w.device->EndScene();
        px = w.Read();
        std::vector<uint8_t> bgra(px.size() * 4);
        for (size_t i = 0; i < px.size(); ++i)
            for (int k = 0; k < 4; ++k) bgra[i * 4 + k] = static_cast<uint8_t>(px[i] >> (8 * k));
        const std::string png = Platform::EncodePng(kW, kH, bgra.data(), kW * 4);
        if (FILE* f = std::fopen("/tmp/mirvalo_gui_menu.png", "wb")) {
            std::fwrite(png.data(), 1, png.size(), f);
            std::fclose(f);
        }
    }
    ASSERT_EQ(px.size(), static_cast<size_t>(kW) * kH);

    // List rows and the button: the label's ink is centred in its box, both ways.
    struct Box {
        int x0, y0, x1, y1;
    };
    const Box centred[] = {{20, 80, 280, 116}, {20, 120, 280, 156}, {20, 160, 280, 196}, {20, 200, 280, 236},
                           {390, 80, 600, 124}};
    for (const Box& b : centred) {
        const InkBox ink = FindInk(px, b.x0 + 2, b.y0 + 1, b.x1 - 2, b.y1 - 1);
        ASSERT_GT(ink.count, 40) << "no text in the box at y " << b.y0;
        EXPECT_NEAR((ink.y0 + ink.y1) * 0.5, (b.y0 + b.y1) * 0.5, 2.5) << "row at y " << b.y0;
        EXPECT_GT(ink.y0, b.y0 + 4) << "text touches the top of the row at y " << b.y0;
        EXPECT_LT(ink.y1, b.y1 - 4) << "text touches the bottom of the row at y " << b.y0;
        if (b.x0 == 20) EXPECT_NEAR((ink.x0 + ink.x1) * 0.5, (b.x0 + b.x1) * 0.5, 3.0) << "row at y " << b.y0;
    }
    // Real letters: the middle of each O is empty and the middle of each X is inked.
    for (int x0 : {360, 500}) {
        const InkBox o = FindInk(px, x0, 150, x0 + 60, 230), x = FindInk(px, x0 + 70, 150, x0 + 130, 230);
        ASSERT_GT(o.count, 40);
        ASSERT_GT(x.count, 40);
        const int ox = (o.x0 + o.x1) / 2, oy = (o.y0 + o.y1) / 2, xx = (x.x0 + x.x1) / 2, xy = (x.y0 + x.y1) / 2;
        EXPECT_EQ(FindInk(px, ox - 2, oy - 2, ox + 3, oy + 3).count, 0) << "the O at " << x0 << " is filled";
        EXPECT_GT(FindInk(px, xx - 1, xy - 1, xx + 2, xy + 2).count, 0) << "the X at " << x0 << " has no crossing";
    }
    // The edit field's text stands on the field's top edge: its ink ends there.
    const InkBox edit = FindInk(px, 360, 300, 600, 360);
    ASSERT_GT(edit.count, 40);
    EXPECT_LE(edit.y1, 342);
    EXPECT_GE(edit.y1, 336);
}
