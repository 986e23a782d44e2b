/*
 * Holds the layout and behaviour of the main and the advanced setup dialog, independent of the
 * toolkit: controls are rows of a table, and a DialogView carries out each read or change. The
 * Init functions fill the lists and show the current settings; the command functions then get the
 * id of the control the user acted on. The main dialog changes the global settings at once, but
 * they reach the file only when OK or Play saves them. The advanced dialog edits the gAdv copies,
 * which its OK button writes back. Settings, display modes and adapter data must be loaded before
 * MainDialogInit.
 */
#include "Setup/SetupDialogs.h"

#include <cmath>
#include <cstdio>

#include "Setup/SetupConfig.h"
#include "Setup/SetupLaunch.h"
#include "Setup/SetupTexts.h"

namespace Setup {

namespace {

using K = ControlKind;

// Each row gives id, kind, text, x, y, width and height in dialog units. Row order is also the tab
// order, so moving a row changes how the keyboard walks the dialog. Controls with id -1 cannot be
// addressed later.
const ControlTemplate kMainControls[] = {
    {kIdAdapterText, K::CenteredLabel, "Static", 10, 5, 200, 8},
    {-1, K::Separator, "", 10, 15, 200, 1},
    {1023, K::Label, "Resolution:", 10, 20, 80, 8},
    {kIdResolution, K::List, "", 10, 30, 80, 145},
    {kIdCopyWidth, K::Button, "->", 100, 30, 15, 14},
    {1024, K::Label, "Windowed size:", 125, 20, 70, 8},
    {kIdWinWidth, K::Edit, "", 125, 30, 30, 12},
    {-1, K::Label, "X", 160, 32, 8, 8},
    {kIdWinHeight, K::ReadOnlyEdit, "", 170, 30, 30, 12},
    {1025, K::Label, "Texture Resolution:", 10, 45, 100, 8},
    {kIdTexRes, K::List, "", 10, 55, 80, 145},
    {1026, K::Label, "Envmap Refresh Rate:", 115, 45, 100, 8},
    {kIdEnvMode, K::List, "", 115, 55, 90, 145},
    {1027, K::Label, "Viewing Distance:", 10, 70, 100, 8},
    {kIdViewDist, K::List, "", 10, 80, 80, 145},
    {1028, K::Label, "Grass Details:", 115, 70, 100, 8},
    {kIdGrass, K::List, "", 115, 80, 90, 145},
    {1029, K::Label, "3D Car Shadow:", 10, 96, 100, 8},
    {kIdCarShadow, K::List, "", 10, 105, 80, 145},
    {-1, K::Separator, "", 10, 148, 200, 1},
    {kIdFullScreen, K::Check, "Fullscreen", 10, 154, 100, 10},
    {kIdMotionBlur, K::Check, "Motion Blur", 10, 182, 100, 10},
    {kIdCenterWindow, K::Check, "Center window", 115, 154, 100, 10},
    {kIdWideWindow, K::Check, "WideWindow (16:9)", 115, 168, 100, 10},
    {kIdAdvanced, K::Button, "Advanced", 115, 181, 60, 14},
    {-1, K::Separator, "", 10, 197, 200, 1},
    {kIdSound, K::Check, "Enable sound", 10, 203, 100, 10},
    {kIdQuadro, K::Check, "4 channels surround sound", 10, 217, 205, 10},
    {kIdMusic, K::Check, "Enable music", 115, 202, 100, 10},
    {-1, K::Separator, "", 10, 231, 200, 1},
    {kIdDefaults, K::Button, "Defaults", 10, 241, 90, 14},
    {kIdLogging, K::HiddenCheck, "Logging (temp)", 115, 243, 63, 10},
    {kIdPlay, K::Button, "Play !", 10, 265, 55, 14},
    {kIdCancel, K::Button, "Abbrechen", 75, 265, 60, 14},
    {kIdOk, K::DefaultButton, "OK", 145, 265, 65, 14},
    {1030, K::Label, "Antialias:", 115, 96, 100, 8},
    {kIdAntiAlias, K::List, "", 115, 106, 90, 145},
    {kIdStartLowEnd, K::Check, "LowEnd EXE", 10, 168, 100, 10},
    {1033, K::Label, "Shadow Detail:", 10, 121, 100, 8},
    {kIdShadowDetail, K::List, "", 10, 130, 80, 145},
};

// Ids such as 1025 occur in the main table as well; that does no harm because each view looks up
// ids among its own controls.
const ControlTemplate kAdvancedControls[] = {
    {kAdvOk, K::DefaultButton, "OK", 120, 135, 50, 14},
    {kAdvCancel, K::Button, "Cancel", 65, 135, 50, 14},
    {kAdvWindowed, K::List, "", 10, 31, 95, 110},
    {1025, K::Label, "Windowed:", 10, 20, 37, 8},
    {kAdvSwapMode, K::List, "", 10, 60, 95, 80},
    {1027, K::Label, "Swapmode:", 10, 50, 38, 8},
    {kAdvBackBuffers, K::List, "", 115, 60, 55, 80},
    {1028, K::Label, "Backbuffercount:", 115, 50, 56, 8},
    {kAdvInterval, K::List, "", 10, 90, 95, 50},
    {1029, K::Label, "Presentationinterval:", 10, 81, 65, 8},
    {kAdvDefault, K::Button, "Default", 10, 135, 50, 14},
    {kAdvAnisotropic, K::List, "", 115, 90, 55, 50},
    {1030, K::Label, "Anisotropic filter:", 115, 80, 52, 8},
    {-1, K::Separator, "", 10, 125, 160, 1},
    {-1, K::Separator, "", 10, 15, 160, 1},
    {kAdvAdapterText, K::CenteredLabel, "Static", 10, 5, 160, 8},
    {kAdvVideos, K::Check, "Play videos", 10, 110, 60, 10},
};

// In this and the following lists the position of a text is the value that is stored, so entries
// must not be reordered. The back buffer list is the exception: its position is the count minus
// one.
const char* const kWindowedTexts[] = {"FALSE", "TRUE"};
const char* const kSwapModeTexts[] = {"SWAP_DISCARD", "SWAP_FLIP", "SWAP_COPY", "SWAP_COPY_VSYNC"};
const char* const kBackBufferTexts[] = {"1", "2", "3"};
const char* const kIntervalTexts[] = {"INTERVAL_DEFAULT", "INTERVAL_IMMEDIATE", "INTERVAL_ONE"};
const char* const kAnisotropicTexts[] = {"OFF", "DYNAMIC", "FULL"};

// Swap modes from this index on, SWAP_COPY and SWAP_COPY_VSYNC, go with a single back buffer;
// AdvancedDialogCommand keeps that rule.
constexpr int kSwapCopy = 2;

// The array length is deduced from the argument, so a text added to a table shows up without a
// count to adjust.
template <size_t N>
void FillList(DialogView& view, int id, const char* const (&texts)[N]) {
    view.ListReset(id);
    for (const char* t : texts) view.ListAdd(id, t);
}

// Appends without clearing, so a list can be filled in several calls; the caller resets it first.
void AddListTexts(DialogView& view, int id, std::initializer_list<const char*> keys) {
    for (const char* key : keys) view.ListAdd(id, ReadDialogText(key, kListTextLength));
}

// Digits of the width field as an unsigned number; 0 for nothing or a number beyond 32 bits.
uint32_t ReadUnsigned(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    uint64_t v = 0;
    bool any = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + static_cast<uint64_t>(text[i] - '0');
        // Checked after each digit: v is at most 0xffffffff before the next step, so the 64-bit
        // product cannot overflow. "4294967296" gives 0, and "12x" gives 12 because reading stops
        // at the first non-digit.
        if (v > 0xffffffffull) return 0;
        any = true;
    }
    return any ? static_cast<uint32_t>(v) : 0;
}

void SelectShadowDetail(DialogView& view) {
    // Sizes between the three levels fall to the next one up: 1024 and 2048 show the first entry,
    // 2500 the second, 4096 the third. Showing an entry does not change the stored size.
    view.ListSelect(kIdShadowDetail, gShadowMapSize <= 2048 ? 0 : (gShadowMapSize <= 3072 ? 1 : 2));
}

// On failure the user sees the path and the caller must keep the dialog open, so that no edits are
// lost.
bool SaveOrReport(DialogView& view) {
    if (SaveConfig()) return true;
    view.ShowError("Unable to save the settings to\n" + ConfigPath());
    return false;
}

}  // namespace

const DialogTemplate kMainDialogTemplate = {"Mirvalo - Setup", 222, 286, kMainControls,
                                            static_cast<int>(std::size(kMainControls))};
const DialogTemplate kAdvancedDialogTemplate = {"Advanced setup", 182, 156, kAdvancedControls,
                                                static_cast<int>(std::size(kAdvancedControls))};

// Working values of the advanced dialog. AdvancedDialogInit overwrites them on each opening, so
// edits from a cancelled visit do not come back.
uint8_t gAdvWindowed = 0;
int32_t gAdvAntiAlias = 0;
int32_t gAdvSwapMode = 0;
int32_t gAdvBackBuffers = 1;
int32_t gAdvInterval = 1;
int32_t gAdvAnisotropic = 0;
uint8_t gAdvPlayVideos = 1;

std::string DisplayModeLabel(const DisplayModeRow& row) {
    // A row with height 0 gets the ratio 0 instead of a division by zero, and its label ends in
    // "16:0.0".
    const float a = row.height ? static_cast<float>(row.width) / static_cast<float>(row.height) : 0.0f;
    char aspect[32];
    // The tolerance takes in sizes that are not exact: 1366x768 has 1.7786 and counts as 16:9. A
    // shape outside the four known ones is given as a height to 16, so 1280x768 becomes "16:9.6".
    if (std::fabs(1.7778f - a) <= 0.01f)
        std::snprintf(aspect, sizeof aspect, "16:9");
    else if (std::fabs(1.6f - a) <= 0.01f)
        std::snprintf(aspect, sizeof aspect, "16:10");
    else if (std::fabs(1.3333f - a) <= 0.01f)
        std::snprintf(aspect, sizeof aspect, "4:3");
    else if (std::fabs(1.25f - a) <= 0.01f)
        std::snprintf(aspect, sizeof aspect, "5:4");
    else
        std::snprintf(aspect, sizeof aspect, "16:%.1f", a > 0.0f ? 16.0 / a : 0.0);
    char label[96];
    std::snprintf(label, sizeof label, "%ix%i  (%s)", static_cast<int>(row.width), static_cast<int>(row.height), aspect);
    return label;
}

void MainDialogInit(DialogView& view) {
    LoadDialogTexts(view);
    view.ListReset(kIdResolution);
    // One entry per mode in table order, so a list position is directly an index into
    // gDisplayModes; MainDialogCommand depends on this when the user picks a mode.
    for (int32_t i = 0; i < gDisplayModeCount; ++i) view.ListAdd(kIdResolution, DisplayModeLabel(gDisplayModes[i]));
    view.ListSelect(kIdResolution, gSelectedModeIndex);
    // Done once for all these lists, since AddListTexts only appends and the grass list is filled
    // in two calls.
    for (int id : {kIdTexRes, kIdEnvMode, kIdViewDist, kIdGrass, kIdCarShadow, kIdShadowDetail}) view.ListReset(id);
    AddListTexts(view, kIdTexRes, {"TexResLow", "TexResMed", "TexResHigh"});
    AddListTexts(view, kIdEnvMode, {"EnvMap0", "EnvMap1", "EnvMap2", "EnvMap3"});
    AddListTexts(view, kIdViewDist, {"ViewDistVLow", "ViewDistLow", "ViewDistMed", "ViewDistHigh"});
    AddListTexts(view, kIdGrass, {"GrassOff", "GrassLow", "GrassMed", "GrassHigh"});
    AddListTexts(view, kIdCarShadow, {"CarShadow3DOff", "CarShadow3DPlayer", "CarShadow3DKI"});
    // These two must follow the four grass texts above, because the position is the stored value:
    // "GrassVeryHigh" is 4 and "GrassExtreme" is 5.
    AddListTexts(view, kIdGrass, {"GrassVeryHigh", "GrassExtreme"});
    AddListTexts(view, kIdShadowDetail, {"ShadowDetailMed", "ShadowDetailHigh", "ShadowDetailVeryHigh"});
    // The antialias list depends on the settings and the adapter, so it has its own function. It
    // must be filled before RefreshMainDialog selects an entry in it.
    FillAntiAliasCombo(view);
    UpdateWindowSizeFields(view, false);
    RefreshMainDialog(view);
    view.SetItemText(kIdAdapterText, gAdapterIdentifier.description);
}

// Shows the settings in lists that are already filled. It leaves out the resolution list and the
// window size fields, which callers update themselves where needed.
void RefreshMainDialog(DialogView& view) {
    view.SetCheck(kIdFullScreen, !gWindowed);
    view.SetCheck(kIdCenterWindow, gDoCenterWindow);
    view.SetCheck(kIdWideWindow, gWideWindow);
    view.SetCheck(kIdStartLowEnd, gStartLowEnd);
    view.SetCheck(kIdMotionBlur, gMotionBlur);
    view.SetCheck(kIdLogging, gLogging);
    view.SetCheck(kIdSound, gSoundEnable);
    view.SetCheck(kIdMusic, gMusicEnable);
    view.SetCheck(kIdQuadro, gQuadroOut);
    // Centering and the wide shape concern a window only, so both boxes are greyed in full screen.
    view.EnableItem(kIdCenterWindow, gWindowed);
    view.EnableItem(kIdWideWindow, gWindowed);
    view.ListSelect(kIdTexRes, gTexRes);
    view.ListSelect(kIdEnvMode, gEnvMode);
    view.ListSelect(kIdViewDist, gViewDist);
    view.ListSelect(kIdGrass, gGrassDetail);
    view.ListSelect(kIdCarShadow, gCarShadow3D);
    SelectShadowDetail(view);
    // This can also lower gAntiAlias, when the stored sample count is not supported.
    view.ListSelect(kIdAntiAlias, GetAntiAliasComboIndex());
    // The low-end choice decides which shadow control applies: the 3D car shadow with it, the
    // shadow detail without it.
    view.EnableItem(kIdShadowDetail, !gStartLowEnd);
    view.EnableItem(kIdCarShadow, gStartLowEnd);
    // When low end is forced, LoadConfig sets the option to 1, and the user cannot clear it here.
    view.EnableItem(kIdStartLowEnd, !gLowEndForced);
    view.EnableItem(kIdMusic, gSoundEnable);
    view.EnableItem(kIdQuadro, gSoundEnable);
}

// Must run again whenever gStartLowEnd or gWindowed changes from the main dialog, because these
// two pick the multisample table: HDR without low end, otherwise the desktop table for a window
// and the full-screen table for the rest.
void FillAntiAliasCombo(DialogView& view) {
    if (!gStartLowEnd)
        gActiveMultiSample = &gMultiSampleHdr;
    else
        gActiveMultiSample = gWindowed ? &gMultiSampleDesktop : &gMultiSampleFull;
    view.ListReset(kIdAntiAlias);
    view.ListAdd(kIdAntiAlias, ReadDialogText("Off", kListTextLength));
    // Starts at 2 because "Off" already stands for no multisampling. Unsupported counts are
    // skipped, so a position in this list is not the sample count itself.
    for (int i = 2; i < kMultiSampleTypes; ++i) {
        if (GetMultiSampleSupport(i) > 0) {
            char text[16];
            std::snprintf(text, sizeof text, "%dx", i);
            view.ListAdd(kIdAntiAlias, text);
        }
    }
    view.ListSelect(kIdAntiAlias, GetAntiAliasComboIndex());
}

// Turns the sample count into a list position and first lowers the setting to a supported count.
// If 0, 2 and 4 are supported, a stored 8 drops to 4; the supported counts below it are 0 and 2,
// so the position is 2, the "4x" entry. This matches the list as long as 0 counts as supported and
// 1 does not.
int GetAntiAliasComboIndex() {
    // The cap comes before the lookups, so a large stored value does not reach the support table.
    if (gAntiAlias > kMaxAntiAlias) gAntiAlias = kMaxAntiAlias;
    while (gAntiAlias > 0 && GetMultiSampleSupport(gAntiAlias) <= 0) --gAntiAlias;
    if (gAntiAlias < 0) gAntiAlias = 0;
    int position = 0;
    for (int i = 0; i < gAntiAlias; ++i)
        if (GetMultiSampleSupport(i) > 0) ++position;
    return position;
}

// The height follows from the width by whole-number division: 800 gives 600 at 4:3, and 1366 gives
// 768 at 16:9, the fraction being cut. With heightOnly the width field is not rewritten, which
// leaves the user's typing and cursor alone.
void UpdateWindowSizeFields(DialogView& view, bool heightOnly) {
    const uint32_t width = static_cast<uint32_t>(gWinXres);
    const uint32_t height = gWideWindow ? width * 9 / 16 : width * 3 / 4;
    if (!heightOnly) view.SetItemText(kIdWinWidth, std::to_string(width));
    view.SetItemText(kIdWinHeight, std::to_string(height));
}

// Puts the present options back to values that fit the new mode. A window gets interval 0, the
// same pairing the advanced dialog enforces.
void ResetPresentSettingsForMode() {
    gUseSwapMode = 0;
    gUseBackBuffers = 1;
    gUseInterval = gWindowed ? 0 : 1;
}

void MainDialogCommand(DialogView& view, int id) {
    switch (id) {
        case kIdOk:
            // The dialog stays open after a failed save, so the user can try again or cancel.
            if (SaveOrReport(view)) view.EndDialog(0);
            break;
        case kIdCancel:
            view.EndDialog(0);
            break;
        case kIdPlay:
            // The settings are saved before the start because the game reads the same file; if
            // that fails, the game is not started.
            if (!SaveOrReport(view)) break;
            StartGame();  // a game that does not start is not reported; the setup closes all the same
            view.EndDialog(0);
            break;
        case kIdDefaults:
            // Sets the defaults in memory without reading the file and picks the nearest display
            // mode; nothing is written until a save. The resolution list and size fields are
            // updated separately below.
            LoadConfig(true);
            RefreshMainDialog(view);
            view.ListSelect(kIdResolution, gSelectedModeIndex);
            UpdateWindowSizeFields(view, false);
            break;
        case kIdResolution: {
            const int sel = view.ListSelection(id);
            // Ignores an empty selection (-1) and keeps the previous mode.
            if (sel >= 0 && sel < gDisplayModeCount) {
                gXres = static_cast<int32_t>(gDisplayModes[sel].width);
                gYres = static_cast<int32_t>(gDisplayModes[sel].height);
                gColorMode = static_cast<int32_t>(gDisplayModes[sel].format);
            }
            break;
        }
        case kIdFullScreen:
            // The box says full screen while the global says windowed, so the value is turned
            // round.
            gWindowed = view.IsChecked(id) ? 0 : 1;
            ResetPresentSettingsForMode();
            view.EnableItem(kIdCenterWindow, gWindowed);
            view.EnableItem(kIdWideWindow, gWindowed);
            // Window and full screen may support different sample counts, so the list is rebuilt
            // and the current choice may drop to a lower one.
            FillAntiAliasCombo(view);
            break;
        case kIdStartLowEnd:
            gStartLowEnd = view.IsChecked(id) ? 1 : 0;
            FillAntiAliasCombo(view);
            view.EnableItem(kIdShadowDetail, !gStartLowEnd);
            view.EnableItem(kIdCarShadow, gStartLowEnd);
            break;
        case kIdLogging: gLogging = view.IsChecked(id); break;
        case kIdQuadro: gQuadroOut = view.IsChecked(id); break;
        case kIdMusic: gMusicEnable = view.IsChecked(id); break;
        case kIdCenterWindow: gDoCenterWindow = view.IsChecked(id); break;
        case kIdMotionBlur: gMotionBlur = view.IsChecked(id); break;
        case kIdWideWindow:
            gWideWindow = view.IsChecked(id);
            // The shape affects only the height, so the typed width stays as it is.
            UpdateWindowSizeFields(view, true);
            break;
        case kIdWinWidth: {
            const uint32_t width = ReadUnsigned(view.GetItemText(id));
            // An empty field, zero or a number too large for 32 bits brings back the last good
            // width.
            if (width == 0) {
                UpdateWindowSizeFields(view, false);
            } else if (width > gDesktopMode.width) {
                // A window is held to the desktop's width: on a 1920 desktop, 19200 becomes 1920,
                // and both fields are rewritten to show it.
                gWinXres = static_cast<int32_t>(gDesktopMode.width);
                UpdateWindowSizeFields(view, false);
            } else if (width != static_cast<uint32_t>(gWinXres)) {
                // A valid new width leaves its own field untouched and only recomputes the height.
                gWinXres = static_cast<int32_t>(width);
                UpdateWindowSizeFields(view, true);
            }
            break;
        }
        case kIdCopyWidth:
            gWinXres = gXres;
            UpdateWindowSizeFields(view, false);
            break;
        case kIdSound:
            gSoundEnable = view.IsChecked(id);
            // Music and surround output have no effect on offer without sound, so they are greyed
            // but keep their values.
            view.EnableItem(kIdMusic, gSoundEnable);
            view.EnableItem(kIdQuadro, gSoundEnable);
            break;
        case kIdTexRes:
        case kIdViewDist:
        case kIdGrass:
        case kIdCarShadow:
        case kIdEnvMode: {
            const int sel = view.ListSelection(id);
            if (sel < 0) break;
            // These five lists store the position as it is, so one reference to the right global
            // serves them all.
            int32_t& target = id == kIdTexRes    ? gTexRes
                              : id == kIdViewDist ? gViewDist
                              : id == kIdGrass    ? gGrassDetail
                              : id == kIdCarShadow ? gCarShadow3D
                                                   : gEnvMode;
            target = sel;
            break;
        }
        case kIdAntiAlias: {
            const int sel = view.ListSelection(id);
            if (sel < 0) break;
            int n = 0;
            for (int i = 0; i < kMultiSampleTypes; ++i) {
                // Reverses GetAntiAliasComboIndex: n counts the supported sample counts passed so
                // far. With 0, 2 and 4 supported, position 2 is reached at i = 4. The break leaves
                // the loop, not the switch.
                if (GetMultiSampleSupport(i) > 0 && n++ == sel) {
                    gAntiAlias = i;
                    break;
                }
            }
            break;
        }
        case kIdShadowDetail: {
            const int sel = view.ListSelection(id);
            // Anything other than the second or third entry, no selection included, gives 2048.
            gShadowMapSize = sel == 1 ? 3072 : (sel == 2 ? 4096 : 2048);
            break;
        }
        case kIdAdvanced: {
            std::string caption, text;
            ReadProfiWarning(caption, text);
            if (view.ConfirmWarning(caption, text)) {
                view.RunAdvancedDialog();
                // The advanced dialog may have changed the windowed mode and antialiasing, which
                // the main dialog shows too.
                RefreshMainDialog(view);
            }
            break;
        }
        default: break;
    }
}

void AdvancedDialogInit(DialogView& view) {
    gAdvWindowed = gWindowed;
    gAdvAntiAlias = gAntiAlias;
    gAdvSwapMode = gUseSwapMode;
    gAdvBackBuffers = gUseBackBuffers;
    gAdvInterval = gUseInterval;
    gAdvAnisotropic = gAnisotropicFilter;
    gAdvPlayVideos = gPlayVideos;
    // The lists are filled before RefreshAdvancedDialog, as a selection needs its entry to exist.
    FillList(view, kAdvWindowed, kWindowedTexts);
    FillList(view, kAdvSwapMode, kSwapModeTexts);
    FillList(view, kAdvBackBuffers, kBackBufferTexts);
    FillList(view, kAdvInterval, kIntervalTexts);
    FillList(view, kAdvAnisotropic, kAnisotropicTexts);
    char text[64];
    std::snprintf(text, sizeof text, "VendorID: 0x%04x / DeviceID: 0x%04x", gAdapterIdentifier.vendorId,
                  gAdapterIdentifier.deviceId);
    view.SetItemText(kAdvAdapterText, text);
    RefreshAdvancedDialog(view);
}

void RefreshAdvancedDialog(DialogView& view) {
    view.ListSelect(kAdvWindowed, gAdvWindowed);
    view.ListSelect(kAdvSwapMode, gAdvSwapMode);
    // The list starts at one buffer, so a count of 3 is position 2.
    view.ListSelect(kAdvBackBuffers, gAdvBackBuffers - 1);
    view.ListSelect(kAdvInterval, gAdvInterval);
    view.ListSelect(kAdvAnisotropic, gAdvAnisotropic);
    view.SetCheck(kAdvVideos, gAdvPlayVideos);
}

// Some options exclude each other, and the latest choice wins: the conflicting option is changed
// and the dialog refreshed to show it. A choice equal to the current value is skipped.
void AdvancedDialogCommand(DialogView& view, int id) {
    const int sel = view.ListSelection(id);
    switch (id) {
        case kAdvWindowed:
            if (sel < 0 || sel == gAdvWindowed) break;
            gAdvWindowed = static_cast<uint8_t>(sel);
            // A window goes with interval 0; choosing any other interval later switches back to
            // full screen.
            if (gAdvWindowed && gAdvInterval != 0) {
                gAdvInterval = 0;
                RefreshAdvancedDialog(view);
            }
            break;
        case kAdvSwapMode:
            if (sel < 0 || sel == gAdvSwapMode) break;
            gAdvSwapMode = sel;
            // Any swap mode but SWAP_DISCARD turns antialiasing off. There is no control for it
            // here, so the change shows up in the main dialog after OK.
            if (gAdvSwapMode != 0 && gAdvAntiAlias != 0) {
                gAdvAntiAlias = 0;
                RefreshAdvancedDialog(view);
            }
            // Example: with 3 back buffers, choosing SWAP_COPY sets the count to 1, while
            // SWAP_FLIP leaves it at 3.
            if (gAdvSwapMode >= kSwapCopy && gAdvBackBuffers > 1) {
                gAdvBackBuffers = 1;
                RefreshAdvancedDialog(view);
            }
            break;
        case kAdvBackBuffers:
            if (sel < 0 || sel + 1 == gAdvBackBuffers) break;
            gAdvBackBuffers = sel + 1;
            // The same rule from the other side: asking for more than one buffer gives up a copy
            // mode for SWAP_DISCARD.
            if (gAdvBackBuffers > 1 && gAdvSwapMode >= kSwapCopy) {
                gAdvSwapMode = 0;
                RefreshAdvancedDialog(view);
            }
            break;
        case kAdvInterval:
            if (sel < 0 || sel == gAdvInterval) break;
            gAdvInterval = sel;
            if (gAdvInterval != 0 && gAdvWindowed) {
                gAdvWindowed = 0;
                RefreshAdvancedDialog(view);
            }
            break;
        case kAdvAnisotropic:
            if (sel >= 0 && sel != gAdvAnisotropic) gAdvAnisotropic = sel;
            break;
        case kAdvVideos: gAdvPlayVideos = view.IsChecked(id); break;
        case kAdvDefault:
            // Resets the working values only, so Cancel still discards them. The anisotropic
            // filter keeps its current choice.
            gAdvAntiAlias = 0;
            gAdvPlayVideos = 1;
            gAdvBackBuffers = 1;
            gAdvSwapMode = 0;
            gAdvInterval = 1;
            gAdvWindowed = 0;
            RefreshAdvancedDialog(view);
            break;
        case kAdvOk:
            // The only place where the working values reach the settings; the file is still
            // unchanged until the main dialog saves.
            gWindowed = gAdvWindowed ? 1 : 0;
            gAntiAlias = gAdvAntiAlias;
            gUseSwapMode = gAdvSwapMode;
            gUseBackBuffers = gAdvBackBuffers;
            gUseInterval = gAdvInterval;
            gAnisotropicFilter = gAdvAnisotropic;
            gPlayVideos = gAdvPlayVideos;
            view.EndDialog(1);
            break;
        case kAdvCancel: view.EndDialog(0); break;
        default: break;
    }
}

}  // namespace Setup
