#include "Setup/SetupTexts.h"

#include <strings.h>

#include <vector>

#include "Platform/win/Paths.h"
#include "Platform/win/Profile.h"

namespace Setup {

const char* const kDialogTextsFile = "SetUp_Loka.ini";
const char* const kMissingText = "???";

// Each key here also stands in kDialogTextKeys, so a section written by WriteDialogTextsSection
// has every caption; a new caption belongs in both tables.
const CaptionKey kCaptionKeys[21] = {
    {"IDCANCEL", 2},         {"IDOK", 1},           {"IDC_FULLSCREEN1", 1001}, {"IDC_MOTIONBLUR1", 1018},
    {"IDC_CENTERW1", 1014},  {"IDC_DOSOUND1", 1012}, {"IDC_DOMUSIC1", 1013},   {"IDC_DOQUADRO1", 1011},
    {"IDC_RESET1", 4},       {"IDC_PLAY1", 3},      {"IDC_STATIC1", 1023},     {"IDC_STATIC2", 1024},
    {"IDC_STATIC3", 1025},   {"IDC_STATIC6", 1027}, {"IDC_STATIC7", 1028},     {"IDC_STATIC8", 1029},
    {"IDC_ANTIALIAS1", 1030}, {"IDC_STATIC10", 1033}, {"IDC_STARTLOWEND", 1003}, {"IDC_PROFI1", 1017},
    {"IDC_WIDEWINDOW1", 1007},
};

// The list must fill kDialogTextKeyCount: a larger count would leave null pointers at the end,
// which WriteDialogTextsSection would turn into map keys.
const char* const kDialogTextKeys[kDialogTextKeyCount] = {
    "IDOK", "IDCANCEL", "IDC_PLAY1", "IDC_RESET1", "IDC_PROFI1", "IDC_FULLSCREEN1", "IDC_STARTLOWEND",
    "IDC_WIDEWINDOW1", "IDC_CENTERW1", "IDC_MOTIONBLUR1", "IDC_DOSOUND1", "IDC_DOMUSIC1", "IDC_DOQUADRO1",
    "IDC_DISPLAYMODE1", "IDC_STATIC1", "IDC_STATIC2", "IDC_STATIC3", "IDC_STATIC5", "IDC_STATIC6", "IDC_STATIC7",
    "IDC_STATIC8", "IDC_ANTIALIAS1", "IDC_STATIC10", "DisplayModeFullscreen", "DisplayModeWinWide",
    "DisplayModeWinNormal", "TexResLow", "TexResMed", "TexResHigh", "EnvMap0", "EnvMap1", "EnvMap2", "EnvMap3",
    "ViewDistVLow", "ViewDistLow", "ViewDistMed", "ViewDistHigh", "GrassOff", "GrassLow", "GrassMed", "GrassHigh",
    "GrassVeryHigh", "GrassExtreme", "CarShadow3DOff", "CarShadow3DPlayer", "CarShadow3DKI", "ShadowDetailMed",
    "ShadowDetailHigh", "ShadowDetailVeryHigh", "Off", "On", "ProfiMsgT", "ProfiMsg",
};

std::string gLanguageSection = "English";

namespace {

std::string ReadText(const char* section, const char* key, int maxLength) {
    // One char more than maxLength, for the terminating zero.
    std::vector<char> buf(static_cast<size_t>(maxLength) + 1);
    const std::string path = DialogTextsPath();
    Platform::ProfileGetString(section, key, kMissingText, buf.data(), static_cast<uint32_t>(buf.size()), path.c_str());
    return buf.data();
}

}  // namespace

std::string FindDialogTextsFile(const std::string& startFolder, const std::string& programFolder) {
    // The start folder wins when both hold the file. An empty folder name is skipped, as it would
    // otherwise give a path in the drive's root.
    for (const std::string& folder : {startFolder, programFolder}) {
        if (folder.empty()) continue;
        const std::string path = folder + "\\" + kDialogTextsFile;
        if (Platform::IsFile(path)) return path;
    }
    return std::string();
}

std::string DialogTextsPath() {
    const std::string start = Platform::GetCurrentFolder();
    const std::string found = FindDialogTextsFile(start, Platform::GetProgramFolder());
    // Missing everywhere: the readers then find nothing and show "???", as for a missing key.
    return found.empty() ? start + "\\" + kDialogTextsFile : found;
}

std::string MissingDialogTextsMessage() {
    const std::string start = Platform::GetCurrentFolder();
    const std::string program = Platform::GetProgramFolder();
    if (!FindDialogTextsFile(start, program).empty()) return std::string();
    std::string text = std::string("The dialog texts file \"") + kDialogTextsFile + "\" was not found in " + start;
    // The second folder is named only when it differs, so the message does not list one folder
    // twice.
    if (program != start) text += " nor in the program's folder " + program;
    text += ", so the dialog shows \"???\" in place of its texts.\nStart the setup program from the game's folder.";
    return text;
}

void SelectLanguage() {
    // The texts file alone names the language: the machine keeps no language setting of its own.
    const std::string name = ReadText("Debug", "Language", kLanguageNameLength);
    gLanguageSection = strcasecmp(name.c_str(), kMissingText) != 0 ? name : "English";
}

std::string ReadDialogText(const char* key, int maxLength) { return ReadText(gLanguageSection.c_str(), key, maxLength); }

void LoadDialogTexts(DialogView& view) {
    for (const CaptionKey& c : kCaptionKeys) view.SetItemText(c.controlId, ReadDialogText(c.key, kCaptionTextLength));
}

void ReadProfiWarning(std::string& caption, std::string& text) {
    caption = ReadDialogText("ProfiMsgT", kWarningCaptionLength);
    text = ReadDialogText("ProfiMsg", kWarningTextLength);
    for (char& c : text)
        if (c == '@') c = '\n';
}

bool WriteDialogTextsSection(const std::string& path, const std::string& section,
                             const std::map<std::string, std::string>& texts) {
    // All keys are checked before the first write, so an incomplete map leaves the file untouched
    // and at() below cannot throw. A write that fails midway leaves the earlier keys written.
    for (const char* key : kDialogTextKeys)
        if (texts.find(key) == texts.end()) return false;
    for (const char* key : kDialogTextKeys)
        if (!Platform::ProfileWriteString(section.c_str(), key, texts.at(key).c_str(), path.c_str())) return false;
    return true;
}

}  // namespace Setup
