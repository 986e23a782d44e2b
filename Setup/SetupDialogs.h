// The main dialog and the Advanced dialog: their layout (in dialog units), and everything they do,
// written against DialogView so that it runs the same on GTK widgets and in tests.
#pragma once

#include <cstdint>
#include <string>

#include "Setup/SetupProbe.h"
#include "Setup/SetupView.h"

namespace Setup {

// Control ids of the main dialog.
enum MainControl {
    kIdOk = 1,
    kIdCancel = 2,
    kIdPlay = 3,
    kIdDefaults = 4,
    kIdResolution = 1000,
    kIdFullScreen = 1001,
    kIdTexRes = 1002,
    kIdStartLowEnd = 1003,
    kIdLogging = 1006,
    kIdWideWindow = 1007,
    kIdWinWidth = 1008,
    kIdWinHeight = 1009,
    kIdCopyWidth = 1010,
    kIdQuadro = 1011,
    kIdSound = 1012,
    kIdMusic = 1013,
    kIdCenterWindow = 1014,
    kIdAdapterText = 1015,
    kIdAdvanced = 1017,
    kIdMotionBlur = 1018,
    kIdViewDist = 1019,
    kIdGrass = 1020,
    kIdCarShadow = 1021,
    kIdAntiAlias = 1022,
    kIdEnvMode = 1034,
    kIdShadowDetail = 1031,
};

// Control ids of the Advanced dialog.
enum AdvancedControl {
    kAdvOk = 1,
    kAdvCancel = 2,
    kAdvDefault = 3,
    kAdvVideos = 1004,
    kAdvWindowed = 1016,
    kAdvSwapMode = 1018,
    kAdvBackBuffers = 1019,
    kAdvInterval = 1020,
    kAdvAnisotropic = 1021,
    kAdvAdapterText = 1022,
};

enum class ControlKind { Label, CenteredLabel, Separator, List, Button, DefaultButton, Edit, ReadOnlyEdit, Check, HiddenCheck };

struct ControlTemplate {
    int id;  // -1 for controls nobody addresses
    ControlKind kind;
    const char* text;
    int x, y, width, height;  // dialog units; a list's height is its drop-down height
};

struct DialogTemplate {
    const char* title;
    int width, height;
    const ControlTemplate* controls;
    int count;
};

extern const DialogTemplate kMainDialogTemplate;
extern const DialogTemplate kAdvancedDialogTemplate;

// Working copies of the Advanced dialog.
extern uint8_t gAdvWindowed;
extern int32_t gAdvAntiAlias;
extern int32_t gAdvSwapMode;
extern int32_t gAdvBackBuffers;
extern int32_t gAdvInterval;
extern int32_t gAdvAnisotropic;
extern uint8_t gAdvPlayVideos;

// "1280x1024  (5:4)".
std::string DisplayModeLabel(const DisplayModeRow& row);

void MainDialogInit(DialogView& view);
void RefreshMainDialog(DialogView& view);
void FillAntiAliasCombo(DialogView& view);
int GetAntiAliasComboIndex();
void UpdateWindowSizeFields(DialogView& view, bool heightOnly);
void ResetPresentSettingsForMode();
void MainDialogCommand(DialogView& view, int id);

void AdvancedDialogInit(DialogView& view);
void RefreshAdvancedDialog(DialogView& view);
void AdvancedDialogCommand(DialogView& view, int id);

}  // namespace Setup
