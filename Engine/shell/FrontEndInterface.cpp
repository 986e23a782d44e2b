/*
 * Builds the GUI and its data, turns the command line and a car file into the starting car and
 * paint, and runs the main loop. The constructor wires GUI services and the data set together
 * before the profile and race records that depend on them, and the destructor undoes this. Run
 * calls StartUp once and then RunPass until gQuitRequested is set. A pass handles sounds and
 * queued notifications, then input and the GUI step, then the game frame with the GUI drawn over
 * it. Other code reaches this state through gFrontEnd and may find it null.
 */
#include "shell/FrontEndInterface.h"

#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "Platform/win/Paths.h"
#include "Platform/win/Time.h"
#include "race/DrivingStats.h"
#include "race/ProfileData.h"
#include "gui/Controller.h"
#include "gui/Element.h"
#include "gui/GuiManager.h"
#include "gui/GuiRenderer.h"
#include "gui/Resource.h"
#include "gui/ResourceManager.h"
#include "gui/Widgets.h"
#include "gui/dataset/GuiDataSet.h"
#include "hud/HudMessages.h"
#include "race/MissionsCasesData.h"
#include "race/RaceData.h"
#include "render/Camera.h"
#include "render/Renderer.h"
#include "shell/FrameDriver.h"
#include "shell/GameStartup.h"
#include "input/InputDevices.h"
#include "shell/LoadingThreads.h"
#include "shell/ScreenRegistry.h"
#include "core/Log.h"
#include "core/Random.h"
#include "shell/ConfigIni.h"
#include "shell/WinMain.h"
#include "sound/Music.h"
#include "sound/ScriptSounds.h"
#include "sound/SoundSys.h"

// With no front end these four answer false or null, so a caller such as the frame driver need not
// test gFrontEnd itself.
bool RaceFrozenByDialog() { return gFrontEnd && gFrontEnd->frozenByDialog; }
bool MapViewShown() { return gFrontEnd && gFrontEnd->mapViewMode; }
TFC::CF_NDDataSet* GetGameDataSet() { return gFrontEnd ? gFrontEnd->dataSet : nullptr; }
GuiManager* GetGameGui() { return gFrontEnd ? gFrontEnd->gui : nullptr; }

FE_Interface* gFrontEnd = nullptr;

// The upper 24 bits hold the colour as red, green and blue; the low byte is a flag that
// ChoosePaintRow turns into 0 or 1. Row numbers are stored in gCarChoice[1] and row 0 is the
// fallback, so moving rows changes what a stored choice means.
const PaintRow gPaintColourTable[kPaintRowCount] = {
    {0xC3C3C301, "Silver"},        {0x787E8901, "Slate Grey"},   {0xC9B9A201, "Champagne"},
    {0x93A6B901, "Ice Blue"},      {0x2B497701, "Steel Blue"},   {0x011A4801, "Night Blue"},
    {0x001D3001, "Deep Sea"},      {0x1A1B1B01, "Graphite"},     {0x00000001, "Black Metallic"},
    {0x4270AE01, "Azure"},         {0xD1D1D100, "White"},        {0xD6A20000, "Yellow"},
    {0xB8000000, "Red"},           {0x94080000, "Dark Red"},     {0x70000000, "Burgundy"},
    {0x00061400, "Navy"},          {0x00000000, "Black"},        {0xF0E1A600, "Cream"},
    {0x60695C00, "Olive Grey"},    {0x55545401, "Anthracite"},   {0x0D0D0D00, "Jet Black"},
    {0x84AEC501, "Sky Blue"},      {0x81A3BA01, "Glacier Blue"}, {0x77A4A201, "Teal Metallic"},
    {0x000C0300, "Racing Green"},  {0x00071D00, "Midnight"},     {0x14000000, "Oxblood"},
    {0xB91E1A00, "Signal Red"},    {0x8A080000, "Ruby"},
};
uint8_t gCarChoiceFlags[2] = {};
uint32_t gCarChoice[2] = {};
uint8_t gPaintPreset = 0;

// Changes the form of gCarChoice[0]: afterwards it holds the bare colour without the flag byte.
// Row 11, 0xD6A20000, leaves 0x00D6A200 there, which MatchPaintRow would no longer recognise as
// that row. A row out of range becomes row 0.
void ChoosePaintRow(int32_t row) {
    if (row < 0 || row >= kPaintRowCount) row = 0;
    gCarChoice[0] = gPaintColourTable[row].value >> 8;
    gCarChoice[1] = static_cast<uint32_t>(row);
    gCarChoiceFlags[0] = (gPaintColourTable[row].value & 0xFF) != 0 ? 1 : 0;
}
int32_t gFrontEndValue = 0;

namespace {

constexpr float kWideAspect = 16.0f / 9.0f;
constexpr float kNarrowAspect = 4.0f / 3.0f;
constexpr size_t kCarFileMaxBytes = 64 * 1024;
constexpr size_t kParsePadding = 8;
constexpr int32_t kCarModelCodeRow = 56;
constexpr int32_t kCarModelNameRow = 3;
constexpr int32_t kCarCountRow = 1;
// The duck level falls from 1 to 0 in half a second and needs two seconds to climb back.
constexpr float kDuckFallPerSecond = 2.0f;
constexpr float kDuckRisePerSecond = 0.5f;
constexpr float kDuckFloor = 0.5f;

// A text from the car file that may be used: printable, and short enough for its buffer.
bool IsPlainText(const char* text) {
    // Read as unsigned so that accented ISO-8859-1 letters, at 0x80 and above, do not turn
    // negative and fail the control character test.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if (*p < 0x20 || *p == 0x7F) return false;
    return true;
}

// The model name later names a folder: nothing that leaves it.
bool IsSafeModelName(const char* text) {
    if (!IsPlainText(text)) return false;
    if (std::strchr(text, '/') || std::strchr(text, '\\') || std::strchr(text, ':')) return false;
    // Two dots in a row are refused wherever they stand, so "a..b" fails too, while a single dot
    // passes.
    return std::strstr(text, "..") == nullptr;
}

void CopyText(char* destination, const char* text) {
    // strncpy writes no terminator when the text fills the space, hence the explicit zero after
    // it. Longer texts are cut, and the destination must hold kCarTextSize bytes.
    std::strncpy(destination, text, kCarTextSize - 1);
    destination[kCarTextSize - 1] = 0;
}

// Accepts one decimal number with white space around it: "12 " gives 12, "12a" fails. On failure
// out is left untouched, so the caller's default survives.
bool ParseInt(const char* text, int32_t& out) {
    // strtol sets errno on overflow but does not clear it on success, so an older ERANGE would
    // otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // Where long has 32 bits an overflow shows only as ERANGE; where it has 64, the comparison
    // with the int32_t limits catches it.
    if (end == text || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
    while (*end && std::isspace(static_cast<unsigned char>(*end))) ++end;
    if (*end) return false;
    out = static_cast<int32_t>(v);
    return true;
}

// Null stands for a missing element as well as an empty one. The text belongs to the parsed
// document, so it must be copied before the document goes.
const char* ChildText(TiXmlElement* car, const char* name) {
    TiXmlElement* e = car->FirstChildElement(name);
    if (!e || !e->FirstChild()) return nullptr;
    return e->FirstChild()->Value();
}

}  // namespace

std::string CarFileNameFromCommandLine(const char* commandLine, bool& direct) {
    direct = true;
    if (commandLine == nullptr || commandLine[0] == 0) {
        direct = false;
        return kDefaultCarFile;
    }
    if (commandLine[0] == '"') {
        // Everything after the closing quote is dropped; without a closing quote the name ends at
        // kCarFileNameMax characters. An unquoted command line is taken whole, spaces included.
        std::string name(commandLine + 1, strnlen(commandLine + 1, kCarFileNameMax));
        const size_t quote = name.find('"');
        if (quote != std::string::npos) name.resize(quote);
        return name;
    }
    return commandLine;
}

bool ReadCarFile(const char* pathOrText, bool fromText, CarFileValues& out) {
    std::string text;
    if (fromText) {
        text = pathOrText ? pathOrText : "";
    } else {
        // The player names the file, anywhere: opening it is the job. Only what it holds is checked.
        if (!pathOrText || !pathOrText[0]) return false;
        if (!Platform::ReadWholeFile(pathOrText, text, kCarFileMaxBytes)) return false;
    }
    // The parser's multi-byte steps can jump over the terminator of a text that ends inside a
    // character: single-byte reading (the files are ISO-8859-1) and a padded end keep it inside.
    text.append(kParsePadding, '\0');
    TiXmlDocument document;
    document.Parse(text.c_str(), nullptr, TIXML_ENCODING_LEGACY);
    if (document.Error()) return false;
    TiXmlElement* car = document.FirstChildElement("car");
    // Well-formed XML without a "car" element still counts as read; out then keeps its defaults.
    // In the same way a field that is missing or refused below does not fail the file.
    if (!car) return true;
    if (const char* t = ChildText(car, "model"); t && IsSafeModelName(t)) CopyText(out.model, t);
    if (const char* t = ChildText(car, "mocod"); t && IsPlainText(t)) CopyText(out.mocod, t);
    if (const char* t = ChildText(car, "exterior")) {
        out.exterior = static_cast<uint32_t>(HexToInt(t));
        out.hasExterior = true;
    }
    if (const char* t = ChildText(car, "wheels")) ParseInt(t, out.wheels);
    if (const char* t = ChildText(car, "shield")) ParseInt(t, out.shield);
    return true;
}

// Prefers the row that matches colour and flag, then one with the same colour, then row 0. For
// 0xD6A20001 no row is equal, but 0xD6A200 matches row 11, so 11 is returned. The loop runs to the
// end, so among equal rows the last wins.
int32_t MatchPaintRow(uint32_t value) {
    int32_t exact = -1, rgb = -1;
    for (int32_t i = 0; i < kPaintRowCount; ++i) {
        if (gPaintColourTable[i].value == value) exact = i;
        if ((gPaintColourTable[i].value >> 8) == (value >> 8)) rgb = i;
    }
    if (exact >= 0) return exact;
    return rgb >= 0 ? rgb : 0;
}

float CanvasAspect() {
    // Before the settings are loaded the camera record is not consulted, and a size of zero falls
    // through to the window shape instead of dividing by it.
    if (gConfigLoaded) {
        const CameraRecord& view = gCameraRecords[0];
        if (view.screenWidth > 0.0f && view.screenHeight > 0.0f) return view.screenWidth / view.screenHeight;
    }
    return gWideWindow ? kWideAspect : kNarrowAspect;
}

FE_Interface::FE_Interface() {
    gui = new GuiManager();
    auto* cache = new TalGui::RscManager_DX9(gRenderDevice, gDirectSound);
    resources = cache;
    renderer = new TalGui::Renderer_DX9(gRenderDevice);
    controller = new TalGui::Controller_PC();
    dataSet = new TalGui::IDataSet();

    gui->SetResourceManager(resources);
    gui->SetRenderer(renderer);
    gui->SetController(controller);
    gui->SetDataSet(dataSet);
    gTypedCharSink = TalGui::PushTypedChar;
    // Points into the controller object, so ReleaseSubsystems has to clear it before the
    // controller is deleted.
    gGuiHeldMaskTarget = controller->held;

    resourceRoot = "FrontEnd2";
    if (resourceRoot.back() != '\\') resourceRoot += '\\';
    cache->SetBasePath(resourceRoot.c_str());

    dataSet->Clear();
    dataSet->LoadFile(kDataSetPath);
    SelectLanguage(kLanguageGerman);

    // The root is created from the GUI manager, so the manager gets its resources, renderer,
    // controller and data set first.
    root = TalGui::Elem_Project::Create(gui);
    root->SizeCanvas(CanvasAspect());
    new TalGui::Elem_Cache1(root);

    profile = new ProfileData();
    gHudProfile = profile;
    // The career's places read which collectables the profile has found before any race is set up.
    gStatsProfile = profile;
    raceData = new RaceData(dataSet);
    missionsCasesData = new MissionsCasesData(dataSet);
    missionsCasesData->raceData = raceData;
    profileName = new ProfileName();

    musicDuckLevel = 1.0f;
    gamePhase = 0;
    frozenByDialog = 0;
    mapViewMode = 0;
    liveSpeakerSounds = 0;
    // The option is a percentage: 80 becomes a volume of 0.8.
    gui->uiVolume = static_cast<float>(profile->gameOptions[kGameOptEffectVolume]) * 0.01f;

    SelectLanguage(kLanguageEnglish);
}

FE_Interface::~FE_Interface() {
    ReleaseSubsystems();
    // Cleared only while it still points at this profile, so a pointer set by someone else is left
    // alone.
    if (gHudProfile == profile) gHudProfile = nullptr;
    if (gStatsProfile == profile) gStatsProfile = nullptr;
    delete profile;
    delete raceData;
    delete missionsCasesData;
    delete profileName;
    profile = nullptr;
    raceData = nullptr;
    missionsCasesData = nullptr;
    profileName = nullptr;
    DestroyNotificationQueue();
}

void FE_Interface::ReleaseSubsystems() {
    // Both input hooks are undone first, because the test on the held mask reads the controller
    // that is deleted further down.
    if (gTypedCharSink == TalGui::PushTypedChar) gTypedCharSink = nullptr;
    if (controller && gGuiHeldMaskTarget == controller->held) gGuiHeldMaskTarget = nullptr;
    // The GUI system kills the element tree (the root with it) and lets go of the playing sounds.
    delete gui;
    gui = nullptr;
    root = nullptr;
    // Freed after the GUI, whose elements and sounds may still use the resources while it is torn
    // down.
    TalGui::IResourceManager::FreeAll(resources);
    resources = nullptr;
    delete renderer;
    renderer = nullptr;
    delete controller;
    controller = nullptr;
    // The race and career records keep a pointer to the data set; they go right after this.
    if (raceData) raceData->dataSet = nullptr;
    if (missionsCasesData) missionsCasesData->dataSet = nullptr;
    delete dataSet;
    dataSet = nullptr;
}

// Records still waiting are deleted without being handled.
void FE_Interface::DestroyNotificationQueue() {
    for (FE_Notification* n : notifications) delete n;
    notifications.clear();
}

void FE_Interface::SelectLanguage(int32_t n) {
    language = n;
    if (dataSet) dataSet->SelectLanguage(n);
}

// Only queues; the handler runs later, in DrainNotifications. The queue owns the record until it
// is handled or the queue is destroyed. Without a front end the notification is dropped.
void FE_Interface::PostNotification(const char* name, int32_t value) {
    if (!gFrontEnd) return;
    auto* n = new FE_Notification;
    n->name = name ? name : "";
    n->value = value;
    gFrontEnd->notifications.push_back(n);
}

void FE_Interface::DrainNotifications() {
    // Records posted by a handler join the back of the queue and are handled in this same pass.
    while (!notifications.empty()) {
        FE_Notification* n = notifications.front();
        // Taken off the queue before the handler runs but deleted after it, since the handler is
        // given a pointer into the record's name.
        notifications.pop_front();
        EngineNotification(n->name.c_str(), this, n->value);
        delete n;
    }
}

// The level runs from 0 to 1 but the volume applied stops at 0.5. From 1, with dt 0.1, one step
// gives 0.8. After a full fall the rise therefore spends its first second between 0 and 0.5 with
// no audible change. Once the level rests at either end, ApplySoundVolumes is no longer called.
void FE_Interface::UpdateMusicDucking(float dt) {
    if (liveSpeakerSounds > 0 && musicDuckLevel > 0.0f) {
        musicDuckLevel = std::max(musicDuckLevel - kDuckFallPerSecond * dt, 0.0f);
        ApplySoundVolumes(std::max(musicDuckLevel, kDuckFloor));
    } else if (liveSpeakerSounds <= 0 && musicDuckLevel < 1.0f) {
        musicDuckLevel = std::min(musicDuckLevel + kDuckRisePerSecond * dt, 1.0f);
        ApplySoundVolumes(std::max(musicDuckLevel, kDuckFloor));
    }
}

void FE_Interface::GuiStep(float dt) {
    if (!gui) return;
    gui->ReapSounds();
    gui->ReapVideos();
    gui->TickAnimators(gui->topLevel, dt);
    gui->UpdateTree(gui->topLevel, dt);
    if (gui->controller) gui->controller->Update(dt);
}

void FE_Interface::StartUp(const char* commandLine) {
    bool direct = false;
    const std::string name = CarFileNameFromCommandLine(commandLine, direct);
    gCarChoiceFlags[1] = direct ? 1 : 0;

    CarFileValues car;
    if (!ReadCarFile(name.c_str(), false, car)) {
        // Without a name the optional default file is meant; a file named on the command line that is
        // refused says why the menus open instead of the race.
        if (direct) LogWarning("frontend", "%s: no car file that can be read; the menus open instead", name.c_str());
        // The flag set from the command line is withdrawn, so a refused file counts as no direct
        // start.
        gCarChoiceFlags[1] = 0;
    } else if (car.hasExterior) {
        gCarChoice[0] = car.exterior;
        gPaintPreset = 1;
    }

    // Also without a file: an empty model code then matches no car.
    if (dataSet && car.mocod[0] != 0) {
        // The count comes from the cells of one row, and column 0 is skipped, so a car's number is
        // its column, starting at 1.
        const int32_t cars = dataSet->GetTable(kTableCars).GetRow(kCarCountRow).CellCount();
        for (int32_t i = 1; i < cars; ++i) {
            const TFC::CF_NDCell& code = dataSet->GetCellAt(kTableCars, kCarModelCodeRow, i);
            if (code.IsNull() || strcasecmp(code.ToText(), car.mocod) != 0) continue;
            gFrontEndValue = i;
            // The file's model text replaces the name in the car table, even when it is empty. The
            // first car with the same code, compared without case, ends the search.
            dataSet->GetCellAt(kTableCars, kCarModelNameRow, i).SetString(car.model);
            break;
        }
    }

    // Here gCarChoice[0] still holds a full value with the flag byte, as the match needs. Left at
    // its initial 0, it matches row 16, "Black".
    ChoosePaintRow(MatchPaintRow(gCarChoice[0]));
    gPaintPreset = 1;

    PollInput(false);
    GuiStep(kFirstGuiStep);

    if (root) OpenScreen(kScreenStartup, root);
}

void FE_Interface::RunPass(uint32_t& lastTick) {
    // Unsigned subtraction survives the clock's wrap: from 0xFFFFFFF0 to 0x10 gives 32 ms. A gap
    // above kLongGapMs is replaced by a fixed step, so animations do not jump after a stall.
    uint32_t d = Platform::GetMilliseconds() - lastTick;
    if (d > kLongGapMs) d = kLongGapStepMs;
    lastTick = Platform::GetMilliseconds();
    const float dt = static_cast<float>(d) * 0.001f;

    UpdateSpeakerSounds();
    liveSpeakerSounds = gLiveScriptSounds;
    DrainNotifications();
    UpdateMusicDucking(dt);
    // The music thread takes the volume from here at its next poll.
    if (gMusicStream) gMusicStream->SetVolume(gSoundVolumes[kVolumeMusic]);

    if (!HandleDeviceLost()) {
        // Restarts the measurement, so time spent without a usable device is not passed to the GUI
        // as one long step.
        lastTick = Platform::GetMilliseconds();
        return;
    }
    PollInput(false);
    GuiStep(dt);

    if (HandleDeviceLost()) {
        // With no race ready RunGameFrame returns before drawing, so the scene for the GUI is
        // opened here.
        if (!gRaceReady) BeginSceneOnce();
        RunGameFrame();
        if (gui) gui->Draw();
        PresentFrame();
        NoteFramePresented();
    }
}

// Quitting is tested after the pass, so at least one pass runs and the pass in which the request
// arrives is completed.
void FE_Interface::Run() {
    StartUp(gCommandLine);
    MarkStartStep(StartStep::FrontEnd);
    uint32_t lastTick = Platform::GetMilliseconds();
    for (;;) {
        RunPass(lastTick);
        if (RunTimeLimitReached()) gQuitRequested = 1;
        if (gQuitRequested) return;
    }
}
