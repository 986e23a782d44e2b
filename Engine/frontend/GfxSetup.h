// The graphics setup screen: the display and quality settings of "Config.ini" changed from inside the
// game. It works on the file, not on the running game: leaving after a change writes the file and
// restarts the game, which then reads it as the setup program would.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gui/Element.h"
#include "gui/Widgets.h"

namespace Gfx {
class System;
}

struct GfxSetting {
    std::string caption;
    std::vector<std::string> labels;
    int32_t current = 0;
};

struct GfxDisplayMode {
    std::string label;
    int32_t width = 0, height = 0, format = 0;
};

constexpr int32_t kGfxMaxModes = 96;
constexpr int32_t kGfxMultiSampleCounts = 17;

// Keys of the screen's settings (there are no keys 5 and 11).
enum GfxKey : int32_t {
    kGfxDisplay = 0,
    kGfxMode = 1,
    kGfxWindowSize = 2,
    kGfxTexRes = 3,
    kGfxViewDist = 4,
    kGfxEnvMode = 6,
    kGfxGrass = 7,
    kGfxAntiAlias = 8,
    kGfxMotionBlur = 9,
    kGfxShadow = 10,
};

// What the screen shows and writes, apart from its elements.
class GfxSetupModel {
public:
    // Reads "Config.ini" [Resolution] with labels from "SetUp_Loka.ini" in the given language section;
    // false when the adapter cannot be asked or lists no mode of 512 pixels or wider.
    bool Read(Gfx::System* d3d, const std::string& configPath, const std::string& textsPath,
              const std::string& languageSection);
    // Key 2 anew from the set of widths; keepIndex keeps the position it had.
    void BuildWindowSizes(int32_t winXres, bool keepIndex);
    // Writes every setting of the table into "Config.ini"; the file's other keys stay.
    void Write(const std::string& configPath) const;
    static const char* AspectName(int32_t width, int32_t height, char* out, size_t size);

    std::map<int32_t, GfxSetting> settings;
    std::set<int32_t> widths;
    int32_t fileWinXres = 800;  // the window width the file gave, always one of the widths
    std::vector<GfxDisplayMode> modes;
    int32_t multiSample[kGfxMultiSampleCounts] = {};

private:
    std::string Label(const char* key) const;
    std::string textsPath_, section_;
};

class FE_GfxSetup : public TalGui::Dialog {
public:
    class ListParams : public TalGui::Elem_List1::Dlg_Params {
    public:
        TalGui::Element* CreateRow(TalGui::Elem_List1* list, TalGui::Point position, TalGui::Point size,
                                   int32_t row) override;
        FE_GfxSetup* screen = nullptr;
    };

    explicit FE_GfxSetup(TalGui::Element* parent);
    bool OnUpdate(float dt) override;
    void OnButtonDownEvent(TalGui::ButtonID button, int32_t slot) override;
    void OnFocusGained(TalGui::Element* oldFocus, TalGui::Element* newFocus, int32_t slot) override;

    void ShowList(int32_t key);
    void LeaveEdit();

    TalGui::Element* background = nullptr;
    TalGui::Elem_Text* caption = nullptr;
    TalGui::Elem_Image* panel = nullptr;
    TalGui::Elem_List1* list = nullptr;
    uint8_t editing = 0;
    int32_t keyPlusOne = 1;
    std::string languageSection;
    std::string textsPath;
    std::string configPath;
    GfxSetupModel model;
    uint8_t closeFlag = 0;
    uint8_t changed = 0;
    ListParams rows;
};
