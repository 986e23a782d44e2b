// The one object through which the game and its menus meet: it owns the GUI system with its data
// set, the profile, race and career records, and the notification queue; its Run is the game's
// main loop.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

class GuiManager;
class RaceData;
class MissionsCasesData;
struct ProfileData;
struct ProfileName;

namespace TalGui {
class IController;
class IDataSet;
class IRenderer;
class IResourceManager;
class Elem_Project;
}  // namespace TalGui

// Language rows of the data set.
constexpr int32_t kLanguageGerman = 2;
constexpr int32_t kLanguageEnglish = 3;
constexpr int32_t kLanguageFrench = 4;

constexpr const char* kFrontEndFolder = "FrontEnd2\\";
constexpr const char* kDataSetPath = "FrontEnd2\\FrontEnd.ds";
constexpr const char* kDefaultCarFile = "default.fcar";

// Main loop timing: a longer gap between passes counts as kLongGapStepMs.
constexpr uint32_t kLongGapMs = 500;
constexpr uint32_t kLongGapStepMs = 100;
constexpr float kFirstGuiStep = 0.01f;

struct FE_Notification {
    std::string name;
    int32_t value = 0;
};

class FE_Interface {
public:
    FE_Interface();
    FE_Interface(const FE_Interface&) = delete;
    FE_Interface& operator=(const FE_Interface&) = delete;
    ~FE_Interface();

    void ReleaseSubsystems();
    void DestroyNotificationQueue();
    void SelectLanguage(int32_t n);

    // The main loop; returns when gQuitRequested is set.
    void Run();
    // Reads the car preselection file named by the command line and opens the first screen.
    void StartUp(const char* commandLine);
    // One pass of the main loop; lastTick is the clock of the previous pass (updated here).
    void RunPass(uint32_t& lastTick);
    // The GUI's reaping, animation, update and controller step.
    void GuiStep(float dt);
    // Hands every queued notification to EngineNotification, oldest first.
    void DrainNotifications();
    // Lowers the music while a speaker sound plays and brings it back afterwards.
    void UpdateMusicDucking(float dt);

    // Turns the menu's race choices into gRaceInfo and starts loading the race: true when the
    // scenario in memory is reused (quick reload), false when the race is loaded from scratch.
    bool StartRace();
    // Fills gRaceInfo from the race data, the profile and the controllers.
    void BuildRaceSetup();

    static void PostNotification(const char* name, int32_t value);
    static void EngineNotification(const char* name, FE_Interface* frontEnd, int32_t value);

    GuiManager* gui = nullptr;
    TalGui::IResourceManager* resources = nullptr;
    TalGui::IRenderer* renderer = nullptr;
    TalGui::IController* controller = nullptr;
    TalGui::IDataSet* dataSet = nullptr;
    TalGui::Elem_Project* root = nullptr;
    std::deque<FE_Notification*> notifications;
    uint8_t mapViewMode = 0;
    uint8_t frozenByDialog = 0;
    int32_t dialogResult = 0;
    int32_t gamePhase = 0;
    int32_t liveSpeakerSounds = 0;
    float musicDuckLevel = 1.0f;
    ProfileData* profile = nullptr;
    RaceData* raceData = nullptr;
    MissionsCasesData* missionsCasesData = nullptr;
    ProfileName* profileName = nullptr;
    int32_t language = 0;
    std::string resourceRoot;
};

extern FE_Interface* gFrontEnd;

// The controller the player picked in the menus (the GUI controller's device, when one is chosen)
// becomes the profile's; returns the profile's controller index (-1 without a profile).
int32_t StoreMenuController(FE_Interface& fe);

// RaceFrozenByDialog() and MapViewShown() (core/GameLoop.h) read frozenByDialog and mapViewMode.

// What the car preselection file chose.
constexpr int kPaintRowCount = 29;
constexpr int kCarTextSize = 64;
constexpr int kCarFileNameMax = 259;

struct PaintRow {
    uint32_t value;  // RGB in the top 24 bits, a flag in the low 8
    const char* name;
};
extern const PaintRow gPaintColourTable[kPaintRowCount];
extern uint8_t gCarChoiceFlags[2];
extern uint32_t gCarChoice[2];
extern uint8_t gPaintPreset;
extern int32_t gFrontEndValue;
// Makes row `row` of the paint table the chosen paint (colour, row and metallic flag); a row outside
// the table chooses row 0.
void ChoosePaintRow(int32_t row);

// The contents of a car preselection file; texts are checked (see ReadCarFile).
struct CarFileValues {
    char model[kCarTextSize] = {};
    char mocod[kCarTextSize] = {};
    uint32_t exterior = 0;
    bool hasExterior = false;
    int32_t wheels = 0;
    int32_t shield = 0;
};

// The file name the command line names, or "default.fcar"; direct is set when one was named.
std::string CarFileNameFromCommandLine(const char* commandLine, bool& direct);
// Reads the XML car file (from a file, or from text when fromText is set); false when it could not
// be parsed. Texts with control characters, and models with a path separator or "..", are dropped.
bool ReadCarFile(const char* pathOrText, bool fromText, CarFileValues& out);
// The paint row for a colour value: the last exact match, else the last that agrees in RGB, else 0.
int32_t MatchPaintRow(uint32_t value);
// The canvas aspect of the root element: the full-screen view's, else 16:9 or 4:3 by the window.
float CanvasAspect();
