/*
 * Shows the graphics options as a menu with a value list beside it and stores the choices in an
 * ini file. The model turns stored values into list positions in Read and back into values in
 * Write, so both must agree on the order of modes, widths and sample counts. The screen either
 * browses, where moving the focus swaps the list shown, or edits, where the focus is inside the
 * list and Confirm takes a value. The file is written only on Back while browsing, if something
 * changed, and the game is then asked to quit and restart.
 */
#include "frontend/GfxSetup.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdio>

#include "Platform/gfx/Gfx.h"
#include "Platform/win/Paths.h"
#include "Platform/win/Profile.h"
#include "core/Settings.h"
#include "frontend/ChoiceWidgets.h"
#include "frontend/ScreenFactory.h"
#include "frontend/ScreenFramework.h"
#include "gui/Animator.h"
#include "gui/Font.h"
#include "render/Renderer.h"
#include "shell/FrontEndInterface.h"
#include "shell/WinMain.h"

namespace {

constexpr uint32_t kAdapter = 0;
constexpr uint32_t kHal = 1;
constexpr int32_t kMinModeWidth = 512;
// Keeps the list rows clear of the menu entries, whose ids are the setting key plus one.
constexpr int32_t kRowIdBase = 100;
constexpr int32_t kLabelSize = 256;
constexpr uint32_t kEditColour = 0xFF808080, kEditFocus = 0xFFFFFFFF;
constexpr uint32_t kPreviewCurrent = 0xFF907050, kPreviewOther = 0xFF604020, kPreviewFocus = 0xFF808080;
constexpr uint32_t kCaptionPreview = 0xFF606060;

// Held to the key's range, as the game reads it: a value picks a row of a list here.
int32_t ReadKey(SettingId id, const std::string& path) {
    const SettingDef& d = Setting(id);
    return ClampSetting(id, Platform::ProfileGetInt(d.section, d.key, d.gameDefault, path.c_str()));
}

void WriteKey(SettingId id, int32_t value, const std::string& path) {
    const SettingDef& d = Setting(id);
    char text[16];
    std::snprintf(text, sizeof(text), "%d", value);
    Platform::ProfileWriteString(d.section, d.key, text, path.c_str());
}

}  // namespace

// ---- model -------------------------------------------------------------------------------------

std::string GfxSetupModel::Label(const char* key) const {
    char out[kLabelSize] = {};
    Platform::ProfileGetString(section_.c_str(), key, "???", out, sizeof(out), textsPath_.c_str());
    return out;
}

const char* GfxSetupModel::AspectName(int32_t width, int32_t height, char* out, size_t size) {
    const float r = height > 0 ? static_cast<float>(width) / height : 0.0f;
    // The tolerance admits sizes that are not exact: 1366x768 is 1.7786 and still counts as 16:9.
    // Other shapes are given relative to 16, so 3440x1440 becomes "16:6.7", and a height of 0
    // gives "16:0.0".
    if (std::fabs(1.7778f - r) <= 0.01f) std::snprintf(out, size, "16:9");
    else if (std::fabs(1.6f - r) <= 0.01f) std::snprintf(out, size, "16:10");
    else if (std::fabs(1.3333f - r) <= 0.01f) std::snprintf(out, size, "4:3");
    else if (std::fabs(1.25f - r) <= 0.01f) std::snprintf(out, size, "5:4");
    else std::snprintf(out, size, "16:%.1f", r > 0.0f ? 16.0f / r : 0.0f);
    return out;
}

// Collects the width from the file, the widths of the display modes and the steps 512, 608 and so
// on up to 1664. Since the file's width is always among them, its position can be found for the
// current choice.
void GfxSetupModel::BuildWindowSizes(int32_t winXres, bool keepIndex) {
    GfxSetting& s = settings[kGfxWindowSize];
    const int32_t before = s.current;
    widths.clear();
    widths.insert(winXres);
    for (const GfxDisplayMode& m : modes) widths.insert(m.width);
    for (int32_t w = 512; w < 1680; w += 96) widths.insert(w);
    // Reads the display choice, which must therefore be filled in before. Only the height in the
    // label depends on it: 1024 is shown as 1024x768 for choice 2 and as 1024x576 otherwise.
    const float aspect = settings[kGfxDisplay].current == 2 ? 4.0f / 3.0f : 16.0f / 9.0f;
    s.caption = Label("IDC_STATIC2");
    s.labels.clear();
    int32_t index = 0, at = 0;
    for (int32_t w : widths) {
        char label[64];
        std::snprintf(label, sizeof(label), "%dx%d", w, static_cast<int32_t>(static_cast<float>(w) / aspect));
        s.labels.push_back(label);
        if (w == winXres) at = index;
        ++index;
    }
    // Keeping the old position is right only while the set of widths is the same as when it was
    // chosen.
    s.current = keepIndex ? before : at;
}

// Returns false when there is no device, a query about the adapter fails or no mode is usable. The
// settings are still empty then, which the screen's constructor checks.
bool GfxSetupModel::Read(Gfx::System* d3d, const std::string& configPath, const std::string& textsPath,
                         const std::string& languageSection) {
    textsPath_ = textsPath;
    section_ = languageSection;
    settings.clear();
    modes.clear();
    if (!d3d) return false;
    Gfx::AdapterIdentifier id{};
    Gfx::DisplayMode desktop{};
    if (d3d->GetAdapterIdentifier(kAdapter, 0, id) != Gfx::kOk ||
        d3d->GetAdapterDisplayMode(kAdapter, desktop) != Gfx::kOk)
        return false;
    const uint32_t count = d3d->GetAdapterModeCount(kAdapter, Gfx::kFmtX8R8G8B8);
    for (uint32_t i = 0; i < count && static_cast<int32_t>(modes.size()) < kGfxMaxModes; ++i) {
        Gfx::DisplayMode m{};
        if (d3d->EnumAdapterModes(kAdapter, Gfx::kFmtX8R8G8B8, i, m) != Gfx::kOk) continue;
        const int32_t w = static_cast<int32_t>(m.width), h = static_cast<int32_t>(m.height), f = m.format;
        if (w < kMinModeWidth) continue;
        // The driver lists a size once per refresh rate; only the first of each width, height and
        // format is kept.
        bool listed = false;
        for (const GfxDisplayMode& x : modes) listed |= x.width == w && x.height == h && x.format == f;
        if (listed) continue;
        char aspect[32], label[96];
        std::snprintf(label, sizeof(label), "%dx%d  (%s)", w, h, AspectName(w, h, aspect, sizeof(aspect)));
        // Keeps the modes sorted by width and then height through one combined number: 1280x720
        // gives 12800720 and goes before 1280x1024 with 12801024.
        auto at = modes.begin();
        while (at != modes.end() && static_cast<int64_t>(at->width) * 10000 + at->height <= static_cast<int64_t>(w) * 10000 + h) ++at;
        modes.insert(at, GfxDisplayMode{label, w, h, f});
    }
    // The index is the sample count itself, and an entry of 0 means that the count is not offered.
    for (int32_t n = 0; n < kGfxMultiSampleCounts; ++n) {
        uint32_t quality = 0;
        if (n == 1 || d3d->CheckDeviceMultiSampleType(kAdapter, kHal, Gfx::kFmtA16B16G16R16F, false,
                                                      static_cast<uint32_t>(n), &quality) != Gfx::kOk)
            quality = 0;
        multiSample[n] = static_cast<int32_t>(quality);
    }
    // Entry 0 is always available, because the first label is "Off" and position 0 has to lead
    // back to 0 samples. Entry 1 stays unavailable and gets no label.
    if (multiSample[0] < 1) multiSample[0] = 1;
    multiSample[1] = 0;
    if (modes.empty()) return false;
    // The desktop mode is the choice when the file names a mode that is not in the list.
    int32_t desktopIndex = 0;
    for (size_t i = 0; i < modes.size(); ++i)
        if (modes[i].width == static_cast<int32_t>(desktop.width) && modes[i].height == static_cast<int32_t>(desktop.height) &&
            modes[i].format == static_cast<int32_t>(desktop.format)) {
            desktopIndex = static_cast<int32_t>(i);
            break;
        }

    // Labels are added in the order given. For settings such as texture resolution the stored
    // value is itself the position, so reordering those labels would change what the file means.
    auto fill = [&](int32_t key, const char* caption, std::initializer_list<const char*> labels, int32_t current) {
        GfxSetting& s = settings[key];
        s.caption = Label(caption);
        for (const char* l : labels) s.labels.push_back(Label(l));
        s.current = current;
    };
    // Full screen takes precedence; the wide window key decides only between positions 1 and 2.
    const int32_t display = ReadKey(kSetFullScreen, configPath) ? 0 : (ReadKey(kSetWideWindow, configPath) ? 1 : 2);
    fill(kGfxDisplay, "IDC_DISPLAYMODE1", {"DisplayModeFullscreen", "DisplayModeWinWide", "DisplayModeWinNormal"}, display);
    {
        GfxSetting& s = settings[kGfxMode];
        s.caption = Label("IDC_STATIC1");
        const int32_t xres = ReadKey(kSetXres, configPath), yres = ReadKey(kSetYres, configPath),
                      colour = ReadKey(kSetColorMode, configPath);
        s.current = desktopIndex;
        for (size_t i = 0; i < modes.size(); ++i) {
            s.labels.push_back(modes[i].label);
            if (modes[i].width == xres && modes[i].height == yres && modes[i].format == colour)
                s.current = static_cast<int32_t>(i);
        }
    }
    // Kept so that the list of widths can be rebuilt later from the same starting value.
    fileWinXres = ReadKey(kSetWinXres, configPath);
    // Has to follow the display setting above, from which the heights in the labels are worked
    // out.
    BuildWindowSizes(fileWinXres, false);
    fill(kGfxTexRes, "IDC_STATIC3", {"TexResLow", "TexResMed", "TexResHigh"}, ReadKey(kSetTexRes, configPath));
    fill(kGfxViewDist, "IDC_STATIC6", {"ViewDistVLow", "ViewDistLow", "ViewDistMed", "ViewDistHigh"},
         ReadKey(kSetViewDist, configPath));
    fill(kGfxEnvMode, "IDC_STATIC5", {"EnvMap0", "EnvMap1", "EnvMap2", "EnvMap3"}, ReadKey(kSetEnvMode, configPath));
    fill(kGfxGrass, "IDC_STATIC7", {"GrassOff", "GrassLow", "GrassMed", "GrassHigh", "GrassVeryHigh", "GrassExtreme"},
         ReadKey(kSetGrassDetail, configPath));
    {
        GfxSetting& s = settings[kGfxAntiAlias];
        s.caption = Label("IDC_ANTIALIAS1");
        // Only available counts get a label, so positions and sample counts differ. If 0, 2 and 4
        // are available, a stored 3 steps down to 2, which is position 1.
        s.labels.push_back(Label("Off"));
        for (int32_t n = 2; n < kGfxMultiSampleCounts; ++n)
            if (multiSample[n] > 0) s.labels.push_back(std::to_string(n) + "x");
        // Values the file could hold beyond the table are held to it.
        int32_t a = std::clamp(ReadKey(kSetAntiAlias, configPath), 0, kGfxMultiSampleCounts - 1);
        while (a > 0 && multiSample[a] <= 0) --a;
        int32_t index = 0;
        for (int32_t n = 0; n < a; ++n)
            if (multiSample[n] > 0) ++index;
        s.current = index;
    }
    fill(kGfxMotionBlur, "IDC_MOTIONBLUR1", {"Off", "On"}, ReadKey(kSetMotionBlur, configPath));
    // Sizes up to 2048 give position 0, 2049 to 3072 position 1 and anything larger position 2;
    // Write puts back 2048, 3072 or 4096.
    const int32_t shadow = ReadKey(kSetShadowMapSize, configPath);
    fill(kGfxShadow, "IDC_STATIC10", {"ShadowDetailMed", "ShadowDetailHigh", "ShadowDetailVeryHigh"},
         shadow > 2048 && shadow < 3073 ? 1 : (shadow >= 3073 ? 2 : 0));
    // A stored value outside its labels, on either side, moves to the last one, so positions can
    // be used as an index afterwards.
    for (auto& [key, s] : settings)
        if (s.current < 0 || s.current >= static_cast<int32_t>(s.labels.size()))
            s.current = s.labels.empty() ? 0 : static_cast<int32_t>(s.labels.size()) - 1;
    return true;
}

// A setting that is not in the map counts as position 0.
void GfxSetupModel::Write(const std::string& path) const {
    auto current = [this](int32_t key) {
        auto it = settings.find(key);
        return it == settings.end() ? 0 : it->second.current;
    };
    const int32_t display = current(kGfxDisplay);
    WriteKey(kSetFullScreen, display == 0 ? 1 : 0, path);
    // Left alone in full screen, so the file remembers which window shape was used last.
    if (display != 0) WriteKey(kSetWideWindow, display == 1 ? 1 : 0, path);
    const int32_t mode = current(kGfxMode);
    if (mode >= 0 && mode < static_cast<int32_t>(modes.size())) {
        WriteKey(kSetXres, modes[static_cast<size_t>(mode)].width, path);
        WriteKey(kSetYres, modes[static_cast<size_t>(mode)].height, path);
        WriteKey(kSetColorMode, modes[static_cast<size_t>(mode)].format, path);
    }
    const int32_t win = current(kGfxWindowSize);
    // Turns the position back into a width by stepping through the same set that produced the
    // labels.
    if (win >= 0 && win < static_cast<int32_t>(widths.size())) WriteKey(kSetWinXres, *std::next(widths.begin(), win), path);
    WriteKey(kSetTexRes, current(kGfxTexRes), path);
    WriteKey(kSetViewDist, current(kGfxViewDist), path);
    WriteKey(kSetEnvMode, current(kGfxEnvMode), path);
    WriteKey(kSetGrassDetail, current(kGfxGrass), path);
    int32_t samples = 0;
    // Reverses the counting in Read by passing over the same unavailable counts: with 0, 2 and 4
    // available, position 1 is written as 2. If no position matches, 0 is written.
    for (int32_t n = 0, index = 0; n < kGfxMultiSampleCounts; ++n) {
        if (multiSample[n] <= 0) continue;
        if (index == current(kGfxAntiAlias)) samples = n;
        ++index;
    }
    WriteKey(kSetAntiAlias, samples, path);
    WriteKey(kSetMotionBlur, current(kGfxMotionBlur), path);
    // The limit keeps the index inside the table of three sizes.
    static const int32_t kShadowSizes[3] = {2048, 3072, 4096};
    WriteKey(kSetShadowMapSize, kShadowSizes[std::clamp(current(kGfxShadow), 0, 2)], path);
}

// ---- screen ------------------------------------------------------------------------------------

TalGui::Element* FE_GfxSetup::ListParams::CreateRow(TalGui::Elem_List1* parent, TalGui::Point position,
                                                    TalGui::Point size, int32_t row) {
    // Depends on ShowList having set keyPlusOne before it creates the list.
    const GfxSetting& s = screen->model.settings[screen->keyPlusOne - 1];
    std::string text = row >= 0 && row < static_cast<int32_t>(s.labels.size()) ? s.labels[static_cast<size_t>(row)] : "";
    const bool isCurrent = row == s.current;
    // The mark shows the current value in both states. While editing, all rows share one colour,
    // so there the mark alone points it out.
    if (isCurrent) text += " ${FChen}";
    const bool edit = screen->editing != 0;
    return NewRowText(parent, position, size, text, 33.0f, 32,
                      edit ? kEditColour : (isCurrent ? kPreviewCurrent : kPreviewOther),
                      edit ? kEditFocus : kPreviewFocus);
}

FE_GfxSetup::FE_GfxSetup(TalGui::Element* parent) : Dialog(parent, parent ? parent->gui : nullptr) {
    rows.screen = this;
    const int32_t language = gFrontEnd ? gFrontEnd->language : 0;
    // Any language number other than 2 and 4 uses the English texts.
    languageSection = language == 2 ? "Deutsch" : (language == 4 ? "French" : "English");
    textsPath = Platform::GetCurrentFolder() + "\\SetUp_Loka.ini";
    std::string folder = Platform::GetDataFolder();
    if (folder.empty()) folder = Platform::GetCurrentFolder();
    configPath = folder + "\\Config.ini";
    // The dialog is still built after a failure, but without a menu; the flag makes the first
    // update return to the start menu.
    if (!model.Read(gD3D, configPath, textsPath, languageSection)) closeFlag = 1;

    BackGroundParams bg;
    bg.caption = "[390]";
    background = NewBackGround(this, bg);
    panel = TalGui::NewElemImage(this, {100.0f, 110.0f}, {640.0f, 512.0f}, "BGrounds\\MusicManagerArea.tga");
    // The text is a placeholder that ShowList replaces. The element has to exist first, because
    // ShowList sets its text and colour.
    caption = TalGui::NewElemText(panel, {21.0f, 12.0f}, {0.0f, 50.0f}, kMenuFontBold, "xxxxx", kCaptionColour);
    caption->textFlags = 0;
    caption->textSize = 20.0f;
    caption->FitToText();
    if (model.settings.empty()) return;
    ShowList(kGfxDisplay);
    std::vector<MenuEntry> entries;
    // The loop goes by reference, so the caption pointers lead into the model itself and not into
    // copies that end with the loop.
    for (const auto& [key, s] : model.settings) entries.push_back(MenuEntry{s.caption.c_str(), key + 1, 32.0f});
    AddMenuItems(this, static_cast<int32_t>(entries.size()), entries.data(), 0, 2.0f);
}

// Replaces the list with one for the given setting, coloured by the editing flag. That flag must
// therefore be set before the call, and the row parameters before the new list is created.
void FE_GfxSetup::ShowList(int32_t key) {
    keyPlusOne = key + 1;
    const GfxSetting& s = model.settings[key];
    TalGui::Elem_List1* old = list;
    rows.rowCount = static_cast<int32_t>(s.labels.size());
    rows.visibleRows = 15;
    rows.idBase = kRowIdBase;
    rows.initialSelection = s.current;
    rows.rowWidth = 430.0f;
    rows.rowHeight = 33.0f;
    rows.flyIn = 0;
    list = TalGui::NewElemList1(panel, &rows);
    if (list) {
        list->x = 38.0f;
        list->y = 32.0f;
    }
    caption->SetText(s.caption.c_str());
    caption->colour = editing ? kCaptionColour : kCaptionPreview;
    caption->FitToText();
    // The old list goes last, once the member already points to its successor.
    if (old) old->Kill();
}

bool FE_GfxSetup::OnUpdate(float) {
    if (!closeFlag) return true;
    NewStartMenu(GuiRoot(this));
    return false;
}

void FE_GfxSetup::OnFocusGained(TalGui::Element* oldFocus, TalGui::Element* newFocus, int32_t slot) {
    // While editing, the focus moves among list rows and must not swap the list. The setting
    // already shown is skipped, and count() is asked first because looking up an unknown key with
    // [] would add an empty setting.
    if (!editing && newFocus && newFocus->id >= 1 && newFocus->id <= 11 && newFocus->parent == this &&
        model.settings.count(newFocus->id - 1) && newFocus->id != keyPlusOne)
        ShowList(newFocus->id - 1);
    Dialog::OnFocusGained(oldFocus, newFocus, slot);
}

void FE_GfxSetup::LeaveEdit() {
    // Cleared before ShowList so that the new list and its caption get the preview colours.
    editing = 0;
    const int32_t key = keyPlusOne - 1;
    ShowList(key);
    for (TalGui::Element* e = firstChild; e; e = e->next) {
        if (e->id >= 1 && e->id <= 5) {
            e->colour = kMenuTextColour;
            for (TalGui::IAnimator* a = e->firstAnimator; a; a = a->next) a->Reset();
        }
        // Puts the focus back on the entry that was edited; as its list is already shown,
        // OnFocusGained does not build it again.
        if (e->id == keyPlusOne) FocusElement(e);
    }
}

void FE_GfxSetup::OnButtonDownEvent(TalGui::ButtonID button, int32_t slot) {
    const int32_t focused = FocusedId(this, slot);
    if (!editing) {
        if (button == TalGui::kButtonConfirm && focused >= 1 && focused <= 11 && model.settings.count(focused - 1)) {
            PlaySound(kSoundConfirm);
            // Set before ShowList, which reads it for the colours, and before the focus moves into
            // the list.
            editing = 1;
            ShowList(focused - 1);
            if (list)
                if (TalGui::Element* row = list->FindById(kRowIdBase + model.settings[focused - 1].current)) FocusElement(row);
        } else if (button == TalGui::kButtonBack) {
            PlaySound(kSoundBack);
            // Without a change the file stays untouched and the game goes on running.
            if (changed) {
                model.Write(configPath);
                gRestartRequested = 1;
                gQuitRequested = 1;
            }
            NewStartMenu(GuiRoot(this));
            Kill();
        }
        return;
    }
    // The focused id is now a list row, so the setting is taken from keyPlusOne.
    const int32_t key = keyPlusOne - 1;
    if (button == TalGui::kButtonConfirm) {
        PlaySound(kSoundConfirm);
        GfxSetting& s = model.settings[key];
        const int32_t choice = focused - kRowIdBase;
        // Confirming the value already in use does not count as a change and so causes no restart.
        if (choice >= 0 && choice < static_cast<int32_t>(s.labels.size()) && choice != s.current) {
            s.current = choice;
            changed = 1;
        }
        // The same set of widths as when read, so that the kept position names the same width.
        if (key == kGfxDisplay) model.BuildWindowSizes(model.fileWinXres, true);
        LeaveEdit();
    } else if (button == TalGui::kButtonBack) {
        // Leaves the stored choice as it was, since only Confirm writes to s.current.
        PlaySound(kSoundBack);
        LeaveEdit();
    }
}
