// "SetUp_Loka.ini": the translated texts of the setup program's dialogs and of the game's graphics
// screen, one section per language, read from the folder the program starts in (else from its own
// folder) and never written by the programs.
#pragma once

#include <map>
#include <string>

#include "Setup/SetupView.h"

namespace Setup {

constexpr int kCaptionTextLength = 255;
constexpr int kListTextLength = 63;
constexpr int kLanguageNameLength = 63;
constexpr int kWarningCaptionLength = 63;
constexpr int kWarningTextLength = 511;
constexpr int kDialogTextKeyCount = 53;

extern const char* const kDialogTextsFile;  // "SetUp_Loka.ini"
extern const char* const kMissingText;      // "???"

struct CaptionKey {
    const char* key;
    int controlId;
};
// The main dialog's captions in the order they are set.
extern const CaptionKey kCaptionKeys[21];
// Every key a language section holds (both programs' keys).
extern const char* const kDialogTextKeys[kDialogTextKeyCount];

extern std::string gLanguageSection;

// The texts file is looked for where the program starts, else beside the program (as the game looks
// for its data): the path found there, or empty when it is in neither folder.
std::string FindDialogTextsFile(const std::string& startFolder, const std::string& programFolder);
// The file as found; when it is in neither folder, the name in the current folder.
std::string DialogTextsPath();
// What to tell the player when the file is in neither folder; empty when it was found.
std::string MissingDialogTextsMessage();
// Fixes the language section for the run: [Debug] "Language" of the texts file when it is set (cut to
// 63 characters), else "English".
void SelectLanguage();
// The key's text in the language section, cut to maxLength; "???" when missing.
std::string ReadDialogText(const char* key, int maxLength);
void LoadDialogTexts(DialogView& view);
// The warning shown before the Advanced dialog; every "@" of the text becomes a line feed.
void ReadProfiWarning(std::string& caption, std::string& text);

// Writes one language section with every key of kDialogTextKeys; false when a key is missing from
// texts or the file cannot be written.
bool WriteDialogTextsSection(const std::string& path, const std::string& section,
                             const std::map<std::string, std::string>& texts);

}  // namespace Setup
